// The HTTP operations of Path: existence test, download and post, each waiting for its answer.
#include "net/Path.h"

#include "app/Environment.h"
#include "app/PrecisionTimer.h"
#include "script/Util.h"
#include "net/ZTNetwork.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace zentrel {
namespace Path {

namespace pathhttp_detail {

// An entry counts as fresh while its age in whole seconds is below this: 59 still passes, 60 does
// not.
constexpr qint64 kExistenceTrustSeconds = 60;

// URL (fully encoded) -> when it was last found to exist. Only positive answers are kept.
QHash<QString, QDateTime> &httpExistenceCache()
{
    // Built at the first call and shared by the whole process. There is no lock around it, so
    // calls that use it have to come from one thread.
    static QHash<QString, QDateTime> cache;
    return cache;
}

// The query and user info of an address may carry keys and passwords.
QString addressForMessages(const QUrl &url) { return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo); }

// The line comes from the caller because __LINE__ written in here would name this function instead
// of the step that failed.
void reportFailedStep(const char *step, int line)
{
    reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String(step)), line, __FILE__);
}

} // namespace pathhttp_detail
using namespace pathhttp_detail;

bool fileExistsHttp(const QString &url, const QString &user, const QString &password, bool anyReply)
{
    // The key is taken from the normalised URL, so two spellings that toHttpUrl brings to the same
    // form share one cache entry.
    const QUrl target(toHttpUrl(url));
    const QString key = target.toString(QUrl::FullyEncoded);
    QHash<QString, QDateTime> &cache = httpExistenceCache();
    // Taken before the wait, so the trust period runs from the moment of asking: an answer that
    // takes 5 s to arrive is trusted for about 55 s more.
    const QDateTime now = PrecisionTimer::currentDateTimeUtc();
    if (cache.contains(key)) {
        if (cache.value(key).secsTo(now) < kExistenceTrustSeconds)
            return true;
        // A stale entry goes before the new check, so that a check that now fails leaves no
        // positive answer behind.
        cache.remove(key);
    }
    ZTNetwork *network = ZTNetwork::create();
    const ZTNetworkPendingPointer pending = network->exists(QNetworkRequest(target), user, password);
    if (pending.isNull()) {
        reportFailedStep("pending.isNull()", __LINE__);
        return false;
    }
    if (!pending->waitForState()) {
        reportFailedStep("pending->waitForState()", __LINE__);
        return false;
    }
    // With anyReply set, an answer with an error status also counts as existence. Otherwise the
    // reply has to pass isHttpSuccess. Once this is decided the rest of the reply is not needed,
    // hence the abort.
    if (anyReply || ZTNetworkPendingState::isHttpSuccess(pending->reply())) {
        pending->abort();
        cache.insert(key, now);
        return true;
    }
    pending->reportError(QStringLiteral("the existence check of %1").arg(addressForMessages(target)));
    pending->abort();
    return false;
}

// The result has to be tested before bytes is used: after a transfer that finished but did not
// succeed, bytes still holds whatever was received, cut to maxLength like a good answer.
bool loadFileHttp(QByteArray &bytes, const QString &url, const QString &user, const QString &password,
                  qint64 maxLength, bool omitUserAgent)
{
    // Cleared before anything can fail, so the early returns leave no content from an earlier
    // call.
    bytes.clear();
    QNetworkRequest request{QUrl(toHttpUrl(url))};
    if (!omitUserAgent && !userAgent().isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    ZTNetwork *network = ZTNetwork::create();
    const ZTNetworkPendingPointer pending = network->download(request, user, password);
    if (pending.isNull()) {
        setLastFileErrorText(QStringLiteral("Failed to create download."));
        return false;
    }
    if (!pending->waitForFinished())
        return false;
    bytes = pending->readAll();
    // The limit shortens the result, not the transfer: with maxLength 100 and a body of 250 bytes,
    // all 250 are read and the first 100 kept. Zero or less keeps everything.
    if (maxLength > 0 && bytes.size() > maxLength)
        bytes.truncate(int(maxLength));
    if (pending->succeeded())
        return true;
    pending->reportError(QStringLiteral("the download of %1").arg(addressForMessages(request.url())));
    setLastFileErrorText(pending->errorText());
    return false;
}

bool postFileHttp(const QUrl &url, QByteArray &reply, const QString &fileName, const QByteArray &data,
                  const QString &contentType, const QStringList &acceptedTypes)
{
    Q_UNUSED(fileName)
    // zlib gives nothing for nothing; the service still expects a gzip stream.
    static const QByteArray kEmptyGzip = QByteArray::fromHex("1f8b0800000000000003030000000000000000000000");
    const QByteArray body = data.isEmpty() ? kEmptyGzip : gzCompress(data, -1);
    reply.clear();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The length is that of the compressed body, the bytes that travel, not of data.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("Content-Encoding", "gzip");
    request.setRawHeader("Accept", acceptedTypes.isEmpty() ? QByteArray("*/*")
                                                           : acceptedTypes.join(QStringLiteral(", ")).toLatin1());
    ZTNetwork *network = ZTNetwork::create();
    const ZTNetworkPendingPointer pending = network->post(request, body);
    if (pending.isNull()) {
        reportFailedStep("pending.isNull()", __LINE__);
        return false;
    }
    if (!pending->waitForFinished())
        return false;
    // The query carries run ids and keys: traces name the address only.
    const QString address = addressForMessages(url);
    if (!pending->succeeded()) {
        pending->reportError(QStringLiteral("the upload to %1").arg(address));
        setLastFileErrorText(pending->errorText());
        return false;
    }
    // True means that the exchange completed, not that the status was good: when succeeded() holds
    // but isHttpSuccess() does not, the error is only logged and reply stays empty.
    if (pending->isHttpSuccess()) {
        reply = pending->readAll();
        qDebug().noquote() << QStringLiteral("Path::postFileHttp(url=%1 length=%2 contentType=%3 accept=%4)")
                                  .arg(address)
                                  .arg(body.size())
                                  .arg(contentType, acceptedTypes.join(QLatin1Char(',')));
    } else {
        qWarning().noquote() << QStringLiteral("postFileHttp path=%1 Error: %2").arg(address, pending->errorText());
    }
    return true;
}

// mkpath also returns true for a folder that already exists. When it fails, folder still holds the
// path that was tried.
bool getDocumentsFolder(QString &folder)
{
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A fresh account may not have the folder yet.
    return !folder.isEmpty() && QDir().mkpath(folder);
}

} // namespace Path
} // namespace zentrel
