// The trial: its settings and checks, its frame loop on display-frame times, scoring, feedback,
// the data row and the finish.
#include "flow/Trial.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Block.h"
#include "flow/Counter.h"
#include "data/DataManager.h"
#include "stimuli/Frame.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "values/Measure.h"
#include "flow/Defaults.h"
#include "flow/List.h"
#include "flow/Response.h"
#include "input/ResponseValues.h"
#include "model/ResponseFeedback.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "script/Util.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "app/ZTRunLoop.h"
#include "model/ZTSchemaRegistry.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"

#include "platform/SpeechEngine.h"
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace zentrel {

namespace {

// The frame period of display 0 in ms. Without a display, or when the display reports nothing
// above zero, 60 Hz is assumed (about 16.67 ms), so the conversions below never divide by zero.
double primaryFramePeriod()
{
    GraphicsBase *display = GraphicsBase::instance();
    const double period = display ? display->framePeriod(0) : 0.0;
    return period > 0 ? period : 1000.0 / 60.0;
}

// Rounds to the nearest frame instead of cutting off: at 60 Hz, 30 ms is 1.8 periods and gives
// frame index 2, while 20 ms is 1.2 periods and gives 1.
qint64 msToFrames(qint64 ms)
{
    return qint64(std::llround(double(ms) / primaryFramePeriod()));
}

// The start of a 0-based frame in whole ms: at 60 Hz index 1 gives 17 and index 6 gives 100. A
// time converted to frames and back snaps to the frame grid, so 20 ms comes back as 17.
qint64 framesToMs(qint64 frames)
{
    return qint64(std::llround(double(frames) * primaryFramePeriod()));
}

// An unset expression reads as 0. Callers for which unset and zero differ must test isEmpty()
// first, as getProperty does for the begin-response settings.
qint64 valueOf(ScriptExpression &expression) { return expression.isEmpty() ? 0 : expression.evaluate().toInteger(); }

// The element types a branch may lead to; evaluateBranch hands this function to the shared branch
// evaluation as its filter.
bool isTrialLikeType(int type)
{
    return type == IT_TRIAL || type == IT_LIKERT || type == IT_OPENENDED || type == IT_SLIDERTRIAL
        || type == IT_SURVEYPAGE;
}

// The trial's member functions over its frame sequence: what each does, how many arguments it
// takes (-1: any) and whether its position is a time in ms or a 1-based frame number.
enum class FrameAction { Clear, Insert, Set, Remove, Reset, Read };

struct FrameFunction {
    int id;
    FrameAction action;
    int arguments;
    bool time;
};

// callFunction is driven by this table alone: a function id without a row here goes on to the
// Event base. A row with the time flag reads its position in ms, and the other rows read a 1-based
// frame number.
constexpr FrameFunction kFrameFunctions[] = {
    {FUNC_CLEARSTIMULUSFRAMES, FrameAction::Clear, -1, false},
    {FUNC_INSERTSTIMULUSFRAME, FrameAction::Insert, 2, false},
    {FUNC_INSERTSTIMULUSTIME, FrameAction::Insert, 2, true},
    {FUNC_SETSTIMULUSFRAME, FrameAction::Set, 2, false},
    {FUNC_SETSTIMULUSTIME, FrameAction::Set, 2, true},
    {FUNC_REMOVESTIMULUSFRAME, FrameAction::Remove, 1, false},
    {FUNC_REMOVESTIMULUSTIME, FrameAction::Remove, 1, true},
    {FUNC_RESETSTIMULUSFRAMES, FrameAction::Reset, -1, false},
    {FUNC_STIMULUSFRAME, FrameAction::Read, 1, false},
    {FUNC_STIMULUSTIME, FrameAction::Read, 1, true},
};

// Null means that the id is no frame function, which callFunction takes as the sign to ask the
// base class.
const FrameFunction *frameFunction(int id)
{
    for (const FrameFunction &function : kFrameFunctions) {
        if (function.id == id)
            return &function;
    }
    return nullptr;
}

// The 0-based frame index of a script position; -1 for a negative one, which a time just below
// 0 would otherwise round onto the first frame.
qint64 frameIndex(qint64 position, bool time)
{
    if (position < 0)
        return -1;
    // At 60 Hz a time of 100 ms gives index 6 and frame number 7 gives the same index. Frame
    // number 0 gives -1, which callers treat as out of range just like a negative position.
    return time ? msToFrames(position) : position - 1;
}

// The expression is evaluated afresh on each call, so the stimulus it names can change during a
// trial. A value that is not a stimulus answers null, and callers must be ready for that.
Stimulus *feedbackStimulus(ResponseFeedback *feedback)
{
    ScriptExpression expression = feedback->stimulus();
    if (expression.isEmpty())
        return nullptr;
    const ScriptValue value = expression.evaluate();
    return value.kind() == SV_ELEMENT ? dynamic_cast<Stimulus *>(value.toElement()) : nullptr;
}

// An unset duration is 0. presentFeedback treats 0 and below as feedback without a time of its
// own, which stays until the trial finishes.
qint64 feedbackDuration(ResponseFeedback *feedback)
{
    ScriptExpression expression = feedback->duration();
    return expression.isEmpty() ? 0 : expression.evaluate().toInteger();
}

// The visual stimulus an element expression names, else null.
VisualStimulus *visualOf(const ScriptExpression &expression)
{
    // The evaluation runs on a copy, so callers holding const settings can use this without
    // touching their own expression.
    const ScriptValue value = ScriptExpression(expression).evaluate();
    return value.kind() == SV_ELEMENT ? dynamic_cast<VisualStimulus *>(value.toElement()) : nullptr;
}

const QString kEndlessAnimationText = QStringLiteral(
    "The value of 'trial' for 'responseinterrupt' is incompatible with continuous looping animation without timeout.");

// The stimuli a list's items name, read from the items' expressions without evaluating them.
QList<Stimulus *> stimuliNamedBy(const List &list)
{
    QList<Stimulus *> stimuli;
    for (const ScriptExpression &item : list.itemValues()) {
        QList<PropertyBag *> elements;
        // An item with an expression tree contributes the elements found anywhere in that tree,
        // not just the one an evaluation would pick now. Preparing a few stimuli too many is the
        // price for not running script code here.
        if (item.hasTree()) {
            QList<ExpressionNode *> visited;
            item.collectElements(elements, visited);
        } else if (item.value().kind() == SV_ELEMENT) {
            elements << item.value().toElement();
        }
        for (PropertyBag *element : qAsConst(elements)) {
            auto *stimulus = dynamic_cast<Stimulus *>(element);
            // A stimulus named by several items is listed once, at the place of its first mention.
            if (stimulus && !stimuli.contains(stimulus))
                stimuli << stimulus;
        }
    }
    return stimuli;
}

bool anyEventHasTimeout(Script *script)
{
    if (!script)
        return false;
    const auto timed = [](Element *element) {
        // Blocks and expts are built after trials: their commands are read, not yet applied.
        auto *event = dynamic_cast<Event *>(element);
        return event && (event->attributeCommandIndex(MEM_TIMEOUT) >= 0 || !event->timeoutExpression().isEmpty());
    };
    // The search covers blocks and expts, the events that can run a trial and so limit its time
    // from outside. The trial's own limit is tested by the caller.
    return std::any_of(script->blockIndex().cbegin(), script->blockIndex().cend(), timed)
        || std::any_of(script->exptMap().cbegin(), script->exptMap().cend(), timed);
}

// The name of a stimulus of the last drop; nothing when there was none.
ScriptValue nameOrNothing(const Stimulus *stimulus) { return stimulus ? ScriptValue(stimulus->name()) : ScriptValue(); }

// A response worth a row of its own: an event, or the end of the time limit.
bool isStopResponse(const Input *input) { return input->responseEvent() || input->isTimedOut(); }

// The result of the flip is dropped: callers use this where a failed flip must not end the trial.
// Where it must, flipPendingRedraw reports it.
void flipDisplay()
{
    if (GraphicsBase *display = GraphicsBase::instance())
        display->flip(0);
}

// The input devices whose trials track the pointer.
bool tracksPointer(int device)
{
    switch (device) {
    case IN_DRAGDROP:
    case IN_MOUSE:
    case IN_MOUSEKEY:
    case IN_MOUSEOVER:
    case IN_TOUCHSCREEN:
    case IN_EYETRACKER: return true;
    default: return false;
    }
}

// A key's scan code, negative for a release; 0 for anything else.
qint64 signedScanCode(const QEvent *event)
{
    const auto *key = dynamic_cast<const QKeyEvent *>(event);
    if (!key)
        return 0;
    // The sign carries press or release in one number: a key with scan code 57 gives 57 when it
    // goes down and -57 when it comes up, so a signal that waits for the press is not satisfied by
    // the release.
    const int code = keyEventToScanCode(key);
    return key->type() == QEvent::KeyRelease ? -code : code;
}

qint64 portEventValue(const QEvent *event)
{
    const auto *port = dynamic_cast<const ZTEvent *>(event);
    return port ? qint64(port->wParam()) : 0;
}

// The value a port signal waits for: the port value, the key's scan code or the mouse event.
qint64 expectedSignalValue(int device, const QEvent *signal)
{
    if (!signal)
        return 0;
    // A port byte and a mouse event both arrive in the event's parameter; only the keyboard needs
    // the signed code.
    return device == IN_KEYBOARD ? signedScanCode(signal) : portEventValue(signal);
}

// The value of what a signal wait took: the port byte, the signed scan code or the mouse event.
qint64 takenSignalValue(int device, const QEvent *taken)
{
    if (device == IN_KEYBOARD)
        return signedScanCode(taken);
    // An actual mouse event is turned into its index here so that it can be compared with the
    // number that expectedSignalValue read from the script's signal.
    if (device == IN_MOUSE)
        return mouseMessageIndex(taken);
    return portEventValue(taken);
}

// A press, or a move with a button held, inside the visual stimulus on the monitor under it.
bool isMouseSignalOn(const QEvent *taken, VisualStimulus *stimulus)
{
    const auto *mouse = dynamic_cast<const QMouseEvent *>(taken);
    if (!mouse)
        return false;
    const bool press = mouse->type() == QEvent::MouseButtonPress;
    const bool dragging = mouse->type() == QEvent::MouseMove && mouse->buttons() != Qt::NoButton;
    if (!press && !dragging)
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    QPoint local = mouse->pos();
    // The monitor lookup also rewrites the local point into the coordinates of that monitor's
    // window. Without a display the event's own position is used on monitor 0. A negative answer
    // means the point lies on no run window, so nothing can be hit.
    const int monitor = display ? display->monitorAtGlobalPoint(mouse->globalPos(), local) : 0;
    if (monitor < 0)
        return false;
    const QPoint point = display ? display->windowPointToCanvas(local, monitor) : local;
    return stimulus->containsPoint(point, monitor);
}

} // namespace

Trial::Trial(int type, const QString &name) : Event(type, name) {}

Trial::~Trial()
{
    // The branches and response messages were allocated while the settings were read, and the
    // trial owns them.
    qDeleteAll(_responseTrials);
    qDeleteAll(_responseMessages);
}

Trial::Trial(PropertyBag *parent, const QString &name, bool owned) : Event(IT_TRIAL, parent, name, owned) {}

// Copies the two pauses and the input device from the defaults element. A device still unset
// afterwards becomes the keyboard, so later code can rely on a real device number. The frame
// period is also fixed here and serves the scheduler, the pretrial cut and the response limit.
void Trial::applyDefaults()
{
    Element::applyDefaults();
    const Script *script = currentScript(this);
    if (Defaults *defaults = script ? script->defaultsElement() : nullptr) {
        _preTrialPause = defaults->pretrialPause();
        _postTrialPause = defaults->posttrialPause();
        _inputDevice = defaults->inputDevice();
    }
    if (_inputDevice._device < 0)
        _inputDevice._device = IN_KEYBOARD;
    _framePeriod = FractionalMs(primaryFramePeriod());
}

// ---- Settings ----

bool Trial::parseSequence(const AttributeCommand &command)
{
    // The frame commands and the time command share this flag, so a trial takes just one of them.
    // It is set before the text is parsed: even a sequence that fails to parse blocks a second
    // one. resetFrameSequence clears it in order to read the command again.
    if (_sequenceDefined) {
        reportErrorText(QStringLiteral("Stimulus sequence already defined."));
        return false;
    }
    _sequenceDefined = true;
    _sequenceText = command.value;
    _sequenceAttribute = command.id;
    // Times are placed at their frame index, so the sequence reaches the highest time's frame.
    const int length = _numFrames > 0                    ? _numFrames
        : command.id == MEM_STIMULUSTIMES ? (sequenceLength(command.value) > 0 ? int(msToFrames(sequenceLength(command.value))) + 1 : 0)
                                          : sequenceLength(command.value, command.id);
    // The length is the frame count when one is set. Otherwise it comes from the text, for times
    // as the highest time's index plus one: a highest time of 500 ms at 60 Hz is index 30, so the
    // sequence needs 31 slots.
    if (length < 1)
        return false;
    if (_numFrames <= 0)
        _numFrames = length;
    initSequence(_sequence, length);
    const Script *script = currentScript(this);
    if (!script)
        return false;
    // While this holds the times command, addToSequence reads positions as ms. It goes back to -1
    // right after parsing, so positions added later count as frame numbers again.
    _parsingAttribute = command.id;
    const bool parsed = parseEventSequence(_sequence, command.value, const_cast<Script *>(script)->stimulusIndex());
    _parsingAttribute = -1;
    return parsed;
}

bool Trial::setAttribute(const AttributeCommand &command)
{
    return readGuarded([&] { return readTrialSetting(command); });
}

bool Trial::readTrialSetting(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_FRAMES:
    case MEM_STIMULUSFRAMES:
    case MEM_STIMULUSTIMES: return parseSequence(command);
    case MEM_BEGINRESPONSEFRAME:
    case MEM_RESPONSEFRAME: return _beginResponseFrame.parse(this, trimBlanks(command.value));
    case MEM_BEGINRESPONSETIME:
    case MEM_RESPONSETIME: return _beginResponseTime.parse(this, trimBlanks(command.value));
    case MEM_PRETRIALPAUSE: return _preTrialPause.parse(this, trimBlanks(command.value));
    case MEM_POSTTRIALPAUSE: return _postTrialPause.parse(this, trimBlanks(command.value));
    case MEM_TRIALDURATION: return _trialDuration.parse(this, trimBlanks(command.value));
    case MEM_NUMFRAMES: return parseIntegerAttribute(command.value, 1, 2147483647, _numFrames);
    case MEM_TRIALCODE: return parseQuotedString(command.value, _trialCode);
    case MEM_INPUTMASK: return parseInputMask(command.value, _inputMask);
    case MEM_RESPONSEINTERRUPT: return parseResponseInterrupt(this, command.value, _responseInterrupt);
    case MEM_VALIDRESPONSE:
    case MEM_VALIDKEYS:
        // Both keywords fill the same set, so either one after the other is an error as well.
        if (_validResponseDefined) {
            reportErrorText(QStringLiteral("Attribute was defined more than once"));
            return false;
        }
        _validResponseDefined = true;
        // A new set replaces whatever a response mode made before. If the correct responses were
        // read first they are attached here; for the other order, parseCorrectResponse is given
        // the valid set. The two commands may therefore come in any order.
        _validResponses = new ValidResponseValues(this);
        if (_correctResponses)
            _validResponses->setCorrectValues(_correctResponses);
        return parseResponseList(this, command.value, _validResponses, _inputDevice._device);
    case MEM_CORRECTRESPONSE:
        return parseCorrectResponse(this, command.value, _validResponses, _correctResponses, _inputDevice._device);
    case MEM_MONKEYRESPONSE:
        _monkeyResponses = new ValidResponseValues(this);
        return parseResponseList(this, command.value, _monkeyResponses, _inputDevice._device);
    case MEM_ISVALIDRESPONSE: return parseExpressionAttribute(_isValidResponse, command.value);
    case MEM_ISCORRECTRESPONSE: return parseExpressionAttribute(_isCorrectResponse, command.value);
    case MEM_INPUTDEVICE: return parseInputDevice(command.value, _inputDevice);
    case MEM_DROPSOURCES: return parseStimulusList(command.value, _dropSources);
    case MEM_DROPTARGETS: return parseStimulusList(command.value, _dropTargets);
    case MEM_UNDODRAW: return parseExpressionAttribute(_undoDraw, command.value);
    case MEM_DRAW: {
        Element *drawing = nullptr;
        bool owned = false;
        if (!Stimulus::parseDrawAttribute(this, command.value, drawing, owned))
            return false;
        _drawStimulus = dynamic_cast<VisualStimulus *>(drawing);
        _drawStimulusOwned = owned;
        return true;
    }
    case MEM_PRETRIALSIGNAL: return parseTrialSignal(command.value, _preTrialSignalDevice, _preTrialSignal);
    case MEM_POSTTRIALSIGNAL: return parseTrialSignal(command.value, _postTrialSignalDevice, _postTrialSignal);
    case MEM_RESPONSEMESSAGE: return parseResponseMessage(command.value, _responseMessages);
    case MEM_RESPONSETRIAL: {
        auto *branch = new ResponseBranch(this);
        // The branch joins the list before its text is parsed, so a failed one stays there.
        // branchTarget and prepareResponseValues both pass over a branch without responses.
        _responseTrials << branch;
        return parseResponseTrial(this, _inputDevice._device, command.value, *branch);
    }
    case MEM_TRIALDATA: {
        // Kept also when only a warning about trailing text made the reading false.
        QStringList entries;
        const bool ok = parseTrialData(command.value, entries);
        setTrialData(entries);
        return ok;
    }
    default: return Event::setAttribute(command);
    }
}

