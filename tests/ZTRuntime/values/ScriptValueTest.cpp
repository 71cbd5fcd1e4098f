/*
 * Checks what a ScriptValue becomes when read as text, number, truth value, colour or measure, and
 * how assignment, copying and selector references affect that. The main table puts one value
 * through all scalar conversions at once, so the edge cases can be compared side by side. Some
 * tests touch process-wide state: the default QLocale, which is put back afterwards, the C locale,
 * which is only queried, and the single display instance. Conversions that report a problem are
 * watched through a notification recorder.
 */
#include "values/ScriptValue.h"

#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "support/NotificationRecorder.h"
#include "support/ValueFixtures.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace script_value_test {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives gtest a type that it prints readably and compares with a C string by content.
std::string text(const QString &s)
{
    return s.toStdString();
}

// Expected outcome of every scalar conversion for one value. The last three columns are
// independent of each other: the text "false" has truth true but is neither integral nor numeric.
struct ConversionRow
{
    const char *label;
    ScriptValue value;
    const char *string;
    // Expected from both toLongLong() and toInteger(), which must agree.
    qint64 longLong;
    // Has its own column because it is not always the 64-bit result cut short: the text "-5" gives
    // -5 there and 0 here.
    int integer;
    double real; // NaN: the conversion must give NaN
    bool truth;
    // Goes by kind and form, not by the number: the real 3.0 and the text "5.0" are not integral,
    // while " 5 " and any colour in the table are.
    bool integral;
    bool numeric;
};

void expectRow(const ConversionRow &row)
{
    SCOPED_TRACE(row.label);
    EXPECT_EQ(text(row.value.toString()), row.string);
    EXPECT_EQ(row.value.toLongLong(), row.longLong);
    EXPECT_EQ(row.value.toInteger(), row.longLong);
    EXPECT_EQ(row.value.toInt(), row.integer);
    // NaN is unequal to itself, so an equality check could never pass for these rows.
    if (std::isnan(row.real))
        EXPECT_TRUE(std::isnan(row.value.toDouble()));
    else
        EXPECT_EQ(row.value.toDouble(), row.real);
    EXPECT_EQ(row.value.toBool(), row.truth);
    EXPECT_EQ(row.value.isIntegral(), row.integral);
    EXPECT_EQ(row.value.isNumeric(), row.numeric);
}

} // namespace

