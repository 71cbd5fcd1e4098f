// One loaded script, and itself the script's built-in object `script`: a facade over its parts,
// the element registry (ElementRegistry: every element made from its files and the lookups), the
// run state (ScriptRunState: current events, counters, abort requests) and the run arguments
// (RunArguments), and the load -> build -> run steps of a run.
// One Script is current at a time; a batch's scripts form a chain through their parents.
#pragma once

#include "app/PrecisionTimer.h"
#include "model/PropertyBag.h"
#include "script/ElementRegistry.h"
#include "script/RunArguments.h"
#include "script/ScriptRunState.h"
#include "values/ScriptExpression.h"
#include "values/ZTColor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace zentrel {

class Batch;
class ClearScreen;
class Computer;
class DataManager;
class Defaults;
class Element;
class ExpressionNode;
class Expressions;
class EyeTrackerEngine;
class IncludeFile;
class Joystick;
class Mouse;
class ResponseValues;
class Values;
class ZentrelElement;
class ZTNetworkPendingState;
struct ScriptFactoryRows;

class Script : public PropertyBag
{
public:
    Script();
    ~Script() override;

    static Script *current();
    Script *parentScript() const { return _parent; }

    // While one exists no Script is current, so the objects made meanwhile belong to no Script
    // and no Script deletes them (the process-wide placeholder elements).
    class ProcessWideScope
    {
    public:
        ProcessWideScope();
        ~ProcessWideScope();
        ProcessWideScope(const ProcessWideScope &) = delete;
        ProcessWideScope &operator=(const ProcessWideScope &) = delete;

    private:
        Script *_saved;
    };

    // A shared cell holding this Script until it is destroyed, then null: objects that remember
    // where they registered keep it, so they never reach a Script that is gone.
    std::shared_ptr<Script *> registryCell() const { return _registryCell; }

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;

    // The whole experiment: takes the arguments, then loadText, buildAndFetch and run in order,
    // and finishLoad whichever step failed. A batch child gets its parent's parameters and values.
    bool load(const RunArguments &arguments, Element *parentParameters = nullptr,
              Element *parentValues = nullptr);
    bool load(int accountId, const QString &experimentId, const QString &experimentName,
              const QString &scriptUrl, const QString &groupId, const QString &subjectId,
              const QString &sessionId, const QString &monkeyMode, const QString &encryptionKey,
              const QString &finishPage, const QString &homeServer, const QString &windowMode,
              const QString &dataUrl, bool offline, Element *parentParameters = nullptr,
              Element *parentValues = nullptr);
    // The steps of load, to be taken one by one. setRunArguments is false for an invalid data url.
    bool setRunArguments(const RunArguments &arguments, Element *parentParameters = nullptr,
                         Element *parentValues = nullptr);
    // The load step: the splash, the script's path and the run information, the script's text.
    bool loadText(QString &text);
    // The build step, with the run's arguments: the elements of the text, their files fetched.
    bool buildAndFetch(const QString &text);
    bool buildAndFetch(const QString &scriptUrl, const QString &text, const QString &groupId,
                       const QString &subjectId, const QString &sessionId, const QString &finishPage);
    bool build(const QString &scriptUrl, const QString &text);
    // The run step.
    bool run();
    // Ends a load however far its steps came, and answers ok.
    bool finishLoad(bool ok);
    bool setScriptPath(const QString &path);
    bool setCurrentFile(const QString &path);
    void endLoad();
    void teardown();
    void shutdownRun();

    // The parts.
    ElementRegistry &registry() { return _registry; }
    const ElementRegistry &registry() const { return _registry; }
    ScriptRunState &runState() { return _runState; }
    const ScriptRunState &runState() const { return _runState; }
    const RunArguments &runArguments() const { return _arguments; }

    // Run arguments.
    int accountId() const { return _arguments.accountId; }
    QString experimentId() const { return _arguments.experimentId; }
    QString experimentName() const { return _arguments.experimentName; }
    QString groupId() const { return _arguments.groupId; }
    QString subjectId() const { return _arguments.subjectId; }
    QString sessionId() const { return _arguments.sessionId; }
    QString monkeyMode() const { return _arguments.monkeyMode; }
    void setMonkeyMode(const QString &mode) { _arguments.monkeyMode = mode; }
    QString encryptionKey() const { return _arguments.encryptionKey; }
    QString homeServer() const { return _arguments.homeServer; }
    QString dataUrl() const { return _arguments.dataUrl; }
    QString windowModeText() const { return _arguments.windowMode; }
    bool isOffline() const { return _arguments.offline; }

