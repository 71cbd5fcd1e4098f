/*
 * Selects values from a list of item expressions by way of a pool, in which one item may stand
 * several times. Changes to items, probabilities or pool settings mostly just set _poolDirty, and
 * the next select() that is due rebuilds the pool before drawing at random, in sequence or by an
 * expression. _marks runs parallel to _pool and records the entries taken, so the two must grow
 * and shrink together. _runHistory keeps the accepted random draws for the run-size test. Script
 * positions count from 1, internal indexes from 0.
 */
#include "flow/List.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "script/ErrorTable.h"
#include "script/Script.h"
#include "model/ZTEngineTables.h"

#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace zentrel {

namespace {

const KeywordTable kBooleanTable{booleanWords, kBooleanWordCount};
const KeywordTable kRateTable{selectionRateNames, kSelectionRateCount};

// A 64-bit result beyond the int range becomes the nearest limit instead of wrapping to an
// unrelated number.
int clampToInt(qint64 n) { return int(qBound<qint64>(INT_MIN, n, INT_MAX)); }

// Undoes a nesting count on every way out of a selection.
class DepthGuard
{
public:
    explicit DepthGuard(unsigned &depth) : _depth(depth) { ++_depth; }
    ~DepthGuard() { --_depth; }
    // A copy would lower the count a second time on its destruction, so copying is ruled out.
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    unsigned &_depth;
};

// nint(target x C(n, i) / 2^n): the share of copy i of n + 1 sources under the binomial weights.
// Exact in integers while C(n, i) and 2^n fit in 64 bits; above that in long double logarithms,
// which neither overflow nor underflow for any source count an int can hold.
qint64 binomialCopies(qint64 target, int n, int i)
{
    if (i < 0 || i > n)
        return 0;
    // Up to n = 62 the product formed before each division still fits in 64 bits. For a target of
    // 8 and n = 2 the weights 1, 2, 1 over 4 give 20 / 8, 36 / 8 and 20 / 8, hence 2, 4 and 2
    // copies.
    if (n <= 62) {
        quint64 c = 1;
        for (int k = 1; k <= qMin(i, n - i); ++k)
            c = c * quint64(n - k + 1) / quint64(k);  // exact: each partial product is C(n, k)
        // nint(t c / 2^n) = floor((2 t c + 2^n) / 2^(n + 1)), halves upward.
        const __int128 numerator = __int128(2) * __int128(target) * __int128(c) + (__int128(1) << n);
        const __int128 denominator = __int128(1) << (n + 1);
        __int128 q = numerator / denominator;
        // Integer division truncates toward zero, so an inexact negative quotient is lowered by
        // one to make it a floor.
        if (numerator % denominator != 0 && numerator < 0)
            --q;
        return qint64(q);
    }
    // lgamma(m + 1) is ln(m!), so this is the logarithm of C(n, i) / 2^n.
    const long double logWeight = std::lgamma((long double)n + 1) - std::lgamma((long double)i + 1)
        - std::lgamma((long double)(n - i) + 1) - (long double)n * std::log(2.0L);
    return roundHalfUp(double((long double)target * std::exp(logWeight)));
}

// Keys of the sort: a number that is not a number goes first, so the order stays strict.
bool numberBefore(double a, double b)
{
    // Two NaNs compare false both ways and so count as equal. A plain a < b would make NaN equal
    // to every number, which breaks the ordering std::sort depends on.
    if (std::isnan(a))
        return !std::isnan(b);
    if (std::isnan(b))
        return false;
    return a < b;
}

} // namespace

List::List(const QString &name) : Element(IT_LIST, name) { initialize(); }

List::List(PropertyBag *owner, const QString &name, bool owned) : Element(IT_LIST, owner, name, owned)
{
    initialize();
}

void List::initialize()
{
    _method = MethodRandom;
    // -1 means not set. Drawing treats it like 0, without replacement, but validate() objects only
    // to an explicit 0.
    _replace = -1;
    // Starting at -1 makes the first step of a sequence land on entry 0.
    _selectedIndex = -1;
    _rate = RateUnset;
    _distribution = DistributionUnset;
}

Script *List::selectionScript() const
{
    if (Script *script = owningScript())
        return script;
    return Selector::selectionScript();
}

void List::reportFor(const char *attribute, const QString &text, bool warning)
{
    // The script's current element and attribute are borrowed so that the message names this list,
    // then put back, because a pool may be rebuilt while another element is being processed.
    Script *script = Script::current();
    Element *savedElement = script ? script->currentElement() : nullptr;
    const QString savedAttribute = script ? script->currentAttributeName() : QString();
    if (script) {
        script->setCurrentElement(this);
        script->setCurrentAttributeName(QString::fromLatin1(attribute));
    }
    if (warning)
        reportWarningText(text);
    else
        reportErrorText(text);
    if (script) {
        script->setCurrentElement(savedElement);
        script->setCurrentAttributeName(savedAttribute);
    }
}

