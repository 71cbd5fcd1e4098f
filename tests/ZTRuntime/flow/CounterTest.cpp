// Counters: the selection modes, put-backs, following other selectors, exclusions, the rate
// check and reset interval against a real Script's trial and block counters, validation, and the
// selections that must end however every draw is rejected.
#include "flow/Counter.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>
#include <QStringList>

using namespace zentrel;

namespace {

// Every test runs under a fixed seed so that a failure repeats.
class CounterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RandomGenerator::setSeedBaseForTesting(1234);
        script.setBuilding(true);
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    // A counter of the script, deleted by its teardown.
    Counter *counter(const QString &name, int mode, const QList<ScriptValue> &items, int rate = 0)
    {
        auto *c = new Counter(name);
        c->setSelectionMode(mode);
        for (const ScriptValue &v : items)
            c->appendPoolValue(v);
        c->setSelectionRate(rate);
        return c;
    }

    static QList<qint64> draw(Counter *c, int n)
    {
        QList<qint64> values;
        for (int i = 0; i < n; ++i)
            values << c->select(false)->toInteger();
        return values;
    }

    static QStringList messages(const Element *element)
    {
        QStringList texts;
        for (const NotificationRef &n : element->notifications())
            texts << n->text();
        return texts;
    }

    static bool isPermutation(const QList<qint64> &values, int from, int count)
    {
        QSet<qint64> seen;
        for (int i = from; i < from + count; ++i)
            seen.insert(values.at(i));
        return seen.size() == count;
    }

    Script script;
};

const QList<ScriptValue> kOneTwoThree{qint64(1), qint64(2), qint64(3)};

QList<qint64> repeated(int count, qint64 value)
{
    QList<qint64> values;
    for (int i = 0; i < count; ++i)
        values << value;
    return values;
}

// A stimulus whose item counter a counter can follow or exclude.
class ItemStimulus : public Stimulus
{
public:
    explicit ItemStimulus(const QString &name) : Stimulus(IT_TEXT, name) {}
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    void setCounter(Counter *c) { _itemCounter = c; }
};

TEST_F(CounterTest, PassesWithoutReplacementArePermutations)
{
    for (const int mode : {int(Counter::NoReplace), int(Counter::NoReplaceCorrect),
                           int(Counter::NoReplaceError), int(Counter::NoReplaceNot)}) {
        Counter *c = counter(QStringLiteral("c%1").arg(mode), mode, kOneTwoThree);
        const QList<qint64> values = draw(c, 30);
        for (int pass = 0; pass < 10; ++pass)
            EXPECT_TRUE(isPermutation(values, pass * 3, 3)) << "mode " << mode << " pass " << pass;
    }
}

TEST_F(CounterTest, FixedSequenceAndRangeSelections)
{
    Counter *fixed = counter(QStringLiteral("fixed"), Counter::NoReplace, kOneTwoThree);
    fixed->setFixedSelection(ScriptValue(qint64(5)));
    EXPECT_EQ(draw(fixed, 4), (QList<qint64>{5, 5, 5, 5}));
    EXPECT_EQ(fixed->selectionMode(), 0);
    EXPECT_EQ(fixed->itemCount(), 1);

    Counter *sequence = counter(QStringLiteral("seq"), Counter::Sequence, {});
    sequence->setItemRange(1, 3);
    EXPECT_EQ(sequence->itemCount(), 3);
    EXPECT_EQ(sequence->itemValue(0).kind(), SV_REAL);  // range members of a counter are reals
    EXPECT_EQ(draw(sequence, 5), (QList<qint64>{1, 2, 3, 1, 2}));
    sequence->resetSelection();
    EXPECT_EQ(draw(sequence, 2), (QList<qint64>{1, 2}));

    // A counter without items answers 1 in the random modes.
    Counter *empty = counter(QStringLiteral("empty"), Counter::Replace, {});
    EXPECT_EQ(draw(empty, 3), (QList<qint64>{1, 1, 1}));
}

