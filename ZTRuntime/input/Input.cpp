/*
 * Collects one trial's response at a time from whichever input device the trial names, and works
 * out its latency, its text, whether it is valid or correct, and whether it fell in the response
 * window. A trial passes through prepare(), activate(), then poll() or waitForResponse(), then
 * deactivate() and reset(); the steps share the trial, the device, the start mark and the event
 * last taken. A device poll stores an event, from which the latency and the text are derived
 * before validity and correctness are judged. In monkey runs an automatic responder is cued to
 * supply the answers. Pointer and gaze feeds run beside this and keep the script's mouse object
 * and the trial informed of the current position.
 */
#include "input/Input.h"

#include "data/DataManager.h"
#include "app/Environment.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "input/InputManager.h"
#include "questions/Likert.h"
#include "input/Joystick.h"
#include "flow/Monkey.h"
#include "input/Mouse.h"
#include "questions/OpenEnded.h"
#include "questions/Question.h"
#include "flow/Response.h"
#include "model/ResponseFeedback.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "questions/SliderTrial.h"
#include "input/SerialPort.h"
#include "stimuli/Stimulus.h"
#include "stimuli/Text.h"
#include "flow/Trial.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTEngineTables.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "app/ZTRunLoop.h"
#include "platform/ParallelPort.h"
#include "platform/SpeechEngine.h"
#include "app/RunWindow.h"
#include "input/SyntheticEvents.h"
#include "media/VoiceKeyEngine.h"

#include <QCursor>
#include <QDebug>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace zentrel {

// Points to the Input constructed last. The destructor clears it only while it still points to the
// object being destroyed, so destroying an older Input leaves a newer one registered.
Input *g_input = nullptr;

namespace {

// Milliseconds. Used by activate() when the window's hit duration is empty or evaluates to less
// than 1.
constexpr qint64 kDefaultHitDuration = 300;

EyeTrackerEngine *scriptEyeTracker()
{
    Script *script = Script::current();
    return script ? script->eyeTrackerElement() : nullptr;
}

// The event's own stamp on the event clock, 0 when it carries none.
quint32 eventStamp(const QEvent *event)
{
    if (!event)
        return 0;
    // The stamp is cut to 32 bits to match _startEventTime, so that their unsigned difference
    // stays right when the clock wraps.
    if (const auto *input = dynamic_cast<const QInputEvent *>(event))
        return quint32(input->timestamp());
    if (const auto *ztEvent = dynamic_cast<const ZTEvent *>(event))
        return ztEvent->timestamp();
    return 0;
}

bool isQuestionKind(int kind) { return kind == IN_LIKERT || kind == IN_OPENENDED || kind == IN_SLIDERTRIAL; }

bool isVoiceKind(int kind) { return kind == IN_VOICEKEY || kind == IN_VOICERECORD; }

bool isMonkeyRun()
{
    Script *script = Script::current();
    return script && script->isMonkeyMode();
}

qint64 scriptElapsedMs()
{
    Script *script = Script::current();
    return script ? script->elapsedMs() : 0;
}

Monkey *scriptMonkey()
{
    Script *script = Script::current();
    return script ? dynamic_cast<Monkey *>(script->monkeyElement()) : nullptr;
}

// Evaluates the feedback's stimulus expression afresh on each call. The result is null when there
// is no feedback or when the value is not a Stimulus, and callers skip such entries.
Stimulus *feedbackStimulus(ResponseFeedback *feedback)
{
    if (!feedback)
        return nullptr;
    ScriptValue value = const_cast<ScriptExpression &>(feedback->stimulus()).evaluate();
    return dynamic_cast<Stimulus *>(value.toElement());
}

// Animates, stages and starts the stimulus; false when there is none.
bool presentStimulus(Stimulus *stimulus)
{
    if (!stimulus)
        return false;
    stimulus->animateAt(scriptElapsedMs());
    stimulus->stage();
    stimulus->startOutput();
    return true;
}

// Having no display counts as success, so the response logic also runs where nothing is drawn.
bool flipDisplay()
{
    GraphicsBase *display = GraphicsBase::instance();
    return !display || display->flip(0);
}

} // namespace

// Milliseconds from start to stamp in unsigned 32-bit arithmetic. With start 1000, stamp 1350
// gives 350, while stamp 990 gives 4294967286, which is at least 2^31 and so becomes 0. A clock
// that wraps in between still works: start 4294967290 and stamp 4 give 10.
qint64 eventClockLatency(quint32 stamp, quint32 start)
{
    const quint32 difference = stamp - start;
    // A stamp before the start mark wraps to a difference of 2^31 or more.
    return difference >= 0x80000000u ? 0 : qint64(difference);
}

// The saved response begins as "0", but clearResult() and activate() empty it, so a trial that has
// been prepared starts from an empty saved response.
Input::Input() : _savedResponse(QStringLiteral("0")), _savedResponseText(QStringLiteral("0")), _timeout(kNoTime)
{
    g_input = this;
    _startMark.start();
}

Input::~Input()
{
    if (g_input == this)
        g_input = nullptr;
}

Input *Input::instance() { return g_input; }

// deactivate() returns at once when no collection is active, so the voice key and the speech
// engine are ended here separately, whatever the state of the trial.
void Input::stopDevices()
{
    deactivate();
    if (_voiceKey) {
        _voiceKey->suspend();
        _voiceKey->finishRecording();
    }
    if (_speechEngine)
        _speechEngine->deactivate();
}

// An engine that fails to initialize is dropped again. A non-null _speechEngine therefore means a
// recogniser that initialized, which the null checks elsewhere rely on, and a later call makes a
// fresh attempt.
bool Input::createSpeechEngine()
{
    if (_speechEngine)
        return true;
    _speechEngine = std::make_unique<SpeechEngine>();
    if (_speechEngine->initialize(true))
        return true;
    _speechEngine.reset();
    return false;
}

void Input::createVoiceKey()
{
    if (!_voiceKey)
        _voiceKey = std::make_unique<VoiceKeyEngine>();
}

