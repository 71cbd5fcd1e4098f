/*
 * Holds what stimuli share: a list of items, a counter that selects one of them, and the flags for
 * prepared, presented and skipped. prepare() selects the item number that currentItem() and
 * currentItemPath() read later, and must come before stage(), which otherwise presents nothing.
 * _itemCounter is the selector in use and may differ from _ownCounter after a select attribute.
 * Adding or removing items also renumbers the counter's pool, but only when that counter is an
 * owned one. Script properties and functions count items from 1, while the methods count from 0.
 */
#include "stimuli/Stimulus.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Counter.h"
#include "flow/Item.h"
#include "net/Path.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "flow/Trial.h"
#include "input/Input.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include <climits>

namespace zentrel {

namespace {

// The entry at a 0-based index, the last one for -1, else -1.
qint64 entryAt(const QList<qint64> &entries, int index)
{
    if (index == -1)
        return entries.isEmpty() ? -1 : entries.last();
    return index >= 0 && index < entries.size() ? entries.at(index) : -1;
}

int toIndex(const ScriptValue &value)
{
    // Values beyond the int range are clamped rather than wrapped: 3000000000 becomes 2147483647.
    return int(qBound<qint64>(INT_MIN, value.toInteger(), INT_MAX));
}

// The property functions' 1-based index, or -1 for none, as a 0-based index; an index no
// list has stays out of range.
int zeroBased(int index) { return index == INT_MIN ? INT_MIN : index - 1; }

} // namespace

Stimulus::Stimulus(int type, const QString &name) : Element(type, name)
{
    // The stimulus makes its own counter and uses it at first. _ownCounter keeps hold of it even
    // when _itemCounter is later pointed elsewhere.
    _ownCounter = new Counter(this, qualifiedItemName(this, QStringLiteral("counter")), true);
    _itemCounter = _ownCounter;
}

Stimulus::Stimulus(int type, PropertyBag *parent, const QString &name, bool owned)
    : Element(type, parent, name, owned)
{
    _ownCounter = new Counter(this, qualifiedItemName(this, QStringLiteral("counter")), true);
    _itemCounter = _ownCounter;
}

Stimulus::~Stimulus()
{
    // Outside any script nothing else deletes what the stimulus made.
    if (!owningScript()) {
        delete _ownCounter;
        // The list may have been set from outside by setItemElement(), so it is deleted only when
        // this stimulus is its parent, it is owned and no script holds it.
        if (_items && _items->parent() == this && _items->isOwned() && !_items->owningScript())
            delete _items;
    }
}

// ---- attributes

bool Stimulus::readsAttribute(int id)
{
    switch (id) {
    case MEM_ITEMS:
    case MEM_ONPREPARE:
    case MEM_RESETINTERVAL:
    case MEM_SELECT:
    case MEM_SELECTIONRATE: return true;
    default: return false;
    }
}

bool Stimulus::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ITEMS:
        if (!parseImageItemsAttribute(this, command.value))
            return false;
        // The items are known only now, so the counter's range and the preloading follow the
        // parsing.
        setupItems();
        return true;
    case MEM_ONPREPARE: {
        // A bracketed list is tried first, and text that is no such list is read as a single
        // expression. Lists are added to the expressions already there, so a repeated attribute
        // extends them.
        QList<ScriptExpression> expressions;
        if (parseBracketedValueList(this, command.value, expressions)) {
            _onPrepare += expressions;
            return true;
        }
        return parseExpressionAttribute(_onPrepare, command.value);
    }
    case MEM_RESETINTERVAL: {
        int interval = 0;
        if (!parseIntegerAttribute(command.value, 0, INT_MAX, interval))
            return false;
        if (_itemCounter)
            _itemCounter->setDefaultResetInterval(interval);
        return true;
    }
    case MEM_SELECT:
        return parseSelectAttribute(command.value);
    case MEM_SELECTIONRATE: {
        // The first rate stands: once one is set, a later one is accepted without being parsed or
        // applied.
        if (!_itemCounter || _itemCounter->selectionRate() != Selector::RateUnset)
            return true;
        int rate = -1;
        if (!parseKeywordAttribute(trimBlanks(command.value), selectionRateNames, kSelectionRateCount, rate))
            return false;
        _itemCounter->setSelectionRate(rate);
        return true;
    }
    // The attribute is accepted and has no effect, since the count comes from the item list
    // itself.
    case MEM_NUMITEMS:
        return true;
    default: {
        // Keyword and bounded-number settings of the tables (/subport, /product) are kept by id.
        int minimum = 0;
        int maximum = 0;
        if (keywordTableFor(type(), command.id) || integerBoundsFor(type(), command.id, minimum, maximum))
            return readTableAttribute(command);
        return Element::setAttribute(command);
    }
    }
}

