/*
 * Hosts a web page in a widget and connects it to a WebBrowserCore, which is asked about
 * navigations and told of results, history state and keys. Addresses are checked at three points:
 * when a page navigates, when it requests a resource and when it opens a window. A refused
 * main-frame navigation is counted, so that the failed load that follows is not taken for the loss
 * of the document. Script calls block in a nested event loop until the page answers or time runs
 * out, so other events, even destruction of the view, can happen during them.
 */
#include "net/AxWebBrowser.h"

#include "net/WebBrowserCore.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

namespace zentrel {

namespace {

// Both in milliseconds: the limit for one script answer, and how long evaluate sleeps between
// looks at it.
constexpr int kScriptWaitMs = 10000;
constexpr int kWaitSliceMs = 100;

// A window the page asked for: it hands its first address to the control and goes.
class NewWindowPage : public QWebEnginePage
{
public:
    NewWindowPage(QWebEngineProfile *profile, AxWebBrowser *owner, const QUrl &opener)
        : QWebEnginePage(profile, owner), _owner(owner), _opener(opener)
    {
    }

protected:
    // Every request is refused, so nothing loads in this page; the first main-frame address is
    // passed on and later ones are dropped.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type)
        if (!isMainFrame || _handed)
            return false;
        _handed = true;
        // Copied into locals so that the lambda does not need this page, which may be deleted
        // before the timer fires.
        QPointer<AxWebBrowser> owner = _owner;
        const QUrl opener = _opener;
        // Not inside the engine's own call.
        QTimer::singleShot(0, owner, [owner, opener, url] {
            if (owner)
                owner->handOverNewWindow(opener, url);
        });
        // The engine is still inside a call on this page, so deletion has to wait for the event
        // loop.
        deleteLater();
        return false;
    }

private:
    QPointer<AxWebBrowser> _owner;
    QUrl _opener;
    bool _handed = false;
};

} // namespace

// Requests of the page before they leave: a remote page gets nothing local, and the program's
// scheme serves each browser only what it may see.
class AxWebBrowser::DocHostUIHandler::RequestPolicy : public QWebEngineUrlRequestInterceptor
{
public:
    RequestPolicy(AxWebBrowser *owner, QObject *parent) : QWebEngineUrlRequestInterceptor(parent), _owner(owner) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl target = info.requestUrl();
        // Requests for other schemes, https for instance, pass without further checks.
        if (!AxWebBrowser::isLocalScheme(target.scheme()))
            return;
        // The initiator is the origin that caused the request; without one, the address of the
        // page in the main frame is used.
        const QUrl from = info.initiator().isValid() && !info.initiator().isEmpty() ? info.initiator() : info.firstPartyUrl();
        bool refused = AxWebBrowser::isRemoteScheme(from.scheme());
        // The program's scheme needs the core's consent even from a page that is not remote, and
        // without an owner or core it is refused. File and qrc targets depend on the requesting
        // page alone.
        if (!refused && target.scheme() == QLatin1String(WebBrowserCore::schemeName()))
            refused = !_owner || !_owner->_core || !_owner->_core->mayRequestPage(target);
        if (refused) {
            qWarning().noquote() << QStringLiteral("Web view: request for %1 from %2 refused").arg(target.toString(), from.toString());
            info.block(true);
        }
    }

private:
    QPointer<AxWebBrowser> _owner;
};

bool AxWebBrowser::isLocalScheme(const QString &scheme)
{
    return scheme == QLatin1String("file") || scheme == QLatin1String(WebBrowserCore::schemeName())
           || scheme == QLatin1String("qrc");
}

// Not the complement of isLocalScheme: a scheme such as about or data is in neither set.
bool AxWebBrowser::isRemoteScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

