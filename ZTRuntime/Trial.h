// First form: frames, response collection, scoring, feedback and the run itself are still
// missing; the stimuli are handed in by the run.
// An event that presents stimulus frames and collects one response.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {

class Stimulus;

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

protected:
    // The trial-like kinds (likert, openended, slidertrial, surveypage).
    Trial(int type, const QString &name);

private:
    QList<Stimulus *> _frameStimuli;     // not owned
    QList<Stimulus *> _correctFeedback;  // not owned
    QList<Stimulus *> _errorFeedback;    // not owned
    QString _trialCode;
};

} // namespace zentrel
