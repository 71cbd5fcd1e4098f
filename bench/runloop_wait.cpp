// The run loop's timing under the test host: overshoot of wait(N), latency from a post on
// another thread to the return of waitForEvent, and the cost of a pump and of a stopwatch
// reading against their bare Qt and clock_gettime counterparts.
//   scripts/test-host build-bench/bench/runloop_wait [--quick]
#include "app/PrecisionTimer.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

using namespace zentrel;

namespace {

// Times the run loop's waits, its wake-up from another thread and its per-call costs, and prints
// the figures. The waits run twice, with an empty update list and with a BusyMember in it, which
// is removed again so that it does not weigh on the later measurements. Waits and latencies are
// collected as samples and reduced by distribution, while reportRatios compares summed times. The
// goals are printed for the reader and do not affect the exit code.
struct Distribution {
    double median;
    double p99;
    double max;
};

// Picks the nearest rank in a sorted copy, which must not be empty. For 400 values the median is
// index 200 and p99 index 395. For 50 values or fewer p99 is already the last index, so it equals
// the maximum; that holds for the whole --quick run and for the 100 ms waits.
Distribution distribution(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.99), values.back()};
}

// A member that costs about 10 µs per pass, like a light display update.
class BusyMember : public IUpdatable
{
public:
    bool update() override
    {
        const PrecisionTimer timer(true);
        while (timer.elapsedUsecs() < 10) {
        }
        return false;
    }
};

void reportOvershoot(bool withMember, int repeats)
{
    const double durations[] = {1.0, 5.0, 16.7, 100.0};
    for (double n : durations) {
        // Long waits are repeated less: 400 becomes 40, and the 50 of --quick becomes 10 rather
        // than 5.
        const int count = n >= 100.0 ? std::max(10, repeats / 10) : repeats;
        std::vector<double> overshoot;
        overshoot.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const PrecisionTimer timer(true);
            ZTRunLoop::wait(n, IN_KEYBOARD);
            overshoot.push_back(timer.elapsedMsecs() - n);
        }
        const Distribution d = distribution(overshoot);
        std::printf("wait(%5.1f ms) %-13s n=%4d overshoot ms: median %.4f  p99 %.4f  max %.4f\n", n,
                    withMember ? "10us member" : "empty list", count, d.median, d.p99, d.max);
    }
}

void reportLatency(ZTRunLoop &loop, int repeats)
{
    std::atomic<qint64> postedAt{0};
    std::atomic<bool> stop{false};
    std::atomic<int> requested{0};
    std::thread poster([&] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> delayUs(500, 3000);
        int served = 0;
        while (!stop.load()) {
            // One event is posted per request, so no second event can be waiting when a round
            // starts.
            if (requested.load() == served) {
                std::this_thread::yield();
                continue;
            }
            // The random pause gives the main thread time to enter its wait and lets the post
            // arrive at varying moments of it.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            // Stamped before the post; otherwise the main thread could wake up and read the 0 of
            // this round.
            postedAt.store(PrecisionTimer::counter());
            ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(WM_ZT_ACTION, 65, served));
            ++served;
        }
    });
    std::vector<double> latency;
    std::unique_ptr<QEvent> slot;
    for (int i = 0; i < repeats; ++i) {
        // Cleared before the request is raised. The other way round, the 0 could overwrite a stamp
        // the poster had just stored.
        postedAt.store(0);
        requested.fetch_add(1);
        bool taken = false;
        // A wait that ends without an event is repeated, and the latency still counts from the
        // post.
        while (!taken)
            taken = loop.waitForEvent(slot, 1000.0, IN_KEYBOARD);
        const qint64 returned = PrecisionTimer::counter();
        latency.push_back(double(returned - postedAt.load()) / 1e6);
    }
    // The thread uses this function's locals by reference, so it must be joined before they go.
    stop.store(true);
    poster.join();
    const Distribution d = distribution(latency);
    std::printf("post -> waitForEvent return   n=%4d latency ms:   median %.4f  p99 %.4f  max %.4f\n", repeats,
                d.median, d.p99, d.max);
}

double bareClockNs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanosecond field alone jumps back each second, which is fine because only the cost of
    // the call matters.
    return double(ts.tv_nsec);
}

void reportRatios(int rounds)
{
    // Interleaved blocks, so drifts of the machine touch both sides alike.
    constexpr int kBlock = 2000;
    double pump = 0, bare = 0;
    for (int r = 0; r < rounds; ++r) {
        PrecisionTimer t(true);
        for (int i = 0; i < kBlock; ++i)
            ZTRunLoop::processEventsOnce();
        pump += t.elapsedMsecs();
        t.start();
        for (int i = 0; i < kBlock; ++i)
            QCoreApplication::processEvents();
        bare += t.elapsedMsecs();
    }
    std::printf("processEventsOnce / processEvents: %.3f  (%.2f us vs %.2f us per call)\n", pump / bare,
                pump * 1000 / (rounds * kBlock), bare * 1000 / (rounds * kBlock));

    constexpr int kReads = 200000;
    double timer = 0, clock = 0;
    // Being volatile, sink keeps the compiler from dropping the reads. Both loops pay for it
    // equally, which pulls the ratio a little towards 1.
    volatile double sink = 0;
    const PrecisionTimer started(true);
    for (int r = 0; r < rounds; ++r) {
        PrecisionTimer t(true);
        for (int i = 0; i < kReads; ++i)
            sink = sink + started.elapsedMsecs();
        timer += t.elapsedMsecs();
        t.start();
        for (int i = 0; i < kReads; ++i)
            sink = sink + bareClockNs();
        clock += t.elapsedMsecs();
    }
    // Milliseconds times 1e6 are nanoseconds: 20 rounds make 4 million reads, so a total of 200 ms
    // would print as 50 ns.
    std::printf("elapsedMsecs / clock_gettime:      %.3f  (%.1f ns vs %.1f ns per call)\n", timer / clock,
                timer * 1e6 / (rounds * double(kReads)), clock * 1e6 / (rounds * double(kReads)));
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    ZTRuntimeApplication app(argc, argv);
    ZTRunLoop loop;
    app.setScriptActive(true);
    const int repeats = quick ? 50 : 400;

    reportOvershoot(false, repeats);
    BusyMember member;
    loop.add(&member);
    reportOvershoot(true, repeats);
    loop.remove(&member);
    reportLatency(loop, repeats);
    reportRatios(quick ? 5 : 20);
    std::printf("goals (idle machine): overshoot and latency median < 0.1 ms, p99 < 0.5 ms; both ratios <= 1.5\n");
    app.setScriptActive(false);
    return 0;
}
