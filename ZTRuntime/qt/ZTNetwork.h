// First form: downloads, posts, chunked uploads, pending requests and the connection cache are
// still missing; only the reachable flag and its change signal exist.
// The process-wide HTTP client.
#pragma once

#include <QObject>

namespace zentrel {

class ZTNetwork : public QObject
{
    Q_OBJECT
public:
    ~ZTNetwork() override;

    // The instance, made on first use as a child of the application object.
    static ZTNetwork *create();
    static ZTNetwork *instance();

    bool isReachable() const { return _reachable; }
    // Stores a changed flag and emits networkReachableChanged on the next event pass.
    void setNetworkReachable(bool reachable);

    // First form: there are no requests yet, so nothing is pending and there is no cache; the
    // clears are counted for the run's teardown.
    void abortPending() {}
    bool waitForPending() { return true; }
    void clearConnectionCache();
    int connectionCacheClearCount() const { return _connectionCacheClears; }

signals:
    void networkReachableChanged(bool reachable);

private:
    ZTNetwork();

    // Qt's bearer-based accessibility is deprecated: the connectivity monitor sets the flag.
    bool _reachable = true;
    int _connectionCacheClears = 0;
};

} // namespace zentrel
