/*
 * Sets a base size when the animation starts and afterwards changes only the stimulus's scale.
 * start() hands the base size to the owner, and apply() blends the two scales around the elapsed
 * time. The expressions are evaluated at each use, so their values may change while the animation
 * runs.
 */
#include "stimuli/SizeAnimation.h"

#include "values/Measure.h"
#include "stimuli/VisualStimulus.h"

#include <algorithm>

namespace zentrel {

bool SizeAnimation::setSize(const QString &width, const QString &height)
{
    return parseSetting(_baseWidth, width) && parseSetting(_baseHeight, height);
}

bool SizeAnimation::addScale(const QString &text)
{
    ScriptExpression scale;
    if (!parseSetting(scale, text))
        return false;
    _scales.append(scale);
    return true;
}

QSize SizeAnimation::sizeInPixels(ScriptExpression &width, ScriptExpression &height)
{
    const int monitor = _owner ? _owner->monitor() : 0;
    const bool noWidth = width.isEmpty();
    const bool noHeight = height.isEmpty();
    if (noWidth && noHeight)
        return QSize(0, 0);
    if (noWidth) {
        const int h = height.toPixels(1, monitor, UNIT_PCT);
        return QSize(h, h);
    }
    if (noHeight) {
        const int w = width.toPixels(0, monitor, UNIT_PCT);
        return QSize(w, w);
    }
    return QSize(width.toPixels(0, monitor, UNIT_PCT), height.toPixels(1, monitor, UNIT_PCT));
}

QSize SizeAnimation::largestSize()
{
    const QSize base = sizeInPixels(_baseWidth, _baseHeight);
    double largest = 1.0;
    // The first scale replaces the initial 1.0, so scales below 1 count: a base of 100 by 50 with
    // the single scale 0.5 gives 50 by 25.
    for (int i = 0; i < _scales.size(); ++i)
        largest = i == 0 ? _scales[i].evaluate().toDouble() : std::max(largest, _scales[i].evaluate().toDouble());
    return QSize(int(base.width() * largest), int(base.height() * largest));
}

void SizeAnimation::start()
{
    if (!_owner)
        return;
    // With a part missing the values are handed on as they are; only a complete size is fixed in
    // pixels here.
    if (_baseWidth.isEmpty() || _baseHeight.isEmpty()) {
        _owner->setSize(_baseWidth.evaluate(), _baseHeight.evaluate());
        return;
    }
    const QSize size = sizeInPixels(_baseWidth, _baseHeight);
    _owner->setSizeMeasure(size.width(), size.height(), UNIT_PX);
}

void SizeAnimation::apply(VisualStimulus *stimulus)
{
    const qint64 d = durationMs();
    if (d <= 0 || _scales.isEmpty())
        return;
    const qint64 t = elapsed();
    if (isPastEnd(t))
        return;
    const int n = _scales.size();
    int u = 0;
    double f = 0.0;
    keyframe(t, d, n, u, f);
    const double at = _scales[u].evaluate().toDouble();
    // A scale of zero or less is reported and the stimulus keeps the scale it had.
    if (at <= 0) {
        stimulus->reportScriptError(ErrInvalidValue, _scales[u].text());
        return;
    }
    double scale = at;
    if (u + 1 < n) {
        const double next = _scales[u + 1].evaluate().toDouble();
        if (next <= 0) {
            stimulus->reportScriptError(ErrInvalidValue, _scales[u + 1].text());
            return;
        }
        // From 1 to 2 with f = 0.25 the scale is 1.25.
        scale += (next - at) * f;
    }
    stimulus->setScale(scale);
}

} // namespace zentrel
