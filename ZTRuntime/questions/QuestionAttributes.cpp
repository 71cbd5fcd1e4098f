// The own attributes of the question trials (likert, slidertrial, openended):
// texts, pairs, lists and table settings; everything else goes on to the trial.
#include "model/AttributeReading.h"
#include "questions/Likert.h"
#include "flow/List.h"
#include "questions/OpenEnded.h"
#include "model/PairSettings.h"
#include "questions/Question.h"
#include "questions/SliderTrial.h"
#include "app/ZTEvent.h"

namespace zentrel {

namespace {

// The texts and pairs every trial-like type keeps; handled is false for any other attribute.
bool readTextOrPair(Element &element, const AttributeCommand &command, PairSettings &pairs, bool &handled)
{
    // Texts are tried first and pairs only when the attribute was not a text. The result means
    // something only while handled is true; otherwise the caller must pass the command on.
    const bool ok = element.readTextAttribute(command, handled);
    if (handled)
        return ok;
    return element.readPairAttribute(command, pairs, handled);
}

bool readExpression(Element *element, const AttributeCommand &command, ScriptExpression &expression)
{
    // Surrounding blanks are trimmed before parsing, and the parser's success is handed straight
    // back as the attribute's result.
    return expression.parse(element, trimBlanks(command.value));
}

// The texts of a question with a continue button (slidertrial, openended): the
// button label is also kept as the button's own; everything else goes to the question.
bool readQuestionTextOrButtonLabel(Question &question, const AttributeCommand &command, QString &buttonLabel)
{
    bool handled = false;
    const bool ok = question.readTextAttribute(command, handled);
    // The qualified call is essential: a virtual call would land in the derived setAttribute(),
    // which calls this helper again, and the two would recurse without end.
    if (!handled)
        return question.Question::setAttribute(command);
    // Copied from the stored setting after the read, not from the raw command, so the button shows
    // the same text that the question keeps.
    if (command.id == MEM_BUTTONLABEL)
        buttonLabel = question.textSetting(MEM_BUTTONLABEL);
    return ok;
}

} // namespace

// Handles the fonts and pointer settings here, then tries texts and pairs, and gives the trial
// whatever is left. Derived questions call this last, so their own cases take precedence over
// these.
bool Question::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FONT: return parseFontAttribute(command.value, _responseFont);
    // Both names write to the same response font, so when a script gives both, the later one is
    // applied on top of the earlier.
    case MEM_FONTSTYLE:
    case MEM_RESPONSEFONTSTYLE: return parseFontStyleAttribute(_responseFont, this, command.value);
    case MEM_NAVIGATIONBUTTONFONTSTYLE: return parseFontStyleAttribute(_buttonFont, this, command.value);
    case MEM_INPUTDEVICE: {
        // Only the pointer's use follows: the question keeps its own device.
        InputDeviceRef device;
        const bool ok = parseInputDevice(command.value, device);
        // Any device other than the mouse turns pointer use off. A value that fails to parse
        // leaves the earlier setting in place.
        if (ok)
            _usesMouse = device._device == IN_MOUSE;
        return ok;
    }
    case MEM_MOUSE: {
        int flag = -1;
        bool handled = false;
        const bool ok = parseTableAttribute(command, flag, handled);
        // Just the table value 1 turns the mouse on; any other valid value turns it off, and a
        // failed read changes nothing.
        if (ok)
            _usesMouse = flag == 1;
        return ok;
    }
    default: {
        bool handled = false;
        const bool ok = readTextOrPair(*this, command, _pairs, handled);
        // Falling back on handled rather than on ok keeps a malformed text or pair as an error
        // here, instead of offering it to the trial as an unknown attribute.
        return handled ? ok : Trial::setAttribute(command);
    }
    }
}

bool Likert::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LABELS:
        // Labels and anchors fill the same list. Clearing it first means the later attribute
        // replaces the earlier one, and the old entries are gone even if the new value fails to
        // parse.
        _anchors.clear();
        return parseStringList(command.value, _anchors);
    case MEM_ANCHORS:
        _anchors.clear();
        return parseAnchors(command.value, _anchors);
    case MEM_ANCHORWIDTH: return readExpression(this, command, _anchorWidth);
    case MEM_BUTTONVALUES: return parseButtonValues(command.value);
    case MEM_NUMPOINTS: {
        bool handled = false;
        int points = 0;
        const bool ok = parseTableAttribute(command, points, handled);
        // The count and the stale mark change together and only on success, so a bad value keeps
        // the previous points.
        if (ok) {
            _numPoints = points;
            _pointsStale = true;
        }
        return ok;
    }
    // Refused by name, because the default branch would otherwise pass them to the base, which
    // accepts attributes shared by the other questions.
    case MEM_SIZE:
    case MEM_VALIDKEYS:
    case MEM_VALIDRESPONSE:
        reportScriptError(ErrInvalidAttribute, command.name);
        return false;
    default: return Question::setAttribute(command);
    }
}

bool SliderTrial::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LABELS: return parseStringList(command.value, _labels);
    case MEM_DEFAULTRESPONSE: return readExpression(this, command, _defaultResponse);
    case MEM_HANDLESCALE: return readExpression(this, command, _handleScale);
    case MEM_INCREMENT: return readExpression(this, command, _increment);
    case MEM_REQUIRED: return readExpression(this, command, _required);
    case MEM_SHOWTICKS:
    case MEM_ORIENTATION: {
        bool handled = false;
        int out = -1;
        const bool ok = parseTableAttribute(command, out, handled);
        if (ok)
            (command.id == MEM_SHOWTICKS ? _showTicks : _orientation) = out;
        // The conditional selects which member is assigned, so both attributes share one read, and
        // the member keeps its value when that read fails.
        return ok;
    }
    // Passed on, these would change the pointer flag in Question; refusing them keeps a script
    // from switching the mouse off for a slider.
    case MEM_INPUTDEVICE:
    case MEM_MOUSE:
        reportScriptError(ErrInvalidAttribute, command.name);
        return false;
    default: return readQuestionTextOrButtonLabel(*this, command, _buttonLabel);
    }
}

bool OpenEnded::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    // One attribute sets two results: the patterns for checking the answer and the keyboard type
    // that goes with them.
    case MEM_MASK: return parseMaskAttribute(command.value, _mask, _keyboardType);
    case MEM_CHARLIMIT: return readExpression(this, command, _charLimit);
    case MEM_DEFAULTRESPONSE: return readExpression(this, command, _defaultResponse);
    case MEM_LINELENGTH: return readExpression(this, command, _lineLength);
    case MEM_NUMLINES: return readExpression(this, command, _numLines);
    case MEM_REQUIRED: return readExpression(this, command, _required);
    case MEM_MULTILINE: {
        bool handled = false;
        int out = -1;
        const bool ok = parseTableAttribute(command, out, handled);
        // The value 1 selects a multi-line box and any other valid value a single line; after a
        // failed read the flag stays as it was.
        if (ok)
            _multiLine = out == 1;
        return ok;
    }
    // Reached by everything not listed above, including the button label, which is copied into the
    // member passed here.
    default: return readQuestionTextOrButtonLabel(*this, command, _buttonLabel);
    }
}

} // namespace zentrel
