/*
 * Supplies the do-nothing defaults that concrete selectors override, and the timing rules they
 * share. updateResetInterval counts block changes and calls resetSelection once an interval is
 * full, while isSelectionDue compares counters the caller recorded at its last draw with the
 * present ones. Both read the counters through selectionScript, so overriding that method moves
 * all timing to another script.
 */
#include "values/Selector.h"

#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "script/Script.h"
#include "values/ScriptValue.h"

#include <climits>

namespace zentrel {

static_assert(Selector::SelectorMode + 1 == kSelectionModeCount, "a selection mode is its keyword's position");
static_assert(Selector::RateTrial + 1 == kSelectionRateCount, "a selection rate is its keyword's position");

// Clamping comes before the narrowing, so 4294967296 gives 2147483647 instead of wrapping to 0.
int clampedInt(const ScriptValue &value) { return int(qBound<qint64>(INT_MIN, value.toInteger(), INT_MAX)); }

int itemFunctionPosition(const QList<ScriptValue> &arguments, int argc, int positionArg, int last, int &at)
{
    if (arguments.size() != argc)
        return ErrWrongArgumentCount;
    // positionArg must be below argc, as only the argument count is checked. On ErrOutOfRange at
    // already holds the rejected position; on a wrong count it is untouched.
    at = clampedInt(arguments.at(positionArg));
    return at < 1 || at > last ? ErrOutOfRange : 0;
}

bool Selector::getSelectionProperty(int propertyId, ScriptValue &value) const
{
    switch (propertyId) {
    case PROP_SELECTEDCOUNT:
        value = ScriptValue(selectedCount());
        return true;
    case PROP_UNSELECTEDCOUNT:
        value = ScriptValue(unselectedCount());
        return true;
    case PROP_SELECTIONRATE:
        value = ScriptValue(selectionRate());
        return true;
    default:
        return false;
    }
}

bool Selector::setSelectionProperty(int propertyId, const ScriptValue &value)
{
    // The two counts are read-only, so setting them reports false like an unknown property.
    if (propertyId != PROP_SELECTIONRATE)
        return false;
    setSelectionRate(clampedInt(value));
    return true;
}

void Selector::setDefaultResetInterval(int interval)
{
    if (_resetInterval.isEmpty())
        _resetInterval.setValue(ScriptValue(interval));
}

int Selector::resetInterval()
{
    if (_resetInterval.isEmpty())
        return 0;
    return clampedInt(_resetInterval.evaluate());
}

void Selector::updateResetInterval()
{
    if (scriptBlockCounter() != _lastBlockSeen)
        advanceResetInterval();
}

void Selector::advanceResetInterval()
{
    const int interval = resetInterval();
    // The test runs before the increment. With interval 2 the count goes to 1, then 2, and the
    // third block change resets the selection and leaves the count at 1.
    if (interval > 0 && _periodCount >= interval) {
        resetSelection();
        _periodCount = 0;
    }
    ++_periodCount;
    _lastBlockSeen = scriptBlockCounter();
}

void Selector::setFixedSelection(const ScriptValue &) {}
ScriptValue Selector::selectedValue() const { return ScriptValue(); }

ScriptValue Selector::itemValue(int index) const
{
    ScriptValue value;
    item(index, value);
    return value;
}

bool Selector::item(int, ScriptValue &) const { return false; }
void Selector::setItem(int, const ScriptValue &) {}
void Selector::removeItem(int) {}
void Selector::appendItem(const ScriptValue &) {}
void Selector::insertItem(int, const ScriptValue &) {}
void Selector::setSelectionMode(int) {}
void Selector::setSelectionRate(int) {}

void Selector::setItemRange(qint64 first, qint64 last)
{
    // Clearing happens even when first is above last, which leaves an empty selector.
    clearItems();
    // Stepping past last never overflows: the loop leaves at last itself.
    for (qint64 n = first; first <= last; ++n) {
        appendItem(ScriptValue(n));
        if (n == last)
            break;
    }
}

Script *Selector::selectionScript() const { return Script::current(); }

int Selector::scriptTrialCounter() const
{
    const Script *script = selectionScript();
    return script ? script->trialCounter() : 0;
}

int Selector::scriptBlockCounter() const
{
    const Script *script = selectionScript();
    return script ? script->blockCounter() : 0;
}

bool Selector::isSelectionDue(int rate, int lastTrial, int lastBlock, bool selectedOnce) const
{
    // While a data row is recorded this overrides every rate, even RateAlways and a first
    // selection.
    const Script *script = selectionScript();
    if (script && script->isRecordingData())
        return false;
    switch (rate) {
    case RateAlways:
        return true;
    case RateBlock:
        return lastBlock == -1 || lastBlock != scriptBlockCounter();
    case RateExperiment:
        return !selectedOnce;
    default:
        return lastTrial == -1 || lastTrial != scriptTrialCounter();
    }
}

} // namespace zentrel