TEST_F(CounterTest, NoRepeatModesNeverGiveAValueTwiceInARow)
{
    Counter *replace = counter(QStringLiteral("r"), Counter::ReplaceNoRepeat, {qint64(1), qint64(2)});
    const QList<qint64> alternating = draw(replace, 40);
    for (int i = 1; i < alternating.size(); ++i)
        ASSERT_NE(alternating.at(i), alternating.at(i - 1)) << i;

    // Without replacement a new pass does not begin with the value that ended the last one.
    Counter *noReplace = counter(QStringLiteral("n"), Counter::NoReplaceNoRepeat, kOneTwoThree);
    const QList<qint64> passes = draw(noReplace, 60);
    for (int i = 1; i < passes.size(); ++i)
        ASSERT_NE(passes.at(i), passes.at(i - 1)) << i;

    // /allowrepeats = false on noreplace does what noreplacenorepeat does.
    Counter *plain = counter(QStringLiteral("p"), Counter::NoReplace, {qint64(1), qint64(2)});
    plain->setAllowRepeats(false);
    const QList<qint64> values = draw(plain, 40);
    for (int i = 1; i < values.size(); ++i)
        ASSERT_NE(values.at(i), values.at(i - 1)) << i;
}

TEST_F(CounterTest, PutBacksAndTheirFloor)
{
    // A noreplacecorrect item answered wrongly is offered again within the pass.
    Counter *c = counter(QStringLiteral("c"), Counter::NoReplaceCorrect, kOneTwoThree);
    c->select(false);
    EXPECT_EQ(c->unselectedCount(), 2);
    c->unmarkItem(c->selectedIndex());
    EXPECT_EQ(c->unselectedCount(), 3);
    c->unmarkItem(c->selectedIndex());  // already 0: stays 0
    c->unmarkItem(7);                   // outside the counts: ignored
    EXPECT_EQ(c->unselectedCount(), 3);
    EXPECT_EQ(c->selectedCount(), 0);

    // A redraw that begins a new pass before the put-back: the new pass must stay whole.
    for (int round = 0; round < 20; ++round) {
        Counter *n = counter(QStringLiteral("n%1").arg(round), Counter::NoReplace, kOneTwoThree);
        draw(n, 3);  // one full pass
        n->nextValue();
        // Every item counts as selected or as unselected: none has dropped out of the pass.
        EXPECT_EQ(n->selectedCount() + n->unselectedCount(), 3) << round;
        draw(n, n->unselectedCount());
        const QList<qint64> later = draw(n, 9);
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(isPermutation(later, p * 3, 3)) << round;
    }
}

TEST_F(CounterTest, ItemAndSelectionModeWrites)
{
    Counter *c = counter(QStringLiteral("c"), Counter::NoReplace, kOneTwoThree);
    EXPECT_TRUE(c->setProperty(PROP_ITEM, ScriptValue(qint64(20)), 2));
    EXPECT_EQ(c->itemValue(1).toInteger(), 20);
    c->setProperty(PROP_ITEM, ScriptValue(qint64(99)), 0);
    c->setProperty(PROP_ITEM, ScriptValue(qint64(99)), 4);
    EXPECT_EQ(c->itemCount(), 3);
    c->setProperty(PROP_ITEM, ScriptValue(qint64(40)), -1);  // without index: appended
    EXPECT_EQ(c->itemCount(), 4);
    EXPECT_EQ(c->itemValue(3).toInteger(), 40);

    ScriptValue value;
    // The mode number changes, the draw stays without replacement.
    c->setProperty(PROP_SELECTIONMODE, ScriptValue(qint64(12)), -1);
    c->getProperty(PROP_SELECTIONMODE, value, -1);
    EXPECT_EQ(value.toInteger(), 12);
    EXPECT_FALSE(c->withReplacement());
    const QList<qint64> values = draw(c, 8);
    EXPECT_TRUE(isPermutation(values, 0, 4));
    EXPECT_TRUE(isPermutation(values, 4, 4));

    c->getProperty(PROP_ITEM, value, 9);
    EXPECT_TRUE(value.isNull());
    c->getProperty(PROP_ITEMCOUNT, value, -1);
    EXPECT_EQ(value.toInteger(), 4);
    c->getProperty(PROP_SELECTEDINDEX, value, -1);
    EXPECT_EQ(value.toInteger(), c->selectedIndex() + 1);
    QList<ScriptValue> none;
    EXPECT_EQ(c->callFunction(FUNC_RESETSELECTION, none, value), 90);
}

