#include "platform/SoundPlayer.h"

#include "app/Environment.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/SoundPlayerDecoder.h"
#include "platform/WinUtil.h"
#include "media/WavFile.h"
#include "net/ZTNetwork.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QAudioOutput>
#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zentrel {

namespace {

SoundPlayer *s_player = nullptr;
bool s_warmedUp = false;

// The codes of the output's failures, in the table's numbering.
constexpr qint64 kNoDriver = qint64(qint32(0x88780078));
constexpr qint64 kBadFormat = qint64(qint32(0x88780064));
constexpr qint64 kGeneric = qint64(qint32(0x80004005));

QString outputErrorText(qint64 code)
{
    switch (quint32(code)) {
    case 0x88780078u:
        return QStringLiteral("No sound driver is available for use.");
    case 0x88780064u:
        return QStringLiteral("The specified wave format is not supported.");
    default:
        return QStringLiteral("An undetermined error occurred inside the DirectSound subsystem.");
    }
}

bool reportOutputError(qint64 code, int line)
{
    const QString text = soundDeviceErrorText(code, outputErrorText(code), line, __FILE__);
    qDebug().noquote() << text;
    postErrorText(text);
    return false;
}

// Hundredths of a decibel of attenuation as an amplitude factor.
double gainOf(int hundredthsDb) { return std::pow(10.0, hundredthsDb / 2000.0); }

void applyGains(QByteArray &samples, double left, double right)
{
    if (left == 1.0 && right == 1.0)
        return;
    char *data = samples.data();
    const int count = samples.size() / 2;
    for (int i = 0; i < count; ++i) {
        const double gain = (i % 2 == 0) ? left : right;
        const double v = qFromLittleEndian<qint16>(data + 2 * i) * gain;
        qToLittleEndian(qint16(std::lround(std::clamp(v, -32768.0, 32767.0))), data + 2 * i);
    }
}

// The stream's queue and the server's refill step. With the latency adjusted, about half of
// the queue less two steps goes to the device's own buffer, which is what an onset waits for:
// play writes over the queue itself.
constexpr int kQueueMs = 30;
constexpr int kRefillMs = 10;
// A server that plays asks for samples every refill step; one that has asked for none this long
// while a sound plays has stopped taking the stream (the test host's null sink starts reading a
// new stream up to two seconds late), and the sound can no longer end by playing.
constexpr std::chrono::milliseconds kStalledStream{5000};

pa_sample_spec outputSpec() { return pa_sample_spec{PA_SAMPLE_S16LE, 44100, 2}; }

void signalLoop(pa_threaded_mainloop *loop) { pa_threaded_mainloop_signal(loop, 0); }

} // namespace

// One stream and its feed. The feed's fields are used under the server loop's lock: the loop's
// thread fills the stream when it asks, the GUI thread starts and stops it.
struct SoundPlayer::Output {
    pa_threaded_mainloop *mainloop = nullptr;
    pa_stream *stream = nullptr;
    QByteArray samples;
    qint64 position = 0;
    bool playing = false;
    bool loop = false;
    // The stream failed or the server ended it: nothing it holds plays any more.
    bool failed = false;
    // When the server last asked for samples; a play counts as a request.
    std::chrono::steady_clock::time_point asked;
    // Its failure has been reported: once per stream.
    bool reported = false;

    // Samples from the position while playing, silence after; whole frames only, so that a
    // switch never splits a sample. At the end of a sound that does not loop it is back to
    // silence and the start.
    void fill(char *out, qint64 size)
    {
        qint64 done = 0;
        while (playing && done < size) {
            if (position >= samples.size()) {
                position = 0;
                if (!loop) {
                    playing = false;
                    break;
                }
            }
            const qint64 n = std::min<qint64>(size - done, samples.size() - position);
            std::memcpy(out + done, samples.constData() + position, size_t(n));
            position += n;
            done += n;
        }
        if (playing && !loop && position >= samples.size()) {
            position = 0;
            playing = false;
        }
        std::memset(out + done, 0, size_t(size - done));
    }