// ---- attributes

bool List::setAttribute(const AttributeCommand &command)
{
    const QString value = trimBlanks(command.value);
    switch (command.id) {
    case MEM_ITEMS:
        return parseValueList(value, 0);
    case MEM_NOT:
        return parseValueList(value, 2);
    case MEM_ITEMPROBABILITIES:
        return parseItemProbabilities(value);
    case MEM_POOLSIZE:
        _poolDirty = true;
        return _poolSize.parse(this, value);
    case MEM_MAXRUNSIZE:
        return _maxRunSize.parse(this, value);
    case MEM_REPLACE: {
        int flag = -1;
        if (!parseKeywordAttribute(value, kBooleanTable.names, kBooleanTable.count, flag))
            return false;
        _replace = flag;
        return true;
    }
    case MEM_SELECT:
    case MEM_SELECTIONMODE:
        return parseSelectionMode(value);
    case MEM_SELECTIONRATE: {
        int rate = -1;
        if (!parseKeywordAttribute(value, kRateTable.names, kRateTable.count, rate))
            return false;
        _rate = rate;
        return true;
    }
    case MEM_RESETINTERVAL:
        return _resetInterval.parse(this, value);
    default:
        return Element::setAttribute(command);
    }
}

void List::validate()
{
    // Neither conflict below stops the work: both are reported and the pool is still built.
    if (_method == MethodSequence && !_maxRunSize.isEmpty()) {
        reportFor("maxrunsize", QStringLiteral("This attribute is invalid when selectionmode is set to '%1'.")
                                    .arg(QStringLiteral("sequence")));
    }
    if (_replace == 0 && _method != MethodRandom) {
        // Only random and sequence have a keyword; selection by expression (or a number written
        // through the property) is named by the word the mode table gives it.
        const QString word = _method == MethodSequence ? QStringLiteral("sequence")
            : _method == MethodExpression              ? QStringLiteral("expression")
                                                       : QString::number(_method);
        reportFor("replace", QStringLiteral("Can not be 'false' when the selectionmode is '%1'.").arg(word));
    }
    buildPool();
}

void List::appendValue(int kind, const ScriptExpression &value)
{
    // Kind 2 is what /not passes to the value parser and kind 0 what /items passes; anything but 1
    // and 2 ends up as an item.
    if (kind == 1)
        addItemProbability(value);
    else if (kind == 2)
        addNotValue(value);
    else
        appendItemValue(value);
}

void List::appendItemValue(const ScriptExpression &value)
{
    _items.append(value);
    _poolDirty = true;
}

QList<PropertyBag *> List::itemElements(const QList<Element *> &elements)
{
    QList<PropertyBag *> found;
    // Elements that are not lists are skipped, and so are items whose value is not an element. An
    // element named by two items is returned twice.
    for (Element *element : elements) {
        auto *list = dynamic_cast<List *>(element);
        if (!list)
            continue;
        for (const ScriptExpression &item : list->_items) {
            ScriptExpression expression = item;
            const ScriptValue value = expression.evaluate();
            if (value.kind() == SV_ELEMENT && value.toElement())
                found << value.toElement();
        }
    }
    return found;
}

void List::addItemProbability(const ScriptExpression &value)
{
    _probabilities.append(value);
    _poolDirty = true;
}

void List::setPoolDistribution(int distribution)
{
    // Setting the same distribution again leaves the pool and its marks alone.
    if (distribution != _distribution)
        _poolDirty = true;
    _distribution = distribution;
}

// ---- the pool

int List::givenPoolSize()
{
    // -1 tells the callers that no size was given. A given size is evaluated on each call and may
    // itself be zero or negative.
    if (_poolSize.isEmpty())
        return -1;
    return clampToInt(_poolSize.evaluate().toInteger());
}

int List::copiesOf(int index, int sources, int target)
{
    qint64 copies = 1;
    switch (_distribution) {
    case DistributionUnset:
    case DistributionUniform:
        // Rounding is done per item, so the total can miss the target: 4 items for a pool of 10
        // get 2.5 copies each, rounded to 3, which makes 12 entries.
        copies = sources > 0 ? roundHalfUp(double(target) / double(sources)) : 0;
        break;
    case DistributionNormal:
        copies = binomialCopies(target, sources - 1, index);
        break;
    case DistributionExplicit:
        // An item added at run time without a probability of its own gets one copy.
        if (index < _probabilities.size()) {
            ScriptExpression probability = _probabilities.at(index);
            // A probability of 0.25 in a pool of 10 gives 2.5, which rounds up to 3 copies.
            copies = roundHalfUp(double(target) * probability.evaluate().toDouble());
        }
        break;
    default:
        break;
    }
    // A negative share becomes no copies, and a huge one is cut before it is narrowed to int.
    return int(qBound<qint64>(0, copies, kMaxExpandedEntries));
}

