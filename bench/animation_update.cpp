// The display's per-frame update with 50 texts carrying circle, path and size animations, against
// the same 50 texts staged as still sprites, in the same run: a whole frame each (update, flip,
// swap), unpaced (the scene is marked presented before every update), and the animated update
// alone. Prints the frame ratio (target at most 3) and the update's share of a 60 Hz frame
// (target under 20%).
//   scripts/test-host build-rel/bench/animation_update
#include "BenchDisplay.h"
#include "script/Script.h"
#include "stimuli/Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zentrel;

namespace {

constexpr int kTexts = 50;

BenchDisplay g_bench;
std::map<std::string, double> g_perFrame; // µs

// A text whose item is fixed, as a stimulus with one item.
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

QString animationOf(int i)
{
    const int x = 10 + (i * 17) % 80;
    const int y = 10 + (i * 29) % 80;
    switch (i % 3) {
    case 0:
        return QStringLiteral("/animation = circle(2000, -1, 0, %1%, %2%, 5%)").arg(x).arg(y);
    case 1:
        return QStringLiteral("/animation = path(1500, -1, %1%, %2%, %3%, %4%)").arg(x).arg(y).arg(100 - x).arg(100 - y);
    default:
        return QStringLiteral("/position = (%1%, %2%) /animation = size(1000, -1, 120px, 40px, 1, 2)").arg(x).arg(y);
    }
}

std::vector<Text *> makeTexts(bool animated)
{
    std::vector<Text *> texts;
    for (int i = 0; i < kTexts; ++i) {
        auto *text = new BenchText(QStringLiteral("%1%2").arg(animated ? QStringLiteral("a") : QStringLiteral("s")).arg(i),
                                   QStringLiteral("Item %1").arg(i));
        const QString attributes = animated ? animationOf(i)
                                            : QStringLiteral("/position = (%1%, %2%)").arg(10 + (i * 17) % 80).arg(10 + (i * 29) % 80);
        text->parseAttributeText(attributes, 0, attributes.size());
        text->parse();
        if (!text->prepare())
            std::fprintf(stderr, "animation_update: text %d did not prepare\n", i);
        if (!animated)
            text->setDropSource(true); // a still sprite, composed on every present
        text->animateAt(Script::current() ? Script::current()->elapsedMs() : 0);
        text->stage();
        texts.push_back(text);
    }
    return texts;
}

void markPresented()
{
    if (auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSync::instance()))
        sync->sceneUpdated();
}

// A whole frame: the update, then the flip that composes the sprites and the swap.
void frame(benchmark::State &state, bool animated)
{
    const std::vector<Text *> texts = makeTexts(animated);
    for (auto _ : state) {
        markPresented();
        g_bench.display->update(false);
        g_bench.display->flip(0);
        QCoreApplication::processEvents();
    }
    for (Text *text : texts)
        text->erase();
    g_bench.display->clearActiveAnimations();
}

void animatedFrame(benchmark::State &state) { frame(state, true); }
void stillFrame(benchmark::State &state) { frame(state, false); }

// The animated update alone: the animations applied and their sprites staged.
void animatedUpdate(benchmark::State &state)
{
    const std::vector<Text *> texts = makeTexts(true);
    for (auto _ : state) {
        markPresented();
        g_bench.display->update(false);
    }
    for (Text *text : texts)
        text->erase();
    g_bench.display->clearActiveAnimations();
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

BENCHMARK(stillFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(animatedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(animatedUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!g_bench.open()) {
        std::fprintf(stderr, "animation_update: the display did not set up\n");
        return 1;
    }
    Script script;
    script.setBuilding(true);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double still = 0, animated = 0, update = 0;
    for (const auto &[name, us] : g_perFrame) {
        if (name.rfind("stillFrame", 0) == 0)
            still = us;
        else if (name.rfind("animatedFrame", 0) == 0)
            animated = us;
        else if (name.rfind("animatedUpdate", 0) == 0)
            update = us;
    }
    const double periodUs = 1e6 / 60.0;
    std::printf("animation_update: frame with 50 animated texts %.1f us, with the 50 as still sprites %.1f us, "
                "ratio %.2f (target <= 3); the animated update alone %.1f us, %.1f%% of a 60 Hz frame "
                "(target < 20%%)\n",
                animated, still, still > 0 ? animated / still : 0.0, update, 100.0 * update / periodUs);
    return 0;
}