bool Stimulus::parseSelectAttribute(const QString &value)
{
    // The selector in use need not be a Counter; if it is not, the stimulus's own counter receives
    // the parsed selection.
    auto *counter = dynamic_cast<Counter *>(_itemCounter);
    if (!counter)
        counter = _ownCounter;
    // The stimulus reports; the selection it sets is its item counter's.
    Selector *slot = _itemCounter;
    const bool ok = parseSelectElement(counter, &slot, value);
    // The parser may put another selector into the slot, which becomes the item counter even if
    // the parse failed.
    _itemCounter = slot;
    return ok;
}

void Stimulus::setItemElement(Item *items)
{
    _items = items;
    // The link is made in both directions: the list is told which stimulus uses it.
    if (items)
        items->attachStimulus(this);
}

// ---- items

void Stimulus::ensureItemList()
{
    if (!_items)
        _items = new Item(this, qualifiedItemName(this, QStringLiteral("items")), true);
}

bool Stimulus::hasOwnedCounter() const
{
    // A selector need not be a property bag, hence the cast. A counter that is not owned may serve
    // others, so the pool methods below leave it unchanged.
    const auto *bag = dynamic_cast<const PropertyBag *>(_itemCounter);
    return bag && bag->isOwned();
}

bool Stimulus::setItem(int index, const QString &text) { return _items && _items->setItem(index, text); }

bool Stimulus::currentItem(QString &text) const
{
    // Item numbers start at 1: number 3 reads index 2. Number 0, which stands for no selection,
    // falls back to the first item.
    return item(_currentItemNumber > 0 ? _currentItemNumber - 1 : 0, text);
}

bool Stimulus::currentItemSingleLine(QString &text) const
{
    if (!currentItem(text))
        return false;
    // One character is replaced by one space, so the length stays the same and a carriage return
    // with a line feed becomes two spaces.
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x1A))
            c = QLatin1Char(' ');
    }
    return true;
}

bool Stimulus::itemPath(int index, QString &text) const
{
    QString written;
    if (!item(index, written))
        return false;
    const Script *script = owningScript() ? owningScript() : Script::current();
    // Relative paths start from the script's current folder, or from an empty folder name when
    // there is no script. An empty result counts as failure.
    text = Path::resolvePath(written, script ? script->currentFolder() : QString());
    return !text.isEmpty();
}

bool Stimulus::currentItemPath(QString &text) const
{
    return itemPath(_currentItemNumber > 0 ? _currentItemNumber - 1 : 0, text);
}

bool Stimulus::item(int index, QString &text) const
{
    // No list or an index outside it returns false and leaves the caller's text as it was.
    if (!_items || index < 0 || index >= _items->itemCount())
        return false;
    QString evaluated;
    _items->getItem(index, evaluated);
    // Text that the list's expressions produced is expanded once more in this stimulus.
    return const_cast<Stimulus *>(this)->expandInlineText(evaluated, text);
}

int Stimulus::itemCount() const { return _items ? _items->itemCount() : 0; }
int Stimulus::selectedCount() const { return _itemCounter ? _itemCounter->selectedCount() : 0; }
int Stimulus::unselectedCount() const { return _itemCounter ? _itemCounter->unselectedCount() : 0; }

bool Stimulus::expandInlineText(const QString &text, QString &out)
{
    expandInlineExpressions(text, out, expressionCache());
    return true;
}

void Stimulus::appendItem(const QString &text)
{
    ensureItemList();
    _items->appendItemFor(this, text);
    // The new item is the last one, so its number equals the new count: the third item adds 3 to
    // the pool.
    appendCounterValue(_items->itemCount());
}

void Stimulus::insertItem(int index, const QString &text)
{
    ensureItemList();
    // The insert built-in passes -1 for the front.
    const int at = qBound(0, index, _items->itemCount());
    _items->insertItemFor(this, text, at);
    // The pool holds numbers from 1, so an item put at index 1 gets the number 2.
    insertCounterValue(at, at + 1);
}

