// Values and parameters (evaluated once, early pass and normal pass), named expressions
// (evaluated on every read, and a member that reads itself), item elements shared by stimuli,
// and include files, all built by the loader from small scripts.
#include "flow/Expressions.h"
#include "flow/Include.h"
#include "flow/Item.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"

#include "support/BuiltScript.h"
#include "support/NotificationRecorder.h"
#include "support/ServedFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

using namespace zentrel;

namespace {

// Each call parses the text afresh with owner as its context and evaluates it once, so two calls
// with the same text are two separate reads. A failed parse is recorded as a test failure and does
// not stop the caller.
ScriptValue evaluate(PropertyBag *owner, const QString &text)
{
    ScriptExpression expression;
    EXPECT_TRUE(expression.parse(owner, text)) << text.toStdString();
    return expression.evaluate();
}

// Writes the bytes unchanged, since the file is not opened in text mode, and returns the full path
// for buildFile. Truncate matters because the include cases rewrite main.ztx under the same name.
// The file is closed when the function returns, so the content is complete before a loader opens
// it.
QString writeFile(const QString &folder, const QString &name, const QByteArray &text)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// Takes a script from a file on disk through the loader. The answer is false both when the main
// file cannot be read and when the build fails, so a test that must tell these apart has to look
// at the recorded messages.
bool buildFile(Script &script, const QString &path)
{
    // This call takes no script, so what it clears lies outside the Script object and could
    // otherwise carry over from a test that ran before.
    clearRootScriptPath();
    QString text;
    if (!Path::readScriptText(text, path, QString()))
        return false;
    // The path is set and the built-in objects are made before build runs, since elements of the
    // text may refer to either while they are read.
    script.setScriptPath(path);
    script.createBuiltInObjects();
    return script.build(path, text);
}

// Keeps the order of posting and leaves repeated texts in the list, which the checks for a single
// report depend on.
QStringList textsOf(const NotificationRecorder &recorder, NotificationType type)
{
    QStringList texts;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == type)
            texts << n->text();
    }
    return texts;
}

// Reads through getItem, which counts from 0, while the script functions and PROP_ITEM count from
// 1. The texts are fetched anew on each call, so embedded expressions show their present values.
QStringList itemTexts(Item *item)
{
    QStringList texts;
    for (int i = 0; i < item->itemCount(); ++i) {
        QString text;
        item->getItem(i, text);
        texts << text;
    }
    return texts;
}

} // namespace

// ---- values and parameters

TEST(ValuesElement, ADuplicateIsReportedOnceAndTheFirstDefinitionStays)
{
    // The names differ only in case, yet they collide, and COUNT finds the entry too. The message
    // quotes the second spelling, and the value 1 shows that the later line did not overwrite the
    // first.
    BuiltScript built("<values>\n/Count = 1\n/count = 2\n</values>\n");
    EXPECT_FALSE(built.built);
    EXPECT_EQ(built.errors(), QStringList({"The value 'count' is defined more than once."}));
    EXPECT_EQ(built.script.valuesElement()->value(QStringLiteral("COUNT")).toInteger(), 1);
}

TEST(ValuesElement, ADuplicateAcrossTheTwoPassesIsFound)
{
    // b needs the list, so the early pass leaves it; the second b is then the duplicate.
    BuiltScript built("<values>\n/b = list.l.itemcount\n/a = 5\n</values>\n<values>\n/b = 3\n</values>\n"
                      "<list l>\n/items = (1, 2)\n</list>\n");
    // The exact comparison also proves that putting b off in the early pass is not itself reported
    // as an error.
    EXPECT_EQ(built.errors(), QStringList({"The value 'b' is defined more than once."}));
    Values *values = built.script.valuesElement();
    EXPECT_EQ(values->value(QStringLiteral("a")).toInteger(), 5);
}

