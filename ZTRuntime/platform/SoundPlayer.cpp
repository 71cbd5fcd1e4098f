#include "platform/SoundPlayer.h"

#include "Notification.h"
#include "Path.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace zentrel {

namespace {

SoundPlayer *s_player = nullptr;

// Plays the bytes once, or round and round while looping.
class PcmSource : public QIODevice
{
public:
    PcmSource(const QByteArray &data, bool loop, QObject *parent) : QIODevice(parent), _data(data), _loop(loop)
    {
        open(QIODevice::ReadOnly);
    }
    void rewind() { _position = 0; }
    bool atDataEnd() const { return !_loop && _position >= _data.size(); }
    void setLoop(bool loop) { _loop = loop; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return (_loop && !_data.isEmpty() ? qint64(1) << 30 : _data.size() - _position) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *out, qint64 size) override
    {
        qint64 done = 0;
        while (done < size && !_data.isEmpty()) {
            if (_position >= _data.size()) {
                if (!_loop)
                    break;
                _position = 0;
            }
            const qint64 n = std::min<qint64>(size - done, _data.size() - _position);
            std::copy_n(_data.constData() + _position, n, out + done);
            _position += n;
            done += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _data;
    qint64 _position = 0;
    bool _loop = false;
};

quint16 le16(const char *p) { return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p)); }
quint32 le32(const char *p) { return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p)); }

// PCM WAV (8-bit unsigned or 16-bit signed, one or two channels) as 16-bit stereo.
bool decodeWav(const QByteArray &bytes, int &sampleRate, QByteArray &samples, QString &error)
{
    const char *data = bytes.constData();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        error = QStringLiteral("Not a WAV file");
        return false;
    }
    int channels = 0, bits = 0;
    qint64 pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(int(pos), 4);
        const qint64 size = le32(data + pos + 4);
        const qint64 body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            int tag = le16(data + body);
            if (tag == 0xFFFE && size >= 40 && body + 26 <= bytes.size())
                tag = le16(data + body + 24);
            channels = le16(data + body + 2);
            sampleRate = int(le32(data + body + 4));
            bits = le16(data + body + 14);
            if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || sampleRate < 1000
                || sampleRate > 384000) {
                error = QStringLiteral("Unsupported WAV format (tag %1, %2 channels, %3 bits, %4 Hz)")
                            .arg(tag).arg(channels).arg(bits).arg(sampleRate);
                return false;
            }
        } else if (id == "data") {
            if (channels == 0) {
                error = QStringLiteral("WAV data before its format");
                return false;
            }
            const qint64 available = std::min<qint64>(size, bytes.size() - body);
            const int frameBytes = channels * bits / 8;
            const qint64 frames = available / frameBytes;
            samples.resize(int(frames * 4));
            auto *out = reinterpret_cast<qint16 *>(samples.data());
            const auto *in = reinterpret_cast<const uchar *>(data + body);
            for (qint64 f = 0; f < frames; ++f) {
                for (int c = 0; c < 2; ++c) {
                    const int source = std::min(c, channels - 1);
                    const uchar *s = in + f * frameBytes + source * bits / 8;
                    const qint16 v = bits == 8 ? qint16((int(*s) - 128) << 8) : qFromLittleEndian<qint16>(s);
                    out[f * 2 + c] = v;
                }
            }
            return true;
        }
        pos = body + size + (size & 1);
    }
    error = QStringLiteral("WAV file without data");
    return false;
}

} // namespace

SoundPlayer::SoundPlayer() = default;

SoundPlayer *SoundPlayer::instance()
{
    if (!s_player)
        s_player = new SoundPlayer;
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
    for (Output &output : _outputs)
        destroyOutput(output);
    if (s_player == this)
        s_player = nullptr;
}

bool SoundPlayer::initialize(void *window)
{
    Q_UNUSED(window)
    return true;
}

