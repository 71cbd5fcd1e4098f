// The player's tests run inside the player's application object, in player mode.
#include "ZTPApplication.h"
#include "ZTPlayerMainWindow.h"

#include "script/Runtime.h"

static void initPlayerResources()
{
    Q_INIT_RESOURCE(player);
    Q_INIT_RESOURCE(playerweb);
}

zentrel::ZTRuntimeApplication *createTestApplication(int &argc, char **argv)
{
    initPlayerResources();
    // As the player does: the web views draw without OpenGL, which the run windows own.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    zentrel::initializeRuntime(5, QStringLiteral("6.6.1"), nullptr, nullptr,
                               &zentrel::ZTPlayerMainWindow::navigateMainWindowCallback);
    return new zentrel::ZTPApplication(argc, argv);
}
