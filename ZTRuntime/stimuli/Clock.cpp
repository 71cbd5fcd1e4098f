/*
 * Shows the time of day, a running time, a countdown or a progress bar, drawn into a surface of
 * its own. stage first decides whether timing restarts, then updateText redraws the content if it
 * changed and presents the surface. All durations come from one stopwatch that runs on through
 * pauses; the paused time is summed up separately and subtracted. isRestagePending answers whether
 * the display is out of date without drawing, and unprepare clears the drawn state for the next
 * use.
 */
#include "stimuli/Clock.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/ZTRuntimeApplication.h"
#include "graphics/Graphics.h"

#include <QDebug>
#include <QTime>

#include <cmath>

namespace zentrel {

namespace {

Defaults *scriptDefaults()
{
    Script *script = Script::current();
    return script ? script->defaultsElement() : nullptr;
}

// QTime covers a single day, so negative times become 0 and longer ones wrap: 90000000 ms (25
// hours) reads as 1 hour.
QString formatDuration(qint64 ms, const QString &format)
{
    return QTime(0, 0).addMSecs(int(std::max<qint64>(0, ms) % (24 * 3600 * 1000))).toString(format);
}

} // namespace

void Clock::parse()
{
    // A clock without an item list gets one item, its own name, before the base class parses.
    if (!itemList())
        appendItem(name());
    VisualStimulus::parse();
}

bool Clock::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_MODE: {
        bool handled = false;
        return parseTableAttribute(command, _mode, handled);
    }
    case MEM_FORMAT:
        return parseCaptionAttribute(command.value, _format);
    case MEM_TIMEOUT:
        return _timeout.parse(this, command.value);
    case MEM_RESETRATE: {
        // Read into a local, so a refused rate leaves _resetRate as it was.
        int rate = -1;
        bool handled = false;
        if (!parseTableAttribute(command, rate, handled))
            return false;
        if (rate == 0) {
            reportErrorText(QStringLiteral("'Always' is not a valid setting for clock."));
            return false;
        }
        _resetRate = rate;
        return true;
    }
    case MEM_TXCOLOR:
        return _textColor.parse(this, command.value);
    case MEM_TXBGCOLOR:
        return _textBackgroundColor.parse(this, command.value);
    case MEM_FONTSTYLE:
        return parseFontStyleAttribute(_font, this, command.value);
    case MEM_ITEMS:
    case MEM_NUMITEMS:
    case MEM_RESETINTERVAL:
    case MEM_SELECT:
    case MEM_SELECTIONRATE:
        return false;
    default:
        return VisualStimulus::setAttribute(command);
    }
}

void Clock::validate()
{
    VisualStimulus::validate();
    // The default depends on the mode, so it is chosen here and not when the attributes are read.
    // With "mm:ss" the hours are not shown: 3661000 ms reads 01:01.
    if (_format.isEmpty())
        _format = _mode == ClockMode ? QStringLiteral("h:mm:ss A") : QStringLiteral("mm:ss");
    if ((_mode == TimerMode || _mode == ProgressBarMode) && _timeout.isEmpty())
        reportError(ErrTimerModeNeedsTimeout);
    if (_mode == ProgressBarMode && (_width.isEmpty() || _height.isEmpty()))
        reportErrorText(QStringLiteral("Size must be specified when clock mode is progress bar."));
}

const ZTFontBase &Clock::effectiveFont()
{
    if (!_font.isConstant())
        return _font.evaluate();
    // The defaults' font is fetched again at each call, so a later change to it reaches the clock;
    // without a defaults element the built-in font values are used.
    if (Defaults *defaults = scriptDefaults())
        _defaultsFont = defaults->font();
    else
        _defaultsFont.setDefaults();
    return _defaultsFont.evaluate();
}

qint64 Clock::timeoutMs() const { return _timeout.evaluate().toLongLong(); }