// RM_ANYKEY is folded into RM_ANYRESPONSE here, so the switches on the mode need just one case for
// both. Without response settings the result is -1, which lands in their default branches.
int Input::responseMode() const
{
    if (!_responseSettings)
        return -1;
    const int mode = _responseSettings->mode();
    return mode == RM_ANYKEY ? RM_ANYRESPONSE : mode;
}

bool Input::isAborted() const { return isScriptAborted(); }

// ---- Preparation, activation, reset ----

bool Input::prepare(Trial *trial)
{
    // Binds the trial and copies its settings, device and time limit, which the later steps read
    // from the members. It must precede activate(), which returns 0 without response settings or a
    // trial. A false result means there was no trial or the response buttons could not be set up;
    // the tracker and the data streams are then not started.
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!trial)
        return false;
    _trial = trial;
    _responseSettings = trial->responseSettings();
    _device = trial->inputDevice();
    _timeout = trial->responseTimeLimit(true);
    clearResult();
    // Tells pollCorrect() that the next valid response is the one whose correctness is recorded.
    _firstAttempt = true;
    InputManager *manager = InputManager::instance();
    if (!manager || !manager->setupResponseButtons(_device._device, trial->validResponses(), nullptr))
        return false;
    if (EyeTrackerEngine *tracker = scriptEyeTracker(); tracker && (_device._device == IN_EYETRACKER || trial->hasDataStreams()))
        tracker->startRecording();
    trial->startDataStreams();
    return true;
}

// Opens the collection of responses. Returns 1 when it is open, also if it was open already, and 0
// when the settings, the trial or a required device are not available. _active is set only near
// the end, after the device has started.
int Input::activate()
{
    if (_active)
        return 1;
    _monkeyCueTime = 0;
    _monkeyFailed = false;
    if (!_responseSettings)
        return 0;
    // The window bounds and the hit duration are rounded to whole display frames, since the
    // stimuli that mark them can change only with a frame. An empty hit duration becomes 0, is
    // below 1, and so becomes 300 before rounding.
    if (responseMode() == RM_WINDOW) {
        ResponseWindow &window = _responseSettings->window();
        GraphicsBase *display = GraphicsBase::instance();
        auto round = [display](qint64 ms) { return display ? display->roundToFrames(ms) : ms; };
        _windowEnd = round(window.windowEnd());
        _windowStart = round(window.windowStart());
        qint64 hit = window.hitDuration.isEmpty() ? 0 : window.hitDuration.evaluate().toInteger();
        _hitDuration = round(hit < 1 ? kDefaultHitDuration : hit);
    }
    if (!_trial)
        return 0;
    // Input queued before the response window opens does not answer it.
    if (_trial->hasResponseDelay())
        clearPendingInput();
    else if (g_runLoop)
        g_runLoop->clearQueue();
    _trial->startSoundCapture();
    switch (_device._device) {
    case IN_JOYSTICK: {
        Script *script = Script::current();
        auto *joystick = script ? dynamic_cast<Joystick *>(script->joystickObject()) : nullptr;
        if (!joystick || !joystick->activate())
            return 0;
        break;
    }
    case IN_XID:
        // The pad's own timer supplies the latency in takeLatency(), so it has to be set to zero
        // for this trial.
        if (_device._port)
            _device._port->resetReactionTimer();
        break;
    case IN_LPTDATA: {
        ParallelPort *port = ParallelPort::instance();
        if (!port || !port->startDataInput(_device._number))
            return 0;
        break;
    }
    case IN_SPEECH:
        // Without a recogniser a trial that listens for speech cannot start.
        if (!_trial->speechResponses().isEmpty() && (!_speechEngine || !_speechEngine->activate()))
            return 0;
        break;
    case IN_VOICEKEY:
    case IN_VOICERECORD: {
        Script *script = Script::current();
        DataManager *data = script ? script->dataElement() : nullptr;
        if (!data || !_voiceKey)
            return 0;
        // Only a trial whose row is recorded keeps the answer.
        const bool record = _device._device == IN_VOICERECORD && data->isRecordingTrial(_trial);
        if (!_voiceKey->start(record))
            return 0;
        break;
    }
    default:
        break;
    }
    _response.clear();
    _responseText.clear();
    _savedResponse.clear();
    _savedResponseText.clear();
    // The limit is read again, although prepare() has read it, so the value used for the waits is
    // the one that holds as the response opens.
    _timeout = _trial->responseTimeLimit(true);
    // A question's widget is visible exactly while its responses are collected.
    if (isQuestionKind(_device._device)) {
        if (auto *question = dynamic_cast<Question *>(_trial))
            question->showWidget();
    }
    if (_device._device == IN_SPEECH && _speechEngine && !_trial->speechResponses().isEmpty())
        _speechEngine->markStart();
    // The start mark comes after every device has started, immediately before the first wait.
    // One reading for both marks: the thread can be held up between two readings, and stamped
    // latencies would then come out shorter than the stopwatch's.
    _startEventTime = quint32(eventTimeOf(_startMark.start()));
    // The phase is 0 before the window opens, 1 while it is open and 2 once it has ended.
    // pollWindow() moves it forward, never back.
    _windowPhase = 0;
    _active = true;
    // The responder's latency counts from here. Its later cue comes after the frame that opens
    // the response is shown, and here a flip blocks until then (seconds for a first frame on a
    // software rasteriser), so a trial's responder is cued as its response window opens.
    if (_device._device != IN_INSTRUCT && _device._device != IN_SURVEYPAGE)
        doMonkeyResponse();
    return 1;
}

// Ends the collection but keeps the trial, the device and the result, so getResult() still answers
// until reset(). Calling it again, or before activate() has succeeded, does nothing.
void Input::deactivate()
{
    if (!_active)
        return;
    cancelMonkeyResponse();
    _monkeyCueTime = 0;
    _monkeyFailed = false;
    EyeTrackerEngine *tracker = scriptEyeTracker();
    // A trial with data streams keeps the tracker recording past this point, and reset() stops it.
    // For other trials the recording ends with the response.
    if (tracker && tracker->isTrackerRecording() && _trial && !_trial->hasDataStreams())
        tracker->stopRecording();
    if (_trial)
        _trial->stopDataStreams();
    if (_device._device == IN_LPTDATA) {
        if (ParallelPort *port = ParallelPort::instance())
            port->stopDataInput(_device._number);
    }
    if (isQuestionKind(_device._device)) {
        if (auto *question = dynamic_cast<Question *>(_trial))
            question->hideWidget();
    }
    if (_device._device == IN_SPEECH && _speechEngine && _trial && !_trial->speechResponses().isEmpty())
        _speechEngine->deactivate();
    if (isVoiceKind(_device._device) && _voiceKey)
        _voiceKey->deactivate();
    _active = false;
}

