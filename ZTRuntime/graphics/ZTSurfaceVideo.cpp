/*
 * Keeps the latest frame handed over by a video source and redraws a frame buffer's texture from
 * it. setFrame stores the frame and a pending mark under _frameMutex, while initialize and update
 * need the monitor's GL context current. The base update draws nothing; the painter kind maps the
 * frame's bytes, paints them with QPainter and drops the frame. A completed update ends in
 * finishUpdate, which locks the same mutex again, so it must be called unlocked.
 */
#include "graphics/ZTSurfaceVideo.h"

#include "script/Util.h"
#include "graphics/Graphics.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>

namespace zentrel {

namespace {

// Runs while the base class is being built, so it takes the constructor's format: _format is not
// set yet at that point. The base surface owns the result.
ZTOpenGLFramebufferObject *makeVideoFramebuffer(const QVideoSurfaceFormat &format)
{
    return new ZTOpenGLFramebufferObject(format.frameSize(), GL_TEXTURE_2D);
}


} // namespace

ZTSurfaceVideo::ZTSurfaceVideo(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceFrameBuffer(monitor, makeVideoFramebuffer(format), 1.0), _format(format)
{
    ZTOpenGLFramebufferObject *framebuffer = framebufferObject();
    if (!framebuffer->isValid())
        Graphics::reportOpenGLError(QStringLiteral("Failed to create video surface framebuffer of size %1, %2 status: %3")
                                        .arg(format.frameWidth())
                                        .arg(format.frameHeight())
                                        .arg(framebuffer->errors().join(QStringLiteral(";\n "))),
                                    __LINE__, __FILE__, QString(), 123);
}

bool ZTSurfaceVideo::initialize()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return reportSourceError(failedStepText("QOpenGLContext::currentContext()"), __LINE__, __FILE__);
    ZTOpenGLFramebufferObject *framebuffer = framebufferObject();
    if (!framebuffer->isValid()) {
        Graphics::reportOpenGLError(failedStepText("_fbo->isValid()"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    if (!framebuffer->bind()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to bind framebuffer object"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    QOpenGLFunctions *gl = context->functions();
    // A new colour buffer has undefined content; without this clear the surface would show it
    // until the first frame is drawn.
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!framebuffer->release()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to release framebuffer object"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    Graphics::reportOpenGLWarning(QStringLiteral("Surface Video initialize"), __LINE__, __FILE__, QString(), 123);
    return true;
}

bool ZTSurfaceVideo::finishUpdate()
{
    {
        // The lock ends with this block, before the GL check, so a source calling setFrame does
        // not wait for GL here.
        QMutexLocker lock(&_frameMutex);
        _framePending = false;
    }
    return Graphics::checkOpenGLError(__LINE__, __FILE__);
}

bool ZTSurfaceVideo::update() { return finishUpdate(); }

void ZTSurfaceVideo::setFrame(const QVideoFrame &frame)
{
    // Declared before the lock, so it is destroyed after the unlock. Only the newest frame is
    // kept: of three calls between two updates, the first two are never drawn.
    QVideoFrame old;
    QMutexLocker lock(&_frameMutex);
    old = _frame;
    _frame = frame;
    _framePending = true;
    // The frame that was replaced goes after the lock is let go.
    lock.unlock();
}

bool ZTSurfaceVideo::isFramePending() const
{
    QMutexLocker lock(&_frameMutex);
    return _framePending;
}

// ---- Painter ----

ZTSurfaceVideoPainter::ZTSurfaceVideoPainter(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideo(monitor, format), _imageFormat(QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat()))
{
}

bool ZTSurfaceVideoPainter::initialize()
{
    // Checked before any GL work, since QImage could not read the mapped bytes in update.
    if (_imageFormat == QImage::Format_Invalid)
        return reportSourceError(QStringLiteral("Unsupported image format %1").arg(int(_imageFormat)), __LINE__, __FILE__);
    return ZTSurfaceVideo::initialize();
}

bool ZTSurfaceVideoPainter::update()
{
    {
        // Held for the whole painting: setFrame waits, and the frame cannot be replaced while its
        // bytes are mapped.
        QMutexLocker lock(&_frameMutex);
        if (!_framePending || !_frame.isValid()) {
            // finishUpdate locks _frameMutex itself, and a plain QMutex is not recursive: calling
            // it with the lock held would deadlock.
            lock.unlock();
            return finishUpdate();
        }
        ZTOpenGLFramebufferObject *framebuffer = framebufferObject();
        if (!framebuffer->bind()) {
            Graphics::reportOpenGLError(QStringLiteral("Failed to bind framebuffer object"), __LINE__, __FILE__, QString(), 123);
            return false;
        }
        if (_frame.map(QAbstractVideoBuffer::ReadOnly)) {
            const QSize size = framebuffer->size();
            QOpenGLPaintDevice device(size);
            QPainter painter(&device);
            if (_format.scanLineDirection() == QVideoSurfaceFormat::BottomToTop) {
                // Turns y into height - y: at a height of 480, 0 lands on 480 and 480 on 0, which
                // stands a bottom-first picture upright.
                painter.translate(0, size.height());
                painter.scale(1, -1);
            }
            // Wraps the mapped bytes without copying them, so the image can be read only while the
            // frame is mapped.
            const QImage image(_frame.bits(), _frame.width(), _frame.height(), _frame.bytesPerLine(), _imageFormat);
            // Just the viewport is drawn, stretched over the whole buffer: a 1920x1088 frame with
            // a 1920x1080 viewport fills all 1088 rows.
            painter.drawImage(QRect(QPoint(0, 0), size), image, _format.viewport());
            _frame.unmap();
            painter.end();
            if (QOpenGLContext *context = QOpenGLContext::currentContext())
                context->functions()->glFinish();
        }
        // Dropped even when mapping failed, so the surface does not hold on to the source's
        // buffer.
        _frame = QVideoFrame();
        if (!framebuffer->release()) {
            Graphics::reportOpenGLError(QStringLiteral("Failed to release framebuffer object"), __LINE__, __FILE__, QString(), 123);
            return false;
        }
    }
    return finishUpdate();
}

QList<QVideoFrame::PixelFormat> ZTSurfaceVideoPainter::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    // Built once; the first call comes from the GUI thread (static initialisation is safe anyway).
    static const QList<QVideoFrame::PixelFormat> formats = [] {
        QList<QVideoFrame::PixelFormat> list;
        for (int f = 0; f <= 32; ++f) {
            const auto format = QVideoFrame::PixelFormat(f);
            if (QVideoFrame::imageFormatFromPixelFormat(format) != QImage::Format_Invalid)
                list << format;
        }
        return list;
    }();
    return formats;
}

bool ZTSurfaceVideoPainter::isFormatSupported(const QVideoSurfaceFormat &format)
{
    return format.handleType() == QAbstractVideoBuffer::NoHandle
        && supportedPixelFormats(QAbstractVideoBuffer::NoHandle).contains(format.pixelFormat());
}

} // namespace zentrel
