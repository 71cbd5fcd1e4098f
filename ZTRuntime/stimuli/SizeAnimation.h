// Scales the stimulus through a list of scale values, interpolating between neighbours, from a
// base size set when the animation starts.
#pragma once

#include "stimuli/AnimationBase.h"

#include <QList>
#include <QSize>

namespace zentrel {

class SizeAnimation : public AnimationBase
{
public:
    explicit SizeAnimation(VisualStimulus *owner) : AnimationBase(owner, SizeKind) {}

    void start() override;
    void apply(VisualStimulus *stimulus) override;

    // Error 24 names the width text when it fails, else the height text.
    bool setSize(const QString &width, const QString &height);
    bool addScale(const QString &text);
    int scaleCount() const { return _scales.size(); }

    // The base size in pixels times the largest scale (1 without scales), truncated.
    QSize largestSize();
    // The size in pixels of the stimulus's monitor; one empty part makes the other serve both.
    QSize sizeInPixels(ScriptExpression &width, ScriptExpression &height);

    // The stimulus's own /width and /height, kept by a picture that the animation resizes.
    void setOwnerSize(const ScriptExpression &width, const ScriptExpression &height)
    {
        _ownerWidth = width;
        _ownerHeight = height;
    }
    ScriptExpression &ownerWidth() { return _ownerWidth; }
    ScriptExpression &ownerHeight() { return _ownerHeight; }

private:
    ScriptExpression _baseWidth;
    ScriptExpression _baseHeight;
    ScriptExpression _ownerWidth;
    ScriptExpression _ownerHeight;
    QList<ScriptExpression> _scales;
};

} // namespace zentrel