bool Trial::parseResponseMessage(const QString &value, QList<ResponseFeedback *> &messages)
{
    QString word;
    const int end = nextToken(value, 0, word);
    // The word false adds no entry at all, in contrast to a message whose list is malformed.
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Kept also when the rest fails, as the run expects one entry per command.
    auto *feedback = new ResponseFeedback(this);
    messages.append(feedback);
    QStringList items;
    if (!splitParenthesizedList(this, value.mid(end), items))
        return false;
    // The three items are the response, the stimulus and the duration, in that order. They are
    // read one after another below, and the first that fails leaves the rest unset.
    if (items.size() != 3) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    // Until the run settles the device, a trial without /inputdevice reads keys.
    const int device = inputDevice()._device >= 0 ? inputDevice()._device : int(IN_KEYBOARD);
    return feedback->addResponse(items.at(0), device) && feedback->setStimulus(items.at(1))
        && feedback->setDuration(items.at(2));
}

std::shared_ptr<ZTSet> Trial::createSequenceEntry() { return std::make_shared<Frame>(); }

bool Trial::addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position)
{
    // Times become 1-based positions before the base class places them: 100 ms at 60 Hz is index 6
    // and therefore position 7. Two times that round to the same frame land on the same position.
    const int at = _parsingAttribute == MEM_STIMULUSTIMES ? int(msToFrames(position)) + 1 : position;
    return Event::addToSequence(sequence, set, at);
}

// Stimuli are taken in at once, but a list is only remembered, because its items can change
// between runs; addListStimuli reads them again at each preparation. An element the base class
// refuses is in neither collection.
bool Trial::addMember(Element *element)
{
    if (!Event::addMember(element))
        return false;
    if (auto *stimulus = dynamic_cast<Stimulus *>(element)) {
        addMemberStimulus(stimulus);
    } else if (auto *list = element->type() == IT_LIST ? dynamic_cast<List *>(element) : nullptr) {
        if (!_memberLists.contains(list))
            _memberLists << list;
    }
    return true;
}

// Accepts null, since several callers pass the result of a cast. The order of the members matters:
// stimulusAt and stimulusNameAtEvent search from the end, so where two overlap the one that joined
// later wins.
void Trial::addMemberStimulus(Stimulus *stimulus)
{
    if (!stimulus)
        return;
    if (!_memberStimuli.contains(stimulus))
        _memberStimuli << stimulus;
    addCountedStimulus(stimulus);
    // A stimulus that joins once the counters were gathered still brings its own.
    addCounter(stimulus->itemCounter());
}

void Trial::setResponseMode(int mode)
{
    Event::setResponseMode(mode);
    // Other modes concern timing or feedback and leave the valid set as it is. For these three the
    // set is made if needed, with the correct responses already read attached to it, and then told
    // the mode.
    if (mode != RM_ANYKEY && mode != RM_ANYRESPONSE && mode != RM_NORESPONSE)
        return;
    if (!_validResponses) {
        _validResponses = new ValidResponseValues(this);
        if (_correctResponses)
            _validResponses->setCorrectValues(_correctResponses);
    }
    _validResponses->applyResponseMode(mode);
}

// Replaces the whole sequence by a single frame that shows all the given stimuli together. An
// empty list still leaves one frame, which shows nothing.
void Trial::setFrameStimuli(const QList<Stimulus *> &stimuli)
{
    auto frame = std::make_shared<Frame>();
    for (Stimulus *stimulus : stimuli) {
        frame->add(stimulus);
        addMemberStimulus(stimulus);
    }
    _sequence = EventSequence{frame};
}

// Fills one empty slot of a sequence that already has its length. Unlike insertFrameStimulus it
// neither lengthens the sequence nor joins a frame that is taken; both cases are reported as
// errors. Positions count from 1.
bool Trial::setStimulusFrame(Stimulus *stimulus, int position)
{
    if (position > _sequence.size()) {
        reportErrorText(QStringLiteral("Illegal reference to event %1: Element has only %2 events.")
                            .arg(position)
                            .arg(_sequence.size()));
        return false;
    }
    if (position < 1) {
        reportError(ErrEventNumberNotPositive);
        return false;
    }
    std::shared_ptr<ZTSet> &slot = _sequence[position - 1];
    if (slot) {
        reportErrorNumber(ErrEventRedefined, position);
        return false;
    }
    auto frame = std::make_shared<Frame>();
    frame->add(stimulus);
    slot = frame;
    return true;
}

