/*
 * Shows an HTML page in an embedded browser and remembers the address and text last shown. The
 * browser widget is requested only when show gets a parent, so widget() is best read after show.
 * clear blanks the page but keeps the browser object for the next one.
 */
#include "questions/HtmlPageWnd.h"

#include "flow/HtmlPage.h"
#include "script/Script.h"
#include "app/ZTRunLoop.h"
#include "questions/WebBrowser.h"

#include <QWidget>

namespace zentrel {

HtmlPageWnd::HtmlPageWnd() : _browser(std::make_unique<WebBrowser>()) {}

HtmlPageWnd::~HtmlPageWnd() = default;

QWidget *HtmlPageWnd::widget() const { return _browser->browserWidget(); }

Page *HtmlPageWnd::show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
                        const ZTFontBase &font)
{
    Q_UNUSED(textColor)
    Q_UNUSED(screenColor)
    Q_UNUSED(font)
    auto *htmlPage = dynamic_cast<HtmlPage *>(page);
    // Any other kind of page is handed back with the window unchanged.
    if (!htmlPage)
        return page;
    _address = htmlPage->file();
    const Script *script = page->owningScript() ? page->owningScript() : Script::current();
    const auto *instruct = script ? dynamic_cast<const Instruct *>(script->instructElement()) : nullptr;
    // Without an instruct element the button device is assumed, which leaves the mouse state
    // alone.
    const int device = instruct ? instruct->inputDevice()._device : IN_INSTRUCT;
    // A page of links needs the pointer even when the pages are paged by keys.
    if (device != IN_MOUSE && device != IN_INSTRUCT && g_runLoop)
        g_runLoop->setMouseState(true, true);
    if (parent)
        _browser->createBrowser(parent, true, true, true, true);
    // The content is read just below, so it has to be loaded first.
    htmlPage->loadContent();
    _shownText = htmlPage->content();
    if (_browser->browserWidget())
        _browser->showPage(_address, _shownText);
    if (QWidget *view = _browser->browserWidget())
        view->setVisible(true);
    return page;
}

void HtmlPageWnd::clear()
{
    _address = QStringLiteral("about:blank");
    _shownText.clear();
    if (_browser->browserWidget())
        _browser->showPage(_address, QString());
}

} // namespace zentrel
