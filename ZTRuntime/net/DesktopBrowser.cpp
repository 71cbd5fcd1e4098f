#include "net/DesktopBrowser.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "net/Path.h"
#include "platform/WinUtil.h"

#include <QDebug>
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

bool isPlainWebOrFile(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

bool handOver(const QString &browserExe, const QString &url)
{
    if (url.isEmpty())
        return false;
    // An address is never an option of the program it goes to.
    if (url.trimmed().startsWith(QLatin1Char('-')))
        return false;
    const QString address = addressFor(url);
    const QUrl target = QUrl::fromEncoded(address.toLatin1());
    if (browserExe.isEmpty()) {
        // The desktop's handler takes web pages, files and the program's own launch links.
        if (!isPlainWebOrFile(target) && !isApplicationUrlScheme(target.scheme()))
            return false;
        return QDesktopServices::openUrl(target);
    }
    if (!isPlainWebOrFile(target))
        return false;
    QString program;
    if (!findRunningProcessPath(browserExe, program))
        return false;
    if (browserExe.compare(QLatin1String("iexplore.exe"), Qt::CaseInsensitive) == 0
        && (navigateInternetExplorer(address, QStringLiteral("Zentrel"))
            || navigateInternetExplorer(address, QStringLiteral("_blank"))))
        return true;
    // One argument of its own, no shell between: the address cannot become a command.
    return QProcess::startDetached(program, {address});
}

} // namespace

bool openUrlInBrowser(const QString &browserExe, const QString &url)
{
    const bool result = handOver(browserExe, url);
    if (Logger *logger = Logger::instance())
        logger->writeLine(QStringLiteral("Navigate URL\turl=%1\tBrowserExe=%2\tResult=%3")
                              .arg(url, browserExe, QString::number(result ? 1 : 0)));
    return result;
}

bool navigateInternetExplorer(const QString &url, const QString &targetFrame)
{
    // Only a page or a web address would be driven; there is no Internet Explorer here to drive.
    const int kind = Path::getPathType(url);
    const bool acceptable = url.endsWith(QLatin1String(".htm")) || kind == 2 || kind == 3;
    qDebug().noquote() << QStringLiteral("navigateInternetExplorer(") + url + QStringLiteral(", ") + targetFrame
                       << QStringLiteral(") acceptable=%1, no Internet Explorer").arg(acceptable ? 1 : 0);
    return false;
}

} // namespace zentrel