// Reals round to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. Adding
// 0.5 and taking the floor would fail for 0.49999999999999994, where the sum is rounded to 1, and
// for 2^52 + 1, which would become 2^52 + 2. Out-of-range reals stop at the limits of qint64, and
// NaN gives 0.
TEST(ScriptValueConversion, ScalarsStringsAndTheirEdges)
{
    // toInt() takes the low 32 bits of the limited integer, so infinity gives -1 and minus
    // infinity 0. Reals closer to zero than about 1e-12 are false: 0.5e-12 is false and 2e-12 is
    // true. Text is true whenever it is not empty, even "0". Numbers are written with up to 19
    // decimals, and -1e-20 becomes "0" without a sign. Opaque red is 0xFFFF0000, which is
    // 4294901760 as a qint64 and -65536 as an int.
    const ConversionRow rows[] = {
        {"empty", ScriptValue(), "", 0, 0, 0.0, false, false, false},
        {"int 0", ScriptValue(0), "0", 0, 0, 0.0, false, true, true},
        {"int -5", ScriptValue(-5), "-5", -5, -5, -5.0, true, true, true},
        {"int 2^32+5", ScriptValue(qint64(4294967301LL)), "4294967301", 4294967301LL, 5,
         4294967301.0, true, true, true},
        {"int min", ScriptValue(kMin), "-9223372036854775808", kMin, 0, -9223372036854775808.0,
         true, true, true},
        {"real 2.5", ScriptValue(2.5), "2.5", 3, 3, 2.5, true, false, true},
        {"real -2.5", ScriptValue(-2.5), "-2.5", -2, -2, -2.5, true, false, true},
        {"real -2.6", ScriptValue(-2.6), "-2.6000000000000000888", -3, -3, -2.6, true, false,
         true},
        {"real 2.4", ScriptValue(2.4), "2.3999999999999999112", 2, 2, 2.4, true, false, true},
        {"real 0.1", ScriptValue(0.1), "0.1000000000000000056", 0, 0, 0.1, true, false, true},
        {"real 0.1+0.2", ScriptValue(0.1 + 0.2), "0.3000000000000000444", 0, 0, 0.1 + 0.2, true,
         false, true},
        {"real 100", ScriptValue(100.0), "100", 100, 100, 100.0, true, false, true},
        {"real 3", ScriptValue(3.0), "3", 3, 3, 3.0, true, false, true},
        {"real -0.25", ScriptValue(-0.25), "-0.25", 0, 0, -0.25, true, false, true},
        {"real -0", ScriptValue(-0.0), "0", 0, 0, -0.0, false, false, true},
        {"real -1e-20", ScriptValue(-1e-20), "0", 0, 0, -1e-20, false, false, true},
        {"real NaN", ScriptValue(kNaN), "nan", 0, 0, kNaN, true, false, true},
        {"real inf", ScriptValue(kInf), "inf", kMax, -1, kInf, true, false, true},
        {"real -inf", ScriptValue(-kInf), "-inf", kMin, 0, -kInf, true, false, true},
        {"real 1e19", ScriptValue(1e19), "10000000000000000000", kMax, -1, 1e19, true, false,
         true},
        {"real -1e19", ScriptValue(-1e19), "-10000000000000000000", kMin, 0, -1e19, true, false,
         true},
        {"real just below a half", ScriptValue(0.49999999999999994), "0.4999999999999999445", 0,
         0, 0.49999999999999994, true, false, true},
        {"real 2^52+1", ScriptValue(4503599627370497.0), "4503599627370497", 4503599627370497LL,
         1, 4503599627370497.0, true, false, true},
        {"real 2^53", ScriptValue(9007199254740992.0), "9007199254740992", 9007199254740992LL,
         0, 9007199254740992.0, true, false, true},
        {"real 0.5e-12", ScriptValue(0.5e-12), "0.0000000000005", 0, 0, 0.5e-12, false, false,
         true},
        {"real 2e-12", ScriptValue(2e-12), "0.000000000002", 0, 0, 2e-12, true, false, true},
        {"string 0", ScriptValue("0"), "0", 0, 0, 0.0, true, true, true},
        {"string false", ScriptValue("false"), "false", 0, 0, 0.0, true, false, false},
        {"string abc", ScriptValue("abc"), "abc", 0, 0, 0.0, true, false, false},
        {"string -5", ScriptValue("-5"), "-5", -5, 0, -5.0, true, true, true},
        {"string 4294967295", ScriptValue("4294967295"), "4294967295", 4294967295LL, -1,
         4294967295.0, true, true, true},
        {"string 5", ScriptValue("5"), "5", 5, 5, 5.0, true, true, true},
        {"string 5.0", ScriptValue("5.0"), "5.0", 0, 0, 5.0, true, false, true},
        {"string blank 5 blank", ScriptValue(" 5 "), " 5 ", 5, 5, 5.0, true, true, true},
        {"string +5", ScriptValue("+5"), "+5", 5, 5, 5.0, true, true, true},
        {"string .5", ScriptValue(".5"), ".5", 0, 0, 0.5, true, false, true},
        {"string 1e3", ScriptValue("1e3"), "1e3", 0, 0, 1000.0, true, false, true},
        {"string 1,5", ScriptValue("1,5"), "1,5", 0, 0, 0.0, true, false, false},
        {"string 1e400", ScriptValue("1e400"), "1e400", 0, 0, kInf, true, false, false},
        {"string nan", ScriptValue("nan"), "nan", 0, 0, kNaN, true, false, false},
        {"string empty", ScriptValue(""), "", 0, 0, 0.0, false, false, false},
        {"measure 12px", ScriptValue(Measure(12, UNIT_PX)), "12px", 12, 12, 12.0, true, false,
         true},
        {"measure 2.5 none", ScriptValue(Measure(2.5, UNIT_NONE)), "2.5", 3, 3, 2.5, true, false,
         true},
        {"measure 0.1px", ScriptValue(Measure(0.1, UNIT_PX)), "0.1000000000000000056px", 0, 0,
         0.1, true, false, true},
        {"measure 0pct", ScriptValue(Measure(0, UNIT_PCT)), "0pct", 0, 0, 0.0, false, false,
         true},
        {"measure NaN", ScriptValue(Measure(kNaN, UNIT_PX)), "nanpx", 0, 0, kNaN, true, false,
         true},
        {"colour red", ScriptValue(ZTColor(255, 0, 0, 255)), "#ff0000", 4294901760LL, -65536,
         4294901760.0, true, true, true},
        {"colour red half", ScriptValue(ZTColor(255, 0, 0, 128)), "#ff000080", 0x80FF0000LL,
         int(0x80FF0000u), double(0x80FF0000u), true, true, true},
        {"colour invalid", ScriptValue(ZTColor()), "", 0, 0, 0.0, false, true, true},
        {"colour transparent", ScriptValue(ZTColor(0u)), "#00000000", 0, 0, 0.0, true, true,
         true},
        {"property name", ScriptValue(PROP_NAME), "name", PROP_NAME, PROP_NAME, PROP_NAME, true,
         false, false},
        {"function abs", ScriptValue(FUNC_ABS), "abs", FUNC_ABS, FUNC_ABS, FUNC_ABS, true, false,
         false},
        {"null element", ScriptValue(static_cast<PropertyBag *>(nullptr)), "", 0, 0, 0.0, false,
         false, false},
    };
    for (const ConversionRow &row : rows)
        expectRow(row);
}