AxWebBrowser::AxWebBrowser(WebBrowserCore *core, QWidget *parent, Qt::WindowFlags flags)
    : QWebEngineView(parent), _core(core)
{
    if (flags)
        setWindowFlags(flags);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::transparent);
    setPalette(palette);
    // setPalette turns this attribute on, so it can only be cleared afterwards.
    setAttribute(Qt::WA_SetPalette, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Setting WA_TranslucentBackground also sets WA_NoSystemBackground, so this line must stay
    // below it to have an effect.
    setAttribute(Qt::WA_NoSystemBackground, false);
    // Key presses in the page reach the run only through the core's copies.
    setProperty("ztKeysForwarded", true);
    connect(this, &QWebEngineView::loadStarted, this, [this] { _busy = true; });
    connect(this, &QWebEngineView::loadFinished, this, &AxWebBrowser::onLoadFinished);
    // A move to a fragment of the same page changes the history too, so the state is not left to
    // loadFinished alone.
    connect(this, &QWebEngineView::urlChanged, this, [this] { emitHistoryState(); });
}

AxWebBrowser::~AxWebBrowser() = default;

bool AxWebBrowser::setFrameFlags(bool showBorder, bool showScrollBars)
{
    _showBorder = showBorder;
    _showScrollBars = showScrollBars;
    // The one-pixel margin keeps the page off the outline that paintEvent draws.
    setContentsMargins(showBorder ? QMargins(1, 1, 1, 1) : QMargins());
    if (page())
        page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, showScrollBars);
    update();
    return true;
}

void AxWebBrowser::navigate(const QUrl &url, int flags)
{
    // Kept as requested; setPageContents names it when it reports an error.
    _lastUrl = url.toString();
    const QUrl current = this->url();
    // No history: the page replaces itself where it may (its own kind of address, not a
    // mere change of fragment), else the engine adds the entry as a load would.
    const bool replace = (flags & NavNoHistory) && _hasDocument && !_busy && !current.isEmpty()
                         && current.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment)
                         && (isRemoteScheme(url.scheme())
                             || (isLocalScheme(current.scheme()) && isLocalScheme(url.scheme())));
    // Going from a.html#1 to a.html#2 takes the plain load, because the two are equal without
    // their fragments. So does going from a remote page to a local address, which a page's own
    // script may not do.
    if (!replace) {
        load(url);
        return;
    }
    // The engine reports the replacement as the page's own redirect.
    _replaceTarget = url;
    // The answer may arrive after the view is gone, hence the guarded pointer. The script ends in
    // true, so a result that is not true means the replacement threw, and the ordinary load takes
    // over.
    QPointer<AxWebBrowser> self(this);
    page()->runJavaScript(QStringLiteral("location.replace(%1); true").arg(WebBrowserCore::toScriptString(url.toString(QUrl::FullyEncoded))),
                          [self, url](const QVariant &result) {
                              if (self && !result.toBool())
                                  self->load(url);
                          });
}

void AxWebBrowser::handOverNewWindow(const QUrl &opener, const QUrl &url)
{
    // The opener's address was taken when the window was requested, so the check holds even if the
    // control has moved to another page since.
    if (!DocHostUIHandler::mayReach(opener, url)) {
        qWarning().noquote() << QStringLiteral("Web view: new window for %1 refused").arg(url.toString());
        return;
    }
    if (_core)
        _core->onNewWindow3(url);
}

// History moves and reloads reach acceptNavigationRequest with types of their own, so the rule for
// local addresses does not apply to them, but the core is still asked.
void AxWebBrowser::goBack() { triggerPageAction(QWebEnginePage::Back); }

void AxWebBrowser::goForward() { triggerPageAction(QWebEnginePage::Forward); }

void AxWebBrowser::refresh() { triggerPageAction(QWebEnginePage::Reload); }

void AxWebBrowser::stop() { triggerPageAction(QWebEnginePage::Stop); }

