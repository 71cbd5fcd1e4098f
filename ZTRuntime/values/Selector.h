// The common face of lists, counters and item counters: a current value that a selector
// reference in a ScriptValue stands for, drawn from the selector's items by a selection mode,
// at a selection rate, forgotten after a reset interval counted in block changes.
// Indexes are 0-based, -1 none. Lists and counters are elements; the base is not one, so that
// each keeps its own single Element base.
#pragma once

#include "values/ScriptExpression.h"

namespace zentrel {

class Script;
class ScriptValue;

// A script integer as an int, saturating at the ends of the int range.
int clampedInt(const ScriptValue &value);

// The checks of an item function of a list or an item element: ErrWrongArgumentCount unless
// there are argc arguments, ErrOutOfRange unless argument positionArg is a 1-based position from
// 1 to last, else 0 with the position in at.
int itemFunctionPosition(const QList<ScriptValue> &arguments, int argc, int positionArg, int last, int &at);

// The draw among the unselected entries: the position of the nth (from 0) of the first count
// entries that unselected(position) accepts; -1 when fewer do.
template <typename Unselected>
int nthUnselected(int count, int n, Unselected unselected)
{
    for (int i = 0, seen = 0; i < count; ++i) {
        if (unselected(i) && seen++ == n)
            return i;
    }
    return -1;
}

class Selector
{
public:
    // Selection rates: keyword indexes of "always", "block", "experiment", "trial"; -1 unset,
    // which behaves as trial.
    enum Rate { RateUnset = -1, RateAlways = 0, RateBlock = 1, RateExperiment = 2, RateTrial = 3 };
    // Selection modes: keyword indexes of the selection-mode table.
    enum Mode {
        Constant = 0, Current = 1, Expression = 2, Linked = 3, Next = 4, NoReplace = 5,
        NoReplaceCorrect = 6, NoReplaceError = 7, NoReplaceNoRepeat = 8, NoReplaceNot = 9,
        Not = 10, Random = 11, Replace = 12, ReplaceNoRepeat = 13, ReplaceNot = 14, Sequence = 15,
        Serial = 16, SelectorMode = 17,
    };

    virtual ~Selector() = default;

    // When no /resetinterval of its own is set, make it this constant.
    virtual void setDefaultResetInterval(int interval);
    // The reset interval in blocks; 0 or less never resets.
    virtual int resetInterval();
    // Counts a block change when the script's block counter moved since the last touch.
    void updateResetInterval();
    virtual void advanceResetInterval();
    // The /resetinterval expression; empty when none was given.
    void setResetIntervalExpression(const ScriptExpression &interval) { _resetInterval = interval; }
    bool hasOwnResetInterval() const { return !_resetInterval.isEmpty(); }

    virtual void setFixedSelection(const ScriptValue &value);
    virtual void resetSelection() {}
    virtual int itemCount() const { return 0; }
    virtual ScriptValue selectedValue() const;
    virtual int selectedIndex() const { return -1; }
    virtual ScriptValue itemValue(int index) const;
    virtual bool item(int index, ScriptValue &value) const;
    virtual void setItem(int index, const ScriptValue &value);
    virtual void removeItem(int index);
    virtual void appendItem(const ScriptValue &value);
    virtual void insertItem(int index, const ScriptValue &value);
    virtual void removePoolValue(int index) { removeItem(index); }
    virtual void insertPoolValue(int index, const ScriptValue &value) { insertItem(index, value); }
    virtual void appendPoolValue(const ScriptValue &value) { appendItem(value); }
    // The current value. With force false a new item is drawn only when the rate demands one.
    // Null when there is nothing to give.
    virtual ScriptValue *select(bool force) = 0;
    virtual void setSelectionMode(int mode);
    virtual int selectionMode() const { return -1; }
    virtual void unmarkItem(int index) { Q_UNUSED(index) }
    virtual void setSelectionRate(int rate);
    virtual int selectionRate() const { return RateUnset; }
    virtual int selectedCount() const { return 0; }
    virtual int unselectedCount() const { return 0; }
    virtual void clearItems() {}
    virtual void setItemRange(qint64 first, qint64 last);
    virtual Selector *followedSelector() const { return nullptr; }
    Selector *asSelector() { return this; }

protected:
    // The Script whose trial and block counters and data-row flag this selector reads: its
    // owner's, else the current one; null outside any script.
    virtual Script *selectionScript() const;
    int scriptTrialCounter() const;
    int scriptBlockCounter() const;
    // The selection properties every selector answers alike (the selected and unselected counts
    // and the rate); false for another property.
    bool getSelectionProperty(int propertyId, ScriptValue &value) const;
    bool setSelectionProperty(int propertyId, const ScriptValue &value);
    // The rate check of an unforced selection, against the counters recorded at the last
    // selection (-1 before the first); no new selection while a data row is written.
    bool isSelectionDue(int rate, int lastTrial, int lastBlock, bool selectedOnce) const;

    ScriptExpression _resetInterval;

private:
    int _periodCount = 0;
    int _lastBlockSeen = -1;
};

} // namespace zentrel
