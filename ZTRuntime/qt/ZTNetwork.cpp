/*
 * Runs downloads through one shared QNetworkAccessManager, made on the first request, and keeps a
 * reachable flag that others can watch. A download hands back a pending state; the reply's
 * finished signal later runs the data or the error handler, and the state turns finished after
 * that. Replies arrive through the event loop, so a caller that blocks has to keep it turning.
 */
#include "qt/ZTNetwork.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

void ZTNetworkPendingState::waitForFinished()
{
    // The flag is a plain bool, so the handlers must run on this thread, from inside
    // processEvents(); unrelated events run there too.
    while (!_finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

ZTNetworkPendingStateRef ZTNetwork::downloadAsync(const QNetworkRequest &request,
                                                  const DataHandler &onData,
                                                  const ErrorHandler &onError)
{
    if (!_manager)
        _manager = new QNetworkAccessManager(this);
    QNetworkReply *reply = _manager->get(request);
    if (!reply) {
        onError(nullptr, QStringLiteral("The request could not be started"));
        return nullptr;
    }
    auto state = std::make_shared<ZTNetworkPendingState>();
    connect(reply, &QNetworkReply::finished, this, [reply, state, onData, onError] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            onError(reply, reply->errorString());
            state->finish();
            return;
        }
        // A successful request ends only when the data handler calls done, at once or later; until
        // then waitForFinished() keeps looping.
        onData(reply->readAll(), [state](bool) { state->finish(); });
    });
    return state;
}

void ZTNetwork::abortPending()
{
    if (!_manager)
        return;
    // The replies are the manager's children until their finished handler has run.
    const QList<QNetworkReply *> replies = _manager->findChildren<QNetworkReply *>();
    // abort() emits finished at once, so the error handlers run inside this loop; deleteLater()
    // keeps the replies alive meanwhile.
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

bool ZTNetwork::isReportableError(QNetworkReply *reply)
{
    return !reply || reply->error() != QNetworkReply::OperationCanceledError;
}

void ZTNetwork::setNetworkReachable(bool reachable)
{
    qDebug() << "ZTNetwork::setNetworkReachable(" << reachable << ")";
    if (reachable == _reachable)
        return;
    _reachable = reachable;
    // The value is captured, so false followed by true within one pass emits both, in that order.
    QTimer::singleShot(0, this, [this, reachable] { emit networkReachableChanged(reachable); });
}

void ZTNetwork::clearConnectionCache()
{
    qDebug() << "ZTNetwork::clearConnectionCache() pending=" << 0;
    ++_connectionCacheClears;
}

} // namespace zentrel
