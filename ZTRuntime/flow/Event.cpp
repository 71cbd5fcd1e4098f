// The runnable element's settings, conditions, handlers, timeouts and statistics.
#include "flow/Event.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "data/DataStream.h"
#include "flow/Defaults.h"
#include "flow/Expt.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "graphics/SoundCaptureBase.h"
#include "graphics/VideoCaptureBase.h"
#include "flow/Response.h"
#include "input/Input.h"
#include "model/ResponseFeedback.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "script/Util.h"

namespace zentrel {

namespace {

// The running script's clock wins over the owning script's. With neither, the time is 0, so
// elapsedTime then gives minus the start time.
qint64 scriptNow(const Element *element)
{
    const Script *script = Script::current();
    if (!script)
        script = element->owningScript();
    return script ? script->elapsedMs() : 0;
}

// Type and name must both match, and the comparison is case-sensitive: a trial named "noblock" is
// an ordinary target, while a trial named "notrial" is reserved.
bool isReservedTarget(const Event *event)
{
    const QString &name = event->name();
    return (event->type() == IT_TRIAL && name == QLatin1String("notrial"))
        || (event->type() == IT_BLOCK && name == QLatin1String("noblock"))
        || (event->type() == IT_EXPT && name == QLatin1String("noexpt"));
}

// Unset (-1) and no (0) both read as false. A script reading the property therefore sees the
// event's own switch, not the value a parent would supply.
int tristateProperty(int member) { return member == 1; }

// Where a tri-state switch of the event lives, null for any other property.
int *switchFor(Event *event, int propertyId, int &showMouseCursor)
{
    // The cursor switch comes in by reference because it is a private field that this free
    // function cannot reach, unlike the three public capture switches.
    switch (propertyId) {
    case PROP_SCREENCAPTURE: return &event->_screenCapture;
    case PROP_PHOTOCAPTURE: return &event->_photoCapture;
    case PROP_SOUNDCAPTURE: return &event->_soundCapture;
    case PROP_SHOWMOUSECURSOR: return &showMouseCursor;
    default: return nullptr;
    }
}

// A null stimulus, or one without an item counter, adds nothing: counters with 3 and 2 selected
// items plus a stimulus without a counter give 5.
int itemCounts(const QList<Stimulus *> &stimuli, bool selected)
{
    int sum = 0;
    for (const Stimulus *stimulus : stimuli) {
        const Selector *counter = stimulus ? stimulus->itemCounter() : nullptr;
        if (counter)
            sum += selected ? counter->selectedCount() : counter->unselectedCount();
    }
    return sum;
}

} // namespace

Event::Event(int type, const QString &name) : Element(type, name) { makeImplicitResponse(); }

Event::Event(int type, PropertyBag *parent, const QString &name, bool owned) : Element(type, parent, name, owned)
{
    makeImplicitResponse();
}

// Both constructors call this, so _response points to a record from the start. A later /response
// may point it to a named element; _implicitResponse keeps the first one.
void Event::makeImplicitResponse()
{
    const QString responseName = qualifiedItemName(this, QStringLiteral("response"));
    if (Script::current()) {
        // The script deletes the elements made under it, this one with the rest.
        _implicitResponse = new Response(this, responseName, true);
    } else {
        // With no script running, the event must free the record itself, which the unique_ptr
        // does. Holding a script-made record here as well would delete it twice.
        _ownedResponse = std::make_unique<Response>(this, responseName, true);
        _implicitResponse = _ownedResponse.get();
    }
    _response = _implicitResponse;
}

// Only the feedback messages are deleted by hand. Stimuli, counters, streams and instruction pages
// belong to others, and _ownedResponse frees itself.
Event::~Event()
{
    qDeleteAll(_errorMessages);
    qDeleteAll(_correctMessages);
}

bool Event::run(int, int) { return true; }

// ---- Inherited settings ----

QList<ResponseFeedback *> Event::errorMessage() const
{
    // The call climbs until an event has a state other than -1 or has no parent. The list returned
    // is a copy, but its pointers still belong to the event that supplied them, so a caller must
    // not delete them.
    if (_errorMessageState == -1 && _parentEvent)
        return _parentEvent->errorMessage();
    return _errorMessages;
}

QList<ResponseFeedback *> Event::correctMessage() const
{
    if (_correctMessageState == -1 && _parentEvent)
        return _parentEvent->correctMessage();
    return _correctMessages;
}

Response *Event::responseSettings() const
{
    // A record counts only as a whole: once its mode is set, its other settings are used too and
    // nothing is merged in from the parent.
    if (_response && _response->mode() != RM_UNSET)
        return _response;
    if (_parentEvent) {
        Response *inherited = _parentEvent->responseSettings();
        // The parent's answer needs this second test because its own search can end in the
        // defaults, or in its own record, with the mode still unset.
        if (inherited && inherited->mode() != RM_UNSET)
            return inherited;
    }
    const Script *script = Script::current() ? Script::current() : owningScript();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    Response *fallback = defaults ? defaults->responseSettings() : nullptr;
    // When there are no defaults settings either, the event's own record is returned although its
    // mode is unset, so a caller may meet RM_UNSET here.
    return fallback ? fallback : _response;
}

// The mode is written into whatever record _response points to. If /response chose a named
// element, other events that point to the same element see the change too.
void Event::setResponseMode(int mode)
{
    if (_response)
        _response->setMode(mode);
}

int Event::showMouseCursor() const
{
    // An explicit 0 ends the search just as 1 does; only -1 passes the question to the parent.
    if (_showMouseCursor != -1)
        return _showMouseCursor;
    return _parentEvent ? _parentEvent->showMouseCursor() : -1;
}

// ---- Conditions and handlers ----

bool Event::anyTrue(QList<ScriptExpression> &expressions)
{
    // Evaluation stops at the first true expression, so any side effects of the later ones do not
    // happen on that call. An empty list gives false.
    for (ScriptExpression &expression : expressions) {
        if (expression.evaluate().toBool())
            return true;
    }
    return false;
}

bool Event::shouldSkip() { return anyTrue(_skip); }

bool Event::shouldStop() { return anyTrue(_stop); }

// Unlike /skip and /stop, a quit condition also holds for the events inside: a trial quits when
// its block or expt says so. The parent's expressions are evaluated only if the own ones are all
// false.
bool Event::shouldQuit()
{
    if (anyTrue(_quit))
        return true;
    return _parentEvent && _parentEvent->shouldQuit();
}

Event *Event::branchTarget()
{
    // A cached target is returned without evaluating /branch again. It stays until setBranchTarget
    // replaces it, which nextPositionMember does with null once it has used the target.
    if (_branchTarget)
        return _branchTarget;
    // A reserved event ends this loop with a null target. Null is not a cached answer, so the next
    // call evaluates the expressions again.
    for (ScriptExpression &expression : _branch) {
        if (evaluateBranch(expression, _branchTarget))
            break;
    }
    return _branchTarget;
}

// False means that the expression chose nothing: target is left as it was and branchTarget tries
// the next expression.
bool Event::evaluateBranch(ScriptExpression &expression, Event *&target)
{
    const ScriptValue &value = expression.evaluate();
    if (value.kind() != SV_ELEMENT)
        return false;
    auto *event = dynamic_cast<Event *>(value.toElement());
    if (!event)
        return false;
    // A reserved event ends the search as a choice of no target.
    target = isReservedTarget(event) ? nullptr : event;
    return true;
}

bool Event::runOwnHandlers(QList<ScriptExpression> *handlers, int attributeId)
{
    if (!handlers) {
        // The qualified name bypasses the virtual call. An override of fireEvent that uses this
        // helper would otherwise be called again from here without end.
        Event::fireEvent(attributeId);
        return false;
    }
    for (ScriptExpression &expression : *handlers)
        expression.executeDiscard();
    // With a list given, even an empty one, the parent's handlers are not fired from here.
    return true;
}

Element *Event::nextPositionMember(Event *previous, const QString &attribute, const QString &kind,
                                   PositionStep &step)
{
    step = PositionStep::Selected;
    if (previous) {
        if (Event *target = previous->_branchTarget) {
            // The target is cleared as it is taken, so the branch is followed once. Left in place,
            // it would send the run there again the next time the previous event finished.
            previous->setBranchTarget(nullptr);
            step = PositionStep::Branched;
            return target;
        }
        // Unlike at(), value() tolerates an index out of range and gives a null set, so a current
        // position of 0 (index -1) ends the position instead of failing.
        const std::shared_ptr<ZTSet> &set = _sequence.value(_currentPosition - 1);
        // Outside sequence mode a position runs one selected member, plus any branch targets that
        // follow from it, and then ends.
        if (!set || set->mode != Selector::Sequence) {
            step = PositionStep::Ended;
            return nullptr;
        }
    }
    // A position outside the sequence, or an empty one below, gives null with the step still
    // Selected. A caller must therefore test the member as well as the step.
    if (_currentPosition < 1 || _currentPosition > _sequence.size())
        return nullptr;
    const std::shared_ptr<ZTSet> set = _sequence.at(_currentPosition - 1);
    if (!set)
        return nullptr;
    Element *member = nullptr;
    // False from next is the error case. True with a null member means that the selection is used
    // up, which is not reported.
    if (!set->next(member)) {
        reportErrorText(QStringLiteral("The /%1 command selected an element that was not a type of %2.")
                            .arg(attribute, kind));
        return nullptr;
    }
    return member;
}

bool Event::evaluateBranchOf(ScriptExpression &expression, Event *&target, bool (*accepts)(int type))
{
    const ScriptValue &value = expression.evaluate();
    auto *element = value.kind() == SV_ELEMENT ? dynamic_cast<Element *>(value.toElement()) : nullptr;
    if (!element) {
        // A value that is no element clears target, whereas an element of the wrong type, further
        // down, is reported and leaves target unchanged. Both answer false.
        target = nullptr;
        return false;
    }
    if (accepts(element->type())) {
        auto *event = dynamic_cast<Event *>(element);
        // The test groups as (event and reserved) ? null : event. An accepted element that is not
        // an Event therefore gives a null target too, and the answer is still true.
        target = event && isReservedTarget(event) ? nullptr : event;
        return true;
    }
    reportScriptError2(ErrBranchElementWrongType, element->name(), expression.text());
    return false;
}

void Event::fireEvent(int attributeId)
{
    // An id without a list here still climbs to the parent, whose own override may keep handlers
    // for it.
    QList<ScriptExpression> *handlers = attributeId == MEM_ONTRIALBEGIN ? &_onTrialBegin
        : attributeId == MEM_ONTRIALEND                                  ? &_onTrialEnd
                                                                          : nullptr;
    if (handlers) {
        for (ScriptExpression &expression : *handlers)
            expression.executeDiscard();
    }
    if (_parentEvent)
        _parentEvent->fireEvent(attributeId);
}

void Event::collectBranchTrials(QList<Element *> &trials)
{
    QList<Element *> elements;
    collectBranchElements(elements);
    // The elements found are distinct among themselves, but they are appended without checking
    // what the caller's list already holds.
    for (Element *element : qAsConst(elements)) {
        if (element->isTrial())
            trials << element;
    }
}

void Event::collectBranchElements(QList<Element *> &elements)
{
    for (const ScriptExpression &expression : qAsConst(_branch)) {
        QList<PropertyBag *> bags;
        QList<ExpressionNode *> visited;
        // The expressions are searched for element constants, not evaluated, so no script code
        // runs here and targets are found whether or not their condition would hold now.
        expression.collectElements(bags, visited);
        for (PropertyBag *bag : qAsConst(bags)) {
            auto *element = dynamic_cast<Element *>(bag);
            // The reserved events are no targets; no event adopts them.
            auto *event = dynamic_cast<Event *>(element);
            if (element && !(event && isReservedTarget(event)) && !elements.contains(element))
                elements << element;
        }
    }
}

// ---- Timeouts ----

bool Event::hasTimeout() const
{
    return !_timeout.isEmpty() || (_parentEvent && _parentEvent->hasTimeout());
}

qint64 Event::remainingTime()
{
    // Example: a timeout of 5000, a start at 2000 and a clock of 4000 leave 3000; a parent with
    // 2500 left lowers the result to 2500. The result is negative once the time has passed.
    qint64 own = kNoTime;
    if (!_timeout.isEmpty())
        own = _timeout.evaluate().toInteger() + _startTime - scriptNow(this);
    if (_parentEvent) {
        const qint64 inherited = _parentEvent->remainingTime();
        // kNoTime is the smallest qint64, so a plain minimum would let a missing timeout win. Both
        // sides are tested for it before they are compared.
        if (inherited != kNoTime && (own == kNoTime || own > inherited))
            own = inherited;
    }
    return own;
}

bool Event::isTimedOut() const
{
    // The event is timed out from the exact millisecond on: a start at 1000 with 500 captured
    // gives true at 1500. captureTimeout must run first, because _timeoutMs starts at 0 and would
    // end the event at once.
    if (!_timeout.isEmpty() && scriptNow(this) - _startTime >= _timeoutMs)
        return true;
    return _parentEvent && _parentEvent->isTimedOut();
}

// The expression is evaluated once here, so isTimedOut keeps to this value even if the expression
// would later give another. remainingTime evaluates it afresh.
void Event::captureTimeout() { _timeoutMs = timeout(); }

qint64 Event::elapsedTime() const { return scriptNow(this) - _startTime; }

// A result of 0 can mean no timeout or an expression that gives 0; hasTimeout tells them apart.
qint64 Event::timeout() { return _timeout.isEmpty() ? 0 : _timeout.evaluate().toInteger(); }

void Event::setTimes(qint64 pretrialPause, qint64 posttrialPause, qint64 trialDuration, qint64 timeout)
{
    _pretrialPause = pretrialPause;
    _posttrialPause = posttrialPause;
    _trialDuration = trialDuration;
    // A timeout of 0 removes the expression, so the event no longer counts as having one of its
    // own. The value captured in _timeoutMs is not touched.
    _timeout = timeout != 0 ? ScriptExpression(ScriptValue(timeout)) : ScriptExpression();
}

// ---- Statistics and counts ----

void Event::recordStatistics(qint64 latency, bool correct, bool inWindow)
{
    // The two records differ only through resetStatistics, which clears the current one and lets
    // the total run on.
    _currentStatistics.update(latency, correct, inWindow);
    _totalStatistics.update(latency, correct, inWindow);
}

int Event::selectedCount() const { return itemCounts(_stimuli, true); }

int Event::unselectedCount() const { return itemCounts(_stimuli, false); }

void Event::addCountedStimulus(Stimulus *stimulus)
{
    if (stimulus && !_stimuli.contains(stimulus))
        _stimuli << stimulus;
}

void Event::addCounter(Selector *counter)
{
    if (counter && !_counters.contains(counter))
        _counters << counter;
}

void Event::gatherCounters(QList<Selector *> *counters)
{
    // The flag is set even when the caller passes no list and so only marks the event as gathered.
    _countersGathered = true;
    if (counters)
        mergeInto(*counters, _counters);
}

void Event::gatherStimuli(QList<Stimulus *> *stimuli)
{
    _stimuliGathered = true;
    if (stimuli)
        mergeInto(*stimuli, _stimuli);
}

// ---- Capture and data ----

bool Event::capturesWith(CaptureKind kind) const
{
    for (const Event *event = this; event; event = event->_parentEvent) {
        const int setting = kind == CaptureKind::Screen  ? event->_screenCapture
                            : kind == CaptureKind::Photo ? event->_photoCapture
                                                         : event->_soundCapture;
        // The nearest explicit setting decides: a trial at -1 in a block at 0 gives false, even if
        // the expt has 1.
        if (setting != -1)
            return setting == 1;
    }
    return false;
}

bool Event::captureScreen()
{
    Script *script = Script::current();
    // This run mode captures whatever the setting is, so it overrides an explicit 0 as well.
    const bool monkeyCapture = script && script->monkeyModeIndex() == RunModeMonkeySceneCapture;
    if (_screenCapture != 1 && !monkeyCapture) {
        // The parent's answer is dropped: a failed capture there still gives true here. Only a
        // capture made by this event itself can return false.
        if (_screenCapture == -1 && _parentEvent)
            _parentEvent->captureScreen();
        return true;
    }
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display)
        return false;
    const bool captured = display->captureScreen();
    // The path is sent only after a successful capture, so the tracker's messages do not name a
    // picture that was not taken.
    if (captured && script) {
        if (EyeTrackerEngine *tracker = script->eyeTrackerElement())
            tracker->sendMessage(display->screenCapturePath());
    }
    return captured;
}

