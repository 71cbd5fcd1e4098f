// Sound capture from the test host's default source, the null sink's monitor, into which the
// tests play a tone: recordings made by a block through the event calls.
#include "Environment.h"
#include "Notification.h"
#include "RandomGenerator.h"
#include "Runtime.h"
#include "Settings.h"
#include "Util.h"
#include "qt/SoundCapture.h"
#include "qt/WavFile.h"
#include "support/MonitorRecorder.h"
#include "support/SpokenWords.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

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

// Runs whole scripts against a live sound server and looks at the files they leave behind. SetUp
// writes the tone file, runWithTone plays it and runs a copy of the script inside the temporary
// folder, and the tests then find the results with files and search the reported errors with
// anyErrorText. The player runs as a separate process that outlasts the script, so TearDown has to
// end it.
class SoundCaptureMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (!MonitorRecorder::available() || paplay.isEmpty())
            GTEST_SKIP() << "no sound server or no paplay (scripts/test-host starts one)";
        // Notifications and error texts are collected for the whole process; clearing them means
        // anyErrorText sees only what this test caused.
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
        tone = dir.filePath(QStringLiteral("tone.wav"));
        // Longer than any run here; stopped with the test.
        ASSERT_TRUE(writeTone(tone, Tone{44100, 1, 16, 1000, 30, 0.5}));
    }
    void TearDown() override
    {
        // The tone lasts longer than a run, so without this it would still sound in the next
        // test's recording, and the QProcess would be destroyed while its program runs.
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
        // The limit and the application mode are process-wide, so both go back to the values the
        // other tests start from.
        SoundCapture::setWebLimitMsForTesting(0);
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    // Runs the block with the tone playing into the sink.
    int runWithTone(int mode)
    {
        setApplicationInfo(mode, QStringLiteral("6.6.1"));
        player.start(paplay, {tone});
        EXPECT_TRUE(player.waitForStarted(10000));
        // Gives the tone time to reach the sink before the script starts to record.
        MonitorRecorder::pump(300);
        const QString script = dir.filePath(QStringLiteral("capture-block.ztx"));
        // QFile::copy does not overwrite, so an old copy has to go first. The script runs from the
        // temporary folder because its data folder is made next to it, where the tests look.
        QFile::remove(script);
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/sound/capture-block.ztx"), script));
        QString finishPage;
        return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QStringLiteral("s/1"),
                             QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(),
                             true);
    }
    QStringList files(const QString &folder, const QString &pattern) const
    {
        QStringList out;
        // Searches subfolders too and returns paths that include the folder, ready to be opened.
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
};

TEST_F(SoundCaptureMonitor, ABlockRecordsTheToneAsSixteenKilohertzMono)
{
    ASSERT_EQ(runWithTone(0), 0);
    const QStringList wavs = files(dir.filePath(QStringLiteral("data/soundcaptures")), QStringLiteral("*.wav"));
    ASSERT_EQ(wavs.size(), 1);
    WavFile wav;
    ASSERT_TRUE(wav.openRead(wavs.first()));
    EXPECT_EQ(wav.format(), pcm16Format(16000, 1));
    // Skips the header, so that only samples are measured.
    const QByteArray pcm = wav.buffer().mid(int(wav.dataOffset()));
    // The block's time, at least the trial's 300 ms.
    EXPECT_GT(pcm.size(), 300 * 32);
    // The tone is in it: its level, and 2000 sign changes a second where it sounds.
    EXPECT_NEAR(channelRms(pcm, 1, 0), 0.354, 0.06);
    // A 1000 Hz tone changes sign twice per cycle, hence 2000 a second. The level expected above
    // is that of a sine of amplitude 0.5, which is 0.5 / √2 ≈ 0.354. The block's minimum size
    // follows from 16000 samples of 2 bytes a second, 32 bytes per millisecond, so 300 ms are 9600
    // bytes.
    int crossings = 0;
    const int samples = pcm.size() / 2;
    for (int i = 1; i < samples; ++i)
        crossings += (qFromLittleEndian<qint16>(pcm.constData() + 2 * i - 2) < 0)
                     != (qFromLittleEndian<qint16>(pcm.constData() + 2 * i) < 0);
    EXPECT_NEAR(crossings * 16000.0 / samples, 2000, 100);
    EXPECT_FALSE(anyErrorText(QStringLiteral("SoundCapture")));
}

