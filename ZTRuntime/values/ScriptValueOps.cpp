// Comparisons and the four arithmetic operations on script values. Numbers compare as integers
// when both sides are integral and within a relative tolerance otherwise; texts compare without
// case; + on a text adds its number; measures keep their unit; colours do integer arithmetic.
#include "values/ScriptValue.h"

#include "model/PropertyBag.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace zentrel {

namespace {

// Division has no entry because it follows other rules: a zero divisor gives the empty value, and
// a whole quotient can become an integer.
enum class Op { Add, Sub, Mul };

// Measured against |x| + |y| in approxEqual, not as an absolute gap: 1000 and 1000.001 differ by
// 0.001 of about 2000, a ratio of 5e-7, so they count as equal.
constexpr double kTolerance = 1e-6;

// Integers wrap around (two's complement), which signed overflow would not guarantee.
qint64 wrapped(qint64 a, qint64 b, Op op)
{
    // Unsigned arithmetic is modulo 2^64, so the largest qint64 plus 1 comes back as the smallest.
    const quint64 x = quint64(a);
    const quint64 y = quint64(b);
    switch (op) {
    case Op::Add:
        return qint64(x + y);
    case Op::Sub:
        return qint64(x - y);
    case Op::Mul:
        return qint64(x * y);
    }
    return 0;
}

// Reals do not wrap as integers do; a result too large becomes infinity.
double applied(double a, double b, Op op)
{
    switch (op) {
    case Op::Add:
        return a + b;
    case Op::Sub:
        return a - b;
    case Op::Mul:
        return a * b;
    }
    return 0.0;
}

// A plain integer operand of a measure or colour counts only its low 32 bits.
int low32(qint64 n)
{
    // 4294967297 (2^32 + 1) counts as 1, and 4294967295 as -1.
    return int(quint32(quint64(n)));
}

// Only the number changes. The operand is taken to be in the measure's own unit, so 10 of a unit
// plus 5 is 15 of that unit.
Measure applied(const Measure &m, double d, Op op)
{
    return Measure(applied(m.number(), d, op), m.unit());
}

ZTColor applied(const ZTColor &c, int n, Op op)
{
    switch (op) {
    case Op::Add:
        return c + n;
    case Op::Sub:
        return c - n;
    case Op::Mul:
        return c * n;
    }
    return c;
}

ZTColor applied(const ZTColor &c, double d, Op op)
{
    switch (op) {
    case Op::Add:
        return c + d;
    case Op::Sub:
        return c - d;
    case Op::Mul:
        return c * d;
    }
    return c;
}

bool equalsIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Operations need the raw payloads (a's colour cache among them).
struct ScriptValueOps
{
    // a is a followed value (no selector reference).
    static ScriptValue withInteger(const ScriptValue &a, qint64 n, Op op)
    {
        switch (a._kind) {
        case SV_INTEGER:
            return ScriptValue(wrapped(a._value.integer, n, op));
        case SV_REAL:
            return ScriptValue(applied(a._value.real, double(n), op));
        // The result is real even for whole numbers: "2" + 3 gives the real 5. A text that does
        // not parse counts as 0, so "abc" + 3 gives the real 3.
        case SV_STRING:
            return ScriptValue(applied(a._string.toDouble(), double(n), op));
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        case SV_MEASURE:
            return ScriptValue(applied(a._measure, double(low32(n)), op));
        case SV_COLOR:
            return ScriptValue(applied(a._color, low32(n), op));
        // An empty value or an element has no arithmetic and gives the empty value, so an empty
        // operand is not treated as 0 here.
        default:
            return ScriptValue();
        }
    }

    static ScriptValue withReal(const ScriptValue &a, double d, Op op)
    {
        switch (a._kind) {
        case SV_INTEGER:
            // The integer is widened first, so digits above 2^53 can be lost and the result stays
            // real even when it is whole.
            return ScriptValue(applied(double(a._value.integer), d, op));
        case SV_REAL:
            return ScriptValue(applied(a._value.real, d, op));
        case SV_STRING:
            return ScriptValue(applied(a._string.toDouble(), d, op));
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        case SV_MEASURE:
            return ScriptValue(applied(a._measure, d, op));
        case SV_COLOR:
            return ScriptValue(applied(a._color, d, op));
        default:
            return ScriptValue();
        }
    }

    static ScriptValue withValue(const ScriptValue &self, const ScriptValue &b, Op op)
    {
        // Two operands of the same plain number kind are settled before any reference is followed
        // or payload copied. The integer pair must stay in integers to wrap and keep all 64 bits.
        if (self._kind == SV_INTEGER && b._kind == SV_INTEGER)
            return ScriptValue(wrapped(self._value.integer, b._value.integer, op));
        if (self._kind == SV_REAL && b._kind == SV_REAL)
            return ScriptValue(applied(self._value.real, b._value.real, op));
        ScriptValue held;
        const ScriptValue &a = followedOperand(self, held);
        const ScriptValue &v = b.followed();
        // A measure on the left decides the result before the right kind is looked at, so its unit
        // wins even over another measure. The measure cases of withInteger and withReal therefore
        // serve only the operators that take a plain number.
        if (a._kind == SV_MEASURE)
            return ScriptValue(applied(a._measure, v.toDouble(), op));
        switch (v._kind) {
        case SV_INTEGER:
            return withInteger(a, v._value.integer, op);
        case SV_REAL:
            return withReal(a, v._value.real, op);
        // A text on the right always counts as a real, so the integer 2 plus "3" gives the real 5.
        case SV_STRING:
            return withReal(a, v._string.toDouble(), op);
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        // The left side is no measure here, so the right one supplies the unit. Operand order is
        // kept for subtraction: 30 minus 10 of a unit is 20 of that unit.
        case SV_MEASURE:
            return ScriptValue(
                Measure(applied(a.toDouble(), v._measure.number(), op), v._measure.unit()));
        case SV_COLOR:
            return ScriptValue(applied(a._color, v.toDouble(), op));
        default:
            return ScriptValue();
        }
    }

    static ScriptValue dividedByReal(const ScriptValue &a, double d)
    {
        // Catches -0.0 as well, so division by zero yields the empty value and not an infinity.
        if (d == 0)
            return ScriptValue();
        // Whole results are not turned into integers here, unlike in dividedByInteger: 6 / 2.0
        // stays the real 3.
        switch (a._kind) {
        case SV_INTEGER:
        case SV_REAL:
        case SV_STRING:
            return ScriptValue(a.toDouble() / d);
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        case SV_MEASURE:
            return ScriptValue(a._measure / d);
        case SV_COLOR:
            return dividedColor(a._color, ZTColor::divisorOf(d));
        default:
            return ScriptValue();
        }
    }

    static ScriptValue dividedByInteger(const ScriptValue &a, qint64 n)
    {
        if (n == 0)
            return ScriptValue();
        switch (a._kind) {
        case SV_INTEGER: {
            // Exact when n divides a: the double quotient loses digits above 2^53.
            const qint64 i = a._value.integer;
            // The smallest qint64 divided by -1 would be 2^63, which does not fit, and both / and
            // % are undefined for that pair. The test must come before the %. The pair then goes
            // through quotient, which leaves 2^63 as a real.
            const bool overflows = n == -1 && i == std::numeric_limits<qint64>::min();
            if (!overflows && i % n == 0)
                return ScriptValue(qint64(i / n));
            // Reached when n does not divide i, as in 7 / 2, which gives the real 3.5.
            return quotient(double(i) / double(n));
        }
        case SV_REAL:
        case SV_STRING:
            // A whole result turns into an integer even from a real or a text: "6" / 3 gives the
            // integer 2.
            return quotient(a.toDouble() / double(n));
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        case SV_MEASURE:
            return ScriptValue(a._measure / double(n));
        case SV_COLOR:
            // Only the low 32 bits divide a colour, so an n of 4294967296 passes the zero test
            // above yet becomes 0 here; dividedColor then gives the empty value.
            return dividedColor(a._color, quint32(quint64(n)));
        default:
            return ScriptValue();
        }
    }

    static ScriptValue dividedByValue(const ScriptValue &self, const ScriptValue &b)
    {
        ScriptValue held;
        const ScriptValue &a = followedOperand(self, held);
        const ScriptValue &v = b.followed();
        // The divisor is read as a number once, before the kinds are looked at, so whatever reads
        // as 0 gives the empty value, whichever kind the left side has.
        const double d = v.toDouble();
        if (d == 0)
            return ScriptValue();
        if (a._kind == SV_MEASURE)
            return ScriptValue(a._measure / d);
        switch (v._kind) {
        case SV_INTEGER:
            return dividedByInteger(a, v._value.integer);
        // A divisor held as a real or text keeps the quotient real, while an integer divisor may
        // give an integer: 6 / "3" is the real 2, 6 / 3 the integer 2.
        case SV_REAL:
        case SV_STRING:
            return dividedByReal(a, d);
        case SV_PROPERTY:
        case SV_FUNCTION:
            return ScriptValue(0);
        // The unit comes from the divisor: 100 divided by 4 of a unit is 25 of that unit.
        case SV_MEASURE:
            return ScriptValue(Measure(a.toDouble() / v._measure.number(), v._measure.unit()));
        case SV_COLOR:
            return dividedColor(a._color, ZTColor::divisorOf(d));
        default:
            return ScriptValue();
        }
    }

    // A whole quotient becomes an integer, unless it lies outside the 64-bit range.
    static ScriptValue quotient(double q)
    {
        // The upper bound is strict because 2^63 itself does not fit, while -2^63 does. The
        // remainder of an infinity or NaN is NaN, so both fail the first test and stay real.
        if (std::fmod(q, 1.0) == 0 && q >= -kTwoPow63 && q < kTwoPow63)
            return ScriptValue(qint64(q));
        return ScriptValue(q);
    }

    static ScriptValue dividedColor(const ZTColor &c, quint32 divisor)
    {
        if (divisor == 0)
            return ScriptValue();
        return ScriptValue(c / int(divisor));
    }

    // The left operand is copied when it is a reference, since reading the right one may move
    // the same selector on.
    static const ScriptValue &followedOperand(const ScriptValue &self, ScriptValue &held)
    {
        // The result refers either to self or to held, so the caller must declare held where it
        // outlives every use of the result.
        if (self._kind != SV_SELECTOR)
            return self;
        held = self.followed();
        return held;
    }

    static bool equals(const ScriptValue &self, const ScriptValue &b)
    {
        if (self._kind == SV_INTEGER && b._kind == SV_INTEGER)
            return self._value.integer == b._value.integer;
        if (self._kind == SV_REAL && b._kind == SV_REAL)
            return approxEqual(self._value.real, b._value.real, kTolerance);
        ScriptValue held;
        const ScriptValue &a = followedOperand(self, held);
        const ScriptValue &v = b.followed();
        // Integral values compare exactly: 2^53 and 2^53 + 1 are different here, though as doubles
        // they would be the same number.
        if (a.isIntegral() && v.isIntegral())
            return a.toLongLong() == v.toLongLong();
        if (a.isNumeric() && v.isNumeric())
            return approxEqual(a.toDouble(), v.toDouble(), kTolerance);
        // From here on at least one side is not numeric, and the right operand's kind alone picks
        // the test, so swapping the operands can pick another one.
        switch (v._kind) {
        case SV_PROPERTY:
        case SV_FUNCTION:
            // Ids compare only within the same kind. Against a left side of another kind, the
            // right side is equal only if its id is -1.
            return a._kind == v._kind ? a._value.id == v._value.id : v._value.id == -1;
        case SV_ELEMENT:
            // A null element on the right equals a left side that is no element.
            return a._kind == SV_ELEMENT ? a._value.element == v._value.element
                                         : v._value.element == nullptr;
        case SV_STRING:
            // An element matches a text by either its bare or its qualified name, whatever
            // shortName says. The null check must come first, since both names are read through
            // the pointer; a null element matches only an empty text.
            if (a._kind == SV_ELEMENT) {
                const PropertyBag *element = a._value.element;
                if (!element)
                    return v._string.isEmpty();
                return equalsIgnoringCase(v._string, element->name())
                       || equalsIgnoringCase(v._string, element->qualifiedName());
            }
            return equalsIgnoringCase(a.toString(), v._string);
        case SV_MEASURE:
            return a.toMeasure() == v._measure;
        case SV_COLOR:
            return a.toColor() == v._color;
        // An empty value, or a number facing something not numeric, equals nothing here, so
        // notEquals between two script values is then true.
        default:
            return false;
        }
    }

    // less: the strict order asked for; the mirror uses the same steps with > .
    static bool ordered(const ScriptValue &self, const ScriptValue &b, bool less)
    {
        if (self._kind == SV_INTEGER && b._kind == SV_INTEGER)
            return less ? self._value.integer < b._value.integer
                        : self._value.integer > b._value.integer;
        // Order uses no tolerance, so 1.0 is less than 1.0000001 although equals also holds for
        // the pair. A less-than result does not rule out equality.
        if (self._kind == SV_REAL && b._kind == SV_REAL)
            return less ? self._value.real < b._value.real : self._value.real > b._value.real;
        ScriptValue held;
        const ScriptValue &a = followedOperand(self, held);
        const ScriptValue &v = b.followed();
        if (a.isIntegral() && v.isIntegral()) {
            const qint64 x = a.toLongLong();
            const qint64 y = v.toLongLong();
            return less ? x < y : x > y;
        }
        if (a.isNumeric() && v.isNumeric()) {
            const double x = a.toDouble();
            const double y = v.toDouble();
            return less ? x < y : x > y;
        }
        switch (v._kind) {
        case SV_PROPERTY:
        case SV_FUNCTION: {
            // A left side of another kind ranks as id -1, which puts it before every id from 0 up.
            const int x = a._kind == v._kind ? a._value.id : -1;
            return less ? x < v._value.id : x > v._value.id;
        }
        case SV_STRING: {
            const int c = QString::compare(a.toString(), v._string, Qt::CaseInsensitive);
            return less ? c < 0 : c > 0;
        }
        case SV_COLOR: {
            // The comparison is unsigned, so a colour with its top bit set ranks above the others
            // and not below zero.
            const quint32 x = a.toColor().argb();
            const quint32 y = v._color.argb();
            return less ? x < y : x > y;
        }
        // The remaining kinds have no order: both < and > are false, and <= and >= then rest on
        // equals alone.
        default:
            return false;
        }
    }
};

bool approxEqual(double x, double y, double tolerance)
{
    // Needed for equal infinities, whose difference would be NaN, and for two zeros.
    if (x == y)
        return true;
    const double d = std::fabs(x - y);
    // A gap of 1 or more is never equal, however large the numbers: 1000000000 and 1000000001
    // differ, though their ratio of about 5e-10 is far below the tolerance.
    if (d >= 1)
        return false;
    // Against zero the ratio below would always be 1, so a fixed bound applies: 1e-13 equals 0,
    // 1e-11 does not.
    if (x == 0 || y == 0)
        return d < 1e-12;
    const double s = std::fabs(x) + std::fabs(y);
    if (s < DBL_MIN)
        return d < 1e-12;
    // The cap keeps the divisor finite if the sum overflows. A NaN on either side fails this
    // comparison too, so NaN equals nothing.
    return d / std::fmin(s, DBL_MAX) < tolerance;
}

bool ScriptValue::equals(const ScriptValue &b) const
{
    return ScriptValueOps::equals(*this, b);
}

bool ScriptValue::lessThan(const ScriptValue &b) const
{
    return ScriptValueOps::ordered(*this, b, true);
}

bool ScriptValue::greaterThan(const ScriptValue &b) const
{
    return ScriptValueOps::ordered(*this, b, false);
}

bool ScriptValue::equals(double d) const
{
    const ScriptValue &a = followed();
    return a.isNumeric() && approxEqual(a.toDouble(), d, kTolerance);
}

bool ScriptValue::notEquals(double d) const
{
    // Not the negation of equals(double): both require a numeric value, so for a text such as
    // "abc" both are false.
    const ScriptValue &a = followed();
    return a.isNumeric() && !approxEqual(a.toDouble(), d, kTolerance);
}

bool ScriptValue::notEquals(qint64 n) const
{
    const ScriptValue &a = followed();
    // Exact for integral values; only other numerics go through double and the tolerance.
    if (a.isIntegral())
        return a.toLongLong() != n;
    return a.isNumeric() && !approxEqual(a.toDouble(), double(n), kTolerance);
}

ScriptValue ScriptValue::operator+(const ScriptValue &b) const
{
    return ScriptValueOps::withValue(*this, b, Op::Add);
}

ScriptValue ScriptValue::operator-(const ScriptValue &b) const
{
    return ScriptValueOps::withValue(*this, b, Op::Sub);
}

ScriptValue ScriptValue::operator*(const ScriptValue &b) const
{
    return ScriptValueOps::withValue(*this, b, Op::Mul);
}

ScriptValue ScriptValue::operator/(const ScriptValue &b) const
{
    return ScriptValueOps::dividedByValue(*this, b);
}

ScriptValue ScriptValue::operator+(double d) const
{
    // No copy of the followed value is needed, because the right side is a plain number and
    // reading it cannot move a selector.
    return ScriptValueOps::withReal(followed(), d, Op::Add);
}

ScriptValue ScriptValue::operator-(double d) const
{
    return ScriptValueOps::withReal(followed(), d, Op::Sub);
}

ScriptValue ScriptValue::operator*(double d) const
{
    return ScriptValueOps::withReal(followed(), d, Op::Mul);
}

ScriptValue ScriptValue::operator/(double d) const
{
    return ScriptValueOps::dividedByReal(followed(), d);
}

ScriptValue ScriptValue::operator+(qint64 n) const
{
    return ScriptValueOps::withInteger(followed(), n, Op::Add);
}

ScriptValue ScriptValue::operator-(qint64 n) const
{
    return ScriptValueOps::withInteger(followed(), n, Op::Sub);
}

ScriptValue ScriptValue::operator*(qint64 n) const
{
    return ScriptValueOps::withInteger(followed(), n, Op::Mul);
}

ScriptValue ScriptValue::operator/(qint64 n) const
{
    // The parameter type chooses the rule: 6 / 3 gives the integer 2 here, while 6 / 3.0 goes
    // through dividedByReal and stays real.
    return ScriptValueOps::dividedByInteger(followed(), n);
}

} // namespace zentrel