// Rebuilds pool and marks from the items. A failed check returns false without clearing
// _poolDirty, so a dirty pool is tried again, and reported again, at the next selection. The
// checks come before anything is cleared, so their failure leaves the previous pool in place.
bool List::buildPool()
{
    const bool given = !_poolSize.isEmpty();
    const int p = givenPoolSize();
    const int n = _items.size();
    // Without items a given size still makes a pool: /poolsize 5 gives five empty expressions, so
    // a selection yields an index from 1 to 5 and an empty value.
    const int sources = n > 0 ? n : p;
    const int target = p > 0 ? p : n;
    if (_distribution != DistributionUnset) {
        if (p < 1) {
            reportFor("itemprobabilities",
                      QStringLiteral("The /itemsprobabilities command requires that /poolsize command is specified."));
            return false;
        }
        if (_distribution == DistributionExplicit && _probabilities.size() != n) {
            reportFor("itemprobabilities",
                      QStringLiteral("The number of /itemsprobabilities is not equal to the the number of /items."));
            return false;
        }
        if (_distribution == DistributionExplicit) {
            double sum = 0;
            for (ScriptExpression probability : qAsConst(_probabilities))
                sum += probability.evaluate().toDouble();
            // Written as a negation so that a NaN sum fails as well. Three times 0.333 passes with
            // 0.999, while a sum of 0.97 is refused.
            if (!(std::fabs(sum - 1.0) <= 0.01)) {
                reportFor("itemprobabilities",
                          QStringLiteral("The sum of the probabilities must be 1. The current sum is %1.")
                              .arg(QString::number(sum, 'g', 6)));
                return false;
            }
        }
    }
    if (target > kMaxExpandedEntries) {
        // A pool this large would exhaust memory before the run starts.
        reportFor("poolsize", errorText(ErrNotValidSetting).arg(_poolSize.text()));
        return false;
    }
    _pool.clear();
    _marks.clear();
    if (_method == MethodSequence || _method == MethodExpression) {
        // Entries keep the item order and wrap around: items A, B, C with a pool of 5 give A, B,
        // C, A, B.
        for (int k = 0; k < target; ++k)
            _pool.append(n > 0 ? _items.at(k % n) : ScriptExpression());
    } else {
        for (int i = 0; i < sources; ++i) {
            const int copies = copiesOf(i, sources, target);
            // Tested before the copies are appended, so the pool never exceeds the limit. The
            // half-built pool is dropped; the marks are still empty here, so both stay the same
            // length.
            if (_pool.size() + copies > kMaxExpandedEntries) {
                reportFor("itemprobabilities", errorText(ErrNotValidSetting).arg(_probabilities.value(i).text()));
                _pool.clear();
                return false;
            }
            for (int c = 0; c < copies; ++c)
                _pool.append(n > 0 ? _items.at(i) : ScriptExpression());
        }
    }
    // A rebuilt pool starts with nothing taken. _selectedIndex and the run history are left alone,
    // so a sequence goes on from its last position.
    for (int i = 0; i < _pool.size(); ++i)
        _marks.append(false);
    // Reached when rounding changed the total, as with 12 entries for a requested 10. It is only a
    // warning, and the pool is used as built.
    if (given && p != _pool.size()) {
        reportFor("poolsize",
                  QStringLiteral("In order to more precisely satisfy the probabilities specified in "
                                 "/itemsprobabilities, the size of the selection pool was adjusted from %1 to %2.")
                      .arg(p)
                      .arg(_pool.size()),
                  true);
    }
    _poolDirty = false;
    return true;
}

// Adds the entries of one new item without rebuilding, so the marks of entries already taken
// survive. The item must already be in _items, since the count used here includes it. The copies
// of the other items are not worked out again.
void List::growPoolFor(int index, bool append)
{
    const int count = _items.size();
    const int p = givenPoolSize();
    const int target = p >= 0 && !_poolSize.isEmpty() ? p : count;
    const ScriptExpression &item = _items.at(index);
    // Pool and marks take the entry at the same place, and a new entry starts unmarked.
    auto place = [this, index, append](const ScriptExpression &entry) {
        if (!append && index < _pool.size()) {
            _pool.insert(index, entry);
            _marks.insert(index, false);
        } else {
            _pool.append(entry);
            _marks.append(false);
        }
    };
    if (_method == MethodSequence || _method == MethodExpression) {
        // Fills up to the target only: without a given size, a fourth item adds one entry to a
        // pool of three, but a pool already at its given size gets none.
        while (_pool.size() < qMin(target, kMaxExpandedEntries))
            place(item);
        return;
    }
    // Limited to the room left under the maximum, so repeated appends cannot push the pool past
    // it.
    const int copies = qMin(copiesOf(index, count, target), kMaxExpandedEntries - _pool.size());
    for (int c = 0; c < copies; ++c)
        place(item);
}

