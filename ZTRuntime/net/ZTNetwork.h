// The process-wide HTTP(S) client: every request the program makes itself is prepared, tracked,
// re-sent once, timed out, waited for and aborted here.
#pragma once

#include "net/ZTNetworkPendingState.h"

#include <QElapsedTimer>
#include <functional>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>

class QAuthenticator;
class QIODevice;

namespace zentrel {

// Qt's bearer accessibility, which one slot takes, is deprecated in 5.15; the platform's
// connectivity events reach setNetworkReachable as well.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class ZTNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(bool networkReachable READ networkReachable NOTIFY networkReachableChanged)
public:
    ~ZTNetwork() override;

    static ZTNetwork *create();
    static ZTNetwork *instance();

    using DoneHandler = ZTNetworkPendingState::DoneFunctor;
    using DataHandler = ZTNetworkPendingState::DataFunctor;
    using FinishedHandler = ZTNetworkPendingState::FinishedFunctor;
    using ErrorHandler = ZTNetworkPendingState::ErrorFunctor;

    void prepareRequest(QNetworkRequest &request, bool getOrHead);
    ZTNetworkPendingPointer addPending(QNetworkReply *reply, ZTNetworkPendingPointer state);
    // finish() passes its own state next to its reply, and that reply may be null by then. A reply
    // alone therefore does not identify the entry in every call, and the second argument has to
    // stay in use.
    void removePending(QNetworkReply *reply, const ZTNetworkPendingState *state = nullptr);
    int pendingCount() const;
    bool waitForPending();
    void abortPending();
    void clearConnectionCache();
    void setNetworkReachable(bool reachable);
    bool networkReachable() const { return _networkReachable; }
    QString userAgent() const { return _userAgent; }
    // Static and judged from the reply alone, so a caller needs neither the client nor a pending
    // state to ask.
    static bool isReportableError(QNetworkReply *reply);
    void dumpPending() const;

    // Downloads and the existence check. Null when the request did not start.
    ZTNetworkPendingPointer download(QNetworkRequest request, const QString &userName = QString(),
                                     const QString &password = QString());
    // A download to a file goes to disk while it arrives: the state's handleReadyRead takes the
    // bytes off the reply. Read the result from fileName, since readAll() on the state finds
    // nothing left once they are written.
    ZTNetworkPendingPointer downloadToFile(QNetworkRequest request, const QString &fileName,
                                           const QString &userName = QString(), const QString &password = QString());
    // The handler's type picks the overload. A FinishedHandler lands in the state's
    // _finishedFunctor and a DataHandler, as in the next overload, in _dataFunctor; the
    // constructors fill one of the two and leave the other empty.
    ZTNetworkPendingPointer downloadAsync(QNetworkRequest request, FinishedHandler onFinished, ErrorHandler onError,
                                          const QString &userName = QString(), const QString &password = QString());
    ZTNetworkPendingPointer downloadAsync(QNetworkRequest request, DataHandler onData, ErrorHandler onError,
                                          const QString &userName = QString(), const QString &password = QString());
    ZTNetworkPendingPointer downloadToFileAsync(QNetworkRequest request, const QString &fileName,
                                                FinishedHandler onFinished, ErrorHandler onError,
                                                const QString &userName = QString(),
                                                const QString &password = QString());
    ZTNetworkPendingPointer downloadToFileAsync(QNetworkRequest request, const QString &fileName, DataHandler onData,
                                                ErrorHandler onError, const QString &userName = QString(),
                                                const QString &password = QString());
    ZTNetworkPendingPointer exists(QNetworkRequest request, const QString &userName = QString(),
                                   const QString &password = QString());

