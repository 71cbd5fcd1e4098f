// Teardown of 5,000 against 20,000 elements: the time per element should not grow with the
// script (target t(4N)/t(N) at most 5).
#include "model/Element.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

#include <benchmark/benchmark.h>

using namespace zentrel;

namespace {

void teardown(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto *script = new Script;
        for (int i = 0; i < count; ++i) {
            auto *trial = new Element(IT_TRIAL, QStringLiteral("t%1").arg(i));
            if (i % 4 == 0)
                new Element(IT_SHAPE, trial, QStringLiteral("s%1").arg(i), true);
        }
        state.ResumeTiming();
        script->teardown();
        state.PauseTiming();
        delete script;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(teardown)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
