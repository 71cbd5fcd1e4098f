/*
 * Runs the program's network requests through one QNetworkAccessManager: downloads to memory or to
 * a file, existence checks, posts, puts and file uploads. A start method checks for the main
 * thread, prepares the request and enters the reply with its ZTNetworkPendingState in _pending,
 * the table guarded by _mutex. The manager's queued finished signal leads to pendingFinished(),
 * which either sends the request again through retryPending() or has processFinished() close the
 * file and call the handlers. A retry or a redirect can put a new reply under the same state, so
 * callers hold the state and not the reply. Traffic restarts _activityTimer, the clock by which
 * waitForPending() gives up.
 */
#include "net/ZTNetwork.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QNetworkConfiguration>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace zentrel {

namespace network_detail {

// Set by the constructor and cleared by QPointer when the object is destroyed, so instance() then
// gives null and create() can build a new one.
QPointer<ZTNetwork> s_networkInstance;

// prepareRequest() sets this header, carriesApiKey() looks for it, and processRedirected() takes
// it off before a request goes to another host.
const char kApiKeyHeader[] = "x-api-key";
const char kSource[] = "ZTNetwork";

const char *networkBoolText(bool on) { return on ? "true" : "false"; }

// A prefix test, so "http" and "https" both pass; isHttps() is the strict one.
bool isHttpScheme(const QUrl &url) { return url.scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive); }

bool isHttps(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

bool isUploadUrl(const QUrl &url) { return isHttpScheme(url) && !url.host().isEmpty(); }

QString urlText(const QNetworkRequest &request) { return request.url().toString(QUrl::RemoveUserInfo); }

// The system's certificates plus those of the setting's PEM file, read again when it changes.
QList<QSslCertificate> trustedCertificates(const QString &pemPath)
{
    // The cache has no lock. It is reached through prepareRequest(), whose callers run on the main
    // thread or in this object's slots.
    static QString cachedPath;
    static QDateTime cachedStamp;
    static QList<QSslCertificate> cached;
    const QFileInfo info(pemPath);
    // Path and modification time together are the key. For a missing file the time is invalid on
    // every call and so compares equal, which means the file is tried, and the warning given, once
    // and not for each request.
    if (pemPath != cachedPath || info.lastModified() != cachedStamp) {
        cachedPath = pemPath;
        cachedStamp = info.lastModified();
        // The system's list has to be part of the result, because setCaCertificates() replaces the
        // request's list and does not add to it. If the PEM file yields nothing, the system's
        // certificates still apply.
        cached = QSslConfiguration::systemCaCertificates();
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(pemPath, QSsl::Pem);
        if (extra.isEmpty())
            qWarning().noquote() << QStringLiteral("ZTNetwork: no certificate read from '%1'").arg(pemPath);
        cached += extra;
    }
    return cached;
}

// With an empty setting the request keeps the TLS configuration it came with.
void applyTrust(QNetworkRequest &request)
{
    const QString pemPath = settingValue(SettingKey::NetworkCaCertificates).toString();
    if (pemPath.isEmpty())
        return;
    QSslConfiguration configuration = request.sslConfiguration();
    configuration.setCaCertificates(trustedCertificates(pemPath));
    request.setSslConfiguration(configuration);
}

bool carriesApiKey(const QNetworkRequest &request) { return request.hasRawHeader(kApiKeyHeader); }

int redirectPolicyOf(const QNetworkRequest &request)
{
    // The default is -1 because 0 is ManualRedirectPolicy: an unset attribute must not look like a
    // chosen policy.
    return request.attribute(QNetworkRequest::RedirectPolicyAttribute, -1).toInt();
}

// The box of the TLS question goes over the window the user looks at.
QWidget *questionParent()
{
    // The active window comes first, then an open popup, then the tallest visible top-level
    // widget. Of two windows 300 and 700 high the second is taken, and on a tie the first one
    // found stays. With no visible window the result is null and the box has no parent.
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    QWidget *tallest = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && (!tallest || widget->height() > tallest->height()))
            tallest = widget;
    }
    return tallest;
}

// Empties the output file before a request is sent again. A state without a device, or with a
// device that is no open file, is left alone.
void truncateOutput(ZTNetworkPendingState *state)
{
    if (auto *file = qobject_cast<QFileDevice *>(state->device())) {
        if (file->isOpen()) {
            // resize() does not move the write position. Without the seek, a file that had
            // received 5000 bytes would get the new answer at offset 5000, behind a gap.
            file->resize(0);
            file->seek(0);
        }
    }
}

} // namespace network_detail
using namespace network_detail;

ZTNetwork::ZTNetwork() : QObject(nullptr), _manager(new QNetworkAccessManager(this))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        qDebug() << "QApplication::thread()=" << app->thread() << " currentThread=" << QThread::currentThread();
    // create() drops the result of new and reads instance(), so it depends on this assignment.
    s_networkInstance = this;
    // This policy holds for requests without a redirect attribute of their own. prepareRequest()
    // overrides it for uploads and for downloads that carry the key.
    _manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    _manager->setStrictTransportSecurityEnabled(true);
    // The connect time-out lives in the deprecated bearer configuration; loopback cannot provoke it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfiguration configuration = _manager->configuration();
    if (configuration.isValid()) {
        configuration.setConnectTimeout(2000);
        _manager->setConfiguration(configuration);
    }
    connect(_manager, &QNetworkAccessManager::networkAccessibleChanged, this, &ZTNetwork::networkAccessibleChanged);
    // Only a definite NotAccessible counts as unreachable; an unknown state counts as reachable,
    // here and in networkAccessibleChanged().
    _networkReachable = _manager->networkAccessible() != QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
    // Queued: completion never runs inside the call that started or aborted a request.
    connect(_manager, &QNetworkAccessManager::finished, this, &ZTNetwork::pendingFinished, Qt::QueuedConnection);
    // These two must stay direct connections: Qt reads the authenticator, and whether the errors
    // are to be ignored, as soon as the signal returns. A queued slot would answer too late.
    connect(_manager, &QNetworkAccessManager::authenticationRequired, this, &ZTNetwork::processAuthentication);
    connect(_manager, &QNetworkAccessManager::sslErrors, this, &ZTNetwork::processSslErrors);
    _userAgent = Path::defaultUserAgent();
}

