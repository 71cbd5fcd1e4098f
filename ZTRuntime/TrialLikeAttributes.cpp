// The own attributes of the trial-like elements (likert, slidertrial, openended, surveypage);
// everything else goes on to the trial.
#include "AttributeReading.h"
#include "Likert.h"
#include "List.h"
#include "OpenEnded.h"
#include "SliderTrial.h"
#include "SurveyPage.h"

namespace zentrel {

bool Likert::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LABELS:
        // A later /labels replaces the earlier one.
        _labels.clear();
        return parseStringList(command.value, _labels);
    case MEM_ANCHORS:
        return parseAnchors(command.value, _anchors);
    case MEM_BUTTONVALUES:
        return parseButtonValues(command.value);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default: {
        bool handled = false;
        const bool ok = readTextAttribute(command, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool Likert::setLabel(const QString &text, int point)
{
    if (point < 1 || point > kMaxExpandedEntries)
        return false;
    while (_buttonValues.size() < point)
        _buttonValues.append(QString());
    _buttonValues[point - 1] = text;
    return true;
}

bool SliderTrial::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LABELS:
        return parseStringList(command.value, _labels);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default: {
        bool handled = false;
        const bool ok = readTextAttribute(command, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool OpenEnded::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_MASK:
        return parseMaskAttribute(command.value, _mask, _keyboardType);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default: {
        bool handled = false;
        const bool ok = readTextAttribute(command, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool SurveyPage::setAttribute(const AttributeCommand &command)
{
    bool handled = false;
    const bool ok = readTextAttribute(command, handled);
    return handled ? ok : Trial::setAttribute(command);
}

} // namespace zentrel
