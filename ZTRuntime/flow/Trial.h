// An event that presents stimulus frames on display-frame times and collects one response.
#pragma once

#include "flow/Event.h"
#include "flow/FrameScheduler.h"
#include "app/PrecisionTimer.h"
#include "values/ScriptExpression.h"
#include "script/ScriptSupport.h"
#include "model/ZTKeywords.h"

#include <QPoint>
#include <QStringList>

#include <memory>

class QEvent;
class QKeyEvent;

namespace zentrel {

class CorrectResponseValues;
class List;
class ResponseFeedback;
struct ResponseBranch;
class Selector;
class Stimulus;
class ValidResponseValues;
class VisualStimulus;

class Trial : public Event
{
public:
    explicit Trial(const QString &name) : Trial(IT_TRIAL, name) {}
    // An owned trial (a stimulus's presentation of its items).
    Trial(PropertyBag *parent, const QString &name, bool owned);
    ~Trial() override;

    bool isTrial() const override { return true; }
    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    // The frame functions (insertstimulustime, stimulusframe and the rest of the family).
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    bool run(int blockNumber, int trialNumber) override;
    int responseX() const override { return _responseX; }
    int responseY() const override { return _responseY; }
    int responseMonitor() const override { return _responseMonitor < 0 ? -1 : _responseMonitor + 1; }
    Event *branchTarget() override;
    bool evaluateBranch(ScriptExpression &expression, Event *&target) override;
    std::shared_ptr<ZTSet> createSequenceEntry() override;
    bool addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position) override;
    // A stimulus and its item counter join the trial's members; a list joins its member lists,
    // whose items that name stimuli join at every preparation.
    bool addMember(Element *element) override;
    // Modes anykey and anyresponse make the valid set take any response, noresponse none.
    void setResponseMode(int mode) override;
    // The counters of the response settings and of every member stimulus.
    void gatherCounters(QList<Selector *> *counters) override;
    // The response settings' stimuli and those of /responsemessage join the members, which all
    // join the list given; the trial gathers afresh at every preparation.
    void gatherStimuli(QList<Stimulus *> *stimuli) override;

    // The automatic responder's response: null for none.
    virtual QEvent *generateMonkeyResponse(bool wantCorrect);
    virtual void finishTrial();
    // The time the collector allows in ms, or kNoTime.
    virtual qint64 responseTimeLimit(bool adjust);
    virtual bool presentFramesAndGetResponse();
    virtual bool prepare();
    virtual bool prepareResponseValues();
    virtual QString trialCode() const { return _trialCode.isEmpty() ? name() : _trialCode; }
    virtual void recordData();
    // The collector's event, null for no response.
    virtual bool isValidResponse(QEvent *event);
    virtual bool isCorrectResponse(QEvent *event);
    virtual bool evaluateValidResponse();
    virtual bool evaluateCorrectResponse();
    virtual bool usesKeyboard() const { return _inputDevice._device == IN_KEYBOARD || _inputDevice._device == IN_MOUSEKEY; }
    virtual bool hasValidResponseExpressions() const { return !_isValidResponse.isEmpty(); }
    virtual bool hasCorrectResponseExpressions() const { return !_isCorrectResponse.isEmpty(); }
    virtual bool hasDrawingStimulus() const { return _drawStimulus != nullptr; }
    // Questionnaire kinds take keys and their send-response events for their own widgets.
    virtual bool handleKeyEvent(QEvent *event) { Q_UNUSED(event) return false; }

    // Every stimulus, the frames only, or what the current outcome shows.
    enum class StimulusScope { Every, Frames, Outcome };
    void collectStimuli(QList<Stimulus *> &stimuli, StimulusScope scope) const;
    int countFrameStimuli() const;
    void setTrialCode(const QString &code) { _trialCode = code; }
    // One frame showing the stimuli together.
    void setFrameStimuli(const QList<Stimulus *> &stimuli);
    // A frame of the stimulus alone at an empty 1-based position inside the sequence; a position
    // outside it or taken is reported, and false.
    bool setStimulusFrame(Stimulus *stimulus, int position);
    // Position: a time in ms, or a 1-based frame number. The stimulus joins the frame there,
    // which is made when the position is empty or past the end; false for a negative position.
    bool insertFrameStimulus(Stimulus *stimulus, qint64 position, bool time);
    // Empties the position; one outside the sequence changes nothing.
    void clearFramePosition(qint64 position, bool time);
    // The sequence as the script's own sequence command builds it.
    void resetFrameSequence();

