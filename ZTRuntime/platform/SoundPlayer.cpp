#include "platform/SoundPlayer.h"

#include "Environment.h"
#include "Notification.h"
#include "Path.h"
#include "Script.h"
#include "ZTRuntimeApplication.h"
#include "platform/SoundPlayerDecoder.h"
#include "platform/WinUtil.h"
#include "qt/WavFile.h"
#include "qt/ZTNetwork.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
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

// Feeds an output: silence until started, then the samples from the current position; at the
// end of a sound that does not loop it is back to silence and the start.
class SoundFeed : public QIODevice
{
public:
    explicit SoundFeed(QByteArray samples) : _samples(std::move(samples)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (qint64(1) << 30) + QIODevice::bytesAvailable(); }
    void start() { _playing = !_samples.isEmpty(); }
    void stop() { _playing = false; }
    bool playing() const { return _playing; }
    void setLoop(bool loop) { _loop = loop; }
    const QByteArray &samples() const { return _samples; }

protected:
    qint64 readData(char *out, qint64 size) override
    {
        // Whole frames only, so that a switch never splits a sample.
        size -= size % 4;
        qint64 done = 0;
        while (_playing && done < size) {
            if (_position >= _samples.size()) {
                _position = 0;
                if (!_loop) {
                    _playing = false;
                    break;
                }
            }
            const qint64 n = std::min<qint64>(size - done, _samples.size() - _position);
            std::memcpy(out + done, _samples.constData() + _position, size_t(n));
            _position += n;
            done += n;
        }
        if (_playing && !_loop && _position >= _samples.size()) {
            _position = 0;
            _playing = false;
        }
        std::memset(out + done, 0, size_t(size - done));
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _samples;
    qint64 _position = 0;
    bool _playing = false;
    bool _loop = false;
};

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

// 20 ms: the feed's switch reaches the device within about one buffer.
constexpr int kBufferMs = 20;

} // namespace

struct SoundPlayer::Output {
    QAudioOutput *output = nullptr;
    SoundFeed *feed = nullptr;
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

void SoundPlayer::releaseAll()
{
    for (Output *output : qAsConst(_outputs)) {
        output->output->stop();
        delete output->output;
        delete output->feed;
        delete output;
    }
    _outputs.clear();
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
    Q_UNUSED(window)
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
        const int answer = messageBox(
            QStringLiteral("This test presents sound, but audio output is not enabled on this device. Try either "
                           "of the following:\n\n* Plug in headphones or speakers.\n* Enable an output device in "
                           "Windows Sound Settings.\n\nOnce you've enabled audio, press Retry to continue."),
            QStringLiteral("Audio output not found."), 0x202);
        if (application)
            application->showSplashWindow();
        if (answer != 3)
            break;
        device = QAudioDeviceInfo::defaultOutputDevice();
    }
    if (device.isNull())
        return reportOutputError(kNoDriver, __LINE__);
    if (!device.isFormatSupported(outputFormat()))
        return reportOutputError(kBadFormat, __LINE__);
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
        raiseError2(79, QString::number(volume), QStringLiteral("volume"));
    if (pan < -10000 || pan > 10000)
        raiseError2(79, QString::number(pan), QStringLiteral("pan"));
    // Past the ends the level stays at the end: below -10000 is silent, not full.
    volume = std::clamp(volume, -10000, 0);
    pan = std::clamp(pan, -10000, 10000);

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

    auto *output = new Output;
    output->feed = new SoundFeed(samples);
    output->feed->setLoop(loop);
    output->output = new QAudioOutput(device, outputFormat());
    output->output->setBufferSize(outputFormat().bytesForDuration(kBufferMs * 1000));
    output->output->setNotifyInterval(kBufferMs / 2);
    output->output->start(output->feed);
    if (output->output->state() == QAudio::StoppedState && output->output->error() != QAudio::NoError) {
        delete output->output;
        delete output->feed;
        delete output;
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
    output->output->stop();
    delete output->output;
    delete output->feed;
    delete output;
    return true;
}

bool SoundPlayer::stop(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    output->feed->stop();
    _pendingMarks.remove(id);
    return true;
}

bool SoundPlayer::play(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    if (output->output->state() == QAudio::StoppedState && output->output->error() != QAudio::NoError)
        return reportOutputError(kGeneric, __LINE__);
    output->feed->setLoop(_loopFlags.value(id));
    output->feed->start();
    _pendingMarks.remove(id);
    return true;
}

bool SoundPlayer::isPlaying(unsigned id)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    return output->feed->playing() || _pendingMarks.value(id);
}

bool SoundPlayer::setLooping(unsigned id, bool loop)
{
    Output *output = _outputs.value(id);
    if (!output)
        return false;
    _loopFlags.insert(id, loop);
    output->feed->setLoop(loop);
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
    return output ? output->feed->samples() : QByteArray();
}

QAudioOutput *SoundPlayer::output(unsigned id) const
{
    const Output *output = _outputs.value(id);
    return output ? output->output : nullptr;
}

} // namespace zentrel
