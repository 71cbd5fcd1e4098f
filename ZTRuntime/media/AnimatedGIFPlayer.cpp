/*
 * Plays an animated GIF by composing its frames one after another on a single off-screen surface
 * and staging that surface with the rotation and scale of the owning stimulus. load() has to
 * succeed before play() can show anything; after that, repeated draw() or advance() calls move the
 * animation on, as there is no timer here. _current names the frame now on the surface and
 * _frameClock measures how long it has been there. reset() releases the surface and returns the
 * player to its unloaded state.
 */
#include "media/AnimatedGIFPlayer.h"

#include "stimuli/VisualStimulus.h"
#include "values/ZTColor.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsImages.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>

namespace zentrel {

namespace {

const ZTColor kTransparent(0u);

} // namespace

AnimatedGIFPlayer::AnimatedGIFPlayer(int monitor, VisualStimulus *owner) : _monitor(monitor), _owner(owner) {}

// reset() still calls into the owner when a surface exists, so a non-null owner must be usable
// until the player is gone.
AnimatedGIFPlayer::~AnimatedGIFPlayer()
{
    reset();
    _gif.reset();
}

bool AnimatedGIFPlayer::isSupportedExtension(const QString &extension)
{
    // Filled on first use by asking the image reader of each format whether it can animate; an
    // empty buffer suffices, as no picture is decoded. Later calls only look up the lower-cased
    // extension.
    static QSet<QString> formats;
    if (formats.isEmpty()) {
        for (const QByteArray &format : QImageReader::supportedImageFormats()) {
            QBuffer empty;
            empty.open(QIODevice::ReadOnly);
            QImageReader reader(&empty, format);
            if (reader.supportsOption(QImageIOHandler::Animation))
                formats.insert(QString::fromLatin1(format).toLower());
        }
    }
    return formats.contains(extension.toLower());
}

bool AnimatedGIFPlayer::load(const QString &path, bool loop)
{
    // The old surface has to be released before _surface is overwritten below. If a later step
    // fails, whatever was set up stays until the next reset().
    if (!reset())
        return false;
    Graphics *display = Graphics::instance();
    _gif = display ? display->findBufferedGif(path) : nullptr;
    if (!_gif)
        return false;
    if (!display->createFramebufferSurface(_gif->_size, _surface, nullptr, _monitor, GraphicsBase::NoMultisample))
        return false;
    if (!display->fillSurface(_surface, kTransparent, _monitor))
        return false;
    _path = path;
    return setLoop(loop);
}

int AnimatedGIFPlayer::currentDelay() const
{
    // Before the first frame _current is -1, and the delay is then 0.
    if (!_gif || _current < 0 || _current >= _gif->_frames.size())
        return 0;
    return _gif->_frames.at(_current)._delay;
}

bool AnimatedGIFPlayer::showFrame(int index, bool presentNow)
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!_gif || !display)
        return false;
    const double rotation = _owner ? _owner->rotation() : 0.0;
    const double scale = _owner ? _owner->effectiveScale() : 1.0;
    const bool inRange = index >= 0 && index < _gif->_frames.size();
    const QRect frame = inRange ? _gif->_frames.at(index)._rect : QRect(0, 0, 0, 0);
    // A frame is written only when it differs from the one on the surface, so redrawing the same
    // frame costs just the staging. The bitmap is found by path and index, as in "cat.gif-3".
    if (index != _current
        && !display->writeBitmap(QStringLiteral("%1-%2").arg(_path).arg(index), _surface, frame, true, kTransparent, _monitor))
        return false;
    const int motion = _owner ? _owner->motionKind() : 0;
    if (!display->stage(_rect, _surface, frame, rotation, scale, true, 0, _monitor, motion, _owner))
        return false;
    if (_owner)
        _owner->updateTransformedBounds(rotation, scale);
    // With a motion kind of 1 or more the flip is skipped even if presentNow is set.
    if (presentNow && motion < 1 && !display->flip(0))
        return false;
    // Reached only when writing, staging and any flip have succeeded. After a failure _current and
    // the clock stay as they were, so the next advance() tries the same frame again.
    if (index != _current) {
        _current = index;
        _frameClock.start();
    }
    return true;
}

