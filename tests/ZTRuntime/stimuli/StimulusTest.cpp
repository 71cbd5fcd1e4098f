// The stimulus base: items and the pool of the owned item counter, selection through /select,
// properties, member functions and the onset record, on stimuli parsed from attribute text in a
// real Script.
#include "support/ItemStimulus.h"

#include "flow/Counter.h"
#include "flow/Item.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QList>
#include <QStringList>

using namespace zentrel;

namespace {

// Each test gets a fresh fixture and so a fresh script, which lets names such as "s" recur from
// test to test. Stimuli are made with plain new and not deleted here, so tests hold borrowed
// pointers.
class StimulusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed seed base is set before a test body creates a stimulus, so random selection
        // repeats from run to run. TearDown clears it so that it does not carry over into other
        // tests of the same process.
        RandomGenerator::setSeedBaseForTesting(99);
        script.setBuilding(true);
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    // A stimulus of the script with its attribute body applied as the build does.
    ItemStimulus *stimulus(const QString &name, const QString &body)
    {
        auto *s = new ItemStimulus(name);
        // An empty body skips the attribute text but still goes through parse(), which is how a
        // stimulus without items is made.
        if (!body.isEmpty())
            s->parseAttributeText(body, 0, body.size());
        s->parse();
        return s;
    }

    // The values of the stimulus's own counter, in pool order.
    static QList<qint64> pool(const Stimulus *s)
    {
        // Reads ownCounter(), not itemCounter(). The two can differ once /select names another
        // element, and the pointer is not checked, so pass a stimulus that has a counter of its
        // own.
        QList<qint64> values;
        for (int i = 0; i < s->ownCounter()->itemCount(); ++i)
            values << s->ownCounter()->itemValue(i).toInteger();
        return values;
    }

    static QStringList texts(const Stimulus *s)
    {
        // item() takes a 0-based index, unlike the 1-based positions of the script functions. The
        // texts come back evaluated: an item "<%1 + 2%>" is listed as "3".
        QStringList all;
        for (int i = 0; i < s->itemCount(); ++i) {
            QString text;
            s->item(i, text);
            all << text;
        }
        return all;
    }

    static QString messages(const PropertyBag *element)
    {
        // Without notifications the join gives an empty string, which tests compare with QString()
        // to assert that parsing raised no complaint.
        QStringList all;
        for (const NotificationRef &n : element->notifications())
            all << n->text();
        return all.join(QLatin1Char('\n'));
    }

    // One trial: prepare, read the item number, unprepare.
    int presentOnce(Stimulus *s)
    {
        // The trial advances first so that the selection belongs to a new trial, and the number is
        // read while the stimulus is still prepared. Without the closing unprepare the next
        // prepare would keep the old item.
        script.advanceTrialCounter();
        s->prepare();
        const int number = s->currentItemNumber();
        s->unprepare();
        return number;
    }

    static int call(Stimulus *s, int function, QList<ScriptValue> arguments, ScriptValue *result = nullptr)
    {
        // The result starts at -7, a value no test expects, so a function that leaves its result
        // untouched is told apart from one that writes 0.
        ScriptValue out(qint64(-7));
        const int code = s->callFunction(function, arguments, out);
        if (result)
            *result = out;
        return code;
    }

    static ScriptValue property(Stimulus *s, int id, int index = -1)
    {
        // A failed read is reported as a non-fatal failure and the default value is returned, so
        // the calling test goes on. Index -1 stands for a property written without an index.
        ScriptValue value;
        EXPECT_TRUE(s->getProperty(id, value, index));
        return value;
    }

    Script script;
};

// Tests append further attributes to this text, and each addition starts with a blank to keep the
// attributes apart.
const QString kThree = QStringLiteral("/items = (\"a\", \"b\", \"c\")");

} // namespace

