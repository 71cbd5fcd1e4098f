/*
 * Checks how ScriptValue calculates and compares when its operands are of different kinds. Tables
 * give two operands, an operator and the expected outcome; apply() and compare() turn the operator
 * into the matching call. The left operand often decides how the right one is read, so several
 * pairs appear in both orders with different results. Plain C++ numbers as right operands have
 * rules of their own and get separate tests. Selector operands are read through a counting
 * selector, which shows how often they are asked.
 */
#include "values/ScriptValue.h"

#include "model/ZTKeywords.h"
#include "support/ValueFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace zentrel;

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

const ZTColor kRed(0xFFFF0000u);
const ZTColor kWhite(0xFFFFFFFFu);
const ZTColor kBlue(0xFF0000FFu);

// Shorthand for the tables below; the value has kind SV_MEASURE.
ScriptValue px(double n)
{
    return ScriptValue(Measure(n, UNIT_PX));
}

// Any operator other than +, - and * divides, so a row meant to divide should still say '/'.
ScriptValue apply(const ScriptValue &a, char op, const ScriptValue &b)
{
    switch (op) {
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    default:
        return a / b;
    }
}

// Both kind and text are needed: an integer 5 and a real 5 have the same text, and a colour's text
// leaves out an opaque alpha.
struct ArithmeticRow
{
    const char *label;
    ScriptValue a;
    char op;
    ScriptValue b;
    ScriptValueKind kind;
    const char *text; // the result's text form
};

void expectRows(const ArithmeticRow *rows, size_t count)
{
    // Uses EXPECT checks throughout, so one failing row does not hide the rows after it.
    for (size_t i = 0; i < count; ++i) {
        const ArithmeticRow &row = rows[i];
        SCOPED_TRACE(row.label);
        const ScriptValue r = apply(row.a, row.op, row.b);
        EXPECT_EQ(r.kind(), row.kind);
        EXPECT_EQ(r.toString().toStdString(), row.text);
    }
}

} // namespace

