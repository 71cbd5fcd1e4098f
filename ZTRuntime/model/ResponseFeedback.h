// One feedback message of an event or trial: the responses it answers, the stimulus to show and
// for how long.
#pragma once

#include "values/ScriptExpression.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zentrel {

class CorrectResponseValues;
class Element;

class ResponseFeedback
{
public:
    // Makes the response set for the same owner; the script deletes it with its other sets.
    explicit ResponseFeedback(Element *owner);
    virtual ~ResponseFeedback() = default;

    // A name without '.' that names a stimulus is taken as that stimulus's qualified name.
    bool setStimulus(const QString &text);
    bool setDuration(const QString &text);
    // One response entry read for the input device.
    bool addResponse(const QString &text, int device);
    // The display time in ms, rounded to whole frames of the primary monitor.
    int durationMs();

    Element *owner() const { return _owner; }
    CorrectResponseValues *responses() const { return _responses; }
    const ScriptExpression &stimulus() const { return _stimulus; }
    const ScriptExpression &duration() const { return _duration; }

private:
    Element *_owner;  // not owned
    CorrectResponseValues *_responses;  // owned by the script
    ScriptExpression _stimulus;
    ScriptExpression _duration = ScriptExpression(ScriptValue(qint64(0)));
};

// The reading of "correctmessage" and "errormessage": flag 0 for «false», else 1 and one
// message appended. The list owns its messages.
bool parseFeedbackMessages(Element *owner, const QString &value, QList<ResponseFeedback *> &messages,
                           int &flag);
// "responseinterrupt": «false» 1, «frames» 1, «immediate» 2, «trial» 3, «true» 2.
bool parseResponseInterrupt(Element *owner, const QString &value, int &out);
// A stimulus named by the value's first word.
bool parseStimulusReference(Element *owner, const QString &value, Element *&stimulus);

// One "responsetrial" branch of a trial: the responses that lead to the trial expression.
struct ResponseBranch {
    // Makes the response set for the owner; the script deletes it with its other sets.
    explicit ResponseBranch(Element *owner);
    CorrectResponseValues *responses;  // owned by the script
    ScriptExpression trial;
};
// "(d, trial.dtrial)": the response read for the input device, then the trial; a name of a
// trial-like element is taken as its qualified name.
bool parseResponseTrial(Element *owner, int device, const QString &value, ResponseBranch &branch);

// One response-window condition: after count responses, the percent.
struct WindowCondition {
    qint64 count = 0;
    quint8 percent = 0;
};

} // namespace zentrel
