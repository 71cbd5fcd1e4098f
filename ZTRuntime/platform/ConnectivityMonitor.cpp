/*
 * Tells the network object whether the internet is reachable, by reading NetworkManager's
 * properties over the system bus. The constructor stores a first answer and then subscribes a
 * watcher to the change signals. A relevant signal leads to connectivityChanged, which reads the
 * properties afresh and does not rely on the value the signal carried. The destructor undoes the
 * subscriptions.
 */
#include "platform/ConnectivityMonitor.h"

#include "net/ZTNetwork.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

namespace zentrel {

namespace {

const char kService[] = "org.freedesktop.NetworkManager";
const char kPath[] = "/org/freedesktop/NetworkManager";
const char kInterface[] = "org.freedesktop.NetworkManager";
const char kProperties[] = "org.freedesktop.DBus.Properties";

// NetworkManager's own numbers. Values between unknown and full, such as a captive portal, do not
// count as connected.
constexpr quint32 kConnectivityUnknown = 0;
constexpr quint32 kConnectivityFull = 4;
constexpr quint32 kStateConnectedGlobal = 70;

// On true, value holds the number; on false, error says why and value is not to be used.
bool readProperty(const char *name, quint32 &value, QString &error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kProperties), QStringLiteral("Get"));
    call << QLatin1String(kInterface) << QLatin1String(name);
    // Blocks the calling thread for up to 2 s. isConnectedToInternet may read two properties, so
    // it can wait twice that.
    const QDBusReply<QDBusVariant> reply = QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    if (!reply.isValid()) {
        error = reply.error().name() + QStringLiteral(": ") + reply.error().message();
        return false;
    }
    bool ok = false;
    value = reply.value().variant().toUInt(&ok);
    if (!ok)
        error = QStringLiteral("%1 is not a number").arg(QLatin1String(name));
    return ok;
}

} // namespace

// This number is a state, not a connectivity value; it does no harm because the receiver only
// prints it.
void NetworkManagerWatcher::stateChanged(uint state) { _platform->connectivityChanged(state); }

void NetworkManagerWatcher::propertiesChanged(const QVariantMap &properties)
{
    // When State alone changed, the lookup gives 0, which reaches the debug line and not the
    // decision.
    if (properties.contains(QStringLiteral("Connectivity")) || properties.contains(QStringLiteral("State")))
        _platform->connectivityChanged(properties.value(QStringLiteral("Connectivity")).toUInt());
}

// The standard signal covers every interface on the object path, so changes to others are dropped
// here.
void NetworkManagerWatcher::interfacePropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                       const QStringList &invalidated)
{
    Q_UNUSED(invalidated)
    if (interface == QLatin1String(kInterface))
        propertiesChanged(changed);
}

ZTRuntimeApplication::Platform::Platform(ZTRuntimeApplication *application)
{
    Q_UNUSED(application)
    QDBusConnection bus = QDBusConnection::systemBus();
    // The connection is tested first because interface() is null without one. A failed query reads
    // as not registered.
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QLatin1String(kService)).value())
        return;
    // Has to be set before the first isConnectedToInternet call, which otherwise answers true
    // without asking.
    _manager = true;
    if (ZTNetwork *network = ZTNetwork::instance()) {
        network->setNetworkReachable(isConnectedToInternet());
        qDebug() << "network isReachable=" << network->networkReachable();
    }
    _watcher = std::make_unique<NetworkManagerWatcher>(this);
    // Three signals can announce a change: the state signal, NetworkManager's own property signal
    // and the standard D-Bus one. One change may arrive by several of them, which only repeats the
    // read.
    const bool state = bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                   QStringLiteral("StateChanged"), _watcher.get(), SLOT(stateChanged(uint)));
    const bool own = bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                 QStringLiteral("PropertiesChanged"), _watcher.get(),
                                 SLOT(propertiesChanged(QVariantMap)));
    const bool standard = bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kProperties),
                                      QStringLiteral("PropertiesChanged"), _watcher.get(),
                                      SLOT(interfacePropertiesChanged(QString, QVariantMap, QStringList)));
    // One working subscription is enough for the destructor to have something to undo.
    _subscribed = state || own || standard;
}

ZTRuntimeApplication::Platform::~Platform()
{
    if (!_subscribed)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    // The single & evaluates all three operands; && would stop at the first failure and leave the
    // later subscriptions in place.
    const bool ok = bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                   QStringLiteral("StateChanged"), _watcher.get(), SLOT(stateChanged(uint)))
                  & bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                   QStringLiteral("PropertiesChanged"), _watcher.get(),
                                   SLOT(propertiesChanged(QVariantMap)))
                  & bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kProperties),
                                   QStringLiteral("PropertiesChanged"), _watcher.get(),
                                   SLOT(interfacePropertiesChanged(QString, QVariantMap, QStringList)));
    if (!ok)
        qWarning("Failed call to Unadvise for INetworkListManagerEvents");
    _subscribed = false;
}

bool ZTRuntimeApplication::Platform::isConnectedToInternet() const
{
    if (!_manager)
        return true;
    quint32 connectivity = 0;
    QString error;
    if (!readProperty("Connectivity", connectivity, error)) {
        qWarning().noquote() << "Failed call to get_IsConnectedToInternet" << error;
        return true;
    }
    // A known value settles it without a second read: 4 gives true, 3 gives false.
    if (connectivity != kConnectivityUnknown)
        return connectivity == kConnectivityFull;
    // NetworkManager without connectivity checking reports Unknown: its state decides.
    quint32 state = 0;
    if (!readProperty("State", state, error)) {
        qWarning().noquote() << "Failed call to get_IsConnectedToInternet" << error;
        return true;
    }
    // Only global connectivity counts, so a state of 60, connected at site level, gives false.
    return state == kStateConnectedGlobal;
}

void ZTRuntimeApplication::Platform::connectivityChanged(quint32 connectivity)
{
    // Checked before the properties are read, so no blocking bus call is made without a network
    // object to tell.
    ZTNetwork *network = ZTNetwork::instance();
    if (!network)
        return;
    network->setNetworkReachable(isConnectedToInternet());
    qDebug().nospace() << "ConnectivityChanged(" << connectivity << ") isReachable()=" << network->networkReachable();
}

} // namespace zentrel