TEST(ScriptValueConversion, AssignmentsSetTheirKinds)
{
    ScriptValue v;
    // An unsigned value is widened, not reinterpreted, and stays positive.
    v = uint(4294967295u);
    EXPECT_EQ(v.kind(), SV_INTEGER);
    EXPECT_EQ(v.toLongLong(), 4294967295LL);
    // There is no separate kind for truth values; true is stored as integer 1.
    v = true;
    EXPECT_EQ(v.kind(), SV_INTEGER);
    EXPECT_EQ(v.toLongLong(), 1);
    v = -7;
    EXPECT_EQ(v.toLongLong(), -7);
    v = 1.5;
    EXPECT_EQ(v.kind(), SV_REAL);
    v = "\xc3\xa9t\xc3\xa9";
    EXPECT_EQ(v.kind(), SV_STRING);
    // C strings are read as UTF-8, so the six bytes above become three characters.
    EXPECT_EQ(v.toString(), QString::fromUtf8("été"));
    v = PROP_NAME;
    EXPECT_EQ(v.kind(), SV_PROPERTY);
    EXPECT_EQ(v.propertyId(), int(PROP_NAME));
    // Asking for the id of the other kind gives -1, which tells it apart from an id that is merely
    // 0.
    EXPECT_EQ(v.functionId(), -1);
    v = FUNC_ABS;
    EXPECT_EQ(v.functionId(), int(FUNC_ABS));
    EXPECT_EQ(v.propertyId(), -1);
    v = Measure(12, UNIT_CM);
    EXPECT_EQ(v.kind(), SV_MEASURE);
    // An invalid colour keeps the colour kind but counts as null. A transparent colour is valid
    // and does not, as checked below.
    v = ZTColor();
    EXPECT_EQ(v.kind(), SV_COLOR);
    EXPECT_TRUE(v.isNull());
    v = nullptr;
    EXPECT_EQ(v.kind(), SV_EMPTY);
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(ScriptValue(ZTColor(0u)).isNull());
    EXPECT_FALSE(ScriptValue(0).isNull());
}