TEST_F(CounterTest, SelectionCountAndRatePropertiesReadAndWriteTheSelector)
{
    Counter *c = counter(QStringLiteral("c"), Counter::NoReplace, kOneTwoThree);
    draw(c, 1);
    ScriptValue value;
    ASSERT_TRUE(c->getProperty(PROP_SELECTEDCOUNT, value, -1));
    EXPECT_EQ(value.toInteger(), c->selectedCount());
    ASSERT_TRUE(c->getProperty(PROP_UNSELECTEDCOUNT, value, -1));
    EXPECT_EQ(value.toInteger(), c->unselectedCount());
    EXPECT_EQ(c->selectedCount() + c->unselectedCount(), 3);
    EXPECT_TRUE(c->setProperty(PROP_SELECTIONRATE, ScriptValue(qint64(Selector::RateBlock)), -1));
    EXPECT_EQ(c->selectionRate(), Selector::RateBlock);
    ASSERT_TRUE(c->getProperty(PROP_SELECTIONRATE, value, -1));
    EXPECT_EQ(value.toInteger(), Selector::RateBlock);
}

TEST_F(CounterTest, FollowingCountersAndStimuli)
{
    Counter *source = counter(QStringLiteral("source"), Counter::Sequence, kOneTwoThree);
    Counter *linked = counter(QStringLiteral("linked"), Counter::NoReplace, {});
    linked->setSelectionMode(Counter::Linked);
    for (const char *letter : {"a", "b", "c"})
        linked->appendItem(ScriptValue(letter));
    linked->setFollowedSelector(source);
    Counter *current = counter(QStringLiteral("current"), Counter::NoReplace, {});
    current->setSelectionMode(Counter::Current);
    current->setFollowedSelector(source);
    for (const char *letter : {"x", "y", "z"})
        current->appendItem(ScriptValue(letter));

    // Rate always on the source: the linked counter advances it, the current one never does.
    EXPECT_EQ(linked->select(false)->toString(), QStringLiteral("a"));
    EXPECT_EQ(current->select(false)->toString(), QStringLiteral("x"));
    EXPECT_EQ(current->select(false)->toString(), QStringLiteral("x"));
    EXPECT_EQ(linked->select(false)->toString(), QStringLiteral("b"));
    EXPECT_EQ(current->select(false)->toString(), QStringLiteral("y"));
    EXPECT_EQ(current->itemCount(), 3);
    EXPECT_EQ(current->unselectedCount(), source->unselectedCount());

    // A counter that follows a stimulus follows its item counter.
    auto *stimulus = new ItemStimulus(QStringLiteral("words"));
    stimulus->setCounter(counter(QString(), Counter::Sequence, {qint64(10), qint64(20)}));
    Counter *next = counter(QStringLiteral("next"), Counter::NoReplace, {});
    next->setSelectionMode(Counter::Next);
    next->setFollowedStimulus(stimulus);
    EXPECT_EQ(next->followedSelector(), stimulus->itemCounter());
    EXPECT_EQ(draw(next, 3), (QList<qint64>{10, 20, 10}));
}

TEST_F(CounterTest, NotListsExcludeCurrentValues)
{
    Counter *fixed = counter(QStringLiteral("fixed"), Counter::Constant, {qint64(1)});
    fixed->select(true);
    auto *stimulus = new ItemStimulus(QStringLiteral("pic"));
    stimulus->setCounter(counter(QString(), Counter::Constant, {qint64(3)}));
    stimulus->itemCounter()->select(true);
    auto excluding = [&](const QString &name, int mode) {
        Counter *c = counter(name, mode, kOneTwoThree);
        c->addNotCounter(fixed);
        c->addNotStimulus(stimulus);
        c->addNotCounter(fixed);  // twice changes nothing
        return c;
    };
    EXPECT_EQ(draw(excluding(QStringLiteral("replacenot"), Counter::ReplaceNot), 20), repeated(20, 2));
    // Without replacement the first selection of a pass finds the one value left; once it is
    // used up the pass has only rejected values, and the last draw stays.
    for (int round = 0; round < 10; ++round) {
        Counter *c = excluding(QStringLiteral("noreplacenot%1").arg(round), Counter::NoReplaceNot);
        EXPECT_EQ(c->select(false)->toInteger(), 2) << round;
        EXPECT_EQ(c->selectedCount(), 1) << "rejected items go back";
    }
}

