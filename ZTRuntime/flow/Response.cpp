// The response element, its window and the responsemode reader of events.
#include "flow/Response.h"

#include "input/Input.h"
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "script/ErrorTable.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "values/Statistics.h"
#include "stimuli/Stimulus.h"
#include "model/ZTEngineTables.h"

namespace zentrel {

static_assert(RM_WINDOW + 1 == kResponseModeCount, "a response mode is its keyword's position");

namespace {

// The position in this table is what latencyMetric stores and what ResponseWindow::adjust switches
// on: 0 max, 1 mean, 2 median, 3 min. Reordering the names means changing those cases too.
const char *const kLatencyMetricNames[] = {"max", "mean", "median", "min"};
constexpr int kLatencyMetricCount = 4;

qint64 integerOf(ScriptExpression &expression) { return expression.evaluate().toInteger(); }

// The expression of a window property, null for any other id.
ScriptExpression *windowExpression(ResponseWindow &window, int propertyId)
{
    switch (propertyId) {
    case PROP_WINDOWCENTER: return &window.center;
    case PROP_WINDOWWIDTH: return &window.width;
    case PROP_WINDOWONSET: return &window.onset;
    case PROP_WINDOWOFFSET: return &window.offset;
    case PROP_WINDOWHITDURATION: return &window.hitDuration;
    case PROP_WINDOWINCUNIT: return &window.incUnit;
    case PROP_WINDOWDECUNIT: return &window.decUnit;
    case PROP_WINDOWINCTHRESHOLD: return &window.incThreshold;
    case PROP_WINDOWDECTHRESHOLD: return &window.decThreshold;
    case PROP_WINDOWMINCENTER: return &window.minCenter;
    case PROP_WINDOWMAXCENTER: return &window.maxCenter;
    default: return nullptr;
    }
}

// The attribute's window expression, null for any other attribute.
ScriptExpression *windowAttributeExpression(ResponseWindow &window, int attributeId)
{
    // Onset, offset and the two thresholds are missing from this table; they are reachable as
    // properties through windowExpression.
    switch (attributeId) {
    case MEM_RWCENTER: return &window.center;
    case MEM_RWWIDTH: return &window.width;
    case MEM_RWHITDURATION: return &window.hitDuration;
    case MEM_RWINCUNIT: return &window.incUnit;
    case MEM_RWDECUNIT: return &window.decUnit;
    case MEM_RWMINCENTER: return &window.minCenter;
    case MEM_RWMAXCENTER: return &window.maxCenter;
    default: return nullptr;
    }
}

bool parseExpressionValue(Element *owner, const QString &value, ScriptExpression &expression)
{
    return expression.parse(owner, trimBlanks(value));
}

bool parseKeywordValue(Element *owner, const QString &value, const char *const *table, int count, int &out)
{
    // The index stays -1 when no keyword is read, and out then keeps its former value.
    int index = -1;
    const int end = readKeyword(owner, value, 0, table, count, index);
    if (index < 0) {
        owner->reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    out = index;
    return checkValueRest(owner, value, end, -1);
}

Response *findResponseElement(const QString &name)
{
    Script *script = Script::current();
    if (!script)
        return nullptr;
    // The key is lower case and is tried whole first, then as the part behind its last dot, so
    // "Block.Fast" looks for "block.fast" and then "fast". The result is null when nothing is
    // found or the element found is no Response.
    const QString key = name.toLower();
    Element *found = script->responses().value(key, nullptr);
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    if (!found && dot >= 0)
        found = script->responses().value(key.mid(dot + 1), nullptr);
    return dynamic_cast<Response *>(found);
}

// The token behind the '(' of "timeout(...)" or "window(...)" and where it ends.
int tokenInside(const QString &value, int from, QString &token) { return nextToken(value, skipSeparators(value, from), token); }

} // namespace

// ---- ResponseWindow ----

qint64 ResponseWindow::currentCenter()
{
    // The adapted centre is limited here on each call, while adaptiveOffset itself stays
    // unlimited. A maximum of 0 or less means no upper limit, and the result is never negative.
    // The minimum is applied last and so wins over a smaller maximum. A centre of 400 with an
    // offset of 150 and a maximum of 500 gives 500; a centre of 100 with an offset of -150 and no
    // limits gives 0.
    qint64 c = integerOf(center) + adaptiveOffset;
    const qint64 highest = integerOf(maxCenter);
    if (highest > 0)
        c = qMin(c, highest);
    const qint64 lowest = integerOf(minCenter);
    c = qMax(c, lowest > 0 ? lowest : 0);
    return c;
}

// The width is halved as a double, so an odd width keeps its half until the rounding.
qint64 ResponseWindow::halfWidth() { return roundHalfUp(width.evaluate().toDouble() * 0.5); }

// Moves the window by changing adaptiveOffset alone; the configured centre is left as it is. The
// new offset takes effect the next time currentCenter is called.
void ResponseWindow::adjust(const Statistics &statistics)
{
    qint64 latency = 0;
    switch (latencyMetric) {
    case 0: latency = statistics.maxLatency(); break;
    case 2: latency = statistics.medianLatency(); break;
    case 3: latency = statistics.minLatency(); break;
    // Covers the mean, position 1, and any value outside the table.
    default: latency = roundHalfUp(statistics.meanLatency()); break;
    }
    const qint64 percent = statistics.percentCorrect();
    // The built-in rule applies only while both lists are empty: a single condition in either list
    // turns off its increase and its decrease alike.
    if (incConditions.isEmpty() && decConditions.isEmpty()) {
        // Measured from the adapted and limited centre. With a current centre of 500, near is 600:
        // 50 percent correct raises the offset at any latency, 60 percent raises it at 650 but not
        // at 580, 70 percent changes nothing, and 85 percent lowers it at 580 but not at 650.
        const qint64 near = currentCenter() + 100;
        if (percent <= 55 || (percent >= 56 && percent <= 65 && latency > near))
            adaptiveOffset += integerOf(incUnit);
        else if (percent >= 80 && latency <= near)
            adaptiveOffset -= integerOf(decUnit);
        return;
    }
    // The conditions measure from the configured centre, without the adaptation.
    const qint64 configured = integerOf(center);
    // The first condition that holds is applied and ends the loop, so the order of the list
    // matters. With a configured centre of 400 and a condition of 50 percent and count 20, a score
    // of 45 percent at latency 430 adds one incUnit.
    for (const WindowCondition &condition : qAsConst(incConditions)) {
        if (percent <= condition.percent && latency >= configured + condition.count) {
            adaptiveOffset += integerOf(incUnit);
            break;
        }
    }
    // Runs whether or not an increase was applied above, so one call can both add an incUnit and
    // subtract a decUnit.
    for (const WindowCondition &condition : qAsConst(decConditions)) {
        if (percent >= condition.percent && latency <= configured + condition.count) {
            adaptiveOffset -= integerOf(decUnit);
            break;
        }
    }
}

// ---- Response ----

qint64 Response::timeout() { return _timeout.isEmpty() ? -1 : _timeout.evaluate().toInteger(); }

int Response::speechEventId() const
{
    // Position 1 and any position outside the keyword table give 38; the remaining keyword
    // positions give 39.
    return _speechSignal == 1 || _speechSignal < 0 || _speechSignal >= kSpeechResponseCount ? 38 : 39;
}

void Response::gatherCounters(QList<Selector *> *counters)
{
    // A stimulus that is unset, or an element that is no Stimulus, casts to null and is skipped.
    // Counters found in earlier calls stay in _counters, which holds each one once; the caller's
    // list gets the whole of _counters appended on each call, without a check for duplicates. A
    // null list only updates _counters.
    for (Element *element : {_window.stimulus, _window.hitStimulus, _window.missStimulus}) {
        const auto *stimulus = dynamic_cast<const Stimulus *>(element);
        Selector *counter = stimulus ? stimulus->itemCounter() : nullptr;
        if (counter && !_counters.contains(counter))
            _counters << counter;
    }
    if (counters)
        *counters << _counters;
}

void Response::gatherStimuli(QList<Element *> &stimuli) const
{
    // Unset stimuli and those the caller's list already holds are left out, so the same list can
    // be passed through several responses.
    for (Element *element : {_window.stimulus, _window.hitStimulus, _window.missStimulus}) {
        if (element && !stimuli.contains(element))
            stimuli << element;
    }
}

bool Response::setAttribute(const AttributeCommand &command)
{
    // Whatever a reader throws leaves the setting unapplied, and the script is told.
    try {
        return applySetting(command);
    } catch (...) {
        reportError(ErrUnableToParseCommand);
        return false;
    }
}

bool Response::applySetting(const AttributeCommand &command)
{
    // Messages quote the value without the blanks around it.
    const QString value = trimBlanks(command.value);
    // Tried before the switch, so the window attributes that hold expressions need no case below.
    if (ScriptExpression *expression = windowAttributeExpression(_window, command.id))
        return parseExpressionValue(this, value, *expression);
    switch (command.id) {
    case MEM_MODE:
        return parseResponseElementMode(this, value, _mode);
    case MEM_TIMEOUT:
        return parseExpressionValue(this, value, _timeout);
    case MEM_RWSTIMULUS:
        return parseStimulusReference(this, value, _window.stimulus);
    case MEM_RWHITSTIMULUS:
        return parseStimulusReference(this, value, _window.hitStimulus);
    case MEM_RWMISSSTIMULUS:
        return parseStimulusReference(this, value, _window.missStimulus);
    case MEM_RWLATENCYMETRIC:
        return parseKeywordValue(this, value, kLatencyMetricNames, kLatencyMetricCount,
                                 _window.latencyMetric);
    case MEM_RWINCCONDITION:
    case MEM_RWDECCONDITION: {
        // The conditions read before an error stay.
        QList<WindowCondition> conditions;
        const bool read = parseWindowConditions(value, conditions);
        (command.id == MEM_RWINCCONDITION ? _window.incConditions : _window.decConditions) = conditions;
        return read;
    }
    case MEM_SRSIGNAL:
        return parseKeywordValue(this, value, speechResponseNames, kSpeechResponseCount, _speechSignal);
    case MEM_SRAUTOGAIN:
    case MEM_SRTHRESHOLD:
    case MEM_SRTIMEOUT:
        // Accepted with a warning and without effect, so that a script still using these
        // attributes does not fail on them.
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return true;
    default:
        // An attribute id of 0 or more that has no case counts as applied though nothing is
        // stored; only a negative id is passed on to Element.
        return command.id >= 0 || Element::setAttribute(command);
    }
}

bool Response::getWindowProperty(ResponseWindow &window, int propertyId, ScriptValue &value)
{
    // The centre reads back as the one in effect, with adaptation and limits; the other window
    // properties give their configured expression's value. False means the id is no window
    // property, which lets getProperty go on to Element.
    if (propertyId == PROP_WINDOWCENTER) {
        value = window.currentCenter();
        return true;
    }
    ScriptExpression *expression = windowExpression(window, propertyId);
    if (!expression)
        return false;
    value = expression->evaluate();
    return true;
}

bool Response::setWindowProperty(ResponseWindow &window, int propertyId, const ScriptValue &value)
{
    // Writing the centre replaces only the configured expression and keeps adaptiveOffset: with an
    // offset of 50 and no limits, writing 400 reads back as 450.
    ScriptExpression *expression = windowExpression(window, propertyId);
    if (!expression)
        return false;
    *expression = ScriptExpression(value);
    return true;
}

bool Response::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_TIMEOUT) {
        value = _timeout.evaluate();
        return true;
    }
    return getWindowProperty(_window, propertyId, value) || Element::getProperty(propertyId, value, index);
}

