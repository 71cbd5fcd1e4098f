#include "Script.h"

#include "RandomGenerator.h"
#include "ZTKeywords.h"

#include <QDebug>
#include <QFileInfo>

namespace zentrel {

namespace {

Script *s_currentScript = nullptr;

// The run-mode keywords, alphabetical: their positions are the mode indexes.
const char *const kRunModes[] = {"fast", "human", "monkey", "monkeysceencapture", "validate"};
constexpr int kRunModeCount = int(sizeof kRunModes / sizeof kRunModes[0]);
constexpr int kHumanMode = 1;

// The older script suffixes.
const char *const kLegacySuffixes[] = {"exp", "zen", "dat"};

} // namespace

Script::Script() : PropertyBag(IT_SCRIPT, QString(), nullptr, true), _parent(s_currentScript)
{
    _objects.insert(qualifiedName().toLower(), this);
    s_currentScript = this;
    // First form: the display is told here that a new script is current once it exists.
}

Script::~Script()
{
    teardown();
    if (s_currentScript == this)
        s_currentScript = _parent;
}

Script *Script::current() { return s_currentScript; }

bool Script::getProperty(int propertyId, ScriptValue &value, int index)
{
    return PropertyBag::getProperty(propertyId, value, index);
}

bool Script::setProperty(int propertyId, const ScriptValue &value, int index)
{
    return PropertyBag::setProperty(propertyId, value, index);
}

int Script::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    return PropertyBag::callFunction(functionId, arguments, result);
}

void Script::teardown()
{
    _objects.clear();
    _objects.insert(qualifiedName().toLower(), this);
    _includeCounter = _exptCounter = _batchCounter = 1;
}

void Script::shutdownRun() { teardown(); }

QString Script::abortRequestText() const
{
    // First form: the texts data rows show come with the data elements.
    if (_abortAll)
        return QStringLiteral("abortall");
    if (_abortBatch)
        return QStringLiteral("abortbatch");
    if (_abortScript)
        return QStringLiteral("abortscript");
    if (_abortBlock)
        return QStringLiteral("abortblock");
    return QString();
}

int Script::monkeyModeIndex() const
{
    return findKeywordIndex(_monkeyMode, kRunModes, kRunModeCount);
}

bool Script::isMonkeyMode() const
{
    const int index = monkeyModeIndex();
    return index >= 0 && index != kHumanMode;
}

bool Script::isLegacyScriptFile() const
{
    const QString suffix = QFileInfo(_fullPath).suffix();
    for (const char *legacy : kLegacySuffixes) {
        if (suffix.compare(QLatin1String(legacy), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool Script::parseWindowMode() const
{
    if (_windowMode == QLatin1String("true"))
        return true;
    if (!_windowMode.isEmpty() && _windowMode != QLatin1String("false"))
        qWarning().noquote() << "Invalid windowmode parameter" << _windowMode;
    return false;
}

int Script::groupAssignmentCode()
{
    if (_groupAssignmentCode == -1) {
        RandomGenerator generator;
        _groupAssignmentCode = int(generator.uniform(0, 32767)) + 1;
    }
    return _groupAssignmentCode;
}

QString Script::startTimeText() const { return formatFileTimestamp(_startDateTime); }

bool Script::includesFile(const QString &) const
{
    // First form: the records of the files read come with include expansion.
    return false;
}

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

QString formatFileTimestamp(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
}

} // namespace zentrel
