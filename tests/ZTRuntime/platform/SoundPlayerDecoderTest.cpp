// The FFmpeg decoder on WAV fixtures written here, synchronously and through its worker thread.
#include "platform/Settings.h"
#include "platform/SoundPlayerDecoder.h"
#include "support/NotificationRecorder.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zentrel;
using namespace tonewriter;

namespace decodertest {

// What one decode produced. finished counts the calls of the finish handler, so a second call
// shows up as 2, and cache owns the file taken from the decoder.
struct Outcome {
    int finished = 0;
    bool success = false;
    QStringList errors;
    QStringList progress;
    std::unique_ptr<WavFile> cache;
};

class SoundDecoderTest : public ::testing::Test
{
protected:
    // The ceiling is stored in the settings and would outlast the test; removing it here works
    // even when an assertion ended the test early.
    void TearDown() override { openSettings()->remove(settingName(SettingKey::SoundMaxBytes)); }

    QString fixture(const QString &name, const Tone &tone)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeTone(path, tone));
        return path;
    }

    // Decodes path into a cache file; the decoder is gone when this returns. Without a running
    // script file errors are posted: they count among the errors too.
    bool decode(const QString &path, bool asynchronous, Outcome &out)
    {
        NotificationRecorder posted;
        auto *decoder = new SoundPlayerDecoder(
            [&out](const QString &name, const QString &text) { out.errors << name + QLatin1Char('|') + text; },
            [&out](SoundPlayerDecoder *d, bool success) {
                // Runs when the decode ends, well or badly. The cache file is taken before
                // release(), and from then on the Outcome owns it, so it can still be read after
                // the decoder is deleted.
                ++out.finished;
                out.success = success;
                out.cache.reset(d->takeCacheFile());
                if (out.cache)
                    out.cache->close();
                d->release();
            });
        decoder->setProgressHandler([&out](const QString &text) { out.progress << text; });
        // The counter gives each decode its own file, so the two passes of one test do not share a
        // cache.
        const QString cachePath = dir.filePath(QStringLiteral("Zentrel_%1.pcmap").arg(++counter));
        const bool opened = decoder->open(path, QStringLiteral("sound"), cachePath, pcm16Format(44100, 2), asynchronous);
        // Kept in the fixture because the decoder is gone by the time a test looks at it.
        resampled = decoder->isResampling();
        // A synchronous decode runs inside readAll(). An asynchronous one works on its thread, and
        // the wait below keeps the event loop turning until the finish handler has been called.
        if (opened && !asynchronous)
            decoder->readAll();
        if (opened && asynchronous)
            EXPECT_TRUE(QTest::qWaitFor([&out] { return out.finished > 0; }, 120000));
        delete decoder;
        // Nothing more arrives once it finished.
        QTest::qWait(20);
        // Posted notifications are put in the same "name|text" form as the callback's errors, so a
        // test can check one list.
        for (const NotificationRef &n : posted.all())
            out.errors << QStringLiteral("sound|") + n->text();
        // Tells only whether the file opened; a decode that fails later still returns true, with
        // out.success false.
        return opened;
    }

    QTemporaryDir dir;
    int counter = 0;
    bool resampled = false;
};

