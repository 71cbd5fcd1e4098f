// First form: position, size, animations, erase, drag-and-drop settings and the staging
// answers are still missing; without a rectangle the random point is the origin. The display's
// frame update reads the staging answers below, which answer as for a still stimulus.
// A stimulus with a place on its monitor.
#pragma once

#include "Stimulus.h"

#include <QPoint>

namespace zentrel {

class VisualStimulus : public Stimulus
{
public:
    // A uniformly random point of the stimulus rectangle clipped to its monitor, in the
    // coordinates of that monitor's run widget.
    virtual void randomPoint(QPoint &point) const { point = QPoint(); }
    // Whether the point (in the coordinates of the monitor's run widget) lies on the stimulus.
    // First form: no stimulus has a rectangle yet, so none contains a point.
    virtual bool containsPoint(const QPoint &point, int monitorIndex) const
    {
        Q_UNUSED(point) Q_UNUSED(monitorIndex) return false;
    }

    // First form: the element's qualified name, staging and animation state.
    virtual QString qualifiedName() const { return QString(); }
    virtual bool isAnimating() const { return false; }
    virtual bool stage() { return true; }
    virtual bool isRestagePending() const { return false; }
    virtual void setRestagePending(bool on) { Q_UNUSED(on) }
};

} // namespace zentrel
