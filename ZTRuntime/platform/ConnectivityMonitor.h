// The runtime application's link to the system's view of internet connectivity: NetworkManager
// on the system bus, asked at start and again at each of its state and property changes. No
// bus or no NetworkManager leaves the monitor inert and the network object's state as it is.
#pragma once

#include "app/ZTRuntimeApplication.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace zentrel {

// Receives NetworkManager's signals for the monitor.
class NetworkManagerWatcher : public QObject
{
    Q_OBJECT
public:
    explicit NetworkManagerWatcher(ZTRuntimeApplication::Platform *platform) : _platform(platform) {}

public slots:
    void stateChanged(uint state);
    void propertiesChanged(const QVariantMap &properties);
    void interfacePropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    ZTRuntimeApplication::Platform *_platform;
};

class ZTRuntimeApplication::Platform
{
public:
    explicit Platform(ZTRuntimeApplication *application);
    ~Platform();

    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    // Without NetworkManager, or when asking it fails, connected.
    bool isConnectedToInternet() const;
    // Asks again and tells the network object; the value is only written to the debug line.
    void connectivityChanged(quint32 connectivity);
    bool isSubscribed() const { return _subscribed; }
    bool hasManager() const { return _manager; }

private:
    bool _manager = false;
    bool _subscribed = false;
    std::unique_ptr<NetworkManagerWatcher> _watcher;
};

} // namespace zentrel
