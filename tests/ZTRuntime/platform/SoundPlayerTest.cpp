// The sound player on the test host's null sink: what it plays is read back at the monitor.
#include "app/Environment.h"
#include "script/Notification.h"
#include "platform/SoundPlayer.h"
#include "script/Script.h"
#include "app/RunWindow.h"
#include "support/MonitorRecorder.h"
#include "support/NotificationRecorder.h"
#include "support/StandinServer.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace zentrel;
using namespace tonewriter;

namespace soundplayertest {

struct Levels {
    double left = 0;
    double right = 0;
    int frames = 0;  // frames above the noise floor
};

// Channel levels over the frames where anything sounds.
Levels levelsOf(const QByteArray &pcm)
{
    Levels out;
    double l = 0;
    double r = 0;
    for (int i = 0; i + 3 < pcm.size(); i += 4) {
        const double a = qFromLittleEndian<qint16>(pcm.constData() + i) / 32768.0;
        const double b = qFromLittleEndian<qint16>(pcm.constData() + i + 2) / 32768.0;
        if (std::fabs(a) < 0.003 && std::fabs(b) < 0.003)
            continue;
        l += a * a;
        r += b * b;
        ++out.frames;
    }
    if (out.frames > 0) {
        out.left = std::sqrt(l / out.frames);
        out.right = std::sqrt(r / out.frames);
    }
    return out;
}

class SoundPlayerMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!MonitorRecorder::available())
            GTEST_SKIP() << "no sound server (scripts/test-host starts one)";
        tone = dir.filePath(QStringLiteral("tone.wav"));
        ASSERT_TRUE(writeTone(tone, Tone{44100, 2, 16, 1000, 0.3, 0.5}));
        player = SoundPlayer::instance();
        ASSERT_TRUE(player->initialize(nullptr));
    }
    void TearDown() override { SoundPlayer::shutdown(); }

    // Plays the sound once and records it; waits (with a guard) until it has ended.
    Levels playAndRecord(int volume, int pan)
    {
        unsigned id = 0;
        EXPECT_TRUE(player->createSound(id, tone, nullptr, volume, pan, false));
        MonitorRecorder recorder(44100, 2);
        EXPECT_TRUE(recorder.start());
        MonitorRecorder::pump(100);
        EXPECT_TRUE(player->play(id));
        for (int i = 0; i < 400 && player->isPlaying(id); ++i)
            MonitorRecorder::pump(10);
        // A busy machine's server can play the end later still: record on until the monitor has
        // been quiet a while, so that no part of this sound falls into the next recording.
        QElapsedTimer quiet;
        quiet.start();
        do
            MonitorRecorder::pump(20);
        while (!recorder.endsInSilence(300, 100) && quiet.elapsed() < 10000);
        const Levels levels = levelsOf(recorder.stop());
        player->releaseSound(id);
        return levels;
    }

    QTemporaryDir dir;
    QString tone;
    SoundPlayer *player = nullptr;
};

TEST_F(SoundPlayerMonitor, VolumeAndPanReachTheChannels)
{
    const Levels full = playAndRecord(0, 0);
    ASSERT_GT(full.frames, 10000) << "the tone reached the monitor";
    EXPECT_NEAR(full.left, 0.354, 0.03);
    EXPECT_NEAR(full.right, 0.354, 0.03);
    const Levels quieter = playAndRecord(-600, 0);
    EXPECT_NEAR(quieter.left / full.left, 0.501, 0.03);
    EXPECT_NEAR(quieter.right / full.right, 0.501, 0.03);
    const Levels right = playAndRecord(0, 10000);
    EXPECT_LT(right.left, 0.01);
    EXPECT_NEAR(right.right, full.right, 0.03);
    const Levels left = playAndRecord(0, -10000);
    EXPECT_NEAR(left.left, full.left, 0.03);
    EXPECT_LT(left.right, 0.01);
}

