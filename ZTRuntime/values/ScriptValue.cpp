/*
 * Implements a value whose kind tells which member holds its content: the payload union, the
 * string, the measure or the colour. Assignments clear the old content before they set the new
 * kind, and copy the source first where it could belong to the value being cleared. Conversions to
 * text, numbers, truth values and measures first follow selectors to the value they pick, then
 * branch on its kind, with a neutral result for kinds that have no such reading. The null test,
 * the colour conversion and the accessors for elements, selectors and ids look at this value's own
 * kind.
 */
#include "values/ScriptValue.h"

#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "values/Selector.h"
#include "values/TextHelpers.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace zentrel {

namespace {

// A list that refers to itself, or two that refer to each other, must not hang the run.
constexpr int kMaxSelectorSteps = 32;

} // namespace

// Casting a double outside the 64-bit range is undefined in C++, so such values are clamped first:
// 1e300 gives the largest integer and NaN gives 0. The lower test is strict because -2^63 itself
// still fits.
qint64 truncateToInt64(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= kTwoPow63)
        return std::numeric_limits<qint64>::max();
    if (x < -kTwoPow63)
        return std::numeric_limits<qint64>::min();
    return qint64(x);
}

// Halves go towards positive infinity: 2.5 gives 3, -2.5 gives -2 and -2.6 gives -3. The step by
// one cannot overflow, because doubles from 2^52 upward have no fraction.
qint64 roundHalfUp(double x)
{
    const qint64 t = truncateToInt64(x);
    if (std::isnan(x) || x >= kTwoPow63 || x < -kTwoPow63)
        return t;
    // x - t is exact here, so the half is judged on the real number, not on a rounded t ± 0.5
    // (which misrounds from 2^52 upward).
    const double fraction = x - double(t);
    if (x >= 0)
        return fraction >= 0.5 ? t + 1 : t;
    return fraction < -0.5 ? t - 1 : t;
}