ZTNetwork::~ZTNetwork() { qDebug() << this << "::~ZTNetwork()"; }

ZTNetwork *ZTNetwork::create()
{
    if (!instance())
        new ZTNetwork;
    return instance();
}

ZTNetwork *ZTNetwork::instance() { return s_networkInstance.data(); }

// Changes the request in place just before it is sent. The order matters: the scheme is settled
// first because the later branches depend on it, and local files return before the HTTP/2 and
// redirect settings. getOrHead is false for uploads, which get other redirect rules.
void ZTNetwork::prepareRequest(QNetworkRequest &request, bool getOrHead)
{
    QUrl url = request.url();
    if (url.scheme().isEmpty()) {
        url = QUrl::fromLocalFile(url.path(QUrl::FullyDecoded));
        request.setUrl(url);
    }
    // Milliseconds without transferred data after which Qt aborts the transfer; zero turns this
    // off.
    request.setTransferTimeout(settingValue(SettingKey::NetworkTransferTimeoutMs).toInt());
    if (isHttpScheme(url)) {
        // A user agent set by the caller wins, whether it was set as a raw header or as a known
        // one.
        if (!request.hasRawHeader("User-Agent") && !request.header(QNetworkRequest::UserAgentHeader).isValid())
            request.setHeader(QNetworkRequest::UserAgentHeader, _userAgent);
        const QString host = url.host(QUrl::FullyDecoded);
        if (isServiceHost(host)) {
            // Only the path is lower-cased: "/Api/Get?Name=Bob" becomes "/api/get?Name=Bob". The
            // url variable is a copy, so the request has to be given the changed address.
            url.setPath(url.path(QUrl::FullyDecoded).toLower(), QUrl::DecodedMode);
            request.setUrl(url);
            // The key travels encrypted only, and every redirect of it is looked at first.
            const QByteArray key = serviceApiKey(host).toLatin1();
            if (isHttps(url) && !key.isEmpty()) {
                request.setRawHeader(kApiKeyHeader, key);
                // Under this policy Qt stops at a redirect until redirectAllowed is emitted, which
                // gives processRedirected() the decision. Uploads are left out because they get
                // the manual policy at the end of this method.
                if (getOrHead)
                    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                         QNetworkRequest::UserVerifiedRedirectPolicy);
            }
        }
        applyTrust(request);
    }
    if (url.isLocalFile()) {
        request.setAttribute(QNetworkRequest::BackgroundRequestAttribute, true);
        // Finds a local file whose name differs only in case. If "Cat.PNG" is asked for and the
        // folder holds "cat.png", the filter "*.PNG" matches it, since QDir's name filters ignore
        // case by default, and the request is pointed at the real name. An exact match skips the
        // search. Folder names in the path are not searched this way, and with no match the
        // address stays as it was.
        const QFileInfo wanted(url.toLocalFile());
        if (!wanted.exists()) {
            const QString suffix = wanted.completeSuffix();
            const QStringList filters = suffix.isEmpty() ? QStringList() : QStringList(QStringLiteral("*.%1").arg(suffix));
            const QFileInfoList entries = QDir(wanted.absolutePath())
                                              .entryInfoList(filters, QDir::Files | QDir::Readable,
                                                             QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo &entry : entries) {
                if (entry.fileName().compare(wanted.fileName(), Qt::CaseInsensitive) == 0 && entry.isReadable()) {
                    request.setUrl(QUrl::fromLocalFile(entry.absoluteFilePath()));
                    break;
                }
            }
        }
        return;
    }
    // Uploads follow no redirect: a 3xx answer ends the request as it is, so the body is not sent
    // to a second address. HTTP/2 is switched on for downloads and existence checks only.
    if (getOrHead) {
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
}

// Has to be called for each reply that enters the table, replacements included. Otherwise its
// traffic would not restart the activity clock and waitForPending() could give up on a running
// transfer.
void ZTNetwork::connectReply(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::redirected, this, &ZTNetwork::processRedirected);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ZTNetwork::tickleActivity);
    connect(reply, &QNetworkReply::readyRead, this, &ZTNetwork::tickleActivity);
    connect(reply, &QNetworkReply::uploadProgress, this, &ZTNetwork::tickleActivity);
}

// Enters a reply with its state and passes the state through, so that a start method can return
// the call directly. If either is null, nothing is entered and no signal is sent.
ZTNetworkPendingPointer ZTNetwork::addPending(QNetworkReply *reply, ZTNetworkPendingPointer state)
{
    if (reply && state) {
        connectReply(reply);
        // The size is copied under the lock and the signal sent after it, so a slot that calls
        // pendingCount() does not meet a held mutex.
        int size;
        {
            QMutexLocker lock(&_mutex);
            _pending.insert(reply, state);
            size = _pending.size();
        }
        _activityTimer.start();
        emit pendingCountChanged();
        qDebug().noquote() << QStringLiteral("ZTNetwork::addPending(") << reply
                           << QStringLiteral(") url=") + reply->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                           << QStringLiteral(" pendingCount=%1").arg(size);
    }
    return state;
}