    // Paths.
    QString fullPath() const { return _fullPath; }
    QString fileName() const { return _fileName; }
    QString currentFile() const { return _currentFile; }
    QString currentFolder() const { return _currentFolder; }
    QString definingFile() const { return _definingFile; }
    QString definingFolder() const { return _definingFolder; }

    // Abort requests: set on the current Script only.
    bool abortAll() const { return _runState.abortAll(); }
    bool abortBatch() const { return _runState.abortBatch(); }
    bool abortScript() const { return _runState.abortScript(); }
    bool abortBlock() const { return _runState.abortBlock(); }
    void setAbortAll(bool on) { _runState.setAbortAll(on); }
    void setAbortBatch(bool on) { _runState.setAbortBatch(on); }
    void setAbortScript(bool on) { _runState.setAbortScript(on); }
    void setAbortBlock(bool on) { _runState.setAbortBlock(on); }
    bool isAbortRequested() const { return _runState.isAbortRequested(); }
    QString abortRequestText() const { return _runState.abortRequestText(); }

    bool isCompleted() const { return _completed; }
    bool isBuilding() const { return _building; }
    void setBuilding(bool on) { _building = on; }
    int errorCount() const { return _errorCount; }
    void addErrorCount(int count) { _errorCount += count; }

    // The context of every message reported while an attribute command is applied.
    Element *currentElement() const { return _currentElement; }
    void setCurrentElement(Element *element) { _currentElement = element; }
    QString currentAttributeName() const { return _currentAttributeName; }
    void setCurrentAttributeName(const QString &name) { _currentAttributeName = name; }

    DataManager *dataElement() const { return _data; }
    // Tests hand in a data element of their own.
    void setDataElement(DataManager *data) { _data = data; }
    // The run state (ScriptRunState).
    QStringList &dataFileTargets() { return _runState.dataFileTargets(); }
    bool isRecordingData() const { return _runState.isRecordingData(); }
    void setRecordingData(bool on) { _runState.setRecordingData(on); }
    int trialCounter() const { return _runState.trialCounter(); }
    void advanceTrialCounter() { _runState.advanceTrialCounter(); }
    void retreatTrialCounter() { _runState.retreatTrialCounter(); }
    int blockCounter() const { return _runState.blockCounter(); }
    void advanceBlockCounter() { _runState.advanceBlockCounter(); }
    PropertyBag *currentBlock() const { return _runState.currentBlock(); }
    int currentBlockNumber() const { return _runState.currentBlockNumber(); }
    PropertyBag *currentExpt() const { return _runState.currentExpt(); }
    void setCurrentExpt(PropertyBag *expt) { _runState.setCurrentExpt(expt); }
    void setCurrentBlock(PropertyBag *block, int number) { _runState.setCurrentBlock(block, number); }
    PropertyBag *currentTrial() const { return _runState.currentTrial(); }
    int currentTrialNumber() const { return _runState.currentTrialNumber(); }
    void setCurrentTrial(PropertyBag *trial, int number) { _runState.setCurrentTrial(trial, number); }
    bool executionErrorPosted() const { return _runState.executionErrorPosted(); }
    void setExecutionErrorPosted() { _runState.setExecutionErrorPosted(); }
    bool isRunning() const { return _runState.isRunning(); }
    void setRunning(bool on) { _runState.setRunning(on); }

    QString finishPage() const;
    QUrl defaultFinishPageUrl() const;

    qint64 elapsedMs() const { return _runTimer.elapsedWholeMsecs(); }
    qint64 elapsedUs() const { return _runTimer.elapsedUsecs(); }
    bool isMonkeyMode() const;
    int monkeyModeIndex() const;
    bool isLegacyScriptFile() const;
    bool parseWindowMode() const;
    int groupAssignmentCode();
    int parseSubjectId(const QString &groupId, const QString &subjectId, const QString &sessionId,
                       int randomCode, int groupCount, int method) const;
    QList<int> &usedMonitors() { return _usedMonitors; }
    QString startTimeText() const;
    bool includesFile(const QString &path) const;
    bool usesKeyboard() const;

    void setUsesSpeech(bool on) { _usesSpeech = on; }
    void setUsesVoiceInput(bool on) { _usesVoiceInput = on; }
    void setUsesJoystick(bool on) { _usesJoystick = on; }
    void setUsesScreenCapture(bool on) { _usesScreenCapture = on; }
    void setUsesSoundCapture(bool on) { _usesSoundCapture = on; }
    void setUsesPhotoCapture(bool on) { _usesPhotoCapture = on; }
    void setSetsMousePosition(bool on) { _setsMousePosition = on; }

    void reportProgress(const QString &text);
    QString loadTiming() const { return _loadTiming; }

