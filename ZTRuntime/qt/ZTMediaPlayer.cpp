/*
 * Plays a media file through QMediaPlayer and hands its video frames to Graphics as a surface that
 * a stimulus can stage. The media framework calls start() on the video surface with the format,
 * which creates the Graphics surface, then present() for each frame, which uploads it and marks a
 * new frame pending. ZTMediaPlayer sees that mark in hasNewFrame() and clears it in draw(), which
 * stages the surface. The surface handle ties the two classes together: 0 means no video surface,
 * and load() waits for it to become nonzero.
 */
#include "qt/ZTMediaPlayer.h"

#include "VisualStimulus.h"
#include "qt/Graphics.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoSurfaceFormat>

namespace zentrel {

namespace {

// A load that hears nothing from the media framework gives up after this long.
constexpr int kLoadGuardMs = 30000;

} // namespace

ZTMediaPlayerVideoSurface::ZTMediaPlayerVideoSurface(int monitor, ZTMediaPlayer *owner, QObject *parent)
    : QAbstractVideoSurface(parent), _monitor(monitor), _owner(owner)
{
    // Qt Multimedia backends can read this property to share textures with the monitor's context.
    if (Graphics *display = Graphics::instance())
        setProperty("GLContext", QVariant::fromValue<QObject *>(display->monitorContext(monitor)));
}

ZTMediaPlayerVideoSurface::~ZTMediaPlayerVideoSurface() { releaseHandle(); }

QList<QVideoFrame::PixelFormat> ZTMediaPlayerVideoSurface::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType type) const
{
    return Graphics::supportedVideoPixelFormats(type);
}

bool ZTMediaPlayerVideoSurface::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    return format.frameWidth() > 0 && format.frameHeight() > 0
        && supportedPixelFormats(format.handleType()).contains(format.pixelFormat());
}

bool ZTMediaPlayerVideoSurface::start(const QVideoSurfaceFormat &format)
{
    Graphics *display = Graphics::instance();
    if (!display || !isFormatSupported(format))
        return false;
    // A surface that fits the format is reused. Otherwise the old one goes first, and if creation
    // fails the handle stays 0, which makes present() refuse frames.
    if (!display->isVideoFormatCompatible(format, _handle)) {
        releaseHandle();
        quint64 handle = 0;
        if (!display->createVideoSurface(format, handle, nullptr, _monitor))
            return false;
        _handle = handle;
    }
    _frameSize = display->videoSurfaceFormat(_handle).frameSize();
    return QAbstractVideoSurface::start(format);
}

bool ZTMediaPlayerVideoSurface::present(const QVideoFrame &frame)
{
    Graphics *display = Graphics::instance();
    // The handle is read once, so the upload and the later redraw refer to the same surface even
    // if it is replaced in between.
    const quint64 handle = _handle;
    if (!display || handle == 0 || !display->setVideoFrame(frame, handle))
        return false;
    // An invalid frame does not overwrite the last good one.
    if (frame.isValid()) {
        QMutexLocker lock(&_mutex);
        _lastFrame = frame;
    }
    QPointer<ZTMediaPlayerVideoSurface> self(this);
    auto redraw = [self, handle] {
        Graphics *d = Graphics::instance();
        // A queued redraw can run after the surface object is gone or after load() or reset()
        // released the handle; it then does nothing.
        if (!self || !d || self->_handle != handle)
            return;
        if (d->updateVideoSurface(handle, self->_monitor)) {
            ++self->_drawn;
            self->_framePending = true;
        }
    };
    // Drawing belongs to the application's thread. A frame delivered on another thread is uploaded
    // there and its redraw queued.
    if (QThread::currentThread() == qApp->thread())
        redraw();
    else
        QMetaObject::invokeMethod(qApp, redraw, Qt::QueuedConnection);
    return true;
}

QVideoFrame ZTMediaPlayerVideoSurface::lastFrame() const
{
    QMutexLocker lock(&_mutex);
    return _lastFrame;
}

void ZTMediaPlayerVideoSurface::releaseHandle()
{
    // Swapping in 0 before the release makes a second call harmless and lets queued redraws notice
    // that their handle is stale.
    const quint64 handle = _handle.exchange(0);
    if (handle != 0) {
        if (Graphics *display = Graphics::instance())
            display->releaseSurface(handle);
    }
    _frameSize = QSize();
    _framePending = false;
}

ZTMediaPlayer::ZTMediaPlayer(int monitor, VisualStimulus *owner)
    : _monitor(monitor), _owner(owner), _player(new QMediaPlayer)
{
    // The player is the parent, so the surface is deleted along with it.
    _surface = new ZTMediaPlayerVideoSurface(monitor, this, _player);
    _player->setVideoOutput(_surface.data());
    _player->setAudioRole(QAudio::GameRole);
    QObject::connect(_player, &QMediaPlayer::mediaStatusChanged, _player, [this](QMediaPlayer::MediaStatus status) {
        // stop(), load() and reset() clear _playing, so a medium that ends after one of them is
        // not restarted.
        if (status == QMediaPlayer::EndOfMedia && _loop && _playing) {
            _player->setPosition(0);
            _player->play();
        }
    });
}

