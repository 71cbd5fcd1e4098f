// The sound, beep, video and html stimuli: WAV files written here played on the test host's null
// sink, the beep's square wave, the video's choice of player, its fitted size, the GIF fixture's
// frames and time and the names of its downloaded copies, and web pages above the data address
// limit.
#include "stimuli/Html.h"
#include "script/Script.h"
#include "stimuli/Sound.h"
#include "stimuli/Video.h"
#include "model/ZTKeywords.h"
#include "platform/GraphicsSync.h"
#include "platform/SoundPlayer.h"
#include "media/AnimatedGIFPlayer.h"
#include "graphics/GraphicsImages.h"
#include "media/SystemBeep.h"
#include "net/WebBrowserCore.h"
#include "media/ZTMediaPlayer.h"
#include "net/ZTNetwork.h"
#include "graphics/ZTOpenGLFramebufferObject.h"
#include "graphics/ZTSurface.h"

#include "support/PinnedClock.h"
#include "support/PostedEvents.h"
#include "support/StimulusFixture.h"
#include "support/VideoClips.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace zentrel;

namespace media_stimulus_test {

// A 16-bit stereo WAV of a constant level on both channels.
QString writeWav(const QTemporaryDir &dir, const QString &name, int ms, qint16 level, int channels = 2, int bits = 16)
{
    const int rate = 22050;
    // 100 ms gives 22050 * 100 / 1000 = 2205 frames, which is 8820 bytes in 16-bit stereo.
    const int frames = rate * ms / 1000;
    QByteArray data;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            if (bits == 16) {
                char b[2];
                qToLittleEndian<qint16>(level, b);
                data.append(b, 2);
            } else {
                // 8-bit WAV samples are unsigned with silence at 128, so a level of 8000 becomes
                // 128 + 31 = 159. Any bit depth other than 16 takes this branch, so only 8 and 16
                // give a header that matches the data.
                data.append(char(128 + level / 256));
            }
        }
    }
    QByteArray wav("RIFF");
    auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's head make 36. With 8820 data bytes the field holds 8856.
    put32(36 + data.size());
    wav.append("WAVEfmt ");
    put32(16);
    // Format tag 1 is plain PCM, which needs no more than the 16 bytes of format data announced
    // just before.
    put16(1);
    put16(quint16(channels));
    put32(rate);
    // Bytes per second, then bytes per frame: 22050 * 2 * 16 / 8 = 88200 and 4 for 16-bit stereo.
    // Both must agree with the channel count and bit depth written beside them.
    put32(rate * channels * bits / 8);
    put16(quint16(channels * bits / 8));
    put16(quint16(bits));
    wav.append("data");
    put32(data.size());
    wav.append(data);
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed open or a short write gives an empty path, which callers can test. The file is
    // closed as the function returns, so a caller can open the path at once.
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size() ? path : QString();
}

double channelRms(const QByteArray &stereo, int channel)
{
    const auto *s = reinterpret_cast<const qint16 *>(stereo.constData());
    // A frame is two 16-bit samples, 4 bytes, so the buffer must be 16-bit stereo. For a constant
    // level the root mean square is the level itself: samples of 10000 give 10000. An empty buffer
    // gives 0.
    const int n = stereo.size() / 4;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(s[2 * i + channel]) * s[2 * i + channel];
    return n ? std::sqrt(sum / n) : 0;
}

// Tests that need real output skip themselves on a host without a default output device.
bool haveSoundServer() { return !QAudioDeviceInfo::defaultOutputDevice().isNull(); }

class MediaStimulusTest : public StimulusFixture
{
protected:
    void TearDown() override
    {
        StimulusFixture::TearDown();
        // The player is a shared instance, so it is shut down after each test, once the base
        // fixture has finished its own teardown.
        SoundPlayer::shutdown();
    }
    // A video of a small clip; null, with the reason, where no clip can be made here.
    Video *smallClipVideo(QString &reason)
    {
        const QString clip = video_clips::makeVideoClip(dir.path(), QStringLiteral("I420"), QSize(64, 48), 20,
                                                        QStringLiteral("smpte"), reason);
        return clip.isEmpty() ? nullptr : make<Video>(QStringLiteral("/items = (\"%1\")").arg(clip));
    }
};

} // namespace media_stimulus_test