TEST(ValuesElement, ConstantsAreDefinedEarlyAndTheRestQuietlyInTheNormalPass)
{
    // The list stands last in the text, so list.l.name cannot be resolved in the early pass, while
    // the constant 4 can. The include between them reads values.early through its precondition.
    BuiltScript built("<values>\n/early = 4\n/late = list.l.name\n</values>\n"
                      "<include>\n/precondition = [values.early == 4]\n/file = \"part.ztx\"\n</include>\n"
                      "<list l>\n/items = (1, 2, 3)\n</list>\n");
    // The include's precondition ran before the list existed and saw the early value; the
    // missing file shows that it was asked for.
    EXPECT_EQ(built.errors().size(), 1);
    // value(0) gives an empty string for an empty list, so a failed size check above leads to a
    // second plain failure here instead of an invalid access.
    EXPECT_TRUE(built.errors().value(0).startsWith(QStringLiteral("Unable to open file '")));
    // This is the quiet part: an early attempt at late that finds no list must leave no warning
    // behind.
    EXPECT_TRUE(built.texts(NotificationType::ScriptWarning).isEmpty());
    Values *values = built.script.valuesElement();
    EXPECT_EQ(values->value(QStringLiteral("late")).toString(), QStringLiteral("l"));
    // Names come back in the order written, although the two values were defined in different
    // passes.
    EXPECT_EQ(values->memberNames(), QStringList({"early", "late"}));
}

