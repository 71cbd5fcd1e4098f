/*
 * Keeps a PCM WAV file in memory as a QBuffer whose bytes start with the header. For writing,
 * create or createTemporary puts a provisional header in front, samples arrive through writeData,
 * close rewrites the header with the final sizes, and save copies the buffer to disk. For reading,
 * openRead loads a file into the buffer, while map lays the buffer over a memory mapping; both
 * finish in readHeader, which sets the format and the data range. Internal steps call
 * QBuffer::close directly, because the class's own close may rewrite the header.
 */
#include "media/WavFile.h"

#include "platform/Settings.h"

#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zentrel {

namespace {

const char kNotWav[] = "Not WAV file or unsupported audio format!";

// Qt 5 byte arrays hold at most 2^31 - 1 bytes, and a WAV's sizes are 32-bit.
constexpr qint64 kHardMaximum = qint64(0x7fffffff) - 64;

void putLE16(char *at, quint16 v) { qToLittleEndian(v, at); }
void putLE32(char *at, quint32 v) { qToLittleEndian(v, at); }

// RIFX files store their numbers big-endian, RIFF files little-endian; big selects between them.
quint16 get16(const char *at, bool big) { return big ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at); }
quint32 get32(const char *at, bool big) { return big ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at); }

} // namespace

// Sample rate, channel count, size, type and codec must all be set, or isValid fails and create
// refuses the format.
QAudioFormat pcm16Format(int sampleRate, int channelCount)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

qint64 WavFile::maximumBytes()
{
    bool ok = false;
    const qint64 setting = settingValue(SettingKey::SoundMaxBytes).toLongLong(&ok);
    // A missing, non-numeric, zero or negative setting means the hard maximum, and a larger one is
    // cut down to it.
    return ok && setting > 0 ? std::min(setting, kHardMaximum) : kHardMaximum;
}

WavFile::WavFile(QObject *parent) : QBuffer(parent) {}

WavFile::~WavFile()
{
    releaseMapping();
    if (isOpen())
        QBuffer::close();
    if (_removeOnDestruction) {
        _file.close();
        if (!_path.isEmpty() && QFileInfo::exists(_path))
            QFile::remove(_path);
    }
}

bool WavFile::create(const QAudioFormat &format, const QString &path)
{
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("Can't create file without name!"));
        return false;
    }
    _file.setFileName(path);
    _path = path;
    _name = path;
    if (!format.isValid()) {
        setErrorString(QLatin1String(kNotWav));
        return false;
    }
    _format = format;
    // Opens the memory buffer alone; the file on disk is left to save.
    if (!open(QIODevice::WriteOnly))
        return false;
    return writeHeader();
}

bool WavFile::createTemporary(const QAudioFormat &format, const QString &path, const QString &name)
{
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("Can't create file without name!"));
        return false;
    }
    _removeOnDestruction = true;
    _file.setFileName(path);
    _path = path;
    _name = name;
    if (isOpen())
        QBuffer::close();
    // A QBuffer opened WriteOnly keeps its old bytes, and writeHeader would count them as audio.
    buffer().clear();
    if (!format.isValid()) {
        setErrorString(QLatin1String(kNotWav));
        return false;
    }
    open(QIODevice::WriteOnly);
    // A cache file is always new: a planted file or link at its name is refused, not followed.
    const QByteArray native = QFile::encodeName(path);
    // Mode 0600 gives access to the owner alone, and O_CLOEXEC keeps the descriptor out of
    // programs this process executes. Once adopted with AutoCloseHandle, the descriptor is closed
    // by _file.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // errno is read before another call can overwrite it.
        const int code = fd < 0 ? errno : int(_file.error());
        const QString text = fd < 0 ? QString::fromLocal8Bit(std::strerror(code)) : _file.errorString();
        if (fd >= 0)
            ::close(fd);
        // Not ours: never removed.
        _removeOnDestruction = false;
        QBuffer::close();
        setErrorString(QStringLiteral("File Error (%1): %2").arg(code).arg(text));
        return false;
    }
    _format = format;
    if (!writeHeader()) {
        // Closing the buffer clears the error string, so the text is kept and set again.
        const QString text = errorString();
        QBuffer::close();
        setErrorString(text);
        return false;
    }
    return true;
}

