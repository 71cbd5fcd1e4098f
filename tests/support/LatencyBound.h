// The bound a latency measured under the automatic responder keeps when the responder draws a
// constant latency L: no more than 1 ms below L (the clock's rounding) and no more than three
// frame periods above it.
#pragma once

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

// The primary screen's frame period in ms, as the display takes it (a 59.x Hz mode counts as 60).
inline double screenFramePeriodMs()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    double rate = screen ? screen->refreshRate() : 0.0;
    if (rate >= 59.0 && rate < 60.0)
        rate = 60.0;
    return rate > 0.0 ? 1000.0 / rate : 1000.0 / 60.0;
}

inline ::testing::AssertionResult latencyNearDrawn(qint64 latency, qint64 drawn,
                                                   double framePeriodMs = screenFramePeriodMs())
{
    const double low = double(drawn) - 1.0;
    const double high = double(drawn) + 3.0 * framePeriodMs;
    if (double(latency) >= low && double(latency) <= high)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "latency " << latency << " lies outside [" << low << ", " << high
                                         << "] for a drawn latency of " << drawn;
}
