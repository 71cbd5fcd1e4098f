// Encryption of texts, data and request parameters under pass phrases.
#pragma once

#include <QByteArray>
#include <QString>

namespace zentrel {

// AES-256-CBC (key: SHA-256 of the pass phrase, zero IV, PKCS#7 padding).
bool encryptAes(const QByteArray &plain, const QString &passPhrase, QByteArray &cipher);
bool decryptAes(const QByteArray &cipher, const QString &passPhrase, QByteArray &plain);

// The text's UTF-8 bytes encrypted with encryptAes, as Base64 percent-encoded for a URL
// ("+" encoded, "=" and "/" kept); empty on failure.
QString encryptAesToUrlText(const QString &text, const QString &passPhrase);

} // namespace zentrel
// First form: RC4, the file and stream wrappers and the default pass phrase are still missing.
