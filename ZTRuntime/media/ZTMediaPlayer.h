// The media player source of the video stimulus: Qt Multimedia (GStreamer) decoding into a video
// surface of the display, redrawn on the GUI thread and restaged by the display.
#pragma once

#include "media/IVideoControl.h"

#include <QAbstractVideoSurface>
#include <QMediaPlayer>
#include <QMutex>
#include <QPointer>
#include <QVideoSurfaceFormat>
#include <QVideoFrame>

#include <atomic>
#include <memory>

namespace zentrel {

class VisualStimulus;
class ZTMediaPlayer;

// The steps of a frame on its way to the screen, for a benchmark that follows each frame: the
// observer is called on the step's thread (presents come from the media framework's) with the
// frame's time in ms.
enum class VideoFrameStep { Presented, Uploaded, Staged };
using VideoFrameObserver = void (*)(VideoFrameStep step, qint64 stampMs);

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
    // During a load the display's surface is made and the load ends, the surface left inactive
    // until playback starts it again.
    bool start(const QVideoSurfaceFormat &format) override;
    void stop() override;
    // The media framework here keeps the format it gave the load and never starts the surface
    // again when playback begins, so playback starts it with that format itself.
    bool startForPlayback();
    // Frames are dropped while the player is not playing or the application is paused; any
    // other frame the surface cannot take stops it with an error.
    bool present(const QVideoFrame &frame) override;

    // The text stored with the first surface error since the last load or reset; empty when none.
    QString errorText() const;
    void clearErrorText();

    // The display's video surface; 0 before the first format.
    quint64 handle() const { return _handle; }
    QSize frameSize() const { return _frameSize; }
    int drawnFrames() const { return _drawn.load(); }
    QVideoFrame lastFrame() const;
    // A frame was redrawn and not yet staged; taking it clears the mark.
    bool isFramePending() const { return _framePending.load(); }
    // Presentation times (ms) of the last frame received and of the last one redrawn; -1 when none.
    qint64 frameStamp() const { return _frameStamp.load(); }
    qint64 shownStamp() const { return _shownStamp.load(); }
    void clearFramePending() { _framePending = false; }
    // The frames so far were the load's: none is pending, counted or kept.
    void forgetFrames();
    void releaseHandle();

    // One observer per process; null (the default) turns it off.
    static void setFrameObserver(VideoFrameObserver observer);
    static void notifyFrameStep(VideoFrameStep step, qint64 stampMs);

public slots:
    void updateOpenGLContext();

private:
    // The first cause wins: neither the error nor its text is replaced until cleared.
    void setError(QAbstractVideoSurface::Error error, const QString &text);
    bool failPresent(QAbstractVideoSurface::Error error, const QString &text);

    int _monitor;
    ZTMediaPlayer *_owner;  // not owned; may be null (a bare surface always plays)
    std::atomic<quint64> _handle{0};
    QSize _frameSize;
    std::atomic<int> _drawn{0};
    std::atomic<bool> _framePending{false};
    std::atomic<qint64> _frameStamp{-1};
    std::atomic<qint64> _shownStamp{-1};
    std::atomic<bool> _redrawQueued{false};
    std::atomic<int> _frameGeneration{0};
    mutable QMutex _mutex;
    QVideoFrame _lastFrame;
    QString _errorText;  // under _mutex: present may run on a media thread
    QVideoSurfaceFormat _loadFormat;  // under _mutex; set while the load's start awaits playback
};

class ZTMediaPlayer : public IVideoControl
{
public:
    // How the last load ended: ready, a QMediaPlayer error code, invalid media, or played
    // without the surface being started.
    enum LoadResult { LoadReady = 0, LoadInvalidMedia = 1008, LoadWithoutSurface = -9999 };

    ZTMediaPlayer(int monitor, VisualStimulus *owner);
    ~ZTMediaPlayer() override;

    // The suffixes of the audio and video MIME types the media framework can play.
    static bool isSupportedExtension(const QString &extension);

    // Waits for the first video frame, or for the media framework's verdict.
    bool load(const QString &path, bool loop) override;
    // The player is playing or paused.
    bool isActive(bool &active) override;
    bool play() override;
    bool stop() override;
    bool isReady() override { return true; }
    bool erase() override;
    // Stages the pending frame.
    bool draw() override;
    bool reset() override;
    bool setLoop(bool loop) override;
    // (0, 0) for media without video.
    bool frameSize(QSize &size) override;
    bool setRect(const QRect &rect) override;
    bool rect(QRect &rect) override;
    // 0 unless playing; the shown frame's time, else the player's position.
    bool position(qint64 &ms) override;
    bool isDraggable() override { return true; }
    // Playing, and a frame waits to be staged.
    bool hasNewFrame() override;

    QMediaPlayer *mediaPlayer() const { return _player; }
    ZTMediaPlayerVideoSurface *videoSurface() const { return _surface; }
    int loadResult() const { return _loadResult.load(); }

    // Playback was asked for and not stopped: frames are wanted.
    bool isPlaybackRequested() const { return _playing; }
    // The surface was started before playback was asked for: the video's frame size is known,
    // and a load waiting for that start ends ready.
    void endLoadAtSurfaceStart();
    // A failure of the surface that the stimulus hears of at once.
    void reportSurfaceFailure(const QString &text);
    // With wait, until the media framework has confirmed the stop and the empty media.
    bool resetPlayer(bool wait);

private:
    void endLoad(int code);
    void addPlayerError(QMediaPlayer::Error error);
    void addSurfaceError(QAbstractVideoSurface::Error error);
    void report(const QString &text);
    QString mediaUrl() const;
    void handleMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void handleMediaStateChanged(QMediaPlayer::State state);
    void handleError(QMediaPlayer::Error error);
    void handlePositionChanged(qint64 position);

    int _monitor;
    VisualStimulus *_owner;  // not owned
    QMediaPlayer *_player;   // owned, deleted later
    QPointer<ZTMediaPlayerVideoSurface> _surface;  // a child of the player
    QMetaObject::Connection _positionConnection;
    QRect _rect{0, 0, -1, -1};
    QSize _frameSize{-1, -1};
    std::atomic<bool> _loading{false};
    std::atomic<int> _resetting{0};
    std::atomic<int> _loadResult{0};
    bool _started = false;
    bool _loop = false;
    std::shared_ptr<char> _lifetime = std::make_shared<char>(0);  // queued reports check it
    std::atomic<bool> _playing{false};  // read by present, which may run on a media thread
};

} // namespace zentrel
