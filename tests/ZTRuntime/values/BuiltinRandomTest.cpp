// The random-draw built-ins over fixed seeds: moments of many draws against the exact values,
// the Poisson frequencies, the ranges of "rand", and the checks that come before any draw.
#include "support/BuiltinCall.h"

#include "values/RandomGenerator.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <vector>

using namespace zentrel;

namespace {

// Draws from the random built-ins through callBuiltin and judges the samples by their mean,
// variance and frequencies, then checks fixed outcomes, ranges and refused arguments. The fixture
// sets one seed base before each test, which makes the statistical verdicts repeatable, and resets
// the shared state afterwards. The "rand" test supplies its own generator through a separate hook.
// Refused arguments must answer 105 and leave the result as it was.
constexpr int kDraws = 20000;

// The seed base and the rand source are set through functions that belong to no object of the
// test, so a test that changed them without this fixture would pass its setting on to the next
// one.
class SeededDraws : public ::testing::Test
{
protected:
    void SetUp() override { RandomGenerator::setSeedBaseForTesting(20261215); }
    void TearDown() override
    {
        RandomGenerator::clearSeedBaseForTesting();
        // The rand test installs the address of a local generator. Resetting it here keeps later
        // tests from drawing through an object that no longer exists.
        setRandSourceForTesting(nullptr);
    }
};

// The expected figures are exact moments of the distribution, not measured ones. They also set the
// width of the accepted interval, so a wrong variance here shifts the check on the mean as well.
struct Moments {
    const char *name;
    QList<ScriptValue> args;
    ScriptValueKind kind;
    double mean;
    double variance;
    double excessKurtosis;  // for the standard error of the sample variance
};

std::vector<double> draw(const Moments &row)
{
    std::vector<double> values;
    values.reserve(kDraws);
    for (int i = 0; i < kDraws; ++i) {
        // These checks use EXPECT because gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns a vector.
        const BuiltinOutcome outcome = callBuiltin(row.name, row.args);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.result.kind(), row.kind);
        values.push_back(outcome.result.toDouble());
    }
    return values;
}

} // namespace

TEST_F(SeededDraws, MeanAndVarianceWithinFiveStandardErrors)
{
    const double s2 = 0.25;  // lognormal s = 0.5
    // The moments fix how the arguments are read. randgeometric(0.25) has mean 0.75 / 0.25 = 3, so
    // it counts the failures before the first success. randexponential(2) has mean 0.5, so it
    // takes a rate. randgamma(2, 3) has mean 2 * 3 and variance 2 * 9, so the shape comes first
    // and then the scale.
    const QList<Moments> rows = {
        {"randbinomial", {qint64(10), 0.3}, SV_INTEGER, 3.0, 2.1, (1 - 6 * 0.21) / 2.1},
        {"randpoisson", {qint64(4)}, SV_INTEGER, 4.0, 4.0, 1 / 4.0},
        {"randpoisson", {qint64(50)}, SV_INTEGER, 50.0, 50.0, 1 / 50.0},
        {"randgeometric", {0.25}, SV_INTEGER, 3.0, 12.0, 6 + 0.0625 / 0.75},
        {"randexponential", {qint64(2)}, SV_REAL, 0.5, 0.25, 6.0},
        {"randgaussian", {qint64(10), qint64(2)}, SV_REAL, 10.0, 4.0, 0.0},
        {"randlognormal", {qint64(0), 0.5}, SV_REAL, std::exp(s2 / 2),
         (std::exp(s2) - 1) * std::exp(s2),
         std::exp(4 * s2) + 2 * std::exp(3 * s2) + 3 * std::exp(2 * s2) - 6},
        {"randgamma", {qint64(2), qint64(3)}, SV_REAL, 6.0, 18.0, 3.0},
        {"randchisquared", {qint64(4)}, SV_REAL, 4.0, 8.0, 3.0},
        {"randbernoulli", {0.3}, SV_INTEGER, 0.3, 0.21, (1 - 6 * 0.21) / 0.21},
    };
    for (const Moments &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> values = draw(row);
        double sum = 0;
        for (const double v : values)
            sum += v;
        const double mean = sum / kDraws;
        double squares = 0;
        for (const double v : values)
            squares += (v - mean) * (v - mean);
        // Dividing by kDraws - 1 gives the unbiased estimate, since the mean was taken from the
        // same values.
        const double variance = squares / (kDraws - 1);
        // The standard error of the mean is sqrt(variance / n). For randpoisson(4) it is sqrt(4 /
        // 20000), about 0.014, so the mean may be off by about 0.07.
        EXPECT_NEAR(mean, row.mean, 5 * std::sqrt(row.variance / kDraws));
        // The standard error of a sample variance is close to variance * sqrt((excess kurtosis +
        // 2) / n). For randpoisson(4) that is 4 * sqrt(2.25 / 20000), about 0.042, so about 0.21
        // is allowed.
        EXPECT_NEAR(variance, row.variance,
                    5 * row.variance * std::sqrt((row.excessKurtosis + 2) / kDraws));
    }
}

