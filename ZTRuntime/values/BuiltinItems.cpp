// The item built-ins, which read and change the items of a list, counter, stimulus or item
// element, and the selection built-ins, which draw from their own arguments through a counter
// that their call node keeps.
#include "values/BuiltinFamilies.h"

#include "flow/Counter.h"
#include "values/ExpressionNode.h"
#include "flow/Item.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

#include <climits>
#include <memory>

namespace zentrel {

namespace {

// Reads and changes the items behind a script reference, and draws values for the selection
// functions. Each item function checks its argument count, lets resolveTarget sort the first
// argument into one of three kinds of target, and forwards to that object, with a 1-based script
// position turned into a 0-based index where one is given. The selection functions share one
// entry, which finds their mode by function id and builds a counter on a node's first call. Later
// calls of that node draw from the same counter again, so its state lives from call to call.
constexpr ZTTYPE kItemStimulusTypes[] = {IT_BUTTON, IT_HTML,       IT_PICTURE, IT_PORT,  IT_SHAPE,
                                         IT_SOUND,  IT_SYSTEMBEEP, IT_TEXT,    IT_VIDEO, IT_XID};

struct SelectionRow {
    ZTFUNCTION function;
    int mode;  // selection-mode keyword index of the implicit counter
};

// Searched by function id, so the order of the rows is free. FUNC_NOREPLACE and FUNC_RANDOM share
// mode 5 and so draw alike.
constexpr SelectionRow kSelectionRows[] = {
    {FUNC_CONSTANT, 0},           {FUNC_NOREPLACE, 5},       {FUNC_NOREPLACECORRECT, 6},
    {FUNC_NOREPLACEERROR, 7},     {FUNC_NOREPLACENOREPEAT, 8}, {FUNC_RANDOM, 5},
    {FUNC_REPLACE, 12},           {FUNC_REPLACENOREPEAT, 13}, {FUNC_SEQUENCE, 15},
};

// What an item function works on; all null for a reference to nothing.
struct Target {
    Selector *selector = nullptr;
    Stimulus *stimulus = nullptr;
    Item *item = nullptr;
    // Set when the argument is of the selector kind but holds no selector. setItem refuses this
    // case; the other item functions treat it like any reference to nothing.
    bool emptySelectorReference = false;

    bool isNothing() const { return !selector && !stimulus && !item; }
    // Must not be called while isNothing() is true: without a selector or a stimulus it goes
    // straight through item.
    int count() const
    {
        return selector ? selector->itemCount() : stimulus ? stimulus->itemCount() : item->itemCount();
    }
};

bool isItemStimulusType(int type)
{
    for (const ZTTYPE t : kItemStimulusTypes) {
        if (t == type)
            return true;
    }
    return false;
}

// Success does not promise a target: a null reference also answers kBuiltinOk, so callers must
// test isNothing() before they use one.
int resolveTarget(const ScriptValue &arg, Target &target)
{
    if (arg.kind() == SV_SELECTOR) {
        target.selector = arg.toSelector();
        target.emptySelectorReference = target.selector == nullptr;
        return kBuiltinOk;
    }
    if (arg.kind() != SV_ELEMENT)
        return kBuiltinInvalidArgument;
    PropertyBag *element = arg.toElement();
    if (!element)
        return kBuiltinOk;
    // The type picks the cast, and the cast may still yield null. The closing isNothing() test
    // turns that, like a type not listed here, into an invalid argument.
    const int type = element->type();
    if (type == IT_COUNTER || type == IT_LIST)
        target.selector = dynamic_cast<Selector *>(element);
    else if (type == IT_ITEM)
        target.item = dynamic_cast<Item *>(element);
    else if (isItemStimulusType(type))
        target.stimulus = dynamic_cast<Stimulus *>(element);
    return target.isNothing() ? kBuiltinInvalidArgument : kBuiltinOk;
}

// A script position as a 0-based index; positions past the int range become an index no
// target has.
int indexOf(const ScriptValue &position)
{
    // Position 3 becomes 2 and position 0 becomes -1. Position 5000000000 is held at INT_MAX; a
    // bare cast to int could wrap it round to the index of a real item.
    return int(qBound<qint64>(INT_MIN, position.toInteger() - 1, INT_MAX));
}

} // namespace

namespace builtins {

int getItem(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    // A null reference ends the call with success and leaves result as it was passed in.
    if (code != kBuiltinOk || target.isNothing())
        return code;
    const int index = indexOf(args.at(1));
    bool found = false;
    if (target.selector) {
        ScriptValue value;
        found = target.selector->item(index, value);
        if (found)
            result = value;
    } else {
        QString text;
        found = target.stimulus ? target.stimulus->item(index, text) : target.item->getItem(index, text);
        if (found)
            result = text;
    }
    return found ? kBuiltinOk : kBuiltinOutOfRange;
}

// The arguments are the target, the new value and the position, in that order. result is not used,
// so even a successful call leaves it alone.
int setItem(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &)
{
    if (!hasArgumentCount(args, 3, 3))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    // Tested ahead of code, because resolveTarget reports success for an empty selector reference
    // and the next test would let it pass without an error.
    if (target.emptySelectorReference)
        return kBuiltinInvalidIdentifier;
    if (code != kBuiltinOk || target.isNothing())
        return code;
    const qint64 position = args.at(2).toInteger();
    // Compared in 64 bits, so only a position from 1 to the item count ever reaches the cast to
    // int.
    if (position < 1 || position > target.count())
        return kBuiltinOutOfRange;
    const int index = int(position - 1);
    const ScriptValue &value = args.at(1);
    if (target.selector)
        target.selector->setItem(index, value);
    else if (target.stimulus)
        target.stimulus->setItem(index, value.toString());
    else
        target.item->setItem(index, value.toString());
    return kBuiltinOk;
}

int insert(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 3, 3))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    if (code != kBuiltinOk || target.isNothing())
        return code;
    result = 0;
    const qint64 position = args.at(2).toInteger();
    // One past the end is allowed: with 3 items, position 4 becomes index 3, just behind the last
    // one. The sum is made in 64 bits so that adding 1 cannot overflow int.
    if (position < 0 || position > qint64(target.count()) + 1)
        return kBuiltinOutOfRange;
    // Position 0 is handed on as -1, which keeps it apart from position 1, whose index is 0.
    const int index = position == 0 ? -1 : int(position - 1);
    // Every kind of target gets the value as text here, selectors included, whereas setItem hands
    // a selector the value itself.
    const QString text = args.at(1).toString();
    if (target.selector)
        target.selector->insertItem(index, ScriptValue(text));
    else if (target.stimulus)
        target.stimulus->insertItem(index, text);
    else
        target.item->insertItem(index, text);
    return kBuiltinOk;
}

