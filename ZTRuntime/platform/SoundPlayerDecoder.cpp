/*
 * Turns one audio file into PCM in the target format by running FFmpeg's demuxer, decoder and,
 * where formats differ, resampler, and appending the result to a cache file. After open succeeds,
 * a synchronous caller runs readAll, while an asynchronous decode has a worker thread produce one
 * frame per request and needs an event loop on the decoder's thread. The worker touches only the
 * demuxer and codec; conversion, file writes and completion stay on the decoder's thread, so the
 * mutex guards just the request count and stop flag. Both routes end in finish, after which the
 * owner takes the cache file.
 */
#include "platform/SoundPlayerDecoder.h"

#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace zentrel {

namespace {

QString decoderSourceName(const char *sourcePath) { return QFileInfo(QString::fromUtf8(sourcePath)).fileName(); }

// The planar variants are mapped to their packed form first, so FLTP and DBLP count as float too.
bool isFloat(AVSampleFormat format)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

// Runs at static initialisation, so the type is known to Qt's meta-type system before a queued
// signal has to copy a SoundFrame. That copy duplicates only the pointer, not the frame behind it.
const int kRegistered = [] {
    qRegisterMetaType<SoundFrame>();
    return 0;
}();

} // namespace

QString soundDeviceErrorText(qint64 code, const QString &text, int line, const char *sourcePath)
{
    // The four values go into one arg call, which substitutes in a single pass: a "%1" inside the
    // message text stays as it is instead of being replaced by a later value.
    return errorText(ErrDirectSound).arg(QString::number(code), text, QString::number(line), decoderSourceName(sourcePath));
}

QString waveFileErrorText(const QString &message, int line, const char *sourcePath)
{
    return errorText(ErrWaveFile).arg(QStringLiteral("-1"), message, QString::number(line), decoderSourceName(sourcePath));
}

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The callback is used only while a script is current; with no script, or with an empty callback,
// the text is posted instead, so it is reported either way.
void deliverSoundFileError(const WavFile::ErrorCallback &onError, const QString &name, const QString &text)
{
    qDebug().noquote() << QStringLiteral("WavFile error(") + name + QStringLiteral(": ") + text + QLatin1Char(')');
    if (Script::current() && onError)
        onError(name, text);
    else
        postErrorText(text);
}

SoundPlayerDecoder::SoundPlayerDecoder(ErrorCallback onError, FinishedCallback onFinished)
    : _onError(std::move(onError)), _onFinished(std::move(onFinished)), _progress(reportScriptProgress)
{
    Q_UNUSED(kRegistered);
}

SoundPlayerDecoder::~SoundPlayerDecoder()
{
    release();
    delete _cacheFile;
}

// Ownership passes to the caller, and the cleared member keeps the destructor from deleting the
// file. A later append finds no file and fails.
WavFile *SoundPlayerDecoder::takeCacheFile()
{
    WavFile *file = _cacheFile;
    _cacheFile = nullptr;
    return file;
}

