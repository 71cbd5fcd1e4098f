// The Browse page: where a request goes (launch links to the player, the program's own pages
// built here, everything else to the browser), what the address line and the title label show,
// and the rules for typed addresses.
#include "ZTPlayerMainWindow.h"
#include "ZTPlayerMainWindowUi.h"

#include "ZTPApplication.h"

#include "app/Environment.h"
#include "platform/Settings.h"
#include "net/WebBrowserCore.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>

#include <cmath>

namespace zentrel {

namespace {

// These names stand in the address line in place of a file's real path. The home and log names can
// also be typed or passed to navigate; the error name is only shown, and typing it leads to the
// home page.
const char kAboutHome[] = "about:home";
const char kAboutLog[] = "about:log";
const char kAboutError[] = "about:error";
const char kErrorPage[] = "Errors.htm";

// QUrl keeps schemes in lower case, so a plain comparison is enough here.
bool isOwnScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("file") || url.scheme() == QLatin1String("ztapp");
}

// Paths are compared in decoded form, so that "my%20page.htm" and "my page.htm" count as the same
// file.
QString decodedPath(const QUrl &url) { return url.path(QUrl::FullyDecoded); }

QString decodedFileName(const QUrl &url) { return url.fileName(QUrl::FullyDecoded); }

// A file's text up to its first zero byte; false when it cannot be read.
bool readPageText(const QString &path, QString &text, QString *error = nullptr)
{
    // Text mode turns CR LF into LF. When the file cannot be opened, text is left untouched and
    // only error, if given, is filled.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = QString::fromUtf8(bytes);
    return true;
}

// The hosts reach the page's script as a JSON object literal; "</" is escaped so that no value
// can end the script element.
QString hostsLiteral()
{
    QJsonObject hosts;
    hosts.insert(QStringLiteral("web"), settingValue(SettingKey::WebHost).toString());
    hosts.insert(QStringLiteral("staging"), settingValue(SettingKey::StagingHost).toString());
    QString text = QString::fromUtf8(QJsonDocument(hosts).toJson(QJsonDocument::Compact));
    // In JSON "\/" is just another way to write "/", so the script reads the same value: "</b>" is
    // sent as "<\/b>".
    text.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    return text;
}

} // namespace

// The about name matches even without an application object. Otherwise only the paths are
// compared, so the home file matches under either of the two own schemes. The check for an empty
// home address keeps an address without a path from matching it.
bool ZTPlayerMainWindow::isHomeUrl(const QUrl &url) const
{
    if (url.toString() == QLatin1String(kAboutHome))
        return true;
    ZTPApplication *app = ZTPApplication::instance();
    return app && isOwnScheme(url) && !app->homeUrl().isEmpty() && decodedPath(url) == decodedPath(app->homeUrl());
}

bool ZTPlayerMainWindow::isLogUrl(const QUrl &url) const
{
    if (url.toString() == QLatin1String(kAboutLog))
        return true;
    ZTPApplication *app = ZTPApplication::instance();
    return app && isOwnScheme(url) && !app->logFileUrl().isEmpty()
        && decodedPath(url) == decodedPath(app->logFileUrl());
}

// Launch links are handed over before the window is shown or its page changed. Everything else
// brings up the first tab and then takes one of three ways: the filled home template, the log page
// built here, or the browser itself.
void ZTPlayerMainWindow::navigate(const QUrl &url)
{
    qDebug() << "ZTPlayerMainWindow::navigate(" << url << ")";
    // This also covers goLog without an application object: it passes an empty QUrl, which is not
    // valid, and nothing happens.
    if (!url.isValid())
        return;
    if (isApplicationUrlScheme(url.scheme())) {
        if (ZTPApplication *app = ZTPApplication::instance())
            app->runScript(url);
        return;
    }
    if (!isVisible())
        show();
    ui->tabBar->setCurrentIndex(0);
    updateToolBars();
    // Once this is set, ensureBrowserLoaded no longer loads the home page. onNavigateComplete sets
    // it again from the address it is given.
    _currentUrl = url;
    if (isHomeUrl(url)) {
        fillHomePageTemplate();
    } else if (isLogUrl(url)) {
        showLogPage();
    } else {
        if (url.isLocalFile()) {
            const QFileInfo info(url.toLocalFile());
            qDebug() << "fileName=" << info.fileName() << " size=" << info.size() << " isReadable=" << info.isReadable();
        }
        _browser->navigate(url.toString(QUrl::FullyEncoded));
    }
    // The focus is set on the next turn of the event loop, after the current handler is done. With
    // the control as the timer's context, the call is dropped if the control is destroyed first.
    if (QWidget *control = _browser->browserWidget())
        QTimer::singleShot(0, control, [control] { control->setFocus(); });
}

void ZTPlayerMainWindow::goHome()
{
    const QUrl url(QString::fromLatin1(kAboutHome));
    qDebug() << "ZTPlayerMainWindow::goHome() url=" << url;
    navigate(url);
}