// Takes one request out of the table. With a state given, the entry must belong to that state: the
// key is a bare address, which a later reply may have been given again. If it does not match, the
// table is searched for the state. With a null state the reply alone decides.
void ZTNetwork::removePending(QNetworkReply *reply, const ZTNetworkPendingState *state)
{
    bool empty;
    {
        QMutexLocker lock(&_mutex);
        auto it = _pending.find(reply);
        if (it != _pending.end() && (!state || it.value().data() == state)) {
            _pending.erase(it);
        } else if (state) {
            // The reply is gone already: the state is found by itself.
            for (auto entry = _pending.begin(); entry != _pending.end(); ++entry) {
                if (entry.value().data() == state) {
                    _pending.erase(entry);
                    break;
                }
            }
        }
        empty = _pending.isEmpty();
    }
    // Queued, so it runs after the code that is now completing a request. A new request may have
    // been entered by then. pendingCountChanged is emitted at once, even if no entry was found.
    if (empty) {
        qDebug() << "All Pending Finished";
        QMetaObject::invokeMethod(this, "allDownloadsFinished", Qt::QueuedConnection);
    }
    emit pendingCountChanged();
}

int ZTNetwork::pendingCount() const
{
    QMutexLocker lock(&_mutex);
    return _pending.size();
}

// Gives null for an unknown reply. The shared pointer keeps the state alive after the lock is
// released, even if its entry is removed meanwhile.
ZTNetworkPendingPointer ZTNetwork::pendingState(QNetworkReply *reply) const
{
    QMutexLocker lock(&_mutex);
    return _pending.value(reply);
}

void ZTNetwork::tickleActivity() { _activityTimer.start(); }

void ZTNetwork::pendingFinished(QNetworkReply *reply)
{
    _activityTimer.start();
    // Held as a shared pointer through the whole method, since the handlers called below can lead
    // to the state's removal from the table. The count is taken while the request is still
    // entered, so it includes this one.
    const ZTNetworkPendingPointer state = pendingState(reply);
    const int size = pendingCount();
    reportScriptProgress(QStringLiteral("%1 downloads pending...").arg(size));
    // A reply that is no longer pending (replaced by a re-send or a redirect) may be deleted
    // already: only its address is looked at.
    if (!state) {
        qDebug().noquote() << QStringLiteral("ZTNetwork::pendingFinished(0x%1) not pending, pendingCount=%2")
                                  .arg(quintptr(reply), 0, 16)
                                  .arg(size);
        return;
    }
    qDebug().noquote() << QStringLiteral("ZTNetwork::pendingFinished(") << reply
                       << QStringLiteral(") url=") + reply->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                       << QStringLiteral(" pendingCount=%1").arg(size);
    if (state->isFileType())
        state->handleReadyRead();  // what arrived with the end
    state->checkBodyLength();
    // Judged only after the last data was handled and the body length checked. If retryPending()
    // cannot start a new request it returns null, and the failed reply goes on to
    // processFinished() like one that has no retries left.
    if (!state->isHttpSuccess() && state->canRetry() && retryPending(state))
        return;
    processFinished(state, reply);
}

// Sends a replacement for a retry or redirect. It knows HEAD and GET only, so an upload must not
// come here; retryPending() turns those types away first.
QNetworkReply *ZTNetwork::send(const QNetworkRequest &request, int type)
{
    return type == ZTNetworkPendingState::Exists ? _manager->head(request) : _manager->get(request);
}

// Puts a new reply under an existing state, so that whoever holds the state sees one continuous
// request. The old reply is disconnected before the new one is attached, and its late signals no
// longer reach the state.
void ZTNetwork::moveToReply(const ZTNetworkPendingPointer &state, QNetworkReply *oldReply, QNetworkReply *newReply)
{
    if (oldReply) {
        disconnect(oldReply, nullptr, state.data(), nullptr);
        disconnect(oldReply, nullptr, this, nullptr);
    }
    state->attachReply(newReply);
    connectReply(newReply);
    {
        // Both changes happen under one lock, so pendingCount() cannot show zero between them and
        // waitForPending() does not end early.
        QMutexLocker lock(&_mutex);
        _pending.insert(newReply, state);
        _pending.remove(oldReply);
    }
    // Deleted later because the old reply may be the sender of the signal being handled. The
    // manager's queued finished signal for it still arrives, and pendingFinished() then finds no
    // state for it.
    if (oldReply)
        oldReply->deleteLater();
}

// Starts the same request again and returns the new reply, or null if the type cannot be repeated
// or there is no reply to copy from. The count goes up before those checks, so a refused attempt
// is counted too.
QNetworkReply *ZTNetwork::retryPending(const ZTNetworkPendingPointer &state)
{
    ++state->_retryCount;
    _activityTimer.start();
    QNetworkReply *oldReply = state->reply();
    if (!oldReply)
        return nullptr;
    // The old request is already prepared, with its key, trust and redirect settings, so
    // prepareRequest() is not run again. Only HTTP/2 is turned off for the new attempt.
    QNetworkRequest request = oldReply->request();
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    switch (state->type()) {
    case ZTNetworkPendingState::Download:
    case ZTNetworkPendingState::DownloadAsync:
    case ZTNetworkPendingState::DownloadDataAsync:
    case ZTNetworkPendingState::Exists:
        break;
    case ZTNetworkPendingState::DownloadToFile:
    case ZTNetworkPendingState::DownloadToFileAsync:
    case ZTNetworkPendingState::DownloadToFileDataAsync:
        // The partial answer goes: the file starts again at byte 0.
        truncateOutput(state.data());
        break;
    // Posts and file uploads end here: send() could only repeat them as a GET, without their body.
    default:
        return nullptr;
    }
    QNetworkReply *newReply = send(request, state->type());
    if (!newReply)
        return nullptr;
    qDebug().noquote() << QStringLiteral("ZTNetwork::retryPending() url=") + urlText(request);
    moveToReply(state, oldReply, newReply);
    return newReply;
}

