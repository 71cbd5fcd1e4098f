/*
 * Builds a square-wave tone in memory and plays it through the default audio output. openOutput()
 * settles the sample format, makeTone() fills a buffer with samples in that format, and play()
 * hands the buffer to the output. makeTone() opens the output itself but play() does not, so
 * makeTone() has to succeed first. The output reads from the buffer while it plays, so it is
 * stopped before the buffer is replaced, reopened or deleted.
 */
#include "media/BeepGenerator.h"

#include "media/SystemBeepBase.h"
#include "script/Util.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QBuffer>
#include <QDebug>
#include <QtEndian>

#include <cmath>

namespace zentrel {

namespace {

// Milliseconds, ten minutes: at 44100 Hz mono 8-bit that is 26460000 bytes, which still fits the
// int size of a QByteArray.
constexpr qint64 kLongestTone = 10 * 60 * 1000;

QAudioFormat beepFormat()
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleSize(8);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

// PulseAudio has no signed 8-bit samples: 8-bit unsigned and 16-bit signed little-endian are
// written as well; the text names what is refused.
QString refusal(const QAudioFormat &format)
{
    // An empty text means that squareWave() can write the format. Byte order is tested just for
    // 16-bit samples, as an 8-bit one is a single byte.
    if (format.sampleSize() != 8 && format.sampleSize() != 16)
        return QStringLiteral("System Beep format not supported! Wrong sample size");
    if (format.sampleSize() == 16 && format.sampleType() != QAudioFormat::SignedInt)
        return QStringLiteral("System Beep format not supported! Wrong int format");
    if (format.sampleSize() == 8 && format.sampleType() != QAudioFormat::SignedInt
        && format.sampleType() != QAudioFormat::UnSignedInt)
        return QStringLiteral("System Beep format not supported! Wrong int format");
    if (format.sampleSize() == 16 && format.byteOrder() != QAudioFormat::LittleEndian)
        return QStringLiteral("System Beep format not supported! Wrong byte order");
    return QString();
}

} // namespace

BeepGenerator::BeepGenerator(SystemBeepBase *owner) : _owner(owner), _format(beepFormat()) {}

BeepGenerator::~BeepGenerator()
{
    if (_output)
        _output->stop();
    delete _output;
    delete _buffer;
}

QByteArray BeepGenerator::squareWave(const QAudioFormat &format, double frequency, qint64 duration)
{
    // The negated comparison makes a NaN frequency end here too.
    if (duration <= 0 || !(frequency > 0.0) || format.sampleRate() <= 0)
        return QByteArray();
    if (duration > kLongestTone) {
        qWarning().noquote() << QStringLiteral("System beep of %1 ms cut to %2 ms").arg(duration).arg(kLongestTone);
        duration = kLongestTone;
    }
    const qint64 count = qint64(format.sampleRate()) * duration / 1000;
    const int channels = std::max(1, format.channelCount());
    const int bytesPerSample = format.sampleSize() / 8;
    QByteArray bytes(int(count * channels * bytesPerSample), Qt::Uninitialized);
    const double twoPi = 2.0 * M_PI;
    // The phase covered by one sample: 441 Hz at 44100 Hz gives 2 pi / 100, so a period is 100
    // samples, about half of them high.
    const double step = twoPi * frequency / format.sampleRate();
    double phase = twoPi;
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    for (qint64 i = 0; i < count; ++i) {
        const bool high = std::sin(phase) >= 0.0;
        for (int c = 0; c < channels; ++c) {
            // The levels match in loudness: 32512 is 127 * 256, and unsigned 8-bit samples centre
            // on 128, so 255 and 1 lie 127 to either side.
            if (bytesPerSample == 2) {
                qToLittleEndian<qint16>(high ? 32512 : -32512, out);
            } else if (format.sampleType() == QAudioFormat::UnSignedInt) {
                *out = high ? 255 : 1;
            } else {
                *out = uchar(high ? 127 : -127);
            }
            out += bytesPerSample;
        }
        phase += step;
        if (phase >= twoPi)
            phase -= twoPi;
    }
    return bytes;
}

bool BeepGenerator::openOutput()
{
    if (_output)
        return true;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    QAudioFormat format = beepFormat();
    if (!device.isNull() && !device.isFormatSupported(format)) {
        format = device.nearestFormat(format);
        const QString text = refusal(format);
        if (!text.isEmpty())
            return reportSourceError(text, __LINE__, __FILE__);
    }
    _output = new QAudioOutput(device, format);
    if (_output->error() != QAudio::NoError) {
        delete _output;
        // Cleared so that the next call tries again instead of taking a failed output as open.
        _output = nullptr;
        return reportSourceError(QStringLiteral("Failed to create audio output device"), __LINE__, __FILE__);
    }
    _format = _output->format();
    return true;
}

bool BeepGenerator::makeTone(float frequency, qint64 duration)
{
    if (!openOutput())
        return false;
    // The format cannot change while the output stays open, so the same frequency and duration
    // mean the same samples.
    if (_buffer && frequency == _frequency && duration == _duration)
        return true;
    _output->stop();
    _output->reset();
    if (_buffer)
        _buffer->deleteLater();
    _frequency = frequency;
    _duration = duration;
    _tone = squareWave(_format, frequency, duration);
    _buffer = new QBuffer;
    // QBuffer ignores setData() while it is open, so the data goes in first.
    _buffer->setData(_tone);
    _buffer->open(QIODevice::ReadOnly);
    ++_toneCount;
    return true;
}

bool BeepGenerator::play()
{
    if (!_output)
        return reportSourceError(QStringLiteral("Attempting to start system beep without an audio output device!"),
                                 __LINE__, __FILE__);
    if (!_buffer)
        return reportSourceError(QStringLiteral("Attempting to start system beep without an audio buffer!"),
                                 __LINE__, __FILE__);
    _output->stop();
    // Closing and reopening puts the read position back to 0; without it a second play() would go
    // on from where the last one ended.
    _buffer->close();
    if (!_buffer->open(QIODevice::ReadOnly))
        return reportSourceError(_buffer->errorString(), __LINE__, __FILE__);
    _output->start(_buffer);
    if (_output->error() == QAudio::OpenError || _output->error() == QAudio::FatalError)
        return reportSourceError(QStringLiteral("Failed to start system beep. Error: %1").arg(int(_output->error())),
                                 __LINE__, __FILE__);
    return true;
}

void BeepGenerator::stop()
{
    if (_output)
        _output->stop();
}

} // namespace zentrel
