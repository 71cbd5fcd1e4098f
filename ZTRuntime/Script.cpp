/*
 * Holds the state of a running script and answers property reads and function calls on it by
 * numeric id. Scripts nest: a new one becomes current and remembers the one before, which its
 * destructor restores. Abort calls only set flags, which abortRequestText turns into a text. The
 * free functions at the end work on the current script, or give an empty result when there is
 * none, and build names and timestamps.
 */
#include "Script.h"

#include "Notification.h"
#include "Path.h"
#include "RandomGenerator.h"
#include "ScriptValue.h"
#include "Util.h"
#include "ZTKeywords.h"

#include <QDebug>
#include <QFileInfo>
#include <QTime>

namespace zentrel {

namespace {

Script *s_currentScript = nullptr;


} // namespace

// _parent is initialised from the current pointer before the body overwrites it; that order is
// what links nested scripts.
Script::Script() : PropertyBag(IT_SCRIPT, QString(), nullptr, true), _parent(s_currentScript)
{
    // Keys are lower case, so lookups in _objects must lower their text too.
    _objects.insert(qualifiedName().toLower(), this);
    s_currentScript = this;
    // First form: the display is told here that a new script is current once it exists.
}

Script::~Script()
{
    teardown();
    // Nested scripts should be destroyed in reverse order of creation: a script that is not
    // current leaves the pointer alone, and its parent is not restored.
    if (s_currentScript == this)
        s_currentScript = _parent;
}

Script *Script::current() { return s_currentScript; }

// For the current block, expt and trial, a null pointer still returns true but leaves value as the
// caller passed it. Ids not listed here go to PropertyBag.
bool Script::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_COMPLETED: value = _completed; return true;
    case PROP_CURRENTBLOCK: if (_currentBlock) value = _currentBlock; return true;
    case PROP_CURRENTBLOCKNUMBER: value = _blockNumber; return true;
    case PROP_CURRENTEXPT: if (_currentExpt) value = _currentExpt; return true;
    case PROP_CURRENTTIME: value = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); return true;
    case PROP_CURRENTTRIAL: if (_currentTrial) value = _currentTrial; return true;
    case PROP_CURRENTTRIALNUMBER:
    case PROP_TRIALCOUNT: value = _trialNumber; return true;
    case PROP_ELAPSEDTIME: value = _runTimer.elapsedWholeMsecs(); return true;
    case PROP_FILENAME: value = _fileName; return true;
    case PROP_FULLPATH: value = _fullPath; return true;
    // Gives the stored code as it is, which may be -1; only groupAssignmentCode() draws one.
    case PROP_GROUPASSIGNMENTCODE: value = _groupAssignmentCode; return true;
    case PROP_GROUPID: value = _groupId; return true;
    case PROP_SESSIONID: value = _sessionId; return true;
    case PROP_STARTDATE: value = _startDate; return true;
    case PROP_STARTTIME: value = _startTime; return true;
    case PROP_SUBJECTID: value = _subjectId; return true;
    default: return PropertyBag::getProperty(propertyId, value, index);
    }
}

bool Script::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId == PROP_GROUPASSIGNMENTCODE) {
        _groupAssignmentCode = value.toInt();
        return true;
    }
    return PropertyBag::setProperty(propertyId, value, index);
}

// Returns 0 on success, 102 for a wrong number of arguments and 90 for an unknown function id.
// result is set to 0 up front, so it has a value on the error paths too.
int Script::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    result = 0;
    switch (functionId) {
    case FUNC_ABORT:
        if (arguments.size() > 1)
            return 102;
        // No argument or a true one aborts everything; an explicit false aborts only this script.
        if (arguments.isEmpty() || arguments.first().toBool())
            _abortAll = true;
        else
            _abortScript = true;
        return 0;
    case FUNC_DEBUGBREAK:
        if (arguments.size() > 1)
            return 102;
        // First form: the run window's debug-window request comes with the run windows.
        return 0;
    case FUNC_DEBUGTRACE:
        if (arguments.size() != 1)
            return 102;
        // First form: inline expressions in the text are expanded once expressions exist.
        postNotification(Notification::create(NotificationType::DebugTrace, 0, arguments.first().toString(),
                                              IT_SCRIPT, QString(), QString()));
        return 0;
    default:
        return 90;
    }
}

// The script registers itself again after the clear, so it can still be found by its own name. The
// counters restart at 1. The destructor and shutdownRun both come through here, and repeating it
// does no harm.
void Script::teardown()
{
    _objects.clear();
    _objects.insert(qualifiedName().toLower(), this);
    _includeCounter = _exptCounter = _batchCounter = 1;
}