int remove(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    if (code != kBuiltinOk || target.isNothing())
        return code;
    result = 0;
    // No range is tested: an index without an item is left to the target, and the call answers 0
    // and kBuiltinOk either way.
    const int index = indexOf(args.at(1));
    if (target.selector)
        target.selector->removeItem(index);
    else if (target.stimulus)
        target.stimulus->removeItem(index);
    else
        target.item->removeItem(index);
    return kBuiltinOk;
}

int reset(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    if (code != kBuiltinOk || target.isNothing())
        return code;
    result = 0;
    if (target.selector)
        target.selector->resetSelection();
    else if (target.stimulus)
        target.stimulus->resetSelection();
    else
        target.item->resetItems();
    return kBuiltinOk;
}

int clear(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    Target target;
    const int code = resolveTarget(args.at(0), target);
    if (code != kBuiltinOk || target.isNothing())
        return code;
    result = 0;
    if (target.selector)
        target.selector->clearItems();
    else if (target.stimulus)
        target.stimulus->clearItems();
    else
        target.item->clearItems();
    return kBuiltinOk;
}

// The arguments go into the counter only when it is built. On later calls of the same node only
// their number is checked, so changed values do not reach the draw.
int selectFromImplicitCounter(int functionId, ExpressionNode *node, QList<ScriptValue> &args,
                              ScriptValue &result)
{
    const SelectionRow *row = nullptr;
    for (const SelectionRow &r : kSelectionRows) {
        if (r.function == functionId)
            row = &r;
    }
    if (!row)
        return kBuiltinItemNotFound;
    // A constant takes exactly one argument; the other functions take one or more.
    const int maxCount = row->function == FUNC_CONSTANT ? 1 : -1;
    if (!hasArgumentCount(args, 1, maxCount))
        return kBuiltinWrongArgumentCount;

    Counter *counter = node ? node->counter() : nullptr;
    // Without a node there is nowhere to keep a counter: one draw from a counter of this call.
    std::unique_ptr<Counter> callCounter;
    if (!counter) {
        {
            // Owned by the call node alone: no Script may register or delete it.
            Script::ProcessWideScope outsideScripts;
            counter = new Counter(nullptr, QString(), true);
        }
        counter->setSelectionMode(row->mode);
        counter->setSelectionRate(Selector::RateAlways);
        counter->setDefaultResetInterval(0);
        for (const ScriptValue &arg : qAsConst(args))
            counter->appendItem(arg);
        // The node keeps the counter and returns it on the next call, which is what lets a
        // sequence go on where it stopped.
        if (node)
            node->setCounter(counter);
        else
            callCounter.reset(counter);
    }
    // The selected value is assigned to result before a counter made for this call alone is
    // destroyed on return. When nothing is selected, result stays as it was and the call still
    // succeeds.
    if (const ScriptValue *selected = counter->select(false))
        result = *selected;
    return kBuiltinOk;
}

} // namespace builtins
} // namespace zentrel
