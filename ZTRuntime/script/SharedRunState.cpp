#include "script/SharedRunState.h"

#include "flow/Batch.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "values/ExpressionParser.h"
#include "flow/Expressions.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "input/Joystick.h"
#include "script/Logger.h"
#include "input/Mouse.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "script/ScriptSupport.h"
#include "graphics/SoundCaptureBase.h"
#include "platform/SoundPlayer.h"
#include "flow/Values.h"
#include "graphics/VideoCaptureBase.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "flow/ZentrelElement.h"
#include "platform/Computer.h"
#include "platform/ParallelPort.h"
#include "script/InterstitialWindow.h"
#include "app/RunWindow.h"
#include "net/ZTNetwork.h"

#include <QGuiApplication>

namespace zentrel {

namespace {

bool s_sharedStateInitialized = false;
bool s_runPrepared = false;

bool s_displayInitialized = false;

void setScriptActive(bool active)
{
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
        app->setScriptActive(active);
}

} // namespace

bool initializeDisplay(GraphicsBase *display)
{
    // The monitors are found once a process; a batch's later scripts and later runs reuse them.
    // Without a GUI application there are no screens to find.
    if (s_displayInitialized || !display || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    if (!display->initialize())
        return false;
    s_displayInitialized = true;
    return true;
}

void releaseDisplayRunResources()
{
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->releaseRunResources();
}

bool isSharedStateInitialized() { return s_sharedStateInitialized; }
bool isRunPrepared() { return s_runPrepared; }
void setRunPrepared(bool prepared) { s_runPrepared = prepared; }

bool initializeSharedState()
{
    if (s_sharedStateInitialized)
        return true;
    setScriptActive(true);
    Computer::instance();
    GraphicsBase *display = GraphicsBase::instance();
    if (!g_runLoop) {
        new ZTRunLoop;  // registers itself; shutdownSharedState deletes it
        // A display an earlier run found is not initialized again: the new loop must still
        // update it, or nothing restages or animates on its own in this run.
        if (s_displayInitialized && display)
            g_runLoop->add(display);
    }
    if (!initializeDisplay(display)) {
        s_sharedStateInitialized = true;
        return false;
    }
    if (!ParallelPort::instance())
        new ParallelPort;
    if (!ResultsManager::instance())
        new ResultsManager;
    s_sharedStateInitialized = true;
    return true;
}

void shutdownSharedState()
{
    deletePortObjects();
    delete ParallelPort::instance();
    delete InputManager::instance();
    delete Input::instance();
    SoundPlayer::shutdown();
    releaseDisplayRunResources();
    if (g_runWindow)
        g_runWindow->shutdown();
    // The run windows belong to no one else: they go with the shared state, so a later run
    // makes fresh ones instead of piling up hidden windows.
    qDeleteAll(QList<RunWindow *>(g_runWindows));
    delete VideoCaptureBase::instance();
    delete SoundCaptureBase::instance();
    delete ResultsManager::instance();
    delete g_runLoop;
    clearNetworkConnectionCache();
    if (Logger *logger = Logger::instance())
        logger->clearContext();
    clearActiveScriptFiles();
    setScriptActive(false);
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
        app->closeSplashWindow(true);
    s_runPrepared = false;
    s_sharedStateInitialized = false;
}

void endLastScript()
{
    delete InterstitialWindow::instance();
    RunInfo::setCurrent(QSharedPointer<RunInfo>());
    shutdownSharedState();
}

void Script::shutdownRun()
{
    if (ZTNetwork *network = ZTNetwork::instance()) {
        network->abortPending();
        network->waitForPending();
    }
    teardown();
    shutdownSharedState();
}

void Script::forgetSingleton(const Element *element)
{
    if (static_cast<const Element *>(_defaults) == element)
        _defaults = nullptr;
    if (static_cast<const Element *>(_eyeTracker) == element)
        _eyeTracker = nullptr;
    if (_parameters == element)
        _parameters = nullptr;
    if (_values == element)
        _values = nullptr;
    for (int i = _runnableBatches.size() - 1; i >= 0; --i) {
        if (static_cast<const Element *>(_runnableBatches.at(i)) == element)
            _runnableBatches.removeAt(i);
    }
    if (static_cast<const Element *>(_currentBatch) == element)
        _currentBatch = nullptr;
}

void Script::teardown()
{
    _currentElement = nullptr;
    _currentAttributeName.clear();
    // The colour setting may be an expression of an element about to go.
    _screenColor = ColorExpression(_screenColor.color());
    // A reply that comes after this point would find nothing of the script.
    if (ZTNetwork *network = ZTNetwork::instance())
        network->abortPending();
    // The singletons first, in this order; each destructor takes the element out of the tables.
    Element *const singletons[] = {_parameters, _values, _expressions, _data, _defaults, _eyeTracker, _instruct,
                                   _monkey};
    for (Element *element : singletons) {
        if (element && ownsElement(element)) {
            unregisterElement(element);
            delete element;
        }
    }
    _parameters = _values = nullptr;
    _expressions = nullptr;
    _data = nullptr;
    _defaults = nullptr;
    _eyeTracker = nullptr;
    _instruct = _monkey = nullptr;
    _mouse.reset();
    _zentrelObject.reset();
    _joystick.reset();
    _computer.reset();
    // The next parse builds a fresh parser.
    ExpressionParser::destroyInstance();
    _runState.clearDataRecording();
    _runState.forgetCurrentEvents();
    releaseBuiltInObjects();
    clearIndexes();
    _objects.clear();
    // Every element this Script owns goes once; owned elements are owned by the Script too,
    // and the process-wide placeholders are not its own.
    deleteOwnedElements();
    deleteResponseValues();
    // After the elements that hold them.
    deleteExpressionNodes();
    _objects.insert(qualifiedName().toLower(), this);
    _includeCounter = _exptCounter = _batchCounter = 1;
}

} // namespace zentrel
