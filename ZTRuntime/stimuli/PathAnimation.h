// Moves the stimulus along a path of points, interpolating between neighbours; each point is
// a pair of expressions (a number without unit is a percentage of the canvas).
#pragma once

#include "stimuli/AnimationBase.h"

#include <QList>
#include <QPair>

namespace zentrel {

class PathAnimation : public AnimationBase
{
public:
    explicit PathAnimation(VisualStimulus *owner) : AnimationBase(owner, PathKind) {}

    void start() override;
    void apply(VisualStimulus *stimulus) override;

    // Error 24 names the x text when x fails, else the y text.
    bool addPoint(const QString &x, const QString &y);
    int pointCount() const { return _points.size(); }

protected:
    // Where the stimulus is at t ms into a period of d ms (t before the end, d > 0, points given).
    virtual QPoint pointFor(VisualStimulus *stimulus, qint64 t, qint64 d);
    // Point i in pixels of the stimulus's monitor.
    QPoint pointAt(VisualStimulus *stimulus, int i);
    // After the last period: the last point, moved to only when it is not there yet.
    void showLastPoint(VisualStimulus *stimulus);
    void moveTo(VisualStimulus *stimulus, const QPoint &p);

    QList<QPair<ScriptExpression, ScriptExpression>> _points;
};

} // namespace zentrel
