// The display's video interface: formats, video surfaces by handle, frame hand-over, redraw.
#include "graphics/Graphics.h"

#include "script/Notification.h"
#include "script/Util.h"
#include "graphics/ZTSurfaceVideoShader.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

namespace zentrel {

namespace {

const char kNonVideoSurface[] = "Can't set video frame on non-video surface!";

// Reports belong to the GUI thread; a media thread's report is queued there.
void reportNonVideoSurface(int line)
{
    // A report made on the application's own thread, or with no application object, goes out at
    // once. Otherwise the lambda runs later in that thread's event loop, so it captures line by
    // value and reads only static text.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        reportSourceError(QLatin1String(kNonVideoSurface), line, __FILE__);
        return;
    }
    QMetaObject::invokeMethod(app, [line] { reportSourceError(QLatin1String(kNonVideoSurface), line, __FILE__); },
                              Qt::QueuedConnection);
}

// The static cast relies on isVideo() being true only for classes derived from ZTSurfaceVideo. The
// result shares ownership with the reference passed in.
std::shared_ptr<ZTSurfaceVideo> asVideo(const ZTSurfaceRef &surface)
{
    if (!surface || !surface->isVideo())
        return nullptr;
    return std::static_pointer_cast<ZTSurfaceVideo>(surface);
}

} // namespace

// Each handle type is worked out once and then served from the cache. Types other than NoHandle
// get an empty list, which is cached as well.
QList<QVideoFrame::PixelFormat> Graphics::supportedVideoPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    static QHash<int, QList<QVideoFrame::PixelFormat>> cache;
    const auto found = cache.constFind(int(handleType));
    if (found != cache.constEnd())
        return *found;
    QList<QVideoFrame::PixelFormat> list;
    if (handleType == QAbstractVideoBuffer::NoHandle) {
        QList<QVideoFrame::PixelFormat> all = ZTSurfaceVideoShader_RGB::supportedPixelFormats(handleType);
        all += ZTSurfaceVideoShader_YUV::supportedPixelFormats(handleType);
        all += ZTSurfaceVideoPainter::supportedPixelFormats(handleType);
        // The set drops formats that more than one class reports. Its values come out in no
        // defined order, so a position in the list says nothing about preference.
        QSet<QVideoFrame::PixelFormat> unique;
        for (QVideoFrame::PixelFormat format : qAsConst(all))
            unique.insert(format);
        list = unique.values();
    }
    cache.insert(int(handleType), list);
    return list;
}

// Picks the surface class from the format's handle type and pixel format, then initializes and
// registers it. The caller's handle is written only on success.
bool Graphics::createVideoSurface(const QVideoSurfaceFormat &format, quint64 &handle, void *unused, int monitor)
{
    Q_UNUSED(unused)
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !record->_inUse) {
        // Script errors count monitors from 1, so index 0 is reported as 1.
        raiseErrorWithNumber(ErrNoSuchMonitor, qint64(monitor) + 1);
        return false;
    }
    if (!record->makeCurrent())
        return reportSourceError(failedStepText("monInfo->makeCurrent()"), __LINE__, __FILE__);
    std::shared_ptr<ZTSurfaceVideo> sv;
    switch (format.handleType()) {
    case QAbstractVideoBuffer::GLTextureHandle:
        if (!ZTSurfaceVideoShader_Texture::isFormatSupported(format)) {
            postNotification(Notification::create(NotificationType::ScriptWarning, ErrNone,
                                                  QStringLiteral("Can't create video surface! Unsupported pixel format!"),
                                                  -1, QString(), QString()));
            return false;
        }
        sv = std::make_shared<ZTSurfaceVideoShader_Texture>(monitor, format);
        if (!sv)
            return reportSourceError(failedStepText("svst.isNull()"), __LINE__, __FILE__);
        break;
    case QAbstractVideoBuffer::NoHandle:
        // The first class that accepts the format wins, so the painter gets only what both shaders
        // refuse. If none accepts it, sv stays null and is reported after the switch.
        if (ZTSurfaceVideoShader_RGB::isFormatSupported(format))
            sv = std::make_shared<ZTSurfaceVideoShader_RGB>(monitor, format);
        else if (ZTSurfaceVideoShader_YUV::isFormatSupported(format))
            sv = std::make_shared<ZTSurfaceVideoShader_YUV>(monitor, format);
        else if (ZTSurfaceVideoPainter::isFormatSupported(format))
            sv = std::make_shared<ZTSurfaceVideoPainter>(monitor, format);
        else
            break;
        if (!sv)
            return reportSourceError(failedStepText("svp.isNull()"), __LINE__, __FILE__);
        break;
    default:
        break;
    }
    if (!sv)
        return reportSourceError(failedStepText("sv.isNull()"), __LINE__, __FILE__);
    if (!checkOpenGLError(__LINE__, __FILE__))
        return false;
    if (!sv->initialize())
        return reportSourceError(failedStepText("sv->initialize()"), __LINE__, __FILE__);
    // Registered last, so a surface that failed an earlier step never gets a handle and goes away
    // with sv.
    handle = addSurface(sv);
    return true;
}

