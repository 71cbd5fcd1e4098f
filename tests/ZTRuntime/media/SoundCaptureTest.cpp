// Sound capture from the test host's default source, the null sink's monitor, into which the
// tests play a tone: recordings made by a block through the event calls.
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "media/SoundCapture.h"
#include "media/WavFile.h"
#include "support/MonitorRecorder.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using namespace zentrel;
using namespace tonewriter;

namespace soundcapturetest {

class SoundCaptureMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (!MonitorRecorder::available() || paplay.isEmpty())
            GTEST_SKIP() << "no sound server or no paplay (scripts/test-host starts one)";
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
        tone = dir.filePath(QStringLiteral("tone.wav"));
        // Played again and again until the test stops it: a loaded machine can take longer than
        // the tone to reach the block.
        ASSERT_TRUE(writeTone(tone, Tone{44100, 1, 16, 1000, 30, 0.5}));
        QObject::connect(&player, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &player, [this] {
            if (keepPlaying)
                player.start(paplay, {tone});
        });
    }
    void TearDown() override
    {
        keepPlaying = false;
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
        SoundCapture::setWebLimitMsForTesting(0);
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    // Runs the block, its trial trialMs long, with the tone playing into the sink.
    int runWithTone(int mode, int trialMs = 300)
    {
        setApplicationInfo(mode, QStringLiteral("6.6.1"));
        // A web run's media results need the service they would go to, as the player's run sets.
        if (mode != 0) {
            RunInfo::setCurrent(RunInfoPointer::create(
                RunInfo{3, QStringLiteral("exp"), QString(), QStringLiteral("https://s.test/study.ztx"),
                        QStringLiteral("6.6.1"), QString(), QStringLiteral("s/1"), QString(), QStringLiteral("monkey"),
                        QString(), QString(), QStringLiteral("home.test"), QString(), QString(), true}));
        }
        keepPlaying = true;
        player.start(paplay, {tone});
        EXPECT_TRUE(player.waitForStarted(10000));
        // The block starts once the tone sounds at the monitor (a loaded machine's player can
        // take seconds); the capture's own input is a fresh one all the same.
        EXPECT_TRUE(MonitorRecorder::waitForSound(8000, 30000)) << "the tone reached the monitor";
        const QString script = dir.filePath(QStringLiteral("capture-block.ztx"));
        QFile fixture(QStringLiteral(ZT_FIXTURES_DIR "/sound/capture-block.ztx"));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        QFile copy(script);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(fixture.readAll().replace("/trialduration = 300", "/trialduration = " + QByteArray::number(trialMs)));
        copy.close();
        QString finishPage;
        return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QStringLiteral("s/1"),
                             QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(),
                             true);
    }
    QStringList files(const QString &folder, const QString &pattern) const
    {
        QStringList out;
        QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }
    bool anyErrorText(const QString &part) const
    {
        for (const QString &text : collectedErrorTexts()) {
            if (text.contains(part))
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    QString tone;
    QString paplay;
    QProcess player;
    bool keepPlaying = false;
};

TEST_F(SoundCaptureMonitor, ABlockRecordsTheToneAsSixteenKilohertzMono)
{
    // The first recording of this process (its own entry): a fresh input that the server has not
    // fed yet must not leave it short.
    ASSERT_EQ(runWithTone(0), 0);
    const QStringList wavs = files(dir.filePath(QStringLiteral("data/soundcaptures")), QStringLiteral("*.wav"));
    ASSERT_EQ(wavs.size(), 1);
    WavFile wav;
    ASSERT_TRUE(wav.openRead(wavs.first()));
    EXPECT_EQ(wav.format(), pcm16Format(16000, 1));
    const QByteArray pcm = wav.buffer().mid(int(wav.dataOffset()));
    // The block lasts at least its trial's 300 ms, and the recording all of the block.
    EXPECT_GE(pcm.size(), 300 * 32);
    // The tone is in it where it sounds (a loaded machine's player can leave gaps): its level,
    // and 2000 sign changes a second, over the 10 ms blocks that carry it.
    QByteArray sounding;
    for (int at = 0; at + 320 <= pcm.size(); at += 320) {
        int peak = 0;
        for (int i = 0; i < 320; i += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + at + i))));
        if (peak > 8000)
            sounding += pcm.mid(at, 320);
    }
    ASSERT_GE(sounding.size(), 10 * 320) << "the tone reached the recording";
    EXPECT_NEAR(channelRms(sounding, 1, 0), 0.354, 0.06);
    int crossings = 0;
    const int count = sounding.size() / 2;
    for (int i = 1; i < count; ++i)
        crossings += (qFromLittleEndian<qint16>(sounding.constData() + 2 * i - 2) < 0)
                     != (qFromLittleEndian<qint16>(sounding.constData() + 2 * i) < 0);
    // Counted within blocks: a block's joins add at most one change each.
    EXPECT_NEAR(crossings * 16000.0 / count, 2000, 150);
    EXPECT_FALSE(anyErrorText(QStringLiteral("SoundCapture")));
}

TEST_F(SoundCaptureMonitor, AWebRecordingStopsOnceAtItsLimit)
{
    SoundCapture::setWebLimitMsForTesting(200);
    // A trial long enough for the limit even when a loaded machine starts the capture late.
    ASSERT_EQ(runWithTone(5, 2000), 0);
    QDir pending;
    ASSERT_TRUE(pendingFilesDirectory(pending));
    QStringList bodies = files(pending.path(), QStringLiteral("*.wav"));
    bodies << files(pending.path(), QStringLiteral("*.wav.gz"));
    ASSERT_EQ(bodies.size(), 1) << bodies.join(' ').toStdString();
    QFile body(bodies.first());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    QByteArray bytes = body.readAll();
    if (bodies.first().endsWith(QStringLiteral(".gz")))
        bytes = gzUncompress(bytes);
    // The write that crossed 200 ms (the header included) went in whole; nothing after it.
    EXPECT_GE(bytes.size(), 6400);
    EXPECT_LT(bytes.size(), 44 + 6400 + 16000);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
}

TEST_F(SoundCaptureMonitor, ARecordingWhoseTargetBecameAFolderIsReportedNotWritten)
{
    QTimer spoil;
    QString target;
    QObject::connect(&spoil, &QTimer::timeout, [&target] {
        SoundCaptureBase *capture = SoundCaptureBase::instance();
        if (capture && !capture->capturePath().isEmpty() && target.isEmpty()) {
            target = capture->capturePath();
            QDir().mkpath(target);
        }
    });
    spoil.start(20);
    runWithTone(0);
    spoil.stop();
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(anyErrorText(QStringLiteral("SoundCapture\tFailed to write Sound Capture File='%1'. Error: ").arg(target)))
        << collectedErrorTexts().join('\n').toStdString();
}

} // namespace soundcapturetest