void Input::reset()
{
    // Lets go of the trial. The device, the time limit and the trial pointer are cleared only
    // after the voice key, the tracker and the pending input have been dealt with, because those
    // steps still read them.
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    // A running recording ends here, within the trial's own time limit.
    if (isVoiceKind(_device._device) && _voiceKey)
        _voiceKey->stop(_startMark, _timeout);
    EyeTrackerEngine *tracker = scriptEyeTracker();
    if (tracker && tracker->isTrackerRecording() && _trial && _trial->hasDataStreams())
        tracker->stopRecording();
    if (_trial && _trial->hasResponseDelay())
        clearPendingInput();
    cancelMonkeyResponse();
    _trial = nullptr;
    _responseSettings = nullptr;
    _device = InputDeviceRef();
    _timeout = kNoTime;
    clearResult();
}

// Clears the current and the saved result together. Were a saved response left behind,
// acceptIfValid() would bring it back when the next trial's first response is invalid.
void Input::clearResult()
{
    _correct = false;
    _latency = _savedLatency = _altLatency = _savedAltLatency = _dropLatency = _dragStart = 0;
    _inWindow = false;
    _response.clear();
    _responseText.clear();
    _savedResponse.clear();
    _savedResponseText.clear();
    _stopRequested = false;
    _responseEvent.reset();
}

void Input::recordAudit()
{
    Script *script = Script::current();
    DataManager *data = script ? script->dataElement() : nullptr;
    if (!data || !data->recordsAudit())
        return;
    // Builds a line such as "input response 5230", where the number is the script's elapsed time
    // in milliseconds.
    _auditText = QStringLiteral("%1 %2 %3").arg(QStringLiteral("input"), QStringLiteral("response"),
                                                  QString::number(script->elapsedMs()));
    data->appendAuditLine(_auditText);
}

// ---- Timing ----

qint64 Input::elapsedMs() const { return _startMark.elapsedWholeMsecs(); }

// kNoTime means no limit, so such a trial never times out. The limit itself already counts as
// timed out: with 2000, an elapsed time of 2000 gives true.
bool Input::isTimedOut() const { return _timeout != kNoTime && elapsedMs() >= _timeout; }

// Keeps a response made in time from being lost to a late poll. With a limit of 2000, a key
// stamped 1990 ms after the start but still queued at 2005 makes this false, so the caller goes on
// to take the key. An event stamped at 2000 or later, or without a stamp, does not hold the
// timeout back.
bool Input::isTimedOutWithNothingPending()
{
    if (!isTimedOut())
        return false;
    const int mode = queueMode();
    if (mode == IN_NONE || !g_runLoop)
        return true;
    // Pending events must be delivered to the queue first, or the search below could miss a
    // response that has not reached it yet.
    ZTRunLoop::deliverPending();
    const quint32 start = _startEventTime;
    const qint64 limit = _timeout;
    return !g_runLoop->anyQueued([mode, start, limit](const QEvent *event) {
        const quint32 stamp = eventStamp(event);
        return ZTRunLoop::matchesWaitMode(event, mode) && stamp != 0 && eventClockLatency(stamp, start) < limit;
    });
}

// The wait mode under which this device's responses are looked for in the run loop's queue. Both
// voice devices share IN_VOICEKEY, the same mode pollDevice() uses for them; devices not listed
// yield -1.
int Input::queueMode() const
{
    switch (_device._device) {
    case IN_KEYBOARD:
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
    case IN_DRAGDROP:
    case IN_LIKERT:
    case IN_OPENENDED:
    case IN_SLIDERTRIAL:
    case IN_SPEECH:
    case IN_SURVEYITEM:
        return _device._device;
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        return IN_VOICEKEY;
    default:
        return -1;
    }
}

void Input::getResult(qint64 &latency, qint64 &altLatency, bool &correct, bool &inWindow) const
{
    latency = _latency;
    altLatency = _altLatency;
    correct = _correct;
    inWindow = _inWindow;
}

// Sets two latencies: _altLatency is the stopwatch at the moment of taking, and _latency is the
// best time the device offers. A key pressed 350 ms after the start but polled at 362 gives 350
// and 362. Call it while _responseEvent still holds the response, as the default case reads its
// stamp.
void Input::takeLatency()
{
    switch (_device._device) {
    case IN_INSTRUCT:
    case IN_SURVEYPAGE:
        return;
    case IN_SPEECH:
    case IN_VOICEKEY:
    case IN_VOICERECORD: {
        // The engines time the audio itself; in a monkey run they hear nothing and the
        // responder's time counts.
        _altLatency = elapsedMs();
        const bool monkey = isMonkeyRun();
        if (_device._device == IN_SPEECH)
            _latency = _speechEngine && !monkey ? _speechEngine->latency() : _altLatency;
        else
            _latency = _voiceKey && !monkey ? _voiceKey->latency() : _altLatency;
        break;
    }
    case IN_XID: {
        // The pad times its responses itself; the responder's have no pad time.
        Script *script = Script::current();
        _altLatency = elapsedMs();
        _latency = _device._port && !(script && script->isMonkeyMode()) ? _device._port->reactionTime() : _altLatency;
        break;
    }
    default: {
        _altLatency = elapsedMs();
        const quint32 stamp = eventStamp(_responseEvent.get());
        // An event without a stamp falls back to the stopwatch, so its latency includes the delay
        // until it was polled.
        _latency = stamp != 0 ? eventClockLatency(stamp, _startEventTime) : _altLatency;
        // Time from the start of the drag, which onMouseEvent() stored in _dragStart, to the
        // taking of the drop. Both are on the script's clock, not the response stopwatch.
        if (_device._device == IN_DRAGDROP)
            _dropLatency = scriptElapsedMs() - _dragStart;
        break;
    }
    }
    if (_trial)
        _trial->setLatencies(_latency, _altLatency, _dropLatency);
}