TEST(ScriptValueConversion, ElementReferenceNamesFollowTheShortNameFlag)
{
    TrialT1 t1;
    // The qualified name is the default. The flag belongs to the value, so two values can refer to
    // the same element and write it differently.
    ScriptValue qualified(&t1);
    EXPECT_EQ(qualified.toString(), QStringLiteral("trial.t1"));
    EXPECT_TRUE(qualified.toBool());
    EXPECT_EQ(qualified.toLongLong(), 0);
    // The value refers to the element itself and holds no copy of it.
    EXPECT_EQ(qualified.toElement(), &t1);

    ScriptValue bare(&t1);
    bare.setShortName(true);
    EXPECT_EQ(bare.toString(), QStringLiteral("t1"));
    // Copy construction and copy assignment both carry the flag along.
    const ScriptValue copy(bare);
    EXPECT_EQ(copy.toString(), QStringLiteral("t1"));
    ScriptValue assigned;
    assigned = bare;
    EXPECT_EQ(assigned.toString(), QStringLiteral("t1"));
    // A new assignment resets the flag.
    assigned = static_cast<PropertyBag *>(&t1);
    EXPECT_EQ(assigned.toString(), QStringLiteral("trial.t1"));
}

TEST(ScriptValueConversion, CopiesNeverTakeTheColourCache)
{
    // a + colour uses a's own colour slot, which shows whether the cache came along.
    const ScriptValue zeroColour(ZTColor(0u));
    ScriptValue one(1);
    // Has a lasting effect: it fills the colour slot of one with ARGB 1, which the following sum
    // then reads.
    EXPECT_EQ(one.toColor(), ZTColor(1u));
    EXPECT_EQ((one + zeroColour).toColor().argb(), 1u);

    const ScriptValue copy(one);
    // The copy starts with an unfilled slot, so the sum is 0 + 0. A result of 1 would mean that
    // the cache had been copied.
    EXPECT_EQ((copy + zeroColour).toColor().argb(), 0u);
    ScriptValue assigned;
    assigned = one;
    EXPECT_EQ((assigned + zeroColour).toColor().argb(), 0u);

    // Reassigning resets the cache with everything else.
    one = 2;
    // Neither the old 1 nor the new 2 shows up, because nobody has asked for the colour since the
    // assignment.
    EXPECT_EQ((one + zeroColour).toColor().argb(), 0u);
}

// Assignment must not clear the target before the source has been read, since both may be the same
// object. Copying and moving are checked separately.
TEST(ScriptValueConversion, SelfAssignmentKeepsTheValue)
{
    ScriptValue v(QStringLiteral("keep me"));
    v.setShortName(true);
    ScriptValue &alias = v;
    v = alias;
    EXPECT_EQ(v.toString(), QStringLiteral("keep me"));
    v = std::move(alias);
    EXPECT_EQ(v.toString(), QStringLiteral("keep me"));

    CountingSelector list(ScriptValue(QStringLiteral("item")));
    // followed() returns a reference to list.current, so the next assignment has the same object
    // on both sides without it being visible in the code.
    ScriptValue ref(&list);
    // The source lives in the selector that the target refers to.
    list.current = ref.followed();
    EXPECT_EQ(list.current.toString(), QStringLiteral("item"));
}

