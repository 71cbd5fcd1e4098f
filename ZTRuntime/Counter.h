// First form: only what the selection built-ins need: items, a plain draw per selection mode
// (correct and error pools, no-repeat across resets, reset intervals, not-lists, followed
// selectors and the attributes come with the counter element).
// A counter: a selector that draws its items by a selection mode.
#pragma once

#include "Element.h"
#include "RandomGenerator.h"
#include "ScriptValue.h"
#include "Selector.h"
#include "ZTKeywords.h"

#include <QList>
#include <QString>

namespace zentrel {

class PropertyBag;

class Counter : public Element, public Selector
{
public:
    // A script's <counter> element.
    explicit Counter(const QString &name);
    // An owned counter; an implicit one of a built-in's call is made outside any Script.
    Counter(PropertyBag *owner, const QString &name, bool owned);

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }

    ScriptValue *select(bool force) override;

    int itemCount() const override { return _items.size(); }
    bool item(int index, ScriptValue &value) const override;
    void setItem(int index, const ScriptValue &value) override;
    void insertItem(int index, const ScriptValue &value) override;
    void removeItem(int index) override;
    void appendItem(const ScriptValue &value) override;
    void resetSelection() override;
    void clearItems() override;

    // Modes 0 to 9 and 12 to 15; others are ignored.
    void setSelectionMode(int mode) override;
    void setSelectionRate(int rate) override { _selectionRate = rate; }
    void setDefaultResetInterval(int interval) override;

    int selectionMode() const { return _selectionMode; }
    int selectionRate() const { return _selectionRate; }
    int resetInterval() const { return _resetInterval; }
    PropertyBag *owner() const { return parent(); }

private:
    int drawIndex();

    int _selectionMode = 0;
    int _selectionRate = 0;
    int _resetInterval = -1;
    QList<ScriptValue> _items;
    QList<int> _pool;      // indexes still to deal in the no-replacement modes
    int _nextInSequence = 0;
    int _lastIndex = -1;
    ScriptValue _current;
    bool _hasSelection = false;
    RandomGenerator _generator;
};

} // namespace zentrel
