// scripts/run as a user starts it, with the player it is given (ZT_PLAYER): a RUNMODE that is no
// mode is refused before anything runs, a crash is never taken for a run, and the last line
// names the outcome and the run's files in the pending folder.
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace run_script_test {

struct RunScript {
    int exitCode = -1;  // -1 when it hung, -2 when it crashed
    QString standardError;
    QString lastLine;  // of stdout
};

RunScript runScript(const QString &player, const QStringList &arguments, const QStringList &variables = {})
{
    RunScript run;
    const std::optional<PlayerRun> process = runProgram(QStringLiteral(ZT_TEST_SOURCE_DIR "/../scripts/run"), arguments,
                                                        QStringList{QStringLiteral("ZT_PLAYER=") + player} + variables, -2);
    if (!process)
        return run;
    run.exitCode = process->exitCode;
    run.standardError = process->standardError;
    const QStringList lines = process->standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.lastLine = lines.isEmpty() ? QString() : lines.last();
    return run;
}

// A stand-in player: what it does is named by ZT_FAKE_PLAYER; it leaves a mark that it ran.
QString writeFakePlayer(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fake-player"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"sh(#!/bin/bash
touch "$(dirname "$0")/ran"
log="$XDG_DATA_HOME/Zentrel/Logs/Zentrel.log"
files="$XDG_DATA_HOME/Halvorne/Zentrel/pending/files"
mkdir -p "$(dirname "$log")" "$files"
line() { printf '2024-01-01 10:00:00.000\tZentrel Player\t6.6.1\t1\tScript='"'"'fake'"'"'\t%s\n' "$1" >>"$log"; }
outcome() { printf '2024-01-01 10:00:00.000\tZentrel Player\t6.6.1\t1\tZentrelPlayer\tFinished Test\t%s\tScript='"'"'fake'"'"'\n' "$1" >>"$log"; }
case $ZT_FAKE_PLAYER in
  signal) kill -SEGV $$ ;;
  sanitizer) echo "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010" >&2; exit 1 ;;
  silent) exit 1 ;;
  failed) outcome Failed; exit 0 ;;
  completed) echo rows >"$files/raw_fake_raw_1_x.ztdat"; outcome Success; exit 1 ;;
  participant) line 'Script aborted.'; outcome Success; exit 1 ;;
  quitcommand) line 'Experiment aborted'; outcome Success; exit 1 ;;
  script) line 'Script::abort()'; line 'Experiment aborted'; outcome Success; exit 1 ;;
  block) line 'Block arborted.'; outcome Success; exit 1 ;;
esac
)sh");
    file.close();
    EXPECT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    return path;
}

QString pendingFiles() { return pendingFolder().filePath(QStringLiteral("files")); }

} // namespace run_script_test

using namespace run_script_test;

