/*
 * Lays out, measures and paints plain or rich text through a QTextDocument that is made on first
 * need. setText() fills the document and marks the layout dirty; measuring and drawing then apply
 * alignment, direction and wrapping before they use it. Measuring at another width puts the old
 * text width back, so it does not disturb later painting. Images and style sheets come from the
 * display's cache, the script's resources or local files.
 */
#include "questions/ZTTextControl.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "graphics/GraphicsImages.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QWidget>

#include <cmath>
#include <memory>

namespace zentrel {

namespace {

// Lies above the low byte, which holds the alignment, so one integer carries both.
constexpr int kWordWrapFlag = 0x1000;

QString resourceName(const QUrl &url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

} // namespace

ZTTextControl::ZTTextControl(QObject *parent) : QObject(parent) {}

ZTTextControl::~ZTTextControl() = default;

QTextDocument *ZTTextControl::ensureDocument()
{
    if (_document)
        return _document;
    _document = new QTextDocument(this);
    _document->setUndoRedoEnabled(false);
    if (Script *script = Script::current()) {
        const QString path = script->fullPath();
        if (!path.isEmpty()) {
            const QUrl url = path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path);
            // Relative names in the text resolve against the script's folder: a script at
            // /exp/a.txt gives the base /exp/.
            _document->setBaseUrl(url.adjusted(QUrl::RemoveFilename));
            _document->setMetaInformation(QTextDocument::DocumentUrl, url.toString());
        }
    }
    _layoutDirty = true;
    return _document;
}

void ZTTextControl::setText(const QString &text, const QFont &font, int alignment, bool wordWrap)
{
    const int flags = alignment | (wordWrap ? kWordWrapFlag : 0);
    // Unchanged input keeps the document and its layout. The document is tested too, because after
    // clear() an empty text could match the stored values with nothing to show.
    if (_document && flags == _flags && font == _font && text == _text)
        return;
    _text = text;
    _font = font;
    _flags = flags;
    ensureDocument();
    _richText = Qt::mightBeRichText(text);
    if (_richText)
        _document->setHtml(text);
    else
        _document->setPlainText(text);
    _document->setDefaultFont(font);
    _document->setUndoRedoEnabled(false);
    _layoutDirty = true;
}

QSize ZTTextControl::sizeForText(const QString &text, const QFont &font, int flags, double width)
{
    // The wrap bit is removed from the flags and set again through the last argument, so the text
    // wraps whatever the caller passed.
    setText(text, font, flags & ~kWordWrapFlag, true);
    return sizeAtWidth(width);
}

void ZTTextControl::layout()
{
    ensureDocument();
    QTextOption option = _document->defaultTextOption();
    option.setAlignment(Qt::Alignment(_flags & 0xff));
    if (Defaults::isBidirectional(nullptr))
        option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode((_flags & kWordWrapFlag) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    _document->setDefaultTextOption(option);
    // The root frame's own margin would otherwise be added to each measured size and shift the
    // drawn text.
    QTextFrameFormat format = _document->rootFrame()->frameFormat();
    format.setMargin(0);
    format.setBorder(0);
    format.setPadding(0);
    _document->rootFrame()->setFrameFormat(format);
    _layoutDirty = false;
}

QSize ZTTextControl::sizeAtWidth(double width)
{
    if (_layoutDirty || !_document)
        layout();
    const double previous = _document->textWidth();
    // A negative width means no limit, so lines break only where the text does.
    _document->setTextWidth(width < 0 ? -1.0 : width);
    const QSizeF size = _document->size();
    _document->setTextWidth(previous);
    // Rounded up, since a width of 100.2 cut to 100 could clip the text or wrap it again.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void ZTTextControl::setTextWidth(double width)
{
    if (_document)
        _document->setTextWidth(width);
}

void ZTTextControl::clear()
{
    delete _document;
    _document = nullptr;
    _text.clear();
    _font = QFont();
    // Word wrap is on again after clearing, with 0x81 as the alignment part.
    _flags = 0x1081;
    _richText = false;
    _layoutDirty = false;
}

void ZTTextControl::clearDocument()
{
    _richText = false;
    if (_document)
        _document->clear();
}

void ZTTextControl::markDirty()
{
    if (_document)
        _layoutDirty = true;
}

void ZTTextControl::draw(QPainter *painter, const QRectF &rect, const QPalette &palette)
{
    if (!_document)
        return;
    if (_layoutDirty)
        layout();
    painter->save();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.cursorPosition = -1;
    // An empty rectangle means drawing at the painter's origin without a clip. Otherwise the clip
    // is intersected with the painter's own, so it can only shrink.
    if (rect.width() > 0 && rect.height() > 0) {
        painter->translate(rect.topLeft());
        context.clip = QRectF(0, 0, rect.width(), rect.height());
        painter->setClipRect(context.clip, Qt::IntersectClip);
    }
    _document->documentLayout()->draw(painter, context);
    painter->restore();
}

void ZTTextControl::paintInWidget(QPainter *painter, const QRectF &rect, QWidget *widget)
{
    QPalette palette = widget->palette();
    // The document draws with the Text role, while a widget may use another role for its
    // foreground, as labels do.
    palette.setColor(QPalette::Text, palette.color(widget->foregroundRole()));
    draw(painter, rect, palette);
}

// Finds where the text goes inside the widget, following a label's margin, indent and alignment;
// other widgets get their text centred vertically.
QRect ZTTextControl::documentRect(QWidget *widget)
{
    auto *label = qobject_cast<QLabel *>(widget);
    auto *frame = qobject_cast<QFrame *>(widget);
    QRect rect = widget->contentsRect();
    const int margin = label ? label->margin() : 0;
    rect.adjust(margin, margin, -margin, -margin);
    // Swaps left and right for right-to-left widgets, so the indent below is applied on the side
    // where the text really starts.
    const Qt::Alignment alignment = QStyle::visualAlignment(
        widget->layoutDirection(), label ? label->alignment() : Qt::Alignment(_flags & 0xff));
    int indent = label ? label->indent() : -1;
    // A negative indent on a framed widget becomes half the width of an x less the margin: 8 / 2 -
    // 1 = 3.
    if (indent < 0 && frame && frame->frameWidth() > 0)
        indent = widget->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    if (indent > 0) {
        if (alignment & Qt::AlignLeft)
            rect.setLeft(rect.left() + indent);
        if (alignment & Qt::AlignRight)
            rect.setRight(rect.right() - indent);
        if (alignment & Qt::AlignTop)
            rect.setTop(rect.top() + indent);
        if (alignment & Qt::AlignBottom)
            rect.setBottom(rect.bottom() - indent);
    }
    if (_document) {
        if (_layoutDirty)
            layout();
        const double previous = _document->textWidth();
        _document->setTextWidth(rect.width());
        const int height = int(std::ceil(_document->size().height()));
        _document->setTextWidth(previous);
        // In a rectangle 100 high, text 40 high leaves 60: the top moves down by 30 when centred
        // and by 60 at the bottom. Text taller than the rectangle starts at its top.
        const int difference = rect.height() - height;
        if (!label)
            rect.setTop(rect.top() + qMax(0, difference / 2));
        else if (alignment & Qt::AlignVCenter)
            rect.setTop(rect.top() + qMax(0, difference / 2));
        else if (alignment & Qt::AlignBottom)
            rect.setTop(rect.top() + qMax(0, difference));
    }
    return rect;
}

QVariant ZTTextControl::loadResource(int type, const QUrl &name)
{
    const QString resource = resourceName(name);
    if (type == QTextDocument::ImageResource) {
        GraphicsBase *display = GraphicsBase::existingInstance();
        QImage image;
        if (display && display->cachedImage(resource, image))
            return image;
        if (display) {
            // The flag is shared with the callback, which may outlive this call, and keeps a
            // failure it has reported from being reported again below.
            auto reported = std::make_shared<bool>(false);
            const MediaRequest request([reported](const QString &path, const QString &error) {
                if (!error.isEmpty() && !*reported) {
                    *reported = true;
                    raiseError2(ErrPictureLoad, path, error);
                }
            });
            display->loadImage(resource, request, true);
            // The loaded image is fetched from the cache, as in the first lookup.
            if (display->cachedImage(resource, image))
                return image;
            // The image is shown nowhere else: a load that failed quietly is reported here.
            if (!*reported)
                raiseError2(ErrPictureLoad, resource, QStringLiteral("The file could not be read."));
            return QVariant();
        }
        // Without a display the image is read here, and a failure is reported the same way.
        if (name.isLocalFile() && image.load(name.toLocalFile()))
            return image;
        raiseError2(ErrPictureLoad, resource, QStringLiteral("The file could not be read."));
        return QVariant();
    } else if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource) {
        QString text;
        if (Script *script = Script::current()) {
            // An empty text counts as not found and falls through to the local file.
            if (script->isResourceReady(resource, text) && !text.isEmpty())
                return text;
        }
    }
    // The invalid value lets a caller such as ZTTextBrowser try its own search.
    if (name.isEmpty() || !name.isLocalFile())
        return QVariant();
    QFile file(name.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    return file.readAll();
}

} // namespace zentrel
