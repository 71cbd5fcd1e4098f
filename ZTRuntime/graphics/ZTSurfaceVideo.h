// Video surfaces: frame-buffer surfaces whose texture is redrawn on the GUI thread from the
// latest frame a video source handed over (from any thread).
#pragma once

#include "graphics/ZTSurface.h"

#include <QAbstractVideoBuffer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

namespace zentrel {

class ZTSurfaceVideo : public ZTSurfaceFrameBuffer
{
public:
    // The frame buffer has the format's frame size; a failed one is reported here and makes
    // initialize fail.
    ZTSurfaceVideo(int monitor, const QVideoSurfaceFormat &format);

    bool isVideo() const override { return true; }
    // Clears the frame buffer to transparent black; the context must be current.
    virtual bool initialize();
    // Redraws from the pending frame; the base only clears the pending mark.
    virtual bool update();

    QVideoSurfaceFormat surfaceFormat() const { return _format; }
    // Any thread: the frame becomes the current one and is pending.
    void setFrame(const QVideoFrame &frame);
    bool isFramePending() const;

protected:
    // The closing step of every update: the pending mark cleared, the GL state checked.
    bool finishUpdate();

    QVideoSurfaceFormat _format;
    QVideoFrame _frame;
    mutable QMutex _frameMutex;
    bool _framePending = false;
};

// Frames painted with QPainter from the mapped bytes, for the RGB formats QImage reads.
class ZTSurfaceVideoPainter : public ZTSurfaceVideo
{
public:
    ZTSurfaceVideoPainter(int monitor, const QVideoSurfaceFormat &format);

    bool initialize() override;
    bool update() override;

    static QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType);
    static bool isFormatSupported(const QVideoSurfaceFormat &format);

private:
    QImage::Format _imageFormat;
};

} // namespace zentrel