// Each case starts from a new stimulus with the items a, b, c. After each step the pool must read
// 1 to the item count without gaps: removing item 2 of four leaves 1, 2, 3 and not 1, 3, 4.
TEST_F(StimulusTest, ItemChangesKeepThePoolNumberedOneToCount)
{
    struct Step {
        int function;   // FUNC_INSERTITEM, FUNC_REMOVEITEM or FUNC_APPENDITEM
        // Append takes no position, so its row holds a 0 that is not passed on.
        int position;   // 1-based
        // 0 is success and 105 a position out of range. With three items insert accepts 1 to 4,
        // since 4 appends, while remove accepts 1 to 3.
        int code;
        QList<qint64> pool;
        QStringList texts;
    };
    const QString x = QStringLiteral("x");
    const struct {
        const char *name;
        // Steps build on one another. In "remove the first and the last", removing 1 leaves b, c,
        // so the last item is then at position 2 and removing it leaves b.
        QList<Step> steps;
    } cases[] = {
        {"insert at 2, then remove it",
         {{FUNC_INSERTITEM, 2, 0, {1, 2, 3, 4}, {"a", "x", "b", "c"}},
          {FUNC_REMOVEITEM, 2, 0, {1, 2, 3}, {"a", "b", "c"}}}},
        {"insert at count + 1 appends", {{FUNC_INSERTITEM, 4, 0, {1, 2, 3, 4}, {"a", "b", "c", "x"}}}},
        {"insert at the front", {{FUNC_INSERTITEM, 1, 0, {1, 2, 3, 4}, {"x", "a", "b", "c"}}}},
        {"insert at 0 and past the end change nothing",
         {{FUNC_INSERTITEM, 0, 105, {1, 2, 3}, {"a", "b", "c"}},
          {FUNC_INSERTITEM, 5, 105, {1, 2, 3}, {"a", "b", "c"}}}},
        {"remove the first and the last",
         {{FUNC_REMOVEITEM, 1, 0, {1, 2}, {"b", "c"}}, {FUNC_REMOVEITEM, 2, 0, {1}, {"b"}}}},
        {"remove out of range", {{FUNC_REMOVEITEM, 4, 105, {1, 2, 3}, {"a", "b", "c"}},
                                 {FUNC_REMOVEITEM, 0, 105, {1, 2, 3}, {"a", "b", "c"}}}},
        {"append", {{FUNC_APPENDITEM, 0, 0, {1, 2, 3, 4}, {"a", "b", "c", "x"}}}},
    };
    // The stimuli of all cases live in one script, so the running number gives them distinct
    // names: s1, s2 and so on.
    int n = 0;
    for (const auto &c : cases) {
        ItemStimulus *s = stimulus(QStringLiteral("s%1").arg(++n), kThree);
        ASSERT_EQ(pool(s), (QList<qint64>{1, 2, 3})) << c.name;
        for (const Step &step : c.steps) {
            QList<ScriptValue> arguments;
            // The argument order is text first, then position: insert passes (x, position), remove
            // passes (position) and append passes (x).
            if (step.function != FUNC_REMOVEITEM)
                arguments << ScriptValue(x);
            if (step.function != FUNC_APPENDITEM)
                arguments << ScriptValue(qint64(step.position));
            ScriptValue result;
            EXPECT_EQ(call(s, step.function, arguments, &result), step.code) << c.name;
            // Holds for the failing steps too: the result is overwritten with 0 even when the code
            // is 105, so callers must look at the code to detect failure.
            EXPECT_EQ(result.toInteger(), 0) << c.name;
            EXPECT_EQ(pool(s), step.pool) << c.name;
            EXPECT_EQ(texts(s), step.texts) << c.name;
        }
        // The cases do not mix success and failure, so the first step's code speaks for the whole
        // case. For rejected changes the flag is left unchecked.
        if (c.steps.first().code == 0)
            EXPECT_TRUE(s->itemList()->isChanged()) << c.name;
    }
}

