// Encryption of scripts, data files and request parameters under pass phrases, byte-compatible
// with the authoring side and the maker's services: AES-256-CBC (key: SHA-256 of the pass
// phrase, zero IV, PKCS#7) and RC4 (key: the first 5 bytes of MD5 of the pass phrase and 11 zero
// bytes). Zero-IV AES and RC4 are kept only because files and services need them.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace zentrel {

// The four byte operations: the key is the pass phrase's bytes; false on any failure (bad AES
// padding included), the output's contents are then unspecified. The input is never changed.
bool encryptAes(const QByteArray &plain, const QByteArray &key, QByteArray &cipher);
bool decryptAes(const QByteArray &cipher, const QByteArray &key, QByteArray &plain);
bool encryptRc4(const QByteArray &plain, const QByteArray &key, QByteArray &cipher);
bool decryptRc4(const QByteArray &cipher, const QByteArray &key, QByteArray &plain);

// AES with a text pass phrase taken as UTF-8, as encryptAesToUrlText does.
bool encryptAes(const QByteArray &plain, const QString &passPhrase, QByteArray &cipher);
bool decryptAes(const QByteArray &cipher, const QString &passPhrase, QByteArray &plain);

// The AES-256-CBC core with a raw 32-byte key and 16-byte IV; padding PKCS#7 or none.
bool aes256Cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, bool padding,
               const QByteArray &in, QByteArray &out);

// A pass phrase as Latin-1 bytes, every character above U+00FF written as "?".
QByteArray latin1PassPhrase(const QString &passPhrase);

// Text wrappers; each gives an empty result on failure. Latin-1 pass phrases except
// encryptAesToUrlText (UTF-8 text and pass phrase).
QByteArray decryptAesFromBase64(const QByteArray &base64, const QString &passPhrase);
QByteArray encryptAesToBase64(const QByteArray &plain, const QString &passPhrase);
// Base64 percent-encoded for a URL query: "+" as %2B, "=" and "/" kept.
QString encryptAesToUrlText(const QString &text, const QString &passPhrase);
// Hex digits of either case (anything else skipped) -> UTF-8 text up to the first NUL.
QString decryptRc4FromHexText(const QString &hexText, const QString &passPhrase);
// Upper-case hex, two digits per byte.
QString encryptRc4ToHexText(const QString &text, const QString &passPhrase);

// An encrypted script file (".ztxc"): RC4 under the UTF-8 pass phrase of the script's bytes and
// one NUL. Decrypted: Ok with the text bytes; WrongPassPhrase when the last byte is not NUL.
enum class ScriptDecryption { Ok, Failed, WrongPassPhrase };
ScriptDecryption decryptScriptBytes(const QByteArray &file, const QString &passPhrase, QByteArray &script);
QByteArray encryptScriptBytes(const QByteArray &script, const QString &passPhrase);

// Pass phrases of the settings table beside those in ZTEngineTables.h (default encryption,
// error report, data service); never logged or shown.
QString scriptDownloadPassPhrase();
QString finishPagePassPhrase();

// RC4 whose keystream continues across calls, so a file can be encrypted line by line into
// exactly the bytes that one whole-file encryption gives.
class Rc4
{
public:
    // Raw key bytes (1 to 256 of them).
    explicit Rc4(const QByteArray &key);
    // The key derived from a pass phrase's bytes as the file format does.
    static Rc4 fromPassPhrase(const QByteArray &passPhraseBytes);
    static QByteArray derivedKey(const QByteArray &passPhraseBytes);

    void apply(char *data, qint64 size);
    QByteArray apply(const QByteArray &bytes);

private:
    std::array<std::uint8_t, 256> _s{};
    std::uint8_t _i = 0;
    std::uint8_t _j = 0;
};

} // namespace zentrel