TEST_F(SoundCaptureMonitor, AWebRecordingStopsOnceAtItsLimit)
{
    SoundCapture::setWebLimitMsForTesting(200);
    ASSERT_EQ(runWithTone(5), 0);
    QDir pending;
    ASSERT_TRUE(pendingFilesDirectory(pending));
    // A web recording is left in the pending folder, either plain or compressed, so both names are
    // searched and exactly one file must turn up.
    QStringList bodies = files(pending.path(), QStringLiteral("*.wav"));
    bodies << files(pending.path(), QStringLiteral("*.wav.gz"));
    ASSERT_EQ(bodies.size(), 1) << bodies.join(' ').toStdString();
    QFile body(bodies.first());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    QByteArray bytes = body.readAll();
    if (bodies.first().endsWith(QStringLiteral(".gz")))
        bytes = gzUncompress(bytes);
    // The write that crossed 200 ms went in whole; nothing after it.
    EXPECT_GE(bytes.size(), 44 + 6400);
    // 200 ms at 32 bytes each are 6400 bytes, after a header of 44. The further 16000 bytes, 500
    // ms, leave room for the write that crossed the limit.
    EXPECT_LT(bytes.size(), 44 + 6400 + 16000);
    // Bytes 40 to 43 of the header hold the length of the sample data, which must match what was
    // really written.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
}

TEST_F(SoundCaptureMonitor, ARecordingWhoseTargetBecameAFolderIsReportedNotWritten)
{
    QTimer spoil;
    QString target;
    // While the script runs, this polls for the moment the recording has a path and puts a folder
    // there, so the file can no longer be written. The check on target makes it act only on the
    // first path.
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
    // Without a target the timer did not catch a recording, and the checks below would prove
    // nothing.
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(anyErrorText(QStringLiteral("SoundCapture\tFailed to write Sound Capture File='%1'. Error: ").arg(target)))
        << collectedErrorTexts().join('\n').toStdString();
}

TEST_F(SoundCaptureMonitor, AVoiceScriptHearsTheWordsPlayedIntoTheServer)
{
    const QString model = settingValue(SettingKey::SpeechModelFolder).toString();
    if (!QFileInfo(model + QStringLiteral("/en-us")).isDir())
        GTEST_SKIP() << "no pocketsphinx model in " << model.toStdString() << " (package pocketsphinx-en-us)";
    if (!spokenwords::haveEspeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    // "green" every 1.7 s for half a minute.
    const QByteArray word = spokenwords::spoken16k(QStringLiteral("green"), QDir(dir.path()));
    ASSERT_FALSE(word.isEmpty());
    QByteArray words;
    // The silence sets the words apart, so that each can be heard as a word of its own wherever
    // the script's window opens.
    for (int i = 0; i < 18; ++i)
        words += spokenwords::silence16k(1200) + word;
    // Replaces the tone from SetUp under the same path. runWithTone is not used, as this test runs
    // a different script.
    ASSERT_TRUE(writeFile(tone, wavBytes(16000, 1, 16, words)));
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    player.start(paplay, {tone});
    ASSERT_TRUE(player.waitForStarted(10000));
    const QString script = dir.filePath(QStringLiteral("voice-run.ztx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/sound/voice-run.ztx"), script));
    QString finishPage;
    ASSERT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QStringLiteral("s/1"),
                            QString(), QString(), QString(), finishPage, QString(), QString(), QString(), true),
              0);
    const QStringList data = files(dir.filePath(QStringLiteral("data")), QStringLiteral("*raw*.ztdat"));
    ASSERT_EQ(data.size(), 1);
    QFile file(data.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is not checked; the two after it are the onset and the word, each with three
    // fields separated by tabs: kind, value and time.
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    const QStringList onset = lines[1].trimmed().split(QLatin1Char('\t'));
    const QStringList spoken = lines[2].trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(onset.size(), 3);
    ASSERT_EQ(spoken.size(), 3);
    EXPECT_EQ(onset[0], QStringLiteral("onset"));
    EXPECT_EQ(onset[1], QStringLiteral("1"));
    EXPECT_GE(onset[2].toLongLong(), 0);
    EXPECT_EQ(spoken[0], QStringLiteral("word"));
    EXPECT_EQ(spoken[1], QStringLiteral("green"));
    // Before the window's end, and counted from its start.
    EXPECT_GE(spoken[2].toLongLong(), 0);
    EXPECT_LT(spoken[2].toLongLong(), 20000);
}

} // namespace soundcapturetest