    // Writes bytes of the feed; PA_SEEK_RELATIVE_ON_READ writes from the server's read point,
    // over what is queued and not yet played.
    void write(size_t bytes, pa_seek_mode_t mode)
    {
        bytes -= bytes % 4;
        while (bytes > 0) {
            void *data = nullptr;
            size_t length = bytes;
            if (pa_stream_begin_write(stream, &data, &length) < 0 || !data)
                return;
            length -= length % 4;
            if (length == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            fill(static_cast<char *>(data), qint64(length));
            if (pa_stream_write(stream, data, length, nullptr, 0, mode) < 0)
                return;
            mode = PA_SEEK_RELATIVE;
            bytes -= std::min(bytes, length);
        }
    }

    // The queue's length as the server granted it.
    size_t queueBytes() const
    {
        const pa_buffer_attr *attr = pa_stream_get_buffer_attr(stream);
        return attr ? size_t(attr->tlength) : size_t(outputSpecBytes(kQueueMs));
    }
    static qint64 outputSpecBytes(int ms)
    {
        const pa_sample_spec spec = outputSpec();
        return qint64(pa_usec_to_bytes(pa_usec_t(ms) * 1000, &spec));
    }
};

QAudioFormat SoundPlayer::outputFormat() { return pcm16Format(44100, 2); }

SoundPlayer::SoundPlayer() { s_player = this; }

SoundPlayer *SoundPlayer::instance()
{
    if (!s_player)
        new SoundPlayer;
    return s_player;
}

bool SoundPlayer::exists() { return s_player != nullptr; }

void SoundPlayer::shutdown()
{
    SoundPlayer *player = s_player;
    s_player = nullptr;
    delete player;
}

SoundPlayer::~SoundPlayer()
{
    if (s_player == this)
        s_player = nullptr;
    releaseAll();
    for (const ZTNetworkPendingPointer &pending : qAsConst(_pending)) {
        if (pending)
            pending->abort();
    }
    _pending.clear();
    qDeleteAll(_decoded);
    _decoded.clear();
}

void SoundPlayer::releaseOutput(Output *output)
{
    if (output->stream) {
        pa_threaded_mainloop_lock(_loop);
        pa_stream_set_write_callback(output->stream, nullptr, nullptr);
        pa_stream_set_state_callback(output->stream, nullptr, nullptr);
        pa_stream_disconnect(output->stream);
        pa_stream_unref(output->stream);
        pa_threaded_mainloop_unlock(_loop);
    }
    delete output;
}

bool SoundPlayer::connectServer()
{
    if (_context)
        return true;
    _loop = pa_threaded_mainloop_new();
    if (!_loop)
        return false;
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), name.isEmpty() ? "Zentrel" : name.constData());
    if (!_context || pa_threaded_mainloop_start(_loop) < 0) {
        disconnectServer();
        return false;
    }
    pa_threaded_mainloop_lock(_loop);
    pa_context_set_state_callback(
        _context, [](pa_context *, void *loop) { signalLoop(static_cast<pa_threaded_mainloop *>(loop)); }, _loop);
    // Never start a server of our own: no server is no device.
    bool ok = pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(_loop);
    }
    pa_threaded_mainloop_unlock(_loop);
    if (!ok)
        disconnectServer();
    return ok;
}

void SoundPlayer::disconnectServer()
{
    if (_context) {
        if (_loop)
            pa_threaded_mainloop_lock(_loop);
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
        pa_context_unref(_context);
        _context = nullptr;
        if (_loop)
            pa_threaded_mainloop_unlock(_loop);
    }
    if (_loop) {
        pa_threaded_mainloop_stop(_loop);
        pa_threaded_mainloop_free(_loop);
        _loop = nullptr;
    }
}

void SoundPlayer::releaseAll()
{
    for (Output *output : qAsConst(_outputs))
        releaseOutput(output);
    _outputs.clear();
    disconnectServer();
    if (_warmUp) {
        _warmUp->stop();
        delete _warmUp;
        _warmUp = nullptr;
    }
    delete _warmUpData;
    _warmUpData = nullptr;
    _pendingMarks.clear();
    _open = false;
}

void SoundPlayer::reportProgress(const QString &text)
{
    _lock.unlock();
    reportScriptProgress(text);
    _lock.lock();
}