// Records the trial's time limit as the latency, not the moment the timeout was noticed. The event
// is dropped before the text is built, so most devices yield "0", while an open-ended question
// still yields the text it holds and a slider the value the user has moved it to.
void Input::takeTimeoutResult()
{
    const qint64 limit = _trial ? _trial->responseTimeLimit(false) : _timeout;
    _latency = _altLatency = limit;
    _responseEvent.reset();
    updateResponseText();
}

void Input::setCorrectFromTrial()
{
    // The abort text is no response of the trial's: an aborted trial is never correct.
    _correct = !isAborted() && _trial && _trial->isCorrectResponse(_responseEvent.get());
}

bool Input::checkTimeout()
{
    // No response awaited is taken at once with latency 0, however late the poll comes.
    if (responseMode() == RM_NORESPONSE || !isTimedOutWithNothingPending())
        return false;
    takeTimeoutResult();
    setCorrectFromTrial();
    return true;
}

// ---- Response text ----

void Input::updateResponseText()
{
    // An abort replaces the response with the script's abort text, whatever the device, and hands
    // it to the trial. This is why the scoring methods ask isAborted() before they judge the
    // response.
    if (isAborted()) {
        Script *script = Script::current();
        _response = _responseText = script ? script->abortRequestText() : QStringLiteral("0");
        if (_trial)
            _trial->setResponseText(_response, _responseText);
        return;
    }
    // "0" stands for no response and remains unless the device's case below finds something
    // better. _responseText is left empty so that it takes over _response at the end, unless a
    // case sets it itself, as the keyboard does.
    _response = QStringLiteral("0");
    _responseText.clear();
    QEvent *event = _responseEvent.get();
    const ZTEvent *ztEvent = ZTEvent::from(event);
    switch (_device._device) {
    case IN_COM:
    case IN_LPT:
    case IN_LPTDATA:
    case IN_VOICEKEY:
    case IN_XID:
        if (ztEvent)
            _response = QString::number(ztEvent->wParam());
        break;
    case IN_DRAGDROP:
        if (ztEvent && ztEvent->subType() == WM_DRAGDROP) {
            // The drop event carries the address of the target element as a number, so the element
            // has to stay alive until the event has been read.
            if (auto *target = reinterpret_cast<Element *>(quintptr(ztEvent->wParam())))
                _response = target->name();
        }
        else if (event)
            _response = stimulusUnderEvent(event, QStringLiteral("0"));
        break;
    case IN_EYETRACKER:
        // The stimulus looked at: the focus fixation, truncated to whole pixels, on the sample's monitor.
        if (const GazeSample *sample = ztEvent ? ztEvent->gazeSample() : nullptr) {
            ValidResponseValues *valid = _trial ? _trial->validResponses() : nullptr;
            QString name;
            const QPoint point(int(sample->fixations[4]), int(sample->fixations[5]));
            if (valid && valid->stimulusAtPoint(point, name, sample->extra))
                _response = name;
        }
        break;
    case IN_JOYSTICK:
        // The comparison is unsigned, so a negative number stored in wParam becomes huge and is
        // refused along with buttons past the last one.
        if (ztEvent && ztEvent->wParam() < quint64(kGamepadButtonCount))
            _response = joystickResponseName(int(ztEvent->wParam()));
        break;
    case IN_KEYBOARD:
        if (event && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            const auto *key = dynamic_cast<const QKeyEvent *>(event);
            if (key) {
                const int scanCode = keyEventToScanCode(key);
                // A release is marked with a leading minus in both the code and the name: scan
                // code 30 gives "30" when pressed and "-30" when released.
                const QString sign = key->type() == QEvent::KeyRelease ? QStringLiteral("-") : QString();
                _response = sign + QString::number(scanCode);
                _responseText = sign + recordedKeyName(scanCode, key->text().toUpper());
            }
        }
        break;
    case IN_MOUSE:
        if (event)
            _response = mouseResponse(event);
        break;
    case IN_MOUSEKEY:
        if (event)
            _response = mouseEventName(event);
        break;
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
        if (event)
            _response = stimulusUnderEvent(event, _response);
        break;
    case IN_SPEECH:
    case IN_VOICERECORD:
        if (ztEvent)
            _response = ztEvent->text();
        break;
    case IN_SURVEYITEM:
        _response.clear();
        break;
    case IN_OPENENDED:
        _response.clear();
        if (ztEvent)
            _response = ztEvent->text();
        else if (auto *question = dynamic_cast<OpenEnded *>(_trial))
            _response = question->responseText();
        break;
    case IN_LIKERT:
        if (auto *likert = dynamic_cast<Likert *>(_trial)) {
            // The index must lie within both the list of button values and the number of points.
            // With four values and five points, index 4 keeps the response at "0" instead of
            // reading past the list.
            if (ztEvent && ztEvent->wParam() < quint64(likert->buttonValues().size())
                && ztEvent->wParam() < quint64(likert->numPoints()))
                _response = likert->buttonValues().at(int(ztEvent->wParam()));
        }
        break;
    case IN_SLIDERTRIAL:
        if (auto *slider = dynamic_cast<SliderTrial *>(_trial)) {
            _response.clear();
            if (ztEvent) {
                // Taken as a signed number so that sliders whose range goes below zero work. A
                // value outside the range leaves the response empty.
                const qint64 v = qint64(ztEvent->wParam());
                if (v >= slider->minimumValue() && v <= slider->maximumValue())
                    _response = QString::number(v);
            } else if (slider->hasUserChangedValue()) {
                _response = QString::number(slider->sliderValue());
            }
        }
        break;
    default:
        break;
    }
    if (_responseText.isEmpty())
        _responseText = _response;
    if (_trial)
        _trial->setResponseText(_response, _responseText);
}

// Names the valid stimulus at the event's global position. The given fallback is returned when the
// event is not a mouse event, the trial has no valid responses or no stimulus lies there.
QString Input::stimulusUnderEvent(const QEvent *event, const QString &none) const
{
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    ValidResponseValues *valid = _trial ? _trial->validResponses() : nullptr;
    QString name;
    if (mouse && valid && valid->stimulusAtGlobalPoint(mouse->globalPos(), name))
        return name;
    return none;
}

