/*
 * Follows one request from its first reply to its end: it moves a download's bytes to disk, judges
 * whether the answer is good, words the error and lets a caller wait. A constructor stores the
 * handlers and the device, then attachReply wires up the reply; a second attempt attaches a new
 * reply to the same object, so results belong to the latest reply while the retry count and origin
 * stay. When the reply ends, checkBodyLength must run before canRetry, which uses its verdict, and
 * finish comes last, since it unregisters the state. An error text held here outranks what the
 * reply says.
 */
#include "net/ZTNetworkPendingState.h"

#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "platform/Settings.h"
#include "data/RunInfo.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"
#include "net/ZTUploadFileChunk.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>

namespace zentrel {

namespace pendingstate_detail {

// A dynamic property on the reply: the program aborted it (an abort nobody needs to hear of).
const char kAbortedByProgram[] = "zentrelAbortedByProgram";

// A value the enum does not know has no key; the null that comes back turns into an empty string.
QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// 0 stands for no HTTP answer: no reply, a local file, or a connection that failed before a status
// line came. The callers rely on that and test for 0 or for ranges above it.
int httpStatusOf(const QNetworkReply *reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// The reply must not be null; both callers have checked it before.
bool isPostOrPut(const QNetworkReply *reply)
{
    return reply->operation() == QNetworkAccessManager::PostOperation
        || reply->operation() == QNetworkAccessManager::PutOperation;
}

// Qt's error strings name the whole URL, query and keys included: traces get it without.
QString safeErrorString(const QNetworkReply *reply)
{
    QString text = reply->errorString();
    text.replace(reply->url().toString(), reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return text;
}

// Objects given to deleteLater normally die when control is back in the event loop that was
// running at the time. A wait inside a call holds that up, so the waits below send these events
// themselves, for all objects of the thread.
void deliverPostedDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// 1 MiB, room for four of the chunks handleReadyRead takes at a time.
constexpr qint64 kFileReadBufferSize = 1024 * 1024;

} // namespace pendingstate_detail
using namespace pendingstate_detail;

// initialise has to come before attachReply, which chooses its connections by _type. The reply may
// be null: the state is then complete except for the wiring, and a later attachReply adds it. The
// file is a child of the state and is not opened here.
ZTNetworkPendingState::ZTNetworkPendingState(int type, FinishedFunctor finished, ErrorFunctor error,
                                             const QString &fileName, const QString &userName,
                                             const QString &password, QNetworkReply *reply)
    : _finishedFunctor(std::move(finished)), _errorFunctor(std::move(error))
{
    _device = new QFile(fileName, this);
    _hasRunnables = true;
    initialise(type, userName, password);
    attachReply(reply);
}

ZTNetworkPendingState::ZTNetworkPendingState(int type, FinishedFunctor finished, ErrorFunctor error,
                                             const QString &fileName, qint64 startOffset, qint64 maxLength,
                                             const QString &userName, const QString &password,
                                             QNetworkReply *reply)
    : _finishedFunctor(std::move(finished)), _errorFunctor(std::move(error))
{
    _device = new ZTUploadFileChunk(fileName, startOffset, maxLength, this);
    _hasRunnables = true;
    initialise(type, userName, password);
    attachReply(reply);
}

ZTNetworkPendingState::ZTNetworkPendingState(int type, DataFunctor data, ErrorFunctor error,
                                             const QString &fileName, const QString &userName,
                                             const QString &password, QNetworkReply *reply)
    : _dataFunctor(std::move(data)), _errorFunctor(std::move(error))
{
    _device = new QFile(fileName, this);
    _hasRunnables = true;
    initialise(type, userName, password);
    attachReply(reply);
}

// Without handlers: the caller waits for the state or asks it. The QFile is made for every type
// that comes this way, with a file to write or not, which is why succeeded() and hasError() look
// at the device for file types alone.
ZTNetworkPendingState::ZTNetworkPendingState(int type, const QString &fileName, const QString &userName,
                                             const QString &password, QNetworkReply *reply)
{
    _device = new QFile(fileName, this);
    _hasRunnables = false;
    initialise(type, userName, password);
    attachReply(reply);
}

// Deleted later and not at once, because the state can die inside a signal of this very reply,
// when finish() drops the last reference.
ZTNetworkPendingState::~ZTNetworkPendingState()
{
    if (_reply)
        _reply->deleteLater();
}

// Called from the constructors. attachReply leaves _retryCount alone, so a new reply does not earn
// the request another attempt.
void ZTNetworkPendingState::initialise(int type, const QString &userName, const QString &password)
{
    _type = type;
    _userName = userName;
    _password = password;
    _finished = false;
    _success = false;
    _retryCount = 0;
}

bool ZTNetworkPendingState::isFileType() const
{
    return _type == DownloadToFile || _type == DownloadToFileAsync || _type == DownloadToFileDataAsync;
}

// Runs for the first reply and for the one of a second attempt, so it first clears what belonged
// to the reply before.
void ZTNetworkPendingState::attachReply(QNetworkReply *reply)
{
    _reply = reply;
    // Counts this reply's bytes. Were 300 bytes of a broken first attempt kept, a complete second
    // one of 1000 would count as 1300 and fail the length check.
    _replyBytes = 0;
    // The text about a short body speaks of the old reply; left in place it would make a good
    // second attempt look failed. A text from a failed file write stays, as _shortBody is not set
    // for it.
    if (_shortBody) {
        _shortBody = false;
        _errorText.clear();
    }
    if (!reply)
        return;
    if (_originPort == -1 && _originHost.isEmpty()) {
        _originHost = reply->url().host(QUrl::FullyDecoded).toLower();
        _originPort = reply->url().port(reply->url().scheme() == QLatin1String("https") ? 443 : 80);
    }
    if (isFileType()) {
        // A bounded buffer: unbounded, Qt's network thread runs ahead of the file and holds what
        // the file has not taken yet. Over TLS it stays unbounded: with a bound, Qt's network
        // thread posts itself an event for every 4 KiB record it hands over, which halved the
        // throughput.
        if (reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            reply->setReadBufferSize(kFileReadBufferSize);
        connect(reply, &QNetworkReply::readyRead, this, &ZTNetworkPendingState::handleReadyRead);
    } else if (_type == Exists) {
        // Passed on as the state's own signals, which waitForState listens to: an existence check
        // can end its wait at the headers.
        connect(reply, &QNetworkReply::readyRead, this, &ZTNetworkPendingState::readyRead);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ZTNetworkPendingState::metaDataChanged);
    } else if (_type == PostFileAsync) {
        connect(reply, &QNetworkReply::uploadProgress, this, &ZTNetworkPendingState::uploadProgress);
    }
}

// The first call decides the result and later ones do nothing. The done functors run here; the
// finished, data and error handlers given to the constructors do not.
void ZTNetworkPendingState::finish(bool success)
{
    if (_finished)
        return;
    // Set before the functors run, so that one which calls finish() again returns at once.
    _finished = true;
    _success = success;
    if (!_finishedFunctors.isEmpty()) {
        qDebug() << "Running Finished Functor!";
        // A functor may add others or drop the last outside reference: run a copy.
        const QList<DoneFunctor> functors = _finishedFunctors;
        for (const DoneFunctor &functor : functors)
            functor(success);
    }
    // Last, because the client's list may hold the last reference: the state can be gone when this
    // returns, and no member may be touched after it.
    if (ZTNetwork *network = ZTNetwork::instance())
        network->removePending(_reply.data(), this);
}

// Takes the bytes out of the reply, so a second call returns nothing new. Keep the result if it is
// needed twice.
QByteArray ZTNetworkPendingState::readAll() { return _reply ? _reply->readAll() : QByteArray(); }

// False as well when there is no device or it is not a QFileDevice; the cast gives null in both
// cases.
bool ZTNetworkPendingState::deviceHasError() const
{
    const auto *file = qobject_cast<const QFileDevice *>(_device);
    return file && file->error() != QFileDevice::NoError;
}

// Either sign is enough. A 304 counts too, though it names no target.
bool ZTNetworkPendingState::isRedirect(const QNetworkReply *reply)
{
    if (!reply)
        return false;
    const int status = httpStatusOf(reply);
    return (status >= 300 && status <= 399) || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

bool ZTNetworkPendingState::isHttpSuccess(const QNetworkReply *reply)
{
    if (!reply || reply->error() != QNetworkReply::NoError)
        return false;
    // No status at all means the reply was not HTTP, such as a local file; without an error that
    // is a success.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    if (!Path::isHttpSuccessStatus(status.toInt()))
        return false;
    // Posts and uploads follow no redirect, so such an answer means the data was not taken where
    // it was sent. For a GET or HEAD it does not count against the reply here.
    return !isPostOrPut(reply) || !isRedirect(reply);
}

// Adds to the reply's verdict what the state alone knows: its own error text, a device error for
// uploads as well as downloads, and an abort by the program.
bool ZTNetworkPendingState::isHttpSuccess() const
{
    // Qt ends an aborted local file reply without an error and without its data.
    if (!_errorText.isEmpty() || deviceHasError() || wasAbortedByProgram(_reply.data()))
        return false;
    return isHttpSuccess(_reply.data());
}

// Not the opposite of hasError(): with no reply, or with a cancelled one, both are false.
bool ZTNetworkPendingState::succeeded() const
{
    if (!_errorText.isEmpty())
        return false;
    if (isFileType() && deviceHasError())
        return false;
    return _reply && _reply->error() == QNetworkReply::NoError;
}

// A cancelled request is no error here. Qt gives a timeout the same code, so it is left out too;
// isTimedOut() tells the two apart.
bool ZTNetworkPendingState::hasError() const
{
    if (!_errorText.isEmpty())
        return true;
    if (isFileType() && deviceHasError())
        return true;
    return _reply && _reply->error() != QNetworkReply::NoError
        && _reply->error() != QNetworkReply::OperationCanceledError;
}

// Catches a connection that closed early without Qt seeing an error. True also means there was
// nothing to compare. With a promised length of 1000 and 300 bytes received it returns false,
// leaves a text and marks the state for canRetry.
bool ZTNetworkPendingState::checkBodyLength()
{
    switch (_type) {
    case Download:
    case DownloadAsync:
    case DownloadDataAsync:
        break;
    default:
        // The file types have no case of their own: they come through here and go on to the check,
        // while the rest, such as posts and the existence check, leave.
        if (!isFileType())
            return true;
    }
    if (!_reply || _reply->error() != QNetworkReply::NoError)
        return true;
    // Only an HTTP answer's body is promised by its header; 204 and 205 carry none whatever
    // their Content-Length says.
    const int status = httpStatusOf(_reply);
    if (status < 200 || status > 299 || status == 204 || status == 205)
        return true;
    // Qt drops the header when it decompresses, so a length here counts the bytes we get.
    const QVariant header = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (!header.isValid())
        return true;
    const qint64 expected = header.toLongLong();
    // For a download in memory this is what still lies unread in the reply, so the check has to
    // come before readAll(). File downloads have been drained by then and use their own count.
    const qint64 received = isFileType() ? _replyBytes : _reply->bytesAvailable();
    if (received == expected)
        return true;
    _shortBody = true;
    _errorText = QStringLiteral("The transfer ended after %1 of %2 bytes").arg(received).arg(expected);
    return false;
}

// Allows one repeat, for failures that may pass by themselves. A 404, an unknown host or a timeout
// has another error code and is not repeated.
bool ZTNetworkPendingState::canRetry() const
{
    if (!_reply || _retryCount != 0)
        return false;
    // After a short body the reply itself reports no error, so the case is treated as the closed
    // connection it amounts to.
    switch (_shortBody ? QNetworkReply::RemoteHostClosedError : _reply->error()) {
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
        break;
    default:
        return false;
    }
    switch (_type) {
    case Download:
    case DownloadToFile:
    case DownloadAsync:
    case DownloadToFileAsync:
    case Exists:
    case DownloadDataAsync:
    case DownloadToFileDataAsync:
        return true;
    default:
        return false;  // a POST or PUT is never sent twice
    }
}

// Both must hold: the reply can be done while finish() has yet to run, for instance while a second
// attempt is still possible. Once the reply is gone, the flag alone decides.
bool ZTNetworkPendingState::isFinished() const
{
    if (_reply)
        return _reply->isFinished() && _finished;
    return _finished;
}

void ZTNetworkPendingState::abortReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Marked first, because abort() can emit finished before it returns and the slots then ask
    // wasAbortedByProgram().
    reply->setProperty(kAbortedByProgram, true);
    reply->abort();
}

bool ZTNetworkPendingState::wasAbortedByProgram(const QNetworkReply *reply)
{
    return reply && reply->property(kAbortedByProgram).toBool();
}

// Qt's transfer timeout cancels the reply with the same code as abort() does; the missing mark is
// what tells them apart.
bool ZTNetworkPendingState::isTimedOut(const QNetworkReply *reply)
{
    return reply && reply->error() == QNetworkReply::OperationCanceledError && !wasAbortedByProgram(reply);
}

void ZTNetworkPendingState::abort() { abortReply(_reply.data()); }

// Stands in for a missing reason phrase, which HTTP/2 does not send. A status not listed gives an
// empty string, and reportError goes on to Qt's text.
QString ZTNetworkPendingState::httpStatusText(int status)
{
    switch (status) {
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Permission Denied");
    case 404: return QStringLiteral("Not Found");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QString();
    }
}

QString ZTNetworkPendingState::replyErrorText(const QNetworkReply *reply)
{
    if (!reply)
        return QString();
    const int status = httpStatusOf(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // The reply's class and address are for developers: the error text itself is the caller's.
        qDebug().noquote() << QStringLiteral("ZTNetworkPendingState::replyErrorText(") << reply
                           << QStringLiteral(" error=") + networkErrorName(reply->error())
                                  + QStringLiteral(" errorString=") + safeErrorString(reply);
        if (isTimedOut(reply))
            return QStringLiteral("Network timeout after %1 ms without data.").arg(reply->request().transferTimeout());
        QString text = reply->errorString();
        const QString url = reply->url().toString();
        if (!url.isEmpty() && text.contains(url, Qt::CaseSensitive)) {
            text.remove(url, Qt::CaseSensitive);
            text.replace(QLatin1String("  - server replied:"), QStringLiteral(": %1 -").arg(status));
        }
        return text;
    }
    if (status == 0)
        return QString();
    // Qt sees no error in a redirect it was told not to follow, so for a post or upload the text
    // is made here. Other answers below 400 have none.
    if (status < 400) {
        if (isPostOrPut(reply) && isRedirect(reply))
            return QStringLiteral("Unexpected Redirect to '%1'")
                .arg(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString());
        return QString();
    }
    return QCoreApplication::translate("ZTNetwork", "%1: %2")
        .arg(status)
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

QString ZTNetworkPendingState::errorText() const
{
    // Before all else: after a failed file write the reply was aborted without the mark, and
    // replyErrorText would call it a timeout.
    if (!_errorText.isEmpty())
        return _errorText;
    if (_reply && _reply->error() == QNetworkReply::NoError && wasAbortedByProgram(_reply.data()))
        return QStringLiteral("Operation canceled");
    if (isFileType() && deviceHasError())
        return QStringLiteral("File Error: %1").arg(_device->errorString());
    return replyErrorText(_reply.data());
}

void ZTNetworkPendingState::reportError(const QString &where) const
{
    const QNetworkReply *reply = _reply.data();
    if (!reply)
        return;
    const int status = httpStatusOf(reply);
    // The reason comes from the server's phrase, then the table above, then Qt's text without the
    // query. A 404 without a phrase reads "Not Found"; a 418 without one falls through to Qt.
    if (status >= 400) {
        QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (reason.isEmpty())
            reason = httpStatusText(status);
        if (reason.isEmpty())
            reason = safeErrorString(reply);
        postErrorText(QStringLiteral("Network Error with HTTP Status: %1: '%2'\nin %3")
                          .arg(status)
                          .arg(reason, where));
        return;
    }
    if (reply->error() != QNetworkReply::NoError)
        postErrorText(QStringLiteral("Network Error: '%1'\nin %2")
                          .arg(isTimedOut(reply) ? replyErrorText(reply) : safeErrorString(reply), where));
}

// True says that the request has ended, not that it went well; false that there was no reply to
// wait for.
bool ZTNetworkPendingState::waitForFinished()
{
    if (!_reply)
        return false;
    if (isFinished())
        return true;
    // The state may lose its last outside reference inside the wait: keep the flag off it.
    auto waiting = QSharedPointer<bool>::create(true);
    // At the front, so the flag drops before the other done functors run. The functor holds its
    // own share of the flag and may outlive this call.
    prependFinishedFunctor([waiting](bool) { *waiting = false; });
    deliverPostedDeletions();
    int rounds = 0;
    while (*waiting) {
        processEventsWaiting(20);
        if (++rounds % 10 == 0)
            deliverPostedDeletions();
    }
    return true;
}

// Returns at the first sign of life, be it headers, data or the end, and does not say which: the
// caller has to look at the state again.
bool ZTNetworkPendingState::waitForState()
{
    if (!_reply)
        return false;
    bool signalled = false;
    const QMetaObject::Connection ready =
        connect(this, &ZTNetworkPendingState::readyRead, this, [&signalled] { signalled = true; }, Qt::DirectConnection);
    const QMetaObject::Connection meta = connect(
        this, &ZTNetworkPendingState::metaDataChanged, this, [&signalled] { signalled = true; }, Qt::DirectConnection);
    deliverPostedDeletions();
    const auto done = [this] {
        if (!_finished)
            return false;
        return !_reply || _reply->isFinished();
    };
    // The unread bytes are asked for as well, since they may have come before the connections
    // above were made, and no further signal would announce them.
    while (!signalled && !done() && !(_reply && _reply->bytesAvailable() > 0))
        processEventsWaiting(20);
    // The lambdas write to a local variable, so they must be gone before this returns.
    disconnect(ready);
    disconnect(meta);
    return true;
}

void ZTNetworkPendingState::dumpRequest() const
{
    if (!_reply)
        return;
    const QNetworkRequest request = _reply->request();
    qDebug().noquote() << QStringLiteral("reply url=") + _reply->url().toString(QUrl::RemoveUserInfo)
                       << QStringLiteral("  Http2AllowedAttribute=")
                       << request.attribute(QNetworkRequest::Http2AllowedAttribute).toString();
    for (int code = 0; code <= 25; ++code) {
        const QVariant value = request.attribute(QNetworkRequest::Attribute(code));
        if (value.isValid())
            qDebug().noquote() << QStringLiteral("\t%1 =>").arg(code) << value;
    }
    const QList<QByteArray> headers = request.rawHeaderList();
    for (int i = 0; i < headers.size(); ++i) {
        // Header names ignore case, so the comparison does too. The two headers that carry keys
        // are listed without their values.
        const bool secret = headers[i].compare("x-api-key", Qt::CaseInsensitive) == 0
                         || headers[i].compare("authorization", Qt::CaseInsensitive) == 0;
        qDebug().noquote() << QStringLiteral("%1: %2 => %3")
                                  .arg(i)
                                  .arg(QString::fromLatin1(headers[i]),
                                       secret ? QStringLiteral("(not shown)")
                                              : QString::fromLatin1(request.rawHeader(headers[i])));
    }
    // Names alone: values such as cookies stay out of the trace.
    QStringList names;
    for (const QByteArray &name : _reply->rawHeaderList())
        names << QString::fromLatin1(name);
    qDebug().noquote() << QStringLiteral("\tReply rawHeaderList=") + names.join(QLatin1Char(','));
}

// Empties the reply at each signal. With a bounded buffer Qt stops fetching while it is full, so
// bytes left here would hold up the transfer. 600000 waiting bytes go out as 262144, 262144 and
// 75712.
void ZTNetworkPendingState::handleReadyRead()
{
    if (!_reply || !_device)
        return;
    // Through one buffer kept for the transfer: a fresh readAll of megabytes would map new pages
    // at every signal and cost more than the copy.
    constexpr qint64 kChunk = 256 * 1024;
    if (_chunk.size() != kChunk)
        _chunk.resize(int(kChunk));
    auto *file = qobject_cast<QFileDevice *>(_device);
    for (;;) {
        const qint64 size = _reply->read(_chunk.data(), kChunk);
        // 0 means nothing more for now and -1 the end or a failure; either way the next signal or
        // the finish takes over.
        if (size <= 0)
            return;
        const qint64 written = _device->write(_chunk.constData(), size);
        // Counts what arrived and not what was written, as checkBodyLength compares it with the
        // length the server promised.
        _replyBytes += size;
        if (written < 0) {
            const int code = file ? int(file->error()) : 0;
            // Set before the abort below, whose finished signal may be handled at once and has to
            // find this text.
            _errorText = QStringLiteral("File Error: %1 '%2'").arg(code).arg(_device->errorString());
            qWarning().noquote() << QStringLiteral("Failed to write to %1 Error: %2 %3")
                                        .arg(file ? file->fileName() : QString())
                                        .arg(code)
                                        .arg(_device->errorString());
            // Not marked: the failure is the file's and is reported with its text.
            _reply->abort();
            return;
        }
        if (written < size)
            qWarning().noquote() << QStringLiteral("Failed to write all data to %1! Wrote %2 of %3 bytes, the file "
                                                   "holds %4 bytes! Error: %5")
                                        .arg(file ? file->fileName() : QString())
                                        .arg(written)
                                        .arg(size)
                                        .arg(_device->size())
                                        .arg(_device->errorString());
    }
}

// Stricter than isHttpSuccess: a 203 or 206 fails here. errorMessage is written on failure alone,
// from replyErrorText, then the server's phrase, then a fixed text. A 203 has no error text, so it
// shows its phrase.
bool ZTNetworkPendingState::isDataUploadSuccess(QString &errorMessage) const
{
    const QNetworkReply *reply = _reply.data();
    const int status = httpStatusOf(reply);
    if (reply && reply->error() == QNetworkReply::NoError
        && (status == 200 || status == 201 || status == 202 || status == 204))
        return true;
    errorMessage = replyErrorText(reply);
    const QString reason = reply ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString() : QString();
    if (errorMessage.isEmpty())
        errorMessage = reason;
    if (errorMessage.isEmpty())
        errorMessage = QStringLiteral("Unknown Error.");
    qDebug().noquote() << QStringLiteral("isDataUploadSuccess() errorMessage=") + errorMessage
                       << QStringLiteral("error=") + (reply ? networkErrorName(reply->error()) : QString())
                       << QStringLiteral(" statusCode=") + QString::number(status)
                       << QStringLiteral(" url=") + (reply ? reply->url().toString(QUrl::RemoveQuery) : QString());
    if (Logger *logger = Logger::instance())
        logger->log(QStringLiteral("%1 HTTP Status Code=%2 '%3'.\tErrorMessage=%4")
                        .arg(reply ? reply->url().toString(QUrl::RemoveQuery) : QString())
                        .arg(status)
                        .arg(reason, errorMessage));
    return false;
}

// Returns whether the upload was accepted. message is filled, and the error raised, on a failure
// with report set; otherwise message keeps what the caller had in it.
bool ZTNetworkPendingState::processDataUploadResult(bool serviceHost, bool report, const QString &fileName,
                                                    QString &message)
{
    const int status = httpStatusOf(_reply.data());
    // Read once up front, because reading empties the reply and both the parser and the error
    // texts need the body.
    const QByteArray body = readAll();
    Logger *logger = Logger::instance();
    // From this host the body decides and the status does not: a reply that parses and says
    // success is accepted under any status. The status appears just in the text for a body that
    // cannot be parsed.
    if (serviceHost) {
        UploadReply reply;
        if (reply.parse(body, settingValue(SettingKey::DataServicePassPhrase).toString())) {
            if (reply.success)
                return true;
            if (report) {
                message = reply.result;
                if (logger)
                    logger->writeLine(QStringLiteral("DataUploadResult\tServerResponse=%1\tFileName=%2").arg(message, fileName));
                raiseError2(ErrUploadFailed, fileName, message);
            }
            return false;
        }
        if (report) {
            message = QStringLiteral("Status code:%1\tServer response: %2").arg(status).arg(QString::fromUtf8(body));
            if (logger)
                logger->writeLine(QStringLiteral("DataUploadResult\t%1\tFileName=%2").arg(message, fileName));
            raiseError2(ErrUploadFailed, fileName, message);
        }
        return false;
    }
    // Elsewhere the body has no known form, so error code and status decide, and the body is
    // quoted for the reader.
    QString errorMessage;
    if (isDataUploadSuccess(errorMessage))
        return true;
    if (report) {
        if (logger)
            logger->writeLine(QStringLiteral("DataUploadResult\tServerResponse=%1\tFileName=%2").arg(errorMessage, fileName));
        message = QStringLiteral("Status code:%1, %2. \nResponse:%3")
                      .arg(status)
                      .arg(errorMessage, QString::fromUtf8(body.constData()));
        raiseError2(ErrUploadFailed, fileName, message);
    }
    return false;
}

} // namespace zentrel
