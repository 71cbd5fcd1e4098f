// First form: frames, response collection, scoring, feedback and the run itself are still
// missing; the stimuli are handed in by the run.
// An event that presents stimulus frames and collects one response.
#pragma once

#include "Event.h"
#include "ScriptSupport.h"
#include "ZTKeywords.h"

#include <QPoint>

class QEvent;
class QKeyEvent;

namespace zentrel {

class CorrectResponseValues;
class ResponseFeedback;
class Stimulus;
class ValidResponseValues;
class VisualStimulus;

class Trial : public Event
{
public:
    explicit Trial(const QString &name) : Trial(IT_TRIAL, name) {}
    // An owned trial (a stimulus's presentation of its items).
    Trial(PropertyBag *parent, const QString &name, bool owned) : Event(IT_TRIAL, parent, name, owned) {}

    bool isTrial() const override { return true; }

    // Mode 2: the frame stimuli and then the feedback of the current outcome; any other mode
    // the frame stimuli only.
    void collectStimuli(QList<Stimulus *> &stimuli, int mode) const;
    int countFrameStimuli() const { return _frameStimuli.size(); }
    // The /trialcode, or the name when none is set.
    QString trialCode() const { return _trialCode.isEmpty() ? name() : _trialCode; }
    void setTrialCode(const QString &code) { _trialCode = code; }

    void setFrameStimuli(const QList<Stimulus *> &stimuli) { _frameStimuli = stimuli; }
    void setFeedback(const QList<Stimulus *> &correct, const QList<Stimulus *> &error);

    // ---- What the response collector asks of the trial ----
    // First form: the trial's own settings, sets and run are not read yet; these answer with
    // what the collector hands in (the frame timer is 0, no delay, no expressions, every
    // response valid and none correct, no time limit).
    virtual qint64 responseTimeLimit(bool adjust) { Q_UNUSED(adjust) return kNoTime; }
    virtual bool isValidResponse(QEvent *event) { Q_UNUSED(event) return true; }
    virtual bool isCorrectResponse(QEvent *event) { Q_UNUSED(event) return false; }
    virtual bool hasValidResponseExpressions() const { return false; }
    virtual bool hasCorrectResponseExpressions() const { return false; }
    virtual bool hasDrawingStimulus() const { return false; }
    virtual bool handleKeyEvent(QKeyEvent *event) { Q_UNUSED(event) return false; }
    bool hasResponseDelay() const { return true; }
    qint64 elapsedMs() const { return 0; }
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    void setInputDevice(const InputDeviceRef &device) { _inputDevice = device; }
    ValidResponseValues *validResponses() const { return nullptr; }
    CorrectResponseValues *correctResponses() const { return nullptr; }
    QList<ResponseFeedback *> responseMessages() const { return {}; }
    QStringList speechResponses() const { return {}; }
    int inputMask() const { return 0; }
    void setResponseText(const QString &response, const QString &text)
    {
        _collectedResponse = response;
        _collectedResponseText = text;
    }
    void setLatencies(qint64 latency, qint64 altLatency, qint64 dropLatency)
    {
        _collectedLatency = latency;
        _collectedAltLatency = altLatency;
        _lastDropLatency = dropLatency;
    }
    QString collectedResponse() const { return _collectedResponse; }
    QString collectedResponseText() const { return _collectedResponseText; }
    qint64 collectedLatency() const { return _collectedLatency; }
    qint64 collectedAltLatency() const { return _collectedAltLatency; }
    void updatePointerPosition(const QPoint &global, const QPoint &window, int monitor)
    {
        Q_UNUSED(global)
        _responsePoint = window;
        _responseMonitorIndex = monitor;
    }
    QString stimulusNameAtEvent(const QEvent *event) const { return event ? QString() : QStringLiteral("0"); }
    void endResponse(bool flip, bool forced) { Q_UNUSED(flip) Q_UNUSED(forced) }
    Stimulus *stimulusAt(const QPoint &point, int monitor) const { Q_UNUSED(point) Q_UNUSED(monitor) return nullptr; }
    void setLastDropStimuli(Stimulus *source, Stimulus *target)
    {
        _lastDropSource = source;
        _lastDropTarget = target;
    }

protected:
    // The trial-like kinds (likert, openended, slidertrial, surveypage).
    Trial(int type, const QString &name);

private:
    QList<Stimulus *> _frameStimuli;     // not owned
    QList<Stimulus *> _correctFeedback;  // not owned
    QList<Stimulus *> _errorFeedback;    // not owned
    QString _trialCode;

    // First form: the collector's results, until the trial keeps its own.
    InputDeviceRef _inputDevice;
    QString _collectedResponse;
    QString _collectedResponseText;
    qint64 _collectedLatency = 0;
    qint64 _collectedAltLatency = 0;
    qint64 _lastDropLatency = 0;
    QPoint _responsePoint{-1, -1};
    int _responseMonitorIndex = -1;
    Stimulus *_lastDropSource = nullptr;  // not owned
    Stimulus *_lastDropTarget = nullptr;  // not owned
};

} // namespace zentrel
