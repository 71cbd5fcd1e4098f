/*
 * Runs the Logger through its whole life, from createInstance to destroyInstance, and checks what
 * it leaves in the log file, in Qt's message output and among the posted notifications. The
 * fixture begins each test in desktop mode with no log file and no echo switch. Where a test needs
 * the switch or a recording message handler, it sets them before createInstance, because the
 * Logger announces the switch and hooks the handler there. The tests then read the file back
 * through logLines and compare it with the two global recorders.
 */
#include "script/Logger.h"

#include "app/Environment.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "model/ZTKeywords.h"
#include "support/CapturedStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace zentrel;

namespace {

// Matches a stamp such as 2001-02-03T04:05:06.789, with exactly three digits of milliseconds. It
// is put into larger patterns as %1, so it has no anchors of its own.
const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

// Qt messages that reach the handler installed before the Logger (the Logger's "previous").
std::mutex g_messageMutex;
// The mutex is needed because Qt calls the handler on the thread that prints, and one test prints
// from eight threads. The tests read the list without the lock, which is fine only while no other
// thread is printing.
QStringList g_messages;
void messageRecorder(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard<std::mutex> lock(g_messageMutex);
    g_messages.append(message);
}

QList<NotificationRef> g_received;
void recordingHandler(const NotificationRef &n) { g_received.append(n); }

// Worked out anew on each call, so it follows XDG_DATA_HOME. A test that changes the variable has
// to restore it before the next SetUp deletes the log by this path.
QString logPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
         + QStringLiteral("/Zentrel/Logs/Zentrel.log");
}

// A file that is missing or cannot be opened reads as empty, so callers cannot tell it from an
// empty log.
QByteArray logBytes()
{
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log ends with a line feed, which would give an empty last piece; skipping empty parts makes
// the size the number of lines. A blank line inside the log would go uncounted as well.
QStringList logLines() { return QString::fromUtf8(logBytes()).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// The text after time stamp and prefix.
QString lineText(const QString &line) { return line.section(QLatin1Char('\t'), 4); }

// Makes the folder first, since no Logger may have created it yet. It returns void because ASSERT
// requires that.
void writeLog(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(logPath()).absolutePath());
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// lineCount lines "old NNNN xxx...\n" of exactly totalSize bytes together.
QByteArray oldLog(int lineCount, qint64 totalSize)
{
    QList<QByteArray> lines;
    qint64 size = 0;
    for (int i = 0; i < lineCount; ++i) {
        lines << QByteArray("old ") + QByteArray::number(i).rightJustified(4, '0') + ' ';
        // The extra 1 is the line feed, which is added only by the join at the end.
        size += lines.last().size() + 1;
    }
    // For 5000 lines and 1048577 bytes, the bare lines take 10 bytes each, 50000 together, which
    // leaves 998577 to fill. That is 199 per line, and the remaining 3577 go to the first line.
    // The total must be at least the size of the bare lines.
    const qint64 padding = totalSize - size;
    const qint64 each = padding / lineCount;
    for (int i = 0; i < lineCount; ++i)
        lines[i] += QByteArray(int(each + (i == 0 ? padding % lineCount : 0)), 'x');
    // The join puts a line feed between the lines only, so the last one is added here to reach the
    // counted size.
    QByteArray bytes = lines.join('\n') + '\n';
    return bytes;
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("DEBUGZENTRELLOG");
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        QDir(logPath()).removeRecursively();  // left by the test that puts a folder there
        // The two removals cover different cases: removeRecursively does nothing when the path is
        // a plain file, and QFile::remove does not delete a folder.
        QFile::remove(logPath());
        g_messages.clear();
        g_received.clear();
        setNotificationHandler(recordingHandler);
    }
    void TearDown() override
    {
        // The Logger has to go first. With switch 2 it puts back the handler it replaced, so
        // resetting Qt's handler before that would leave messageRecorder installed for the next
        // test. Some tests have already destroyed the Logger, so a second call must be harmless.
        Logger::destroyInstance();
        qInstallMessageHandler(nullptr);
        qunsetenv("DEBUGZENTRELLOG");
        setNotificationHandler(nullptr);
        g_received.clear();
    }
};

} // namespace

