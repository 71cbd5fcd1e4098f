// Words spoken by espeak-ng, as 16 kHz mono 16-bit samples (espeak-ng speaks at 22050 Hz; the
// rate is changed by linear steps, enough for a detector and a recogniser).
#pragma once

#include "media/WavFile.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>

namespace spokenwords {

inline bool haveEspeak() { return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty(); }

// Empty when espeak-ng is missing or fails.
inline QByteArray spoken16k(const QString &text, const QDir &dir)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return QByteArray();
    const QString wav = dir.filePath(QStringLiteral("spoken.wav"));
    if (QProcess::execute(espeak, {QStringLiteral("-w"), wav, text}) != 0)
        return QByteArray();
    zentrel::WavFile word;
    if (!word.openRead(wav) || word.format().channelCount() != 1 || word.format().sampleSize() != 16)
        return QByteArray();
    const QByteArray source = word.buffer().mid(int(word.dataOffset()));
    const int count = source.size() / 2;
    const double step = word.format().sampleRate() / 16000.0;
    QByteArray out;
    for (double at = 0; at + 1 < count; at += step) {
        const int i = int(at);
        const double a = qFromLittleEndian<qint16>(source.constData() + 2 * i);
        const double b = qFromLittleEndian<qint16>(source.constData() + 2 * i + 2);
        char s[2];
        qToLittleEndian(qint16(std::lround(a + (b - a) * (at - i))), s);
        out.append(s, 2);
    }
    return out;
}

inline QByteArray silence16k(int ms) { return QByteArray(ms * 32, '\0'); }

} // namespace spokenwords
