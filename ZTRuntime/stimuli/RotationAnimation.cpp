/*
 * Keeps a list of angle expressions, evaluates them anew at each step and sets the stimulus's
 * rotation from the two angles around the elapsed time.
 */
#include "stimuli/RotationAnimation.h"

#include "stimuli/VisualStimulus.h"

namespace zentrel {

bool RotationAnimation::addAngle(const QString &text)
{
    ScriptExpression angle;
    if (!angle.parse(_owner, text, true))
        return false;
    _angles.append(angle);
    return true;
}

void RotationAnimation::start()
{
    // The first angle alone: /rotation is added only while the animation runs.
    if (_owner && !_angles.isEmpty())
        _owner->setCurrentRotation(_angles[0].evaluate().toDouble());
}

void RotationAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 d = durationMs();
    if (d <= 0 || _angles.isEmpty())
        return;
    const qint64 t = elapsed();
    if (isPastEnd(t))
        return;
    const int n = _angles.size();
    int u = 0;
    double f = 0.0;
    keyframe(t, d, n, u, f);
    const double base = stimulus->baseRotation();
    double angle = _angles[u].evaluate().toDouble() + base;
    // With angles 0 and 90, a base of 10 and f = 0.5, the ends are 10 and 100 and the result is
    // 55. The last angle has no neighbour and is used unblended.
    if (u + 1 < n) {
        const double next = _angles[u + 1].evaluate().toDouble() + base;
        angle += (next - angle) * f;
    }
    stimulus->setCurrentRotation(angle);
}

} // namespace zentrel
