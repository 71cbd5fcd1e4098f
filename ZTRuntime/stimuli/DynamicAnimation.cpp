#include "stimuli/DynamicAnimation.h"

#include "stimuli/VisualStimulus.h"

namespace zentrel {

void DynamicAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 t = elapsed();
    const qint64 d = durationMs();
    if (d <= 0 || isPastEnd(t))
        return;
    // Floor division: a period index below 0 never runs the expressions.
    const qint64 period = t >= 0 ? t / d : -((-t + d - 1) / d);
    if (period >= _periodsDone) {
        stimulus->runOnAnimate();
        ++_periodsDone;
    }
}

} // namespace zentrel