// The table separates two kinds of refusal: 102 for a wrong number of arguments and 105 for an
// item position outside 1 to 3. resetselection accepts surplus arguments, and select without
// arguments gives 90.
TEST_F(StimulusTest, MemberFunctionCodes)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree);
    const ScriptValue t(QStringLiteral("t"));
    const struct {
        int function;
        QList<ScriptValue> arguments;
        int code;
    } cases[] = {
        {FUNC_APPENDITEM, {}, 102},
        {FUNC_APPENDITEM, {t, t}, 102},
        {FUNC_INSERTITEM, {t}, 102},
        {FUNC_ITEM, {}, 102},
        {FUNC_ITEM, {qint64(0)}, 105},
        {FUNC_ITEM, {qint64(4)}, 105},
        {FUNC_REMOVEITEM, {}, 102},
        {FUNC_SETITEM, {t}, 102},
        {FUNC_SETITEM, {t, qint64(0)}, 105},
        {FUNC_SETITEM, {t, qint64(4)}, 105},
        {FUNC_RESETSELECTION, {t, t, t}, 0},
        {FUNC_SELECT, {}, 90},
    };
    for (const auto &c : cases) {
        ScriptValue result;
        EXPECT_EQ(call(s, c.function, c.arguments, &result), c.code) << c.function;
        // The rows share one stimulus, so each call must leave the items alone. Had an append gone
        // through, position 4 would be in range and the later rows expecting 105 would fail.
        EXPECT_EQ(texts(s), (QStringList{"a", "b", "c"})) << c.function;
    }
    ScriptValue result;
    EXPECT_EQ(call(s, FUNC_ITEM, {qint64(2)}, &result), 0);
    EXPECT_EQ(result.toString(), QStringLiteral("b"));
    // setitem replaces the text without the changed flag and leaves the pool.
    EXPECT_EQ(call(s, FUNC_SETITEM, {t, qint64(3)}), 0);
    EXPECT_EQ(texts(s), (QStringList{"a", "b", "t"}));
    EXPECT_FALSE(s->itemList()->isChanged());
    EXPECT_EQ(pool(s), (QList<qint64>{1, 2, 3}));
    // clearitems takes any count and empties the texts and the pool.
    EXPECT_EQ(call(s, FUNC_CLEARITEMS, {t}), 0);
    EXPECT_EQ(s->itemCount(), 0);
    EXPECT_EQ(pool(s), QList<qint64>());
}

TEST_F(StimulusTest, OnsetsAndTimestampsByIndex)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree);
    EXPECT_EQ(property(s, PROP_STIMULUSONSET).toInteger(), -1);  // nothing recorded
    s->prepare();
    // Three onsets are recorded within one preparation, so the record is a list in recording order
    // and not a single value.
    for (const qint64 onset : {10, 20, 30})
        s->recordOnset(onset);
    const struct {
        // Without an index the first onset is read, 1 to 3 pick by position, and 0 reads the last
        // one. Positions past the end, such as 4, and other negative ones, such as -5, read -1.
        int index;  // as the expression supplies it: -1 none, else 1-based
        qint64 onset;
    } cases[] = {{-1, 10}, {1, 10}, {2, 20}, {3, 30}, {0, 30}, {4, -1}, {-5, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(property(s, PROP_STIMULUSONSET, c.index).toInteger(), c.onset) << c.index;
        // The timestamp's value is not predictable here, so the check is that one exists exactly
        // where an onset does.
        EXPECT_EQ(property(s, PROP_TIMESTAMP, c.index).toInteger() == -1, c.onset == -1) << c.index;
    }
    // The record holds until the next preparation.
    s->unprepare();
    // The method counts differently from the property: its -1 means the last onset, 30, as the
    // property's index 0 does, whereas the property's -1 means no index and gives 10.
    EXPECT_EQ(s->stimulusOnset(-1), 30);
    s->prepare();
    EXPECT_EQ(s->stimulusOnset(-1), -1);
}

