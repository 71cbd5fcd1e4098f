// First form: items, the selection pool, modes and rates are still missing.
// The list element: a pool of values selected by its selection mode.
#pragma once

#include "Element.h"
#include "ScriptExpression.h"
#include "ZTKeywords.h"

namespace zentrel {

class List : public Element
{
public:
    explicit List(const QString &name) : Element(IT_LIST, name) {}

    // First form: selection over the values is still missing; they are only kept.
    // Kind 0 an item, 1 an item probability, 2 an excluded value.
    void appendValue(int kind, const ScriptExpression &value)
    {
        (kind == 1 ? _probabilities : kind == 2 ? _notValues : _items).append(value);
    }
    void appendItemValue(const ScriptExpression &value) { _items.append(value); }
    void addItemProbability(const ScriptExpression &value) { _probabilities.append(value); }
    void addNotValue(const ScriptExpression &value) { _notValues.append(value); }
    const QList<ScriptExpression> &itemValues() const { return _items; }
    const QList<ScriptExpression> &itemProbabilities() const { return _probabilities; }
    const QList<ScriptExpression> &notValues() const { return _notValues; }
    // 2 normal, 5 an explicit list; -1 the default.
    int probabilityKind() const { return _probabilityKind; }
    void setProbabilityKind(int kind) { _probabilityKind = kind; }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }

private:
    QList<ScriptExpression> _items;
    QList<ScriptExpression> _probabilities;
    QList<ScriptExpression> _notValues;
    int _probabilityKind = -1;
};

} // namespace zentrel
