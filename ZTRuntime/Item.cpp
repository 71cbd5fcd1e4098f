// First form: see Item.h.
#include "Item.h"

#include "ScriptExpression.h"
#include "Stimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

Item::Item(const QString &name) : Element(IT_ITEM, name) {}

Item::Item(PropertyBag *owner, const QString &name, bool owned) : Element(IT_ITEM, owner, name, owned) {}

void Item::parseTextFor(PropertyBag *owner, const QString &text)
{
    if (text.contains(QLatin1String("<%")))
        parseItemTextExpressions(owner, text, expressionCache());
}

void Item::appendItem(const QString &text)
{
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
    _texts[index] = text;
    return true;
}

void Item::clearItems()
{
    // An empty list returns at once: the attached stimuli clear their lists through this one,
    // and that ends the round.
    if (_texts.isEmpty())
        return;
    _texts.clear();
    expressionCache().clear();
    const QList<Stimulus *> attached = _attached;
    for (Stimulus *stimulus : attached)
        stimulus->clearItems();
}

void Item::resetItems()
{
    _changed = false;
    clearItems();
    // Appending again tells the attached stimuli, whose counters were cleared with the texts.
    const QStringList defined = _definedItems;
    _definedItems.clear();
    for (const QString &text : defined)
        appendItem(text);
}

void Item::attachStimulus(Stimulus *stimulus)
{
    if (stimulus && !_attached.contains(stimulus))
        _attached.append(stimulus);
}

} // namespace zentrel