// The kind of valid responses decides what a mouse event is called. Codes give the event's name,
// and stimuli give the stimulus under the pointer or "0". For other kinds a press or double click
// on a stimulus gives that stimulus, and everything else, releases included, gives the event's
// name.
QString Input::mouseResponse(const QEvent *event) const
{
    ValidResponseValues *valid = _trial ? _trial->validResponses() : nullptr;
    const int kind = valid ? valid->valueKind() : VK_NONE;
    if (!dynamic_cast<const QMouseEvent *>(event))
        return kind == VK_STIMULI ? QStringLiteral("0") : mouseEventName(event);
    if (kind == VK_CODES)
        return mouseEventName(event);
    if (kind == VK_STIMULI)
        return stimulusUnderEvent(event, QStringLiteral("0"));
    if (_trial && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const QString name = _trial->stimulusNameAtEvent(event);
        if (!name.isEmpty())
            return name;
    }
    return mouseEventName(event);
}

// ---- Validity ----

bool Input::acceptIfValid()
{
    // An accepted response becomes the saved one; a rejected one is replaced by the saved one, in
    // the trial as well, so an invalid key leaves no trace in the result. Aborts and stops are
    // accepted untested, since neither is an answer the trial could validate. Having no trial also
    // accepts, which is why the code below may use _trial unchecked.
    if (isAborted() || _stopRequested || !_trial || _trial->isValidResponse(_responseEvent.get())) {
        _savedLatency = _latency;
        _savedAltLatency = _altLatency;
        _savedResponse = _response;
        _savedResponseText = _responseText;
        return true;
    }
    _response = _savedResponse;
    _responseText = _savedResponseText;
    _trial->setResponseText(_response, _responseText);
    _latency = _savedLatency;
    _altLatency = _savedAltLatency;
    _trial->setLatencies(_latency, _altLatency, _dropLatency);
    return false;
}

// Ends the wait as a timeout would, with the limit as latency. _stopRequested then tells
// takeResponse() not to overwrite that result with the current time; the next pollDevice() clears
// it.
bool Input::checkStopConditions()
{
    if (!_trial || !_trial->shouldStop())
        return false;
    takeTimeoutResult();
    _stopRequested = true;
    return true;
}

// False when nothing could ever end the wait: no time limit, no valid or correct responses,
// neither as values nor as expressions, and a mode and device that do not accept just anything.
// poll() and waitForResponse() then return at once instead of waiting for ever.
bool Input::needsResponse() const
{
    if (!_trial || !_responseSettings)
        return true;
    const int type = _trial->type();
    if (type == IT_OPENENDED || type == IT_SURVEYPAGE)
        return true;
    const int mode = responseMode();
    if (mode == RM_NORESPONSE || mode == RM_ANYRESPONSE || _timeout != kNoTime)
        return true;
    const ValidResponseValues *valid = _trial->validResponses();
    const CorrectResponseValues *correct = _trial->correctResponses();
    return (valid && !valid->isEmpty()) || (correct && !correct->isEmpty()) || _trial->hasValidResponseExpressions()
        || _trial->hasCorrectResponseExpressions() || isVoiceKind(_device._device);
}

// ---- Waits ----

bool Input::waitForEvent(double waitMs)
{
    // In a monkey run the responder is told that its response has been taken.
    const bool taken = pollDevice(waitMs);
    if (taken && isMonkeyRun()) {
        if (Monkey *monkey = scriptMonkey())
            monkey->noteResponseTaken();
    }
    return taken;
}

// Makes one attempt to fetch an event from the trial's device into _responseEvent and reports
// whether one came. The previous event is released first, so a pointer returned by
// waitForResponse() is valid only until the next poll.
bool Input::pollDevice(double waitMs)
{
    InputManager *manager = InputManager::instance();
    if (!manager)
        return false;
    _stopRequested = false;
    _responseEvent.reset();
    const int kind = _device._device;
    switch (kind) {
    case IN_COM:
    case IN_XID:
        return manager->pollPortByte(_responseEvent, kind, _device._port);
    case IN_LPT:
    case IN_LPTDATA:
        return manager->pollParallelPort(_responseEvent, kind, _device._number, _trial ? _trial->inputMask() : 0);
    case IN_KEYBOARD:
        return manager->pollKeyEvent(_responseEvent, waitMs);
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
    case IN_DRAGDROP:
        return manager->pollMouseEvent(_responseEvent, kind, waitMs);
    case IN_INSTRUCT:
    case IN_SURVEYPAGE:
        return false;
    case IN_JOYSTICK:
        return manager->pollJoystick(_responseEvent, waitMs);
    case IN_EYETRACKER:
        return manager->pollSubType(_responseEvent, WM_EYEDATA, waitMs, kind);
    case IN_LIKERT:
        return manager->pollSubType(_responseEvent, WM_LIKERT, waitMs, kind);
    case IN_OPENENDED:
        return manager->pollSubType(_responseEvent, WM_OPENENDED, waitMs, kind);
    case IN_SLIDERTRIAL:
        return manager->pollSubType(_responseEvent, WM_SLIDERTRIAL, waitMs, kind);
    case IN_SPEECH:
        return manager->pollSubType(_responseEvent, WM_SPEECH, waitMs, kind);
    case IN_SURVEYITEM:
        return manager->pollSubType(_responseEvent, WM_SURVEYPAGE, waitMs, kind);
    case IN_VOICEKEY:
    case IN_VOICERECORD:
        // Recording trials are polled as IN_VOICEKEY too, in line with queueMode().
        return manager->pollSubType(_responseEvent, WM_ZT_VOICE, waitMs, IN_VOICEKEY);
    default:
        return manager->pumpEvents(waitMs);
    }
}

// An infinite wait goes to the blocking loop, which may return true without an event: after an
// abort, a stop condition, or when no event can come. Callers must therefore cope with a null
// _responseEvent.
bool Input::awaitEvent(double waitMs) { return std::isinf(waitMs) ? waitForEventBlocking() : waitForEvent(waitMs); }

