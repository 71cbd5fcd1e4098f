// The one value type of the script language: a tagged value that every property, argument,
// constant and variable holds. Every value reads as text, integer, real, truth value, measure
// and colour; conversions never fail loudly. Comparisons and arithmetic are in ScriptValueOps.cpp.
#pragma once

#include "values/Measure.h"
#include "values/ZTColor.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <utility>

namespace zentrel {

// The first double past the 64-bit integers.
constexpr double kTwoPow63 = 9223372036854775808.0;

enum ZTPROPERTY : int;
enum ZTFUNCTION : int;
class PropertyBag;
class Selector;

enum ScriptValueKind : int {
    SV_EMPTY = 0,
    SV_INTEGER = 1,
    SV_REAL = 2,
    SV_SELECTOR = 3, // a list, counter or item counter standing for its current selection
    SV_PROPERTY = 4,
    SV_FUNCTION = 5,
    SV_ELEMENT = 6,
    SV_STRING = 7,
    SV_MEASURE = 8,
    SV_COLOR = 9,
};

// Reals to integers. NaN gives 0 and a number outside the 64-bit range the nearest end, since a
// plain cast of such a number is undefined.
qint64 truncateToInt64(double x);
// Halves go toward plus infinity: 2.5 → 3, -2.5 → -2, -2.6 → -3.
qint64 roundHalfUp(double x);
// The text of a real: the exact expansion to 19 places with the default locale's decimal
// separator, trailing zeros and separator removed (0.1 → «0.1000000000000000056», 100 → «100»).
QString realToText(double x);
// The tolerance test of doubles used by every numeric equality.
bool approxEqual(double x, double y, double tolerance);

class ScriptValue
{
public:
    ScriptValue() = default;
    ScriptValue(std::nullptr_t) {}
    ScriptValue(int n) : _kind(SV_INTEGER) { _value.integer = n; }
    ScriptValue(qint64 n) : _kind(SV_INTEGER) { _value.integer = n; }
    ScriptValue(double d) : _kind(SV_REAL) { _value.real = d; }
    ScriptValue(Selector *selector) : _kind(SV_SELECTOR) { _value.selector = selector; }
    ScriptValue(ZTPROPERTY id) : _kind(SV_PROPERTY) { _value.id = int(id); }
    ScriptValue(ZTFUNCTION id) : _kind(SV_FUNCTION) { _value.id = int(id); }
    ScriptValue(PropertyBag *element) : _kind(SV_ELEMENT) { _value.element = element; }
    ScriptValue(const QString &text) : _string(text), _kind(SV_STRING) {}
    ScriptValue(const char *utf8) : _string(QString::fromUtf8(utf8)), _kind(SV_STRING) {}
    ScriptValue(const Measure &measure) : _measure(measure), _kind(SV_MEASURE) {}
    ScriptValue(const ZTColor &color) : _kind(SV_COLOR), _color(color) {}
    // Copies are inline: values are copied per operand and per evaluation, and only a text
    // needs more than a few stores.
    ScriptValue(const ScriptValue &other) { takePayload(other); }
    ScriptValue(ScriptValue &&other) noexcept
    {
        takePayload(other);
        if (_kind == SV_STRING)
            _string = std::move(other._string);
    }
    ~ScriptValue() = default;

    // Each assignment resets every field, then sets the new kind and payload.
    ScriptValue &operator=(const ScriptValue &other)
    {
        if (this == &other)
            return *this;
        if (!_string.isNull() || !other._string.isNull())
            return assignText(other);
        resetPlain();
        takePayload(other);
        return *this;
    }
    ScriptValue &operator=(ScriptValue &&other) noexcept
    {
        if (this == &other)
            return *this;
        if (!_string.isNull() || !other._string.isNull())
            return moveText(std::move(other));
        resetPlain();
        takePayload(other);
        return *this;
    }
    ScriptValue &operator=(std::nullptr_t);
    ScriptValue &operator=(int n) { return *this = qint64(n); }
    ScriptValue &operator=(uint n) { return *this = qint64(n); }
    ScriptValue &operator=(qint64 n)
    {
        clear();
        _kind = SV_INTEGER;
        _value.integer = n;
        return *this;
    }
    ScriptValue &operator=(bool b) { return *this = qint64(b ? 1 : 0); }
    ScriptValue &operator=(double d)
    {
        clear();
        _kind = SV_REAL;
        _value.real = d;
        return *this;
    }
    ScriptValue &operator=(Selector *selector);
    ScriptValue &operator=(ZTPROPERTY id);
    ScriptValue &operator=(ZTFUNCTION id);
    ScriptValue &operator=(PropertyBag *element);
    ScriptValue &operator=(const QString &text);
    ScriptValue &operator=(const char *utf8);
    ScriptValue &operator=(const Measure &measure);
    ScriptValue &operator=(const ZTColor &color);
    void clear()
    {
        if (!_string.isNull())
            _string = QString();
        resetPlain();
    }

