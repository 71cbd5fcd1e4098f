// The item built-ins on every kind of target, and the selection built-ins with the counter their
// call node keeps.
#include "support/BuiltinCall.h"

#include "flow/Counter.h"
#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "flow/Item.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

#include <QSet>
#include <QStringList>

using namespace zentrel;

namespace {

// Stand-ins for the stimulus and counter elements: the element base with the item operations.
class TextStimulus : public Stimulus
{
public:
    TextStimulus() : Stimulus(IT_TEXT, QStringLiteral("words")) {}
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    int itemCount() const override { return items.size(); }
    bool item(int index, QString &text) const override
    {
        if (index < 0 || index >= items.size())
            return false;
        text = items.at(index);
        return true;
    }
    // Unlike item(), this has no range test of its own, so the index must already be valid. The
    // tests expect setitem to answer 105 for positions such as 0 and 4 and leave the items alone.
    bool setItem(int index, const QString &text) override
    {
        items[index] = text;
        return true;
    }
    void insertItem(int index, const QString &text) override
    {
        // The index is recorded as it was passed, before clamping, so a test can see that position
        // 0 arrives as -1. The clamp then puts -1 at the front and an index equal to the size at
        // the end.
        insertedAt << index;
        items.insert(qBound(0, index, items.size()), text);
    }
    void removeItem(int index) override
    {
        // An index outside the list is ignored, which the remove call with position 99 relies on.
        if (index >= 0 && index < items.size())
            items.removeAt(index);
    }
    void clearItems() override { items.clear(); }
    void resetSelection() override { ++resets; }