// Writes at the current position, so the buffer must have just been opened and stand at 0. The
// offset and size stay 0 if the write fails.
bool WavFile::writeHeader()
{
    if (!isWritable()) {
        setErrorString(QStringLiteral("Can't write header to non-writable file!"));
        return false;
    }
    _dataOffset = 0;
    _dataSize = 0;
    const qint64 total = size();
    // The RIFF size leaves out its own first 8 bytes. With a 44-byte header, an empty buffer gives
    // 36 and 0, and one holding 32000 bytes of audio gives 32036 and 32000.
    const quint32 chunkSize = total == 0 ? 36u : quint32(total - 8);
    const quint32 dataSize = total < kHeaderSize ? 0u : quint32(total - kHeaderSize);
    const int channels = _format.channelCount();
    const int bits = _format.sampleSize();
    char header[kHeaderSize];
    std::memcpy(header, "RIFF", 4);
    putLE32(header + 4, chunkSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE32(header + 16, 16);
    putLE16(header + 20, 1);
    putLE16(header + 22, quint16(channels));
    putLE32(header + 24, quint32(_format.sampleRate()));
    putLE32(header + 28, quint32(_format.sampleRate()) * quint32(channels) * quint32(bits) / 8u);
    putLE16(header + 32, quint16(channels * bits / 8));
    putLE16(header + 34, quint16(bits));
    std::memcpy(header + 36, "data", 4);
    putLE32(header + 40, dataSize);
    const qint64 written = write(header, kHeaderSize);
    if (written != kHeaderSize) {
        setErrorString(QStringLiteral("Wrote only %1 bytes of %2 WAV Header!").arg(written).arg(kHeaderSize));
        return false;
    }
    _dataOffset = kHeaderSize;
    _dataSize = dataSize;
    return true;
}

qint64 WavFile::writeData(const char *data, qint64 length)
{
    // The limit is tested before the block is stored, so the last block may pass it: at limit 1000
    // and size 990 a 320-byte block is kept and makes 1310. Later blocks are dropped but reported
    // as written, so the writer sees no error, and each one emits the signal. _closing lets the
    // header rewrite through when the buffer is full.
    if (!_closing && _sizeLimit > 0 && size() >= _sizeLimit) {
        emit sizeLimitReached();
        return length;
    }
    return QBuffer::writeData(data, length);
}

void WavFile::close()
{
    _closing = true;
    if (_mapped) {
        releaseMapping();
    } else if (isWritable()) {
        // Reopening moves the position back to 0 and keeps the bytes, so writeHeader overwrites
        // the provisional header and now sees the full size.
        QBuffer::close();
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        writeHeader();
    }
    QBuffer::close();
    _closing = false;
}

bool WavFile::save()
{
    // After createTemporary the file is still open, and the bytes go through that handle instead
    // of opening the name again.
    if (!_file.isOpen()) {
        _file.setFileName(_path);
        _file.open(QIODevice::WriteOnly);
    }
    if (!_file.isOpen()) {
        setErrorString(_file.errorString());
        return false;
    }
    const QByteArray &bytes = buffer();
    const qint64 written = _file.write(bytes);
    // QFile buffers its writes, so a full count proves little until the flush has succeeded too.
    const bool flushed = _file.flush();
    if (written == bytes.size() && flushed) {
        _file.close();
        return true;
    }
    if (written < 0)
        setErrorString(_file.errorString());
    else
        setErrorString(QStringLiteral("Only wrote %1 of %2 bytes with error %3")
                           .arg(written).arg(bytes.size()).arg(_file.errorString()));
    _file.close();
    return false;
}

bool WavFile::closeAndSave()
{
    // Has to come before save, or the file would get the provisional header with its empty sizes.
    close();
    return save();
}

// The order matters: QBuffer refuses a new buffer while open, and _mapped points into the mapped
// memory, so both must let go of it before unmap.
void WavFile::releaseMapping()
{
    if (!_mapped)
        return;
    if (isOpen())
        QBuffer::close();
    setBuffer(nullptr);
    _mapped.reset();
    if (_mappedMemory)
        _file.unmap(_mappedMemory);
    _mappedMemory = nullptr;
}

bool WavFile::map(const ErrorCallback &onError)
{
    if (_mapped)
        return true;
    if (isOpen())
        QBuffer::close();
    _file.close();
    _file.setFileName(_path);
    if (!_file.open(QIODevice::ReadOnly)) {
        if (onError)
            onError(_name, QStringLiteral("Failed to open downloaded file for read. Error: %1").arg(_file.errorString()));
        return false;
    }
    const qint64 length = _file.size();
    // This limit also keeps the int conversion of the length below from overflowing.
    if (length > maximumBytes()) {
        _file.close();
        if (onError)
            onError(_name, QStringLiteral("Failed to map downloaded file for read. Error: %1")
                               .arg(QStringLiteral("the file is larger than %1 bytes").arg(maximumBytes())));
        return false;
    }
    uchar *memory = length > 0 ? _file.map(0, length) : nullptr;
    if (!memory) {
        const QString text = length > 0 ? _file.errorString() : QStringLiteral("the file is empty");
        _file.close();
        if (onError)
            onError(_name, QStringLiteral("Failed to map downloaded file for read. Error: %1").arg(text));
        return false;
    }
    // The bytes written before are on disk now: the mapping replaces them.
    setData(QByteArray());
    _mappedMemory = memory;
    // fromRawData copies nothing; the array is a view that is valid just as long as the mapping.
    _mapped = std::make_unique<QByteArray>(QByteArray::fromRawData(reinterpret_cast<const char *>(memory), int(length)));
    // The mapping outlives the handle until unmap or destruction.
    _file.close();
    setBuffer(_mapped.get());
    open(QIODevice::ReadOnly);
    return readHeader();
}

bool WavFile::openRead(const QString &path)
{
    releaseMapping();
    if (isOpen())
        QBuffer::close();
    _file.close();
    _file.setFileName(path);
    _path = path;
    _name = path;
    if (!_file.open(QIODevice::ReadOnly)) {
        setErrorString(_file.errorString());
        return false;
    }
    // Tested before readAll, so an oversized file is not loaded.
    if (_file.size() > maximumBytes()) {
        _file.close();
        setErrorString(QStringLiteral("The WAV file is larger than %1 bytes").arg(maximumBytes()));
        return false;
    }
    setData(_file.readAll());
    _file.close();
    open(QIODevice::ReadOnly);
    return readHeader();
}

bool WavFile::readHeader()
{
    seek(0);
    _dataOffset = 0;
    _dataSize = 0;
    if (size() > maximumBytes()) {
        setErrorString(QStringLiteral("The WAV file is larger than %1 bytes").arg(maximumBytes()));
        return false;
    }
    char header[kHeaderSize];
    if (read(header, kHeaderSize) != kHeaderSize) {
        setErrorString(QString());
        return false;
    }
    const bool riff = std::memcmp(header, "RIFF", 4) == 0;
    const bool rifx = std::memcmp(header, "RIFX", 4) == 0;
    const bool big = rifx;
    const quint16 audioFormat = get16(header + 20, big);
    if ((!riff && !rifx) || std::memcmp(header + 8, "WAVE", 4) != 0 || std::memcmp(header + 12, "fmt ", 4) != 0
        || audioFormat > 1) {
        setErrorString(QLatin1String(kNotWav));
        return false;
    }
    const quint32 formatChunkSize = get32(header + 16, big);
    if (formatChunkSize > 24) {
        char count[2];
        if (read(count, 2) != 2) {
            setErrorString(QString());
            return false;
        }
        const qint64 skip = qint64(get16(count, big)) + 2;
        if (pos() + skip > size()) {
            setErrorString(QString());
            return false;
        }
        seek(pos() + skip);
    }
    QAudioFormat format;
    format.setByteOrder(big ? QAudioFormat::BigEndian : QAudioFormat::LittleEndian);
    format.setChannelCount(get16(header + 22, big));
    format.setSampleRate(int(get32(header + 24, big)));
    const int bits = get16(header + 34, big);
    format.setSampleSize(bits);
    format.setCodec(QStringLiteral("audio/pcm"));
    // WAV stores 8-bit samples unsigned and wider PCM samples signed.
    format.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    _format = format;
    // The data range runs from here to the end of the buffer and does not use the header's size
    // field, so a file whose field was left at 0 still yields its audio.
    _dataOffset = quint32(pos());
    _dataSize = quint32(size() - pos());
    return true;
}

// Looks at the file on disk, not at the buffer, and reports the first test that fails. The format
// is valid only after a create call or readHeader has set it.
bool WavFile::checkMapFile(const ErrorCallback &onError)
{
    const QFileInfo info(_path);
    QString message;
    if (!info.exists())
        message = QStringLiteral("Failed to find map file");
    else if (info.size() == 0)
        message = QStringLiteral("Map file is empty");
    else if (!_format.isValid())
        message = QStringLiteral("Invalid map format");
    if (message.isEmpty())
        return true;
    if (onError)
        onError(_name, message);
    return false;
}

} // namespace zentrel
