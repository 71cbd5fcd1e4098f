// The statistics built-ins over elements: sums, extremes, weighted means and pooled variances
// of the events' figures, with the total figures weighted by the total trial counts.
#include "support/BuiltinCall.h"
#include "support/RecordedEvent.h"

#include "model/Element.h"
#include "values/Statistics.h"
#include "model/ZTKeywords.h"

#include <cmath>

using namespace zentrel;

namespace {

// Gives events with known latencies to the statistics built-ins and compares the pooled answers
// with figures worked out by hand. Each RecordedEvent carries current and total Statistics:
// record() feeds both, while some tests update one of them directly so that the two differ and a
// mix-up shows. The events are locals passed by address, so they must outlive the calls made with
// them. The last test covers arguments that have no figures to pool.
ScriptValue element(PropertyBag *bag) { return ScriptValue(bag); }

// The same flag goes in twice, so the correct and the in-window figures come out alike. The caller
// passes either the current or the total Statistics of an event, and the other one stays as it is.
void recordRepeated(Statistics &s, int count, qint64 latency, bool correct)
{
    for (int i = 0; i < count; ++i)
        s.update(latency, correct, correct);
}

} // namespace

TEST(BuiltinStatistics, SumsMeansAndExtremes)
{
    RecordedEvent a(QStringLiteral("a"));
    RecordedEvent b(QStringLiteral("b"));
    for (int i = 0; i < 10; ++i)
        a.record({500});
    // Even values of i are correct, so b has 10 correct and 10 wrong trials. Together with the 10
    // trials of a that makes 20 correct and 10 errors.
    for (int i = 0; i < 20; ++i)
        b.record({800}, i % 2 == 0);

    const BuiltinOutcome trials = callBuiltin("trialcount", {element(&a), element(&b)});
    EXPECT_EQ(trials.code, 0);
    EXPECT_EQ(trials.result.kind(), SV_INTEGER);
    EXPECT_EQ(trials.result.toInteger(), 30);
    // Weighted by trials: (10 * 500 + 20 * 800) / 30 = 700. A plain mean of the two means would
    // give 650.
    const BuiltinOutcome mean = callBuiltin("meanlatency", {element(&a), element(&b)});
    EXPECT_EQ(mean.result.kind(), SV_REAL);
    EXPECT_EQ(mean.result.toDouble(), 700.0);
    EXPECT_EQ(callBuiltin("correctcount", {element(&a), element(&b)}).result.toInteger(), 20);
    EXPECT_EQ(callBuiltin("errorcount", {element(&a), element(&b)}).result.toInteger(), 10);
    EXPECT_EQ(callBuiltin("maxlatency", {element(&a), element(&b)}).result.toDouble(), 800.0);
    EXPECT_EQ(callBuiltin("totalsumlatency", {element(&a), element(&b)}).result.toInteger(), 21000);

    RecordedEvent idle(QStringLiteral("idle"));
    EXPECT_EQ(callBuiltin("maxlatency", {element(&idle)}).result.toDouble(), 0.0);
    EXPECT_EQ(callBuiltin("meanlatency", {element(&idle), element(&idle)}).result.toDouble(), 0.0);
    RecordedEvent quick(QStringLiteral("quick"));
    quick.record({350, 420});
    // The event without trials comes first and must be passed over; counted as 0 it would win
    // against 350.
    const BuiltinOutcome smallest = callBuiltin("minlatency", {element(&idle), element(&quick)});
    EXPECT_EQ(smallest.result.kind(), SV_REAL);
    EXPECT_EQ(smallest.result.toDouble(), 350.0);
}

// Each event has variance (100^2 + 100^2) / 1 = 20000, and pooling gives (20000 + 20000) / (4 -
// 2), again 20000. The gap between the two means does not count: the variance of the four
// latencies taken together would be about 43333.
TEST(BuiltinStatistics, PooledVarianceKeepsEqualVariances)
{
    RecordedEvent a(QStringLiteral("a"));
    RecordedEvent b(QStringLiteral("b"));
    a.record({300, 500});
    b.record({600, 800});
    EXPECT_EQ(callBuiltin("varlatency", {element(&a), element(&b)}).result.toDouble(), 20000.0);
    EXPECT_DOUBLE_EQ(callBuiltin("sdlatency", {element(&a), element(&b)}).result.toDouble(),
                     std::sqrt(20000.0));
    EXPECT_EQ(callBuiltin("totalvarlatency", {element(&a), element(&b)}).result.toDouble(), 20000.0);

    // One element gives its own figures; one trial gives 0.
    ScriptValue own;
    a.getProperty(PROP_SDLATENCY, own, -1);
    // Compared exactly, because a single element's figure must not change on its way through the
    // pooling.
    EXPECT_EQ(callBuiltin("sdlatency", {element(&a)}).result.toDouble(), own.toDouble());
    RecordedEvent once(QStringLiteral("once"));
    once.record({450});
    EXPECT_EQ(callBuiltin("sdlatency", {element(&once)}).result.toDouble(), 0.0);
    // Two events with one trial each leave 2 - 2 = 0 degrees of freedom, so this case has to end
    // in 0 and not in a division by zero.
    EXPECT_EQ(callBuiltin("varlatency", {element(&once), element(&once)}).result.toDouble(), 0.0);
}

