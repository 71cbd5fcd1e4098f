// First form: history, reload, scripts in the page, key forwarding, load waits and the
// program's own pages are still missing.
// The embedded browser: one QtWebEngine view created in (or moved into) a parent widget, with
// navigation, HTML text and the load state.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

namespace zentrel {

class WebBrowserCore : public QObject
{
    Q_OBJECT
public:
    // The program's URL scheme: pages served from memory.
    static const char *schemeName() { return "ztapp"; }
    // Before the application object exists: registers the scheme (and, for root, turns off
    // the engine's sandbox, which refuses to run as root).
    static void registerSchemes();

    explicit WebBrowserCore(QObject *parent = nullptr);
    ~WebBrowserCore() override;

    // Creates the view in the parent at the rectangle, or moves it there; a null rectangle sets
    // no geometry. unusedFlag has no effect.
    bool createBrowser(QWidget *parent, const QRect &rect, bool showBorder, bool showScrollBars, bool unusedFlag,
                       bool scriptMode);
    bool createBrowser(QWidget *parent, bool showBorder, bool showScrollBars, bool unusedFlag, bool scriptMode);
    QWidget *browserWidget() const;
    QWebEngineView *view() const { return _view; }

    void navigate(const QString &url);
    // A page larger than a data address may hold is served from memory through the scheme.
    void setHtml(const QString &baseUrl, const QString &html);

    bool isLoading() const { return _loading; }
    void setLoading(bool loading);
    QUrl url() const { return _url; }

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
    QPointer<QWebEngineView> _view;
    bool _loading = false;
    QUrl _url;
    bool _scriptMode = true;
};

} // namespace zentrel
