// formatNumberWithDigits, once per data cell, over 1e6 values against QLocale::toString(x, 'f',
// d) in the same run; compare the two per-item times (target ratio at most 3).
#include "script/ScriptSupport.h"

#include <benchmark/benchmark.h>

#include <QLocale>
#include <QVector>

using namespace zentrel;

namespace {

QVector<double> values()
{
    QVector<double> v;
    v.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        v << (i * 0.37 - 12345.678) / ((i % 7) + 1);
    return v;
}

void formatWithDigits(benchmark::State &state)
{
    const QVector<double> v = values();
    for (auto _ : state) {
        for (double x : v)
            benchmark::DoNotOptimize(formatNumberWithDigits(x, 8, 4));
    }
    state.SetItemsProcessed(state.iterations() * v.size());
}

void qlocaleToString(benchmark::State &state)
{
    const QVector<double> v = values();
    const QLocale locale = QLocale::system();
    for (auto _ : state) {
        for (double x : v)
            benchmark::DoNotOptimize(locale.toString(x, 'f', 4));
    }
    state.SetItemsProcessed(state.iterations() * v.size());
}

} // namespace

BENCHMARK(formatWithDigits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(qlocaleToString)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