ScriptValue List::poolValue(int index)
{
    // An index outside the pool gives an empty value, which takePoolEntry relies on.
    if (index < 0 || index >= _pool.size())
        return ScriptValue();
    ScriptExpression entry = _pool.at(index);
    return entry.evaluate();
}

void List::setPoolItem(int index, const ScriptValue &value)
{
    if (index >= 0 && index < _pool.size())
        _pool[index] = ScriptExpression(value);
}

void List::appendPoolItem(const ScriptExpression &expression)
{
    _pool.append(expression);
    _marks.append(false);
}

void List::appendPoolValue(const ScriptValue &value) { appendPoolItem(ScriptExpression(value)); }

void List::insertPoolValue(int index, const ScriptValue &value)
{
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > _pool.size())
        return;
    _pool.insert(index, ScriptExpression(value));
    _marks.insert(index, false);
}

void List::removePoolValue(int index)
{
    if (index < 0 || index >= _pool.size())
        return;
    _pool.removeAt(index);
    _marks.removeAt(index);
}

// ---- items

bool List::item(int index, ScriptValue &value) const
{
    if (index < 0 || index >= _items.size())
        return false;
    ScriptExpression expression = _items.at(index);
    value = expression.evaluate();
    return true;
}

void List::setItem(int index, const ScriptValue &value)
{
    if (index < 0 || index >= _items.size())
        return;
    _items[index] = ScriptExpression(value);
    if (index < _pool.size())
        _pool[index] = _items.at(index);
}

void List::removeItem(int index)
{
    if (index < 0 || index >= _items.size())
        return;
    _items.removeAt(index);
    // Keeps later probabilities lined up with their items. There may be fewer of them than items,
    // since an item appended at run time brings none.
    if (index < _probabilities.size())
        _probabilities.removeAt(index);
    removePoolValue(index);
}

void List::appendItem(const ScriptValue &value)
{
    _items.append(ScriptExpression(value));
    // A dirty pool is left alone, as the rebuild before the next draw will include the new item
    // anyway.
    if (!_poolDirty)
        growPoolFor(_items.size() - 1, true);
}

void List::insertItem(int index, const ScriptValue &value)
{
    if (index == _items.size()) {
        appendItem(value);
        return;
    }
    if (index < 0 || index > _items.size())
        return;
    _items.insert(index, ScriptExpression(value));
    if (!_poolDirty)
        growPoolFor(index, false);
}

void List::clearItems()
{
    _pool.clear();
    _marks.clear();
    _items.clear();
    _probabilities.clear();
    _poolDirty = true;
}

void List::reset()
{
    // Clearing comes first because parsing appends to whatever items are there.
    clearItems();
    parse();
    resetSelection();
    _poolDirty = true;
}

// ---- selection

void List::setSelectExpression(const QString &text)
{
    _selectExpression.parse(this, text);
    // Giving an expression also switches the method, so a separate mode setting is not needed.
    _method = MethodExpression;
}

void List::setFixedSelection(const ScriptValue &value)
{
    _selectExpression = ScriptExpression(value);
    _method = MethodExpression;
}

void List::setSelectionMode(int mode)
{
    switch (mode) {
    case Constant:
    case Expression:
        _method = MethodExpression;
        break;
    case NoReplace:
        _method = MethodRandom;
        _replace = 0;
        break;
    case Replace:
        _method = MethodRandom;
        _replace = 1;
        break;
    case Sequence:
        _method = MethodSequence;
        break;
    default:
        // select() has no case for this method, so with a pool that is not empty it leaves the
        // current value as it was.
        _method = MethodNone;
        break;
    }
}

// Not an exact inverse of setSelectionMode: Constant reads back as Expression, and a replace flag
// that was never set reads as NoReplace, which is how select() treats it.
int List::selectionMode() const
{
    switch (_method) {
    case MethodRandom: return _replace == 1 ? Replace : NoReplace;
    case MethodSequence: return Sequence;
    case MethodExpression: return Expression;
    default: return -1;
    }
}

void List::markEntry(int index, bool marked)
{
    if (index >= 0 && index < _marks.size())
        _marks[index] = marked;
}

void List::unmarkItem(int index) { markEntry(index, false); }

