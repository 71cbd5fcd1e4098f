// A counter: a selector of fixed values, most often item numbers, drawn by one of the 18
// selection modes, each counter with a random generator of its own.
#pragma once

#include "model/Element.h"
#include "values/RandomGenerator.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QString>

namespace zentrel {

class PropertyBag;
class Stimulus;

class Counter : public Element, public Selector
{
public:
    // A script's <counter> element.
    explicit Counter(const QString &name);
    // An owned counter; an implicit one of a built-in's call is made outside any Script.
    Counter(PropertyBag *owner, const QString &name, bool owned);

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;

    // Selector
    int resetInterval() override;
    void setFixedSelection(const ScriptValue &value) override;
    void resetSelection() override;
    int itemCount() const override { return poolSize(); }
    ScriptValue selectedValue() const override { return _selectedValue; }
    int selectedIndex() const override { return _selectedIndex; }
    bool item(int index, ScriptValue &value) const override;
    void setItem(int index, const ScriptValue &value) override;
    void removeItem(int index) override;
    void appendItem(const ScriptValue &value) override;
    void insertItem(int index, const ScriptValue &value) override;
    ScriptValue *select(bool force) override;
    void setSelectionMode(int mode) override;
    int selectionMode() const override { return _mode; }
    void unmarkItem(int index) override;
    void setSelectionRate(int rate) override;
    int selectionRate() const override { return _rate; }
    int selectedCount() const override;
    int unselectedCount() const override;
    void clearItems() override;
    void setItemRange(qint64 first, qint64 last) override;
    Selector *followedSelector() const override;

    // Counter
    void setSelectExpression(const QString &text);
    int poolSize() const;
    void setSelectedValue(const ScriptValue &value) { _selectedValue = value; }
    void updateSelectedValue();
    // Selects anew with force and, without replacement, puts the item selected before back.
    ScriptValue nextValue();
    void setFollowedStimulus(Stimulus *stimulus) { _followedStimulus = stimulus; }
    void setFollowedSelector(Selector *selector) { _followedSelector = selector; }
    void addNotStimulus(Stimulus *stimulus);
    void addNotCounter(Counter *counter);
    bool isExcluded(const ScriptValue &value) const;

    // The settings the attribute readers fill.
    void setAllowRepeats(bool allow) { _allowRepeats = allow; }
    bool allowRepeats() const { return _allowRepeats; }
    bool withReplacement() const { return _withReplacement; }
    // Whether the mode follows another selector (current, linked, next).
    bool isFollowing() const { return _mode == Current || _mode == Linked || _mode == Next; }

    PropertyBag *owner() const { return parent(); }

protected:
    Script *selectionScript() const override;
    // The items selected since the last reset, or those not; a following counter's are its selector's.
    int itemsCounted(bool selected) const;

private:
    void initialize();
    void selectRandom();
    int drawUnselected();
    bool mayRepeat() const;
    void reportAttributeError(const char *attribute, const QString &text);

    int _mode = NoReplace;
    ScriptValue _selectedValue;
    int _selectedIndex = 0;
    QList<Counter *> _notCounters;
    QList<Stimulus *> _notStimuli;
    Selector *_followedSelector = nullptr;
    Stimulus *_followedStimulus = nullptr;
    QList<ScriptValue> _items;
    QList<int> _counts;  // parallel to the items; unused while following another selector
    RandomGenerator _generator;
    ScriptExpression _selectExpression;
    int _lastTrial = -1;
    int _lastBlock = -1;
    int _rate = RateUnset;
    bool _withReplacement = false;
    bool _allowRepeats = true;
    bool _selectedOnce = false;
    bool _inSelect = false;
};

} // namespace zentrel