using namespace media_stimulus_test;

TEST_F(MediaStimulusTest, CuedSoundCountsAsPlayingAndLoopsUntilErased)
{
    if (!haveSoundServer())
        GTEST_SKIP() << "no sound server";
    const QString path = writeWav(dir, QStringLiteral("short.wav"), 100, 8000);
    ASSERT_FALSE(path.isEmpty());
    auto *sound = make<Sound>(QStringLiteral("/items = (\"%1\")\n/loop = true").arg(path));
    ASSERT_TRUE(sound->prepare());
    ASSERT_NE(sound->soundId(), 0u);
    EXPECT_FALSE(sound->isPlaying()) << "prepared, not staged";
    ASSERT_TRUE(sound->stage());
    EXPECT_TRUE(sound->isPlaying()) << "cued, its onset not yet come";
    ASSERT_TRUE(sound->startOutput());
    // Looping, the 100 ms sound still plays well after its length.
    QTest::qWait(400);
    EXPECT_TRUE(sound->isPlaying());
    ASSERT_TRUE(sound->erase());
    EXPECT_FALSE(sound->isPlaying());
    // Erasing stops the sound but keeps it loaded; the id goes back to 0 only when the sound is
    // unprepared.
    sound->unprepare();
    EXPECT_EQ(sound->soundId(), 0u);
}

TEST_F(MediaStimulusTest, SoundWithEraseFalsePlaysOnAndOneShotEnds)
{
    if (!haveSoundServer())
        GTEST_SKIP() << "no sound server";
    // Mono with 8 bits takes the unsigned branch of writeWav, so this test also covers loading a
    // second sample format.
    const QString path = writeWav(dir, QStringLiteral("mono8.wav"), 150, 8000, 1, 8);
    auto *kept = make<Sound>(QStringLiteral("/items = (\"%1\")\n/erase = false\n/loop = true").arg(path));
    ASSERT_TRUE(kept->prepare() && kept->stage() && kept->startOutput());
    // Erase answers true although the sound goes on. Since it also loops, it is unprepare that has
    // to stop it.
    ASSERT_TRUE(kept->erase());
    EXPECT_TRUE(kept->isPlaying()) << "/erase = false keeps it playing";
    kept->unprepare();
    EXPECT_FALSE(kept->isPlaying());

    auto *once = make<Sound>(QStringLiteral("/items = (\"%1\")").arg(path));
    ASSERT_TRUE(once->prepare() && once->stage() && once->startOutput());
    // The clip is 150 ms long and the wait returns as soon as it ends; the ten seconds are only an
    // upper limit for a slow host.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !once->isPlaying(); }, 10000)) << "a one-shot sound ends";
}

// An out-of-range volume is clamped; an out-of-range pan is not applied.
TEST_F(MediaStimulusTest, VolumeAndPanScaleTheSamplesAndOutOfRangeValuesAreClamped)
{
    if (!haveSoundServer())
        GTEST_SKIP() << "no sound server";
    const QString path = writeWav(dir, QStringLiteral("level.wav"), 50, 10000);
    SoundPlayer *player = SoundPlayer::instance();
    // Pan counts in hundredths of a decibel and lowers the opposite channel: 2000 is 20 dB, a
    // factor of 0.1, so the left falls from 10000 to 1000 while the right keeps its level.
    const struct
    {
        int pan;
        double left;
        double right;
    } rows[] = {
        {0, 10000, 10000},
        {2000, 1000, 10000},   // 20 dB off the left
        {-2000, 10000, 1000},  // 20 dB off the right
        {20000, 10000, 10000}, // out of range: left centred
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pan);
        unsigned id = 0;
        ASSERT_TRUE(player->createSound(id, path, nullptr, 0, row.pan, false));
        const QByteArray samples = player->bufferData(id);
        // The margin is 2 percent plus 1, so 1000 may be off by 21 and 10000 by 201, which leaves
        // room for rounding in conversion and scaling.
        EXPECT_NEAR(channelRms(samples, 0), row.left, row.left * 0.02 + 1);
        EXPECT_NEAR(channelRms(samples, 1), row.right, row.right * 0.02 + 1);
        player->releaseSound(id);
    }
    unsigned id = 0;
    // Cleared so that the text found below can only come from this one call and not from the pan
    // rows. The sound is still created although its volume is refused as given.
    recorder.clear();
    ASSERT_TRUE(player->createSound(id, path, nullptr, -20000, 0, false));
    EXPECT_TRUE(allTexts().contains(QStringLiteral("The value '-20000' is invalid for property 'volume'.")))
        << allTexts().toStdString();
    player->releaseSound(id);
}