// Books a finished pause. Paused at a stopwatch reading of 4000 and resumed at 6500, it adds 2500
// to _pausedTotal, so a reading of 7000 means 4500 ms elapsed. _pauseNoted is false when the pause
// began without a stopwatch reading, and then nothing is added. It is const because the const time
// readings call it first.
void Clock::settleResume() const
{
    if (!_resumePending)
        return;
    if (_pauseNoted)
        _pausedTotal += _stopwatch.elapsedWholeMsecs() - _pauseStart;
    _pauseStart = 0;
    _pauseNoted = false;
    _resumePending = false;
}

qint64 Clock::elapsed() const
{
    settleResume();
    if (!_stopwatch.isStarted())
        return 0;
    // During a pause the value stands still at the reading taken when the pause began.
    if (_isPaused)
        return _pauseStart - _pausedTotal;
    return _stopwatch.elapsedWholeMsecs() - _pausedTotal;
}

qint64 Clock::remaining() const
{
    settleResume();
    const qint64 timeout = timeoutMs();
    // Without a positive timeout the time is up at once.
    if (timeout <= 0)
        return 0;
    // A stopwatch not yet started has used nothing, so the full timeout remains.
    qint64 used = 0;
    if (_stopwatch.isStarted())
        used = _isPaused ? _pauseStart - _pausedTotal : _stopwatch.elapsedWholeMsecs() - _pausedTotal;
    return std::max<qint64>(0, timeout - used);
}

QString Clock::modeText() const
{
    switch (_mode) {
    case ClockMode:
        return PrecisionTimer::currentDateTimeUtc().toLocalTime().time().toString(_format);
    case StopwatchMode:
        return formatDuration(elapsed(), _format);
    case TimerMode: {
        const qint64 r = remaining();
        // Adding a second makes the countdown round up in whole seconds. With a 5000 ms timeout,
        // 5000 and 4999 both read 00:05, 1 ms left reads 00:01, and 00:00 appears just when the
        // time is up.
        const qint64 shown = r > 0 && r < timeoutMs() ? r + 1000 : r;
        // A side effect of building the text; isRestagePending has to undo it.
        _lastDrawnRemaining = shown;
        return formatDuration(shown, _format);
    }
    default:
        return QString();
    }
}

bool Clock::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (const auto served = _textColor.readProperty(kTextColorProperties, propertyId, value))
        return *served;
    if (const auto served = _textBackgroundColor.readProperty(kTextBackgroundProperties, propertyId, value))
        return *served;
    switch (propertyId) {
    case PROP_CURRENTTIME:
        // updateText does nothing while the clock is not presented, so the text may still be empty
        // afterwards and is then built directly. A progress bar has no text and answers with an
        // empty one.
        if (_displayedText.isEmpty())
            updateText();
        value = ScriptValue(_displayedText.isEmpty() && _mode != ProgressBarMode ? modeText() : _displayedText);
        return true;
    case PROP_ELAPSEDTIME:
        if (_mode == ClockMode) {
            settleResume();
            // In clock mode this is the plain stopwatch reading, with pauses included.
            value = ScriptValue(qint64(_stopwatch.isStarted() ? _stopwatch.elapsedWholeMsecs() : 0));
        } else if (_mode == StopwatchMode) {
            value = ScriptValue(elapsed());
        } else {
            // Derived from the remaining time, so it stops at the timeout instead of growing past
            // it.
            value = ScriptValue(std::max<qint64>(0, timeoutMs()) - remaining());
        }
        return true;
    case PROP_REMAININGTIME:
        // In clock and stopwatch mode the result is not clamped: a timeout of 3000 after 5000 ms
        // gives -2000.
        value = ScriptValue(_mode == ClockMode || _mode == StopwatchMode ? timeoutMs() - elapsed() : remaining());
        return true;
    case PROP_TIMEOUT:
        value = _timeout.evaluate();
        return true;
    case PROP_RESETRATE:
        value = ScriptValue(qint64(_resetRate));
        return true;
    case PROP_FONTHEIGHT:
        value = ScriptValue(effectiveFont().height());
        return true;
    default:
        return VisualStimulus::getProperty(propertyId, value, index);
    }
}