    QStringList items{QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    QList<int> insertedAt;
    int resets = 0;
};

class CounterElement : public Counter
{
public:
    CounterElement() : Counter(QStringLiteral("c"))
    {
        appendItem(qint64(1));
        appendItem(qint64(2));
        appendItem(qint64(3));
    }
};

QStringList stimulusItems(const TextStimulus &s) { return s.items; }

// A call node of its own Script, which frees the node and with it the node's counter.
struct FakeNode {
    // Members are built in declaration order, so the Script exists before create() makes the node.
    Script script;
    ExpressionNode *callNode = ExpressionNode::create(ExpressionNode::BuiltinCall, QString());
    ExpressionNode *node() { return callNode; }
};

} // namespace

// The built-ins count items from 1 and the C++ item functions from 0, so position 2 of red, green,
// blue is green. The casts choose the base-class pointer under which a target is handed over.
// Values keep their kind: 2.5 comes back as a real.
TEST(BuiltinItems, GetItemOnEveryTarget)
{
    TextStimulus text;
    CounterElement counter;
    Counter selector(nullptr, QString(), true);
    selector.appendItem(QStringLiteral("x"));
    selector.appendItem(2.5);
    Item item(QStringLiteral("names"));
    item.appendItem(QStringLiteral("anna"));
    item.appendItem(QStringLiteral("ben"));

    EXPECT_EQ(callBuiltin("getitem", {&text, qint64(2)}).result.toString(), QStringLiteral("green"));
    EXPECT_EQ(callBuiltin("getitem", {static_cast<PropertyBag *>(&counter), qint64(3)}).result.toInteger(), 3);
    const BuiltinOutcome real = callBuiltin("getitem", {static_cast<Selector *>(&selector), qint64(2)});
    EXPECT_EQ(real.result.kind(), SV_REAL);
    EXPECT_EQ(real.result.toDouble(), 2.5);
    EXPECT_EQ(callBuiltin("getitem", {&item, qint64(1)}).result.toString(), QStringLiteral("anna"));

    const QList<ScriptValue> targets = {static_cast<PropertyBag *>(&text), static_cast<PropertyBag *>(&counter),
                                        static_cast<Selector *>(&selector), static_cast<PropertyBag *>(&item)};
    for (const ScriptValue &target : targets) {
        // Position 4 is past the end of each target, as they hold two or three items. 4294967297
        // is 2^32 + 1 and would turn into the valid position 1 if it were cut to 32 bits.
        for (const qint64 position : {qint64(0), qint64(-1), qint64(4), qint64(4294967297)}) {
            const BuiltinOutcome outcome = callBuiltin("getitem", {target, position});
            EXPECT_EQ(outcome.code, 105) << position;
            EXPECT_TRUE(isUntouched(outcome.result));
        }
    }
}

TEST(BuiltinItems, TargetsThatAreNoItemCollections)
{
    Element trial(IT_TRIAL, QStringLiteral("t"));
    for (const char *name : {"getitem", "remove"}) {
        EXPECT_EQ(callBuiltin(name, {&trial, qint64(1)}).code, 101) << name;
        EXPECT_EQ(callBuiltin(name, {qint64(5), qint64(1)}).code, 101) << name;
        EXPECT_EQ(callBuiltin(name, {"text.words", qint64(1)}).code, 101) << name;
        // A null element is no error: the call ends with code 0 and leaves the result untouched,
        // unlike a target of the wrong kind, which gives 101.
        const BuiltinOutcome nothing = callBuiltin(name, {static_cast<PropertyBag *>(nullptr), qint64(1)});
        EXPECT_EQ(nothing.code, 0) << name;
        EXPECT_TRUE(isUntouched(nothing.result)) << name;
    }
    EXPECT_EQ(callBuiltin("setitem", {&trial, qint64(1), qint64(1)}).code, 101);
    EXPECT_EQ(callBuiltin("clear", {qint64(1)}).code, 101);
    // A reference that stands for no selector cannot take an item.
    EXPECT_EQ(callBuiltin("setitem", {static_cast<Selector *>(nullptr), qint64(1), qint64(1)}).code, 99);
}

TEST(BuiltinItems, SetItemTestsTheRangeAndKeepsTheKind)
{
    TextStimulus text;
    CounterElement counter;
    // The arguments are target, value, position. The text stimulus stores the number 7 as a
    // string, while the counter below keeps it as an integer.
    EXPECT_EQ(callBuiltin("setitem", {&text, qint64(7), qint64(2)}).code, 0);
    EXPECT_EQ(stimulusItems(text), (QStringList{"red", "7", "blue"}));
    const BuiltinOutcome set = callBuiltin("setitem", {static_cast<PropertyBag *>(&counter), qint64(7), qint64(2)});
    EXPECT_EQ(set.code, 0);
    EXPECT_TRUE(isUntouched(set.result));
    ScriptValue second;
    ASSERT_TRUE(counter.item(1, second));
    EXPECT_EQ(second.kind(), SV_INTEGER);
    EXPECT_EQ(second.toInteger(), 7);
    // 4294967298 is 2^32 + 2, so cutting it to 32 bits would overwrite the second item. The
    // comparison after the loop shows that refused calls leave the text stimulus unchanged.
    for (const qint64 position : {qint64(0), qint64(4), qint64(4294967298)}) {
        EXPECT_EQ(callBuiltin("setitem", {&text, "x", position}).code, 105) << position;
        EXPECT_EQ(callBuiltin("setitem", {static_cast<PropertyBag *>(&counter), "x", position}).code, 105);
    }
    EXPECT_EQ(stimulusItems(text), (QStringList{"red", "7", "blue"}));
}

TEST(BuiltinItems, InsertRemoveResetClear)
{
    TextStimulus text;
    // insert takes positions from 0 to the item count plus 1. Position 0 becomes index -1, which
    // the stimulus clamps to the front.
    BuiltinOutcome front = callBuiltin("insert", {&text, "first", qint64(0)});
    EXPECT_EQ(front.code, 0);
    EXPECT_EQ(front.result.kind(), SV_INTEGER);
    EXPECT_EQ(front.result.toInteger(), 0);
    EXPECT_EQ(text.insertedAt.last(), -1);
    EXPECT_EQ(callBuiltin("insert", {&text, qint64(9), qint64(5)}).code, 0);  // count + 1
    EXPECT_EQ(stimulusItems(text), (QStringList{"first", "red", "green", "blue", "9"}));
    // There are five items now, so 6 would be the last accepted position and 7 is refused. The
    // result is still the integer 0.
    const BuiltinOutcome past = callBuiltin("insert", {&text, "x", qint64(7)});
    EXPECT_EQ(past.code, 105);
    EXPECT_EQ(past.result.toInteger(), 0);
    EXPECT_EQ(callBuiltin("insert", {&text, "x", qint64(-1)}).code, 105);

    // A selector takes a new text value of the value's text.
    Counter selector(nullptr, QString(), true);
    selector.appendItem(qint64(1));
    EXPECT_EQ(callBuiltin("insert", {static_cast<Selector *>(&selector), qint64(5), qint64(2)}).code, 0);
    ScriptValue inserted;
    ASSERT_TRUE(selector.item(1, inserted));
    EXPECT_EQ(inserted.kind(), SV_STRING);
    EXPECT_EQ(inserted.toString(), QStringLiteral("5"));

    EXPECT_EQ(callBuiltin("remove", {&text, qint64(1)}).result.toInteger(), 0);
    EXPECT_EQ(stimulusItems(text), (QStringList{"red", "green", "blue", "9"}));
    EXPECT_EQ(callBuiltin("remove", {&text, qint64(99)}).code, 0);  // the target decides
    EXPECT_EQ(callBuiltin("reset", {&text}).result.toInteger(), 0);
    EXPECT_EQ(text.resets, 1);
    EXPECT_EQ(callBuiltin("clear", {&text}).result.toInteger(), 0);
    EXPECT_TRUE(text.items.isEmpty());

    Item item(QStringLiteral("names"));
    item.appendItem(QStringLiteral("anna"));
    // Position 2 is the count plus 1, so zoe goes to the end. The reset below returns to one item:
    // what appendItem() added survives it, what insert added does not.
    callBuiltin("insert", {&item, "zoe", qint64(2)});
    EXPECT_EQ(item.itemCount(), 2);
    EXPECT_EQ(callBuiltin("reset", {&item}).code, 0);  // read again from its definition
    EXPECT_EQ(item.itemCount(), 1);
    callBuiltin("clear", {&item});
    EXPECT_EQ(item.itemCount(), 0);
}

TEST(BuiltinSelection, TheCounterIsMadeOnceFromTheFirstCallsValues)
{
    FakeNode node;
    const QList<qint64> expected = {10, 20, 30, 10};
    for (int i = 0; i < expected.size(); ++i) {
        // Later calls bring other values; only the first call's become items.
        const qint64 base = i == 0 ? 10 : 100;
        // Each call passes the same node, which keeps its counter. A base of 100 would give 200
        // and 300 if the items were read again; instead the sequence goes on with 20 and 30 and
        // then wraps to 10.
        const BuiltinOutcome outcome =
            callBuiltin("sequence", {base, 2 * base, 3 * base}, node.node());
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.result.toInteger(), expected.at(i)) << i;
    }
    Counter *counter = node.node()->counter();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->selectionMode(), 15);
    EXPECT_EQ(counter->selectionRate(), 0);
    EXPECT_EQ(counter->resetInterval(), 0);
    EXPECT_TRUE(counter->isOwned());
    EXPECT_EQ(counter->owningScript(), nullptr);  // the node's alone
    EXPECT_EQ(counter->owner(), nullptr);
}