int List::selectedCount() const { return int(std::count(_marks.cbegin(), _marks.cend(), true)); }

int List::unselectedCount() const { return int(std::count(_marks.cbegin(), _marks.cend(), false)); }

// Also run when a draw finds every entry taken. The run history goes too, so a run is not counted
// across that border.
void List::resetSelection()
{
    _currentValue.clear();
    _runHistory.clear();
    _selectedIndex = -1;
    for (bool &mark : _marks)
        mark = false;
}

void List::takePoolEntry(int index)
{
    // The index is stored before the value is evaluated, so an item expression that reads this
    // list's current index sees the new one.
    _selectedIndex = index;
    _currentValue = poolValue(index);
}

bool List::violatesNot()
{
    if (_skipNot)
        return false;
    // The /not expressions are evaluated anew for each candidate, so their values may change
    // between tries.
    for (ScriptExpression notValue : qAsConst(_notValues)) {
        if (_currentValue.equals(notValue.evaluate()))
            return true;
    }
    return false;
}

// True when the last m accepted values all equal the candidate, which would make a run of m + 1.
// With m = 2 and a history of A, A another A is refused and B passes. A shorter history cannot be
// violated, and m of zero or less means no limit.
bool List::violatesMaxRunSize()
{
    if (_skipMaxRunSize || _maxRunSize.isEmpty())
        return false;
    const qint64 m = _maxRunSize.evaluate().toInteger();
    if (m <= 0 || _runHistory.size() < m)
        return false;
    for (int i = _runHistory.size() - int(m); i < _runHistory.size(); ++i) {
        if (!_runHistory.at(i).equals(_currentValue))
            return false;
    }
    return true;
}

// Returns a pointer to the member holding the current value, so what it points to changes with the
// next selection. Unless forced, it draws only when the selection rate says one is due.
ScriptValue *List::select(bool force)
{
    DepthGuard guard(_depth);
    if (!force && !isSelectionDue(_rate, _lastTrial, _lastBlock, _selectedOnce))
        return &_currentValue;
    // This call is already counted, so one selection nested in another is allowed and a third
    // level gets the current value. Without the limit, lists that read each other's next value
    // could recurse until the stack runs out.
    if (_depth > 2) {
        reportErrorText(QStringLiteral("Recursive <list> next index/value dependency. Skipping selection and "
                                       "returning current index/value."));
        return &_currentValue;
    }
    // Recorded before the draw rather than after it: a read of this list nested inside the draw
    // (an item or a /select expression) then answers through the rate check.
    _lastTrial = scriptTrialCounter();
    _lastBlock = scriptBlockCounter();
    _selectedOnce = true;
    if (_poolDirty)
        buildPool();
    // The draw methods below count on at least one entry, so an empty pool is settled here.
    if (_pool.isEmpty()) {
        _selectedIndex = -1;
        _currentValue.clear();
    } else {
        switch (_method) {
        case MethodRandom:
            if (_replace == 1)
                drawWithReplacement();
            else
                drawWithoutReplacement();
            break;
        case MethodSequence:
            selectInSequence();
            break;
        case MethodExpression:
            selectByExpression();
            break;
        default:
            break;
        }
    }
    return &_currentValue;
}

void List::selectInSequence()
{
    // When /not rejects every entry the round ends after one pass, on the last candidate.
    for (int tries = 0; tries < _pool.size(); ++tries) {
        const int next = _selectedIndex + 1;
        // Past the end the sequence starts over: in a pool of 3, index 2 leads to 3 and so back to
        // 0. The same test catches an index left over from a longer pool.
        takePoolEntry(next >= 0 && next < _pool.size() ? next : 0);
        markEntry(_selectedIndex, true);
        if (_pool.isEmpty() || !violatesNot())
            return;
    }
}

void List::selectByExpression()
{
    // As for a sequence: one try per pool entry at most, then the last candidate stays.
    const int limit = qMax(1, _pool.size());
    for (int tries = 0; tries < limit; ++tries) {
        ScriptExpression expression = _selectExpression;
        // The expression gives a position from 1. It is evaluated again at each try, so one with a
        // varying result can get past /not on a later try.
        const int index = clampToInt(expression.evaluate().toInteger() - 1);
        if (index >= 0 && index < _pool.size()) {
            takePoolEntry(index);
            markEntry(index, true);
        } else {
            // The index is kept although nothing is there: a result of 7 in a pool of 3 reads back
            // as current index 7 with an empty value.
            _selectedIndex = index;
            _currentValue.clear();
        }
        if (!violatesNot())
            return;
    }
}