bool Input::waitForEventBlocking()
{
    // Without an input manager no event can come: the wait ends rather than spin for ever.
    InputManager *manager = InputManager::instance();
    if (!manager)
        return true;
    const int kind = _device._device;
    if (kind == IN_INSTRUCT || kind == IN_SURVEYPAGE)
        return true;
    // Waiting in short steps lets an abort or a stop condition end a wait that has no limit of its
    // own. The event is tried first, so a response that has already arrived wins over both.
    for (;;) {
        if (waitForEvent(kBlockingStepMs))
            return true;
        if (isAborted())
            return true;
        if (checkStopConditions())
            return true;
    }
}

// Runs once the result is final, because the tracker is sent both the response and its
// correctness.
void Input::afterTakenResponse()
{
    recordAudit();
    if (EyeTrackerEngine *tracker = scriptEyeTracker())
        tracker->sendText(_response, _correct);
}

// One step of a collection driven by the caller; true means it is over. The timeout is tested
// before the device, and that test already lets queued responses made in time go first.
// RM_NORESPONSE skips it so that its latency stays 0 rather than becoming the limit.
bool Input::poll(double waitMs)
{
    if (!needsResponse())
        return true;
    if (responseMode() != RM_NORESPONSE && isTimedOutWithNothingPending()) {
        takeTimeoutResult();
        setCorrectFromTrial();
        afterTakenResponse();
        return true;
    }
    const bool taken = takeResponse(waitMs);
    if (taken)
        afterTakenResponse();
    return taken;
}

// Waits until the collection is over and returns the event that ended it, or null after a timeout
// or a stop. The event remains owned by this object.
QEvent *Input::waitForResponse()
{
    doMonkeyResponse();
    if (!needsResponse())
        return _responseEvent.get();
    const int mode = responseMode();
    const bool hasTimeout = _timeout != kNoTime;
    // Correct and window responses, and any others under a time limit, are tried in short steps
    // with the checks of their end between; the rest wait for the event that ends them.
    const bool stepped = mode == RM_CORRECT || mode == RM_WINDOW || (hasTimeout && mode != RM_NORESPONSE);
    while (!takeResponse(stepped ? kBlockingStepMs : kUntilEnded) && !endWithoutResponse(mode, hasTimeout)) {
    }
    afterTakenResponse();
    return _responseEvent.get();
}

// Tries for a response in the trial's mode; true means the collection is over, not that the answer
// was right. In each mode the latency and the text are set before correctness is judged.
bool Input::takeResponse(double waitMs)
{
    switch (responseMode()) {
    case RM_ANYRESPONSE:
        if (!awaitEvent(waitMs))
            return false;
        // A /stop that ended the wait has set the limit as the latency already. Any response is
        // taken: a validity test here would turn an invalid key into an empty response with
        // latency 0 although the wait ended on it.
        if (!_stopRequested) {
            takeLatency();
            updateResponseText();
        }
        setCorrectFromTrial();
        return true;
    case RM_CORRECT:
        return pollCorrect(waitMs);
    case RM_NORESPONSE:
        _responseEvent.reset();
        updateResponseText();
        _latency = _savedLatency = _altLatency = _savedAltLatency = _dropLatency = _dragStart = 0;
        _correct = false;
        // Nothing is awaited: a wait until the end is over at once.
        ZTRunLoop::wait(std::isinf(waitMs) ? 0 : waitMs, IN_NONE);
        return true;
    case RM_WINDOW:
        return pollWindow(waitMs);
    default:
        if (!awaitEvent(waitMs))
            return false;
        // In the remaining modes an invalid response yields false, so waitForResponse() simply
        // waits again and the start mark keeps running.
        if (!_stopRequested) {
            takeLatency();
            updateResponseText();
            if (!acceptIfValid())
                return false;
        }
        setCorrectFromTrial();
        return true;
    }
}

// Asked after takeResponse() came back empty: has the time run out, or in the stepped modes an
// abort come, so that the wait must end? If so, the final result is filled in here. Without a time
// limit the default branch never ends the wait.
bool Input::endWithoutResponse(int mode, bool hasTimeout)
{
    auto timedOut = [this, hasTimeout] { return hasTimeout && isTimedOutWithNothingPending(); };
    switch (mode) {
    case RM_CORRECT:
        if (isAborted()) {
            takeLatency();
            updateResponseText();
            break;
        }
        if (!timedOut())
            return false;
        // _firstAttempt is false once a wrong answer has been given, so feedback may still be on
        // screen and has to go before the trial moves on.
        if (!_firstAttempt) {
            hideShownFeedback();
            flipDisplay();
        }
        takeTimeoutResult();
        break;
    case RM_WINDOW:
        if (!isAborted() && !timedOut())
            return false;
        takeTimeoutResult();
        _inWindow = false;
        break;
    default:
        if (!timedOut())
            return false;
        takeTimeoutResult();
        break;
    }
    setCorrectFromTrial();
    return true;
}

// ---- Response mode "correct" ----

bool Input::pollCorrect(double waitMs)
{
    // Goes on until the correct response is given. If the first valid answer is wrong at 400 ms
    // and the second right at 900 ms, the first call returns false and the second true: _correct
    // stays false from the first answer, while the response and the latency of 900 come from the
    // second.
    if (!awaitEvent(waitMs))
        return false;
    takeLatency();
    updateResponseText();
    if (!acceptIfValid())
        return false;
    // An abort ends the wait as a correct response would, yet is never scored correct.
    const bool aborted = isAborted();
    const bool correct = !aborted && _trial && _trial->isCorrectResponse(_responseEvent.get());
    // The recorded correctness is that of the first valid response.
    if (_firstAttempt || aborted)
        _correct = correct;
    if (!correct && !aborted) {
        // The feedback must be shown before _firstAttempt is cleared, since the general error
        // message appears only on the first attempt. The responder is cued again because its last
        // answer has been used up.
        showErrorFeedback();
        doMonkeyResponse();
        _firstAttempt = false;
        return false;
    }
    if (!_shownResponseFeedback.isEmpty() || !_shownErrorFeedback.isEmpty()) {
        hideShownFeedback();
        flipDisplay();
    }
    // Set back for the next collection, whose first valid answer is to be recorded again.
    _firstAttempt = true;
    return true;
}