TEST_F(MediaStimulusTest, MissingSoundReportsItsLoad)
{
    const QString path = dir.filePath(QStringLiteral("none.wav"));
    auto *sound = make<Sound>(QStringLiteral("/items = (\"%1\")").arg(path));
    // The message is already there when the element has been made, before any prepare.
    EXPECT_TRUE(allTexts().contains(QStringLiteral("Unable to load the sound '%1'.").arg(path))) << allTexts().toStdString();
    EXPECT_FALSE(sound->prepare());
    QList<ScriptValue> none;
    ScriptValue result;
    sound->callFunction(FUNC_CLEARITEMS, none, result);
    EXPECT_EQ(sound->itemCount(), 1) << "clearitems leaves a sound's items";
}

TEST_F(MediaStimulusTest, BeepToneIsMadeOnceAndStartsLow)
{
    if (!haveSoundServer())
        GTEST_SKIP() << "no sound server";
    auto *beep = dynamic_cast<SystemBeep *>(script->systemBeepElement());
    // The built-in objects are created only if the script does not have its beep yet.
    if (!beep) {
        script->createBuiltInObjects();
        beep = dynamic_cast<SystemBeep *>(script->systemBeepElement());
    }
    ASSERT_NE(beep, nullptr);
    ASSERT_TRUE(beep->setProperty(PROP_FREQUENCY, ScriptValue(qint64(1000)), -1));
    ASSERT_TRUE(beep->setProperty(PROP_DURATION, ScriptValue(qint64(100)), -1));
    // The tone must outlive unprepare: two full presentations with unchanged frequency and
    // duration still leave the tone count at 1.
    for (int presentation = 0; presentation < 2; ++presentation) {
        ASSERT_TRUE(beep->prepare());
        ASSERT_TRUE(beep->stage());
        EXPECT_TRUE(beep->startOutput());
        beep->unprepare();
    }
    BeepGenerator &generator = beep->generator();
    EXPECT_EQ(generator.toneCount(), 1) << "the same settings reuse the tone";
    const QAudioFormat format = generator.format();
    const int bytesPerFrame = format.channelCount() * format.sampleSize() / 8;
    // The device chooses the format, so the length is compared in frames rather than bytes: 100 ms
    // is a tenth of the sample rate.
    EXPECT_EQ(generator.tone().size() / bytesPerFrame, format.sampleRate() / 10);
    if (format.sampleRate() == 44100) {
        EXPECT_EQ(generator.tone().size() / bytesPerFrame, 4410);
    }
    // The phase starts at 2 pi, where the sine is just below zero.
    const uchar *first = reinterpret_cast<const uchar *>(generator.tone().constData());
    if (format.sampleSize() == 16) {
        // This is the 8-bit low level of 1 carried over to 16 bits: (1 - 128) * 256 = -32512.
        EXPECT_EQ(qFromLittleEndian<qint16>(first), -32512);
    } else if (format.sampleType() == QAudioFormat::UnSignedInt) {
        EXPECT_EQ(*first, 1);
    }
}

