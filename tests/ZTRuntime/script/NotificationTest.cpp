/*
 * Checks notification records and the free functions that post them, from building a record to its
 * arrival at the host handler, the log, the console streams and the collected lists. The
 * notification functions keep process-wide state (handler, quiet mode, collected lists), so a
 * shared fixture installs a recording handler before each test and resets that state afterwards.
 * Tests usually post something and then compare g_received with the expected records. Those that
 * read the log call startLogger() before posting, and those that look at console output hold a
 * CapturedStream while they post and take its text before checking it.
 */
#include "script/Notification.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "support/CapturedStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace notification_test {

namespace {

// What the host handler received, in order.
QList<NotificationRef> g_received;
// Keeps a handle to the record instead of its text, so a test can still check type, code and
// element fields after the post has returned.
void recordingHandler(const NotificationRef &n) { g_received.append(n); }

// Qt debug-channel messages while installed.
QStringList g_messages;
// Qt takes a plain function pointer here, so the result has to go to a global list. Severity and
// context are dropped; tests compare only the text, including the prefix that the default handler
// puts before it.
void messageRecorder(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Resets on both sides of a test: SetUp does not rely on what ran before in the same process, and
// TearDown leaves nothing behind for tests that don't use this fixture.
class NotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_received.clear();
        setQuietMode(false);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        setNotificationHandler(recordingHandler);
    }
    void TearDown() override
    {
        // Also runs after tests that never called startLogger(), so destroyInstance() has to
        // accept that there is no instance.
        Logger::destroyInstance();
        // A null handler brings back defaultNotificationHandler, as DefaultHandlerCollects checks.
        setNotificationHandler(nullptr);
        setQuietMode(false);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        g_received.clear();
    }

    static QString logPath()
    {
        // Has to name the same file the Logger writes, because logLines() reads from here and
        // startLogger() deletes it.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
             + QStringLiteral("/Zentrel/Logs/Zentrel.log");
    }
    static QStringList logLines()
    {
        QFile file(logPath());
        // An unreadable log gives an empty list, so a caller can't tell a missing file from an
        // empty one.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Skipping empty parts drops the piece after the final newline, which would otherwise
        // count as one more line.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static void startLogger()
    {
        // Everything here comes before createInstance(): the old file goes so that lines of an
        // earlier test can't be found, and the variable is unset so that the result doesn't depend
        // on the shell the tests were started from.
        QFile::remove(logPath());
        qunsetenv("DEBUGZENTRELLOG");
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        Logger::createInstance();
    }
};

// Reduces records to their texts, so that one list comparison covers number, order and content
// together.
QStringList texts(const QList<NotificationRef> &list)
{
    QStringList out;
    for (const NotificationRef &n : list)
        out << n->text();
    return out;
}

} // namespace

