// Moves the stimulus along a circle; positions are percent of a full turn, 0 at the positive
// x axis, growing clockwise on the screen (y grows downwards).
#pragma once

#include "stimuli/AnimationBase.h"

namespace zentrel {

class CircleAnimation : public AnimationBase
{
public:
    explicit CircleAnimation(VisualStimulus *owner) : AnimationBase(owner, CircleKind) {}

    void start() override;
    void apply(VisualStimulus *stimulus) override;

    bool setStartPosition(const QString &text) { return parseSetting(_startPosition, text); }
    bool setEndPosition(const QString &text) { return parseSetting(_endPosition, text); }
    bool setCenter(const QString &x, const QString &y)
    {
        return parseSetting(_centerX, x) && parseSetting(_centerY, y);
    }
    bool setRadius(const QString &text) { return parseSetting(_radius, text); }

private:
    // The point at angle a (radians) in pixels of the stimulus's monitor.
    QPoint positionAt(VisualStimulus *stimulus, double a);

    ScriptExpression _radius;
    ScriptExpression _centerX;
    ScriptExpression _centerY;
    ScriptExpression _startPosition;
    ScriptExpression _endPosition;
};

} // namespace zentrel