// Makes the engine's asynchronous call look synchronous. The caller must expect slots, timers and
// input handlers to run before it returns; answered tells a real empty result from a timeout or a
// missing page.
QVariant AxWebBrowser::evaluate(const QString &script, bool *answered)
{
    struct Answer
    {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback, which may still fire after this function has timed out and
    // returned.
    auto answer = std::make_shared<Answer>();
    if (answered)
        *answered = false;
    if (!page())
        return QVariant();
    page()->runJavaScript(script, [answer](const QVariant &value) {
        answer->done = true;
        answer->value = value;
    });
    QPointer<AxWebBrowser> self(this);
    QElapsedTimer clock;
    clock.start();
    // The answer does not end a running slice, so it is noticed up to about 100 ms late. The limit
    // is also tested only between slices: one begun at 9950 ms runs to about 10050. The self test
    // stops the wait if an event handler deletes the view.
    while (!answer->done && self && clock.elapsed() < kScriptWaitMs) {
        QEventLoop loop;
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (answered)
        *answered = answer->done;
    return answer->value;
}

bool AxWebBrowser::setPageContents(const QString &html)
{
    if (!_hasDocument)
        return false;
    // The script has three outcomes: true when the contents were set, false when there is no root
    // element, and the error text when the assignment throws.
    const QString script = QStringLiteral(
                               "(function(){var root=document.documentElement;if(!root)return false;"
                               "try{root.innerHTML=%1;}catch(e){return String(e);}return true;})()")
                               .arg(WebBrowserCore::toScriptString(html));
    bool answered = false;
    const QVariant result = evaluate(script, &answered);
    if (!answered || (result.type() == QVariant::Bool && !result.toBool()))
        return false;
    // An error text goes to the core, and the call still counts as done; only a missing answer or
    // missing root makes it return false.
    if (result.type() != QVariant::Bool && _core)
        _core->handleError(_lastUrl, QStringLiteral("Failed to set page contents: %1").arg(result.toString()));
    return true;
}

// The result is dropped, but the call still waits for the script like any other evaluation.
void AxWebBrowser::runJavaScript(const QString &script)
{
    if (_hasDocument)
        evaluate(script);
}

// Markup assigned through innerHTML does not run the script elements in it, whereas an element
// created and appended like this does run.
void AxWebBrowser::appendScript(const QString &script)
{
    if (!_hasDocument)
        return;
    evaluate(QStringLiteral("(function(){var body=document.body;if(!body)return false;"
                            "var element=document.createElement('script');element.text=%1;"
                            "body.appendChild(element);return true;})()")
                 .arg(WebBrowserCore::toScriptString(script)));
}

void AxWebBrowser::onLoadFinished(bool ok)
{
    _busy = false;
    // This failure belongs to a navigation that acceptNavigationRequest turned down. The earlier
    // document is still showing, so _hasDocument is left alone and no error is reported, but the
    // core still hears that loading is over.
    if (!ok && _refusedLoads > 0) {
        --_refusedLoads;
        emitHistoryState();
        if (_core)
            _core->onDocumentComplete();
        return;
    }
    // After a real failure, setPageContents, runJavaScript and appendScript do nothing until a
    // load succeeds.
    _hasDocument = ok;
    if (_core) {
        // On failure url() may still name the previous page, so the requested address is reported
        // instead.
        if (ok)
            _core->onNavigateComplete(url());
        else
            _core->onNavigateError(page() ? page()->requestedUrl() : url());
    }
    emitHistoryState();
    if (_core)
        _core->onDocumentComplete();
}

void AxWebBrowser::emitHistoryState()
{
    if (!_core || !page())
        return;
    // The core receives 1 with the forward state and 2 with the back state.
    _core->onCommandStateChange(1, history()->canGoForward());
    _core->onCommandStateChange(2, history()->canGoBack());
}

bool AxWebBrowser::event(QEvent *event)
{
    // The base class goes first, so that any change it makes to the focus proxy is already in
    // place when watchFocusProxy looks.
    const bool result = QWebEngineView::event(event);
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        watchFocusProxy();
        break;
    default:
        break;
    }
    return result;
}

// Keyboard input goes to an inner widget of the engine, which can be replaced during the view's
// life. The filter therefore moves from the old widget to the new one, and repeated calls with the
// same widget do nothing.
void AxWebBrowser::watchFocusProxy()
{
    QWidget *proxy = focusProxy();
    if (!proxy || proxy == _watchedProxy)
        return;
    if (_watchedProxy)
        _watchedProxy->removeEventFilter(this);
    _watchedProxy = proxy;
    proxy->setProperty("ztKeysForwarded", true);
    proxy->installEventFilter(this);
}

bool AxWebBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedProxy && _core
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        _core->forwardKeyEvent(static_cast<QKeyEvent *>(event));
    // The page still gets the key.
    return QWebEngineView::eventFilter(watched, event);
}