TEST_F(StimulusTest, PreparationSelectsOncePerPresentation)
{
    // Sequence selection makes the picks predictable: 1, 2, 3 and then 1 again. A pick too many or
    // too few shows at once as a wrong number.
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree + QStringLiteral(" /select = sequence"));
    EXPECT_EQ(presentOnce(s), 1);
    EXPECT_EQ(presentOnce(s), 2);

    // A second prepare without unprepare changes nothing.
    script.advanceTrialCounter();
    ASSERT_TRUE(s->prepare());
    EXPECT_EQ(s->currentItemNumber(), 3);
    // The trial moves on, so a new selection would be due and would wrap to 1. The number stays 3
    // because the stimulus is still prepared.
    script.advanceTrialCounter();
    ASSERT_TRUE(s->prepare());
    EXPECT_EQ(s->currentItemNumber(), 3);

    // Writing currentitemnumber changes the shown item until the next prepare; 0 is the first.
    for (const auto &[number, text] : {std::pair<int, const char *>{2, "b"}, {0, "a"}}) {
        // Item numbers are 1-based, so 2 shows "b"; 0 is accepted as well and shows "a". Both item
        // and currentitem follow the written number without a new prepare.
        ASSERT_TRUE(s->setProperty(PROP_CURRENTITEMNUMBER, ScriptValue(qint64(number)), -1));
        EXPECT_EQ(property(s, PROP_ITEM).toString(), QLatin1String(text));
        EXPECT_EQ(property(s, PROP_CURRENTITEM).toString(), QLatin1String(text));
    }
    s->unprepare();
    // The sequence has handed out 1, 2 and 3, so the next pick wraps to 1.
    EXPECT_EQ(presentOnce(s), 1);

    // A skipped stimulus is not prepared and not staged.
    s->setProperty(PROP_SKIP, ScriptValue(qint64(1)), -1);
    // prepare() reports success for a skipped stimulus, so its return value does not tell whether
    // anything was prepared; isPrepared() does.
    EXPECT_TRUE(s->prepare());
    EXPECT_FALSE(s->isPrepared());
    s->stage();
    EXPECT_FALSE(s->isPresented());
}

TEST_F(StimulusTest, DefaultsShowEveryItemOnceInRandomOrder)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree);
    // Four passes of three draws show that the pool refills after each third draw: no item repeats
    // within a pass. The numbers are sorted because the order inside a pass is random.
    for (int pass = 0; pass < 4; ++pass) {
        QList<int> shown;
        for (int i = 0; i < 3; ++i)
            shown << presentOnce(s);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (QList<int>{1, 2, 3})) << pass;
    }
}

TEST_F(StimulusTest, WithoutItems)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), QString());
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(s->itemCount(), 0);
    // currentItem() returns false and leaves the caller's string as it was, which the preset text
    // makes visible.
    EXPECT_FALSE(s->currentItem(text));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    EXPECT_EQ(call(s, FUNC_ITEM, {qint64(1)}), 105);
    EXPECT_TRUE(s->prepare());
    // Preparation succeeds and the number is 1 although no item 1 exists, so a current item number
    // is no proof that there is an item. Reading the item property then succeeds with an empty
    // string.
    EXPECT_EQ(s->currentItemNumber(), 1);
    EXPECT_EQ(property(s, PROP_ITEM, 1).toString(), QString());
}

TEST_F(StimulusTest, SelectNamingAnotherStimulusSharesItsCounter)
{
    ItemStimulus *first = stimulus(QStringLiteral("first"), kThree);
    ItemStimulus *second = stimulus(QStringLiteral("second"),
                                    QStringLiteral("/items = (\"x\", \"y\", \"z\") /select = first"));
    // Both must return the same counter object, not equal copies. The rest of the test depends on
    // it, hence the assertion that stops here.
    ASSERT_EQ(second->itemCounter(), first->itemCounter());
    // Six trials cover two rounds of the three items. Both stimuli prepare within one trial, so
    // the shared counter has to pick once for the trial and not once per stimulus. Both are
    // unprepared before the next trial so that the next prepare selects again.
    for (int trial = 0; trial < 6; ++trial) {
        script.advanceTrialCounter();
        first->prepare();
        second->prepare();
        EXPECT_EQ(second->currentItemNumber(), first->currentItemNumber()) << trial;
        first->unprepare();
        second->unprepare();
    }
    // An item change on either stimulus adjusts the one shared counter.
    EXPECT_EQ(call(second, FUNC_APPENDITEM, {ScriptValue(QStringLiteral("w"))}), 0);
    // The count follows changes from either side: 3 plus the append on second gives 4, and the
    // removal on first brings it back to 3. It then matches neither list, as first has 2 texts and
    // second has 4.
    EXPECT_EQ(first->itemCounter()->itemCount(), 4);
    EXPECT_EQ(call(first, FUNC_REMOVEITEM, {qint64(1)}), 0);
    EXPECT_EQ(first->itemCounter()->itemCount(), 3);
}