// Text never concatenates: it counts as a real, or as 0 when it is no number, so "ab" + 1 is 1. An
// empty or element operand beside a number empties the result, but a measure plus empty keeps the
// measure. Properties and functions give integer 0. Between two measures the left unit wins
// without conversion: 1cm + 2px is 3cm.
TEST(ScriptValueArithmetic, ValueWithValue)
{
    // Declared ahead of the rows, which hold references to it, so that it outlives them.
    TrialT1 t1;
    // In int + colour, the left side contributes its cached colour. The 5 here was never asked for
    // a colour, so nothing is added and red comes out unchanged. For division, a whole quotient
    // becomes an integer when the divisor is an integer: 6.0 / 2 is integer 3, but 8 / 2.0 stays
    // real. Integers are divided as integers, since 2^53 + 1 would lose its last bit as a double.
    // The smallest integer divided by -1 is 2^63, which no qint64 holds, so it becomes real.
    const ArithmeticRow rows[] = {
        {"int + int", ScriptValue(2), '+', ScriptValue(3), SV_INTEGER, "5"},
        {"int + real", ScriptValue(1), '+', ScriptValue(1.5), SV_REAL, "2.5"},
        {"real + int", ScriptValue(1.5), '+', ScriptValue(1), SV_REAL, "2.5"},
        {"int max + 1 wraps", ScriptValue(kMax), '+', ScriptValue(1), SV_INTEGER,
         "-9223372036854775808"},
        {"int min - 1 wraps", ScriptValue(kMin), '-', ScriptValue(1), SV_INTEGER,
         "9223372036854775807"},
        {"int max * 2 wraps", ScriptValue(kMax), '*', ScriptValue(2), SV_INTEGER, "-2"},
        {"no concatenation", ScriptValue("ab"), '+', ScriptValue(1), SV_REAL, "1"},
        {"text 2 + 3", ScriptValue("2"), '+', ScriptValue(3), SV_REAL, "5"},
        {"5 + text x", ScriptValue(5), '+', ScriptValue("x"), SV_REAL, "5"},
        {"text 3 * text 4", ScriptValue("3"), '*', ScriptValue("4"), SV_REAL, "12"},
        {"10px + 5", px(10), '+', ScriptValue(5), SV_MEASURE, "15px"},
        {"5 + 10px", ScriptValue(5), '+', px(10), SV_MEASURE, "15px"},
        {"10px * 2", px(10), '*', ScriptValue(2), SV_MEASURE, "20px"},
        {"10px - 2.5", px(10), '-', ScriptValue(2.5), SV_MEASURE, "7.5px"},
        {"5 - 10px keeps the order", ScriptValue(5), '-', px(10), SV_MEASURE, "-5px"},
        {"a's unit wins", ScriptValue(Measure(1, UNIT_CM)), '+', px(2), SV_MEASURE, "3cm"},
        {"measure + text", px(1), '+', ScriptValue("2"), SV_MEASURE, "3px"},
        {"measure + empty", px(1), '+', ScriptValue(), SV_MEASURE, "1px"},
        {"white + 1", ScriptValue(kWhite), '+', ScriptValue(1), SV_COLOR, "#000000"},
        {"red - 65536", ScriptValue(kRed), '-', ScriptValue(65536), SV_COLOR, "#fe0000"},
        {"blue * 2", ScriptValue(kBlue), '*', ScriptValue(2), SV_COLOR, "#0001fe"},
        {"int + colour uses the int's colour slot", ScriptValue(5), '+', ScriptValue(kRed),
         SV_COLOR, "#ff0000"},
        {"empty + 1", ScriptValue(), '+', ScriptValue(1), SV_EMPTY, ""},
        {"1 + empty", ScriptValue(1), '+', ScriptValue(), SV_EMPTY, ""},
        {"element + 1", ScriptValue(&t1), '+', ScriptValue(1), SV_EMPTY, ""},
        {"1 + element", ScriptValue(1), '+', ScriptValue(&t1), SV_EMPTY, ""},
        {"property + 1", ScriptValue(PROP_NAME), '+', ScriptValue(1), SV_INTEGER, "0"},
        {"1 + function", ScriptValue(1), '*', ScriptValue(FUNC_ABS), SV_INTEGER, "0"},
        {"8 / 2", ScriptValue(8), '/', ScriptValue(2), SV_INTEGER, "4"},
        {"7 / 2", ScriptValue(7), '/', ScriptValue(2), SV_REAL, "3.5"},
        {"8 / 2.0", ScriptValue(8), '/', ScriptValue(2.0), SV_REAL, "4"},
        {"6.0 / 2", ScriptValue(6.0), '/', ScriptValue(2), SV_INTEGER, "3"},
        {"1 / 0", ScriptValue(1), '/', ScriptValue(0), SV_EMPTY, ""},
        {"1 / 0.0", ScriptValue(1), '/', ScriptValue(0.0), SV_EMPTY, ""},
        {"1 / text abc", ScriptValue(1), '/', ScriptValue("abc"), SV_EMPTY, ""},
        {"1 / empty", ScriptValue(1), '/', ScriptValue(), SV_EMPTY, ""},
        {"text 9 / text 3", ScriptValue("9"), '/', ScriptValue("3"), SV_REAL, "3"},
        {"10px / 4", px(10), '/', ScriptValue(4), SV_MEASURE, "2.5px"},
        {"10 / 4px takes b's unit", ScriptValue(10), '/', px(4), SV_MEASURE, "2.5px"},
        {"10px / 0px", px(10), '/', px(0), SV_EMPTY, ""},
        {"red / 2", ScriptValue(kRed), '/', ScriptValue(2), SV_COLOR, "#7f8000"},
        {"red / 0.5", ScriptValue(kRed), '/', ScriptValue(0.5), SV_EMPTY, ""},
        {"red / 2^32", ScriptValue(kRed), '/', ScriptValue(qint64(4294967296LL)), SV_EMPTY, ""},
        {"red / real 2^32", ScriptValue(kRed), '/', ScriptValue(4294967296.0), SV_EMPTY, ""},
        {"property / 2", ScriptValue(PROP_NAME), '/', ScriptValue(2), SV_INTEGER, "0"},
        {"element / 2", ScriptValue(&t1), '/', ScriptValue(2), SV_EMPTY, ""},
        {"2^53+1 / 1 stays exact", ScriptValue(qint64(9007199254740993LL)), '/', ScriptValue(1),
         SV_INTEGER, "9007199254740993"},
        {"2^53+1 / 3 stays exact", ScriptValue(qint64(9007199254740993LL)), '/', ScriptValue(3),
         SV_INTEGER, "3002399751580331"},
        {"int min / -1 does not overflow", ScriptValue(kMin), '/', ScriptValue(-1), SV_REAL,
         "9223372036854775808"},
        {"int min / 2", ScriptValue(kMin), '/', ScriptValue(2), SV_INTEGER,
         "-4611686018427387904"},
        {"-7 / 2", ScriptValue(-7), '/', ScriptValue(2), SV_REAL, "-3.5"},
    };
    expectRows(rows, std::size(rows));
}