TEST_F(LoggerTest, LineFormat)
{
    for (int mode : {0, 5}) {
        setApplicationInfo(mode, QStringLiteral("6.6.1"));
        // The pattern below is anchored at both ends and matched against the whole file, so the
        // line from the previous mode must be gone.
        QFile::remove(logPath());
        Logger::createInstance();
        // The tab inside the text is written as it is, so a reader of the log cannot take the
        // message for a single field.
        Logger::instance()->writeLine(QStringLiteral("hello\tworld"));
        Logger::destroyInstance();
        const QString program = mode == 0 ? QStringLiteral("ZentrelLab") : QStringLiteral("ZentrelPlayer");
        const QRegularExpression re(QStringLiteral("^%1\\t%2\\t6\\.6\\.1\\t6581\\thello\\tworld\\n$").arg(kStamp, program));
        EXPECT_TRUE(re.match(QString::fromUtf8(logBytes())).hasMatch()) << logBytes().constData();
    }
}

TEST_F(LoggerTest, Context)
{
    Logger::createInstance();
    Logger *logger = Logger::instance();
    // An empty part drops out together with its tab. One Logger serves all the rows, so they also
    // show that setContext replaces the whole context rather than adding to it.
    const struct {
        const char *script, *group, *subject, *context;
    } cases[] = {
        {"/s/main.zen", "g1", "s7", "Script='/s/main.zen'\tGroupID=g1\tSubjectID=s7"},
        {"", "g1", "s7", "GroupID=g1\tSubjectID=s7"},
        {"/s/main.zen", "", "s7", "Script='/s/main.zen'\tSubjectID=s7"},
        {"", "", "s7", "SubjectID=s7"},
        {"", "", "", ""},
    };
    QStringList expected;
    for (const auto &c : cases) {
        logger->setContext(QString::fromUtf8(c.script), QString::fromUtf8(c.group), QString::fromUtf8(c.subject));
        EXPECT_EQ(logger->context(), QString::fromUtf8(c.context));
        logger->log(QStringLiteral("message"));
        // With an empty context the message must follow the prefix directly, without a leading
        // tab.
        expected << (c.context[0] ? QString::fromUtf8(c.context) + QStringLiteral("\tmessage") : QStringLiteral("message"));
    }
    logger->setContext(QStringLiteral("a.zen"), QStringLiteral("g"), QStringLiteral("s"));
    logger->clearContext();
    EXPECT_TRUE(logger->context().isEmpty());
    logger->writeLine(QStringLiteral("plain"));
    expected << QStringLiteral("plain");

    QStringList got;
    for (const QString &line : logLines())
        got << lineText(line);
    EXPECT_EQ(got, expected);
}

TEST_F(LoggerTest, OnlyExecutionErrorsAreLoggedWithTheirFields)
{
    Logger::createInstance();
    Logger *logger = Logger::instance();
    logger->setContext(QStringLiteral("main.zen"), QString(), QStringLiteral("s1"));
    PropertyBag trial(IT_TRIAL, QStringLiteral("t1"), nullptr, false);
    logger->logNotification(Notification::createForElement(NotificationType::ExecutionError, 22,
                                                           QStringLiteral("Setting has invalid text 'q'."), &trial,
                                                           QStringLiteral("frames")));
    // Created without an element or frames: the line must leave those fields out, not write them
    // as empty ones between tabs.
    logger->logNotification(Notification::create(NotificationType::ExecutionError, 46, QStringLiteral("bare")));
    // Goes through the types by number and skips the one that is logged. A type numbered above 8
    // would not be covered until this limit is raised.
    for (int type = 0; type <= 8; ++type) {
        if (NotificationType(type) != NotificationType::ExecutionError)
            logger->logNotification(Notification::create(NotificationType(type), 0, QStringLiteral("not logged")));
    }
    QStringList got;
    for (const QString &line : logLines())
        got << lineText(line);
    EXPECT_EQ(got, (QStringList{
                       QStringLiteral("Script='main.zen'\tSubjectID=s1\tExecutionError\ttrial.t1\tframes\tSetting has invalid text 'q'."),
                       QStringLiteral("Script='main.zen'\tSubjectID=s1\tExecutionError\tbare"),
                   }));
}

TEST_F(LoggerTest, PostedExecutionErrorsReachTheLog)
{
    // Creating the Logger is all the setup that is needed: the posting functions reach it without
    // a call to logNotification here.
    Logger::createInstance();
    {
        CapturedStream err(stderr);  // the console echo
        postErrorText(QStringLiteral("posted failure"));
        postWarningText(QStringLiteral("posted warning"));
    }
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lineText(lines.first()), QStringLiteral("ExecutionError\tposted failure"));
}