// Must not run on the worker itself, since a thread cannot join itself. The finished callback may
// reach it through release because finish runs on the decoder's thread.
void SoundPlayerDecoder::stopWorker()
{
    if (!_worker.joinable())
        return;
    {
        // The flag changes under the mutex so that the worker cannot miss the wake-up between
        // testing its condition and going to sleep.
        const std::lock_guard<std::mutex> guard(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _worker.join();
}

void SoundPlayerDecoder::release()
{
    // The worker reads through the codec, packet and demuxer, so it has to be gone before they are
    // freed. The FFmpeg free calls null their pointers and accept null, which lets the destructor
    // repeat a release already done by the owner.
    stopWorker();
    swr_free(&_resampler);
    av_packet_free(&_packet);
    avcodec_free_context(&_codec);
    avformat_close_input(&_format);
    _output.clear();
}

// Unlike file errors, this goes to the callback whether or not a script is current; without a
// callback the text reaches only the debug log.
void SoundPlayerDecoder::reportComError(int code, int line)
{
    const QString text = soundDeviceErrorText(code, ffmpegErrorText(code), line, __FILE__);
    qDebug().noquote() << text;
    if (_onError)
        _onError(_name, text);
}

void SoundPlayerDecoder::reportFileError(const QString &message, int line)
{
    deliverSoundFileError(_onError, _name, waveFileErrorText(message, line, __FILE__));
}

// On failure the error has been reported and false is returned, but the finished callback does not
// run: the caller must handle that case itself. Whatever was already allocated stays in the
// members until release or destruction.
bool SoundPlayerDecoder::open(const QString &localPath, const QString &name, const QString &cachePath,
                              const QAudioFormat &target, bool asynchronous)
{
    _name = name;
    _asynchronous = asynchronous;
    _target = target;
    _cacheFile = new WavFile;
    if (!_cacheFile->createTemporary(target, cachePath, name)) {
        reportFileError(_cacheFile->errorString(), __LINE__);
        delete _cacheFile;
        _cacheFile = nullptr;
        return false;
    }
    const QByteArray path = QFile::encodeName(localPath);
    int result = avformat_open_input(&_format, path.constData(), nullptr, nullptr);
    if (result < 0) {
        reportComError(result, __LINE__);
        return false;
    }
    if ((result = avformat_find_stream_info(_format, nullptr)) < 0) {
        reportComError(result, __LINE__);
        return false;
    }
    const AVCodec *decoder = nullptr;
    // Also picks the matching decoder. A negative result is itself an AVERROR code, so it can be
    // reported directly.
    _stream = av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (_stream < 0) {
        reportComError(_stream, __LINE__);
        return false;
    }
    _codec = avcodec_alloc_context3(decoder);
    _packet = av_packet_alloc();
    if (!_codec || !_packet) {
        reportComError(AVERROR(ENOMEM), __LINE__);
        return false;
    }
    if ((result = avcodec_parameters_to_context(_codec, _format->streams[_stream]->codecpar)) < 0
        || (result = avcodec_open2(_codec, decoder, nullptr)) < 0) {
        reportComError(result, __LINE__);
        return false;
    }
    const int rate = _codec->sample_rate;
    const int channels = _codec->ch_layout.nb_channels;
    // Resampling multiplies a tiny rate many-fold: such headers are refused before decoding.
    if (rate < kMinimumRate || rate > kMaximumRate || channels < 1 || channels > kMaximumChannels) {
        reportFileError(QStringLiteral("Unsupported audio format: %1 Hz, %2 channels").arg(rate).arg(channels), __LINE__);
        return false;
    }
    const AVSampleFormat sampleFormat = _codec->sample_fmt;
    // Each field is filled in because the comparison with the target below covers them all, codec
    // name and byte order included.
    _sourceFormat.setChannelCount(channels);
    _sourceFormat.setSampleRate(rate);
    _sourceFormat.setSampleSize(av_get_bytes_per_sample(sampleFormat) * 8);
    _sourceFormat.setCodec(QStringLiteral("audio/pcm"));
    if (isFloat(sampleFormat))
        _sourceFormat.setSampleType(QAudioFormat::Float);
    else
        _sourceFormat.setSampleType(_sourceFormat.sampleSize() == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    _sourceFormat.setByteOrder(QAudioFormat::LittleEndian);
    // Planar frames never match the interleaved target.
    const bool same = sampleFormat == AV_SAMPLE_FMT_S16 && _sourceFormat == target;
    // Only packed 16-bit input with the target's rate and channel count skips this block. With a
    // 44100 Hz stereo target, a 48000 Hz stereo file gets a resampler, and a null _resampler later
    // means the frames are copied unchanged.
    if (!same) {
        AVChannelLayout in;
        if (_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, channels);
        else
            av_channel_layout_copy(&in, &_codec->ch_layout);
        AVChannelLayout out;
        av_channel_layout_default(&out, target.channelCount());
        result = swr_alloc_set_opts2(&_resampler, &out, AV_SAMPLE_FMT_S16, target.sampleRate(), &in, sampleFormat,
                                     rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // Mono plays at its own level on both sides (the default mix lowers it by 3 dB).
        if (result >= 0 && channels == 1 && target.channelCount() == 2) {
            // One row per output channel and one column for the mono input, hence a stride of 1:
            // left and right each become 1.0 times the input. The matrix has to be set before
            // swr_init.
            const double both[2] = {1.0, 1.0};
            result = swr_set_matrix(_resampler, both, 1);
        }
        if (result < 0 || (result = swr_init(_resampler)) < 0) {
            reportComError(result, __LINE__);
            return false;
        }
        // One second of target audio, reused for every conversion.
        _output.resize(target.bytesForDuration(1000000));
    }
    if (asynchronous) {
        // Queued, because the signals are emitted on the worker: the slots then run on the
        // decoder's thread, the only one that uses the resampler and the cache file.
        connect(this, &SoundPlayerDecoder::sampleAvailable, this, &SoundPlayerDecoder::processSample,
                Qt::QueuedConnection);
        connect(this, &SoundPlayerDecoder::errorReading, this, &SoundPlayerDecoder::handleError, Qt::QueuedConnection);
        connect(this, &SoundPlayerDecoder::finishedReading, this, &SoundPlayerDecoder::processFinished,
                Qt::QueuedConnection);
        // Started last, once the codec, packet and stream index it reads are set and the slots are
        // connected. It sleeps until the first request, made next.
        _worker = std::thread([this] { workerLoop(); });
        requestSample();
    }
    return true;
}

// Drains the decoder before feeding it, since one packet may yield several frames or none. It
// reads packets only when the decoder asks for input with EAGAIN, and sets code only for
// Read::Error.
SoundPlayerDecoder::Read SoundPlayerDecoder::readFrame(AVFrame *frame, int &code)
{
    for (;;) {
        int result = avcodec_receive_frame(_codec, frame);
        if (result == 0)
            return Read::Frame;
        if (result == AVERROR_EOF)
            return Read::End;
        if (result != AVERROR(EAGAIN)) {
            code = result;
            return Read::Error;
        }
        result = av_read_frame(_format, _packet);
        if (result == AVERROR_EOF) {
            _flushing = true;
            // A null packet switches the decoder to draining: the following receive calls return
            // the frames it still holds, then AVERROR_EOF, which ends the loop as Read::End.
            avcodec_send_packet(_codec, nullptr);
            continue;
        }
        if (result < 0) {
            code = result;
            return Read::Error;
        }
        // Packets of other streams, such as embedded cover art, are dropped here.
        if (_packet->stream_index != _stream) {
            av_packet_unref(_packet);
            continue;
        }
        result = avcodec_send_packet(_codec, _packet);
        av_packet_unref(_packet);
        // A damaged packet is skipped like a sample the converter refuses.
        if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA) {
            code = result;
            return Read::Error;
        }
    }
}

// Each request buys one frame, and the next request comes only after that frame has been appended,
// so decoded frames cannot pile up in the event queue when writing is slower than decoding.
void SoundPlayerDecoder::workerLoop()
{
    AVFrame *frame = av_frame_alloc();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _requests > 0 || _stop; });
            // Stop wins over requests still waiting. The lock is let go before decoding, so
            // requestSample and stopWorker do not wait for a frame to finish.
            if (_stop)
                break;
            --_requests;
        }
        int code = 0;
        const Read read = frame ? readFrame(frame, code) : Read::Error;
        if (read == Read::Frame) {
            // The clone is the reference the slot releases.
            emit sampleAvailable(SoundFrame{av_frame_clone(frame)});
            av_frame_unref(frame);
        } else if (read == Read::End) {
            emit finishedReading(true);
            break;
        } else {
            emit errorReading(frame ? code : AVERROR(ENOMEM));
            break;
        }
    }
    av_frame_free(&frame);
}

