// Plain and rich text measured and drawn into frame buffers with the system's own formatter.
#include "script/Util.h"
#include "graphics/ZTFontBase.h"
#include "graphics/FormatText.h"
#include "graphics/Graphics.h"
#include "app/QtUtil.h"
#include "questions/ZTTextControl.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QTextOption>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <typeinfo>

namespace zentrel {

namespace {

const int kStageTextCode = 123;

QTextOption plainTextOptions(int alignment, const QFont &font, bool rightToLeft)
{
    QTextOption option(Qt::Alignment(alignment & Qt::AlignHorizontal_Mask));
    option.setWrapMode(QTextOption::WordWrap);
    if (rightToLeft)
        option.setTextDirection(Qt::RightToLeft);
    option.setTabStopDistance(4.0 * font.pixelSize());
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    option.setUseDesignMetrics(true);
    return option;
}

// The frame-buffer surface of the handle, or the monitor's back buffer for 0; null for any
// other kind of surface.
ZTSurfaceFrameBufferRef textTarget(const Graphics &display, Graphics::MonitorInfo *record, quint64 surface)
{
    return surface == 0 ? record->_backbuffer : display.frameBufferSurface(surface);
}

// The staging steps both text kinds share: target, context, background, the caller's drawing
// and the GL check. devicePixelRatio > 0 is set on the paint device (rich text only).
bool stageInto(Graphics::MonitorInfo *record, const ZTSurfaceFrameBufferRef &surface, bool backBuffer,
               const QRect &fillRect, const QColor &background, double devicePixelRatio,
               const std::function<void(QPainter &)> &draw, const char *function)
{
    ZTOpenGLFramebufferObject *target = surface ? surface->targetFBO() : nullptr;
    bool result = false;
    bool bound = false;
    if (!target) {
        reportSourceError(QStringLiteral("Attempt to write text to non-framebuffer!"), __LINE__,
                          __FILE__);
    } else if (!record->makeCurrent()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")),
                          __LINE__, __FILE__);
    } else {
        result = true;
        if (!fillRect.isEmpty()) {
            if (!target->bind()) {
                Graphics::reportOpenGLError(
                    QStringLiteral("%1 failed").arg(QStringLiteral("boundFBO = sfb->targetFBO()->bind()")),
                    __LINE__, __FILE__, QString::fromLatin1(function), kStageTextCode);
                result = false;
            } else {
                bound = true;
                QOpenGLPaintDevice device(target->size());
                if (devicePixelRatio > 0)
                    device.setDevicePixelRatio(devicePixelRatio);
                QPainter painter(&device);
                // The rectangles are in device pixels; a painter on a device with a pixel ratio
                // takes logical ones.
                const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
                painter.fillRect(QRectF(fillRect.left() / ratio, fillRect.top() / ratio, fillRect.width() / ratio,
                                        fillRect.height() / ratio),
                                 background);
                draw(painter);
                if (backBuffer)
                    record->_backBufferChanged = true;
                painter.end();
                // Resolved now: a multisample buffer shared with surfaces of the same size holds
                // this text only until one of them is drawn.
                surface->markDirty();
                surface->resolve();
            }
        }
    }
    Graphics::reportOpenGLWarning(QStringLiteral("Stage Text"), __LINE__, __FILE__,
                                  QString::fromLatin1(function), kStageTextCode);
    if (bound)
        target->release();
    return result;
}

// The colour with red and blue changed places.
QColor redBlueSwapped(const QColor &color)
{
    const QRgb rgba = color.rgba();
    return QColor(qBlue(rgba), qGreen(rgba), qRed(rgba), qAlpha(rgba));
}

// An opaque background under the whole visible text rectangle, inside a frame-buffer surface
// (plain or multisample): the raster engine draws it and the texture takes the pixels. On a
// software renderer every pass through the GL engine waits on its rasterizer threads, several
// times the drawing, and a multisample surface adds a resolve; the upload needs neither. Every
// other case goes through stageInto. False when the case does not apply (nothing is done then).
//
// The raster engine draws text into its own word order (0xAARRGGBB, on little-endian machines
// the bytes B, G, R, A) at twice the speed of the texture's byte order (R, G, B, A), and a
// per-pixel conversion costs more than the drawing. So the picture is drawn with red and blue
// changed places in every colour (the blending treats the channels alike, and grey-scale
// glyphs keep it exact) and its bytes go up as they are, rows in the texture's order
// (bottom-up). The scratch picture stays with the record, and with it its paint engine.
bool uploadOpaqueText(Graphics::MonitorInfo *record, const ZTSurfaceFrameBufferRef &surface,
                      const QRect &textRect, const QRect &fillRect, const QColor &background,
                      const std::function<void(QPainter &, bool)> &draw)
{
    ZTOpenGLFramebufferObject *target = surface ? surface->framebufferObject() : nullptr;
    const bool plain = surface && typeid(*surface) == typeid(ZTSurfaceFrameBuffer);
    const bool multisample = surface && typeid(*surface) == typeid(ZTSurfaceMultisampleFrameBuffer);
    // Text reaching past the surface's edges is cut there on either path; any other part of it
    // outside the filled area would be lost by the upload.
    const QRect bounds(QPoint(0, 0), target ? target->size() : QSize());
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || !target || (!plain && !multisample)
        || background.alpha() != 255 || fillRect.isEmpty() || fillRect != textRect.intersected(bounds)
        || target->texture() == 0 || target->format().internalTextureFormat() != GL_RGBA || !bounds.contains(fillRect)
        || !record->_openGLTarget)
        return false;
    const QSize size = fillRect.size();
    QImage &picture = record->_textPicture;
    if (picture.width() < size.width() || picture.height() < size.height())
        picture = QImage(size.expandedTo(picture.size()), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return false;
    {
        QPainter painter(&picture);
        const QRect area(QPoint(0, 0), size);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, redBlueSwapped(background));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (size != picture.size())
            painter.setClipRect(area);
        painter.translate(-fillRect.topLeft());
        draw(painter, true);
    }
    const size_t rowBytes = size_t(size.width()) * 4;
    std::vector<uchar> &rows = record->_textRows;
    if (rows.size() < rowBytes * size_t(size.height()))
        rows.resize(rowBytes * size_t(size.height()));
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(rows.data() + rowBytes * size_t(size.height() - 1 - y), picture.constScanLine(y), rowBytes);
    // The upload needs the context, not the run widget's frame buffer bound as well.
    if (QOpenGLContext::currentContext() != record->_openGLTarget->context() && !record->makeCurrent())
        return false;
    // Drawing still waiting in a multisample buffer lands first, under the text; the text goes
    // into the resolved texture itself, so the surface is not marked for another resolve, which
    // would cover it with the buffer's older picture.
    surface->resolve();
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glBindTexture(GL_TEXTURE_2D, target->texture());
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, fillRect.left(), target->size().height() - fillRect.bottom() - 1,
                        fillRect.width(), fillRect.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

QFont scaledFont(const ZTFontBase &font, int monitor, double scale)
{
    QFont qfont = font.toQFont(monitor);
    if (qfont.pixelSize() != -1 && scale != 1.0)
        qfont.setPixelSize(int(qfont.pixelSize() * scale));
    return qfont;
}

} // namespace

