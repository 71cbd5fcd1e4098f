/*
 * Provides a slider that remembers whether its value came from the participant, and a label that
 * sends its own value when pressed. Moves by mouse or keyboard reach the valueChanged slot and set
 * the mark, while code uses setValueQuietly and states the mark itself.
 */
#include "questions/survey/SliderControl.h"

#include "flow/Defaults.h"
#include "values/Measure.h"

#include <QMouseEvent>

#include <cmath>

namespace zentrel {
namespace survey {

SliderControl::SliderControl(QWidget *parent) : QSlider(parent)
{
    connect(this, &QAbstractSlider::valueChanged, this, &SliderControl::valueChanged);
    setContentsMargins(0, 0, 0, 0);
}

bool SliderControl::setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height,
                          const ScriptValue &handleScale, int orientation, int showTicks, int minimum, int maximum,
                          int increment, const ScriptValue &defaultResponse, int monitor)
{
    if (parent != parentWidget())
        setParent(parent);
    setOrientation(orientation == 2 ? Qt::Vertical : Qt::Horizontal);
    setTickPosition(showTicks ? QSlider::TicksBelow : QSlider::NoTicks);
    // A new range can push the old value inside it and so mark the slider as changed;
    // setValueQuietly below must come later to clear that mark.
    setRange(minimum, maximum);
    setTickInterval(increment);
    if (Defaults::isBidirectional(nullptr))
        setLayoutDirection(Qt::RightToLeft);
    // The range 0 to 5 starts at 3, and -5 to 0 at -2.
    const int start = defaultResponse.isEmpty() ? int(std::floor((double(minimum) + maximum) * 0.5 + 0.5))
                                                : int(defaultResponse.toInteger());
    setValueQuietly(start, false);
    if (orientation == 2 && !height.isEmpty())
        setFixedHeight(int(height.toPixels(1, monitor, UNIT_PCT).number()));
    else if (orientation != 2 && !width.isEmpty())
        setFixedWidth(int(width.toPixels(0, monitor, UNIT_PCT).number()));
    // An invalid QVariant removes the dynamic property, so no scale from an earlier setup remains.
    setProperty("handleScale", handleScale.isEmpty() ? QVariant() : QVariant(handleScale.toDouble()));
    return true;
}

void SliderControl::setValueQuietly(int value, bool changed)
{
    // Blocking keeps the valueChanged slot from overwriting the mark given by the caller.
    const bool blocked = blockSignals(true);
    setValue(value);
    _changedByUser = changed;
    blockSignals(blocked);
}

// Counts as a change even when the slider already stands at the label's value, where no
// valueChanged signal would come.
void SliderControl::labelClick(int value) { setValueQuietly(value, true); }

void SliderControl::valueChanged(int value)
{
    Q_UNUSED(value)
    _changedByUser = true;
}

ClickableLabel::ClickableLabel(QWidget *parent, int value) : ZTTextLabel(parent), _value(value)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    ZTTextLabel::mousePressEvent(event);
    emit clicked(_value);
}

} // namespace survey
} // namespace zentrel