// Each of these used to loop or recurse without end; every selection must now return.
TEST_F(CounterTest, SelectionsThatRejectEverythingEnd)
{
    // One item without repeats: the repeat is accepted.
    Counter *single = counter(QStringLiteral("single"), Counter::ReplaceNoRepeat, {qint64(4)});
    EXPECT_EQ(draw(single, 3), (QList<qint64>{4, 4, 4}));

    Counter *seven = counter(QStringLiteral("seven"), Counter::Constant, {qint64(7)});
    seven->select(true);
    for (const int mode : {int(Counter::ReplaceNot), int(Counter::NoReplaceNot)}) {
        Counter *c = counter(QStringLiteral("c%1").arg(mode), mode, {qint64(7), qint64(7), qint64(7)});
        c->addNotCounter(seven);
        EXPECT_EQ(draw(c, 10), repeated(10, 7)) << "mode " << mode;
        EXPECT_LE(c->selectedCount(), 3);
    }

    // Equal values without repeats: every redraw repeats, the last draw stays.
    Counter *same = counter(QStringLiteral("same"), Counter::ReplaceNoRepeat, {qint64(5), qint64(5)});
    EXPECT_EQ(draw(same, 5), repeated(5, 5));

    // A counter whose select expression reads itself answers its current value.
    Counter *self = new Counter(QStringLiteral("self"));
    self->setSelectExpression(QStringLiteral("self.selectedvalue + 1"));
    self->setSelectionRate(0);
    self->select(false);
    self->select(false);
    SUCCEED();
}

TEST_F(CounterTest, RateAgainstTheScriptsCounters)
{
    Counter *trial = counter(QStringLiteral("trial"), Counter::Sequence, kOneTwoThree, Selector::RateUnset);
    Counter *block = counter(QStringLiteral("block"), Counter::Sequence, kOneTwoThree, Selector::RateBlock);
    Counter *once = counter(QStringLiteral("once"), Counter::Sequence, kOneTwoThree, Selector::RateExperiment);
    EXPECT_EQ(draw(trial, 3), (QList<qint64>{1, 1, 1}));
    EXPECT_EQ(draw(block, 2), (QList<qint64>{1, 1}));
    EXPECT_EQ(draw(once, 2), (QList<qint64>{1, 1}));
    script.advanceTrialCounter();
    EXPECT_EQ(draw(trial, 2), (QList<qint64>{2, 2}));
    EXPECT_EQ(draw(block, 1), (QList<qint64>{1}));
    script.advanceBlockCounter();
    EXPECT_EQ(draw(block, 2), (QList<qint64>{2, 2}));
    EXPECT_EQ(draw(once, 1), (QList<qint64>{1}));
    // A forced select picks anew whatever the rate.
    EXPECT_EQ(block->select(true)->toInteger(), 3);

    // No new selection while a data row is written, even at rate always.
    Counter *always = counter(QStringLiteral("always"), Counter::Sequence, kOneTwoThree);
    always->select(false);
    script.setRecordingData(true);
    ScriptValue value;
    always->getProperty(PROP_SELECTEDVALUE, value, -1);
    EXPECT_EQ(value.toInteger(), 1);
    EXPECT_EQ(draw(always, 2), (QList<qint64>{1, 1}));
    script.setRecordingData(false);
    EXPECT_EQ(draw(always, 1), (QList<qint64>{2}));
}

TEST_F(CounterTest, ResetIntervalCountsBlockChanges)
{
    Counter *c = counter(QStringLiteral("c"), Counter::Sequence, kOneTwoThree);
    c->setResetIntervalExpression(ScriptExpression(ScriptValue(qint64(1))));
    EXPECT_EQ(draw(c, 2), (QList<qint64>{1, 2}));  // the first touch only starts the count
    script.advanceBlockCounter();
    EXPECT_EQ(draw(c, 2), (QList<qint64>{1, 2}));
    script.advanceBlockCounter();
    script.advanceBlockCounter();  // untouched blocks count as one change
    EXPECT_EQ(draw(c, 1), (QList<qint64>{1}));

    Counter *two = counter(QStringLiteral("two"), Counter::Sequence, kOneTwoThree);
    two->setResetIntervalExpression(ScriptExpression(ScriptValue(qint64(2))));
    EXPECT_EQ(draw(two, 1), (QList<qint64>{1}));
    script.advanceBlockCounter();
    EXPECT_EQ(draw(two, 1), (QList<qint64>{2}));
    script.advanceBlockCounter();
    EXPECT_EQ(draw(two, 1), (QList<qint64>{1}));

    // Without one of its own the counter takes the defaults element's; a block rate under an
    // interval of 1 is spared.
    auto *defaults = new Defaults;
    defaults->setResetInterval(ScriptExpression(ScriptValue(qint64(1))));
    script.setDefaultsElement(defaults);
    Counter *inherits = counter(QStringLiteral("inherits"), Counter::Sequence, kOneTwoThree);
    EXPECT_EQ(inherits->resetInterval(), 1);
    Counter *perBlock = counter(QStringLiteral("perblock"), Counter::Sequence, kOneTwoThree, Selector::RateBlock);
    EXPECT_EQ(perBlock->resetInterval(), 0);
    Counter *never = counter(QStringLiteral("never"), Counter::Sequence, kOneTwoThree);
    script.setDefaultsElement(nullptr);
    EXPECT_EQ(never->resetInterval(), 0);
}

