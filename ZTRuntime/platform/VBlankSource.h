// Where the pacer learns of the primary output's vertical blank: X Present, the DRM vblank
// ioctl, GLX_OML_sync_control, or a timer on the refresh period. Times are CLOCK_MONOTONIC
// microseconds, the stopwatch's clock.
#pragma once

#include "platform/ClockUnits.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace zentrel {

struct VBlank
{
    qint64 ust = 0; // µs, CLOCK_MONOTONIC
    qint64 msc = 0; // the output's frame counter
    MonotonicTimeUs time() const { return MonotonicTimeUs(Microseconds(ust)); }
};

class VBlankSource
{
public:
    virtual ~VBlankSource() = default;
    // The log name: "XPresent", "DRM", "OML", "Timer".
    virtual QString name() const = 0;
    // False with the reason when this host cannot give it.
    virtual bool setUp(QString &reason) = 0;
    // Blocks until the next vertical blank, at most timeoutMs; false on a timeout or an error.
    virtual bool wait(int timeoutMs, VBlank &vblank) = 0;
    // Blocks until blank msc, at most timeoutMs. A blank already passed is answered at once with
    // the current count; a server may also answer a blank it rounds "now" to before its time.
    // Sources without an absolute target wait for the next blank.
    virtual bool waitFor(qint64 msc, int timeoutMs, VBlank &vblank)
    {
        Q_UNUSED(msc)
        return wait(timeoutMs, vblank);
    }
    // From now on follow the window's output (an X window id); false keeps the current one.
    virtual bool followWindow(quint64 windowId) { Q_UNUSED(windowId) return false; }
    // True for a source that sees the real output (mode 3); the timer answers false.
    virtual bool isReal() const { return true; }
};

// X Present's PresentNotifyMSC on a connection of its own (DISPLAY), root window first.
std::unique_ptr<VBlankSource> createXPresentSource();
// drmWaitVBlank relative 1 on the first card node's pipe 0.
std::unique_ptr<VBlankSource> createDrmSource();
// glXWaitForMscOML on the main run window.
std::unique_ptr<VBlankSource> createOmlSource();
// The next multiple of the period on CLOCK_MONOTONIC.
std::unique_ptr<VBlankSource> createTimerSource(double periodMs);

// CLOCK_MONOTONIC now, µs.
qint64 monotonicMicroseconds();
inline MonotonicTimeUs monotonicTimeUs() { return MonotonicTimeUs(Microseconds(monotonicMicroseconds())); }

} // namespace zentrel
