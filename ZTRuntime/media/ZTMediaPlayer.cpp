/*
 * Loads and plays a media file through QMediaPlayer and carries its decoded video into a Graphics
 * video surface. A load plays the media just far enough for the framework to start the surface,
 * which creates the display handle, keeps the format and ends the load; play then starts the
 * surface with that kept format. From there present hands each frame to the display and queues an
 * upload on the GUI thread, and draw stages the uploaded frame. Calls can come from a media
 * thread, so the state shared with it is held in atomics or under a mutex. The load has to come
 * before play, and a reset releases the handle and forgets the frames.
 */
#include "media/ZTMediaPlayer.h"

#include "net/Path.h"
#include "script/Script.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTRuntimeApplication.h"
#include "graphics/Graphics.h"
#include "app/QtUtil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMetaEnum>
#include <QSet>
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

// Atomic because the frame steps are reported from more than one thread.
std::atomic<VideoFrameObserver> s_frameObserver{nullptr};

// Our frames go to our own video surface: the framework's window and widget outputs are never
// shown. Yet every new player probes a sink for each of them, and where the X video sinks are
// not installed that probe opens the DRM drivers (kmssink) and takes seconds, which passed as a
// blank screen inside the trial that first showed the video. Set before any thread starts.
const bool s_frameworkSinksChosen = [] {
    for (const char *name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"}) {
        // A sink already named in the environment is kept.
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "fakesink");
    }
    // The value itself carries nothing; initialising the constant is what makes the lambda run at
    // static initialisation.
    return true;
}();

} // namespace

void ZTMediaPlayerVideoSurface::setFrameObserver(VideoFrameObserver observer) { s_frameObserver = observer; }

void ZTMediaPlayerVideoSurface::notifyFrameStep(VideoFrameStep step, qint64 stampMs)
{
    // The pointer is loaded once, so an observer switched off between the test and the call cannot
    // lead to a call through null.
    if (const VideoFrameObserver observer = s_frameObserver.load())
        observer(step, stampMs);
}

ZTMediaPlayerVideoSurface::ZTMediaPlayerVideoSurface(int monitor, ZTMediaPlayer *owner, QObject *parent)
    : QAbstractVideoSurface(parent), _monitor(monitor), _owner(owner)
{
    updateOpenGLContext();
}

ZTMediaPlayerVideoSurface::~ZTMediaPlayerVideoSurface() { releaseHandle(); }

QList<QVideoFrame::PixelFormat> ZTMediaPlayerVideoSurface::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType type) const
{
    return Graphics::supportedVideoPixelFormats(type);
}

bool ZTMediaPlayerVideoSurface::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    // The pixel format is checked against the list for the format's own handle type, so one
    // accepted for memory frames is not thereby accepted for textures. A width or height of 0 is
    // refused outright.
    return format.frameWidth() > 0 && format.frameHeight() > 0
        && supportedPixelFormats(format.handleType()).contains(format.pixelFormat());
}

bool ZTMediaPlayerVideoSurface::start(const QVideoSurfaceFormat &format)
{
    // The property is set at once in the surface's own thread; from another thread the update is
    // queued and may run after this start has returned.
    if (QThread::currentThread() == thread())
        updateOpenGLContext();
    else
        QMetaObject::invokeMethod(this, &ZTMediaPlayerVideoSurface::updateOpenGLContext, Qt::QueuedConnection);
    // Calling event() directly runs the callback here, in the thread that starts the surface and
    // before the surface is made; a posted event would run later, in the callback's thread.
    if (QObject *callback = property("_q_GLThreadCallback").value<QObject *>()) {
        QEvent event(QEvent::User);
        callback->event(&event);
    }
    _frameStamp = -1;
    Graphics *display = Graphics::instance();
    if (!display)
        return false;
    Graphics::clearOpenGLErrors();
    // A compatible handle is kept, so the start for playback reuses the surface made during the
    // load. An incompatible one goes together with its frames and any kept load format.
    if (_handle != 0 && !display->isVideoFormatCompatible(format, _handle))
        releaseHandle();
    if (_handle == 0) {
        quint64 handle = 0;
        // On failure the stimulus hears of it at once through the owner, while the stored text
        // stays behind for errorText.
        if (!display->createVideoSurface(format, handle, nullptr, _monitor)) {
            if (_owner)
                _owner->reportSurfaceFailure(QStringLiteral("Failed to create video surface. Unsupported video format?"));
            setError(ResourceError, QStringLiteral("Unsupported video format?"));
            stop();
            return false;
        }
        _handle = handle;
        _frameSize = display->videoSurfaceFormat(handle).frameSize();
    }
    // Until playback is asked for, a start only keeps its format: the load's start, and one the
    // framework makes again while the load's stop is still on its way (a busy machine). The
    // surface stays inactive and playback starts it.
    if (_owner && !_owner->isPlaybackRequested()) {
        _owner->endLoadAtSurfaceStart();
        QMutexLocker lock(&_mutex);
        _loadFormat = format;
        return true;
    }
    {
        // Playback has its start now. With the kept format emptied, startForPlayback has nothing
        // left to start a second time.
        QMutexLocker lock(&_mutex);
        _loadFormat = QVideoSurfaceFormat();
    }
    return QAbstractVideoSurface::start(format);
}