    // Generated names of unnamed include, expt and batch elements: "1", "2", ... per kind.
    int takeIncludeNumber() { return _includeCounter++; }
    int takeExptNumber() { return _exptCounter++; }
    int takeBatchNumber() { return _batchCounter++; }

    QHash<QString, PropertyBag *> &objects() { return _registry.objects(); }

    // The element registry (ElementRegistry). Every Element constructed while this Script is
    // current is owned by it exactly once, whatever the tables accepted; they are lookups only.
    bool registerElement(Element *element) { return _registry.registerElement(element); }
    // Also drops the element from the clear screens, the context and the singleton pointers.
    void unregisterElement(Element *element);
    void deleteOwnedElements() { _registry.deleteOwnedElements(); }
    const QList<Element *> &ownedElements() const { return _registry.ownedElements(); }
    bool ownsElement(const Element *element) const { return _registry.ownsElement(element); }

    Element *findStimulus(const QString &name) const { return _registry.findStimulus(name); }
    Element *findTrialElement(const QString &name) const { return _registry.findTrialElement(name); }
    Element *findSurveyItem(const QString &name) const { return _registry.findSurveyItem(name); }
    Element *findPage(const QString &name) const { return _registry.findPage(name); }
    Element *findItem(const QString &name) const { return _registry.findItem(name); }
    Element *findListOrCounter(const QString &name, bool qualified) const
    {
        return _registry.findListOrCounter(name, qualified);
    }
    Element *findDataStream(const QString &name) const { return _registry.findDataStream(name); }
    PropertyBag *findTrial(const QString &name) const { return _registry.findTrial(name); }
    Element *findElement(const QString &qualifiedName) const { return _registry.findElement(qualifiedName); }

    bool hasObject(const QString &name) const { return _registry.hasObject(name); }
    bool hasBlock(const QString &name) const { return _registry.hasBlock(name); }
    bool hasStimulus(const QString &name) const { return _registry.hasStimulus(name); }
    bool hasTrial(const QString &name) const { return _registry.hasTrial(name); }
    bool hasSelector(const QString &name) const { return _registry.hasSelector(name); }
    bool hasPage(const QString &name) const { return _registry.hasPage(name); }
    bool hasSurveyItem(const QString &name) const { return _registry.hasSurveyItem(name); }

    QMap<QString, Element *> &exptMap() { return _registry.exptMap(); }
    QMap<QString, Element *> &blockMap() { return _registry.blockMap(); }
    QMap<QString, Element *> &trialMap() { return _registry.trialMap(); }
    QMap<QString, Element *> &stimulusMap() { return _registry.stimulusMap(); }
    QHash<QString, Element *> &elements() { return _registry.elements(); }
    QHash<QString, Element *> &blockIndex() { return _registry.blockIndex(); }
    QHash<QString, Element *> &trialIndex() { return _registry.trialIndex(); }
    QHash<QString, Element *> &stimulusIndex() { return _registry.stimulusIndex(); }
    QHash<QString, Element *> &surveyItems() { return _registry.surveyItems(); }
    QHash<QString, Element *> &surveyItemIndex() { return _registry.surveyItemIndex(); }
    QHash<QString, Element *> &selectors() { return _registry.selectors(); }
    QHash<QString, Element *> &selectorIndex() { return _registry.selectorIndex(); }
    QHash<QString, Element *> &pages() { return _registry.pages(); }
    QHash<QString, Element *> &pageIndex() { return _registry.pageIndex(); }
    QHash<QString, Element *> &items() { return _registry.items(); }
    QHash<QString, Element *> &itemIndex() { return _registry.itemIndex(); }
    QHash<QString, Element *> &responses() { return _registry.responses(); }
    QHash<QString, Element *> &summaryData() { return _registry.summaryData(); }
    QHash<QString, Element *> &dataStreams() { return _registry.dataStreams(); }
    QList<Element *> &surveys() { return _registry.surveys(); }
    QList<ClearScreen *> &clearScreens() { return _clearScreens; }

    // Expression nodes made while this Script is current, freed in its teardown; the token
    // turns false when they go, so trees copied out of the Script can tell.
    void registerExpressionNode(ExpressionNode *node) { _expressionNodes.append(node); }
    std::shared_ptr<const bool> expressionToken() const { return _expressionToken; }
    void deleteExpressionNodes();

    // Every response set made while this Script is current; the Script deletes them.
    void registerResponseValues(ResponseValues *set) { _responseSets.append(set); }
    void deleteResponseValues();
    // The finish page of the run's arguments, as given.
    QString finishPageArgument() const { return _arguments.finishPage; }
    void setFinishPageArgumentsForTesting(const QString &page, const QString &homeServer)
    {
        _arguments.finishPage = page;
        _arguments.homeServer = homeServer;
    }