bool Event::capturePhoto()
{
    if (_photoCapture == -1) {
        // An inherited photo is taken in the parent's name, with the parent's own trial number
        // rather than this event's.
        if (_parentEvent)
            _parentEvent->capturePhoto();
        return true;
    }
    if (_photoCapture != 1)
        return true;
    VideoCaptureBase *camera = VideoCaptureBase::instance();
    return camera && camera->takePhoto(this, _trialNumber);
}

bool Event::startSoundCapture()
{
    // An unset switch does not climb to the parent here, unlike the screen and photo captures;
    // capturesWith is the call that follows the chain.
    if (_soundCapture != 1)
        return true;
    SoundCaptureBase *capture = SoundCaptureBase::instance();
    return capture && capture->record(this);
}

// The switch is not looked at, so the call reaches the capture object even for an event that never
// started a recording.
bool Event::finishSoundCapture()
{
    SoundCaptureBase *capture = SoundCaptureBase::instance();
    return capture ? capture->finish(this) : true;
}

void Event::addDataStream(DataStream *stream)
{
    _dataStreams << stream;
    _hasDataStreams = true;
}

bool Event::hasDataStreams() const
{
    for (const Event *event = this; event; event = event->_parentEvent) {
        // The flag is tested, not the list, because /datastreams sets it even when no stream
        // object was found.
        if (event->_hasDataStreams)
            return true;
    }
    return false;
}