bool ZTMediaPlayerVideoSurface::startForPlayback()
{
    QVideoSurfaceFormat format;
    {
        // The format is copied and the lock given up before start is called, because start takes
        // the same non-recursive mutex and would deadlock.
        QMutexLocker lock(&_mutex);
        format = _loadFormat;
    }
    // No kept format means there is nothing to start, as with media without video, and an active
    // surface is already running; both count as success.
    if (!format.isValid() || isActive())
        return true;
    // The owner must already count as playing here, otherwise start would only store the format
    // again and leave the surface inactive.
    return start(format);
}

void ZTMediaPlayerVideoSurface::stop()
{
    // Only the stamps are reset. The handle and the last frame outlive a stop, and releaseHandle
    // is what drops them.
    _frameStamp = -1;
    _shownStamp = -1;
    QAbstractVideoSurface::stop();
}

void ZTMediaPlayerVideoSurface::setError(QAbstractVideoSurface::Error error, const QString &text)
{
    // A ResourceError that follows a StoppedError therefore changes neither the code nor the text.
    if (QAbstractVideoSurface::error() == NoError)
        QAbstractVideoSurface::setError(error);
    QMutexLocker lock(&_mutex);
    if (_errorText.isEmpty())
        _errorText = text;
}

bool ZTMediaPlayerVideoSurface::failPresent(QAbstractVideoSurface::Error error, const QString &text)
{
    // The error is set before the stop, so code that reacts to the surface becoming inactive
    // already finds the cause.
    setError(error, text);
    stop();
    return false;
}

QString ZTMediaPlayerVideoSurface::errorText() const
{
    QMutexLocker lock(&_mutex);
    return _errorText;
}

void ZTMediaPlayerVideoSurface::clearErrorText()
{
    QMutexLocker lock(&_mutex);
    _errorText.clear();
}

void ZTMediaPlayerVideoSurface::updateOpenGLContext()
{
    if (Graphics *display = Graphics::instance())
        setProperty("GLContext", QVariant::fromValue<QObject *>(display->monitorContext(_monitor)));
}