bool Clock::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (const auto served = _textColor.writeProperty(kTextColorProperties, propertyId, value))
        return *served;
    if (const auto served = _textBackgroundColor.writeProperty(kTextBackgroundProperties, propertyId, value))
        return *served;
    switch (propertyId) {
    case PROP_TIMEOUT:
        _timeout.setValue(value);
        // A new timeout restarts the timing at the next stage, whatever the reset rate says.
        _timeoutWritten = true;
        return true;
    case PROP_RESETRATE: {
        const qint64 rate = value.toLongLong();
        // 0 is refused here just as the attribute refuses it.
        if (rate != -1 && rate != 1 && rate != 2 && rate != 3)
            return false;
        _resetRate = int(rate);
        return true;
    }
    case PROP_FONTHEIGHT:
        _font.setHeight(value);
        return true;
    default:
        return VisualStimulus::setProperty(propertyId, value, index);
    }
}

int Clock::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    Q_UNUSED(arguments)
    switch (functionId) {
    case FUNC_PAUSE:
        // A second pause call keeps the reading of the first, so the time between the two calls
        // still counts as paused.
        if (!_isPaused && _stopwatch.isStarted()) {
            settleResume();
            _pauseStart = _stopwatch.elapsedWholeMsecs();
            _pauseNoted = true;
        }
        _isPaused = true;
        _resumePending = false;
        break;
    case FUNC_START:
        if (_isPaused) {
            _isPaused = false;
            if (_stopwatch.isStarted())
                _resumePending = true;
            // The pause ends now, not at the next reading, however late that comes.
            settleResume();
        }
        break;
    case FUNC_RESETTIME:
        // Just a request: the time runs on until the next stage carries it out in resetIfDue.
        _resetRequested = true;
        break;
    default:
        return kResultNotSupported;
    }
    result = ScriptValue(qint64(0));
    return kResultOk;
}

// Fixes the surface size and makes the surface ready. A progress bar takes the given size; text is
// measured with a zero duration in the clock's format, as a sample, and gets 8 extra pixels of
// width unless a size is set. A surface of the right size is reused, one of another size is
// released and replaced.
bool Clock::measureContent()
{
    GraphicsBase *display = GraphicsBase::instance();
    const bool sized = !_width.isEmpty() || !_height.isEmpty();
    if (_mode == ProgressBarMode) {
        if (_width.isEmpty() || _height.isEmpty())
            return false;
        const QPoint p = evaluatePixelPoint(_width, _height);
        _naturalSize = _surfaceSize = QSize(p.x(), p.y());
        // The longer side sets the direction. A horizontal bar starts empty at the left edge, a
        // vertical one at the bottom edge, from where it grows upwards.
        const bool horizontal = p.x() >= p.y();
        _contentRect = horizontal ? QRect(0, 0, 0, p.y()) : QRect(0, p.y(), p.x(), 0);
    } else {
        QSize text(0, 0);
        if (!display->calcTextRect(formatDuration(0, _format), effectiveFont(), 0, text, monitor()))
            return false;
        QSize surface(text.width() + 8, text.height());
        if (sized) {
            const QPoint p = evaluatePixelPoint(_width, _height);
            surface = QSize(p.x(), p.y());
        }
        _naturalSize = _surfaceSize = surface;
        const int w = std::min(text.width(), surface.width());
        const int h = std::min(text.height(), surface.height());
        _contentRect = QRect(surface.width() / 2 - (w - 1) / 2, surface.height() / 2 - (h - 1) / 2, w, h);
    }
    if (_surface != 0 && _cachedSurfaceSize != _surfaceSize) {
        qDebug().noquote() << QStringLiteral("\tSize Changed _surfaceSize=%1x%2 _surfaceSizeRef=%3x%4")
                                  .arg(_surfaceSize.width())
                                  .arg(_surfaceSize.height())
                                  .arg(_cachedSurfaceSize.width())
                                  .arg(_cachedSurfaceSize.height());
        display->releaseSurface(_surface);
        _surface = 0;
    }
    if (_surface == 0) {
        if (_surfaceSize.width() < 1 || _surfaceSize.height() < 1)
            return false;
        if (!display->createFramebufferSurface(_surfaceSize, _surface, &_surfaceStorage, monitor(),
                                               GraphicsBase::SharedMultisample))
            return false;
        markSurfaceUsed();
    }
    // Filled even when the surface is reused, so that nothing of an earlier drawing remains.
    if (!display->fillSurface(_surface, _textBackgroundColor.evaluate(), monitor()))
        return false;
    _cachedSurfaceSize = _surfaceSize;
    return true;
}

