/*
 * Shows a page's current content in one text browser that is reused from page to page. Each
 * showing expands the content, loads it as HTML or plain text, then sets the base address, font,
 * reading direction and colours before the widget becomes visible. The colours must come after the
 * loading, because they are merged into the text that is in the document at that moment. The
 * browser sits behind a guarded pointer, so once a parent has destroyed it, later calls leave it
 * alone.
 */
#include "questions/PageWnd.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "flow/Page.h"
#include "net/Path.h"
#include "script/Script.h"
#include "graphics/ZTFontBase.h"
#include "questions/ZTTextBrowser.h"

#include <QFileInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace zentrel {

PageWnd::PageWnd() : _browser(new ZTTextBrowser)
{
    _browser->setObjectName(QStringLiteral("pageWnd"));
    _browser->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _browser->setWordWrapMode(QTextOption::WordWrap);
    _browser->setFrameShape(QFrame::NoFrame);
    // With both settings off a click on a link does not make the browser load another document
    // over the page.
    _browser->setOpenLinks(false);
    _browser->setOpenExternalLinks(false);
    const GraphicsBase *display = GraphicsBase::existingInstance();
    // One hundredth of the screen width in whole pixels: 1920 gives 19. Without a graphics
    // instance the margin is 0.
    const int margin = display ? display->screenWidth(_monitor) / 100 : 0;
    _browser->setContentsMargins(margin, margin, margin, margin);
}

// If a parent has already deleted the browser the guarded pointer is null, and deleting null does
// nothing.
PageWnd::~PageWnd() { delete _browser.data(); }

QWidget *PageWnd::widget() const { return _browser; }

Page *PageWnd::show(QWidget *parent, Page *page, const ZTColor &textColor, const ZTColor &screenColor,
                    const ZTFontBase &font)
{
    if (!page || !_browser)
        return page;
    // Expanded at every showing, so the page shows the values of this moment.
    page->updateContent();
    _shownText = page->content();
    // Reparenting hides a Qt widget, so it is done only on a change of parent, and the show() at
    // the end is needed to bring the browser back.
    if (parent && _browser->parentWidget() != parent)
        _browser->setParent(parent);
    if (Qt::mightBeRichText(_shownText))
        _browser->setHtml(_shownText);
    else
        _browser->setPlainText(_shownText);
    const Script *script = page->owningScript() ? page->owningScript() : Script::current();
    if (script) {
        const QString path = script->fullPath();
        // The trailing slash stays, so relative image names resolve inside the script's folder:
        // "C:/exp/a.txt" gives "C:/exp/". A path with "://" is taken as a URL, any other as a
        // local folder.
        QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QUrl base = folder.contains(QLatin1String("://")) ? QUrl(folder) : QUrl::fromLocalFile(folder);
        _browser->document()->setBaseUrl(base);
        _browser->document()->setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    }
    if (!font.isUnset())
        _browser->setFont(font.toQFont(_monitor));
    _browser->setLayoutDirection(Defaults::isBidirectional(nullptr) ? Qt::RightToLeft : Qt::LeftToRight);
    QPalette palette = _browser->palette();
    palette.setColor(QPalette::Window, screenColor.toQColor());
    palette.setColor(QPalette::Base, screenColor.toQColor());
    palette.setColor(QPalette::Text, textColor.toQColor());
    palette.setColor(QPalette::WindowText, textColor.toQColor());
    _browser->setPalette(palette);
    // The palette colours the widget, while this merge colours the characters themselves. Merging
    // replaces just the foreground and background, so bold, italics and sizes from the HTML
    // survive, but its own text colours do not.
    QTextCursor cursor(_browser->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setBackground(screenColor.toQColor());
    format.setForeground(textColor.toQColor());
    cursor.mergeCharFormat(format);
    _browser->show();
    return page;
}

void PageWnd::clear()
{
    _shownText.clear();
    if (_browser)
        _browser->clear();
}

} // namespace zentrel