bool ZTMediaPlayerVideoSurface::present(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return false;
    // This test comes before the one for an inactive surface: a load leaves the surface inactive
    // on purpose, and its remaining frames would otherwise fail as StoppedError. Returning true
    // drops the frame without failing the stream.
    if (_owner && !_owner->isPlaybackRequested())
        return true;
    if (!isActive()) {
        qWarning("ZTMediaPlayerVideoSurface::present() called on !isActive() surface!");
        return failPresent(StoppedError, tr("Received frame on inactive video surface."));
    }
    const QVideoSurfaceFormat format = surfaceFormat();
    const bool sameHandle = frame.handleType() == format.handleType();
    const bool samePixels = frame.pixelFormat() == format.pixelFormat();
    const bool sameSize = frame.size() == format.frameSize();
    if (!sameHandle || !samePixels || !sameSize) {
        qWarning() << "!!! surfaceFormat()=" << format << " != Frame handleType=" << frame.handleType()
                   << " pixelFormat=" << frame.pixelFormat() << " size=" << frame.size()
                   << "frame.isValid()=" << frame.isValid();
        // The three numbers tell whether each property matched, not its value: a frame that
        // differs only in size gives handleType=1 pixelFormat=1 frameSize=0.
        return failPresent(IncorrectFormatError, QStringLiteral("Format Mismatch! handleType=%1 pixelFormat=%2 frameSize=%3")
                                                     .arg(int(sameHandle))
                                                     .arg(int(samePixels))
                                                     .arg(int(sameSize)));
    }
    // A frame that arrives during an application pause is accepted but leaves the stamp, the kept
    // frame and the display as they are.
    if (ZTRuntimeApplication::isPaused())
        return true;
    // Read once, so the frame and the upload queued below refer to the same handle even if the
    // member changes meanwhile.
    const quint64 handle = _handle;
    if (handle == 0)
        return failPresent(StoppedError, tr("Received frame without a graphic surface."));
    Graphics *display = Graphics::instance();
    if (!display || !display->setVideoFrame(frame, handle))
        return failPresent(ResourceError, QStringLiteral("Failed to set current frame."));
    {
        QMutexLocker lock(&_mutex);
        _lastFrame = frame;
    }
    // The framework's stamps are µs: the start time, else the end time.
    const qint64 stamp = frame.startTime() >= 0 ? frame.startTime() : frame.endTime();
    // A start time of 40000 µs gives 40 ms; with no start time and an end time of 80000 µs the
    // stamp is 80; with neither it is -1.
    _frameStamp = stamp >= 0 ? stamp / 1000 : -1;
    notifyFrameStep(VideoFrameStep::Presented, _frameStamp.load());
    // The upload follows in the GUI thread's next pass, the latest frame for all presented until
    // then. The media framework's sink waits 300 ms from a frame's arrival and takes a present
    // still running by then for a failed one, which fails the whole stream: on a loaded machine
    // a GUI thread that comes late and uploads inside present() meets that limit.
    if (_redrawQueued.exchange(true))
        return true;
    // The queued call may run after the surface is gone or its frames are forgotten, so it carries
    // a guarded pointer, the handle and the current generation to compare with.
    QPointer<ZTMediaPlayerVideoSurface> self(this);
    const int generation = _frameGeneration.load();
    QMetaObject::invokeMethod(qApp, [self, handle, generation] {
        Graphics *d = Graphics::instance();
        if (!self)
            return;
        // Cleared before the upload, so a frame presented while it runs queues another pass, and
        // before the checks below, so a pass that gives up does not block later ones.
        self->_redrawQueued = false;
        // A pass queued in generation 3 ends here once forgetFrames has raised the count to 4,
        // even when the handle is still the same.
        if (!d || self->_handle != handle || self->_frameGeneration.load() != generation)
            return;
        Graphics::clearOpenGLErrors();
        if (d->updateVideoSurface(handle, self->_monitor)) {
            ++self->_drawn;
            // The stamp is read now and not when the pass was queued: if the frames of 40 ms and
            // 80 ms both arrived before this pass, the one shown is 80.
            self->_shownStamp = self->_frameStamp.load();
            self->_framePending = true;
            notifyFrameStep(VideoFrameStep::Uploaded, self->_shownStamp.load());
        }
    }, Qt::QueuedConnection);
    return true;
}

QVideoFrame ZTMediaPlayerVideoSurface::lastFrame() const
{
    QMutexLocker lock(&_mutex);
    return _lastFrame;
}

void ZTMediaPlayerVideoSurface::releaseHandle()
{
    {
        // The lock covers this assignment only; forgetFrames below takes the same mutex again.
        QMutexLocker lock(&_mutex);
        _loadFormat = QVideoSurfaceFormat();
    }
    // Swapping in 0 first means that only one caller can release a given handle, and an upload
    // still queued for it no longer finds a match.
    const quint64 handle = _handle.exchange(0);
    if (handle != 0) {
        if (Graphics *display = Graphics::instance())
            display->releaseSurface(handle);
    }
    _frameSize = QSize();
    forgetFrames();
}

void ZTMediaPlayerVideoSurface::forgetFrames()
{
    ++_frameGeneration;  // an upload still queued belongs to the frames forgotten
    _drawn = 0;
    _framePending = false;
    _frameStamp = -1;
    _shownStamp = -1;
    QMutexLocker lock(&_mutex);
    _lastFrame = QVideoFrame();
}

