/*
 * Encrypts text for the current user and opens it again, with a random key that the first
 * protect() creates on disk. Both directions get the key from userKey, but only protect() lets it
 * make one, since a new key could not open an old value. Stored text without the prefix passes
 * through unprotect() unchanged. A failure gives an empty string from protect() and false from
 * unprotect().
 */
#include "platform/ProtectedText.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrel {
namespace ProtectedText {

namespace {

const char kPrefix[] = "ztprot:1:";
// These lengths fix both the key file's size and the layout of stored values, so changing one
// makes existing data unreadable. 12 bytes is GCM's default nonce length, which is why no call
// sets it.
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool readAll(int fd, QByteArray &bytes, int wanted)
{
    // Room for one byte too many lets a longer file be noticed: with 32 wanted, a file of 33 bytes
    // ends with total 33 and is refused, as a shorter one is.
    bytes.resize(wanted + 1);
    int total = 0;
    while (total <= wanted) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(wanted + 1 - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += int(n);
    }
    bytes.truncate(total);
    return total == wanted;
}

// The key file must be a regular file of ours that no one else can read.
bool readKey(const QByteArray &path, QByteArray &key)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component. The checks below use the open
    // descriptor, so they apply to the very file that is read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
                   && (st.st_mode & 077) == 0;
    const bool ok = ours && readAll(fd, key, kKeyBytes);
    ::close(fd);
    if (!ok)
        qWarning().noquote() << "Refusing protection key file" << QString::fromLocal8Bit(path);
    return ok;
}

bool createKey(const QByteArray &path, QByteArray &key)
{
    key.resize(kKeyBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1)
        return false;
    // O_EXCL makes this fail when the file exists, so a key already in use is never overwritten.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, key.constData(), kKeyBytes) == kKeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file must go: userKey would find it each time, readKey would refuse it for
    // its size, and no new key would be made.
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

bool userKey(QByteArray &key, bool create)
{
    const QString path = keyFilePath();
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // An existing file is used or refused, never replaced, because values protected under its key
    // would be lost. lstat also counts a dangling link as existing.
    if (::lstat(native.constData(), &st) == 0)
        return readKey(native, key);
    // Only a missing file leads to a new key; another lstat error, such as denied access, fails.
    if (!create || errno != ENOENT)
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Another process may have won the race to create it: read what it wrote.
    return createKey(native, key) || readKey(native, key);
}

} // namespace

QString keyFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return config + QStringLiteral("/Halvorne/Zentrel/protection.key");
}

bool isProtected(const QString &stored) { return stored.startsWith(QLatin1String(kPrefix)); }

QString protect(const QString &plain)
{
    QByteArray key;
    if (!userKey(key, true))
        return QString();
    // GCM must not use a nonce twice under one key, so each call draws a new one. The same text
    // therefore gives a different result each time.
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceBytes) != 1)
        return QString();
    const QByteArray in = plain.toUtf8();
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
               != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(in.constData()), in.size())
               != 1
        || EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        return QString();
    // GCM output is as long as its input. "abc" gives 12 + 3 + 16 = 31 bytes, which is 44 Base64
    // characters after the 9-character prefix.
    out.truncate(written + last);
    return QLatin1String(kPrefix) + QString::fromLatin1((nonce + out + tag).toBase64());
}

bool unprotect(const QString &stored, QString &plain)
{
    plain.clear();
    if (!isProtected(stored)) {
        plain = stored;
        return true;
    }
    // sizeof counts the terminating zero, so 1 is taken off to skip just the 9 prefix characters.
    const QByteArray raw = QByteArray::fromBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    QByteArray key;
    // 28 bytes is the shortest valid value, an empty text. The size is tested first, so a short
    // value does not touch the key file.
    if (raw.size() < kNonceBytes + kTagBytes || !userKey(key, false))
        return false;
    const QByteArray nonce = raw.left(kNonceBytes);
    QByteArray tag = raw.right(kTagBytes);
    const QByteArray cipher = raw.mid(kNonceBytes, raw.size() - kNonceBytes - kTagBytes);
    QByteArray out(cipher.size() + 16, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    // The tag has to be set before the final call, which verifies it. Until that succeeds, out
    // holds unverified text, so plain is assigned only afterwards.
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size())
               != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) != 1)
        return false;
    out.truncate(written + last);
    plain = QString::fromUtf8(out);
    return true;
}

} // namespace ProtectedText
} // namespace zentrel