// Draws among the unmarked entries until one passes both the run-size and the /not test. A
// rejected entry stays marked during the draw, so it is not tried twice; once no unmarked entry is
// left, the rules are relaxed one at a time until something can be accepted.
void List::drawWithoutReplacement()
{
    QList<int> rejected;
    // Rejections while the pool is reset before each draw: every draw leaves unmarked entries,
    // so /not alone could reject for ever; after one pool's worth the last candidate stays.
    int rejectedWhileResetting = 0;
    bool accepted = false;
    for (;;) {
        // At this stage earlier draws no longer restrict the choice: all marks and the run history
        // are cleared before each try.
        if (_resetPoolEachDraw)
            resetSelection();
        if (_pool.isEmpty())
            break;
        int unselected = unselectedCount();
        // Every entry has been taken, so a new round begins with the whole pool.
        if (unselected < 1) {
            resetSelection();
            unselected = unselectedCount();
        }
        if (unselected == 0)
            break;
        const int n = int(_generator.uniformBelow(unselected));
        // The random number counts unmarked entries only. If entries 0 and 3 of 5 are marked, the
        // numbers 0, 1 and 2 lead to indexes 1, 2 and 4.
        const int index = nthUnselected(_marks.size(), n, [this](int i) { return !_marks.at(i); });
        takePoolEntry(index);
        markEntry(index, true);
        if (!violatesMaxRunSize() && !violatesNot()) {
            accepted = true;
            break;
        }
        if (_resetPoolEachDraw && ++rejectedWhileResetting >= _pool.size()) {
            accepted = true;
            break;
        }
        // While other entries remain, the rejected one is set aside and a different one is tried.
        if (unselectedCount() > 0) {
            rejected << index;  // stays marked while the next draw runs
            continue;
        }
        // The last open entry was rejected, so one more rule gives way, in this order: run size,
        // then the marks of earlier draws, then /not. With entries A, A, B, a run size of 1 and B,
        // A already drawn, the remaining A is refused once and then accepted.
        if (!_skipMaxRunSize)
            _skipMaxRunSize = true;
        else if (!_resetPoolEachDraw)
            _resetPoolEachDraw = true;
        else if (!_skipNot)
            _skipNot = true;
        else
            resetSelection();
        // Makes the entry just refused available again; otherwise the next try would find nothing
        // unmarked and start a new round.
        unmarkItem(index);
    }
    // Entries set aside were not really taken and go back to the pool. The selected one is spared,
    // because after a reset a rejected entry may be drawn again and accepted.
    for (const int index : qAsConst(rejected)) {
        if (index != _selectedIndex)
            unmarkItem(index);
    }
    // A loop left because the pool was empty has selected nothing and adds nothing to the history.
    if (accepted)
        _runHistory.append(_currentValue);
    // The relaxed rules hold for this draw only; the next one starts strict again.
    _skipMaxRunSize = false;
    _resetPoolEachDraw = false;
    _skipNot = false;
}

void List::drawWithReplacement()
{
    // The marks are not touched here, so each selection has the whole pool to choose from.
    takePoolEntry(int(_generator.uniformBelow(_pool.size())));
    if (violatesMaxRunSize() || violatesNot()) {
        // After a refusal the other entries are tried in random order, each at most once, so the
        // search ends even if none passes.
        QList<int> candidates;
        for (int i = 0; i < _pool.size(); ++i) {
            if (i != _selectedIndex)
                candidates << i;
        }
        for (;;) {
            if (candidates.isEmpty())
                return;  // the last candidate stays, and the history is not extended
            takePoolEntry(candidates.takeAt(int(_generator.uniformBelow(candidates.size()))));
            if (!violatesMaxRunSize() && !violatesNot())
                break;
        }
    }
    _runHistory.append(_currentValue);
}

// ---- sorting and statistics

void List::sortItems(bool ascending, bool asText)
{
    struct Keyed {
        ScriptExpression item;
        QString text;
        double number;
    };
    // Keys are evaluated once, before sorting. An expression with a varying result would otherwise
    // compare differently each time and break the order std::sort needs.
    QList<Keyed> keyed;
    for (ScriptExpression item : qAsConst(_items)) {
        const ScriptValue value = item.evaluate();
        keyed.append({item, asText ? value.toString() : QString(), asText ? 0.0 : value.toDouble()});
    }
    std::sort(keyed.begin(), keyed.end(), [ascending, asText](const Keyed &a, const Keyed &b) {
        if (asText)
            return ascending ? a.text < b.text : b.text < a.text;
        // Descending order swaps the arguments rather than negating the result, since a negated
        // comparison would call equal keys ordered both ways.
        return ascending ? numberBefore(a.number, b.number) : numberBefore(b.number, a.number);
    });
    _items.clear();
    for (const Keyed &k : qAsConst(keyed))
        _items.append(k.item);
    // The pool holds copies of the items in their old order, so it has to be rebuilt.
    _poolDirty = true;
}