    void collectAllPropertyValues(QMap<QString, QString> &values);
    // Monitor 0 is only recorded; a higher index also gets a clear screen of its own.
    void registerMonitor(PropertyBag *element, int monitor);

    // ---- Factory, includes, building and resources ----
    // The element of a tag, or null (kinds a script cannot define, refused duplicates).
    Element *createElement(int type, const QString &name);
    void createBuiltInObjects();
    void processIncludes(const QString &path, const QString &text, const QVector<int> &droppedLineFeeds = {});
    // The position of the close tag's '>' behind position, or -1 when it is missing.
    int parseElementBody(Element *element, const QString &text, int position, int type);
    bool scanForBatches(const QString &text, const QVector<int> &droppedLineFeeds = {});
    void earlyPass(const QString &text, const QVector<int> &droppedLineFeeds = {});
    void extractElements();
    bool checkGroupAssignment();

    // The files the script uses (includes, pictures, sounds, pages, videos): an equal path once.
    const QStringList &referencedFiles() const { return _referencedFiles; }
    void addReferencedFile(const QString &path)
    {
        if (!path.isEmpty() && !_referencedFiles.contains(path))
            _referencedFiles << path;
    }

    bool isResourceReady(const QString &url, QString &text);
    bool loadResourceText(const QString &url);
    using ResourceErrorHandler = std::function<void(const QString &message)>;
    bool downloadResourceAsync(const QString &url, const ResourceErrorHandler &handler);

    // The process-wide placeholders "notrial", "noblock" and "noexpt": owned by no Script.
    static Element *noTrial();
    static Element *noBlock();
    static Element *noExpt();

    // Test-only: while one lives, the factory makes elements of that type with the creator
    // instead of the table's class (duplicate rules and counts stay the table's); for the data
    // type it makes the built-in data element.
    using ElementCreator = Element *(*)(int type, const QString &name);
    class FactoryRowOverride
    {
    public:
        FactoryRowOverride(int type, ElementCreator creator);
        ~FactoryRowOverride();
        FactoryRowOverride(const FactoryRowOverride &) = delete;
        FactoryRowOverride &operator=(const FactoryRowOverride &) = delete;

    private:
        int _type;
        ElementCreator _saved;
    };

    const QStringList &scriptFilePaths() const { return _scriptFilePaths; }
    const QList<IncludeFile *> &scriptFiles() const { return _scriptFiles; }
    bool isBatch() const { return _isBatch; }
    bool isScanningForBatch() const { return _scanningForBatch; }
    const QList<Element *> &batches() const { return _batches; }
    QList<Batch *> &runnableBatches() { return _runnableBatches; }
    const QList<Batch *> &runnableBatches() const { return _runnableBatches; }
    Batch *currentBatch() const { return _currentBatch; }
    void setBatch(bool on) { _isBatch = on; }
    int soundCount() const { return _soundCount; }
    Defaults *defaultsElement() const { return _defaults; }
    Values *valuesElement() const { return _values; }
    Values *parametersElement() const { return _parameters; }
    Expressions *expressionsElement() const { return _expressions; }
    Element *monkeyElement() const { return _monkey; }
    Element *instructElement() const { return _instruct; }
    EyeTrackerEngine *eyeTrackerElement() const { return _eyeTracker; }
    Element *systemBeepElement() const { return _systemBeep; }
    Computer *computerObject() const { return _computer.get(); }
    PropertyBag *mouseObject() const;
    PropertyBag *joystickObject() const;
    PropertyBag *zentrelObject() const;

    // The run (ScriptRun.cpp, ScriptBatch.cpp); the shared run state is SharedRunState.h.
    bool prepareRun();
    bool prepareCaptures();
    bool usesScreenCapture() const;
    bool usesSoundCapture() const;
    bool usesPhotoCapture() const;
    bool runBatch();
    // Read anew at every use: the setting may be an expression.
    ZTColor screenColor() const { return _screenColor.evaluate(); }
    void setScreenColor(const ZTColor &color) { _screenColor = ColorExpression(color); }
    // The screen colour setting of the block, survey or expt that starts to run.
    void setCurrentEventSettings(const ColorExpression &screenColor) { _screenColor = screenColor; }
    void setSoundCount(int count) { _soundCount = count; }
    void setUsesParallelPort(bool on) { _usesParallelPort = on; }
    // Tests set the singletons that a script's text would make.
    void setDefaultsElement(Defaults *defaults) { _defaults = defaults; }
    EyeTrackerEngine *eyeTracker() const { return _eyeTracker; }
    void setEyeTracker(EyeTrackerEngine *eyeTracker) { _eyeTracker = eyeTracker; }
    void setParametersElement(Values *parameters) { _parameters = parameters; }
    void setValuesElement(Values *values) { _values = values; }
    void setExpressionsElement(Expressions *expressions) { _expressions = expressions; }

private:
    friend struct ScriptFactoryRows;
    // Clears the singleton pointer that holds the element.
    void forgetSingleton(const Element *element);
    // Deletes the singleton elements this Script owns, first of its elements (teardown).
    void deleteSingletons();
    // Ends the network requests still pending, the script's downloads among them.
    void abortPendingRequests();
    bool prepareDataElement();
    bool runElements();
    bool storeResults(const QString &runLine);

