// A built-in call against the read of its argument alone («abs(values.x)» against «values.x»),
// and the response statistics against the plain work underneath: one update of a record that
// holds 10,000 latencies, against one pass summing the squares of 10,000 64-bit integers.
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/Statistics.h"

#include "../tests/support/ExpressionStandIns.h"

#include <benchmark/benchmark.h>

#include <QVector>

namespace {

using namespace zentrel;

// Parsed once in a Script of its own with a values stand-in; read as often as the runner asks.
void evaluateRepeatedly(benchmark::State &state, const char *text)
{
    Script script;
    ValuesStandIn values;
    values.members.insert(QStringLiteral("x"), qint64(-5));
    ScriptExpression expression;
    if (!expression.parse(nullptr, QString::fromLatin1(text))) {
        state.SkipWithError("does not parse");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(expression.evaluate().toDouble());
}

void BM_BuiltinAbsOfMember(benchmark::State &state) { evaluateRepeatedly(state, "abs(values.x)"); }
void BM_MemberRead(benchmark::State &state) { evaluateRepeatedly(state, "values.x"); }
BENCHMARK(BM_BuiltinAbsOfMember);
BENCHMARK(BM_MemberRead);

constexpr int kRecorded = 10000;

qint64 latencyAt(int i) { return 200 + (i * 7919) % 1800; }

void BM_PlainSquares(benchmark::State &state)
{
    QVector<qint64> values;
    for (int i = 0; i < kRecorded; ++i)
        values.append(latencyAt(i));
    for (auto _ : state) {
        double sum = 0.0;
        for (const qint64 v : qAsConst(values)) {
            const double d = double(v) - 1000.0;
            sum += d * d;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainSquares);

void BM_StatisticsUpdate(benchmark::State &state)
{
    zentrel::Statistics base;
    for (int i = 0; i < kRecorded; ++i)
        base.update(latencyAt(i), i % 3 != 0, i % 5 != 0);
    zentrel::Statistics s = base;
    int n = 0;
    for (auto _ : state) {
        // Keep the record near its size: start again from the filled copy now and then (the
        // copy is shared until the next update, which pays one copy of the list per 256).
        if (++n % 256 == 0)
            s = base;
        s.update(latencyAt(n), true, true);
        benchmark::DoNotOptimize(s.sdLatency());
    }
}
BENCHMARK(BM_StatisticsUpdate);

} // namespace

BENCHMARK_MAIN();
