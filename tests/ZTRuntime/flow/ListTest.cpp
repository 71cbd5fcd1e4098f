// Lists built by the loader from small scripts: the draws with and without replacement and their
// relaxations, the pool built from /poolsize and /itemprobabilities with its messages, sequence
// and expression selection, the recursion guard, reads while a data row is written, and the
// properties and member functions.
#include "flow/List.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"

#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <cmath>

using namespace zentrel;

namespace {

// Lists are built from script text, fetched with listOf and then driven mostly by reading their
// next value, since such a read is what makes a list select. The fixture fixes the random seed
// before the test body builds its script, so that the random draws repeat from run to run. Most
// scripts set the selection rate to "always", because at a slower rate repeated reads return the
// same value. The helpers turn draws, pool entries, items and messages into string lists that can
// be compared whole.
class ListTest : public ::testing::Test
{
protected:
    // The seed has to be in place before a script is built. SetUp runs ahead of the test body, so
    // every BuiltScript made there comes after it.
    void SetUp() override { RandomGenerator::setSeedBaseForTesting(20261216); }
    // The seed base is not held by the fixture object, so it must be cleared here or it would
    // carry over into later tests of the same process.
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }
};

// The lookup also covers counters, so the cast gives null when the name belongs to something other
// than a List. Tests that dereference the result without a check rely on the script having defined
// the list.
List *listOf(BuiltScript &built, const char *name)
{
    return dynamic_cast<List *>(built.script.findListOrCounter(QString::fromLatin1(name), false));
}

// Reading a property is not always free of side effects: PROP_NEXTVALUE can draw an item and move
// the list on. The index matters for properties with several entries, such as PROP_ITEMS, and -1
// stands for none.
ScriptValue property(List *list, int id, int index = -1)
{
    ScriptValue value;
    EXPECT_TRUE(list->getProperty(id, value, index));
    return value;
}

// One read is one chance to select, so with the rate "always" this makes count draws in order.
// Values are compared as text, so the number 1 and the string "1" look alike here.
QStringList nextValues(List *list, int count)
{
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << property(list, PROP_NEXTVALUE).toString();
    return values;
}

// The entries come in stored order with every copy listed, so a comparison checks both the number
// of copies and their arrangement. It reads the pool without drawing from it.
QStringList poolOf(List *list)
{
    QStringList entries;
    for (int i = 0; i < list->poolEntryCount(); ++i)
        entries << list->poolValue(i).toString();
    return entries;
}

// These are the items as the list holds them now, which can differ from the script after the
// member functions have changed them, and from the pool, where an item may have several copies.
QStringList itemsOf(List *list)
{
    QStringList items;
    for (int i = 0; i < list->itemCount(); ++i)
        items << list->itemValue(i).toString();
    return items;
}

// Takes in messages of every type recorded since the build began or since the recorder was last
// cleared, so those of the build and of later selections are counted together.
QStringList messagesOf(const BuiltScript &built)
{
    QStringList texts;
    for (const NotificationRef &n : built.recorder.all())
        texts << n->text();
    return texts;
}

} // namespace

