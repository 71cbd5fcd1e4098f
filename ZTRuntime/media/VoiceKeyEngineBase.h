// What every voice key has: the record flag, the onset latency, the frames counted since the
// start, the recording's path, the listening state and the voice-activity detector.
#pragma once

#include "platform/WebRtcVad.h"

#include <QString>

#include <limits>

namespace zentrel {

class PrecisionTimer;

class VoiceKeyEngineBase
{
public:
    // States: 0 waiting for quiet, 1 listening, 2 voice, 3 trailing quiet, 4 stopped.
    enum State { WaitingForQuiet = 0, Listening = 1, Voice = 2, TrailingQuiet = 3, Stopped = 4 };

    VoiceKeyEngineBase() = default;
    virtual ~VoiceKeyEngineBase();
    VoiceKeyEngineBase(const VoiceKeyEngineBase &) = delete;
    VoiceKeyEngineBase &operator=(const VoiceKeyEngineBase &) = delete;

    // Starts listening for one response; true when listening (or, in monkey mode, stopped).
    virtual bool start(bool record) = 0;
    // The response window closed; false.
    virtual bool deactivate() = 0;
    // The trial's input ends: waits for a running recording until the deadline (ms on timer,
    // kNoDeadline for none) less 15 ms or an abort.
    virtual bool stop(const PrecisionTimer &timer, qint64 deadline) = 0;
    virtual void pauseInput() = 0;
    // Detections not yet taken are forgotten.
    virtual bool discardPendingMessages() { return true; }

    static constexpr qint64 kNoDeadline = std::numeric_limits<qint64>::min();

    qint64 latency() const { return _latency; }
    qint64 sampleCount() const { return _sampleCount; }
    int state() const { return _state; }
    bool isTriggered() const { return _state > Listening; }
    bool isRecording() const { return _record; }
    QString recordingPath() const { return _recordingPath; }

protected:
    // Creates the detector once and initialises it; false (detector freed) when that fails.
    bool createVad();
    // The onset at the frames counted so far: the smaller of the collector's elapsed ms and the
    // audio's own time.
    void recordOnset(qint64 bytesPerSecond, int bytesPerSample);

    bool _record = false;
    qint64 _latency = 0;
    qint64 _sampleCount = 0;
    QString _recordingPath;
    int _state = Stopped;
    VadInst *_vad = nullptr;
};

} // namespace zentrel