void Script::shutdownRun() { teardown(); }

// The first flag set in this order wins: with both _abortAll and _abortScript set the text is
// "abortall". "0" means that no abort was requested.
QString Script::abortRequestText() const
{
    if (_abortAll)
        return QStringLiteral("abortall");
    if (_abortBatch)
        return QStringLiteral("abortbatch");
    if (_abortBlock)
        return QStringLiteral("Ctrl+'B'");
    if (_abortScript)
        return QStringLiteral("Ctrl+'Q'");
    return QStringLiteral("0");
}

int Script::monkeyModeIndex() const { return runModeIndex(_monkeyMode); }

// The zentrel:: prefix is needed because this member hides the free function of the same name.
bool Script::isMonkeyMode() const { return zentrel::isMonkeyMode(_monkeyMode); }

bool Script::isLegacyScriptFile() const { return Path::isLegacyFile(_fullPath); }

// The comparison is case-sensitive: "TRUE" logs a warning and counts as false, while empty text
// and "false" give false quietly.
bool Script::parseWindowMode() const
{
    if (_windowMode == QLatin1String("true"))
        return true;
    if (!_windowMode.isEmpty() && _windowMode != QLatin1String("false"))
        qWarning().noquote() << "Invalid windowmode parameter" << _windowMode;
    return false;
}

// Drawn on first use and then kept, so repeated calls agree. -1 marks a code not drawn yet; a code
// set through setProperty is kept unless it is -1. Adding 1 turns a draw of 0 into code 1.
int Script::groupAssignmentCode()
{
    if (_groupAssignmentCode == -1) {
        RandomGenerator generator;
        _groupAssignmentCode = int(generator.uniform(0, 32767)) + 1;
    }
    return _groupAssignmentCode;
}

// Maps an id to a group from 1 to groupCount; 0 means no group, either because groupCount is not
// positive or because an error was raised. method picks the source: 0 group id, 1 random code, 2
// session id, 3 subject id.
int Script::parseSubjectId(const QString &groupId, const QString &subjectId, const QString &sessionId,
                           int randomCode, int groupCount, int method) const
{
    if (groupCount <= 0)
        return 0;
    qint64 number = 0;
    auto readId = [&number](const QString &label, const QString &text) {
        bool ok = false;
        // Empty text, non-digits and numbers beyond 64 bits all fail here and raise error 80 with
        // the label and the text.
        number = text.toLongLong(&ok, 10);
        if (!ok)
            raiseError2(80, label, text);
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
        raiseErrorCode(23);
        return 0;
    }
    // Ids run through the groups in turn: with 3 groups, 1, 2, 3 and 4 give 1, 2, 3 and 1, and 0
    // gives 3.
    if (number > 0)
        return int((number - 1) % groupCount + 1);
    if (number == 0)
        return groupCount;
    // ~number equals -number - 1, so it is never negative here and cannot overflow, even for the
    // smallest 64-bit value. With 3 groups, -1, -2, -3 and -4 give 1, 2, 3 and 1.
    return int((~number) % groupCount + 1);
}

QString Script::startTimeText() const { return formatFileTimestamp(_startDateTime); }

bool Script::includesFile(const QString &) const
{
    // First form: the records of the files read come with include expansion.
    return false;
}

bool Script::usesKeyboard() const
{
    // First form: without a defaults element a run takes no keyboard input; the defaults, instruct
    // and trial elements answer once they exist.
    return false;
}

// Adds a quoted line of elapsed milliseconds and text only while the load timer is started. The
// text is filled in last, so a percent sign in it is not taken for a place marker.
void Script::reportProgress(const QString &text)
{
    // First form: the splash window shows the text once it exists.
    if (_loadTimer.isStarted())
        _loadTiming += QStringLiteral("\"%1\",\"%2\"\r\n").arg(_loadTimer.elapsedWholeMsecs()).arg(text);
}

void reportScriptProgress(const QString &text)
{
    if (Script *script = Script::current())
        script->reportProgress(text);
}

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

// Hyphens stand where a time usually has colons, which Windows does not allow in file names. An
// invalid date gives an empty string.
QString formatFileTimestamp(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
}

// A named stimulus gives type, name and item, such as "picture_face_2"; one without a name of its
// own leaves out the type and uses whatever name() returns. A null stimulus gives the item alone.
QString qualifiedItemName(const PropertyBag *stimulus, const QString &item)
{
    if (!stimulus)
        return item;
    if (stimulus->hasName())
        return QStringLiteral("%1_%2_%3").arg(stimulus->typeName(), stimulus->name(), item);
    return QStringLiteral("%1_%2").arg(stimulus->name(), item);
}

} // namespace zentrel
