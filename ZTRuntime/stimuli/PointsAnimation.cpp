/*
 * Picks the point whose equal share of the period holds the elapsed time, wrapping at the period's
 * end.
 */
#include "stimuli/PointsAnimation.h"

#include <cmath>

namespace zentrel {

QPoint PointsAnimation::pointFor(VisualStimulus *stimulus, qint64 t, qint64 d)
{
    const int n = _points.size();
    const qint64 r = (t < 0 ? 0 : t) % d;
    const int i = qMin(n - 1, int(std::floor(r / (double(d) / n))));
    return pointAt(stimulus, i);
}

} // namespace zentrel
