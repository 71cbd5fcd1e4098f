// Text staging: N = 100 short texts measured and drawn into their own 400 x 48 frame-buffer
// surfaces (glFinish at the end) against QPainter::drawText of the same texts into 400 x 48
// images in the same font; and a 512 x 384 bitmap surface made from a cached 1024 x 768 picture
// against a smooth QImage::scaled. Prints the per-text times and both ratios.
//   scripts/test-host build-rel/bench/text_staging
#include "BenchDisplay.h"
#include "values/ZTColor.h"
#include "graphics/ZTFontBase.h"
#include "graphics/GraphicsImages.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zentrel;

namespace {

constexpr int kTexts = 100;
const QSize kBox(400, 48);

// Shared by the benchmarks, which use its display unchecked, so main must open it before they run.
BenchDisplay g_bench;
// Keyed by benchmark function name. RatioReporter fills it during the run and main reads it
// afterwards; the values are µs only because each registration asks for that unit.
std::map<std::string, double> g_perIteration; // µs
QString g_picture;

ZTFontBase benchFont()
{
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Arial"));
    return font;
}

QStringList texts()
{
    QStringList list;
    for (int i = 0; i < kTexts; ++i)
        list << QStringLiteral("Trial %1: press the key").arg(i);
    return list;
}

// glFinish waits until the queued GL work is complete, so the timings cover the drawing and not
// just the issuing of commands. It acts on the current context, hence makeCurrent first.
void finishGl()
{
    g_bench.record->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
}


// One iteration stages all 100 texts, each into a new surface, and ends with a single glFinish
// whose cost is spread over the batch. Surfaces are released with the clock paused, so only
// creation and drawing count.
void stageTexts(benchmark::State &state)
{
    const QStringList all = texts();
    const ZTFontBase font = benchFont();
    const ZTColor black(0xFF000000u), white(0xFFFFFFFFu);
    std::vector<quint64> surfaces(size_t(kTexts), 0);
    for (auto _ : state) {
        for (int i = 0; i < kTexts; ++i) {
            QSize size = kBox;
            // Called for its cost alone: size is not read afterwards, and both surface and drawing
            // rectangle stay at kBox.
            g_bench.display->textExtent(all.at(i), font, 1, size, 0);
            g_bench.display->createFramebufferSurface(kBox, surfaces[size_t(i)], nullptr, 0,
                                                      GraphicsBase::NoMultisample);
            g_bench.display->stageText(all.at(i), black, white, false, 1, font, QRect(QPoint(0, 0), kBox),
                                       nullptr, false, surfaces[size_t(i)], 0);
        }
        finishGl();
        state.PauseTiming();
        for (quint64 &handle : surfaces) {
            g_bench.display->releaseSurface(handle);
            handle = 0;
        }
        state.ResumeTiming();
    }
    // Texts over elapsed seconds, inverted, gives seconds per text: 50 iterations in 0.1 s are
    // 5000 texts, or 0.00002 s (20 µs) each.
    state.counters["us_per_text"] = benchmark::Counter(double(kTexts) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void paintTexts(benchmark::State &state)
{
    const QStringList all = texts();
    // Converted once, outside the timed loop.
    const QFont font = benchFont().toQFont(0);
    for (auto _ : state) {
        for (int i = 0; i < kTexts; ++i) {
            QImage image(kBox, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so the fill is needed; its cost is timed along
            // with the allocation.
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(QPoint(0, 0), kBox), Qt::AlignLeft | Qt::TextWordWrap, all.at(i));
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.counters["us_per_text"] = benchmark::Counter(double(kTexts) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bitmapSurface(benchmark::State &state)
{
    for (auto _ : state) {
        quint64 handle = 0;
        g_bench.display->createBitmapSurface(g_picture, QSize(512, 384), false, ZTColor(), handle, nullptr, 0);
        finishGl();
        state.PauseTiming();
        g_bench.display->releaseSurface(handle);
        state.ResumeTiming();
    }
}

void scaledImage(benchmark::State &state)
{
    QImage image;
    // Fetched before the loop, so that only the scaling is timed.
    g_bench.display->cachedImage(g_picture, image);
    for (auto _ : state) {
        const QImage scaled = image.scaled(512, 384, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // With repetitions, aggregate rows such as the mean arrive here too and are skipped; the last
    // repetition overwrites earlier ones. function_name leaves out the real_time suffix, so main
    // can look up the plain name.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                g_perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Wall time is used because waiting in glFinish need not show up as CPU time of this thread.
BENCHMARK(stageTexts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(paintTexts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(bitmapSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(scaledImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!g_bench.open()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Lives until main returns, so the picture file outlasts the benchmarks.
    QTemporaryDir dir;
    QImage picture(1024, 768, QImage::Format_RGB32);
    // Channels wrap at 256: pixel (300, 500) gets red 44, green 244 and blue 32.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    g_picture = dir.filePath(QStringLiteral("picture.png"));
    if (!picture.save(g_picture) || !g_bench.display->bufferImage(g_picture, MediaRequest(), true)) {
        std::fprintf(stderr, "picture not cached\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // An iteration covers 100 texts, so 2000 µs becomes 20 µs per text. A benchmark left out by a
    // command-line filter reads as 0 here, which is why the ratios below check their divisor.
    const double staged = g_perIteration["stageTexts"] / kTexts;
    const double painted = g_perIteration["paintTexts"] / kTexts;
    const double bitmap = g_perIteration["bitmapSurface"];
    const double scaled = g_perIteration["scaledImage"];
    std::printf("text: staged %.1f us per text, painted %.1f us per text, ratio %.2f (target <= 3)\n", staged,
                painted, painted > 0 ? staged / painted : 0.0);
    std::printf("bitmap surface: %.1f us, smooth scaled %.1f us, ratio %.2f\n", bitmap, scaled,
                scaled > 0 ? bitmap / scaled : 0.0);
    // The ratio target is only printed; missing it does not change the exit code.
    return 0;
}
