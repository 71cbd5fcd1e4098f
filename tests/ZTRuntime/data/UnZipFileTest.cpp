// Zip extraction on archives written here with minizip's own writer.
#include "platform/Settings.h"
#include "data/UnZipFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace zentrel;

namespace {

// One member of a test archive. The defaults describe a plain deflated file, so tests can write
// entries as short brace lists such as {"a/b.txt", "bee"}, and have to spell out the later fields
// only for a link or for stored data (method 0).
struct Entry {
    Entry(const QByteArray &n, const QByteArray &d, const QByteArray &p = QByteArray(), bool link = false,
          int m = Z_DEFLATED)
        : name(n), data(d), password(p), symlink(link), method(m)
    {
    }
    QByteArray name;
    QByteArray data;
    QByteArray password;  // empty: not encrypted
    bool symlink;         // a Unix symlink entry whose data is its target
    int method;
};

// The traditional zip encryption as other tools write it (12-byte header ending in the CRC's
// high byte), for entries written raw: what minizip's own writer produces here is not standard.
QByteArray zipCryptoEncrypt(const QByteArray &password, const QByteArray &data, uLong crc)
{
    // The three start values are fixed by the format, and the CRC table of zlib is the one the key
    // update needs. Each key feeds the next, so the three steps in update must keep their order.
    const z_crc_t *table = get_crc_table();
    quint32 keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    auto update = [&](unsigned char c) {
        keys[0] = table[(keys[0] ^ c) & 0xFF] ^ (keys[0] >> 8);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
        keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
    };
    // The password only stirs the keys and yields no output. It has to go through before the
    // header, because a reader starts in the same way.
    for (const char c : password)
        update(static_cast<unsigned char>(c));
    // The header is ten fixed bytes and two bytes of the CRC: 0xAABBCCDD adds 0xBB, then 0xAA. A
    // reader compares the last one after decrypting to notice a wrong password. One byte lets a
    // wrong password through in about 1 of 256 cases, but with fixed header bytes the outcome is
    // the same on each run.
    QByteArray plain = QByteArray("0123456789") + char((crc >> 16) & 0xFF) + char((crc >> 24) & 0xFF) + data;
    QByteArray out;
    for (const char c : plain) {
        // Masked to 16 bits, temp times its neighbour stays below 2^32, so nothing is lost. Bits 8
        // to 15 of the product are the key stream byte, and the cast drops the rest.
        const quint32 temp = (keys[2] & 0xFFFF) | 2;
        out.append(char(static_cast<unsigned char>(c) ^ ((temp * (temp ^ 1)) >> 8)));
        // The keys advance with the plain byte, not with the encrypted one. A reader can do the
        // same only after decrypting each byte.
        update(static_cast<unsigned char>(c));
    }
    return out;
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream stream{};
    // Negative window bits leave out the zlib header and trailer, since a zip entry holds the bare
    // deflate stream.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so the single deflate call with
    // Z_FINISH completes without a loop. The buffer is cut to the real length afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Writes the entries in list order and returns the path, so that a call can stand inside open().
// An existing file is replaced. The checks are EXPECT because the ASSERT macros need a function
// returning void.
QString makeArchive(const QString &path, const QList<Entry> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const Entry &e : entries) {
        zip_fileinfo info{};
        uLong madeBy = 0;
        if (e.symlink) {
            // The upper 16 bits of the external attributes hold the Unix mode, here 0xA1FF for a
            // link with mode 0777. They count as such only if the high byte of "made by" is 3, the
            // number for Unix.
            info.external_fa = uLong(S_IFLNK | 0777) << 16;
            madeBy = 3 << 8;
        }
        // Taken over the plain, uncompressed data, as the format wants, even when the bytes
        // written are deflated and encrypted.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size()));
        const bool encrypted = !e.password.isEmpty();
        // An encrypted entry is opened raw, so minizip stores the bytes as they come and neither
        // deflates nor encrypts them. The flag value 1 sets the bit that marks the entry as
        // encrypted, and the null password keeps minizip's own encryption off.
        EXPECT_EQ(zipOpenNewFileInZip4_64(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                          e.method ? Z_DEFAULT_COMPRESSION : 0, encrypted ? 1 : 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, encrypted ? 1 : 0, 0),
                  ZIP_OK);
        if (encrypted) {
            // Compression comes first and encryption last, because a reader undoes them in the
            // opposite order.
            const QByteArray body =
                zipCryptoEncrypt(e.password, e.method ? rawDeflate(e.data) : e.data, crc);
            EXPECT_EQ(zipWriteInFileInZip(zip, body.constData(), unsigned(body.size())), ZIP_OK);
            // In raw mode minizip has seen only the encrypted bytes, so the original size and the
            // CRC must be handed over here.
            EXPECT_EQ(zipCloseFileInZipRaw64(zip, ZPOS64_T(e.data.size()), crc), ZIP_OK);
            continue;
        }
        if (!e.data.isEmpty()) {
            EXPECT_EQ(zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())), ZIP_OK);
        }
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return path;
}

