// The numeric built-ins: exact values and kinds, the three kinds of "nothing", the library's
// domain and range errors, and the normal distribution with its inverse.
#include "support/BuiltinCall.h"
#include "script/Script.h"

#include <cmath>
#include <limits>

using namespace zentrel;

namespace {

// Runs table rows and sweeps through callBuiltin and checks the code, the kind and the value that
// come back. A row's Expect value picks the check: a real within a tolerance, an exact integer, a
// text, or one of three outcomes without a value, namely a string of no characters, a result left
// as it was before the call, and a value of kind SV_EMPTY. The normal distribution is compared
// with std::erfc over a grid, and its own output is then fed to the inverse. The last test looks
// at which argument a choosing function hands back.
enum class Expect { Real, Integer, Text, EmptyText, Untouched, Empty };

// One call and its outcome. The C++ type of each argument sets its ScriptValue kind, so qint64(3)
// and 3.0 are different inputs. The number is read for Real and Integer rows and the text for Text
// rows; the other kinds ignore both, so their 0 and nullptr are filler.
struct NumericRow {
    const char *name;
    QList<ScriptValue> args;
    int code;
    Expect kind;
    double number;      // Real and Integer
    const char *text;   // Text
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const QList<NumericRow> &numericRows()
{
    // Halves round upwards, as in floor(x + 0.5): 2.5 gives 3 but -2.5 gives -2. An error code
    // does not settle the result: acos(2) answers 105 with NaN, while logn(8, 1) answers 105 and
    // leaves the result alone. Between equal candidates min keeps the first, so min(3, 3.0) is an
    // integer. The true integral at -6.5 is about 4e-11, more than the 1e-12 allowed here, so pofz
    // must give a flat 0 there.
    static const QList<NumericRow> rows = {
        {"abs", {qint64(-3)}, 0, Expect::Real, 3, nullptr},
        {"abs", {2.5}, 0, Expect::Real, 2.5, nullptr},
        {"abs", {"-4"}, 0, Expect::Real, 4, nullptr},
        {"round", {2.5}, 0, Expect::Integer, 3, nullptr},
        {"round", {-2.5}, 0, Expect::Integer, -2, nullptr},
        {"round", {-2.6}, 0, Expect::Integer, -3, nullptr},
        {"round", {-0.5}, 0, Expect::Integer, 0, nullptr},
        {"round", {0.49999}, 0, Expect::Integer, 0, nullptr},
        {"pow", {qint64(0), qint64(-2)}, 0, Expect::Integer, 0, nullptr},
        {"pow", {qint64(3), qint64(0)}, 0, Expect::Integer, 1, nullptr},
        {"pow", {qint64(0), qint64(0)}, 0, Expect::EmptyText, 0, nullptr},
        {"pow", {qint64(4), 0.5}, 0, Expect::Real, 2, nullptr},
        {"pow", {qint64(2), qint64(10)}, 0, Expect::Real, 1024, nullptr},
        {"mod", {qint64(5), qint64(0)}, 0, Expect::EmptyText, 0, nullptr},
        {"mod", {qint64(-7), qint64(3)}, 0, Expect::Real, -1, nullptr},
        {"mod", {7.5, qint64(2)}, 0, Expect::Real, 1.5, nullptr},
        {"sqrt", {qint64(-1)}, 0, Expect::EmptyText, 0, nullptr},
        {"sqrt", {qint64(9)}, 0, Expect::Real, 3, nullptr},
        {"logn", {qint64(8), qint64(2)}, 0, Expect::Real, 3, nullptr},
        {"logn", {qint64(8), qint64(1)}, 105, Expect::Untouched, 0, nullptr},
        {"logn", {qint64(0), qint64(2)}, 105, Expect::Untouched, 0, nullptr},
        {"logn", {qint64(8), qint64(-2)}, 105, Expect::Untouched, 0, nullptr},
        {"acos", {qint64(2)}, 105, Expect::Real, kNaN, nullptr},
        {"ln", {qint64(0)}, 105, Expect::Real, -HUGE_VAL, nullptr},
        {"exp", {qint64(1000)}, 105, Expect::Real, HUGE_VAL, nullptr},
        {"log", {qint64(-1)}, 105, Expect::Real, kNaN, nullptr},
        {"atan2", {qint64(1), qint64(1)}, 0, Expect::Real, M_PI / 4, nullptr},
        {"ln", {M_E}, 0, Expect::Real, 1, nullptr},
        {"log", {qint64(1000)}, 0, Expect::Real, 3, nullptr},
        {"exp", {qint64(0)}, 0, Expect::Real, 1, nullptr},
        {"ceil", {-1.5}, 0, Expect::Real, -1, nullptr},
        {"floor", {-1.5}, 0, Expect::Real, -2, nullptr},
        {"fpart", {-2.75}, 0, Expect::Real, -0.75, nullptr},
        {"ipart", {-2.75}, 0, Expect::Real, -2, nullptr},
        {"deg", {M_PI}, 0, Expect::Real, 180, nullptr},
        {"rad", {qint64(180)}, 0, Expect::Real, M_PI, nullptr},
        {"cos", {qint64(0)}, 0, Expect::Real, 1, nullptr},
        {"tanh", {qint64(0)}, 0, Expect::Real, 0, nullptr},
        {"min", {qint64(3), 3.0}, 0, Expect::Integer, 3, nullptr},
        {"min", {qint64(5), qint64(2), qint64(8)}, 0, Expect::Integer, 2, nullptr},
        {"max", {qint64(2), 3.5}, 0, Expect::Real, 3.5, nullptr},
        {"max", {"B", "b"}, 0, Expect::Text, 0, "B"},
        {"max", {qint64(7)}, 0, Expect::Integer, 7, nullptr},
        {"clip", {qint64(5), qint64(1), qint64(3)}, 0, Expect::Integer, 3, nullptr},
        {"clip", {qint64(0), 1.5, qint64(3)}, 0, Expect::Real, 1.5, nullptr},
        {"clip", {qint64(2), 1.5, qint64(3)}, 0, Expect::Integer, 2, nullptr},
        {"ifelse", {qint64(0), qint64(1)}, 0, Expect::Untouched, 0, nullptr},
        {"ifelse", {qint64(1), "a", "b"}, 0, Expect::Text, 0, "a"},
        {"ifelse", {qint64(0), "a", "b"}, 0, Expect::Text, 0, "b"},
        {"select", {qint64(-1), qint64(10), qint64(20)}, 0, Expect::Integer, 10, nullptr},
        {"select", {qint64(5), qint64(10), qint64(20)}, 0, Expect::Integer, 20, nullptr},
        {"select", {qint64(5), qint64(10), qint64(20), qint64(30)}, 0, Expect::Integer, 30, nullptr},
        {"select", {qint64(0), qint64(10), qint64(20), qint64(30)}, 0, Expect::Integer, 20, nullptr},
        {"select", {kNaN, qint64(10), qint64(20)}, 0, Expect::Empty, 0, nullptr},
        {"pofz", {qint64(0)}, 0, Expect::Real, 0.5, nullptr},
        {"pofz", {-6.5}, 0, Expect::Real, 0, nullptr},
        {"pofz", {6.5}, 0, Expect::Real, 1, nullptr},
        {"zofp", {1.5}, 0, Expect::Integer, -1, nullptr},
        {"zofp", {-0.1}, 0, Expect::Integer, -1, nullptr},
        {"zofp", {kNaN}, 0, Expect::Integer, -1, nullptr},
        {"evaluate", {"42"}, 0, Expect::Integer, 42, nullptr},
        {"evaluate", {""}, 97, Expect::Untouched, 0, nullptr},
    };
    return rows;
}

QString describe(const NumericRow &row)
{
    QStringList args;
    for (const ScriptValue &v : row.args)
        args << v.toString();
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(row.name), args.join(QLatin1String(", ")));
}

// NaN and infinity need their own branches: NaN equals nothing, itself included, and the
// difference of two equal infinities is NaN, which no tolerance accepts. For finite values the
// tolerance is 1e-12 up to magnitude 1 and grows with the value beyond it, so 1024 is allowed
// about 1e-9.
void expectNumber(const ScriptValue &v, double expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(v.toDouble()));
    else if (std::isinf(expected))
        EXPECT_EQ(v.toDouble(), expected);
    else
        EXPECT_NEAR(v.toDouble(), expected, 1e-12 * std::max(1.0, std::fabs(expected)));
}

} // namespace