TEST_F(CounterTest, ValidationMessages)
{
    Counter *a = counter(QStringLiteral("a"), Counter::Linked, {});
    Counter *b = counter(QStringLiteral("b"), Counter::Linked, {});
    a->setFollowedSelector(b);
    b->setFollowedSelector(a);
    a->validate();
    b->validate();
    for (const Counter *c : {a, b}) {
        ASSERT_EQ(c->notifications().size(), 1) << qPrintable(c->name());
        EXPECT_EQ(c->notifications().first()->text(),
                  QStringLiteral("Can not link to an element that links back to this element."));
        EXPECT_EQ(c->notifications().first()->attributeName(), QStringLiteral("select"));
    }

    // A cycle that does not pass through the counter ends the walk without a message.
    Counter *outside = counter(QStringLiteral("outside"), Counter::Current, {});
    Counter *x = counter(QStringLiteral("x"), Counter::Next, {});
    Counter *y = counter(QStringLiteral("y"), Counter::Next, {});
    outside->setFollowedSelector(x);
    x->setFollowedSelector(y);
    y->setFollowedSelector(x);
    outside->validate();
    EXPECT_TRUE(outside->notifications().isEmpty());

    Counter *sequence = counter(QStringLiteral("seq"), Counter::Sequence, kOneTwoThree);
    sequence->setAllowRepeats(false);
    sequence->validate();
    ASSERT_EQ(sequence->notifications().size(), 1);
    EXPECT_EQ(sequence->notifications().first()->attributeName(), QStringLiteral("allowrepeats"));
    EXPECT_TRUE(sequence->notifications().first()->text().contains(QLatin1String("'sequence'")));

    Counter *invalid = counter(QStringLiteral("invalid"), Counter::NoReplace, kOneTwoThree);
    invalid->setSelectionMode(17);
    EXPECT_EQ(messages(invalid), QStringList{QStringLiteral("Invalid selection mode.")});
    EXPECT_EQ(invalid->selectionMode(), 17);
    const ScriptValue before = invalid->selectedValue();
    invalid->select(true);
    EXPECT_TRUE(invalid->selectedValue().equals(before));  // selections leave the value alone
}

TEST(RandomGenerator, SeedBaseRepeatsAndEmptyRanges)
{
    auto sequenceOf = [](RandomGenerator &g) {
        QList<int> values;
        for (int i = 0; i < 16; ++i)
            values << g.draw15();
        return values;
    };
    RandomGenerator::setSeedBaseForTesting(99);
    RandomGenerator first;
    RandomGenerator second;
    const QList<int> a = sequenceOf(first);
    const QList<int> b = sequenceOf(second);
    RandomGenerator::setSeedBaseForTesting(99);
    RandomGenerator again;
    EXPECT_EQ(sequenceOf(again), a);
    EXPECT_NE(a, b) << "two generators are seeded independently";
    RandomGenerator::clearSeedBaseForTesting();

    for (const int v : a) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
    // An empty range answers 0 and leaves the engine as it was.
    RandomGenerator::setSeedBaseForTesting(5);
    RandomGenerator drawn;
    RandomGenerator::setSeedBaseForTesting(5);
    RandomGenerator untouched;
    EXPECT_EQ(untouched.uniformBelow(0), 0u);
    EXPECT_EQ(untouched.uniformBelow(-3), 0u);
    EXPECT_EQ(untouched(), drawn());
    for (int i = 0; i < 100; ++i)
        EXPECT_LT(drawn.uniformBelow(3), 3u);
    RandomGenerator::clearSeedBaseForTesting();
}

} // namespace
