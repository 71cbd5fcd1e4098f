// First form: the resource pages, the load-error notifications and the focus return are still
// missing.
// The browser of html stimuli and html pages: a page is shown by address, or its text with the
// address as base.
#pragma once

#include "qt/WebBrowserCore.h"

namespace zentrel {

class WebBrowser : public WebBrowserCore
{
    Q_OBJECT
public:
    explicit WebBrowser(QObject *parent = nullptr);

    // "about:blank" and an address without text are navigated to; otherwise the text is the
    // page with the address as its base.
    void showPage(const QString &address, const QString &html);
};

} // namespace zentrel