TEST_F(NotificationTest, LineBreaksBecomeBlanks)
{
    // The replacement goes by character, not by line break: "\r\n" becomes two blanks and "\n\r\n"
    // three, so the text keeps its length.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"one\r\ntwo", "one  two"},
        {"one\ntwo", "one two"},
        {"one\rtwo", "one two"},
        {"\n\r\n", "   "},
        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        const NotificationRef n = Notification::create(NotificationType::Text, 0, QString::fromUtf8(c.in));
        EXPECT_EQ(n->text(), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(NotificationTest, DefaultRecord)
{
    // A default-constructed handle already has a record behind it, so it can be read without
    // create(). An element type of -1 means that no element is attached.
    const NotificationRef n;
    EXPECT_EQ(n->type(), NotificationType::Text);
    EXPECT_EQ(n->code(), 0);
    EXPECT_EQ(n->elementType(), -1);
    EXPECT_FALSE(n->hasElementType());
    EXPECT_TRUE(n->text().isEmpty());
    EXPECT_TRUE(n->elementName().isEmpty());
    EXPECT_TRUE(n->attributeName().isEmpty());
    EXPECT_TRUE(n->scriptPath().isEmpty());
}

TEST_F(NotificationTest, ScriptPathComesFromTheCurrentScript)
{
    // No Script exists yet, so there is no path to take over.
    EXPECT_TRUE(Notification::create(NotificationType::Text, 0, QStringLiteral("x"))->scriptPath().isEmpty());

    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("main.zen"));
    // Construction alone makes this the current script; no further call is needed before create()
    // picks up its path.
    auto script = std::make_unique<Script>();
    script->setScriptPath(path);
    // Guards the comparison below, which two empty strings would also satisfy.
    ASSERT_FALSE(script->fullPath().isEmpty());
    EXPECT_EQ(Notification::create(NotificationType::Text, 0, QStringLiteral("x"))->scriptPath(),
              script->fullPath());

    {
        // An element's own file wins; parameters and values belong to the current script's file.
        PropertyBag trial(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
        trial.setDefiningFile(QStringLiteral("/scripts/include.zen"));
        EXPECT_EQ(Notification::createForElement(NotificationType::ScriptError, 13, QStringLiteral("x"), &trial)
                      ->scriptPath(),
                  QStringLiteral("/scripts/include.zen"));
        // Has the same defining file as the trial above, so only the element type can cause the
        // different result: the file is ignored for IT_VALUES and the script's path is used.
        PropertyBag values(IT_VALUES, QString(), nullptr, false);
        values.setDefiningFile(QStringLiteral("/scripts/include.zen"));
        EXPECT_EQ(Notification::createForElement(NotificationType::ScriptError, 13, QStringLiteral("x"), &values)
                      ->scriptPath(),
                  script->fullPath());
    }
    // Once the script is destroyed there is no current one, and new records go back to an empty
    // path instead of keeping the last one.
    script.reset();
    EXPECT_TRUE(Notification::create(NotificationType::Text, 0, QStringLiteral("x"))->scriptPath().isEmpty());
}

TEST_F(NotificationTest, ElementFieldsAndLabels)
{
    // The nameless element shows the short form of the label: the type name alone, "expt", where a
    // named one gives type, dot and name, "trial.t1".
    PropertyBag expt(IT_EXPT, QString(), nullptr, false);
    PropertyBag trial(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
    const NotificationRef forExpt =
        Notification::createForElement(NotificationType::ScriptError, 12, QStringLiteral("m"), &expt);
    const NotificationRef forTrial = Notification::createForElement(
        NotificationType::ScriptError, 12, QStringLiteral("m"), &trial, QStringLiteral("frames"));
    // Made without an element, so label and type name must both stay empty instead of naming some
    // default type.
    const NotificationRef forNone = Notification::create(NotificationType::ScriptError, 12, QStringLiteral("m"));

    EXPECT_EQ(forExpt->elementType(), int(IT_EXPT));
    EXPECT_TRUE(forExpt->elementName().isEmpty());
    EXPECT_EQ(forExpt->elementLabel(), QStringLiteral("expt"));
    EXPECT_EQ(forTrial->elementName(), QStringLiteral("t1"));
    EXPECT_EQ(forTrial->attributeName(), QStringLiteral("frames"));
    EXPECT_EQ(forTrial->elementTypeName(), QStringLiteral("trial"));
    EXPECT_EQ(forTrial->elementLabel(), QStringLiteral("trial.t1"));
    EXPECT_TRUE(forNone->elementLabel().isEmpty());
    EXPECT_TRUE(forNone->elementTypeName().isEmpty());
}

// The console shows a message without the program's source place and, where the element's
// line is known, with the script's file, line, element and attribute after it.
TEST_F(NotificationTest, ConsoleTextNamesTheScriptsPlaceNotTheProgramsOwn)
{
    struct Case {
        const char *text;
        const char *shown;
    };
    // create() has already turned the line breaks into blanks, so consoleText() has to find the
    // source place without a newline to go by. What joins the place to the message goes with it:
    // the comma and closing period in the second case, the blanks in the third, where the period
    // of the sentence itself stays.
    const Case cases[] = {
        {"File error No such file or directory (5) 'nothere.ztx'\nLine 282, File Path.cpp",
         "File error No such file or directory (5) 'nothere.ztx'"},
        {"Zentrel Error: prepare() failed, Line 718, File Trial.cpp.", "Zentrel Error: prepare() failed"},
        {"C runtime error 2: No such file or directory. \nLine 40, File Util.cpp", "C runtime error 2: No such file or directory."},
        {"Could not locate element 'nothing'.", "Could not locate element 'nothing'."},
        {"Line 5, File Path.cpp", "Line 5, File Path.cpp"},  // nothing would be left
    };
    for (const Case &c : cases) {
        EXPECT_EQ(consoleText(*Notification::create(NotificationType::ExecutionError, 0, QString::fromUtf8(c.text))),
                  QString::fromUtf8(c.shown))
            << c.text;
    }

    PropertyBag trial(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
    trial.setDefiningFile(QStringLiteral("/study/part.ztx"));
    // The bag has a file but no line yet. A file alone is not enough for the place to be shown, so
    // only the message is left.
    const NotificationRef unplaced =
        Notification::createForElement(NotificationType::ScriptError, 0, QStringLiteral("m"), &trial, QStringLiteral("frames"));
    EXPECT_EQ(consoleText(*unplaced), QStringLiteral("m")) << "no line known";
    trial.setDefiningLine(12);
    trial.setAttributeLineOffset(QStringLiteral("frames"), 3);
    const NotificationRef atAttribute =
        Notification::createForElement(NotificationType::ScriptError, 0, QStringLiteral("m"), &trial, QStringLiteral("Frames"));
    EXPECT_EQ(atAttribute->scriptLine(), 15);
    EXPECT_EQ(consoleText(*atAttribute), QStringLiteral("m\n    in /study/part.ztx, line 15, <trial t1> /Frames"));
    const NotificationRef atElement =
        Notification::createForElement(NotificationType::ScriptWarning, 0, QStringLiteral("w"), &trial);
    EXPECT_EQ(consoleText(*atElement), QStringLiteral("w\n    in /study/part.ztx, line 12, <trial t1>"));
}

TEST_F(NotificationTest, TypeNames)
{
    // The position in this array is the numeric value of the type, so the order must follow the
    // enum: index 0 is Text and index 8 is DebugTrace.
    const char *const names[] = {"Text",           "ScriptBold", "ScriptError", "ScriptWarning", "Message",
                                 "ExecutionError", "Debug",      "Data",        "DebugTrace"};
    // The bound of 9 has to match the array length; a type added to the enum needs a name above
    // and a higher bound here.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Notification::create(NotificationType(i), 0, QString())->typeName(), QLatin1String(names[i]));
}

TEST_F(NotificationTest, ScriptFileNameNeedsAnExtension)
{
    // Passes the path through an element's defining file, which needs no current script. The bag
    // may end with the lambda because the file name is returned as a string of its own.
    auto withPath = [](const char *path) {
        PropertyBag trial(IT_TRIAL, QStringLiteral("t"), nullptr, false);
        trial.setDefiningFile(QString::fromUtf8(path));
        return Notification::createForElement(NotificationType::ScriptError, 0, QString(), &trial)->scriptFileName();
    };
    EXPECT_EQ(withPath("/scripts/main.zen"), QStringLiteral("main.zen"));
    // Without an extension the result is empty, even though the path has a last part, "main".
    EXPECT_TRUE(withPath("/scripts/main").isEmpty());
}

TEST_F(NotificationTest, Equality)
{
    PropertyBag trial(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
    trial.setDefiningFile(QStringLiteral("/s/a.zen"));
    // Supplies the same element each time and ScriptError as the usual type, so each call below
    // shows just the field it changes.
    auto make = [&](int code, const char *text, const char *attribute, NotificationType type = NotificationType::ScriptError) {
        return Notification::createForElement(type, code, QString::fromUtf8(text), &trial, QString::fromUtf8(attribute));
    };
    // Differs from trial only in element type, and the next bag only in its file, so a failed case
    // points to a single field.
    PropertyBag other(IT_BLOCK, QStringLiteral("t1"), nullptr, false);
    other.setDefiningFile(QStringLiteral("/s/a.zen"));
    PropertyBag elsewhere(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
    elsewhere.setDefiningFile(QStringLiteral("/s/b.zen"));

    const NotificationRef base = make(22, "Setting has invalid text 'x'.", "frames");
    // Equality ignores the notification type and the letter case of text and attribute. Code,
    // element type and script path have to match: a warning equals an error with the same content,
    // but code 23 does not equal code 22.
    const struct {
        const char *what;
        NotificationRef n;
        bool equal;
    } cases[] = {
        {"text case", make(22, "SETTING has invalid text 'X'.", "frames"), true},
        {"attribute case", make(22, "Setting has invalid text 'x'.", "FRAMES"), true},
        {"type", make(22, "Setting has invalid text 'x'.", "frames", NotificationType::ScriptWarning), true},
        {"code", make(23, "Setting has invalid text 'x'.", "frames"), false},
        {"text", make(22, "Setting has invalid text 'y'.", "frames"), false},
        {"attribute", make(22, "Setting has invalid text 'x'.", "stims"), false},
        {"element type", Notification::createForElement(NotificationType::ScriptError, 22,
                                                        QStringLiteral("Setting has invalid text 'x'."), &other,
                                                        QStringLiteral("frames")), false},
        {"script path", Notification::createForElement(NotificationType::ScriptError, 22,
                                                       QStringLiteral("Setting has invalid text 'x'."), &elsewhere,
                                                       QStringLiteral("frames")), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(*base == *c.n, c.equal) << c.what;
        // differsFrom() must stay the exact opposite of operator==, so both are checked on every
        // pair.
        EXPECT_EQ(base->differsFrom(*c.n), !c.equal) << c.what;
    }
}

TEST_F(NotificationTest, SetTypeCopiesASharedRecord)
{
    const NotificationRef first = Notification::create(NotificationType::ScriptError, 24, QStringLiteral("m"));
    // Copying a handle does not copy the record; both point to the same one until one of them is
    // changed.
    NotificationRef second = first;
    EXPECT_TRUE(first->sharesRecordWith(*second));
    EXPECT_EQ(second->text(), first->text());  // reading through a handle keeps the record shared
    EXPECT_TRUE(first->sharesRecordWith(*second));

    // Writing first gives this handle a record of its own, so the holder of the other handle
    // doesn't see its type change. Code and text are carried over into the copy.
    second->setType(NotificationType::ExecutionError);
    EXPECT_EQ(first->type(), NotificationType::ScriptError);
    EXPECT_EQ(second->type(), NotificationType::ExecutionError);
    EXPECT_FALSE(first->sharesRecordWith(*second));
    EXPECT_EQ(second->code(), 24);
    EXPECT_EQ(second->text(), QStringLiteral("m"));
}

TEST_F(NotificationTest, QuietModeDropsErrorsAndWarningsOnly)
{
    startLogger();
    setQuietMode(true);
    // All three suppressed texts contain "quiet", so one search of the log below covers them
    // together.
    postNewNotification(NotificationType::ScriptError, QStringLiteral("quiet script error"));
    postNewNotification(NotificationType::ScriptWarning, QStringLiteral("quiet warning"));
    postNewNotification(NotificationType::ExecutionError, QStringLiteral("quiet execution error"));
    postNewNotification(NotificationType::Debug, QStringLiteral("debug line"));
    EXPECT_EQ(texts(g_received), QStringList{QStringLiteral("debug line")});
    // Quiet mode acts before the log as well as before the handler: dropped messages leave no
    // trace in either.
    EXPECT_FALSE(logLines().join(QLatin1Char('\n')).contains(QStringLiteral("quiet")));

    setQuietMode(false);
    postNewNotification(NotificationType::ScriptWarning, QStringLiteral("loud warning"));
    // The debug line plus the new warning make 2; messages dropped earlier are not delivered
    // later.
    EXPECT_EQ(g_received.size(), 2);
}

TEST_F(NotificationTest, OnlyTheFirstExecutionErrorOfAScriptGoesPastTheLog)
{
    startLogger();
    auto script = std::make_unique<Script>();
    // The limit applies only while the script is running; ExecutionErrorsOutsideARunAreNotLimited
    // covers the other state.
    script->setRunning(true);
    {
        CapturedStream err(stderr);
        postErrorText(QStringLiteral("first failure"));
        postErrorText(QStringLiteral("second failure"));
        // Goes through the error table instead of postErrorText(), yet counts against the same
        // limit.
        raiseError(24, QStringLiteral("third"));
        const QString echoed = err.take();
        EXPECT_TRUE(echoed.contains(QStringLiteral("first failure")));
        EXPECT_FALSE(echoed.contains(QStringLiteral("second failure")));
    }
    EXPECT_EQ(texts(g_received), QStringList{QStringLiteral("first failure")});
    EXPECT_TRUE(script->executionErrorPosted());
    const QString log = logLines().join(QLatin1Char('\n'));
    // The log is written before the limit takes effect, so all three errors are there, each with
    // its type name and text separated by tabs.
    EXPECT_TRUE(log.contains(QStringLiteral("\tExecutionError\tfirst failure")));
    EXPECT_TRUE(log.contains(QStringLiteral("\tExecutionError\tsecond failure")));
    EXPECT_TRUE(log.contains(QStringLiteral("\tExecutionError\t'third' is not a valid setting.")));

    // Other types are not limited.
    postWarningText(QStringLiteral("w1"));
    // Both warnings arrive although the run's one error is used up: 1 + 2 = 3.
    postWarningText(QStringLiteral("w2"));
    EXPECT_EQ(g_received.size(), 3);

    // A new run lets the first one through again.
    script->setRunning(false);
    // Going from not running to running clears the mark of the posted error, so the next error is
    // delivered and the count rises from 3 to 4.
    script->setRunning(true);
    postErrorText(QStringLiteral("next run"));
    EXPECT_EQ(g_received.size(), 4);
    script.reset();

    // Without a current Script every execution error goes on.
    postErrorText(QStringLiteral("free 1"));
    postErrorText(QStringLiteral("free 2"));
    // Both free errors arrive: 4 + 2 = 6.
    EXPECT_EQ(g_received.size(), 6);
}

TEST_F(NotificationTest, ExecutionErrorsOutsideARunAreNotLimited)
{
    // Errors of a script that is built but not run (or of a build before its run) all go on,
    // so none of them takes the place of the run's first error; an expression without an owner
    // element has no other place where its messages are kept.
    auto script = std::make_unique<Script>();
    // The script exists but is not running, so both errors are delivered and neither sets
    // executionErrorPosted().
    raiseError(102, QStringLiteral("abs()"));
    raiseError(105, QStringLiteral("acos(2)"));
    ASSERT_EQ(g_received.size(), 2);
    EXPECT_EQ(g_received.at(1)->code(), 105);
    EXPECT_FALSE(script->executionErrorPosted());
    script->setRunning(true);
    postErrorText(QStringLiteral("run failure"));
    postErrorText(QStringLiteral("second run failure"));
    EXPECT_EQ(texts(g_received).last(), QStringLiteral("run failure"));
    // Two errors from before the run and the first one of the run make 3; the second run failure
    // is held back.
    EXPECT_EQ(g_received.size(), 3);
}

TEST_F(NotificationTest, EchoStreamsByType)
{
    // Gives the stream each type is echoed to. Types with false in both columns still reach the
    // handler but print nothing when posted.
    const struct {
        NotificationType type;
        const char *text;
        bool toStderr;
        bool toStdout;
    } cases[] = {
        {NotificationType::Text, "text line", false, false},
        {NotificationType::ScriptBold, "bold heading", false, false},
        {NotificationType::ScriptError, "script error line", true, false},
        {NotificationType::ScriptWarning, "warning line", true, false},
        {NotificationType::Message, "message line", false, false},
        {NotificationType::ExecutionError, "execution error line", true, false},
        {NotificationType::Debug, "debug line", false, false},
        {NotificationType::Data, "data line", false, false},
        {NotificationType::DebugTrace, "trace line", false, true},
    };
    CapturedStream err(stderr);
    CapturedStream out(stdout);
    for (const auto &c : cases)
        postNewNotification(c.type, QString::fromUtf8(c.text));
    // An error with empty text is delivered like the others but must not print a blank line.
    postNewNotification(NotificationType::ScriptError, QString());
    // Both streams are read before the first check, so that gtest's own failure output can't get
    // into the compared text.
    const QString errText = err.take();
    const QString outText = out.take();
    for (const auto &c : cases) {
        // Including the newline also checks that each text ends its line.
        const QString line = QString::fromUtf8(c.text) + QLatin1Char('\n');
        EXPECT_EQ(errText.contains(line), c.toStderr) << c.text;
        EXPECT_EQ(outText.contains(line), c.toStdout) << c.text;
    }
    // Files are no terminal: no colour codes.
    EXPECT_FALSE(errText.contains(QLatin1Char('\033')));
    EXPECT_FALSE(outText.contains(QLatin1Char('\033')));
    // Every notification, the empty one too, reaches the host.
    EXPECT_EQ(g_received.size(), int(std::size(cases)) + 1);
    EXPECT_TRUE(g_received.last()->text().isEmpty());
    // One newline for each of the three types sent to stderr; the empty error adds none.
    EXPECT_EQ(errText.count(QLatin1Char('\n')), 3);
}

TEST_F(NotificationTest, ConsoleEchoOfDataAndOutOfRangeTypesWritesNothing)
{
    CapturedStream err(stderr);
    CapturedStream out(stdout);
    printNotificationToConsole(NotificationType::Data, QStringLiteral("d"));
    // The valid types run from 0 to 8, so 9 and -1 lie just outside on either side and must be
    // ignored without output.
    printNotificationToConsole(NotificationType(9), QStringLiteral("nine"));
    printNotificationToConsole(NotificationType(-1), QStringLiteral("minus"));
    // Called directly, the console function prints a Message to stdout, although posting one
    // echoes nothing, as EchoStreamsByType shows.
    printNotificationToConsole(NotificationType::Message, QStringLiteral("direct"));
    EXPECT_TRUE(err.take().isEmpty());
    EXPECT_EQ(out.take(), QStringLiteral("direct\n"));
}

TEST_F(NotificationTest, DefaultHandlerCollects)
{
    setNotificationHandler(nullptr);
    EXPECT_EQ(notificationHandler(), &defaultNotificationHandler);
    // Qt's message handler is global and the fixture doesn't know about it, so the previous one is
    // put back right after the posts, before any check.
    const QtMessageHandler previous = qInstallMessageHandler(messageRecorder);
    g_messages.clear();
    {
        // Only keeps the echoed lines off the test's own output; the captured text is not looked
        // at.
        CapturedStream err(stderr);
        CapturedStream out(stdout);
        postNewNotification(NotificationType::ScriptError, QStringLiteral("se"), 13);
        postNewNotification(NotificationType::ScriptWarning, QStringLiteral("sw"));
        postNewNotification(NotificationType::ExecutionError, QStringLiteral("ee"), 46);
        postNewNotification(NotificationType::Debug, QStringLiteral("dbg"));
        postNewNotification(NotificationType::DebugTrace, QStringLiteral("trace"));
        postNewNotification(NotificationType::Message, QStringLiteral("msg"));
        postNewNotification(NotificationType::Data, QStringLiteral("data"));
    }
    qInstallMessageHandler(previous);

    // The default handler sorts by type. Both kinds of error go into the error texts, and errors
    // and warnings into the notifications.
    EXPECT_EQ(collectedErrorTexts(), (QStringList{QStringLiteral("se"), QStringLiteral("ee")}));
    EXPECT_EQ(texts(collectedNotifications()),
              (QStringList{QStringLiteral("se"), QStringLiteral("sw"), QStringLiteral("ee")}));
    // Warnings, debug lines and traces go to Qt's debug channel, each with its prefix, so a
    // warning shows up both here and in the collected list. Message and Data appear in none of the
    // three.
    EXPECT_EQ(g_messages, (QStringList{QStringLiteral("SW: sw"), QStringLiteral("D : dbg"), QStringLiteral("DT: trace")}));

    clearCollectedNotifications();
    EXPECT_TRUE(collectedNotifications().isEmpty());
    // The two lists are cleared separately; emptying the notifications leaves the error texts
    // alone.
    EXPECT_EQ(collectedErrorTexts().size(), 2);
    clearCollectedErrorTexts();
    EXPECT_TRUE(collectedErrorTexts().isEmpty());
}

TEST_F(NotificationTest, ErrorTablePostersFillPlaceholders)
{
    // Above the signed 32-bit maximum of 2147483647, so a poster that narrowed the value to int
    // would not print 4000000000.
    const quint64 big = 4000000000u;
    // Posts are stored as functions so that each runs inside the loop, after the list has been
    // cleared. Arguments are filled in one pass: with "%2" and "t1", code 15 keeps the literal
    // "%2" in its text. Placeholders without an argument stay as they are, such as %4 and %5 in
    // code 47.
    const struct {
        std::function<void()> post;
        NotificationType type;
        int code;
        const char *text;
    } cases[] = {
        {[] { raiseErrorCode(81); }, NotificationType::ExecutionError, 81, "Subject ID was not specified."},
        {[] { raiseError(24, QStringLiteral("abc")); }, NotificationType::ExecutionError, 24,
         "'abc' is not a valid setting."},
        // Only %2 is present: the one argument takes its place.
        {[] { raiseError(32, QStringLiteral("ev")); }, NotificationType::ExecutionError, 32,
         "Could not add 'ev' to event list."},
        {[] { raiseError2(15, QStringLiteral("trial"), QStringLiteral("t1")); }, NotificationType::ExecutionError,
         15, "Could not locate trial 't1'."},
        // An argument holding a placeholder is not filled again.
        {[] { raiseError2(15, QStringLiteral("%2"), QStringLiteral("t1")); }, NotificationType::ExecutionError,
         15, "Could not locate %2 't1'."},
        {[] { raiseError2(43, QStringLiteral("a.png"), QStringLiteral("3")); }, NotificationType::ExecutionError,
         43, "Could not load file a.png. 3f"},
        {[] { raiseErrorWithNumber(87, -3); }, NotificationType::ExecutionError, 87,
         "Attempt to use non-existent monitor -3."},
        {[] { raiseErrorWithTextAndNumber(29, QStringLiteral("Item"), 7); }, NotificationType::ExecutionError, 29,
         "Item 7 is unassigned."},
        {[big] { raiseErrorWithTextNumberText(47, QStringLiteral("x"), big, QStringLiteral("y")); },
         NotificationType::ExecutionError, 47, "DirectX Error x (4000000000): y.  Line %4, File %5"},
        {[big] { raiseErrorWithNumberAndText(54, big, QStringLiteral("timed out")); },
         NotificationType::ExecutionError, 54, "Internet error 4000000000: timed out."},
        {[] { raiseWarningCode(30); }, NotificationType::ScriptWarning, 30, "Counter values must be 0 or greater."},
        {[] { raiseWarning(26, QStringLiteral("old")); }, NotificationType::ScriptWarning, 26,
         "This command 'old' is obsolete and will be ignored."},
        {[] { raiseWarning2(27, QStringLiteral("a"), QStringLiteral("b")); }, NotificationType::ScriptWarning, 27,
         "The 'a' property has been deprecated. Consider using the 'b' property instead."},
    };
    CapturedStream err(stderr);
    for (const auto &c : cases) {
        g_received.clear();
        c.post();
        // Stops the test when nothing arrived, since first() below must not be called on an empty
        // list.
        ASSERT_EQ(g_received.size(), 1) << c.text;
        const NotificationRef &n = g_received.first();
        EXPECT_EQ(n->type(), c.type) << c.text;
        EXPECT_EQ(n->code(), c.code) << c.text;
        EXPECT_EQ(n->text(), QString::fromUtf8(c.text));
        // Posters that work from the error table know no element, so the element fields keep their
        // defaults.
        EXPECT_EQ(n->elementType(), -1);
        EXPECT_TRUE(n->elementName().isEmpty());
        EXPECT_TRUE(n->attributeName().isEmpty());
    }
}

TEST_F(NotificationTest, TextPosters)
{
    CapturedStream err(stderr);
    postErrorText(QStringLiteral("e"));
    postWarningText(QStringLiteral("w"));
    postDebugText(QStringLiteral("d"));
    // Both reporting functions post and then return -1, which lets a caller pass the failure on in
    // the same statement.
    EXPECT_EQ(reportCRuntimeError(ENOENT, 12, "/src/engine/Reader.cpp"), -1);
    EXPECT_EQ(reportSourceLine(7, "/src/engine/Reader.cpp"), -1);
    err.take();

    // Has to be an ASSERT because the loop below reads five entries by index.
    ASSERT_EQ(g_received.size(), 5);
    // Error texts carry code 46, while warnings and debug texts carry 0. The source path is cut to
    // its file name, and the blank at the end is part of the text. The system's wording for ENOENT
    // differs between platforms, so the expected text takes it from strerror().
    const struct {
        NotificationType type;
        int code;
        QString text;
    } expected[] = {
        {NotificationType::ExecutionError, 46, QStringLiteral("e")},
        {NotificationType::ScriptWarning, 0, QStringLiteral("w")},
        {NotificationType::Debug, 0, QStringLiteral("d")},
        {NotificationType::ExecutionError, 46,
         QStringLiteral("C runtime error 2: %1.  Line 12, File Reader.cpp ").arg(QString::fromLocal8Bit(std::strerror(ENOENT)))},
        {NotificationType::Debug, 0, QStringLiteral("Zentrel Error: Line 7, File Reader.cpp. ")},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_received.at(i)->type(), expected[i].type) << i;
        EXPECT_EQ(g_received.at(i)->code(), expected[i].code) << i;
        EXPECT_EQ(g_received.at(i)->text(), expected[i].text) << i;
    }
}

} // namespace notification_test
