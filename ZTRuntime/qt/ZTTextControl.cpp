/*
 * Lays out text in a QTextDocument and paints it. setText must come first, because sizing reports
 * 0 by 0 and drawing does nothing while no document exists. The width last given to setTextWidth
 * or documentSize stays in the document, so it also decides the line breaks that draw paints.
 */
#include "qt/ZTTextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace zentrel {

ZTTextControl::ZTTextControl() = default;
ZTTextControl::~ZTTextControl() = default;

void ZTTextControl::setText(const QString &text, const QFont &font, int alignment, bool wordWrap)
{
    _text = text;
    // The document is made once and reused by later texts until clear drops it.
    if (!_document)
        _document = std::make_unique<QTextDocument>();
    _document->setDefaultFont(font);
    QTextOption option = _document->defaultTextOption();
    option.setAlignment(Qt::Alignment(alignment));
    option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    _document->setDefaultTextOption(option);
    if (Qt::mightBeRichText(text))
        _document->setHtml(text);
    else
        _document->setPlainText(text);
}

void ZTTextControl::setTextWidth(double width)
{
    if (_document)
        _document->setTextWidth(width);
}

void ZTTextControl::clear()
{
    _text.clear();
    _document.reset();
}

QSize ZTTextControl::documentSize(double width)
{
    if (!_document)
        return QSize(0, 0);
    // Qt takes -1 as no width limit, so every negative width is brought to that value.
    _document->setTextWidth(width < 0 ? -1.0 : width);
    const QSizeF size = _document->size();
    // Rounding up keeps the last partial pixel: 100.2 by 19.5 becomes 101 by 20.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void ZTTextControl::draw(QPainter *painter, const QRectF &rect, const QPalette &palette) const
{
    if (!_document)
        return;
    painter->save();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.cursorPosition = -1;
    if (rect.width() > 0 && rect.height() > 0) {
        // The layout draws from (0, 0), so the painter's origin moves to the rectangle first;
        // restore undoes this and the clip.
        painter->translate(rect.topLeft());
        context.clip = QRectF(0, 0, rect.width(), rect.height());
        painter->setClipRect(context.clip);
    }
    _document->documentLayout()->draw(painter, context);
    painter->restore();
}

} // namespace zentrel
