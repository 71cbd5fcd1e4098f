// Resource texts that elements show (html pages): fetched once per run and kept by the Script.
#include "Script.h"

#include "Environment.h"
#include "ErrorTable.h"
#include "Notification.h"
#include "Path.h"
#include "ScriptText.h"

#include <QRegularExpression>
#include <QUrl>

namespace zentrel {

namespace {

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
        const int close = text.indexOf(QLatin1Char('>'), start);
        if (close < 0)
            break;
        // Compared as written: «<A href» is no a tag here and looks for src.
        const QString name = match.captured(1);
        const bool isLink = name == QLatin1String("a") || name == QLatin1String("link");
        const QRegularExpressionMatch attribute = (isLink ? href : src).match(text, qMax(0, start - 1));
        int next = close + 1;
        if (attribute.hasMatch() && attribute.capturedEnd() <= close) {
            const QString value = attribute.captured(1);
            if (QUrl(value, QUrl::TolerantMode).scheme().isEmpty()) {
                const QString replacement = QStringLiteral(" %1='%2'")
                                                .arg(isLink ? QStringLiteral("href") : QStringLiteral("src"),
                                                     value.toLower());
                text.replace(attribute.capturedStart(), attribute.capturedLength(), replacement);
                next += replacement.size() - attribute.capturedLength();
            }
        }
        from = next;
    }
    return text;
}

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

bool Script::loadResourceText(const QString &url)
{
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    const QString key = resourceKey(n);
    if (_downloads.contains(key))
        return true;
    // First form: a pending asynchronous download is waited for here once the HTTP client
    // keeps pending requests; without one nothing is ever pending.
    QByteArray bytes;
    if (!Path::loadFile(bytes, n))
        return false;
    QString text;
    if (!decodeText(bytes, text, 2)) {
        postWarningText(errorText(83).arg(n));
        return false;
    }
    if (!_downloads.contains(key))
        _downloads.insert(key, lowerCaseRelativeLinks(n, text));
    return true;
}

bool Script::downloadResourceAsync(const QString &url, const ResourceErrorHandler &handler)
{
    Q_UNUSED(handler)
    const QString n = normalise(url);
    if (needsNoLoading(n))
        return true;
    QMutexLocker lock(&_downloadsMutex);
    if (_downloads.contains(resourceKey(n)))
        return true;
    // First form: without the HTTP client's asynchronous downloads, a local file is read at
    // once and an http(s) download cannot start.
    if (Path::getPathType(n) >= 2)
        return false;
    return loadResourceText(n);
}

} // namespace zentrel
