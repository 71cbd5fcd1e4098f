// The cost of a frame with N animated 64 x 64 surfaces (update, staging, flip and swap), as a
// ratio to the bare frame (clear and swap) measured in the same run; unpaced.
//   scripts/test-host build-bench/bench/scene_cost
#include "BenchDisplay.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace zentrel;

namespace {

BenchDisplay g_bench;
double g_bareMs = 0;

void sceneFrame(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::vector<quint64> surfaces;
    for (int i = 0; i < n; ++i)
        surfaces.push_back(g_bench.surface(QSize(64, 64)));
    VisualStimulus stimulus(IT_TEXT, QStringLiteral("stimulus"));
    // Qt's four-number QRect is (x, y, width, height): the corners say what is meant.
    const QRect source(QPoint(0, 0), QPoint(63, 63));
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        g_bench.display->update(false);
        for (int i = 0; i < n; ++i) {
            const int x = (i * 37 + frame * 3) % 960;
            const int y = (i * 53 + frame * 2) % 700;
            g_bench.display->stage(QRect(QPoint(x, y), QPoint(x + 63, y + 63)), surfaces[size_t(i)], source, 0, 1, false, 0, 0, 1,
                                   &stimulus);
        }
        g_bench.display->flip(4);
        QCoreApplication::processEvents();
    }
    state.counters["bare_ms"] = g_bareMs;
    g_bench.display->clearActiveAnimations();
    for (quint64 h : surfaces) {
        g_bench.display->unstageSurface(h, GraphicsBase::AnimationList, &stimulus);
        g_bench.display->releaseSurface(h);
    }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const double ms = run.GetAdjustedRealTime() * 1e-6; // reported in ns
            std::printf("scene_cost\t%s\tframe_ms=%.3f\tbare_ms=%.3f\tratio=%.2f\n", run.benchmark_name().c_str(), ms,
                        g_bareMs, g_bareMs > 0 ? ms / g_bareMs : 0.0);
        }
    }
};

} // namespace

BENCHMARK(sceneFrame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kNanosecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!g_bench.open()) {
        std::fprintf(stderr, "scene_cost: the display did not set up\n");
        return 1;
    }
    g_bench.bareFrame(20);
    g_bareMs = g_bench.bareFrame(200);
    std::printf("scene_cost\tbare frame %.3f ms (%dx%d)\n", g_bareMs, g_bench.widget->width(), g_bench.widget->height());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
