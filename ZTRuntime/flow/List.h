// The list element: items that are expressions, read when selected, and a selection pool built
// from them (several copies of an item when /poolsize and /itemprobabilities ask for it), drawn
// at random with or without replacement, in sequence or at a position an expression computes,
// kept from /not values and from runs longer than /maxrunsize.
// Indexes are 0-based inside, 1-based in the properties and functions.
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

class List : public Element, public Selector
{
public:
    // Select methods.
    enum Method { MethodNone = -1, MethodRandom = 0, MethodSequence = 1, MethodExpression = 2 };
    // Pool distributions.
    enum Distribution { DistributionUnset = -1, DistributionNormal = 2, DistributionUniform = 4,
                        DistributionExplicit = 5 };

    // A script's <list> element.
    explicit List(const QString &name);
    // A list another element makes for its own draws.
    List(PropertyBag *owner, const QString &name, bool owned);

    // ---- Element
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    void collectPropertyValues(PropertyValueList &values) override;

    // ---- Selector
    void setFixedSelection(const ScriptValue &value) override;
    void resetSelection() override;
    int itemCount() const override { return _items.size(); }
    ScriptValue selectedValue() const override { return _currentValue; }
    int selectedIndex() const override { return _selectedIndex; }
    bool item(int index, ScriptValue &value) const override;
    void setItem(int index, const ScriptValue &value) override;
    void removeItem(int index) override;
    void appendItem(const ScriptValue &value) override;
    void insertItem(int index, const ScriptValue &value) override;
    void removePoolValue(int index) override;
    void insertPoolValue(int index, const ScriptValue &value) override;
    void appendPoolValue(const ScriptValue &value) override;
    ScriptValue *select(bool force) override;
    void setSelectionMode(int mode) override;
    int selectionMode() const override;
    void unmarkItem(int index) override;
    void setSelectionRate(int rate) override { _rate = rate; }
    int selectionRate() const override { return _rate; }
    int selectedCount() const override;
    int unselectedCount() const override;
    void clearItems() override;

    // ---- List
    void setSelectExpression(const QString &text);
    void setPoolItem(int index, const ScriptValue &value);
    void appendPoolItem(const ScriptExpression &expression);
    // Builds the list again from its definition.
    virtual void reset();
    void setSelectMethod(int method) { _method = method; }
    int selectMethod() const { return _method; }
    void addNotValue(const ScriptExpression &value) { _notValues.append(value); }
    void addItemProbability(const ScriptExpression &value);
    void setPoolDistribution(int distribution);
    int poolDistribution() const { return _distribution; }
    bool violatesNot();
    bool violatesMaxRunSize();

    // The readers' entry: kind 0 an item (the pool is rebuilt, not grown), 1 an item
    // probability, 2 a not value.
    void appendValue(int kind, const ScriptExpression &value);
    void appendItemValue(const ScriptExpression &value);
    const QList<ScriptExpression> &itemValues() const { return _items; }
    // The elements the items of the lists among elements evaluate to, in their order.
    static QList<PropertyBag *> itemElements(const QList<Element *> &elements);
    // Those of them that are of type T join members, each once.
    template <typename T>
    static void joinItemElements(const QList<Element *> &elements, QList<T *> &members)
    {
        for (PropertyBag *element : itemElements(elements)) {
            auto *member = dynamic_cast<T *>(element);
            if (member && !members.contains(member))
                members << member;
        }
    }
    const QList<ScriptExpression> &itemProbabilities() const { return _probabilities; }
    const QList<ScriptExpression> &notValues() const { return _notValues; }
    // The older names of the pool distribution.
    int probabilityKind() const { return _distribution; }
    void setProbabilityKind(int kind) { setPoolDistribution(kind); }

    // Settings that owners of a list set without attribute text.
    void setPoolSize(const ScriptExpression &size) { _poolSize = size; _poolDirty = true; }
    void setMaxRunSize(const ScriptExpression &size) { _maxRunSize = size; }
    void setReplace(int replace) { _replace = replace; }
    int replace() const { return _replace; }

    // Rebuilds the selection pool now; false (and still dirty) when the probabilities are wrong.
    bool buildPool();
    bool isPoolDirty() const { return _poolDirty; }
    int poolEntryCount() const { return _pool.size(); }
    // Pool entry i evaluated; empty outside the pool.
    ScriptValue poolValue(int index);
    // The /poolsize value when given, else -1.
    int givenPoolSize();
    void sortItems(bool ascending, bool asText);

protected:
    Script *selectionScript() const override;

private:
    void initialize();
    void reportFor(const char *attribute, const QString &text, bool warning = false);
    int copiesOf(int index, int sources, int target);
    void drawWithoutReplacement();
    void drawWithReplacement();
    void selectInSequence();
    void selectByExpression();
    void takePoolEntry(int index);
    void markEntry(int index, bool marked);
    void growPoolFor(int index, bool append);
    double statistic(int propertyId);

    int _method = MethodRandom;
    ScriptValue _currentValue;
    int _selectedIndex = -1;
    QList<ScriptExpression> _notValues;
    QList<ScriptExpression> _items;
    QList<ScriptExpression> _pool;
    QList<bool> _marks;  // parallel to the pool: selected since the last reset
    QList<ScriptExpression> _probabilities;
    int _distribution = DistributionUnset;
    QList<ScriptValue> _runHistory;
    int _rate = RateUnset;
    RandomGenerator _generator;
    ScriptExpression _selectExpression;
    int _lastTrial = -1;
    int _lastBlock = -1;
    ScriptExpression _maxRunSize;
    ScriptExpression _poolSize;
    int _replace = -1;
    // Relaxed in this order when a draw without replacement finds no acceptable entry.
    bool _skipMaxRunSize = false;
    bool _resetPoolEachDraw = false;
    bool _skipNot = false;
    unsigned _depth = 0;
    bool _selectedOnce = false;
    bool _poolDirty = false;
};

} // namespace zentrel
