#include "platform/ConnectivityMonitor.h"

#include "qt/ZTNetwork.h"

#include <QDebug>

namespace zentrel {

ZTRuntimeApplication::Platform::Platform(ZTRuntimeApplication *application)
{
    Q_UNUSED(application)
    if (ZTNetwork *network = ZTNetwork::instance()) {
        network->setNetworkReachable(isConnectedToInternet());
        qDebug() << "network isReachable=" << network->networkReachable();
    }
}

ZTRuntimeApplication::Platform::~Platform() = default;

bool ZTRuntimeApplication::Platform::isConnectedToInternet() const { return true; }

} // namespace zentrel