void Event::startDataStreams()
{
    // The own streams come first, then those of each enclosing event outwards; stopDataStreams
    // goes in the same order.
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->start();
    }
}

void Event::stopDataStreams()
{
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->stop();
    }
}

void Event::reportFirstUnassignedPosition(const QString &attribute, const QString &kind)
{
    for (int i = 0; i < _sequence.size(); ++i) {
        if (!_sequence.at(i)) {
            Script *script = Script::current() ? Script::current() : owningScript();
            // The attribute name is set before the report, so that the script's current attribute
            // is the sequence concerned and not the one read last.
            if (script)
                script->setCurrentAttributeName(attribute);
            // Positions are counted from 1: an empty entry at index 2 is reported as position 3.
            // Later gaps are left for another pass.
            reportErrorNumber2(ErrUnassigned, kind, i + 1);
            return;
        }
    }
}

void Event::setResponse(const QString &response, const QString &text, bool correct, qint64 latency)
{
    _responseValue = response;
    _responseText = text;
    _correct = correct;
    _latency = latency;
}

// ---- Attributes ----

bool Event::setAttribute(const AttributeCommand &command)
{
    return readGuarded([&] { return readEventSetting(command); });
}

// Most settings are read and answered inside the switch. The sequence attributes only choose the
// index for their members there and go on to the shared code at the end.
bool Event::readEventSetting(const AttributeCommand &command)
{
    Script *script = Script::current();
    const QHash<QString, Element *> *members = nullptr;
    switch (command.id) {
    case MEM_TRIALS:
    case MEM_PAGES:
        members = script ? &script->trialIndex() : nullptr;
        break;
    case MEM_BLOCKS:
        members = script ? &script->blockIndex() : nullptr;
        break;
    case MEM_QUESTIONS:
        members = script ? &script->surveyItemIndex() : nullptr;
        break;
    case MEM_FRAMES:
    case MEM_STIMULUSFRAMES:
        members = script ? &script->stimulusIndex() : nullptr;
        break;
    case MEM_STIMULUSTIMES:
        // A trial reads its times itself: they become frames before they become positions.
        return true;
    case MEM_PREINSTRUCTIONS:
        return parseInstructionPages(command.value, _preInstructions);
    case MEM_POSTINSTRUCTIONS:
        return parseInstructionPages(command.value, _postInstructions);
    case MEM_SCREENCAPTURE:
    case MEM_PHOTOCAPTURE:
    case MEM_SOUNDCAPTURE:
    case MEM_SHOWMOUSECURSOR: {
        int &target = command.id == MEM_SCREENCAPTURE ? _screenCapture
            : command.id == MEM_PHOTOCAPTURE          ? _photoCapture
            : command.id == MEM_SOUNDCAPTURE          ? _soundCapture
                                                      : _showMouseCursor;
        bool handled = false;
        // The reader's answer is returned as it is; handled is needed only for the call.
        return parseTableAttribute(command, target, handled);
    }
    case MEM_TIMEOUT:
    case MEM_BLOCKTIMEOUT:
        return _timeout.parse(this, trimBlanks(command.value));
    case MEM_BRANCH: return parseExpressionAttribute(_branch, command.value);
    case MEM_SKIP: return parseExpressionAttribute(_skip, command.value);
    case MEM_STOP: return parseExpressionAttribute(_stop, command.value);
    case MEM_QUIT: return parseExpressionAttribute(_quit, command.value);
    case MEM_ONTRIALBEGIN: return parseExpressionAttribute(_onTrialBegin, command.value);
    case MEM_ONTRIALEND: return parseExpressionAttribute(_onTrialEnd, command.value);
    case MEM_ERRORMESSAGE:
        return parseFeedbackMessages(this, command.value, _errorMessages, _errorMessageState);
    case MEM_CORRECTMESSAGE:
        return parseFeedbackMessages(this, command.value, _correctMessages, _correctMessageState);
    case MEM_RECORDDATA:
        return parseBoolAttribute(command.value, _recordData);
    case MEM_RESPONSE:
    case MEM_RESPONSEMODE: {
        if (!parseResponseMode(this, command.value, _response))
            return false;
        // The record already holds this mode, so the base version merely writes it back. The call
        // is virtual and lets an override act on the mode just read.
        if (_response && _response->mode() != RM_UNSET)
            setResponseMode(_response->mode());
        return true;
    }
    case MEM_DATASTREAMS: {
        QList<DataStream *> streams;
        const bool ok = parseDataStreams(command.value, streams, _usesEyeTracker);
        // Streams found before a failure stay.
        for (DataStream *stream : qAsConst(streams))
            addDataStream(stream);
        _hasDataStreams = true;
        return ok;
    }
    default:
        // The keyword, bounded-number and text tables hold the rest of the event types' settings.
        return readTableAttribute(command);
    }
    // Without a running script there is no index to find members in, so the attribute is accepted
    // and the sequence stays as it is.
    if (!members)
        return true;
    const int length = sequenceLength(command.value, command.id);
    // A missing bracket or an empty value gives a length of 0 and fails before the sequence is
    // touched.
    if (length < 1)
        return false;
    // The positions must exist before members are placed. A value whose highest position is 4
    // needs at least four entries; a sequence that is longer already is not cut.
    growSequence(_sequence, length);
    return parseEventSequence(_sequence, command.value, *members);
}

