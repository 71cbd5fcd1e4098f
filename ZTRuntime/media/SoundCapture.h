// Records the default microphone into WAV files while an event asks for sound capture:
// 16 kHz mono 16-bit when the device has it, held in memory, then saved beside the data
// (desktop) or queued for upload (web modes) as a "soundcaptures" media file. The input is
// opened by the probe at the run's start and runs on, its audio dropped between recordings:
// a fresh input can take the sound server a second or more to feed, which a recording
// started on it would lose.
#pragma once

#include "graphics/SoundCaptureBase.h"
#include "data/ZTDataFile.h"

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <QElapsedTimer>

class QAudioInput;

namespace zentrel {

class CaptureTap;
class WavFile;

class SoundCapture : public QObject, public SoundCaptureBase
{
    Q_OBJECT

public:
    SoundCapture();
    ~SoundCapture() override;

    // Probes the microphone: available once the input reports a running state.
    bool checkAvailability() override;
    bool record(Event *event) override;
    bool finish(Event *event) override;
    bool openInput();

    QAudioFormat captureFormat() const { return _format; }
    WavFile *recording() const { return _recording; }

    // Tests: the probe refuses without opening an input; the web modes' limit in ms.
    static void setProbeRefusedForTesting(bool refused);
    static void setWebLimitMsForTesting(qint64 ms);

private slots:
    void handleStateChanged(QAudio::State newState);
    void handleSizeLimitReached();

private:
    bool finishRecording();
    bool startInput();
    void dropInput();
    // Pumps events until the input has delivered its first bytes: a recording starts on a live
    // source. False when none came in time or the script is aborted.
    bool waitForLiveInput();
    // Pumps events until the recording holds the audio of the time since it started, so that
    // its end is not lost in the input's buffers.
    void waitForRecordedSpan();

    QAudioFormat _format;
    QAudioInput *_input = nullptr;
    CaptureTap *_tap = nullptr;  // what the input writes into; owned
    QElapsedTimer _recordingTimer;
    QByteArray _bytes;
    WavFile *_recording = nullptr;
    ZTDataFilePointer _dataFile;
    int _error = 0;
    bool _probing = false;
    bool _limitHandled = false;
    bool _writeFailed = false;
};

} // namespace zentrel
