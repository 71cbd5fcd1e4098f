/*
 * Chooses which member of a set fills a position each time it is reached, and can step one choice
 * back. next branches on mode: constant takes member 0, the random modes walk a list of member
 * indices drawn in advance, sequence walks the members themselves, and selector mode asks a list
 * element for the member. previous moves the same cursors back, except in selector mode.
 * _orderPosition marks the entry the coming random choice will use, while _sequencePosition marks
 * the member that is current now.
 */
#include "stimuli/ZTSet.h"

#include "flow/Counter.h"
#include "script/Script.h"
#include "values/ScriptValue.h"

namespace zentrel {

namespace {

// Tests two ranges of Counter's enumerators, so it depends on the order in which that enum
// declares them.
bool isRandomSetMode(int mode)
{
    return (mode >= Counter::NoReplace && mode <= Counter::NoReplaceNot) ||
           (mode >= Counter::Replace && mode <= Counter::ReplaceNot);
}

// Moves immediate repeats away: each repeat is swapped with the first entry that differs from
// it and whose neighbours differ too. A repeat with no such entry stays.
void spreadRepeats(std::vector<int> &order)
{
    const int n = int(order.size());
    // Entries are member indices of 0 or more, so -1 never makes the first one a repeat.
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        const int c = order[size_t(i)];
        // With 0 0 1 2 the repeat at index 1 passes over index 2, whose left neighbour is 0, and
        // swaps with index 3, giving 0 2 1 0.
        if (c == previous) {
            for (int j = 0; j < n; ++j) {
                if (order[size_t(j)] == c)
                    continue;
                if (j > 0 && order[size_t(j - 1)] == c)
                    continue;
                if (j + 1 < n && order[size_t(j + 1)] == c)
                    continue;
                std::swap(order[size_t(i)], order[size_t(j)]);
                break;
            }
        }
        // Read again from the list, because a swap may have changed this entry.
        previous = order[size_t(i)];
    }
}

} // namespace

ZTSet::~ZTSet() = default;

Element *ZTSet::at(int index) const
{
    return index >= 0 && index < members.size() ? members.at(index) : nullptr;
}

void ZTSet::noteTrialCount()
{
    const Script *script = Script::current();
    _lastTrialCount = script ? script->trialCounter() : 0;
}

void ZTSet::resetSelection()
{
    // _sequencePosition is left alone: with _current null, next starts again at member 0 in
    // sequence mode.
    _order.clear();
    _current = nullptr;
    _orderPosition = 0;
}

void ZTSet::buildOrder()
{
    _order.clear();
    _orderPosition = 0;
    const int n = members.size();
    // The member count is written back to the field, so later orders keep this length even if
    // members are added. An empty set leaves it at 0.
    if (orderLength <= 0)
        orderLength = n;
    if (n == 0 || orderLength <= 0)
        return;
    // A counter of its own draws the whole order, so that the choices over all positions are
    // balanced over the members.
    Counter counter(nullptr, QString(), true);
    counter.setSelectionMode(mode);
    counter.setSelectionRate(Selector::RateAlways);
    // The pool is filled in whole rounds, so each member is in it equally often: 3 members and a
    // length of 7 give 9 values.
    do {
        for (int v = 1; v <= n; ++v)
            counter.appendPoolValue(ScriptValue(qint64(v)));
    } while (counter.itemCount() < orderLength);
    _order.assign(size_t(orderLength), 0);
    for (int &entry : _order) {
        const ScriptValue *value = counter.select(false);
        // Pool values count from 1 and member indices from 0. The bounds keep the index within the
        // members, and a failed selection gives member 0.
        entry = int(qBound<qint64>(0, value ? value->toInteger() - 1 : 0, n - 1));
    }
    if (mode == Counter::NoReplaceNoRepeat)
        spreadRepeats(_order);
}

bool ZTSet::next(Element *&out)
{
    noteTrialCount();
    if (mode == Selector::Constant) {
        _current = at(0);
    } else if (isRandomSetMode(mode)) {
        // A used-up order is replaced by a newly drawn one.
        if (_order.empty() || _orderPosition >= int(_order.size()))
            buildOrder();
        // A set without members has no order to step through: it gives no member.
        _current = _order.empty() ? nullptr : at(_order[size_t(_orderPosition++)]);
    } else if (mode == Selector::Sequence) {
        // A null _current means the run has not begun or has just ended. Two members A and B
        // therefore give A, B, null, A.
        if (_current) {
            ++_sequencePosition;
            if (_sequencePosition < members.size()) {
                _current = members.at(_sequencePosition);
            } else {
                _sequencePosition = 0;
                _current = nullptr;
            }
        } else {
            _sequencePosition = 0;
            _current = at(0);
        }
    } else if (mode == Selector::SelectorMode) {
        auto *list = dynamic_cast<Selector *>(selector);
        const ScriptValue *value = list ? list->select(false) : nullptr;
        PropertyBag *named = value ? value->toElement() : nullptr;
        _current = named && named->isElement() ? static_cast<Element *>(named) : nullptr;
        out = _current;
        return _current != nullptr;
    }
    out = _current;
    return true;
}

bool ZTSet::previous()
{
    noteTrialCount();
    if (mode == Selector::Constant) {
        _current = at(0);
        return true;
    }
    if (isRandomSetMode(mode)) {
        if (_orderPosition <= 0 || _order.empty())
            return false;
        // The position is lowered before reading: after three choices it goes from 3 to 2, the
        // third entry becomes current, and next will read that same entry.
        --_orderPosition;
        _current = at(_order[size_t(_orderPosition)]);
        return true;
    }
    if (mode == Selector::Sequence) {
        if (_sequencePosition >= 1) {
            --_sequencePosition;
            _current = at(_sequencePosition);
            if (!_current)
                _sequencePosition = 0;
        } else if (members.isEmpty()) {
            _sequencePosition = 0;
            _current = nullptr;
        } else {
            // After the null choice that ends a run the position is 0, so stepping back gives the
            // last member.
            _sequencePosition = members.size() - 1;
            _current = members.last();
        }
        return true;
    }
    return false;
}

} // namespace zentrel