TEST_F(SoundDecoderTest, TheOutputFormatIsCopiedByteForByte)
{
    // The fields are rate, channels, bits, frequency, seconds and level. Rate, channels and bits
    // equal the output format, so no resampling is expected.
    const Tone tone{44100, 2, 16, 440, 0.5, 0.5};
    const QString path = fixture(QStringLiteral("cd.wav"), tone);
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        Outcome out;
        ASSERT_TRUE(decode(path, asynchronous, out));
        EXPECT_EQ(out.finished, 1);
        EXPECT_TRUE(out.success);
        EXPECT_FALSE(resampled);
        ASSERT_TRUE(out.cache);
        // The first 44 bytes are the WAV header; the samples after it must equal the tone's own.
        EXPECT_EQ(out.cache->buffer().mid(44), tonePcm(tone));
        EXPECT_EQ(out.cache->dataSize(), quint32(tonePcm(tone).size()));
        EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SoundDecoderTest, OtherFormatsAreResampledToTheOutputFormat)
{
    struct Case {
        const char *what;
        Tone tone;
    };
    // The first case differs in rate and channels, the second only in sample width; either is
    // enough to need the resampler.
    const Case cases[] = {
        {"22050 Hz mono", {22050, 1, 16, 1000, 1, 0.5}},
        {"8-bit unsigned", {44100, 2, 8, 1000, 1, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out;
        ASSERT_TRUE(decode(fixture(QStringLiteral("src.wav"), c.tone), false, out));
        EXPECT_TRUE(out.success);
        EXPECT_TRUE(resampled);
        ASSERT_TRUE(out.cache);
        const QByteArray pcm = out.cache->buffer().mid(44);
        // One second at 44100 Hz, 4 bytes a frame (the resampler's delay may keep a few back).
        EXPECT_NEAR(pcm.size() / 4, 44100, 64);
        // Both channels carry the tone at its level (0.5 / sqrt 2).
        EXPECT_NEAR(channelRms(pcm, 2, 0), 0.354, 0.02);
        EXPECT_NEAR(channelRms(pcm, 2, 1), 0.354, 0.02);
        // 1000 Hz: about 2000 sign changes in a second.
        int crossings = 0;
        // A frame is two 16-bit samples, so stepping by 4 bytes compares neighbouring left
        // samples. Zero counts as positive, and a sine changes sign twice a cycle: 2 x 1000 in one
        // second.
        for (int i = 1; i < pcm.size() / 4; ++i) {
            const qint16 a = qFromLittleEndian<qint16>(pcm.constData() + 4 * (i - 1));
            const qint16 b = qFromLittleEndian<qint16>(pcm.constData() + 4 * i);
            crossings += (a < 0) != (b < 0);
        }
        EXPECT_NEAR(crossings, 2000, 20);
    }
}

TEST_F(SoundDecoderTest, AnUnreadableFileNeverStarts)
{
    const QString path = dir.filePath(QStringLiteral("noise.wav"));
    // The repeated byte forms no RIFF header, so open() itself fails and the finish handler is not
    // called.
    ASSERT_TRUE(writeFile(path, QByteArray(64, '\x5a')));
    Outcome out;
    EXPECT_FALSE(decode(path, true, out));
    EXPECT_EQ(out.finished, 0);
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors[0].startsWith(QStringLiteral("sound|DirectSound Error -"))) << out.errors[0].toStdString();
}

TEST_F(SoundDecoderTest, ACraftedOneHertzHeaderIsRefusedAtOnce)
{
    const QString path = dir.filePath(QStringLiteral("one.wav"));
    // 4000 bytes of 16-bit mono are 2000 samples, which at 1 Hz last 2000 seconds. Resampled to
    // 44100 Hz stereo they would grow to about 353 MB, so the refusal has to come at opening.
    ASSERT_TRUE(writeFile(path, wavBytes(1, 1, 16, QByteArray(4000, '\0'))));
    Outcome out;
    EXPECT_FALSE(decode(path, false, out));
    EXPECT_EQ(out.finished, 0);
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors[0].contains(QStringLiteral("Wave File Error -1: Unsupported audio format: 1 Hz")))
        << out.errors[0].toStdString();
}

TEST_F(SoundDecoderTest, AsynchronousFramesReportProgressTwiceIn120)
{
    // The WAV reader hands out 1024 frames a packet: 120 packets.
    const Tone tone{44100, 2, 16, 440, 120 * 1024 / 44100.0, 0.5};
    Outcome out;
    ASSERT_TRUE(decode(fixture(QStringLiteral("long.wav"), tone), true, out));
    EXPECT_EQ(out.finished, 1);
    EXPECT_TRUE(out.success);
    // An exact list: a message for every packet would give 120 entries.
    EXPECT_EQ(out.progress, QStringList({QStringLiteral("Decoding sound"), QStringLiteral("Decoding sound")}));
    ASSERT_TRUE(out.cache);
    EXPECT_EQ(out.cache->dataSize(), quint32(120 * 1024 * 4));
}

TEST_F(SoundDecoderTest, AnAppendPastTheCeilingStopsTheDecodeOnce)
{
    // Ten seconds are 441000 frames or 1764000 bytes, far past the 200000 set below, so the limit
    // is met in the middle of the decode.
    const QString path = fixture(QStringLiteral("ten.wav"), Tone{44100, 2, 16, 440, 10, 0.5});
    setSettingValue(SettingKey::SoundMaxBytes, 200000);
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        Outcome out;
        // Still true, since the file opens normally; the failure shows in out.success.
        ASSERT_TRUE(decode(path, asynchronous, out));
        EXPECT_EQ(out.finished, 1);
        EXPECT_FALSE(out.success);
        // One error, though much of the file was still to come: the decode stops at the first
        // refused append.
        ASSERT_EQ(out.errors.size(), 1);
        EXPECT_TRUE(out.errors[0].contains(QStringLiteral("Failed to write decoded audio data to buffer: ")))
            << out.errors[0].toStdString();
        // The cache file is handed over after a failure too, holding no more than the ceiling.
        ASSERT_TRUE(out.cache);
        EXPECT_LE(out.cache->size(), 200000);
    }
}

} // namespace decodertest
