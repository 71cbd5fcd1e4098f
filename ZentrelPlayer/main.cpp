// The player's entry: the runtime in player mode, the application object, its second phase and
// the event loop. A second start hands its command line to the running player and ends.
#include "ZTPApplication.h"
#include "ZTPlayerMainWindow.h"

#include "app/Environment.h"
#include "script/Runtime.h"
#include "net/WebBrowserCore.h"

#include <QDebug>

using namespace zentrel;

namespace {
const char kVersionText[] = "6.6.1";
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // Run windows turn touches into mouse events themselves and report them unhandled: Qt's own
    // mouse events made of the same touch would press twice.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    // The main window's web view draws with Qt Quick's software renderer: its OpenGL renderer
    // runs on the GUI thread beside the run windows' drawing and leaves their contexts in error,
    // which fails every run started from the window.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    WebBrowserCore::registerSchemes();
    QCoreApplication::setApplicationName(QCoreApplication::translate("main", "Zentrel Player"));
    Q_INIT_RESOURCE(player);
    Q_INIT_RESOURCE(playerweb);

    if (!initializeRuntime(PlayerApplication, QLatin1String(kVersionText), nullptr, nullptr,
                           &ZTPlayerMainWindow::navigateMainWindowCallback)) {
        qWarning() << "Failed to initialize Zentrel ZTRuntime!";
        return -2;
    }
    auto *app = new ZTPApplication(argc, argv);
    int exitCode = -3;
    if (!app->finishInitialization()) {
        qWarning() << "Failed to finish initialization, bailing out!";
    } else {
        exitCode = app->exec();
        // A second start leaves the temporary folder to the instance that holds the lock.
        if (app->isPrimary() && !clearTempDirectory())
            qWarning() << "Failed to clean up temp dir!";
    }
    delete app;
    return exitCode;
}