// Ends a request in a fixed order: close the file, judge the result, call the handlers, then
// finish(). On failure the error handler runs and the finished and data handlers are skipped. On
// success the finished handler runs first, then the data handler if there is one.
void ZTNetwork::processFinished(const ZTNetworkPendingPointer &state, QNetworkReply *reply)
{
    switch (state->type()) {
    case ZTNetworkPendingState::DownloadToFile:
    case ZTNetworkPendingState::DownloadToFileAsync:
    case ZTNetworkPendingState::PostFileAsync:
    case ZTNetworkPendingState::DownloadToFileDataAsync:
        if (QIODevice *device = state->device()) {
            if (device->isOpen())
                device->close();
            auto *file = qobject_cast<QFileDevice *>(device);
            if (file && file->error() != QFileDevice::NoError)
                qWarning().noquote() << QStringLiteral("The answer from %1 could not be written to '%2': %3")
                                            .arg(reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo),
                                                 file->fileName(), file->errorString());
        }
        break;
    default:
        break;
    }
    // Judged after the close, so that a failed last write counts.
    const bool success = state->isHttpSuccess();
    if (state->_hasRunnables) {
        if (!success) {
            if (state->_errorFunctor)
                state->_errorFunctor(reply, state->errorText());
            state->finish(false);
            return;
        }
        if (state->_finishedFunctor)
            state->_finishedFunctor(reply);
    } else if (!success) {
        state->finish(false);
        return;
    }
    if (state->_dataFunctor) {
        QByteArray data;
        // For a file download the handler gets the file's name in UTF-8, not its contents; for a
        // download to memory it gets the body.
        if (state->type() == ZTNetworkPendingState::DownloadToFileDataAsync) {
            if (auto *file = qobject_cast<QFileDevice *>(state->device()))
                data = file->fileName().toUtf8();
        } else if (state->type() == ZTNetworkPendingState::DownloadDataAsync) {
            data = reply->readAll();
        }
        // The handler decides when the request is over by calling the function it is given,
        // perhaps long after this method has returned. The copy captured there keeps the state
        // alive until then, which the reference parameter could not do.
        const ZTNetworkPendingPointer keep = state;
        state->_dataFunctor(data, [keep](bool ok) { keep->finish(ok); });
        return;
    }
    state->finish(true);
}

// Keeps processing events until the table is empty. The limit applies to silence, not to the total
// time: a download that brings data every second can run for an hour. On a time-out it returns
// false and leaves the requests in the table, so cancelling them is up to the caller.
bool ZTNetwork::waitForPending()
{
    qDebug() << "ZTNetwork::waitForPending() pending=" << pendingCount();
    const bool hadPending = pendingCount() > 0;
    const qint64 limit = settingValue(SettingKey::NetworkPendingWaitMs).toLongLong();
    while (pendingCount() > 0) {
        const qint64 quiet = _activityTimer.isValid() ? _activityTimer.elapsed() : 0;
        if (quiet > limit) {
            const int size = pendingCount();
            qDebug().noquote() << QStringLiteral("ZTNetwork::waitForPending() FAILED pending=%1 timeout after=%2 "
                                                 "with no network activity. isNetworkReachable=%3")
                                        .arg(size)
                                        .arg(quiet)
                                        .arg(QLatin1String(networkBoolText(_networkReachable)));
            if (Logger *logger = Logger::instance())
                logger->writeLine(QStringLiteral("Network\tTimeout waiting for pending requests. %1 remaining after "
                                                 "%2 ms without activity.\tNetworkReachable=%3")
                                      .arg(size)
                                      .arg(quiet)
                                      .arg(_networkReachable ? 1 : 0));
            dumpPending();
            return false;
        }
        // Qt's processEvents() does not deliver deferred deletes, so they are sent here; states
        // and replaced replies are released through deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Waits in slices of 1 to 250 ms. With a limit of 10000 and 9900 ms of silence the slice
        // is 101 ms, which ends just past the limit; with 2000 ms of silence it is 250.
        processEventsWaiting(int(qBound<qint64>(1, limit - quiet + 1, 250)));
    }
    if (hadPending) {
        if (Logger *logger = Logger::instance())
            logger->writeLine(QStringLiteral("Network\tRequests Remaining=%1\tCompleted all pending requests.")
                                  .arg(pendingCount()));
    }
    qDebug() << "ZTNetwork::waitForPending() Completed! pending=" << pendingCount()
             << " hadPending=" << networkBoolText(hadPending) << " hasPending=" << networkBoolText(pendingCount() > 0);
    return true;
}

void ZTNetwork::abortPending()
{
    dumpPending();
    QList<ZTNetworkPendingPointer> states;
    {
        QMutexLocker lock(&_mutex);
        // Works on a copy: abort() can set off signals whose slots lock the mutex or change the
        // table, so neither the lock nor an iterator may be held during the loop.
        states = _pending.values();
    }
    // The cancelled replies still have to be completed: a wait right after this must see them.
    if (!states.isEmpty())
        _activityTimer.start();
    for (const ZTNetworkPendingPointer &state : states)
        state->abort();
}

