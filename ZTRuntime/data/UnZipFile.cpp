/*
 * Unpacks a zip archive entry by entry, feeding minizip through callbacks that work on a QFile.
 * Opening binds the archive to the callback table, and extraction then walks the entries, checks
 * where each would land, and copies it in blocks. Encrypted entries are fetched raw from minizip
 * and decrypted, inflated and checksummed by the reader class here. The callbacks and the methods
 * share one private record, so an error met deep inside minizip can surface as the last error.
 * Most failures during extraction close the archive, so it has to be opened again before another
 * try.
 */
#include "data/UnZipFile.h"

#include "platform/Settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <minizip/unzip.h>

#include <zlib.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrel {

// The callbacks receive this record's address as their opaque pointer, so it must not move while
// an archive is open. It holds a single QFile, hence one open archive at a time.
struct UnZipFile::Private {
    QString path;
    QString password;
    QString lastError;
    unzFile archive = nullptr;
    QFile file;
    zlib_filefunc64_def functions{};
};

namespace {

constexpr int kCopyBytes = 4096;
constexpr uLong kUnixHost = 3;

using Private = UnZipFile::Private;

Private *privateOf(voidpf opaque) { return static_cast<Private *>(opaque); }

// Returns the address of the record's QFile as minizip's stream handle. The other callbacks ignore
// that handle and go to the same QFile through the opaque pointer. A null return makes the archive
// fail to open, with the reason kept in lastError.
voidpf ZCALLBACK openFile(voidpf opaque, const void *name, int mode)
{
    Private *d = privateOf(opaque);
    if (!name)
        return nullptr;
    QIODevice::OpenMode qtMode;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        qtMode = QIODevice::ReadOnly;
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        qtMode = QIODevice::ReadWrite;
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        qtMode = QIODevice::WriteOnly;
    else
        return nullptr;
    d->file.setFileName(QString::fromUtf8(static_cast<const char *>(name)));
    if (!d->file.open(qtMode)) {
        d->lastError = d->file.errorString();
        return nullptr;
    }
    return &d->file;
}

// The return type is unsigned, so a failed read is reported as 0 bytes and its text is kept in
// lastError.
uLong ZCALLBACK readFile(voidpf opaque, voidpf, void *buffer, uLong size)
{
    Private *d = privateOf(opaque);
    const qint64 n = d->file.read(static_cast<char *>(buffer), qint64(size));
    if (n < 0) {
        d->lastError = d->file.errorString();
        return 0;
    }
    return uLong(n);
}

uLong ZCALLBACK writeFile(voidpf opaque, voidpf, const void *buffer, uLong size)
{
    // A short write records the error but still returns the bytes written, so the caller can see
    // the difference.
    Private *d = privateOf(opaque);
    const qint64 n = d->file.write(static_cast<const char *>(buffer), qint64(size));
    if (n != qint64(size))
        d->lastError = d->file.errorString();
    return n < 0 ? 0 : uLong(n);
}

ZPOS64_T ZCALLBACK tellFile(voidpf opaque, voidpf) { return ZPOS64_T(privateOf(opaque)->file.pos()); }

long ZCALLBACK seekFile(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    Private *d = privateOf(opaque);
    // The offset arrives unsigned. The cast to qint64 turns a wrapped negative distance back into
    // a step backwards from the current position or the end.
    qint64 position = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: position = qint64(offset); break;
    case ZLIB_FILEFUNC_SEEK_CUR: position = d->file.pos() + qint64(offset); break;
    case ZLIB_FILEFUNC_SEEK_END: position = d->file.size() + qint64(offset); break;
    default: return -1;
    }
    if (!d->file.seek(position)) {
        d->lastError = d->file.errorString();
        return -1;
    }
    return 0;
}

int ZCALLBACK closeFile(voidpf opaque, voidpf)
{
    Private *d = privateOf(opaque);
    d->file.close();
    // Looked at after closing, because closing can itself fail while flushing.
    if (d->file.error() != QFileDevice::NoError) {
        d->lastError = d->file.errorString();
        return -1;
    }
    return 0;
}