// A whole quotient still has to fit in a qint64 to become an integer. 5e299 and 1e19 do not, the
// limit being about 9.22e18, so converting them would give a wrong number.
TEST(ScriptValueArithmetic, IntegralQuotientOutsideInt64StaysReal)
{
    const ScriptValue q = ScriptValue("1e300") / ScriptValue(2);
    EXPECT_EQ(q.kind(), SV_REAL);
    // Exact equality holds because halving a double of this size changes only its exponent.
    EXPECT_EQ(q.toDouble(), 5e299);
    const ScriptValue big = ScriptValue(1e19) / qint64(1);
    EXPECT_EQ(big.kind(), SV_REAL);
    EXPECT_EQ(big.toDouble(), 1e19);
    const ScriptValue huge = ScriptValue(1e300) / 2.0;
    EXPECT_EQ(huge.kind(), SV_REAL);
}

TEST(ScriptValueArithmetic, PlainNumberOperands)
{
    // A plain integer counts only its low 32 bits against a measure; a value holding it, all.
    const qint64 n = 4294967296LL + 5;
    // n is 2^32 + 5, whose low 32 bits are 5, so the sum is 15px.
    EXPECT_EQ((px(10) + n).toMeasure(), Measure(15, UNIT_PX));
    EXPECT_EQ((px(10) + ScriptValue(n)).toMeasure(), Measure(10.0 + double(n), UNIT_PX));
    // Colours also take the low 32 bits: 0xFF0000 + 5, with alpha 0xFF put back.
    EXPECT_EQ((ScriptValue(kRed) + n).toColor().argb(), 0xFFFF0005u);

    EXPECT_EQ((ScriptValue(2) + qint64(3)).kind(), SV_INTEGER);
    EXPECT_EQ((ScriptValue(2) + 0.5).kind(), SV_REAL);
    // Integer arithmetic wraps around modulo 2^64 instead of turning into a real.
    EXPECT_EQ((ScriptValue(kMax) + 1).toLongLong(), kMin);
    // (2^63 - 1) squared is 2^126 - 2^64 + 1, which leaves 1 modulo 2^64.
    EXPECT_EQ((ScriptValue(kMax) * qint64(kMax)).toLongLong(), 1);
    EXPECT_EQ((ScriptValue("4") * 2).toDouble(), 8.0);
    EXPECT_EQ((ScriptValue() + 1).kind(), SV_EMPTY);
    EXPECT_EQ((ScriptValue(PROP_NAME) - 2.5).toString(), QStringLiteral("0"));

    // With plain numbers too the divisor's type matters: the same quotient 4 is an integer here
    // and a real on the next line.
    EXPECT_EQ((ScriptValue(8) / qint64(2)).kind(), SV_INTEGER);
    EXPECT_EQ((ScriptValue(8) / 2.0).kind(), SV_REAL);
    EXPECT_EQ((ScriptValue(8) / qint64(0)).kind(), SV_EMPTY);
    EXPECT_EQ((ScriptValue(8) / 0.0).kind(), SV_EMPTY);
    EXPECT_EQ((px(9) / qint64(2)).toMeasure(), Measure(4.5, UNIT_PX));
    // The divisor is reduced before it is tested for zero: 2^32 has low 32 bits of 0 and 0.5 is
    // cut to 0, so both give empty. 2.9 is cut to 2 and divides normally. ZTColor alone would
    // return the colour unchanged for a zero divisor.
    EXPECT_EQ((ScriptValue(kRed) / qint64(4294967296LL)).kind(), SV_EMPTY);
    EXPECT_EQ((ScriptValue(kRed) / 0.5).kind(), SV_EMPTY);
    EXPECT_EQ((ScriptValue(kRed) / 2.9).toColor().argb(), 0xFF7F8000u);
}

