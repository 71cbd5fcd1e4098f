/*
 * Drives one web view and reports its load state. Navigation and small pages go straight to the
 * view; a large page is stored in MemoryPages and loaded through the ztapp scheme, whose handler
 * answers the engine's request from that store. registerSchemes() has to run first, because Qt
 * takes custom schemes only before the application starts. createBrowser() must come before
 * navigate() or setHtml(), which do nothing without a view.
 */
#include "qt/WebBrowserCore.h"

#include <QBuffer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

namespace zentrel {

namespace {

// setHtml puts the page into a data address, which Chromium refuses past 2 MB.
constexpr int kDataUrlLimit = 2 * 1024 * 1024;

// Pages kept in memory for the ztapp scheme, by path; each is served to its browser until the
// browser shows another page or goes.
class MemoryPages : public QWebEngineUrlSchemeHandler
{
public:
    QString add(const QObject *browser, const QByteArray &page)
    {
        QMutexLocker lock(&_mutex);
        // A new number for each page gives it its own address: the first is /page/1. The browser's
        // former page is removed in the same locked step, so a browser holds at most one; for its
        // first page the old path is empty and nothing is removed.
        const QString path = QStringLiteral("/page/%1").arg(++_next);
        _pages.insert(path, page);
        const QString old = _byBrowser.value(browser);
        _pages.remove(old);
        _byBrowser.insert(browser, path);
        return path;
    }
    void drop(const QObject *browser)
    {
        QMutexLocker lock(&_mutex);
        // For a browser that stored no page, take() yields an empty path and the removal has no
        // effect.
        _pages.remove(_byBrowser.take(browser));
    }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        QByteArray page;
        {
            QMutexLocker lock(&_mutex);
            auto it = _pages.constFind(job->requestUrl().path());
            if (it == _pages.constEnd()) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            // The copy shares its data with the stored page and keeps it alive, so the reply still
            // works if the page is dropped meanwhile.
            page = *it;
        }
        // The job owns the buffer, which must last until the engine has read the reply and goes
        // with the job.
        auto *buffer = new QBuffer(job);
        buffer->setData(page);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
    }

private:
    QMutex _mutex;
    QHash<QString, QByteArray> _pages;
    QHash<const QObject *, QString> _byBrowser;
    int _next = 0;
};

MemoryPages *memoryPages()
{
    // The handler is installed once, on the first call, in the default profile, which is the one a
    // view made without its own profile uses.
    static MemoryPages *pages = [] {
        auto *handler = new MemoryPages;
        handler->setParent(QWebEngineProfile::defaultProfile());
        QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(WebBrowserCore::schemeName(), handler);
        return handler;
    }();
    return pages;
}

QString htmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

} // namespace

void WebBrowserCore::registerSchemes()
{
    // A value already set in the environment is left as it is.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QWebEngineUrlScheme scheme(schemeName());
    // Path syntax means an address without a host: ztapp:/page/1 has the path /page/1, exactly the
    // key that requestStarted looks up.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed
                    | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WebBrowserCore::WebBrowserCore(QObject *parent) : QObject(parent) {}

WebBrowserCore::~WebBrowserCore()
{
    if (_view) {
        memoryPages()->drop(this);
        _view->hide();
        _view->deleteLater();
    }
}

bool WebBrowserCore::createBrowser(QWidget *parent, const QRect &rect, bool showBorder, bool showScrollBars,
                                   bool unusedFlag, bool scriptMode)
{
    Q_UNUSED(unusedFlag)
    _scriptMode = scriptMode;
    // The view belongs to its parent widget. If that widget destroyed it, the pointer is null and
    // a new view is made and connected here.
    if (!_view) {
        _view = new QWebEngineView(parent);
        connect(_view.data(), &QWebEngineView::loadStarted, this, [this] { setLoading(true); });
        connect(_view.data(), &QWebEngineView::loadFinished, this, [this](bool ok) {
            // The load state changes before the result is reported, so listeners of
            // navigateComplete see a finished load. Slots of loadingChanged run inside this call
            // and may destroy the view, hence the test that follows.
            setLoading(false);
            if (!_view)
                return;
            // Success reports the address the view ended at, which a redirect may have changed;
            // failure reports the one requested.
            if (ok)
                emit navigateComplete(_view->url().toString());
            else
                handleError(_url.toString(), QStringLiteral("Navigation failed"));
        });
        connect(_view.data(), &QWebEngineView::titleChanged, this, &WebBrowserCore::titleChanged);
    } else if (_view->parentWidget() != parent) {
        // Qt hides a widget when its parent changes, so showing the view again is up to the
        // caller.
        _view->setParent(parent);
    }
    _view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, showScrollBars);
    _view->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    _view->setStyleSheet(showBorder ? QStringLiteral("QWebEngineView { border: 1px solid gray; }") : QString());
    if (!rect.isNull())
        _view->setGeometry(rect);
    return true;
}

bool WebBrowserCore::createBrowser(QWidget *parent, bool showBorder, bool showScrollBars, bool unusedFlag,
                                   bool scriptMode)
{
    return createBrowser(parent, QRect(), showBorder, showScrollBars, unusedFlag, scriptMode);
}

QWidget *WebBrowserCore::browserWidget() const { return _view.data(); }

void WebBrowserCore::navigate(const QString &url)
{
    if (!_view)
        return;
    _url = QUrl::fromUserInput(url);
    // Set here so that isLoading() is true as soon as this returns; the later loadStarted then
    // finds no change and emits nothing.
    setLoading(true);
    _view->load(_url);
}

void WebBrowserCore::setHtml(const QString &baseUrl, const QString &html)
{
    if (!_view)
        return;
    _url = QUrl(baseUrl);
    const QByteArray page = html.toUtf8();
    setLoading(true);
    if (page.size() < kDataUrlLimit) {
        _view->setHtml(html, _url);
        return;
    }
    // The page keeps its own base address for the files it names.
    const QByteArray base = QStringLiteral("<base href=\"%1\">").arg(htmlEscaped(_url.toString())).toUtf8();
    QByteArray served = page;
    int at = 0;
    // A base tag ahead of the doctype would put the page into quirks mode, so it goes right after
    // it: in "<!doctype html>" the bracket is at 14 and the tag goes in at 15. Without a doctype,
    // or without a closing bracket (-1 + 1), it goes in at 0.
    if (page.left(64).trimmed().toLower().startsWith("<!doctype"))
        at = page.indexOf('>') + 1;
    served.insert(at, base);
    const QString path = memoryPages()->add(this, served);
    _view->load(QUrl(QStringLiteral("%1:%2").arg(QLatin1String(schemeName()), path)));
}

void WebBrowserCore::setLoading(bool loading)
{
    // Listeners hear changes only, not repeated states.
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged(loading);
}

void WebBrowserCore::handleError(const QString &url, const QString &message)
{
    Q_UNUSED(url)
    Q_UNUSED(message)
}

} // namespace zentrel
