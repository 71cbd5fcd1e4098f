// The display's warm-up before a run's first trial. A software renderer compiles a shader for
// each drawing state the first time it draws with it, and Qt's paint engine links its programs
// on first use: left to the first trial, that work lands inside its first frame, which then
// comes late by as much as the machine is busy. So each kind of drawing a frame does is done once
// here, while the monitors are prepared: surfaces of every staged kind are drawn into the back
// buffer and over the run widget's scene, fills and texts into surfaces of their own. The staged
// surfaces are fully transparent by then, so no pixel of the back buffer or the scene changes.
#include "values/ZTColor.h"
#include "graphics/ZTFontBase.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"

#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace zentrel {

namespace {

const QSize kSurfaceSize(64, 32);  // logical pixels

} // namespace

bool Graphics::warmUpMonitor(MonitorInfo *record, int monitor)
{
    if (!record->_backbuffer || !record->makeCurrent())
        return false;
    const QSize pixels = toPixelSize(kSurfaceSize, record->screenScale);
    // A text's two surface kinds; pictures and shapes are static textures.
    const ZTSurfaceFrameBufferRef plain = record->createFramebufferSurface(pixels, record->screenScale, NoMultisample);
    const ZTSurfaceFrameBufferRef multisample =
        record->createFramebufferSurface(pixels, record->screenScale, SharedMultisample);
    const ZTSurfaceRef still =
        createShapeSurface(kSurfaceSize, 1, QColor(Qt::transparent), QColor(Qt::transparent), record);
    if (!plain || !multisample || !still)
        return false;
    const QRect area(QPoint(0, 0), kSurfaceSize);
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
    for (const ZTSurfaceRef &surface : {ZTSurfaceRef(plain), ZTSurfaceRef(multisample), still})
        contextDrawContext(record->_backbuffer, area, surface, area, 0.0f, 1.0f, monitor);
    // Animations and sprites are drawn by the run widget's paint, with its own blitter.
    if (auto *widget = qobject_cast<ZTRunWidget *>(record->_openGLTarget.data()))
        widget->warmUp({plain, multisample, still});
    if (!record->makeCurrent())
        return false;
    record->_functions->glFinish();
    return true;
}

} // namespace zentrel