int ZCALLBACK testError(voidpf opaque, voidpf)
{
    Private *d = privateOf(opaque);
    if (d->file.error() == QFileDevice::NoError)
        return 0;
    d->lastError = d->file.errorString();
    return -1;
}

bool isSymlinkEntry(const unz_file_info64 &info)
{
    // The high byte of the version tells which system made the entry, and for Unix the upper half
    // of external_fa holds the file mode. For example version 0x031E gives 3, and attributes
    // 0xA1FF0000 give mode 0xA1FF, which is a link. Entries from other hosts carry no such mode
    // and are not judged by it.
    return (info.version >> 8) == kUnixHost && S_ISLNK(mode_t(info.external_fa >> 16));
}

// A name that is absolute or carries a drive never reaches the disk ("..": see the caller).
bool isSafeEntryName(const QString &name)
{
    // Expects backslashes to be turned into slashes already, so that "\x" is caught as "/x".
    // "C:/x" is refused for its drive, while "ab:c" passes because its second character is not a
    // colon.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('/'))
        && !(name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter());
}

constexpr int kBadPassword = -106;  // the code later minizip releases give a wrong password

// The traditional zip encryption (PKWARE), done here: the minizip of this platform computes its
// keys with a wrong table stride on 64-bit systems and cannot read archives of other tools.
class ZipCrypto
{
public:
    // Mixes the password bytes into the keys in order. Each encrypted entry needs a new object,
    // since the keys keep changing as data is decrypted.
    explicit ZipCrypto(const QByteArray &password)
    {
        for (const char c : password)
            update(static_cast<unsigned char>(c));
    }
    unsigned char decrypt(unsigned char byte)
    {
        // The mask byte comes from the third key alone. The keys then advance with the plain byte,
        // so each byte must pass through here exactly once and in archive order.
        const quint32 temp = (_keys[2] & 0xFFFF) | 2;
        const unsigned char plain = byte ^ static_cast<unsigned char>(((temp * (temp ^ 1)) >> 8) & 0xFF);
        update(plain);
        return plain;
    }

private:
    void update(unsigned char c)
    {
        // The order of the three steps matters: the second key uses the new first key, and the
        // third uses the new second key.
        _keys[0] = _table[(_keys[0] ^ c) & 0xFF] ^ (_keys[0] >> 8);
        _keys[1] = (_keys[1] + (_keys[0] & 0xFF)) * 134775813u + 1;
        _keys[2] = _table[(_keys[2] ^ (_keys[1] >> 24)) & 0xFF] ^ (_keys[2] >> 8);
    }
    const z_crc_t *_table = get_crc_table();
    quint32 _keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Reads one entry's bytes: through minizip for plain entries; for encrypted ones the raw bytes
// are decrypted and inflated here, and the CRC is checked here.
class EntryReader
{
public:
    // Keeps a reference to info, so the caller's record must outlive the reader and must not be
    // refilled meanwhile.
    EntryReader(unzFile archive, const unz_file_info64 &info) : _archive(archive), _info(info) {}
    ~EntryReader()
    {
        // Set only after inflateInit2 has succeeded, so a stream that was never set up is not
        // ended.
        if (_inflating)
            inflateEnd(&_stream);
    }

