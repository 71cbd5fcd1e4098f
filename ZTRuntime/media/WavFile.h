// An in-memory WAV file (44-byte PCM header first) tied to a backing file on disk: the decoder's
// PCM cache, the microphone's recordings and the voice key's answers are all held in one.
#pragma once

#include <QAudioFormat>
#include <QBuffer>
#include <QFile>

#include <functional>
#include <memory>

namespace zentrel {

class WavFile : public QBuffer
{
    Q_OBJECT

public:
    // Receives the file's name and a message.
    using ErrorCallback = std::function<void(const QString &name, const QString &message)>;

    static constexpr int kHeaderSize = 44;

    explicit WavFile(QObject *parent = nullptr);
    ~WavFile() override;

    // A new in-memory WAV that save writes to path later.
    bool create(const QAudioFormat &format, const QString &path);
    // A new in-memory WAV whose backing file is made now (new only, never through a link) and
    // removed with the object.
    bool createTemporary(const QAudioFormat &format, const QString &path, const QString &name);
    bool writeHeader();
    // Rewrites the header of a written buffer with its final sizes, or drops a mapping.
    void close() override;
    bool save();
    bool closeAndSave();
    // Maps the backing file read-only and reads its header.
    bool map(const ErrorCallback &onError);
    bool openRead(const QString &path);
    bool readHeader();
    bool checkMapFile(const ErrorCallback &onError);

    void setSizeLimit(qint64 bytes) { _sizeLimit = bytes; }
    qint64 sizeLimit() const { return _sizeLimit; }
    bool isSizeLimitReached() const { return _sizeLimit > 0 && size() >= _sizeLimit; }

    QAudioFormat format() const { return _format; }
    quint32 dataOffset() const { return _dataOffset; }
    quint32 dataSize() const { return _dataSize; }
    QString name() const { return _name; }
    QString backingFileName() const { return _path; }
    bool isMapped() const { return bool(_mapped); }

    // The largest WAV image held in memory: WAV sizes are 32-bit and Qt 5 byte arrays stop below
    // 2 GiB. The setting Sound/maxBytes (1 GiB) lowers it.
    static qint64 maximumBytes();

signals:
    void sizeLimitReached();

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    void releaseMapping();

    QString _name;
    QString _path;  // the backing file's; a file opened by descriptor forgets its name
    QFile _file;
    std::unique_ptr<QByteArray> _mapped;
    uchar *_mappedMemory = nullptr;
    QByteArray _ownBytes;
    QAudioFormat _format;
    qint64 _sizeLimit = 0;
    quint32 _dataOffset = 0;
    quint32 _dataSize = 0;
    bool _closing = false;
    bool _removeOnDestruction = false;
};

// 16-bit signed little-endian PCM at the rate and channel count given, codec "audio/pcm".
QAudioFormat pcm16Format(int sampleRate, int channelCount);

} // namespace zentrel