bool Graphics::measureFormattedText(QPainter *painter, const QString &text, const QFont &font,
                                    int alignment, QSize &size)
{
    if (text.isEmpty()) {
        size = QSize(0, 0);
        return true;
    }
    painter->setFont(font);
    const QTextOption option = plainTextOptions(alignment, font, false);
    const QRectF box(0, 0, size.width() == 0 ? DBL_MAX : double(size.width()), size.height());
    QRectF bounds;
    formatText(font, box, Qt::TextDontPrint, &option, text, &bounds, 0, nullptr, 0, painter);
    int width = int(std::ceil(bounds.width()));
    int height = int(std::ceil(bounds.height()));
    if (width > 0 && height > 0) {
        ++width;
        ++height;
    }
    size = QSize(width, height);
    return true;
}

bool Graphics::drawFormattedText(QPainter *painter, const QRect &rect, const QString &text,
                                 const QColor &color, const QFont &font, int alignment,
                                 bool rightToLeft)
{
    painter->setFont(font);
    painter->setPen(color);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                            | QPainter::SmoothPixmapTransform);
    const QTextOption option = plainTextOptions(alignment, font, rightToLeft);
    if (painter->pen().style() != Qt::NoPen)
        formatText(font, QRectF(rect.left(), rect.top(), rect.width(), rect.height()), 0, &option,
                   text, nullptr, 0, nullptr, 0, painter);
    return true;
}