bool SoundPlayer::initialize(void *window)
{
    if (_open)
        releaseAll();
    QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    while (device.isNull()) {
        Script *script = Script::current();
        if (script && script->isMonkeyMode())
            break;
        ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
        if (application)
            application->hideSplashWindow();
        // The full-screen run window (the window given) would cover the question: it steps
        // aside while it is asked.
        QWidget *runWindow = static_cast<QWidget *>(window);
        const bool hidden = runWindow && runWindow->isVisible();
        if (hidden)
            runWindow->hide();
        const int answer = messageBox(
            QStringLiteral("This test presents sound, but audio output is not enabled on this device. Try either "
                           "of the following:\n\n* Plug in headphones or speakers.\n* Enable an output device in "
                           "Windows Sound Settings.\n\nOnce you've enabled audio, press Retry to continue."),
            QStringLiteral("Audio output not found."), BoxWarning | BoxRetryCancel, runWindow);
        if (hidden)
            runWindow->show();
        if (application)
            application->showSplashWindow();
        if (answer != AnswerRetry)
            break;
        device = QAudioDeviceInfo::defaultOutputDevice();
    }
    if (device.isNull())
        return reportOutputError(kNoDriver, __LINE__);
    if (!device.isFormatSupported(outputFormat()))
        return reportOutputError(kBadFormat, __LINE__);
    if (!connectServer())
        return reportOutputError(kNoDriver, __LINE__);
    // A session of the program's own that could be muted does not exist here.
    qDebug().noquote() << QStringLiteral("unmuteDevice(%1) audioState=none IsSystemSoundsSession=0").arg(device.deviceName());
    if (!s_warmedUp) {
        // 10 ms of silence once per process: the first real sound does not pay the start-up.
        _warmUpData = new QBuffer;
        static_cast<QBuffer *>(_warmUpData)->setData(QByteArray(1764, '\0'));
        _warmUpData->open(QIODevice::ReadOnly);
        _warmUp = new QAudioOutput(device, outputFormat());
        _warmUp->start(_warmUpData);
        if (_warmUp->error() == QAudio::OpenError || _warmUp->error() == QAudio::FatalError) {
            releaseAll();
            return reportOutputError(kGeneric, __LINE__);
        }
        s_warmedUp = true;
    }
    _open = true;
    return true;
}

bool SoundPlayer::isDecoded(const QString &name) const
{
    auto *self = const_cast<SoundPlayer *>(this);
    const std::lock_guard<std::recursive_mutex> guard(self->_lock);
    return _decoded.contains(name);
}

