// First form: posts, chunked uploads and the connection cache are still missing; the reachable
// flag and whole-body downloads exist.
// The process-wide HTTP client.
#pragma once

#include <QNetworkRequest>
#include <QObject>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace zentrel {

// One request under way; finished once its handler has run.
class ZTNetworkPendingState
{
public:
    bool isFinished() const { return _finished; }
    // Keeps the event loop turning (the handlers run meanwhile) until the request is done.
    void waitForFinished();
    void finish() { _finished = true; }

private:
    bool _finished = false;
};
using ZTNetworkPendingStateRef = std::shared_ptr<ZTNetworkPendingState>;

class ZTNetwork : public QObject
{
    Q_OBJECT
public:
    ~ZTNetwork() override;

    // The instance, made on first use as a child of the application object.
    static ZTNetwork *create();
    static ZTNetwork *instance();

    // done(ok) ends the request after the data handler; the error handler gets the reply and
    // its error text. Null when nothing could be started (the error handler has then run).
    using DoneHandler = std::function<void(bool)>;
    using DataHandler = std::function<void(const QByteArray &body, const DoneHandler &done)>;
    using ErrorHandler = std::function<void(QNetworkReply *reply, const QString &error)>;
    ZTNetworkPendingStateRef downloadAsync(const QNetworkRequest &request,
                                           const DataHandler &onData,
                                           const ErrorHandler &onError);
    // False for a cancelled request, which nobody needs to hear about.
    static bool isReportableError(QNetworkReply *reply);

    bool isReachable() const { return _reachable; }
    // Stores a changed flag and emits networkReachableChanged on the next event pass.
    void setNetworkReachable(bool reachable);

    // Cancels every request under way; their error handlers hear of the cancellation.
    void abortPending();
    // First form: there is no cache; the clears are counted for the run's teardown.
    bool waitForPending() { return true; }
    void clearConnectionCache();
    int connectionCacheClearCount() const { return _connectionCacheClears; }

signals:
    void networkReachableChanged(bool reachable);

private:
    ZTNetwork();

    // Qt's bearer-based accessibility is deprecated: the connectivity monitor sets the flag.
    bool _reachable = true;
    QNetworkAccessManager *_manager = nullptr;
    int _connectionCacheClears = 0;
};

} // namespace zentrel