    // Posts and uploads; they follow no redirect.
    ZTNetworkPendingPointer post(QNetworkRequest request, const QByteArray &data, const QString &userName = QString(),
                                 const QString &password = QString());
    ZTNetworkPendingPointer post(QNetworkRequest request, QIODevice *data, const QString &userName = QString(),
                                 const QString &password = QString());
    ZTNetworkPendingPointer put(QNetworkRequest request, const QByteArray &data, const QString &userName = QString(),
                                const QString &password = QString());
    ZTNetworkPendingPointer postFileAsync(QNetworkRequest request, const QString &fileName, FinishedHandler onFinished,
                                          ErrorHandler onError, const QString &userName = QString(),
                                          const QString &password = QString());
    // startOffset and maxLength are a byte range of the file. The pending state hands both to its
    // ZTUploadFileChunk device and keeps no copy of its own.
    ZTNetworkPendingPointer postFileChunkAsync(QNetworkRequest request, const QString &fileName, qint64 startOffset,
                                               qint64 maxLength, FinishedHandler onFinished, ErrorHandler onError,
                                               const QString &userName = QString(),
                                               const QString &password = QString());
    // 4 MiB in bytes, 4 * 1024 * 1024. A file of 10000000 bytes cut at this size has parts at
    // offsets 0, 4194304 and 8388608, the last of them 1611392 bytes long.
    static qint64 maxUploadChunkSize() { return 4194304; }

    ZTNetworkPendingPointer pendingState(QNetworkReply *reply) const;

signals:
    void pendingCountChanged();
    void networkReachableChanged(bool reachable);
    void allDownloadsFinished();

public slots:
    void tickleActivity();
    void pendingFinished(QNetworkReply *reply);
    // Qt takes the credentials from the authenticator as soon as its signal returns, so this has
    // to be connected directly; a queued call would fill them in too late.
    void processAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    // Qt's redirected signal carries the target address but not the reply it belongs to.
    void processRedirected(const QUrl &url);
    void networkAccessibleChanged(QNetworkAccessManager::NetworkAccessibility accessible);
    // As with authentication, Qt decides when the signal returns: the handshake fails unless
    // ignoreSslErrors was called on the reply by then. A queued connection would come too late.
    void processSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    // Private, so that an object comes from create() and the process keeps to one client.
    ZTNetwork();

    QNetworkReply *send(const QNetworkRequest &request, int type);
    void connectReply(QNetworkReply *reply);
    // A second attempt keeps the pending state and gives it a new reply, because callers hold the
    // state and not the reply. canRetry() allows this while the state's _retryCount is 0.
    QNetworkReply *retryPending(const ZTNetworkPendingPointer &state);
    // _pending is keyed by the reply, so a state that changes its reply needs its entry moved to
    // the new key as well. Left under the old one, it would not be found when the new reply
    // reports its end.
    void moveToReply(const ZTNetworkPendingPointer &state, QNetworkReply *oldReply, QNetworkReply *newReply);
    void processFinished(const ZTNetworkPendingPointer &state, QNetworkReply *reply);
    // A GET (a HEAD for head) whose pending state makeState builds around the reply; onError hears
    // of a request that did not start.
    using StateMaker = std::function<ZTNetworkPendingState *(QNetworkReply *reply)>;
    ZTNetworkPendingPointer startGet(const char *caller, QNetworkRequest request, bool head,
                                     const StateMaker &makeState, const ErrorHandler &onError = ErrorHandler());
    // A GET into fileName, through the pending state makeState builds (it holds the file).
    ZTNetworkPendingPointer startDownloadToFile(const char *caller, QNetworkRequest request, const QString &fileName,
                                                bool async, const std::function<ZTNetworkPendingState *()> &makeState);
    ZTNetworkPendingPointer startPostFile(const ZTNetworkPendingPointer &state, QNetworkRequest request,
                                          const QString &fileName, bool chunk);
    bool refuseUploadUrl(const QNetworkRequest &request, const ErrorHandler &onError);
    // A POST or PUT of data in hand, sent by send once the request is checked and prepared.
    ZTNetworkPendingPointer startSend(const char *caller, QNetworkRequest request, const QString &userName,
                                      const QString &password,
                                      const std::function<QNetworkReply *(const QNetworkRequest &)> &send);

    // Mutable so that const readers can lock it too.
    mutable QMutex _mutex;
    QNetworkAccessManager *_manager;
    // The shared pointer keeps a running request's state alive when the caller has dropped its
    // own. Removing the entry can therefore destroy the state, and the state's destructor then
    // releases the reply. The key is a bare pointer and does not notice when a reply is deleted,
    // so the entry has to go first.
    QHash<QNetworkReply *, ZTNetworkPendingPointer> _pending;
    QString _userAgent;
    QElapsedTimer _activityTimer;
    // Starts as true, so requests are not held to be offline before the first connectivity event.
    bool _networkReachable = true;
};
#pragma GCC diagnostic pop

} // namespace zentrel