// Erases what showErrorFeedback() presented and forgets it. The callers flip the display
// afterwards so that the removal becomes visible.
void Input::hideShownFeedback()
{
    for (ResponseFeedback *feedback : qAsConst(_shownResponseFeedback)) {
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimulus->erase();
    }
    for (ResponseFeedback *feedback : qAsConst(_shownErrorFeedback)) {
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimulus->erase();
    }
    _shownResponseFeedback.clear();
    _shownErrorFeedback.clear();
}

void Input::showErrorFeedback()
{
    if (!_trial)
        return;
    // Messages tied to particular answers are shown after every wrong answer they match, unlike
    // the general error message below.
    for (ResponseFeedback *feedback : _trial->responseMessages()) {
        CorrectResponseValues *answers = feedback->responses();
        if (!answers || !answers->matches(_responseEvent.get()))
            continue;
        if (presentStimulus(feedbackStimulus(feedback)))
            _shownResponseFeedback << feedback;
    }
    if (_firstAttempt) {
        for (ResponseFeedback *feedback : _trial->errorMessage()) {
            if (presentStimulus(feedbackStimulus(feedback)))
                _shownErrorFeedback << feedback;
        }
    }
    flipDisplay();
    // Read after the flip and once for the whole set, so that stimuli appearing in the same frame
    // get the same onset.
    const qint64 onset = _trial->elapsedMs();
    for (ResponseFeedback *feedback : qAsConst(_shownResponseFeedback)) {
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimulus->recordOnset(onset);
    }
    for (ResponseFeedback *feedback : qAsConst(_shownErrorFeedback)) {
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimulus->recordOnset(onset);
    }
}

// ---- Response mode "window" ----

bool Input::pollWindow(double waitMs)
{
    ResponseWindow *window = _responseSettings ? &_responseSettings->window() : nullptr;
    auto windowStimulus = [](Element *element) { return dynamic_cast<Stimulus *>(element); };
    // One reading serves both checks below, so a late poll can pass through two phases in a single
    // call. With a window from 500 to 800 and a first poll at 850, the phase goes from 0 to 1 to
    // 2. Both bounds are exclusive: at exactly 500 the window is not yet open, and at exactly 800
    // it has not ended.
    const qint64 elapsed = elapsedMs();
    if (_windowPhase == 0 && elapsed > _windowStart) {
        Stimulus *stimulus = window ? windowStimulus(window->stimulus) : nullptr;
        if (presentStimulus(stimulus)) {
            flipDisplay();
            stimulus->recordOnset(_trial ? _trial->elapsedMs() : 0);
        }
        _windowPhase = 1;
    }
    if (_windowPhase == 1 && elapsed > _windowEnd) {
        // The window's stimulus is erased and the miss stimulus presented before one shared flip,
        // so that the change happens in a single frame.
        if (Stimulus *stimulus = window ? windowStimulus(window->stimulus) : nullptr)
            stimulus->erase();
        Stimulus *miss = window ? windowStimulus(window->missStimulus) : nullptr;
        presentStimulus(miss);
        flipDisplay();
        if (miss)
            miss->recordOnset(_trial ? _trial->elapsedMs() : 0);
        _windowPhase = 2;
    }
    if (!awaitEvent(waitMs))
        return false;
    takeLatency();
    updateResponseText();
    if (!acceptIfValid())
        return false;
    setCorrectFromTrial();
    // The phase reached above classifies the response: 0 is too early, 1 is a hit and 2 too late.
    // In each case the call then holds for the hit duration, so the participant has time to see
    // the outcome.
    switch (_windowPhase) {
    case 0:
        _inWindow = false;
        if (_trial)
            _trial->endResponse(true, false);
        spinWaitMsecs(_hitDuration);
        break;
    case 1: {
        _inWindow = true;
        Stimulus *hit = window ? windowStimulus(window->hitStimulus) : nullptr;
        // The stimulus to be removed after the hold: the hit stimulus if there is one, else the
        // window's own.
        Stimulus *shown = hit ? hit : (window ? windowStimulus(window->stimulus) : nullptr);
        if (hit && presentStimulus(hit)) {
            flipDisplay();
            hit->recordOnset(_trial ? _trial->elapsedMs() : 0);
        } else if (auto *text = dynamic_cast<Text *>(shown)) {
            // Without a hit stimulus the window text itself lights up in the hit colour.
            text->renderText(window->hitColor);
            text->startOutput();
            text->stage();
            flipDisplay();
            text->recordOnset(_trial ? _trial->elapsedTime() : 0);
            // The default colour is put back only after the flip, so the frame just shown was
            // drawn in the hit colour.
            text->renderText(ZTColor());
        }
        spinWaitMsecs(_hitDuration);
        if (shown)
            shown->erase();
        flipDisplay();
        break;
    }
    default:
        _inWindow = false;
        if (_trial)
            _trial->endResponse(true, false);
        spinWaitMsecs(_hitDuration);
        if (Stimulus *miss = window ? windowStimulus(window->missStimulus) : nullptr) {
            miss->erase();
            flipDisplay();
        }
        break;
    }
    return true;
}

// ---- Automatic responder ----

bool Input::doMonkeyResponse()
{
    // Cues the automatic responder for the current trial and returns true only if a new response
    // was set going. After a failed cue no further attempt is made until activate() or
    // deactivate() clears _monkeyFailed. It may be called repeatedly, since a response still
    // pending prevents a second one.
    if (!isMonkeyRun() || responseMode() == RM_NORESPONSE || _monkeyFailed)
        return false;
    Monkey *monkey = scriptMonkey();
    if (!monkey)
        return false;
    if (monkey->isResponsePending()) {
        // A millisecond's grace for a response that is just being finished, before this cue is
        // given up.
        spinWaitMsecs(1);
        if (monkey->isResponsePending())
            return false;
    }
    qDebug("Input::doMonkeyResponse(): cueResponse");
    if (!monkey->generateResponse(_trial, _device._device)) {
        _monkeyFailed = true;
        return false;
    }
    _monkeyCueTime = scriptElapsedMs();
    return true;
}

