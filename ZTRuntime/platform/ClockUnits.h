// The units of the run's one clock (CLOCK_MONOTONIC, the performance counter's ticks of 1 ns):
// typed durations and points in time, so that µs handed where ns are meant do not compile.
// Whole ms are taken only where a data cell is written (wholeMs).
#pragma once

#include <QtGlobal>

#include <chrono>
#include <ratio>

namespace zentrel {

using Nanoseconds = std::chrono::duration<qint64, std::nano>;
using Microseconds = std::chrono::duration<qint64, std::micro>;
using Milliseconds = std::chrono::duration<qint64, std::milli>;
// Fractions kept: a frame period, a wait's remainder.
using FractionalMs = std::chrono::duration<double, std::milli>;
using FractionalUs = std::chrono::duration<double, std::micro>;

// The clock itself is read through PrecisionTimer::now (which tests can pin); this names it.
struct MonotonicClock
{
    using rep = qint64;
    using period = std::nano;
    using duration = Nanoseconds;
    using time_point = std::chrono::time_point<MonotonicClock, Nanoseconds>;
    static constexpr bool is_steady = true;
};

// A counter reading.
using MonotonicTime = MonotonicClock::time_point;
// A vertical blank's time stamp: the servers stamp in whole µs.
using MonotonicTimeUs = std::chrono::time_point<MonotonicClock, Microseconds>;

// Truncated toward zero, as every whole value of the clock is.
template <typename Rep, typename Period>
constexpr qint64 wholeMs(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration_cast<Milliseconds>(d).count();
}

} // namespace zentrel