bool SoundPlayer::loadSound(const QString &name, const ErrorCallback &onError, bool wait)
{
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_decoded.contains(name))
        return true;
    ZTNetworkPendingPointer pending = _pending.value(name);
    if (!pending) {
        reportProgress(QStringLiteral("Buffering sound"));
        if (_decoded.contains(name))
            return true;
        const QUrl url = Path::toUrl(name);
        if (url.isLocalFile() || url.scheme().isEmpty()) {
            decodeSound(url.isLocalFile() ? url.toLocalFile() : name, name, false, onError, [](bool) {});
            return _decoded.contains(name);
        }
        ZTNetwork *network = ZTNetwork::create();
        // A name of our own making in the per-user folder: the URL's file name could name one
        // of the program's files, and equal names of different URLs would collide.
        const QString target = cacheFolder().filePath(
            QStringLiteral("download-%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QPointer<SoundPlayer> player(this);
        pending = network->downloadToFileAsync(
            QNetworkRequest(url), target,
            [player, name, onError, target](const QByteArray &, ZTNetworkPendingState::DoneFunctor done) {
                if (!player) {
                    QFile::remove(target);
                    done(false);
                    return;
                }
                player->decodeSound(target, name, true, onError, [player, name, target, done](bool ok) {
                    if (player) {
                        const std::lock_guard<std::recursive_mutex> guard(player->_lock);
                        player->_pending.remove(name);
                    }
                    QFile::remove(target);
                    done(ok);
                });
            },
            [player, name, onError, target](QNetworkReply *reply, const QString &errorText) {
                if (player) {
                    const std::lock_guard<std::recursive_mutex> guard(player->_lock);
                    player->_pending.remove(name);
                }
                if (ZTNetwork::isReportableError(reply) && onError)
                    onError(name, errorText);
                QFile::remove(target);
                reportScriptProgress(QStringLiteral("Finished buffering with error"));
            });
        if (!pending)
            return false;
        if (!pending->isFinished())
            _pending.insert(name, pending);
    }
    if (wait) {
        _lock.unlock();
        if (!pending->isFinished())
            pending->waitForFinished();
        _lock.lock();
        return _decoded.contains(name);
    }
    return _decoded.contains(name) || _pending.contains(name);
}

void SoundPlayer::decodeSound(const QString &path, const QString &name, bool asynchronous,
                              const ErrorCallback &onError, std::function<void(bool)> completion)
{
    reportScriptProgress(QStringLiteral("Started decoding sound"));
    const QString cachePath = nextCachePath();
    QPointer<SoundPlayer> player(this);
    auto *decoder = new SoundPlayerDecoder(onError, [player, name, onError, completion](SoundPlayerDecoder *d, bool ok) {
        if (player) {
            player->onDecodeFinished(d, ok, name, onError, completion);
            return;
        }
        qDebug().noquote() << QStringLiteral("Audio decode of ") + name + QStringLiteral(" finished after SoundPlayer destruction!");
        reportScriptProgress(ok ? QStringLiteral("Finished decoding") : QStringLiteral("Finished decoding with error"));
        completion(ok);
        d->release();
        d->deleteLater();
    });
    if (!decoder->open(path, name, cachePath, outputFormat(), asynchronous)) {
        decoder->release();
        decoder->deleteLater();
        completion(false);
        return;
    }
    if (!asynchronous)
        decoder->readAll();
}

void SoundPlayer::onDecodeFinished(SoundPlayerDecoder *decoder, bool success, const QString &name,
                                   const ErrorCallback &onError, const std::function<void(bool)> &completion)
{
    WavFile *cache = decoder->takeCacheFile();
    bool ok = success && cache;
    if (cache) {
        cache->close();
        if (ok && cache->dataSize() == 0) {
            deliverSoundFileError(onError, name, waveFileErrorText(QStringLiteral("Empty Audio File"), __LINE__, __FILE__));
            ok = false;
        } else if (ok && !cache->save()) {
            deliverSoundFileError(onError, name, waveFileErrorText(cache->errorString(), __LINE__, __FILE__));
            ok = false;
        }
    }
    if (ok) {
        const std::lock_guard<std::recursive_mutex> guard(_lock);
        delete _decoded.take(name);
        _decoded.insert(name, cache);
    } else {
        delete cache;
    }
    reportScriptProgress(ok ? QStringLiteral("Finished decoding") : QStringLiteral("Finished decoding with error"));
    completion(ok);
    decoder->release();
    decoder->deleteLater();
}

bool SoundPlayer::preload(const QString &name, const ErrorCallback &onError)
{
    return loadSound(name, onError, false);
}

bool SoundPlayer::createSound(unsigned &id, const QString &name, const ErrorCallback &onError, int volume, int pan,
                              bool loop)
{
    if (!loadSound(name, onError, true))
        return false;
    WavFile *cache = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> guard(_lock);
        cache = _decoded.value(name);
    }
    if (!cache || !cache->map(onError))
        return false;
    if (volume < -10000 || volume > 0)
        raiseError2(ErrInvalidPropertyValue, QString::number(volume), QStringLiteral("volume"));
    // Past the ends the level stays at the end: below -10000 is silent, not full.
    volume = std::clamp(volume, -10000, 0);
    // A pan outside its range is not applied: the sound stays centred, without a word.
    if (pan < -10000 || pan > 10000)
        pan = 0;

    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull())
        return reportOutputError(kNoDriver, __LINE__);
    if (!device.isFormatSupported(outputFormat()))
        return reportOutputError(kBadFormat, __LINE__);
    QByteArray samples = cache->buffer().mid(int(cache->dataOffset()), int(cache->dataSize()));
    samples.resize(samples.size() - samples.size() % 4);
    // The pan attenuates the other side.
    const double gain = gainOf(volume);
    applyGains(samples, gain * (pan > 0 ? gainOf(-pan) : 1.0), gain * (pan < 0 ? gainOf(pan) : 1.0));

    if (!connectServer())
        return reportOutputError(kNoDriver, __LINE__);

    auto *output = new Output;
    output->samples = samples;
    output->loop = loop;
    output->mainloop = _loop;
    pa_threaded_mainloop_lock(_loop);
    const pa_sample_spec spec = outputSpec();
    output->stream = pa_stream_new(_context, "Zentrel sound", &spec, nullptr);
    bool ok = output->stream != nullptr;
    if (ok) {
        // A stream the server fails or ends (also with the whole connection) stops playing.
        pa_stream_set_state_callback(
            output->stream,
            [](pa_stream *stream, void *out) {
                auto *self = static_cast<Output *>(out);
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
                    self->failed = true;
                    self->playing = false;
                }
                signalLoop(self->mainloop);
            },
            output);
        pa_stream_set_write_callback(
            output->stream,
            [](pa_stream *, size_t bytes, void *out) {
                auto *self = static_cast<Output *>(out);
                self->asked = std::chrono::steady_clock::now();
                self->write(bytes, PA_SEEK_RELATIVE);
            },
            output);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(Output::outputSpecBytes(kQueueMs));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(Output::outputSpecBytes(kRefillMs));
        attr.fragsize = uint32_t(-1);
        ok = pa_stream_connect_playback(output->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
    }
    while (ok) {
        const pa_stream_state_t state = pa_stream_get_state(output->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(_loop);
    }
    pa_threaded_mainloop_unlock(_loop);
    if (!ok) {
        releaseOutput(output);
        return reportOutputError(kGeneric, __LINE__);
    }
    while (_outputs.contains(_nextId))
        ++_nextId;
    id = _nextId++;
    _outputs.insert(id, output);
    _loopFlags.insert(id, loop);
    return true;
}