void ZTNetwork::clearConnectionCache()
{
    dumpPending();
    _manager->clearConnectionCache();
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void ZTNetwork::networkAccessibleChanged(QNetworkAccessManager::NetworkAccessibility accessible)
{
    qDebug() << "ZTNetwork::networkAccessibleChanged(" << int(accessible) << ")";
    setNetworkReachable(accessible != QNetworkAccessManager::NotAccessible);
}
QT_WARNING_POP

void ZTNetwork::setNetworkReachable(bool reachable)
{
    qDebug() << "ZTNetwork::setNetworkReachable(" << networkBoolText(reachable) << ")";
    if (reachable == _networkReachable)
        return;
    _networkReachable = reachable;
    // Sent from the event loop and not from inside the caller. The value is read at that moment:
    // if the state goes to false and back to true before the loop runs, both signals carry true.
    // With this as the context, nothing is sent after the object is destroyed.
    QTimer::singleShot(0, this, [this] { emit networkReachableChanged(_networkReachable); });
}

bool ZTNetwork::isReportableError(QNetworkReply *reply)
{
    // Whatever error Qt gives the reply: an aborted local file reply has none.
    return !ZTNetworkPendingState::wasAbortedByProgram(reply);
}

void ZTNetwork::dumpPending() const
{
    // Copied under the lock like in abortPending(), so the mutex is free while the lines are
    // written.
    QList<ZTNetworkPendingPointer> states;
    {
        QMutexLocker lock(&_mutex);
        states = _pending.values();
    }
    int index = 0;
    for (const ZTNetworkPendingPointer &state : states) {
        // A state can be without a reply, which is why the address and both flags below test for
        // it.
        QNetworkReply *reply = state->reply();
        qDebug().noquote() << QStringLiteral("%1: type=%2 hasRunnables=%3 reply=")
                                  .arg(index++)
                                  .arg(state->type())
                                  .arg(state->_hasRunnables ? 1 : 0)
                           << reply
                           << QStringLiteral(" url=")
                                  + (reply ? reply->request().url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                                           : QString())
                           << QStringLiteral(" isRunning=%1 isFinished=%2 errorString=")
                                  .arg(QLatin1String(networkBoolText(reply && reply->isRunning())),
                                       QLatin1String(networkBoolText(reply && reply->isFinished())))
                                  + ZTNetworkPendingState::replyErrorText(reply);
    }
}

// ---- downloads ----

ZTNetworkPendingPointer ZTNetwork::startGet(const char *caller, QNetworkRequest request, bool head,
                                            const StateMaker &makeState, const ErrorHandler &onError)
{
    // Common path of the downloads to memory and the existence check. A call from another thread
    // ends here with null and does not reach onError; the handler is told only when no reply could
    // be made.
    if (!assertMainThread(QStringLiteral("ZTNetwork::%1 url=%2").arg(QLatin1String(caller), urlText(request)), __LINE__,
                          kSource))
        return nullptr;
    prepareRequest(request, true);
    QNetworkReply *reply = head ? _manager->head(request) : _manager->get(request);
    if (!reply) {
        if (onError)
            onError(nullptr, tr("Failed to start async download from '%1'. Unable to get reply").arg(urlText(request)));
        return nullptr;
    }
    // The deleter is deleteLater(), so releasing the last pointer inside one of the state's own
    // slots or handlers does not destroy it on the spot. The finished signal is queued, so the
    // entry is in the table before pendingFinished() can look for it.
    ZTNetworkPendingPointer state(makeState(reply), &QObject::deleteLater);
    return addPending(reply, state);
}

ZTNetworkPendingPointer ZTNetwork::download(QNetworkRequest request, const QString &userName, const QString &password)
{
    // No handlers here: the caller follows the request through the returned state. The lambda may
    // capture by reference because startGet() calls it before returning.
    return startGet("download", std::move(request), false, [&](QNetworkReply *reply) {
        return new ZTNetworkPendingState(ZTNetworkPendingState::Download, QString(), userName, password, reply);
    });
}

ZTNetworkPendingPointer ZTNetwork::downloadAsync(QNetworkRequest request, FinishedHandler onFinished,
                                                 ErrorHandler onError, const QString &userName,
                                                 const QString &password)
{
    // onError is passed by reference and moved only inside the lambda, which runs once a reply
    // exists. If there is no reply, startGet() still has a usable handler to call.
    return startGet("downloadAsync", std::move(request), false, [&](QNetworkReply *reply) {
        return new ZTNetworkPendingState(ZTNetworkPendingState::DownloadAsync, std::move(onFinished),
                                         std::move(onError), QString(), userName, password, reply);
    }, onError);
}

ZTNetworkPendingPointer ZTNetwork::downloadAsync(QNetworkRequest request, DataHandler onData, ErrorHandler onError,
                                                 const QString &userName, const QString &password)
{
    // The DownloadDataAsync type is what makes processFinished() read the body and hand it to
    // onData.
    return startGet("downloadAsync", std::move(request), false, [&](QNetworkReply *reply) {
        return new ZTNetworkPendingState(ZTNetworkPendingState::DownloadDataAsync, std::move(onData),
                                         std::move(onError), QString(), userName, password, reply);
    }, onError);
}

// Common path of the downloads to a file. Unlike startGet(), it makes the state first, because the
// state supplies the output file, and opens that file before anything is sent. A target that
// cannot be written therefore costs no request.
ZTNetworkPendingPointer ZTNetwork::startDownloadToFile(const char *caller, QNetworkRequest request,
                                                       const QString &fileName, bool async,
                                                       const std::function<ZTNetworkPendingState *()> &makeState)
{
    if (!assertMainThread(QStringLiteral("ZTNetwork::%1 url=%2").arg(QLatin1String(caller), urlText(request)), __LINE__,
                          kSource))
        return nullptr;
    ZTNetworkPendingPointer state(makeState(), &QObject::deleteLater);
    // makeState must return a state whose device is a QFile; the pointer is used without a further
    // test.
    auto *file = qobject_cast<QFile *>(state->device());
    // Unbuffered: a full disk shows at the write that meets it, and the download stops there.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning().noquote() << QStringLiteral("Failed to open output file '%1', Error: %2").arg(fileName, file->errorString());
        const QString text = QStringLiteral("Failed to open output file '%1'. Error: %2").arg(fileName, file->errorString());
        // Asynchronous callers learn of the failure through their error handler; the others have
        // none, so a script warning is posted instead.
        if (async) {
            if (state->_errorFunctor)
                state->_errorFunctor(nullptr, text);
        } else {
            postNotification(Notification::create(NotificationType::ScriptWarning, ErrNone, text));
        }
        return nullptr;
    }
    prepareRequest(request, true);
    QNetworkReply *reply = _manager->get(request);
    if (!reply) {
        // The empty file made by open() is taken away again, as no answer will fill it.
        file->close();
        file->remove();
        if (async && state->_errorFunctor)
            state->_errorFunctor(nullptr, tr("Failed to start async download to file to '%1' from '%2'. Unable to get reply")
                                              .arg(fileName, urlText(request)));
        return nullptr;
    }
    // The state was made with a null reply, so it has to be joined to the real one before it
    // enters the table.
    state->attachReply(reply);
    return addPending(reply, state);
}