    // Begin-response index for the last frame index L, the time of that frame, and whether the
    // collector waits for it.
    int beginResponseFrame(int lastIndex);
    qint64 beginResponseTime();
    bool hasResponseDelay();
    bool hasTimeLimit();
    // Some stimulus of the trial loops an animation for ever.
    bool hasEndlessAnimation() const;

    void updateStatistics();
    // One response of a trial whose /stop has not yet become true: judged, shown and written.
    void recordStopResponse();
    // ---- Drawing: global screen points ----
    bool drawPoint(int x, int y, bool erase);
    bool drawLine(int x0, int y0, int x1, int y1, bool erase);
    bool drawStroke();
    const QList<QPoint> &drawPoints() const { return _drawPoints; }
    bool isDragDropActive() const { return _dragDropActive; }
    void endResponse(bool flip, bool forced);
    void showFeedback(bool fromStop);
    void recordFeedbackOnsets();
    void eraseExpiredFeedback();
    void waitOutFeedback();
    void waitOutTrialTime(qint64 margin);
    // The cursor shape, its visibility and pointer tracking for the trial's input device.
    virtual void applyMouseCursor();
    // A play-through media stimulus of the run is still playing (false once aborted).
    bool hasPlayingMedia() const;
    // Waits for the signal of a pre- or post-trial setting; true when it came, none was set or
    // the run is aborted, false when a stimulus named by a mouse signal is not visual.
    bool waitForPortSignal(const InputDeviceRef &device, const QEvent *signal);

    // The collector hands over what it took.
    void setResponseText(const QString &response, const QString &text);
    void setLatencies(qint64 latency, qint64 altLatency, qint64 dropLatency);
    void setJudgement(bool correct, bool inWindow);
    qint64 elapsedMs() const { return _scheduler.timer().elapsedWholeMsecs(); }

    // Read after a run.
    int framesPresented() const { return _framesPresented; }
    double framePeriod() const { return _framePeriod.count(); }
    qint64 vblankOvershoot() const { return _vblankOvershoot; }
    int responseInterrupt() const { return _responseInterrupt; }

    // ---- What the response collector asks of the trial ----
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    void setInputDevice(const InputDeviceRef &device) { _inputDevice = device; }
    ValidResponseValues *validResponses() const { return _validResponses; }
    CorrectResponseValues *correctResponses() const { return _correctResponses; }
    QList<ResponseFeedback *> responseMessages() const { return _responseMessages; }
    QStringList speechResponses() const { return _speechPhrases; }
    int inputMask() const { return _inputMask; }
    qint64 responseLatency() const { return _latency; }
    qint64 responseAltLatency() const { return _altLatency; }
    qint64 lastDropLatency() const { return _lastDropLatency; }
    void updatePointerPosition(const QPoint &global, const QPoint &window, int monitor);
    QString stimulusNameAtEvent(const QEvent *event) const;
    Stimulus *stimulusAt(const QPoint &point, int monitor) const;
    // By its own /droptarget, or named in the trial's /droptargets.
    bool isDropTarget(const VisualStimulus *stimulus) const;
    void setLastDropStimuli(Stimulus *source, Stimulus *target)
    {
        _lastDropSource = source;
        _lastDropTarget = target;
    }

    // ---- Attribute readers whose bodies live with their families ----
    // "responsemessage": "(response, stimulus, duration)"; the message joins the list before
    // its parts are read. «false» adds nothing.
    bool parseResponseMessage(const QString &value, QList<ResponseFeedback *> &messages);

    bool isPrepared() const { return _prepared; }
    const QList<Stimulus *> &memberStimuli() const { return _memberStimuli; }

protected:
    // The trial-like kinds (likert, openended, slidertrial, surveypage).
    Trial(int type, const QString &name);
    // A set of the trial's own that takes every response as valid, unless /validresponse or
    // /isvalidresponse say otherwise.
    void useAnyResponseSet();

private:
    // How a phase of the presentation ended: on to the next, at the end (the final stroke of a
    // response), or in a failure.
    enum class PhaseEnd { Next, Finished, Failed };

