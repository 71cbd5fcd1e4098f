// One animation of a visual stimulus (/animation): it changes the stimulus frame by frame while
// it runs. Time is the script clock in whole ms; one period lasts the duration, and the loop
// count says how many periods run (-1 without end).
#pragma once

#include "values/ScriptExpression.h"

#include <QPoint>
#include <QString>

namespace zentrel {

class VisualStimulus;

class AnimationBase
{
public:
    // Kind tags; points shares the path tag.
    enum Kind { CircleKind = 0, DynamicKind = 1, PathKind = 2, RotationKind = 4, SizeKind = 5 };

    // Index of the kind keyword table: circle, dynamic, path, points, rotation, size; null for
    // any other index.
    static AnimationBase *create(VisualStimulus *stimulus, int kindIndex);
    // The script clock every animation step reads (ms since the current script's run began; 0
    // without a script).
    static qint64 clockMs();

    AnimationBase(VisualStimulus *owner, int kind);
    virtual ~AnimationBase() = default;
    AnimationBase(const AnimationBase &) = delete;
    AnimationBase &operator=(const AnimationBase &) = delete;

    // One step: stamps the start when not started, applies, then lays the stimulus out again;
    // the answer of the stimulus's resetLayout.
    virtual bool animate(VisualStimulus *stimulus);
    // What the stimulus shows before the first step.
    virtual void start() {}
    virtual void apply(VisualStimulus *stimulus) = 0;

    // Each parses its text as an expression of the stimulus; error 24 when it does not parse.
    bool setDuration(const QString &text);
    bool setLoopCount(const QString &text);

    bool isRunning() { return isRunningAt(clockMs()); }
    // A duration that is 0 or less never runs: one period would have no length.
    bool isRunningAt(qint64 time);
    bool isEndless();
    void setStartTime(qint64 time) { _startTime = time; }
    qint64 startTime() const { return _startTime; }
    int kind() const { return _kind; }
    QPoint lastPoint() const { return _lastPoint; }
    VisualStimulus *owner() const { return _owner; }

protected:
    bool parseSetting(ScriptExpression &expression, const QString &text);
    qint64 elapsed() const { return clockMs() - _startTime; }
    qint64 durationMs();
    qint64 loops();
    // Every period ran (never for an endless one).
    bool isPastEnd(qint64 t);
    // Keyframe position of t within the period: segment u of count - 1 and the fraction f.
    static void keyframe(qint64 t, qint64 duration, int count, int &u, double &f);
    // floor(v + 0.5) as an int.
    static int roundHalfUp(double v);

    ScriptExpression _duration;
    ScriptExpression _loopCount{ScriptValue(qint64(-1))};
    QPoint _lastPoint;
    qint64 _startTime = -1;
    VisualStimulus *_owner;
    int _kind;
};

} // namespace zentrel
