// A stimulus drawn on a monitor: it turns its position and size settings into a rectangle of
// window pixels, aligns, rotates, scales and clips it, keeps the surface its content is drawn
// into, erases with its erase colour, drives its animations, answers hit tests and random
// points, and takes part in drag and drop.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/Stimulus.h"
#include "values/ZTColor.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

namespace zentrel {

class AnimationBase;

class VisualStimulus : public Stimulus
{
public:
    VisualStimulus(int type, const QString &name);
    VisualStimulus(int type, PropertyBag *parent, const QString &name, bool owned);
    ~VisualStimulus() override;

    // The colour properties the stimuli serve: a shape's or screen's colour, a text's colours.
    static constexpr ColorPropertyIds kColorProperties{PROP_COLOR, PROP_COLORRED, PROP_COLORGREEN, PROP_COLORBLUE};
    static constexpr ColorPropertyIds kTextColorProperties{PROP_TEXTCOLOR, PROP_TEXTCOLORRED, PROP_TEXTCOLORGREEN,
                                                           PROP_TEXTCOLORBLUE};
    static constexpr ColorPropertyIds kTextBackgroundProperties{PROP_TEXTBGCOLOR, PROP_TEXTBGCOLORRED,
                                                                PROP_TEXTBGCOLORGREEN, PROP_TEXTBGCOLORBLUE};

    // The placement, animation and drag settings read here, and those of every stimulus.
    static bool readsAttribute(int id);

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
    // A uniformly random point of the stimulus rectangle clipped to its monitor's canvas, in the
    // coordinates of that monitor's run widget.
    virtual void randomPoint(QPoint &point) const;
    // 1 animated, 2 drag source, 0 still: handed to the display when staging and erasing.
    virtual int motionKind() const;
    // Each concrete class measures and draws its content into its surface.
    virtual bool measureContent() { return true; }

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    // /animation: kind(duration, loop count, arguments...); the new animation joins the list as
    // soon as its kind is known.
    bool parseAnimation(const QString &value, QList<AnimationBase *> &animations);
    bool prepare() override;
    void unprepare() override;
    void trimCache() override;
    void releaseImage() override;
    bool stage() override;
    bool startOutput() override;
    bool erase() override;
    bool isPlaying() const override { return isAnimating(); }
    int monitor() const override;
    bool hasAnimations() const override { return !_animations.isEmpty(); }
    bool animate() override;
    bool animateAt(qint64 time) override;

    // Pixels of a position pair on the stimulus's monitor (a number without unit is a
    // percentage of the canvas); one empty value serves both coordinates.
    QPoint toPixelPoint(const ScriptValue &x, const ScriptValue &y) const;
    QPoint evaluatePixelPoint(ScriptExpression &x, ScriptExpression &y) const;
    // Places the rectangle for a content size in canvas pixels, aligned and scaled.
    void layout(const QSize &size);
    double effectiveScale() const;
    double rotation() const;
    double baseRotation() const;
    // Bounds and outline of the rectangle turned about its centre.
    void updateTransformedBounds(double rotation, double scale);
    void setCurrentRotation(double degrees);
    void setScale(double value);
    void setSize(const ScriptValue &width, const ScriptValue &height);
    void setSizeMeasure(int width, int height, int unit);
    // The height and width settings, taken as they are: an image item sizes its picture to its
    // /imagesize and lays the image out itself.
    void setSizeExpressions(const ScriptExpression &height, const ScriptExpression &width)
    {
        _height = height;
        _width = width;
    }
    void moveTo(const Measure &x, const Measure &y, int monitorIndex);
    void moveToPoint(int x, int y, int unit, int monitorIndex);
    void moveToGlobalPoint(int x, int y, int unit);
    bool swapMonitor(int monitorIndex);
    void runOnAnimate();
    void markSurfaceUsed();
    // Where a source dropped at the point lands on this target, as canvas measures.
    void dropPosition(const QPoint &dropped, Measure &x, Measure &y);
    bool isCenterInside(const VisualStimulus *target) const;
    bool isDropAnywhere() const;
    AnimationBase *findAnimation(int kind) const;
    // Black for a light fill, else white.
    void setContrastColor(const ZTColor &fill);
    // Hides the shown push buttons whose rectangles lie inside this one: staging covers them.
    void hideCoveredButtons();

    const QList<AnimationBase *> &animations() const { return _animations; }
    const QRect &hitBounds() const { return _hitBounds; }
    const QPolygon &hitOutline() const { return _hitOutline; }
    const QRect &sourceRect() const { return _sourceRect; }
    QSize naturalSize() const { return _naturalSize; }
    QSize surfaceSize() const { return _surfaceSize; }
    quint64 surface() const { return _surface; }
    int halign() const { return _halign; }
    int valign() const { return _valign; }
    int eraseSetting() const { return _eraseSetting; }
    ScriptExpression &width() { return _width; }
    ScriptExpression &height() { return _height; }
    const ZTColor &contrastColor() const { return _contrastColor; }
    int lastUseTrial() const { return _lastUseTrial; }

protected:
    int _halign = 0;
    int _valign = 1;
    ColorExpression _eraseColor{ZTColor(0xFFFFFFFFu)};
    mutable ScriptExpression _hPosition{ScriptValue(50)};
    mutable ScriptExpression _vPosition{ScriptValue(50)};
    mutable ScriptExpression _width;
    mutable ScriptExpression _height;
    QRect _hitBounds;
    QPolygon _hitOutline;
    quint64 _surface = 0;
    quint64 _surfaceStorage = 0;
    QRect _sourceRect;
    QSize _surfaceSize{-1, -1};
    QSize _naturalSize{-1, -1};
    mutable ScriptExpression _monitorNumber{ScriptValue(1)};
    QList<AnimationBase *> _animations;  // owned
    bool _dragSourceForced = false;
    bool _restagePending = false;
    mutable ScriptExpression _dropSource{ScriptValue(0)};
    mutable ScriptExpression _dropTarget{ScriptValue(0)};
    mutable ScriptExpression _dropX;
    mutable ScriptExpression _dropY;
    int _dropXCode = -1;
    int _dropYCode = -1;
    mutable ScriptExpression _rotationSetting;
    mutable ScriptExpression _currentRotation;
    mutable ScriptExpression _scaleSetting;
    double _sizeFactor = 1.0;
    QList<ScriptExpression> _onAnimate;
    int _lastUseTrial = 0;
    ZTColor _contrastColor{0xFFFFFFFFu};
};

} // namespace zentrel
