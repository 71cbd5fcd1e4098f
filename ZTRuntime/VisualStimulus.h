// First form: position, size, animations, erase, drag-and-drop settings and the staging are
// still to be filled in; the bodies answer as for a still stimulus without a rectangle.
// A stimulus drawn on a monitor.
#pragma once

#include "ScriptExpression.h"
#include "Stimulus.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace zentrel {

class VisualStimulus : public Stimulus
{
public:
    VisualStimulus(int type, const QString &name);
    VisualStimulus(int type, PropertyBag *parent, const QString &name, bool owned);
    ~VisualStimulus() override;

    virtual bool resetLayout();
    virtual void updateLayout();
    // Whether the point, in the run widget's coordinates of the monitor, hits the stimulus.
    virtual bool containsPoint(const QPoint &point, int monitorIndex) const;
    virtual bool applyAnimations(bool flag);
    virtual bool isAnimating() const;
    virtual bool hasEndlessAnimation() const;
    virtual void setDropSource(bool on) { _dragSourceForced = on; }
    virtual bool isDragSource() const;
    virtual void setRestagePending(bool on) { _restagePending = on; }
    // The display stages every sprite that has it.
    virtual bool isRestagePending() const { return _restagePending; }
    virtual bool isDropTarget() const;
    virtual bool isDropSourceSetting() const;
    // A uniformly random point of the stimulus rectangle clipped to its monitor, in the
    // coordinates of that monitor's run widget.
    virtual void randomPoint(QPoint &point) const;
    // 1 animated, 2 drag source, 0 still: handed to the display when staging and erasing.
    virtual int motionKind() const;
    // Each concrete class measures and draws its content into its surface.
    virtual bool measureContent() { return true; }

    bool startOutput() override { return true; }
    bool isPlaying() const override { return isAnimating(); }

    // First form (for text and clear screen): the size and surface members and the layout
    // helpers they call; without position, alignment, rotation and scale settings the layout
    // centres the rectangle on the canvas, and releaseImage only gives the surface back.
    int monitor() const override { return int(_monitorNumber.evaluate().toInteger()) - 1; }
    void applyDefaults() override {}
    void releaseImage() override;
    // Pixels of a size or position pair (a number without unit is a percentage of the canvas);
    // one empty value serves both coordinates.
    QPoint evaluatePixelPoint(ScriptExpression &x, ScriptExpression &y) const;
    // Places the rectangle for a content size in canvas pixels.
    void layout(const QSize &size);
    double effectiveScale() const { return 1.0; }
    double rotation() const { return 0.0; }
    void updateTransformedBounds(double rotation, double scale) { Q_UNUSED(rotation) Q_UNUSED(scale) }
    void markSurfaceUsed() {}
    const QRect &sourceRect() const { return _sourceRect; }
    QSize surfaceSize() const { return _surfaceSize; }
    quint64 surface() const { return _surface; }
    ScriptExpression &width() { return _width; }
    ScriptExpression &height() { return _height; }

protected:
    mutable ScriptExpression _width;
    mutable ScriptExpression _height;
    quint64 _surface = 0;
    quint64 _surfaceStorage = 0;
    QRect _sourceRect;
    QSize _surfaceSize{-1, -1};
    mutable ScriptExpression _monitorNumber{ScriptValue(1)};
    bool _dragSourceForced = false;
    bool _restagePending = false;
};

} // namespace zentrel