ZTNetworkPendingPointer ZTNetwork::downloadToFile(QNetworkRequest request, const QString &fileName,
                                                  const QString &userName, const QString &password)
{
    return startDownloadToFile("downloadToFile", std::move(request), fileName, false, [&] {
        return new ZTNetworkPendingState(ZTNetworkPendingState::DownloadToFile, fileName, userName, password, nullptr);
    });
}

ZTNetworkPendingPointer ZTNetwork::downloadToFileAsync(QNetworkRequest request, const QString &fileName,
                                                       FinishedHandler onFinished, ErrorHandler onError,
                                                       const QString &userName, const QString &password)
{
    return startDownloadToFile("downloadToFileAsync", std::move(request), fileName, true, [&] {
        return new ZTNetworkPendingState(ZTNetworkPendingState::DownloadToFileAsync, std::move(onFinished),
                                         std::move(onError), fileName, userName, password, nullptr);
    });
}

ZTNetworkPendingPointer ZTNetwork::downloadToFileAsync(QNetworkRequest request, const QString &fileName,
                                                       DataHandler onData, ErrorHandler onError,
                                                       const QString &userName, const QString &password)
{
    return startDownloadToFile("downloadToFileAsync", std::move(request), fileName, true, [&] {
        return new ZTNetworkPendingState(ZTNetworkPendingState::DownloadToFileDataAsync, std::move(onData),
                                         std::move(onError), fileName, userName, password, nullptr);
    });
}

ZTNetworkPendingPointer ZTNetwork::exists(QNetworkRequest request, const QString &userName, const QString &password)
{
    // Sent as HEAD, so no body is transferred. The Exists type also makes send() use HEAD again
    // for a retry or redirect.
    return startGet("exists", std::move(request), true, [&](QNetworkReply *reply) {
        return new ZTNetworkPendingState(ZTNetworkPendingState::Exists, QString(), userName, password, reply);
    });
}

// ---- posts ----

// Qt's file back end writes files on PUT: an upload goes to a web host or nowhere.
bool ZTNetwork::refuseUploadUrl(const QNetworkRequest &request, const ErrorHandler &onError)
{
    // Returns true when the upload is refused. The handler may be null, in which case the log is
    // the only trace.
    if (isUploadUrl(request.url()))
        return false;
    const QString text = QStringLiteral("Invalid upload URL '%1'").arg(urlText(request));
    qWarning().noquote() << text;
    if (onError)
        onError(nullptr, text);
    return true;
}

// Common path of post() and put(); the send function receives the prepared request and picks the
// operation. A wrong thread, a refused address and a missing reply all give null. The state has
// type Post for both, so neither is retried.
ZTNetworkPendingPointer ZTNetwork::startSend(const char *caller, QNetworkRequest request, const QString &userName,
                                             const QString &password,
                                             const std::function<QNetworkReply *(const QNetworkRequest &)> &send)
{
    if (!assertMainThread(QStringLiteral("ZTNetwork::%1 url=%2").arg(QLatin1String(caller), urlText(request)), __LINE__,
                          kSource))
        return nullptr;
    // Has to come before prepareRequest(), which would turn an address without a scheme into a
    // local file. "/tmp/a" is refused here for having no web host.
    if (refuseUploadUrl(request, nullptr))
        return nullptr;
    prepareRequest(request, false);
    QNetworkReply *reply = send(request);
    if (!reply)
        return nullptr;
    ZTNetworkPendingPointer state(
        new ZTNetworkPendingState(ZTNetworkPendingState::Post, QString(), userName, password, reply),
        &QObject::deleteLater);
    return addPending(reply, state);
}

ZTNetworkPendingPointer ZTNetwork::post(QNetworkRequest request, const QByteArray &data, const QString &userName,
                                        const QString &password)
{
    return startSend("post", std::move(request), userName, password,
                     [&](const QNetworkRequest &prepared) { return _manager->post(prepared, data); });
}

