/*
 * Checks the RC4 and AES routines, their text wrappers and the encrypted script reader against
 * references made outside this code. Vector files are parsed into records whose hex values go
 * straight into the ciphers, and the openssl command encrypts the same seeded random bytes as the
 * functions under test. The wrapper tests then compare Base64, hex and URL text with the
 * byte-level functions. The script tests decrypt files from disk and count the notifications that
 * a failed read raises.
 */
#include "data/Encryption.h"
#include "script/ErrorTable.h"
#include "net/Path.h"
#include "platform/Settings.h"
#include "model/ZTEngineTables.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUrlQuery>

using namespace zentrel;

namespace {

// An absolute path to installed vector files. When they are missing, the count assertions in the
// RC4 and AES tests fail, so an empty folder cannot pass as success.
const char kVectors[] = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers";

// One record of a NIST-style vector file: its KEY = value lines, and the section it came from.
struct VectorRecord {
    // The header line with its brackets, such as "[ENCRYPT]"; empty for records that come before a
    // header.
    QString section;
    // Values stay as the text in the file. Hex values are decoded by hex(), while OFFSET is read
    // as a decimal number.
    QHash<QString, QByteArray> values;
};

// Reads line by line into one current record, which a blank line, a section header or the end of
// the file completes. "KEY = 00ff" becomes the entry KEY with the value "00ff"; comment lines and
// lines without "=" are skipped.
QList<VectorRecord> readVectorFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    QList<VectorRecord> records;
    QString section;
    VectorRecord current;
    // Stores the record only if it has values, so several blank lines in a row add no empty
    // records. The section is kept outside the record and survives this reset.
    auto finish = [&] {
        if (!current.values.isEmpty())
            records << current;
        current = VectorRecord();
    };
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.isEmpty()) {
            finish();
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Closes the open record before the section changes, for files that put no blank line
            // ahead of a header.
            finish();
            section = line;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        current.section = section;
        current.values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed().toLatin1());
    }
    // The last record may end at the end of the file with no blank line after it, and would be
    // lost without this call.
    finish();
    return records;
}

// A key the record does not have gives an empty array, not a failure, so a misspelt name shows up
// only in the comparison that follows.
QByteArray hex(const VectorRecord &r, const char *key) { return QByteArray::fromHex(r.values.value(QLatin1String(key))); }

// The openssl command as the independent implementation; its output bytes, or a failure.
QByteArray runOpenssl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    EXPECT_TRUE(process.waitForStarted()) << "openssl is missing (scripts/setup installs it)";
    process.write(input);
    // Signals the end of input. Without it openssl would keep waiting for more bytes and the wait
    // below would run into its 60 second limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// With -binary openssl writes the raw digest bytes; otherwise it would print a line of hex text.
QByteArray opensslDigest(const char *algorithm, const QByteArray &bytes)
{
    return runOpenssl({QStringLiteral("dgst"), QLatin1String("-") + QLatin1String(algorithm),
                       QStringLiteral("-binary")},
                      bytes);
}

// The same size and seed give the same bytes on every run, so a mismatch can be reproduced.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

} // namespace

// RC4 against RFC 6229: every key and offset of the 40- and 128-bit files; and the keystream
// continues across calls exactly as one whole pass does.
TEST(Rc4, MatchesRfc6229)
{
    for (const char *name : {"rfc-6229-40.txt", "rfc-6229-128.txt"}) {
        const QList<VectorRecord> records =
            readVectorFile(QStringLiteral("%1/ARC4/%2").arg(QLatin1String(kVectors), QLatin1String(name)));
        ASSERT_GT(records.size(), 10) << name;
        for (const VectorRecord &r : records) {
            const int offset = r.values.value(QStringLiteral("OFFSET")).toInt();
            const QByteArray plain = hex(r, "PLAINTEXT");
            Rc4 rc4(hex(r, "KEY"));
            // Sending this many bytes through the cipher moves its keystream to the record's
            // offset. For OFFSET 16 the first 16 keystream bytes are used up here, and the
            // plaintext meets the 17th onwards.
            QByteArray skipped(offset, '\0');
            rc4.apply(skipped.data(), skipped.size());
            EXPECT_EQ(rc4.apply(plain).toHex(), r.values.value(QStringLiteral("CIPHERTEXT")))
                << name << " offset " << offset;
        }
    }
}