    // UNZ_OK, or the code that refused the entry.
    int open(const QByteArray &password)
    {
        // Bit 0 of the flags marks an encrypted entry.
        _encrypted = (_info.flag & 1) != 0;
        if (!_encrypted)
            return unzOpenCurrentFile(_archive);
        if (password.isEmpty())
            return UNZ_PARAMERROR;
        // Stored (0) and deflated entries are the two forms that read() can unpack once they are
        // decrypted.
        if (_info.compression_method != 0 && _info.compression_method != Z_DEFLATED)
            return UNZ_BADZIPFILE;
        int method = 0;
        int level = 0;
        // The final 1 asks for raw mode: minizip hands over the bytes as they lie in the archive,
        // neither decrypting nor inflating them.
        const int opened = unzOpenCurrentFile2(_archive, &method, &level, 1);
        if (opened != UNZ_OK)
            return opened;
        _crypto.emplace(password);
        // Encrypted data begins with 12 extra bytes. They must go through the cipher before the
        // data, or the keys would be in the wrong state for the first real byte.
        unsigned char header[12];
        if (readRaw(reinterpret_cast<char *>(header), sizeof header) != int(sizeof header))
            return UNZ_BADZIPFILE;
        const unsigned char check = header[11];  // readRaw has decrypted the header
        // The last header byte repeats a byte known from the directory. Normally it is the top
        // byte of the CRC, so 0xA1B2C3D4 expects 0xA1. With flag bit 3 it is the high byte of the
        // DOS time instead. One byte matches by chance for about one wrong password in 256, and
        // such a case is left to the inflate step and the CRC check.
        const unsigned expected = (_info.flag & 8) ? (_info.dosDate >> 8) & 0xFF : (_info.crc >> 24) & 0xFF;
        if (check != expected) {
            unzCloseCurrentFile(_archive);
            return kBadPassword;
        }
        if (_info.compression_method == Z_DEFLATED) {
            _stream = z_stream{};
            // Negative window bits select a bare deflate stream, as zip entries have no zlib
            // header or trailer.
            if (inflateInit2(&_stream, -MAX_WBITS) != Z_OK)
                return UNZ_INTERNALERROR;
            _inflating = true;
        }
        return UNZ_OK;
    }