// Qt reads from the device while the upload runs, so the caller must keep it open and alive until
// the request has finished.
ZTNetworkPendingPointer ZTNetwork::post(QNetworkRequest request, QIODevice *data, const QString &userName,
                                        const QString &password)
{
    return startSend("post", std::move(request), userName, password,
                     [&](const QNetworkRequest &prepared) { return _manager->post(prepared, data); });
}

ZTNetworkPendingPointer ZTNetwork::put(QNetworkRequest request, const QByteArray &data, const QString &userName,
                                       const QString &password)
{
    return startSend("put", std::move(request), userName, password,
                     [&](const QNetworkRequest &prepared) { return _manager->put(prepared, data); });
}

// Opens the state's device and posts from it. The callers have already checked the thread and the
// address. Failures go to the state's error handler, since the caller's own was moved into the
// state.
ZTNetworkPendingPointer ZTNetwork::startPostFile(const ZTNetworkPendingPointer &state, QNetworkRequest request,
                                                 const QString &fileName, bool chunk)
{
    QIODevice *device = state->device();
    if (!device->open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Failed to open input file '%1', Error: %2").arg(fileName, device->errorString());
        if (state->_errorFunctor)
            state->_errorFunctor(nullptr, QStringLiteral("Failed to open input file '%1'. Error: %2")
                                              .arg(fileName, device->errorString()));
        if (device->isOpen())
            device->close();
        return nullptr;
    }
    if (chunk) {
        qDebug().noquote() << QStringLiteral("ZTNetwork::postFileChunkAsync url=") + urlText(request)
                           << QStringLiteral(" startOffset=") << device->pos() << QStringLiteral("  pos=")
                           << device->pos() << QStringLiteral(" size=") << device->size();
        // A length set by the caller is kept; otherwise the size the device reports is used.
        if (!request.header(QNetworkRequest::ContentLengthHeader).isValid())
            request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
    }
    prepareRequest(request, false);
    QNetworkReply *reply = _manager->post(request, device);
    if (!reply) {
        device->close();
        if (state->_errorFunctor)
            state->_errorFunctor(nullptr, tr("Failed to start async download to file to '%1' from '%2'. Unable to get reply")
                                              .arg(fileName, urlText(request)));
        return nullptr;
    }
    // Joined only now, because the state had to exist before the reply to supply the device.
    state->attachReply(reply);
    return addPending(reply, state);
}

ZTNetworkPendingPointer ZTNetwork::postFileAsync(QNetworkRequest request, const QString &fileName,
                                                 FinishedHandler onFinished, ErrorHandler onError,
                                                 const QString &userName, const QString &password)
{
    if (!assertMainThread(QStringLiteral("ZTNetwork::postFileAsync url=%1").arg(urlText(request)), __LINE__, kSource))
        return nullptr;
    if (refuseUploadUrl(request, onError))
        return nullptr;
    // The handlers are moved into the state only after the address check, because
    // refuseUploadUrl() may still have to call onError.
    ZTNetworkPendingPointer state(new ZTNetworkPendingState(ZTNetworkPendingState::PostFileAsync,
                                                            std::move(onFinished), std::move(onError), fileName,
                                                            userName, password, nullptr),
                                  &QObject::deleteLater);
    return startPostFile(state, std::move(request), fileName, false);
}

ZTNetworkPendingPointer ZTNetwork::postFileChunkAsync(QNetworkRequest request, const QString &fileName,
                                                      qint64 startOffset, qint64 maxLength, FinishedHandler onFinished,
                                                      ErrorHandler onError, const QString &userName,
                                                      const QString &password)
{
    if (!assertMainThread(QStringLiteral("ZTNetwork::postFileAsync url=%1").arg(urlText(request)), __LINE__, kSource))
        return nullptr;
    if (refuseUploadUrl(request, onError))
        return nullptr;
    // The range goes into the state, whose device startPostFile() then reads from; the last
    // argument there selects the chunk handling.
    ZTNetworkPendingPointer state(new ZTNetworkPendingState(ZTNetworkPendingState::PostFileAsync,
                                                            std::move(onFinished), std::move(onError), fileName,
                                                            startOffset, maxLength, userName, password, nullptr),
                                  &QObject::deleteLater);
    return startPostFile(state, std::move(request), fileName, true);
}

// ---- redirects, TLS errors, authentication ----

void ZTNetwork::processRedirected(const QUrl &url)
{
    // Logs each redirect and decides about those that wait for permission. A secure service host
    // may be followed with the key, an unencrypted target ends the request, and any other https
    // target gets a fresh request without the key. The reply is known only through sender(), so
    // this works as a slot and not as a plain call.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QString from = reply->request().url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    const QString to = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    qDebug().noquote() << QStringLiteral("reply redirected") << reply << QStringLiteral(" request url=") + from
                       << QStringLiteral(" new url=") + to;
    if (Logger *logger = Logger::instance())
        logger->writeLine(QStringLiteral("Network request redirected url=%1 to new url=%2").arg(from, to));
    // Qt handles the other requests by their own policy; for them the log line is all that happens
    // here.
    if (redirectPolicyOf(reply->request()) != QNetworkRequest::UserVerifiedRedirectPolicy)
        return;
    // A request with the key: Qt would copy the key to any target.
    const ZTNetworkPendingPointer state = pendingState(reply);
    if (isHttps(url) && isServiceHost(url.host(QUrl::FullyDecoded))) {
        // Lets Qt go on with the same reply and the same headers, so the state and the table stay
        // as they are.
        emit reply->redirectAllowed();
        return;
    }
    if (!state)
        return;
    if (!isHttps(url)) {
        // The text is set before the abort so that it is in place when the cancelled reply is
        // completed.
        state->_errorText = QStringLiteral("Redirect to '%1' refused: it is less safe than '%2'.").arg(to, from);
        reply->abort();
        return;
    }
    QNetworkRequest fresh = reply->request();
    // A null value removes the header. An invalid QVariant on the next line likewise unsets the
    // attribute, so the new request falls under the manager's policy instead of waiting for
    // permission at the next redirect.
    fresh.setRawHeader(kApiKeyHeader, QByteArray());
    fresh.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QVariant());
    fresh.setUrl(url);
    // Runs again for the new address. The host is not a service host in this branch, so the key is
    // not put back.
    prepareRequest(fresh, true);
    if (state->isFileType())
        truncateOutput(state.data());
    QNetworkReply *newReply = send(fresh, state->type());
    if (!newReply)
        return;
    // Out of the table first, so that the cancel's completion finds no state.
    {
        QMutexLocker lock(&_mutex);
        _pending.remove(reply);
    }
    // The state is cut off before the cancel, which would otherwise reach it as a failure of its
    // own request. moveToReply() disconnects and removes the old reply once more, which does no
    // harm.
    disconnect(reply, nullptr, state.data(), nullptr);
    ZTNetworkPendingState::abortReply(reply);
    moveToReply(state, reply, newReply);
}