ZTMediaPlayer::~ZTMediaPlayer()
{
    // Unstaging and releasing the surface come first, while the player and its child surface still
    // exist; deleteLater() removes both afterwards.
    reset();
    _player->setVideoOutput(static_cast<QAbstractVideoSurface *>(nullptr));
    _player->deleteLater();
}

bool ZTMediaPlayer::isSupportedExtension(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    static QMimeDatabase mimes;
    // The lookup needs a file name, so "mp4" is tried as "x.mp4". An answer of "maybe" from
    // hasSupport also counts as supported.
    const QList<QMimeType> types = mimes.mimeTypesForFileName(QStringLiteral("x.") + extension);
    for (const QMimeType &type : types) {
        const QString name = type.name();
        if ((name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/"))
             || name == QLatin1String("application/ogg"))
            && QMediaPlayer::hasSupport(name) != QMultimedia::NotSupported)
            return true;
    }
    return false;
}

bool ZTMediaPlayer::load(const QString &path, bool loop)
{
    _loop = loop;
    _playing = false;
    _player->stop();
    // The old handle has to go before the wait below, which takes a nonzero handle as the sign
    // that the new medium has delivered its format.
    if (_surface)
        _surface->releaseHandle();
    // "clips/a.mp4" and absolute paths become local file addresses; a relative text with "://" in
    // it is taken as an address.
    const QUrl url = QFileInfo(path).isAbsolute() || !path.contains(QLatin1String("://"))
                         ? QUrl::fromLocalFile(path)
                         : QUrl(path);
    _player->setMedia(url);
    // Prerolling hands over the first format; the caller waits for it or for the failure.
    _player->pause();
    // This nested loop keeps handling the application's events, so other code can run before
    // load() returns.
    QEventLoop wait;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &wait, &QEventLoop::quit);
    // True means the wait is over, for success and failure alike; the return statement tells them
    // apart.
    auto done = [this] {
        if (_player->error() != QMediaPlayer::NoError)
            return true;
        const QMediaPlayer::MediaStatus status = _player->mediaStatus();
        if (status == QMediaPlayer::InvalidMedia)
            return true;
        if (_surface && _surface->handle() != 0)
            return true;
        // Loaded without any video: an audio file.
        return (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            && !_player->isVideoAvailable() && _player->isAudioAvailable();
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (done())
            wait.quit();
    });
    poll.start(5);
    guard.start(kLoadGuardMs);
    // Tested once up front, so a result that is already there needs no wait.
    if (!done())
        wait.exec();
    // The single-shot guard turns inactive when it fires, so an inactive guard means the load
    // timed out.
    return _player->error() == QMediaPlayer::NoError && _player->mediaStatus() != QMediaPlayer::InvalidMedia
        && guard.isActive();
}

bool ZTMediaPlayer::isActive(bool &active)
{
    // After stop() the player is paused, not stopped, so its state alone would still look active.
    active = _playing && _player->state() != QMediaPlayer::StoppedState;
    return true;
}

bool ZTMediaPlayer::play()
{
    _playing = true;
    _player->play();
    return _player->error() == QMediaPlayer::NoError;
}

bool ZTMediaPlayer::stop()
{
    _playing = false;
    // Pausing keeps the position, and play() goes on from there; reset() is the full stop.
    _player->pause();
    return true;
}

bool ZTMediaPlayer::erase()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    // With no surface or no owner there is nothing to unstage, which still counts as success.
    if (display && _surface && _surface->handle() != 0 && _owner)
        display->unstageSurface(_surface->handle(), GraphicsBase::SpriteList, _owner);
    return true;
}

bool ZTMediaPlayer::draw()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display || !_surface)
        return false;
    _surface->clearFramePending();
    const quint64 handle = _surface->handle();
    // An audio file has no video surface, so there is nothing to stage and this is no error.
    if (handle == 0)
        return true;
    const QSize size = _surface->frameSize();
    return display->stage(_rect, handle, QRect(QPoint(0, 0), size), 0.0, 1.0, false, 0, _monitor,
                          _owner ? _owner->motionKind() : 2, _owner);
}

bool ZTMediaPlayer::reset()
{
    _playing = false;
    // Unstaging needs the handle, so it must precede releaseHandle(), which sets it to 0.
    erase();
    _player->stop();
    _player->setMedia(QMediaContent());
    if (_surface)
        _surface->releaseHandle();
    return true;
}

bool ZTMediaPlayer::setLoop(bool loop)
{
    _loop = loop;
    return true;
}

bool ZTMediaPlayer::frameSize(QSize &size)
{
    // Before a format arrives, after a release and for audio files there is no size; the output is
    // then left untouched.
    if (!_surface || !_surface->frameSize().isValid() || _surface->frameSize().isEmpty())
        return false;
    size = _surface->frameSize();
    return true;
}

bool ZTMediaPlayer::setRect(const QRect &rect)
{
    _rect = rect;
    return true;
}

bool ZTMediaPlayer::rect(QRect &rect)
{
    rect = _rect;
    return true;
}

bool ZTMediaPlayer::position(qint64 &ms)
{
    ms = _player->position();
    return true;
}

bool ZTMediaPlayer::hasNewFrame()
{
    // Stays true from a successful redraw until draw() or a release clears it; several frames in
    // between count as one.
    return _surface && _surface->isFramePending();
}

} // namespace zentrel