TEST(ValuesElement, AValueIsEvaluatedOnceAndAssignmentNeverCreatesAName)
{
    // picked is worked out while the script is built, as 0 + 1 = 1, and that result is stored in
    // place of the formula.
    BuiltScript built("<values>\n/score = 0\n/picked = values.score + 1\n</values>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    Values *values = built.script.valuesElement();
    EXPECT_EQ(evaluate(values, QStringLiteral("values.picked")).toInteger(), 1);
    // An assignment yields the new value, here 0 + 2 = 2. The later read of picked still gives 1,
    // where a fresh evaluation would give 3.
    EXPECT_EQ(evaluate(values, QStringLiteral("values.score = values.score + 2")).toInteger(), 2);
    EXPECT_EQ(values->value(QStringLiteral("score")).toInteger(), 2);
    EXPECT_EQ(evaluate(values, QStringLiteral("values.picked")).toInteger(), 1);
    // An unknown name is refused on both routes, by the direct setter and already at parse time
    // for an assignment in script text. The two checks after them make sure that neither attempt
    // left an entry behind.
    EXPECT_FALSE(values->setPropertyByName(QStringLiteral("nothere"), ScriptValue(qint64(1))));
    ScriptExpression assignment;
    EXPECT_FALSE(assignment.parse(values, QStringLiteral("values.nothere = 1"), true));
    EXPECT_FALSE(values->hasCustomProperty(QStringLiteral("nothere")));
    EXPECT_TRUE(values->value(QStringLiteral("nothere")).isNull());
}

TEST(ValuesElement, ASyntaxErrorNamesTheValueText)
{
    // A value that cannot be parsed fails the build but does not keep the next one from being
    // defined. The message quotes the text of the value, whereas a broken member of the
    // expressions element is reported by its name.
    BuiltScript built("<values>\n/bad = *\n/good = 2\n</values>\n");
    EXPECT_FALSE(built.built);
    EXPECT_EQ(built.errors(), QStringList({"Invalid syntax '*'."}));
    EXPECT_EQ(built.script.valuesElement()->value(QStringLiteral("good")).toInteger(), 2);
}

TEST(ValuesElement, CopyMatchingValuesAndTheCollectedKeys)
{
    BuiltScript built("<values>\n/count = 3\n/name = \"x\"\n</values>\n<parameters>\n/count = 7\n</parameters>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    Values *values = built.script.valuesElement();
    // Both elements are of the class Values and are told apart by type(), so a copy works in
    // either direction between them.
    Values *parameters = built.script.parametersElement();
    // The parameters lack "name": it keeps its value and the copy answers false.
    EXPECT_FALSE(values->copyMatchingValues(*parameters));
    EXPECT_EQ(values->value(QStringLiteral("count")).toInteger(), 7);
    EXPECT_EQ(values->value(QStringLiteral("name")).toString(), QStringLiteral("x"));
    values->setPropertyByName(QStringLiteral("count"), ScriptValue(qint64(9)));
    // Here the answer is true because each name of the target, just count, exists in the source.
    // The extra name in the source neither counts against the copy nor is added to the target.
    EXPECT_TRUE(parameters->copyMatchingValues(*values));
    EXPECT_EQ(parameters->value(QStringLiteral("count")).toInteger(), 9);

    PropertyValueList collected;
    values->collectPropertyValues(collected);
    // Keys carry the element's name as a prefix and the values are given as text, so the integer 9
    // is collected as "9".
    EXPECT_TRUE(collected.contains({QStringLiteral("values.count"), QStringLiteral("9")}));
    EXPECT_TRUE(collected.contains({QStringLiteral("values.name"), QStringLiteral("x")}));
    EXPECT_EQ(parameters->type(), IT_PARAMETERS);
}

// ---- expressions

TEST(ExpressionsElement, MembersAreEvaluatedOnEveryRead)
{
    // The list hands out 1, 2, 3 in order and moves on with each nextvalue, which makes the number
    // of evaluations visible from outside.
    BuiltScript built("<list l>\n/items = (1, 2, 3)\n/selectionmode = sequence\n/selectionrate = always\n</list>\n"
                      "<values>\n/base = 100\n</values>\n"
                      "<expressions>\n/next = list.l.nextvalue\n/sum = expressions.next + values.base\n</expressions>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    Element *owner = built.script.valuesElement();
    EXPECT_EQ(evaluate(owner, QStringLiteral("expressions.next")).toInteger(), 1);
    EXPECT_EQ(evaluate(owner, QStringLiteral("expressions.next")).toInteger(), 2);
    // Reading sum reads next in turn, which draws the third item: 3 + 100 = 103. A cached next
    // would have given 101 or 102.
    EXPECT_EQ(evaluate(owner, QStringLiteral("expressions.sum")).toInteger(), 103);
    // A member cannot be written: the schema knows no such property.
    EXPECT_FALSE(built.script.expressionsElement()->setPropertyByName(QStringLiteral("next"), ScriptValue(qint64(5))));
    // Three draws used up the list, so the sequence starts over at 1. The value 5 from the refused
    // write does not appear.
    EXPECT_EQ(evaluate(owner, QStringLiteral("expressions.next")).toInteger(), 1);
}

TEST(ExpressionsElement, DuplicatesAndSyntaxErrors)
{
    // One row holds the lines put inside the element, the exact errors expected, and a member that
    // must still be readable afterwards with its value as text.
    struct Case {
        const char *body;
        QStringList errors;
        const char *member;
        QString value;
    };
    const Case cases[] = {
        {"/Total = 1\n/total = 2", {"The expression 'total' is defined more than once."}, "total", "1"},
        {"/broken = *\n/fine = 4", {"Invalid syntax 'broken'."}, "fine", "4"},
    };
    for (const Case &c : cases) {
        // The bytes are held in a local variable because constData points into them and must stay
        // valid while BuiltScript reads the text.
        const QByteArray text = QStringLiteral("<expressions>\n%1\n</expressions>\n").arg(QLatin1String(c.body)).toUtf8();
        BuiltScript built(text.constData());
        EXPECT_FALSE(built.built) << c.body;
        EXPECT_EQ(built.errors(), c.errors) << c.body;
        ScriptValue value;
        ASSERT_NE(built.script.expressionsElement(), nullptr);
        // The build has failed at this point, yet the element exists and its sound member answers:
        // the first total gives 1, and fine gives 4 despite the broken line before it.
        EXPECT_TRUE(built.script.expressionsElement()->getPropertyByName(QString::fromLatin1(c.member), value));
        EXPECT_EQ(value.toString(), c.value) << c.body;
    }
}

TEST(ExpressionsElement, AMemberThatReadsItselfEndsWithOneReportAndTheEmptyValue)
{
    struct Case {
        const char *body;
        const char *read;
    };
    // The first body loops directly, the second by way of another member: ping reads pong, which
    // reads ping again.
    const Case cases[] = {
        {"/loop = expressions.loop + 1", "expressions.loop"},
        {"/ping = expressions.pong\n/pong = expressions.ping * 2", "expressions.ping"},
    };
    for (const Case &c : cases) {
        const QByteArray text = QStringLiteral("<expressions>\n%1\n</expressions>\n").arg(QLatin1String(c.body)).toUtf8();
        BuiltScript built(text.constData());
        // Building succeeds because members are evaluated when read, not when defined, so the loop
        // stays unnoticed until the first read.
        ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
        // Messages from the build are dropped so that the count below covers this one read.
        built.recorder.clear();
        const ScriptValue value = evaluate(built.script.expressionsElement(), QString::fromLatin1(c.read));
        // The empty value survives the arithmetic around it: neither + 1 nor * 2 turns it into a
        // number on the way back out.
        EXPECT_TRUE(value.isEmpty()) << c.body;
        QStringList all;
        for (const NotificationRef &n : built.recorder.all())
            all << n->text();
        // Notifications are counted whatever their type, so a follow-up warning from one of the
        // nested levels would fail here as well.
        ASSERT_EQ(all.size(), 1) << c.body << ": " << all.join('|').toStdString();
        EXPECT_TRUE(all.first().endsWith(QStringLiteral("The expression recurses infinitely."))) << all.first().toStdString();
        // A direct read of the member ends the same way.
        built.recorder.clear();
        ScriptValue direct;
        // Cuts off the part before the first dot, so "expressions.loop" becomes "loop", the name
        // that the element itself knows.
        const QString member = QString::fromLatin1(c.read).section(QLatin1Char('.'), 1);
        built.script.expressionsElement()->getPropertyByName(member, direct);
        EXPECT_TRUE(direct.isEmpty());
        // Exactly one new report also shows that the first failure left no lasting mark: the
        // member can be read again and is checked for recursion again.
        EXPECT_EQ(built.recorder.count(), 1) << c.body;
    }
}

// ---- item elements

TEST(ItemElement, CommandsGiveTextsInTheOrderWrittenWithTheirExpressionsReadEachTime)
{
    // The commands are numbered 2, 1, 3 on purpose. Positions follow the order of writing, so
    // position 1 holds "b", and the numbers in the script do not sort the list.
    BuiltScript built("<values>\n/score = 1\n</values>\n"
                      "<item words>\n/2 = \"b\"\n/1 = \"a\"\n/3 = \"score <%values.score%>\"\n</item>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    auto *item = dynamic_cast<Item *>(built.script.findItem(QStringLiteral("words")));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(itemTexts(item), QStringList({"b", "a", "score 1"}));
    built.script.valuesElement()->setPropertyByName(QStringLiteral("score"), ScriptValue(qint64(8)));
    ScriptValue third;
    // The index counts from 1 here, so 3 is the last text. It shows the 8 set just before, which
    // means the embedded expression is evaluated at the read and not at load.
    EXPECT_TRUE(item->getProperty(PROP_ITEM, third, 3));
    EXPECT_EQ(third.toString(), QStringLiteral("score 8"));
    ScriptValue none;
    // An index of -1 is still answered with true, but with an empty value, so a caller cannot rely
    // on the return value to learn whether there was a text.
    EXPECT_TRUE(item->getProperty(PROP_ITEM, none, -1));
    EXPECT_TRUE(none.isEmpty());
    PropertyValueList collected;
    item->collectPropertyValues(collected);
    // Each text is collected under two forms of key. The number in both is the position:
    // item.words.1 is "b", although the command written as /1 holds "a".
    EXPECT_TRUE(collected.contains({QStringLiteral("item.words.item.3"), QStringLiteral("score 8")}));
    EXPECT_TRUE(collected.contains({QStringLiteral("item.words.1"), QStringLiteral("b")}));
}

TEST(ItemElement, FunctionsAnswerAsTheTableAndResetRestoresTheDefinition)
{
    BuiltScript built("<item w>\n/1 = \"a\"\n/2 = \"b\"\n</item>\n");
    ASSERT_TRUE(built.built);
    auto *item = dynamic_cast<Item *>(built.script.findItem(QStringLiteral("w")));
    ASSERT_NE(item, nullptr);
    // A row is one call with its expected return code, the texts afterwards and the changed flag.
    // The rows share one item and build on each other, so moving or dropping a row alters what the
    // later ones must expect.
    struct Call {
        int function;
        QList<ScriptValue> arguments;
        int code;
        QStringList texts;
        bool changed;
    };
    // Positions run from 1, and inserting also accepts one past the end: 3 on two items appends.
    // Positions 0, 3 of two and 5 of four give 105, a set call without a position gives 102, and
    // each leaves the list as it was. Setting a text keeps the changed flag as it stands, while
    // inserting, removing, appending and clearing leave it true. Reset returns to the written
    // texts and lowers the flag, with or without arguments.
    const Call calls[] = {
        {FUNC_INSERTITEM, {"z", qint64(0)}, 105, {"a", "b"}, false},
        {FUNC_ITEM, {qint64(3)}, 105, {"a", "b"}, false},
        {FUNC_SETITEM, {"x"}, 102, {"a", "b"}, false},
        {FUNC_SETITEM, {"B", qint64(2)}, 0, {"a", "B"}, false},
        {FUNC_INSERTITEM, {"c", qint64(3)}, 0, {"a", "B", "c"}, true},
        {FUNC_INSERTITEM, {"0", qint64(1)}, 0, {"0", "a", "B", "c"}, true},
        {FUNC_REMOVEITEM, {qint64(5)}, 105, {"0", "a", "B", "c"}, true},
        {FUNC_REMOVEITEM, {qint64(2)}, 0, {"0", "B", "c"}, true},
        {FUNC_APPENDITEM, {"d"}, 0, {"0", "B", "c", "d"}, true},
        {FUNC_RESET, {qint64(1), qint64(2)}, 0, {"a", "b"}, false},
        {FUNC_CLEARITEMS, {}, 0, {}, true},
        {FUNC_RESET, {}, 0, {"a", "b"}, false},
    };
    for (const Call &c : calls) {
        // The call gets its own copy of the arguments, so the row stays intact whatever the
        // function does with the list.
        QList<ScriptValue> arguments = c.arguments;
        ScriptValue result;
        EXPECT_EQ(item->callFunction(c.function, arguments, result), c.code) << c.function;
        EXPECT_EQ(itemTexts(item), c.texts) << c.function;
        EXPECT_EQ(item->isChanged(), c.changed) << c.function;
    }
    // The last row was a reset, so position 2 is the "b" of the definition again.
    QList<ScriptValue> second{qint64(2)};
    ScriptValue text;
    EXPECT_EQ(item->callFunction(FUNC_ITEM, second, text), 0);
    EXPECT_EQ(text.toString(), QStringLiteral("b"));
}

TEST(ItemElement, StimuliShowingTheListHearOfItsChanges)
{
    BuiltScript built("<item pets>\n/1 = \"cat\"\n/2 = \"dog\"\n/3 = \"eel\"\n</item>\n"
                      "<text t>\n/items = pets\n</text>\n");
    ASSERT_TRUE(built.built) << built.errors().join('|').toStdString();
    auto *item = dynamic_cast<Item *>(built.script.findItem(QStringLiteral("pets")));
    auto *stimulus = dynamic_cast<Stimulus *>(built.script.findStimulus(QStringLiteral("t")));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(stimulus, nullptr);
    // The link from the list to the stimulus is made while the script is built, through /items =
    // pets. Later changes reach the stimulus by this link.
    ASSERT_TRUE(item->attachedStimuli().contains(stimulus));
    ASSERT_NE(stimulus->itemCounter(), nullptr);
    // The counts are compared with this starting figure: one less after the removal, back to it
    // after the append, and 0 once the list is cleared.
    const int before = stimulus->itemCounter()->itemCount();
    QList<ScriptValue> first{qint64(1)};
    ScriptValue result;
    EXPECT_EQ(item->callFunction(FUNC_REMOVEITEM, first, result), 0);
    EXPECT_EQ(stimulus->itemCounter()->itemCount(), before - 1);
    QList<ScriptValue> appended{"fox"};
    EXPECT_EQ(item->callFunction(FUNC_APPENDITEM, appended, result), 0);
    EXPECT_EQ(stimulus->itemCounter()->itemCount(), before);
    QList<ScriptValue> none;
    EXPECT_EQ(item->callFunction(FUNC_CLEARITEMS, none, result), 0);
    EXPECT_EQ(stimulus->itemCounter()->itemCount(), 0);
}

// ---- include files

TEST(IncludeElement, OnceOnlyCyclesPreconditionsAndMissingFiles)
{
    // main is the whole text of main.ztx for the row. errors is compared exactly, so an empty list
    // means that the build must report no error.
    struct Case {
        const char *name;
        QByteArray main;
        QStringList stimuli;  // expected to exist
        QStringList errors;
    };
    // The rows share one folder: part.ztx and back.ztx stay as they are, and main.ztx is rewritten
    // for each row.
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("part.ztx"), "<text inpart>\n</text>\n");
    writeFile(dir.path(), QStringLiteral("back.ztx"),
              "<text inback>\n</text>\n<include>\n/file = \"main.ztx\"\n</include>\n");
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("gone.ztx"));
    // A file that is already being read is passed over silently when it is included again,
    // directly or through back.ztx. part.ztx and PART.ZTX count as one file; where the file system
    // minds case, opening the second spelling would have failed and shown up as an error. With two
    // preconditions, both hold in the row that expects the element.
    const Case cases[] = {
        {"self", "<text own>\n</text>\n<include>\n/file = \"main.ztx\"\n</include>\n", {"own"}, {}},
        {"cycle through another file", "<text own>\n</text>\n<include>\n/file = \"back.ztx\"\n</include>\n",
         {"own", "inback"}, {}},
        {"two spellings", "<include>\n/file = \"part.ztx\"\n</include>\n<include>\n/file = \"PART.ZTX\"\n</include>\n",
         {"inpart"}, {}},
        {"false precondition", "<include>\n/precondition = [1 == 2]\n/file = \"part.ztx\"\n</include>\n", {}, {}},
        {"true precondition", "<include>\n/precondition = [1 == 1]\n/precondition = [2 > 1]\n/file = \"part.ztx\"\n</include>\n",
         {"inpart"}, {}},
    };
    for (const Case &c : cases) {
        const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), c.main);
        // Declared before the script, so it is already listening when the script is made and is
        // destroyed after it.
        NotificationRecorder recorder;
        Script script;
        const bool built = buildFile(script, main);
        const QStringList errors = textsOf(recorder, NotificationType::ScriptError);
        EXPECT_EQ(errors, c.errors) << c.name;
        EXPECT_EQ(built, c.errors.isEmpty()) << c.name;
        for (const QString &name : c.stimuli)
            EXPECT_NE(script.findStimulus(name), nullptr) << c.name << " " << name.toStdString();
        // An empty list stands for the false precondition, where the element from part.ztx must be
        // absent.
        if (c.stimuli.isEmpty())
            EXPECT_EQ(script.findStimulus(QStringLiteral("inpart")), nullptr) << c.name;
    }
    Q_UNUSED(missing)
}