// A missing file and an empty one both give an empty array. Tests that need a file to be absent
// therefore ask QFileInfo::exists.
QByteArray readExtracted(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UnZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // The target folder is only named here, so extraction has to create it. It lies beside
        // a.zip, which makes the temporary folder the place where a name with one ".." too many
        // would land.
        _target = _dir.filePath(QStringLiteral("target"));
    }
    // Each call writes the same a.zip, so a test must be done with one archive before it builds
    // the next.
    QString archive(const QList<Entry> &entries) { return makeArchive(_dir.filePath(QStringLiteral("a.zip")), entries); }

    QTemporaryDir _dir;
    QString _target;
};

class RefusingUnZip : public UnZipFile
{
protected:
    // Answers no for each existing file it is asked about, which turns the first collision into a
    // failure.
    bool canOverwrite(const QFileInfo &) override { return false; }
};

} // namespace

TEST_F(UnZipTest, ExtractsNestedFoldersAndFiles)
{
    UnZipFile zip;
    // The list mixes a folder entry, a file whose folders have no entry of their own, a backslash
    // as separator and a stored file. The last two fields of stored.txt mean no link and method 0.
    ASSERT_TRUE(zip.open(archive({{"a/", ""}, {"a/b.txt", "bee"}, {"x/y/z.txt", QByteArray(10000, 'z')},
                                   {"w\\v.txt", "windows separator"}, {"stored.txt", "kept as is", {}, false, 0}}),
                         QString()));
    EXPECT_TRUE(zip.lastError().isEmpty());
    ASSERT_TRUE(zip.extractAll(_target, false)) << zip.lastError().toStdString();
    EXPECT_TRUE(QFileInfo(_target + QStringLiteral("/a")).isDir());
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/a/b.txt")), QByteArray("bee"));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/x/y/z.txt")), QByteArray(10000, 'z'));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/w/v.txt")), QByteArray("windows separator"));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/stored.txt")), QByteArray("kept as is"));
    // The base class overwrites; a second extraction replaces the contents.
    QFile::resize(_target + QStringLiteral("/a/b.txt"), 1);
    // The file was cut to "b" just before, so reading "bee" again proves that it was rewritten. It
    // also shows that one open archive can be extracted twice.
    EXPECT_TRUE(zip.extractAll(_target, false));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/a/b.txt")), QByteArray("bee"));
    EXPECT_TRUE(zip.close());
    EXPECT_EQ(zip.path(), _dir.filePath(QStringLiteral("a.zip")));
}