void Trial::validate()
{
    Event::validate();
    Script *script = currentScript(this);
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    // The trial's own set comes first, then a copy of the one in the defaults, then an empty one.
    // From here on the valid set exists, which the checks below and isValidResponse depend on.
    if (!_validResponses) {
        _validResponses = defaults && defaults->validResponses()
            ? new ValidResponseValues(this, *defaults->validResponses(), false)
            : new ValidResponseValues(this);
    }
    // Correct responses from the defaults apply only when the trial has none. They must also be
    // attached to the valid set, as the valid set was made without them.
    if (!_correctResponses && defaults && defaults->correctResponses()) {
        _correctResponses = new CorrectResponseValues(this, *defaults->correctResponses());
        _validResponses->setCorrectValues(_correctResponses);
    }
    // A voice device needs no listed answers: with neither valid nor correct responses set, any
    // response is taken, so the check for a trial that accepts nothing does not reject it below.
    const bool voice = _inputDevice._device == IN_VOICEKEY || _inputDevice._device == IN_VOICERECORD;
    if (voice && _validResponses->isEmpty() && (!_correctResponses || _correctResponses->isEmpty()))
        _validResponses->applyResponseMode(RM_ANYRESPONSE);
    auto setAttributeName = [script](const char *name) {
        if (script)
            script->setCurrentAttributeName(QLatin1String(name));
    };
    if (script && !_trialCode.isEmpty()) {
        // Codes are compared without regard to case, and a shared code is only a warning: the
        // trial remains usable.
        for (Element *element : script->trialIndex()) {
            auto *other = dynamic_cast<Trial *>(element);
            if (other && other != this && other->trialCode().compare(trialCode(), Qt::CaseInsensitive) == 0) {
                setAttributeName("trialcode");
                reportWarningText(QStringLiteral("This code is also used by trial '%1'.").arg(other->name()));
            }
        }
    }
    // The three ways to limit a trial's time exclude each other. The tests are chained, so a trial
    // with all three set gets just the first message.
    const bool timeoutSet = !timeoutExpression().isEmpty();
    const bool durationSet = !_trialDuration.isEmpty();
    const bool modeTimeout = ownResponse() && ownResponse()->mode() == RM_TIMEOUT;
    if (timeoutSet && durationSet) {
        setAttributeName("timeout");
        reportErrorText(QStringLiteral("Timeout and trialduration can not both be specified."));
    } else if (timeoutSet && modeTimeout) {
        setAttributeName("responsemode");
        reportErrorText(QStringLiteral("Timeout and responsemode=timeout can not both be specified."));
    } else if (durationSet && modeTimeout) {
        setAttributeName("responsemode");
        reportErrorText(QStringLiteral("Trialduration and responsemode=timeout can not both be specified."));
    }
    // True when no answer could ever end the trial: there are no validity or correctness
    // expressions, no acceptance of any response, and either an explicit "no response" or no
    // choices. Such a trial must have a time limit, which the next condition demands.
    const bool noResponse = _isValidResponse.isEmpty() && !_validResponses->acceptsAnyResponse()
        && (_validResponses->acceptsNoResponse() || _validResponses->choiceCount() == 0)
        && _isCorrectResponse.isEmpty();
    Response *own = ownResponse();
    const bool ownTimeout = own && own->timeout() >= 0;
    const bool ownNoResponse = own && own->mode() == RM_NORESPONSE;
    // Survey pages answer through their pages, whose choices are not counted here; an openended
    // question always takes the typed answer.
    if (noResponse && !timeoutSet && !durationSet && !ownTimeout && !ownNoResponse && type() != IT_SURVEYPAGE
        && type() != IT_OPENENDED) {
        setAttributeName("validresponse");
        reportErrorText(QStringLiteral("'No response' can not be specified unless the trial has a timeout."));
    }
    // Which block runs the trial is known only when it runs: a timeout of any block or expt may
    // end it then, and the check waits for the run.
    if (_responseInterrupt == 3 && !hasTimeLimit() && !anyEventHasTimeout(script) && hasEndlessAnimation()) {
        setAttributeName("responseinterrupt");
        reportErrorText(kEndlessAnimationText);
    }
}

// When _responseInterrupt is 3, finishTrial waits for stimuli that are still playing, and an
// endless animation would hold it unless an abort or a time limit steps in. The search covers the
// feedback for both outcomes too, since the outcome is not known beforehand.
bool Trial::hasEndlessAnimation() const
{
    QList<Stimulus *> stimuli;
    collectStimuli(stimuli, StimulusScope::Every);
    return std::any_of(stimuli.cbegin(), stimuli.cend(), [](Stimulus *stimulus) {
        auto *visual = dynamic_cast<VisualStimulus *>(stimulus);
        return visual && visual->hasEndlessAnimation();
    });
}

bool Trial::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_LATENCY: value = _latency; return true;
    case PROP_ALTLATENCY: value = _altLatency; return true;
    case PROP_CORRECT: value = _correct; return true;
    case PROP_ERROR: value = !_correct; return true;
    case PROP_INWINDOW: value = _inWindow; return true;
    case PROP_BEGINRESPONSEFRAME: {
        // Starting from -1 makes an unset begin frame read as 0, while a set one reads as 1 or
        // more. A begin time of 100 ms at 60 Hz is index 6 and is answered as frame 7.
        qint64 b = -1;
        if (!_beginResponseFrame.isEmpty())
            b = qMax<qint64>(valueOf(_beginResponseFrame) - 1, 0);
        else if (!_beginResponseTime.isEmpty())
            b = msToFrames(valueOf(_beginResponseTime));
        value = b + 1;
        return true;
    }
    case PROP_BEGINRESPONSETIME: value = beginResponseTime(); return true;
    case PROP_INPUTMASK: value = qint64(_inputMask); return true;
    case PROP_PRETRIALPAUSE: value = valueOf(_preTrialPause); return true;
    case PROP_POSTTRIALPAUSE: value = valueOf(_postTrialPause); return true;
    case PROP_TRIALDURATION: value = valueOf(_trialDuration); return true;
    case PROP_TRIALCODE: value = trialCode(); return true;
    case PROP_LASTDROPLATENCY: value = _lastDropLatency; return true;
    case PROP_LASTDROPSOURCE: value = nameOrNothing(_lastDropSource); return true;
    case PROP_LASTDROPTARGET: value = nameOrNothing(_lastDropTarget); return true;
    default: return Event::getProperty(propertyId, value, index);
    }
}

bool Trial::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    // Setting the frame or the time also stores the other, because readers prefer the frame and
    // would otherwise see an old value. At 60 Hz frame 7 stores 100 ms, and 100 ms stores frame 7.
    case PROP_BEGINRESPONSEFRAME:
        _beginResponseFrame = ScriptExpression(value);
        _beginResponseTime = ScriptExpression(ScriptValue(framesToMs(qMax<qint64>(value.toInteger() - 1, 0))));
        return true;
    case PROP_BEGINRESPONSETIME:
        _beginResponseTime = ScriptExpression(value);
        _beginResponseFrame = ScriptExpression(ScriptValue(msToFrames(value.toInteger()) + 1));
        return true;
    // Only the low eight bits are kept: 511 becomes 255 and 256 becomes 0.
    case PROP_INPUTMASK: _inputMask = quint8(value.toInteger() & 0xFF); return true;
    case PROP_PRETRIALPAUSE: _preTrialPause = ScriptExpression(value); return true;
    case PROP_POSTTRIALPAUSE: _postTrialPause = ScriptExpression(value); return true;
    case PROP_TRIALDURATION: _trialDuration = ScriptExpression(value); return true;
    case PROP_TRIALCODE: _trialCode = value.toString(); return true;
    default: return Event::setProperty(propertyId, value, index);
    }
}

// ---- Member functions ----

int Trial::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    const FrameFunction *function = frameFunction(functionId);
    if (!function)
        return Event::callFunction(functionId, arguments, result);
    // Zero is the answer of the functions that have nothing else to report, and also what stands
    // in the result when a call is turned down.
    result = ScriptValue(qint64(0));
    if (function->arguments >= 0 && arguments.size() != function->arguments)
        return kResultWrongCount;
    switch (function->action) {
    case FrameAction::Clear: _sequence.clear(); return kResultOk;
    case FrameAction::Reset: resetFrameSequence(); return kResultOk;
    case FrameAction::Remove: clearFramePosition(arguments.at(0).toInteger(), function->time); return kResultOk;
    case FrameAction::Read: {
        // A position outside the sequence or an empty frame answers an empty value instead of an
        // error. When several stimuli share the frame, only the first is answered.
        const qint64 index = frameIndex(arguments.at(0).toInteger(), function->time);
        const std::shared_ptr<ZTSet> frame = index >= 0 && index < _sequence.size() ? _sequence.at(int(index)) : nullptr;
        result = frame && frame->count() > 0 ? ScriptValue(frame->at(0)) : ScriptValue();
        return kResultOk;
    }
    case FrameAction::Insert:
    case FrameAction::Set: {
        const ScriptValue &named = arguments.at(0);
        auto *stimulus = named.kind() == SV_ELEMENT ? dynamic_cast<Stimulus *>(named.toElement()) : nullptr;
        if (!stimulus)
            return kResultWrongType;
        const qint64 position = arguments.at(1).toInteger();
        const qint64 index = frameIndex(position, function->time);
        // The position is checked before anything is cleared, so a refused set leaves the frame
        // that was there. The upper bound keeps one script call from growing the sequence without
        // limit and keeps the index within an int.
        if (index < 0 || index >= kMaxExpandedEntries)
            return kResultOutOfRange;
        // Set is a clear followed by an insert, so the new stimulus stands alone in its frame,
        // while Insert adds it to those already there.
        if (function->action == FrameAction::Set)
            clearFramePosition(position, function->time);
        return insertFrameStimulus(stimulus, position, function->time) ? kResultOk : kResultOutOfRange;
    }
    }
    return kResultOk;
}

bool Trial::insertFrameStimulus(Stimulus *stimulus, qint64 position, bool time)
{
    if (!stimulus || position < 0)
        return false;
    // The sequence grows just far enough to hold the index: inserting at frame 8 of a five-frame
    // sequence needs eight slots, and the ones in between stay empty.
    const qint64 index = frameIndex(position, time);
    if (index < 0 || !growSequence(_sequence, int(index) + 1))
        return false;
    std::shared_ptr<ZTSet> &frame = _sequence[int(index)];
    if (frame) {
        // A second stimulus at one frame is shown with the first.
        if (frame->mode == Counter::Constant)
            frame->mode = Counter::Sequence;
    } else {
        frame = std::make_shared<Frame>();
    }
    // Joining the frame only makes the stimulus show. Membership as well makes it known to the
    // counters and to the search for a stimulus under the pointer.
    frame->add(stimulus);
    addMember(stimulus);
    return true;
}

// Empties the slot without removing it, so the frames behind keep their position and time:
// clearing frame 2 of 5 leaves five slots. A position outside the sequence is ignored.
void Trial::clearFramePosition(qint64 position, bool time)
{
    const qint64 index = frameIndex(position, time);
    if (index >= 0 && index < _sequence.size())
        _sequence[int(index)] = nullptr;
}

// Undoes the changes scripts made to the frames by reading the trial's own sequence command again.
// The defined flag has to be cleared first, or parseSequence would turn that command down as a
// duplicate.
void Trial::resetFrameSequence()
{
    _sequence.clear();
    _sequenceDefined = false;
    // Applying a command sets the message context; the run's own comes back afterwards.
    Script *script = Script::current();
    Element *element = script ? script->currentElement() : nullptr;
    const QString attribute = script ? script->currentAttributeName() : QString();
    // Only one of them was accepted when the script was built.
    for (int id : {MEM_FRAMES, MEM_STIMULUSFRAMES, MEM_STIMULUSTIMES})
        applyAttributeById(id);
    if (script) {
        script->setCurrentElement(element);
        script->setCurrentAttributeName(attribute);
    }
}

// ---- Begin response and limits ----

int Trial::beginResponseFrame(int lastIndex)
{
    // A 0-based index, limited to the last frame: frame 10 of a five-frame sequence gives index 4.
    // The frame setting wins over the time setting when both are there, and the same holds in
    // beginResponseTime.
    if (!_beginResponseFrame.isEmpty())
        return int(qMin<qint64>(qMax<qint64>(valueOf(_beginResponseFrame) - 1, 0), lastIndex));
    if (!_beginResponseTime.isEmpty())
        return int(msToFrames(qMin(valueOf(_beginResponseTime), framesToMs(lastIndex))));
    // Without a setting the response opens with the last frame, so the frames before it are shown
    // without listening.
    return lastIndex;
}

// Unlike beginResponseFrame this is not limited to the sequence: a time beyond the last frame
// stays as it is, and waitForBeginResponse waits for it. Without a setting, five frames at 60 Hz
// give the start of the fifth, 67 ms.
qint64 Trial::beginResponseTime()
{
    if (!_beginResponseFrame.isEmpty())
        return framesToMs(qMax<qint64>(valueOf(_beginResponseFrame) - 1, 0));
    if (!_beginResponseTime.isEmpty())
        return qMax<qint64>(valueOf(_beginResponseTime), 0);
    return framesToMs(qMax(_sequence.size() - 1, 0));
}

