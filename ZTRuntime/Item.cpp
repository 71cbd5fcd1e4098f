// First form: see Item.h.
#include "Item.h"

#include "ZTKeywords.h"

namespace zentrel {

Item::Item(const QString &name) : Element(IT_ITEM, name) {}

void Item::appendItem(const QString &text)
{
    _definedItems.append(text);
    _items.append(text);
}

bool Item::getItem(int index, QString &text)
{
    if (index < 0 || index >= _items.size())
        return false;
    expandInlineExpressions(_items.at(index), text, expressionCache());
    return true;
}

bool Item::setItem(int index, const QString &text)
{
    if (index < 0 || index >= _items.size())
        return false;
    _items[index] = text;
    return true;
}

void Item::insertItem(int index, const QString &text)
{
    _items.insert(qBound(0, index, _items.size()), text);
}

void Item::removeItem(int index)
{
    if (index >= 0 && index < _items.size())
        _items.removeAt(index);
}

} // namespace zentrel
