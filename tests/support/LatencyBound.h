// The bounds a latency taken from the automatic responder keeps when it draws a constant
// latency L in a trial with a timeout: at least L, as its thread sleeps L ms on the run clock
// and the collection's start and the post are whole ms of that clock, and less than the
// timeout, since a trial that times out records the timeout itself. How far above L it lands
// is the machine's speed under load, which the benchmarks measure, not the tests.
#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

struct ResponderLatency {
    qint64 drawn;    // the responder's constant latency
    qint64 timeout;  // the trial's /timeout
};

inline ::testing::AssertionResult latencyFromResponder(qint64 latency, const ResponderLatency &bounds)
{
    if (latency >= bounds.drawn && latency < bounds.timeout)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "latency " << latency << " lies outside [" << bounds.drawn << ", "
                                         << bounds.timeout << ") for a drawn latency of " << bounds.drawn
                                         << " and a timeout of " << bounds.timeout;
}
