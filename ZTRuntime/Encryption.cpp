/*
 * Encrypts and decrypts byte arrays through one routine, runAes, whose flag picks the direction
 * while the two public byte functions only set it. The text function goes through the encrypting
 * side and then recodes the bytes for a URL. No state outlives a call, so the pass phrase alone
 * must match for decryption.
 */
#include "Encryption.h"

#include <QCryptographicHash>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>

namespace zentrel {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool runAes(bool encrypt, const QByteArray &in, const QString &passPhrase, QByteArray &out)
{
    // Emptied first, so a failed call leaves no stale bytes behind. It also means in and out must
    // be different objects.
    out.clear();
    const QByteArray key = QCryptographicHash::hash(passPhrase.toUtf8(), QCryptographicHash::Sha256);
    const unsigned char iv[16] = {};
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                  reinterpret_cast<const unsigned char *>(key.constData()), iv,
                                  encrypt ? 1 : 0) != 1)
        return false;
    // Padding adds 1 to 16 bytes, so the spare 32 cover it: 16 bytes in become 32 out, in a buffer
    // of 48.
    QByteArray buffer(in.size() + 32, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *dst = reinterpret_cast<unsigned char *>(buffer.data());
    if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char *>(in.constData()),
                         in.size()) != 1
        || EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1)
        return false;
    buffer.truncate(written + last);
    out = buffer;
    return true;
}

} // namespace

bool encryptAes(const QByteArray &plain, const QString &passPhrase, QByteArray &cipher)
{
    return runAes(true, plain, passPhrase, cipher);
}

bool decryptAes(const QByteArray &cipher, const QString &passPhrase, QByteArray &plain)
{
    return runAes(false, cipher, passPhrase, plain);
}

QString encryptAesToUrlText(const QString &text, const QString &passPhrase)
{
    QByteArray cipher;
    if (!encryptAes(text.toUtf8(), passPhrase, cipher))
        return QString();
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(cipher.toBase64()), "=/"));
}

} // namespace zentrel