void Stimulus::removeItem(int index)
{
    if (!_items || index < 0 || index >= _items->itemCount())
        return;
    // The item and its number go together; otherwise the counter could select a number past the
    // end of the list.
    _items->removeItemAt(index);
    removeCounterValue(index);
}

void Stimulus::appendCounterValue(int value)
{
    if (hasOwnedCounter())
        _itemCounter->appendPoolValue(ScriptValue(qint64(value)));
}

void Stimulus::insertCounterValue(int index, int value)
{
    if (!hasOwnedCounter())
        return;
    // The numbers at and behind the new one move up, so that the pool keeps 1 to itemCount.
    const int n = _itemCounter->itemCount();
    // For an item inserted at index 1, the pool 1 2 3 first becomes 1 3 4 and then 1 2 3 4.
    // Raising the numbers has to come first, or the new 2 would be raised as well.
    for (int i = 0; i < n; ++i) {
        const ScriptValue current = _itemCounter->itemValue(i);
        if (current.toInteger() >= value)
            _itemCounter->setItem(i, ScriptValue(current.toInteger() + 1));
    }
    _itemCounter->insertPoolValue(index, ScriptValue(qint64(value)));
}

void Stimulus::removeCounterValue(int index)
{
    if (!hasOwnedCounter())
        return;
    // Removing index 1 from the pool 1 2 3 4 leaves 1 3 4; the numbers above 2 then drop by one,
    // giving 1 2 3.
    _itemCounter->removePoolValue(index);
    const int n = _itemCounter->itemCount();
    for (int i = 0; i < n; ++i) {
        const ScriptValue current = _itemCounter->itemValue(i);
        if (current.toInteger() > index + 1)
            _itemCounter->setItem(i, ScriptValue(current.toInteger() - 1));
    }
}

void Stimulus::resetSelection()
{
    if (_itemCounter)
        _itemCounter->resetSelection();
}

void Stimulus::clearItems()
{
    if (_items)
        _items->clearItems();
    _itemPaths.clear();
    // A counter that is not owned keeps both its pool and its selection.
    if (hasOwnedCounter()) {
        _itemCounter->resetSelection();
        _itemCounter->clearItems();
    }
}

void Stimulus::setupItems()
{
    // A list changed by a script is left to reloadItems(), so its pool is not set back to the
    // plain range here.
    if (_items && _items->isChanged())
        return;
    // With four items the range is 1 to 4, the item numbers that prepare() can then select.
    if (_itemCounter)
        _itemCounter->setItemRange(1, itemCount());
    preloadItems();
}

void Stimulus::reloadItems()
{
    // The counterpart of the test in setupItems(): only a changed list can hold items that were
    // not preloaded there.
    if (_items && _items->isChanged())
        preloadItems();
}

// ---- presentation

bool Stimulus::prepare()
{
    if (_prepared || _skip)
        return true;
    // These expressions run before the items are reloaded and one is selected, so they can still
    // change the list or the counter for this presentation.
    for (ScriptExpression &expression : _onPrepare)
        expression.executeDiscard();
    // The times of the previous presentation stay readable until this point, since unprepare() and
    // erase() leave them alone.
    _onsets.clear();
    _timestamps.clear();
    reloadItems();
    if (_itemCounter) {
        // A counter without a value to give yields number 0. With no counter at all the number is
        // left as it was, for instance as set by a property.
        const ScriptValue *value = _itemCounter->select(false);
        _currentItemNumber = value ? toIndex(*value) : 0;
    }
    _prepared = true;
    return true;
}

void Stimulus::unprepare() { _presented = _prepared = false; }

bool Stimulus::stage()
{
    // A skipped or unprepared stimulus is no error; it just does not become presented, so a
    // derived class can test that flag before output.
    if (_prepared && !_skip)
        _presented = true;
    return true;
}

bool Stimulus::erase()
{
    _presented = false;
    return true;
}

qint64 Stimulus::timestamp(int index) const { return entryAt(_timestamps, index); }
qint64 Stimulus::stimulusOnset(int index) const { return entryAt(_onsets, index); }

void Stimulus::recordOnset(qint64 onset)
{
    const Script *script = owningScript() ? owningScript() : Script::current();
    // Both lists grow by one entry together, so the same index in each belongs to the same
    // presentation. Without a script the timestamp is 0, but the entry is still made.
    _timestamps << (script ? script->elapsedMs() : 0);
    _onsets << onset;
    recordAudit();
}

