// The process-wide response collector (g_input): takes the one response of the running trial,
// names it by the trial's input device, times it from the event's own stamp and judges it
// through the trial.
#pragma once

#include "app/PrecisionTimer.h"
#include "script/ScriptSupport.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <limits>
#include <memory>
#include <mutex>

class QEvent;

namespace zentrel {

class Response;
class ResponseFeedback;
class SpeechEngine;
class VoiceKeyEngine;
class Trial;
class ZTEvent;

// Response modes by their keyword position; -1 is unset.
enum ResponseMode : int {
    RM_ANYKEY = 0,
    RM_ANYRESPONSE = 1,
    RM_CORRECT = 2,
    RM_FREE = 3,
    RM_NORESPONSE = 4,
    RM_TIMEOUT = 5,
    RM_WINDOW = 6,
};

// The latency of an event stamped at stamp on the 32-bit event clock, counted from start: the
// difference modulo 2^32, and 0 when the stamp lies before start (a difference of 2^31 or more).
qint64 eventClockLatency(quint32 stamp, quint32 start);

class Input
{
public:
    // The constructor makes the object g_input; the destructor clears it.
    Input();
    virtual void reset();
    virtual void recordAudit();
    virtual ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    static Input *instance();

    // ---- One trial's collection ----
    // Binds the trial; false for null or when the on-screen buttons cannot be set up.
    bool prepare(Trial *trial);
    // 1 active, 0 a device failed to start.
    int activate();
    // One step of the frame loop, waiting at most waitMs; true when the response is taken.
    bool poll(double waitMs);
    // Waits in the manner of the response mode; the held response event (may be null).
    QEvent *waitForResponse();
    // True when the timeout has passed and the no-response result is set.
    bool checkTimeout();
    bool isTimedOut() const;
    // Timed out, and no input made within the limit waits still: a held-up GUI thread (a slow
    // flip, a loaded display server) may not have taken it yet. Delivers what is pending.
    bool isTimedOutWithNothingPending();
    // Whole ms since the start mark.
    qint64 elapsedMs() const;
    void getResult(qint64 &latency, qint64 &altLatency, bool &correct, bool &inWindow) const;
    void deactivate();

    // ---- Steps of the waits ----
    // The device kind's timed wait (the manager's waits); true when an event was taken or the
    // wait must end.
    bool waitForEvent(double waitMs);
    bool waitForEventBlocking();
    // A wait without bound: until an event, an abort or /stop.
    static constexpr double kUntilEnded = std::numeric_limits<double>::infinity();
    // Either of the two, by the wait.
    bool awaitEvent(double waitMs);
    // The response mode's one try at a response, waiting up to waitMs for an event and taking
    // it as the mode takes responses; true when the response is taken. Both poll and
    // waitForResponse go through it.
    bool takeResponse(double waitMs);
    // After a try without a response in waitForResponse: true when the wait ends all the same
    // (an abort, the time limit), with the result it ends on.
    bool endWithoutResponse(int mode, bool hasTimeout);
    bool needsResponse() const;
    void takeLatency();
    void updateResponseText();
    // Keeps a valid response, else reverts to the last valid one; true when accepted.
    bool acceptIfValid();
    bool checkStopConditions();
    bool pollCorrect(double waitMs);
    bool pollWindow(double waitMs);
    void showErrorFeedback();

    // ---- Automatic responder ----
    bool doMonkeyResponse();
    void doMonkeyResponseIfDue(qint64 ms);
    // Cancels and joins the responder's response thread, when one exists.
    void cancelMonkeyResponse();

    // ---- Feeds of the input device manager ----
    void onMouseEvent(QEvent *event);
    void onEyeSample(const ZTEvent *event);
    // The abort text becomes the response.
    virtual void setAbortResponse();
    void clearPendingInput();

