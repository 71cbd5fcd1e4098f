// Shows the stimulus at each point of a list in turn, each for an equal share of the period,
// jumping from one to the next.
#pragma once

#include "stimuli/PathAnimation.h"

namespace zentrel {

class PointsAnimation : public PathAnimation
{
public:
    explicit PointsAnimation(VisualStimulus *owner) : PathAnimation(owner) {}

protected:
    QPoint pointFor(VisualStimulus *stimulus, qint64 t, qint64 d) override;
};

} // namespace zentrel