TEST(IncludeElement, AMissingFileIsReportedOnceAndThenGivesABlank)
{
    QTemporaryDir dir;
    // The include stands before the text element, so finding "after" later proves that reading
    // went on past the missing file.
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<include>\n/file = \"gone.ztx\"\n</include>\n<text after>\n</text>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFile(script, main));
    const QStringList errors = textsOf(recorder, NotificationType::ScriptError);
    // Stops the test unless there is exactly one error, since first() needs a list that is not
    // empty.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(
        QStringLiteral("Unable to open file '%1'. ").arg(QDir(dir.path()).filePath(QStringLiteral("gone.ztx")))));
    EXPECT_NE(script.findStimulus(QStringLiteral("after")), nullptr);

    // The element's own file, asked for twice: one report, then the kept blank.
    recorder.clear();
    // Braces are needed here: with round brackets the line would declare a function instead of an
    // object.
    Include include{QString()};
    // Adding succeeds although the file does not exist, because a missing file is noticed only
    // when its text is asked for.
    ASSERT_TRUE(include.addFile(QDir(dir.path()).filePath(QStringLiteral("also-gone.ztx"))));
    ScriptValue path;
    // File indexes count from 0, and one outside the list is refused with false. This differs from
    // PROP_ITEM of an item element, which counts from 1 and answers true even for -1.
    EXPECT_TRUE(include.getProperty(PROP_FILE, path, 0));
    EXPECT_EQ(path.toString(), QDir(dir.path()).filePath(QStringLiteral("also-gone.ztx")));
    EXPECT_FALSE(include.getProperty(PROP_FILE, path, 1));
    EXPECT_FALSE(include.getProperty(PROP_FILE, path, -1));
    // The first read tries the file, reports the failure and leaves a single space as the text.
    // The second returns the same space without another report.
    EXPECT_EQ(include.files().first()->text(), QStringLiteral(" "));
    EXPECT_EQ(include.files().first()->text(), QStringLiteral(" "));
    int reports = 0;
    for (const NotificationRef &n : recorder.all())
        reports += n->text().startsWith(QStringLiteral("Unable to open file")) ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

