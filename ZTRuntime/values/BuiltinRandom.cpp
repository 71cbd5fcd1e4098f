// The random-draw built-ins. "rand" draws from the process-wide generator; every other function
// draws from a fresh generator of its own, so successive calls are independent seeds.
#include "values/BuiltinFamilies.h"

#include "values/RandomGenerator.h"
#include "values/ScriptValue.h"

#include <QRandomGenerator>

#include <climits>
#include <cmath>
#include <random>

namespace zentrel {

namespace {

// Draws random numbers from the distributions an expression can ask for. Apart from the argument
// count, most functions check their parameters before they make a generator, so a refused call
// draws nothing. The draws then come from a standard library distribution, from inverting a
// distribution function, or from poissonDraw's own two methods. This pointer is the only state
// kept here: it is null in normal use, is set through setRandSourceForTesting and affects "rand"
// alone.
QRandomGenerator *randSource = nullptr;

// The first double past the qint64 range. Converting a double this large to qint64 is undefined,
// so draws are held below it before the cast.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Parameter checks: NaN and the infinities fail every one of them.
bool isPositive(double x) { return std::isfinite(x) && x > 0.0; }
// Both ends count as valid, so callers have to deal with 0 and 1 themselves where a formula breaks
// down there.
bool isProbability(double x) { return std::isfinite(x) && x >= 0.0 && x <= 1.0; }

// Knuth's product of uniforms below a mean of 12, else rejection from a Cauchy-shaped comparison
// function over the log of the Poisson probabilities.
qint64 poissonDraw(RandomGenerator &generator, qint64 mean)
{
    const double m = double(mean);
    if (mean < 12) {
        // Counts how many uniforms can be multiplied before the product falls to e^-mean. For a
        // mean of 2 the threshold is about 0.135: draws of 0.6, 0.5 and 0.4 give products 0.6, 0.3
        // and 0.12, so the answer is 2.
        const double threshold = std::exp(-m);
        qint64 count = 0;
        double product = 1.0;
        for (;;) {
            product *= generator.canonical();
            if (!(product > threshold))
                return count;
            ++count;
        }
    }
    const double spread = std::sqrt(2.0 * m);
    const double logMean = std::log(m);
    // The log of the probability at the mean, without the factor e^-mean that cancels in the ratio
    // below. Working in logs keeps large powers and factorials from overflowing.
    const double normaliser = m * logMean - std::lgamma(m + 1.0);
    for (;;) {
        double t = 0.0;
        double y = 0.0;
        // The tangent has very long tails, so values below 0 or too large for qint64 are drawn
        // again.
        do {
            t = std::tan(M_PI * generator.canonical());
            y = spread * t + m;
        } while (!(y >= 0.0 && y < kTwoTo63));
        const double k = std::floor(y);
        // Probability of k relative to that at the mean, divided by the comparison curve and
        // scaled by 0.9. For a mean of 12 and a uniform of 0.25, t is 1, y about 16.9 and k 16;
        // the ratio is about 0.475 and the bound 0.9 * 2 * 0.475, about 0.85.
        const double bound = 0.9 * (1.0 + t * t)
            * std::exp(k * logMean - std::lgamma(k + 1.0) - normaliser);
        if (generator.canonical() <= bound)
            return qint64(k);
    }
}

} // namespace

// Only the pointer is stored, so the generator must stay alive until another call replaces it.
void setRandSourceForTesting(QRandomGenerator *source) { randSource = source; }

namespace builtins {

int rand(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double a = args.at(0).toDouble();
    const double range = (args.at(1) - args.at(0)).toDouble();
    QRandomGenerator *source = randSource ? randSource : QRandomGenerator::global();
    const quint32 r = source->generate();
    MathErrorGuard guard;
    // The divisor is the largest 32-bit value, so both ends can come up: r = 0 gives a, and the
    // largest r gives a plus the whole range. With 10 and 20, an r of 2147483648 gives about 15.
    // Reversed ends work too, as range is then negative.
    result = a + r / 4294967295.0 * range;
    return guard.code();
}

int randBernoulli(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double p = args.at(0).toDouble();
    RandomGenerator generator;
    // p has no range check: at 0 or below it never exceeds a uniform draw, and NaN compares false
    // as well.
    result = p > generator.canonical();
    return kBuiltinOk;
}

int randBinomial(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const qint64 n = args.at(0).toInteger();
    const double p = args.at(1).toDouble();
    // The draw counts in int: a larger n is out of range rather than cut to its low bits.
    if (n < 0 || n > INT_MAX || !isProbability(p))
        return kBuiltinOutOfRange;
    // Certain outcomes need no generator: no trials or no chance gives 0, and p = 1 below gives n.
    if (p == 0.0 || n == 0) {
        result = 0;
        return kBuiltinOk;
    }
    if (p == 1.0) {
        result = int(n);
        return kBuiltinOk;
    }
    RandomGenerator generator;
    result = std::binomial_distribution<int>(int(n), p)(generator.engine());
    return kBuiltinOk;
}

int randChiSquared(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double k = args.at(0).toDouble();
    if (!isPositive(k))
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    // Chi-squared with k degrees of freedom is a gamma distribution of shape k / 2 and scale 2, so
    // k = 4 has shape 2 and mean 4.
    result = std::gamma_distribution<double>(k / 2.0, 2.0)(generator.engine());
    return kBuiltinOk;
}

int randExponential(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double lambda = args.at(0).toDouble();
    if (!isPositive(lambda))
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    // Inverts the distribution function: a uniform of 0.5 with lambda 2 gives 0.693 / 2, about
    // 0.347.
    result = -std::log(1.0 - generator.canonical()) / lambda;
    return kBuiltinOk;
}

int randGamma(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double alpha = args.at(0).toDouble();
    const double beta = args.at(1).toDouble();
    if (!isPositive(alpha) || !isPositive(beta))
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    // beta is the scale, not the rate: 3 and 2 give a mean of 6.
    result = std::gamma_distribution<double>(alpha, beta)(generator.engine());
    return kBuiltinOk;
}

int randGaussian(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double mean = args.at(0).toDouble();
    const double sd = args.at(1).toDouble();
    // The mean may be any finite number, but the standard distribution requires a deviation above
    // 0.
    if (!std::isfinite(mean) || !isPositive(sd))
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    result = std::normal_distribution<double>(mean, sd)(generator.engine());
    return kBuiltinOk;
}

int randGeometric(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double p = args.at(0).toDouble();
    if (!isProbability(p))
        return kBuiltinOutOfRange;
    const double logFailure = std::log(1.0 - p);
    // p = 0, or p so small that 1 - p is 1: no success ever comes.
    if (logFailure == 0.0)
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    double quotient = 0.0;
    do {
        // Gives the number of failures before the first success once rounded down: p = 0.5 and a
        // uniform of 0.3 give 1.204 / 0.693, about 1.74, and so 1. For p = 1 the divisor is minus
        // infinity and the answer 0. An infinite, NaN or oversized quotient is drawn again.
        quotient = std::log(generator.canonical()) / logFailure;
    } while (!(quotient < kTwoTo63));
    result = qint64(std::floor(quotient));
    return kBuiltinOk;
}

int randLognormal(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double m = args.at(0).toDouble();
    const double s = args.at(1).toDouble();
    if (!std::isfinite(m) || !isPositive(s))
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    // m and s describe the logarithm of the result, not the result itself: with m = 0 the median
    // is 1.
    result = std::exp(std::normal_distribution<double>(m, s)(generator.engine()));
    return kBuiltinOk;
}

int randPoisson(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const qint64 mean = args.at(0).toInteger();
    // poissonDraw does not check its mean and relies on getting at least 1.
    if (mean <= 0)
        return kBuiltinOutOfRange;
    RandomGenerator generator;
    result = poissonDraw(generator, mean);
    return kBuiltinOk;
}

} // namespace builtins
} // namespace zentrel
