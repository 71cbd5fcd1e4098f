/*
 * Runs an embedded Qt WebEngine view, either for the Browse page or for a script, and decides
 * which of the program's own pages it may show. WebBrowserCore sets a loading flag when it starts
 * a load; onDocumentComplete and stopLoading clear it, and blocking calls wait on it in a local
 * event loop. Own pages go through one scheme handler, which both profiles share and which looks
 * in the memory pages, then the generated texts, then the admitted files. registerSchemes must run
 * before any Qt WebEngine class is created, and createBrowser before navigation, which does
 * nothing without a view.
 */
#include "net/WebBrowserCore.h"

#include "model/BuildConstants.h"
#include "app/Environment.h"
#include "net/Path.h"
#include "net/AxWebBrowser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

namespace zentrel {

namespace {

// setHtml puts the page into a data address, which Chromium refuses past 2 MB.
constexpr int kDataUrlLimit = 2 * 1024 * 1024;
// Upper limit of a blocking load; when it runs out the caller goes on, though the page may still
// be loading.
constexpr int kLoadWaitMs = 10000;

// Launch-link schemes are registered so that their links reach the navigation check, which
// refuses them, instead of failing as unknown schemes first; every "zentrel" scheme of this
// major version with any minor digit.
QStringList launchSchemes()
{
    // Gives 12 names for each base, 24 in all: with major version 6, "zentrel", "zentrel6" and
    // "zentrel60" to "zentrel69", then the same for "zentrellab". Registration and handler
    // installation both use this list, so the two cannot drift apart.
    QStringList schemes;
    for (const QString &base : {QStringLiteral("zentrel"), QStringLiteral("zentrellab")}) {
        const QString major = base + QString::number(build::majorVersion);
        schemes << base << major;
        for (int minor = 0; minor <= 9; ++minor)
            schemes << major + QString::number(minor);
    }
    return schemes;
}

// Resolves "..", "." and symbolic links so that different spellings of one file compare equal. An
// empty or relative path gives an empty string, and so does a file that does not exist, because
// canonicalFilePath finds nothing to resolve.
QString canonicalPath(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    return QFileInfo(QDir::cleanPath(path)).canonicalFilePath();
}

// Goes by the part after the last dot, in lower case, so "Log.HTM" is served as text/html.
QByteArray contentType(const QString &path)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html"},  {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("css"), "text/css"},    {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("png"), "image/png"},   {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"}, {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},
    };
    // Anything else shows as text (the log file): never handed on as a download.
    return types.value(QFileInfo(path).suffix().toLower(), QByteArrayLiteral("text/plain"));
}

// The one handler of the program's scheme. It serves read-only: the admitted own pages from
// disk (or the text the program generated for one of them), and script pages from memory, each
// to the browser that set it (the control's request policy checks the owner; the token in the
// address is not guessable either). Launch-link schemes share it and get nothing.
class AppPages : public QWebEngineUrlSchemeHandler
{
public:
    static AppPages &instance()
    {
        // Created on first use and not deleted, so profiles torn down late at exit still find
        // their handler.
        static AppPages *pages = new AppPages;
        return *pages;
    }

    void admitFile(const QString &path)
    {
        // A path that does not exist yet is kept in its cleaned form. Once the file is there,
        // isAdmitted compares its canonical path, which equals the cleaned one only if no symbolic
        // link lies on the way.
        const QString real = canonicalPath(path);
        QMutexLocker lock(&_mutex);
        _files.insert(real.isEmpty() ? QDir::cleanPath(path) : real);
    }
    void admitFolder(const QString &path)
    {
        const QString real = canonicalPath(path);
        QMutexLocker lock(&_mutex);
        _folders.insert(real.isEmpty() ? QDir::cleanPath(path) : real);
    }
    bool isAdmitted(const QString &path)
    {
        // The check works on the canonical path, so neither ".." nor a symbolic link can lead out
        // of an admitted folder. A missing file is never admitted.
        const QString real = canonicalPath(path);
        if (real.isEmpty())
            return false;
        // The error page needs no admission. Its place is worked out on each call, so a change of
        // the local data path takes effect at once.
        const QString errors = canonicalPath(Path::toLocalDataPath(QStringLiteral("Errors.htm")));
        if (!errors.isEmpty() && real == errors)
            return true;
        QMutexLocker lock(&_mutex);
        if (_files.contains(real))
            return true;
        for (const QString &folder : qAsConst(_folders)) {
            // The added slash keeps the match to whole folder names: with "/data/pages" admitted,
            // "/data/pages/a.htm" passes but "/data/pages2/a.htm" does not.
            if (real.startsWith(folder + QLatin1Char('/')))
                return true;
        }
        return false;
    }
    // The program's text for an own page, served until a reload asks for the file itself.
    void setGenerated(const QString &path, const QByteArray &page)
    {
        // Keyed by the canonical path, as requestStarted looks it up. A missing file would give an
        // empty key; setHtml avoids this by checking the admission first.
        QMutexLocker lock(&_mutex);
        _generated.insert(canonicalPath(path), page);
    }
    void dropGenerated(const QString &path)
    {
        QMutexLocker lock(&_mutex);
        _generated.remove(canonicalPath(path));
    }

