/*
 * Drives a Script object directly, without running an experiment. Constructing a Script makes it
 * the current one, so the free functions under test, such as nextExptName(), depend on which
 * script is alive at that point. Built-in functions and properties are reached by number: a
 * function call answers with a status code, 0 for success, and a property access with true or
 * false. Notifications and error texts are gathered in lists shared by the process, so tests that
 * look at them empty the lists first.
 */
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zentrel;

namespace {

// Construction empties both shared lists, so an instance must be declared before the calls whose
// notifications a test wants to see. It keeps no copy of its own: all() reads the shared list anew
// at each call.
struct PostedNotifications
{
    PostedNotifications()
    {
        clearCollectedNotifications();
        clearCollectedErrorTexts();
    }
    QList<NotificationRef> all() const { return collectedNotifications(); }
};

// Passes on the status code alone. The value that the function produces goes into a local and is
// dropped, so these tests say nothing about function results.
int call(Script &script, int function, QList<ScriptValue> args)
{
    ScriptValue result;
    return script.callFunction(function, args, result);
}

} // namespace

TEST(Script, CurrentScriptsFormAChain)
{
    // The chain can only start from null if no script is alive yet in this process.
    EXPECT_EQ(Script::current(), nullptr);
    // Held by pointer so that it can be destroyed at a chosen point, after the inner script has
    // gone and made it current again.
    auto outer = std::make_unique<Script>();
    EXPECT_EQ(Script::current(), outer.get());
    EXPECT_EQ(outer->parentScript(), nullptr);
    {
        Script inner;
        EXPECT_EQ(Script::current(), &inner);
        EXPECT_EQ(inner.parentScript(), outer.get());
    }
    EXPECT_EQ(Script::current(), outer.get());
    outer.reset();
    EXPECT_EQ(Script::current(), nullptr);
}

TEST(Script, AbortFunction)
{
    Script script;
    // FUNC_ABORT takes at most one argument; a wrong argument count gives 102, here and for the
    // two debug functions below.
    EXPECT_EQ(call(script, FUNC_ABORT, {ScriptValue(1), ScriptValue(2)}), 102);
    // A call refused for its argument count must leave no abort request behind.
    EXPECT_FALSE(script.isAbortRequested());
    // An argument of false marks this script alone. The call without arguments further down also
    // sets abortAll(), so the false case has to come first, while abortAll() is still unset.
    EXPECT_EQ(call(script, FUNC_ABORT, {ScriptValue(false)}), 0);
    EXPECT_TRUE(script.abortScript());
    EXPECT_FALSE(script.abortAll());
    EXPECT_EQ(call(script, FUNC_ABORT, {}), 0);
    EXPECT_TRUE(script.abortAll());
    EXPECT_EQ(call(script, FUNC_DEBUGTRACE, {}), 102);
    EXPECT_EQ(call(script, FUNC_DEBUGBREAK, {ScriptValue(1), ScriptValue(1)}), 102);
    EXPECT_EQ(call(script, FUNC_RESET, {}), 90);
}

TEST(Script, DebugTracePostsTheText)
{
    PostedNotifications posted;
    // With no handler installed, posted notifications land in the collected lists, so an empty
    // list at the end means that the text took another route.
    setNotificationHandler(nullptr);
    Script script;
    EXPECT_EQ(call(script, FUNC_DEBUGTRACE, {ScriptValue(QStringLiteral("x = 2"))}), 0);
    // DebugTrace notifications go to the debug channel, not the collected lists.
    EXPECT_TRUE(posted.all().isEmpty());
}

TEST(Script, GroupAssignmentCodeIsDrawnOnceOrSet)
{
    Script script;
    ScriptValue value;
    // Reading the property does not draw a code: it gives -1 until one is set or drawn.
    // groupAssignmentCode() is the call that draws.
    ASSERT_TRUE(script.getProperty(PROP_GROUPASSIGNMENTCODE, value, -1));
    EXPECT_EQ(value.toInt(), -1);
    ASSERT_TRUE(script.setProperty(PROP_GROUPASSIGNMENTCODE, ScriptValue(7), -1));
    EXPECT_EQ(script.groupAssignmentCode(), 7);

    Script drawn;
    // The first call draws a number from 1 to 32768 and keeps it; the second call below must
    // repeat it, not draw again.
    const int code = drawn.groupAssignmentCode();
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 32768);
    EXPECT_EQ(drawn.groupAssignmentCode(), code);

    // Both properties can only be read, so setting them is refused whatever the value.
    EXPECT_FALSE(script.setProperty(PROP_COMPLETED, ScriptValue(true), -1));
    EXPECT_FALSE(script.setProperty(PROP_FILENAME, ScriptValue(QStringLiteral("x")), -1));
}