void SoundPlayerDecoder::requestSample()
{
    {
        const std::lock_guard<std::mutex> guard(_mutex);
        ++_requests;
    }
    _wake.notify_one();
}

bool SoundPlayerDecoder::append(const char *data, qint64 length)
{
    if (!_cacheFile)
        return false;
    QString error;
    // Checked before writing, so the file never grows past the limit through this method; a short
    // write counts as a failure as well.
    if (_cacheFile->size() + length > WavFile::maximumBytes())
        error = QStringLiteral("the decoded sound exceeds %1 bytes").arg(WavFile::maximumBytes());
    else if (_cacheFile->write(data, length) != length)
        error = _cacheFile->errorString();
    else
        return true;
    reportFileError(QStringLiteral("Failed to write decoded audio data to buffer: %1").arg(error), __LINE__);
    return false;
}

bool SoundPlayerDecoder::appendFrame(AVFrame *frame, bool cook)
{
    if (!cook) {
        // Two bytes per 16-bit sample: 1024 samples in stereo make 1024 * 2 * 2 = 4096 bytes, all
        // in data[0] because the frame is interleaved.
        const qint64 bytes = qint64(frame->nb_samples) * _target.channelCount() * 2;
        return append(reinterpret_cast<const char *>(frame->data[0]), bytes);
    }
    // An upper bound that includes samples the resampler still holds. At 1000 Hz a frame of 1152
    // samples becomes about 50,800 at 44100 Hz, or some 203,000 bytes, more than the 176,400 of
    // the one-second buffer, which then grows.
    const int needed = swr_get_out_samples(_resampler, frame->nb_samples);
    const int frameBytes = _target.channelCount() * 2;
    if (needed > 0 && qint64(needed) * frameBytes > _output.size()) {
        // The null data is never read: this length alone exceeds the limit, so append reports the
        // error and returns before writing, and no huge buffer is allocated.
        if (qint64(needed) * frameBytes > WavFile::maximumBytes())
            return append(nullptr, qint64(needed) * frameBytes);
        _output.resize(needed * frameBytes);
    }
    auto *out = reinterpret_cast<uint8_t *>(_output.data());
    const int converted = swr_convert(_resampler, &out, _output.size() / frameBytes,
                                      const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        reportComError(converted, __LINE__);
        return false;
    }
    // Zero output is no error: the resampler has kept the input, which comes out with a later
    // frame or in flushResampler.
    return converted == 0 || append(_output.constData(), qint64(converted) * frameBytes);
}