// The operators work on the value that the selector currently gives, on either side, and the kind
// of the result follows from that value.
TEST(ScriptValueArithmetic, SelectorOperandsAreFollowed)
{
    CountingSelector list(ScriptValue(4));
    const ScriptValue ref(&list);
    EXPECT_EQ((ref + ScriptValue(1)).toLongLong(), 5);
    EXPECT_EQ((ScriptValue(1) + ref).toLongLong(), 5);
    EXPECT_EQ((ref / ScriptValue(2)).kind(), SV_INTEGER);
    EXPECT_EQ((ref * 2.5).toDouble(), 10.0);
    // Changing the selection needs no new reference: the next sum reads 3cm and gives 4cm.
    list.current = Measure(3, UNIT_CM);
    EXPECT_EQ((ref + ScriptValue(1)).toString(), QStringLiteral("4cm"));
    // One selection for each of the five sums, products and quotients above; asking twice within
    // one operation would raise the count.
    EXPECT_EQ(list.selections, 5);
}

namespace {

// a is the object whose method is called and b its argument. Swapping them can change the result.
struct ComparisonRow
{
    const char *label;
    ScriptValue a;
    const char *op;
    ScriptValue b;
    bool expected;
};

// Calls the named comparison methods. Any text other than the first five operators means >=.
bool compare(const ScriptValue &a, const char *op, const ScriptValue &b)
{
    // Makes the comparisons below go by the characters; comparing the bare pointers would not.
    const QByteArray o(op);
    if (o == "==")
        return a.equals(b);
    if (o == "!=")
        return a.notEquals(b);
    if (o == "<")
        return a.lessThan(b);
    if (o == ">")
        return a.greaterThan(b);
    if (o == "<=")
        return a.lessThanOrEqual(b);
    return a.greaterThanOrEqual(b);
}

} // namespace

