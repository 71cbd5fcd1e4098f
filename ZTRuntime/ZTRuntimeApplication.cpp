/*
 * Defines the application subclass; instance() gives null when no application object exists or it
 * is of another class.
 */
#include "ZTRuntimeApplication.h"

namespace zentrel {

std::atomic<bool> ZTRuntimeApplication::networkLostDuringScript{false};

ZTRuntimeApplication::ZTRuntimeApplication(int &argc, char **argv) : QApplication(argc, argv) {}

ZTRuntimeApplication::~ZTRuntimeApplication() = default;

ZTRuntimeApplication *ZTRuntimeApplication::instance()
{
    return qobject_cast<ZTRuntimeApplication *>(QCoreApplication::instance());
}

} // namespace zentrel