// Null input makes the resampler give up its delayed tail, one buffer at a time until nothing is
// left. Without this the end of a converted sound would be cut off.
bool SoundPlayerDecoder::flushResampler()
{
    if (!_resampler)
        return true;
    const int frameBytes = _target.channelCount() * 2;
    for (;;) {
        auto *out = reinterpret_cast<uint8_t *>(_output.data());
        const int converted = swr_convert(_resampler, &out, _output.size() / frameBytes, nullptr, 0);
        if (converted < 0) {
            reportComError(converted, __LINE__);
            return false;
        }
        if (converted == 0)
            return true;
        if (!append(_output.constData(), qint64(converted) * frameBytes))
            return false;
    }
}

void SoundPlayerDecoder::noteProgress()
{
    // The text is sent on the 51st frame and then on every 51st after it, as the counter restarts
    // from zero.
    if (++_progressCounter > 50) {
        _progressCounter = 0;
        if (_progress)
            _progress(QStringLiteral("Decoding sound"));
    }
    if (_asynchronous) {
        if (ZTNetwork *network = ZTNetwork::instance())
            network->tickleActivity();
    }
}

// The flag is set before the callback runs, so a signal delivered from within the callback finds
// the decode finished and cannot complete it twice.
void SoundPlayerDecoder::finish(bool success)
{
    if (_finished)
        return;
    _finished = true;
    // The callback may delete the decoder: nothing after it.
    if (_onFinished)
        _onFinished(this, success);
}

// Owns the clone made by the worker and frees it on each path, including when a frame arrives
// after the decode has finished.
void SoundPlayerDecoder::processSample(SoundFrame sample)
{
    AVFrame *frame = sample.frame;
    if (_finished) {
        av_frame_free(&frame);
        return;
    }
    const bool ok = !frame || appendFrame(frame, _resampler != nullptr);
    av_frame_free(&frame);
    if (!ok) {
        finish(false);
        return;
    }
    // Asked for only after the append, so frames reach the file in decoding order, and before the
    // progress report, so the worker can decode meanwhile.
    requestSample();
    noteProgress();
}

// The end is found only in answer to a request, which follows the last frame's append, so the
// resampler's tail lands after all the samples. A failed flush turns success into failure.
void SoundPlayerDecoder::processFinished(bool success)
{
    if (_finished)
        return;
    finish(success && flushResampler());
}

void SoundPlayerDecoder::handleError(int code)
{
    if (_finished)
        return;
    reportComError(code, __LINE__);
    finish(false);
}

// Needs a successful synchronous open: with a worker running, two threads would use the same
// codec. It blocks until the end or the first error, and append or conversion failures have
// already been reported when the loop stops.
void SoundPlayerDecoder::readAll()
{
    if (!_format || _finished)
        return;
    AVFrame *frame = av_frame_alloc();
    bool ok = frame != nullptr;
    while (ok) {
        int code = 0;
        const Read read = readFrame(frame, code);
        if (read == Read::Frame) {
            ok = appendFrame(frame, _resampler != nullptr);
            av_frame_unref(frame);
            if (ok)
                noteProgress();
        } else if (read == Read::End) {
            qDebug("Reached end of audio stream!");
            ok = flushResampler();
            break;
        } else {
            reportComError(code, __LINE__);
            ok = false;
        }
    }
    av_frame_free(&frame);
    // Comes last because the callback may delete the decoder; the local frame is freed before it.
    finish(ok);
}

} // namespace zentrel