TEST(ScriptValueConversion, ToColorFillsIntegersAndStringsOnly)
{
    ScriptValue one(1);
    EXPECT_TRUE(one.toColor().isValid());
    EXPECT_EQ(one.toColor().argb(), 1u);

    ScriptValue name(QStringLiteral("Red"));
    EXPECT_EQ(name.toColor(), ZTColor(255, 0, 0, 255));
    // Text that names no colour gives an invalid colour, with no substitute such as black.
    ScriptValue junk(QStringLiteral("not a colour"));
    EXPECT_TRUE(junk.toColor().isInvalid());

    // Reals and measures have no colour, even when the number is whole: 2.0 is invalid, whereas
    // the integer 1 above is read as ARGB.
    EXPECT_TRUE(ScriptValue(2.0).toColor().isInvalid());
    EXPECT_TRUE(ScriptValue(Measure(1, UNIT_PX)).toColor().isInvalid());
    EXPECT_EQ(ScriptValue(ZTColor(0x11223344u)).toColor().argb(), 0x11223344u);
}

// The default unit fills in for numbers and for text without a unit. A measure keeps what it has,
// including having no unit at all, and text with a unit of its own wins over the default.
TEST(ScriptValueMeasure, ConversionsByKind)
{
    struct Row
    {
        const char *label;
        ScriptValue value;
        int defaultUnit;
        Measure expected;
    };
    // Integers and colours go through a signed 32-bit number: 2^32 + 5 becomes 5, 2^32 - 1 becomes
    // -1, and red becomes -65536. Property ids and empty values give a default Measure and ignore
    // the unit asked for.
    const Row rows[] = {
        {"integer takes its low 32 bits", ScriptValue(qint64(4294967301LL)), UNIT_PX,
         Measure(5, UNIT_PX)},
        {"integer read as signed", ScriptValue(qint64(4294967295LL)), UNIT_NONE,
         Measure(-1, UNIT_NONE)},
        {"integer 12 with px", ScriptValue(12), UNIT_PX, Measure(12, UNIT_PX)},
        {"real", ScriptValue(2.5), UNIT_CM, Measure(2.5, UNIT_CM)},
        {"colour as signed ARGB", ScriptValue(ZTColor(255, 0, 0, 255)), UNIT_NONE,
         Measure(-65536, UNIT_NONE)},
        {"measure keeps its unit", ScriptValue(Measure(12, UNIT_CM)), UNIT_PX,
         Measure(12, UNIT_CM)},
        {"measure keeps no unit", ScriptValue(Measure(12, UNIT_NONE)), UNIT_PX,
         Measure(12, UNIT_NONE)},
        {"string 12", ScriptValue("12"), UNIT_PX, Measure(12, UNIT_PX)},
        {"string 12%", ScriptValue("12%"), UNIT_PX, Measure(12, UNIT_PCT)},
        {"string 3.5mm", ScriptValue("3.5mm"), UNIT_PX, Measure(3.5, UNIT_MM)},
        {"property id", ScriptValue(PROP_NAME), UNIT_PX, Measure()},
        {"empty", ScriptValue(), UNIT_PX, Measure()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const Measure m = row.value.toMeasureWithUnit(row.defaultUnit);
        EXPECT_EQ(m.number(), row.expected.number());
        EXPECT_EQ(m.unit(), row.expected.unit());
    }
    // Without a unit argument the result is the same as with UNIT_NONE as the default.
    EXPECT_EQ(ScriptValue(12).toMeasure(), Measure(12, UNIT_NONE));
}

// Selector references are followed on every read, with nothing cached.
TEST(ScriptValueSelector, EveryReadAsksTheSelectorAgain)
{
    CountingSelector list(ScriptValue(QStringLiteral("7")));
    const ScriptValue ref(&list);
    EXPECT_EQ(ref.toString(), QStringLiteral("7"));
    EXPECT_EQ(ref.toInt(), 7);
    EXPECT_EQ(ref.toDouble(), 7.0);
    EXPECT_TRUE(ref.isIntegral());
    // One selection for each of the four reads above, including the question whether the value is
    // integral.
    EXPECT_EQ(list.selections, 4);
    // Plain reads pass false for the selector's force argument.
    EXPECT_FALSE(list.lastForce);

    // No new reference is needed; the reads below must already see the 8.
    list.current = QStringLiteral("8");
    EXPECT_EQ(ref.toLongLong(), 8);
    EXPECT_TRUE(ref.equals(ScriptValue(8)));
    EXPECT_EQ((ref + 1).toDouble(), 9.0);

    // These look at the reference itself.
    EXPECT_FALSE(ref.isString());
    EXPECT_EQ(ref.toSelector(), &list);
    EXPECT_EQ(ref.toElement(), nullptr);
    list.current = ZTColor(255, 0, 0, 255);
    // toColor() does not follow the reference: it gives an invalid colour although the selector
    // holds red, and the selector is not asked at all.
    const int before = list.selections;
    EXPECT_TRUE(ref.toColor().isInvalid());
    EXPECT_EQ(list.selections, before);
}

TEST(ScriptValueSelector, ChainsThatNeverEndGiveEmpty)
{
    CountingSelector self;
    // The selector gives a reference to itself, so following it would never reach a plain value.
    self.current = ScriptValue(&self);
    const ScriptValue ref(&self);
    EXPECT_EQ(ref.toString(), QString());
    // Following stops after 32 selections and the value then reads as empty, which is why the
    // number is 0, the truth false and the sum empty.
    EXPECT_EQ(self.selections, 32);
    EXPECT_EQ(ref.toLongLong(), 0);
    EXPECT_FALSE(ref.toBool());
    EXPECT_EQ((ref + 1).kind(), SV_EMPTY);
    // Empty is not equal to 0, even though toLongLong() gives 0 for it.
    EXPECT_FALSE(ref.equals(ScriptValue(0)));

    CountingSelector a, b;
    a.current = ScriptValue(&b);
    b.current = ScriptValue(&a);
    EXPECT_EQ(ScriptValue(&a).toString(), QString());
    // The limit is for the whole chain, not for each selector in it.
    EXPECT_EQ(a.selections + b.selections, 32);

    CountingSelector nothing(ScriptValue(5));
    // A selector that gives no value, like a reference to no selector below, reads as empty and
    // does not crash.
    nothing.givesNull = true;
    EXPECT_EQ(ScriptValue(&nothing).toInt(), 0);
    EXPECT_EQ(ScriptValue(static_cast<Selector *>(nullptr)).toString(), QString());
}

// A reference may lead to another one; the reading goes on until it reaches a value that is no
// reference.
TEST(ScriptValueSelector, ShortChainsAreFollowedToTheEnd)
{
    CountingSelector inner(ScriptValue(42));
    CountingSelector outer;
    outer.current = ScriptValue(&inner);
    EXPECT_EQ(ScriptValue(&outer).toInt(), 42);
}

TEST(ScriptValueSelector, LeftOperandKeepsTheValueItWasGiven)
{
    // A selector that draws anew on every selection: a + a adds two successive draws.
    CountingSelector counter(ScriptValue(1));
    // Changes the selected value in place, starting from 1, so successive selections give 2, 3 and
    // so on.
    counter.onSelect = [](ScriptValue &v) { v = v.toLongLong() + 1; };
    const ScriptValue ref(&counter);
    // The left value has to be copied before the right one is selected. Keeping only a reference
    // to it would add 3 + 3, because both sides live in the same selector.
    EXPECT_EQ((ref + ref).toLongLong(), 2 + 3);
}

namespace {

// A display that notes the arguments it gets and answers with recognisable results, so a test can
// check both what was passed on and that the answer came back unchanged.
class RecordingDisplay : public GraphicsBase
{
public:
    Measure measureToCanvasPixels(double number, int axis, int unit, int monitor) const override
    {
        lastNumber = number;
        lastAxis = axis;
        lastUnit = unit;
        lastMonitor = monitor;
        // Doubles the number, so 12 must come back as 24 and cannot be mistaken for the input.
        return Measure(number * 2, UNIT_PX);
    }
    Measure toPercentMeasure(const ScriptValue &value, int axis, int unit,
                             int monitor) const override
    {
        lastNumber = value.toDouble();
        lastAxis = axis;
        lastUnit = unit;
        lastMonitor = monitor;
        return Measure(50, UNIT_PCT);
    }
    // The fields are mutable because the overridden methods are const but still have to record.
    // Axis and monitor start at -1, which the test never passes.
    mutable double lastNumber = 0;
    mutable int lastAxis = -1;
    mutable int lastUnit = -9;
    mutable int lastMonitor = -1;
};

} // namespace

TEST(ScriptValueMeasure, ToPixelsAndToPercentAskTheDisplay)
{
    RecordingDisplay display;
    // The conversions ask the display that instance() returns. If an earlier one holds that place,
    // nothing would be recorded here, so the test is skipped and does not fail.
    if (GraphicsBase::instance() != &display)
        GTEST_SKIP() << "another display already exists in this process";

    // Arguments are axis, monitor and default unit.
    EXPECT_EQ(ScriptValue(12).toPixels(1, 0, UNIT_CM), Measure(24, UNIT_PX));
    EXPECT_EQ(display.lastUnit, UNIT_CM); // no unit takes the default
    EXPECT_EQ(display.lastAxis, 1);
    EXPECT_EQ(display.lastMonitor, 0);

    // The text brings its own unit, so mm is passed on and the default px is ignored.
    EXPECT_EQ(ScriptValue("3mm").toPixels(0, 1, UNIT_PX), Measure(6, UNIT_PX));
    EXPECT_EQ(display.lastUnit, UNIT_MM);
    EXPECT_EQ(display.lastNumber, 3.0);
    EXPECT_EQ(display.lastMonitor, 1);

    // The display gets the value with its unit pt, not one already converted to px.
    EXPECT_EQ(ScriptValue(Measure(7, UNIT_PT)).toPercent(0, 0, UNIT_PX), Measure(50, UNIT_PCT));
    EXPECT_EQ(display.lastUnit, UNIT_PT);
    EXPECT_EQ(display.lastNumber, 7.0);
}

// Writing follows the default QLocale, while reading does not. Text written here, such as "2,5",
// therefore cannot be read back as a number.
TEST(ScriptValueText, GermanDefaultLocaleWritesADecimalComma)
{
    // Copies the current default, which has to be put back because it applies to the whole process
    // and other tests expect a decimal point.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ScriptValue(2.5).toString(), QStringLiteral("2,5"));
    // A whole number has no decimal sign and stays the same.
    EXPECT_EQ(ScriptValue(100.0).toString(), QStringLiteral("100"));
    EXPECT_EQ(ScriptValue(Measure(12.5, UNIT_PX)).toString(), QStringLiteral("12,5px"));
    // Reading stays in the C locale.
    EXPECT_EQ(ScriptValue("2.5").toDouble(), 2.5);
    // The comma makes this no number at all, so the result is 0 and not 2.
    EXPECT_EQ(ScriptValue("2,5").toDouble(), 0.0);
    QLocale::setDefault(saved);
    // Confirms that the restored default writes a point again.
    EXPECT_EQ(ScriptValue(2.5).toString(), QStringLiteral("2.5"));
}

// Runs as its own CTest entry with LC_ALL=de_DE.UTF-8: the Qt application has called
// setlocale(LC_ALL, ""), so the C library's number functions now use a decimal comma.
TEST(ValueGermanLocale, CLibraryLocaleDoesNotLeakIntoValues)
{
    // A null locale argument only asks for the current setting and changes nothing.
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric || QByteArray(numeric).toLower().indexOf("de_de") != 0)
        GTEST_SKIP() << "needs LC_ALL=de_DE.UTF-8 (its own CTest entry), and de_DE.UTF-8 "
                        "in `locale -a`";
    // Makes sure the C library really uses a comma; otherwise the checks below would pass without
    // showing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    // A conversion through strtod() would stop at the point in this locale and give 2.
    EXPECT_EQ(ScriptValue("2.5").toDouble(), 2.5);
    // Text with a fraction is no integer and gives 0, while the real 2.5 two lines down is rounded
    // to 3.
    EXPECT_EQ(ScriptValue("2.5").toLongLong(), 0);
    EXPECT_EQ(ScriptValue(2.5).toString(), QStringLiteral("2,5"));
    EXPECT_EQ(ScriptValue(2.5).toLongLong(), 3);
    Measure m;
    // Parsing needs the point, but the text written from the same measure has a comma.
    EXPECT_TRUE(m.parse(QStringLiteral("2.5cm"), UNIT_PX));
    EXPECT_EQ(m, Measure(2.5, UNIT_CM));
    EXPECT_EQ(m.toString(), QStringLiteral("2,5cm"));
    EXPECT_TRUE(ScriptValue("0.1").equals(ScriptValue(0.1)));
}