    // Set: an element reference reads as the element's bare name; clear: its qualified name.
    bool shortName() const { return _shortName; }
    void setShortName(bool on) { _shortName = on; }

    ScriptValueKind kind() const { return _kind; }
    bool isNull() const;
    bool isEmpty() const { return _kind == SV_EMPTY; }
    // These two look at the value itself; a selector reference is not a string.
    bool isString() const { return _kind == SV_STRING; }
    bool isSelector() const { return _kind == SV_SELECTOR; }
    // The payload of an integer value (kind SV_INTEGER), read without conversion.
    qint64 integerPayload() const { return _value.integer; }
    bool isIntegral() const;
    bool isNumeric() const;
    // Neither follows selector references.
    PropertyBag *toElement() const;
    Selector *toSelector() const;
    int propertyId() const;
    int functionId() const;

    // The value a selector reference stands for, followed until no reference is left; the
    // value itself for other kinds. A chain that does not end, or a selector that gives
    // nothing, gives the empty value.
    const ScriptValue &followed() const;

    QString toString() const;
    operator QString() const { return toString(); }
    qint64 toLongLong() const;
    qint64 toInteger() const { return toLongLong(); }
    int toInt() const;
    double toDouble() const;
    bool toBool() const;
    Measure toMeasure() const { return toMeasureWithUnit(UNIT_NONE); }
    // A string that is no measure posts warning 97 and gives what the parse recognised.
    Measure toMeasureWithUnit(int defaultUnit) const;
    // Fills and returns the colour cache of integers and strings; does not follow references.
    const ZTColor &toColor() const;
    Measure toPixels(int axis, int monitor, int defaultUnit) const;
    Measure toPercent(int axis, int monitor, int defaultUnit) const;
    // The scan code a response value names (ZTKey.cpp).
    int toScanCode() const;
    // The key character and press (true) or release (false) of a key text (ZTKey.cpp).
    bool toKeyChar(QChar &character, bool &press) const;

    bool equals(const ScriptValue &b) const;
    bool notEquals(const ScriptValue &b) const { return !equals(b); }
    bool lessThan(const ScriptValue &b) const;
    bool greaterThan(const ScriptValue &b) const;
    bool lessThanOrEqual(const ScriptValue &b) const { return lessThan(b) || equals(b); }
    bool greaterThanOrEqual(const ScriptValue &b) const { return greaterThan(b) || equals(b); }
    // A value that is not numeric is neither equal nor unequal to a number.
    bool equals(double d) const;
    bool notEquals(double d) const;
    bool notEquals(qint64 n) const;
    bool equalsBool(bool t) const { return toBool() == t; }

    ScriptValue operator+(const ScriptValue &b) const;
    ScriptValue operator-(const ScriptValue &b) const;
    ScriptValue operator*(const ScriptValue &b) const;
    ScriptValue operator/(const ScriptValue &b) const;
    ScriptValue operator+(double d) const;
    ScriptValue operator-(double d) const;
    ScriptValue operator*(double d) const;
    ScriptValue operator/(double d) const;
    ScriptValue operator+(qint64 n) const;
    ScriptValue operator-(qint64 n) const;
    ScriptValue operator*(qint64 n) const;
    ScriptValue operator/(qint64 n) const;
    ScriptValue operator+(int n) const { return *this + qint64(n); }
    ScriptValue operator-(int n) const { return *this - qint64(n); }
    ScriptValue operator*(int n) const { return *this * qint64(n); }
    ScriptValue operator/(int n) const { return *this / qint64(n); }

private:
    friend struct ScriptValueOps;

    union Payload {
        qint64 integer;
        double real;
        Selector *selector;
        PropertyBag *element;
        qint32 id;
    };

    // Every field but the text back to the empty value's.
    void resetPlain()
    {
        _measure = Measure();
        _kind = SV_EMPTY;
        _color = ZTColor();
        _value.integer = 0;
        _shortName = false;
    }
    void takePayload(const ScriptValue &other)
    {
        _kind = other._kind;
        _shortName = other._shortName;
        switch (_kind) {
        case SV_INTEGER:
        case SV_REAL:
        case SV_SELECTOR:
        case SV_ELEMENT:
            _value = other._value;
            break;
        case SV_PROPERTY:
        case SV_FUNCTION:
            _value.id = other._value.id;
            break;
        case SV_STRING:
            _string = other._string;
            break;
        case SV_MEASURE:
            _measure = other._measure;
            break;
        case SV_COLOR:
            _color = other._color;
            break;
        case SV_EMPTY:
            break;
        }
    }
    // The assignments where either side holds a text.
    ScriptValue &assignText(const ScriptValue &other);
    ScriptValue &moveText(ScriptValue &&other) noexcept;

    bool _shortName = false;
    QString _string;
    Measure _measure;
    ScriptValueKind _kind = SV_EMPTY;
    // The colour of a colour value; for integers and strings also toColor's cache.
    mutable ZTColor _color;
    Payload _value = {0};
};

} // namespace zentrel