double List::statistic(int propertyId)
{
    QList<double> values;
    for (ScriptExpression item : qAsConst(_items))
        values.append(item.evaluate().toDouble());
    const int count = values.size();
    switch (propertyId) {
    case PROP_MAXIMUM:
        return count == 0 ? 0.0 : *std::max_element(values.cbegin(), values.cend());
    case PROP_MINIMUM:
        return count == 0 ? 0.0 : *std::min_element(values.cbegin(), values.cend());
    case PROP_MEAN: {
        double sum = 0;
        for (const double x : qAsConst(values))
            sum += x;
        // An empty list has no mean and gives NaN, while the other statistics give 0.
        return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / count;
    }
    case PROP_MEDIAN: {
        if (count == 0)
            return 0.0;
        std::sort(values.begin(), values.end(), numberBefore);
        // With an even count the two middle values are averaged: 1, 2, 3, 4 gives (2 + 3) / 2 =
        // 2.5.
        return count % 2 ? values.at(count / 2) : (values.at(count / 2 - 1) + values.at(count / 2)) / 2;
    }
    default: {
        if (count < 2)
            return 0.0;
        double mean = 0;
        double sum = 0;
        // Updates mean and squared deviations in one pass, which avoids subtracting two large
        // sums. For 2, 4, 6 the mean goes 2, 3, 4 and the sum 0, 2, 8, so the variance is 8 / 2 =
        // 4 and the standard deviation 2.
        for (int k = 1; k <= count; ++k) {
            const double x = values.at(k - 1);
            const double d = x - mean;
            mean += d / k;
            sum += d * (x - mean);
        }
        const double variance = sum / (count - 1);
        return propertyId == PROP_STANDARDDEVIATION ? std::sqrt(variance) : variance;
    }
    }
}

// ---- properties and functions

bool List::getProperty(int propertyId, ScriptValue &value, int index)
{
    updateResetInterval();
    switch (propertyId) {
    case PROP_CURRENTVALUE:
        value = _currentValue;
        return true;
    case PROP_CURRENTINDEX:
        // The internal -1 for no selection reads as 0, outside the valid positions.
        value = ScriptValue(qint64(_selectedIndex) + 1);
        return true;
    case PROP_NEXTVALUE:
        // Reads of the next value and the next index share this check, so when only the first is
        // due both describe the same selection.
        select(false);
        value = _currentValue;
        return true;
    case PROP_NEXTINDEX:
        select(false);
        value = ScriptValue(qint64(_selectedIndex) + 1);
        return true;
    case PROP_ITEMS:
        value = index >= 1 ? itemValue(index - 1) : ScriptValue();
        return true;
    case PROP_ITEMCOUNT:
        value = ScriptValue(_items.size());
        return true;
    case PROP_ITEMPROBABILITIES:
        if (index >= 1 && index <= _probabilities.size()) {
            ScriptExpression probability = _probabilities.at(index - 1);
            value = probability.evaluate();
        } else {
            value.clear();
        }
        return true;
    case PROP_POOLITEMS:
        value = index >= 1 ? poolValue(index - 1) : ScriptValue();
        if (!value.toBool())
            value.clear();
        return true;
    case PROP_POOLSIZE:
        value = ScriptValue(_poolSize.isEmpty() ? _items.size() : givenPoolSize());
        return true;
    case PROP_MAXRUNSIZE:
        value = _maxRunSize.isEmpty() ? ScriptValue() : _maxRunSize.evaluate();
        return true;
    case PROP_REPLACE:
        value = ScriptValue(_replace == 1 ? 1 : 0);
        return true;
    case PROP_SELECTIONMODE:
        value = ScriptValue(_method);
        return true;
    case PROP_MEAN:
    case PROP_MEDIAN:
    case PROP_MINIMUM:
    case PROP_MAXIMUM:
    case PROP_VARIANCE:
    case PROP_STANDARDDEVIATION:
        value = ScriptValue(statistic(propertyId));
        return true;
    default:
        return getSelectionProperty(propertyId, value) || Element::getProperty(propertyId, value, index);
    }
}

