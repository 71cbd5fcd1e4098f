// First form: position, size, animations, erase, drag-and-drop settings and the staging are
// still to be filled in; the bodies answer as for a still stimulus without a rectangle.
// A stimulus drawn on a monitor.
#pragma once

#include "Stimulus.h"

#include <QPoint>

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

protected:
    bool _dragSourceForced = false;
    bool _restagePending = false;
};

} // namespace zentrel
