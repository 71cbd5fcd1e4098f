#include "flow/FrameScheduler.h"

#include "graphics/GraphicsBase.h"

#include <QCoreApplication>
#include <QEvent>

namespace zentrel {

void FrameScheduler::reset(GraphicsBase *display, FractionalMs period)
{
    _display = display;
    _period = period;
    _openingMsc = -1;
}

void FrameScheduler::open()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool blank = _display && _display->waitForVerticalBlank();
    _timer.start();
    // A blank that is not of the last period (a timeout) is not taken.
    qint64 msc = 0;
    MonotonicTime stamp;
    if (!blank || !_display->lastVerticalBlank(msc, stamp) || stamp <= MonotonicTime())
        return;
    const MonotonicTime now = _timer.startTime();
    const qint64 passed = _display->blankAfter(now) - 1;
    if (passed >= 0) {
        // Woken late, the frames count from the last blank before the wake-up. A server stamps a
        // blank a little early or late, so the line may put it just ahead: the clock then starts a
        // moment ahead, at the blank all the same.
        if (passed > msc) {
            msc = passed;
            stamp = _display->blankTime(msc);
        }
        _timer.startAt(stamp);
        _openingMsc = msc;
    } else if (now - stamp < _period) {
        _timer.startAt(stamp);
    }
}

Microseconds FrameScheduler::due(int k) const
{
    return std::chrono::duration_cast<Microseconds>((k + 1) * FractionalUs(_period));
}

bool FrameScheduler::prepare()
{
    _preparedAt = PrecisionTimer::now();
    return !_display || _display->update();
}

bool FrameScheduler::swap()
{
    if (_display && _display->hasPendingRedraw() && !_display->flip(0))
        return false;
    // The frame's own swap, or with nothing to swap the end of its presentation.
    const MonotonicTime swapped = _display ? _display->lastSwapTime() : MonotonicTime();
    _presentedAt = swapped >= _preparedAt ? swapped : PrecisionTimer::now();
    return true;
}

Nanoseconds FrameScheduler::onset() const
{
    const qint64 shown = _openingMsc >= 0 && _display ? _display->blankAfter(_presentedAt) : -1;
    if (shown > _openingMsc)
        return _display->blankTime(shown) - _timer.startTime();
    return std::chrono::duration_cast<Nanoseconds>(_timer.elapsedFraction() - _period);
}

} // namespace zentrel