// A value of -1 for the begin frame or the begin time switches the delay off, and run then
// activates the input before the pretrial pause. An unset setting reads as 0 and so counts as a
// delay.
bool Trial::hasResponseDelay()
{
    if (!_beginResponseFrame.isEmpty() && valueOf(_beginResponseFrame) == -1)
        return false;
    return valueOf(_beginResponseTime) != -1;
}

// A trial duration of kNoTime counts as none, so a script can lift the limit without emptying the
// setting.
bool Trial::hasTimeLimit()
{
    const bool duration = !_trialDuration.isEmpty() && _trialDuration.evaluate().toInteger() != kNoTime;
    return duration || hasTimeout();
}

qint64 Trial::responseTimeLimit(bool adjust)
{
    const int n = _sequence.size();
    // The time the leading frames take before the response opens. It is subtracted because
    // trialduration and timeout run from earlier points than the response does.
    const qint64 f = n > 0 ? wholeMs(beginResponseFrame(qMax(n - 1, 0)) * _framePeriod) : 0;
    qint64 limit = kNoTime;
    if (!_trialDuration.isEmpty()) {
        // With a duration of 2000 ms, pauses of 500 and 300, and a response that opens at 100 ms,
        // the responder has 2000 - 300 - 500 - 100 = 1100 ms. A result below 0 becomes 0, an
        // immediate end, and not an absent limit.
        limit = qMax<qint64>(_trialDurationMs - _postTrialPauseMs - _preTrialPauseMs - f, 0);
        // If opening the presentation took longer than planned, that time is taken off here so
        // that the trial as a whole keeps its duration.
        if (adjust)
            limit = qMax<qint64>(limit - _vblankOvershoot, 0);
    } else if (!timeoutExpression().isEmpty()) {
        limit = qMax<qint64>(valueOf(timeoutExpression()) - _preTrialPauseMs - f, 0);
    } else if (Response *settings = responseSettings(); settings && settings->timeout() >= 0) {
        limit = settings->timeout();
    }
    // An enclosing event with less time left than the trial's own limit takes precedence. With
    // adjust, its remaining time becomes the limit. Without it, a parent whose time is used up
    // answers the time the input has already run, so the limit counts as reached.
    if (Event *parent = parentEvent()) {
        const qint64 remaining = parent->remainingTime();
        if (remaining != kNoTime && (limit == kNoTime || limit > remaining)) {
            if (adjust)
                return remaining;
            if (remaining <= 0)
                return Input::instance() ? Input::instance()->elapsedMs() : 0;
        }
    }
    return limit;
}

// ---- Run ----

bool Trial::aborted() const
{
    const Script *script = currentScript(this);
    return script && script->isAbortRequested();
}

bool Trial::run(int blockNumber, int trialNumber)
{
    Script *script = currentScript(this);
    // The start time comes first: elapsedTime() in the pauses below and the trial duration are
    // measured from it.
    setStartTime(script ? script->elapsedMs() : 0);
    recordAudit();
    if (script) {
        script->setCurrentTrial(this, trialNumber);
        // A trial that runs inside another event does not count as a trial of its own for the
        // script's counter.
        if (!parentEvent())
            script->advanceTrialCounter();
    }
    // Leaving run on any path, the early failures included, clears the script's current trial, so
    // nothing can go on treating a finished trial as the running one.
    struct ClearCurrent {
        Script *script;
        ~ClearCurrent()
        {
            if (script)
                script->setCurrentTrial(nullptr, 0);
        }
    } clearCurrent{script};
    _responseEnded = false;
    setRunNumbers(blockNumber, trialNumber);
    fireEvent(MEM_ONTRIALBEGIN);
    if (!prepare()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("prepare()")), __LINE__, __FILE__);
        return false;
    }
    Input *input = Input::instance();
    // Without a response delay the input has to listen from here, before the pretrial pause, or
    // answers given during the pause and the early frames would be lost. Otherwise it is activated
    // when the collecting phase begins.
    if (!hasResponseDelay() && input && !input->activate()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("g_input->activate()")), __LINE__, __FILE__);
        return false;
    }
    applyMouseCursor();
    const int n = _sequence.size();
    // Up to two frame periods of the pause are kept back, because opening the presentation itself
    // takes time on the display. openPresentation allows for this share when it works out the
    // overshoot. A trial without frames waits out its whole pause here.
    _pretrialCut = n > 0 ? qMin<qint64>(2 * wholeMs(_framePeriod), _preTrialPauseMs) : 0;
    while (elapsedTime() < _preTrialPauseMs - _pretrialCut && !aborted())
        ZTRunLoop::wait(double(_preTrialPauseMs - _pretrialCut - elapsedTime()), -1);
    if (!waitForPortSignal(_preTrialSignalDevice, _preTrialSignal.get())) {
        reportSourceError(QStringLiteral("%1 failed")
                              .arg(QLatin1String("waitForPortSignal(&_preTrialSignalDevice, _preTrialSignal)")),
                          __LINE__, __FILE__);
        return false;
    }
    if (!presentFramesAndGetResponse()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("presentFramesAndGetResponse()")), __LINE__,
                          __FILE__);
        return false;
    }
    // The posttrial pause is counted from this moment, so feedback and cleanup run within it and
    // do not lengthen it.
    _responseTimer.start();
    // The order of these steps matters: feedback needs the judgement taken here, the statistics
    // follow the feedback because an abort during it changes them, and the row is written after
    // the trial-end handlers, so that what they set is already in place.
    takeResult();
    capturePhoto();
    captureScreen();
    // Forced, so the frames are erased even if some were never shown. No flip is asked for: the
    // erasing becomes visible with the next one, normally the flip that shows the feedback.
    endResponse(false, true);
    showFeedback(false);
    waitOutFeedback();
    updateStatistics();
    fireEvent(MEM_ONTRIALEND);
    // With /stop every response was written as it came.
    if (!hasStopConditions())
        recordData();
    finishTrial();
    if (!waitForPortSignal(_postTrialSignalDevice, _postTrialSignal.get())) {
        reportSourceError(QStringLiteral("%1 failed")
                              .arg(QLatin1String("waitForPortSignal(&_postTrialSignalDevice, _postTrialSignal)")),
                          __LINE__, __FILE__);
        return false;
    }
    return true;
}

void Trial::applyMouseCursor()
{
    const int device = _inputDevice._device;
    int shown = showMouseCursor();
    // A setting of -1 leaves the choice to the device: the cursor shows for drag and drop, mouse
    // and mouseover. Touch screen, eye tracker and mousekey trials track the pointer but keep it
    // hidden.
    if (shown == -1)
        shown = device == IN_DRAGDROP || device == IN_MOUSE || device == IN_MOUSEOVER ? 1 : 0;
    setMouseCursorShape(device == IN_EYETRACKER ? 1 : 0);
    bool tracking = tracksPointer(device);
    // An html stimulus needs the pointer for its own links and controls.
    if (shown == 0 || !tracking) {
        for (Stimulus *stimulus : qAsConst(_runStimuli)) {
            if (stimulus && stimulus->type() == IT_HTML) {
                shown = 1;
                tracking = true;
                break;
            }
        }
    }
    if (g_runLoop)
        g_runLoop->setMouseState(tracking, shown == 1);
}

// Only stimuli that play through hold a trial. An aborted trial answers false even with sound
// running, so loops that wait for the media come to an end.
bool Trial::hasPlayingMedia() const
{
    if (aborted())
        return false;
    for (Stimulus *stimulus : _mediaStimuli) {
        if (stimulus->playsThrough() && stimulus->isPlaying())
            return true;
    }
    return false;
}

bool Trial::waitForPortSignal(const InputDeviceRef &device, const QEvent *signal)
{
    const Script *script = currentScript(this);
    // A trial without a signal device has nothing to wait for, and in monkey mode nobody is there
    // to give the signal; both go straight on.
    if ((script && script->isMonkeyMode()) || device._device < 0)
        return true;
    InputManager *manager = InputManager::instance();
    // Input left from before the wait is thrown away, so that a key pressed earlier does not pass
    // for the signal.
    if (hasResponseDelay() && manager)
        manager->discardPendingInput(_inputDevice);
    if (!manager)
        return true;
    const int kind = device._device;
    const auto *named = dynamic_cast<const ZTEvent *>(signal);
    // A mouse signal with text names a stimulus that must be pressed. A name that finds no visual
    // stimulus makes the wait fail, and with it the trial, since no press could ever satisfy it.
    if (kind == IN_MOUSE && named && !named->text().isEmpty()) {
        Element *element = script ? script->findStimulus(named->text()) : nullptr;
        auto *visual = element && ZTSchemaRegistry::isVisualStimulusType(element->type())
            ? dynamic_cast<VisualStimulus *>(element)
            : nullptr;
        if (!visual)
            return false;
        // The cursor is shown as well as tracked here because the participant has to aim at a
        // stimulus; the plain mouse signal further down only tracks it.
        if (g_runLoop)
            g_runLoop->setMouseState(true, true);
        while (!aborted()) {
            std::unique_ptr<QEvent> taken;
            manager->waitForMouseEvent(taken, IN_MOUSE);
            if (taken && isMouseSignalOn(taken.get(), visual))
                break;
            if (!taken)
                ZTRunLoop::processEventsOnce();
        }
        return true;
    }
    const qint64 expected = expectedSignalValue(kind, signal);
    if (kind == IN_MOUSE && g_runLoop)
        g_runLoop->setMouseState(true, false);
    // Mouse event 0 is a real event (a left double click), so only the other devices take 0 as
    // "any value".
    const bool anyValue = expected == 0 && kind != IN_MOUSE;
    while (!aborted()) {
        std::unique_ptr<QEvent> taken;
        switch (kind) {
        case IN_COM:
        case IN_XID: manager->waitForPortByte(taken, kind, device._port); break;
        case IN_KEYBOARD: manager->waitForKeyEvent(taken); break;
        case IN_LPT:
        case IN_LPTDATA: manager->waitForParallelPort(taken, kind, device._number, _inputMask); break;
        case IN_MOUSE: manager->waitForMouseEvent(taken, IN_MOUSE); break;
        default: return true;
        }
        if (!taken) {
            // The wait ended without an event: an abort, or a run loop that has nothing to give.
            ZTRunLoop::processEventsOnce();
            continue;
        }
        const qint64 value = takenSignalValue(kind, taken.get());
        // The key is kept as the response value even if it is not the one waited for, so after the
        // wait the value is that of the last key taken.
        if (kind == IN_KEYBOARD)
            _responseValue = QString::number(value);
        if (anyValue || value == expected)
            break;
    }
    return true;
}

bool Trial::prepareFrames()
{
    qint64 b = -1;
    if (!_beginResponseFrame.isEmpty())
        b = qMax<qint64>(valueOf(_beginResponseFrame) - 1, 0);
    else if (!_beginResponseTime.isEmpty())
        b = msToFrames(valueOf(_beginResponseTime));
    growSequence(_sequence, int(qMax<qint64>(_numFrames, b)));
    for (const std::shared_ptr<ZTSet> &set : qAsConst(_sequence)) {
        if (!set)
            continue;
        Element *member = nullptr;
        // Each frame's set chooses its item for this run here, which is why this must happen once
        // a trial and before collectStimuli reads the chosen ones. A set that chooses nothing
        // passes; an element that is not a stimulus fails the trial.
        if (!set->next(member) || (member && !member->isStimulus())) {
            reportErrorText(QStringLiteral("The /%1 command selected an element that was not a type of stimulus.")
                                .arg(attributeKeyword(_sequenceAttribute)));
            return false;
        }
    }
    return true;
}

