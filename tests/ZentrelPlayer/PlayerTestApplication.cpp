// The player's tests run inside the player's application object, in player mode.
#include "ZTPApplication.h"
#include "ZTPlayerMainWindow.h"

#include "Runtime.h"

static void initPlayerResources() { Q_INIT_RESOURCE(player); }

zentrel::ZTRuntimeApplication *createTestApplication(int &argc, char **argv)
{
    initPlayerResources();
    zentrel::initializeRuntime(5, QStringLiteral("6.6.1"), nullptr, nullptr,
                               &zentrel::ZTPlayerMainWindow::navigateMainWindowCallback);
    return new zentrel::ZTPApplication(argc, argv);
}
