// The first trial of a session shows its first frame as punctually as the later ones: the
// display draws each kind of surface once while it prepares the monitors, before the first
// trial's opening blank, so that the first frame does not pay for the drawing's first use. How
// punctual that makes trial 1 depends on the machine and is measured by the trial-timing bench;
// here the order is checked, and that the warm-up leaves the trials' data as it was.
#include "support/PlayerProcess.h"

#include "script/Util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Its own namespace: the sources of a test executable are compiled in batches.
namespace player_first_trial_test {

struct Session
{
    PlayerRun run;
    QStringList rows;  // the raw data file's lines, header first
};

// A run of the three-trial fixture in a fresh player process, as a participant's session
// starts, with the engine's debug lines on the console.
Session runSession()
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("three-texts.ztx"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/first-trial/three-texts.ztx"), script));
    Session session;
    session.run = runPlayer({QStringLiteral("-t"), localLaunchLink(script, QStringLiteral("monkey"))},
                            {QStringLiteral("DEBUGZENTRELLOG=1")});
    const QDir data(pendingFolder().filePath(QStringLiteral("files")));
    const QStringList files = data.entryList({QStringLiteral("raw_three-texts_raw_1_*")}, QDir::Files);
    if (files.size() != 1)
        return session;
    QFile file(data.filePath(files.first()));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const QByteArray body = files.first().endsWith(QLatin1String(".gz")) ? zentrel::gzUncompress(bytes) : bytes;
        session.rows = QString::fromUtf8(body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return session;
}

} // namespace player_first_trial_test

using namespace player_first_trial_test;

TEST(PlayerFirstTrial, TheDisplayWarmsUpBeforeTheFirstTrial)
{
    const Session session = runSession();
    const QString output = session.run.output();
    ASSERT_EQ(session.run.exitCode, 1) << output.toStdString();

    const int warmUp = output.indexOf(QStringLiteral("Graphics::warmUpMonitor(0) done"));
    const int firstBlock = output.indexOf(QStringLiteral("Block::run(1)"));
    ASSERT_GE(warmUp, 0) << "the display did not warm up: " << output.toStdString();
    ASSERT_GE(firstBlock, 0) << output.toStdString();
    EXPECT_LT(warmUp, firstBlock) << "the warm-up came after the first trial had begun";
    EXPECT_EQ(output.count(QStringLiteral("Graphics::warmUpMonitor(")), 1) << "once for the one monitor";

    // Three rows, each with its text's onset.
    ASSERT_EQ(session.rows.size(), 4) << session.rows.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(session.rows.first(), QStringLiteral("trialnum\tstimulusonset1"));
    for (int trial = 1; trial <= 3; ++trial) {
        const QStringList cells = session.rows.at(trial).split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 2) << session.rows.at(trial).toStdString();
        EXPECT_EQ(cells.at(0), QString::number(trial));
        bool number = false;
        cells.at(1).toLongLong(&number);
        EXPECT_TRUE(number) << "trial " << trial << ": " << cells.at(1).toStdString();
    }
}