bool Graphics::stageText(const QString &text, const ZTColor &color, const ZTColor &background,
                         bool transparent, int alignment, const ZTFontBase &font,
                         const QRect &rect, const QRect *optionalRect, bool rightToLeft,
                         quint64 surface, int monitor)
{
    if (font.isUnset())
        return false;
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    const QRect area = record->toDevicePixels(rect);
    const QRect textRect = optionalRect ? record->toDevicePixels(*optionalRect) : area;
    QColor fill = background.toQColor();
    if (transparent)
        fill.setAlpha(0);
    const QFont qfont = scaledFont(font, monitor, record->screenScale);
    const QColor pen = color.toQColor();
    const int qtAlignment = int(toQtHorizontalAlignment(alignment));
    // Grey-scale glyphs for the upload path: their blending treats red and blue alike.
    QFont uploadFont = qfont;
    uploadFont.setStyleStrategy(QFont::StyleStrategy(qfont.styleStrategy() | QFont::NoSubpixelAntialias));
    const auto drawText = [&](QPainter &painter, bool swapped) {
        if (!textRect.isEmpty() && !text.isEmpty())
            drawFormattedText(&painter, textRect, text, swapped ? redBlueSwapped(pen) : pen,
                              swapped ? uploadFont : qfont, qtAlignment, rightToLeft);
    };
    const auto draw = [&](QPainter &painter) { drawText(painter, false); };
    const char *function = "bool Graphics::stageText(const QString&, ...)";
    const ZTSurfaceFrameBufferRef target = textTarget(*this, record, surface);
    const QRect fillRect = textRect.intersected(area);
    if (surface != 0 && uploadOpaqueText(record, target, textRect, fillRect, fill, drawText)) {
        reportOpenGLWarning(QStringLiteral("Stage Text"), __LINE__, __FILE__, QString::fromLatin1(function),
                            kStageTextCode);
        return true;
    }
    return stageInto(record, target, surface == 0, fillRect, fill, 0, draw, function);
}

bool Graphics::stageText(ZTTextControl &control, const ZTColor &color, const ZTColor &background,
                         bool transparent, const QRect &rect, const QRect *optionalRect,
                         quint64 surface, int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    const QRect area = record->toDevicePixels(rect);
    const QRect textRect = optionalRect ? record->toDevicePixels(*optionalRect) : area;
    QColor fill = background.toQColor();
    if (transparent)
        fill.setAlpha(0);
    const QColor pen = color.toQColor();
    const ZTSurfaceFrameBufferRef target = textTarget(*this, record, surface);
    const double ratio = target ? target->devicePixelRatio() : 1.0;
    return stageInto(
        record, target, surface == 0, textRect.intersected(area), fill, ratio,
        [&](QPainter &painter) {
            if (textRect.isEmpty() || control.text().isEmpty())
                return;
            QPalette palette;
            palette.setBrush(QPalette::All, QPalette::Text, pen);
            palette.setBrush(QPalette::All, QPalette::Window, fill);
            control.setTextWidth(rect.width());
            // Laid out at the logical width, drawn through the device's pixel ratio.
            control.draw(&painter,
                         QRectF(textRect.left() / ratio, textRect.top() / ratio, textRect.width() / ratio,
                                textRect.height() / ratio),
                         palette);
        },
        "bool Graphics::stageText(ZTTextControl&, ...)");
}

bool Graphics::textExtent(const QString &text, const ZTFontBase &font, int alignment, QSize &size,
                          int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    const int windowW = windowWidth(monitor);
    const QRect &surfaceArea = surfaceRect(monitor);
    const int heightLimit = surfaceArea.isEmpty() ? windowHeight(monitor) : surfaceArea.height();
    size = QSize(qMin(size.width(), windowW), qMin(size.height(), heightLimit));
    const int qtAlignment = int(toQtHorizontalAlignment(alignment));
    if (!record->_openGLTarget)
        return record->makeCurrent();
    // Measuring reads only the device's resolution, which every Qt paint device takes from the
    // screen: a raster painter measures as the GL one would without a GL engine set-up.
    const QFont qfont = font.toQFont(monitor);
    if (record->_measureDevice.isNull())
        record->_measureDevice = QImage(1, 1, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&record->_measureDevice);
    return measureFormattedText(&painter, text, qfont, qtAlignment, size);
}

} // namespace zentrel