// A volume outside its range is reported and clamped; a pan outside its range is left centred
// without a message.
TEST_F(SoundPlayerMonitor, LevelsOutsideTheRangesAreReportedThenClamped)
{
    NotificationRecorder posted;
    const Levels loud = playAndRecord(1, 10001);
    const Levels silent = playAndRecord(-10001, 0);
    QStringList texts;
    for (const NotificationRef &n : posted.all())
        texts << n->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("The value '1' is invalid for property 'volume'."))) << texts.join('\n').toStdString();
    EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("'pan'"))) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The value '-10001' is invalid for property 'volume'.")));
    // 1 is full volume and 10001 no pan: both sides alike; -10001 is -100 dB.
    EXPECT_NEAR(loud.left, 0.354, 0.03);
    EXPECT_NEAR(loud.right, 0.354, 0.03);
    EXPECT_LT(silent.left, 0.003);
}

TEST_F(SoundPlayerMonitor, IdsPendingMarksAndLooping)
{
    unsigned first = 0;
    unsigned second = 0;
    ASSERT_TRUE(player->createSound(first, tone, nullptr, 0, 0, false));
    ASSERT_TRUE(player->createSound(second, tone, nullptr, 0, 0, true));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // One decode, one cache file for both.
    EXPECT_EQ(player->cacheFolder().entryList({QStringLiteral("*.pcmap")}, QDir::Files).size(), 1);
    EXPECT_FALSE(player->isPlaying(first));
    EXPECT_TRUE(player->setPending(first));
    EXPECT_TRUE(player->isPlaying(first)) << "staged counts as playing";
    EXPECT_TRUE(player->stop(first));
    EXPECT_FALSE(player->isPlaying(first));
    // A looping sound plays on past its length until it stops looping.
    ASSERT_TRUE(player->play(second));
    MonitorRecorder::pump(700);
    EXPECT_TRUE(player->isPlaying(second));
    EXPECT_TRUE(player->setLooping(second, false));
    for (int i = 0; i < 400 && player->isPlaying(second); ++i)
        MonitorRecorder::pump(10);
    EXPECT_FALSE(player->isPlaying(second));
    // Released ids answer false; a new one skips ids still held.
    EXPECT_TRUE(player->releaseSound(first));
    EXPECT_FALSE(player->play(first));
    unsigned third = 0;
    ASSERT_TRUE(player->createSound(third, tone, nullptr, 0, 0, false));
    EXPECT_EQ(third, 3u);
}

TEST_F(SoundPlayerMonitor, RemoteSoundsAreDownloadedAndDecodedBeforeCreateReturns)
{
    StandinServer server(dir.path());
    ASSERT_TRUE(server.isRunning());
    const QString url = server.url(QStringLiteral("/files/tone.wav"));
    QStringList errors;
    auto onError = [&errors](const QString &name, const QString &text) { errors << name + QLatin1Char('|') + text; };
    unsigned id = 0;
    EXPECT_TRUE(player->preload(url, onError));
    ASSERT_TRUE(player->createSound(id, url, onError, 0, 0, false));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(player->bufferData(id).size(), int(44100 * 0.3) * 4);
    // Only the cache file is left: the download is gone.
    const QStringList files = player->cacheFolder().entryList(QDir::Files);
    EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files.value(0).endsWith(QStringLiteral(".pcmap")));

    unsigned missing = 0;
    const QString gone = server.url(QStringLiteral("/files/none.wav"));
    EXPECT_FALSE(player->createSound(missing, gone, onError, 0, 0, false));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(gone + QLatin1Char('|')));
}

TEST_F(SoundPlayerMonitor, NoCacheFileOutlivesTheShutdown)
{
    unsigned id = 0;
    ASSERT_TRUE(player->createSound(id, tone, nullptr, 0, 0, false));
    const QDir folder = player->cacheFolder();
    EXPECT_FALSE(folder.entryList({QStringLiteral("*.pcmap")}, QDir::Files).isEmpty());
    EXPECT_NE(folder.absolutePath(), QDir::temp().absolutePath()) << "never the shared folder";
    SoundPlayer::shutdown();
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.pcmap")}, QDir::Files).isEmpty());
}

namespace {

// pactl against the test host's server: the entry has one of its own.
QString runPactl(const QStringList &arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0)
        return QStringLiteral("failed: pactl ") + arguments.join(QLatin1Char(' '));
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

struct LostStreamCase {
    const char *name;
    bool ended;  // the server ends the stream; else it only stops asking for samples
};

class SoundPlayerLostStream : public SoundPlayerMonitor, public ::testing::WithParamInterface<LostStreamCase>
{
};

} // namespace