ZTMediaPlayer::ZTMediaPlayer(int monitor, VisualStimulus *owner)
    : _monitor(monitor), _owner(owner), _player(new QMediaPlayer)
{
    // The surface is a child of the player and is deleted with it, which is why it is held in a
    // QPointer and not deleted separately.
    _surface = new ZTMediaPlayerVideoSurface(monitor, this, _player);
    _player->setVideoOutput(_surface.data());
    _player->setAudioRole(QAudio::GameRole);
    // The player is the context object of these handlers, so they run in its thread and the
    // connections end when it is deleted.
    QObject::connect(_player, &QMediaPlayer::mediaStatusChanged, _player,
                     [this](QMediaPlayer::MediaStatus status) { handleMediaStatusChanged(status); });
    QObject::connect(_player, &QMediaPlayer::stateChanged, _player,
                     [this](QMediaPlayer::State state) { handleMediaStateChanged(state); });
    QObject::connect(_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), _player,
                     [this](QMediaPlayer::Error error) { handleError(error); });
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance()) {
        QObject::connect(app, &ZTRuntimeApplication::paused, _player, [this] {
            qDebug().noquote() << "ZTMediaPlayer::handleAppPause()";
            // The pause leaves _playing set, so the resume handler restarts only a player for
            // which playback is still wanted.
            if (_playing)
                _player->pause();
        });
        QObject::connect(app, &ZTRuntimeApplication::resumed, _player, [this] {
            qDebug().noquote() << "ZTMediaPlayer::handleAppResume()";
            if (_playing)
                _player->play();
        });
    }
}

ZTMediaPlayer::~ZTMediaPlayer()
{
    // The waiting reset has to come before the disconnect, since it is the connected handlers that
    // count its confirmations down.
    resetPlayer(true);
    QObject::disconnect(_player, nullptr, _player, nullptr);
    // The cast picks one overload of setVideoOutput, as a plain nullptr would be ambiguous.
    _player->setVideoOutput(static_cast<QAbstractVideoSurface *>(nullptr));
    _player->deleteLater();
}

bool ZTMediaPlayer::isSupportedExtension(const QString &extension)
{
    static QSet<QString> supported;
    // The set is built on the first call and reused afterwards. Suffixes are stored and looked up
    // in lower case, so "MP4" finds "mp4".
    if (supported.isEmpty()) {
        const QMimeDatabase mimes;
        for (const QMimeType &type : mimes.allMimeTypes()) {
            const QString name = type.name();
            if (!name.startsWith(QLatin1String("audio/")) && !name.startsWith(QLatin1String("video/")))
                continue;
            // Only a definite no excludes a type; one the framework calls maybe supported is kept.
            if (QMediaPlayer::hasSupport(name, QStringList(), QMediaPlayer::VideoSurface) == QMultimedia::NotSupported)
                continue;
            for (const QString &suffix : type.suffixes())
                supported.insert(suffix.toLower());
        }
        qDebug() << "ZTMediaPlayer::isSupportedExtension() s_supportedExtensions=" << supported;
    }
    return supported.contains(extension.toLower());
}

namespace {

QString errorKey(QMediaPlayer::Error error)
{
    const QMetaObject &type = QMediaPlayer::staticMetaObject;
    const QMetaEnum errors = type.enumerator(type.indexOfEnumerator("Error"));
    // The enum's own identifier is looked up, such as "FormatError"; a code the enum does not know
    // gives "?".
    const char *key = errors.isValid() ? errors.valueToKey(int(error)) : nullptr;
    return QLatin1String(key ? key : "?");
}

// The names of the player's errors in the script's messages, by QMediaPlayer error code.
const char *const kPlayerErrorNames[] = {
    nullptr,
    "Resource could not be resolved",
    "Format is not supported on this device",
    "Network error occurred",
    "Access denied",
    "Playback service was not found,",
};

QString playerErrorName(QMediaPlayer::Error error)
{
    const int code = int(error);
    // Code 0 has no name in the table, so codes 1 to 5 are looked up and 6 gives "Unknown Error
    // (6)".
    if (code > 0 && code < int(sizeof kPlayerErrorNames / sizeof *kPlayerErrorNames))
        return QLatin1String(kPlayerErrorNames[code]);
    return QStringLiteral("Unknown Error (%1)").arg(code);
}

} // namespace

QString ZTMediaPlayer::mediaUrl() const { return _player->media().request().url().toString(QUrl::PrettyDecoded); }

void ZTMediaPlayer::report(const QString &text)
{
    if (_owner)
        _owner->reportErrorText(text);
}