TEST_F(LoggerTest, CutsALargeLogAtTheFirstLineOnly)
{
    // One byte more than 1024 * 1024 = 1048576, the smallest size that is cut. The next test but
    // this one byte keeps its log whole.
    const QByteArray old = oldLog(5000, 1048577);
    ASSERT_EQ(old.size(), 1048577);
    writeLog(old);

    Logger::createInstance();
    Logger::instance()->writeLine(QStringLiteral("first new line"));

    // The old text ends with a line feed, so its last piece is empty and counts as one of 1000.
    const QList<QByteArray> oldPieces = old.split('\n');
    // The split gives 5001 pieces, the last of them empty. The final 1000 are pieces 4001 to 5000,
    // which means the 999 lines "old 4001" to "old 4999", and the empty piece makes the joined
    // text end with a line feed.
    const QByteArray kept = oldPieces.mid(oldPieces.size() - 1000).join('\n');
    const QByteArray now = logBytes();
    ASSERT_TRUE(now.startsWith(kept));
    EXPECT_TRUE(now.startsWith("old 4001 "));
    const QList<QByteArray> appended = now.mid(kept.size()).split('\n');
    // One appended line gives two pieces, the line itself and the empty rest after its line feed.
    ASSERT_EQ(appended.size(), 2);
    EXPECT_TRUE(appended.first().endsWith("\tfirst new line"));

    // Once open, the log is never cut again, however large it grows.
    {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Written past the Logger, through a second file object, to push the open log over the
        // limit again.
        file.write(oldLog(5000, 1100000));
    }
    Logger::instance()->writeLine(QStringLiteral("second new line"));
    EXPECT_GT(QFileInfo(logPath()).size(), 1100000);
    EXPECT_TRUE(logBytes().startsWith(kept));
}

TEST_F(LoggerTest, ALogOfExactlyTheLimitIsKept)
{
    // Exactly 1024 * 1024 bytes: the limit itself still counts as small enough.
    const QByteArray old = oldLog(5000, 1048576);
    writeLog(old);
    Logger::createInstance();
    Logger::instance()->writeLine(QStringLiteral("new"));
    const QByteArray now = logBytes();
    EXPECT_TRUE(now.startsWith(old));
    EXPECT_TRUE(now.endsWith("\tnew\n"));
}

