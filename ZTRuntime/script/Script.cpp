/*
 * Holds the life of a Script, the properties and functions it offers to script text, and helpers
 * that work on the current Script. A new Script becomes the current one and remembers its
 * predecessor as parent; its destructor tears it down and hands the place back, so nested scripts
 * behave like a stack. Objects made in between attach to whichever Script is current, which is why
 * some code here switches that pointer for a moment. Teardown drops references first and deletes
 * the objects afterwards.
 */
#include "script/Script.h"

#include "stimuli/ClearScreen.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionParser.h"
#include "flow/Expressions.h"
#include "flow/Include.h"
#include "questions/Instruct.h"
#include "input/Joystick.h"
#include "input/Mouse.h"
#include "input/ResponseValues.h"
#include "flow/Values.h"
#include "flow/ZentrelElement.h"
#include "platform/Computer.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "script/Logger.h"
#include "net/Path.h"
#include "values/RandomGenerator.h"
#include "script/ScriptLoad.h"
#include "script/SharedRunState.h"
#include "values/ScriptValue.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"
#include "app/RunWindow.h"
#include "app/ZTRuntimeApplication.h"
#include "model/ZTSchemaRegistry.h"

#include <QDebug>
#include <QFileInfo>
#include <QTime>

namespace zentrel {

namespace {

// The top of the chain of Scripts, not an owner. It is null before the first Script, after the
// last one and inside a ProcessWideScope.
Script *s_currentScript = nullptr;

// The running expt, block and trial read as their bare names ("b1", not "block.b1").
void setShortReference(ScriptValue &value, PropertyBag *element)
{
    // Without a running element the value stays as the caller passed it, while getProperty still
    // answers true.
    if (!element)
        return;
    value = element;
    value.setShortName(true);
}


} // namespace

// The parent is read from s_currentScript in the initialiser list, before the body replaces it
// with this Script. A Script made while none is current has a null parent.
Script::Script()
    : PropertyBag(IT_SCRIPT, QString(), nullptr, true), _parent(s_currentScript),
      _registryCell(std::make_shared<Script *>(this))
{
    _registry.objects().insert(qualifiedName().toLower(), this);
    s_currentScript = this;
    // Asks for an existing display only, so constructing a Script does not create the graphics.
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->resetForNewScript();
}

Script::~Script()
{
    // Runs while the registry cell still points here and this Script has not yet given up its
    // place as current, so objects deleted by it can still reach the Script.
    teardown();
    *_registryCell = nullptr;
    // A Script that is not the current one leaves the pointer alone; otherwise the parent takes
    // over again.
    if (s_currentScript == this)
        s_currentScript = _parent;
    if (!s_currentScript)
        endLastScript();
}

// Empties the Script but leaves it usable: its own registry entry is put back and the name
// counters restart. The order matters, since elements refer to expression nodes and several tables
// refer to elements.
void Script::teardown()
{
    _currentElement = nullptr;
    _currentAttributeName.clear();
    // The colour setting may be an expression of an element about to go.
    _screenColor = ColorExpression(_screenColor.color());
    // A reply that comes after this point would find nothing of the script.
    abortPendingRequests();
    deleteSingletons();
    _mouse.reset();
    _zentrelObject.reset();
    _joystick.reset();
    _computer.reset();
    // The next parse builds a fresh parser.
    ExpressionParser::destroyInstance();
    // The run state points at the current block, trial and expt, so it lets go of them before the
    // elements are deleted.
    _runState.clearDataRecording();
    _runState.forgetCurrentEvents();
    releaseBuiltInObjects();
    // The lookups do not own their entries. Emptying them first means that no search during the
    // deletions can return an element already gone.
    clearIndexes();
    _registry.objects().clear();
    // Every element this Script owns goes once; owned elements are owned by the Script too,
    // and the process-wide placeholders are not its own.
    deleteOwnedElements();
    deleteResponseValues();
    // After the elements that hold them.
    deleteExpressionNodes();
    // Clearing the object table also removed the Script's own entry, without which the name of the
    // script object would no longer be found.
    _registry.objects().insert(qualifiedName().toLower(), this);
    _includeCounter = _exptCounter = _batchCounter = 1;
}

Script *Script::current() { return s_currentScript; }

// Each scope saves the pointer it found, so scopes can be nested as long as they end in reverse
// order.
Script::ProcessWideScope::ProcessWideScope() : _saved(s_currentScript) { s_currentScript = nullptr; }

Script::ProcessWideScope::~ProcessWideScope() { s_currentScript = _saved; }

// Answers the script object's own properties and leaves unknown ids, and the use of index, to
// PropertyBag.
bool Script::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_COMPLETED: value = _completed; return true;
    case PROP_CURRENTBLOCK: setShortReference(value, _runState.currentBlock()); return true;
    case PROP_CURRENTBLOCKNUMBER: value = _runState.currentBlockNumber(); return true;
    case PROP_CURRENTEXPT: setShortReference(value, _runState.currentExpt()); return true;
    case PROP_CURRENTTIME: value = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); return true;
    case PROP_CURRENTTRIAL: setShortReference(value, _runState.currentTrial()); return true;
    case PROP_CURRENTTRIALNUMBER:
    case PROP_TRIALCOUNT: value = _runState.currentTrialNumber(); return true;
    case PROP_ELAPSEDTIME: value = _runTimer.elapsedWholeMsecs(); return true;
    case PROP_FILENAME: value = _fileName; return true;
    case PROP_FULLPATH: value = _fullPath; return true;
    // Reads the stored code without drawing one, so the value is -1 until a code has been set or
    // drawn by groupAssignmentCode().
    case PROP_GROUPASSIGNMENTCODE: value = _groupAssignmentCode; return true;
    case PROP_GROUPID: value = _arguments.groupId; return true;
    case PROP_SESSIONID: value = _arguments.sessionId; return true;
    case PROP_STARTDATE: value = _startDate; return true;
    case PROP_STARTTIME: value = _startTime; return true;
    case PROP_SUBJECTID: value = _arguments.subjectId; return true;
    default: return PropertyBag::getProperty(propertyId, value, index);
    }
}