void ZTMediaPlayer::reportSurfaceFailure(const QString &text)
{
    // Reports belong to the GUI thread; a media thread's start hands its report over.
    if (QThread::currentThread() == qApp->thread()) {
        report(text);
        return;
    }
    // The weak pointer expires with the player, so a report that is still queued by then is
    // dropped without touching this.
    const std::weak_ptr<char> alive = _lifetime;
    QMetaObject::invokeMethod(qApp, [this, alive, text] {
        if (alive.lock())
            report(text);
    }, Qt::QueuedConnection);
}

void ZTMediaPlayer::addPlayerError(QMediaPlayer::Error error)
{
    // One arg call fills all three places in a single pass, so a percent sequence inside the
    // address is not mistaken for a placeholder.
    const QString text =
        QStringLiteral("Player Error '%1'. %2. %3").arg(mediaUrl(), playerErrorName(error), _player->errorString());
    qDebug().noquote() << "ZTMediaPlayerVideoSurface::addError(" << int(error) << ") msg=" << text;
    report(text);
}

void ZTMediaPlayer::addSurfaceError(QAbstractVideoSurface::Error error)
{
    QString what;
    switch (error) {
    case QAbstractVideoSurface::UnsupportedFormatError:
        what = ZTMediaPlayerVideoSurface::tr("A video format was not supported.");
        break;
    case QAbstractVideoSurface::IncorrectFormatError:
        what = ZTMediaPlayerVideoSurface::tr("A video frame was not compatible with the format of the surface.");
        break;
    case QAbstractVideoSurface::StoppedError:
        // This is the one error whose stored text is used, because frames on an inactive surface
        // and frames without a handle both end up with this code.
        what = _surface ? _surface->errorText() : QString();
        if (what.isEmpty())
            what = ZTMediaPlayerVideoSurface::tr("The surface has not been started.");
        break;
    case QAbstractVideoSurface::ResourceError:
        what = ZTMediaPlayerVideoSurface::tr("The surface could not allocate some resource.");
        break;
    default:
        break;
    }
    const QString text = ZTMediaPlayerVideoSurface::tr("Surface error processing media '%1' (%2): %3").arg(mediaUrl()).arg(int(error)).arg(what);
    qDebug().noquote() << "ZTMediaPlayerVideoSurface::addError(" << int(error) << ") msg=" << text;
    report(text);
}

void ZTMediaPlayer::endLoad(int code)
{
    // The result is stored before _loading is cleared, because load reads it as soon as its loop
    // sees the flag drop.
    _loadResult = code;
    _loading = false;
    QObject::disconnect(_positionConnection);
    // The event carries no data; posting it wakes the event loop of the surface's thread, so a
    // load waiting there can look at _loading again.
    if (_surface)
        QCoreApplication::postEvent(_surface.data(), new QEvent(QEvent::User));
}

void ZTMediaPlayer::endLoadAtSurfaceStart()
{
    // Set even when no load is waiting. During a load it also keeps the status handler from
    // starting playback again and the position handler from giving up.
    _started = true;
    if (_surface)
        _frameSize = _surface->frameSize();
    if (!_loading)
        return;
    // The stop may report StoppedState at once; the state handler then ends the load itself, with
    // the same LoadReady.
    _player->stop();
    if (_surface)
        _surface->stop();
    endLoad(LoadReady);
}

void ZTMediaPlayer::handleMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
        // The player also returns to this status after an ordinary stop, which must not end or
        // restart anything.
        if (!_loading)
            break;
        // The framework starts the surface only once it plays.
        if (_player->isVideoAvailable() && !_started)
            _player->play();
        else
            endLoad(LoadReady);
        break;
    case QMediaPlayer::InvalidMedia: {
        // A player that was reset holds no media; the framework can still call the empty source
        // invalid afterwards, which is nothing the script did.
        if (_player->media().isNull() && !_loading)
            break;
        QString text = QStringLiteral("Invalid media '%1'.").arg(mediaUrl());
        if (_player->error() != QMediaPlayer::NoError) {
            text += QStringLiteral("%1. %2").arg(playerErrorName(_player->error()), _player->errorString());
        }
        report(text);
        if (_loading)
            endLoad(LoadInvalidMedia);
        break;
    }
    case QMediaPlayer::NoMedia:
        // One of the two confirmations resetPlayer can wait for, the other being the stopped
        // state. The test keeps the count from going below 0 when no reset is waiting.
        if (_resetting > 0)
            --_resetting;
        break;
    default:
        break;
    }
}