    // Run state.
    mutable ColorExpression _screenColor{ZTColor(0xFF000000u)};
    bool _usesParallelPort = false;

    void clearIndexes();
    // Drops the singleton and built-in objects (the elements among them go with the owned ones).
    void releaseBuiltInObjects();
    // Whether the current Script's records hold a file of that identity key.
    bool hasScriptFileKey(const QString &key) const { return _scriptFileKeys.contains(key); }

    // Factory, includes and build state.
    Defaults *_defaults = nullptr;
    Element *_monkey = nullptr;
    Element *_instruct = nullptr;
    Expressions *_expressions = nullptr;
    Values *_values = nullptr;
    Values *_parameters = nullptr;
    EyeTrackerEngine *_eyeTracker = nullptr;
    Element *_systemBeep = nullptr;
    bool _dataSeen = false;
    bool _defaultsSeen = false;
    bool _monkeySeen = false;
    bool _instructSeen = false;
    std::unique_ptr<Computer> _computer;
    std::unique_ptr<Mouse> _mouse;
    std::unique_ptr<Joystick> _joystick;
    std::unique_ptr<ZentrelElement> _zentrelObject;
    QList<Element *> _batches;
    QList<Batch *> _runnableBatches;  // not owning
    Batch *_currentBatch = nullptr;
    QList<IncludeFile *> _scriptFiles;  // owned until extraction
    QStringList _scriptFilePaths;
    QSet<QString> _scriptFileKeys;      // identity keys of _scriptFiles
    bool _isBatch = false;
    bool _scanningForBatch = false;
    int _soundCount = 0;
    QStringList _referencedFiles;
    QHash<QString, QString> _downloads;  // lower-cased key -> text
    QHash<QString, QSharedPointer<ZTNetworkPendingState>> _pendingDownloads;
    QRecursiveMutex _downloadsMutex;

    Script *_parent;
    std::shared_ptr<Script *> _registryCell;

    ElementRegistry _registry;
    ScriptRunState _runState;
    RunArguments _arguments;

    QList<ClearScreen *> _clearScreens;
    Element *_currentElement = nullptr;
    QString _currentAttributeName;
    DataManager *_data = nullptr;
    Element *_parentParameters = nullptr;
    Element *_parentValues = nullptr;

    QString _fullPath;
    QString _fileName;
    QString _currentFile;
    QString _currentFolder;
    QString _currentUrl;
    QString _definingFile;
    QString _definingFolder;

    bool _completed = false;
    int _errorCount = 0;
    bool _building = false;
    int _groupAssignmentCode = -1;
    QString _startDate;
    QString _startTime;
    QDateTime _startDateTime;
    PrecisionTimer _runTimer{true};
    PrecisionTimer _loadTimer{true};
    QString _loadTiming;
    QList<int> _usedMonitors;

    bool _usesScreenCapture = false;
    bool _usesSoundCapture = false;
    bool _usesPhotoCapture = false;
    bool _setsMousePosition = false;
    bool _usesSpeech = false;
    bool _usesVoiceInput = false;
    bool _usesJoystick = false;

    int _includeCounter = 1;
    int _exptCounter = 1;
    int _batchCounter = 1;

    QList<ExpressionNode *> _expressionNodes;  // owning
    QList<ResponseValues *> _responseSets;     // owning
    std::shared_ptr<bool> _expressionToken = std::make_shared<bool>(true);
};

void reportScriptProgress(const QString &text);
QString nextIncludeName();
QString nextExptName();
QString nextBatchName();
QString formatFileTimestamp(const QDateTime &dateTime);
QString qualifiedItemName(const PropertyBag *stimulus, const QString &item);
// A page of a service host with its relative href and src links lower-cased; others unchanged.
QString lowerCaseRelativeLinks(const QString &url, const QString &html);

} // namespace zentrel
