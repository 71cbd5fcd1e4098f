// A plain or rich text with its layout document, for the display's text staging and the
// labels over the run window. The document is a child, so Qt's document asks this object's
// loadResource for the images and style sheets its rich text names.
#pragma once

#include <QFont>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

class QPainter;
class QPalette;
class QTextDocument;
class QWidget;

namespace zentrel {

class ZTTextControl : public QObject
{
    Q_OBJECT
public:
    explicit ZTTextControl(QObject *parent = nullptr);
    ~ZTTextControl() override;

    // Alignment is Qt's; word wrap adds 0x1000 to the flags. Nothing happens when text, font
    // and flags are unchanged.
    void setText(const QString &text, const QFont &font, int alignment, bool wordWrap);
    QString text() const { return _text; }
    int flags() const { return _flags; }
    bool isRichText() const { return _richText; }
    // As setText with the flags given, then the size at the width.
    QSize sizeForText(const QString &text, const QFont &font, int flags, double width);
    // Rounded up; a width below 0 lays out without a limit. The document's own width returns.
    QSize sizeAtWidth(double width);
    void setTextWidth(double width);
    // Drops the document and resets text, font and flags.
    void clear();
    // The text of a plain label: no document content, no rich flag.
    void clearDocument();
    void markDirty();
    bool hasDocument() const { return _document != nullptr; }
    QTextDocument *document() const { return _document; }
    QTextDocument *ensureDocument();

    // Clipped to the rectangle when it has a size; the palette gives the text colour.
    void draw(QPainter *painter, const QRectF &rect, const QPalette &palette);
    void paint(QPainter *painter, const QRectF &rect, const QPalette &palette) { draw(painter, rect, palette); }
    void paintInWidget(QPainter *painter, const QRectF &rect, QWidget *widget);
    // Where a label draws the document.
    QRect documentRect(QWidget *widget);

    // 1 HTML, 2 image, 3 style sheet (QTextDocument's resource types).
    Q_INVOKABLE QVariant loadResource(int type, const QUrl &name);

private:
    void layout();

    QString _text;
    QFont _font;
    int _flags = 0x1081;
    bool _richText = false;
    bool _layoutDirty = false;
    QTextDocument *_document = nullptr;  // child
};

} // namespace zentrel