void ZTPlayerMainWindow::goLog()
{
    ZTPApplication *app = ZTPApplication::instance();
    const QUrl url = app ? app->logFileUrl() : QUrl();
    qDebug() << "ZTPlayerMainWindow::goLog() logUrl=" << url;
    navigate(url);
}

void ZTPlayerMainWindow::goBack() { _browser->goBack(); }

void ZTPlayerMainWindow::goForward() { _browser->goForward(); }

void ZTPlayerMainWindow::stopLoading() { _browser->stopLoading(); }

// Home is built from the template again, so that changed values such as the test mode show up. The
// browser's own address decides, not _currentUrl.
void ZTPlayerMainWindow::reload()
{
    // The log page is not rebuilt: its address is the log file, which the browser shows plain.
    if (isHomeUrl(_browser->url()))
        fillHomePageTemplate();
    else
        _browser->reload();
}

// onNavigateComplete uses this too, so that the log opens at its end.
void ZTPlayerMainWindow::pageBottom()
{
    _browser->runJavaScript(QStringLiteral("window.scrollTo(0,document.body.scrollHeight);"));
}

// Loads the home page only when the window is visible, the first page is current and nothing has
// been navigated to yet. goHome sets _currentUrl through navigate, so a repeated call does
// nothing.
void ZTPlayerMainWindow::ensureBrowserLoaded()
{
    if (isVisible() && ui->stackedWidget->currentIndex() == 0 && _currentUrl.isEmpty())
        goHome();
}

// Without an application object or a readable template the browser keeps what it shows. The home
// address must be a file address, since toLocalFile gives an empty path for other schemes.
void ZTPlayerMainWindow::fillHomePageTemplate()
{
    ZTPApplication *app = ZTPApplication::instance();
    if (!app)
        return;
    const QUrl homeUrl = app->homeUrl();
    QString page;
    if (!readPageText(homeUrl.toLocalFile(), page))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QString osInfo = QSysInfo::prettyProductName();
    const QString modelInfo = QSysInfo::currentCpuArchitecture();
    qDebug() << "osInfo=" << osInfo << " modelInfo=" << modelInfo;
    const QString testMode = app->testMode() ? QStringLiteral("true") : QStringLiteral("false");
    QString screenText;
    if (screen) {
        const QSizeF millimetres = screen->physicalSize();
        const double w = millimetres.width();
        const double h = millimetres.height();
        // The scale is written with as many digits as it needs, such as 1.5. The diagonal comes
        // from the physical sides: 400mm by 300mm gives 500.0mm. Without a primary screen the text
        // stays empty and the placeholder simply disappears.
        screenText = QStringLiteral("width: %1 height: %2 scale: %3 <br/>PPI: %4 x %5<br/>size: %6mm x %7mm (%8mm diagonal)")
                         .arg(screen->size().width())
                         .arg(screen->size().height())
                         .arg(screen->devicePixelRatio(), 0, 'g', -1)
                         .arg(screen->physicalDotsPerInchX(), 0, 'f', 1)
                         .arg(screen->physicalDotsPerInchY(), 0, 'f', 1)
                         .arg(w, 0, 'f', 0)
                         .arg(h, 0, 'f', 0)
                         .arg(std::sqrt(w * w + h * h), 0, 'f', 1);
    }
    page.replace(QStringLiteral("<%VERSION%>"), applicationVersion());
    page.replace(QStringLiteral("<%BUILD%>"), buildNumber());
    page.replace(QStringLiteral("<%DATE%>"), releaseDate());
    // The system's texts are shown as written, never read as markup.
    page.replace(QStringLiteral("<%OS%>"), osInfo.toHtmlEscaped());
    page.replace(QStringLiteral("<%MODEL%>"), modelInfo.toHtmlEscaped());
    page.replace(QStringLiteral("<%SCREEN%>"), screenText);
    page.replace(QStringLiteral("<%TESTMODE%>"), testMode);
    // The hosts go in last, so a placeholder name inside a host value is not replaced in its turn.
    page.replace(QStringLiteral("<%HOSTS%>"), hostsLiteral());
    qDebug().noquote() << "output=" << page;
    // The page is given the home file's address, the one isHomeUrl and onNavigateComplete compare
    // with.
    _browser->setHtml(homeUrl.toString(), page);
}

// Shows a page in either case: when the log cannot be read, or there is no application object to
// name it, the error text takes the log's place.
void ZTPlayerMainWindow::showLogPage()
{
    ZTPApplication *app = ZTPApplication::instance();
    const QUrl logUrl = app ? app->logFileUrl() : QUrl();
    QString log;
    QString error;
    if (!readPageText(logUrl.toLocalFile(), log, &error))
        log = QStringLiteral("Failed to open log file. Error: %1").arg(error);
    // The colours come from the window's palette, so the page matches the rest of the program.
    const QString base = palette().color(palette().currentColorGroup(), QPalette::Base).name(QColor::HexRgb);
    const QString text = palette().color(palette().currentColorGroup(), QPalette::Text).name(QColor::HexRgb);
    // The three values are filled in by one arg call. Chained calls would also replace a "%1" that
    // happens to stand in the log.
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><title>Log</title></head><body style='background-color: "
                                        "%1; color: %2;'><pre>%3</pre></body></html>")
                             .arg(base, text, log.toHtmlEscaped());
    _browser->setHtml(logUrl.toString(), page);
}