TEST(BuiltinStatistics, TotalFiguresWeighByTheTotalTrialCount)
{
    // Total counts 10 and 30, current (this block's) counts 2 and 30.
    RecordedEvent a(QStringLiteral("a"));
    RecordedEvent b(QStringLiteral("b"));
    recordRepeated(a.total, 10, 400, true);   // 100 % correct over the run
    recordRepeated(a.current, 2, 400, true);
    recordRepeated(b.total, 15, 300, true);   // 50 % correct over the run
    recordRepeated(b.total, 15, 500, false);
    recordRepeated(b.current, 15, 300, true);
    recordRepeated(b.current, 15, 500, false);

    // This is 62.5. Weighting by the current counts 2 and 30 would give 53.125, which is what
    // percentcorrect must answer below, so the test tells the two weightings apart.
    const double percent = (10 * 100.0 + 30 * 50.0) / 40;
    EXPECT_DOUBLE_EQ(callBuiltin("totalpercentcorrect", {element(&a), element(&b)}).result.toDouble(), percent);
    EXPECT_DOUBLE_EQ(callBuiltin("totalpercentinwindow", {element(&a), element(&b)}).result.toDouble(), percent);
    EXPECT_DOUBLE_EQ(callBuiltin("percentcorrect", {element(&a), element(&b)}).result.toDouble(),
                     (2 * 100.0 + 30 * 50.0) / 32);
    // Each variance is weighted by its count minus one, and the divisor is the trial count minus
    // the number of events. All latencies of a are equal, so it adds 0; b adds 29 * 10344.8 =
    // 300000, and 300000 / 38 is about 7894.7.
    const double pooled = (9 * a.total.varLatency() + 29 * b.total.varLatency()) / (40 - 2);
    EXPECT_DOUBLE_EQ(callBuiltin("totalvarlatency", {element(&a), element(&b)}).result.toDouble(), pooled);
    EXPECT_DOUBLE_EQ(callBuiltin("totalsdlatency", {element(&a), element(&b)}).result.toDouble(),
                     std::sqrt(pooled));
    EXPECT_EQ(callBuiltin("totaltrialcount", {element(&a), element(&b)}).result.toInteger(), 40);
}

// The latencies are merged before the middle is taken: 100, 300, 400, 500, 900 gives 400. The
// extra 1000 goes only into the total figures of b, where six values give (400 + 500) / 2 = 450.
TEST(BuiltinStatistics, MedianOfTheMergedLatencies)
{
    RecordedEvent a(QStringLiteral("a"));
    RecordedEvent b(QStringLiteral("b"));
    a.record({100, 900});
    b.record({300, 400, 500});
    b.total.update(1000, true, true);
    const BuiltinOutcome median = callBuiltin("medianlatency", {element(&a), element(&b)});
    EXPECT_EQ(median.code, 0);
    EXPECT_EQ(median.result.kind(), SV_INTEGER);
    EXPECT_EQ(median.result.toInteger(), 400);
    EXPECT_EQ(callBuiltin("totalmedianlatency", {element(&a), element(&b)}).result.toInteger(), 450);
    Element list(IT_LIST, QStringLiteral("x"));
    EXPECT_EQ(callBuiltin("medianlatency", {element(&list)}).code, 100);
}

// Each latency fits in a signed 32-bit integer but their sum does not; wrapped, it would come out
// as -294967296.
TEST(BuiltinStatistics, SumsDoNotWrapAt32Bits)
{
    RecordedEvent a(QStringLiteral("a"));
    RecordedEvent b(QStringLiteral("b"));
    a.record({2000000000});
    b.record({2000000000});
    EXPECT_EQ(callBuiltin("sumlatency", {element(&a), element(&b)}).result.toInteger(), 4000000000LL);
}

TEST(BuiltinStatistics, ArgumentsThatAreNoEvents)
{
    RecordedEvent a(QStringLiteral("a"));
    Element list(IT_LIST, QStringLiteral("x"));
    // One unsuitable element fails the whole call, even after a valid one, and no partial mean is
    // written.
    const BuiltinOutcome missing = callBuiltin("meanlatency", {element(&a), element(&list)});
    EXPECT_EQ(missing.code, 100);
    EXPECT_TRUE(isUntouched(missing.result));
    // None of these refers to an element: a number, a text that merely looks like a reference, and
    // a null pointer. They answer 101, while an element without such figures answers 100.
    for (const ScriptValue &arg : {ScriptValue(qint64(5)), ScriptValue("trial.a"),
                                   ScriptValue(static_cast<PropertyBag *>(nullptr))}) {
        EXPECT_EQ(callBuiltin("trialcount", {arg}).code, 101);
        EXPECT_EQ(callBuiltin("medianlatency", {arg}).code, 101);
    }
    // The streak functions answer 90 even for a single valid event.
    EXPECT_EQ(callBuiltin("correctstreak", {element(&a)}).code, 90);
    EXPECT_EQ(callBuiltin("errorstreak", {element(&a)}).code, 90);
}
