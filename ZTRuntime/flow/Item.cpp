/*
 * Keeps a named list of item texts and reads them back with their inline expressions evaluated.
 * Texts from the definition are stored twice, in _texts for use and in _definedItems for
 * restoring; texts appended by the running script go to _texts only. _changed tells the two cases
 * apart, so a script's append must set it first. The plain change methods also pass the change on
 * to the attached stimuli. Properties and functions count items from 1, the methods beneath them
 * from 0.
 */
#include "flow/Item.h"

#include "values/Selector.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

namespace zentrel {

Item::Item(const QString &name) : Element(IT_ITEM, name) {}

Item::Item(PropertyBag *owner, const QString &name, bool owned) : Element(IT_ITEM, owner, name, owned) {}

void Item::parseTextFor(PropertyBag *owner, const QString &text)
{
    // Plain texts skip the parser. The owner decides for whom the expressions are parsed: this
    // list, or the stimulus given to the For forms.
    if (text.contains(QLatin1String("<%")))
        parseItemTextExpressions(owner, text, expressionCache());
}

void Item::appendItem(const QString &text)
{
    // While _changed is false the text belongs to the definition and is remembered for resetItems.
    if (!_changed)
        _definedItems.append(text);
    _texts.append(text);
    parseTextFor(this, text);
    // A copy: a stimulus told of the change may attach or detach while it is told.
    const QList<Stimulus *> attached = _attached;
    for (Stimulus *stimulus : attached)
        stimulus->appendCounterValue(_texts.size());
}

void Item::insertItem(int index, const QString &text)
{
    // The index is clamped, not refused: in a list of 3 texts, index 9 appends and index -1
    // inserts at the front.
    _texts.insert(qBound(0, index, _texts.size()), text);
    parseTextFor(this, text);
    const QList<Stimulus *> attached = _attached;
    for (Stimulus *stimulus : attached)
        stimulus->appendCounterValue(_texts.size());
}

void Item::removeItem(int index)
{
    removeItemAt(index);
    const QList<Stimulus *> attached = _attached;
    for (Stimulus *stimulus : attached)
        stimulus->removeCounterValue(index);
}

void Item::appendItemFor(Stimulus *stimulus, const QString &text)
{
    _texts.append(text);
    parseTextFor(stimulus, text);
}

void Item::insertItemFor(Stimulus *stimulus, const QString &text, int index)
{
    _texts.insert(qBound(0, index, _texts.size()), text);
    parseTextFor(stimulus, text);
}

void Item::removeItemAt(int index)
{
    if (index >= 0 && index < _texts.size())
        _texts.removeAt(index);
}

bool Item::getItem(int index, QString &text)
{
    if (index < 0 || index >= _texts.size())
        return false;
    expandInlineExpressions(_texts.at(index), text, expressionCache());
    return true;
}

bool Item::setItem(int index, const QString &text)
{
    if (index < 0 || index >= _texts.size())
        return false;
    // The number of items stays the same, so the attached stimuli's counters need no notice.
    _texts[index] = text;
    return true;
}

void Item::clearItems()
{
    // An empty list returns at once: the attached stimuli clear their lists through this one,
    // and that ends the round.
    if (_texts.isEmpty())
        return;
    // The texts must be gone before the stimuli are told, or a stimulus clearing this list in turn
    // would start another round.
    _texts.clear();
    expressionCache().clear();
    const QList<Stimulus *> attached = _attached;
    for (Stimulus *stimulus : attached)
        stimulus->clearItems();
}

void Item::resetItems()
{
    // Cleared first, so that the appends below record their texts as defined again.
    _changed = false;
    clearItems();
    // Appending again tells the attached stimuli, whose counters were cleared with the texts.
    const QStringList defined = _definedItems;
    // Emptied after copying, because each append adds its text back; otherwise the definition
    // would double at every reset.
    _definedItems.clear();
    for (const QString &text : defined)
        appendItem(text);
}

void Item::reload()
{
    if (!hasAttributes()) {
        resetItems();
        return;
    }
    // The same order as in resetItems: with _changed false, the texts that parsing appends become
    // the new definition.
    _changed = false;
    clearItems();
    _definedItems.clear();
    parse();
}

bool Item::applyAttributes()
{
    const QList<AttributeCommand> commands = attributeCommands();
    Script *script = Script::current();
    for (int i = 0; i < commands.size(); ++i) {
        // Named by its position, whatever number it was written with.
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QString::number(i + 1));
        }
        parseItemString(commands.at(i).value);
    }
    if (script) {
        // Errors raised after this point are no longer attributed to this item.
        script->setCurrentElement(nullptr);
        script->setCurrentAttributeName(QString());
    }
    return true;
}