    // Bytes read, 0 at the end, below 0 on a failure.
    int read(char *buffer, int size)
    {
        if (!_encrypted)
            return unzReadCurrentFile(_archive, buffer, unsigned(size));
        // Stored entries need no inflating, so the decrypted bytes are already the plain ones the
        // checksum runs over.
        if (!_inflating) {
            const int n = readRaw(buffer, size);
            if (n > 0)
                _crc = crc32(_crc, reinterpret_cast<const Bytef *>(buffer), uInt(n));
            return n;
        }
        // The output is set up anew for each call, while unread input stays in _input and _stream
        // between calls. One block of input may therefore serve several calls.
        _stream.next_out = reinterpret_cast<Bytef *>(buffer);
        _stream.avail_out = uInt(size);
        while (_stream.avail_out > 0 && !_ended) {
            if (_stream.avail_in == 0) {
                const int n = readRaw(_input, sizeof _input);
                if (n <= 0)
                    return n < 0 ? n : Z_DATA_ERROR;  // the input ended before the stream did
                _stream.next_in = reinterpret_cast<Bytef *>(_input);
                _stream.avail_in = uInt(n);
            }
            const int result = inflate(&_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                _ended = true;
            else if (result != Z_OK)
                return Z_DATA_ERROR;
        }
        // With a size of 4096 and 1000 bytes of room left over, n is 3096. Once the stream has
        // ended the loop is skipped and n is 0, which tells the caller to stop.
        const int n = size - int(_stream.avail_out);
        _crc = crc32(_crc, reinterpret_cast<const Bytef *>(buffer), uInt(n));
        return n;
    }

    // UNZ_CRCERROR when the whole entry was read and its checksum is wrong.
    int close()
    {
        // For plain entries minizip's own answer is passed on, including its checksum error. In
        // raw mode minizip does not compare checksums, so the sum gathered by read() decides.
        const int closed = unzCloseCurrentFile(_archive);
        if (!_encrypted)
            return closed;
        return _crc == _info.crc ? UNZ_OK : UNZ_CRCERROR;
    }

private:
    int readRaw(char *buffer, int size)
    {
        // Decrypts in place. For 0 or a negative code the loop does not run, and the value goes to
        // the caller unchanged.
        const int n = unzReadCurrentFile(_archive, buffer, unsigned(size));
        for (int i = 0; i < n; ++i)
            buffer[i] = char(_crypto->decrypt(static_cast<unsigned char>(buffer[i])));
        return n;
    }

    unzFile _archive;
    const unz_file_info64 &_info;
    bool _encrypted = false;
    std::optional<ZipCrypto> _crypto;
    z_stream _stream{};
    bool _inflating = false;
    bool _ended = false;
    char _input[4096];
    uLong _crc = crc32(0, nullptr, 0);
};

// The deepest existing folder on the way to path, resolved: it must lie inside root.
bool staysInside(const QString &path, const QString &canonicalRoot)
{
    // Climbs until something exists. A link whose target is missing also stops the climb, and its
    // canonical path is then empty, so it is refused.
    QString existing = path;
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const QString up = QFileInfo(existing).absolutePath();
        // At the top of the file system the parent is the path itself, and going on would loop
        // forever.
        if (up == existing)
            return false;
        existing = up;
    }
    // The slash after the root keeps a sibling with the same beginning out: "/data/out2" does not
    // count as inside "/data/out".
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return !canonical.isEmpty()
        && (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/')));
}

qint64 totalCap()
{
    // Zero, a negative number or text that is not a number all mean no limit.
    const qint64 cap = settingValue(SettingKey::UnzipMaxTotalBytes).toLongLong();
    return cap > 0 ? cap : std::numeric_limits<qint64>::max();
}

} // namespace

UnZipFile::UnZipFile() : _d(std::make_unique<Private>())
{
    _d->functions.zopen64_file = openFile;
    _d->functions.zread_file = readFile;
    _d->functions.zwrite_file = writeFile;
    _d->functions.ztell64_file = tellFile;
    _d->functions.zseek64_file = seekFile;
    _d->functions.zclose_file = closeFile;
    _d->functions.zerror_file = testError;
    // Hands the private record to the callbacks as their context; without it they could not reach
    // the QFile.
    _d->functions.opaque = _d.get();
}

UnZipFile::~UnZipFile()
{
    // Must happen while _d is still alive, because unzClose calls back into closeFile.
    if (_d->archive)
        unzClose(_d->archive);
}

QString UnZipFile::lastError() const { return _d->lastError; }
QString UnZipFile::path() const { return _d->path; }
QString UnZipFile::password() const { return _d->password; }

bool UnZipFile::canOverwrite(const QFileInfo &) { return true; }

bool UnZipFile::open(const QString &path, const QString &password)
{
    if (_d->archive) {
        unzClose(_d->archive);
        _d->archive = nullptr;
    }
    // Emptied before minizip runs, so that any text found after a failed open comes from one of
    // the callbacks.
    _d->lastError.clear();
    _d->path = path;
    _d->password = password;
    // openFile decodes this name as UTF-8 again, so both places must keep the same encoding.
    const QByteArray name = path.toUtf8();
    _d->archive = unzOpen2_64(name.constData(), &_d->functions);
    if (_d->archive) {
        unz_global_info64 info;
        if (unzGetGlobalInfo64(_d->archive, &info) == UNZ_OK)
            qDebug().nospace() << info.number_entry << " entries in the zip file " << path;
        // Drops whatever the callbacks noted while an open that succeeded in the end was under
        // way.
        _d->lastError.clear();
        return true;
    }
    // An error from QFile is the more exact one and is kept. Otherwise the text is worked out from
    // the file's size: 22 bytes is the length of a bare end record without any entry.
    if (_d->lastError.isEmpty()) {
        const QFileInfo file(path);
        if (!file.exists())
            _d->lastError = QStringLiteral("File not found.");
        else if (file.size() == 0)
            _d->lastError = QStringLiteral("File is empty.");
        else if (file.size() == 22)
            _d->lastError = QStringLiteral("Archive is empty.");
        else
            _d->lastError = QStringLiteral("Invalid or corrupt archive.");
    }
    return false;
}

bool UnZipFile::close()
{
    if (_d->archive) {
        unzClose(_d->archive);
        _d->archive = nullptr;
    }
    // Cleared after unzClose, whose callback may still write an error text.
    _d->password.clear();
    _d->lastError.clear();
    return true;
}

// Always answers false, so callers can return its result directly. Unlike close() it keeps the
// password.
bool UnZipFile::fail(const QString &error)
{
    _d->lastError = error;
    if (_d->archive) {
        unzClose(_d->archive);
        _d->archive = nullptr;
    }
    return false;
}

bool UnZipFile::extractAll(const QString &targetFolder, bool overwriteAll)
{
    if (!_d->archive) {
        _d->lastError = QStringLiteral("Can't unzip when no file has been opened!");
        return false;
    }
    QByteArray nameBuffer(1024, '\0');
    QByteArray data(kCopyBytes, Qt::Uninitialized);
    // This failure and the one above return without fail(), so an open archive stays open.
    if (unzGoToFirstFile(_d->archive) != UNZ_OK) {
        _d->lastError = QStringLiteral("Failed to goto first file in '%1'.").arg(_d->path);
        return false;
    }
    const QDir target(targetFolder);
    if (!target.exists() && !QDir().mkpath(target.absolutePath()))
        return fail(QStringLiteral("Failed to make directory '%1'").arg(target.absolutePath()));
    // The canonical path can be resolved only once the folder exists, which is why it is created
    // first. If it still comes out empty, the check on each entry refuses it.
    const QString root = QFileInfo(target.absolutePath()).canonicalFilePath();
    const qint64 cap = totalCap();
    qint64 total = 0;

    // The number counts from 1 and serves the error texts; minizip itself keeps the position in
    // the archive.
    for (int number = 1;; ++number) {
        unz_file_info64 info;
        // The first call learns the length of the name, and the second fetches the name into a
        // buffer that is large enough.
        if (unzGetCurrentFileInfo64(_d->archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("Error occured while getting info for file number %1.").arg(number));
        // The extra byte is for the closing NUL. A name of 1500 bytes grows the buffer from 1024
        // to 1501, and it stays that size for later entries.
        if (nameBuffer.size() < int(info.size_filename) + 1)
            nameBuffer.resize(int(info.size_filename) + 1);
        if (unzGetCurrentFileInfo64(_d->archive, &info, nameBuffer.data(), uLong(nameBuffer.size()), nullptr, 0,
                                    nullptr, 0)
            != UNZ_OK)
            return fail(QStringLiteral("Error occured while getting info for file number %1.").arg(number));
        const QString entryName = QString::fromUtf8(nameBuffer.constData(), int(info.size_filename));
        // Archives made on Windows separate folders with "\".
        QString name = entryName;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        // Files are written to targetPath, while resolved is the same entry under the canonical
        // root, used to judge ".." steps. With root "/data/out", "a/../b" becomes "/data/out/b"
        // and passes, but "../x" becomes "/data/x" and is refused.
        const QString targetPath = QDir::cleanPath(target.absoluteFilePath(name));
        const QString resolved = QDir::cleanPath(root + QLatin1Char('/') + name);
        // The text checks do not see links already on disk, so staysInside also resolves the
        // parent folder. This happens before any folder is made for the entry.
        if (!isSafeEntryName(name) || isSymlinkEntry(info) || root.isEmpty()
            || !(resolved == root || resolved.startsWith(root + QLatin1Char('/')))
            || !staysInside(QFileInfo(targetPath).absolutePath(), root))
            return fail(QStringLiteral("Refused to extract '%1': it would not land inside '%2'.")
                            .arg(entryName, target.absolutePath()));
        const QFileInfo targetInfo(targetPath);
        const QString parent = targetInfo.absolutePath();
        if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
            return fail(QStringLiteral("Failed to make directory '%1'").arg(parent));
        // Asked again now that the parent exists: the first check could resolve only the part of
        // the path that was there before.
        if (!staysInside(parent, root))
            return fail(QStringLiteral("Refused to extract '%1': it would not land inside '%2'.")
                            .arg(entryName, target.absolutePath()));
        if (isFolder) {
            if (!QFileInfo(targetPath).isDir() && !QDir().mkpath(targetPath))
                return fail(QStringLiteral("Failed to make directory '%1'").arg(targetPath));
        } else {
            // exists() follows links and is false for a link with a missing target, hence the
            // extra isSymLink(). canOverwrite is consulted only when overwriteAll is off.
            if ((targetInfo.exists() || targetInfo.isSymLink()) && !overwriteAll && !canOverwrite(targetInfo))
                return fail(QStringLiteral("Failed to overwrite '%1'.").arg(targetPath));
            // Made anew for each entry, because the cipher keys, inflate state and checksum belong
            // to one entry.
            EntryReader reader(_d->archive, info);
            // Opened before the target file, so a wrong password does not truncate a file that is
            // already there.
            const int opened = reader.open(_d->password.toLatin1());
            if (opened != UNZ_OK)
                return fail(QStringLiteral("Failed to open file '%1' from archive. Error: %2").arg(entryName).arg(opened));
            // Never through a link that sits where the file goes.
            const int fd = ::open(QFile::encodeName(targetPath).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            QFile out;
            // After this succeeds the QFile owns the descriptor and closes it; when it fails the
            // descriptor is closed by hand below.
            if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                // The text is taken before the closing calls, which could change errno.
                const QString error = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
                if (fd >= 0)
                    ::close(fd);
                reader.close();
                return fail(QStringLiteral("Failed to open '%1' for write! Error: %2").arg(targetPath, error));
            }
            qint64 entryBytes = 0;
            QString refusal;
            for (;;) {
                const int n = reader.read(data.data(), data.size());
                if (n < 0) {
                    out.close();
                    QFile::remove(targetPath);
                    // close() clears the last error, so the message has to be set after it. This
                    // path also forgets the password, unlike those that go through fail().
                    close();
                    _d->lastError = QStringLiteral("Failure while reading '%1'").arg(entryName);
                    return false;
                }
                if (n == 0)
                    break;
                entryBytes += n;
                total += n;
                // Checked before writing, so the block that goes over is not written. With a
                // declared size of 5000, blocks of 4096 and 1000 bytes make 5096 and the entry is
                // refused.
                if (entryBytes > qint64(info.uncompressed_size)) {
                    refusal = QStringLiteral("Entry '%1' is longer than its declared size.").arg(entryName);
                    break;
                }
                // The total runs over all entries of this call. Reaching the cap exactly is still
                // allowed.
                if (total > cap) {
                    refusal = QStringLiteral("Extracting '%1' would write more than %2 bytes.").arg(entryName).arg(cap);
                    break;
                }
                if (out.write(data.constData(), n) != n) {
                    const QString error = out.errorString();
                    out.close();
                    QFile::remove(targetPath);
                    reader.close();
                    return fail(QStringLiteral("Failed to write data to '%1'! Error: %2").arg(targetPath, error));
                }
            }
            out.close();
            // An entry abandoned half way usually has a wrong checksum too, so the earlier refusal
            // is kept as the reason.
            const int closed = reader.close();
            if (refusal.isEmpty() && closed == UNZ_CRCERROR)
                refusal = QStringLiteral("Checksum mismatch in '%1'.").arg(entryName);
            if (!refusal.isEmpty()) {
                // Removes the file of this entry; entries unpacked before it stay on disk.
                QFile::remove(targetPath);
                return fail(refusal);
            }
        }
        // Reaching the end of the list is the normal way out of the loop, and the archive then
        // stays open.
        const int next = unzGoToNextFile(_d->archive);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (next != UNZ_OK)
            return fail(QStringLiteral("Failed to retrieve file number %1.").arg(number + 1));
    }
    return true;
}

} // namespace zentrel