TEST(BuiltinSelection, ModesOfTheImplicitCounter)
{
    const QList<QPair<const char *, int>> modes = {
        {"constant", 0},          {"noreplace", 5}, {"noreplacecorrect", 6}, {"noreplaceerror", 7},
        {"noreplacenorepeat", 8}, {"random", 5},    {"replace", 12},         {"replacenorepeat", 13},
        {"sequence", 15},
    };
    for (const auto &mode : modes) {
        // Each mode needs a fresh node, since a node keeps the counter, and with it the mode, of
        // its first call.
        FakeNode node;
        // constant takes exactly one argument and answers 102 to two, so mode 0 gets a list of its
        // own.
        const QList<ScriptValue> args = mode.second == 0 ? QList<ScriptValue>{qint64(5)}
                                                         : QList<ScriptValue>{qint64(1), qint64(2), qint64(3)};
        EXPECT_EQ(callBuiltin(mode.first, args, node.node()).code, 0) << mode.first;
        ASSERT_NE(node.node()->counter(), nullptr) << mode.first;
        EXPECT_EQ(node.node()->counter()->selectionMode(), mode.second) << mode.first;
    }
    FakeNode deal;
    QSet<qint64> dealt;
    // Three draws without replacement from three values must return each value once, in whatever
    // order, so the results are compared as a set.
    for (int i = 0; i < 3; ++i)
        dealt.insert(callBuiltin("noreplace", {qint64(1), qint64(2), qint64(3)}, deal.node()).result.toInteger());
    EXPECT_EQ(dealt, (QSet<qint64>{1, 2, 3}));
    EXPECT_EQ(callBuiltin("constant", {qint64(5), qint64(6)}).code, 102);
    EXPECT_EQ(callBuiltin("constant", {qint64(5)}).result.toInteger(), 5);
}