TEST_F(StimulusTest, SelectForms)
{
    // The counter has to exist before the loop, because the row "picker" finds it by name when the
    // stimulus is parsed.
    auto *named = new Counter(QStringLiteral("picker"));
    named->setSelectionMode(Counter::Sequence);
    named->setItemRange(1, 3);
    const struct {
        // A list after the mode gives the pool in its written order, ranges expanded: (3, 1-2)
        // becomes 3, 1, 2 and wraps to 3 on the fourth trial. A plain number or expression yields
        // the same item each time: 1+2 gives 3.
        const char *select;
        QList<int> numbers;  // over four trials
    } cases[] = {
        {"sequence", {1, 2, 3, 1}},
        {"serial", {1, 2, 3, 1}},
        {"sequence (3, 1-2)", {3, 1, 2, 3}},
        {"2", {2, 2, 2, 2}},
        {"picker", {1, 2, 3, 1}},
        // The selection expression is one word: blanks end it.
        {"1+2", {3, 3, 3, 3}},
    };
    int n = 0;
    for (const auto &c : cases) {
        ItemStimulus *s = stimulus(QStringLiteral("s%1").arg(++n),
                                   kThree + QStringLiteral(" /select = ") + QLatin1String(c.select));
        QList<int> numbers;
        for (int i = 0; i < 4; ++i)
            numbers << presentOnce(s);
        EXPECT_EQ(numbers, c.numbers) << c.select;
        EXPECT_EQ(messages(s), QString()) << c.select;
        // Puts the named counter back to its start after each row, so the "picker" row begins at 1
        // wherever it stands in the table.
        named->resetSelection();
    }
}

TEST_F(StimulusTest, AttributeFailures)
{
    const struct {
        const char *body;
        const char *message;
    } cases[] = {
        {"/items = nosuch", "Could not locate item 'nosuch'."},
        {"/items = (\"a\", \"b\"", "Missing ')'"},
        {"/resetinterval = -1", "-1 is invalid."},
        {"/selectionrate = often", "'often' is not a valid setting."},
        {"/select = next(nosuch)", "Could not locate element 'nosuch'."},
        {"/select = next nosuch", "Missing '('"},
    };
    int n = 0;
    for (const auto &c : cases) {
        ItemStimulus *s = stimulus(QStringLiteral("f%1").arg(++n), QLatin1String(c.body));
        // The failure is read from the stimulus's own notifications. contains() is used so that a
        // message may carry further text around the expected part.
        EXPECT_TRUE(messages(s).contains(QLatin1String(c.message))) << c.body << "\n" << qPrintable(messages(s));
    }
}

TEST_F(StimulusTest, SelectionRateAndResetIntervalReachTheCounter)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree + QStringLiteral(" /selectionrate = block /resetinterval = 4"));
    EXPECT_EQ(s->itemCounter()->selectionRate(), Selector::RateBlock);
    EXPECT_EQ(property(s, PROP_RESETINTERVAL).toInteger(), 4);
    // Within one block the item stays.
    const int first = presentOnce(s);
    // presentOnce advances the trial but not the block, so the second presentation must keep the
    // first pick, whichever random item that was. nextvalue reports the same number while the
    // block lasts.
    EXPECT_EQ(presentOnce(s), first);
    EXPECT_EQ(property(s, PROP_NEXTVALUE).toInteger(), first);
}

