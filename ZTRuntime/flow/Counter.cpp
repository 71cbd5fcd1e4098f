/*
 * Holds a list of items and a parallel list of how often each was drawn, and picks one item at a
 * time by a selection mode. Control runs through select(), which refuses re-entry, keeps the
 * present value until a new selection is due, then branches on the mode; random modes go on to
 * selectRandom() and, without replacement, to drawUnselected(). A counter can also follow another
 * selector, and then its pool size and counts come from that selector. The validation walk looks
 * for links that lead back to the start, and the attribute code at the end feeds the setters.
 */
#include "flow/Counter.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Defaults.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTEngineTables.h"

#include <QSet>

#include <algorithm>
#include <climits>

namespace zentrel {

namespace {

// How setSelectionMode sets the draw flags: replacement, and whether it clears allow repeats.
struct ModeRow {
    int mode;
    bool withReplacement;
    bool noRepeats;
};

// A new mode needs a row here, or setSelectionMode() reports it as invalid. withReplacement
// decides in selectRandom() between a draw over all items and a draw over the unselected ones.
constexpr ModeRow kModeRows[] = {
    {Counter::Constant, true, false},          {Counter::Current, true, false},
    {Counter::Expression, true, false},        {Counter::Linked, true, false},
    {Counter::Next, true, false},              {Counter::NoReplace, false, false},
    {Counter::NoReplaceCorrect, false, false}, {Counter::NoReplaceError, false, false},
    {Counter::NoReplaceNoRepeat, false, true}, {Counter::NoReplaceNot, false, false},
    {Counter::Replace, true, false},           {Counter::ReplaceNoRepeat, true, true},
    {Counter::ReplaceNot, true, false},        {Counter::Sequence, true, false},
};

// A random mode must be listed here as well as in kModeRows: select() leaves the value as it was
// for a mode that has neither a case of its own nor an entry here.
bool isRandomMode(int mode)
{
    switch (mode) {
    case Counter::NoReplace:
    case Counter::NoReplaceCorrect:
    case Counter::NoReplaceError:
    case Counter::NoReplaceNoRepeat:
    case Counter::NoReplaceNot:
    case Counter::Replace:
    case Counter::ReplaceNoRepeat:
    case Counter::ReplaceNot:
        return true;
    default:
        return false;
    }
}

// Modes in which "no repeats" has no meaning, so /allowrepeats = false is a mistake.
bool refusesNoRepeats(int mode)
{
    return mode == Counter::Constant || mode == Counter::Current || mode == Counter::Linked ||
           mode == Counter::Next || mode == Counter::Sequence;
}

// Keeps the first selection of a re-entered counter (a select expression or a link that reads
// the counter itself) from recursing without end.
class SelectGuard
{
public:
    // _entered reads the flag before the body sets it, so a nested guard sees true and counts as
    // re-entered. Its destructor then leaves the flag alone, and the outer guard clears it.
    explicit SelectGuard(bool &flag) : _flag(flag), _entered(!flag) { _flag = true; }
    ~SelectGuard()
    {
        if (_entered)
            _flag = false;
    }
    bool reentered() const { return !_entered; }

private:
    bool &_flag;
    bool _entered;
};

} // namespace

Counter::Counter(const QString &name) : Element(IT_COUNTER, name) { initialize(); }

Counter::Counter(PropertyBag *owner, const QString &name, bool owned)
    : Element(IT_COUNTER, owner, name, owned)
{
    initialize();
}

// Also run by setFixedSelection() and setSelectExpression(), which clear the items and the
// exclusion lists themselves because this does not touch them. The mode is assigned without
// setSelectionMode(), so the two flags must agree with the NoReplace row of kModeRows.
void Counter::initialize()
{
    _mode = NoReplace;
    _selectedValue = ScriptValue(1);
    _selectedIndex = 0;
    _lastTrial = -1;
    _lastBlock = -1;
    _rate = RateUnset;
    _withReplacement = false;
    _allowRepeats = true;
    _selectedOnce = false;
}

Script *Counter::selectionScript() const
{
    if (Script *script = owningScript())
        return script;
    return Selector::selectionScript();
}

// reportErrorText() is passed neither an element nor an attribute, so the script's current ones
// are pointed at this counter for the call and then put back. With no current script nothing is
// reported.
void Counter::reportAttributeError(const char *attribute, const QString &text)
{
    Script *script = Script::current();
    if (!script)
        return;
    const QString savedAttribute = script->currentAttributeName();
    Element *savedElement = script->currentElement();
    script->setCurrentElement(this);
    script->setCurrentAttributeName(QString::fromLatin1(attribute));
    reportErrorText(text);
    script->setCurrentElement(savedElement);
    script->setCurrentAttributeName(savedAttribute);
}

// ---- validation, properties, functions

void Counter::validate()
{
    if (!_allowRepeats && refusesNoRepeats(_mode)) {
        reportAttributeError("allowrepeats",
                             QStringLiteral("/allowrepeats can not be 'false' when the selection mode is '%1'.")
                                 .arg(QString::fromLatin1(selectionModeNames[_mode])));
    }
    if (!isFollowing())
        return;
    // The walk stops at any element met before, so a cycle that misses this counter ends too.
    QSet<const Selector *> seen;
    seen.insert(this);
    for (const Selector *s = followedSelector(); s; s = s->followedSelector()) {
        if (s == this) {
            reportAttributeError("select",
                                 QStringLiteral("Can not link to an element that links back to this element."));
            return;
        }
        // If A follows B, B follows C and C follows B, the walk from A meets B a second time and
        // ends without an error, since A is not part of the cycle.
        if (seen.contains(s))
            return;
        seen.insert(s);
    }
}

bool Counter::getProperty(int propertyId, ScriptValue &value, int index)
{
    updateResetInterval();
    switch (propertyId) {
    case PROP_SELECTEDINDEX:
    case PROP_CURRENTITEMNUMBER:
        // Scripts count items from 1, so index 0 reads as 1, and a sequence that has not started,
        // at -1, reads as 0. Widening first keeps the addition from overflowing.
        value = ScriptValue(qint64(_selectedIndex) + 1);
        return true;
    case PROP_CURRENTITEM:
        value = _selectedValue;
        return true;
    case PROP_ITEM:
        // An index of -1 means the current selection. Otherwise the index counts from 1: 3 asks
        // for itemValue(2), while 0 and other negative numbers ask for itemValue(-1).
        if (index == -1)
            value = _selectedValue;
        else
            value = itemValue(index > 0 ? index - 1 : -1);
        return true;
    case PROP_ITEMCOUNT:
        value = ScriptValue(poolSize());
        return true;
    case PROP_SELECTEDVALUE:
        // Unlike PROP_CURRENTITEM, this read can make a new selection when one is due.
        select(false);
        value = _selectedValue;
        return true;
    case PROP_SELECTIONMODE:
        value = ScriptValue(_mode);
        return true;
    default:
        return getSelectionProperty(propertyId, value) || Element::getProperty(propertyId, value, index);
    }
}

bool Counter::setProperty(int propertyId, const ScriptValue &value, int index)
{
    updateResetInterval();
    switch (propertyId) {
    case PROP_ITEM:
        // An index of -1 appends, 1 up to the pool size replaces that item, and other indexes
        // change nothing yet still count as handled.
        if (index == -1)
            appendItem(value);
        else if (index >= 1 && index <= poolSize())
            setItem(index - 1, value);
        return true;
    case PROP_SELECTIONMODE:
        // Only the number: the replacement and repeat flags stay as the mode set them.
        _mode = clampedInt(value);
        return true;
    default:
        return setSelectionProperty(propertyId, value) || Element::setProperty(propertyId, value, index);
    }
}

int Counter::callFunction(int, QList<ScriptValue> &, ScriptValue &) { return ErrItemNotFound; }

// ---- settings

int Counter::resetInterval()
{
    // An interval set on this counter wins, then the one of the script's defaults, then 0.
    if (hasOwnResetInterval())
        return Selector::resetInterval();
    const Script *script = owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    return defaults ? defaults->resetInterval() : 0;
}

void Counter::setSelectionMode(int mode)
{
    _mode = mode;
    for (const ModeRow &row : kModeRows) {
        if (row.mode != mode)
            continue;
        _withReplacement = row.withReplacement;
        // A row can only turn repeats off. A false already set through the allowrepeats attribute
        // survives a change to a mode whose row has noRepeats false.
        if (row.noRepeats)
            _allowRepeats = false;
        // select() adds 1 before it reads the item, so starting at -1 makes the first item come
        // first.
        if (mode == Sequence)
            _selectedIndex = -1;
        return;
    }
    reportErrorText(QStringLiteral("Invalid selection mode."));
}

void Counter::setSelectionRate(int rate)
{
    _rate = rate;
    if (rate != RateBlock || hasOwnResetInterval())
        return;
    // A block rate under a defaults interval of 1 would forget the selection at every block.
    const Script *script = owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    if (defaults && defaults->resetInterval() == 1)
        setDefaultResetInterval(0);
}

void Counter::setFixedSelection(const ScriptValue &value)
{
    clearItems();
    _notCounters.clear();
    _notStimuli.clear();
    initialize();
    // Assigning the mode directly skips the kModeRows lookup, so the replacement flag of the
    // Constant row is set by hand.
    _mode = Constant;
    _withReplacement = true;
    _selectedIndex = 0;
    _selectedValue = value;
    appendItem(value);
}

void Counter::setSelectExpression(const QString &text)
{
    clearItems();
    _notCounters.clear();
    _notStimuli.clear();
    initialize();
    // Must come after initialize(), which puts the mode back to NoReplace. The text is only parsed
    // here; select() evaluates it at each selection that is due.
    setSelectionMode(Expression);
    _selectExpression.parse(this, text);
}

void Counter::addNotStimulus(Stimulus *stimulus)
{
    // Null and repeated pointers are ignored. Only the pointer is stored, so isExcluded() compares
    // with the value the stimulus's counter has at the time of the draw.
    if (stimulus && !_notStimuli.contains(stimulus))
        _notStimuli.append(stimulus);
}

void Counter::addNotCounter(Counter *counter)
{
    if (counter && !_notCounters.contains(counter))
        _notCounters.append(counter);
}

Selector *Counter::followedSelector() const
{
    // A selector followed directly wins over a followed stimulus. The stimulus is asked for its
    // item counter at each call, and the result may be null.
    if (_followedSelector)
        return _followedSelector;
    return _followedStimulus ? _followedStimulus->itemCounter() : nullptr;
}

// ---- items

int Counter::poolSize() const
{
    // A follower reports the size of the selector it follows even when it has items of its own, so
    // this number is no bound for _items.
    if (isFollowing()) {
        const Selector *followed = followedSelector();
        return followed ? followed->itemCount() : 0;
    }
    return _items.size();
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
    // Both bounds are needed: a follower with 3 items of its own may have a pool size of 10, and
    // index 5 would pass the first test but lie outside _items.
    if (index < 0 || index >= poolSize() || index >= _items.size())
        return;
    if (_mode == Constant && index == 0)
        return;
    _items[index] = value;
}

void Counter::removeItem(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    if (_mode == Constant && index == 0)
        return;
    // _counts[i] belongs to _items[i], so the two lists must grow, shrink and shift together.
    _items.removeAt(index);
    _counts.removeAt(index);
}

void Counter::appendItem(const ScriptValue &value)
{
    _items.append(value);
    _counts.append(0);
}

void Counter::insertItem(int index, const ScriptValue &value)
{
    // A negative index stands for the front, as the insert built-in passes it.
    const int at = qBound(0, index, _items.size());
    // With 4 items an index of 9 becomes 4 and appends. The new item starts with a count of 0, so
    // it can be drawn in the pass already under way.
    _items.insert(at, value);
    _counts.insert(at, 0);
}

void Counter::clearItems()
{
    // A constant counter keeps the item at index 0, which setItem() and removeItem() also refuse
    // to change. The test for an empty list keeps begin() + 1 valid.
    if (_mode == Constant && !_items.isEmpty()) {
        _items.erase(_items.begin() + 1, _items.end());
        _counts.erase(_counts.begin() + 1, _counts.end());
        return;
    }
    _items.clear();
    _counts.clear();
}

void Counter::setItemRange(qint64 first, qint64 last)
{
    if (_mode == Constant)
        return;
    clearItems();
    // The loop ends at the break, before n could pass last, so a last at the top of the qint64
    // range does not overflow. 3 to 5 gives three items, and 5 to 3 gives none.
    for (qint64 n = first; first <= last; ++n) {
        appendItem(ScriptValue(double(n)));
        if (n == last)
            break;
    }
}

void Counter::unmarkItem(int index)
{
    if (isFollowing() || index < 0 || index >= _counts.size())
        return;
    // A put-back after the redraw began a new pass would go below 0 and lose the item for the
    // rest of that pass.
    if (_counts[index] > 0)
        --_counts[index];
}

void Counter::resetSelection()
{
    if (isFollowing())
        return;
    _selectedValue = ScriptValue(1);
    // _selectedOnce and the last trial and block are left alone, so the rule against repeats still
    // holds across the start of a new pass.
    _selectedIndex = _mode == Sequence ? -1 : 0;
    for (int &count : _counts)
        count = 0;
}

int Counter::selectedCount() const { return itemsCounted(true); }

int Counter::unselectedCount() const { return itemsCounted(false); }

int Counter::itemsCounted(bool selected) const
{
    if (isFollowing()) {
        const Selector *followed = followedSelector();
        return followed ? (selected ? followed->selectedCount() : followed->unselectedCount()) : 0;
    }
    // Items are counted, not draws: one drawn three times with replacement has a count of 3 but
    // adds 1 to the selected total.
    const auto counted = [selected](int count) { return (count > 0) == selected; };
    return int(std::count_if(_counts.cbegin(), _counts.cend(), counted));
}

void Counter::updateSelectedValue()
{
    if (_selectedIndex >= 0 && _selectedIndex < _items.size())
        _selectedValue = _items.at(_selectedIndex);
    else
        _selectedValue.clear();
}

bool Counter::isExcluded(const ScriptValue &value) const
{
    for (const Counter *counter : _notCounters) {
        // The comparison is by value, so equal items at different positions are all excluded. This
        // counter is skipped because it already holds the candidate as its selected value and
        // would reject every draw.
        if (counter != this && value.equals(counter->selectedValue()))
            return true;
    }
    for (const Stimulus *stimulus : _notStimuli) {
        const Selector *counter = stimulus->itemCounter();
        if (counter && counter != this && value.equals(counter->selectedValue()))
            return true;
    }
    return false;
}

// ---- selection

ScriptValue Counter::nextValue()
{
    // Saved before select() moves the index. Without replacement, the item being left is unmarked
    // only after the new draw, so stepping through values does not use up the pool.
    const int previous = _selectedIndex;
    select(true);
    if (!_withReplacement)
        unmarkItem(previous);
    return _selectedValue;
}

// The result points at this counter's own field and is not null; a later selection overwrites what
// it points to, so copy the value to keep it.
ScriptValue *Counter::select(bool force)
{
    SelectGuard guard(_inSelect);
    if (guard.reentered())
        return &_selectedValue;
    updateResetInterval();
    // A follower skips this test and asks its source again each time, leaving it to the followed
    // selector to decide whether a new selection is due.
    if (!force && !isFollowing() && !isSelectionDue(_rate, _lastTrial, _lastBlock, _selectedOnce))
        return &_selectedValue;

    switch (_mode) {
    case Constant:
        _selectedIndex = 0;
        if (!_items.isEmpty()) {
            ++_counts[0];
            _selectedValue = _items.at(0);
        } else {
            _selectedValue = ScriptValue(1);
        }
        break;
    case Current:
        // Reads the followed index without making that selector select. Own items take priority:
        // index 2 gives the third own item, or the followed value if there are fewer. An index of
        // -1 clears the value.
        if (const Selector *followed = followedSelector()) {
            const int i = followed->selectedIndex();
            _selectedIndex = i;
            if (i == -1)
                _selectedValue.clear();
            else if (i >= 0 && i < _items.size())
                _selectedValue = _items.at(i);
            else
                _selectedValue = followed->selectedValue();
        }
        break;
    case Expression:
        _selectedIndex = 0;
        _selectedValue = _selectExpression.evaluate();
        break;
    case Linked:
    case Next:
        if (Selector *followed = followedSelector()) {
            // The followed selector must select before its index is read, or the index would
            // belong to its earlier choice. Its value stands unless this counter has an item of
            // its own at that index.
            const ScriptValue *value = followed->select(false);
            _selectedValue = value ? *value : ScriptValue();
            const int i = followed->selectedIndex();
            _selectedIndex = i;
            if (i >= 0 && i < _items.size())
                _selectedValue = _items.at(i);
        }
        break;
    case Sequence:
        if (_items.isEmpty()) {
            _selectedIndex = 0;
            _selectedValue = ScriptValue(1);
        } else {
            // With 3 items the index runs -1, 0, 1, 2 and then back to 0.
            ++_selectedIndex;
            if (_selectedIndex < 0 || _selectedIndex >= _items.size())
                _selectedIndex = 0;
            ++_counts[_selectedIndex];
            _selectedValue = _items.at(_selectedIndex);
        }
        break;
    default:
        if (isRandomMode(_mode))
            selectRandom();
        break;
    }

    // These stamps are what the due test compares at the next call, so they are written for every
    // mode once its branch has run.
    _lastTrial = scriptTrialCounter();
    _lastBlock = scriptBlockCounter();
    _selectedOnce = true;
    return &_selectedValue;
}

bool Counter::mayRepeat() const { return _allowRepeats; }

void Counter::selectRandom()
{
    const int n = _items.size();
    if (n == 0) {
        _selectedIndex = 0;
        _selectedValue = ScriptValue(1);
        return;
    }
    // Both are saved before drawing because drawUnselected() may start a new pass, and
    // resetSelection() then overwrites the selected value and index.
    const ScriptValue previous = _selectedValue;
    const int previousIndex = _selectedIndex;
    const bool firstSelection = !_selectedOnce;
    // Without n > 1 the redraw loop below could not end, since a single item always gives the
    // previous index again.
    const bool avoidPreviousIndex = !_allowRepeats && !firstSelection && n > 1;

    int c;
    if (_withReplacement) {
        c = _generator.draw15() % n;
        // One item has nothing else to give, so it may repeat.
        while (avoidPreviousIndex && c == previousIndex)
            c = _generator.draw15() % n;
    } else {
        c = drawUnselected();
    }
    // Redraws are bounded. With replacement each one draws among the positions not yet
    // rejected, so at most n of them find any value that can be accepted; without replacement
    // a rejected item stays selected while the redraws run (then goes back), so they end when
    // no item is left unselected. After the last redraw the last draw stays.
    QList<int> candidates;
    bool candidatesMade = false;
    QList<int> putBack;
    for (;;) {
        _selectedIndex = c;
        ++_counts[c];
        updateSelectedValue();
        // Repeats are judged by value as well as by index, so two items with equal text count as a
        // repeat. The first selection is exempt because the initial value 1 was never drawn, and
        // an item equal to 1 would be refused.
        const bool accepted = !isExcluded(_selectedValue) &&
                              (mayRepeat() || firstSelection || !_selectedValue.equals(previous));
        if (accepted)
            break;
        if (_withReplacement) {
            if (!candidatesMade) {
                // With 4 items, previous index 2 and repeats off, the candidates are 0, 1 and 3.
                // If 1 was rejected, the next draw is between 0 and 3, and if both fail the last
                // one tried stays.
                for (int i = 0; i < n; ++i) {
                    if (!(avoidPreviousIndex && i == previousIndex))
                        candidates.append(i);
                }
                candidatesMade = true;
            }
            candidates.removeAll(c);
            if (candidates.isEmpty())
                break;
            c = candidates.at(_generator.draw15() % candidates.size());
        } else {
            // With B and C left, a rejected B stays marked while C is tried. If C is rejected too,
            // nothing is unselected, so C stays and only B goes back.
            if (unselectedCount() == 0)
                break;
            putBack.append(c);
            c = drawUnselected();
        }
    }
    for (const int index : qAsConst(putBack))
        unmarkItem(index);
}

int Counter::drawUnselected()
{
    const int n = _items.size();
    if (n == 0)
        return 0;
    int unselected = unselectedCount();
    // All items are used up, so a new pass begins with the counts at 0. This also keeps the
    // divisor below from being 0 for a counter with its own items.
    if (unselected == 0) {
        resetSelection();
        unselected = unselectedCount();
    }
    // With counts 1, 0, 1, 0, 0 three items are unselected and e is 0, 1 or 2, a rank among them
    // that nthUnselected() turns into an item index.
    const int e = _generator.draw15() % unselected;
    const int found = nthUnselected(n, e, [this](int i) { return _counts.at(i) == 0; });
    return found < 0 ? 0 : found;
}

// ---- attributes

bool Counter::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_SELECT:
        return parseSelectElement(this, nullptr, command.value);
    case MEM_ITEMS:
        return parseCounterItems(command.value);
    case MEM_NOT:
        return parseNotList(this, command.value);
    case MEM_ALLOWREPEATS:
        return parseBoolAttribute(command.value, _allowRepeats);
    case MEM_RESETINTERVAL: {
        int interval = 0;
        const bool ok = parseIntegerAttribute(command.value, 0, INT_MAX, interval);
        // The interval changes only when the text parses as an integer from 0 to INT_MAX; a failed
        // parse leaves the old one in place.
        if (ok)
            setDefaultResetInterval(interval);
        return ok;
    }
    case MEM_SELECTIONRATE: {
        int rate = -1;
        if (!parseKeywordAttribute(trimBlanks(command.value), selectionRateNames, kSelectionRateCount, rate))
            return false;
        setSelectionRate(rate);
        return true;
    }
    default:
        // Other ids from 0 up are accepted here without any effect on the counter; only negative
        // ids are passed to Element.
        return command.id >= 0 || Element::setAttribute(command);
    }
}

} // namespace zentrel
