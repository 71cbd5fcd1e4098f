/*
 * Tests the nanosecond timer and the two waits built around the same clock. A timer keeps one
 * counter reading, and its elapsed values are the distance from that reading to the present one,
 * converted to milliseconds or microseconds. Exact conversions run under a pinned clock set by
 * hand; the thread and spin-wait cases use the running clock, so they check only bounds and order.
 */
#include "app/PrecisionTimer.h"
#include "app/ZTRunLoop.h"

#include "support/PinnedClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>

using namespace zentrel;

namespace {

constexpr qint64 kNs = 1;
constexpr qint64 kUs = 1000 * kNs;
constexpr qint64 kMs = 1000 * kUs;
constexpr qint64 kDay = 86400LL * 1000 * kMs;

struct Conversion {
    const char *name;
    qint64 start;
    qint64 now;
    qint64 wholeMs;
    qint64 us;
    double ms;
};

} // namespace

TEST(PrecisionTimer, ConvertsTicksTruncatingTowardZero)
{
    // The rows show truncation: 1999900 ns is 1 whole ms and 1999 us, and the same distance
    // backwards gives -1 and -1999, where rounding down would give -2 and -2000.
    const Conversion cases[] = {
        {"nothing", 5 * kMs, 5 * kMs, 0, 0, 0.0},
        {"1.9999 ms", 5 * kMs, 5 * kMs + 1999900, 1, 1999, 1.9999},
        {"below 1 us", 5 * kMs, 5 * kMs + 999, 0, 0, 0.000999},
        {"negative difference", 10 * kMs, 10 * kMs - 1999900, -1, -1999, -1.9999},
        // 200 days of nanoseconds times 10^6 is far beyond 64 bits.
        {"200 days", kMs, kMs + 200 * kDay + 3 * kUs, 200 * 86400000LL, 200 * 86400000000LL + 3,
         200 * 86400000.0 + 0.003},
    };
    PinnedClock clock;
    for (const Conversion &c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(c.start);
        const PrecisionTimer timer(true);
        clock.set(c.now);
        EXPECT_EQ(timer.elapsedWholeMsecs(), c.wholeMs);
        EXPECT_EQ(timer.elapsedUsecs(), c.us);
        // The tolerance is 1e-9 up to 1 ms and grows with larger values, since a double's
        // precision is relative.
        EXPECT_NEAR(timer.elapsedMsecs(), c.ms, 1e-9 * std::max(1.0, std::abs(c.ms)));
    }
}

TEST(PrecisionTimer, UnstartedTimerCountsFromTheCounterOrigin)
{
    PinnedClock clock(42 * kMs);
    PrecisionTimer timer;
    EXPECT_FALSE(timer.isStarted());
    // With no start reading the elapsed time is the whole counter, here 42 ms.
    EXPECT_EQ(timer.elapsedWholeMsecs(), 42);
    EXPECT_EQ(timer.start(), 42 * kMs);
    EXPECT_TRUE(timer.isStarted());
    EXPECT_DOUBLE_EQ(PrecisionTimer::tickMsecs(), 1e-6);
}

TEST(PrecisionTimer, ReadingsCompareAcrossThreads)
{
    const PrecisionTimer before(true);
    qint64 threadReading = 0;
    qint64 threadElapsedUs = -1;
    std::thread([&] {
        threadReading = PrecisionTimer::counter();
        threadElapsedUs = before.elapsedUsecs();
    }).join();
    const PrecisionTimer after(true);
    EXPECT_GE(threadReading, before.reading());
    EXPECT_LE(threadReading, after.reading());
    EXPECT_GE(threadElapsedUs, 0);
    // The microseconds were truncated, so multiplying by 1000 cannot exceed the nanoseconds
    // between the two outer readings.
    EXPECT_GE(after.reading() - before.reading(), threadElapsedUs * 1000);
}

TEST(PrecisionTimer, SpinWaitLastsAtLeastItsTime)
{
    const PrecisionTimer timer(true);
    spinWaitMsecs(3);
    EXPECT_GE(timer.elapsedMsecs(), 3.0);
    // Zero and negative times must simply return; a wait that never ended would hang here.
    spinWaitMsecs(0);
    spinWaitMsecs(-5);
}

TEST(PrecisionTimer, WaitProcessingEventsPumpsAtLeastOnce)
{
    int delivered = 0;
    QTimer::singleShot(0, [&] { ++delivered; });
    waitMsecsProcessingEvents(0);
    EXPECT_EQ(delivered, 1);

    // It pumps until its time has passed on the run clock. Here that clock moves only while
    // events are processed, 5 ms a turn: however slowly the machine runs, 4 turns at least.
    PinnedClock clock;
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        clock.advanceMs(5);
    });
    turn.start(0);
    waitMsecsProcessingEvents(20);
    EXPECT_GE(turns, 4);
}
