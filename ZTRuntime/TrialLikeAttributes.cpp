// The own attributes of the trial-like elements (likert, slidertrial, openended, surveypage):
// texts, pairs and lists; everything else goes on to the trial.
#include "AttributeReading.h"
#include "Likert.h"
#include "PairSettings.h"
#include "List.h"
#include "OpenEnded.h"
#include "SliderTrial.h"
#include "SurveyPage.h"

namespace zentrel {

namespace {

// The texts and pairs every trial-like type keeps; handled is false for any other attribute.
bool readTextOrPair(Element &element, const AttributeCommand &command, PairSettings &pairs, bool &handled)
{
    const bool ok = element.readTextAttribute(command, handled);
    // A text attribute that was recognised but could not be read ends here with false and handled
    // still true, so neither the pair reader nor the caller's fallback to Trial tries it again.
    if (handled)
        return ok;
    return element.readPairAttribute(command, pairs, handled);
}

} // namespace

bool Likert::setAttribute(const AttributeCommand &command)
{
    // The type's own ids are matched first, so they never reach the shared text and pair reader or
    // Trial.
    switch (command.id) {
    case MEM_LABELS:
        // A later /labels replaces the earlier one.
        _labels.clear();
        return parseStringList(command.value, _labels);
    case MEM_ANCHORS:
        return parseAnchors(command.value, _anchors);
    case MEM_BUTTONVALUES:
        return parseButtonValues(command.value);
    case MEM_FONT:
        return parseFontAttribute(command.value, _font);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default: {
        bool handled = false;
        const bool ok = readTextOrPair(*this, command, _pairs, handled);
        // The handled flag decides the route and ok only carries the result. Testing ok instead
        // would send a malformed but recognised text or pair on to Trial.
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

// Points are 1-based. The lower bound keeps point - 1 from going negative, and the upper one
// limits how far a single call can grow the list.
bool Likert::setLabel(const QString &text, int point)
{
    if (point < 1 || point > kMaxExpandedEntries)
        return false;
    // Missing entries are padded with empty strings so that the index below exists: with two
    // entries and point 5, three are appended and index 4 is then written.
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
        const bool ok = readTextOrPair(*this, command, _pairs, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool OpenEnded::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_MASK:
        // One mask value fills both the patterns and the keyboard type.
        return parseMaskAttribute(command.value, _mask, _keyboardType);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default: {
        bool handled = false;
        const bool ok = readTextOrPair(*this, command, _pairs, handled);
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool SurveyPage::setAttribute(const AttributeCommand &command)
{
    // There are no ids of its own to match here, so each command goes straight to the shared
    // reader and then, if unhandled, to Trial.
    bool handled = false;
    const bool ok = readTextOrPair(*this, command, _pairs, handled);
    return handled ? ok : Trial::setAttribute(command);
}

} // namespace zentrel