    bool readTrialSetting(const AttributeCommand &command);
    bool parseSequence(const AttributeCommand &command);
    bool prepareFrames();
    // The phases of presentFramesAndGetResponse, in their order.
    void openPresentation();
    PhaseEnd presentLeadingFrames();
    PhaseEnd collectDuringFrames(bool &responded);
    void waitForBeginResponse();
    PhaseEnd collectAfterFrames(bool &responded);
    PhaseEnd collectUntilStop(bool &responded);
    bool presentFrame(int k, bool drawing = false);
    // The last stroke and flip after a response; records the feedback onsets.
    bool finishDrawing(bool responded);
    bool completeFrame(int k);
    bool waitForDue(int k);
    // True when the response phase ends, false when the next frame is due.
    bool pollResponse(Microseconds due, bool &responded);
    double msBeforeDue(Microseconds due) const;
    // The two ways a frame's time passes in pollResponse; true when the response phase ends.
    bool waitOutFrame(Microseconds due, bool &responded);
    bool pollFrame(Microseconds due, bool &responded, bool &cued);
    // False when an abort ended the wait.
    bool waitOutPlayingMedia();
    // Reported when it fails.
    bool flipPendingRedraw();
    bool aborted() const;
    void presentFeedback(ResponseFeedback *feedback);
    bool setUpDragAndDrop();
    void takeResult();
    bool isStopPending() { return hasStopConditions() && !shouldStop(); }
    // Joins the members with its item counter; the trial's selectedcount counts it.
    void addMemberStimulus(Stimulus *stimulus);
    // The items of the member lists that name stimuli join the members.
    void addListStimuli();

    FractionalMs _framePeriod{1000.0 / 60.0};
    QString _trialCode;
    PrecisionTimer _responseTimer{true};
    // The frame timer: started at the vertical blank that opens the presentation.
    FrameScheduler _scheduler;
    int _framesPresented = 0;
    int _numFrames = 0;
    ScriptExpression _beginResponseFrame;
    ScriptExpression _beginResponseTime;
    qint64 _vblankOvershoot = 0;
    int _responseInterrupt = 2;
    bool _responseEnded = false;
    quint8 _inputMask = 0;
    int _responseX = -1;
    int _responseY = -1;
    int _responseMonitor = -1;
    bool _validResponseDefined = false;
    ValidResponseValues *_validResponses = nullptr;      // owned by the script
    CorrectResponseValues *_correctResponses = nullptr;  // owned by the script
    ValidResponseValues *_monkeyResponses = nullptr;     // owned by the script
    QList<ScriptExpression> _isValidResponse;
    QList<ScriptExpression> _isCorrectResponse;
    QList<ResponseFeedback *> _responseMessages;  // owned by the script
    QStringList _speechPhrases;
    int _pointerX = -1;
    int _pointerY = -1;
    int _pointerMonitor = -1;
    VisualStimulus *_drawStimulus = nullptr;  // not owned
    bool _drawStimulusOwned = false;
    QList<ScriptExpression> _dropSources;
    QList<ScriptExpression> _dropTargets;
    InputDeviceRef _preTrialSignalDevice;
    InputDeviceRef _postTrialSignalDevice;
    std::unique_ptr<QEvent> _preTrialSignal;
    std::unique_ptr<QEvent> _postTrialSignal;
    QList<ResponseBranch *> _responseTrials;
    QList<QPoint> _drawPoints;
    int _drawnPoints = 1;
    QList<ScriptExpression> _undoDraw;
    bool _dragDropActive = false;
    Stimulus *_lastDropSource = nullptr;  // not owned
    Stimulus *_lastDropTarget = nullptr;  // not owned
    int _sequenceAttribute = MEM_STIMULUSFRAMES;
    int _parsingAttribute = -1;
    QString _sequenceText;
    QList<Stimulus *> _memberStimuli;  // not owned
    QList<List *> _memberLists;        // not owned
    QList<Stimulus *> _runStimuli;     // not owned
    QList<Stimulus *> _mediaStimuli;   // not owned
    QList<ResponseFeedback *> _timedFeedback;
    QList<ResponseFeedback *> _untimedFeedback;
    QList<ResponseFeedback *> _feedbackAwaitingOnset;
    bool _feedbackShown = true;
    qint64 _altLatency = 0;
    qint64 _lastDropLatency = 0;
    ScriptExpression _trialDuration;
    qint64 _trialDurationMs = 0;
    bool _inWindow = false;
    InputDeviceRef _inputDevice;
    bool _sequenceDefined = false;
    ScriptExpression _preTrialPause;
    qint64 _preTrialPauseMs = 0;
    ScriptExpression _postTrialPause;
    qint64 _postTrialPauseMs = 0;
    qint64 _pretrialCut = 0;
};

} // namespace zentrel