std::shared_ptr<ZTSurfaceVideo> Graphics::videoSurface(quint64 handle) const { return asVideo(_surfaces.find(handle)); }

// Only handle type, pixel format and frame size count; other format properties may differ. A
// 1280x720 frame format does not fit a 1920x1080 surface, even with equal pixel formats.
bool Graphics::isVideoFormatCompatible(const QVideoSurfaceFormat &format, quint64 handle) const
{
    if (handle == 0)
        return false;
    const std::shared_ptr<ZTSurfaceVideo> sv = videoSurface(handle);
    if (!sv)
        return false;
    const QVideoSurfaceFormat own = sv->surfaceFormat();
    return own.handleType() == format.handleType() && own.pixelFormat() == format.pixelFormat()
        && own.frameWidth() == format.frameWidth() && own.frameHeight() == format.frameHeight();
}

// Handle 0 or a surface that is not video yields a default-constructed format, whose isValid() is
// false.
QVideoSurfaceFormat Graphics::videoSurfaceFormat(quint64 handle) const
{
    const std::shared_ptr<ZTSurfaceVideo> sv = handle != 0 ? videoSurface(handle) : nullptr;
    return sv ? sv->surfaceFormat() : QVideoSurfaceFormat();
}

bool Graphics::setVideoFrame(const QVideoFrame &frame, quint64 handle)
{
    if (handle == 0)
        return false;
    // Stored under the table's lock: a release on the GUI thread waits, so the surface (and
    // its GL objects) never dies on a media thread.
    const bool stored = _surfaces.visit(handle, [&frame](const ZTSurfaceRef &surface) {
        if (!surface || !surface->isVideo())
            return false;
        // A plain pointer is enough under the lock. A shared copy kept past it could become the
        // last owner and destroy the surface on this thread.
        static_cast<ZTSurfaceVideo *>(surface.get())->setFrame(frame);
        return true;
    });
    // Reported after visit() has returned, not from inside the callback.
    if (!stored)
        reportNonVideoSurface(__LINE__);
    return stored;
}

// Second half of the hand-over: setVideoFrame() stores a frame, and this has the surface process
// it with the monitor's context current. An unknown monitor or handle 0 fails without a report.
bool Graphics::updateVideoSurface(quint64 handle, int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || handle == 0)
        return false;
    const std::shared_ptr<ZTSurfaceVideo> sv = videoSurface(handle);
    if (!sv)
        return reportSourceError(QLatin1String(kNonVideoSurface), __LINE__, __FILE__);
    if (!record->makeCurrent())
        return reportSourceError(failedStepText("monInfo->makeCurrent()"), __LINE__, __FILE__);
    if (!sv->update())
        return reportSourceError(failedStepText("sv->update()"), __LINE__, __FILE__);
    return true;
}

} // namespace zentrel
