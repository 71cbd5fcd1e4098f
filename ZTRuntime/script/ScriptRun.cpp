// The run of one built script: preparing the process, walking expts, blocks, trials or stimuli,
// storing the results and logging how the run ended.
#include "script/Script.h"

#include "flow/Batch.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "data/EyeTrackerEngine.h"
#include "input/Joystick.h"
#include "flow/Expt.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/ResultsManager.h"
#include "script/ScriptSupport.h"
#include "script/SharedRunState.h"
#include "platform/SoundPlayer.h"
#include "stimuli/Stimulus.h"
#include "script/Util.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/ParallelPort.h"
#include "input/SerialPort.h"
#include "platform/WinUtil.h"
#include "script/InterstitialWindow.h"
#include "script/ProgressWindow.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"
#include "net/ZTNetwork.h"
#include "questions/survey/Survey.h"

#include <QCursor>

#include <functional>

namespace zentrel {

namespace {

// Without a Logger the text is dropped silently, so callers need no check of their own.
void log(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

// A missing network object is logged as 0, the same as an unreachable network.
int reachability()
{
    const ZTNetwork *network = ZTNetwork::instance();
    return network && network->networkReachable() ? 1 : 0;
}

void restoreMouse()
{
    if (!g_runLoop)
        return;
    setArrowCursor();
    g_runLoop->setMouseState(true, true);
}

bool isSurvey(const Element *element) { return dynamic_cast<const survey::Survey *>(element) != nullptr; }

// Elements that are not Events are passed over, so mixed lists are accepted.
bool anyCaptures(const QList<Element *> &elements, CaptureKind kind)
{
    for (const Element *element : elements) {
        const auto *event = dynamic_cast<const Event *>(element);
        if (event && event->capturesWith(kind))
            return true;
    }
    return false;
}

} // namespace

// The script-wide flag is tested first, so the element maps are walked only when it is not set.
// The sound and photo versions work the same way.
bool Script::usesScreenCapture() const
{
    return _usesScreenCapture || anyCaptures(_registry.exptMap().values(), CaptureKind::Screen)
        || anyCaptures(_registry.blockMap().values(), CaptureKind::Screen) || anyCaptures(_registry.surveys(), CaptureKind::Screen)
        || anyCaptures(_registry.trialMap().values(), CaptureKind::Screen);
}

bool Script::usesSoundCapture() const
{
    return _usesSoundCapture || anyCaptures(_registry.exptMap().values(), CaptureKind::Sound)
        || anyCaptures(_registry.blockMap().values(), CaptureKind::Sound) || anyCaptures(_registry.surveys(), CaptureKind::Sound)
        || anyCaptures(_registry.trialMap().values(), CaptureKind::Sound);
}

bool Script::usesPhotoCapture() const
{
    return _usesPhotoCapture || anyCaptures(_registry.exptMap().values(), CaptureKind::Photo)
        || anyCaptures(_registry.blockMap().values(), CaptureKind::Photo) || anyCaptures(_registry.surveys(), CaptureKind::Photo)
        || anyCaptures(_registry.trialMap().values(), CaptureKind::Photo);
}

// Missing screen access only warns and the run goes on, while a missing microphone or camera stops
// it.
bool Script::prepareCaptures()
{
    if (usesScreenCapture() && !checkScreenCaptureAccess(true))
        postWarningText(QStringLiteral("This app is not able to record the screen as required to run this script."));
    // Voice input and speech need the microphone too, even when no element records sound.
    if (usesSoundCapture() || _usesVoiceInput || _usesSpeech) {
        makeRunSoundCapture();
        if (!checkMicrophoneAccess(true)) {
            postErrorText(QStringLiteral("This app is not able to access the microphone as required to run this script."));
            return false;
        }
    }
    if (usesPhotoCapture()) {
        makeRunVideoCapture();
        if (!checkCameraAccess(true)) {
            postErrorText(QStringLiteral("This app is not able to access the camera as required to run this script."));
            return false;
        }
    }
    if (_setsMousePosition)
        QCursor::setPos(QCursor::pos() + QPoint(5, 5));
    return true;
}

// Sets up the process in dependency order: captures, display, run window, eye tracker, sound,
// input, ports, joystick. result carries a failure past the remaining steps, while a display that
// cannot be set up returns at once.
bool Script::prepareRun()
{
    if (isRunPrepared())
        return true;
    // The shared state is set up in buildAndFetch, so a script has to be built before it is
    // prepared.
    if (!isSharedStateInitialized()) {
        reportSourceError(QStringLiteral("Preparing for run without initializing shared shate!"), 468, "Script");
        setRunPrepared(true);
        return false;
    }
    releaseDisplayRunResources();
    // The earlier script's window goes before this one's is made; closeRunWindow covers the gap if
    // a batch has more scripts to come.
    closeRunWindow();
    bool result = prepareCaptures();
    if (result) {
        if (_defaults) {
            _defaults->applyWindowSettings();
            setScreenColor(_defaults->_screenColor);
            // The interstitial takes over the screen colour only if the script gave one; otherwise
            // it keeps its own.
            if (_defaults->_screenColorGiven)
                setInterstitialColor(screenColor());
        }
        GraphicsBase *display = GraphicsBase::instance();
        if (!initializeDisplay(display)) {
            setRunPrepared(true);
            return false;
        }
        // A script that names no monitor runs on monitor 0, so the list is never empty below.
        if (_usedMonitors.isEmpty())
            _usedMonitors.append(0);
        for (int monitor : qAsConst(_usedMonitors))
            display->prepareMonitor(monitor);
        if (!makeRunWindow().initialize())
            return false;
        if (!display->prepareMonitors()) {
            setRunPrepared(true);
            return false;
        }
        RunWindow::clearAllScreens();
        if (_eyeTracker) {
            // The eye tracker needs its window before it can calibrate. Monkey mode skips the
            // calibration but not the window.
            result = _eyeTracker->setWindow() && (isMonkeyMode() || _eyeTracker->calibrate());
        }
        // The sound player is given the run window, so it has to come after makeRunWindow.
        if (result && _soundCount > 0)
            result = makeRunSoundPlayer().initialize(static_cast<QWidget *>(currentRunWindow()));
        if (result) {
            // This call makes the input objects that the next two steps reach through
            // Input::instance().
            result = makeRunInputObjects().validateAbortCommands();
            if (result && _usesSpeech)
                result = Input::instance()->createSpeechEngine();
            if (result && _usesVoiceInput)
                Input::instance()->createVoiceKey();
        }
        if (result) {
            // The port object is made for every run, but its driver is opened only for scripts
            // that use it, so a missing driver does not stop the others.
            ParallelPort &port = makeRunParallelPort();
            if (_usesParallelPort)
                result = port.openDriver();
        }
        if (result) {
            // The first port that fails to open ends the loop and fails the preparation; null
            // entries are ignored.
            const QList<SerialPort *> ports = portMap().values();
            for (SerialPort *port : ports) {
                if (port && !port->open()) {
                    result = false;
                    break;
                }
            }
        }
        if (result && _usesJoystick) {
            auto *joystick = dynamic_cast<Joystick *>(joystickObject());
            result = joystick && joystick->findGamepad();
        }
    }
    setRunPrepared(true);
    return result;
}

// Validation returns before anything is marked as running, and a batch goes to runBatch without
// preparing a window here. Other scripts are prepared, walked by runElements and stored, and the
// abort flags are then logged one by one.
bool Script::run()
{
    if (monkeyModeIndex() == RunModeValidate)  // nothing runs
        return true;
    // The destructor clears the running flag on each way out, including the return for a batch.
    struct RunningScope {
        Script *script;
        explicit RunningScope(Script *s) : script(s) { script->setRunning(true); }
        ~RunningScope() { script->setRunning(false); }
    } running(this);
    // Cached is 1 when the defining and current folders differ: a defining folder a with a current
    // folder a/b logs 1.
    const QString runLine = QStringLiteral("\tCached=%1\tisOffline=%2\tisNetworkReachable=%3")
                                .arg(_definingFolder != _currentFolder ? 1 : 0)
                                .arg(_arguments.offline ? 1 : 0)
                                .arg(reachability());
    log(QStringLiteral("Script starting...") + runLine);
    if (_isBatch)
        return runBatch();

    bool result = prepareRun();
    if (result) {
        for (RunWindow *window : RunWindow::runWindows()) {
            window->raise();
            window->activateWindow();
        }
        if (g_runWindow)
            waitForActiveWindow(g_runWindow, 1000);
        if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
            app->closeSplashWindow(false);
        if (InterstitialWindow *interstitial = InterstitialWindow::instance())
            interstitial->hide();
        // Started only after the window has come forward and the splash and interstitial are gone,
        // so that preparation is not counted as running time.
        _runTimer.start();
        if (_eyeTracker)
            _eyeTracker->notifyRunStart();
        result = runElements();
        // An abort is not a failure. If the script is aborted in block 2 of 3, runElements still
        // returns true: the results are stored and the log reports both the abort and a successful
        // end, but _completed stays false.
        if (result)
            _completed = !isAbortRequested();
    }
    // A run that fails part-way keeps what it wrote: once the data element was prepared, its
    // files are finished and handed over as a completed run's are, and the outcome stays failed.
    // Stored once either way, so nothing is written or queued twice.
    if (result || (_data && _data->isPrepared())) {
        restoreMouse();
        const bool stored = storeResults(runLine);
        // Storing can turn a success into a failure, but never the reverse.
        result = result && stored;
    }
    if (InputManager::instance() && g_runLoop)
        g_runLoop->clearQueue();
    // Repeated because the call above is skipped when a run fails before its data element was
    // prepared.
    restoreMouse();
    if (_runState.abortAll())
        log(QStringLiteral("Experiment aborted"));
    if (_runState.abortBatch())
        log(QStringLiteral("Batch aborted."));
    if (_runState.abortScript())
        log(QStringLiteral("Script aborted."));
    if (_runState.abortBlock())
        log(QStringLiteral("Block arborted."));
    log(result ? QStringLiteral("Script completed successfully.") : QStringLiteral("Script failed!"));
    return result;
}

// A script without a data element passes. runElements calls this once for each block that is not a
// survey, so prepare has to accept repeated calls.
bool Script::prepareDataElement()
{
    return !_data || _data->prepare();
}

// Only the highest level present is walked: expts, else blocks, else trials, else stimuli. With
// one expt and three blocks, just the expt is started here. A false result means that an element
// failed; an abort ends the walk with true.
bool Script::runElements()
{
    if (!_registry.exptMap().isEmpty()) {
        const QList<Element *> expts = _registry.exptMap().values();
        // All groups are assigned before the first expt runs, since a branch can lead to any expt
        // and isSelectedForGroup is asked of it at once.
        for (Element *element : expts) {
            auto *expt = dynamic_cast<Expt *>(element);
            if (expt && !expt->shouldSkip())
                expt->assignGroup(_arguments.groupId, _arguments.subjectId, _arguments.sessionId, groupAssignmentCode());
        }
        if (!prepareDataElement())
            return false;
        ZTRunLoop::processEventsOnce();
        for (Element *element : expts) {
            auto *expt = dynamic_cast<Expt *>(element);
            // Follows branches: if A names B as its target, B runs straight after A, and the outer
            // loop then goes on with the element that follows A.
            while (expt) {
                if (expt->shouldSkip() || !expt->isSelectedForGroup() || scriptAbortRequested())
                    break;
                if (!expt->run(1, 0))
                    return false;
                Element *target = expt->branchTarget();
                auto *next = dynamic_cast<Expt *>(target);
                if (!next)
                    break;
                // Cleared so that a later run of the same expt does not follow this old branch
                // again.
                expt->setBranchTarget(nullptr);
                expt = next;
            }
        }
        return true;
    }
    if (!_registry.blockMap().isEmpty()) {
        const QList<Element *> blocks = _registry.blockMap().values();
        int blockNumber = 0;
        for (Element *element : blocks) {
            auto *event = dynamic_cast<Event *>(element);
            if (!event || event->shouldSkip())
                continue;
            // Surveys keep written rows of their own, as storeResults checks, so a script of
            // surveys alone never prepares the data element.
            if (!isSurvey(event) && !prepareDataElement())
                return false;
            // The number grows only for blocks that run: with the second of three skipped, the
            // others are 1 and 2.
            if (!event->run(++blockNumber, 0))
                return false;
            if (scriptAbortRequested())
                break;
        }
        return true;
    }
    if (!_registry.trialMap().isEmpty()) {
        if (!prepareDataElement())
            return false;
        const QList<Element *> trials = _registry.trialMap().values();
        int trialNumber = 0;
        for (Element *element : trials) {
            auto *event = dynamic_cast<Event *>(element);
            if (!event || event->shouldSkip())
                continue;
            // Trials without a block run as block 1 and are counted like the blocks above, without
            // gaps for skipped ones.
            if (!event->run(1, ++trialNumber))
                return false;
            if (isAbortRequested())
                break;
        }
        return true;
    }
    const QList<Element *> stimuli = _registry.stimulusMap().values();
    for (Element *element : stimuli) {
        auto *stimulus = dynamic_cast<Stimulus *>(element);
        // Stimuli at the top level are shown without preparing the data element, and those without
        // attributes are passed over.
        if (stimulus && element->hasAttributes() && !stimulus->presentEachItem(1))
            return false;
    }
    return true;
}

// Closes the data files, hands the results over and shows the progress. The result is false if
// closing or processing fails, or if the script has counted an error, even though its results were
// stored.
bool Script::storeResults(const QString &runLine)
{
    bool hasData = _data && _data->hasData();
    // Surveys can hold rows when there is no data element, or an empty one.
    for (Element *element : qAsConst(_registry.surveys())) {
        const auto *survey = dynamic_cast<const survey::Survey *>(element);
        if (!hasData && survey && survey->hasWrittenRows())
            hasData = true;
    }
    // Two steps cover the start and the end, and each summary and data stream adds one. Two
    // summaries and one stream give 2 + 1 + 2 = 5, and eye data makes it 6.
    quint32 steps = hasData ? quint32(_registry.summaryData().size() + _registry.dataStreams().size() + 2) : 2;
    log(QStringLiteral("Script finishing...") + runLine + QStringLiteral("\thasData=%1").arg(hasData ? 1 : 0));
    const bool eyeData = _eyeTracker && _eyeTracker->hasData();
    if (eyeData) {
        hasData = true;
        ++steps;
    }
    ResultsManager *results = ResultsManager::instance();
    if (results && results->hasQueuedMediaResults() && results->hasQueuedDataResults()) {
        hasData = true;
        ++steps;
    }
    ProgressWindow progress(QStringLiteral("Zentrel"), QStringLiteral("Storing results. Please wait..."));
    progress.start();
    quint32 step = 1;
    progress.setProgress(step, steps);
    if (!closeRunDataFiles(*this, hasData, [&] { progress.setProgress(++step, steps); })) {
        progress.stop();
        return false;
    }
    // The argument tells whether this script has a parent. Without a ResultsManager there is
    // nothing to hand over, which counts as stored.
    const bool stored = results ? results->processResults(_parent != nullptr) : true;
    // Set to the full count in case fewer steps were reported than were planned.
    progress.setProgress(steps, steps);
    progress.stop();
    return stored && _errorCount <= 0;
}

// Looks up the whole chain of parents, not just at the nearest batch: the last script of an inner
// batch still gets the cover when an outer batch has scripts left.
void closeRunWindow()
{
    if (!g_runWindow)
        return;
    bool scriptsFollow = false;
    for (const Script *script = Script::current(); script && !scriptsFollow; script = script->parentScript())
        scriptsFollow = script->currentBatch() && script->currentBatch()->hasScriptsLeft();
    if (scriptsFollow) {
        InterstitialWindow *interstitial = InterstitialWindow::instance();
        if (!interstitial)
            interstitial = new InterstitialWindow;  // the last Script's destructor deletes it
        // Shown before the run window shuts down, so that the screen stays covered between two
        // scripts.
        interstitial->show();
    }
    g_runWindow->shutdown();
}

} // namespace zentrel
