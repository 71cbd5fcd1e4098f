/*
 * Checks Measure and ZTColor on their own, as values that are parsed from text, written back,
 * compared and calculated with. The longer checks run over tables whose rows hold an input and the
 * exact state expected after it, and a trace names the row that failed. Parsing starts from a
 * target with known contents, because a failed Measure parse may leave a partial result while a
 * failed colour parse must leave its target alone. No test depends on another.
 */
#include "values/Measure.h"
#include "values/ScriptValue.h"
#include "values/ZTColor.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <limits>

using namespace zentrel;

// parse() can return false and still have written something. "12qq" keeps the number 12 and clears
// the unit; "1,5cm" sets the number to 0 and leaves the old unit; "px" has no number in front and
// changes nothing. "12%x" keeps pct, whereas "12px2" ends without a unit.
TEST(MeasureParse, TextsAndWhatTheyLeave)
{
    struct Row
    {
        const char *text;
        // Takes effect when the text is a bare number: "12" becomes 12px with UNIT_PX and stays
        // without a unit with UNIT_NONE.
        int defaultUnit;
        bool ok;
        double number;
        int unit;
    };
    // The measure starts as 99 with unit in (1), so untouched fields show.
    const Row rows[] = {
        {"12px", UNIT_NONE, true, 12, UNIT_PX},
        {"12PX", UNIT_NONE, true, 12, UNIT_PX},
        {"-3.5cm", UNIT_NONE, true, -3.5, UNIT_CM},
        {"50%", UNIT_NONE, true, 50, UNIT_PCT},
        {"50pct", UNIT_NONE, true, 50, UNIT_PCT},
        {"2in", UNIT_NONE, true, 2, UNIT_IN},
        {"4mm", UNIT_NONE, true, 4, UNIT_MM},
        {"-16pt", UNIT_NONE, true, -16, UNIT_PT},
        {"12", UNIT_PX, true, 12, UNIT_PX},
        {"12", UNIT_NONE, true, 12, UNIT_NONE},
        {"  7.5mm  ", UNIT_NONE, true, 7.5, UNIT_MM},
        {"12 px", UNIT_NONE, false, 12, UNIT_PX},
        {"12qq", UNIT_NONE, false, 12, UNIT_NONE},
        {"12 qq", UNIT_NONE, false, 12, UNIT_NONE},
        {"12 %", UNIT_NONE, false, 12, UNIT_NONE},
        {"12%x", UNIT_NONE, false, 12, UNIT_PCT},
        {"12px2", UNIT_NONE, false, 12, UNIT_NONE},
        {"1,5cm", UNIT_NONE, false, 0, UNIT_IN},
        {"1-2", UNIT_NONE, false, 0, UNIT_IN},
        {"-", UNIT_NONE, false, 0, UNIT_IN},
        {"px", UNIT_NONE, false, 99, UNIT_IN},
        {"%", UNIT_NONE, false, 99, UNIT_IN},
        {"", UNIT_NONE, false, 99, UNIT_IN},
        {"   ", UNIT_NONE, false, 99, UNIT_IN},
        {"+5", UNIT_NONE, false, 99, UNIT_IN},
        {"1e3", UNIT_NONE, false, 1, UNIT_NONE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        Measure m(99, UNIT_IN);
        // Has to run before the two checks below, which look at what it left in m whether it
        // succeeded or not.
        EXPECT_EQ(m.parse(QString::fromUtf8(row.text), row.defaultUnit), row.ok);
        EXPECT_EQ(m.number(), row.number);
        EXPECT_EQ(m.unit(), row.unit);
    }
}

TEST(MeasureText, NumberThenUnitName)
{
    EXPECT_EQ(Measure(1.5, UNIT_CM).toString(), QStringLiteral("1.5cm"));
    EXPECT_EQ(Measure(12, UNIT_NONE).toString(), QStringLiteral("12"));
    EXPECT_EQ(Measure(12, UNIT_PX).toString(), QStringLiteral("12px"));
    EXPECT_EQ(Measure(50, UNIT_PCT).toString(), QStringLiteral("50pct"));
    EXPECT_EQ(Measure(-16, UNIT_PT).toString(), QStringLiteral("-16pt"));
    // 0.1 has no exact binary form, so the text shows the stored double to 19 decimals. 1.5 above
    // is exact and gets no trailing zeros.
    EXPECT_EQ(Measure(0.1, UNIT_PX).toString(), QStringLiteral("0.1000000000000000056px"));
    // 17 stands for no known unit, so the number is written alone.
    EXPECT_EQ(Measure(3, 17).toString(), QStringLiteral("3"));
}

TEST(MeasureValue, TruncationEqualityAndArithmetic)
{
    // Truncates toward zero, while ScriptValue::toInt() rounds: a real 2.5 gives 3 there.
    EXPECT_EQ(Measure(-2.9, UNIT_PX).toInt(), -2);
    EXPECT_EQ(Measure(2.9, UNIT_PX).toInt(), 2);
    EXPECT_EQ(Measure(std::nan(""), UNIT_PX).toInt(), 0);
    EXPECT_EQ(Measure(1e30, UNIT_PX).toInt(), -1); // saturated, then its low 32 bits

    // Equality needs the same unit and exactly the same number, with no conversion and no
    // tolerance. ScriptValue::equals() is looser on both counts.
    EXPECT_FALSE(Measure(10, UNIT_PX) == Measure(10, UNIT_CM));
    EXPECT_FALSE(Measure(10, UNIT_PX) == Measure(10.000001, UNIT_PX));
    EXPECT_TRUE(Measure(10, UNIT_PX) != Measure(10, UNIT_NONE));
    EXPECT_TRUE(Measure(10, UNIT_PX) == Measure(10.0, UNIT_PX));
    EXPECT_TRUE(Measure(3, UNIT_CM) < 3.5);

    EXPECT_EQ(Measure(10, UNIT_PX) + 5, Measure(15, UNIT_PX));
    EXPECT_EQ(Measure(10, UNIT_PX) - 2.5, Measure(7.5, UNIT_PX));
    EXPECT_EQ(Measure(10, UNIT_PT) * 2, Measure(20, UNIT_PT));
    EXPECT_EQ(Measure(10, UNIT_MM) / 4.0, Measure(2.5, UNIT_MM));
    // Measure does not guard against a zero divisor and gives infinity; the division in
    // ScriptValue gives an empty value instead.
    EXPECT_TRUE(std::isinf((Measure(1, UNIT_PX) / 0.0).number()));
}

TEST(ColorParse, TextForms)
{
    struct Row
    {
        const char *text;
        bool ok;
        // Alpha is the top byte here but comes last in the text: "#f008" doubles its digits to ff
        // 00 00 88 and is stored as 0x88FF0000. Looked at only when ok is true.
        quint32 argb;
    };
    // The literal with the two bytes of é is split before "00", since a hex escape would otherwise
    // take in the zeros that follow it.
    const Row rows[] = {
        {"red", true, 0xFFFF0000},
        {"Red", true, 0xFFFF0000},
        {"\"red\"", true, 0xFFFF0000},
        {"#f00", true, 0xFFFF0000},
        {"#F00F", true, 0xFFFF0000},
        {"#ff0000", true, 0xFFFF0000},
        {"#ff0000ff", true, 0xFFFF0000},
        {"\"#FF0000\"", true, 0xFFFF0000},
        {"#f008", true, 0x88FF0000},
        {"#ff00", true, 0x00FFFF00},
        {"#ABC", true, 0xFFAABBCC},
        {"#abcd", true, 0xDDAABBCC},
        {"#ff000080", true, 0x80FF0000},
        {"transparent", true, 0x00000000},
        {"Transparent", true, 0x00000000},
        {"# f00", false, 0},
        {"#ff000", false, 0},
        {"#ff00000", false, 0},
        {"#", false, 0},
        {"#gg0000", false, 0},
        {"#\xc3\xa9" "00", false, 0},
        {"rgb(1,2,3)", false, 0},
        {"\" red\"", false, 0},
        {"\"red", false, 0},
        {"", false, 0},
        {"redd", false, 0},
        {"1red", false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Differs from the result of every row, so a parse that fails but still writes to c would
        // show.
        ZTColor c(0x12345678u);
        EXPECT_EQ(ZTColor::parse(QString::fromUtf8(row.text), c), row.ok);
        EXPECT_EQ(c.argb(), row.ok ? row.argb : 0x12345678u);
        EXPECT_TRUE(c.isValid());
    }
}

TEST(ColorNames, SameNamesAndValuesAsQtsSvgTable)
{
    const QStringList qtNames = QColor::colorNames();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(qtNames.size(), kColorNameCount);
    for (int i = 0; i < kColorNameCount; ++i) {
        SCOPED_TRACE(colorNames[i]);
        EXPECT_EQ(QString::fromLatin1(colorNames[i]), qtNames.at(i));
        EXPECT_EQ(colorValues[i], QColor(qtNames.at(i)).rgba());
        if (i > 0) {
            // Strictly ascending byte order, which also rules out duplicate names.
            EXPECT_LT(qstrcmp(colorNames[i - 1], colorNames[i]), 0);
        }
    }
    // Pins some positions by number: a name put in or taken out earlier in the table would shift
    // them.
    EXPECT_STREQ(colorNames[7], "black");
    EXPECT_STREQ(colorNames[119], "red");
    EXPECT_STREQ(colorNames[140], "transparent");
    EXPECT_STREQ(colorNames[144], "white");
    EXPECT_EQ(ZTColor::fromNameIndex(144), ZTColor(0xFFFFFFFFu));
    EXPECT_TRUE(ZTColor::fromNameIndex(148).isInvalid());
    EXPECT_TRUE(ZTColor::fromNameIndex(-1).isInvalid());
}

TEST(ColorText, LowerCaseHexWithAlphaOnlyWhenNotOpaque)
{
    EXPECT_EQ(ZTColor().toString(), QString());
    EXPECT_EQ(ZTColor(255, 0, 0, 255).toString(), QStringLiteral("#ff0000"));
    EXPECT_EQ(ZTColor(255, 0, 0, 128).toString(), QStringLiteral("#ff000080"));
    // Valid with alpha 0, so all eight digits are written, unlike the unset colour above, whose
    // text is empty.
    EXPECT_EQ(ZTColor(0u).toString(), QStringLiteral("#00000000"));
    EXPECT_EQ(ZTColor(10, 11, 171, 255).toString(), QStringLiteral("#0a0bab"));
    // Parts modulo 256.
    EXPECT_EQ(ZTColor(-1, 256, 257, -1).toString(), QStringLiteral("#ff0001"));
}

TEST(ColorValue, ValidityComparisonsAndSetters)
{
    const ZTColor invalid;
    const ZTColor transparent(0u);
    // Unequal, yet neither is less than the other, so a missing order between two colours does not
    // mean that they are equal.
    EXPECT_TRUE(invalid != transparent);
    EXPECT_FALSE(invalid < transparent);
    EXPECT_FALSE(transparent < invalid);
    EXPECT_TRUE(transparent.isTransparent());
    EXPECT_TRUE(ZTColor(1, 2, 3, 255) < ZTColor(1, 2, 4, 255));
    // Alpha is the most significant byte: 0xFF000000 is greater than 0xFEFFFFFF.
    EXPECT_TRUE(ZTColor(0, 0, 0, 255) > ZTColor(255, 255, 255, 254));

    ZTColor c(255, 0, 0, 255);
    EXPECT_FALSE(c.setAlpha(ScriptValue(256)));
    EXPECT_FALSE(c.setAlpha(ScriptValue("abc")));
    EXPECT_FALSE(c.setAlpha(ScriptValue(-1)));
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_TRUE(c.setAlpha(ScriptValue("128")));
    EXPECT_EQ(c.argb(), 0x80FF0000u);
    // Setting the alpha of an unset colour makes it valid, here fully transparent.
    ZTColor unset;
    EXPECT_TRUE(unset.setAlpha(ScriptValue(0)));
    EXPECT_TRUE(unset.isValid());
    EXPECT_TRUE(unset.isTransparent());

    // Refused values must leave the target as it was. An integer is taken as packed ARGB, so 1
    // means alpha 0 and blue 1, but a real is refused.
    ZTColor target(0x01020304u);
    EXPECT_FALSE(target.setFromValue(ScriptValue()));
    EXPECT_FALSE(target.setFromValue(ScriptValue(ZTColor())));
    EXPECT_FALSE(target.setFromValue(ScriptValue(2.5)));
    EXPECT_FALSE(target.setFromValue(ScriptValue("nonsense")));
    EXPECT_EQ(target.argb(), 0x01020304u);
    EXPECT_TRUE(target.setFromValue(ScriptValue(1)));
    EXPECT_EQ(target.argb(), 1u);
    EXPECT_TRUE(target.setFromValue(ScriptValue("navy")));
    EXPECT_EQ(target.argb(), 0xFF000080u);
    EXPECT_FALSE(target.setFromText(QStringLiteral("#12")));
    EXPECT_EQ(target.argb(), 0xFF000080u);

    ScriptValue part;
    EXPECT_TRUE(ZTColor(1, 2, 3, 4).greenToValue(part));
    EXPECT_EQ(part.kind(), SV_INTEGER);
    EXPECT_EQ(part.toInt(), 2);
}

// The three colour bytes act as one number, and the colour's alpha is OR-ed onto the result. white
// + 1 is 0xFFFFFF + 1 = 0x01000000, which with alpha 0xFF gives 0xFF000000. Doubles are first cut
// to an integer and its low 32 bits, so 0.5 and 2^32 both act as divisor 0, which leaves the
// colour unchanged.
TEST(ColorArithmetic, UnmaskedWithTheColoursOwnAlpha)
{
    struct Row
    {
        const char *label;
        ZTColor result;
        quint32 argb;
    };
    const ZTColor white(0xFFFFFFFFu);
    const ZTColor red(0xFFFF0000u);
    const ZTColor blue(0xFF0000FFu);
    const Row rows[] = {
        {"white + 1 carries into alpha", white + 1, 0xFF000000u},
        {"red - 65536", red - 65536, 0xFFFE0000u},
        {"blue * 2", blue * 2, 0xFF0001FEu},
        {"red / 2", red / 2, 0xFF7F8000u},
        {"transparent - 1 borrows", ZTColor(0u) - 1, 0xFFFFFFFFu},
        {"double truncated toward zero", red + 1.9, 0xFFFF0001u},
        {"negative double", red + -1.9, 0xFFFEFFFFu},
        {"double's low 32 bits", red + 4294967297.0, 0xFFFF0001u},
        {"divisor 0.5 becomes 0", red / 0.5, 0xFFFF0000u},
        {"divisor 2^32 becomes 0", red / 4294967296.0, 0xFFFF0000u},
        {"divisor 0", red / 0, 0xFFFF0000u},
        {"NaN divisor", red / std::nan(""), 0xFFFF0000u},
        {"huge multiplier saturates", blue * 1e300, 0xFFFFFF01u},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result.argb(), row.argb);
        EXPECT_TRUE(row.result.isValid());
    }
    EXPECT_TRUE((ZTColor() + 1).isValid());
}