bool List::setProperty(int propertyId, const ScriptValue &value, int index)
{
    updateResetInterval();
    switch (propertyId) {
    case PROP_ITEMS:
        if (index == -1) {
            appendItemValue(ScriptExpression(value));
        } else if (index >= 1 && index <= _items.size()) {
            setItem(index - 1, value);
            // The rebuild also forgets which entries were taken, whereas the function that sets an
            // item replaces the entry and keeps its mark.
            _poolDirty = true;
        }
        return true;
    case PROP_ITEMPROBABILITIES:
        if (index == -1) {
            addItemProbability(ScriptExpression(value));
        } else if (index >= 1 && index <= _items.size() && index <= _probabilities.size()) {
            ScriptExpression old = _probabilities.at(index - 1);
            if (!old.evaluate().equals(value))
                _probabilities[index - 1] = ScriptExpression(value);
            _poolDirty = true;
        }
        return true;
    case PROP_POOLSIZE: {
        const qint64 size = value.toInteger();
        const qint64 current = _poolSize.isEmpty() ? _items.size() : givenPoolSize();
        // Writing the size already in force changes nothing, so an expression given for the size
        // stays and the pool keeps its marks.
        if (size != current) {
            _poolSize = ScriptExpression(ScriptValue(size));
            _poolDirty = true;
        }
        return true;
    }
    case PROP_REPLACE: {
        const int replace = value.toBool() ? 1 : 0;
        if (replace != _replace) {
            _replace = replace;
            _poolDirty = true;
        }
        return true;
    }
    case PROP_SELECTIONMODE: {
        const int method = clampedInt(value);
        if (method != _method) {
            _method = method;
            _poolDirty = true;
        }
        return true;
    }
    default:
        return setSelectionProperty(propertyId, value) || Element::setProperty(propertyId, value, index);
    }
}

int List::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    const int argc = arguments.size();
    const int count = _items.size();
    int at = 0;
    switch (functionId) {
    case FUNC_APPENDITEM:
        if (argc != 1)
            return ErrWrongArgumentCount;
        appendItem(arguments.at(0));
        return 0;
    case FUNC_CLEARITEMS:
        if (argc != 0)
            return ErrWrongArgumentCount;
        clearItems();
        return 0;
    case FUNC_INDEXOF: {
        if (argc < 1 || argc > 2)
            return ErrWrongArgumentCount;
        int from = 0;
        if (argc == 2) {
            // A negative start counts back from the end: -2 in a list of 5 gives index 3, so items
            // 4 and 5 are searched. A start past the end searches nothing.
            const int start = clampedInt(arguments.at(1));
            // A start before the first item (0, or further back than the list reaches) searches
            // from the first item.
            from = start >= 1 ? start - 1 : start == 0 ? 0 : qMax(0, count + start);
        }
        // Stays -1 when nothing matches. A match is reported by its position in the whole list,
        // not from the start of the search.
        result = ScriptValue(-1);
        for (int i = from; i < count; ++i) {
            if (itemValue(i).equals(arguments.at(0))) {
                result = ScriptValue(i + 1);
                break;
            }
        }
        return 0;
    }
    case FUNC_INSERTITEM:
        // Position count + 1 is accepted and appends, just as insertItem does with an index equal
        // to the size.
        if (const int error = itemFunctionPosition(arguments, 2, 1, count + 1, at))
            return error;
        insertItem(at - 1, arguments.at(0));
        return 0;
    case FUNC_ITEM:
        if (const int error = itemFunctionPosition(arguments, 1, 0, count, at))
            return error;
        result = itemValue(at - 1);
        return 0;
    case FUNC_REMOVEITEM:
        if (const int error = itemFunctionPosition(arguments, 1, 0, count, at))
            return error;
        removeItem(at - 1);
        return 0;
    case FUNC_RESET:
        if (argc != 0)
            return ErrWrongArgumentCount;
        reset();
        return 0;
    case FUNC_RESETSELECTION:
        if (argc != 0)
            return ErrWrongArgumentCount;
        resetSelection();
        return 0;
    case FUNC_SETITEM:
        if (const int error = itemFunctionPosition(arguments, 2, 1, count, at))
            return error;
        setItem(at - 1, arguments.at(0));
        return 0;
    case FUNC_SORT:
        if (argc > 2)
            return ErrWrongArgumentCount;
        // Both arguments default to true, ascending and as text, so without arguments 10 comes
        // before 9; passing false as the second compares numbers.
        sortItems(argc < 1 || arguments.at(0).toBool(), argc < 2 || arguments.at(1).toBool());
        return 0;
    default:
        return Element::callFunction(functionId, arguments, result);
    }
}

void List::collectPropertyValues(PropertyValueList &values)
{
    Element::collectPropertyValues(values);
    for (int i = 0; i < _items.size(); ++i) {
        // Evaluated once and listed under both names, so the two entries agree even if the
        // expression varies.
        const QString text = itemValue(i).toString();
        values.append({QStringLiteral("%1.%2").arg(qualifiedName()).arg(i + 1), text});
        values.append({QStringLiteral("%1.item.%2").arg(qualifiedName()).arg(i + 1), text});
    }
}

} // namespace zentrel