void AxWebBrowser::paintEvent(QPaintEvent *event)
{
    QWebEngineView::paintEvent(event);
    if (!_showBorder)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height. In a 100 by 50
    // widget the 99 by 49 rectangle covers columns 0 to 99 and rows 0 to 49, so the right and
    // bottom edges are not clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AxWebBrowser::DocHostUIHandler::DocHostUIHandler(QWebEngineProfile *profile, AxWebBrowser *owner)
    : QWebEnginePage(profile, owner), _owner(owner), _policy(new RequestPolicy(owner, this))
{
    // The policy is a child of this page and acts on its requests only, not on the whole profile.
    setUrlRequestInterceptor(_policy);
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, owner ? owner->showsScrollBars() : true);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                qWarning().noquote() << QStringLiteral("Web view: %1 asked for device access (feature %2), denied")
                                            .arg(origin.toString(), QString::number(int(feature)));
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    // This and the two requests below are turned down at once, without asking the user or the
    // core.
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

// Child objects are deleted only after this body, so the policy is detached first and the engine
// is not left with a pointer to it.
AxWebBrowser::DocHostUIHandler::~DocHostUIHandler() { setUrlRequestInterceptor(nullptr); }

// Only the step from remote to local is barred; a local page may go to remote and other local
// addresses.
bool AxWebBrowser::DocHostUIHandler::mayReach(const QUrl &from, const QUrl &target)
{
    return !(isRemoteScheme(from.scheme()) && isLocalScheme(target.scheme()));
}

bool AxWebBrowser::DocHostUIHandler::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // A page that sends itself, a link, a form or a redirect to a local address is refused;
    // the program's own navigations, history and reloads are not the page's doing.
    const bool pageStarted = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted
                             || type == NavigationTypeOther || type == NavigationTypeRedirect;
    bool accepted = true;
    // The mark set by navigate is good for one match and is then cleared, so a later attempt by
    // the page to reach the same address gets the ordinary check.
    const bool programStarted = _owner && !_owner->_replaceTarget.isEmpty() && url == _owner->_replaceTarget;
    if (programStarted)
        _owner->_replaceTarget.clear();
    // A redirect to a local address is refused whatever page is showing, while a link, form or
    // script is judged by the current page. What passes here still needs the core's consent,
    // including the program's own replacement.
    if (!programStarted && pageStarted && isLocalScheme(url.scheme())
        && (type == NavigationTypeRedirect || !mayReach(this->url(), url))) {
        qWarning().noquote() << QStringLiteral("Web view: navigation to %1 from %2 refused").arg(url.toString(), this->url().toString());
        accepted = false;
    } else if (_owner && _owner->_core) {
        accepted = _owner->_core->onBeforeNavigate2(url, isMainFrame);
    }
    // onLoadFinished takes one off this count for each failed load. Subframes are left out because
    // their refusal does not fail the main load.
    if (!accepted && isMainFrame && _owner)
        ++_owner->_refusedLoads;
    return accepted;
}

QWebEnginePage *AxWebBrowser::DocHostUIHandler::createWindow(WebWindowType type)
{
    Q_UNUSED(type)
    if (!_owner || !_owner->_core)
        return nullptr;
    // Shares this page's profile and is owned by the control until it deletes itself. The current
    // address goes along as the opener for the later check.
    return new NewWindowPage(profile(), _owner, url());
}

void AxWebBrowser::DocHostUIHandler::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                              const QString &message, int lineNumber,
                                                              const QString &sourceID)
{
    Q_UNUSED(level)
    qDebug().noquote() << QStringLiteral("AxWebBrowser::javaScriptConsoleMessage(") + sourceID + QLatin1Char(':')
                              + QString::number(lineNumber) + QStringLiteral(") ") + message;
}

} // namespace zentrel
