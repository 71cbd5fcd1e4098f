// scripts/run as a user starts it, with the player it is given (ZT_PLAYER): a RUNMODE that is no
// mode is refused before anything runs, a crash is never taken for a run, and the last line
// names the outcome and the run's files in the pending folder.
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
outcome() { printf '2024-01-01 10:00:00.000\tZentrel Player\t6.6.1\t1\tZentrelPlayer\tFinished Test\t%s\tScript='"'"'fake'"'"'\n' "$1" >>"$log"; }
case $ZT_FAKE_PLAYER in
  signal) kill -SEGV $$ ;;
  sanitizer) echo "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010" >&2; exit 1 ;;
  silent) exit 1 ;;
  failed) outcome Failed; exit 0 ;;
  completed) echo rows >"$files/raw_fake_raw_1_x.ztdat"; outcome Success; exit 1 ;;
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
