// First form: see Counter.h.
#include "Counter.h"

namespace zentrel {

namespace {

// Modes without a case of their own in drawIndex, kSequence included, take its default branch and
// run in sequence.
enum SelectionMode {
    kConstant = 0,
    kNoReplace = 5,
    kNoReplaceCorrect = 6,
    kNoReplaceError = 7,
    kNoReplaceNoRepeat = 8,
    kReplace = 12,
    kReplaceNoRepeat = 13,
    kSequence = 15,
};

} // namespace

Counter::Counter(const QString &name) : Element(IT_COUNTER, name) {}

Counter::Counter(PropertyBag *owner, const QString &name, bool owned)
    : Element(IT_COUNTER, owner, name, owned)
{
}

ScriptValue *Counter::select(bool force)
{
    if (_items.isEmpty())
        return nullptr;
    // Rate 0 (always) draws on every read; the other rates keep the selection until a reset.
    if (force || _selectionRate == 0 || !_hasSelection) {
        // drawIndex still needs the previous _lastIndex to avoid repeats, so it is replaced only
        // by the result.
        _lastIndex = drawIndex();
        // The selection is a copy: a later setItem does not change it, but the next draw
        // overwrites what the returned pointer shows.
        _current = _items.at(_lastIndex);
        _hasSelection = true;
    }
    return &_current;
}

// Needs at least one item, which select checks first.
int Counter::drawIndex()
{
    const int n = _items.size();
    switch (_selectionMode) {
    case kConstant:
        return 0;
    case kReplace:
        return int(_generator.uniform(0, n - 1));
    case kReplaceNoRepeat: {
        // With a single item the loop below would never end.
        if (n == 1)
            return 0;
        int index = _lastIndex;
        while (index == _lastIndex)
            index = int(_generator.uniform(0, n - 1));
        return index;
    }
    case kNoReplace:
    case kNoReplaceCorrect:
    case kNoReplaceError:
    case kNoReplaceNoRepeat: {
        if (_pool.isEmpty()) {
            for (int i = 0; i < n; ++i)
                _pool.append(i);
        }
        int pick = int(_generator.uniform(0, _pool.size() - 1));
        // No item twice in a row across a refilled pool.
        if (_selectionMode == kNoReplaceNoRepeat && _pool.size() > 1 && _pool.at(pick) == _lastIndex)
            pick = (pick + 1) % _pool.size();
        // Taking the index out keeps it from being dealt again until the pool is refilled or
        // cleared.
        return _pool.takeAt(pick);
    }
    default:
        // With three items this gives 0, 1, 2, 0.
        return _nextInSequence++ % n;
    }
}

bool Counter::item(int index, ScriptValue &value) const
{
    if (index < 0 || index >= _items.size())
        return false;
    value = _items.at(index);
    return true;
}

void Counter::setItem(int index, const ScriptValue &value)
{
    if (index >= 0 && index < _items.size())
        _items[index] = value;
}

void Counter::insertItem(int index, const ScriptValue &value)
{
    // An index outside the list is clamped, so -1 inserts at the front. Later items shift, which
    // makes remembered indexes stale, hence the reset.
    _items.insert(qBound(0, index, _items.size()), value);
    resetSelection();
}

void Counter::removeItem(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    _items.removeAt(index);
    resetSelection();
}

void Counter::appendItem(const ScriptValue &value)
{
    _items.append(value);
    // Existing indexes stay valid, so the selection is kept; the emptied pool is refilled with the
    // new item included.
    _pool.clear();
}

void Counter::resetSelection()
{
    _pool.clear();
    _nextInSequence = 0;
    _lastIndex = -1;
    _hasSelection = false;
    _current.clear();
}

void Counter::clearItems()
{
    _items.clear();
    resetSelection();
}

void Counter::setSelectionMode(int mode)
{
    // 10 and 11 leave the mode unchanged.
    if ((mode >= 0 && mode <= 9) || (mode >= 12 && mode <= 15))
        _selectionMode = mode;
}

void Counter::setDefaultResetInterval(int interval)
{
    // A negative interval means unset, so a default never replaces an interval of zero or more.
    if (_resetInterval < 0)
        _resetInterval = interval;
}

} // namespace zentrel