bool Stimulus::presentEachItem(int blockNumber)
{
    // Builds a temporary trial with this stimulus in frame 1 and no pauses before or after, then
    // runs it once for each item.
    auto *trial = new Trial(this, QString(), true);
    trial->applyDefaults();
    if (!trial->initSequence(trial->sequence(), 1))
        return false;
    // Each item waits for a key.
    trial->setResponseMode(RM_ANYRESPONSE);
    InputDeviceRef keyboard;
    keyboard._device = IN_KEYBOARD;
    trial->setInputDevice(keyboard);
    trial->setStimulusFrame(this, 1);
    trial->addMember(this);
    trial->setProperty(PROP_PRETRIALPAUSE, ScriptValue(qint64(0)), -1);
    trial->setProperty(PROP_POSTTRIALPAUSE, ScriptValue(qint64(0)), -1);
    trial->setParentEvent(nullptr);
    Script *script = owningScript() ? owningScript() : Script::current();
    // n only counts the runs and is not given to the trial; which item appears is left to the item
    // counter. An abort ends the loop early but still returns true.
    for (int n = 1; n <= itemCount(); ++n) {
        if (!trial->run(blockNumber, 1))
            return false;
        if (script && script->isAbortRequested())
            break;
    }
    // Only a trial outside any script is deleted here; otherwise it is left to the script.
    if (!owningScript())
        delete trial;
    return true;
}

// ---- properties and functions

bool Stimulus::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CURRENTITEM: {
        QString text;
        currentItem(text);
        value = text;
        return true;
    }
    case PROP_CURRENTITEMNUMBER:
        value = ScriptValue(qint64(_currentItemNumber));
        return true;
    case PROP_CURRENTVALUE:
        // Reads the value already selected, whereas the next and selected value cases below call
        // select() first.
        value = _itemCounter ? _itemCounter->selectedValue() : ScriptValue();
        return true;
    case PROP_CURRENTINDEX:
    case PROP_SELECTEDINDEX:
        // The index runs from 0 with -1 for no selection, so adding 1 gives a position from 1, or
        // 0 for none.
        value = ScriptValue(qint64(_itemCounter ? _itemCounter->selectedIndex() : -1) + 1);
        return true;
    case PROP_NEXTINDEX:
        if (_itemCounter)
            _itemCounter->select(false);
        value = ScriptValue(qint64(_itemCounter ? _itemCounter->selectedIndex() : -1) + 1);
        return true;
    case PROP_NEXTVALUE:
    case PROP_SELECTEDVALUE: {
        const ScriptValue *selected = _itemCounter ? _itemCounter->select(false) : nullptr;
        value = selected ? *selected : ScriptValue();
        return true;
    }
    case PROP_ERASE:
        value = ScriptValue(qint64(_eraseSetting));
        return true;
    case PROP_ITEM:
    case PROP_ITEMS: {
        QString text;
        // Without an index the current item is meant. An index outside the list gives empty text,
        // not a failure.
        if (index == -1)
            currentItem(text);
        else if (!item(zeroBased(index), text))
            text.clear();
        value = text;
        return true;
    }
    case PROP_ITEMCOUNT:
        value = ScriptValue(qint64(itemCount()));
        return true;
    case PROP_PLAYTHROUGH:
        value = ScriptValue(qint64(_playthrough ? 1 : 0));
        return true;
    case PROP_SKIP:
        value = ScriptValue(qint64(_skip ? 1 : 0));
        return true;
    case PROP_RESETINTERVAL:
        value = ScriptValue(qint64(_itemCounter ? _itemCounter->resetInterval() : 0));
        return true;
    case PROP_SELECTEDCOUNT:
        value = ScriptValue(qint64(selectedCount()));
        return true;
    case PROP_UNSELECTEDCOUNT:
        value = ScriptValue(qint64(unselectedCount()));
        return true;
    case PROP_STIMULUSONSET:
        // No index gives the first onset, as index 1 does. Index 0 becomes -1, which entryAt()
        // takes as the last onset, and an index past the end gives -1.
        value = ScriptValue(stimulusOnset(index == -1 ? 0 : zeroBased(index)));
        return true;
    case PROP_TIMESTAMP:
        value = ScriptValue(timestamp(index == -1 ? 0 : zeroBased(index)));
        return true;
    default:
        return Element::getProperty(propertyId, value, index);
    }
}