QString realToText(double x)
{
    QString text = QString::number(x, 'f', 19);
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return text; // inf, nan
    int end = text.size();
    // Strips the padding of the 19 decimals, so 0.5 stays «0.5»; when nothing but zeros follows
    // the point, the point goes too and 2.0 becomes «2».
    while (end > dot + 1 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    if (end == dot + 1)
        end = dot;
    text.truncate(end);
    if (end == dot) {
        // Reached by negative zero and by negative numbers too small for 19 decimals, such as
        // -1e-30.
        if (text == QLatin1String("-0"))
            return QStringLiteral("0");
        return text;
    }
    // The text follows the default locale, so 0.5 reads «0,5» where the comma is the decimal
    // separator.
    const QChar separator = QLocale().decimalPoint();
    if (separator != QLatin1Char('.'))
        text[dot] = separator;
    return text;
}

// --- construction and assignment ---

ScriptValue &ScriptValue::assignText(const ScriptValue &other)
{
    // Taken first: other may live inside a value that this assignment releases.
    ScriptValue source(other);
    return moveText(std::move(source));
}

// Needs a source separate from this value, because clear runs before takePayload reads it;
// assignText ensures that with its own copy.
ScriptValue &ScriptValue::moveText(ScriptValue &&other) noexcept
{
    QString text = std::move(other._string); // empty unless other is a string
    clear();
    takePayload(other);
    if (_kind == SV_STRING)
        _string = std::move(text);
    return *this;
}

ScriptValue &ScriptValue::operator=(std::nullptr_t)
{
    clear();
    return *this;
}

ScriptValue &ScriptValue::operator=(Selector *selector)
{
    clear();
    _kind = SV_SELECTOR;
    _value.selector = selector;
    return *this;
}

ScriptValue &ScriptValue::operator=(ZTPROPERTY id)
{
    clear();
    _kind = SV_PROPERTY;
    _value.id = int(id);
    return *this;
}

ScriptValue &ScriptValue::operator=(ZTFUNCTION id)
{
    clear();
    _kind = SV_FUNCTION;
    _value.id = int(id);
    return *this;
}

// A null pointer still makes the kind SV_ELEMENT: isNull answers false, while toBool answers false
// and toString gives an empty text.
ScriptValue &ScriptValue::operator=(PropertyBag *element)
{
    clear();
    _kind = SV_ELEMENT;
    _value.element = element;
    return *this;
}

ScriptValue &ScriptValue::operator=(const QString &text)
{
    QString source = text; // text may be this value's own string
    clear();
    _kind = SV_STRING;
    _string = std::move(source);
    return *this;
}

ScriptValue &ScriptValue::operator=(const char *utf8)
{
    return *this = QString::fromUtf8(utf8);
}

ScriptValue &ScriptValue::operator=(const Measure &measure)
{
    // The argument may refer to this value's own measure, so it is copied before clear.
    const Measure source = measure;
    clear();
    _kind = SV_MEASURE;
    _measure = source;
    return *this;
}

ScriptValue &ScriptValue::operator=(const ZTColor &color)
{
    // toColor hands out a reference to _color, so a value can be assigned its own colour.
    const ZTColor source = color;
    clear();
    _kind = SV_COLOR;
    _color = source;
    return *this;
}

// --- predicates and accessors ---

const ScriptValue &ScriptValue::followed() const
{
    const ScriptValue *value = this;
    // Allows 32 selections in a row; if the result is then still a selector, the chain counts as
    // empty, as does a null selector or one that picks nothing. The caller gets a reference to the
    // picked value, not a copy.
    for (int step = 0; value->_kind == SV_SELECTOR; ++step) {
        if (step == kMaxSelectorSteps || !value->_value.selector)
            return emptyScriptValue();
        value = value->_value.selector->select(false);
        if (!value)
            return emptyScriptValue();
    }
    return *value;
}

// Selectors are not followed, so one that picks an empty value is not null itself. A colour marked
// invalid counts as null although it has a kind.
bool ScriptValue::isNull() const
{
    return _kind == SV_EMPTY || (_kind == SV_COLOR && _color.isInvalid());
}

// Goes by kind and not by amount: a real 2.0 is not integral, while a colour is, through its
// packed number.
bool ScriptValue::isIntegral() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
    case SV_COLOR:
        return true;
    case SV_STRING:
        return isIntegerText(v._string);
    default:
        return false;
    }
}

bool ScriptValue::isNumeric() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
    case SV_REAL:
    case SV_MEASURE:
    case SV_COLOR:
        return true;
    case SV_STRING:
        // «nan» and «NaN» would never equal each other as numbers; as texts they do.
        return isNumericText(v._string) && !std::isnan(v._string.toDouble());
    default:
        return false;
    }
}

PropertyBag *ScriptValue::toElement() const
{
    return _kind == SV_ELEMENT ? _value.element : nullptr;
}

Selector *ScriptValue::toSelector() const
{
    return _kind == SV_SELECTOR ? _value.selector : nullptr;
}

int ScriptValue::propertyId() const
{
    // The id -1 stands for no property, and toBool reads a property or function with that id as
    // false.
    return _kind == SV_PROPERTY ? _value.id : -1;
}

int ScriptValue::functionId() const
{
    return _kind == SV_FUNCTION ? _value.id : -1;
}

// --- conversions ---

QString ScriptValue::toString() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        return QString::number(v._value.integer);
    case SV_REAL:
        return realToText(v._value.real);
    case SV_PROPERTY:
        return propertyKeyword(v._value.id);
    case SV_FUNCTION:
        return functionKeyword(v._value.id);
    case SV_ELEMENT:
        if (!v._value.element)
            return QString();
        return v._shortName ? v._value.element->name() : v._value.element->qualifiedName();
    case SV_STRING:
        return v._string;
    case SV_MEASURE:
        return v._measure.toString();
    case SV_COLOR:
        return v._color.toString();
    default:
        return QString();
    }
}

