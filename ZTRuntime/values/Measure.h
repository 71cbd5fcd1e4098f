// A number with a unit: every size, position, distance and font height a script writes
// («12px», «50%», «2.5cm», a plain «40»). The display turns it into pixels when it is used.
#pragma once

#include <QString>

namespace zentrel {

// Unit codes; the names are the engine's unit table, in code order.
enum MeasureUnit : int {
    UNIT_NONE = -1,
    UNIT_CM = 0,
    UNIT_IN = 1,
    UNIT_MM = 2,
    UNIT_PCT = 3,
    UNIT_PT = 4,
    UNIT_PX = 5,
};

class Measure
{
public:
    constexpr Measure() = default;
    constexpr Measure(double number, int unit) : _number(number), _unit(unit) {}
    constexpr Measure(int number, int unit) : _number(number), _unit(unit) {}

    constexpr double number() const { return _number; }
    constexpr int unit() const { return _unit; }
    void setNumber(double number) { _number = number; }
    void setUnit(int unit) { _unit = unit; }

    // Sets the number and unit as far as the text allows; true only for a complete, well-formed
    // measure («12 px» sets 12 px but answers false).
    bool parse(const QString &text, int defaultUnit);
    QString toString() const;
    // Truncated toward zero; the unit is ignored.
    int toInt() const;

    Measure operator+(double d) const { return Measure(_number + d, _unit); }
    Measure operator+(int n) const { return Measure(_number + n, _unit); }
    Measure operator-(double d) const { return Measure(_number - d, _unit); }
    Measure operator-(int n) const { return Measure(_number - n, _unit); }
    Measure operator*(double d) const { return Measure(_number * d, _unit); }
    Measure operator*(int n) const { return Measure(_number * n, _unit); }
    // IEEE division: ÷ 0 gives an infinity or NaN.
    Measure operator/(double d) const { return Measure(_number / d, _unit); }

    // Exact: no tolerance, and the unit must match.
    bool operator==(const Measure &other) const
    {
        return _number == other._number && _unit == other._unit;
    }
    bool operator!=(const Measure &other) const { return !(*this == other); }
    bool operator<(double d) const { return _number < d; }

    // Axis 0 horizontal, 1 vertical; a measure without unit takes the default unit.
    Measure toPixels(int axis, int monitor, int defaultUnit) const;
    Measure toPercent(int axis, int monitor, int defaultUnit) const;

private:
    double _number = 0.0;
    int _unit = UNIT_NONE;
};

} // namespace zentrel
