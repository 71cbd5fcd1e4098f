// The beep's square-wave tone and the audio output that plays it.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

class QAudioOutput;
class QBuffer;

namespace zentrel {

class SystemBeepBase;

class BeepGenerator : public QObject
{
    Q_OBJECT
public:
    explicit BeepGenerator(SystemBeepBase *owner);
    ~BeepGenerator() override;

    // The tone for the frequency (Hz) and duration (ms); the buffer is kept while both stay.
    bool makeTone(float frequency, qint64 duration);
    bool openOutput();
    bool play();
    void stop();

    // The format the output plays; 44100 Hz mono 8-bit until an output is open.
    QAudioFormat format() const { return _format; }
    // The samples of the current tone in that format.
    QByteArray tone() const { return _tone; }
    // Times makeTone wrote a new tone.
    int toneCount() const { return _toneCount; }

    // Square-wave samples: the phase starts at 2 pi, so the first one is low. Durations above ten
    // minutes are cut there (logged); a duration or frequency of 0 or less gives no samples.
    static QByteArray squareWave(const QAudioFormat &format, double frequency, qint64 duration);

private:
    SystemBeepBase *_owner;  // not owned
    QAudioOutput *_output = nullptr;  // owned
    QBuffer *_buffer = nullptr;       // owned
    QAudioFormat _format;
    QByteArray _tone;
    float _frequency = -1.0f;
    qint64 _duration = -1;
    int _toneCount = 0;
};

} // namespace zentrel