// Encrypts the same text once in a single call and once in random pieces through one Rc4 object,
// whose keystream position has to carry over from call to call.
TEST(Rc4, StreamingEqualsOneShot)
{
    const QByteArray key = Rc4::derivedKey("stream");
    const QByteArray text = randomBytes(10000, 7);
    const QByteArray whole = Rc4(key).apply(text);
    QRandomGenerator sizes(11);
    Rc4 stream(key);
    QByteArray pieces;
    for (int at = 0; at < text.size();) {
        // Pieces are 1 to 299 bytes long, as the upper bound is exclusive, and the last one is cut
        // to what remains.
        const int n = qMin(int(sizes.bounded(1, 300)), text.size() - at);
        pieces += stream.apply(text.mid(at, n));
        at += n;
    }
    EXPECT_EQ(pieces, whole);
    // The pass phrase function has to agree with the class when the class is given derivedKey() of
    // the same phrase.
    QByteArray viaOperation;
    ASSERT_TRUE(encryptRc4(text, "stream", viaOperation));
    EXPECT_EQ(viaOperation, whole);
}

// The AES core against the CAVP CBC 256-bit vectors (no padding there), both directions.
TEST(Aes, MatchesCavpCbc256)
{
    const QDir folder(QStringLiteral("%1/AES/CBC").arg(QLatin1String(kVectors)));
    const QStringList files = folder.entryList({QStringLiteral("*256.rsp")}, QDir::Files);
    ASSERT_GE(files.size(), 5);
    int checked = 0;
    for (const QString &name : files) {
        for (const VectorRecord &r : readVectorFile(folder.filePath(name))) {
            // Both directions come from one file. Records after "[ENCRYPT]" turn plaintext into
            // ciphertext, the others go the opposite way, so input and expected value swap.
            const bool encrypt = r.section == QLatin1String("[ENCRYPT]");
            const QByteArray in = hex(r, encrypt ? "PLAINTEXT" : "CIPHERTEXT");
            const QByteArray expected = hex(r, encrypt ? "CIPHERTEXT" : "PLAINTEXT");
            QByteArray out;
            // The false argument leaves padding off. With padding, a 16-byte block would grow to
            // 32 bytes and could not match the vector.
            ASSERT_TRUE(aes256Cbc(encrypt, hex(r, "KEY"), hex(r, "IV"), false, in, out)) << name.toStdString();
            EXPECT_EQ(out.toHex(), expected.toHex()) << name.toStdString() << " " << r.section.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

// Pass phrases x lengths against the openssl command, with the keys derived the way the other
// side's provider derives them: AES key = SHA-256(pass phrase), RC4 key = MD5(pass phrase)[0..5)
// + 11 zero bytes. The pass phrase bytes are what the Latin-1 wrappers hash.
TEST(Encryption, MatchesOpensslForPassPhrasesAndLengths)
{
    const QString phrases[] = {QString(), QStringLiteral("plain ascii phrase"), QStringLiteral("Grüße, Ærø"),
                               QStringLiteral("Ω above Latin-1 ✓")};
    // 15, 16 and 17 lie around the 16-byte AES block, where the padding goes from one byte to a
    // whole block; 0 is padding alone, and 1 << 20 is a megabyte of data.
    const int lengths[] = {0, 15, 16, 17, 1 << 20};
    for (const QString &phrase : phrases) {
        const QByteArray bytes = latin1PassPhrase(phrase);
        const QByteArray aesKey = opensslDigest("sha256", bytes).toHex();
        // Five digest bytes are ten hex digits; 22 zeros bring them to 32 digits, the 16 bytes of
        // a 128-bit key.
        const QByteArray rc4Key = opensslDigest("md5", bytes).left(5).toHex() + QByteArray(22, '0');
        for (int length : lengths) {
            const QByteArray plain = randomBytes(length, quint32(length) + 3);
            // Giving -K and -iv as hex makes openssl use them directly, without deriving a key or
            // writing a salt header, so its output is the bare ciphertext.
            const QByteArray expectedAes =
                runOpenssl({"enc", "-aes-256-cbc", "-K", QString::fromLatin1(aesKey), "-iv", QString(32, '0')},
                           plain);
            QByteArray cipher;
            ASSERT_TRUE(encryptAes(plain, bytes, cipher));
            EXPECT_EQ(cipher, expectedAes) << phrase.toStdString() << " " << length;
            QByteArray back;
            ASSERT_TRUE(decryptAes(cipher, bytes, back));
            EXPECT_EQ(back, plain);

            // OpenSSL 3 keeps RC4 in the legacy provider. Naming a provider stops the default one
            // from loading by itself, so both are listed.
            const QByteArray expectedRc4 = runOpenssl(
                {"enc", "-rc4", "-K", QString::fromLatin1(rc4Key), "-provider", "legacy", "-provider", "default"},
                plain);
            // The array still holds the AES result, so this also shows that the output is replaced
            // and not appended to.
            ASSERT_TRUE(encryptRc4(plain, bytes, cipher));
            EXPECT_EQ(cipher, expectedRc4) << phrase.toStdString() << " " << length;
        }
    }
}

TEST(Encryption, AesSizesAndWrongPassPhrase)
{
    QByteArray cipher;
    // Padding adds 1 to 16 bytes: empty input becomes one block of 16, and a full block of 16
    // becomes 32.
    ASSERT_TRUE(encryptAes(QByteArray(), QByteArray("k"), cipher));
    EXPECT_EQ(cipher.size(), 16);
    ASSERT_TRUE(encryptAes(QByteArray(16, 'x'), QByteArray("k"), cipher));
    EXPECT_EQ(cipher.size(), 32);

    ASSERT_TRUE(encryptAes(QByteArray("a secret text"), QByteArray("right"), cipher));
    // A wrong pass phrase fails the padding check (for this fixed case it does).
    QByteArray plain;
    // A wrong key can by chance leave bytes that look like valid padding. After a change to the
    // text or either phrase this expectation may no longer hold.
    EXPECT_FALSE(decryptAes(cipher, QByteArray("wrong"), plain));
    // The Base64 wrapper returns no status, so a failed decryption shows as an empty result.
    EXPECT_TRUE(decryptAesFromBase64(cipher.toBase64(), QStringLiteral("wrong")).isEmpty());
    EXPECT_EQ(decryptAesFromBase64(cipher.toBase64(), QStringLiteral("right")), QByteArray("a secret text"));

    // RC4 never notices a wrong pass phrase: same length, true.
    QByteArray rc4;
    ASSERT_TRUE(encryptRc4("abc", "right", rc4));
    ASSERT_TRUE(decryptRc4(rc4, "wrong", plain));
    EXPECT_EQ(plain.size(), 3);
    ASSERT_TRUE(decryptRc4(rc4, "right", plain));
    EXPECT_EQ(plain, QByteArray("abc"));
}

TEST(Encryption, TextWrappers)
{
    // Empty inputs and pass phrases give empty results, without encrypting.
    EXPECT_TRUE(encryptAesToBase64(QByteArray(), QStringLiteral("p")).isEmpty());
    EXPECT_TRUE(encryptAesToBase64("x", QString()).isEmpty());
    EXPECT_TRUE(decryptAesFromBase64(QByteArray(), QStringLiteral("p")).isEmpty());
    EXPECT_TRUE(encryptRc4ToHexText(QString(), QStringLiteral("p")).isEmpty());
    EXPECT_TRUE(decryptRc4FromHexText(QStringLiteral("AB"), QString()).isEmpty());

    // Latin-1 pass phrases: a character above U+00FF is hashed as "?".
    const QByteArray viaWrapper = encryptAesToBase64("data", QStringLiteral("aΩb"));
    QByteArray cipher;
    ASSERT_TRUE(encryptAes("data", QByteArray("a?b"), cipher));
    EXPECT_EQ(viaWrapper, cipher.toBase64());
    EXPECT_EQ(encryptRc4ToHexText(QStringLiteral("xyz"), QStringLiteral("aΩb")),
              encryptRc4ToHexText(QStringLiteral("xyz"), QStringLiteral("a?b")));

    // Base64 decoding skips characters outside the alphabet.
    QByteArray spaced = viaWrapper;
    // Puts a space, a line break and an asterisk after the first group of four Base64 characters.
    spaced.insert(4, " \n*");
    EXPECT_EQ(decryptAesFromBase64(spaced, QStringLiteral("aΩb")), QByteArray("data"));

    // Hex text: three bytes give six upper-case digits; reading takes either case and skips
    // everything that is no hex digit; the text ends at the first NUL.
    const QString hexText = encryptRc4ToHexText(QStringLiteral("abc"), QStringLiteral("pw"));
    EXPECT_EQ(hexText.size(), 6);
    EXPECT_EQ(hexText, hexText.toUpper());
    EXPECT_EQ(decryptRc4FromHexText(hexText.toLower(), QStringLiteral("pw")), QStringLiteral("abc"));
    EXPECT_EQ(decryptRc4FromHexText(hexText.left(2) + QStringLiteral(" -") + hexText.mid(2), QStringLiteral("pw")),
              QStringLiteral("abc"));
    QByteArray withNul;
    // The explicit length 5 keeps the bytes after the NUL, where the literal alone would end at
    // "ab". The cut is therefore made by the hex reader, on the decrypted text.
    encryptRc4(QByteArray("ab\0cd", 5), "pw", withNul);
    EXPECT_EQ(decryptRc4FromHexText(QString::fromLatin1(withNul.toHex()), QStringLiteral("pw")), QStringLiteral("ab"));
}

// The URL form: UTF-8 text and UTF-8 pass phrase, "+" always escaped, "=" and "/" kept.
TEST(Encryption, UrlTextEscapesPlusAndKeepsEqualsAndSlash)
{
    const QString phrase = QStringLiteral("Ω-phrase");
    bool sawEscapedPlus = false;
    bool sawSlashOrEquals = false;
    // The changing number gives a new ciphertext in each round, so that over 200 rounds "+", "/"
    // and "=" turn up in the Base64 text.
    for (int i = 0; i < 200; ++i) {
        const QString text = QStringLiteral("accountid=%1&subject=Jörg").arg(i);
        const QString url = encryptAesToUrlText(text, phrase);
        ASSERT_FALSE(url.isEmpty());
        EXPECT_FALSE(url.contains(QLatin1Char('+')));
        sawEscapedPlus |= url.contains(QLatin1String("%2B"));
        sawSlashOrEquals |= url.contains(QLatin1Char('/')) || url.contains(QLatin1Char('='));
        // Undoes the two layers in reverse order: percent escapes first, which brings back "+",
        // then Base64.
        const QByteArray cipher = QByteArray::fromBase64(QByteArray::fromPercentEncoding(url.toLatin1()));
        QByteArray plain;
        // The overload taking a QString has to use the phrase's UTF-8 bytes, which the call with
        // toUtf8() below confirms.
        ASSERT_TRUE(decryptAes(cipher, phrase, plain));
        EXPECT_EQ(QString::fromUtf8(plain), text);
        ASSERT_TRUE(decryptAes(cipher, phrase.toUtf8(), plain));
    }
    EXPECT_TRUE(sawEscapedPlus);
    EXPECT_TRUE(sawSlashOrEquals);
    // Empty text and pass phrase are encrypted like any other.
    EXPECT_FALSE(encryptAesToUrlText(QString(), QString()).isEmpty());
}

// Encrypted scripts through the script reader: right pass phrase, wrong one (error 69), a file
// that holds only the terminating NUL.
TEST(EncryptedScript, ReaderDecryptsAndChecksTheTerminator)
{
    NotificationRecorder recorder;
    const QString folder = QStringLiteral(ZT_FIXTURES_DIR "/encryption");
    const QString phrase = QStringLiteral("fixture pass phrase");
    QString text;
    ASSERT_TRUE(Path::readScriptText(text, folder + QStringLiteral("/right.ztxc"), phrase));
    EXPECT_EQ(text, QStringLiteral("<text greeting>\r\n/items = (\"Grüße\")\r\n</text>\r\n"));
    EXPECT_EQ(recorder.count(), 0);

    const QString wrongPath = folder + QStringLiteral("/right.ztxc");
    // Reads the same file with another phrase. The text still holds the earlier script, so the
    // emptiness check below shows that a failed read clears it.
    EXPECT_FALSE(Path::readScriptText(text, wrongPath, QStringLiteral("another phrase")));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->text(), errorText(69).arg(wrongPath));
    EXPECT_TRUE(text.isEmpty());

    recorder.clear();
    ASSERT_TRUE(Path::readScriptText(text, folder + QStringLiteral("/single-nul.ztxc"), phrase));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(recorder.count(), 0);
}

TEST(EncryptedScript, EmptyPassPhraseUsesTheDefaultAndRoundTrips)
{
    NotificationRecorder recorder;
    const QByteArray script = "<trial t>\n/validresponse = (57)\n</trial>\n";
    const QString path = QDir::temp().filePath(QStringLiteral("default.ztxc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Encrypted under the default phrase but read back with an empty one, which the reader has to
    // replace by that default.
    file.write(encryptScriptBytes(script, defaultEncryptionPassPhrase()));
    file.close();
    QString text;
    ASSERT_TRUE(Path::readScriptText(text, path, QString()));
    EXPECT_EQ(text.toUtf8(), script);

    QByteArray out;
    // Even an empty script holds its terminating NUL, so input of no bytes counts as a failure and
    // not as an empty script.
    EXPECT_EQ(decryptScriptBytes(QByteArray(), QStringLiteral("p"), out), ScriptDecryption::Failed);
}