void ZTNetwork::processAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Held to the end of the method, so the table is read directly and not through pendingState(),
    // which would lock the mutex a second time.
    QMutexLocker lock(&_mutex);
    const QString url = reply->request().url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    const ZTNetworkPendingPointer state = _pending.value(reply);
    Logger *logger = Logger::instance();
    // On each early return the authenticator stays unfilled, and Qt then lets the request fail
    // with an authentication error.
    if (!state) {
        qWarning() << "authentication requested for non-pending auth";
        if (logger)
            logger->writeLine(QStringLiteral("Network authentication requested for non-pending auth url=%1").arg(url));
        return;
    }
    if (!state->hasCredentials()) {
        qWarning() << "authentication requested for network request without auth info";
        if (logger)
            logger->writeLine(
                QStringLiteral("Network authentication requested for network request without auth info url=%1").arg(url));
        return;
    }
    // The credentials belong to the host the request was made for, not to one it was sent on to.
    const QUrl current = reply->url();
    // An address without a port counts as 443 for https and 80 otherwise. Host and port must both
    // match: a request made for port 443 gets no credentials filled in if the same host asks on
    // port 8443.
    const int port = current.port(isHttps(current) ? 443 : 80);
    if (current.host(QUrl::FullyDecoded).toLower() != state->_originHost || port != state->_originPort) {
        qWarning() << "authentication requested by another host than the request's";
        if (logger)
            logger->writeLine(QStringLiteral("Network authentication requested by another host url=%1")
                                  .arg(current.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return;
    }
    authenticator->setUser(state->userName());
    authenticator->setPassword(state->password());
}

void ZTNetwork::processSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    QStringList texts;
    int ignorable = 0;
    // Entries with the code NoError are only counted. If the list holds nothing else, no text is
    // collected and the reply goes on without a question; one real error is enough to lead to the
    // checks below.
    for (const QSslError &error : errors) {
        if (error.error() == QSslError::NoError)
            ++ignorable;
        else
            texts << error.errorString();
    }
    if (texts.isEmpty()) {
        qWarning() << "Ignoring SSL Errors!";
        reply->ignoreSslErrors();
        return;
    }
    const QUrl url = reply->request().url();
    qDebug().noquote() << QStringLiteral("ZTNetwork::processSslErrors(") << reply << errors
                       << QStringLiteral("\tkey=")
                              + url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                             | QUrl::RemoveFragment)
                       << QStringLiteral(" ignorableCount=%1").arg(ignorable);
    // Never asked: automated runs, requests that carry the key or credentials, and uploads.
    QString refusal;
    const ZTNetworkPendingPointer state = pendingState(reply);
    // The first match gives the reason, so an upload with the key in an automated run is logged as
    // "automated run".
    if (messageBoxesSuppressed())
        refusal = QStringLiteral("automated run");
    else if (carriesApiKey(reply->request()))
        refusal = QStringLiteral("request with key");
    else if (state && state->hasCredentials())
        refusal = QStringLiteral("request with credentials");
    else if (reply->operation() != QNetworkAccessManager::GetOperation
             && reply->operation() != QNetworkAccessManager::HeadOperation)
        refusal = QStringLiteral("upload");
    QString line = QStringLiteral("Network SSL Errors while accessing url=%1.\tErrors: %2")
                       .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), texts.join(QLatin1Char('\t')));
    if (!refusal.isEmpty())
        line += QStringLiteral("\trefused (%1)").arg(refusal);
    // Written before the question is asked, so the errors are on record whatever the answer.
    if (Logger *logger = Logger::instance())
        logger->writeLine(line);
    // Returning without ignoreSslErrors() makes Qt fail the connection, which is how a refusal
    // takes effect.
    if (!refusal.isEmpty())
        return;
    // The message box runs an event loop, in which the reply can be aborted and deleted. The guard
    // turns null then, and a late Yes does nothing.
    const QPointer<QNetworkReply> guard(reply);
    const QString question =
        tr("SSL Errors:\n\n%1\n\n%2\n\nDo you want to ignore these errors?")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), texts.join(QLatin1Char('\n')));
    // Warning icon, Yes/No, No as the default.
    const int answer = messageBox(question, QCoreApplication::applicationName(),
                                  BoxWarning | BoxYesNo | BoxSecondDefault, questionParent());
    if (answer == AnswerYes && guard) {
        qWarning() << "\tIgnoring SSL Errors!";
        guard->ignoreSslErrors();
    }
}

} // namespace zentrel