bool Script::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // The only property that this class itself lets a script write. Storing -1 makes the next
    // groupAssignmentCode() draw a new code.
    if (propertyId == PROP_GROUPASSIGNMENTCODE) {
        _groupAssignmentCode = value.toInt();
        return true;
    }
    return PropertyBag::setProperty(propertyId, value, index);
}

// The return value is an error code, 0 for success, while result is what the script sees; it is
// set to 0 first and no function here changes it. Unlike the properties, an unknown function id is
// not passed on to PropertyBag.
int Script::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    result = 0;
    switch (functionId) {
    case FUNC_ABORT:
        if (arguments.size() > 1)
            return ErrWrongArgumentCount;
        // The run's abort lines look the same as a participant's Ctrl+Q: this line tells them apart.
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Script::abort()"));
        // abort() and abort(true) ask for the end of everything, abort(false) for the end of this
        // script only. Both merely set a request in the run state; nothing is stopped at this
        // point.
        if (arguments.isEmpty() || arguments.first().toBool())
            _runState.setAbortAll(true);
        else
            _runState.setAbortScript(true);
        return 0;
    case FUNC_DEBUGBREAK:
        if (arguments.size() > 1)
            return ErrWrongArgumentCount;
        // A false argument makes the call do nothing, so a script can pass a condition. Without a
        // run window the call still succeeds.
        if (arguments.isEmpty() || arguments.first().toBool()) {
            if (RunWindow *window = currentRunWindow())
                window->showDebugWindow();
        }
        return 0;
    case FUNC_DEBUGTRACE: {
        if (arguments.size() != 1)
            return ErrWrongArgumentCount;
        ExpressionCache cache;  // for this call only
        QString text;
        expandInlineExpressions(this, arguments.first().toString(), text, cache);
        postNotification(Notification::create(NotificationType::DebugTrace, ErrNone, text, IT_SCRIPT, QString(), QString()));
        return 0;
    }
    default:
        return ErrItemNotFound;
    }
}

// Removes the pointers to an element that the registry, the clear screens, the message context,
// the data element and the singletons may hold. A new member that remembers an element needs its
// own line here, or it would dangle once the element is deleted.
void Script::unregisterElement(Element *element)
{
    if (!element)
        return;
    _registry.unregisterElement(element);
    // Goes backwards, because removeAt shifts the entries behind the removed one and a forward
    // loop would skip one.
    for (int i = _clearScreens.size() - 1; i >= 0; --i) {
        if (static_cast<Element *>(_clearScreens.at(i)) == element)
            _clearScreens.removeAt(i);
    }
    if (_currentElement == element)
        _currentElement = nullptr;
    if (_data && static_cast<Element *>(_data) == element)
        _data = nullptr;
    forgetSingleton(element);
}

