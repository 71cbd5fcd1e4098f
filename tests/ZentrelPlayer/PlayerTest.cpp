#include "support/ExpectedDataFile.h"
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(Player, MissingScriptFailsWithOutcomeOne)
{
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-script.ztx");
    const PlayerRun run = runPlayer({missing});
    EXPECT_EQ(run.exitCode, 1) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("ExecutionError: File error No such file or directory"))
                && run.output().contains(QStringLiteral("'no-such-script.ztx'")))
        << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("Outcome: 1"))) << run.output().toStdString();
}

TEST(Player, ReadableScriptCompletes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.ztx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<usermanual>\nnothing to run yet\n</usermanual>\n// a comment\n<values>\n</values>\n");
    file.close();
    const PlayerRun run = runPlayer({path, QStringLiteral("monkey")});
    EXPECT_EQ(run.exitCode, 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("Outcome: 0"))) << run.output().toStdString();
}

TEST(Player, UsageWithoutScript)
{
    const PlayerRun run = runPlayer({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output().contains(QStringLiteral("usage:")));
}

// As a new user runs it: the example, unchanged, leaves its raw data file in data/ beside it.
TEST(Player, FirstExperimentLeavesItsDataBesideTheScript)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("first-experiment.ztx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/first-experiment.ztx"), script));
    const PlayerRun run = runPlayer({script, QStringLiteral("monkey")}, {QStringLiteral("ZTRANDOMSEED=1")});
    ASSERT_EQ(run.exitCode, 0) << run.output().toStdString();
    const QDir data(dir.filePath(QStringLiteral("data")));
    const QStringList raw = data.entryList({QStringLiteral("first-experiment_raw__*.ztdat")}, QDir::Files);
    ASSERT_EQ(raw.size(), 1) << run.output().toStdString();
    // The example's responder answers after a constant 400 ms; its trials time out after 5000.
    expectDataMatches(readWholeFile(data.filePath(raw.first())),
                      QStringLiteral(ZT_FIXTURES_DIR "/first-experiment/first-experiment.expected"), {400, 5000});
}
