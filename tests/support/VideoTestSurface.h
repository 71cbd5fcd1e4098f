// A Qt video surface that feeds the display in the video player's order: formats from the
// display, a video surface per accepted format (kept while compatible), every frame handed over
// and then redrawn on the GUI thread. Keeps the last frame for the test to compare with.
#pragma once

#include "qt/Graphics.h"

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVideoSurfaceFormat>

#include <atomic>

// Takes frames as a Qt video surface and passes them to the Graphics display, counting the redraws
// that succeed. start() must accept a format first, because it obtains the handle that present()
// uploads to and redraws. The handle, the draw count and the last frame can be touched from a
// playback thread and the GUI thread, hence the atomics and the mutex.
class VideoTestSurface : public QAbstractVideoSurface
{
public:
    explicit VideoTestSurface(int monitor = 0) : _monitor(monitor)
    {
        if (zentrel::Graphics *display = zentrel::Graphics::instance())
            setProperty("GLContext", QVariant::fromValue<QObject *>(display->monitorContext(monitor)));
    }
    ~VideoTestSurface() override { releaseHandle(); }

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        return zentrel::Graphics::supportedVideoPixelFormats(type);
    }
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override
    {
        return format.frameWidth() > 0 && format.frameHeight() > 0
            && supportedPixelFormats(format.handleType()).contains(format.pixelFormat());
    }
    bool start(const QVideoSurfaceFormat &format) override
    {
        zentrel::Graphics *display = zentrel::Graphics::instance();
        if (!display || !isFormatSupported(format))
            return false;
        // A compatible surface is reused, so its handle stays the same across restarts. Otherwise
        // the old one is released first; if creation then fails, the handle stays 0 and present()
        // refuses frames.
        if (!display->isVideoFormatCompatible(format, _handle)) {
            releaseHandle();
            // A plain local is needed because the call fills a quint64 reference, which an atomic
            // cannot bind to.
            quint64 handle = 0;
            if (!display->createVideoSurface(format, handle, nullptr, _monitor))
                return false;
            _handle = handle;
        }
        _frameSize = display->videoSurfaceFormat(_handle).frameSize();
        return QAbstractVideoSurface::start(format);
    }
    // The handle survives stopping; it is released by an incompatible start() or the destructor.
    void stop() override { QAbstractVideoSurface::stop(); }
    bool present(const QVideoFrame &frame) override
    {
        zentrel::Graphics *display = zentrel::Graphics::instance();
        // Read once, so the check, the upload and the redraw all use the same surface.
        const quint64 handle = _handle;
        if (!display || handle == 0 || !display->setVideoFrame(frame, handle))
            return false;
        // An invalid frame still goes to the display but does not replace the last real one.
        if (frame.isValid()) {
            QMutexLocker lock(&_mutex);
            _lastFrame = frame;
        }
        auto redraw = [this, handle] {
            if (zentrel::Graphics *d = zentrel::Graphics::instance()) {
                if (d->updateVideoSurface(handle, _monitor))
                    ++_drawn;
            }
        };
        // On the GUI thread the redraw is counted before present() returns. From another thread it
        // is queued, so drawnFrames() rises only once the event loop has run.
        if (QThread::currentThread() == qApp->thread())
            redraw();
        else
            QMetaObject::invokeMethod(qApp, redraw, Qt::QueuedConnection);
        return true;
    }

    quint64 handle() const { return _handle; }
    QSize frameSize() const { return _frameSize; }
    int drawnFrames() const { return _drawn.load(); }
    QVideoFrame lastFrame() const
    {
        QMutexLocker lock(&_mutex);
        return _lastFrame;
    }

private:
    void releaseHandle()
    {
        if (_handle != 0) {
            if (zentrel::Graphics *display = zentrel::Graphics::instance())
                display->releaseSurface(_handle);
            // Zeroing makes a second call do nothing.
            _handle = 0;
        }
    }

    int _monitor;
    std::atomic<quint64> _handle{0};
    QSize _frameSize;
    std::atomic<int> _drawn{0};
    mutable QMutex _mutex;
    QVideoFrame _lastFrame;
};