void Script::clearIndexes()
{
    _registry.clearIndexes();
    _clearScreens.clear();
}

// Merges the pairs of every registered object into one map. When a name comes up again, the later
// value replaces the earlier one, including values the caller had already put in.
void Script::collectAllPropertyValues(QMap<QString, QString> &values)
{
    // A copy: reading a property may make or drop objects.
    const QList<PropertyBag *> objects = _registry.objects().values();
    for (PropertyBag *object : objects) {
        PropertyValueList pairs;
        object->collectPropertyValues(pairs);
        for (const auto &pair : qAsConst(pairs))
            values.insert(pair.first, pair.second);
    }
}

void Script::registerMonitor(PropertyBag *element, int monitor)
{
    // Each monitor is set up once; later elements on the same monitor return here, so its errors
    // are reported at most once.
    if (_usedMonitors.contains(monitor))
        return;
    // Monitor indexes start at 0 but the clear screen takes a number one higher: monitor 1 gets
    // ClearScreen(2). The two errors are only reported, and only with an element to report them
    // on; the set-up continues after them.
    if (monitor > 0) {
        GraphicsBase *display = GraphicsBase::instance();
        if (element && !display->supportsMultipleMonitors())
            element->reportErrorText(QStringLiteral("Multiple monitors are not supported on this platform."));
        if (element && display->hasWindowLayout())
            element->reportErrorText(QStringLiteral("Multiple monitors are not supported in windowed mode."));
        // Made with this Script current, so that this Script owns it whichever is current now.
        Script *const saved = s_currentScript;
        s_currentScript = this;
        _clearScreens.append(new ClearScreen(monitor + 1));
        s_currentScript = saved;
    }
    _usedMonitors.append(monitor);
    // Reached for monitor 0 as well, which gets no clear screen above.
    GraphicsBase::instance()->prepareMonitor(monitor);
}

// The old token turns false before the nodes are deleted, so a holder of a copied tree can see
// that its nodes are gone. Nodes made later get a fresh token and are not affected by the old one.
void Script::deleteExpressionNodes()
{
    *_expressionToken = false;
    _expressionToken = std::make_shared<bool>(true);
    qDeleteAll(_expressionNodes);
    _expressionNodes.clear();
}

void Script::deleteResponseValues()
{
    // The list is copied and emptied before the deletions, so nothing that runs during them finds
    // a deleted set in it.
    const QList<ResponseValues *> sets = _responseSets;
    _responseSets.clear();
    qDeleteAll(sets);
}

int Script::monkeyModeIndex() const { return runModeIndex(_arguments.monkeyMode); }

// The namespace is needed: the member of the same name hides the free function, and an unqualified
// call would not compile.
bool Script::isMonkeyMode() const { return zentrel::isMonkeyMode(_arguments.monkeyMode); }

bool Script::isLegacyScriptFile() const { return Path::isLegacyFile(_fullPath); }

// The comparison is exact and case-sensitive. Empty and "false" give false silently, while any
// other text, such as "True" or "1", gives false with a warning.
bool Script::parseWindowMode() const
{
    if (_arguments.windowMode == QLatin1String("true"))
        return true;
    if (!_arguments.windowMode.isEmpty() && _arguments.windowMode != QLatin1String("false"))
        qWarning().noquote() << "Invalid windowmode parameter" << _arguments.windowMode;
    return false;
}

int Script::groupAssignmentCode()
{
    // -1 marks a code not yet chosen. The drawn code is kept, so repeated calls in one run agree,
    // and the + 1 turns a draw of 0 into code 1.
    if (_groupAssignmentCode == -1) {
        RandomGenerator generator;
        _groupAssignmentCode = int(generator.uniform(0, 32767)) + 1;
    }
    return _groupAssignmentCode;
}