bool Clock::prepare()
{
    if (_prepared || _skip)
        return true;
    // The layout comes after measureContent, which sets the sizes of this clock.
    if (!VisualStimulus::prepare() || !measureContent() || !resetLayout())
        return false;
    updateLayout();
    return true;
}

// Restarts the timing when a request, a written timeout or the reset rate calls for it. Rate 1
// restarts when the block counter has changed, rate 2 just once, and other values when the trial
// counter has changed. With the trial rate, staging twice in trial 4 lets the time run on, and
// staging in trial 5 restarts it. A seen counter of -1 means no restart has happened yet.
void Clock::resetIfDue()
{
    Script *script = owningScript() ? owningScript() : Script::current();
    const int trials = script ? script->trialCounter() : 0;
    const int blocks = script ? script->blockCounter() : 0;
    bool due = _resetRequested || _timeoutWritten;
    if (!due) {
        if (_resetRate == 1)
            due = _seenBlocks == -1 || blocks != _seenBlocks;
        else if (_resetRate == 2)
            due = !_startedOnce;
        else
            due = _seenTrials == -1 || trials != _seenTrials;
    }
    if (due) {
        // Both counters are noted whichever one was compared, so a rate changed later by the
        // script compares with the latest restart.
        _seenTrials = trials;
        _seenBlocks = blocks;
        _pausedTotal = 0;
        _pauseStart = 0;
        _pauseNoted = false;
        _resetRequested = false;
        _timeoutWritten = false;
        _resumePending = false;
        _startedOnce = true;
        _stopwatch.start();
    } else if (!_isPaused && !_stopwatch.isStarted()) {
        _stopwatch.start();
    }
}

bool Clock::stage()
{
    // Comes before the test of _prepared, so the timing starts or restarts even if the clock
    // cannot be drawn yet.
    if (!_skip)
        resetIfDue();
    if (!_prepared || _skip)
        return true;
    if (_surface == 0)
        return false;
    _isShown = true;
    if (!VisualStimulus::stage() || !applyAnimations(false))
        return false;
    // The answer is not passed on, because false there can also mean that nothing needed drawing.
    updateText();
    return true;
}

bool Clock::isAnimating() const
{
    if (_isShown && hasAnimations())
        return true;
    return VisualStimulus::isAnimating();
}

bool Clock::isRestagePending() const
{
    if (!_isShown)
        return false;
    if (VisualStimulus::isRestagePending())
        return true;
    if (!_prepared || _skip)
        return false;
    if (_mode == ProgressBarMode) {
        if (!_barDrawn)
            return true;
        // The bar is redrawn once the remaining time has dropped by at least one frame: with a
        // period of 16.7 ms, a drop of 16 ms is not enough and 17 ms is.
        const double period = GraphicsBase::instance()->framePeriod(monitor());
        return double(_lastDrawnRemaining - remaining()) >= period;
    }
    // modeText overwrites this value in timer mode; it is put back so that asking changes no
    // state.
    const qint64 saved = _lastDrawnRemaining;
    const bool differs = modeText() != _displayedText;
    _lastDrawnRemaining = saved;
    return differs;
}