// Two integers, or an integer and integer text, compare exactly; with a real involved a tolerance
// applies, so 1000000 equals 1000000.5. Measures compare by number alone, so 10px equals 10cm, but
// the text "10px" against 10cm also needs the unit to match. Texts ignore case. An empty value
// equals nothing, not even another empty one.
TEST(ScriptValueComparison, AcrossKinds)
{
    TrialT1 t1;
    TrialT1 t2(QStringLiteral("t2"));
    // The cast makes this an element reference that points to nothing, which is a different kind
    // from an empty value.
    const ScriptValue nullElement(static_cast<PropertyBag *>(nullptr));
    // Order matters for colours and text. With red on the left, the colour is turned into
    // "#ff0000" and compared as text, so "red" does not match. With the text on the left, "red" is
    // read as a colour and does match. An element on the left matches its short or its qualified
    // name, while the same name on the left of an element does not match.
    const ComparisonRow rows[] = {
        {"text 5 == 5", ScriptValue("5"), "==", ScriptValue(5), true},
        {"text 5.0 == 5", ScriptValue("5.0"), "==", ScriptValue(5), true},
        {"text abc == 5", ScriptValue("abc"), "==", ScriptValue(5), false},
        {"ABC == abc", ScriptValue("ABC"), "==", ScriptValue("abc"), true},
        {"0.1 + 0.2 == 0.3", ScriptValue(0.1 + 0.2), "==", ScriptValue(0.3), true},
        {"1000000 == 1000000.5", ScriptValue(1000000), "==", ScriptValue(1000000.5), true},
        {"3 == 4", ScriptValue(3), "==", ScriptValue(4), false},
        {"differ by 1 or more", ScriptValue(1e300), "==", ScriptValue(1e300 + 1e285), false},
        {"1e-13 == 0", ScriptValue(1e-13), "==", ScriptValue(0), true},
        {"1e-11 == 0", ScriptValue(1e-11), "==", ScriptValue(0), false},
        {"subnormals", ScriptValue(1e-310), "==", ScriptValue(2e-310), true},
        {"integers compare exactly", ScriptValue(qint64(9007199254740993LL)), "==",
         ScriptValue(qint64(9007199254740992LL)), false},
        {"text integers compare exactly", ScriptValue("9007199254740993"), "==",
         ScriptValue(qint64(9007199254740992LL)), false},
        {"10px == 10cm", px(10), "==", ScriptValue(Measure(10, UNIT_CM)), true},
        {"10px == 10", px(10), "==", ScriptValue(10), true},
        {"text 10px == 10cm", ScriptValue("10px"), "==", ScriptValue(Measure(10, UNIT_CM)),
         false},
        {"text 10px == 10px", ScriptValue("10px"), "==", px(10), true},
        {"element == T1", ScriptValue(&t1), "==", ScriptValue("T1"), true},
        {"element == trial.T1", ScriptValue(&t1), "==", ScriptValue("trial.T1"), true},
        {"element == t2", ScriptValue(&t1), "==", ScriptValue("t2"), false},
        {"null element == empty text", nullElement, "==", ScriptValue(""), true},
        {"element == same element", ScriptValue(&t1), "==", ScriptValue(&t1), true},
        {"element == other element", ScriptValue(&t1), "==", ScriptValue(&t2), false},
        {"text == null element", ScriptValue("x"), "==", nullElement, true},
        {"text == element", ScriptValue("t1"), "==", ScriptValue(&t1), false},
        {"red == text #FF0000", ScriptValue(kRed), "==", ScriptValue("#FF0000"), true},
        {"text #FF0000 == red", ScriptValue("#FF0000"), "==", ScriptValue(kRed), true},
        {"red == text red", ScriptValue(kRed), "==", ScriptValue("red"), false},
        {"text red == red", ScriptValue("red"), "==", ScriptValue(kRed), true},
        {"invalid colour == transparent", ScriptValue(ZTColor()), "==", ScriptValue(ZTColor(0u)),
         true}, // both integral: ARGB 0 == ARGB 0
        {"nan == NaN as texts", ScriptValue("nan"), "==", ScriptValue("NaN"), true},
        {"empty == empty", ScriptValue(), "==", ScriptValue(), false},
        {"empty == 0", ScriptValue(), "==", ScriptValue(0), false},
        {"property == same", ScriptValue(PROP_NAME), "==", ScriptValue(PROP_NAME), true},
        {"property == function of equal id", ScriptValue(ZTPROPERTY(1)), "==",
         ScriptValue(ZTFUNCTION(1)), false},
        {"text == property", ScriptValue("name"), "==", ScriptValue(PROP_NAME), false},
        {"measure == text 12px", ScriptValue(Measure(12, UNIT_PX)), "==", ScriptValue("12px"),
         true},
        {"2 < text 10", ScriptValue(2), "<", ScriptValue("10"), true},
        {"abc < ABD", ScriptValue("abc"), "<", ScriptValue("ABD"), true},
        {"b > A", ScriptValue("b"), ">", ScriptValue("A"), true},
        {"1.0000001 <= 1.0", ScriptValue(1.0000001), "<=", ScriptValue(1.0), true},
        {"1.0000001 < 1.0", ScriptValue(1.0000001), "<", ScriptValue(1.0), false},
        {"0.9999999 >= 1.0", ScriptValue(0.9999999), ">=", ScriptValue(1.0), true},
        {"3 != 4", ScriptValue(3), "!=", ScriptValue(4), true},
        {"int max > int max - 1", ScriptValue(kMax), ">", ScriptValue(kMax - 1), true},
        {"colour < colour by ARGB", ScriptValue(ZTColor(0x7F000000u)), "<",
         ScriptValue(ZTColor(0x80000000u)), true},
        {"property < property", ScriptValue(ZTPROPERTY(1)), "<", ScriptValue(ZTPROPERTY(2)),
         true},
        {"text < property 0", ScriptValue("x"), "<", ScriptValue(ZTPROPERTY(0)), true},
        {"property 0 > text", ScriptValue(ZTPROPERTY(0)), ">", ScriptValue("x"), false},
        {"element < element", ScriptValue(&t1), "<", ScriptValue(&t2), false},
        {"empty < 1", ScriptValue(), "<", ScriptValue(1), false},
    };
    for (const ComparisonRow &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(compare(row.a, row.op, row.b), row.expected);
    }
}