TEST(Script, TrialCountReadsTheTrialNumber)
{
    Script script;
    ScriptValue count, number;
    ASSERT_TRUE(script.getProperty(PROP_TRIALCOUNT, count, -1));
    ASSERT_TRUE(script.getProperty(PROP_CURRENTTRIALNUMBER, number, -1));
    EXPECT_EQ(count.toInt(), number.toInt());
    // A true result does not prove that the value was written. With no current trial the read
    // succeeds and leaves the caller's value as it was, which the preset text makes visible;
    // PROP_LATENCY is refused outright.
    ScriptValue untouched(QStringLiteral("keep"));
    ASSERT_TRUE(script.getProperty(PROP_CURRENTTRIAL, untouched, -1));
    EXPECT_EQ(untouched.toString(), QStringLiteral("keep"));
    EXPECT_FALSE(script.getProperty(PROP_LATENCY, untouched, -1));
}

TEST(Script, ParseSubjectIdGroupNumbers)
{
    Script script;
    struct Case { const char *subject; int expected; };
    // The group is the remainder of the number's magnitude divided by the 4 groups, with a
    // remainder of 0 standing for the last group. So 5 gives 1, 0 gives 4, and -5 gives 1 just as
    // 5 does.
    const Case cases[] = {{"1", 1}, {"4", 4}, {"5", 1}, {"0", 4}, {"-1", 1}, {"-4", 4}, {"-5", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(script.parseSubjectId({}, QString::fromLatin1(c.subject), {}, 0, 4, 3), c.expected) << c.subject;
    // With a group count of 0 there is nothing to divide by, and the result is 0, which is no
    // group number.
    EXPECT_EQ(script.parseSubjectId(QStringLiteral("9"), {}, {}, 0, 0, 0), 0);
    // The last argument picks the source of the number: 3 takes the second text, as above, 1 takes
    // the integer, and 2 takes the third text. Here 6 over 4 groups leaves 2.
    EXPECT_EQ(script.parseSubjectId({}, {}, {}, 6, 4, 1), 2);
    // The third text "3" over 2 groups leaves 1.
    EXPECT_EQ(script.parseSubjectId({}, {}, QStringLiteral("3"), 0, 2, 2), 1);
}

TEST(Script, ParseSubjectIdReportsANonNumericId)
{
    PostedNotifications posted;
    setNotificationHandler(nullptr);
    Script script;
    EXPECT_EQ(script.parseSubjectId({}, QStringLiteral("A12"), {}, 0, 4, 3), 0);
    // An assertion that ends the test, since first() must not be called on an empty list.
    ASSERT_EQ(posted.all().size(), 1);
    EXPECT_EQ(posted.all().first()->code(), 80);
    EXPECT_EQ(posted.all().first()->text(),
              QStringLiteral("Invalid Subject Id 'A12'. The group assignment method requires a numeric ID."));
}

TEST(Script, LoadOfAMissingFileFailsAndEmptiesTheRunMode)
{
    PostedNotifications posted;
    setNotificationHandler(nullptr);
    Script script;
    // The run mode is passed as "monkey" on purpose: only then does an empty mode afterwards show
    // that a failed load keeps nothing of it.
    EXPECT_FALSE(script.load(0, {}, {}, QStringLiteral("/nonexistent/x.ztx"), {}, {}, {},
                             QStringLiteral("monkey"), {}, {}, {}, {}, {}, true));
    EXPECT_TRUE(script.monkeyMode().isEmpty());
    EXPECT_FALSE(script.isMonkeyMode());
    EXPECT_FALSE(collectedErrorTexts().isEmpty());
}

TEST(Script, InvalidDataUrlStopsTheLoad)
{
    PostedNotifications posted;
    setNotificationHandler(nullptr);
    Script script;
    // Two things are wrong here, the blank in the address and the file that does not exist. The
    // first collected error names the address, so it is checked before the script file is opened.
    EXPECT_FALSE(script.load(0, {}, {}, QStringLiteral("/nonexistent/x.ztx"), {}, {}, {}, {}, {}, {}, {},
                             {}, QStringLiteral("http://exa mple.test/"), true));
    ASSERT_FALSE(collectedErrorTexts().isEmpty());
    EXPECT_EQ(collectedErrorTexts().first(),
              QStringLiteral("The specified data url http://exa mple.test/ is invalid."));
}

TEST(Script, WindowMode)
{
    // The window mode is read from the run arguments, which the load stores.
    struct Case { const char *text; bool expected; };
    // The comparison is exact and case-sensitive: "TRUE" counts as false, like the empty text.
    const Case cases[] = {{"true", true}, {"TRUE", false}, {"false", false}, {"", false}};
    for (const Case &c : cases) {
        Script script;
        // The outcome of the load is ignored. The path is empty, and the arguments it stores are
        // all that parseWindowMode() needs.
        script.load(0, {}, {}, QString(), {}, {}, {}, {}, {}, {}, {}, QString::fromLatin1(c.text), {}, true);
        EXPECT_EQ(script.parseWindowMode(), c.expected) << c.text;
    }
}

TEST(Script, GeneratedNamesCountPerKindAndScript)
{
    {
        Script script;
        // The counters belong to the current script and are kept apart by kind, so the first
        // include is "1" although two experiments have been named.
        EXPECT_EQ(nextExptName(), QStringLiteral("1"));
        EXPECT_EQ(nextExptName(), QStringLiteral("2"));
        EXPECT_EQ(nextIncludeName(), QStringLiteral("1"));
    }
    // The first script has left its block by now, so this one is current and its experiments count
    // from 1 again.
    Script next;
    EXPECT_EQ(nextExptName(), QStringLiteral("1"));
}

TEST(Script, QualifiedItemName)
{
    Script script;
    PropertyBag named(IT_TEXT, QStringLiteral("t1"), nullptr, true);
    PropertyBag unnamed(IT_TEXT, QString(), nullptr, true);
    // The parts are the element kind, the element name and the item, joined by underscores. An
    // empty name is left out together with its underscore, and without an element the item stands
    // alone.
    EXPECT_EQ(qualifiedItemName(&named, QStringLiteral("a")), QStringLiteral("text_t1_a"));
    EXPECT_EQ(qualifiedItemName(&unnamed, QStringLiteral("a")), QStringLiteral("text_a"));
    EXPECT_EQ(qualifiedItemName(nullptr, QStringLiteral("a")), QStringLiteral("a"));
}

TEST(Script, UsesKeyboardAsksTheDefaultsTheInstructionPagesAndTheTrials)
{
    EXPECT_FALSE(Script().usesKeyboard()) << "no defaults element";
    // The first text names no input device and still expects true, so the keyboard is the
    // fallback. A mousekey device counts as a keyboard as well, and one trial that needs keys
    // outweighs defaults set to mouse.
    const struct {
        const char *text;
        bool keyboard;
    } cases[] = {
        {"<trial t>\n/validresponse = (\"a\")\n</trial>\n", true},
        {"<defaults>\n/inputdevice = mousekey\n</defaults>\n", true},
        {"<defaults>\n/inputdevice = mouse\n</defaults>\n<trial t>\n/validresponse = (lbuttondown)\n</trial>\n",
         false},
        {"<defaults>\n/inputdevice = mouse\n</defaults>\n<trial t>\n/inputdevice = keyboard\n"
         "/validresponse = (\"a\")\n</trial>\n",
         true},
        {"<defaults>\n/inputdevice = mouse\n</defaults>\n<trial t>\n/inputdevice = mousekey\n"
         "/validresponse = (lbuttondown)\n</trial>\n",
         true},
        // The instruct element's keys count only when there are pages to turn.
        {"<defaults>\n/inputdevice = mouse\n</defaults>\n<instruct>\n/inputdevice = keyboard\n</instruct>\n"
         "<page p>\nA page\n</page>\n",
         true},
        {"<defaults>\n/inputdevice = mouse\n</defaults>\n<instruct>\n/inputdevice = keyboard\n</instruct>\n",
         false},
    };
    for (const auto &c : cases) {
        BuiltScript built(c.text);
        // A text that does not build ends the whole test with its errors, since the answer of a
        // half-built script would mean nothing.
        ASSERT_TRUE(built.built) << c.text << built.errors().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(built.script.usesKeyboard(), c.keyboard) << c.text;
    }
}