void ZTMediaPlayer::handleMediaStateChanged(QMediaPlayer::State state)
{
    if (state != QMediaPlayer::StoppedState)
        return;
    if (_resetting > 0)
        --_resetting;
    // The stopped state arrives at the end of a clip as well as after a stop. A looping clip
    // starts over; without the loop _playing is cleared, and position then answers 0.
    if (_playing && _loop && !_loading)
        _player->play();
    else if (!_loading)
        _playing = false;
    // A clip that stops before the surface was started ends the wait as ready too; load still
    // refuses it afterwards if it has video.
    if (_loading)
        endLoad(LoadReady);
}

void ZTMediaPlayer::handleError(QMediaPlayer::Error error)
{
    qDebug().noquote() << "::handleError(" << QStringLiteral("QMediaPlayer::") + errorKey(error)
                       << ") errorString=" << _player->errorString() << " vid=" << mediaUrl();
    if (_player->media().isNull() && !_loading)
        return;  // the empty source of a reset player, as above
    addPlayerError(error);
    if (_loading)
        endLoad(int(error));
}

void ZTMediaPlayer::handlePositionChanged(qint64 position)
{
    // Covers media that plays although the surface is never started, which would keep load
    // waiting. A position of 166 ms still waits, 167 ends the load.
    if (_loading && !_started && _player->state() == QMediaPlayer::PlayingState && position > 166)
        endLoad(LoadWithoutSurface);
}

bool ZTMediaPlayer::load(const QString &path, bool loop)
{
    QUrl url;
    if (Path::isLocalPath(path)) {
        QString local = path;
        if (!QFileInfo::exists(local)) {
            const QFileInfo info(path);
            // A path not found as given is tried again as absolute directory plus file name. If
            // that is missing too, the original path goes to the player.
            const QString rebuilt = QDir(info.absolutePath()).filePath(info.fileName());
            if (QFileInfo::exists(rebuilt))
                local = rebuilt;
        }
        url = QUrl::fromLocalFile(local);
    } else {
        url = QUrl(path, QUrl::TolerantMode);
    }
    // The reset runs while _loading is still false, so a stopped state it causes is not taken for
    // the end of the new load.
    if (!resetPlayer(false))
        return false;
    _positionConnection = QObject::connect(_player, &QMediaPlayer::positionChanged, _player,
                                           [this](qint64 position) { handlePositionChanged(position); });
    _frameSize = QSize(0, 0);
    _started = false;
    _loadResult = LoadReady;
    _loading = true;
    if (_surface)
        _surface->clearErrorText();
    // The handlers may run from this call on, so the flags and the result above must already be
    // set.
    _player->setMedia(url);
    // The reset cleared the loop flag, so it can only be set after it.
    setLoop(loop);
    while (_loading) {
        // The handlers that end the load run from this event processing, and between rounds the
        // script's request to abort is checked.
        processEventsWaiting(50);
        const Script *script = Script::current();
        if (script && script->isAbortRequested()) {
            qDebug().noquote() << "ZTMediaPlayerVideoSurface::waitForLoad() HAS ABORTED! _loading="
                               << (_loading ? "true" : "false");
            return false;
        }
    }
    // Objects handed to deleteLater during the wait are deleted now instead of staying queued
    // until control returns to an outer event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (_loadResult != LoadReady)
        return false;
    // LoadReady alone is not enough, because a plain stop also ends the wait that way. Player
    // errors, surface errors and video that never started the surface are therefore checked one
    // after the other.
    if (_player->error() != QMediaPlayer::NoError) {
        addPlayerError(_player->error());
        return false;
    }
    if (_surface && _surface->error() != QAbstractVideoSurface::NoError) {
        addSurfaceError(_surface->error());
        return false;
    }
    if (_player->isVideoAvailable() && !_started) {
        const QString text = QStringLiteral("Unsupported video pixel format '%1'").arg(mediaUrl());
        qWarning().noquote() << text;
        report(text);
        return false;
    }
    return true;
}

bool ZTMediaPlayer::isActive(bool &active)
{
    const QMediaPlayer::State state = _player->state();
    active = state == QMediaPlayer::PlayingState || state == QMediaPlayer::PausedState;
    return true;
}

bool ZTMediaPlayer::play()
{
    // Set before the surface is started: start would otherwise only keep the format, and present
    // would drop the frames.
    _playing = true;
    if (_surface && !_surface->startForPlayback())
        return false;
    if (_player->state() != QMediaPlayer::PlayingState)
        _player->play();
    return true;
}