TEST(BuiltinNumeric, ValuesKindsAndCodes)
{
    // It is not passed to callBuiltin, so it has to exist before the loop starts and stay alive
    // until the evaluate rows are done.
    Script script;  // "evaluate" parses its text into this Script's nodes
    for (const NumericRow &row : numericRows()) {
        SCOPED_TRACE(describe(row).toStdString());
        const BuiltinOutcome outcome = callBuiltin(row.name, row.args);
        EXPECT_EQ(outcome.code, row.code);
        const ScriptValue &v = outcome.result;
        switch (row.kind) {
        case Expect::Real:
            EXPECT_EQ(v.kind(), SV_REAL);
            expectNumber(v, row.number);
            break;
        case Expect::Integer:
            EXPECT_EQ(v.kind(), SV_INTEGER);
            // The table holds its integers as doubles, which is exact up to 2^53.
            EXPECT_EQ(v.toInteger(), qint64(row.number));
            break;
        case Expect::Text:
            EXPECT_EQ(v.kind(), SV_STRING);
            EXPECT_EQ(v.toString(), QString::fromUtf8(row.text));
            break;
        case Expect::EmptyText:
            EXPECT_EQ(v.kind(), SV_STRING);
            EXPECT_TRUE(v.toString().isEmpty());
            break;
        // Untouched goes with success as well as failure: ifelse(0, 1) answers 0 because it has no
        // third argument to give, logn(8, 1) answers 105.
        case Expect::Untouched:
            EXPECT_TRUE(isUntouched(v));
            break;
        case Expect::Empty:
            EXPECT_EQ(v.kind(), SV_EMPTY);
            break;
        }
    }
}

