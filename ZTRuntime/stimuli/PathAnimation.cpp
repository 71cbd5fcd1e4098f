/*
 * Places a stimulus along a list of points according to the time elapsed in the animation. start()
 * puts the owner on the first point, apply() moves it between neighbouring points while periods
 * run, and once the last period is over it rests on the last point. _lastPoint remembers the
 * position set by apply(), which spares repeated moves at the end.
 */
#include "stimuli/PathAnimation.h"

#include "graphics/GraphicsBase.h"
#include "values/Measure.h"
#include "stimuli/VisualStimulus.h"

namespace zentrel {

bool PathAnimation::addPoint(const QString &x, const QString &y)
{
    ScriptExpression px;
    ScriptExpression py;
    if (!parseSetting(px, x) || !parseSetting(py, y))
        return false;
    // Appended only when both texts parse, so a failed call leaves the path unchanged.
    _points.append(qMakePair(px, py));
    return true;
}

// Converted to pixels on each call rather than stored; i must be a valid index.
QPoint PathAnimation::pointAt(VisualStimulus *stimulus, int i)
{
    const int monitor = stimulus->monitor();
    auto &point = _points[i];
    return QPoint(point.first.toPixels(0, monitor, UNIT_PCT), point.second.toPixels(1, monitor, UNIT_PCT));
}

void PathAnimation::moveTo(VisualStimulus *stimulus, const QPoint &p)
{
    stimulus->moveToPoint(p.x(), p.y(), UNIT_PX, stimulus->monitor());
}

void PathAnimation::start()
{
    if (!_owner)
        return;
    const int monitor = _owner->monitor();
    // A path without points centres the stimulus, and apply() then leaves it there.
    if (_points.isEmpty()) {
        const GraphicsBase *display = GraphicsBase::instance();
        const int x = display->measureToCanvasPixels(50, 0, UNIT_PCT, monitor).toInt();
        const int y = display->measureToCanvasPixels(50, 1, UNIT_PCT, monitor).toInt();
        moveTo(_owner, QPoint(x, y));
        return;
    }
    moveTo(_owner, pointAt(_owner, 0));
}

void PathAnimation::showLastPoint(VisualStimulus *stimulus)
{
    if (_points.isEmpty())
        return;
    const QPoint last = pointAt(stimulus, _points.size() - 1);
    if (last == _lastPoint)
        return;
    _lastPoint = last;
    moveTo(stimulus, last);
}

void PathAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 d = durationMs();
    if (d <= 0 || _points.isEmpty())
        return;
    const qint64 t = elapsed();
    if (isPastEnd(t)) {
        showLastPoint(stimulus);
        return;
    }
    _lastPoint = pointFor(stimulus, t, d);
    moveTo(stimulus, _lastPoint);
}

// With neighbours at x 100 and 300 and a fraction of 0.25, x is 100 + 200 * 0.25 = 150. When
// keyframe() picks the last point there is no neighbour to move towards, and the point itself is
// returned.
QPoint PathAnimation::pointFor(VisualStimulus *stimulus, qint64 t, qint64 d)
{
    const int n = _points.size();
    int u = 0;
    double f = 0.0;
    keyframe(t, d, n, u, f);
    QPoint p = pointAt(stimulus, u);
    if (u + 1 < n) {
        const QPoint next = pointAt(stimulus, u + 1);
        p = QPoint(p.x() + roundHalfUp((next.x() - p.x()) * f), p.y() + roundHalfUp((next.y() - p.y()) * f));
    }
    return p;
}

} // namespace zentrel