bool Response::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId == PROP_TIMEOUT) {
        _timeout = ScriptExpression(value);
        return true;
    }
    return setWindowProperty(_window, propertyId, value) || Element::setProperty(propertyId, value, index);
}

void Response::validate()
{
    // Only the window mode needs stimuli. Both missing ones are reported in one pass, and a
    // missing rwmissstimulus is accepted.
    if (_mode != RM_WINDOW)
        return;
    const auto reportMissing = [this](const QString &attribute) {
        // The message names the attribute: the script's error context says so too.
        if (Script *script = owningScript() ? owningScript() : Script::current()) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(attribute);
        }
        reportScriptError(ErrMandatoryAttribute, attribute);
    };
    if (!_window.stimulus)
        reportMissing(QStringLiteral("rwstimulus"));
    if (!_window.hitStimulus)
        reportMissing(QStringLiteral("rwhitstimulus"));
}

// ---- The event's reader ----

bool parseResponseMode(Element *owner, const QString &value, Response *&settings)
{
    // The settings pointer is both input and output: a mode keyword changes the Response it points
    // to, while the name of a response element redirects the pointer to that element. Keywords are
    // tried first, so an element named like a mode cannot be reached here.
    QString word;
    const int wordEnd = nextToken(value, 0, word);
    const int mode = keywordIndex(word, KeywordTable{responseModeNames, kResponseModeCount});
    if (mode < 0) {
        Response *named = findResponseElement(word);
        if (!named) {
            owner->reportScriptError(ErrNotValidSetting, word);
            return false;
        }
        // The pointer now refers to the script's own element, not a copy, so a later change
        // through it changes that element.
        settings = named;
        return checkValueRest(owner, value, wordEnd, -1);
    }
    // A mode keyword needs a Response to write to; without one the read fails with no message from
    // here.
    if (!settings)
        return false;
    if (mode != RM_TIMEOUT && mode != RM_WINDOW) {
        // The anykey mode is stored as anyresponse, so RM_ANYKEY is never set from here.
        settings->setMode(mode == RM_ANYKEY ? RM_ANYRESPONSE : mode);
        return checkValueRest(owner, value, wordEnd, -1);
    }
    int open = -1;
    int close = -1;
    if (!findEnclosing(owner, value, wordEnd, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    // Cut before the closing bracket so that no token can run past it, but kept from the start of
    // the value so that positions in it match those in value. For "window(400, 100, hit)" the
    // bracket is at 20 and the cut text is "window(400, 100, hit".
    const QString inside = value.left(close);
    QString token;
    int p = tokenInside(inside, open + 1, token);
    if (mode == RM_TIMEOUT) {
        if (!settings->timeoutExpression().parse(owner, token))
            return false;
    } else {
        ResponseWindow &window = settings->window();
        if (!window.center.parse(owner, token))
            return false;
        p = tokenInside(inside, p, token);
        if (!window.width.parse(owner, token))
            return false;
        // The centre has to be parsed before this check, which uses it with adaptation and limits.
        // At a current centre of 400, a width of 800 is accepted and 801 is refused, since half
        // the wider window would reach below 0.
        if (window.width.evaluate().toInteger() > 2 * window.currentCenter()) {
            owner->reportErrorText(
                QStringLiteral("Invalid setting. Window width must not be greater than twice the window center."));
            return false;
        }
        p = tokenInside(inside, p, token);
        Script *script = Script::current();
        // Having no current script is reported like an unknown stimulus.
        Element *stimulus = script ? script->findStimulus(token) : nullptr;
        if (!stimulus) {
            owner->reportScriptError2(ErrCouldNotLocate, QStringLiteral("stimulus"), token);
            return false;
        }
        window.stimulus = stimulus;
    }
    // Set only after the bracket's content has been read, so an error above leaves the former mode
    // in force, though expressions parsed before the error keep their new values.
    settings->setMode(mode);
    return checkValueRest(owner, value, close, close);
}

} // namespace zentrel