// Compares 1201 points from -6 to 6 with the exact integral. Writing it with erfc keeps the lower
// tail accurate, where 1 + erf would cancel nearly all digits. The 1e-7 bound is absolute; at z =
// -6 the value itself is only about 1e-9.
TEST(BuiltinNumeric, PofzFollowsTheNormalIntegral)
{
    for (int i = -600; i <= 600; ++i) {
        const double z = i / 100.0;
        const BuiltinOutcome outcome = callBuiltin("pofz", {z});
        // ASSERT ends the test at the first wrong code instead of repeating the failure for the
        // rest of the grid.
        ASSERT_EQ(outcome.code, 0);
        EXPECT_NEAR(outcome.result.toDouble(), 0.5 * std::erfc(-z / std::sqrt(2.0)), 1e-7) << z;
    }
    EXPECT_TRUE(std::isnan(callBuiltin("pofz", {kNaN}).result.toDouble()));
    EXPECT_NEAR(callBuiltin("pofz", {1.96}).result.toDouble(), 0.975, 1e-4);
}

// A round trip from z to p and back. Near z = 5 the density is about 1.5e-6, so the 1e-6 allowed
// in z is only about 1.5e-12 in p. That is far tighter than the bound on pofz above, so zofp has
// to undo pofz itself and not just the ideal curve.
TEST(BuiltinNumeric, ZofpInvertsPofz)
{
    for (int i = -500; i <= 500; i += 7) {
        const double z = i / 100.0;
        const double p = callBuiltin("pofz", {z}).result.toDouble();
        const BuiltinOutcome outcome = callBuiltin("zofp", {p});
        ASSERT_EQ(outcome.code, 0);
        // The kind matters because zofp answers a p outside 0 to 1 with the integer -1, while a
        // real -1 is the proper answer for p near 0.1587.
        EXPECT_EQ(outcome.result.kind(), SV_REAL);
        EXPECT_NEAR(outcome.result.toDouble(), z, 1e-6) << z;
    }
    EXPECT_NEAR(callBuiltin("zofp", {0.975}).result.toDouble(), 1.96, 1e-3);
    // The ends of the range map to -6 and 6 rather than to infinities.
    EXPECT_NEAR(callBuiltin("zofp", {0.0}).result.toDouble(), -6.0, 1e-6);
    EXPECT_NEAR(callBuiltin("zofp", {1.0}).result.toDouble(), 6.0, 1e-6);
}

TEST(BuiltinNumeric, ChoicesCopyTheChosenArgument)
{
    // The copy keeps what the argument is, not just its number.
    const BuiltinOutcome text = callBuiltin("min", {"10", qint64(9)});
    // An integer result means 9 was chosen, so the two were compared as numbers; compared as text,
    // "10" would sort before "9".
    EXPECT_EQ(text.result.kind(), SV_INTEGER);
    // Case does not count in the comparison, so this is a tie and the first argument stays. The
    // table row max("B", "b"), which gives "B", shows the same with the cases swapped.
    const BuiltinOutcome kept = callBuiltin("max", {"abc", "ABC"});
    EXPECT_EQ(kept.result.toString(), QStringLiteral("abc"));
}