// Text spelling NaN converts to a NaN double but does not count as numeric. Two such texts are
// therefore compared as text, ignoring case, and are equal, which two NaN numbers never are.
TEST(ScriptValueComparison, NanTextsAreNotNumbers)
{
    EXPECT_FALSE(ScriptValue("nan").isNumeric());
    EXPECT_FALSE(ScriptValue("NaN").isNumeric());
    EXPECT_TRUE(ScriptValue("Nan").equals(ScriptValue("nan")));
    EXPECT_TRUE(std::isnan(ScriptValue("nan").toDouble()));
}

TEST(ScriptValueComparison, AgainstPlainNumbersAndTruth)
{
    EXPECT_TRUE(ScriptValue("5").equals(5.0));
    EXPECT_TRUE(ScriptValue(1000000).equals(1000000.5));
    // For a value that is no number both equals() and notEquals() are false, so neither can be
    // replaced by the negation of the other. The empty value further down behaves the same way.
    EXPECT_FALSE(ScriptValue("abc").equals(0.0));
    EXPECT_FALSE(ScriptValue("abc").notEquals(0.0));
    EXPECT_TRUE(ScriptValue(3).notEquals(4.0));
    EXPECT_FALSE(ScriptValue("5").notEquals(qint64(5)));
    EXPECT_TRUE(ScriptValue(5.5).notEquals(qint64(5)));
    // Differs by 1e-7, which is within the tolerance. The integers on the next line differ by 1
    // and are compared exactly.
    EXPECT_FALSE(ScriptValue(5.0000001).notEquals(qint64(5)));
    EXPECT_TRUE(ScriptValue(qint64(9007199254740993LL)).notEquals(qint64(9007199254740992LL)));
    EXPECT_FALSE(ScriptValue().notEquals(qint64(0)));
    // equalsBool() compares truth, not number: the text "0" is not empty and so counts as true,
    // while the integer 0 is false. NaN counts as true.
    EXPECT_TRUE(ScriptValue("0").equalsBool(true));
    EXPECT_TRUE(ScriptValue(0).equalsBool(false));
    EXPECT_TRUE(ScriptValue(std::numeric_limits<double>::quiet_NaN()).equalsBool(true));
}

// The rows cover one rule after another. A difference of 1 or more is never equal, however large
// the numbers: 1e20 and 1e20 + 1e6 differ by only 1e-14 of their size and still fail. Against 0
// the limit is absolute and lies between 5e-13 and 2e-12. Differences below the normal range of a
// double count as equal. NaN equals nothing.
TEST(ScriptValueComparison, ApproxEqualSteps)
{
    struct Row
    {
        double x;
        double y;
        bool equal;
    };
    const Row rows[] = {
        {1.0, 1.0, true},
        {0.0, -0.0, true},
        {1e20, 1e20 + 1e6, false},
        {5.0, 5.0 + 4e-6, true},
        {1.0, 1.0 + 3e-6, false},
        {0.0, 5e-13, true},
        {0.0, 2e-12, false},
        {4e-308, -4e-308, false},
        {1e-309, 3e-309, true},
        {DBL_MAX, DBL_MAX * 0.9999999, false},
        {std::nan(""), std::nan(""), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " vs " << row.y);
        // 1e-6 is the relative tolerance: 4e-6 at 5.0 is a share of 8e-7 and passes, while 3e-6 at
        // 1.0 does not.
        EXPECT_EQ(approxEqual(row.x, row.y, 1e-6), row.equal);
    }
}

// The selected text acts as the operand itself, so "Red" as the left side is read as a colour when
// compared with kRed.
TEST(ScriptValueComparison, SelectorOperandsAreFollowed)
{
    CountingSelector list(ScriptValue("Red"));
    const ScriptValue ref(&list);
    EXPECT_TRUE(ref.equals(ScriptValue(kRed)));
    EXPECT_TRUE(ScriptValue("red").equals(ref));
    EXPECT_TRUE(ref.lessThan(ScriptValue("S")));
    // One selection per comparison, also when the reference is on the right.
    EXPECT_EQ(list.selections, 3);
}