    QString addMemoryPage(const QObject *browser, const QByteArray &page)
    {
        // A browser owns at most one memory page: its former page is removed before the new one
        // goes in, so repeated large pages do not pile up. For a browser without a page the lookup
        // gives an empty path and the removal does nothing.
        QMutexLocker lock(&_mutex);
        const QString path =
            QStringLiteral("/page/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        _memory.remove(_byBrowser.value(browser));
        _memory.insert(path, {browser, page});
        _byBrowser.insert(browser, path);
        return path;
    }
    void dropMemoryPages(const QObject *browser)
    {
        QMutexLocker lock(&_mutex);
        _memory.remove(_byBrowser.take(browser));
    }
    bool isMemoryPath(const QString &path)
    {
        QMutexLocker lock(&_mutex);
        // The prefix counts even when no such page is stored, so the address of a replaced page is
        // still judged by its owner in mayServe and does not fall through to the file check.
        return path.startsWith(QLatin1String("/page/")) || _memory.contains(path);
    }
    bool mayServe(const QString &path, const QObject *browser)
    {
        QMutexLocker lock(&_mutex);
        const auto it = _memory.constFind(path);
        return it != _memory.constEnd() && it->owner == browser;
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        // The launch-link schemes end here with a denial, as does any method other than GET.
        const QUrl url = job->requestUrl();
        if (url.scheme() != QLatin1String(WebBrowserCore::schemeName()) || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path = url.path(QUrl::FullyDecoded);
        QByteArray body;
        QByteArray type = "text/html";
        bool found = false;
        {
            // The lock is held only for the lookup. QMutex is not recursive and isAdmitted takes
            // the same lock, so calling it inside this block would deadlock.
            QMutexLocker lock(&_mutex);
            const auto memory = _memory.constFind(path);
            if (memory != _memory.constEnd()) {
                body = memory->page;
                found = true;
            }
        }
        // The generated text wins over the file on disk and goes out as text/html, the type set
        // above. Only a file read from disk gets its type from its suffix.
        if (!found && isAdmitted(path)) {
            const QString real = canonicalPath(path);
            {
                QMutexLocker lock(&_mutex);
                const auto generated = _generated.constFind(real);
                if (generated != _generated.constEnd()) {
                    body = *generated;
                    found = true;
                }
            }
            if (!found) {
                QFile file(real);
                if (!file.open(QIODevice::ReadOnly)) {
                    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                    return;
                }
                body = file.readAll();
                type = contentType(real);
                found = true;
            }
        }
        if (!found) {
            qWarning().noquote() << QStringLiteral("Web view: no page %1 among the program's pages").arg(url.toString());
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The job is the buffer's parent, so the data lives as long as the engine reads from it
        // and is freed with the job.
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }

private:
    struct MemoryPage
    {
        // Only compared with the asking browser, never dereferenced.
        const QObject *owner;
        QByteArray page;
    };
    // Guards all the containers below. Paths are made canonical before the lock is taken in the
    // admission methods, which keeps that file system access outside it.
    QMutex _mutex;
    QSet<QString> _files;
    QSet<QString> _folders;
    // Canonical path of an own page to the text shown in its place.
    QHash<QString, QByteArray> _generated;
    // Path of the form "/page/" plus a UUID to the page and its owner.
    QHash<QString, MemoryPage> _memory;
    // The way back from a browser to its entry in _memory; the two are always changed together
    // under one lock.
    QHash<const QObject *, QString> _byBrowser;
};

// Settings both profiles share.
void configureProfile(QWebEngineProfile *profile)
{
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    // The product token is added only if the agent lacks it, so a second pass over the same
    // profile would not double it.
    const QString token = productNameAndVersion();
    QString agent = profile->httpUserAgent();
    if (!token.isEmpty() && !agent.contains(token))
        profile->setHttpUserAgent(agent + QLatin1Char(' ') + token);

    // Handlers belong to a profile, so registering the schemes is not enough: a profile that skips
    // this step could not load the program's own pages.
    AppPages &pages = AppPages::instance();
    profile->installUrlSchemeHandler(WebBrowserCore::schemeName(), &pages);
    for (const QString &scheme : launchSchemes())
        profile->installUrlSchemeHandler(scheme.toLatin1(), &pages);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadItem *item) {
        qWarning().noquote() << QStringLiteral("Web view: download of %1 refused").arg(item->url().toString(QUrl::RemoveQuery));
        item->cancel();
    });
}

// The Browse page's profile keeps its HTTP cache in memory.
QWebEngineProfile *browseProfile()
{
    // The static's initializer runs once; configuring the profile on each call would connect the
    // download handler again and again.
    static QWebEngineProfile *profile = [] {
        QWebEngineProfile *p = QWebEngineProfile::defaultProfile();
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        configureProfile(p);
        return p;
    }();
    return profile;
}

// Scripts' browsers keep nothing at all.
QWebEngineProfile *scriptProfile()
{
    // A profile built without a storage name is off the record in Qt WebEngine. The application
    // owns it, and the QPointer turns null when it is deleted, so a stale pointer is not handed
    // out.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        configureProfile(profile);
    }
    return profile;
}

} // namespace

