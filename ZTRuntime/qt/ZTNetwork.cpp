#include "qt/ZTNetwork.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace zentrel {

namespace {

ZTNetwork *s_instance = nullptr;

} // namespace

ZTNetwork::ZTNetwork() : QObject(QCoreApplication::instance()) { s_instance = this; }

ZTNetwork::~ZTNetwork()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ZTNetwork *ZTNetwork::create()
{
    if (!s_instance)
        new ZTNetwork;
    return s_instance;
}

ZTNetwork *ZTNetwork::instance() { return s_instance; }

void ZTNetwork::setNetworkReachable(bool reachable)
{
    qDebug() << "ZTNetwork::setNetworkReachable(" << reachable << ")";
    if (reachable == _reachable)
        return;
    _reachable = reachable;
    QTimer::singleShot(0, this, [this, reachable] { emit networkReachableChanged(reachable); });
}

void ZTNetwork::clearConnectionCache()
{
    qDebug() << "ZTNetwork::clearConnectionCache() pending=" << 0;
    ++_connectionCacheClears;
}

} // namespace zentrel
