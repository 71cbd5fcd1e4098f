// First form: only what the selection built-ins need: items, a plain draw per selection mode
// (correct and error pools, no-repeat across resets, reset intervals, not-lists, followed
// selectors, attributes and the element base come with the counter element).
// A counter: a selector that draws its items by a selection mode.
#pragma once

#include "RandomGenerator.h"
#include "ScriptValue.h"
#include "Selector.h"

#include <QList>
#include <QString>

namespace zentrel {

class PropertyBag;

class Counter : public Selector
{
public:
    // An owned counter without a name (a built-in's implicit counter) is not registered.
    Counter(PropertyBag *owner, const QString &name, bool owned);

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
    PropertyBag *owner() const { return _owner; }
    QString name() const { return _name; }
    bool isOwned() const { return _owned; }

private:
    int drawIndex();

    PropertyBag *_owner;
    QString _name;
    bool _owned;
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