bool Trial::prepare()
{
    // A second call before the trial has finished skips this part, or the frame sets would choose
    // new items and the stimuli would be prepared twice. finishTrial clears the flag. The input
    // and drag and drop are set up on each call.
    if (!_prepared) {
        _framesPresented = 0;
        _vblankOvershoot = 0;
        // Only a trial without an enclosing event starts from a clean screen; a nested one leaves
        // standing what its parent has drawn.
        if (!parentEvent() && GraphicsBase::instance() && RunWindow::runWindows().size() > 0) {
            RunWindow::clearAllScreens();
            flipDisplay();
        }
        // The pauses and the duration are evaluated once and kept, so script changes made during
        // the trial do not shift limits that are already in use.
        _preTrialPauseMs = valueOf(_preTrialPause);
        _postTrialPauseMs = valueOf(_postTrialPause);
        _trialDurationMs = valueOf(_trialDuration);
        setPauses(_preTrialPauseMs, _postTrialPauseMs, _trialDurationMs);
        if (!_stimuliGathered)
            gatherStimuli(nullptr);
        // A list's items may have changed since the last run.
        addListStimuli();
        if (!prepareFrames())
            return false;
        _runStimuli.clear();
        // Must come after prepareFrames, since a set that selects contributes just its current
        // item. A stimulus used in several places is listed several times; preparing here and
        // unpreparing in finishTrial both walk the same list, so the calls match in number.
        collectStimuli(_runStimuli, StimulusScope::Every);
        // A time limit or an animation set by the script since the build can still make it so.
        if (_responseInterrupt == 3 && !hasTimeLimit() && hasEndlessAnimation()) {
            reportErrorText(kEndlessAnimationText);
            return false;
        }
        _mediaStimuli.clear();
        for (Stimulus *stimulus : qAsConst(_runStimuli)) {
            if (stimulus->isMediaStimulus() && !_mediaStimuli.contains(stimulus))
                _mediaStimuli << stimulus;
            if (!stimulus->prepare())
                return false;
        }
        _prepared = true;
        _feedbackShown = false;
        _branchTarget = nullptr;
        _drawPoints.clear();
        // Starts at 1 because the line with number i joins points i - 1 and i: the first line
        // needs two points.
        _drawnPoints = 1;
        if (InputManager *manager = InputManager::instance())
            manager->syncMousePosition();
        if (!prepareResponseValues())
            return false;
        // Gathered once for the trial object. Stimuli that join later bring their counters through
        // addMemberStimulus.
        if (!_countersGathered)
            gatherCounters(nullptr);
    }
    Input *input = Input::instance();
    if (input && !input->prepare(this)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("g_input->prepare(this)")), __LINE__, __FILE__);
        return false;
    }
    return setUpDragAndDrop();
}

bool Trial::setUpDragAndDrop()
{
    _dragDropActive = false;
    _lastDropSource = _lastDropTarget = nullptr;
    // Naming a stimulus as a drop source marks it for this trial only; finishTrial takes the mark
    // off again.
    for (const ScriptExpression &expression : qAsConst(_dropSources)) {
        if (VisualStimulus *visual = visualOf(expression)) {
            visual->setDropSource(true);
            _dragDropActive = true;
        }
    }
    // When the trial names no sources, a member stimulus with its own drop-source setting is
    // enough. The loop stops at the first one, since only a yes or no is needed.
    for (int i = _memberStimuli.size() - 1; i >= 0 && !_dragDropActive; --i) {
        auto *visual = dynamic_cast<VisualStimulus *>(_memberStimuli.at(i));
        if (visual && visual->isDropSourceSetting())
            _dragDropActive = true;
    }
    if (!_dragDropActive)
        return true;
    InputManager *manager = InputManager::instance();
    return !manager || manager->beginTrial(this);
}

// Discards the valid responses read so far and accepts any, keeping the correct ones attached.
// With the defined flag cleared, a later validresponse command is accepted again and not reported
// as a duplicate.
void Trial::useAnyResponseSet()
{
    _validResponses = new ValidResponseValues(this);
    _validResponses->applyResponseMode(RM_ANYRESPONSE);
    if (_correctResponses)
        _validResponses->setCorrectValues(_correctResponses);
    _validResponseDefined = false;
}

void Trial::gatherCounters(QList<Selector *> *counters)
{
    QList<Selector *> found;
    // The response settings may belong to a separate response element, so its counters are brought
    // into the trial's own list before the base class passes the list on. prepare calls this with
    // null, when only the trial needs them.
    if (Response *settings = responseSettings())
        settings->gatherCounters(&found);
    for (Selector *counter : qAsConst(found))
        addCounter(counter);
    for (Stimulus *stimulus : qAsConst(_memberStimuli))
        addCounter(stimulus->itemCounter());
    Event::gatherCounters(counters);
}

void Trial::gatherStimuli(QList<Stimulus *> *stimuli)
{
    if (Response *settings = responseSettings()) {
        QList<Element *> found;
        settings->gatherStimuli(found);
        for (Element *element : qAsConst(found))
            addMemberStimulus(dynamic_cast<Stimulus *>(element));
    }
    // Feedback stimuli become members here, so their counters are known. The expression is
    // evaluated at this point; presenting the feedback evaluates it again.
    for (ResponseFeedback *feedback : qAsConst(_responseMessages))
        addMemberStimulus(feedbackStimulus(feedback));
    // The block and the expt gather before the trial prepares: the stimuli its lists reach count
    // from the start.
    addListStimuli();
    if (stimuli)
        mergeInto(*stimuli, _memberStimuli);
}

void Trial::addListStimuli()
{
    for (List *list : qAsConst(_memberLists)) {
        for (Stimulus *stimulus : stimuliNamedBy(*list))
            addMemberStimulus(stimulus);
    }
}

void Trial::takeResult()
{
    Input *input = Input::instance();
    if (!input)
        return;
    // Without an input object the previous result stays in place. In a trial with /stop this runs
    // for each response and overwrites the one before.
    input->getResult(_latency, _altLatency, _correct, _inWindow);
    if (_inputDevice._device == IN_DRAGDROP)
        _lastDropLatency = input->dropLatency();
    _responseValue = input->response();
    _responseText = input->responseText();
}

// Stages the frame and swaps it in. An index past the last frame finds no frame but still goes
// through the swap, which is how a drawing or an animation goes on refreshing once the frames are
// over.
bool Trial::presentFrame(int k, bool drawing)
{
    if (!_scheduler.prepare())
        return false;
    auto *frame = dynamic_cast<Frame *>(_sequence.value(k).get());
    if (frame && !frame->stage())
        return false;
    if (drawing && _drawStimulus && !drawStroke())
        return false;
    return _scheduler.swap();
}

bool Trial::completeFrame(int k)
{
    // Sounds of a frame start one step late, when the following frame completes, because only then
    // has their own frame been on screen for its time. The last frame has no follower, so the
    // loops that present frames start its sounds themselves.
    if (k > 0) {
        auto *previous = dynamic_cast<Frame *>(_sequence.value(k - 1).get());
        if (previous && !previous->startOutputNonVisual())
            return false;
    }
    if (auto *frame = dynamic_cast<Frame *>(_sequence.value(k).get())) {
        if (!frame->startOutputVisual())
            return false;
        frame->recordOnset(wholeMs(_scheduler.onset()));
    }
    // This count is also the index of the next frame in collectDuringFrames, so it must rise
    // exactly once for each completed frame.
    ++_framesPresented;
    return true;
}

// False when an abort ended the wait.
bool Trial::waitForDue(int k)
{
    // The remaining time is worked out again on each pass, as handling events can return before
    // the frame is due or take longer than asked.
    const Microseconds due = _scheduler.due(k);
    while (_scheduler.elapsed() < due) {
        ZTRunLoop::processEventsFor(FractionalMs(due - _scheduler.elapsed()).count());
        if (aborted())
            return false;
    }
    return true;
}

// Answers true when the frame loop should end and false when the frame's time is over and the loop
// goes on. It makes one pass at least, so input is looked at even when the frame is already late.
bool Trial::pollResponse(Microseconds due, bool &responded)
{
    GraphicsBase *display = GraphicsBase::instance();
    const bool animated = display && display->hasRunningAnimation();
    bool cued = false;
    while (true) {
        if (responded)
            eraseExpiredFeedback();
        // With play-through media running, or an answer given and no /stop pending, further
        // answers are not wanted, so the time is only waited out. In all other cases the input is
        // polled.
        const bool ended = hasPlayingMedia() || (responded && !isStopPending()) ? waitOutFrame(due, responded)
                                                                                : pollFrame(due, responded, cued);
        if (ended)
            return true;
        // An animation that has just ended on or after the last frame leaves nothing to show, so
        // the frame is cut short and the caller's loop can see that it is done.
        if (animated && !(display && display->hasRunningAnimation()) && _framesPresented + 1 >= _sequence.size()
            && !_drawStimulus)
            return false;
        if (_scheduler.elapsed() >= due)
            return false;
    }
}

// Up to 0.01 ms before the frame is due.
double Trial::msBeforeDue(Microseconds due) const
{
    // The small margin makes the wait end just before the due time instead of just after it. A
    // frame that is already due gives 0, never a negative wait.
    return qMax(FractionalMs(due - _scheduler.elapsed()).count() - 0.01, 0.0);
}

// Nothing more to collect in this frame: it is waited out, ending at the time limit.
bool Trial::waitOutFrame(Microseconds due, bool &responded)
{
    Input *input = Input::instance();
    // Expired feedback has to be removed here too, as this wait may be the only thing running
    // between two frames. After an answer the time limit ends the phase; before one, reaching the
    // limit itself counts as the response.
    if (responded) {
        eraseExpiredFeedback();
        if (input && input->isTimedOut())
            return true;
    } else if (input && input->checkTimeout()) {
        responded = true;
        return true;
    }
    ZTRunLoop::wait(msBeforeDue(due), _inputDevice._device);
    return aborted();
}

// The responder is cued once a frame.
bool Trial::pollFrame(Microseconds due, bool &responded, bool &cued)
{
    Input *input = Input::instance();
    const Script *script = currentScript(this);
    // The limit is tested before polling, so an answer that arrives in the same pass as the end of
    // time does not win over it.
    if (!responded && input && input->checkTimeout()) {
        responded = true;
        return true;
    }
    if (!cued && input && script && script->isMonkeyMode()) {
        cued = true;
        if (isStopPending())
            input->doMonkeyResponseIfDue(500);
        else
            input->doMonkeyResponse();
    }
    if (input && input->poll(msBeforeDue(due))) {
        responded = true;
        // With /stop pending an answer never ends the phase: it is scored and written, and polling
        // goes on. Otherwise _responseInterrupt 2 ends the frames at once, and other values let
        // the remaining frames run.
        if (isStopPending()) {
            if (isStopResponse(input))
                recordStopResponse();
        } else if (_responseInterrupt == 2) {
            return true;
        } else {
            // The frames go on: the response is judged and its feedback shown now.
            takeResult();
            showFeedback(false);
        }
    }
    return aborted();
}

// The phases run in a fixed order: leading frames without listening, then either frames with
// polling or a wait for the begin time, then the blocking wait. Next moves on to the following
// phase, Finished ends without error, and Failed makes the trial fail.
bool Trial::presentFramesAndGetResponse()
{
    Input *input = Input::instance();
    // The input is switched off on each way out, including failures, so no later event can reach
    // the finished response phase.
    struct Deactivate {
        Input *input;
        ~Deactivate()
        {
            if (input)
                input->deactivate();
        }
    } deactivate{input};
    GraphicsBase *display = GraphicsBase::instance();
    const int n = _sequence.size();
    const bool animating = display && display->hasRunningAnimation();
    _scheduler.reset(display, _framePeriod);
    if (n > 0 || _drawStimulus || animating)
        openPresentation();
    _framesPresented = 0;
    bool responded = false;
    PhaseEnd end = presentLeadingFrames();
    // Frames are left when the response opens before the last one. A drawing or an animation needs
    // the polled loop even with no frames left, since something must keep refreshing the screen.
    if (end == PhaseEnd::Next && (_framesPresented < n || _drawStimulus || animating))
        end = collectDuringFrames(responded);
    else if (end == PhaseEnd::Next && n > 0)
        waitForBeginResponse();
    if (end == PhaseEnd::Next)
        end = collectAfterFrames(responded);
    return end != PhaseEnd::Failed && finishDrawing(responded);
}

