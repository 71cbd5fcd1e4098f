// Resource texts that elements show (html pages): fetched once per run and kept by the Script.
#include "script/Script.h"

#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/ScriptText.h"
#include "net/ZTNetwork.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <QRegularExpression>
#include <QUrl>

namespace zentrel {

namespace {

// Such addresses count as loaded although no entry is stored for them.
bool needsNoLoading(const QString &url)
{
    return url.isEmpty() || url.startsWith(QLatin1String("about:"), Qt::CaseInsensitive);
}

// Local files go by the file they name; http(s) texts by their lower-cased form.
QString resourceKey(const QString &normalised)
{
    // Web addresses that differ only in case therefore share one download and one stored text.
    return Path::getPathType(normalised) >= 2 ? normalised.toLower() : Path::fileIdentityKey(normalised);
}

// isResourceReady passes an already normalised address to loadResourceText, which normalises it
// again. A second pass must therefore change nothing, or the two would use different keys.
QString normalise(const QString &url)
{
    // A local path stays as written: read as a URL it would lose its folder separators' meaning.
    return Path::getPathType(url) >= 2 ? Path::toHttpUrl(url) : url;
}

} // namespace

// Changes pages from a service host over http(s) and returns others untouched. A relative link
// such as <img src="Pics/A.PNG"> becomes <img src='pics/a.png'>: the attribute is rewritten as a
// whole, with single quotes and one leading space.
QString lowerCaseRelativeLinks(const QString &url, const QString &html)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || !isServiceHost(parsed.host(QUrl::FullyDecoded)))
        return html;
    // The required white space after the name keeps "<a" from matching the start of "<abbr".
    static const QRegularExpression tag(
        QStringLiteral("<(a|link|img|audio|embed|iframe|input|script|source|track|video)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("\\s+href\\s*=\\s*['\"]([^'\"]*)['\"]"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("\\s+src\\s*=\\s*['\"]([^'\"]*)['\"]"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString text = html;
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = tag.match(text, from);
        if (!match.hasMatch())
            break;
        const int start = match.capturedStart();
        const int close = text.indexOf(QLatin1Char('>'), start);
        if (close < 0)
            break;
        // Compared as written: «<A href» is no a tag here and looks for src.
        const QString name = match.captured(1);
        const bool isLink = name == QLatin1String("a") || name == QLatin1String("link");
        const QRegularExpressionMatch attribute = (isLink ? href : src).match(text, qMax(0, start - 1));
        int next = close + 1;
        // The attribute search does not stop at the tag's end, so a match that ends behind '>'
        // belongs to later text and is left alone.
        if (attribute.hasMatch() && attribute.capturedEnd() <= close) {
            const QString value = attribute.captured(1);
            // A value with a scheme, such as https or data, is absolute and keeps its case.
            if (QUrl(value, QUrl::TolerantMode).scheme().isEmpty()) {
                const QString replacement = QStringLiteral(" %1='%2'")
                                                .arg(isLink ? QStringLiteral("href") : QStringLiteral("src"),
                                                     value.toLower());
                text.replace(attribute.capturedStart(), attribute.capturedLength(), replacement);
                // The text has changed length before the next search. With src = "A.png", 14
                // characters including the leading space become 12, so the position moves back by
                // 2 and still lands just behind '>'.
                next += replacement.size() - attribute.capturedLength();
            }
        }
        from = next;
    }
    return text;
}

// This may block, since a text not yet stored is loaded on the spot. An empty url returns true and
// leaves text as it was; an address that needs no loading returns true with an empty text.
bool Script::isResourceReady(const QString &url, QString &text)
{
    if (url.isEmpty())
        return true;
    const QString n = normalise(url);
    QMutexLocker lock(&_downloadsMutex);
    const QString key = resourceKey(n);
    if (_downloads.contains(key) || loadResourceText(n)) {
        text = _downloads.value(key);
        return true;
    }
    return false;
}

// Tries the stored text first, then a download under way, then a direct read. When the awaited
// download failed, no entry is found after the wait and the direct read becomes a second attempt.
bool Script::loadResourceText(const QString &url)
{
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    const QString key = resourceKey(n);
    if (_downloads.contains(key))
        return true;
    const ZTNetworkPendingPointer pending = _pendingDownloads.value(key);
    if (pending) {
        // The download's handlers take this mutex to store their text, so it is given up for the
        // wait and the table is looked at again afterwards.
        lock.unlock();
        pending->waitForFinished();
        lock.relock();
        if (_downloads.contains(key))
            return true;
    }
    QByteArray bytes;
    if (!Path::loadFile(bytes, n))
        return false;
    QString text;
    // Nothing is stored for a text that cannot be decoded, so a later call reads the file again.
    if (!decodeText(bytes, text, 2)) {
        postWarningText(errorText(83).arg(n));
        return false;
    }
    // The first text stored under a key stays, here and in the download handler, so elements that
    // share an address get the same text.
    if (!_downloads.contains(key))
        _downloads.insert(key, lowerCaseRelativeLinks(n, text));
    return true;
}

// True means that the text is there, on its way or not needed; it does not promise success. Later
// failures reach handler, which is kept only by the call that starts the download.
bool Script::downloadResourceAsync(const QString &url, const ResourceErrorHandler &handler)
{
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    const QString key = resourceKey(n);
    if (_downloads.contains(key))
        return true;
    if (_pendingDownloads.contains(key))
        return true;
    ZTNetwork *network = ZTNetwork::create();
    QNetworkRequest request(Path::toUrl(n));
    if (!userAgent().isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // The handlers may run after the Script is gone: they find it through its cell.
    const std::shared_ptr<Script *> cell = _registryCell;
    auto finished = [cell, n, key, handler](QNetworkReply *reply) {
        Script *script = *cell;
        if (!script)
            return;
        QString text;
        const bool decoded = decodeText(reply->readAll(), text, 2);
        {
            QMutexLocker locker(&script->_downloadsMutex);
            if (decoded && !script->_downloads.contains(key))
                script->_downloads.insert(key, lowerCaseRelativeLinks(n, text));
            // Removed even when decoding failed, so the address can be requested again.
            script->_pendingDownloads.remove(key);
        }
        if (!decoded && handler)
            handler(errorText(83).arg(n));
    };
    auto failed = [cell, n, key, handler](QNetworkReply *reply, const QString &error) {
        Script *script = *cell;
        if (!script)
            return;
        {
            QMutexLocker locker(&script->_downloadsMutex);
            script->_pendingDownloads.remove(key);
        }
        if (ZTNetwork::isReportableError(reply) && handler)
            handler(QStringLiteral("Failed to retrieve: '%1'. Error: %2").arg(n, error));
    };
    const ZTNetworkPendingPointer pending = network->downloadAsync(request, finished, failed);
    if (!pending)
        return false;
    // The mutex is held from the lookups down to this insert, so two callers cannot both start a
    // download for the same key.
    _pendingDownloads.insert(key, pending);
    return true;
}

// Uses the existing network object and creates none just to abort. The abort is not limited to the
// keys in _pendingDownloads.
void Script::abortPendingRequests()
{
    if (ZTNetwork *network = ZTNetwork::instance())
        network->abortPending();
}

} // namespace zentrel
