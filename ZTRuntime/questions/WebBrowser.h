// The browser of html stimuli and html pages: a page is shown by address or by its HTML text,
// load errors become script notifications, and the keyboard focus goes back to the run window
// after every completed navigation, so that responses keep reaching the experiment.
#pragma once

#include "net/WebBrowserCore.h"

namespace zentrel {

class WebBrowser : public WebBrowserCore
{
    Q_OBJECT
public:
    explicit WebBrowser(QObject *parent = nullptr);

    // "about:blank" and an address without text are navigated to; otherwise the text is the
    // page with the address as its base.
    void showPage(const QString &address, const QString &html);
    // A resource of the script's download cache; one with inline expressions is navigated to.
    void showResource(const QString &address);
    void setHtmlGuarded(const QString &address, const QString &html);

    int htmlDepth() const { return _htmlDepth; }

protected:
    void handleError(const QString &url, const QString &message) override;

private:
    void returnFocus();

    int _htmlDepth = 0;
    // The engine loads set HTML later: its failure still counts as one of the setting.
    bool _htmlLoadPending = false;
};

} // namespace zentrel
