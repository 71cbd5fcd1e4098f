// Pins the run-time clock (PrecisionTimer's test clock) for the life of the object: readings
// answer the pinned tick count until the test moves it.
#pragma once

#include "app/PrecisionTimer.h"

#include <atomic>

class PinnedClock
{
public:
    explicit PinnedClock(qint64 ticks = 1000000000)
    {
        ticksNow().store(ticks);
        zentrel::PrecisionTimer::setTestClock(&PinnedClock::read);
    }
    ~PinnedClock() { zentrel::PrecisionTimer::setTestClock(nullptr); }

    PinnedClock(const PinnedClock &) = delete;
    PinnedClock &operator=(const PinnedClock &) = delete;

    void set(qint64 ticks) { ticksNow().store(ticks); }
    void advance(qint64 ticks) { ticksNow().fetch_add(ticks); }
    void advanceMs(qint64 ms) { advance(ms * 1000000); }

private:
    static std::atomic<qint64> &ticksNow()
    {
        static std::atomic<qint64> ticks{0};
        return ticks;
    }
    static qint64 read() { return ticksNow().load(); }
};
