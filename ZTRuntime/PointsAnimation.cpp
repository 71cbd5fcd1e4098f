/*
 * Divides each cycle evenly among the points and moves the stimulus to the current one, resting on
 * the last after the end.
 */
#include "PointsAnimation.h"

#include <cmath>

namespace zentrel {

void PointsAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 d = durationMs();
    if (d <= 0 || _points.isEmpty())
        return;
    const qint64 t = elapsed();
    if (isPastEnd(t)) {
        showLastPoint(stimulus);
        return;
    }
    const int n = _points.size();
    const qint64 r = (t < 0 ? 0 : t) % d;
    // With d 1000 and n 4 each point gets 250 ms, so r 600 gives index 2.
    const int i = qMin(n - 1, int(std::floor(r / (double(d) / n))));
    const QPoint p = pointAt(stimulus, i);
    _lastPoint = p;
    moveTo(stimulus, p);
}

} // namespace zentrel
