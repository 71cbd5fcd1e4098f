/*
 * Drives a timed change of a stimulus from the script clock. A frame step goes through animate,
 * which stamps the start time, lets the subclass change the stimulus in apply, then redoes the
 * layout. Duration and loop count are expressions evaluated again at each query, so a running
 * animation follows a change in their values. A start time of -1 means not started.
 */
#include "stimuli/AnimationBase.h"

#include "stimuli/CircleAnimation.h"
#include "stimuli/DynamicAnimation.h"
#include "stimuli/PathAnimation.h"
#include "stimuli/PointsAnimation.h"
#include "stimuli/RotationAnimation.h"
#include "script/Script.h"
#include "stimuli/SizeAnimation.h"
#include "stimuli/VisualStimulus.h"

#include <cmath>

namespace zentrel {

AnimationBase *AnimationBase::create(VisualStimulus *stimulus, int kindIndex)
{
    switch (kindIndex) {
    case 0: return new CircleAnimation(stimulus);
    case 1: return new DynamicAnimation(stimulus);
    case 2: return new PathAnimation(stimulus);
    case 3: return new PointsAnimation(stimulus);
    case 4: return new RotationAnimation(stimulus);
    case 5: return new SizeAnimation(stimulus);
    default: return nullptr;
    }
}

qint64 AnimationBase::clockMs()
{
    const Script *script = Script::current();
    return script ? script->elapsedMs() : 0;
}

AnimationBase::AnimationBase(VisualStimulus *owner, int kind) : _owner(owner), _kind(kind) {}

bool AnimationBase::animate(VisualStimulus *stimulus)
{
    // Stamped before apply, because elapsed() subtracts _startTime and would be wrong by a whole
    // clock reading if it were still -1.
    if (_startTime == -1)
        _startTime = clockMs();
    apply(stimulus);
    const bool laidOut = stimulus->resetLayout();
    if (laidOut)
        stimulus->updateLayout();
    return laidOut;
}

bool AnimationBase::parseSetting(ScriptExpression &expression, const QString &text)
{
    // Parsed into a local first, so a text that fails leaves the previous setting in force.
    ScriptExpression parsed;
    if (!parsed.parse(_owner, text, true)) {
        if (_owner)
            _owner->reportScriptError(ErrNotValidSetting, text);
        return false;
    }
    expression = parsed;
    return true;
}

bool AnimationBase::setDuration(const QString &text) { return parseSetting(_duration, text); }

bool AnimationBase::setLoopCount(const QString &text) { return parseSetting(_loopCount, text); }

qint64 AnimationBase::durationMs() { return _duration.evaluate().toLongLong(); }

qint64 AnimationBase::loops() { return _loopCount.evaluate().toLongLong(); }

bool AnimationBase::isRunningAt(qint64 time)
{
    if (_startTime == -1)
        return false;
    const qint64 d = durationMs();
    if (d <= 0)
        return false;
    const qint64 l = loops();
    if (l == -1)
        return true;
    const qint64 t = time - _startTime;
    // In long double: the product of two large settings must not wrap.
    return static_cast<long double>(t) < static_cast<long double>(l) * d;
}

bool AnimationBase::isEndless() { return loops() == -1; }

bool AnimationBase::isPastEnd(qint64 t)
{
    const qint64 l = loops();
    const qint64 d = durationMs();
    // Whole periods are counted: with 1000 ms and 2 loops, t = 1999 gives 1 and is inside, t =
    // 2000 gives 2 and is past the end.
    return l != -1 && d > 0 && t / d >= l;
}

void AnimationBase::keyframe(qint64 t, qint64 duration, int count, int &u, double &f)
{
    u = 0;
    f = 0.0;
    if (count < 2 || duration <= 0)
        return;
    // Keyframes are evenly spaced. With 1000 ms and 5 keyframes g is 250; t = 1600 leaves r = 600,
    // so u = 2 and f = 100 / 250 = 0.4.
    const double g = double(duration) / (count - 1);
    const qint64 r = (t < 0 ? 0 : t) % duration;
    u = int(std::floor(r / g));
    if (u > count - 1)
        u = count - 1;
    f = std::trunc(double(r) - u * g) / g;
}

int AnimationBase::roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

} // namespace zentrel