TEST_F(LoggerTest, WritesNothingOutsideDesktopAndPlayerMode)
{
    // The echo is switched on so that a line which skipped the file but still reached the debug
    // output would be noticed too.
    qputenv("DEBUGZENTRELLOG", "1");
    qInstallMessageHandler(messageRecorder);
    for (int mode : {1, 2, 3, 4, -1}) {
        setApplicationInfo(mode, QStringLiteral("6.6.1"));
        Logger::createInstance();
        // Cleared after createInstance, since the Logger may announce the switch while it is being
        // created; only the three calls below are under test.
        g_messages.clear();
        Logger::instance()->writeLine(QStringLiteral("never"));
        Logger::instance()->log(QStringLiteral("never"));
        Logger::instance()->logSystemInfo();
        EXPECT_TRUE(g_messages.isEmpty()) << "mode " << mode;
        Logger::destroyInstance();
    }
    // One check after the loop is enough, because SetUp removed the file and nothing in the loop
    // deletes it.
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(LoggerTest, EchoSwitchOne)
{
    qputenv("DEBUGZENTRELLOG", "1");
    qInstallMessageHandler(messageRecorder);
    Logger::createInstance();
    EXPECT_EQ(g_messages, QStringList{QStringLiteral("Logger found DEBUGZENTRELLOG=1")});
    g_messages.clear();
    Logger::instance()->writeLine(QStringLiteral("echoed line"));
    // Switch 1 echoes log lines but installs no hook, so this warning reaches the recorder and not
    // the log. That makes two messages but only one line.
    qWarning("not routed into the log");
    ASSERT_EQ(g_messages.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\tZentrelLab\\t6\\.6\\.1\\t6581\\techoed line$").arg(kStamp))
                    .match(g_messages.first())
                    .hasMatch())
        << qPrintable(g_messages.first());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // The echo is the very same line, stamp included, so the stamp is not taken a second time for
    // it.
    EXPECT_EQ(lines.first(), g_messages.first());
}

TEST_F(LoggerTest, EchoSwitchTwoRoutesQtMessagesIntoTheLog)
{
    qputenv("DEBUGZENTRELLOG", "2");
    // Must come before createInstance: the hook passes messages on to the handler it found and
    // restores that one at the end.
    qInstallMessageHandler(messageRecorder);
    Logger::createInstance();
    EXPECT_EQ(g_messages, (QStringList{QStringLiteral("Logger found DEBUGZENTRELLOG=2"), QStringLiteral("Setting message hook")}));
    g_messages.clear();
    QString echoed;
    {
        // Inside a handler Qt prints further messages, the echo of the hooked line, to stderr.
        CapturedStream err(stderr);
        qDebug("a debug message");
        // The %1 arrives as part of the message. It would be lost or replaced if the line were
        // built by running arg over text that already holds the message.
        qWarning("a warning with %s", "%1 inside");
        qCritical("a critical message");
        qInfo("an info message");
        echoed = err.take();
    }

    const QStringList expected = {QStringLiteral("QDebug: a debug message"),
                                  QStringLiteral("QWarning: a warning with %1 inside"),
                                  QStringLiteral("QCritical: a critical message"),
                                  QStringLiteral("QWTF?: an info message")};
    const QStringList lines = logLines();
    QStringList got;
    for (const QString &line : lines)
        got << lineText(line);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(echoed, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // Each message also reaches the handler the hook replaced.
    EXPECT_EQ(g_messages, (QStringList{QStringLiteral("a debug message"), QStringLiteral("a warning with %1 inside"),
                                       QStringLiteral("a critical message"), QStringLiteral("an info message")}));

    // Deleting the Logger puts the replaced handler back.
    Logger::destroyInstance();
    g_messages.clear();
    qWarning("after the logger");
    EXPECT_EQ(g_messages, QStringList{QStringLiteral("after the logger")});
    // Still the four lines from before, so the last warning did not reach the file.
    EXPECT_EQ(logLines().size(), 4);
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole)
{
    qputenv("DEBUGZENTRELLOG", "2");
    qInstallMessageHandler(messageRecorder);
    Logger::createInstance();
    Logger::instance()->writeLine(QStringLiteral("opened"));

    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    // Padding makes each line long enough that torn writes would show.
    const QByteArray padding(300, 'p');
    // Holds the threads back until all of them exist, so that they write at the same time and not
    // one after another.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is copied because the loop goes on changing it; go and padding are shared
        // by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([t, &go, &padding] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kLines; ++i)
                qWarning("thread %d line %d %s", t, i, padding.constData());
        });
    }
    {
        CapturedStream err(stderr);  // Qt prints the echo of a hooked line there
        go = true;
        for (std::thread &thread : threads)
            thread.join();
    }

    const QRegularExpression re(
        QStringLiteral("^%1\\tZentrelLab\\t6\\.6\\.1\\t6581\\tQWarning: thread (\\d+) line (\\d+) p{300}$").arg(kStamp));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    // Collects thread/line pairs. With the line count already checked, 2000 distinct pairs mean
    // that no message was lost and none was written twice.
    QSet<QString> seen;
    for (int i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = re.match(lines.at(i));
        ASSERT_TRUE(m.hasMatch()) << "line " << i << ": " << qPrintable(lines.at(i).left(200));
        seen.insert(m.captured(1) + QLatin1Char('/') + m.captured(2));
    }
    EXPECT_EQ(seen.size(), kThreads * kLines);
    EXPECT_TRUE(logBytes().endsWith('\n'));
}

TEST_F(LoggerTest, FatalMessageIsLoggedAndEndsTheProcess)
{
    // Qt's threads are running: the child is a fresh process of this test.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The pattern is matched against what the child prints to stderr. The child uses the same log
    // path, so its line can be read here once it has ended.
    EXPECT_DEATH(
        {
            // The child process runs the fixture's set-up again, which clears the switch.
            qputenv("DEBUGZENTRELLOG", "2");
            Logger::createInstance();
            qFatal("fatal message for the log");
        },
        "fatal message for the log");
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lineText(lines.last()), QStringLiteral("QFatal: fatal message for the log"));
}

