// The numeric built-ins: elementary mathematics, rounding, the choices between values, the
// evaluation of a text and the standard normal distribution with its inverse.
#include "values/BuiltinFamilies.h"

#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"

#include <cmath>

namespace zentrel {

namespace {

// The results that mean "no number": a text with no characters, not the empty kind.
ScriptValue emptyText() { return ScriptValue(QStringLiteral("")); }

// The normal integral of Ibbetson's Algorithm 209.
double normalCdf(double z)
{
    // w is the chance of lying between -|z| and |z|, which the last line turns into a one-sided
    // figure. For z = 1, y is 0.5 and w about 0.6827, so the answer is 1.6827 / 2, about 0.8413;
    // for z = -1 it is about 0.1587. Zero leaves w at 0 and gives 0.5.
    double w = 0.0;
    if (z != 0.0) {
        const double y = std::fabs(z) / 2.0;
        // Beyond six standard deviations the tails count as empty, so the result is exactly 0 or
        // 1.
        if (y > 3.0) {
            w = 1.0;
        } else if (y < 1.0) {
            const double v = y * y;
            w = ((((((((0.000124818987 * v - 0.001075204047) * v + 0.005198775019) * v
                      - 0.019198292004) * v + 0.059054035642) * v - 0.151968751364) * v
                   + 0.319152932694) * v - 0.5319230073) * v + 0.797884560593) * y * 2.0;
        } else {
            // Covers |z| from 2 to 6, shifted so that u runs from -1 to 1. NaN fails both tests
            // above, lands here and comes out as NaN.
            const double u = y - 2.0;
            w = (((((((((((((-0.000045255659 * u + 0.00015252929) * u - 0.000019538132) * u
                           - 0.000676904986) * u + 0.001390604284) * u - 0.00079462082) * u
                        - 0.002034254874) * u + 0.006549791214) * u - 0.010557625006) * u
                     + 0.011630447319) * u - 0.009279453341) * u + 0.005353579108) * u
                  - 0.002141268741) * u + 0.000535310849) * u + 0.999936657524;
        }
    }
    return z > 0.0 ? (1.0 + w) / 2.0 : (1.0 - w) / 2.0;
}

// Bisection on normalCdf over [-6, 6] down to a width of 1e-7.
double inverseNormalCdf(double p)
{
    double low = -6.0;
    double high = 6.0;
    double z = 0.0;
    for (;;) {
        // normalCdf rises with z, so a value above p means that the answer lies lower. A p of 0
        // thus drives z towards -6 and a p of 1 towards 6.
        if (normalCdf(z) > p)
            high = z;
        else
            low = z;
        // The width starts at 12 and halves on each pass, so the 27th pass brings it to about
        // 0.00000009 and ends the loop.
        const double width = high - low;
        z = (low + high) / 2.0;
        if (!(width > 1e-7))
            return z;
    }
}

// One-argument function of x with the library's error indicator tested afterwards.
template <typename F>
int guardedUnary(QList<ScriptValue> &args, ScriptValue &result, F function)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    // Converted before the guard is made, so an errno left by reading the argument is not blamed
    // on function. result is assigned even when the guard then answers an error.
    const double x = args.at(0).toDouble();
    MathErrorGuard guard;
    result = function(x);
    return guard.code();
}

} // namespace

namespace builtins {

int libraryFunction(double (*function)(double), QList<ScriptValue> &args, ScriptValue &result)
{
    // With glibc, a function such as log reports 0 as a range error and -1 as a domain error; both
    // come back as kBuiltinOutOfRange.
    return guardedUnary(args, result, function);
}

int abs(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double x = args.at(0).toDouble();
    // NaN is not below 0, so it passes through unchanged.
    result = x < 0 ? -x : x;
    return kBuiltinOk;
}

int atan2(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double y = args.at(0).toDouble();
    const double x = args.at(1).toDouble();
    MathErrorGuard guard;
    // y comes first, and the signs of both pick the quadrant: 1 and -1 give about 2.356, where the
    // arctangent of their quotient would give about -0.785.
    result = std::atan2(y, x);
    return guard.code();
}

int deg(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    // The factor is 180 divided by pi, so 3.14159 comes out close to 180.
    result = args.at(0).toDouble() * 57.29577951308232;
    return kBuiltinOk;
}

int rad(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    // The factor is pi divided by 180, so 90 becomes about 1.5708.
    result = args.at(0).toDouble() * 0.017453292519943295;
    return kBuiltinOk;
}

// The fraction keeps the sign of x: -2.75 gives -0.75 here and -2 from ipart, so the two add up to
// x.
int fpart(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    return guardedUnary(args, result, [](double x) {
        double integral = 0.0;
        return std::modf(x, &integral);
    });
}

int ipart(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    return guardedUnary(args, result, [](double x) {
        double integral = 0.0;
        std::modf(x, &integral);
        return integral;
    });
}

// The value comes first and the base second: 8 and 2 give 2.0794 / 0.6931, which is 3.
int logn(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double x = args.at(0).toDouble();
    const double b = args.at(1).toDouble();
    MathErrorGuard xGuard;
    const double lnX = std::log(x);
    if (xGuard.code() != kBuiltinOk)
        return kBuiltinOutOfRange;
    // Both guards work on the same errno, so xGuard has to be asked before this one clears it.
    MathErrorGuard bGuard;
    const double lnB = std::log(b);
    // A base of 1 raises no library error, but its logarithm is 0 and cannot divide.
    if (bGuard.code() != kBuiltinOk || lnB == 0.0)
        return kBuiltinOutOfRange;
    result = ScriptValue(lnX) / ScriptValue(lnB);
    return kBuiltinOk;
}

int mod(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double a = args.at(0).toDouble();
    const double b = args.at(1).toDouble();
    // A zero divisor gives an empty text and success; fmod itself would report a domain error.
    if (b == 0.0) {
        result = emptyText();
        return kBuiltinOk;
    }
    MathErrorGuard guard;
    // The remainder takes the sign of a: -7 and 3 give -1, not 2.
    result = std::fmod(a, b);
    return guard.code();
}

int pow(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 2))
        return kBuiltinWrongArgumentCount;
    const double a = args.at(0).toDouble();
    const double b = args.at(1).toDouble();
    // A zero base is settled without the library, which would report an error for an exponent such
    // as -1.
    if (a == 0.0) {
        result = b == 0.0 ? emptyText() : ScriptValue(qint64(0));
        return kBuiltinOk;
    }
    if (b == 0.0) {
        result = qint64(1);
        return kBuiltinOk;
    }
    MathErrorGuard guard;
    // The std:: is needed, since a plain pow in here names this built-in. A negative base with a
    // fractional exponent, such as -8 and 0.5, is a domain error and gives kBuiltinOutOfRange.
    result = std::pow(a, b);
    return guard.code();
}