void Input::cancelMonkeyResponse()
{
    // A latency past the trial's timeout must not answer the next trial: the collection of this
    // one is over, so its pending response goes with it. Only automated runs start threads.
    if (Monkey *monkey = scriptMonkey())
        monkey->cancelResponseThread();
}

// Limits how often a caller's loop cues the responder. With the last cue at 5000 and ms at 200, a
// call at 5150 does nothing and one at 5200 cues again.
void Input::doMonkeyResponseIfDue(qint64 ms)
{
    if (scriptElapsedMs() - _monkeyCueTime >= ms)
        doMonkeyResponse();
}

// ---- Feeds ----

void Input::onMouseEvent(QEvent *event)
{
    // Takes either a real mouse event, which has a global position, or a ZTEvent, which has a
    // point within a run window and the monitor number in lParam. Both are brought to global,
    // window and canvas coordinates before the script's mouse object and the trial are updated.
    // Other events are ignored, as is everything while no trial is prepared.
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!_trial || !event)
        return;
    GraphicsBase *display = GraphicsBase::instance();
    const QMouseEvent *mouse = isMouseEvent(event) ? dynamic_cast<const QMouseEvent *>(event) : nullptr;
    QPoint global(-1, -1);
    QPoint local(-1, -1);
    int monitor = -1;
    if (mouse) {
        global = mouse->globalPos();
        monitor = display ? display->monitorAtGlobalPoint(global, local) : 0;
        if (!display)
            local = global;
    } else if (const ZTEvent *ztEvent = ZTEvent::from(event)) {
        monitor = int(ztEvent->lParam());
        local = ztEvent->point();
        global = local;
        if (RunWindow *window = RunWindow::forMonitor(monitor)) {
            if (QWidget *widget = window->runWidget())
                global = widget->mapToGlobal(local);
        }
    } else {
        return;
    }
    // A local point of (-1, -1) means the pointer is on no run window. It is passed on as it is
    // instead of being converted to canvas coordinates.
    if (monitor < 0 || !RunWindow::forMonitor(monitor))
        local = QPoint(-1, -1);
    const QPoint canvas = display && local != QPoint(-1, -1) ? display->windowPointToCanvas(local, monitor) : local;
    Script *script = Script::current();
    if (auto *mouseObject = script ? dynamic_cast<Mouse *>(script->mouseObject()) : nullptr)
        mouseObject->setPosition(canvas, monitor);
    _trial->updatePointerPosition(global, canvas, monitor);

    InputManager *manager = InputManager::instance();
    // What follows is just the start of a drag, so ZTEvents, other devices and a drag already
    // under way stop here.
    if (!mouse || _device._device != IN_DRAGDROP || (manager && manager->isDragging()))
        return;
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        _leftArmed = mouse->button() == Qt::LeftButton;
        _pressPoint = local;
        break;
    case QEvent::MouseButtonRelease:
        _leftArmed = mouse->button() != Qt::LeftButton;
        _pressPoint = QPoint(0, 0);
        break;
    case QEvent::MouseMove:
        if (_leftArmed && monitor >= 0 && RunWindow::forMonitor(monitor) && display && manager) {
            // The source is looked up where the button went down, not where the pointer is now, so
            // a quick movement off the stimulus still picks it up.
            auto *stimulus = display->dropSourceAt(_pressPoint, monitor);
            if (stimulus) {
                // Disarmed before the drag begins, so later moves of the same press cannot start a
                // second one. _dragStart is the reference for the drop latency in takeLatency().
                _leftArmed = false;
                _pressPoint = QPoint();
                _dragStart = scriptElapsedMs();
                manager->beginDrag(stimulus, const_cast<QMouseEvent *>(mouse));
            }
        }
        break;
    default:
        break;
    }
}

void Input::onEyeSample(const ZTEvent *event)
{
    // Lets gaze steer the pointer: the fixation point of a sample marked for use is passed on just
    // as a mouse position would be. Samples are ignored unless the prepared trial uses the eye
    // tracker.
    const std::lock_guard<std::recursive_mutex> guard(_lock);
    const GazeSample *sample = event ? event->gazeSample() : nullptr;
    if (!_trial || !sample || _device._device != IN_EYETRACKER || !(sample->flags & 2u) || !sample->apply)
        return;
    const int monitor = sample->extra;
    // The conversion truncates to whole pixels, as in updateResponseText(), so the pointer and the
    // recorded stimulus refer to the same point.
    const QPoint local(int(sample->fixations[4]), int(sample->fixations[5]));
    RunWindow *window = RunWindow::forMonitor(monitor);
    QWidget *widget = window ? window->runWidget() : nullptr;
    const QPoint global = widget ? widget->mapToGlobal(local) : local;
    GraphicsBase *display = GraphicsBase::existingInstance();
    const QPoint canvas = display && window ? display->windowPointToCanvas(local, monitor) : local;
    Script *script = Script::current();
    if (auto *mouseObject = script ? dynamic_cast<Mouse *>(script->mouseObject()) : nullptr)
        mouseObject->setPosition(canvas, monitor);
    _trial->updatePointerPosition(global, canvas, monitor);
    // The system cursor follows the gaze only while the run shows a cursor. QCursor::setPos()
    // takes global coordinates, hence the mapped point.
    if (g_runLoop && g_runLoop->isCursorVisible())
        QCursor::setPos(global);
}

// Puts the abort text into the response at once, without waiting for a poll. Latency, correctness
// and the stored event stay as they are.
void Input::setAbortResponse()
{
    Script *script = Script::current();
    _response = _responseText = script ? script->abortRequestText() : QStringLiteral("0");
    if (_trial)
        _trial->setResponseText(_response, _responseText);
}

// Forgets input gathered so far from the pointer, the voice key, the speech engine and the trial's
// device. It also cancels a pending monkey response, so a responder has to be cued after this
// call, not before it.
void Input::clearPendingInput()
{
    _leftArmed = false;
    _pressPoint = QPoint();
    if (_voiceKey)
        _voiceKey->discardPendingMessages();
    if (_speechEngine)
        _speechEngine->discardPendingMessages();
    if (InputManager *manager = InputManager::instance())
        manager->discardPendingInput(_device);
    cancelMonkeyResponse();
}

} // namespace zentrel