void WebBrowserCore::registerSchemes()
{
    // Chromium does not start as root with its sandbox on. The variable has to be set before the
    // engine starts, and a value already in the environment is kept.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QWebEngineUrlScheme scheme(schemeName());
    // Path syntax means an address without a host, so everything after the scheme is the absolute
    // file path or the memory page's path.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed
                    | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    for (const QString &name : launchSchemes()) {
        QWebEngineUrlScheme launch(name.toLatin1());
        launch.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(launch);
    }
}

void WebBrowserCore::admitLocalPage(const QString &absolutePath) { AppPages::instance().admitFile(absolutePath); }

void WebBrowserCore::admitLocalFolder(const QString &absolutePath) { AppPages::instance().admitFolder(absolutePath); }

bool WebBrowserCore::isAdmittedLocalPage(const QString &path) { return AppPages::instance().isAdmitted(path); }

// Returns an empty URL for a page that is not admitted, and callers test for that. The path is
// only cleaned here; the handler resolves links when the request arrives.
QUrl WebBrowserCore::localPageUrl(const QString &absolutePath)
{
    if (!isAdmittedLocalPage(absolutePath))
        return QUrl();
    QUrl url;
    url.setScheme(QLatin1String(schemeName()));
    url.setPath(QDir::cleanPath(absolutePath));
    return url;
}

// Web addresses and the application's schemes pass on their scheme alone, the two "about" pages
// only by their exact text. A file address or one of the program's scheme must also name an
// admitted page, and whatever is left is refused.
bool WebBrowserCore::isAcceptedOutsideUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    if (isApplicationUrlScheme(scheme))
        return true;
    const QString text = url.toString();
    if (text == QLatin1String("about:home") || text == QLatin1String("about:log"))
        return true;
    if (scheme == QLatin1String("file") || scheme == QLatin1String(schemeName()))
        return isAdmittedLocalPage(scheme == QLatin1String("file") ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
    return false;
}

