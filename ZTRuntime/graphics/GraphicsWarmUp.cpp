// The display's warm-up before a run's first trial. A software renderer compiles a shader for
// each drawing state the first time it draws with it, and Qt's paint engine links its programs
// on first use: left to the first trial, that work lands inside its first frame, which then
// comes late by as much as the machine is busy. So each kind of drawing a frame does is done once
// here, while the monitors are prepared: surfaces of every staged kind are drawn into the back
// buffer and over the run widget's scene, fills and texts into surfaces of their own. The staged
// surfaces are fully transparent by then, so no pixel of the back buffer or the scene changes.
// The renderer samples a texture whose side is a power of two on a path of its own, compiled
// apart: every kind is drawn at each of the four mixes, as the sizes of stimuli have them.
#include "values/ZTColor.h"
#include "graphics/ZTFontBase.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"

#include <QColor>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace zentrel {

namespace {

// Logical pixels: at a whole pixel ratio the even sides stay powers of two, the odd ones do not.
const QSize kWarmUpSizes[] = {QSize(64, 32), QSize(63, 31), QSize(64, 31), QSize(63, 32)};

} // namespace

bool Graphics::warmUpMonitor(MonitorInfo *record, int monitor)
{
    for (const QSize &size : kWarmUpSizes) {
        if (!warmUpSurfaces(record, monitor, size))
            return false;
    }
    if (!record->makeCurrent())
        return false;
    record->_functions->glFinish();
    return true;
}

bool Graphics::warmUpSurfaces(MonitorInfo *record, int monitor, const QSize &size)
{
    if (!record->_backbuffer || !record->makeCurrent())
        return false;
    const QSize pixels = toPixelSize(size, record->screenScale);
    // A text's two surface kinds; pictures and shapes are static textures, each shape drawn its
    // own way (circle 0, rectangle 1, triangle 2) and a picture by the paint engine.
    const ZTSurfaceFrameBufferRef plain = record->createFramebufferSurface(pixels, record->screenScale, NoMultisample);
    const ZTSurfaceFrameBufferRef multisample =
        record->createFramebufferSurface(pixels, record->screenScale, SharedMultisample);
    QList<ZTSurfaceRef> stills;
    for (int shape = 0; shape <= 2; ++shape)
        stills << createShapeSurface(size, shape, QColor(Qt::transparent), QColor(Qt::transparent), record);
    QImage clear(pixels, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    if (const std::unique_ptr<ZTOpenGLFramebufferObject> picture = renderImage(clear, pixels))
        stills << takeStaticTexture(record, *picture);
    if (!plain || !multisample || stills.contains(nullptr) || stills.size() != 4)
        return false;
    const QRect area(QPoint(0, 0), size);
    // Erasing fills without blending, other fills blend.
    fillSolidRect(plain->targetFBO(), QRect(QPoint(0, 0), pixels), 0.0f, 1.0f, QColor(Qt::white), false);
    fillSolidRect(plain->targetFBO(), QRect(QPoint(0, 0), pixels), 0.0f, 1.0f, QColor(Qt::black), true);
    // Texts: an opaque one is uploaded, a transparent one drawn by the paint engine.
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Arial"));
    const quint64 plainHandle = addSurface(plain);
    const quint64 multisampleHandle = addSurface(multisample);
    stageText(QStringLiteral("Ag"), ZTColor(0xFFFFFFFFu), ZTColor(0xFF000000u), false, 0, font, area, nullptr, false,
              plainHandle, monitor);
    stageText(QStringLiteral("Ag"), ZTColor(0xFFFFFFFFu), ZTColor(0xFF000000u), true, 0, font, area, nullptr, false,
              multisampleHandle, monitor);
    _surfaces.take(plainHandle);
    _surfaces.take(multisampleHandle);
    record->clearFramebuffer(plain, QColor(Qt::transparent));
    record->clearFramebuffer(multisample, QColor(Qt::transparent));
    const QList<ZTSurfaceRef> surfaces = QList<ZTSurfaceRef>{plain, multisample} + stills;
    for (const ZTSurfaceRef &surface : surfaces)
        contextDrawContext(record->_backbuffer, area, surface, area, 0.0f, 1.0f, monitor);
    // Animations and sprites are drawn by the run widget's paint, with its own blitter.
    if (auto *widget = qobject_cast<ZTRunWidget *>(record->_openGLTarget.data()))
        widget->warmUp(surfaces);
    return true;
}

} // namespace zentrel
