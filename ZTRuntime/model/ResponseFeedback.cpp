/*
 * Turns the text of response settings into objects and codes: feedback messages, trial branches,
 * interrupt codes, stimulus references and response-window conditions. The parse functions cut the
 * text with shared helpers, look bare element names up in a script, and hand the pieces to the
 * expression or response parser. Names are resolved while parsing, but a duration stays an
 * expression until durationMs evaluates it.
 */
#include "model/ResponseFeedback.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "graphics/GraphicsBase.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "model/ZTEngineTables.h"

namespace zentrel {

ResponseFeedback::ResponseFeedback(Element *owner) : _owner(owner), _responses(new CorrectResponseValues(owner)) {}

bool ResponseFeedback::addResponse(const QString &text, int device)
{
    return _responses->parseValue(trimBlanks(text), device);
}

int ResponseFeedback::durationMs()
{
    // Evaluated anew at each call, so a duration that depends on script values can give different
    // times.
    const qint64 ms = _duration.evaluate().toInteger();
    // Without a display there are no frames to round to.
    GraphicsBase *display = GraphicsBase::existingInstance();
    return int(display ? display->roundToFrames(ms) : ms);
}

bool ResponseFeedback::setStimulus(const QString &text)
{
    QString source = trimBlanks(text);
    // Text with a '.' goes to the parser as written. A bare name is looked up in the current
    // script first; without a script or a match it is parsed unchanged too, so this lookup reports
    // no unknown name.
    if (!source.contains(QLatin1Char('.'))) {
        Script *script = Script::current();
        if (Element *stimulus = script ? script->findStimulus(source) : nullptr)
            source = stimulus->qualifiedName();
    }
    return _stimulus.parse(_owner, source);
}

bool ResponseFeedback::setDuration(const QString &text)
{
    return _duration.parse(_owner, text);
}

bool parseFeedbackMessages(Element *owner, const QString &value, QList<ResponseFeedback *> &messages,
                           int &flag)
{
    int index = -1;
    const int end = readKeyword(owner, value, 0, booleanWords, kBooleanWordCount, index);
    // Index 0 is "false": nothing is appended, and messages already in the list stay. Behind
    // "true", the list is read from the end of that word.
    if (index == 0) {
        flag = 0;
        return true;
    }
    // Set before the list is checked, so a failed reading also leaves 1 here with nothing
    // appended. The return value tells the two cases apart.
    flag = 1;
    auto *feedback = new ResponseFeedback(owner);
    QStringList items;
    if (!splitParenthesizedList(owner, value.mid(end), items)) {
        // Until it is appended the message belongs to this function, so each failing path must
        // delete it. Its response set stays with the script.
        delete feedback;
        return false;
    }
    if (items.size() != 2) {
        owner->reportScriptError(ErrIncorrectArguments, value);
        delete feedback;
        return false;
    }
    if (!feedback->setStimulus(items.at(0)) || !feedback->setDuration(items.at(1))) {
        delete feedback;
        return false;
    }
    messages.append(feedback);
    return true;
}

ResponseBranch::ResponseBranch(Element *owner) : responses(new CorrectResponseValues(owner)) {}

bool parseResponseTrial(Element *owner, int device, const QString &value, ResponseBranch &branch)
{
    QStringList items;
    if (!splitParenthesizedList(owner, value, items))
        return false;
    if (items.size() != 2) {
        owner->reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    branch.responses->parseValue(trimBlanks(items.at(0)), device);
    QString target = trimBlanks(items.at(1));
    // The owner's own script comes first; the current one only stands in when the owner has none.
    Script *script = owner->owningScript() ? owner->owningScript() : Script::current();
    if (Element *trial = script ? script->findTrialElement(target) : nullptr)
        target = trial->qualifiedName();
    return branch.trial.parse(owner, target);
}

bool parseResponseInterrupt(Element *owner, const QString &value, int &out)
{
    int index = -1;
    const int end = readKeyword(owner, value, 0, responseInterruptNames, kResponseInterruptCount, index);
    if (index < 0) {
        owner->reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    // "false" waits for the frames, "true" interrupts at once.
    static const int stored[kResponseInterruptCount] = {1, 1, 2, 3, 2};
    // The index is the keyword's position in responseInterruptNames: "trial" is 3 and gives 3,
    // "true" is 4 and gives 2. It is stored before the rest of the text is checked, so out may
    // change even when false is returned.
    out = stored[index];
    return checkValueRest(owner, value, end, -1);
}

bool parseStimulusReference(Element *owner, const QString &value, Element *&stimulus)
{
    QString word;
    const int end = nextToken(value, 0, word);
    Script *script = Script::current();
    Element *found = script ? script->findStimulus(word) : nullptr;
    if (!found) {
        owner->reportScriptError2(ErrCouldNotLocate, QStringLiteral("stimulus"), word);
        return false;
    }
    stimulus = found;
    return checkValueRest(owner, value, end, -1);
}

// Reads pairs in brackets, percent first and count second: "[(80, 10)]" gives percent 80 and count
// 10. Conditions are appended as they are read, so those before a faulty pair remain in the list
// when false is returned.
bool PropertyBag::parseWindowConditions(const QString &value, QList<WindowCondition> &conditions)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('['), QLatin1Char(']'), open, close))
        return false;
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        const int paren = findUnquoted(value, p, QLatin1Char('('));
        // A parenthesis behind the closing bracket is not part of this list.
        if (paren < 0 || paren > close) {
            reportScriptError(ErrMissing, QStringLiteral("("));
            return false;
        }
        CheckedInteger percent;
        CheckedInteger count;
        int q = readCheckedInteger(value, paren + 1, percent);
        q = readCheckedInteger(value, skipSeparators(value, q), count);
        const int end = findUnquoted(value, q, QLatin1Char(')'));
        if (end < 0) {
            reportScriptError(ErrMissing, QStringLiteral(")"));
            return false;
        }
        // The range test must come before the cast below, since quint8 would turn 300 into 44.
        if (!percent.present || !count.present || !percent.fits || percent.value < 0 || percent.value > 100) {
            reportScriptError(ErrNotValidSetting, value);
            return false;
        }
        WindowCondition condition;
        condition.count = count.value;
        condition.percent = quint8(percent.value);
        conditions.append(condition);
        p = skipSeparators(value, end + 1);
    }
    return checkValueRest(dynamic_cast<Element *>(this), value, close, close);
}

} // namespace zentrel
