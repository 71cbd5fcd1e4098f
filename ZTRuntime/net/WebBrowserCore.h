// The embedded browser: one hosted browser control (AxWebBrowser) created in (or moved into) a
// parent widget, with navigation, HTML text, history, scripts in the page and the load state.
// In script mode (html stimuli and pages) navigations wait for the page, key presses go to the
// run's input handling and launch links are dropped; on the Browse page launch links go to the
// desktop (the player's handler) and navigations return at once.
#pragma once

#include "net/AxWebBrowser.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

class QKeyEvent;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace zentrel {

class WebBrowserCore : public QObject
{
    Q_OBJECT
public:
    // The program's URL scheme: its own pages under their absolute paths, and script pages too
    // large for a data address, from memory.
    static const char *schemeName() { return "ztapp"; }
    // Before the application object exists: registers the schemes (and, for root, turns off
    // the engine's sandbox, which refuses to run as root).
    static void registerSchemes();

    // The program's own pages, served read-only through the scheme: one file, or every file
    // below a folder (the home-page folder copy). Paths are absolute; links are resolved.
    static void admitLocalPage(const QString &absolutePath);
    static void admitLocalFolder(const QString &absolutePath);
    // An admitted page, or Errors.htm in the program's temporary folder.
    static bool isAdmittedLocalPage(const QString &path);
    // The scheme's address of an admitted page; empty for any other path.
    static QUrl localPageUrl(const QString &absolutePath);
    // An address from outside the window: http(s), a launch link, or one of the program's own
    // pages ("about:home", "about:log", or an admitted page by file or scheme address).
    static bool isAcceptedOutsideUrl(const QUrl &url);
    // The text as a JavaScript string literal (JSON, with "<" escaped): never spliced raw.
    static QString toScriptString(const QString &text);
    // There is no emulation value to write; kept for the construction's order.
    static bool setBrowserEmulation() { return true; }

    explicit WebBrowserCore(QObject *parent = nullptr);
    ~WebBrowserCore() override;

    // Creates the control in the parent at the rectangle (a null rectangle sets no geometry), or
    // moves an existing one there, keeping its mode. unusedFlag has no effect.
    bool createBrowser(QWidget *parent, const QRect &rect, bool showBorder, bool showScrollBars, bool unusedFlag,
                       bool scriptMode);
    bool createBrowser(QWidget *parent, bool showBorder, bool showScrollBars, bool unusedFlag, bool scriptMode);
    QWidget *browserWidget() const;
    QWebEngineView *view() const;
    AxWebBrowser *control() const { return _axWidget.data(); }
    bool scriptMode() const { return _scriptMode; }

    // An empty text is "about:blank", a text without a scheme a local file. Script mode waits
    // for the page (at most 10 s); the Browse page returns at once.
    void navigate(const QString &url);
    // The HTML text as the page under the base address; waits in both modes. A base that is one
    // of the program's own pages, or a text over 2 MB, is served through the scheme.
    void setHtml(const QString &baseUrl, const QString &html);
    bool setPageContents(const QString &html);
    void runJavaScript(const QString &script);
    void appendScript(const QString &script);

    bool canGoBack() const { return _canGoBack; }
    bool canGoForward() const { return _canGoForward; }
    bool isBusy() const;
    bool isLoading() const { return _loading; }
    void setLoading(bool loading);
    void waitWhileLoading(int ms);
    // The address of the last navigation started through this object.
    QUrl url() const { return _url; }

    // Called by the control for each key press and release in the page: in script mode a copy
    // goes to the application, where the run's input handling reads it.
    void forwardKeyEvent(const QKeyEvent *event);

public slots:
    void goBack();
    void goForward();
    void reload();
    void stopLoading();

signals:
    void navigateComplete(const QString &address);
    void titleChanged(const QString &title);
    void loadingChanged(bool newValue);
    void canGoBackChanged(bool newValue);
    void canGoForwardChanged(bool newValue);

protected:
    // Failed navigations and contents that cannot be set.
    virtual void handleError(const QString &url, const QString &message);

private:
    friend class AxWebBrowser;
    // The control's events.
    bool onBeforeNavigate2(const QUrl &url, bool isMainFrame);
    void onNewWindow3(const QUrl &url);
    void onNavigateComplete(const QUrl &address);
    void onNavigateError(const QUrl &url);
    void onTitleChange(const QString &title);
    void onCommandStateChange(int command, bool enable);
    void onDocumentComplete();

    // A request of this browser's page for the program's scheme: an own page, or a memory page
    // this browser set.
    bool mayRequestPage(const QUrl &url) const;
    void startNavigation(const QUrl &url);
    static QUrl toBrowserUrl(const QString &text);
    QWebEngineProfile *profile() const;

    QPointer<AxWebBrowser> _axWidget;
    bool _loading = false;
    bool _canGoForward = false;
    bool _canGoBack = false;
    QUrl _url;
    bool _scriptMode = true;
};

} // namespace zentrel
