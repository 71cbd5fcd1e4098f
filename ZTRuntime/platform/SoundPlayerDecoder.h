// Decodes one sound file with FFmpeg into a PCM cache file in the player's output format
// (44100 Hz, 2 channels, 16-bit signed). Synchronously the caller's thread reads to the end;
// asynchronously a worker thread decodes frame after frame and hands each to the decoder's
// thread through a queued signal, where it is converted and appended. The finished callback
// runs exactly once per decode.
#pragma once

#include "media/WavFile.h"

#include <QAudioFormat>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zentrel {

// A decoded frame handed between threads; the receiver frees it.
struct SoundFrame {
    AVFrame *frame = nullptr;
};

// Error 48 of the error table: a decoder or output failure with its code and text.
QString soundDeviceErrorText(qint64 code, const QString &text, int line, const char *sourcePath);
// Error 52 of the error table: a cache-file failure (code -1).
QString waveFileErrorText(const QString &message, int line, const char *sourcePath);
// FFmpeg's text for an AVERROR code.
QString ffmpegErrorText(int code);
// A cache-file error of a sound: to the callback while a script runs, else posted.
void deliverSoundFileError(const WavFile::ErrorCallback &onError, const QString &name, const QString &text);

class SoundPlayerDecoder : public QObject
{
    Q_OBJECT

public:
    using ErrorCallback = WavFile::ErrorCallback;
    using FinishedCallback = std::function<void(SoundPlayerDecoder *decoder, bool success)>;
    using ProgressHandler = std::function<void(const QString &text)>;

    // Source rates and channel counts outside these are refused before anything is decoded.
    static constexpr int kMinimumRate = 1000;
    static constexpr int kMaximumRate = 384000;
    static constexpr int kMaximumChannels = 32;

    SoundPlayerDecoder(ErrorCallback onError, FinishedCallback onFinished);
    ~SoundPlayerDecoder() override;

    bool open(const QString &localPath, const QString &name, const QString &cachePath,
              const QAudioFormat &target, bool asynchronous);
    // The synchronous loop; ends with the finished callback.
    void readAll();

    // The receiver of the finished callback takes the cache file, then releases the rest.
    WavFile *takeCacheFile();
    void release();

    QString name() const { return _name; }
    bool isAsynchronous() const { return _asynchronous; }
    bool isResampling() const { return _resampler != nullptr; }
    QAudioFormat sourceFormat() const { return _sourceFormat; }

    // Progress texts go here instead of the script's splash (tests).
    void setProgressHandler(ProgressHandler handler) { _progress = std::move(handler); }

signals:
    void sampleAvailable(zentrel::SoundFrame frame);
    void finishedReading(bool success);
    void errorReading(int code);

private slots:
    void processSample(zentrel::SoundFrame frame);
    void processFinished(bool success);
    void handleError(int code);

private:
    // The outcome of decoding the next frame.
    enum class Read { Frame, End, Error };
    Read readFrame(AVFrame *frame, int &code);
    bool appendFrame(AVFrame *frame, bool cook);
    bool flushResampler();
    bool append(const char *data, qint64 length);
    void requestSample();
    void noteProgress();
    void finish(bool success);
    void reportComError(int code, int line);
    void reportFileError(const QString &message, int line);
    void workerLoop();
    void stopWorker();

    ErrorCallback _onError;
    FinishedCallback _onFinished;
    ProgressHandler _progress;
    QString _name;
    int _progressCounter = 0;
    WavFile *_cacheFile = nullptr;
    AVFormatContext *_format = nullptr;
    AVCodecContext *_codec = nullptr;
    AVPacket *_packet = nullptr;
    SwrContext *_resampler = nullptr;
    QByteArray _output;  // the resampler's output, one second of target audio
    int _stream = -1;
    bool _flushing = false;
    bool _asynchronous = true;
    bool _finished = false;
    QAudioFormat _sourceFormat;
    QAudioFormat _target;

    std::thread _worker;
    std::mutex _mutex;
    std::condition_variable _wake;
    int _requests = 0;
    bool _stop = false;
};

} // namespace zentrel

Q_DECLARE_METATYPE(zentrel::SoundFrame)
