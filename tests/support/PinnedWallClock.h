// Pins the wall clock (PrecisionTimer's wall-clock override) for the life of the object: UTC
// readings answer the pinned time until the test moves it.
#pragma once

#include "app/PrecisionTimer.h"

#include <atomic>

class PinnedWallClock
{
public:
    explicit PinnedWallClock(qint64 msSinceEpoch = 1767225600000)  // 2026-01-01T00:00:00Z
    {
        msNow().store(msSinceEpoch);
        zentrel::PrecisionTimer::setTestWallClock(&PinnedWallClock::read);
    }
    ~PinnedWallClock() { zentrel::PrecisionTimer::setTestWallClock(nullptr); }

    PinnedWallClock(const PinnedWallClock &) = delete;
    PinnedWallClock &operator=(const PinnedWallClock &) = delete;

    void advanceSeconds(qint64 seconds) { msNow().fetch_add(seconds * 1000); }

private:
    static std::atomic<qint64> &msNow()
    {
        static std::atomic<qint64> ms{0};
        return ms;
    }
    static qint64 read() { return msNow().load(); }
};
