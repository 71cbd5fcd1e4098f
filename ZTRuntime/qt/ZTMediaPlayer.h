// First form: errors of the surface path, waiting resets and the frame stamps are still missing.
// The media player source of the video stimulus: Qt Multimedia (GStreamer) decoding into a video
// surface of the display, redrawn on the GUI thread and restaged by the display.
#pragma once

#include "IVideoControl.h"

#include <QAbstractVideoSurface>
#include <QMediaPlayer>
#include <QMutex>
#include <QPointer>
#include <QVideoFrame>

#include <atomic>

namespace zentrel {

class VisualStimulus;
class ZTMediaPlayer;

// Feeds the display in the player's order: formats from the display, a video surface per
// accepted format (kept while compatible), every frame handed over and then redrawn on the GUI
// thread.
class ZTMediaPlayerVideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    ZTMediaPlayerVideoSurface(int monitor, ZTMediaPlayer *owner, QObject *parent = nullptr);
    ~ZTMediaPlayerVideoSurface() override;

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override;
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override;
    bool start(const QVideoSurfaceFormat &format) override;
    bool present(const QVideoFrame &frame) override;

    // The display's video surface; 0 before the first format.
    quint64 handle() const { return _handle; }
    QSize frameSize() const { return _frameSize; }
    int drawnFrames() const { return _drawn.load(); }
    QVideoFrame lastFrame() const;
    // A frame was redrawn and not yet staged; taking it clears the mark.
    bool isFramePending() const { return _framePending.load(); }
    void clearFramePending() { _framePending = false; }
    void releaseHandle();

private:
    int _monitor;
    ZTMediaPlayer *_owner;  // not owned; may be null
    std::atomic<quint64> _handle{0};
    QSize _frameSize;
    std::atomic<int> _drawn{0};
    std::atomic<bool> _framePending{false};
    mutable QMutex _mutex;
    QVideoFrame _lastFrame;
};

class ZTMediaPlayer : public IVideoControl
{
public:
    ZTMediaPlayer(int monitor, VisualStimulus *owner);
    ~ZTMediaPlayer() override;

    // The extensions whose MIME types the media framework can play.
    static bool isSupportedExtension(const QString &extension);

    bool load(const QString &path, bool loop) override;
    bool isActive(bool &active) override;
    bool play() override;
    bool stop() override;
    bool isReady() override { return true; }
    bool erase() override;
    bool draw() override;
    bool reset() override;
    bool setLoop(bool loop) override;
    bool frameSize(QSize &size) override;
    bool setRect(const QRect &rect) override;
    bool rect(QRect &rect) override;
    bool position(qint64 &ms) override;
    bool isDraggable() override { return true; }
    bool hasNewFrame() override;

    QMediaPlayer *mediaPlayer() const { return _player; }
    ZTMediaPlayerVideoSurface *videoSurface() const { return _surface; }

private:
    int _monitor;
    VisualStimulus *_owner;  // not owned
    QMediaPlayer *_player;   // owned, deleted later
    QPointer<ZTMediaPlayerVideoSurface> _surface;  // a child of the player
    QRect _rect{0, 0, -1, -1};
    bool _loop = false;
    bool _playing = false;
};

} // namespace zentrel
