// Script values against the plain operations they wrap. Numeric cases compare with a plain
// double add-and-compare; text cases with the Qt call underneath. bench/script_value_ratios.py
// prints the ratios from --benchmark_format=json output.
#include "values/ScriptValue.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Counts allocations, so the numeric cases can show they make none.
std::atomic<long> allocations{0};

} // namespace

// Replacing the global operator new counts what ScriptValue's own code requests through new,
// wherever in the program that happens. Memory taken straight from malloc goes uncounted.
void *operator new(std::size_t size)
{
    // Relaxed order is enough, since only the total is read and no other data is handed over
    // through it.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so a request for zero
    // bytes asks for one.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory from the replaced operator new comes from malloc, so both delete forms must release it
// with free.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

using zentrel::Measure;
using zentrel::ScriptValue;

namespace {

// The caller reads before once its operands exist, so building them is not charged to the loop.
// kAvgIterations divides the difference by the iteration count: 3,000 allocations over 1,000
// iterations show as 3.
void reportAllocations(benchmark::State &state, long before)
{
    state.counters["allocs_per_iter"] = benchmark::Counter(
        double(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_Baseline_DoubleAddCompare(benchmark::State &state)
{
    double a = 1.25, b = 2.5, c = 3.75;
    for (auto _ : state) {
        // Hiding the inputs from the optimizer stops it from computing 1.25 + 2.5 once at compile
        // time, which would leave an empty loop as the baseline.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        double r = a + b;
        bool equal = std::fabs(r - c) < 1e-6;
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_Baseline_DoubleAddCompare);

void BM_IntAddEquals(benchmark::State &state)
{
    // 12 + 30 gives c, so equals is timed on a match.
    ScriptValue a(qint64(12)), b(qint64(30)), c(qint64(42));
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        ScriptValue r = a + b;
        bool equal = r.equals(c);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(equal);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_IntAddEquals);

void BM_RealAddEquals(benchmark::State &state)
{
    ScriptValue a(1.25), b(2.5), c(3.75);
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        ScriptValue r = a + b;
        bool equal = r.equals(c);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(equal);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_RealAddEquals);

void BM_IntDivide(benchmark::State &state)
{
    ScriptValue a(qint64(84)), b(qint64(2));
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        ScriptValue r = a / b;
        benchmark::DoNotOptimize(r);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_IntDivide);

void BM_MeasureAddReal(benchmark::State &state)
{
    // A pixel measure plus a plain real times addition across two value types.
    ScriptValue a(Measure(10.0, zentrel::UNIT_PX)), b(2.5);
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        ScriptValue r = a + b;
        benchmark::DoNotOptimize(r);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_MeasureAddReal);

void BM_Baseline_QStringToDouble(benchmark::State &state)
{
    // Same text and same addend as BM_TextAddInt, so the gap between the two is the cost of the
    // script value.
    const QString text = QStringLiteral("2.5");
    for (auto _ : state) {
        double r = text.toDouble() + 1.0;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Baseline_QStringToDouble);

void BM_TextAddInt(benchmark::State &state)
{
    ScriptValue a(QStringLiteral("2.5")), b(qint64(1));
    for (auto _ : state) {
        ScriptValue r = a + b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TextAddInt);

void BM_Baseline_QStringNumber(benchmark::State &state)
{
    double x = 0.1;
    for (auto _ : state) {
        // x is hidden on each pass so that the conversion cannot be moved out of the loop.
        benchmark::DoNotOptimize(x);
        QString s = QString::number(x, 'f', 19);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Baseline_QStringNumber);

void BM_RealText(benchmark::State &state)
{
    // Holds the same 0.1 that BM_Baseline_QStringNumber formats.
    ScriptValue v(0.1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        QString s = v.toString();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RealText);

} // namespace

BENCHMARK_MAIN();
