// The voice key fed through writeData as an audio input would, in both detection modes.
#include "app/Environment.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "platform/WebRtcVad.h"
#include "media/VoiceKeyEngine.h"
#include "media/WavFile.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

using namespace zentrel;
using namespace tonewriter;

namespace voicekeytest {

// WM_ZT_VOICE events posted to the run loop, by their new state.
class VoiceEvents : public QObject
{
public:
    explicit VoiceEvents(QObject *loop) { loop->installEventFilter(this); }
    QList<qint64> states;
    QStringList texts;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == ZTEvent::kType) {
            auto *voice = dynamic_cast<ZTEvent *>(event);
            if (voice && voice->subType() == WM_ZT_VOICE) {
                states << voice->lParam();
                texts << voice->text();
            }
        }
        // Returning false lets the event go on to the run loop; the filter only records it.
        return false;
    }
};

// By default one block at 16 kHz mono: 160 samples are 10 ms and 320 bytes.
QByteArray block16(qint16 value, int samples = 160) { return samples16(QVector<qint16>(samples, value)); }

class VoiceKeyTest : public ::testing::Test
{
protected:
    // Desktop: a recording is saved to its path.
    void SetUp() override { setApplicationInfo(0, QStringLiteral("6.6.1")); }
    // Voice events are posted, so the recorded states stay empty until this runs.
    void pump() { QCoreApplication::processEvents(); }
    ZTRunLoop loop;
    VoiceEvents events{&loop};
    QTemporaryDir dir;
};

TEST(WebRtcVadDeclarations, AgreeWithTheLibrary)
{
    VadInst *vad = WebRtcVad_Create();
    ASSERT_NE(vad, nullptr);
    EXPECT_EQ(WebRtcVad_Init(vad), 0);
    EXPECT_EQ(WebRtcVad_set_mode(vad, 3), 0);
    EXPECT_EQ(WebRtcVad_set_mode(vad, 7), -1);
    // At 16 kHz a 10 ms frame is 160 samples, so 161 fits no frame length the library accepts, and
    // 44100 is not one of its rates even with a proper 10 ms frame.
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(16000, 160), 0);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(48000, 480), 0);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(16000, 161), -1);
    EXPECT_EQ(WebRtcVad_ValidRateAndFrameLength(44100, 441), -1);
    const std::vector<int16_t> silence(160, 0);
    EXPECT_EQ(WebRtcVad_Process(vad, 16000, silence.data(), silence.size()), 0);
    EXPECT_EQ(WebRtcVad_Process(vad, 16000, silence.data(), 161), -1);
    WebRtcVad_Free(vad);
}

TEST_F(VoiceKeyTest, LevelsFromNegativeSamplesOnly)
{
    struct Case {
        const char *what;
        int bits;
        QByteArray block;
        bool fires;
    };
    // The 16-bit labels fit a percentage of 32767: 1639 gives 5.002 and reaches the threshold of
    // 5, 1638 gives 4.999 and does not. The side that counts differs: negative samples for 16
    // bits, values above 128 for 8 bits. The first half of each block is silence, which puts the
    // onset at sample 80.
    const Case cases[] = {
        {"16-bit -1639 is 5.002", 16, block16(0, 80) + block16(-1639, 80), true},
        {"16-bit -1638 is 4.999", 16, block16(0, 80) + block16(-1638, 80), false},
        {"16-bit positive never", 16, block16(0, 80) + block16(32767, 80), false},
        {"8-bit 135 is 5", 8, QByteArray(80, char(128)) + QByteArray(80, char(135)), true},
        {"8-bit 134 is 4", 8, QByteArray(80, char(128)) + QByteArray(80, char(134)), false},
        {"8-bit at or below 128 never", 8, QByteArray(80, char(128)) + QByteArray(80, char(0)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        events.states.clear();
        VoiceKeyEngine key;
        QAudioFormat format = pcm16Format(16000, 1);
        // Silence is 128 in unsigned 8-bit audio, and a block there has half the bytes.
        if (c.bits == 8) {
            format.setSampleSize(8);
            format.setSampleType(QAudioFormat::UnSignedInt);
        }
        ASSERT_TRUE(key.startWithFormatForTesting(format, false, false, QString()));
        // Quiet first: 10 ms of silence.
        const QByteArray quiet = c.bits == 8 ? QByteArray(key.blockSize(), char(128)) : block16(0);
        key.write(quiet);
        EXPECT_EQ(key.state(), VoiceKeyEngine::Listening);
        // The sound starts halfway into this block, 80 samples or 5 ms after listening began; the
        // quiet block before it is not counted.
        key.write(c.block.left(key.blockSize()));
        EXPECT_EQ(key.state(), c.fires ? VoiceKeyEngine::Stopped : VoiceKeyEngine::Listening);
        pump();
        // The onset posts one event with state 2, though the key itself has already gone on to
        // Stopped.
        EXPECT_EQ(events.states, c.fires ? QList<qint64>{2} : QList<qint64>{});
        // On the audio's own time from the start of listening: 80 samples.
        if (c.fires)
            EXPECT_EQ(key.latency(), 5);
    }
}

TEST_F(VoiceKeyTest, QuietIsBelowHalfTheThreshold)
{
    // -820 is 2.5025: not quiet; -819 is quiet.
    for (const auto &row : {std::make_pair(qint16(-819), true), std::make_pair(qint16(-820), false)}) {
        VoiceKeyEngine key;
        ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, false, QString()));
        key.write(block16(row.first));
        // One quiet block is enough to start listening. The comparison checks both ways: -820 must
        // leave the key waiting.
        EXPECT_EQ(key.state() == VoiceKeyEngine::Listening, row.second) << row.first;
    }
}

