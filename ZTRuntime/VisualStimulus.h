// First form: position, size, animations, erase, drag-and-drop settings and the staging
// answers are still missing; without a rectangle the random point is the origin.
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
};

} // namespace zentrel
