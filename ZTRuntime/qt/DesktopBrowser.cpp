/*
 * Hands an address to a browser outside the program and logs the outcome. The text is first
 * normalised to an encoded URL; with no browser named it goes to the system's default handler,
 * otherwise to the program path found for a running process of that name.
 */
#include "qt/DesktopBrowser.h"

#include "Logger.h"
#include "platform/WinUtil.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace zentrel {

namespace {

QString addressFor(const QString &url)
{
    // A text holding "%" is taken as already encoded, so that its escapes stay as they are.
    QUrl parsed = url.contains(QLatin1Char('%')) ? QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode)
                                                 : QUrl(url, QUrl::TolerantMode);
    if (parsed.scheme().isEmpty())
        parsed.setScheme(QStringLiteral("file"));
    return QString::fromLatin1(parsed.toEncoded(QUrl::FullyEncoded));
}

// True means that the request was accepted or a process was started, not that the page has loaded.
// An empty URL, or a named browser that is not found running, gives false.
bool handOver(const QString &browserExe, const QString &url)
{
    if (url.isEmpty())
        return false;
    const QString address = addressFor(url);
    if (browserExe.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromEncoded(address.toLatin1()));
    QString program;
    if (!findRunningProcessPath(browserExe, program))
        return false;
    if (browserExe.compare(QLatin1String("iexplore.exe"), Qt::CaseInsensitive) == 0
        && (navigateInternetExplorer(address, QStringLiteral("Zentrel"))
            || navigateInternetExplorer(address, QStringLiteral("_blank"))))
        return true;
    // The address always carries a scheme, so the browser cannot take it for an option.
    return QProcess::startDetached(program, {address});
}

} // namespace

bool openUrlInBrowser(const QString &browserExe, const QString &url)
{
    const bool result = handOver(browserExe, url);
    // Written after the attempt so that the line can carry its result; without a logger the URL is
    // still opened.
    if (Logger *logger = Logger::instance())
        logger->writeLine(QStringLiteral("Navigate URL\turl=%1\tBrowserExe=%2\tResult=%3")
                              .arg(url, browserExe, QString::number(result ? 1 : 0)));
    return result;
}

bool navigateInternetExplorer(const QString &url, const QString &targetFrame)
{
    Q_UNUSED(url);
    Q_UNUSED(targetFrame);
    return false;
}

} // namespace zentrel
