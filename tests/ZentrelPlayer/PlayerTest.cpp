#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct PlayerRun
{
    int exitCode = -100;
    QString output;
};

PlayerRun runPlayer(const QStringList &arguments)
{
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    // The GL driver is unloaded at exit and leaves blocks LeakSanitizer cannot name, so no
    // suppression can match them; the engine's own leaks are checked by the test executables,
    // which keep the driver loaded.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    player.setProcessEnvironment(environment);
    player.start(QStringLiteral(ZT_PLAYER_PATH), arguments);
    PlayerRun run;
    if (!player.waitForFinished(60000))
        return run;
    run.exitCode = player.exitStatus() == QProcess::NormalExit ? player.exitCode() : -101;
    run.output = QString::fromUtf8(player.readAll());
    return run;
}

} // namespace

TEST(Player, MissingScriptFailsWithOutcomeOne)
{
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-script.ztx");
    const PlayerRun run = runPlayer({missing});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("ExecutionError: File error No such file or directory"))
                && run.output.contains(QStringLiteral("'no-such-script.ztx'")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Outcome: 1"))) << run.output.toStdString();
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
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Outcome: 0"))) << run.output.toStdString();
}

TEST(Player, UsageWithoutScript)
{
    const PlayerRun run = runPlayer({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("usage:")));
}
