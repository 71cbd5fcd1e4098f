// WAV files written, read and mapped through real files.
#include "platform/Settings.h"
#include "media/WavFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using namespace zentrel;

namespace wavfiletest {

// Tests WavFile with real files in a temporary folder that each test gets for itself. The writing
// path is create, write, close and save, and after close the header in the buffer has to carry the
// final sizes. The reading path is openRead for ordinary files, and checkMapFile and map for
// temporary caches, which are removed together with their object. Headers for the reading tests
// are built by hand, so the reader is judged apart from the class's own writer. Fields are picked
// out of the buffers at fixed byte offsets without a range check.
quint32 le32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// A canonical header for the fields given, then the data; big-endian numbers for "RIFX".
QByteArray header(const char *id, quint16 audioFormat, quint16 channels, quint32 rate, quint16 bits,
                  quint32 dataSize, const QByteArray &data = QByteArray(), const char *wave = "WAVE")
{
    // The id decides the byte order of all numbers in the header; the four-letter tags are plain
    // bytes and stay the same in both.
    const bool big = qstrcmp(id, "RIFX") == 0;
    // The 44 bytes are 12 for the RIFF part, 8 + 16 for the fmt chunk and 8 for the head of the
    // data chunk.
    QByteArray out(44, '\0');
    auto put32 = [&](int at, quint32 v) {
        if (big)
            qToBigEndian(v, out.data() + at);
        else
            qToLittleEndian(v, out.data() + at);
    };
    auto put16 = [&](int at, quint16 v) {
        if (big)
            qToBigEndian(v, out.data() + at);
        else
            qToLittleEndian(v, out.data() + at);
    };
    memcpy(out.data(), id, 4);
    // 36 is the header without its first 8 bytes. This size follows the data really appended,
    // while the data chunk's size is whatever the caller passes, so a test can make the two
    // disagree.
    put32(4, 36 + quint32(data.size()));
    memcpy(out.data() + 8, wave, 4);
    memcpy(out.data() + 12, "fmt ", 4);
    put32(16, 16);
    put16(20, audioFormat);
    put16(22, channels);
    put32(24, rate);
    // Bytes per second, multiplied out before the division: 44100 * 2 * 16 / 8 = 176400. The block
    // size below is 2 * 16 / 8 = 4.
    put32(28, rate * channels * bits / 8);
    put16(32, quint16(channels * bits / 8));
    put16(34, bits);
    memcpy(out.data() + 36, "data", 4);
    put32(40, dataSize);
    return out + data;
}

class WavFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The file is flushed and closed as it goes out of scope, so the bytes are on disk when
        // the caller uses the returned path.
        return file.fileName();
    }
    QTemporaryDir dir;
};

TEST_F(WavFileTest, HeaderOfAnEmptyBufferThenTenBytes)
{
    WavFile wav;
    ASSERT_TRUE(wav.create(pcm16Format(16000, 1), path("a.wav")));
    QByteArray bytes = wav.buffer();
    // Asserted, since the reads below would run past a shorter buffer.
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    // 44 - 8 with no data yet; after ten bytes it becomes 46, and the data size at offset 40 goes
    // from 0 to 10.
    EXPECT_EQ(le32(bytes, 4), 36u);
    EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1u);
    EXPECT_EQ(le16(bytes, 22), 1u);
    EXPECT_EQ(le32(bytes, 24), 16000u);
    // 16000 samples * 1 channel * 2 bytes.
    EXPECT_EQ(le32(bytes, 28), 32000u);
    EXPECT_EQ(le16(bytes, 32), 2u);
    EXPECT_EQ(le16(bytes, 34), 16u);
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(bytes, 40), 0u);
    EXPECT_EQ(wav.write("0123456789", 10), 10);
    wav.close();
    bytes = wav.buffer();
    ASSERT_EQ(bytes.size(), 54);
    EXPECT_EQ(le32(bytes, 4), 46u);
    EXPECT_EQ(le32(bytes, 40), 10u);
    EXPECT_EQ(wav.dataSize(), 10u);
    EXPECT_EQ(bytes.mid(44), QByteArray("0123456789"));
    // Saved and read back whole.
    ASSERT_TRUE(wav.save());
    WavFile back;
    ASSERT_TRUE(back.openRead(path("a.wav")));
    EXPECT_EQ(back.format(), pcm16Format(16000, 1));
    EXPECT_EQ(back.dataOffset(), 44u);
    EXPECT_EQ(back.dataSize(), 10u);
}