int round(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double x = args.at(0).toDouble();
    MathErrorGuard guard;
    result = roundHalfUp(x);
    return guard.code();
}

int sqrt(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double x = args.at(0).toDouble();
    // Caught ahead of the library, so a negative number gives an empty text with success instead
    // of a domain error.
    if (x < 0) {
        result = emptyText();
        return kBuiltinOk;
    }
    MathErrorGuard guard;
    result = std::sqrt(x);
    return guard.code();
}

int min(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, -1))
        return kBuiltinWrongArgumentCount;
    int choice = 0;
    for (int i = 1; i < args.size(); ++i) {
        // Strictly less, so the first of several equal arguments wins. The comparison follows
        // ScriptValue's own rules, and the winner is returned as it stands rather than as a
        // double.
        if (args.at(i).lessThan(args.at(choice)))
            choice = i;
    }
    result = args.at(choice);
    return kBuiltinOk;
}

int max(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, -1))
        return kBuiltinWrongArgumentCount;
    int choice = 0;
    for (int i = 1; i < args.size(); ++i) {
        // As in min, a tie keeps the earlier argument.
        if (args.at(i).greaterThan(args.at(choice)))
            choice = i;
    }
    result = args.at(choice);
    return kBuiltinOk;
}

int clip(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 3, 3))
        return kBuiltinWrongArgumentCount;
    const ScriptValue &v = args.at(0);
    // The lower bound is tested first: 12 between 0 and 10 gives 10, while 5 with the bounds
    // reversed as 8 and 3 gives 8.
    if (v.lessThan(args.at(1)))
        result = args.at(1);
    else if (v.greaterThan(args.at(2)))
        result = args.at(2);
    else
        result = v;
    return kBuiltinOk;
}

int ifelse(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 2, 3))
        return kBuiltinWrongArgumentCount;
    // The arguments arrive evaluated, so this only picks between finished values. With two
    // arguments and a false condition, result stays as it was passed in.
    if (args.at(0).toBool())
        result = args.at(1);
    else if (args.size() == 3)
        result = args.at(2);
    return kBuiltinOk;
}

int select(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 3, 4))
        return kBuiltinWrongArgumentCount;
    const double x = args.at(0).toDouble();
    // NaN has to be caught first, because it fails the comparisons below and would fall through to
    // a later choice. With three arguments, zero and positive values share args.at(2); with four,
    // a positive value such as 5 takes args.at(3).
    if (std::isnan(x))
        result.clear();
    else if (x < 0)
        result = args.at(1);
    else if (x == 0 || args.size() == 3)
        result = args.at(2);
    else
        result = args.at(3);
    return kBuiltinOk;
}

int evaluate(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    ScriptExpression expression;
    if (!expression.parse(nullptr, args.at(0).toString(), false))
        return kBuiltinSyntaxError;
    // Held by reference because the failure test below compares addresses: only the shared object
    // itself means failure, not some other value that happens to be empty.
    const ScriptValue &value = expression.evaluate();
    // A failed evaluation reports itself and yields the one shared empty value.
    if (&value == &ScriptExpression::sharedEmptyValue())
        return kBuiltinSyntaxError;
    // Assigned while expression is still alive, since the reference may point into it.
    result = value;
    return kBuiltinOk;
}

int pofz(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    // A z of 1.96 gives about 0.975.
    return guardedUnary(args, result, normalCdf);
}

int zofp(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, 1))
        return kBuiltinWrongArgumentCount;
    const double p = args.at(0).toDouble();
    // Written as a negated range test so that NaN fails it too; such input gives -1 with success.
    if (!(p >= 0.0 && p <= 1.0)) {
        result = qint64(-1);
        return kBuiltinOk;
    }
    MathErrorGuard guard;
    // A p of 0.975 comes back as about 1.96, and the answers stay within -6 and 6.
    result = inverseNormalCdf(p);
    return guard.code();
}

} // namespace builtins
} // namespace zentrel