// ---- Properties ----

bool Event::getProperty(int propertyId, ScriptValue &value, int index)
{
    // Lookup goes from the statistics to the event's own values, then the response window, and
    // last to Element. The first one that knows the id answers.
    if (Statistics::eventProperty(propertyId, _currentStatistics, _totalStatistics, value))
        return true;
    // A copy is enough, since the pointer from switchFor is only read here; setProperty passes the
    // field itself.
    int showMouseCursor = _showMouseCursor;
    if (const int *member = switchFor(this, propertyId, showMouseCursor)) {
        value = bool(tristateProperty(*member));
        return true;
    }
    switch (propertyId) {
    case PROP_TIMEOUT: value = _timeout.evaluate(); return true;
    case PROP_TIMESTAMP: value = _startTime; return true;
    case PROP_ELAPSEDTIME: value = elapsedTime(); return true;
    case PROP_RECORDDATA: value = _recordData; return true;
    // response and the calls below it are virtual, so an event type that overrides them supplies
    // its own values. The base gives -1 for x, y and monitor.
    case PROP_RESPONSE: value = response(); return true;
    case PROP_RESPONSETEXT: value = responseText(); return true;
    case PROP_RESPONSEX: value = qint64(responseX()); return true;
    case PROP_RESPONSEY: value = qint64(responseY()); return true;
    case PROP_RESPONSEMONITOR: value = qint64(responseMonitor()); return true;
    case PROP_SELECTEDCOUNT: value = qint64(selectedCount()); return true;
    case PROP_UNSELECTEDCOUNT: value = qint64(unselectedCount()); return true;
    default: break;
    }
    // This is the window of the event's own record, not of the one responseSettings would find
    // along the chain.
    if (_response && Response::getWindowProperty(_response->window(), propertyId, value))
        return true;
    return Element::getProperty(propertyId, value, index);
}

