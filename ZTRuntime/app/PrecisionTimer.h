// The one clock of a run: a reading of the monotonic performance counter (1 GHz ticks), with
// elapsed times in whole or fractional ms and whole microseconds, always truncated.
#pragma once

#include "platform/ClockUnits.h"

#include <QDateTime>
#include <QtGlobal>

namespace zentrel {

class PrecisionTimer
{
public:
    explicit PrecisionTimer(bool startNow = false) : _reading(startNow ? counter() : 0) {}

    qint64 start() { return _reading = counter(); }
    // Starts the timer at an earlier reading of the counter, e.g. a time stamp of the same clock.
    void startAt(qint64 reading) { _reading = reading; }
    // An unstarted timer holds 0, so its elapsed values count from the counter's origin (boot).
    bool isStarted() const { return _reading > 0; }
    qint64 reading() const { return _reading; }

    double elapsedMsecs() const;
    qint64 elapsedWholeMsecs() const;
    qint64 elapsedUsecs() const;
    // The same readings as the clock's types.
    MonotonicTime startTime() const { return MonotonicTime(Nanoseconds(_reading)); }
    void startAt(MonotonicTime time) { _reading = time.time_since_epoch().count(); }
    Nanoseconds elapsed() const { return now() - startTime(); }
    // Whole µs, truncated, as elapsedUsecs.
    Microseconds elapsedWholeUs() const { return std::chrono::duration_cast<Microseconds>(elapsed()); }
    // The fraction as elapsedMsecs computes it.
    FractionalMs elapsedFraction() const { return FractionalMs(elapsedMsecs()); }
    static MonotonicTime now() { return MonotonicTime(Nanoseconds(counter())); }

    static double tickMsecs();
    static qint64 frequency();
    // Every run-time reading of the process passes through here.
    static qint64 counter();

    // Tests only: while set, counter() answers the given clock (ticks of 1 ns) instead of
    // CLOCK_MONOTONIC, on every thread. Null restores the real counter.
    using TestClock = qint64 (*)();
    static void setTestClock(TestClock clock);

    // The wall clock (UTC) of every reading that compares dates and times; tests pin it with
    // setTestWallClock (ms since the epoch), null restores the system clock.
    static QDateTime currentDateTimeUtc();
    using TestWallClock = qint64 (*)();
    static void setTestWallClock(TestWallClock clock);

private:
    qint64 _reading;
};

// Burns the processor until ms have passed; no event is processed meanwhile.
void spinWaitMsecs(qint64 ms);
// Pumps ZTRunLoop::processEventsOnce until ms have passed, at least once. GUI thread only.
void waitMsecsProcessingEvents(qint64 ms);

} // namespace zentrel