bool SoundPlayer::releaseSound(unsigned id)
{
    Output *output = _outputs.take(id);
    if (!output)
        return false;
    releaseOutput(output);
    return true;
}

bool SoundPlayer::stop(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    pa_threaded_mainloop_lock(_loop);
    if (output->playing) {
        output->playing = false;
        // Silence over what is queued: the sound stops now, not a queue later.
        output->write(output->queueBytes(), PA_SEEK_RELATIVE_ON_READ);
    }
    pa_threaded_mainloop_unlock(_loop);
    _pendingMarks.remove(id);
    return true;
}

bool SoundPlayer::play(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    pa_threaded_mainloop_lock(_loop);
    const bool ready = !output->failed && pa_stream_get_state(output->stream) == PA_STREAM_READY;
    if (ready) {
        output->loop = _loopFlags.value(id);
        output->playing = !output->samples.isEmpty();
        output->asked = std::chrono::steady_clock::now();
        // The samples go over the silence still queued, from the server's read point on.
        if (output->playing)
            output->write(output->queueBytes(), PA_SEEK_RELATIVE_ON_READ);
    }
    pa_threaded_mainloop_unlock(_loop);
    // Refused, the sound no longer counts as staged: it will not play.
    _pendingMarks.remove(id);
    if (!ready)
        return reportStreamFailure(output);
    return true;
}

bool SoundPlayer::reportStreamFailure(Output *output)
{
    if (output->reported)
        return false;
    output->reported = true;
    return reportOutputError(kGeneric, __LINE__);
}

bool SoundPlayer::isPlaying(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    pa_threaded_mainloop_lock(_loop);
    bool failed = output->failed;
    if (output->playing && std::chrono::steady_clock::now() - output->asked > kStalledStream) {
        // Silence over what is queued: a server that takes the stream again does not play the
        // rest of the sound later.
        output->playing = false;
        output->write(output->queueBytes(), PA_SEEK_RELATIVE_ON_READ);
        failed = true;
    }
    const bool playing = output->playing;
    pa_threaded_mainloop_unlock(_loop);
    if (!failed)
        return playing || _pendingMarks.value(id);
    // A staged sound of a failed stream will not start either.
    _pendingMarks.remove(id);
    reportStreamFailure(output);
    return false;
}

bool SoundPlayer::setLooping(unsigned id, bool loop)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    _loopFlags.insert(id, loop);
    pa_threaded_mainloop_lock(_loop);
    output->loop = loop;
    pa_threaded_mainloop_unlock(_loop);
    return true;
}

bool SoundPlayer::setPending(unsigned id)
{
    if (!_outputs.contains(id))
        return false;
    _pendingMarks.insert(id, true);
    return true;
}

QByteArray SoundPlayer::bufferData(unsigned id) const
{
    const Output *output = _outputs.value(id);
    return output ? output->samples : QByteArray();
}

} // namespace zentrel