bool Event::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // A script can store only 1 or 0. After an assignment the switch is no longer unset, and the
    // parent's setting stops counting for this event.
    if (int *member = switchFor(this, propertyId, _showMouseCursor)) {
        *member = value.toBool() ? 1 : 0;
        return true;
    }
    switch (propertyId) {
    case PROP_RECORDDATA: _recordData = value.toBool(); return true;
    // The value replaces the expression, but isTimedOut goes on using the captured time until
    // captureTimeout runs again.
    case PROP_TIMEOUT: _timeout = ScriptExpression(value); return true;
    // Read-only on events: the window's onset and offset.
    case PROP_WINDOWONSET:
    // Answering here keeps these two ids from reaching setWindowProperty below, which would be
    // asked to change the window.
    case PROP_WINDOWOFFSET: return false;
    default: break;
    }
    if (_response && Response::setWindowProperty(_response->window(), propertyId, value))
        return true;
    return Element::setProperty(propertyId, value, index);
}

bool scriptAbortRequested()
{
    const Script *script = Script::current();
    // With no script running there is nothing to abort, and the answer is false.
    return script && (script->abortAll() || script->abortBatch() || script->abortScript());
}

Script *currentScript(const Element *element)
{
    Script *script = Script::current();
    return script ? script : element->owningScript();
}

} // namespace zentrel
