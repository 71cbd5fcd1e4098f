#include "script/Script.h"

#include "stimuli/ClearScreen.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "values/ExpressionNode.h"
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

Script *s_currentScript = nullptr;

// Entering under a key: an empty or taken key leaves the index as it is.
template <typename Index>
void enter(Index &index, const QString &key, Element *element)
{
    if (!key.isEmpty() && !index.contains(key))
        index.insert(key, element);
}

// The name key first; when it is taken the element gets no entry here at all.
void enterTwoKeys(QHash<QString, Element *> &index, Element *element)
{
    const QString nameKey = element->name().toLower();
    if (nameKey.isEmpty() || index.contains(nameKey))
        return;
    index.insert(nameKey, element);
    enter(index, element->qualifiedName().toLower(), element);
}

template <typename Index>
void removeEntriesOf(Index &index, const Element *element)
{
    // An emptied index would detach into a fresh allocation just to be walked.
    if (index.isEmpty())
        return;
    for (auto it = index.begin(); it != index.end();) {
        if (it.value() == element)
            it = index.erase(it);
        else
            ++it;
    }
}

// The running expt, block and trial read as their bare names ("b1", not "block.b1").
void setShortReference(ScriptValue &value, PropertyBag *element)
{
    if (!element)
        return;
    value = element;
    value.setShortName(true);
}

template <typename Index>
Element *lookup(const Index &index, const QString &name)
{
    return index.value(name.toLower(), nullptr);
}


} // namespace

Script::Script()
    : PropertyBag(IT_SCRIPT, QString(), nullptr, true), _parent(s_currentScript),
      _registryCell(std::make_shared<Script *>(this))
{
    _objects.insert(qualifiedName().toLower(), this);
    s_currentScript = this;
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->resetForNewScript();
}

Script::~Script()
{
    teardown();
    *_registryCell = nullptr;
    if (s_currentScript == this)
        s_currentScript = _parent;
    if (!s_currentScript)
        endLastScript();
}

Script *Script::current() { return s_currentScript; }

Script::ProcessWideScope::ProcessWideScope() : _saved(s_currentScript) { s_currentScript = nullptr; }

Script::ProcessWideScope::~ProcessWideScope() { s_currentScript = _saved; }

bool Script::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_COMPLETED: value = _completed; return true;
    case PROP_CURRENTBLOCK: setShortReference(value, _currentBlock); return true;
    case PROP_CURRENTBLOCKNUMBER: value = _blockNumber; return true;
    case PROP_CURRENTEXPT: setShortReference(value, _currentExpt); return true;
    case PROP_CURRENTTIME: value = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); return true;
    case PROP_CURRENTTRIAL: setShortReference(value, _currentTrial); return true;
    case PROP_CURRENTTRIALNUMBER:
    case PROP_TRIALCOUNT: value = _trialNumber; return true;
    case PROP_ELAPSEDTIME: value = _runTimer.elapsedWholeMsecs(); return true;
    case PROP_FILENAME: value = _fileName; return true;
    case PROP_FULLPATH: value = _fullPath; return true;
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

int Script::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    result = 0;
    switch (functionId) {
    case FUNC_ABORT:
        if (arguments.size() > 1)
            return 102;
        // The run's abort lines look the same as a participant's Ctrl+Q: this line tells them apart.
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Script::abort()"));
        if (arguments.isEmpty() || arguments.first().toBool())
            _abortAll = true;
        else
            _abortScript = true;
        return 0;
    case FUNC_DEBUGBREAK:
        if (arguments.size() > 1)
            return 102;
        if (arguments.isEmpty() || arguments.first().toBool()) {
            if (RunWindow *window = currentRunWindow())
                window->showDebugWindow();
        }
        return 0;
    case FUNC_DEBUGTRACE: {
        if (arguments.size() != 1)
            return 102;
        ExpressionCache cache;  // for this call only
        QString text;
        expandInlineExpressions(this, arguments.first().toString(), text, cache);
        postNotification(Notification::create(NotificationType::DebugTrace, 0, text, IT_SCRIPT, QString(), QString()));
        return 0;
    }
    default:
        return 90;
    }
}

