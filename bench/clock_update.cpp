// The display's per-frame update with 20 stopwatches shown as "mm:ss.zzz" (their text changes
// every frame, so each is redrawn and restaged) against 20 static texts staged as still sprites,
// in the same run: a whole frame each (update, flip, swap), unpaced, and the clocks' update alone.
// The run-time clock is the bench's own and moves on by one 60 Hz period before every frame, so
// that every frame shows new times however fast the update is.
// Prints the frame ratio (target at most 3) and the update's share of a 60 Hz frame (target under
// 15%).
//   scripts/test-host build-bench/bench/clock_update
#include "BenchDisplay.h"
#include "stimuli/Clock.h"
#include "app/PrecisionTimer.h"
#include "script/Script.h"
#include "stimuli/Text.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zentrel;

namespace {

constexpr int kStimuli = 20;
constexpr qint64 kFramePeriodNs = 1000000000 / 60;

std::atomic<qint64> g_ticks{1000000000};
qint64 benchClock() { return g_ticks.load(); }
void nextFrameTime() { g_ticks.fetch_add(kFramePeriodNs); }

BenchDisplay g_bench;
std::map<std::string, double> g_perFrame; // µs

class BenchText : public Text
{
public:
    BenchText(const QString &name, const QString &item) : Text(name), _item(item) {}
    bool item(int index, QString &text) const override
    {
        Q_UNUSED(index)
        text = _item;
        return true;
    }

private:
    QString _item;
};

QString positionOf(int i)
{
    return QStringLiteral("/position = (%1%, %2%)").arg(10 + (i % 4) * 25).arg(10 + (i / 4) * 18);
}

std::vector<VisualStimulus *> makeStimuli(bool clocks)
{
    std::vector<VisualStimulus *> stimuli;
    for (int i = 0; i < kStimuli; ++i) {
        VisualStimulus *stimulus = nullptr;
        QString attributes = positionOf(i);
        if (clocks) {
            stimulus = new Clock(QStringLiteral("c%1").arg(i));
            attributes += QStringLiteral("\n/mode = stopwatch\n/format = \"mm:ss.zzz\"");
        } else {
            stimulus = new BenchText(QStringLiteral("t%1").arg(i), QStringLiteral("00:00.000"));
        }
        stimulus->parseAttributeText(attributes, 0, attributes.size());
        stimulus->parse();
        stimulus->validate();
        if (!stimulus->prepare())
            std::fprintf(stderr, "clock_update: stimulus %d did not prepare\n", i);
        if (!clocks)
            stimulus->setDropSource(true); // a still sprite, composed on every present
        stimulus->stage();
        stimuli.push_back(stimulus);
    }
    return stimuli;
}

void markPresented()
{
    if (auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSync::instance()))
        sync->sceneUpdated();
}

void frame(benchmark::State &state, bool clocks)
{
    const std::vector<VisualStimulus *> stimuli = makeStimuli(clocks);
    for (auto _ : state) {
        nextFrameTime();
        markPresented();
        g_bench.display->update(false);
        g_bench.display->flip(0);
        QCoreApplication::processEvents();
    }
    for (VisualStimulus *stimulus : stimuli) {
        stimulus->erase();
        stimulus->unprepare();
    }
    g_bench.display->clearSprites();
}

void clockFrame(benchmark::State &state) { frame(state, true); }
void staticFrame(benchmark::State &state) { frame(state, false); }

// The clocks' update alone: each text formatted, drawn and its sprite restaged.
void clockUpdate(benchmark::State &state)
{
    const std::vector<VisualStimulus *> stimuli = makeStimuli(true);
    for (auto _ : state) {
        nextFrameTime();
        markPresented();
        g_bench.display->update(false);
    }
    for (VisualStimulus *stimulus : stimuli) {
        stimulus->erase();
        stimulus->unprepare();
    }
    g_bench.display->clearSprites();
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            g_perFrame[run.benchmark_name()] = run.GetAdjustedRealTime(); // in the runs' unit, µs
    }
};

} // namespace

BENCHMARK(staticFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(clockFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(clockUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!g_bench.open()) {
        std::fprintf(stderr, "clock_update: the display did not set up\n");
        return 1;
    }
    PrecisionTimer::setTestClock(&benchClock);
    Script script;
    script.setBuilding(true);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double still = 0, clocks = 0, update = 0;
    for (const auto &[name, us] : g_perFrame) {
        if (name.rfind("staticFrame", 0) == 0)
            still = us;
        else if (name.rfind("clockFrame", 0) == 0)
            clocks = us;
        else if (name.rfind("clockUpdate", 0) == 0)
            update = us;
    }
    const double periodUs = 1e6 / 60.0;
    std::printf("clock_update: frame with 20 mm:ss.zzz stopwatches %.1f us, with 20 static texts %.1f us, "
                "ratio %.2f (target <= 3); the clocks' update alone %.1f us, %.1f%% of a 60 Hz frame "
                "(target < 15%%)\n",
                clocks, still, still > 0 ? clocks / still : 0.0, update, 100.0 * update / periodUs);
    return 0;
}