TEST_F(VoiceKeyTest, SoundFromTheFirstBlockWaitsForQuiet)
{
    VoiceKeyEngine key;
    ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, false, QString()));
    // Bytes split across writes form whole blocks.
    const QByteArray loud = block16(-20000, 480);
    // 960 bytes make three blocks of 320. Splitting at 101 also cuts a sample in two, so the
    // leftover byte has to be joined to the next write.
    key.write(loud.left(101));
    key.write(loud.mid(101));
    EXPECT_EQ(key.state(), VoiceKeyEngine::WaitingForQuiet);
    key.write(block16(0));
    // Both blocks come in one write. -100 is about 0.3 and no onset, so the sound starts 10 ms
    // after listening began, which is the latency below.
    key.write(block16(-100) + block16(-20000));
    EXPECT_EQ(key.state(), VoiceKeyEngine::Stopped);
    EXPECT_EQ(key.latency(), 10);
}

TEST_F(VoiceKeyTest, RecordingRunsOnUntilSixHundredMillisecondsOfQuiet)
{
    struct Case {
        const char *what;
        int pauseMs;
        bool endsInPause;
    };
    const Case cases[] = {{"a 400 ms pause continues", 400, false}, {"an 800 ms pause ends it", 800, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VoiceKeyEngine key;
        const QString path = dir.filePath(QStringLiteral("answer.wav"));
        ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, true, path));
        // Writes blocks of 10 ms and nothing more once the key has stopped, so in the 800 ms case
        // the later sound and silence are not fed at all.
        auto feed = [&](qint16 value, int ms) {
            for (int i = 0; i < ms / 10 && key.state() != VoiceKeyEngine::Stopped; ++i)
                key.write(block16(value));
        };
        feed(0, 50);
        EXPECT_EQ(key.state(), VoiceKeyEngine::Listening);  // with a recording it listens at once
        feed(-20000, 200);
        EXPECT_EQ(key.state(), VoiceKeyEngine::Voice);
        feed(0, c.pauseMs);
        EXPECT_EQ(key.state() == VoiceKeyEngine::Stopped, c.endsInPause);
        feed(-20000, 100);
        feed(0, 1000);
        EXPECT_EQ(key.state(), VoiceKeyEngine::Stopped);
        ASSERT_TRUE(key.finishRecording());
        WavFile saved;
        ASSERT_TRUE(saved.openRead(path));
        EXPECT_EQ(saved.format(), pcm16Format(16000, 1));
        // Everything from the start until the key stopped.
        const int ms = c.endsInPause ? 50 + 200 + 600 : 50 + 200 + 400 + 100 + 600;
        // 16 samples of 2 bytes make 32 bytes per ms. The long pause ends after 600 of its 800 ms,
        // so 850 ms or 27200 bytes are saved; the short one is kept whole, which gives 1350 ms or
        // 43200 bytes.
        EXPECT_EQ(saved.dataSize(), quint32(ms * 32));
    }
}