bool Script::registerElement(Element *element)
{
    if (!element)
        return false;
    if (!_ownedSet.contains(element)) {
        _ownedSet.insert(element);
        _ownedElements.append(element);
    }
    const QString nameKey = element->name().toLower();
    enter(_elements, element->qualifiedName().toLower(), element);
    switch (element->type()) {
    case IT_CLEARSCREEN:
        enter(_stimulusMap, element->qualifiedName().toLower(), element);
        enter(_stimulusIndex, element->qualifiedName().toLower(), element);
        Q_FALLTHROUGH();
    case IT_BUTTON: case IT_CLOCK: case IT_HTML: case IT_PICTURE: case IT_PORT: case IT_SHAPE:
    case IT_SOUND: case IT_SYSTEMBEEP: case IT_TEXT: case IT_VIDEO: case IT_XID:
        enter(_stimulusMap, nameKey, element);
        enterTwoKeys(_stimulusIndex, element);
        break;
    case IT_CAPTION: case IT_CHECKBOXES: case IT_DROPDOWN: case IT_IMAGE: case IT_LISTBOX:
    case IT_RADIOBUTTONS: case IT_SLIDER: case IT_TEXTBOX:
        enter(_surveyItems, nameKey, element);
        enterTwoKeys(_surveyItemIndex, element);
        break;
    case IT_COUNTER: case IT_LIST:
        enter(_selectors, nameKey, element);
        enterTwoKeys(_selectorIndex, element);
        break;
    case IT_PAGE: case IT_HTMLPAGE:
        enter(_pages, nameKey, element);
        enterTwoKeys(_pageIndex, element);
        break;
    case IT_ITEM:
        enter(_items, nameKey, element);
        enterTwoKeys(_itemIndex, element);
        break;
    case IT_TRIAL: case IT_LIKERT: case IT_OPENENDED: case IT_SLIDERTRIAL: case IT_SURVEYPAGE:
        // The reserved names compare with case: a trial named "NoTrial" runs.
        if (element->isOwned() || element->name() == QLatin1String("notrial"))
            break;
        enter(_trialMap, nameKey, element);
        enterTwoKeys(_trialIndex, element);
        break;
    case IT_SURVEY:
        _surveys.append(element);
        Q_FALLTHROUGH();
    case IT_BLOCK:
        if (element->isOwned() || element->name() == QLatin1String("noblock"))
            break;
        enter(_blockMap, nameKey, element);
        enterTwoKeys(_blockIndex, element);
        break;
    case IT_EXPT:
        if (element->isOwned() || element->name() == QLatin1String("noexpt"))
            break;
        enter(_exptMap, nameKey, element);
        break;
    case IT_RESPONSE:
        enter(_responses, nameKey, element);
        break;
    case IT_SUMMARYDATA:
        enter(_summaryData, nameKey, element);
        break;
    case IT_DATASTREAM:
        enter(_dataStreams, nameKey, element);
        break;
    default:
        break;
    }
    return true;
}

void Script::unregisterElement(Element *element)
{
    if (!element)
        return;
    // Only entries that point to this element go: a later element under the same key, or an
    // entry under a name the element no longer has, is handled by what it points to.
    if (_ownedSet.remove(element))
        _ownedElements.removeOne(element);
    removeEntriesOf(_elements, element);
    removeEntriesOf(_exptMap, element);
    removeEntriesOf(_blockMap, element);
    removeEntriesOf(_trialMap, element);
    removeEntriesOf(_stimulusMap, element);
    removeEntriesOf(_blockIndex, element);
    removeEntriesOf(_trialIndex, element);
    removeEntriesOf(_stimulusIndex, element);
    removeEntriesOf(_surveyItems, element);
    removeEntriesOf(_surveyItemIndex, element);
    removeEntriesOf(_selectors, element);
    removeEntriesOf(_selectorIndex, element);
    removeEntriesOf(_pages, element);
    removeEntriesOf(_pageIndex, element);
    removeEntriesOf(_items, element);
    removeEntriesOf(_itemIndex, element);
    removeEntriesOf(_responses, element);
    removeEntriesOf(_summaryData, element);
    removeEntriesOf(_dataStreams, element);
    _surveys.removeAll(element);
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

void Script::deleteOwnedElements()
{
    // Last made first: an owner outlives what it made while both go. An element made by a
    // destructor here is owned as well and deleted in the same pass.
    while (!_ownedElements.isEmpty()) {
        Element *element = _ownedElements.takeLast();
        _ownedSet.remove(element);
        delete element;
    }
    _elements.clear();
}

bool Script::ownsElement(const Element *element) const
{
    return _ownedSet.contains(const_cast<Element *>(element));
}

void Script::clearIndexes()
{
    _elements.clear();
    _exptMap.clear();
    _blockMap.clear();
    _trialMap.clear();
    _stimulusMap.clear();
    _blockIndex.clear();
    _trialIndex.clear();
    _stimulusIndex.clear();
    _surveyItems.clear();
    _surveyItemIndex.clear();
    _selectors.clear();
    _selectorIndex.clear();
    _pages.clear();
    _pageIndex.clear();
    _items.clear();
    _itemIndex.clear();
    _responses.clear();
    _summaryData.clear();
    _dataStreams.clear();
    _surveys.clear();
    _clearScreens.clear();
}

Element *Script::findStimulus(const QString &name) const { return lookup(_stimulusIndex, name); }
Element *Script::findTrialElement(const QString &name) const { return lookup(_trialIndex, name); }
Element *Script::findSurveyItem(const QString &name) const { return lookup(_surveyItemIndex, name); }
Element *Script::findPage(const QString &name) const { return lookup(_pageIndex, name); }
Element *Script::findItem(const QString &name) const { return lookup(_itemIndex, name); }
Element *Script::findElement(const QString &qualifiedName) const { return lookup(_elements, qualifiedName); }

Element *Script::findListOrCounter(const QString &name, bool qualified) const
{
    return qualified ? lookup(_selectorIndex, name) : lookup(_selectors, name);
}

Element *Script::findDataStream(const QString &name) const
{
    const QString key = name.toLower();
    if (Element *stream = _dataStreams.value(key, nullptr))
        return stream;
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? nullptr : _dataStreams.value(key.mid(dot + 1), nullptr);
}

PropertyBag *Script::findTrial(const QString &name) const
{
    if (PropertyBag *object = _objects.value(name.toLower(), nullptr))
        return object;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2 || parts.first() != QLatin1String("trial"))
        return nullptr;
    return lookup(_trialMap, parts.last());
}