bool Item::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ITEM:
    case PROP_ITEMS: {
        QString text;
        // A position outside the list gives an empty value but still counts as handled, so reading
        // item 5 of 3 is not an error here.
        if (index >= 1 && getItem(index - 1, text))
            value = text;
        else
            value.clear();
        return true;
    }
    case PROP_ITEMCOUNT:
        value = ScriptValue(itemCount());
        return true;
    default:
        return Element::getProperty(propertyId, value, index);
    }
}

bool Item::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ITEM:
    case PROP_ITEMS:
        // Index -1 stands for an assignment without a position and appends. Other positions must
        // name an existing item; the rest are ignored.
        if (index == -1) {
            _changed = true;
            appendItem(value.toString());
        } else if (index >= 1 && index <= itemCount()) {
            setItem(index - 1, value.toString());
        }
        return true;
    default:
        return Element::setProperty(propertyId, value, index);
    }
}

int Item::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    const int argc = arguments.size();
    const int count = itemCount();
    int at = 0;
    switch (functionId) {
    case FUNC_APPENDITEM:
        if (argc != 1)
            return ErrWrongArgumentCount;
        _changed = true;
        appendItem(arguments.at(0).toString());
        return 0;
    case FUNC_CLEARITEMS:
        _changed = true;
        clearItems();
        return 0;
    case FUNC_INSERTITEM:
        // The bound is count + 1 because inserting may also append: position 4 in a list of 3
        // becomes index 3, the end.
        if (const int error = itemFunctionPosition(arguments, 2, 1, count + 1, at))
            return error;
        _changed = true;
        insertItem(at - 1, arguments.at(0).toString());
        return 0;
    case FUNC_ITEM: {
        if (argc != 1)
            return ErrWrongArgumentCount;
        at = clampedInt(arguments.at(0));
        QString text;
        // Unlike the property, the function reports a position outside the list as an error.
        if (at < 1 || !getItem(at - 1, text))
            return ErrOutOfRange;
        result = text;
        return 0;
    }
    case FUNC_REMOVEITEM:
        if (const int error = itemFunctionPosition(arguments, 1, 0, count, at))
            return error;
        _changed = true;
        removeItem(at - 1);
        return 0;
    case FUNC_RESET:
        reload();
        return 0;
    case FUNC_SETITEM:
        if (const int error = itemFunctionPosition(arguments, 2, 1, count, at))
            return error;
        setItem(at - 1, arguments.at(0).toString());
        return 0;
    default:
        return Element::callFunction(functionId, arguments, result);
    }
}

void Item::collectPropertyValues(PropertyValueList &values)
{
    Element::collectPropertyValues(values);
    for (int i = 0; i < itemCount(); ++i) {
        QString text;
        getItem(i, text);
        // Each text is listed under two names, such as name.1 and name.item.1, with its
        // expressions evaluated now.
        values.append({QStringLiteral("%1.%2").arg(qualifiedName()).arg(i + 1), text});
        values.append({QStringLiteral("%1.item.%2").arg(qualifiedName()).arg(i + 1), text});
    }
}

void Item::attachStimulus(Stimulus *stimulus)
{
    // A stimulus is kept once however often it attaches, so one change reaches it once.
    if (stimulus && !_attached.contains(stimulus))
        _attached.append(stimulus);
}

} // namespace zentrel