bool ZTMediaPlayer::stop()
{
    // Cleared before the stop, because the state handler restarts a looping clip as long as
    // _playing is set.
    _playing = false;
    _player->stop();
    return true;
}

bool ZTMediaPlayer::erase()
{
    // Without a handle nothing can have been staged, so there is nothing to take off and the call
    // succeeds.
    if (!_surface || _surface->handle() == 0)
        return true;
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display)
        return false;
    return display->unstageSurface(_surface->handle(), _owner ? _owner->motionKind() : GraphicsBase::SpriteList, _owner);
}

bool ZTMediaPlayer::draw()
{
    // No new frame is not a failure: what was staged before stays as it is.
    if (!_surface || !_surface->isFramePending() || _surface->handle() == 0)
        return true;
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display)
        return false;
    const double rotation = _owner ? _owner->rotation() : 0.0;
    const double scale = _owner ? _owner->effectiveScale() : 1.0;
    const QSize size = _surface->frameSize();
    // When staging fails the pending mark is left set, so the next draw tries the same frame
    // again.
    if (!display->stage(_rect, _surface->handle(), QRect(QPoint(0, 0), size), rotation, scale, false, 0, _monitor,
                        _owner ? _owner->motionKind() : 2, _owner))
        return false;
    if (_owner)
        _owner->updateTransformedBounds(rotation, scale);
    _surface->clearFramePending();
    ZTMediaPlayerVideoSurface::notifyFrameStep(VideoFrameStep::Staged, _surface->shownStamp());
    return true;
}

bool ZTMediaPlayer::resetPlayer(bool wait)
{
    // Counts the confirmations to expect: 2 for a clip that is playing, 1 for loaded media already
    // stopped, 0 for an empty player, which then does not wait. It is set before the stop because
    // the handlers may count down during the calls below.
    if (wait)
        _resetting = (_player->state() != QMediaPlayer::StoppedState ? 1 : 0)
            + (_player->mediaStatus() > QMediaPlayer::NoMedia ? 1 : 0);
    else
        _resetting = 0;
    _loop = false;
    // Cleared before the stop, so the state handler does not start the old clip again.
    _playing = false;
    _player->stop();
    const quint64 handle = _surface ? _surface->handle() : 0;
    _player->setMedia(QMediaContent());
    if (wait) {
        while (_resetting > 0) {
            // Once the application is closing down the confirmations may never arrive, so the wait
            // is given up.
            if (QCoreApplication::closingDown()) {
                qDebug().noquote() << "ZTMediaPlayerVideoSurface::reset() HAS ABORTED! _resetting=" << _resetting.load();
                break;
            }
            processEventsWaiting(50);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (handle != 0) {
        GraphicsBase *display = GraphicsBase::existingInstance();
        if (display && _owner && _owner->eraseSetting() == 0) {
            // Erase off: the last frame stays on the screen.
            const double rotation = _owner->rotation();
            const double scale = _owner->effectiveScale();
            // Staged before the handle is released below, while the surface still holds its last
            // frame.
            display->stage(_rect, handle, QRect(QPoint(0, 0), _surface->frameSize()), rotation, scale, false, 0, _monitor,
                           0, _owner);
            _owner->updateTransformedBounds(rotation, scale);
        }
        if (_surface)
            _surface->releaseHandle();
        _frameSize = QSize(0, 0);
    }
    // The next media has to start the surface anew before its video counts as loaded.
    _started = false;
    if (_surface)
        _surface->clearErrorText();
    return true;
}

bool ZTMediaPlayer::reset() { return resetPlayer(false); }

bool ZTMediaPlayer::setLoop(bool loop)
{
    _loop = loop;
    return true;
}

bool ZTMediaPlayer::frameSize(QSize &size)
{
    // The size is invalid (-1, -1) until the first load or reset of a handle, and callers get (0,
    // 0) instead.
    size = _frameSize.isValid() ? _frameSize : QSize(0, 0);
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
    if (!_playing) {
        ms = 0;
        return true;
    }
    const qint64 shown = _surface ? _surface->shownStamp() : -1;
    // With the frame of 400 ms on display and the player already at 430, the answer is 400. The
    // player's own position serves for audio and until the first upload.
    ms = shown >= 0 ? shown : _player->position();
    return true;
}

// A frame still pending after a stop is not announced here, although draw would still stage it.
bool ZTMediaPlayer::hasNewFrame() { return _playing && _surface && _surface->isFramePending(); }

} // namespace zentrel