TEST(RunScript, RefusesARunModeThatIsNoneOfTheModes)
{
    QTemporaryDir dir;
    const QString player = writeFakePlayer(dir);
    const RunScript run = runScript(player, {QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/hello.ztx"), QStringLiteral("monky")},
                                    {QStringLiteral("ZT_FAKE_PLAYER=completed")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError.trimmed(),
              QStringLiteral("scripts/run: 'monky' is not a run mode; the run modes are: fast human monkey monkeysceencapture validate"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
}

// Without a display nobody can answer a human run: it would wait for ever, unseen.
TEST(RunScript, RefusesAHumanRunWithoutADisplay)
{
    QTemporaryDir dir;
    const QString player = writeFakePlayer(dir);
    const QString script = QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/hello.ztx");
    for (const QStringList &arguments : {QStringList{script}, QStringList{script, QStringLiteral("human")}}) {
        const RunScript run = runScript(player, arguments, {QStringLiteral("DISPLAY"), QStringLiteral("ZT_FAKE_PLAYER=completed")});
        EXPECT_EQ(run.exitCode, 2);
        const QStringList lines = run.standardError.trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 1) << run.standardError.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("scripts/run: no display (DISPLAY is unset), so nobody can answer a human run; "
                                                       "run it with the automatic responder: ")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("scripts/run ") + script + QStringLiteral(" monkey"))) << lines[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    }
    const RunScript monkey = runScript(player, {script, QStringLiteral("monkey")}, {QStringLiteral("DISPLAY"), QStringLiteral("ZT_FAKE_PLAYER=completed")});
    EXPECT_EQ(monkey.exitCode, 0) << monkey.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
}

TEST(RunScript, TellsACrashFromARun)
{
    QTemporaryDir dir;
    const QString player = writeFakePlayer(dir);
    const QString script = QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/hello.ztx");
    struct Case {
        const char *player;
        int exitCode;
        QString lastLine;
    } cases[] = {
        {"signal", 3, QStringLiteral("the run crashed (killed by signal SIGSEGV); it left no data in %1").arg(pendingFiles())},
        {"sanitizer", 3,
         QStringLiteral("the run crashed (a sanitizer stopped it, exit status 1); it left no data in %1").arg(pendingFiles())},
        {"silent", 3,
         QStringLiteral("the run crashed (exit status 1, no outcome in the log %1); it left no data in %2")
             .arg(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zentrel/Logs/Zentrel.log"), pendingFiles())},
        {"failed", 1, QStringLiteral("the run failed; it left no data in %1").arg(pendingFiles())},
        {"completed", 0, QStringLiteral("the run completed; its data are in %1: raw_fake_raw_1_x.ztdat").arg(pendingFiles())},
        // Ended early: by the participant's keys, or by the script itself.
        {"participant", 0, QStringLiteral("the run was ended by the participant; it left no data in %1").arg(pendingFiles())},
        {"quitcommand", 0, QStringLiteral("the run was ended by the participant; it left no data in %1").arg(pendingFiles())},
        {"script", 0,
         QStringLiteral("the run ended early: the script called script.abort(); it left no data in %1").arg(pendingFiles())},
        // A skipped block leaves the rest of the run to complete.
        {"block", 0, QStringLiteral("the run completed; it left no data in %1").arg(pendingFiles())},
    };
    for (const Case &c : cases) {
        // Monkey written as a person might: the modes match without regard to case.
        const RunScript run = runScript(player, {script, QStringLiteral("Monkey")},
                                        {QStringLiteral("ZT_FAKE_PLAYER=") + QLatin1String(c.player)});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.player << ": " << run.standardError.toStdString();
        EXPECT_EQ(run.lastLine, QStringLiteral("scripts/run: ") + c.lastLine) << c.player;
    }
}

// The player itself, as the sanitized build makes it, on a script of one trial.
TEST(RunScript, NamesTheRunsDataFiles)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("one-trial.ztx"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<text word>\n/items = (\"word\")\n</text>\n"
               "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n/timeout = 2000\n</trial>\n");
    file.close();
    // The GL driver's blocks at exit are no leaks of the program's (see runPlayer).
    const RunScript run = runScript(QStringLiteral(ZT_PLAYER_PATH), {script, QStringLiteral("monkey")},
                                    {QStringLiteral("ASAN_OPTIONS=detect_leaks=0")});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QStringList files = QDir(pendingFiles()).entryList({QStringLiteral("raw_one-trial_raw_1_*")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << run.lastLine.toStdString();
    EXPECT_TRUE(run.lastLine.startsWith(QStringLiteral("scripts/run: the run completed; its data are in %1: ").arg(pendingFiles())))
        << run.lastLine.toStdString();
    EXPECT_TRUE(run.lastLine.contains(files.first())) << run.lastLine.toStdString();
}

// The real player, ended as a participant ends it: Ctrl+Q in the run window of a trial that waits
// for the space bar. The keys go through the X server, pressed again until the run is over, as
// a participant does when the first press comes before the window has the keyboard. Its own
// CTest entry (ZT_XTEST_CTRL_Q=1) runs it on a display of its own: its keys reach no other test.
TEST(RunScript, CtrlQIsTheParticipantsEndOfTheRun)
{
    if (qEnvironmentVariableIsEmpty("ZT_XTEST_CTRL_Q"))
        GTEST_SKIP() << "runs in its own CTest entry on a display of its own";
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor));
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("waits.ztx"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<text word>\n/items = (\"word\")\n</text>\n"
               "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n</trial>\n"
               "<block b>\n/trials = [1-3 = t]\n</block>\n");
    file.close();
    const QString log = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zentrel/Logs/Zentrel.log");
    const qint64 logStart = QFileInfo(log).size();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZT_PLAYER"), QStringLiteral(ZT_PLAYER_PATH));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(ZT_TEST_SOURCE_DIR "/../scripts/run"), {script, QStringLiteral("human")});
    ASSERT_TRUE(run.waitForStarted());
    const auto runLog = [&] {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || f.size() < logStart)
            return QByteArray();
        f.seek(logStart);
        return f.readAll();
    };
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    QElapsedTimer guard;  // a bound against a hang only
    guard.start();
    bool started = false;
    while (!run.waitForFinished(250) && guard.elapsed() < 300000) {
        started = started || runLog().contains("Script starting...");
        if (!started)
            continue;
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, q, True, CurrentTime);
        XTestFakeKeyEvent(display, q, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XFlush(display);
    }
    XCloseDisplay(display);
    if (run.state() != QProcess::NotRunning) {
        run.kill();
        run.waitForFinished();
        FAIL() << "the run did not end";
    }
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << QString::fromUtf8(run.readAllStandardError()).toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(runLog().contains("\tScript aborted."));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("scripts/run: the run was ended by the participant; ")))
        << lines.last().toStdString();
}
