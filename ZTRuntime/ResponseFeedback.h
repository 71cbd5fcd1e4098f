// One feedback message of an event or trial: the responses it answers, the stimulus to show and
// for how long.
#pragma once

#include "ScriptExpression.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zentrel {

class Element;

class ResponseFeedback
{
public:
    explicit ResponseFeedback(Element *owner);
    virtual ~ResponseFeedback() = default;

    // A name without '.' that names a stimulus is taken as that stimulus's qualified name.
    bool setStimulus(const QString &text);
    bool setDuration(const QString &text);
    // First form: the responses are kept as their texts; matching them belongs to the response
    // values of the input devices.
    void addResponse(const QString &text) { _responses << text; }

    Element *owner() const { return _owner; }
    const QStringList &responses() const { return _responses; }
    const ScriptExpression &stimulus() const { return _stimulus; }
    const ScriptExpression &duration() const { return _duration; }

private:
    Element *_owner;  // not owned
    QStringList _responses;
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

// One response-window condition: after count responses, the percent.
struct WindowCondition {
    qint64 count = 0;
    quint8 percent = 0;
};

} // namespace zentrel
