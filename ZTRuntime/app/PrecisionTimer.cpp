/*
 * Reads CLOCK_MONOTONIC as a count of nanoseconds and builds elapsed times and two kinds of wait
 * on it. Elapsed values subtract the stored reading from a fresh counter(), and both waits compare
 * counter() with an absolute target, so a clock set through setTestClock steers them all. The wall
 * clock is a separate source with its own override and takes no part in elapsed times.
 */
#include "app/PrecisionTimer.h"

#include "app/ZTRunLoop.h"

#include <atomic>
#include <time.h>

namespace zentrel {

namespace {

constexpr qint64 kFrequency = 1000000000;  // CLOCK_MONOTONIC in nanoseconds

std::atomic<PrecisionTimer::TestClock> s_testClock{nullptr};
std::atomic<PrecisionTimer::TestWallClock> s_testWallClock{nullptr};

// 128-bit intermediate: the 64-bit product overflows after 2.56 h of nanosecond ticks.
qint64 scaled(qint64 ticks, qint64 unitsPerSecond)
{
    return qint64((__int128(ticks) * unitsPerSecond) / kFrequency);
}

// A fixed end point keeps the time spent between checks from adding to the wait: 34 ms gives
// counter() + 34000000.
qint64 targetAfter(qint64 ms)
{
    return PrecisionTimer::counter() + qint64((__int128(ms) * kFrequency) / 1000);
}

} // namespace

qint64 PrecisionTimer::counter()
{
    // The relaxed load keeps the usual path cheap. The pointer is loaded again before the call,
    // because another thread may have set it to null in between.
    if (Q_UNLIKELY(s_testClock.load(std::memory_order_relaxed) != nullptr)) {
        if (const TestClock clock = s_testClock.load(std::memory_order_acquire))
            return clock();
    }
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * kFrequency + ts.tv_nsec;
}

void PrecisionTimer::setTestClock(TestClock clock) { s_testClock.store(clock, std::memory_order_release); }

QDateTime PrecisionTimer::currentDateTimeUtc()
{
    if (const TestWallClock clock = s_testWallClock.load(std::memory_order_acquire))
        return QDateTime::fromMSecsSinceEpoch(clock(), Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

void PrecisionTimer::setTestWallClock(TestWallClock clock) { s_testWallClock.store(clock, std::memory_order_release); }

qint64 PrecisionTimer::frequency() { return kFrequency; }

double PrecisionTimer::tickMsecs() { return 1000.0 / double(kFrequency); }

double PrecisionTimer::elapsedMsecs() const
{
    return double(counter() - _reading) * 1000.0 / double(kFrequency);
}

qint64 PrecisionTimer::elapsedWholeMsecs() const { return scaled(counter() - _reading, 1000); }

qint64 PrecisionTimer::elapsedUsecs() const { return scaled(counter() - _reading, 1000000); }

void spinWaitMsecs(qint64 ms)
{
    const qint64 target = targetAfter(ms);
    while (PrecisionTimer::counter() < target) {
    }
}

void waitMsecsProcessingEvents(qint64 ms)
{
    const qint64 target = targetAfter(ms);
    do {
        // The rest is worked out anew in each round: 1500000 ticks left are passed as 1.5.
        ZTRunLoop::processEventsFor(double(target - PrecisionTimer::counter()) * 1000.0 / double(kFrequency));
    } while (PrecisionTimer::counter() < target);
}

} // namespace zentrel
