/*
 * Reads CLOCK_MONOTONIC as one nanosecond count and derives elapsed times and a busy wait from
 * differences between such readings.
 */
#include "PrecisionTimer.h"

#include <time.h>

namespace zentrel {

namespace {

constexpr qint64 kFrequency = 1000000000;  // CLOCK_MONOTONIC in nanoseconds

// 128-bit intermediate, so no interval overflows the conversion.
qint64 scaled(qint64 ticks, qint64 unitsPerSecond)
{
    return qint64((__int128(ticks) * unitsPerSecond) / kFrequency);
}

} // namespace

qint64 PrecisionTimer::counter()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * kFrequency + ts.tv_nsec;
}

qint64 PrecisionTimer::frequency() { return kFrequency; }

double PrecisionTimer::tickMsecs() { return 1000.0 / double(kFrequency); }

double PrecisionTimer::elapsedMsecs() const
{
    return double(counter() - _reading) * 1000.0 / double(kFrequency);
}

qint64 PrecisionTimer::elapsedWholeMsecs() const { return scaled(counter() - _reading, 1000); }

// A difference of 2500 ticks gives 2.
qint64 PrecisionTimer::elapsedUsecs() const { return scaled(counter() - _reading, 1000000); }

void spinWaitMsecs(qint64 ms)
{
    // The target is in ticks: 5 ms adds 5 * 1000000000 / 1000 = 5000000. Zero or negative ms ends
    // the loop at its first check.
    const qint64 target = PrecisionTimer::counter() + qint64((__int128(ms) * kFrequency) / 1000);
    while (PrecisionTimer::counter() < target) {
    }
}

} // namespace zentrel
