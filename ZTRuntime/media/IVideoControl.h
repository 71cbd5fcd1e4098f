// A playback source of the video stimulus: the media player or the animated-image player.
// Every operation reports success; questions answer through their out arguments.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace zentrel {

class IVideoControl
{
public:
    // Ready to play from the start.
    virtual bool load(const QString &path, bool loop) = 0;
    // Playing or paused.
    virtual bool isActive(bool &active) = 0;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    virtual bool isReady() = 0;
    // The picture leaves the display.
    virtual bool erase() = 0;
    // Stages the current frame.
    virtual bool draw() = 0;
    // Back to the unloaded state.
    virtual bool reset() = 0;
    virtual bool setLoop(bool loop) = 0;
    virtual bool frameSize(QSize &size) = 0;
    // The target on the monitor, window pixels, inclusive corners.
    virtual bool setRect(const QRect &rect) = 0;
    virtual bool rect(QRect &rect) = 0;
    virtual bool position(qint64 &ms) = 0;
    virtual bool isDraggable() = 0;
    // A frame waits to be staged.
    virtual bool hasNewFrame() = 0;
    virtual ~IVideoControl() = default;
};

} // namespace zentrel