TEST_F(UnZipTest, OpenErrors)
{
    UnZipFile zip;
    EXPECT_FALSE(zip.extractAll(_target, false));
    EXPECT_EQ(zip.lastError(), QStringLiteral("Can't unzip when no file has been opened!"));

    EXPECT_FALSE(zip.open(_dir.filePath(QStringLiteral("missing.zip")), QString()));
    EXPECT_FALSE(zip.lastError().isEmpty());  // the file's own error text

    struct Case {
        QByteArray content;
        const char *error;
    };
    // The lengths are passed explicitly because the data contains zero bytes. The end record has 4
    // + 8 + 4 + 6 = 22 bytes and claims a central folder of 5 bytes in front of it, although it
    // starts at offset 0 itself.
    const Case cases[] = {
        {QByteArray(), "File is empty."},
        // An end record alone, whose central folder cannot be where it says.
        {QByteArray("PK\x05\x06", 4) + QByteArray(8, '\0') + QByteArray("\x05\0\0\0", 4) + QByteArray(6, '\0'),
         "Archive is empty."},
        {QByteArray("this is a text file, no archive\n"), "Invalid or corrupt archive."},
    };
    // The same object goes through all the failures, so each open must also replace the error text
    // of the one before.
    for (const Case &c : cases) {
        const QString path = _dir.filePath(QStringLiteral("bad.zip"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_FALSE(zip.open(path, QString())) << c.error;
        EXPECT_EQ(zip.lastError().toStdString(), std::string(c.error));
    }
}

// Names that climb out, are absolute or carry a drive, and link entries, write nothing outside.
TEST_F(UnZipTest, RefusesEntriesOutsideTheTarget)
{
    // Each name ends in x, so a climbing one would land beside the target and the absolute one in
    // the root. In "a\..\..\x" the depth goes 1, 0, -1, which also needs the backslashes read as
    // separators.
    const QByteArray names[] = {"../x", "/x", "C:x", "a\\..\\..\\x", "ok/../../x"};
    for (const QByteArray &name : names) {
        UnZipFile zip;
        ASSERT_TRUE(zip.open(archive({{"first.txt", "1"}, {name, "escaped"}}), QString()));
        EXPECT_FALSE(zip.extractAll(_target, false)) << name.constData();
        EXPECT_TRUE(zip.lastError().contains(QString::fromUtf8(name))) << zip.lastError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/x")));
        EXPECT_EQ(readExtracted(_target + QStringLiteral("/first.txt")), QByteArray("1"));  // earlier entries stay
    }
    // ".." that stays inside is an ordinary name.
    UnZipFile inside;
    // The depth goes to 1 and back to 0 but never below the target, so the file becomes b.txt
    // directly in it.
    ASSERT_TRUE(inside.open(archive({{"a/../b.txt", "b"}}), QString()));
    EXPECT_TRUE(inside.extractAll(_target, false)) << inside.lastError().toStdString();
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/b.txt")), QByteArray("b"));

    UnZipFile link;
    ASSERT_TRUE(link.open(archive({{"link", "/etc/passwd", {}, true}}), QString()));
    EXPECT_FALSE(link.extractAll(_target, false));
    // exists() follows links and would be false for a dangling one, so the link itself is checked
    // separately.
    EXPECT_FALSE(QFileInfo(_target + QStringLiteral("/link")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(_target + QStringLiteral("/link")));
}

TEST_F(UnZipTest, RefusesLinksAlreadyInTheTarget)
{
    const QString outside = _dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(_target));
    ASSERT_TRUE(QFile::link(outside, _target + QStringLiteral("/dir")));
    // victim.txt is never created, so this link dangles. Opening it for writing in the usual way
    // would create the file outside, which the last check looks for.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim.txt"), _target + QStringLiteral("/file.txt")));

    UnZipFile throughFolder;
    ASSERT_TRUE(throughFolder.open(archive({{"dir/inner.txt", "through a link"}}), QString()));
    EXPECT_FALSE(throughFolder.extractAll(_target, false));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/inner.txt")));

    UnZipFile throughFile;
    ASSERT_TRUE(throughFile.open(archive({{"file.txt", "through a link"}}), QString()));
    EXPECT_FALSE(throughFile.extractAll(_target, false));
    EXPECT_TRUE(throughFile.lastError().startsWith(QStringLiteral("Failed to open '"))) << throughFile.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/victim.txt")));
}

TEST_F(UnZipTest, RefusedOverwriteStopsAtTheFirstExistingFile)
{
    ASSERT_TRUE(QDir().mkpath(_target));
    QFile existing(_target + QStringLiteral("/second.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    RefusingUnZip zip;
    // One entry before the collision and one after it show that extraction goes in archive order,
    // keeps what it has written and does not go on.
    ASSERT_TRUE(zip.open(archive({{"first.txt", "1"}, {"second.txt", "2"}, {"third.txt", "3"}}), QString()));
    EXPECT_FALSE(zip.extractAll(_target, false));
    EXPECT_EQ(zip.lastError(), QStringLiteral("Failed to overwrite '%1'.").arg(QFileInfo(existing).absoluteFilePath()));
    EXPECT_EQ(readExtracted(existing.fileName()), QByteArray("mine"));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/first.txt")), QByteArray("1"));
    EXPECT_FALSE(QFileInfo::exists(_target + QStringLiteral("/third.txt")));
    // The archive was closed by the failure; the overwrite-all flag would have allowed it.
    EXPECT_FALSE(zip.extractAll(_target, true));
    EXPECT_EQ(zip.lastError(), QStringLiteral("Can't unzip when no file has been opened!"));
}

TEST_F(UnZipTest, FlippedChecksumDeletesThePartialFile)
{
    const QByteArray payload = "a stored payload whose bytes get changed";
    // Stored, not deflated, so that the payload can be found byte for byte in the archive.
    const QString path = archive({{"good.txt", "fine"}, {"bad.txt", payload, {}, false, 0}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(payload);
    ASSERT_GE(at, 0);
    // Changes 'a' to 'A'. Sizes and offsets stay valid and only the checksum is wrong, which
    // cannot be known before the whole entry has been read.
    bytes[at] = 'A';
    file.seek(0);
    file.write(bytes);
    file.close();

    UnZipFile zip;
    ASSERT_TRUE(zip.open(path, QString()));
    EXPECT_FALSE(zip.extractAll(_target, false));
    EXPECT_TRUE(zip.lastError().contains(QLatin1String("bad.txt"))) << zip.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(_target + QStringLiteral("/bad.txt")));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/good.txt")), QByteArray("fine"));
}

TEST_F(UnZipTest, StopsAtTheSizeCap)
{
    // The 1000 bytes of small.txt fit under 3000 and the 50000 of big.txt do not. Those equal
    // bytes deflate to far less than 3000, so the failure shows that the extracted size counts,
    // not the size in the archive.
    setSettingValue(SettingKey::UnzipMaxTotalBytes, 3000);
    UnZipFile zip;
    ASSERT_TRUE(zip.open(archive({{"small.txt", QByteArray(1000, 's')}, {"big.txt", QByteArray(50000, 'b')}}), QString()));
    EXPECT_FALSE(zip.extractAll(_target, false));
    // Put back before the checks, so that tests running later in this process meet the usual cap.
    setSettingValue(SettingKey::UnzipMaxTotalBytes, settingDefault(SettingKey::UnzipMaxTotalBytes));
    EXPECT_TRUE(zip.lastError().contains(QLatin1String("big.txt"))) << zip.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(_target + QStringLiteral("/big.txt")));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/small.txt")).size(), 1000);
}

TEST_F(UnZipTest, EncryptedEntries)
{
    const QByteArray long_(20000, 'L');
    // secret.txt comes first because the wrong passwords below must fail on it. The text "end"
    // after 20000 equal bytes would reveal a lost tail.
    const QString path = archive({{"secret.txt", "behind a password", "pw"},
                                  {"long.txt", long_ + "end", "pw"},
                                  {"stored.txt", "stored secret", "pw", false, 0}});
    UnZipFile right;
    ASSERT_TRUE(right.open(path, QStringLiteral("pw")));
    EXPECT_EQ(right.password(), QStringLiteral("pw"));
    ASSERT_TRUE(right.extractAll(_target, false)) << right.lastError().toStdString();
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/secret.txt")), QByteArray("behind a password"));
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/long.txt")), long_ + "end");
    EXPECT_EQ(readExtracted(_target + QStringLiteral("/stored.txt")), QByteArray("stored secret"));

    for (const QString &password : {QStringLiteral("wrong"), QString()}) {
        // Clears what the right password extracted. Otherwise the last check would find the old
        // secret.txt.
        QDir(_target).removeRecursively();
        UnZipFile wrong;
        // Opening succeeds with any password, since the list of entries is not encrypted. The
        // password is tried when the first entry is extracted.
        ASSERT_TRUE(wrong.open(path, password));
        EXPECT_FALSE(wrong.extractAll(_target, false));
        EXPECT_TRUE(wrong.lastError().startsWith(QStringLiteral("Failed to open file 'secret.txt' from archive. Error: -")))
            << wrong.lastError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(_target + QStringLiteral("/secret.txt")));
    }
}
