#include "script/SharedRunState.h"

#include "model/Element.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Logger.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/ScriptLoad.h"
#include "script/ScriptSupport.h"
#include "graphics/SoundCaptureBase.h"
#include "platform/SoundPlayer.h"
#include "graphics/VideoCaptureBase.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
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

} // namespace zentrel
