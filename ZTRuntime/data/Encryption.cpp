/*
 * Encrypts and decrypts byte arrays with AES-256-CBC through OpenSSL and with a local RC4. The
 * text wrappers turn text and pass phrase into bytes, call one of the byte operations and convert
 * the result to or from base64, percent-encoded or hex text. Those operations derive their key
 * from the pass phrase bytes on each call, so the calls share no state. An Rc4 object is the
 * exception: it carries its keystream position from one apply() to the next.
 */
#include "data/Encryption.h"

#include "platform/Settings.h"
#include "script/Util.h"

#include <QCryptographicHash>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>
#include <utility>

namespace zentrel {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr int kRc4DerivedBytes = 5;  // the 40-bit default key of the base provider
constexpr int kRc4KeyBytes = 16;     // ... used with 11 zero bytes of salt

// Hashing turns a pass phrase of whatever length into the 32 bytes that aes256Cbc insists on.
QByteArray aesKey(const QByteArray &passPhraseBytes)
{
    return QCryptographicHash::hash(passPhraseBytes, QCryptographicHash::Sha256);
}

QString settingText(SettingKey key) { return settingValue(key).toString(); }

} // namespace

// out is cleared first and filled only on success, so it must not be the same object as in. A
// failed final step, such as bad padding on decryption, leaves it empty.
bool aes256Cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, bool padding,
               const QByteArray &in, QByteArray &out)
{
    out.clear();
    if (key.size() != 32 || iv.size() != 16)
        return false;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                             reinterpret_cast<const unsigned char *>(key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0)
               != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1)
        return false;
    // Room for the padding, which adds 1 to 16 bytes: 20 bytes of input encrypt to 32, of which
    // the update step writes 16 and the final step 16. The buffer is then cut to the sum of both.
    QByteArray buffer(in.size() + 32, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *dst = reinterpret_cast<unsigned char *>(buffer.data());
    if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char *>(in.constData()),
                         in.size())
            != 1
        || EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1)
        return false;
    buffer.truncate(written + last);
    out = std::move(buffer);
    return true;
}

bool encryptAes(const QByteArray &plain, const QByteArray &key, QByteArray &cipher)
{
    return aes256Cbc(true, aesKey(key), QByteArray(16, '\0'), true, plain, cipher);
}

bool decryptAes(const QByteArray &cipher, const QByteArray &key, QByteArray &plain)
{
    return aes256Cbc(false, aesKey(key), QByteArray(16, '\0'), true, cipher, plain);
}

bool encryptAes(const QByteArray &plain, const QString &passPhrase, QByteArray &cipher)
{
    return encryptAes(plain, passPhrase.toUtf8(), cipher);
}

bool decryptAes(const QByteArray &cipher, const QString &passPhrase, QByteArray &plain)
{
    return decryptAes(cipher, passPhrase.toUtf8(), plain);
}

// A new Rc4 per call starts the keystream at its beginning, so decryptRc4 with the same key undoes
// this by the same XOR.
bool encryptRc4(const QByteArray &plain, const QByteArray &key, QByteArray &cipher)
{
    cipher = Rc4::fromPassPhrase(key).apply(plain);
    return true;
}

bool decryptRc4(const QByteArray &cipher, const QByteArray &key, QByteArray &plain)
{
    plain = Rc4::fromPassPhrase(key).apply(cipher);
    return true;
}

QByteArray latin1PassPhrase(const QString &passPhrase)
{
    QByteArray bytes;
    bytes.reserve(passPhrase.size());
    for (const QChar c : passPhrase)
        bytes.append(c.unicode() > 0xFF ? '?' : char(c.unicode()));
    return bytes;
}

// An empty result stands for missing input, a failed decryption and an empty plain text alike;
// callers cannot tell them apart.
QByteArray decryptAesFromBase64(const QByteArray &base64, const QString &passPhrase)
{
    if (base64.isEmpty() || passPhrase.isEmpty())
        return QByteArray();
    QByteArray plain;
    if (!decryptAes(QByteArray::fromBase64(base64), latin1PassPhrase(passPhrase), plain))
        return QByteArray();
    return plain;
}

QByteArray encryptAesToBase64(const QByteArray &plain, const QString &passPhrase)
{
    if (plain.isEmpty() || passPhrase.isEmpty())
        return QByteArray();
    QByteArray cipher;
    if (!encryptAes(plain, latin1PassPhrase(passPhrase), cipher))
        return QByteArray();
    return cipher.toBase64();
}