// Redraws the content if the text or bar changed, the surface is new, or force is set, then
// presents the surface. An animated clock is presented even with unchanged content, because its
// position, rotation or scale may differ. False means that nothing was presented, either because
// there was no need or because a step failed.
bool Clock::updateText(bool force)
{
    if (!_presented || _skip || ZTRuntimeApplication::isPaused())
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    bool changed = false;
    qint64 r = 0;
    if (_mode == ProgressBarMode) {
        r = remaining();
        changed = !_barDrawn || double(_lastDrawnRemaining - r) >= display->framePeriod(monitor());
    } else {
        const QString text = modeText();
        changed = text != _displayedText;
        _displayedText = text;
    }
    if (_surface == 0)
        return false;
    if (!changed && !hasAnimations() && !force)
        return false;
    bool created = false;
    if (!display->ensureFramebufferSurface(_surfaceSize, _surface, &_surfaceStorage, &created, monitor(),
                                           GraphicsBase::SharedMultisample))
        return false;
    const ZTColor background = _textBackgroundColor.evaluate();
    // A newly created surface has no background yet, and its content must be drawn even if the
    // text is the same as before.
    if (created && !display->fillSurface(_surface, background, monitor()))
        return false;
    if (changed || created || force) {
        if (_mode == ProgressBarMode) {
            _lastDrawnRemaining = r;
            _barDrawn = true;
            const qint64 timeout = timeoutMs();
            // The elapsed share of the timeout: 2500 of 10000 ms left gives 0.75, so a bar 200
            // pixels wide is filled to 150. Without a positive timeout the bar is full.
            const double f = timeout > 0 ? 1.0 - double(r) / double(timeout) : 1.0;
            const int w = _surfaceSize.width();
            const int h = _surfaceSize.height();
            if (w >= h) {
                _contentRect = QRect(0, 0, roundToInt(w * f), h);
            } else {
                const int filled = roundToInt(h * f);
                // Measured up from the bottom: at a height of 100 and a share of 0.75, the
                // rectangle starts at y = 25 and is 75 high.
                _contentRect = QRect(0, h - filled, w, filled);
            }
            // The background is laid down first because the bar can also shrink, for example after
            // a restart; otherwise the old longer bar would show beside it.
            display->fillSurfaceRect(_surface, _sourceRect, background, monitor(), false);
            // At the very start the bar has no extent, and the fill is left out instead of being
            // asked for an empty rectangle.
            if (!_contentRect.isEmpty()
                && !display->fillSurfaceRect(_surface, _contentRect, _textColor.evaluate(), monitor(), false))
                return false;
        } else {
            Graphics *graphics = Graphics::instance();
            if (!graphics
                || !graphics->stageText(_displayedText, _textColor.evaluate(), background, false, 0, effectiveFont(),
                                        _sourceRect, &_contentRect, Defaults::isBidirectional(scriptDefaults()),
                                        _surface, monitor()))
                return false;
        }
    }
    const double rot = rotation();
    const double s = effectiveScale();
    if (!display->stage(_screenRect, _surface, _sourceRect, rot, s, background.alpha() == 0, 0, monitor(),
                        motionKind(), this))
        return false;
    _presented = true;
    updateTransformedBounds(rot, s);
    return true;
}

bool Clock::erase()
{
    // A clock that is not to be erased keeps _isShown set, so isRestagePending goes on reporting
    // when its display is out of date.
    if (_eraseSetting == 0 || !_presented)
        return true;
    _isShown = false;
    return VisualStimulus::erase();
}

void Clock::unprepare()
{
    GraphicsBase *display = GraphicsBase::instance();
    const bool wasPrepared = _prepared;
    // Worked out before the base class's unprepare, together with the forced redraw, so that the
    // picture left on screen shows the latest time.
    const bool kept = (display->isActiveAnimation(this) || display->isSprite(this)) && _eraseSetting == 0
                      && _surface != 0;
    if (kept)
        updateText(true);
    if (wasPrepared) {
        _isShown = false;
        // The drawn state is forgotten along with the text, so the next use draws its content
        // afresh instead of comparing it with the last one.
        _lastDrawnRemaining = 0;
        _barDrawn = false;
    }
    _displayedText.clear();
    VisualStimulus::unprepare();
    // Out of the sprite list, the last state is drawn into the frame once more so that it stays.
    if (kept)
        display->stage(_screenRect, _surface, _sourceRect, rotation(), effectiveScale(),
                       _textBackgroundColor.evaluate().alpha() == 0, 0, monitor(), 0, this);
    if (wasPrepared) {
        resetLayout();
        updateLayout();
    }
}

void Clock::releaseImage()
{
    // No measured size equals this, so measureContent cannot mistake a surface from before the
    // release for a fitting one.
    _cachedSurfaceSize = QSize(-1, -1);
    VisualStimulus::releaseImage();
}

} // namespace zentrel