bool AnimatedGIFPlayer::advance(bool redraw)
{
    // Returns true when the frame was due to change or the animation ended, and false when nothing
    // was due.
    if (!_playing || _finished)
        return false;
    const qint64 delay = currentDelay();
    const qint64 elapsed = _frameClock.elapsedWholeMsecs();
    // With a delay of 100 ms, 99 ms elapsed still waits and 100 ms moves on. A requested redraw
    // stages the current frame again without flipping.
    if (delay > elapsed) {
        if (redraw)
            showFrame(_current, false);
        return false;
    }
    const GraphicsBase *display = GraphicsBase::existingInstance();
    const bool presentNow = !display || !display->isInUpdate();
    // One call moves on by at most one frame, however late it comes, so no frame of the
    // composition is skipped.
    const int next = _current + 1;
    if (next < _gif->_frames.size()) {
        _totalTime += elapsed;
        showFrame(next, presentNow);
        return true;
    }
    // Later frames are drawn over earlier ones, so the surface is cleared before frame 0;
    // otherwise remains of the last round would show through.
    if (_loop) {
        if (GraphicsBase *d = GraphicsBase::existingInstance())
            d->fillSurfaceRect(_surface, QRect(QPoint(0, 0), _gif->_size), kTransparent, _monitor, false);
        _totalTime += elapsed;
        // The cleared framebuffer needs frame 0 written again, also when it is the only frame.
        _current = -1;
        showFrame(0, presentNow);
        return true;
    }
    // _finished outlasts stop() and makes play() do nothing until reset() clears it.
    stop();
    _finished = true;
    return true;
}

bool AnimatedGIFPlayer::isActive(bool &active)
{
    active = _playing;
    return true;
}

bool AnimatedGIFPlayer::play()
{
    if (_playing || _finished)
        return true;
    _playing = true;
    _totalTime = 0;
    return showFrame(0, false);
}

bool AnimatedGIFPlayer::stop()
{
    // Leaves the surface and the current frame alone; only the playing state and the position are
    // cleared.
    if (_playing) {
        _playing = false;
        _totalTime = 0;
    }
    return true;
}

bool AnimatedGIFPlayer::draw()
{
    advance(true);
    return true;
}

bool AnimatedGIFPlayer::reset()
{
    if (!stop())
        return false;
    qDebug() << "AnimatedGIFPlayer::reset() _surface=" << _surface;
    if (_surface != 0) {
        GraphicsBase *display = GraphicsBase::existingInstance();
        if (display && _owner && _owner->eraseSetting() == 0 && _gif) {
            // Erase off: the last composed frame stays on the screen.
            const double rotation = _owner->rotation();
            const double scale = _owner->effectiveScale();
            display->stage(_rect, _surface, QRect(QPoint(0, 0), _gif->_size), rotation, scale, true, 0, _monitor, 0, _owner);
            _owner->updateTransformedBounds(rotation, scale);
        }
        // The release has to follow the staging above, which still draws from the surface, and
        // _gif is dropped later still because its size is needed there.
        if (display)
            display->releaseSurface(_surface);
        _surface = 0;
    }
    _loop = _playing = _finished = false;
    _totalTime = 0;
    // No real index equals -1, so the next showFrame(0) is sure to write the frame to the new
    // surface.
    _current = -1;
    _gif.reset();
    return true;
}

bool AnimatedGIFPlayer::setLoop(bool loop)
{
    _loop = loop;
    return true;
}

bool AnimatedGIFPlayer::frameSize(QSize &size)
{
    if (!_gif)
        return false;
    size = _gif->_size;
    return true;
}

bool AnimatedGIFPlayer::setRect(const QRect &rect)
{
    _rect = rect;
    return true;
}

bool AnimatedGIFPlayer::rect(QRect &rect)
{
    rect = _rect;
    return true;
}

bool AnimatedGIFPlayer::position(qint64 &ms)
{
    // Grows only at frame changes. With frames of 100 ms each changed on time, the position 250 ms
    // after the start is 200.
    ms = _totalTime;
    return true;
}

bool AnimatedGIFPlayer::hasNewFrame()
{
    // The same comparison as in advance(), so true means that the next advance() will change the
    // frame, start a new round or end the animation.
    return _playing && _frameClock.elapsedWholeMsecs() >= currentDelay();
}

} // namespace zentrel
