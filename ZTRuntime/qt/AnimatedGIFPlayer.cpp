/*
 * Plays an animated GIF by the clock: the frame due is computed from the time played, not counted
 * up per draw, so late draws skip frames instead of slowing the animation. load fills the delay
 * table and creates one surface, play and stop run and freeze the time, and draw rewrites the
 * surface only when another frame is due, then stages it. reset returns the player to the unloaded
 * state and runs before each load and at destruction.
 */
#include "qt/AnimatedGIFPlayer.h"

#include "VisualStimulus.h"
#include "qt/Graphics.h"
#include "qt/GraphicsImages.h"
#include "ZTColor.h"

#include <algorithm>

namespace zentrel {

namespace {

// Browsers draw a delay of 0 or 10 ms at 100 ms; so does this player.
int frameDelay(int delay) { return delay <= 10 ? 100 : delay; }

} // namespace

AnimatedGIFPlayer::AnimatedGIFPlayer(int monitor, VisualStimulus *owner) : _monitor(monitor), _owner(owner) {}

AnimatedGIFPlayer::~AnimatedGIFPlayer() { reset(); }

bool AnimatedGIFPlayer::isSupportedExtension(const QString &extension)
{
    return extension.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
}

bool AnimatedGIFPlayer::load(const QString &path, bool loop)
{
    reset();
    Graphics *display = Graphics::instance();
    if (!display)
        return false;
    const std::shared_ptr<BufferedGif> gif = display->findBufferedGif(path);
    if (!gif || gif->_frames.isEmpty() || gif->_size.isEmpty())
        return false;
    _path = path;
    _size = gif->_size;
    _loop = loop;
    // The adjusted delays are stored, so raw delays of 0, 50 and 10 become 100, 50 and 100 and
    // give a cycle of 250 ms.
    for (const GifFrame &frame : gif->_frames) {
        _delays << frameDelay(frame._delay);
        _cycle += _delays.last();
    }
    return display->createFramebufferSurface(_size, _surface, nullptr, _monitor, GraphicsBase::NoMultisample);
}

qint64 AnimatedGIFPlayer::elapsed() const
{
    // The clock is read only while playing; before the first play it has not been started.
    return _offset + (_playing ? _clock.elapsed() : 0);
}

int AnimatedGIFPlayer::currentFrame()
{
    if (_delays.isEmpty())
        return -1;
    qint64 t = elapsed();
    // Past the end, a single pass holds its last frame, while a loop starts over: 620 ms in a
    // cycle of 250 ms becomes 120 ms.
    if (t >= _cycle) {
        if (!_loop)
            return _delays.size() - 1;
        t %= _cycle;
    }
    // Takes off one delay after another until the rest fits: with delays 100, 50, 100 and t = 120,
    // frame 0 leaves 20, which is below 50, so frame 1 is due.
    for (int i = 0; i < _delays.size(); ++i) {
        if (t < _delays.at(i))
            return i;
        t -= _delays.at(i);
    }
    return _delays.size() - 1;
}

bool AnimatedGIFPlayer::isActive(bool &active)
{
    // A single pass that has run out reports inactive, although _playing stays set until stop or
    // reset.
    active = _playing && (_loop || elapsed() < _cycle);
    return true;
}

bool AnimatedGIFPlayer::play()
{
    // A second play must not restart the clock, or the time since the first would be lost.
    if (!_playing) {
        _clock.start();
        _playing = true;
    }
    return true;
}

bool AnimatedGIFPlayer::stop()
{
    // Read before _playing is cleared, since elapsed counts the running clock only while it is
    // set.
    _offset = elapsed();
    _playing = false;
    return true;
}

bool AnimatedGIFPlayer::erase()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (display && _surface != 0 && _owner)
        display->unstageSurface(_surface, GraphicsBase::SpriteList, _owner);
    return true;
}

bool AnimatedGIFPlayer::draw()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (!display || _surface == 0)
        return false;
    const int frame = currentFrame();
    if (frame < 0)
        return false;
    if (frame != _drawnFrame) {
        if (!display->writeBitmap(QStringLiteral("%1-%2").arg(_path).arg(frame), _surface,
                                  QRect(QPoint(0, 0), _size), false, ZTColor(), _monitor))
            return false;
        _drawnFrame = frame;
    }
    return display->stage(_rect, _surface, QRect(QPoint(0, 0), _size), 0.0, 1.0, true, 0, _monitor,
                          _owner ? _owner->motionKind() : 2, _owner);
}

bool AnimatedGIFPlayer::reset()
{
    // Unstaging needs the surface handle, so it comes before the release that sets the handle to
    // 0.
    erase();
    if (_surface != 0) {
        if (GraphicsBase *display = GraphicsBase::existingInstance())
            display->releaseSurface(_surface);
        _surface = 0;
    }
    _path.clear();
    _size = QSize();
    _delays.clear();
    _cycle = 0;
    _offset = 0;
    _drawnFrame = -1;
    _playing = false;
    return true;
}

bool AnimatedGIFPlayer::setLoop(bool loop)
{
    _loop = loop;
    return true;
}

bool AnimatedGIFPlayer::frameSize(QSize &size)
{
    if (_size.isEmpty())
        return false;
    size = _size;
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
    const qint64 t = elapsed();
    // The test of _cycle also prevents a division by zero when nothing is loaded.
    ms = _loop && _cycle > 0 ? t % _cycle : std::min(t, _cycle);
    return true;
}

bool AnimatedGIFPlayer::hasNewFrame()
{
    return _surface != 0 && currentFrame() != _drawnFrame;
}

} // namespace zentrel
