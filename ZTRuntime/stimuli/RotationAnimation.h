// Turns the stimulus through a list of angles (degrees, added to its /rotation), interpolating
// between neighbours.
#pragma once

#include "stimuli/AnimationBase.h"

#include <QList>

namespace zentrel {

class RotationAnimation : public AnimationBase
{
public:
    explicit RotationAnimation(VisualStimulus *owner) : AnimationBase(owner, RotationKind) {}

    void start() override;
    void apply(VisualStimulus *stimulus) override;

    // Quiet: an angle that does not parse is refused without a message.
    bool addAngle(const QString &text);
    int angleCount() const { return _angles.size(); }

private:
    QList<ScriptExpression> _angles;
};

} // namespace zentrel
