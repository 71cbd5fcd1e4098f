/*
 * Shows an HTML page by having it load its content and then recording its address and text; a page
 * of another type is returned untouched.
 */
#include "qt/HtmlPageWnd.h"

#include "HtmlPage.h"

namespace zentrel {

Page *HtmlPageWnd::show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
                        const ZTFontBase &font)
{
    Q_UNUSED(parent)
    Q_UNUSED(textColor)
    Q_UNUSED(screenColor)
    Q_UNUSED(font)
    auto *htmlPage = dynamic_cast<HtmlPage *>(page);
    // A null page also ends here, since the cast of null gives null.
    if (!htmlPage)
        return page;
    htmlPage->loadContent();
    _address = htmlPage->file();
    _shownText = htmlPage->content();
    return page;
}

void HtmlPageWnd::clear()
{
    _address = QStringLiteral("about:blank");
    _shownText.clear();
}

} // namespace zentrel