bool Stimulus::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CURRENTITEMNUMBER:
        _currentItemNumber = toIndex(value);
        return true;
    case PROP_ERASE:
        _eraseSetting = toIndex(value);
        return true;
    case PROP_ITEM:
    case PROP_ITEMS:
        // Assigning without an index appends. appendItem() makes the list if there was none, so
        // _items can be used right after it.
        if (index == -1) {
            appendItem(value.toString());
            // The mark makes the next prepare() preload the list again and keeps setupItems() from
            // resetting the counter's range.
            _items->setChanged(true);
            return true;
        }
        // An index replaces an existing item only; one past the end is refused rather than filled
        // up.
        if (index >= 1 && index <= itemCount())
            return _items->setItem(index - 1, value.toString());
        return false;
    case PROP_PLAYTHROUGH:
        _playthrough = value.toBool();
        return true;
    case PROP_SKIP:
        _skip = value.toBool();
        return true;
    case PROP_RESETINTERVAL:
        if (_itemCounter)
            _itemCounter->setDefaultResetInterval(toIndex(value));
        return true;
    default:
        // Unlike getProperty(), an unknown property is refused here and not passed to the base
        // class.
        return false;
    }
}

int Stimulus::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    // Positions stay 64-bit until they have been checked against the list, so a huge number is
    // rejected before it is narrowed to int.
    auto position = [&arguments](int i) { return arguments.at(i).toInteger(); };
    auto markChanged = [this] {
        if (_items)
            _items->setChanged(true);
    };
    switch (functionId) {
    case FUNC_APPENDITEM:
        result = ScriptValue(qint64(0));
        if (arguments.size() != 1)
            return kResultWrongCount;
        appendItem(arguments.at(0).toString());
        markChanged();
        return kResultOk;
    case FUNC_CLEARITEMS:
        result = ScriptValue(qint64(0));
        clearItems();
        return kResultOk;
    case FUNC_INSERTITEM:
        result = ScriptValue(qint64(0));
        if (arguments.size() != 2)
            return kResultWrongCount;
        // One past the last position is allowed and appends: with three items, position 4 becomes
        // index 3. The text is the first argument and the position the second.
        if (position(1) < 1 || position(1) > itemCount() + 1)
            return kResultOutOfRange;
        insertItem(int(position(1) - 1), arguments.at(0).toString());
        markChanged();
        return kResultOk;
    case FUNC_ITEM: {
        result = ScriptValue(qint64(0));
        if (arguments.size() != 1)
            return kResultWrongCount;
        QString text;
        // The result is still 0 when the position is wrong or the item cannot be read.
        if (position(0) < 1 || position(0) > itemCount() || !item(int(position(0) - 1), text))
            return kResultOutOfRange;
        result = text;
        return kResultOk;
    }
    case FUNC_REMOVEITEM:
        result = ScriptValue(qint64(0));
        if (arguments.size() != 1)
            return kResultWrongCount;
        // The check comes before removeItem(), which would ignore a bad index silently, so that
        // the script gets an out-of-range result.
        if (position(0) < 1 || position(0) > itemCount())
            return kResultOutOfRange;
        removeItem(int(position(0) - 1));
        markChanged();
        return kResultOk;
    case FUNC_RESETSELECTION:
        result = ScriptValue(qint64(0));
        resetSelection();
        return kResultOk;
    case FUNC_SETITEM:
        result = ScriptValue(qint64(0));
        if (arguments.size() != 2)
            return kResultWrongCount;
        if (position(1) < 1 || position(1) > itemCount())
            return kResultOutOfRange;
        setItem(int(position(1) - 1), arguments.at(0).toString());
        return kResultOk;
    default:
        return Element::callFunction(functionId, arguments, result);
    }
}

void Stimulus::collectPropertyValues(PropertyValueList &values)
{
    Element::collectPropertyValues(values);
    const QString name = qualifiedName();
    // Each item is listed under two names: the second item of a stimulus called word appears as
    // word.2 and word.item.2. The text is taken from the list directly, without the further
    // expansion that item() does.
    for (int n = 1; n <= itemCount(); ++n) {
        QString text;
        if (_items)
            _items->getItem(n - 1, text);
        values.append(qMakePair(QStringLiteral("%1.%2").arg(name).arg(n), text));
        values.append(qMakePair(QStringLiteral("%1.item.%2").arg(name).arg(n), text));
    }
}

} // namespace zentrel