QString encryptAesToUrlText(const QString &text, const QString &passPhrase)
{
    QByteArray cipher;
    if (!encryptAes(text.toUtf8(), passPhrase.toUtf8(), cipher))
        return QString();
    // toPercentEncoding always escapes "+", which is outside the unreserved set.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(cipher.toBase64()), "=/"));
}

QString decryptRc4FromHexText(const QString &hexText, const QString &passPhrase)
{
    if (hexText.isEmpty() || passPhrase.isEmpty())
        return QString();
    QByteArray plain;
    if (!decryptRc4(QByteArray::fromHex(latin1PassPhrase(hexText)), latin1PassPhrase(passPhrase), plain))
        return QString();
    return utf8TextToNul(plain);
}

QString encryptRc4ToHexText(const QString &text, const QString &passPhrase)
{
    if (text.isEmpty() || passPhrase.isEmpty())
        return QString();
    QByteArray cipher;
    if (!encryptRc4(latin1PassPhrase(text), latin1PassPhrase(passPhrase), cipher))
        return QString();
    return QString::fromLatin1(cipher.toHex().toUpper());
}

// The counterpart of encryptScriptBytes, which appends one NUL before encrypting. script is filled
// only when the result is Ok.
ScriptDecryption decryptScriptBytes(const QByteArray &file, const QString &passPhrase, QByteArray &script)
{
    script.clear();
    QByteArray plain;
    if (!decryptRc4(file, passPhrase.toUtf8(), plain) || plain.isEmpty())
        return ScriptDecryption::Failed;
    // RC4 decrypts under a wrong key without an error, so the closing NUL is the test for the pass
    // phrase.
    if (!plain.endsWith('\0'))
        return ScriptDecryption::WrongPassPhrase;
    plain.chop(1);
    // The text also ends at an earlier NUL: "ab", NUL, "cd", NUL gives "ab".
    const int nul = plain.indexOf('\0');
    script = nul < 0 ? plain : plain.left(nul);
    return ScriptDecryption::Ok;
}

QByteArray encryptScriptBytes(const QByteArray &script, const QString &passPhrase)
{
    QByteArray cipher;
    encryptRc4(script + QByteArray(1, '\0'), passPhrase.toUtf8(), cipher);
    return cipher;
}

QString scriptDownloadPassPhrase() { return settingText(SettingKey::ScriptDownloadPassPhrase); }
QString finishPagePassPhrase() { return settingText(SettingKey::FinishPagePassPhrase); }

Rc4::Rc4(const QByteArray &key)
{
    for (int i = 0; i < 256; ++i)
        _s[i] = std::uint8_t(i);
    // An empty key leaves the table in its initial order; going on would take a remainder by zero
    // below.
    if (key.isEmpty())
        return;
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key repeats over the 256 steps, and the sums wrap at 256 through the cast.
        j = std::uint8_t(j + _s[i] + std::uint8_t(key[i % key.size()]));
        std::swap(_s[i], _s[j]);
    }
}

// The 11 zero bytes are part of the key: they change how it repeats in the constructor, so a key
// of the 5 hash bytes alone would give a different keystream.
QByteArray Rc4::derivedKey(const QByteArray &passPhraseBytes)
{
    QByteArray key = QCryptographicHash::hash(passPhraseBytes, QCryptographicHash::Md5).left(kRc4DerivedBytes);
    key.append(QByteArray(kRc4KeyBytes - kRc4DerivedBytes, '\0'));
    return key;
}

Rc4 Rc4::fromPassPhrase(const QByteArray &passPhraseBytes) { return Rc4(derivedKey(passPhraseBytes)); }

// Works in place and advances _i, _j and the table. Applying 3 bytes and then 5 gives the same
// output as applying 8 at once, while decrypting needs a fresh object with the same key.
void Rc4::apply(char *data, qint64 size)
{
    for (qint64 n = 0; n < size; ++n) {
        _i = std::uint8_t(_i + 1);
        _j = std::uint8_t(_j + _s[_i]);
        std::swap(_s[_i], _s[_j]);
        data[n] = char(std::uint8_t(data[n]) ^ _s[std::uint8_t(_s[_i] + _s[_j])]);
    }
}

QByteArray Rc4::apply(const QByteArray &bytes)
{
    QByteArray out = bytes;
    apply(out.data(), out.size());
    return out;
}

} // namespace zentrel