// Measures how long the opening took beyond the share of the pause that run kept back: with 33 ms
// kept, an opening of 40 ms gives an overshoot of 7 and one of 30 ms gives 0. responseTimeLimit
// takes the overshoot off the trial duration.
void Trial::openPresentation()
{
    const qint64 t0 = elapsedTime();
    _scheduler.open();
    _vblankOvershoot = qMax<qint64>(elapsedTime() - t0 - _pretrialCut, 0);
}

// The frames up to the begin-response frame, before the response is collected; when that was
// every frame, the last one is waited out.
Trial::PhaseEnd Trial::presentLeadingFrames()
{
    const int n = _sequence.size();
    const int b = beginResponseFrame(qMax(n - 1, 0));
    // A begin index of 0 skips this loop: the response is open from the first frame, so
    // collectDuringFrames presents them all. Otherwise the begin frame itself is still shown here,
    // hence the loop includes b.
    if (n > 0 && b > 0) {
        for (int k = 0; k <= b && k < n; ++k) {
            if (!presentFrame(k))
                return PhaseEnd::Failed;
            if (!waitForDue(k))
                return PhaseEnd::Finished;
            if (!completeFrame(k))
                return PhaseEnd::Failed;
        }
    }
    if (n > 0 && _framesPresented >= n) {
        // The due time with index n is the end of the last frame. Without this wait the response
        // would open as soon as that frame appears.
        if (!waitForDue(n))
            return PhaseEnd::Finished;
        auto *last = dynamic_cast<Frame *>(_sequence.value(n - 1).get());
        if (last && !last->startOutputNonVisual())
            return PhaseEnd::Failed;
    }
    return PhaseEnd::Next;
}

// The frames left, a drawing or a running animation, with the response polled between frames.
Trial::PhaseEnd Trial::collectDuringFrames(bool &responded)
{
    Input *input = Input::instance();
    GraphicsBase *display = GraphicsBase::instance();
    const int n = _sequence.size();
    auto animatingNow = [display] { return display && display->hasRunningAnimation(); };
    if (input && !input->activate())
        return PhaseEnd::Failed;
    // Remembers whether frames were still to come. If not, presentLeadingFrames has already
    // started the last frame's sounds, and they must not be started a second time.
    const bool framesLeft = _framesPresented < n;
    bool polledOut = false;
    bool stopped = false;
    while (_framesPresented < n || _drawStimulus || animatingNow()) {
        const int k = _framesPresented;
        if (!presentFrame(k, true))
            return PhaseEnd::Failed;
        // The frame just swapped in may carry feedback staged during the previous one, so its
        // onset is recorded now, before polling can find it expired.
        recordFeedbackOnsets();
        polledOut = pollResponse(_scheduler.due(k), responded) || aborted();
        if (polledOut)
            break;
        // The stop condition is evaluated once a frame, after the poll, so it sees the response
        // that was just written.
        stopped = hasStopConditions() && shouldStop();
        if (stopped)
            break;
        if (!completeFrame(k))
            return PhaseEnd::Failed;
        // A drawing that goes on past its frames ends with the response.
        if (responded && !isStopPending() && _framesPresented >= n)
            break;
    }
    // The last frame's sounds start once it is complete, as every earlier frame's start with
    // the next one: left cued, a play-through sound would count as playing for ever.
    if (framesLeft && !polledOut && !stopped && _framesPresented == n) {
        auto *last = dynamic_cast<Frame *>(_sequence.value(n - 1).get());
        if (last && !last->startOutputNonVisual())
            return PhaseEnd::Failed;
    }
    // Sounds staged for a frame the poll or /stop cut short never start: still cued, a
    // play-through sound would count as playing, and hold the trial, for ever.
    if (polledOut || stopped) {
        for (Stimulus *stimulus : qAsConst(_mediaStimuli))
            stimulus->cancelCue();
    }
    // A response phase the poll ended is over: there is no play-through to wait for.
    return aborted() || (polledOut && !isStopPending()) ? PhaseEnd::Finished : PhaseEnd::Next;
}

// Every frame was complete before the response began: the response opens at its time.
void Trial::waitForBeginResponse()
{
    // Applies when the begin time lies beyond the last frame. The scheduler's timer is used, so
    // the time counts from the presentation and not from the start of the trial.
    const qint64 begin = beginResponseTime();
    while (_scheduler.timer().elapsedWholeMsecs() < begin && !aborted())
        ZTRunLoop::processEventsFor(double(begin - _scheduler.timer().elapsedWholeMsecs()));
}

// After the frames: the response in the blocking way of its mode, or with /stop every response
// until /stop is true.
Trial::PhaseEnd Trial::collectAfterFrames(bool &responded)
{
    if (!flipPendingRedraw())
        return PhaseEnd::Failed;
    recordFeedbackOnsets();
    if (aborted() || !waitOutPlayingMedia())
        return PhaseEnd::Finished;
    // A stop condition may have come true during the frames; then no further response is
    // collected.
    if (aborted() || (hasStopConditions() && shouldStop()))
        return PhaseEnd::Finished;
    if (hasStopConditions())
        return collectUntilStop(responded);
    Input *input = Input::instance();
    // An answer taken while the frames went on is final, so the blocking wait is needed only when
    // there was none.
    if (!responded && input) {
        if (!input->activate())
            return PhaseEnd::Failed;
        input->waitForResponse();
    }
    return PhaseEnd::Finished;
}

// /stop is set and not yet true: every response is written until it becomes true.
Trial::PhaseEnd Trial::collectUntilStop(bool &responded)
{
    Input *input = Input::instance();
    if (input && !input->activate())
        return PhaseEnd::Failed;
    const Script *script = currentScript(this);
    while (input) {
        // The simulated responder answers repeatedly here, because a single answer may not make
        // the stop condition true and the loop would then never end.
        if (script && script->isMonkeyMode())
            input->doMonkeyResponseIfDue(1000);
        if (input->poll(0) && isStopResponse(input)) {
            responded = true;
            recordStopResponse();
        }
        // This loop also stands in for the frame loop: it removes expired feedback, flips what has
        // changed and records onsets, since nothing else does so while responses are being
        // collected.
        eraseExpiredFeedback();
        if (!flipPendingRedraw())
            return PhaseEnd::Failed;
        recordFeedbackOnsets();
        if (shouldStop() || aborted() || input->isTimedOut())
            break;
    }
    return PhaseEnd::Finished;
}

// A play-through sound or video ends before the response is taken.
bool Trial::waitOutPlayingMedia()
{
    bool heldByMedia = false;
    while (hasPlayingMedia()) {
        // With /stop pending the media do not hold the trial, because responses are to be
        // collected while they play.
        if (isStopPending())
            break;
        heldByMedia = true;
        ZTRunLoop::wait(0.1, -1);
        if (aborted())
            return false;
    }
    // That wait hears no input, so an answer the responder gave meanwhile is gone; still counted
    // as pending, it would keep the responder from answering again and the trial would wait for ever.
    if (heldByMedia && Input::instance())
        Input::instance()->cancelMonkeyResponse();
    return true;
}

bool Trial::flipPendingRedraw()
{
    GraphicsBase *display = GraphicsBase::instance();
    // No display and nothing to redraw both count as success; only a flip that was tried and
    // failed is reported and ends the trial.
    if (!display || !display->hasPendingRedraw() || display->flip(0))
        return true;
    reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("g_graphics->flip()")), __LINE__, __FILE__);
    return false;
}

bool Trial::finishDrawing(bool responded)
{
    // After an answer, the part of the stroke that was recorded since the last frame is still
    // drawn, so the screen shows the whole line the participant made.
    GraphicsBase *display = GraphicsBase::instance();
    if (responded && (_drawStimulus || (display && display->hasPendingRedraw()))) {
        if (!drawStroke())
            return false;
        if (display && !display->flip(0))
            return false;
    }
    recordFeedbackOnsets();
    return true;
}

// ---- Scoring ----

bool Trial::evaluateValidResponse()
{
    // Without expressions there is nothing to object, so the response passes this test.
    if (_isValidResponse.isEmpty())
        return true;
    bool any = false;
    // The evaluation stands on the left of the "or" on purpose: each expression runs even after
    // one was true, so that assignments inside them take effect. One true expression is enough.
    for (ScriptExpression &expression : _isValidResponse)
        any = expression.evaluate().equalsBool(true) || any;
    return any;
}

bool Trial::evaluateCorrectResponse()
{
    // Unlike the validity test, an empty list gives false here, so isCorrectResponse checks for
    // emptiness first.
    bool any = false;
    for (ScriptExpression &expression : _isCorrectResponse)
        any = expression.evaluate().equalsBool(true) || any;
    return any;
}

bool Trial::isValidResponse(QEvent *event)
{
    const bool sets = (_validResponses && !_validResponses->isEmpty())
        || (_correctResponses && !_correctResponses->isEmpty());
    const bool valid = evaluateValidResponse();
    // The result is dropped here; the call makes the correctness expressions run for each response
    // that is tested, the invalid ones too.
    evaluateCorrectResponse();
    // With no sets filled and no expressions, the valid set alone decides according to its mode,
    // and a trial without a set takes anything.
    if (!sets && _isValidResponse.isEmpty() && _isCorrectResponse.isEmpty())
        return !_validResponses || _validResponses->matches(event);
    // When both an expression and a set are given, both must agree. Valid by expression but not in
    // the set is invalid, and so is the reverse.
    const bool result = valid && (!sets || _validResponses->matches(event));
    const Script *script = currentScript(this);
    // A simulated answer that was turned down must be followed by another, or the trial would wait
    // for an answer that nobody gives.
    if (!result && script && script->isMonkeyMode() && (event || hasTimeout())) {
        if (Input *input = Input::instance())
            input->doMonkeyResponse();
    }
    return result;
}

bool Trial::isCorrectResponse(QEvent *event)
{
    // With correct responses set, a match is needed and the expressions can only narrow it.
    // Without them the expressions decide alone. With neither, no response is correct.
    if (_correctResponses && !_correctResponses->isEmpty())
        return _correctResponses->matches(event) && (_isCorrectResponse.isEmpty() || evaluateCorrectResponse());
    return !_isCorrectResponse.isEmpty() && evaluateCorrectResponse();
}

QEvent *Trial::generateMonkeyResponse(bool wantCorrect)
{
    QEvent *event = chooseMonkeyResponse(_monkeyResponses, _validResponses, _correctResponses, wantCorrect);
    qDebug() << "Trial::generateMonkeyResponse" << event;
    return event;
}