// For a refused file only the error text is compared; the byte order, sample type and data size
// count for accepted ones.
struct ReadCase {
    const char *what;
    QByteArray bytes;
    bool accepted;
    QString error;
    QAudioFormat::Endian order;
    QAudioFormat::SampleType type;
    quint32 dataSize;
};

TEST_F(WavFileTest, ReadHeaderTable)
{
    const QString notWav = QStringLiteral("Not WAV file or unsupported audio format!");
    const QByteArray ten(10, 'x');
    // 8-bit samples are unsigned and 16-bit ones signed, as usual in WAV. In the short chunk row
    // the header claims 2 bytes while 10 follow, and 10 is expected, so the size comes from the
    // file and not from the field. 43 bytes are one short of a header.
    const ReadCase cases[] = {
        {"riff 16-bit", header("RIFF", 1, 2, 44100, 16, 10, ten), true, QString(), QAudioFormat::LittleEndian,
         QAudioFormat::SignedInt, 10},
        {"rifx big-endian", header("RIFX", 1, 2, 44100, 16, 10, ten), true, QString(), QAudioFormat::BigEndian,
         QAudioFormat::SignedInt, 10},
        {"8-bit unsigned", header("RIFF", 1, 1, 8000, 8, 10, ten), true, QString(), QAudioFormat::LittleEndian,
         QAudioFormat::UnSignedInt, 10},
        {"short data chunk still gives all bytes", header("RIFF", 1, 1, 8000, 16, 2, ten), true, QString(),
         QAudioFormat::LittleEndian, QAudioFormat::SignedInt, 10},
        {"format 3 float", header("RIFF", 3, 1, 8000, 32, 10, ten), false, notWav, QAudioFormat::LittleEndian,
         QAudioFormat::SignedInt, 0},
        {"not WAVE", header("RIFF", 1, 1, 8000, 16, 10, ten, "AVI "), false, notWav, QAudioFormat::LittleEndian,
         QAudioFormat::SignedInt, 0},
        // No text of its own: the device's "Unknown error".
        {"43 bytes", header("RIFF", 1, 1, 8000, 16, 0).left(43), false, QStringLiteral("Unknown error"), QAudioFormat::LittleEndian,
         QAudioFormat::SignedInt, 0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        WavFile wav;
        // Each row overwrites the same file: WriteOnly truncates it, so no bytes of a longer
        // earlier row remain.
        const bool ok = wav.openRead(write(QStringLiteral("r.wav"), c.bytes));
        EXPECT_EQ(ok, c.accepted);
        if (!ok) {
            EXPECT_EQ(wav.errorString(), c.error);
            continue;
        }
        EXPECT_EQ(wav.format().byteOrder(), c.order);
        EXPECT_EQ(wav.format().sampleType(), c.type);
        EXPECT_EQ(wav.dataOffset(), 44u);
        EXPECT_EQ(wav.dataSize(), c.dataSize);
    }
}

TEST_F(WavFileTest, SizeLimitIsCheckedBeforeEachWrite)
{
    WavFile wav;
    ASSERT_TRUE(wav.create(pcm16Format(16000, 1), path("l.wav")));
    // The limit counts the header as well: 44 + 52 = 96 is still below 100, so the next ten bytes
    // are taken and give 106. From then on writes are dropped.
    wav.setSizeLimit(100);
    QSignalSpy reached(&wav, &WavFile::sizeLimitReached);
    EXPECT_EQ(wav.write(QByteArray(52, 'a')), 52);  // 96 bytes
    EXPECT_EQ(wav.write(QByteArray(10, 'b')), 10);  // the crossing write goes in whole
    EXPECT_EQ(wav.size(), 106);
    EXPECT_EQ(reached.count(), 0);
    EXPECT_EQ(wav.write(QByteArray(10, 'c')), 10);  // reported written, dropped
    EXPECT_EQ(wav.write(QByteArray(10, 'c')), 10);
    // The signal comes once for each dropped write, not once for the file.
    EXPECT_EQ(reached.count(), 2);
    EXPECT_EQ(wav.size(), 106);
    EXPECT_TRUE(wav.isSizeLimitReached());
    wav.close();
    // Only stored bytes count: 52 + 10 = 62 of data, and 106 - 8 = 98 for the RIFF size.
    EXPECT_EQ(le32(wav.buffer(), 40), 62u);
    EXPECT_EQ(le32(wav.buffer(), 4), 98u);
}

TEST_F(WavFileTest, SaveIntoAFolderFailsWithTheFileError)
{
    const QString target = path("folder.wav");
    // A folder under the target's name cannot be opened as a file. create() does not fail on it,
    // so the trouble shows first in save().
    ASSERT_TRUE(QDir().mkpath(target));
    WavFile wav;
    ASSERT_TRUE(wav.create(pcm16Format(16000, 1), target));
    wav.close();
    EXPECT_FALSE(wav.save());
    EXPECT_FALSE(wav.errorString().isEmpty());
}

TEST_F(WavFileTest, TemporaryCacheIsMappedThenRemovedWithTheObject)
{
    const QString file = path("Zentrel_0.pcmap");
    {
        // The inner block ends this object's life before the last check looks for the file.
        WavFile wav;
        ASSERT_TRUE(wav.createTemporary(pcm16Format(44100, 2), file, QStringLiteral("tone.wav")));
        EXPECT_EQ(wav.name(), QStringLiteral("tone.wav"));
        EXPECT_TRUE(QFile::exists(file));
        wav.write(QByteArray("abcdefgh"));
        wav.close();
        ASSERT_TRUE(wav.save());
        QStringList errors;
        auto onError = [&](const QString &name, const QString &text) { errors << name + QLatin1Char(':') + text; };
        ASSERT_TRUE(wav.checkMapFile(onError));
        ASSERT_TRUE(wav.map(onError));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(wav.map(onError));  // already mapped
        EXPECT_EQ(wav.format(), pcm16Format(44100, 2));
        EXPECT_EQ(wav.dataSize(), 8u);
        // Readable without the handle, even once the name is gone.
        EXPECT_EQ(wav.buffer().mid(int(wav.dataOffset())), QByteArray("abcdefgh"));
        // For a mapped file, close() also gives up the mapping.
        wav.close();
        EXPECT_FALSE(wav.isMapped());
    }
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(WavFileTest, TemporaryCacheRefusesAPlantedLink)
{
    const QString victim = write(QStringLiteral("victim"), "keep");
    const QString file = path("Zentrel_1.pcmap");
    // The cache name becomes a link to the victim file, so opening it in the plain way would write
    // into the victim.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file).constData()), 0);
    {
        // The object is destroyed before the checks: neither the refused creation nor the
        // destructor may touch the victim or take the link away, as the object did not make it.
        WavFile wav;
        EXPECT_FALSE(wav.createTemporary(pcm16Format(44100, 2), file, QStringLiteral("s")));
        EXPECT_TRUE(wav.errorString().startsWith(QStringLiteral("File Error (")));
    }
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
}

TEST_F(WavFileTest, MapFailuresGoToTheCallback)
{
    QStringList errors;
    auto onError = [&](const QString &name, const QString &text) { errors << name + QLatin1Char('|') + text; };
    WavFile missing;
    ASSERT_TRUE(missing.createTemporary(pcm16Format(44100, 2), path("gone.pcmap"), QStringLiteral("n")));
    // Takes the file away behind the object's back. Both steps then report under the name given at
    // creation, "n", each with its own text.
    QFile::remove(path("gone.pcmap"));
    EXPECT_FALSE(missing.checkMapFile(onError));
    EXPECT_FALSE(missing.map(onError));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("n|Failed to find map file"));
    // Only the beginning is compared, as the system's own error text follows.
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("n|Failed to open downloaded file for read. Error: ")));
}

TEST_F(WavFileTest, FilesAboveTheCeilingAreRefused)
{
    setSettingValue(SettingKey::SoundMaxBytes, 100);
    // 80 bytes of data are below the limit of 100, but with the header the file has 124, so it is
    // the whole file that is measured.
    const QString file = write(QStringLiteral("big.wav"), header("RIFF", 1, 1, 8000, 16, 80, QByteArray(80, 'x')));
    WavFile read;
    EXPECT_FALSE(read.openRead(file));
    WavFile mapped;
    ASSERT_TRUE(mapped.createTemporary(pcm16Format(8000, 1), path("big.pcmap"), QStringLiteral("big")));
    mapped.write(QByteArray(80, 'x'));
    mapped.close();
    // Writing and saving above the ceiling still work for a temporary cache; the refusal comes
    // from map().
    ASSERT_TRUE(mapped.save());
    QString error;
    EXPECT_FALSE(mapped.map([&](const QString &, const QString &text) { error = text; }));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to map downloaded file for read.")));
    // The setting outlives the test, so it is removed or later reads would meet the low ceiling.
    openSettings()->remove(settingName(SettingKey::SoundMaxBytes));
}

} // namespace wavfiletest