TEST(BeepSquareWave, LengthsAreSafeForEveryDuration)
{
    // Mono with 8 bits makes one byte per sample, so the array's size is the sample count. The
    // wave is computed from the format alone and needs no audio device.
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleSize(8);
    format.setSampleType(QAudioFormat::UnSignedInt);
    // For one minute 44100 * 60000 is 2646000000, above the signed 32-bit limit of 2147483647,
    // before the division by 1000 gives 2646000. A negative duration and a zero frequency both
    // give an empty tone.
    const struct
    {
        double frequency;
        qint64 duration;
        qint64 samples;
    } rows[] = {
        {1000, 100, 4410},
        {440, 60000, 2646000},            // past the 32-bit product of rate and duration
        {440, 3600000, 44100LL * 600},    // an hour is cut at ten minutes
        {440, -5, 0},
        {0, 100, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.duration);
        const QByteArray tone = BeepGenerator::squareWave(format, row.frequency, row.duration);
        EXPECT_EQ(tone.size(), row.samples);
        if (!tone.isEmpty()) {
            EXPECT_EQ(uchar(tone.at(0)), 1);
            // The wave has to reach its high level of 255 as well as start on its low level of 1.
            EXPECT_TRUE(tone.contains(char(255)));
        }
    }
}

TEST(VideoPlayers, ExtensionsChooseThePlayer)
{
    // Extensions are passed without their dot and match in either case.
    EXPECT_TRUE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("GIF")));
    EXPECT_TRUE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("gif")));
    EXPECT_FALSE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("avi")));
    EXPECT_FALSE(ZTMediaPlayer::isSupportedExtension(QStringLiteral("xyz")));
    EXPECT_TRUE(ZTMediaPlayer::isSupportedExtension(QStringLiteral("avi")));
}

TEST(VideoCopies, RemoteNamesStayInsideTheirOwnFolder)
{
    // The name is taken after percent decoding, from the last path part. %2E%2E decodes to two
    // dots, which would name the parent folder, and an address ending in a slash has no name at
    // all; both become "download".
    const struct
    {
        const char *address;
        const char *name;
    } rows[] = {
        {"http://127.0.0.1:1/b1/clip.mp4", "clip.mp4"},
        {"http://127.0.0.1:1/b2/clip.mp4", "clip.mp4"},
        {"http://127.0.0.1:1/x/%2E%2E", "download"},
        {"http://127.0.0.1:1/x/", "download"},
        {"http://127.0.0.1:1/x/a%2Fb.mp4", "b.mp4"},  // an encoded slash is a separator
        {"http://127.0.0.1:1/x/..%2F..%2Fevil.mp4", "evil.mp4"},
    };
    QStringList folders;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        const QString path = Video::localCopyPath(QLatin1String(row.address));
        const QFileInfo info(path);
        EXPECT_EQ(info.fileName(), QLatin1String(row.name));
        EXPECT_TRUE(info.absolutePath().contains(QStringLiteral("video-")));
        folders << info.absolutePath();
    }
    // The folder has to depend on the whole address, or the second clip.mp4 would land on the
    // first one's copy.
    EXPECT_NE(folders.at(0), folders.at(1)) << "equal names of two addresses part";
}

