// First form: the rich-text control's editing, links, images and sizing are still missing;
// it holds the document that the display's rich-text staging draws.
// A rich text with its layout document.
#pragma once

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QPalette;
class QTextDocument;

namespace zentrel {

class ZTTextControl
{
public:
    ZTTextControl();
    ~ZTTextControl();
    ZTTextControl(const ZTTextControl &) = delete;
    ZTTextControl &operator=(const ZTTextControl &) = delete;

    // Rich text (HTML or plain, as Qt detects it); alignment is Qt's horizontal alignment.
    void setText(const QString &text, const QFont &font, int alignment, bool wordWrap);
    QString text() const { return _text; }
    void setTextWidth(double width);
    // Drops the text and its document.
    void clear();
    // The laid-out size, rounded up; a width below 0 lays out without a limit.
    QSize documentSize(double width);
    bool hasDocument() const { return _document != nullptr; }
    QTextDocument *document() const { return _document.get(); }

    // Clipped to the rectangle when it has a size; the palette gives the text colour.
    void draw(QPainter *painter, const QRectF &rect, const QPalette &palette) const;
    void paint(QPainter *painter, const QRectF &rect, const QPalette &palette) const
    {
        draw(painter, rect, palette);
    }

private:
    QString _text;
    std::unique_ptr<QTextDocument> _document;
};

} // namespace zentrel