bool Trial::prepareResponseValues()
{
    const int device = _inputDevice._device;
    // The sets were read with the device known at that time, so they are prepared for the device
    // the trial really uses. The feedback and branch responses below need the same, as they are
    // matched against the same event.
    for (ResponseValues *set : {static_cast<ResponseValues *>(_validResponses),
                                static_cast<ResponseValues *>(_correctResponses),
                                static_cast<ResponseValues *>(_monkeyResponses)}) {
        if (set && !set->prepare(this, device))
            return false;
    }
    for (const QList<ResponseFeedback *> &messages : {errorMessage(), correctMessage(), _responseMessages}) {
        for (ResponseFeedback *feedback : messages) {
            if (feedback->responses() && !feedback->responses()->prepare(this, device))
                return false;
        }
    }
    for (ResponseBranch *branch : qAsConst(_responseTrials)) {
        if (branch->responses && !branch->responses->prepare(this, device))
            return false;
    }
    if (device == IN_SPEECH) {
        // The words are taken afresh for every run of the trial.
        _speechPhrases.clear();
        for (ResponseValues *set : {static_cast<ResponseValues *>(_validResponses),
                                    static_cast<ResponseValues *>(_correctResponses)}) {
            if (!set)
                continue;
            for (const QString &text : set->texts()) {
                // A word that is both valid and correct is passed to the recognizer once.
                if (!_speechPhrases.contains(text))
                    _speechPhrases << text;
            }
        }
        Input *input = Input::instance();
        SpeechEngine *speech = input ? input->speechEngine() : nullptr;
        // The rule is named after the trial and enabled only once its words are accepted;
        // finishTrial disables it under the same name.
        if (!_speechPhrases.isEmpty() && speech && speech->setRuleWords(qualifiedName(), _speechPhrases))
            speech->enableRule(qualifiedName());
    }
    return true;
}

void Trial::updatePointerPosition(const QPoint &global, const QPoint &window, int monitor)
{
    // Nothing is recorded while the pointer rests, so the stroke does not fill with repeated
    // points. finishTrial sets the stored position to -1, and the first report of the next trial
    // counts as a move.
    if (window.x() == _pointerX && window.y() == _pointerY && monitor == _pointerMonitor)
        return;
    _pointerX = _responseX = window.x();
    _pointerY = _responseY = window.y();
    _pointerMonitor = _responseMonitor = monitor;
    if (_drawStimulus && !global.isNull())
        _drawPoints << global;
}