TEST_F(StimulusTest, SharedItemElementTellsTheStimulus)
{
    // The list is created first because /items = words looks it up by name during parsing.
    auto *list = new Item(QStringLiteral("words"));
    for (const char *text : {"one", "two", "three"})
        list->appendItem(QLatin1String(text));
    ItemStimulus *s = stimulus(QStringLiteral("s"), QStringLiteral("/items = words"));
    // The stimulus refers to the list object itself, so changes made directly on the list reach
    // it, and its own counter has to be adjusted from there.
    EXPECT_EQ(s->itemList(), list);
    EXPECT_EQ(pool(s), (QList<qint64>{1, 2, 3}));
    // removeItem is 0-based, so this drops "one". The pool becomes 1, 2 and not 2, 3, because the
    // remaining items move up and are renumbered.
    list->removeItem(0);
    EXPECT_EQ(pool(s), (QList<qint64>{1, 2}));
    list->appendItem(QStringLiteral("four"));
    EXPECT_EQ(pool(s), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(texts(s), (QStringList{"two", "three", "four"}));
    list->clearItems();
    EXPECT_EQ(s->itemCount(), 0);
    EXPECT_EQ(pool(s), QList<qint64>());
}

TEST_F(StimulusTest, ItemPropertiesAndInlineExpressions)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), QStringLiteral("/items = (\"a\", \"<%1 + 2%>\")"));
    EXPECT_EQ(property(s, PROP_ITEM, 2).toString(), QStringLiteral("3"));
    // Reading past the end succeeds with an empty string, whereas writing past the end is refused
    // further down.
    EXPECT_EQ(property(s, PROP_ITEMS, 3).toString(), QString());
    EXPECT_EQ(property(s, PROP_ITEMCOUNT).toInteger(), 2);

    // Writing item without an index appends and marks the list changed; with an index it
    // replaces; past the end it fails.
    EXPECT_TRUE(s->setProperty(PROP_ITEM, ScriptValue(QStringLiteral("c")), -1));
    EXPECT_TRUE(s->itemList()->isChanged());
    EXPECT_TRUE(s->setProperty(PROP_ITEM, ScriptValue(QStringLiteral("A")), 1));
    EXPECT_FALSE(s->setProperty(PROP_ITEM, ScriptValue(QStringLiteral("z")), 4));
    EXPECT_EQ(texts(s), (QStringList{"A", "3", "c"}));
    EXPECT_EQ(pool(s), (QList<qint64>{1, 2, 3}));

    PropertyValueList values;
    s->collectPropertyValues(values);
    const QString name = s->qualifiedName();
    auto valueOf = [&values](const QString &key) {
        for (const auto &entry : values) {
            if (entry.first == key)
                return entry.second;
        }
        return QStringLiteral("<none>");
    };
    // Items are collected under the stimulus's name with a 1-based number, both directly (.2) and
    // through .item (.3). The value is the evaluated text, 3, not the expression.
    EXPECT_EQ(valueOf(name + QStringLiteral(".2")), QStringLiteral("3"));
    EXPECT_EQ(valueOf(name + QStringLiteral(".item.3")), QStringLiteral("c"));
}

TEST_F(StimulusTest, OwnedCounterIsUnregisteredAndNamedAfterTheStimulus)
{
    ItemStimulus *s = stimulus(QStringLiteral("pic"), kThree);
    // Stops the test on a null counter, as the following lines dereference it.
    ASSERT_NE(s->ownCounter(), nullptr);
    EXPECT_TRUE(s->ownCounter()->isOwned());
    EXPECT_EQ(s->ownCounter()->name(), qualifiedItemName(s, QStringLiteral("counter")));
    EXPECT_TRUE(s->itemList()->isOwned());
}

TEST_F(StimulusTest, OnPrepareRunsOncePerPreparation)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree + QStringLiteral(" /onprepare = [erase = erase + 2]"));
    EXPECT_EQ(messages(s), QString()) << qPrintable(messages(s));
    EXPECT_EQ(s->eraseSetting(), -1);
    s->prepare();
    // Still prepared, so the expression must not run again: erase goes from -1 to 1 on the first
    // prepare and would be 3 after a second run. It reaches 3 only after unprepare and a new
    // prepare.
    s->prepare();
    EXPECT_EQ(s->eraseSetting(), 1);
    s->unprepare();
    s->prepare();
    EXPECT_EQ(s->eraseSetting(), 3);
}

TEST_F(StimulusTest, PresentEachItemRunsUntilTheItemsAreShown)
{
    ItemStimulus *s = stimulus(QStringLiteral("s"), kThree);
    EXPECT_TRUE(s->presentEachItem(1));
    ItemStimulus *none = stimulus(QStringLiteral("none"), QString());
    // With no items to show the call must still come back with true.
    EXPECT_TRUE(none->presentEachItem(1));
}
