// The hosted browser control: a QtWebEngine view that carries out the page operations of the
// browser core (navigation, busy state, page contents, scripts in the page) under the program's
// page policy: no windows of its own, permissions denied, remote pages kept away from local
// files and the program's own pages, key presses handed to the core.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace zentrel {

class WebBrowserCore;

class AxWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    // Options of navigate.
    enum NavigateFlag {
        NavNoHistory = 0x2,       // the page replaces the current history entry where it can
        NavNoWriteToCache = 0x8,  // nothing reaches a disk cache (the profiles keep none)
    };

    // The page policy of the control: what the hosted page may do.
    class DocHostUIHandler;

    AxWebBrowser(WebBrowserCore *core, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AxWebBrowser() override;

    // The border is a one-pixel frame around the page; the scroll bars are the page's own.
    bool setFrameFlags(bool showBorder, bool showScrollBars);
    bool showsBorder() const { return _showBorder; }
    bool showsScrollBars() const { return _showScrollBars; }

    void navigate(const QUrl &url, int flags);
    void goBack();
    void goForward();
    void refresh();
    void stop();
    // A load is under way.
    bool isBusy() const { return _busy; }
    // A page has completed and not failed since.
    bool hasDocument() const { return _hasDocument; }
    QString lastUrl() const { return _lastUrl; }

    // Replace the document's contents; false without a document. A refusal is reported to the
    // core and still answers true.
    bool setPageContents(const QString &html);
    void runJavaScript(const QString &script);
    // A script element with the text, at the end of the body.
    void appendScript(const QString &script);

    // The short-lived page of a window the page at `opener` asked for hands its address here:
    // it replaces the current page.
    void handOverNewWindow(const QUrl &opener, const QUrl &url);

    // Where a remote page's request may not go: local files, the program's own scheme and
    // its resources.
    static bool isLocalScheme(const QString &scheme);
    static bool isRemoteScheme(const QString &scheme);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class DocHostUIHandler;
    // Runs the script and waits for its value, at most 10 s; invalid when it gave none.
    QVariant evaluate(const QString &script, bool *answered = nullptr);
    void watchFocusProxy();
    void onLoadFinished(bool ok);
    void emitHistoryState();

    bool _showBorder = false;
    bool _showScrollBars = true;
    WebBrowserCore *_core = nullptr;  // not owned
    QString _lastUrl;
    bool _busy = false;
    bool _hasDocument = false;
    // Refused navigations still end in a failed load: those failures are not errors.
    int _refusedLoads = 0;
    // The address the program had the page replace itself with.
    QUrl _replaceTarget;
    QPointer<QObject> _watchedProxy;
};

class AxWebBrowser::DocHostUIHandler : public QWebEnginePage
{
    Q_OBJECT
public:
    DocHostUIHandler(QWebEngineProfile *profile, AxWebBrowser *owner);
    ~DocHostUIHandler() override;

    // Whether a page-started request from the page at `from` may reach `target`.
    static bool mayReach(const QUrl &from, const QUrl &target);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    AxWebBrowser *_owner;  // not owned
    class RequestPolicy;
    RequestPolicy *_policy;
};

} // namespace zentrel