bool Script::hasObject(const QString &name) const { return _objects.contains(name.toLower()); }
bool Script::hasBlock(const QString &name) const { return _blockMap.contains(name.toLower()); }
bool Script::hasStimulus(const QString &name) const { return _stimulusMap.contains(name.toLower()); }
bool Script::hasTrial(const QString &name) const { return _trialMap.contains(name.toLower()); }
bool Script::hasSelector(const QString &name) const { return _selectors.contains(name.toLower()); }
bool Script::hasPage(const QString &name) const { return _pages.contains(name.toLower()); }
bool Script::hasSurveyItem(const QString &name) const { return _surveyItems.contains(name.toLower()); }

void Script::collectAllPropertyValues(QMap<QString, QString> &values)
{
    // A copy: reading a property may make or drop objects.
    const QList<PropertyBag *> objects = _objects.values();
    for (PropertyBag *object : objects) {
        PropertyValueList pairs;
        object->collectPropertyValues(pairs);
        for (const auto &pair : qAsConst(pairs))
            values.insert(pair.first, pair.second);
    }
}

void Script::registerMonitor(PropertyBag *element, int monitor)
{
    if (_usedMonitors.contains(monitor))
        return;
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
    GraphicsBase::instance()->prepareMonitor(monitor);
}

void Script::deleteExpressionNodes()
{
    *_expressionToken = false;
    _expressionToken = std::make_shared<bool>(true);
    qDeleteAll(_expressionNodes);
    _expressionNodes.clear();
}

void Script::deleteResponseValues()
{
    const QList<ResponseValues *> sets = _responseSets;
    _responseSets.clear();
    qDeleteAll(sets);
}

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

bool Script::isMonkeyMode() const { return zentrel::isMonkeyMode(_monkeyMode); }

bool Script::isLegacyScriptFile() const { return Path::isLegacyFile(_fullPath); }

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

int Script::parseSubjectId(const QString &groupId, const QString &subjectId, const QString &sessionId,
                           int randomCode, int groupCount, int method) const
{
    if (groupCount <= 0)
        return 0;
    qint64 number = 0;
    auto readId = [&number](const QString &label, const QString &text) {
        bool ok = false;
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
    if (number > 0)
        return int((number - 1) % groupCount + 1);
    if (number == 0)
        return groupCount;
    return int((~number) % groupCount + 1);
}

QString Script::startTimeText() const { return formatFileTimestamp(_startDateTime); }

bool Script::usesKeyboard() const
{
    if (!_defaults)
        return false;
    const int device = _defaults->inputDevice()._device;
    if (device == IN_KEYBOARD || device == IN_MOUSEKEY)
        return true;
    // Instruction pages page by keys only when there are pages to show.
    if (!_pages.isEmpty()) {
        const auto *instruct = dynamic_cast<const Instruct *>(_instruct);
        if (instruct && instruct->usesKeyboard())
            return true;
    }
    for (const Element *element : _trialMap) {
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

QString qualifiedItemName(const PropertyBag *stimulus, const QString &item)
{
    if (!stimulus)
        return item;
    if (stimulus->hasName())
        return QStringLiteral("%1_%2_%3").arg(stimulus->typeName(), stimulus->name(), item);
    return QStringLiteral("%1_%2").arg(stimulus->name(), item);
}

} // namespace zentrel
