// Resource texts that elements show (html pages): fetched once per run and kept by the Script.
#include "Script.h"

#include "Environment.h"
#include "ErrorTable.h"
#include "Notification.h"
#include "Path.h"
#include "ScriptText.h"
#include "Util.h"
#include "qt/ZTNetwork.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QRegularExpression>
#include <QUrl>

namespace zentrel {

namespace {

// Such urls count as loaded although no text is stored for them.
bool needsNoLoading(const QString &url)
{
    return url.isEmpty() || url.startsWith(QLatin1String("about:"), Qt::CaseInsensitive);
}

// Local files go by the file they name; http(s) texts by their lower-cased form.
QString resourceKey(const QString &normalised)
{
    return Path::getPathType(normalised) >= 2 ? normalised.toLower() : Path::fileIdentityKey(normalised);
}

QString normalise(const QString &url)
{
    // A local path stays as written: read as a URL it would lose its folder separators' meaning.
    return Path::getPathType(url) >= 2 ? Path::toHttpUrl(url) : url;
}

} // namespace

// Lower-cases relative href and src values in pages from a service host; other pages come back
// unchanged. Each pass finds one tag, rewrites at most one attribute inside it and goes on behind
// its closing bracket.
QString lowerCaseRelativeLinks(const QString &url, const QString &html)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || !isServiceHost(parsed.host(QUrl::FullyDecoded)))
        return html;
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
        // A tag that is never closed ends the scan, and the rest of the text stays as it is.
        const int close = text.indexOf(QLatin1Char('>'), start);
        if (close < 0)
            break;
        // Compared as written: «<A href» is no a tag here and looks for src.
        const QString name = match.captured(1);
        const bool isLink = name == QLatin1String("a") || name == QLatin1String("link");
        const QRegularExpressionMatch attribute = (isLink ? href : src).match(text, qMax(0, start - 1));
        int next = close + 1;
        // The search above is not limited to this tag. Without the comparison with close, a tag
        // lacking the attribute would pick up that of a later tag.
        if (attribute.hasMatch() && attribute.capturedEnd() <= close) {
            const QString value = attribute.captured(1);
            // A value with a scheme of its own is an absolute address and keeps its case.
            if (QUrl(value, QUrl::TolerantMode).scheme().isEmpty()) {
                // Both places are filled by one arg call, so percent escapes in the value, such as
                // %20, are not taken for further placeholders.
                const QString replacement = QStringLiteral(" %1='%2'")
                                                .arg(isLink ? QStringLiteral("href") : QStringLiteral("src"),
                                                     value.toLower());
                text.replace(attribute.capturedStart(), attribute.capturedLength(), replacement);
                // Keeps next behind the bracket after the length changed: href = "A.htm" with its
                // leading space has 15 characters, its replacement 13, so next moves back by 2.
                next += replacement.size() - attribute.capturedLength();
            }
        }
        from = next;
    }
    return text;
}

// Can block, since a text not yet held is loaded on the spot. An empty url gives true and leaves
// text untouched; about:blank gives true with an empty text.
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

// Tries the stored texts first, then a download under way, then a direct read.
bool Script::loadResourceText(const QString &url)
{
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    const QString key = resourceKey(n);
    if (_downloads.contains(key))
        return true;
    if (const auto pending = std::static_pointer_cast<ZTNetworkPendingState>(_pendingDownloads.value(n))) {
        // Its handler stores the text while the wait turns the event loop.
        lock.unlock();
        // The download's handlers lock the same mutex, so it is released for the wait. A failed
        // download leaves no entry, and the direct read below is then tried.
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
    if (!_downloads.contains(key))
        _downloads.insert(key, lowerCaseRelativeLinks(n, text));
    return true;
}

// True means that the text is there, none is needed or a download has started; a later failure is
// told only through the handler.
bool Script::downloadResourceAsync(const QString &url, const ResourceErrorHandler &handler)
{
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    if (_downloads.contains(resourceKey(n)))
        return true;
    if (Path::getPathType(n) < 2) {
        // A local file is read at once.
        if (loadResourceText(n))
            return true;
        if (handler)
            handler(QStringLiteral("Failed to retrieve: '%1'. Error: %2").arg(n, lastFileErrorText()));
        return false;
    }
    QNetworkRequest request(Path::toUrl(n));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // The reply may come after this Script's teardown: the handlers then touch nothing of it.
    const std::shared_ptr<const bool> alive = _expressionToken;
    Script *self = this;
    auto onData = [self, alive, n, handler](const QByteArray &body, const ZTNetwork::DoneHandler &done) {
        // Must be tested before self is used, because self is a plain pointer that does not keep
        // the Script alive.
        if (*alive) {
            QString text;
            const bool decoded = decodeText(body, text, 2);
            {
                // The lock ends with this block, so the caller's handler below runs without it and
                // may ask this Script for resources.
                QMutexLocker relock(&self->_downloadsMutex);
                if (decoded)
                    self->_downloads.insert(resourceKey(n), lowerCaseRelativeLinks(n, text));
                self->_pendingDownloads.remove(n);
            }
            if (!decoded && handler)
                handler(errorText(83).arg(n));
        }
        done(true);
    };
    auto onError = [self, alive, n, handler](QNetworkReply *reply, const QString &error) {
        if (!*alive) {
            qDebug().noquote() << QStringLiteral("Script::downloadResourceAsync() - the script is gone: %1").arg(n);
            return;
        }
        {
            QMutexLocker relock(&self->_downloadsMutex);
            self->_pendingDownloads.remove(n);
        }
        // Errors that ZTNetwork does not count as reportable end the download without a word to
        // the handler.
        if (handler && ZTNetwork::isReportableError(reply))
            handler(QStringLiteral("Failed to retrieve: '%1'. Error: %2").arg(n, error));
    };
    const ZTNetworkPendingStateRef pending = ZTNetwork::create()->downloadAsync(request, onData, onError);
    if (!pending)
        return false;
    // The mutex is still held here, so a handler on another thread cannot remove the entry before
    // it has been stored.
    _pendingDownloads.insert(n, pending);
    return true;
}

} // namespace zentrel