QString WebBrowserCore::toScriptString(const QString &text)
{
    // A Qt 5 JSON document holds an array or an object, not a bare string, so the text is wrapped
    // in an array and the brackets are cut off. The text a"b becomes ["a\"b"], 8 characters, and
    // mid(1, 6) leaves "a\"b" with its quotes, ready to stand in a script.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    // Safe inside a script element too, and line separators end no statement.
    literal.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

WebBrowserCore::WebBrowserCore(QObject *parent) : QObject(parent) { setBrowserEmulation(); }

WebBrowserCore::~WebBrowserCore()
{
    // Pages are keyed by the browser's address. Left behind, this one's page would pass to a later
    // browser created at the same address.
    AppPages::instance().dropMemoryPages(this);
    if (_axWidget) {
        _axWidget->hide();
        _axWidget->deleteLater();
    }
}

// A memory page goes only to the browser that set it; any other path has to be an admitted page.
bool WebBrowserCore::mayRequestPage(const QUrl &url) const
{
    const QString path = url.path(QUrl::FullyDecoded);
    AppPages &pages = AppPages::instance();
    if (pages.isMemoryPath(path))
        return pages.mayServe(path, this);
    return pages.isAdmitted(path);
}

QWebEngineProfile *WebBrowserCore::profile() const { return _scriptMode ? scriptProfile() : browseProfile(); }

bool WebBrowserCore::createBrowser(QWidget *parent, const QRect &rect, bool showBorder, bool showScrollBars,
                                   bool unusedFlag, bool scriptMode)
{
    Q_UNUSED(unusedFlag)
    if (_axWidget) {
        // An existing view is only moved to the new parent and place; the border, scroll bar and
        // script mode arguments have no effect then. Qt hides a widget when its parent changes, so
        // the caller has to show it again.
        if (_axWidget->parentWidget() != parent)
            _axWidget->setParent(parent);
        if (!rect.isNull())
            _axWidget->setGeometry(rect);
        return true;
    }
    // Must be set before the page is made, since profile() picks the script or the Browse profile
    // by it and a page keeps its profile for life.
    _scriptMode = scriptMode;
    _axWidget = new AxWebBrowser(this, parent);
    _axWidget->setPage(new AxWebBrowser::DocHostUIHandler(profile(), _axWidget));
    connect(_axWidget.data(), &QWebEngineView::titleChanged, this, &WebBrowserCore::onTitleChange);
    if (!rect.isNull())
        _axWidget->setGeometry(rect);
    _axWidget->setFrameFlags(showBorder, showScrollBars);
    return true;
}

bool WebBrowserCore::createBrowser(QWidget *parent, bool showBorder, bool showScrollBars, bool unusedFlag,
                                   bool scriptMode)
{
    return createBrowser(parent, QRect(), showBorder, showScrollBars, unusedFlag, scriptMode);
}

QWidget *WebBrowserCore::browserWidget() const { return _axWidget.data(); }

QWebEngineView *WebBrowserCore::view() const { return _axWidget.data(); }

// Empty text gives a blank page. Text without a scheme is taken as a file name, so "index.htm"
// becomes a file address and not a web host.
QUrl WebBrowserCore::toBrowserUrl(const QString &text)
{
    if (text.isEmpty())
        return QUrl(QStringLiteral("about:blank"));
    QUrl url(text, QUrl::TolerantMode);
    if (url.scheme().isEmpty()) {
        // A bare path names a local file.
        url = QUrl::fromLocalFile(text);
    }
    return url;
}

void WebBrowserCore::navigate(const QString &url)
{
    if (!_axWidget)
        return;
    startNavigation(toBrowserUrl(url));
    // A script goes on only when the page has loaded or the time is up; the Browse page returns at
    // once.
    if (_scriptMode)
        waitWhileLoading(kLoadWaitMs);
}

void WebBrowserCore::startNavigation(const QUrl &url)
{
    // The loading flag goes up before the view starts. Set afterwards, it could overwrite the end
    // of a load that finished at once, and a waiting script would sit out the full time.
    _url = url;
    setLoading(true);
    QUrl target = url;
    // The program's own pages come through its scheme, which also serves the text generated
    // for them.
    if (url.isLocalFile()) {
        const QUrl own = localPageUrl(url.toLocalFile());
        if (!own.isEmpty())
            target = own;
    }
    // A script's browser has no history anybody sees.
    const int flags = _scriptMode ? AxWebBrowser::NavNoWriteToCache
                                  : AxWebBrowser::NavNoHistory | AxWebBrowser::NavNoWriteToCache;
    _axWidget->navigate(target, flags);
}

void WebBrowserCore::setHtml(const QString &baseUrl, const QString &html)
{
    if (!_axWidget)
        return;
    const QUrl base = toBrowserUrl(baseUrl);
    // The wait below runs an event loop in which this object and its view may be deleted. After it
    // only local variables are used, and the QPointer tells whether the view is still there.
    QPointer<AxWebBrowser> widget = _axWidget;
    const bool visible = widget->isVisible();
    widget->hide();
    const QByteArray page = html.toUtf8();
    const QString ownPath = base.isLocalFile() ? base.toLocalFile()
                            : base.scheme() == QLatin1String(schemeName()) ? base.path(QUrl::FullyDecoded)
                                                                            : QString();
    // An admitted page is loaded under its own address with the new text in place of the file.
    // startNavigation stores the file address in _url, so the caller's base is put back
    // afterwards.
    if (!ownPath.isEmpty() && isAdmittedLocalPage(ownPath)) {
        AppPages::instance().setGenerated(ownPath, page);
        startNavigation(QUrl::fromLocalFile(ownPath));
        _url = base;
    } else if (page.size() < kDataUrlLimit) {
        _url = base;
        setLoading(true);
        widget->setHtml(html, base);
    } else {
        // The page keeps its own base address for the files it names.
        const QByteArray baseTag =
            QStringLiteral("<base href=\"%1\">").arg(base.toString().toHtmlEscaped()).toUtf8();
        QByteArray served = page;
        // The base tag goes behind a leading doctype, because anything in front of it would switch
        // the page to quirks mode. In "<!DOCTYPE html><html>" the first ">" is at index 14, so the
        // tag is inserted at 15; without a doctype it goes to the very start.
        int at = 0;
        if (page.left(64).trimmed().toLower().startsWith("<!doctype"))
            at = page.indexOf('>') + 1;
        served.insert(at, baseTag);
        const QString path = AppPages::instance().addMemoryPage(this, served);
        // _url names the base and not the memory address, so an error reported without an address
        // falls back on one the caller knows.
        _url = base;
        setLoading(true);
        QUrl memory;
        memory.setScheme(QLatin1String(schemeName()));
        memory.setPath(path);
        widget->navigate(memory, AxWebBrowser::NavNoWriteToCache);
    }
    waitWhileLoading(kLoadWaitMs);
    if (widget && visible)
        widget->show();
}

bool WebBrowserCore::setPageContents(const QString &html) { return _axWidget && _axWidget->setPageContents(html); }

void WebBrowserCore::runJavaScript(const QString &script)
{
    if (_axWidget)
        _axWidget->runJavaScript(script);
}

void WebBrowserCore::appendScript(const QString &script)
{
    if (_axWidget)
        _axWidget->appendScript(script);
}

void WebBrowserCore::goBack()
{
    if (!_axWidget || !_canGoBack)
        return;
    _axWidget->goBack();
    setLoading(true);
}

void WebBrowserCore::goForward()
{
    if (!_axWidget || !_canGoForward)
        return;
    _axWidget->goForward();
    setLoading(true);
}

void WebBrowserCore::reload()
{
    if (!_axWidget)
        return;
    // A reload of an own page shows the file itself, not the text generated for it.
    const QUrl current = _axWidget->url();
    // Dropped before the refresh, as the handler would otherwise answer the new request with the
    // generated text again.
    if (current.scheme() == QLatin1String(schemeName()))
        AppPages::instance().dropGenerated(current.path(QUrl::FullyDecoded));
    _axWidget->refresh();
    setLoading(true);
}

void WebBrowserCore::stopLoading()
{
    if (_axWidget)
        _axWidget->stop();
    // Also ends a waitWhileLoading in progress, which listens for this change.
    setLoading(false);
}

bool WebBrowserCore::isBusy() const { return _axWidget && _axWidget->isBusy(); }

void WebBrowserCore::setLoading(bool loading)
{
    // Signals real changes only, so two loads started in a row emit loadingChanged once.
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged(loading);
}

// Keeps events running while it waits, so slots, timers and user input are handled in between and
// may call back into this object.
void WebBrowserCore::waitWhileLoading(int ms)
{
    QPointer<WebBrowserCore> self(this);
    QElapsedTimer clock;
    clock.start();
    // self is tested first, because _loading may be read only while the object exists.
    while (self && _loading && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer slice;
        slice.setSingleShot(true);
        connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &WebBrowserCore::loadingChanged, &loop, &QEventLoop::quit);
        // Slices of at most 100 ms let the loop end even if this object is deleted, when its
        // signal can no longer come. With 10000 ms allowed and 9950 gone, the last slice is 50 ms;
        // the lower bound of 1 keeps the value positive.
        slice.start(int(qMin<qint64>(100, qMax<qint64>(1, ms - clock.elapsed()))));
        loop.exec();
    }
}

