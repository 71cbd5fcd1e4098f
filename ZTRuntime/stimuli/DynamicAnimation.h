// Runs the stimulus's /onanimate expressions once at the beginning of every period.
#pragma once

#include "stimuli/AnimationBase.h"

namespace zentrel {

class DynamicAnimation : public AnimationBase
{
public:
    explicit DynamicAnimation(VisualStimulus *owner) : AnimationBase(owner, DynamicKind) {}

    void start() override { _periodsDone = 0; }
    void apply(VisualStimulus *stimulus) override;
    int periodsDone() const { return _periodsDone; }

private:
    int _periodsDone = 0;
};

} // namespace zentrel