TEST_F(LoggerTest, AFolderThatCannotBeMadeIsReportedOnce)
{
    // A plain file used as the data home: no folder can be created beneath it, whatever the user's
    // rights.
    QTemporaryFile notAFolder;
    ASSERT_TRUE(notAFolder.open());
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(notAFolder.fileName()));
    qInstallMessageHandler(messageRecorder);
    Logger::createInstance();
    {
        CapturedStream err(stderr);  // the console echo of the warning
        Logger::instance()->writeLine(QStringLiteral("first"));
        Logger::instance()->writeLine(QStringLiteral("second"));
    }
    // Restored before the first ASSERT, which could leave the test early and let later tests run
    // with the broken path. If the variable was unset it comes back empty, which QStandardPaths
    // treats the same way.
    qputenv("XDG_DATA_HOME", savedDataHome);

    ASSERT_EQ(g_received.size(), 1);
    EXPECT_EQ(g_received.first()->type(), NotificationType::ScriptWarning);
    EXPECT_EQ(g_received.first()->text(),
              QStringLiteral("Failed to create log directory: '%1/Zentrel/Logs'").arg(notAFolder.fileName()));
    // Both lines still reach the debug output.
    ASSERT_EQ(g_messages.size(), 2);
    EXPECT_TRUE(g_messages.at(0).endsWith(QStringLiteral("\tfirst")));
    EXPECT_TRUE(g_messages.at(1).endsWith(QStringLiteral("\tsecond")));
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedIsReportedOnceAndLinesGoToTheDebugOutput)
{
    // Here the Logs folder exists and only opening the file fails, unlike in the test above. The
    // failure is an ExecutionError, not a warning.
    ASSERT_TRUE(QDir().mkpath(logPath()));  // a folder where the log file should be
    qInstallMessageHandler(messageRecorder);
    Logger::createInstance();
    {
        CapturedStream err(stderr);  // the console echo of the error
        Logger::instance()->writeLine(QStringLiteral("first"));
        Logger::instance()->writeLine(QStringLiteral("second"));
    }
    ASSERT_EQ(g_received.size(), 1);
    EXPECT_EQ(g_received.first()->type(), NotificationType::ExecutionError);
    EXPECT_TRUE(g_received.first()->text().startsWith(QStringLiteral("File error ")));
    EXPECT_TRUE(g_received.first()->text().contains(QStringLiteral("'Zentrel.log'")));
    // The error came back to the busy Logger, so it went to the debug output like the lines.
    ASSERT_EQ(g_messages.size(), 3);
    // The error comes up while the first line is being written, so it is recorded ahead of that
    // line. The second line brings no further report.
    EXPECT_TRUE(g_messages.at(0).contains(QStringLiteral("\tExecutionError\tFile error ")));
    EXPECT_TRUE(g_messages.at(1).endsWith(QStringLiteral("\tfirst")));
    EXPECT_TRUE(g_messages.at(2).endsWith(QStringLiteral("\tsecond")));
    Logger::destroyInstance();
    // Clears the path for whatever runs next; SetUp does the same in case an ASSERT ended this
    // test early.
    QDir(logPath()).removeRecursively();
}

TEST_F(LoggerTest, SystemLines)
{
    Logger::createInstance();
    Logger::instance()->logSystemInfo();
    const QStringList lines = logLines();
    // The first three lines are fixed in order and form. More may follow, and for those the test
    // asks only that they have some text.
    ASSERT_GE(lines.size(), 3);
    // The stamp is filled in before the patterns are appended, so arg never sees their text.
    const QString stampAndPrefix = QStringLiteral("^%1\\tZentrelLab\\t6\\.6\\.1\\t6581\\t").arg(kStamp);
    // The day allows a leading space because the compiler's __DATE__ pads single digits that way.
    // The two addresses may be empty, as on a machine without a network, while the platform may
    // not.
    const QString patterns[] = {
        QStringLiteral("64bit\\tRelease\\tCompileDate='[A-Z][a-z]{2} [ \\d]\\d \\d{4}'\\tCompileTime='\\d\\d:\\d\\d:\\d\\d'"
                       "\\tInitializing\\.\\.\\.$"),
        QStringLiteral("System Platform='[^']+'\\tMemAvail=\\d+\\tMemTotal=\\d+\\tCPUSpeed=\\d+"
                       "\\tTimerResolution=\\d+\\.\\d{19}\\tIPAddress=[^\\t]*\\tMacAddress=[^\\t]*$"),
        QStringLiteral("Keyboard:hasKeyboard=[01]\\tisTouch=[01]$"),
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QRegularExpression(stampAndPrefix + patterns[i]).match(lines.at(i)).hasMatch())
            << qPrintable(lines.at(i));
    for (int i = 3; i < lines.size(); ++i)
        EXPECT_FALSE(lineText(lines.at(i)).isEmpty());
}
