/*
 * Turns elapsed time into an angle and the angle into a pixel position for the stimulus. start
 * places it at the start position before the first step, and apply moves it at each step until the
 * loops have run, after which it stays where the last step put it.
 */
#include "stimuli/CircleAnimation.h"

#include "values/Measure.h"
#include "stimuli/VisualStimulus.h"

#include <cmath>

namespace zentrel {

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

QPoint CircleAnimation::positionAt(VisualStimulus *stimulus, double a)
{
    const int monitor = stimulus->monitor();
    const int radius = _radius.toPixels(1, monitor, UNIT_PX);
    const int cx = _centerX.toPixels(0, monitor, UNIT_PX);
    const int cy = _centerY.toPixels(1, monitor, UNIT_PX);
    return QPoint(cx + roundHalfUp(std::cos(a) * radius), cy + roundHalfUp(std::sin(a) * radius));
}

void CircleAnimation::start()
{
    if (!_owner)
        return;
    const double s = _startPosition.evaluate().toDouble();
    const QPoint p = positionAt(_owner, s * 0.01 * kTwoPi);
    _owner->moveToPoint(p.x(), p.y(), UNIT_PX, _owner->monitor());
}

void CircleAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 t = elapsed();
    const qint64 d = durationMs();
    if (d <= 0 || isPastEnd(t))
        return;
    const double s = _startPosition.evaluate().toDouble();
    const double e = _endPosition.evaluate().toDouble();
    // An end equal to the start is one full turn.
    const double sweep = e == s ? 1.0 : (e - s) / 100.0;
    const qint64 k = sweep < 0 || s < 0 ? -1 : 1;
    // The remainder keeps the sign of k * t, so a negative direction turns the other way.
    const double a = double((k * t) % d) / double(d) * sweep * kTwoPi + s * 0.01 * kTwoPi;
    // With start 25, end 75, 2000 ms and t = 500, the angle is 0.25 * 0.5 + 0.25 = 0.375 turn;
    // center (400, 300) and radius 100 then give (329, 371).
    const QPoint p = positionAt(stimulus, a);
    _lastPoint = p;
    stimulus->moveToPoint(p.x(), p.y(), UNIT_PX, stimulus->monitor());
}

} // namespace zentrel