    // ---- Devices of the run ----
    // Ends any response collection and stops the devices.
    virtual void stopDevices();
    // Makes and initialises the speech recogniser; false when it cannot.
    virtual bool createSpeechEngine();
    virtual void createVoiceKey();
    SpeechEngine *speechEngine() const { return _speechEngine.get(); }
    VoiceKeyEngine *voiceKey() const { return _voiceKey.get(); }

    // ---- State ----
    Trial *trial() const { return _trial; }
    Response *responseSettings() const { return _responseSettings; }
    const InputDeviceRef &device() const { return _device; }
    QEvent *responseEvent() const { return _responseEvent.get(); }
    std::unique_ptr<QEvent> &responseEventSlot() { return _responseEvent; }
    QString response() const { return _response; }
    QString responseText() const { return _responseText; }
    qint64 latency() const { return _latency; }
    qint64 altLatency() const { return _altLatency; }
    qint64 dropLatency() const { return _dropLatency; }
    bool isCorrect() const { return _correct; }
    bool isInWindow() const { return _inWindow; }
    bool isActive() const { return _active; }
    // The run-loop wait mode in which the device's responses are queued; -1 when the device
    // reads its input elsewhere (ports, joystick) or takes it as a stream (the eye tracker).
    int queueMode() const;
    bool isStopRequested() const { return _stopRequested; }
    void setStopRequested(bool on) { _stopRequested = on; }
    bool hasMonkeyFailed() const { return _monkeyFailed; }
    qint64 timeout() const { return _timeout; }
    qint64 windowStart() const { return _windowStart; }
    qint64 windowEnd() const { return _windowEnd; }
    qint64 hitDuration() const { return _hitDuration; }
    int windowPhase() const { return _windowPhase; }
    quint32 startEventTime() const { return _startEventTime; }
    QString auditText() const { return _auditText; }
    std::recursive_mutex &lock() { return _lock; }

private:
    // The device's own wait, without the responder's bookkeeping.
    bool pollDevice(double waitMs);
    int responseMode() const;
    bool isAborted() const;
    void setCorrectFromTrial();
    void takeTimeoutResult();
    void afterTakenResponse();
    void hideShownFeedback();
    void clearResult();
    // The name of the valid set's stimulus under a mouse event, else none.
    QString stimulusUnderEvent(const QEvent *event, const QString &none) const;
    // "mouse": names by the valid set's value kind.
    QString mouseResponse(const QEvent *event) const;

    std::unique_ptr<QEvent> _responseEvent;
    QString _response;
    QString _responseText;
    QString _savedResponse;
    QString _savedResponseText;
    // Its holders pump events and come back through the event filter on the same thread.
    std::recursive_mutex _lock;
    int _windowPhase = 0;
    PrecisionTimer _startMark;
    quint32 _startEventTime = 0;
    Response *_responseSettings = nullptr;  // not owned
    bool _correct = false;
    qint64 _latency = 0;
    qint64 _savedLatency = 0;
    qint64 _altLatency = 0;
    qint64 _savedAltLatency = 0;
    qint64 _dropLatency = 0;
    qint64 _dragStart = 0;
    bool _inWindow = false;
    Trial *_trial = nullptr;  // not owned
    bool _firstAttempt = true;
    InputDeviceRef _device;
    qint64 _timeout;
    qint64 _windowEnd = 0;
    qint64 _windowStart = 0;
    qint64 _hitDuration = 0;
    bool _active = false;
    QString _auditText;
    bool _leftArmed = false;
    QPoint _pressPoint;
    qint64 _monkeyCueTime = 0;
    QList<ResponseFeedback *> _shownResponseFeedback;  // not owned
    QList<ResponseFeedback *> _shownErrorFeedback;     // not owned
    bool _monkeyFailed = false;
    bool _stopRequested = false;
    // Owned; made when a script that uses them prepares its run.
    std::unique_ptr<SpeechEngine> _speechEngine;
    std::unique_ptr<VoiceKeyEngine> _voiceKey;
};

extern Input *g_input;

} // namespace zentrel
