/*
 * Reads a number with an optional unit from text, writes it back, and hands it to the graphics
 * object for conversion to pixels or percent. Parsing stores its findings as it goes, so an answer
 * of false can still leave a usable number and unit behind.
 */
#include "values/Measure.h"

#include "graphics/GraphicsBase.h"
#include "values/ScriptValue.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

namespace zentrel {

namespace {

bool isNumberCharacter(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= '0' && u <= '9') || u == ',' || u == '-' || u == '.')
        return true;
    return u > 0x7F && c.category() == QChar::Number_DecimalDigit;
}

int effectiveUnit(int unit, int defaultUnit)
{
    return unit == UNIT_NONE ? defaultUnit : unit;
}

} // namespace

bool Measure::parse(const QString &text, int defaultUnit)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int end = 0;
    while (end < t.size() && isNumberCharacter(t.at(end)))
        ++end;
    if (end == 0)
        return false;
    bool ok = false;
    _number = t.leftRef(end).toDouble(&ok);
    if (!ok) {
        _number = 0.0;
        return false;
    }
    if (end == t.size()) {
        _unit = defaultUnit;
        return true;
    }
    if (t.at(end) == QLatin1Char('%')) {
        _unit = UNIT_PCT;
        return end + 1 == t.size();
    }
    // An unknown unit keeps the number: «12xy» leaves 12 with UNIT_NONE.
    _unit = findKeywordIndex(t.mid(end).trimmed(), measureUnitNames, kMeasureUnitCount);
    if (_unit == UNIT_NONE)
        return false;
    return !t.at(end).isSpace();
}

QString Measure::toString() const
{
    QString text = realToText(_number);
    if (_unit >= 0 && _unit < kMeasureUnitCount)
        text += QLatin1String(measureUnitNames[_unit]);
    return text;
}

int Measure::toInt() const
{
    // Keeps the low 32 bits, so 4294967297.0 wraps to 1 instead of being an undefined cast.
    return int(quint32(quint64(truncateToInt64(_number))));
}

Measure Measure::toPixels(int axis, int monitor, int defaultUnit) const
{
    return GraphicsBase::instance()->measureToCanvasPixels(
        _number, axis, effectiveUnit(_unit, defaultUnit), monitor);
}

Measure Measure::toPercent(int axis, int monitor, int defaultUnit) const
{
    return GraphicsBase::instance()->toPercentMeasure(
        ScriptValue(_number), axis, effectiveUnit(_unit, defaultUnit), monitor);
}

} // namespace zentrel