TEST_F(MediaStimulusTest, VideoFitsItsBoxAndRefusesUnknownExtensions)
{
    QString reason;
    const QString clip =
        video_clips::makeVideoClip(dir.path(), QStringLiteral("I420"), QSize(640, 480), 40, QStringLiteral("smpte"), reason);
    if (clip.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    auto *video = make<Video>(QStringLiteral("/items = (\"%1\")\n/size = (400px, 400px)").arg(clip));
    ASSERT_TRUE(video->prepare()) << allTexts().toStdString();
    // The clip keeps its 4:3 shape inside the square box: the width sets the scale at 400 / 640 =
    // 0.625, and 480 * 0.625 = 300.
    EXPECT_EQ(video->screenRect().size(), QSize(400, 300));
    EXPECT_NE(dynamic_cast<ZTMediaPlayer *>(video->player()), nullptr);
    ASSERT_TRUE(video->stage());
    EXPECT_TRUE(video->isPlaying());
    auto *player = dynamic_cast<ZTMediaPlayer *>(video->player());
    ASSERT_NE(player, nullptr);
    // A second drawn frame shows that the stream runs on after its first picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->videoSurface()->drawnFrames() >= 2; }, 20000))
        << player->mediaPlayer()->errorString().toStdString();
    EXPECT_TRUE(video->isRestagePending() || player->videoSurface()->drawnFrames() >= 2);
    video->unprepare();
    EXPECT_EQ(video->player(), nullptr);

    recorder.clear();
    // Nothing was written under this name: the extension is refused while the element is being
    // made, without a prepare.
    make<Video>(QStringLiteral("/items = (\"%1\")").arg(dir.filePath(QStringLiteral("clip.xyz"))));
    EXPECT_TRUE(allTexts().contains(QStringLiteral("The file extension xyz is an unsupported video format.")))
        << allTexts().toStdString();
}

// The media framework's video sink gives the GUI thread one second to start the surface, and a
// start that takes longer fails the stream, as it can on a loaded machine. The sink's calls reach
// the GUI thread through its delegate: this runs an action as the first of them is delivered.
class FirstSinkCall : public QObject
{
public:
    // A filter on the application object sees events for the other objects of the GUI thread as
    // well. It works only while this object lives, so the tests bound it with a block.
    explicit FirstSinkCall(std::function<void()> action) : _action(std::move(action)) { qApp->installEventFilter(this); }
    ~FirstSinkCall() override { qApp->removeEventFilter(this); }
    bool seen() const { return _seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The delegate is recognised by its class name because no header included here declares
        // its type.
        if (!_seen && event->type() == QEvent::UpdateRequest
            && qstrcmp(watched->metaObject()->className(), "QVideoSurfaceGstDelegate") == 0) {
            // Set before the action runs, so events handled inside the action cannot start it a
            // second time.
            _seen = true;
            _action();
        }
        // The event is only held up, not swallowed: the sink's call still reaches its delegate
        // once the action returns.
        return false;
    }

private:
    std::function<void()> _action;
    bool _seen = false;
};

// A first start of the surface that takes too long is made again within the load: playing the
// video later starts nothing, so a trial's busy GUI thread cannot fail it.
TEST_F(MediaStimulusTest, AVideoWhoseSurfaceStartsLateIsReadyAtTheEndOfItsLoad)
{
    QString reason;
    auto *video = smallClipVideo(reason);
    if (!video)
        GTEST_SKIP() << reason.toStdString();
    // The context object of the connection made below. It lives to the end of the test, so a
    // surface start during the later playback would be held up too.
    QObject hold;
    {
        // The load's start (the first call) holds the GUI thread inside the surface's start.
        FirstSinkCall slowStart([&] {
            // Looked up inside the action because the player comes into being during prepare,
            // after this filter was installed.
            auto *player = dynamic_cast<ZTMediaPlayer *>(video->player());
            ASSERT_NE(player, nullptr);
            // The slot runs inside the surface's start, so sleeping 1500 ms there exceeds the
            // sink's limit of one second.
            QObject::connect(player->videoSurface(), &QAbstractVideoSurface::activeChanged, &hold, [](bool active) {
                if (active)
                    QThread::msleep(1500);
            });
        });
        ASSERT_TRUE(video->prepare()) << allTexts().toStdString();
        // Proves that the delay was really triggered; without it a prepare that never met the slow
        // start would pass as well.
        EXPECT_TRUE(slowStart.seen());
    }
    auto *player = dynamic_cast<ZTMediaPlayer *>(video->player());
    ASSERT_NE(player, nullptr);
    {
        // The trial's GUI thread is as late for the sink's first call while it plays.
        FirstSinkCall late([] { QThread::msleep(1500); });
        ASSERT_TRUE(video->stage());
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->videoSurface()->drawnFrames() >= 2; }, 60000))
            << player->mediaPlayer()->errorString().toStdString();
    }
    // The first start, though it ran out of time, must leave no message for the user either.
    EXPECT_TRUE(allTexts().isEmpty()) << allTexts().toStdString();
    video->unprepare();
}

