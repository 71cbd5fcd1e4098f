// Writes small WAV fixtures: sine tones and silence in the PCM formats a test names, and raw
// 16-bit sample blocks for the voice key and the recogniser.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace tonewriter {

struct Tone {
    int rate = 44100;
    int channels = 2;
    int bits = 16;           // 8 (unsigned) or 16 (signed)
    double frequency = 440;  // 0 gives silence
    double seconds = 1;
    double amplitude = 0.5;  // of full scale
};

// Interleaved PCM samples of the tone, every channel alike.
inline QByteArray tonePcm(const Tone &tone)
{
    const qint64 frames = qint64(std::llround(tone.rate * tone.seconds));
    QByteArray out;
    out.reserve(int(frames * tone.channels * tone.bits / 8));
    for (qint64 i = 0; i < frames; ++i) {
        const double v = tone.frequency > 0 ? tone.amplitude * std::sin(2 * M_PI * tone.frequency * double(i) / tone.rate) : 0;
        for (int c = 0; c < tone.channels; ++c) {
            if (tone.bits == 8) {
                out.append(char(quint8(std::lround(128 + v * 127))));
            } else {
                char s[2];
                qToLittleEndian(qint16(std::lround(v * 32767)), s);
                out.append(s, 2);
            }
        }
    }
    return out;
}

// A canonical 44-byte header before the samples.
inline QByteArray wavBytes(int rate, int channels, int bits, const QByteArray &pcm)
{
    QByteArray h(44, '\0');
    std::memcpy(h.data(), "RIFF", 4);
    qToLittleEndian(quint32(36 + pcm.size()), h.data() + 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian(quint32(16), h.data() + 16);
    qToLittleEndian(quint16(1), h.data() + 20);
    qToLittleEndian(quint16(channels), h.data() + 22);
    qToLittleEndian(quint32(rate), h.data() + 24);
    qToLittleEndian(quint32(rate * channels * bits / 8), h.data() + 28);
    qToLittleEndian(quint16(channels * bits / 8), h.data() + 32);
    qToLittleEndian(quint16(bits), h.data() + 34);
    std::memcpy(h.data() + 36, "data", 4);
    qToLittleEndian(quint32(pcm.size()), h.data() + 40);
    return h + pcm;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool writeTone(const QString &path, const Tone &tone)
{
    return writeFile(path, wavBytes(tone.rate, tone.channels, tone.bits, tonePcm(tone)));
}

// 16-bit little-endian samples as bytes.
inline QByteArray samples16(const QVector<qint16> &samples)
{
    QByteArray out(samples.size() * 2, '\0');
    for (int i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], out.data() + 2 * i);
    return out;
}

// The root mean square of one channel of interleaved 16-bit samples, in full-scale units.
inline double channelRms(const QByteArray &pcm, int channels, int channel)
{
    const int frames = pcm.size() / (2 * channels);
    if (frames == 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * (i * channels + channel)) / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / frames);
}

} // namespace tonewriter