QString Trial::stimulusNameAtEvent(const QEvent *event) const
{
    // Three answers are possible: "0" without an event, an empty text when the event is no press
    // or hits nothing, and otherwise the stimulus name.
    if (!event)
        return QStringLiteral("0");
    // Presses and double clicks of any button name the stimulus under them.
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    if (!mouse || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
        return QString();
    GraphicsBase *display = GraphicsBase::instance();
    QPoint local = mouse->pos();
    const int monitor = display ? display->monitorAtGlobalPoint(mouse->globalPos(), local) : 0;
    const QPoint point = display ? display->windowPointToCanvas(local, qMax(monitor, 0)) : local;
    // Searched from the last member backwards, so the stimulus added later is named where two
    // overlap.
    for (int i = _memberStimuli.size() - 1; i >= 0; --i) {
        auto *visual = dynamic_cast<VisualStimulus *>(_memberStimuli.at(i));
        if (visual && visual->containsPoint(point, monitor))
            return visual->name();
    }
    return QString();
}

Stimulus *Trial::stimulusAt(const QPoint &point, int monitor) const
{
    // Targets named by the trial come first, in their given order, and after them members with
    // their own drop-target setting, the last added first. Where a named and an unnamed target
    // overlap, the named one gets the drop.
    for (const ScriptExpression &expression : _dropTargets) {
        VisualStimulus *visual = visualOf(expression);
        if (visual && visual->containsPoint(point, monitor))
            return visual;
    }
    for (int i = _memberStimuli.size() - 1; i >= 0; --i) {
        auto *visual = dynamic_cast<VisualStimulus *>(_memberStimuli.at(i));
        if (visual && visual->isDropTarget() && visual->containsPoint(point, monitor))
            return visual;
    }
    return nullptr;
}

bool Trial::isDropTarget(const VisualStimulus *stimulus) const
{
    if (!stimulus)
        return false;
    if (stimulus->isDropTarget())
        return true;
    return std::any_of(_dropTargets.cbegin(), _dropTargets.cend(),
                       [stimulus](const ScriptExpression &expression) { return visualOf(expression) == stimulus; });
}

void Trial::setResponseText(const QString &response, const QString &text)
{
    _responseValue = response;
    _responseText = text;
}

void Trial::setLatencies(qint64 latency, qint64 altLatency, qint64 dropLatency)
{
    _latency = latency;
    _altLatency = altLatency;
    _lastDropLatency = dropLatency;
}

void Trial::setJudgement(bool correct, bool inWindow)
{
    _correct = correct;
    _inWindow = inWindow;
}

void Trial::updateStatistics()
{
    // An abort can come after a response was judged (during feedback, say): the row then holds
    // the abort text, which is never correct, and the statistics leave the trial out.
    if (aborted()) {
        _correct = false;
        return;
    }
    recordStatistics(_latency, _correct, _inWindow);
    currentRecord().incrementCount();
    totalRecord().incrementCount();
    // The response also counts for the enclosing event and for the one around that, usually a
    // block and an expt. The climb stops after two levels.
    if (Event *parent = parentEvent()) {
        parent->recordStatistics(_latency, _correct, _inWindow);
        if (Event *grandparent = parent->parentEvent())
            grandparent->recordStatistics(_latency, _correct, _inWindow);
    }
}

void Trial::endResponse(bool flip, bool forced)
{
    // Ending twice would erase the stroke and the frames again. With /stop pending each response
    // ends anew, so the guard lets those through.
    if (_responseEnded && !isStopPending())
        return;
    // An answer during the frames leaves them on screen until they have run through, unless the
    // caller forces the end or _responseInterrupt is 2.
    if (!forced && _responseInterrupt != 2 && _framesPresented < _sequence.size())
        return;
    if (_drawStimulus && !_drawPoints.isEmpty()) {
        for (ScriptExpression &expression : _undoDraw) {
            // The first expression that is true triggers the erasing, and the rest are not
            // evaluated.
            if (!expression.evaluate().toBool())
                continue;
            // The whole stroke is drawn once more in erase mode.
            for (int i = 1; i < _drawPoints.size(); ++i) {
                const QPoint &from = _drawPoints.at(i - 1);
                const QPoint &to = _drawPoints.at(i);
                if (!drawLine(from.x(), from.y(), to.x(), to.y(), true))
                    break;
            }
            break;
        }
    }
    Input *input = Input::instance();
    // Only _responseInterrupt 3 asks the frames to go without force, and an abort or the time
    // limit overrides that. finishTrial uses the same rule for untimed feedback.
    const bool force = _responseInterrupt != 3 || aborted() || (input && input->isTimedOut());
    for (const std::shared_ptr<ZTSet> &set : qAsConst(_sequence)) {
        if (auto *frame = dynamic_cast<Frame *>(set.get()))
            frame->erase(force);
    }
    if (flip)
        flipDisplay();
    _responseEnded = true;
}

// ---- Feedback ----

void Trial::presentFeedback(ResponseFeedback *feedback)
{
    Stimulus *stimulus = feedbackStimulus(feedback);
    if (!stimulus)
        return;
    // The onset is not known yet: the stimulus is only staged here and becomes visible with a
    // later flip, after which recordFeedbackOnsets fills it in.
    _feedbackAwaitingOnset << feedback;
    const Script *script = currentScript(this);
    stimulus->animateAt(script ? script->elapsedMs() : 0);
    stimulus->stage();
    stimulus->startOutput();
    const qint64 duration = feedbackDuration(feedback);
    if (duration > 0) {
        if (_timedFeedback.contains(feedback))
            return;
        int at = 0;
        // Keeps the timed list in order of duration, with equal ones in order of arrival: with 200
        // and 500 ms waiting, a 300 ms entry goes between them. eraseExpiredFeedback relies on
        // this order.
        while (at < _timedFeedback.size() && feedbackDuration(_timedFeedback.at(at)) <= duration)
            ++at;
        _timedFeedback.insert(at, feedback);
    } else {
        _untimedFeedback << feedback;
    }
}

void Trial::showFeedback(bool fromStop)
{
    // Feedback may already have been shown during the frames, and run asks for it once more
    // afterwards; the flag keeps it from appearing twice. Under /stop each response gets its own.
    if ((_feedbackShown && !fromStop) || aborted())
        return;
    Response *settings = responseSettings();
    const int mode = settings ? settings->mode() : RM_UNSET;
    if (mode == RM_NORESPONSE)
        return;
    // In the mode RM_CORRECT the correct message is shown whatever the judgement. The response
    // messages further down come on top of either one.
    const QList<ResponseFeedback *> messages = _correct || mode == RM_CORRECT ? correctMessage() : errorMessage();
    for (ResponseFeedback *feedback : messages)
        presentFeedback(feedback);
    QEvent *event = Input::instance() ? Input::instance()->responseEvent() : nullptr;
    for (ResponseFeedback *feedback : qAsConst(_responseMessages)) {
        if (feedback->responses() && feedback->responses()->matches(event))
            presentFeedback(feedback);
    }
    // For a /stop response the flip is left to the collecting loop, which flips and records the
    // onsets on its next round.
    if (!fromStop) {
        flipDisplay();
        recordFeedbackOnsets();
    }
}

void Trial::recordFeedbackOnsets()
{
    // Must be called after a flip: it gives the feedback waiting for its onset the present time
    // and marks feedback as shown. With nothing waiting, the shown flag stays as it was.
    if (_feedbackAwaitingOnset.isEmpty())
        return;
    const qint64 t = _scheduler.timer().elapsedWholeMsecs();
    for (ResponseFeedback *feedback : qAsConst(_feedbackAwaitingOnset)) {
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimulus->recordOnset(t);
    }
    _feedbackAwaitingOnset.clear();
    _feedbackShown = true;
}

void Trial::eraseExpiredFeedback()
{
    const qint64 now = _scheduler.timer().elapsedWholeMsecs();
    for (int i = 0; i < _timedFeedback.size();) {
        ResponseFeedback *feedback = _timedFeedback.at(i);
        Stimulus *stimulus = feedbackStimulus(feedback);
        // Feedback not yet on screen has no valid onset to count from, so it is passed over until
        // recordFeedbackOnsets has run.
        if (!stimulus || _feedbackAwaitingOnset.contains(feedback)) {
            ++i;
            continue;
        }
        // The list is in order of duration, so entries behind this one last at least as long from
        // the same onset and the search can stop.
        if (now - stimulus->stimulusOnset(-1) < feedbackDuration(feedback))
            return;
        stimulus->erase();
        _timedFeedback.removeAt(i);
    }
}

void Trial::waitOutFeedback()
{
    for (ResponseFeedback *feedback : qAsConst(_timedFeedback)) {
        Stimulus *stimulus = feedbackStimulus(feedback);
        if (!stimulus)
            continue;
        const qint64 duration = feedbackDuration(feedback);
        // The time counts from the onset, not from this call: feedback of 500 ms that appeared at
        // 1000 is held for another 300 ms if the timer now reads 1200. An abort ends the wait at
        // once.
        while (_scheduler.timer().elapsedWholeMsecs() - stimulus->stimulusOnset(-1) < duration && !aborted())
            ZTRunLoop::processEventsFor(double(duration - (_scheduler.timer().elapsedWholeMsecs() - stimulus->stimulusOnset(-1))));
        stimulus->erase();
    }
    if (!_timedFeedback.isEmpty())
        flipDisplay();
    _timedFeedback.clear();
}

// ---- Data and finish ----

void Trial::recordData()
{
    const Script *script = currentScript(this);
    if (DataManager *data = script ? script->dataElement() : nullptr)
        data->recordTrialData(this);
}

void Trial::waitOutTrialTime(qint64 margin)
{
    // A trial duration takes precedence over the posttrial pause. It is measured from the start of
    // the trial and so contains the pauses, while the pause is measured from the response.
    if (!_trialDuration.isEmpty()) {
        while (elapsedTime() < _trialDurationMs - margin && !aborted())
            ZTRunLoop::processEventsFor(double(_trialDurationMs - margin - elapsedTime()));
    } else if (!_postTrialPause.isEmpty()) {
        while (_responseTimer.elapsedWholeMsecs() < _postTrialPauseMs - margin && !aborted())
            ZTRunLoop::processEventsFor(double(_postTrialPauseMs - margin - _responseTimer.elapsedWholeMsecs()));
    }
    const Script *script = currentScript(this);
    DataManager *data = script ? script->dataElement() : nullptr;
    // An aborted session that has written nothing yet still gets one row, so the data do not end
    // up empty.
    if (aborted() && data && !data->hasData())
        data->recordData();
}

void Trial::finishTrial()
{
    _prepared = false;
    if (!_speechPhrases.isEmpty()) {
        Input *in = Input::instance();
        if (SpeechEngine *speech = in ? in->speechEngine() : nullptr)
            speech->disableRule(qualifiedName());
    }
    // Items of the counters that keep only errors or only correct answers go back to their pools.
    for (Selector *counter : qAsConst(_counters)) {
        const int mode = counter->selectionMode();
        const int index = counter->selectedIndex();
        // An item marked as used goes back when the answer was not of the kind the counter
        // removes. With NoReplaceCorrect, an item answered wrongly can be chosen again, while one
        // answered correctly stays used.
        if (index >= 0 && ((mode == Counter::NoReplaceCorrect && !_correct) || (mode == Counter::NoReplaceError && _correct)))
            counter->unmarkItem(index);
    }
    Script *script = currentScript(this);
    // An abort that is already requested is left alone; the quit condition is asked only when
    // there is none.
    if (script && !script->abortScript())
        script->setAbortScript(shouldQuit());
    // Called for the target it stores in _branchTarget. It matches against the input's response
    // event, so it must run before the input is reset further down.
    branchTarget();
    // The first wait stops 15 ms early so that the erasing and cleanup below fit into the trial's
    // time; the second wait, at the end, uses up the rest. A duration of 2000 ms is waited to 1985
    // here and to 2000 there.
    waitOutTrialTime(15);
    Input *input = Input::instance();
    const bool forced = _responseInterrupt != 3 || aborted() || (input && input->isTimedOut());
    bool erased = false;
    for (ResponseFeedback *feedback : qAsConst(_untimedFeedback)) {
        Stimulus *stimulus = feedbackStimulus(feedback);
        // A stimulus with an erase setting of 0 stays on screen after the trial. One that is still
        // playing stays too, unless the end is forced.
        if (stimulus && stimulus->eraseSetting() != 0 && (forced || !stimulus->isPlaying())) {
            stimulus->erase();
            erased = true;
        }
    }
    _untimedFeedback.clear();
    if (erased)
        flipDisplay();
    for (Stimulus *stimulus : qAsConst(_runStimuli)) {
        // With _responseInterrupt 3 each stimulus may play to its end before it is released. An
        // abort or the time limit breaks the wait, as nothing else would end it for a long sound.
        while (_responseInterrupt == 3 && stimulus->isPlaying() && !aborted() && !(input && input->isTimedOut()))
            ZTRunLoop::processEventsOnce();
        stimulus->unprepare();
    }
    if (!_runStimuli.isEmpty())
        flipDisplay();
    // Inside a block the loaded images are handed over to it, so that later trials can reuse them,
    // and the block trims its store. A trial outside a block has nobody to keep them and releases
    // them at once.
    if (auto *block = dynamic_cast<Block *>(script ? script->currentBlock() : nullptr)) {
        QList<Stimulus *> cached;
        for (Stimulus *stimulus : qAsConst(_runStimuli)) {
            if (stimulus->cachesImage())
                cached << stimulus;
        }
        block->addCachedStimuli(cached);
        block->trimImageCache();
    } else {
        for (Stimulus *stimulus : qAsConst(_runStimuli)) {
            if (stimulus->cachesImage())
                stimulus->releaseImage();
        }
    }
    _runStimuli.clear();
    _mediaStimuli.clear();
    finishSoundCapture();
    if (input)
        input->reset();
    // No real position equals -1, so the next report of the pointer is taken as new.
    _pointerX = _pointerY = _pointerMonitor = -1;
    if (_dragDropActive) {
        for (const ScriptExpression &expression : qAsConst(_dropSources)) {
            if (VisualStimulus *visual = visualOf(expression))
                visual->setDropSource(false);
        }
        InputManager *manager = InputManager::instance();
        if (!manager || manager->endTrial())
            _dragDropActive = false;
    }
    waitOutTrialTime(0);
}

// Does for one response what run does at the end of a trial without /stop, in the same order:
// take, end, feedback, statistics, row. run then leaves out its own row.
void Trial::recordStopResponse()
{
    takeResult();
    endResponse(false, true);
    showFeedback(true);
    updateStatistics();
    recordData();
}

// ---- Drawing ----

bool Trial::drawPoint(int x, int y, bool erase)
{
    GraphicsBase *display = GraphicsBase::instance();
    if (!_drawStimulus || !display)
        return false;
    QPoint local;
    // The point travels from global coordinates to the window of its monitor and from there to
    // canvas pixels, the unit in which the stimulus is moved.
    const int monitor = display->monitorAtGlobalPoint(QPoint(x, y), local);
    // A point off every run window has nothing to stamp.
    if (monitor < 0)
        return true;
    const QPoint canvas = display->windowPointToCanvas(local, monitor);
    _drawStimulus->moveToPoint(canvas.x(), canvas.y(), UNIT_PX, monitor);
    const QString name = _drawStimulus->qualifiedName();
    // The stimulus has just moved, so its layout must be renewed before it is staged or erased;
    // otherwise the stamp would land on its old place.
    if (!_drawStimulus->resetLayout()) {
        reportSourceError(QStringLiteral("Failed to update layout of drawing stimulus %1!").arg(name), __LINE__, __FILE__);
        return false;
    }
    _drawStimulus->updateLayout();
    if (erase) {
        if (_drawStimulus->erase())
            return true;
        reportSourceError(QStringLiteral("Failed to erase drawing stimulus %1!").arg(name), __LINE__, __FILE__);
        return false;
    }
    if (_drawStimulus->stage())
        return true;
    reportSourceError(QStringLiteral("Failed to stage drawing stimulus %1 at location (%2: %3, %4)!")
                          .arg(name).arg(canvas.x()).arg(canvas.y()).arg(monitor),
                      __LINE__, __FILE__);
    return false;
}

bool Trial::drawLine(int x0, int y0, int x1, int y1, bool erase)
{
    // Walked from the end with the smaller x; a vertical line from the smaller y.
    if (x0 > x1 || (x0 == x1 && y0 > y1)) {
        // The fixed direction makes a line cover the same pixels whichever end it started from,
        // which endResponse needs when it erases a stroke by drawing it again.
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0;
    const int dy = -std::abs(y1 - y0);
    const int sy = y0 < y1 ? 1 : -1;
    // Integer line walk with one error term. From (0,0) to (3,1), dx is 3, dy is -1 and the error
    // starts at 2; the points stamped are (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    for (int x = x0, y = y0;;) {
        if (!drawPoint(x, y, erase))
            return false;
        // Tested after stamping and before stepping, so the end point is included and a line of
        // length zero stamps a single point.
        if (x == x1 && y == y1)
            return true;
        const int twice = 2 * error;
        // Both tests use the value doubled before either correction. In one round x, y or both can
        // advance, which gives the diagonal steps.
        if (twice >= dy) {
            error += dy;
            ++x;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

bool Trial::drawStroke()
{
    GraphicsBase *display = GraphicsBase::instance();
    // Nothing to draw with, no pointer position yet or an inactive monitor is no failure: the
    // frame simply goes on without a stroke.
    if (!_drawStimulus || _pointerMonitor < 0 || !display || !display->isMonitorActive(_pointerMonitor))
        return true;
    // Continues where the previous frame stopped. With five points recorded and a count of 3, the
    // lines to points 3 and 4 are drawn and the count becomes 5. It rises after each line, so a
    // failure does not skip any.
    for (int i = qMax(_drawnPoints, 1); i < _drawPoints.size(); ++i) {
        const QPoint &from = _drawPoints.at(i - 1);
        const QPoint &to = _drawPoints.at(i);
        if (!drawLine(from.x(), from.y(), to.x(), to.y(), false))
            return false;
        _drawnPoints = i + 1;
    }
    return true;
}

// ---- Stimuli and branching ----

void Trial::collectStimuli(QList<Stimulus *> &stimuli, StimulusScope scope) const
{
    for (const std::shared_ptr<ZTSet> &set : _sequence) {
        if (!set)
            continue;
        // Constant and sequence sets show all their members; sets in other modes show only their
        // current choice, which exists once prepareFrames has run. Repeated stimuli are not
        // removed from the result.
        if (set->mode == Counter::Constant || set->mode == Counter::Sequence) {
            for (Element *member : qAsConst(set->members)) {
                if (auto *stimulus = dynamic_cast<Stimulus *>(member))
                    stimuli << stimulus;
            }
        } else if (auto *stimulus = dynamic_cast<Stimulus *>(set->current())) {
            stimuli << stimulus;
        }
    }
    if (scope == StimulusScope::Frames)
        return;
    // The Outcome scope takes only the feedback that belongs to the present judgement and
    // response. Every takes the messages for both outcomes, as needed before the answer is known.
    if (scope != StimulusScope::Outcome || _correct) {
        for (ResponseFeedback *feedback : correctMessage()) {
            if (Stimulus *stimulus = feedbackStimulus(feedback))
                stimuli << stimulus;
        }
    }
    if (scope != StimulusScope::Outcome || !_correct) {
        for (ResponseFeedback *feedback : errorMessage()) {
            if (Stimulus *stimulus = feedbackStimulus(feedback))
                stimuli << stimulus;
        }
    }
    QEvent *event = scope == StimulusScope::Outcome && Input::instance() ? Input::instance()->responseEvent() : nullptr;
    for (ResponseFeedback *feedback : _responseMessages) {
        if (scope == StimulusScope::Outcome && !(feedback->responses() && feedback->responses()->matches(event)))
            continue;
        if (Stimulus *stimulus = feedbackStimulus(feedback))
            stimuli << stimulus;
    }
    Response *settings = responseSettings();
    if (settings && settings->mode() == RM_WINDOW) {
        const ResponseWindow &window = settings->window();
        for (Element *element : {window.stimulus, window.hitStimulus, window.missStimulus}) {
            if (auto *stimulus = dynamic_cast<Stimulus *>(element))
                stimuli << stimulus;
        }
    }
    if (_drawStimulus)
        stimuli << _drawStimulus;
}

// Follows the same rule as collectStimuli: sets that show everything count all their members, and
// selecting sets count as one.
int Trial::countFrameStimuli() const
{
    int count = 0;
    for (const std::shared_ptr<ZTSet> &set : _sequence) {
        if (set)
            count += set->mode == Counter::Constant || set->mode == Counter::Sequence ? set->count() : 1;
    }
    return count;
}

Event *Trial::branchTarget()
{
    Event *target = Event::branchTarget();
    // Branches of the base class go first, and the response decides only if they give no target.
    if (target || _responseTrials.isEmpty())
        return target;
    QEvent *event = Input::instance() ? Input::instance()->responseEvent() : nullptr;
    for (ResponseBranch *branch : qAsConst(_responseTrials)) {
        if (!branch->responses || !branch->responses->matches(event))
            continue;
        const ScriptValue value = branch->trial.evaluate();
        auto *element = value.kind() == SV_ELEMENT ? dynamic_cast<Event *>(value.toElement()) : nullptr;
        // The first branch whose response matches settles the matter. If its expression does not
        // name a trial there is no target, and the branches behind it are not tried.
        target = element && element->isTrial() ? element : nullptr;
        break;
    }
    _branchTarget = target;
    return target;
}

bool Trial::evaluateBranch(ScriptExpression &expression, Event *&target)
{
    return evaluateBranchOf(expression, target, &isTrialLikeType);
}

} // namespace zentrel