// Maps an id to a group number from 1 to groupCount. The method picks the source: 0 the group id,
// 1 the random code, 2 the session id, 3 the subject id. A result of 0 means that no group was
// found: there are no groups, the method is unknown or the id is not a number.
int Script::parseSubjectId(const QString &groupId, const QString &subjectId, const QString &sessionId,
                           int randomCode, int groupCount, int method) const
{
    if (groupCount <= 0)
        return 0;
    qint64 number = 0;
    auto readId = [&number](const QString &label, const QString &text) {
        bool ok = false;
        // Accepts decimal text only; letters, an empty id or a number beyond 64 bits fail and
        // raise the error with the label and the text.
        number = text.toLongLong(&ok, 10);
        if (!ok)
            raiseError2(ErrGroupAssignmentNeedsNumericId, label, text);
        return ok;
    };
    switch (method) {
    case 0:
        if (!readId(QStringLiteral("Group Id"), groupId))
            return 0;
        break;
    case 1:
        number = randomCode;
        break;
    case 2:
        if (!readId(QStringLiteral("Session Id"), sessionId))
            return 0;
        break;
    case 3:
        if (!readId(QStringLiteral("Subject Id"), subjectId))
            return 0;
        break;
    default:
        raiseErrorCode(ErrInvalidValue);
        return 0;
    }
    // Counts round the groups: with 4 groups, id 4 gives 3 % 4 + 1 = 4 and id 5 gives 4 % 4 + 1 =
    // 1.
    if (number > 0)
        return int((number - 1) % groupCount + 1);
    // Zero sits just before 1 in the cycle, so it falls into the last group.
    if (number == 0)
        return groupCount;
    // For a negative number ~number equals -number - 1, which is never negative: with 4 groups, -1
    // gives 0 % 4 + 1 = 1 and -4 gives 3 % 4 + 1 = 4. Plain negation would overflow for the
    // smallest 64-bit value.
    return int((~number) % groupCount + 1);
}

QString Script::startTimeText() const { return formatFileTimestamp(_startDateTime); }

// Stops at the first user of the keyboard: the default input device, then the instruction pages,
// then each trial. Without a defaults element the answer is false and the trials are not looked
// at.
bool Script::usesKeyboard() const
{
    if (!_defaults)
        return false;
    const int device = _defaults->inputDevice()._device;
    if (device == IN_KEYBOARD || device == IN_MOUSEKEY)
        return true;
    // Instruction pages page by keys only when there are pages to show.
    if (!_registry.pages().isEmpty()) {
        const auto *instruct = dynamic_cast<const Instruct *>(_instruct);
        if (instruct && instruct->usesKeyboard())
            return true;
    }
    for (const Element *element : _registry.trialMap()) {
        const auto *trial = dynamic_cast<const Trial *>(element);
        if (trial && trial->usesKeyboard())
            return true;
    }
    return false;
}

void Script::reportProgress(const QString &text)
{
    if (ZTRuntimeApplication *application = ZTRuntimeApplication::instance())
        application->updateSplashMessage(text);
    // Adds one quoted row per message, for example "120","Loading" after 120 ms. The text is
    // filled in last, so a percent sign with a digit in it is not taken for a placeholder.
    if (_loadTimer.isStarted())
        _loadTiming += QStringLiteral("\"%1\",\"%2\"\r\n").arg(_loadTimer.elapsedWholeMsecs()).arg(text);
}

void reportScriptProgress(const QString &text)
{
    if (Script *script = Script::current())
        script->reportProgress(text);
}

// Each call uses up a number of the current Script, so it should be made once per unnamed element.
// The name is empty when no Script is current; the expt and batch versions below work alike.
QString nextIncludeName()
{
    Script *script = Script::current();
    return script ? QString::number(script->takeIncludeNumber()) : QString();
}

QString nextExptName()
{
    Script *script = Script::current();
    return script ? QString::number(script->takeExptNumber()) : QString();
}

QString nextBatchName()
{
    Script *script = Script::current();
    return script ? QString::number(script->takeBatchNumber()) : QString();
}

QString formatFileTimestamp(const QDateTime &dateTime)
{
    // The parts run from year to millisecond with fixed widths, so names sort by time, and there
    // are no colons, which Windows does not allow in file names. An invalid date gives an empty
    // text.
    return dateTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
}

QString qualifiedItemName(const PropertyBag *stimulus, const QString &item)
{
    if (!stimulus)
        return item;
    // A named stimulus is qualified by type and name: type text, name t1 and item a give
    // text_t1_a. A null stimulus has already returned the bare item.
    if (stimulus->hasName())
        return QStringLiteral("%1_%2_%3").arg(stimulus->typeName(), stimulus->name(), item);
    return QStringLiteral("%1_%2").arg(stimulus->name(), item);
}

} // namespace zentrel
