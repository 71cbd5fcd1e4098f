#include "qt/PageWnd.h"

#include "Page.h"

namespace zentrel {

Page *PageWnd::show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
                    const ZTFontBase &font)
{
    Q_UNUSED(parent)
    Q_UNUSED(textColor)
    Q_UNUSED(screenColor)
    Q_UNUSED(font)
    if (!page)
        return nullptr;
    // Expanded at every showing, so the page shows the values of this moment.
    page->updateContent();
    _shownText = page->content();
    return page;
}

} // namespace zentrel