TEST_F(MediaStimulusTest, AResetPlayerReportsNothingOfItsEmptySource)
{
    QString reason;
    auto *video = smallClipVideo(reason);
    if (!video)
        GTEST_SKIP() << reason.toStdString();
    ASSERT_TRUE(video->prepare()) << allTexts().toStdString();
    auto *player = dynamic_cast<ZTMediaPlayer *>(video->player());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->reset());
    // What the framework says of the empty source on a busy machine after the media was cleared.
    QMediaPlayer *framework = player->mediaPlayer();
    // The signals are emitted by hand because the framework sends them only under certain timing.
    // Events are then processed, so a handler reached through a queue has also run before the
    // texts are checked.
    emit framework->mediaStatusChanged(QMediaPlayer::InvalidMedia);
    emit framework->error(QMediaPlayer::ResourceError);
    QCoreApplication::processEvents();
    EXPECT_TRUE(allTexts().isEmpty()) << allTexts().toStdString();
    video->unprepare();
}

TEST_F(MediaStimulusTest, GifFixturePlaysItsFramesByTheirDelays)
{
    // The capital extension still takes the animated-image player.
    const QString path = dir.filePath(QStringLiteral("x.GIF"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/images/three-frames.gif"), path));
    auto *video = make<Video>(QStringLiteral("/items = (\"%1\")\n/loop = true").arg(path));
    // The animation is buffered separately from making the element, so the test waits for it
    // before preparing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->findBufferedGif(path) != nullptr; }, 20000))
        << allTexts().toStdString();
    // Pinned only after the wait for the buffer. From here the test moves the time itself, which
    // makes the frame changes exact.
    PinnedClock clock;
    ASSERT_TRUE(video->prepare()) << allTexts().toStdString();
    auto *player = dynamic_cast<AnimatedGIFPlayer *>(video->player());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(video->stage());
    EXPECT_TRUE(video->isPlaying());
    const auto shown = [&] {
        ZTSurfaceRef surface = display->surface(player->surface());
        // Without a surface or framebuffer the answer is 0, which equals none of the expected
        // colours because qRgb sets full opacity.
        return surface && surface->framebufferObject() ? surface->framebufferObject()->toImage().pixel(4, 4) : 0u;
    };
    // The three delays are 100, 200 and 300 ms, so the changes fall at 100, 300 and 600. The
    // reported time runs on through the loop: the first frame returns at 600, not at 0.
    const struct {
        int advanceMs;
        QRgb colour;
        qint64 time;
    } steps[] = {
        {0, qRgb(255, 0, 0), 0},
        {100, qRgb(0, 255, 0), 100},
        {200, qRgb(0, 0, 255), 300},
        {300, qRgb(255, 0, 0), 600},  // looped: the first frame again
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.time);
        clock.advanceMs(step.advanceMs);
        // Has to be asked before the display updates, since the update carries out the restage and
        // clears the mark. The first step moves no time, so nothing is pending there.
        EXPECT_EQ(video->isRestagePending(), step.advanceMs > 0);
        // The display's own frame update restages it, as in a run, once the last frame is shown.
        if (auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSync::instance()))
            sync->sceneUpdated();
        display->update(false);
        EXPECT_FALSE(video->isRestagePending());
        EXPECT_EQ(shown(), step.colour);
        ScriptValue value;
        video->getProperty(PROP_CURRENTTIME, value, 0);
        EXPECT_EQ(value.toLongLong(), step.time);
    }
    video->unprepare();
}

TEST_F(MediaStimulusTest, LargePageIsServedFromMemoryAndSmallOnesDirectly)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, 10000));
    for (const int size : {1000, 3 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        WebBrowserCore browser;
        ASSERT_TRUE(browser.createBrowser(&parent, QRect(0, 0, 400, 300), false, true, false, true));
        QWebEngineView *view = browser.view();
        ASSERT_NE(view, nullptr);
        // The spy is connected before the page is set, or a load that finishes within setHtml
        // would go unrecorded.
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        const QString page = QStringLiteral("<!DOCTYPE html><html><head><title>big</title></head><body>")
                             + QString(size, QLatin1Char('x')) + QStringLiteral("</body></html>");
        browser.setHtml(QUrl::fromLocalFile(dir.path() + QStringLiteral("/")).toString(), page);
        // The load can finish within setHtml: a wait then would only wait for a second one.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(60000));
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_EQ(view->title(), QStringLiteral("big"));
        // The scheme shows which way the page came: 3145728 filler characters exceed the limit of
        // 2097152 and are served under ztapp, while 1000 are not.
        EXPECT_EQ(view->url().scheme() == QLatin1String("ztapp"), size > 2 * 1024 * 1024);
    }
}