TEST_F(SeededDraws, PoissonFrequenciesPassChiSquare)
{
    // Bins 0..11 and 12 or more: 12 degrees of freedom, 0.999 quantile 32.909.
    std::vector<int> counts(13, 0);
    for (int i = 0; i < kDraws; ++i) {
        const qint64 k = callBuiltin("randpoisson", {qint64(4)}).result.toInteger();
        // Checked before k is used as an index, because a negative k would reach outside the
        // vector.
        ASSERT_GE(k, 0);
        ++counts[std::min<qint64>(k, 12)];
    }
    double statistic = 0;
    // Probability not yet given to a bin. The last bin takes what is left, so the thirteen
    // probabilities add up to 1.
    double rest = 1;
    for (int k = 0; k < 13; ++k) {
        // Working with logarithms avoids large powers and factorials; lgamma(k + 1) is ln k!. For
        // k = 4 this gives about 0.195, or 3907 expected draws. The open last bin still expects
        // about 18, enough for the chi-square approximation.
        const double p = k < 12 ? std::exp(k * std::log(4.0) - 4.0 - std::lgamma(k + 1.0)) : rest;
        rest -= p;
        const double expected = p * kDraws;
        statistic += (counts[k] - expected) * (counts[k] - expected) / expected;
    }
    EXPECT_LT(statistic, 32.909);
}

// Setting the base again must replay the whole sequence, so the second draw is compared too. The
// two draws must also differ, which shows that a call does not start over from the base each time.
// Exact equality is right here because the same steps run on the same numbers.
TEST_F(SeededDraws, TheSameBaseGivesTheSameDraw)
{
    for (const char *name : {"randgaussian", "randgamma", "randlognormal"}) {
        RandomGenerator::setSeedBaseForTesting(99);
        const double first = callBuiltin(name, {qint64(7), 0.5}).result.toDouble();
        const double second = callBuiltin(name, {qint64(7), 0.5}).result.toDouble();
        RandomGenerator::setSeedBaseForTesting(99);
        EXPECT_EQ(callBuiltin(name, {qint64(7), 0.5}).result.toDouble(), first) << name;
        EXPECT_EQ(callBuiltin(name, {qint64(7), 0.5}).result.toDouble(), second) << name;
        EXPECT_NE(first, second) << name;
    }
}

TEST_F(SeededDraws, RandStaysWithinItsRangeEitherWayRound)
{
    QRandomGenerator source(4711);
    setRandSourceForTesting(&source);
    for (int i = 0; i < 2000; ++i) {
        const double up = callBuiltin("rand", {qint64(0), qint64(10)}).result.toDouble();
        EXPECT_GE(up, 0.0);
        EXPECT_LE(up, 10.0);
        // The bounds are given in reverse here, and the result must still lie between 0 and 10.
        const double down = callBuiltin("rand", {qint64(10), qint64(0)}).result.toDouble();
        EXPECT_GE(down, 0.0);
        EXPECT_LE(down, 10.0);
    }
    // An interval of no width gives its single point, as a real even though both arguments are
    // integers.
    const BuiltinOutcome same = callBuiltin("rand", {qint64(5), qint64(5)});
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.result.kind(), SV_REAL);
    EXPECT_EQ(same.result.toDouble(), 5.0);
}

// At probability 0 or 1 nothing is left to chance. Repeating the calls matters, since a single
// draw could hit the right value by luck. randgeometric is tried only with 1, because 0 is among
// its refused arguments.
TEST_F(SeededDraws, FixedOutcomes)
{
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(callBuiltin("randbernoulli", {qint64(0)}).result.toInteger(), 0);
        EXPECT_EQ(callBuiltin("randbernoulli", {qint64(1)}).result.toInteger(), 1);
        EXPECT_EQ(callBuiltin("randgeometric", {qint64(1)}).result.toInteger(), 0);
        EXPECT_EQ(callBuiltin("randbinomial", {qint64(7), qint64(1)}).result.toInteger(), 7);
        EXPECT_EQ(callBuiltin("randbinomial", {qint64(7), qint64(0)}).result.toInteger(), 0);
    }
}

TEST_F(SeededDraws, ChecksComeBeforeAnyDrawAndLeaveTheResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char *name;
        QList<ScriptValue> args;
    };
    // 4294967301 is 2^32 + 5 and would pass as 5 if it were cut to 32 bits; 3000000000 is above
    // the largest signed 32-bit number. 1e-17 lies between 0 and 1 but is refused, and 1 - 1e-17
    // is exactly 1 in double arithmetic. The NaN rows matter because comparisons such as p < 0 and
    // p > 1 are both false for NaN.
    const QList<Row> rows = {
        {"randbinomial", {qint64(-1), 0.5}},
        {"randbinomial", {qint64(10), 1.5}},
        {"randbinomial", {qint64(10), nan}},
        {"randbinomial", {qint64(3000000000), 0.5}},
        {"randbinomial", {qint64(4294967301), 0.5}},
        {"randgeometric", {1.5}},
        {"randgeometric", {qint64(0)}},
        {"randgeometric", {1e-17}},
        {"randgeometric", {nan}},
        {"randexponential", {qint64(0)}},
        {"randexponential", {inf}},
        {"randexponential", {nan}},
        {"randgaussian", {qint64(0), qint64(0)}},
        {"randgaussian", {qint64(0), inf}},
        {"randgaussian", {nan, qint64(1)}},
        {"randlognormal", {qint64(0), qint64(-1)}},
        {"randlognormal", {qint64(0), nan}},
        {"randpoisson", {qint64(0)}},
        {"randpoisson", {0.4}},
        {"randchisquared", {qint64(0)}},
        {"randchisquared", {-inf}},
        {"randgamma", {qint64(0), qint64(1)}},
        {"randgamma", {qint64(2), nan}},
        {"randgamma", {inf, qint64(1)}},
    };
    for (const Row &row : rows) {
        QStringList text;
        for (const ScriptValue &v : row.args)
            text << v.toString();
        SCOPED_TRACE(QStringLiteral("%1(%2)").arg(QLatin1String(row.name), text.join(QLatin1String(", "))).toStdString());
        const BuiltinOutcome outcome = callBuiltin(row.name, row.args);
        EXPECT_EQ(outcome.code, 105);
        EXPECT_TRUE(isUntouched(outcome.result));
    }
}