// The typed text passes a fixed order of checks: blocked schemes, about names, the test mode
// switch, then the web. The first that matches ends the matter.
void ZTPlayerMainWindow::onNavigateBrowserUrl()
{
    ZTPApplication *app = ZTPApplication::instance();
    QString text = _browserUrlLineEdit->text();
    if (app)
        app->log(QStringLiteral("User attempting to navigate to: %1").arg(text));
    // fromUserInput adds what the user left out: "example.com" becomes an http address, and an
    // absolute file path becomes a file address, which the next check blocks.
    QUrl url = QUrl::fromUserInput(text);
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("ztapp") || scheme == QLatin1String("javascript")) {
        if (app)
            app->logWarning(QStringLiteral("User attempted to navigate to dangerous scheme blocked! Scheme: %1").arg(scheme));
        goHome();
        return;
    }
    if (text.startsWith(QLatin1String("about:"))) {
        if (text == QLatin1String(kAboutLog))
            goLog();
        else
            goHome();
        return;
    }
    // This is tested on the typed text and before navigating, as fromUserInput knows nothing of
    // the switch. "testmode=1" and "testmode=TRUE" switch it on; "testmode=0" and any word other
    // than true switch it off. Home is then filled again with the new state.
    if (text.startsWith(QLatin1String("testmode="))) {
        text.remove(QStringLiteral("testmode="));
        bool number = false;
        const int value = text.toInt(&number, 10);
        const bool on = number ? value != 0 : text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (app)
            app->setTestMode(on);
        goHome();
        return;
    }
    if (scheme.isEmpty())
        return;
    if (scheme == QLatin1String("http") && text.startsWith(QLatin1String("http")))
        url.setScheme(QStringLiteral("https"));
    navigate(url);
}

// Turns the address reached into what the user sees, and decides whether the page can be shared.
// Own pages are matched by full path first and by file name alone after that, so the order of the
// branches matters: the exact matches do more than set the address line.
void ZTPlayerMainWindow::onNavigateComplete(const QString &address)
{
    ZTPApplication *app = ZTPApplication::instance();
    const QUrl url(address, QUrl::TolerantMode);
    const QUrl homeUrl = app ? app->homeUrl() : QUrl();
    const QUrl logUrl = app ? app->logFileUrl() : QUrl();
    qDebug() << "onNavigateComplete address=" << address << " url=" << url;
    qDebug() << "onNavigateComplete homeUrl=" << homeUrl << " encoded=" << homeUrl.toEncoded()
             << " string=" << QFileInfo(homeUrl.toLocalFile());
    _currentUrl = url;
    bool mayShare = true;
    if (isOwnScheme(url)) {
        const QString path = decodedPath(url);
        const QString name = decodedFileName(url);
        if (!homeUrl.isEmpty() && path == decodedPath(homeUrl)) {
            _browserUrlLineEdit->setText(QString::fromLatin1(kAboutHome));
            ui->actionRefresh->setEnabled(true);
            mayShare = false;
        } else if (!logUrl.isEmpty() && path == decodedPath(logUrl)) {
            _browserUrlLineEdit->setText(QString::fromLatin1(kAboutLog));
            _browserTitleLabel->setText(QCoreApplication::translate("ZTPlayerMainWindow", "Zentrel Log"));
            pageBottom();
        } else if (!homeUrl.isEmpty() && name == decodedFileName(homeUrl)) {
            // A file with the home page's name in another folder is also shown as home and is not
            // shared.
            _browserUrlLineEdit->setText(QString::fromLatin1(kAboutHome));
            mayShare = false;
        } else if (!logUrl.isEmpty() && name == decodedFileName(logUrl)) {
            _browserUrlLineEdit->setText(QString::fromLatin1(kAboutLog));
        } else if (name == QLatin1String(kErrorPage)) {
            _browserUrlLineEdit->setText(QString::fromLatin1(kAboutError));
        } else {
            // Other own files show their name only, without the folder.
            _browserUrlLineEdit->setText(name);
        }
    } else {
        _browserUrlLineEdit->setText(address);
    }
    // Only pages that are files can be exported; onBrowseShare turns the program's own scheme into
    // a file address before copying.
    const bool local = _currentUrl.isLocalFile() || _currentUrl.scheme() == QLatin1String("ztapp");
    ui->actionBrowseShare->setEnabled(mayShare && local);
}

void ZTPlayerMainWindow::onTitleChanged(const QString &title)
{
    qDebug() << "onTitleChanged(" << title << ")";
    // A title that is a file path (a page without a title of its own) is not shown.
    if (title.contains(QLatin1Char(':'))) {
        const QUrl asFile = QUrl::fromLocalFile(title);
        if (asFile.isValid() && asFile.isLocalFile())
            return;
    }
    _browserTitleLabel->setText(title);
}

} // namespace zentrel