TEST(ScriptValueMeasure, TextThatIsNoMeasureWarnsAndKeepsThePartialResult)
{
    // Has to exist before the conversions, so that their warnings are caught.
    NotificationRecorder recorder;
    const Measure partial = ScriptValue("12 qq").toMeasureWithUnit(UNIT_PX);
    EXPECT_EQ(partial.number(), 12.0);
    // The default px is not applied, because something did follow the number even though it names
    // no unit.
    EXPECT_EQ(partial.unit(), UNIT_NONE);
    // Must stop the test if there is no notification, since the next lines read the first one.
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().at(0)->type(), NotificationType::ScriptWarning);
    EXPECT_EQ(recorder.all().at(0)->code(), 97);
    EXPECT_EQ(recorder.all().at(0)->text(),
              QStringLiteral("'12 qq' Expression contains a syntax error."));

    // Set but reported: the unit after a blank.
    EXPECT_EQ(ScriptValue("12 px").toMeasure(), Measure(12, UNIT_PX));
    // Nothing could be read, so the default Measure is returned, again with a warning.
    EXPECT_EQ(ScriptValue("abc").toMeasure(), Measure());
    // One from "12 qq", one from "12 px" and one from "abc".
    EXPECT_EQ(recorder.count(), 3);

    // Starts the count afresh, so that the zero below speaks only for the two conversions after
    // this line.
    recorder.clear();
    EXPECT_EQ(ScriptValue("12cm").toMeasure(), Measure(12, UNIT_CM));
    EXPECT_EQ(ScriptValue(12).toMeasure(), Measure(12, UNIT_NONE));
    EXPECT_EQ(recorder.count(), 0);
}

TEST(ScriptValueConstants, SharedValuesBuiltAtStart)
{
    EXPECT_EQ(blackColor, ZTColor(0, 0, 0, 255));
    EXPECT_EQ(whiteColor, ZTColor(255, 255, 255, 255));
    EXPECT_EQ(interstitialDefaultColor, whiteColor);
    // Transparent is a valid colour with ARGB 0, not an unset one, whose text would be empty.
    EXPECT_TRUE(transparentColor.isValid());
    EXPECT_EQ(transparentColor.argb(), 0u);
    EXPECT_EQ(instructionPageDefaultSize, Measure(6, UNIT_PT));
    EXPECT_EQ(emptyScriptValue().kind(), SV_EMPTY);
    // A chain that does not end gives that very value.
    CountingSelector self;
    self.current = ScriptValue(&self);
    // Compares addresses, not contents. The result is a shared object, so it does not depend on
    // the temporary reference it was asked from.
    EXPECT_EQ(&ScriptValue(&self).followed(), &emptyScriptValue());
}

} // namespace script_value_test
