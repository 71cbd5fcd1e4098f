// The first trial of a session shows its first frame as punctually as the later ones: the
// display prepares its drawing before the first trial's opening blank, not during its frame.
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The text's onset in each trial of a run of the three-trial fixture in a fresh player process,
// as a participant's session starts; empty when the run failed.
QList<qint64> onsetsOfOneSession(QString &output)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("three-texts.ztx"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/first-trial/three-texts.ztx"), script));
    const PlayerRun run = runPlayer({script, QStringLiteral("monkey")});
    output = run.output();
    if (run.exitCode != 0)
        return {};
    const QDir data(dir.filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({QStringLiteral("three-texts_raw__*.ztdat")}, QDir::Files);
    if (files.size() != 1)
        return {};
    QFile file(data.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.takeFirst() != QStringLiteral("trialnum\tstimulusonset1"))
        return {};
    QList<qint64> onsets;
    for (const QString &line : qAsConst(lines))
        onsets << line.section(QLatin1Char('\t'), 1).toLongLong();
    return onsets;
}

} // namespace

// A session whose later trials came late too ran on a machine too busy to tell anything about
// the first; one whose later trials were on time is judged. Up to three sessions run until one
// has all three trials on time; a first trial that pays for first-use drawing is late in every
// judged session.
TEST(PlayerFirstTrial, OpensAsPunctuallyAsTheLaterTrials)
{
    QStringList judged;
    for (int session = 1; session <= 3; ++session) {
        QString output;
        const QList<qint64> onsets = onsetsOfOneSession(output);
        ASSERT_EQ(onsets.size(), 3) << output.toStdString();
        if (onsets.at(1) != 0 || onsets.at(2) != 0)
            continue;
        if (onsets.at(0) == 0)
            return;
        judged << QStringLiteral("session %1: trial 1 at %2 ms").arg(session).arg(onsets.at(0));
    }
    if (judged.isEmpty())
        GTEST_SKIP() << "the machine was too busy: no session had its later trials on time";
    FAIL() << "trial 1's text came late whenever the later trials were on time: "
           << judged.join(QStringLiteral("; ")).toStdString();
}