bool SoundPlayer::loadSound(const QString &name, const ErrorCallback &onError)
{
    if (_decoded.contains(name))
        return true;
    QByteArray bytes;
    QString error;
    if (Path::isLocalPath(name)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            error = QStringLiteral("Failed to read '%1'! Error: %2").arg(name, file.errorString());
        else
            bytes = file.readAll();
    } else if (!Path::loadFile(bytes, name)) {
        error = QStringLiteral("Failed to download '%1'").arg(name);
    }
    Decoded decoded;
    if (error.isEmpty() && decodeWav(bytes, decoded.sampleRate, decoded.samples, error) && decoded.samples.isEmpty())
        error = QStringLiteral("Empty Audio File");
    if (!error.isEmpty()) {
        if (onError)
            onError(name, error);
        return false;
    }
    _decoded.insert(name, decoded);
    return true;
}

bool SoundPlayer::preload(const QString &name, const ErrorCallback &onError)
{
    loadSound(name, onError);
    return true;
}

bool SoundPlayer::createSound(unsigned &id, const QString &name, const ErrorCallback &onError, int volume, int pan,
                              bool loop)
{
    if (!loadSound(name, onError))
        return false;
    if (volume < -10000 || volume > 0)
        raiseError2(79, QString::number(volume), QStringLiteral("volume"));
    // Past the ends the level stays at the end: below -10000 is silent, not full.
    volume = std::clamp(volume, -10000, 0);
    pan = std::clamp(pan, -10000, 10000);

    const Decoded &decoded = _decoded.value(name);
    Output output;
    output.sampleRate = decoded.sampleRate;
    output.loop = loop;
    output.data = decoded.samples;
    if (pan != 0) {
        const double factor = std::pow(10.0, -std::abs(pan) / 2000.0);
        const int channel = pan > 0 ? 0 : 1;
        auto *samples = reinterpret_cast<qint16 *>(output.data.data());
        for (int i = channel; i < output.data.size() / 2; i += 2)
            samples[i] = qint16(std::lround(samples[i] * factor));
    }
    QAudioFormat format;
    format.setSampleRate(decoded.sampleRate);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    output.output = new QAudioOutput(QAudioDeviceInfo::defaultOutputDevice(), format);
    output.output->setVolume(std::pow(10.0, volume / 2000.0));
    output.buffer = new PcmSource(output.data, loop, nullptr);
    id = _nextId++;
    _outputs.insert(id, output);
    return true;
}

void SoundPlayer::destroyOutput(Output &output)
{
    if (output.output) {
        output.output->stop();
        delete output.output;
        output.output = nullptr;
    }
    delete output.buffer;
    output.buffer = nullptr;
}

bool SoundPlayer::releaseSound(unsigned id)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    destroyOutput(*it);
    _outputs.erase(it);
    return true;
}

bool SoundPlayer::stop(unsigned id)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    it->output->stop();
    it->pending = false;
    return true;
}

bool SoundPlayer::play(unsigned id)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    auto *source = static_cast<PcmSource *>(it->buffer);
    it->output->stop();
    source->setLoop(it->loop);
    source->rewind();
    it->output->start(source);
    if (it->output->error() == QAudio::OpenError || it->output->error() == QAudio::FatalError)
        return false;
    it->pending = false;
    return true;
}

bool SoundPlayer::isPlaying(unsigned id)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    if (it->pending)
        return true;
    const QAudio::State state = it->output->state();
    if (state == QAudio::ActiveState)
        return true;
    // Idle before the source ran dry is an underrun, not the end.
    return state == QAudio::IdleState && !static_cast<PcmSource *>(it->buffer)->atDataEnd();
}

bool SoundPlayer::setLooping(unsigned id, bool loop)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    it->loop = loop;
    static_cast<PcmSource *>(it->buffer)->setLoop(loop);
    return true;
}

bool SoundPlayer::setPending(unsigned id)
{
    auto it = _outputs.find(id);
    if (it == _outputs.end())
        return false;
    it->pending = true;
    return true;
}

QByteArray SoundPlayer::bufferData(unsigned id) const
{
    return _outputs.value(id).data;
}

} // namespace zentrel