void WebBrowserCore::forwardKeyEvent(const QKeyEvent *event)
{
    if (!_scriptMode || !event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return;
    // A copy is needed because the queue takes ownership of a posted event and deletes it. It
    // keeps the key, scan code and virtual key, but drops modifiers, text and auto-repeat.
    auto *copy = new QKeyEvent(event->type(), event->key(), Qt::NoModifier, event->nativeScanCode(),
                               event->nativeVirtualKey(), 0, QString(), false, 1);
    copy->setTimestamp(ulong(quint32(currentEventTime())));
    // Posted to the application object and not to the view, so the page does not get the key a
    // second time.
    QCoreApplication::postEvent(QCoreApplication::instance(), copy);
}

// Returns whether the view may go on. Launch links never load in it: the Browse page hands them to
// the desktop, a script's browser drops them, and the loading flag stays as it was.
bool WebBrowserCore::onBeforeNavigate2(const QUrl &url, bool isMainFrame)
{
    Q_UNUSED(isMainFrame)
    if (url.scheme().startsWith(QLatin1String("zentrel"))) {
        if (!_scriptMode)
            QDesktopServices::openUrl(url);
        return false;
    }
    setLoading(true);
    return true;
}

// A page asking for a new window gets its target loaded in this same view. For a launch link the
// result of onBeforeNavigate2 is not needed, since nothing is loaded either way.
void WebBrowserCore::onNewWindow3(const QUrl &url)
{
    if (!_axWidget || !url.isValid())
        return;
    if (url.scheme().startsWith(QLatin1String("zentrel"))) {
        onBeforeNavigate2(url, true);
        return;
    }
    _axWidget->navigate(url, AxWebBrowser::NavNoWriteToCache);
}

void WebBrowserCore::onNavigateComplete(const QUrl &address)
{
    const QString scheme = address.scheme();
    const bool local = scheme == QLatin1String("file") || scheme == QLatin1String(schemeName());
    // Local addresses stay fully encoded, so that a receiver can turn them back into the exact
    // path; others are given in readable form. A blank in a file name is reported as %20, in a web
    // address as a blank.
    emit navigateComplete(local ? address.toString(QUrl::FullyEncoded) : address.toString());
}

void WebBrowserCore::onNavigateError(const QUrl &url)
{
    // The engine gives no status code: the text stays empty, as for an HTTP status.
    handleError(url.isEmpty() ? _url.toString() : url.toString(), QString());
}

void WebBrowserCore::onTitleChange(const QString &title) { emit titleChanged(title); }

// Command 1 is forward and 2 is back; other commands are ignored. The field is set before the
// signal goes out, so a slot that calls goForward or goBack already sees the new state.
void WebBrowserCore::onCommandStateChange(int command, bool enable)
{
    if (command == 1) {
        _canGoForward = enable;
        emit canGoForwardChanged(enable);
    } else if (command == 2) {
        _canGoBack = enable;
        emit canGoBackChanged(enable);
    }
}

// Clears the flag that navigate and setHtml wait on.
void WebBrowserCore::onDocumentComplete() { setLoading(false); }

void WebBrowserCore::handleError(const QString &url, const QString &message)
{
    Q_UNUSED(url)
    Q_UNUSED(message)
}

} // namespace zentrel