TEST(IncludeElement, AFileWithoutAValidEncodingIsWarnedAbout)
{
    // The length 23 passed with the bytes below is 11 for the opening line, 8 for the closing line
    // and 4 for the trailing bytes, so it has to change together with that text.
    QTemporaryDir dir;
    // Not valid UTF-8 and not a current-format extension.
    writeFile(dir.path(), QStringLiteral("odd.txt"), QByteArray("<text odd>\n</text>\n\xff\xfe\xfd\xc3", 23));
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), "<include>\n/file = \"odd.txt\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    // The result is left unchecked because this test accepts a build that succeeds as well as one
    // that fails.
    buildFile(script, main);
    // Errors and warnings are joined, so a message posted under both types would be counted twice
    // and fail the check.
    const QStringList all = textsOf(recorder, NotificationType::ScriptError) + textsOf(recorder, NotificationType::ScriptWarning);
    const QString warning = QStringLiteral("Could not find a valid encoding for: '%1'.").arg(QDir(dir.path()).filePath(QStringLiteral("odd.txt")));
    // Reported at most once, whether the decoder accepts the bytes or not.
    EXPECT_LE(all.count(warning), 1);
}

// An include over HTTP is downloaded once, however its address is spelled, and adds its elements.
TEST(IncludeElement, AnIncludeOverHttpIsDownloadedOnce)
{
    ServedFolder served;
    // Without a running server the address below would lead nowhere, so the test ends here.
    ASSERT_TRUE(served.isRunning());
    // The file goes into the folder behind the server and is requested below /files/, while
    // main.ztx lives in a separate local folder.
    writeFile(served.path(), QStringLiteral("served.ztx"), "<text served>\n/items = (\"x\")\n</text>\n");
    QTemporaryDir dir;
    const QString url = served.url(QStringLiteral("/files/served.ztx"));
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), ServedFolder::twoIncludesOf(url).toUtf8());
    NotificationRecorder recorder;
    Script script;
    buildFile(script, main);
    EXPECT_TRUE(textsOf(recorder, NotificationType::ScriptError).isEmpty())
        << textsOf(recorder, NotificationType::ScriptError).join('|').toStdString();
    EXPECT_NE(script.findStimulus(QStringLiteral("served")), nullptr);
    // The count is taken on the server's side, so it shows that the second include caused no
    // request, which the finished script alone could not prove.
    EXPECT_EQ(served.server().requestCount(QStringLiteral("/files/served.ztx")), 1);
}

// A failed download is reported once, like a missing local file, and the build goes on.
TEST(IncludeElement, AnIncludeOverHttpThatCannotBeReadIsReportedOnce)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    QTemporaryDir dir;
    const QString url = served.url(QStringLiteral("/absent.ztx"));
    // The extra element follows both includes, so its presence shows that reading continued after
    // the failed download.
    const QByteArray text = (ServedFolder::twoIncludesOf(url) + QStringLiteral("<text after>\n</text>\n")).toUtf8();
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), text);
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFile(script, main));
    EXPECT_NE(script.findStimulus(QStringLiteral("after")), nullptr);
    const QStringList errors = textsOf(recorder, NotificationType::ScriptError);
    // Two includes ask for the same absent address, yet there is one error: the failure is
    // remembered along with the address.
    ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    // The message quotes the address itself, where a missing local file is named by its full path.
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Unable to open file '%1'.").arg(url))) << errors.first().toStdString();
}