qint64 ScriptValue::toLongLong() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        return v._value.integer;
    case SV_REAL:
        return roundHalfUp(v._value.real);
    case SV_PROPERTY:
    case SV_FUNCTION:
        return v._value.id;
    case SV_STRING:
        // The whole text must be a decimal integer: «2.5» and «12px» give 0, whereas a real or a
        // measure of 2.5 gives 3.
        return v._string.toLongLong(nullptr, 10);
    case SV_MEASURE:
        return roundHalfUp(v._measure.number());
    case SV_COLOR:
        return qint64(v._color.argb());
    default:
        return 0;
    }
}

int ScriptValue::toInt() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        // Keeps the low 32 bits instead of clamping: 4294967297 gives 1.
        return int(quint32(quint64(v._value.integer)));
    case SV_REAL:
        return int(quint32(quint64(roundHalfUp(v._value.real))));
    case SV_PROPERTY:
    case SV_FUNCTION:
        return v._value.id;
    case SV_STRING:
        // Through the unsigned reading: «-5» gives 0 and «4294967295» gives -1.
        return int(v._string.toUInt(nullptr, 10));
    case SV_MEASURE:
        return int(quint32(quint64(roundHalfUp(v._measure.number()))));
    case SV_COLOR:
        return int(v._color.argb());
    default:
        return 0;
    }
}

double ScriptValue::toDouble() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        return double(v._value.integer);
    case SV_REAL:
        return v._value.real;
    case SV_PROPERTY:
    case SV_FUNCTION:
        return v._value.id;
    case SV_STRING:
        return v._string.toDouble(nullptr);
    case SV_MEASURE:
        return v._measure.number();
    case SV_COLOR:
        return double(v._color.argb());
    default:
        return 0.0;
    }
}

bool ScriptValue::toBool() const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        return v._value.integer != 0;
    case SV_REAL:
        // Real numbers this close to zero count as false, so 1e-13 is false here, while a measure
        // of 1e-13 is true because its number is compared exactly.
        return !(std::fabs(v._value.real) <= 1e-12); // NaN counts as true
    case SV_PROPERTY:
    case SV_FUNCTION:
        return v._value.id != -1;
    case SV_ELEMENT:
        return v._value.element != nullptr;
    case SV_STRING:
        // The content does not matter: «0» and «false» are true.
        return !v._string.isEmpty();
    case SV_MEASURE:
        return v._measure.number() != 0.0; // NaN counts as true
    case SV_COLOR:
        return v._color.isValid();
    default:
        return false;
    }
}

Measure ScriptValue::toMeasureWithUnit(int defaultUnit) const
{
    const ScriptValue &v = followed();
    switch (v._kind) {
    case SV_INTEGER:
        return Measure(int(quint32(quint64(v._value.integer))), defaultUnit);
    case SV_REAL:
        return Measure(v._value.real, defaultUnit);
    case SV_STRING: {
        Measure measure;
        // A failed parse warns but still returns what was recognised: «12 px» gives 12 px, and
        // «abc» gives 0 without a unit.
        if (!measure.parse(v._string, defaultUnit))
            raiseWarning(ErrExpressionSyntax, v._string);
        return measure;
    }
    case SV_COLOR:
        return Measure(int(v._color.argb()), defaultUnit);
    case SV_MEASURE:
        return v._measure;
    default:
        return Measure();
    }
}

// Although const, this stores the converted colour in _color and returns a reference to it, so a
// later conversion or assignment changes what the caller holds. Text that is not a colour leaves
// _color as it was, and other kinds return it unchanged; the kind itself stays the same.
const ZTColor &ScriptValue::toColor() const
{
    if (_kind == SV_INTEGER) {
        _color.setArgb(quint32(quint64(_value.integer)));
    } else if (_kind == SV_STRING) {
        ZTColor parsed;
        if (ZTColor::parse(_string, parsed))
            _color = parsed;
    }
    return _color;
}

// The default unit matters only for a measure that comes out with UNIT_NONE; 2 cm stays in
// centimetres.
Measure ScriptValue::toPixels(int axis, int monitor, int defaultUnit) const
{
    return toMeasure().toPixels(axis, monitor, defaultUnit);
}

Measure ScriptValue::toPercent(int axis, int monitor, int defaultUnit) const
{
    return toMeasure().toPercent(axis, monitor, defaultUnit);
}

} // namespace zentrel