TEST_P(SoundPlayerLostStream, APlayingSoundEndsWithTheDeviceErrorOnce)
{
    const LostStreamCase &c = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        GTEST_SKIP() << "no pactl";
    NotificationRecorder posted;
    unsigned id = 0;
    ASSERT_TRUE(player->createSound(id, tone, nullptr, 0, 0, true));
    ASSERT_TRUE(player->play(id));
    EXPECT_TRUE(player->isPlaying(id)) << "a looping sound plays until something ends it";
    // The sink comes back for the cases after: the entry's server is its own.
    struct Restore {
        bool ended;
        ~Restore()
        {
            if (ended)
                runPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=zt_null")});
            else
                runPactl({QStringLiteral("suspend-sink"), QStringLiteral("zt_null"), QStringLiteral("0")});
        }
    } restore{c.ended};
    // The sink's going ends its streams; a suspended sink keeps them and asks for nothing.
    const QString out = c.ended ? runPactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")})
                                : runPactl({QStringLiteral("suspend-sink"), QStringLiteral("zt_null"), QStringLiteral("1")});
    ASSERT_FALSE(out.startsWith(QStringLiteral("failed"))) << out.toStdString();
    // A guard against a hang only: the sound must stop counting as playing.
    QElapsedTimer guard;
    guard.start();
    while (player->isPlaying(id) && guard.elapsed() < 60000)
        MonitorRecorder::pump(20);
    EXPECT_FALSE(player->isPlaying(id));
    if (c.ended) {
        // Staged or started again, a sound of an ended stream neither plays nor counts as playing.
        EXPECT_TRUE(player->setPending(id));
        EXPECT_FALSE(player->isPlaying(id));
        EXPECT_FALSE(player->play(id));
        EXPECT_FALSE(player->isPlaying(id));
    }
    QStringList texts;
    for (const NotificationRef &n : posted.all())
        texts << n->text();
    const QString error = QStringLiteral("An undetermined error occurred inside the DirectSound subsystem.");
    EXPECT_EQ(texts.filter(error).size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(player->releaseSound(id));
}

INSTANTIATE_TEST_SUITE_P(Server, SoundPlayerLostStream,
                         ::testing::Values(LostStreamCase{"EndsTheStream", true},
                                           LostStreamCase{"StopsAskingForSamples", false}),
                         [](const ::testing::TestParamInfo<LostStreamCase> &info) {
                             return std::string(info.param.name);
                         });

// Its own entry: PULSE_SERVER names no server.
TEST(SoundPlayerNoDevice, InitializationFailsWithTheNoDriverError)
{
    if (qEnvironmentVariable("ZT_SOUND_NO_DEVICE") != QLatin1String("1"))
        GTEST_SKIP() << "runs in its own entry without a sound server";
    NotificationRecorder posted;
    EXPECT_FALSE(SoundPlayer::instance()->initialize(nullptr));
    SoundPlayer::shutdown();
    ASSERT_GE(posted.count(), 1);
    EXPECT_TRUE(posted.all().last()->text().startsWith(
        QStringLiteral("DirectSound Error -2005401480: No sound driver is available for use.")))
        << posted.all().last()->text().toStdString();
}

// The question about the missing output is asked with the run window out of the way; the
// window comes back afterwards (here the box answers itself with Cancel).
TEST(SoundPlayerNoDevice, TheRunWindowStepsAsideForTheQuestion)
{
    if (qEnvironmentVariable("ZT_SOUND_NO_DEVICE") != QLatin1String("1"))
        GTEST_SKIP() << "runs in its own entry without a sound server";
    Script script;
    auto *window = new RunWindow(0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    struct VisibilityRecorder : QObject {
        QStringList seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Hide)
                seen << QStringLiteral("hide");
            else if (event->type() == QEvent::Show)
                seen << QStringLiteral("show");
            return QObject::eventFilter(watched, event);
        }
    } recorder;
    window->installEventFilter(&recorder);
    EXPECT_FALSE(SoundPlayer::instance()->initialize(static_cast<QWidget *>(window)));
    SoundPlayer::shutdown();
    EXPECT_EQ(recorder.seen, (QStringList{QStringLiteral("hide"), QStringLiteral("show")}));
    EXPECT_TRUE(window->isVisible());
    window->removeEventFilter(&recorder);
    delete window;
}

} // namespace soundplayertest
