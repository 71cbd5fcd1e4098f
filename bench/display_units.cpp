// The display's per-frame conversions against the same arithmetic written inline, and the GL
// state check with nothing pending against one bare glGetError, in the same run. Prints each
// ratio with its target (at most 3) and the heap allocations per conversion (none).
// Run under scripts/test-host: it needs the X display and an OpenGL context.
//   scripts/test-host build-bench/bench/display_units
#include "values/Measure.h"
#include "script/Util.h"
#include "graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

namespace {

std::atomic<long> allocations{0};

} // namespace

// Counts each request made through new anywhere in the program; displayConversion takes the
// difference around its loop.
void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace zentrel;

namespace {

// The name doubles as the suffix of the benchmark names and of the g_allocs key, so it must be
// unique within kUnits.
struct UnitCase
{
    const char *name;
    int unit;
    double value;
};

const UnitCase kUnits[] = {
    {"cm", UNIT_CM, 2.5}, {"in", UNIT_IN, 1.5}, {"mm", UNIT_MM, 12.0},
    {"pct", UNIT_PCT, 33.0}, {"pt", UNIT_PT, 24.0}, {"px", UNIT_PX, 100.4},
};

// What the inline arithmetic reads: monitor 0's numbers, copied out once.
struct Screen
{
    // Width of the screen in pixels, matched to physical, its width in millimetres.
    int extent;
    double physical;
    int dpi;
    // Percentages are taken of the canvas width, not of the screen width.
    int canvas;
};
Screen g_screen;
// Total for a whole run, not per iteration. The library may call a benchmark several times while
// it settles the iteration count; each call overwrites the entry, so the last one stays.
std::map<std::string, long> g_allocs;

void displayConversion(benchmark::State &state, const UnitCase &c)
{
    // Relies on main having created the display before the benchmarks run.
    GraphicsBase *display = GraphicsBase::existingInstance();
    double value = c.value;
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        Measure m = display->measureToCanvasPixels(value, 0, c.unit, 0);
        benchmark::DoNotOptimize(m);
    }
    g_allocs[std::string("display/") + c.name] = allocations.load() - before;
}

void inlineConversion(benchmark::State &state, const UnitCase &c)
{
    // A local copy, hidden from the optimizer on each pass, so that no part of the arithmetic can
    // be worked out before the loop.
    Screen s = g_screen;
    double value = c.value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(s);
        double px = 0;
        switch (c.unit) {
        // Lengths become millimetres, then pixels, rounded by adding 0.5 and taking the floor.
        // With 1920 px over 527 mm, 2.5 cm is 25 mm, or 91.08 px, giving 91.
        case UNIT_CM: px = std::floor(s.extent * (value * 10.0) / s.physical + 0.5); break;
        case UNIT_IN: px = std::floor(s.extent * (value * 25.4) / s.physical + 0.5); break;
        case UNIT_MM: px = std::floor(s.extent * value / s.physical + 0.5); break;
        case UNIT_PCT: px = std::floor(s.canvas * value / 100.0 + 0.5); break;
        // Points are rounded to a whole number before scaling by dpi / 72: 24 pt at 96 dpi gives
        // 32 px.
        case UNIT_PT: px = double(mulDivRound(int(std::floor(std::fabs(value) + 0.5)), s.dpi, 72)); break;
        default: px = std::floor(value + 0.5); break;
        }
        Measure m(int(px), UNIT_PX);
        benchmark::DoNotOptimize(m);
    }
}

void checkState(benchmark::State &state)
{
    for (auto _ : state) {
        bool ok = Graphics::checkOpenGLError(__LINE__, __FILE__);
        benchmark::DoNotOptimize(ok);
    }
}

void bareGetError(benchmark::State &state)
{
    // Needs the context that main made current. The function table is fetched outside the loop so
    // that only the call is timed.
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    for (auto _ : state) {
        GLenum code = gl->glGetError();
        benchmark::DoNotOptimize(code);
    }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregate rows such as mean or standard deviation are left out, as they are not
            // timings of a single run. With repetitions, the last run of each name is kept.
            if (run.run_type == Run::RT_Iteration) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
                iterations[run.benchmark_name()] = run.iterations;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, long> iterations;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto *display = dynamic_cast<Graphics *>(GraphicsBase::instance());
    if (!display || !display->discoverMonitors()) {
        std::fprintf(stderr, "display_units: no screen (run it under scripts/test-host)\n");
        return 1;
    }
    // The 1920 px / 527 mm case of the layout tests, on whatever the host's screen is.
    display->setPhysicalSize(0, 527.0, 296.0);
    // Read after setPhysicalSize, so that the inline arithmetic works from the same 527 mm as the
    // display.
    const GraphicsBase::MonitorInfoBase *record = display->monitorInfo(0);
    // The values must follow the field order of Screen. The dpi loses its fraction here.
    g_screen = {record->screenRect.width(), record->_physicalWidth, int(record->_dpiX), display->canvasWidth(0)};

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // The context stays current on this thread through all the runs, as checkState and
    // bareGetError both call into OpenGL.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "display_units: no OpenGL context\n");
        return 1;
    }

    for (const UnitCase &c : kUnits) {
        benchmark::RegisterBenchmark((std::string("display/") + c.name).c_str(), displayConversion, c);
        benchmark::RegisterBenchmark((std::string("inline/") + c.name).c_str(), inlineConversion, c);
    }
    benchmark::RegisterBenchmark("checkOpenGLError", checkState);
    benchmark::RegisterBenchmark("glGetError", bareGetError);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool within = true;
    // A pair is skipped when either side did not run, for example under --benchmark_filter, and
    // then has no effect on the exit code.
    auto ratio = [&](const std::string &name, const std::string &baseline) {
        if (!reporter.times.count(name) || !reporter.times.count(baseline))
            return;
        const double r = reporter.times[name] / reporter.times[baseline];
        within = within && r <= 3.0;
        std::printf("%-18s / %-12s ratio %5.2f (target <= 3)", name.c_str(), baseline.c_str(), r);
        // Only the display conversions have an entry here. The total is divided by the iterations
        // of the reported run, and max keeps the divisor above zero.
        if (g_allocs.count(name))
            std::printf("  allocations/iteration %.3f",
                        double(g_allocs[name]) / double(std::max(1L, reporter.iterations[name])));
        std::printf("\n");
    };
    for (const UnitCase &c : kUnits)
        ratio(std::string("display/") + c.name, std::string("inline/") + c.name);
    ratio("checkOpenGLError", "glGetError");
    context.doneCurrent();
    // Exit code 2 means a ratio above 3, distinct from 1 for a failed setup.
    return within ? 0 : 2;
}