TEST_F(VoiceKeyTest, ContinuousSoundEndsTheRecordingTenSecondsAfterTheOnset)
{
    VoiceKeyEngine key;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, true, path));
    key.write(block16(0));
    int blocks = 0;
    while (key.state() != VoiceKeyEngine::Stopped && blocks < 2000) {
        // Short pauses keep it in voice.
        key.write(blocks % 20 == 0 ? block16(0) : block16(-20000));
        ++blocks;
    }
    EXPECT_EQ(key.state(), VoiceKeyEngine::Stopped);
    // Block 0 is quiet, so the onset comes with block 1; 10 s are 1000 blocks, 1001 with the quiet
    // one.
    EXPECT_NEAR(blocks, 1001, 2);
    // Without a single quiet block too.
    VoiceKeyEngine steady;
    ASSERT_TRUE(steady.startWithFormatForTesting(pcm16Format(16000, 1), false, true, dir.filePath(QStringLiteral("s.wav"))));
    steady.write(block16(0));
    blocks = 0;
    while (steady.state() != VoiceKeyEngine::Stopped && blocks < 2000) {
        steady.write(block16(-20000));
        ++blocks;
    }
    EXPECT_EQ(steady.state(), VoiceKeyEngine::Stopped);
    // Here the first counted block is already the onset, which gives about 1000; the margin of 2
    // covers it.
    EXPECT_NEAR(blocks, 1001, 2);
}

TEST_F(VoiceKeyTest, ARecordingWhoseFileTurnedIntoAFolderIsReportedLost)
{
    VoiceKeyEngine key;
    const QString path = dir.filePath(QStringLiteral("gone.wav"));
    ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, true, path));
    key.write(block16(0));
    // mkpath would fail if a file already lay at the path, so this also shows that the recording
    // is not written there before finishRecording.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(key.finishRecording());
}

TEST_F(VoiceKeyTest, WimDataIsAnOnsetWhileListening)
{
    VoiceKeyEngine key;
    ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), false, false, QString()));
    key.write(block16(0));
    ZTEvent data(WM_WIM_DATA, 0, 0);
    // The call names no engine, yet the key above changes state: the handler finds the listening
    // engine itself.
    EXPECT_TRUE(VoiceKeyEngine::handleVoiceInputEvent(&data));
    ZTEvent other(WM_ZT_VOICE, 0, 0);
    EXPECT_FALSE(VoiceKeyEngine::handleVoiceInputEvent(&other));
    EXPECT_EQ(key.state(), VoiceKeyEngine::Voice);
    pump();
    EXPECT_EQ(events.states, QList<qint64>{2});
}

TEST_F(VoiceKeyTest, VoiceActivityFindsASpokenWordAfterSilence)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QString wav = dir.filePath(QStringLiteral("word.wav"));
    ASSERT_EQ(QProcess::execute(espeak, {QStringLiteral("-w"), wav, QStringLiteral("hello")}), 0);
    WavFile word;
    ASSERT_TRUE(word.openRead(wav));
    ASSERT_EQ(word.format().channelCount(), 1);
    // espeak-ng speaks at 22050 Hz: to 16 kHz by linear steps.
    const QByteArray source = word.buffer().mid(int(word.dataOffset()));
    const int inCount = source.size() / 2;
    // 22050 / 16000 is a step of 1.378 input samples: the second output sample lies between inputs
    // 1 and 2, 0.378 of the way along.
    const double step = word.format().sampleRate() / 16000.0;
    QVector<qint16> speech;
    // The bound keeps the right-hand neighbour i + 1 within the input.
    for (double at = 0; at + 1 < inCount; at += step) {
        const int i = int(at);
        const double f = at - i;
        const double a = qFromLittleEndian<qint16>(source.constData() + 2 * i);
        const double b = qFromLittleEndian<qint16>(source.constData() + 2 * i + 2);
        speech << qint16(std::lround(a + (b - a) * f));
    }
    VoiceKeyEngine key;
    ASSERT_TRUE(key.startWithFormatForTesting(pcm16Format(16000, 1), true, false, QString()));
    EXPECT_TRUE(key.usesVad());
    // 500 ms of silence, then the word, in 25 ms writes.
    const QByteArray audio = samples16(QVector<qint16>(8000, 0)) + samples16(speech);
    // 800 bytes are 25 ms, two and a half blocks, so a half block is left over between writes.
    for (int at = 0; at < audio.size() && key.state() != VoiceKeyEngine::Stopped; at += 800)
        key.write(audio.mid(at, 800));
    EXPECT_EQ(key.state(), VoiceKeyEngine::Stopped);
    // The word starts 500 ms into the audio, and 490 leaves room for a first quiet block of 10 ms
    // that is not counted. The upper bound allows for a soft start of the word.
    EXPECT_GE(key.latency(), 490);
    EXPECT_LE(key.latency(), 800);
}

} // namespace voicekeytest