TEST_F(ListTest, RandomWithoutReplacementGivesAPermutationInEveryPass)
{
    BuiltScript built("<list l>\n/items = (1, 2, 3)\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *list = listOf(built, "l");
    ASSERT_NE(list, nullptr);
    const QStringList drawn = nextValues(list, 12);
    for (int pass = 0; pass < 4; ++pass) {
        // Twelve draws from three items are four passes. Three draws whose set equals {1, 2, 3}
        // cannot contain a repeat, so the set comparison is enough to prove a permutation while
        // leaving its order open.
        const QStringList part = drawn.mid(pass * 3, 3);
        EXPECT_EQ(QSet<QString>(part.cbegin(), part.cend()), QSet<QString>({"1", "2", "3"})) << pass;
    }
}

TEST_F(ListTest, TheTestSeedRepeatsEveryDrawOfABuild)
{
    // One list draws without replacement and the other with it, so both ways of drawing are
    // covered. Sixteen draws from eight items take the first list through two passes, including
    // the restart of its pool.
    const char *text = "<list a>\n/items = (1, 2, 3, 4, 5, 6, 7, 8)\n/selectionrate = always\n</list>\n"
                       "<list b>\n/items = (1, 2, 3, 4, 5, 6, 7, 8)\n/replace = true\n/selectionrate = always\n</list>\n";
    QStringList first;
    QStringList second;
    {
        RandomGenerator::setSeedBaseForTesting(7);
        BuiltScript built(text);
        first = nextValues(listOf(built, "a"), 16) + nextValues(listOf(built, "b"), 16);
    }
    {
        // The seed base is set again before the second build so that both builds start from the
        // same state.
        RandomGenerator::setSeedBaseForTesting(7);
        BuiltScript built(text);
        second = nextValues(listOf(built, "a"), 16) + nextValues(listOf(built, "b"), 16);
    }
    EXPECT_EQ(first, second);
    // Each list has a generator of its own: the two lists do not draw in step.
    EXPECT_NE(first.mid(0, 8), first.mid(16, 8));
}

TEST_F(ListTest, SequenceWrapsAndStartsAgainAfterResetSelection)
{
    BuiltScript built("<list s>\n/items = (\"a\", \"b\", \"c\")\n/selectionmode = sequence\n"
                      "/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *list = listOf(built, "s");
    // The fourth draw wraps to the first item, which leaves "a" as the current one. Without the
    // reset below, the next draw would give "b".
    EXPECT_EQ(nextValues(list, 4), QStringList({"a", "b", "c", "a"}));
    QList<ScriptValue> none;
    ScriptValue result;
    EXPECT_EQ(list->callFunction(FUNC_RESETSELECTION, none, result), 0);
    // Indexes count from 1, so 0 means that nothing is selected.
    EXPECT_EQ(property(list, PROP_CURRENTINDEX).toInteger(), 0);
    EXPECT_EQ(nextValues(list, 2), QStringList({"a", "b"}));
}

TEST_F(ListTest, EmptyListsAndPoolsWithoutItems)
{
    BuiltScript built("<list empty>\n/selectionrate = always\n</list>\n"
                      "<list four>\n/poolsize = 4\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *empty = listOf(built, "empty");
    // Drawing from a list with neither items nor a pool gives an empty value and leaves the index
    // at 0, so nothing counts as selected.
    EXPECT_TRUE(property(empty, PROP_NEXTVALUE).isEmpty());
    EXPECT_EQ(property(empty, PROP_CURRENTINDEX).toInteger(), 0);
    EXPECT_EQ(property(empty, PROP_UNSELECTEDCOUNT).toInteger(), 0);
    List *four = listOf(built, "four");
    // A pool size without items still makes a pool, with four empty entries.
    EXPECT_EQ(poolOf(four), QStringList({"", "", "", ""}));
    EXPECT_TRUE(property(four, PROP_NEXTVALUE).isEmpty());
    // Drawing an empty entry is a real selection and is counted. The empty result alone therefore
    // does not tell this case from the list without a pool, but the count does.
    EXPECT_EQ(property(four, PROP_SELECTEDCOUNT).toInteger(), 1);
}

TEST_F(ListTest, PoolsFollowPoolSizeAndDistribution)
{
    struct Case {
        const char *attributes;
        QStringList pool;
        QString warning;  // empty: no message at all
    };
    // The two places take the requested size and the size reached after rounding, in that order.
    const QString adjusted = QStringLiteral(
        "In order to more precisely satisfy the probabilities specified in /itemsprobabilities, the size of the "
        "selection pool was adjusted from %1 to %2.");
    // Each item gets the pool size times its probability, rounded to whole copies. For three items
    // "normal" gives 1/4, 1/2 and 1/4, so a size of 8 becomes 2, 4 and 2. A size of 10 in equal
    // shares gives 3.33, so 3 copies each and 9 in all; a size of 2 gives 0.67, so 1 each and 3 in
    // all. The warning appears when the total differs from the request. Sequence mode goes round
    // the items instead of grouping the copies.
    const Case cases[] = {
        {"/poolsize = 8\n/itemprobabilities = normal", {"a", "a", "b", "b", "b", "b", "c", "c"}, {}},
        {"/poolsize = 10", {"a", "a", "a", "b", "b", "b", "c", "c", "c"}, adjusted.arg(10).arg(9)},
        {"/poolsize = 10\n/itemprobabilities = uniform", {"a", "a", "a", "b", "b", "b", "c", "c", "c"},
         adjusted.arg(10).arg(9)},
        {"/poolsize = 4\n/itemprobabilities = (0.5, 0.25, 0.25)", {"a", "a", "b", "c"}, {}},
        // nint(5 x 0.5) = 3 copies of a (halves upward), 1 each of b and c.
        {"/poolsize = 5\n/itemprobabilities = (0.5, 0.25, 0.25)", {"a", "a", "a", "b", "c"}, {}},
        {"/poolsize = 6\n/selectionmode = sequence", {"a", "b", "c", "a", "b", "c"}, {}},
        {"/poolsize = 2", {"a", "b", "c"}, adjusted.arg(2).arg(3)},
        {"", {"a", "b", "c"}, {}},
    };
    for (const Case &c : cases) {
        const QByteArray text =
            QStringLiteral("<list p>\n/items = (\"a\", \"b\", \"c\")\n%1\n</list>\n").arg(QLatin1String(c.attributes)).toUtf8();
        // The script's bytes are kept in a named variable, because constData() points into them
        // and would dangle after a temporary.
        BuiltScript built(text.constData());
        EXPECT_TRUE(built.built) << c.attributes;
        EXPECT_EQ(poolOf(listOf(built, "p")), c.pool) << c.attributes;
        const QStringList warnings = built.texts(NotificationType::ScriptWarning);
        // An empty warning in the table means that the list of warnings must be empty too, so an
        // unexpected adjustment fails the row.
        EXPECT_EQ(warnings, c.warning.isEmpty() ? QStringList() : QStringList({c.warning})) << c.attributes;
    }
}

TEST_F(ListTest, NormalWeightsHoldForManySources)
{
    // Beyond about 1025 sources 2^(S - 1) no longer fits a double: the weights must still give a
    // pool that peaks in the middle and sums close to the pool size.
    BuiltScript built("<list big>\n/items = (1-1200)\n/poolsize = 12000\n/itemprobabilities = normal\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *list = listOf(built, "big");
    // Each weight is rounded on its own, so the pool need not hold exactly 12000 entries, and the
    // test allows a thousand either way.
    ASSERT_GT(list->poolEntryCount(), 11000);
    ASSERT_LT(list->poolEntryCount(), 13000);
    QHash<QString, int> copies;
    for (const QString &entry : poolOf(list))
        ++copies[entry];
    // The weight of the first item is 1 / 2^1199, which rounds to no copies even in a pool of
    // 12000.
    EXPECT_EQ(copies.value(QStringLiteral("1")), 0);
    // The middle item's weight is about 0.023, or some 276 copies. Equal shares would give only
    // 10, so the limit of 100 tells a real peak from a flat pool.
    EXPECT_GT(copies.value(QStringLiteral("600")), 100);
}

TEST_F(ListTest, ProbabilityErrorsKeepThePoolDirtyAndRepeatAtTheNextSelection)
{
    struct Case {
        const char *attributes;
        QString error;
    };
    // The first two rows lack a pool size, so there is nothing to multiply the probabilities by.
    // Two values for three items fail on the count, and a word that names no known distribution
    // ends in the same message. Three values of 0.25 pass the count and fail on the sum.
    const Case cases[] = {
        {"/itemprobabilities = normal",
         "The /itemsprobabilities command requires that /poolsize command is specified."},
        {"/itemprobabilities = (0.5, 0.5)", "The /itemsprobabilities command requires that /poolsize command is specified."},
        {"/poolsize = 4\n/itemprobabilities = (0.5, 0.5)",
         "The number of /itemsprobabilities is not equal to the the number of /items."},
        {"/poolsize = 4\n/itemprobabilities = (0.25, 0.25, 0.25)", "The sum of the probabilities must be 1. The current sum is 0.75."},
        {"/poolsize = 4\n/itemprobabilities = poisson", "The number of /itemsprobabilities is not equal to the the number of /items."},
    };
    for (const Case &c : cases) {
        const QByteArray text = QStringLiteral("<list p>\n/items = (\"a\", \"b\", \"c\")\n/selectionrate = always\n%1\n</list>\n")
                                    .arg(QLatin1String(c.attributes))
                                    .toUtf8();
        BuiltScript built(text.constData());
        EXPECT_FALSE(built.built) << c.attributes;
        List *list = listOf(built, "p");
        ASSERT_NE(list, nullptr);
        // The pool stays marked dirty after the failed build, and this is what makes the next
        // selection try again and report again.
        EXPECT_TRUE(list->isPoolDirty()) << c.attributes;
        const int before = built.recorder.count();
        // The value is of no interest; the read is made to start a selection and with it another
        // attempt at the pool.
        property(list, PROP_NEXTVALUE);
        EXPECT_GT(built.recorder.count(), before) << c.attributes;
        // The error must appear exactly twice, once from the build and once from the read. The
        // filter looks for the text inside each message, so anything around it does not matter.
        EXPECT_EQ(messagesOf(built).filter(c.error).size(), 2) << c.attributes << " " << messagesOf(built).join('|').toStdString();
    }
}

TEST_F(ListTest, MaxRunSizeOneWithReplacementNeverRepeats)
{
    // With two items and runs limited to one, the draws can only alternate, even though
    // replacement would otherwise allow "a" after "a".
    BuiltScript built("<list r>\n/items = (\"a\", \"b\")\n/replace = true\n/maxrunsize = 1\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    const QStringList drawn = nextValues(listOf(built, "r"), 40);
    for (int i = 1; i < drawn.size(); ++i)
        EXPECT_NE(drawn.at(i), drawn.at(i - 1)) << i;
}

TEST_F(ListTest, MaxRunSizeWithoutReplacementAcrossPasses)
{
    // One value of a pair may not follow itself across the restart of the pool.
    BuiltScript built("<list r>\n/items = (\"a\", \"b\")\n/maxrunsize = 1\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built);
    // A pool of two items is used up after two draws, so forty draws restart it many times.
    const QStringList drawn = nextValues(listOf(built, "r"), 40);
    for (int pass = 0; pass < 20; ++pass)
        EXPECT_NE(drawn.at(2 * pass), drawn.at(2 * pass + 1)) << pass;
}

// Every item is also on the /not list, so a selection that insisted on the rule would never find a
// value. Each way of selecting has to give the rule up and still return an item, and the test
// would hang if one did not.
TEST_F(ListTest, ANotThatRejectsEverythingStillEndsEachSelection)
{
    struct Case {
        const char *attributes;
        QStringList allowed;  // every draw must give one of these
    };
    // The rows cover drawing without and with replacement, sequence, expression and a run limit on
    // top of /not. With /select = 2 the expression names the second item, so only "b" is allowed
    // even when the rule is dropped.
    const Case cases[] = {
        {"", {"a", "b"}},
        {"/replace = true", {"a", "b"}},
        {"/selectionmode = sequence", {"a", "b"}},
        {"/select = 2", {"b"}},
        {"/maxrunsize = 1", {"a", "b"}},
    };
    for (const Case &c : cases) {
        const QByteArray text =
            QStringLiteral("<list n>\n/items = (\"a\", \"b\")\n/not = (\"a\", \"b\")\n/selectionrate = always\n%1\n</list>\n")
                .arg(QLatin1String(c.attributes))
                .toUtf8();
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << c.attributes << built.errors().join('|').toStdString();
        // Six draws from two items go past the end of the pool, so the rule must give way after a
        // restart as well.
        for (const QString &value : nextValues(listOf(built, "n"), 6))
            EXPECT_TRUE(c.allowed.contains(value)) << c.attributes << " gave " << value.toStdString();
    }
}

TEST_F(ListTest, NotKeepsOutTheRejectedValueWhereOthersRemain)
{
    BuiltScript built("<list n>\n/items = (1, 2, 3, 4)\n/not = (3)\n/selectionrate = always\n</list>\n"
                      "<list r>\n/items = (1, 2, 3, 4)\n/not = (3)\n/replace = true\n/selectionrate = always\n</list>\n"
                      "<list s>\n/items = (1, 2, 3, 4)\n/not = (3)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    // Thirty draws take the list without replacement through its pool several times, so the
    // rejected value must stay out after restarts too.
    for (const char *name : {"n", "r"})
        EXPECT_FALSE(nextValues(listOf(built, name), 30).contains(QStringLiteral("3"))) << name;
    // Sequence mode steps over the rejected item and goes on with the next: after 2 comes 4, then
    // the order wraps to 1.
    EXPECT_EQ(nextValues(listOf(built, "s"), 6), QStringList({"1", "2", "4", "1", "2", "4"}));
}

TEST_F(ListTest, ASelfReadingSelectionIsCutAtTheThirdLevel)
{
    // To select, the list must evaluate /select, which reads the list's own next index and so asks
    // for another selection. The list "quiet" differs in its name and in leaving out the selection
    // rate, which is what decides whether the nested read selects again.
    BuiltScript built("<list self>\n/items = (10, 20, 30)\n/select = list.self.nextindex\n"
                      "/selectionrate = always\n</list>\n"
                      "<list quiet>\n/items = (10, 20, 30)\n/select = list.quiet.nextindex\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    const QString recursion = QStringLiteral(
        "Recursive <list> next index/value dependency. Skipping selection and returning current index/value.");
    // The count grows by exactly one with each outer read. One read thus reports the recursion
    // once, however deep it went, and the guard is ready again for the next read.
    for (int read = 1; read <= 3; ++read) {
        property(listOf(built, "self"), PROP_NEXTVALUE);
        EXPECT_EQ(messagesOf(built).filter(recursion).size(), read);
    }
    // With the default rate the nested reads answer through the rate check instead.
    built.recorder.clear();
    property(listOf(built, "quiet"), PROP_NEXTVALUE);
    EXPECT_TRUE(messagesOf(built).filter(recursion).isEmpty());
}

TEST_F(ListTest, ReadsWhileADataRowIsWrittenNeverSelect)
{
    BuiltScript built("<list d>\n/items = (1, 2, 3)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built);
    List *list = listOf(built, "d");
    EXPECT_EQ(property(list, PROP_NEXTVALUE).toString(), QStringLiteral("1"));
    built.script.setRecordingData(true);
    // While recording is on, a read of the next value gives the current one, so a data row shows
    // what the trial used and writing it does not move the list.
    EXPECT_EQ(nextValues(list, 3), QStringList({"1", "1", "1"}));
    EXPECT_EQ(property(list, PROP_NEXTINDEX).toInteger(), 1);
    built.script.setRecordingData(false);
    // The sequence goes on with 2, so the four reads made while recording used up nothing.
    EXPECT_EQ(property(list, PROP_NEXTVALUE).toString(), QStringLiteral("2"));
}

TEST_F(ListTest, SelectionModesMapToMethods)
{
    BuiltScript built("<list m>\n/items = (1, 2)\n</list>\n");
    List *list = listOf(built, "m");
    struct Case {
        int mode;
        int method;
        int reported;
    };
    // Several modes share a method: 5 and 12 both use 0, and 15 uses 1. The reported mode keeps 5
    // and 12 apart, but 0 is reported as 2, so a mode read back need not equal the one that was
    // set. An unknown mode such as 7 gives -1 for both.
    const Case cases[] = {{5, 0, 5}, {12, 0, 12}, {15, 1, 15}, {2, 2, 2}, {0, 2, 2}, {7, -1, -1}};
    for (const Case &c : cases) {
        // The same list is used throughout, so each row also shows that nothing of the previous
        // mode remains.
        list->setSelectionMode(c.mode);
        EXPECT_EQ(list->selectMethod(), c.method) << c.mode;
        EXPECT_EQ(list->selectionMode(), c.reported) << c.mode;
    }
}

TEST_F(ListTest, ValidationMessages)
{
    struct Case {
        const char *attributes;
        QString error;
    };
    // An explicit "false" for /replace is refused where the order is fixed by a sequence or an
    // expression. The last two rows are plain words outside the accepted settings, and the message
    // quotes the word.
    const Case cases[] = {
        {"/selectionmode = sequence\n/maxrunsize = 2", "This attribute is invalid when selectionmode is set to 'sequence'."},
        {"/selectionmode = sequence\n/replace = false", "Can not be 'false' when the selectionmode is 'sequence'."},
        {"/select = 1\n/replace = false", "Can not be 'false' when the selectionmode is 'expression'."},
        {"/selectionrate = sometimes", "'sometimes' is not a valid setting."},
        {"/replace = maybe", "'maybe' is not a valid setting."},
    };
    for (const Case &c : cases) {
        const QByteArray text =
            QStringLiteral("<list v>\n/items = (1, 2)\n%1\n</list>\n").arg(QLatin1String(c.attributes)).toUtf8();
        BuiltScript built(text.constData());
        EXPECT_FALSE(built.built) << c.attributes;
        // Only the presence of the message is checked, so a row may cause others beside it.
        EXPECT_TRUE(built.errors().contains(c.error)) << c.attributes << ": " << built.errors().join('|').toStdString();
    }
}

TEST_F(ListTest, PropertiesAndFunctions)
{
    BuiltScript built("<list f>\n/items = (10, 9, 100)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *list = listOf(built, "f");
    // The items column is what the list must hold after the call, so a failing call also has to
    // prove that it changed nothing.
    struct Call {
        int function;
        QList<ScriptValue> arguments;
        int code;
        QString result;  // the result's text
        QStringList items;
    };
    const QStringList start{"10", "9", "100"};
    // The rows build on one another: from the first sort onward each call works on the items the
    // previous one left, so their order matters. Positions count from 1 and come after the value.
    // A wrong number of arguments gives 102 and a position out of range 105. The start for INDEXOF
    // counts from the end when negative, so -1 looks at the last item only, while 0 and -9 mean
    // the first. SORT takes ascending, then as text, both true by default. INSERTITEM may name the
    // position just past the end.
    const Call calls[] = {
        {FUNC_INDEXOF, {qint64(100)}, 0, "3", start},
        {FUNC_INDEXOF, {qint64(7)}, 0, "-1", start},
        {FUNC_INDEXOF, {qint64(10), qint64(-1)}, 0, "-1", start},
        {FUNC_INDEXOF, {qint64(100), qint64(-1)}, 0, "3", start},
        {FUNC_INDEXOF, {qint64(10), qint64(2)}, 0, "-1", start},
        {FUNC_INDEXOF, {qint64(10), qint64(0)}, 0, "1", start},
        {FUNC_INDEXOF, {qint64(10), qint64(-9)}, 0, "1", start},
        {FUNC_INDEXOF, {}, 102, "", start},
        {FUNC_ITEM, {qint64(2)}, 0, "9", start},
        {FUNC_ITEM, {qint64(0)}, 105, "", start},
        {FUNC_ITEM, {qint64(4)}, 105, "", start},
        {FUNC_SETITEM, {qint64(5), qint64(4)}, 105, "", start},
        {FUNC_REMOVEITEM, {qint64(0)}, 105, "", start},
        {FUNC_INSERTITEM, {qint64(1), qint64(0)}, 105, "", start},
        {FUNC_INSERTITEM, {qint64(1)}, 102, "", start},
        {FUNC_SORT, {}, 0, "", {"10", "100", "9"}},
        {FUNC_SORT, {true, false}, 0, "", {"9", "10", "100"}},
        {FUNC_SORT, {false, false}, 0, "", {"100", "10", "9"}},
        {FUNC_SORT, {false, true}, 0, "", {"9", "100", "10"}},
        {FUNC_SORT, {true, true, true}, 102, "", {"9", "100", "10"}},
        {FUNC_INSERTITEM, {qint64(1), qint64(4)}, 0, "", {"9", "100", "10", "1"}},
        {FUNC_INSERTITEM, {qint64(2), qint64(1)}, 0, "", {"2", "9", "100", "10", "1"}},
        {FUNC_SETITEM, {qint64(5), qint64(5)}, 0, "", {"2", "9", "100", "10", "5"}},
        {FUNC_REMOVEITEM, {qint64(2)}, 0, "", {"2", "100", "10", "5"}},
        {FUNC_APPENDITEM, {qint64(7)}, 0, "", {"2", "100", "10", "5", "7"}},
        {FUNC_APPENDITEM, {}, 102, "", {"2", "100", "10", "5", "7"}},
        {FUNC_RESET, {}, 0, "", start},
        {FUNC_CLEARITEMS, {}, 0, "", {}},
    };
    for (const Call &c : calls) {
        // Each call gets a copy, so the table stays as written whatever the call does with its
        // arguments.
        QList<ScriptValue> arguments = c.arguments;
        // A fresh result for each row keeps the value of an earlier call from hiding behind a
        // failing one.
        ScriptValue result;
        EXPECT_EQ(list->callFunction(c.function, arguments, result), c.code) << c.function;
        EXPECT_EQ(result.toString(), c.result) << c.function;
        EXPECT_EQ(itemsOf(list), c.items) << c.function;
    }
    QList<ScriptValue> none;
    ScriptValue result;
    // A list does not carry out this function and answers 90, a code of its own beside those for
    // arguments and positions.
    EXPECT_EQ(list->callFunction(FUNC_PAUSE, none, result), 90);
}

TEST_F(ListTest, StatisticsOverTheItems)
{
    struct Case {
        const char *items;
        int property;
        double expected;  // NaN: not a number
    };
    const double nan = std::nan("");
    // Without items the mean is not a number, while the other figures tested are 0. The variance
    // divides by one less than the count: for 2 and 4 it is (1 + 1) / 1 = 2, and for a single item
    // it is 0. Text counts as 0 in the mean but still as an item, so -1, "x" and 5 give 4 / 3.
    const Case cases[] = {
        {"", PROP_MEAN, nan},          {"", PROP_MEDIAN, 0},          {"", PROP_MAXIMUM, 0},
        {"", PROP_VARIANCE, 0},        {"1, 2, 3, 4", PROP_MEDIAN, 2.5}, {"3, 1, 2", PROP_MEDIAN, 2},
        {"5", PROP_MEDIAN, 5},         {"2, 4", PROP_VARIANCE, 2},    {"2, 4", PROP_STANDARDDEVIATION, std::sqrt(2.0)},
        {"2, 4", PROP_MEAN, 3},        {"7", PROP_VARIANCE, 0},       {"-1, \"x\", 5", PROP_MINIMUM, -1},
        {"-1, \"x\", 5", PROP_MAXIMUM, 5}, {"-1, \"x\", 5", PROP_MEAN, 4.0 / 3},
    };
    for (const Case &c : cases) {
        // For the empty case the /items line is left out altogether, since the script would
        // otherwise contain empty parentheses.
        const QByteArray text = c.items[0] ? QStringLiteral("<list s>\n/items = (%1)\n</list>\n").arg(QLatin1String(c.items)).toUtf8()
                                           : QByteArray("<list s>\n</list>\n");
        BuiltScript built(text.constData());
        const double value = property(listOf(built, "s"), c.property).toDouble();
        // NaN is unequal to everything including itself, so it needs its own test; EXPECT_NEAR
        // would fail even for the right answer.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.items;
        else
            EXPECT_NEAR(value, c.expected, 1e-12) << c.items << " " << c.property;
    }
}

TEST_F(ListTest, PropertyWritesRebuildThePoolBeforeTheNextSelection)
{
    BuiltScript built("<list w>\n/items = (\"a\", \"b\", \"c\")\n/selectionmode = sequence\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built);
    List *list = listOf(built, "w");
    // The index counts from 1, so 2 replaces "b". The write only marks the pool dirty, and the new
    // value reaches it at the next selection.
    EXPECT_TRUE(list->setProperty(PROP_ITEMS, ScriptValue("B"), 2));
    EXPECT_TRUE(list->isPoolDirty());
    EXPECT_EQ(nextValues(list, 3), QStringList({"a", "B", "c"}));
    EXPECT_TRUE(list->setProperty(PROP_POOLSIZE, ScriptValue(qint64(5)), -1));
    EXPECT_EQ(property(list, PROP_POOLSIZE).toInteger(), 5);
    // This one draw causes the rebuild. The pool then holds five entries, going round the three
    // items in order: a, B, c, a, B.
    nextValues(list, 1);
    EXPECT_EQ(poolOf(list), QStringList({"a", "B", "c", "a", "B"}));
    // The maximum is worked out from the items, so writing it is refused.
    EXPECT_FALSE(list->setProperty(PROP_MAXIMUM, ScriptValue(qint64(1)), -1));
    EXPECT_EQ(property(list, PROP_REPLACE).toInteger(), 0);
    // The property gives 1, the number that SelectionModesMapToMethods shows as the method for
    // mode 15, and not a mode number.
    EXPECT_EQ(property(list, PROP_SELECTIONMODE).toInteger(), 1);
    // Reading past the last item succeeds but gives an empty value, so the return value cannot
    // serve as a range check.
    EXPECT_EQ(property(list, PROP_ITEMS, 9).kind(), SV_EMPTY);
    EXPECT_EQ(property(list, PROP_ITEMCOUNT).toInteger(), 3);
}

TEST_F(ListTest, PoolItemsReadFalseValuesAsEmpty)
{
    BuiltScript built("<list p>\n/items = (0, 1, \"\", \"x\")\n/selectionmode = sequence\n</list>\n");
    ASSERT_TRUE(built.built);
    List *list = listOf(built, "p");
    QStringList read;
    QList<int> kinds;
    // The loop runs one past the four entries on purpose: the fifth read shows that a position
    // beyond the pool also reads as empty.
    for (int i = 1; i <= 5; ++i) {
        const ScriptValue value = property(list, PROP_POOLITEMS, i);
        read << value.toString();
        kinds << value.kind();
    }
    EXPECT_EQ(read, QStringList({"", "1", "", "x", ""}));
    // The item 0 does not come back as a number whose text is blank; the value itself is of the
    // empty kind. A caller cannot tell it from a missing entry.
    EXPECT_EQ(kinds.at(0), SV_EMPTY);
}

TEST_F(ListTest, ItemsAreExpressionsReadAtSelection)
{
    BuiltScript built("<values>\n/n = 1\n</values>\n"
                      "<list e>\n/items = (values.n, values.n*10)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    List *list = listOf(built, "e");
    EXPECT_EQ(property(list, PROP_NEXTVALUE).toString(), QStringLiteral("1"));
    // The change comes between two draws. The second item, n * 10, then gives 40 and not the 10 it
    // would have had at the build.
    built.script.valuesElement()->setPropertyByName(QStringLiteral("n"), ScriptValue(qint64(4)));
    EXPECT_EQ(property(list, PROP_NEXTVALUE).toString(), QStringLiteral("40"));
    EXPECT_EQ(property(list, PROP_CURRENTVALUE).toString(), QStringLiteral("40"));
    // The maximum is taken over the items as they evaluate now, 4 and 40.
    EXPECT_EQ(property(list, PROP_MAXIMUM).toDouble(), 40);
}

TEST_F(ListTest, RunTimeItemsGrowThePoolAtOnce)
{
    BuiltScript built("<list g>\n/items = (1, 2)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n"
                      "<list weighted>\n/items = (1, 2)\n/poolsize = 4\n/selectionrate = always\n</list>\n");
    ASSERT_TRUE(built.built);
    List *list = listOf(built, "g");
    // Unlike a property write, which leaves the pool for the next selection, this call puts the
    // new entry in at once, so the pool must not be dirty afterwards.
    list->appendItem(ScriptValue(qint64(3)));
    EXPECT_FALSE(list->isPoolDirty());
    EXPECT_EQ(poolOf(list), QStringList({"1", "2", "3"}));
    // The C++ methods count positions from 0, while the script functions count from 1. Position 0
    // here is the front, and removeItem(1) below takes out the second entry, "1".
    list->insertItem(0, ScriptValue(qint64(0)));
    EXPECT_EQ(poolOf(list), QStringList({"0", "1", "2", "3"}));
    list->removeItem(1);
    EXPECT_EQ(poolOf(list), QStringList({"0", "2", "3"}));
    // Two copies each under /poolsize 4; a third item gets nint(4 / 3) = 1.
    List *weighted = listOf(built, "weighted");
    EXPECT_EQ(poolOf(weighted), QStringList({"1", "1", "2", "2"}));
    weighted->appendItem(ScriptValue(qint64(3)));
    // The copies already in the pool are kept, so it grows to five entries, one more than
    // /poolsize asks for, instead of being shared out anew.
    EXPECT_EQ(poolOf(weighted), QStringList({"1", "1", "2", "2", "3"}));
}

TEST_F(ListTest, RateBlockKeepsTheValueWithinABlock)
{
    BuiltScript built("<list b>\n/items = (1, 2, 3)\n/selectionmode = sequence\n/selectionrate = block\n</list>\n");
    ASSERT_TRUE(built.built);
    List *list = listOf(built, "b");
    // The first read in a block selects and the following ones return the same value.
    EXPECT_EQ(nextValues(list, 3), QStringList({"1", "1", "1"}));
    // Advancing the counter does not select by itself; it only allows the next read to do so,
    // which then moves on by one item to 2.
    built.script.advanceBlockCounter();
    EXPECT_EQ(nextValues(list, 2), QStringList({"2", "2"}));
    // A forced selection draws anew whatever the rate.
    EXPECT_EQ(list->select(true)->toString(), QStringLiteral("3"));
}
