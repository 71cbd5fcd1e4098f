#include "flow/RunSession.h"

#include "app/RunWindow.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "data/RunInfo.h"
#include "graphics/GraphicsBase.h"
#include "graphics/SoundCaptureBase.h"
#include "graphics/VideoCaptureBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "media/SoundCapture.h"
#include "media/VideoCapture.h"
#include "net/ResultsManager.h"
#include "platform/Computer.h"
#include "platform/GraphicsSync.h"
#include "platform/ParallelPort.h"
#include "platform/SoundPlayer.h"
#include "script/InterstitialWindow.h"
#include "script/Logger.h"
#include "script/ScriptLoad.h"
#include "script/ScriptSupport.h"
#include "script/SharedRunState.h"

#include <QDebug>
#include <QGuiApplication>

namespace zentrel {

namespace {

RunSession *s_currentSession = nullptr;
// The session the script layer made when none was current; the shutdown of the run deletes it.
RunSession *s_ownSession = nullptr;
// The monitors are found once a process: the display outlives every session.
bool s_displayInitialized = false;

void setApplicationScriptActive(bool active)
{
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
        app->setScriptActive(active);
}

template <typename T>
bool deleteService()
{
    T *object = T::instance();
    delete object;
    return object != nullptr;
}

// The script layer reaches the session through SharedRunState.h: the current one, or one of
// its own.
RunSession &sessionOfScripts()
{
    if (!s_currentSession)
        s_ownSession = new RunSession;
    return *s_currentSession;
}

const char *onOffText(bool on) { return on ? "true" : "false"; }

} // namespace

RunSession::RunSession()
{
    if (!s_currentSession)
        s_currentSession = this;
}

RunSession::~RunSession()
{
    if (_started || !_made.isEmpty())
        shutdown();
    if (s_currentSession == this)
        s_currentSession = nullptr;
    if (s_ownSession == this)
        s_ownSession = nullptr;
}

RunSession *RunSession::current() { return s_currentSession; }

void RunSession::note(Service service)
{
    if (!_made.contains(service))
        _made.append(service);
}

void RunSession::forget(Service service) { _made.removeAll(service); }

bool RunSession::start()
{
    if (_started)
        return true;
    setApplicationScriptActive(true);
    Computer::instance();
    GraphicsBase *display = GraphicsBase::instance();
    note(Service::Display);
    if (!g_runLoop) {
        new ZTRunLoop;  // registers itself; the shutdown deletes it
        // A display an earlier run found is not initialized again: the new loop must still
        // update it, or nothing restages or animates on its own in this run.
        if (s_displayInitialized && display)
            g_runLoop->add(display);
    }
    note(Service::RunLoop);
    if (!initializeDisplay(display)) {
        _started = true;
        return false;
    }
    if (GraphicsSyncBase::existingInstance())
        note(Service::Pacer);
    makeParallelPort();
    if (!ResultsManager::instance())
        new ResultsManager;
    note(Service::Results);
    _started = true;
    return true;
}

SoundCaptureBase &RunSession::makeSoundCapture()
{
    if (!SoundCaptureBase::instance())
        new SoundCapture;  // registers itself; the shutdown deletes it
    note(Service::SoundCapture);
    return *SoundCaptureBase::instance();
}

VideoCaptureBase &RunSession::makeVideoCapture()
{
    if (!VideoCaptureBase::instance())
        new VideoCapture;  // registers itself; the shutdown deletes it
    note(Service::VideoCapture);
    return *VideoCaptureBase::instance();
}

RunWindow &RunSession::makeRunWindow()
{
    if (!g_runWindow)
        new RunWindow(0);  // the main window, with one for each other monitor the script uses
    note(Service::RunWindows);
    return *g_runWindow;
}

SoundPlayer &RunSession::makeSoundPlayer()
{
    note(Service::SoundPlayer);
    return *SoundPlayer::instance();
}

InputManager &RunSession::makeInputObjects()
{
    if (!InputManager::instance())
        new InputManager;  // registers itself; clearRun and the shutdown delete it
    note(Service::InputManager);
    if (!Input::instance())
        new Input;
    note(Service::Input);
    return *InputManager::instance();
}

ParallelPort &RunSession::makeParallelPort()
{
    if (!ParallelPort::instance())
        new ParallelPort;
    note(Service::ParallelPort);
    return *ParallelPort::instance();
}

bool RunSession::release(Service service)
{
    forget(service);
    switch (service) {
    case Service::Display:
    case Service::Pacer:
        return false;
    case Service::RunLoop: {
        ZTRunLoop *loop = g_runLoop;
        delete loop;
        return loop != nullptr;
    }
    case Service::ParallelPort: return deleteService<ParallelPort>();
    case Service::Results: return deleteService<ResultsManager>();
    case Service::SoundCapture: return deleteService<SoundCaptureBase>();
    case Service::VideoCapture: return deleteService<VideoCaptureBase>();
    case Service::RunWindows: {
        // What the display drew into the windows goes before them.
        releaseDisplayRunResources();
        const bool any = !RunWindow::runWindows().isEmpty();
        // The main window's shutdown takes the others with it.
        if (g_runWindow)
            g_runWindow->shutdown();
        // The run windows belong to no one else: a later run makes fresh ones instead of
        // piling up hidden windows.
        qDeleteAll(QList<RunWindow *>(RunWindow::runWindows()));
        return any;
    }
    case Service::SoundPlayer: {
        const bool existed = SoundPlayer::exists();
        SoundPlayer::shutdown();
        return existed;
    }
    case Service::InputManager: return deleteService<InputManager>();
    case Service::Input: return deleteService<Input>();
    case Service::Ports: {
        const bool any = !portMap().isEmpty();
        deletePortObjects();
        return any;
    }
    }
    return false;
}

void RunSession::clearRun()
{
    if (Input *input = Input::instance())
        input->stopDevices();
    releaseDisplayRunResources();
    closeRunWindow();
    if (!g_runWindow)
        forget(Service::RunWindows);
    if (ParallelPort *port = ParallelPort::instance())
        port->closeDriver();
    for (Service service : {Service::Input, Service::InputManager, Service::SoundPlayer})
        release(service);
    _runPrepared = false;
}

QList<RunSession::Service> RunSession::shutdown()
{
    QList<Service> deleted;
    for (int i = int(Service::Ports); i >= int(Service::Display); --i) {
        if (release(Service(i)))
            deleted.append(Service(i));
    }
    clearNetworkConnectionCache();
    if (Logger *logger = Logger::instance())
        logger->clearContext();
    clearActiveScriptFiles();
    setApplicationScriptActive(false);
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
        app->closeSplashWindow(true);
    _made.clear();
    _runPrepared = false;
    _started = false;
    return deleted;
}

GraphicsBase *RunSession::display() const { return GraphicsBase::existingInstance(); }
GraphicsSyncBase *RunSession::pacer() const { return GraphicsSyncBase::existingInstance(); }
ZTRunLoop *RunSession::runLoop() const { return g_runLoop; }
ParallelPort *RunSession::parallelPort() const { return ParallelPort::instance(); }
ResultsManager *RunSession::results() const { return ResultsManager::instance(); }
SoundCaptureBase *RunSession::soundCapture() const { return SoundCaptureBase::instance(); }
VideoCaptureBase *RunSession::videoCapture() const { return VideoCaptureBase::instance(); }
RunWindow *RunSession::runWindow() const { return g_runWindow; }
SoundPlayer *RunSession::soundPlayer() const { return SoundPlayer::exists() ? SoundPlayer::instance() : nullptr; }
InputManager *RunSession::inputManager() const { return InputManager::instance(); }
Input *RunSession::input() const { return Input::instance(); }

// ---- The script layer's way to the session (script/SharedRunState.h) ----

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

bool isSharedStateInitialized() { return s_currentSession && s_currentSession->isStarted(); }
bool isRunPrepared() { return s_currentSession && s_currentSession->isRunPrepared(); }
void setRunPrepared(bool prepared) { sessionOfScripts().setRunPrepared(prepared); }
bool initializeSharedState() { return sessionOfScripts().start(); }

void shutdownSharedState()
{
    sessionOfScripts().shutdown();
    delete s_ownSession;
}

void clearRunState(Script *script)
{
    sessionOfScripts().clearRun();
    qDebug().noquote() << QStringLiteral("%1::clearRunState() - END s_sharedStateInitialized=%2 s_runPrepared=%3")
                              .arg(QStringLiteral("0x%1").arg(quintptr(script), 0, 16))
                              .arg(QLatin1String(onOffText(isSharedStateInitialized())))
                              .arg(QLatin1String(onOffText(isRunPrepared())));
}

void endLastScript()
{
    delete InterstitialWindow::instance();
    RunInfo::setCurrent(QSharedPointer<RunInfo>());
    shutdownSharedState();
}

SoundCaptureBase &makeRunSoundCapture() { return sessionOfScripts().makeSoundCapture(); }
VideoCaptureBase &makeRunVideoCapture() { return sessionOfScripts().makeVideoCapture(); }
RunWindow &makeRunWindow() { return sessionOfScripts().makeRunWindow(); }
SoundPlayer &makeRunSoundPlayer() { return sessionOfScripts().makeSoundPlayer(); }
InputManager &makeRunInputObjects() { return sessionOfScripts().makeInputObjects(); }
ParallelPort &makeRunParallelPort() { return sessionOfScripts().makeParallelPort(); }

} // namespace zentrel