#include "support/ServedFolder.h"

namespace media_stimulus_test {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the folders on the way, so files can be written straight into nested paths such as
    // b1/clip.avi.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing with a non-empty text also catches
    // a missing copy.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace media_stimulus_test

TEST_F(MediaStimulusTest, RemoteVideosOfOneNameKeepCopiesOfTheirOwn)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    ASSERT_TRUE(writeFile(served.path() + QStringLiteral("/b1/clip.avi"), "first clip"));
    ASSERT_TRUE(writeFile(served.path() + QStringLiteral("/b2/clip.avi"), "second clip"));
    const QString one = served.url(QStringLiteral("/files/b1/clip.avi"));
    const QString two = served.url(QStringLiteral("/files/b2/clip.avi"));
    auto *video = make<Video>(QStringLiteral("/items = (\"%1\", \"%2\")").arg(one, two));
    // The local paths are known as soon as the element is made, before the downloads have arrived.
    ASSERT_EQ(video->itemPaths().size(), 2);
    const QString a = video->itemPaths().at(0);
    const QString b = video->itemPaths().at(1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(a) && QFile::exists(b); }, 20000));
    // Read as soon as both names exist, so a copy may take its final name only when it is
    // complete. Until then it goes by the .part name, which must be gone afterwards.
    EXPECT_EQ(readFile(a), QByteArray("first clip"));
    EXPECT_EQ(readFile(b), QByteArray("second clip"));
    EXPECT_FALSE(QFile::exists(a + QStringLiteral(".part")));
}

TEST_F(MediaStimulusTest, StreamedAddressThatDoesNotExistIsReported)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    const QString missing = served.url(QStringLiteral("/files/none/clip.avi"));
    // The message is expected without any wait, so a streamed address is tried while the element
    // is being made.
    make<Video>(QStringLiteral("/stream = true\n/items = (\"%1\")").arg(missing));
    EXPECT_TRUE(allTexts().contains(QStringLiteral("Unable to open file '%1'.").arg(missing))) << allTexts().toStdString();
}

TEST_F(MediaStimulusTest, MissingPageReportsItsDownload)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    const QString missing = served.url(QStringLiteral("/files/gone.html"));
    make<Html>(QStringLiteral("/items = (\"%1\")").arg(missing));
    const QString expected = QStringLiteral("Unable to load the html file '%1'.").arg(missing);
    // A page is fetched in the background, so its failure arrives later and the test has to wait
    // for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return allTexts().contains(expected); }, 20000)) << allTexts().toStdString();
}

TEST_F(MediaStimulusTest, ScriptGoneDuringSlowDownloadsOnlyLogs)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    ASSERT_TRUE(writeFile(served.path() + QStringLiteral("/late.html"), "<html>late</html>"));
    ASSERT_TRUE(writeFile(served.path() + QStringLiteral("/late.avi"), "late"));
    ZTNetwork *network = ZTNetwork::create();
    // The count before the requests is the baseline, because the network object may already have
    // others pending.
    const int pendingBefore = network->pendingCount();
    // Only late.html exists among the three requested files, so both a successful answer and
    // failed ones arrive after their elements are gone.
    make<Html>(QStringLiteral("/items = (\"%1\")").arg(served.url(QStringLiteral("/slow/late.html"))));
    make<Html>(QStringLiteral("/items = (\"%1\")").arg(served.url(QStringLiteral("/slow/gone.html"))));
    make<Video>(QStringLiteral("/items = (\"%1\")").arg(served.url(QStringLiteral("/slow/gone.avi"))));
    // The elements and their script go while the answers are still on their way; the answers
    // then come to no one.
    script.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return network->pendingCount() <= pendingBefore; }, 60000));
    // Callbacks may still sit in the event queue once the network counts its requests as done.
    // They are delivered here, while there is no script.
    EXPECT_TRUE(deliverPostedEvents());
    // Gives the fixture a script again before its teardown runs.
    script = std::make_unique<Script>();
    SUCCEED();
}
