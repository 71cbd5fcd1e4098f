// Bitmap writing into frame-buffer surfaces and drag images read back from a monitor.
#include "graphics/Graphics.h"

#include "script/Util.h"
#include "values/ZTColor.h"

#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QOpenGLTextureBlitter>
#include <QPainter>

namespace zentrel {

// Copies a cached image into a frame-buffer surface, and reads a stimulus's sprite back into a
// QImage. The handle-based writer looks up the monitor and the surface, makes the monitor's
// context current and converts the rectangle to device pixels before it passes on to the
// surface-based writer, which paints with QPainter. That order matters, because the OpenGL calls
// act on whichever context is current. The writers report failure as false, and the readback
// reports it as a null image.
bool Graphics::writeBitmap(const QString &key, quint64 handle, const QRect &rect, bool flag, const ZTColor &color,
                           int monitor)
{
    Q_UNUSED(flag)
    Q_UNUSED(color)
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || handle == 0)
        return false;
    const ZTSurfaceFrameBufferRef surface = frameBufferSurface(handle);
    if (!surface)
        return reportSourceError(QStringLiteral("Can't write bitmap to non-framebuffer!"), __LINE__, __FILE__);
    if (!record->makeCurrent())
        return reportSourceError(failedStepText("monInfo->makeCurrent()"), __LINE__, __FILE__);
    return writeBitmap(surface, key, record->toDevicePixels(rect));
}

// Expects a current context and a rectangle already in the target's pixels, as it arranges neither
// itself.
bool Graphics::writeBitmap(const ZTSurfaceFrameBufferRef &surface, const QString &key, const QRect &rect)
{
    bool result = false;
    if (!surface) {
        reportSourceError(failedStepText("sfb.isNull()"), __LINE__, __FILE__);
    } else {
        // A copy: the cache keeps its own, and the painter must not hold a reference into it.
        QImage image;
        // A miss leaves the image null, so the null test below covers both an absent key and an
        // empty picture.
        cachedImage(key, image);
        ZTOpenGLFramebufferObject *target = surface->targetFBO();
        if (image.isNull()) {
            reportSourceError(failedStepText("image.isNull()"), __LINE__, __FILE__);
        } else if (!target->bind()) {
            reportOpenGLError(QStringLiteral("Failed to bind to FrameBuffer texture=%1 isValid=%2 isBound=%3")
                                  .arg(target->texture())
                                  .arg(target->isValid() ? 1 : 0)
                                  .arg(target->isBound() ? 1 : 0),
                              __LINE__, __FILE__, QString(), 123);
        } else {
            surface->markDirty();
            // The paint device draws into the bound framebuffer, so the bind has to last until
            // painter.end() has flushed.
            QOpenGLPaintDevice device(target->size());
            QPainter painter(&device);
            // QRect::right() is left + width - 1, so the subtraction needs the + 1: left 10 and
            // width 5 give right 14, and 14 - 10 + 1 is 5 again. The whole image is stretched to
            // this rectangle.
            painter.drawImage(QRect(rect.left(), rect.top(), rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1),
                              image, QRect(0, 0, image.width(), image.height()));
            painter.end();
            result = true;
        }
    }
    reportOpenGLWarning(QStringLiteral("Write Bitmap"), __LINE__, __FILE__, QString(), 123);
    if (surface)
        surface->targetFBO()->release();
    return result;
}

QImage Graphics::dragImage(VisualStimulus *stimulus, int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return QImage();
    const ZTSprite sprite = findSprite(stimulus, monitor);
    const ZTSurfaceRef surface = sprite.surface();
    // A sprite that carries a different stimulus is turned down, so the caller doesn't get another
    // stimulus's picture.
    if (!surface || sprite.stimulus() != stimulus)
        return QImage();
    if (!record->makeCurrent())
        return QImage();
    if (surface->isFrameBuffer()) {
        // A frame-buffer surface can be read directly; the copy below is for surfaces that are
        // only a texture.
        ZTOpenGLFramebufferObject *framebuffer = surface->framebufferObject();
        return framebuffer ? framebuffer->toImage() : QImage();
    }
    if (!record->_textureBlitter)
        return QImage();
    record->_textureBlitter->bind(GL_TEXTURE_2D);
    const int w = surface->width();
    const int h = surface->height();
    // The texture is drawn into a temporary framebuffer of the same size, because a framebuffer
    // can be read back with toImage().
    auto *framebuffer = new ZTOpenGLFramebufferObject(QSize(w, h), ZTOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
    QImage result;
    if (!framebuffer->isValid()) {
        record->_textureBlitter->release();
        reportOpenGLError(QStringLiteral("Failed to create drag framebuffer of size %1, %2 status: %3")
                              .arg(w)
                              .arg(h)
                              .arg(framebufferStatusReport()),
                          __LINE__, __FILE__, QString(), 123);
        delete framebuffer;
        return QImage();
    }
    if (framebuffer->bind()) {
        // The blitter's transform is relative to the viewport, so the viewport must match the
        // framebuffer for the quad to cover it exactly.
        if (record->_functions)
            record->_functions->glViewport(0, 0, w, h);
        const GLTextureDataRef texture = surface->textureData();
        const QRect whole(0, 0, w, h);
        record->_textureBlitter->blit(texture ? texture->texture() : 0,
                                      QOpenGLTextureBlitter::targetTransform(whole, whole),
                                      QOpenGLTextureBlitter::OriginTopLeft);
        record->_textureBlitter->release();
        framebuffer->release();
        result = framebuffer->toImage();
    } else {
        record->_textureBlitter->release();
    }
    // This function owns the raw pointer, and both ways out after its creation delete it.
    delete framebuffer;
    return result;
}

} // namespace zentrel
