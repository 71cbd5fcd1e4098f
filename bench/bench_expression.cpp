// Expression evaluation against the same work written by hand on ScriptValue (and, for
// information, on plain doubles): arithmetic with locals, a 1,000-round while loop, and a
// property read plus a custom-member read on stand-ins. Each case counts its heap allocations
// per evaluation. The last case is the parse time of 1,000 typical expressions.
#include "values/ExpressionNode.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include "../tests/support/ExpressionStandIns.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Times script expressions beside the same work on ScriptValue and plain numbers, and counts heap
// allocations through a replaced global operator new. The expression cases parse once and evaluate
// in the timed loop, with a shared World supplying the members they read. The counter runs for the
// whole program, so a case that reports it takes a reading just before its loop and shows the
// difference per iteration. The parse case builds a new ParseWorld each round, outside the timing.
std::atomic<long> allocations{0};

} // namespace

// Array new forwards here by default and is counted too, while code that calls malloc directly is
// not. The memory comes from malloc, so both deletes below have to release it with free.
void *operator new(std::size_t size)
{
    // Only the total matters and no other data is ordered by it, so relaxed is enough.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here, so an empty request takes
    // one byte.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace zentrel;

namespace {

// before is the reading taken ahead of the loop; the counter flag divides by the iterations, so
// 3,000 allocations over 1,000 iterations show as 3.
void reportAllocations(benchmark::State &state, long before)
{
    state.counters["allocs_per_iter"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

struct World {
    Script script;
    ValuesStandIn values;
    TrialStandIn trial{QStringLiteral("t1")};
    World()
    {
        values.members.insert(QStringLiteral("x"), qint64(5));
        trial.properties.insert(PROP_BEGINRESPONSETIME, qint64(250));
    }
};

World &world()
{
    // Built on first use and never deleted, so the cases share one script and no destructor runs
    // at exit.
    static World *w = new World;
    return *w;
}

void runExpression(benchmark::State &state, const char *text)
{
    world();
    ScriptExpression expression;
    if (!expression.parse(nullptr, QString::fromLatin1(text))) {
        state.SkipWithError("does not parse");
        return;
    }
    // One evaluation ahead of the reading keeps any first-time allocations out of the figure per
    // iteration.
    expression.evaluate();
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(expression.evaluate().toDouble());
    reportAllocations(state, before);
}

const char kArithmetic[] = "var x = 3; var y = 4; (x * x + y * y) / 2 - x * 1.5";
// Over i = 0 to 999 this sums 3i - 1, so s ends at 3 x 499,500 - 1,000 = 1,497,500, as in the
// hand-written loops.
const char kLoop[] = "var i = 0; var s = 0; while (i < 1000) { s = s + i * 3 - 1; i = i + 1 }; s";
// With the values World sets, this is 250 + 5 = 255.
const char kMembers[] = "trial.t1.beginresponsetime + values.x";

void BM_ExpressionArithmetic(benchmark::State &state) { runExpression(state, kArithmetic); }
void BM_ExpressionWhileLoop(benchmark::State &state) { runExpression(state, kLoop); }
void BM_ExpressionMembers(benchmark::State &state) { runExpression(state, kMembers); }

void BM_ScriptValueArithmetic(benchmark::State &state)
{
    const ScriptValue three = qint64(3), four = qint64(4), two = qint64(2), half = 1.5;
    const long before = allocations.load();
    for (auto _ : state) {
        ScriptValue x = three;
        ScriptValue y = four;
        benchmark::DoNotOptimize(&x);
        ScriptValue r = (x * x + y * y) / two - x * half;
        benchmark::DoNotOptimize(r.toDouble());
    }
    reportAllocations(state, before);
}

void BM_ScriptValueWhileLoop(benchmark::State &state)
{
    const ScriptValue zero = qint64(0), one = qint64(1), three = qint64(3), limit = qint64(1000);
    const long before = allocations.load();
    for (auto _ : state) {
        ScriptValue i = zero;
        ScriptValue s = zero;
        benchmark::DoNotOptimize(&i);
        while (i.lessThan(limit)) {
            s = s + i * three - one;
            i = i + one;
        }
        benchmark::DoNotOptimize(s.toDouble());
    }
    reportAllocations(state, before);
}

void BM_ScriptValueMembers(benchmark::State &state)
{
    World &w = world();
    // Made once outside the loop, so that building the string is neither timed nor counted.
    const QString name = QStringLiteral("x");
    const long before = allocations.load();
    for (auto _ : state) {
        ScriptValue a;
        ScriptValue b;
        w.trial.getProperty(PROP_BEGINRESPONSETIME, a, -1);
        w.values.getPropertyByName(name, b);
        benchmark::DoNotOptimize((a + b).toDouble());
    }
    reportAllocations(state, before);
}

void BM_DoubleArithmetic(benchmark::State &state)
{
    for (auto _ : state) {
        double x = 3, y = 4;
        // The address escapes, so the compiler has to assume x may have changed and cannot fold
        // the result, 25 / 2 - 4.5 = 8, into a constant.
        benchmark::DoNotOptimize(&x);
        benchmark::DoNotOptimize((x * x + y * y) / 2 - x * 1.5);
    }
}

void BM_DoubleWhileLoop(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 i = 0, s = 0;
        // With its address given away, the start value of i is unknown to the compiler, so the
        // final sum cannot be computed ahead.
        benchmark::DoNotOptimize(&i);
        while (i < 1000) {
            s = s + i * 3 - 1;
            i = i + 1;
        }
        benchmark::DoNotOptimize(s);
    }
}

QStringList typicalExpressions()
{
    const char *const shapes[] = {
        "values.count += 1",
        "trial.t1.beginresponsetime + values.x * 2",
        "if (values.x > 3) values.count = 0 else values.count = values.count + 1",
        "var i = 0; var s = 0; while (i < 10) { s += i; i += 1 }; s",
        "(values.x - 1) / 2 >= 1.5 && !(values.count == 4) || false",
        "\"answer: \" == values.x",
        "50% + 10px",
        "return values.x * M_PI",
        "text.cue.2",
        "values.x; values.count; 3",
    };
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << QString::fromLatin1(shapes[i % 10]);
    return texts;
}

// The typical texts also name values.count and text.cue, so this world carries those besides what
// World has.
struct ParseWorld {
    Script script;
    ValuesStandIn values;
    TrialStandIn trial{QStringLiteral("t1")};
    TextStandIn cue{QStringLiteral("cue")};
    ParseWorld()
    {
        values.members.insert(QStringLiteral("x"), qint64(5));
        values.members.insert(QStringLiteral("count"), qint64(0));
    }
};

void BM_Parse1000TypicalExpressions(benchmark::State &state)
{
    const QStringList texts = typicalExpressions();
    std::unique_ptr<ParseWorld> parseWorld;
    for (auto _ : state) {
        // A fresh Script each round, so the node list does not grow across rounds.
        state.PauseTiming();
        // The old world is destroyed before the next is built, so two of them never exist at once.
        parseWorld.reset();
        parseWorld = std::make_unique<ParseWorld>();
        state.ResumeTiming();
        for (const QString &text : texts) {
            // Made anew for each text, so its construction and destruction are timed along with
            // the parse.
            ScriptExpression expression;
            benchmark::DoNotOptimize(expression.parse(nullptr, text));
        }
    }
    parseWorld.reset();
}

} // namespace

BENCHMARK(BM_ExpressionArithmetic);
BENCHMARK(BM_ScriptValueArithmetic);
BENCHMARK(BM_DoubleArithmetic);
BENCHMARK(BM_ExpressionWhileLoop);
BENCHMARK(BM_ScriptValueWhileLoop);
BENCHMARK(BM_DoubleWhileLoop);
BENCHMARK(BM_ExpressionMembers);
BENCHMARK(BM_ScriptValueMembers);
// An iteration parses 1,000 texts, so the figure in ms also reads as µs per expression.
BENCHMARK(BM_Parse1000TypicalExpressions)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
