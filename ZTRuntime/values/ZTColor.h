// The engine's colour: 32-bit ARGB plus an "unset" flag. A valid colour with ARGB 0 is
// «transparent», which is not the same as no colour at all.
#pragma once

#include <QString>
#include <QtGlobal>

class QColor;

namespace zentrel {

class ScriptValue;

constexpr int kColorNameCount = 148;
// The colour names, alphabetical (so findKeywordIndex can search them), and their ARGB values.
extern const char *const colorNames[kColorNameCount];
extern const quint32 colorValues[kColorNameCount];

class ZTColor
{
public:
    constexpr ZTColor() = default;
    constexpr explicit ZTColor(quint32 argb) : _argb(argb), _invalid(false) {}
    // Each part modulo 256.
    ZTColor(int red, int green, int blue, int alpha);

    void set(int red, int green, int blue, int alpha);
    void setArgb(quint32 argb)
    {
        _argb = argb;
        _invalid = false;
    }
    // n is 0 to 147; any other index gives the invalid colour.
    static ZTColor fromNameIndex(int n);
    void setFromNameIndex(int n);

    // A name, «#rgb», «#rgba», «#rrggbb» or «#rrggbbaa», optionally in one pair of double quotes.
    // On failure out is not changed.
    static bool parse(const QString &text, ZTColor &out);
    bool setFromText(const QString &text) { return parse(text, *this); }
    bool setFromValue(const ScriptValue &value);
    // Takes a numeric value of 0 to 255 as the alpha; anything else is refused.
    bool setAlpha(const ScriptValue &value);

    constexpr int red() const { return int((_argb >> 16) & 0xFF); }
    constexpr int green() const { return int((_argb >> 8) & 0xFF); }
    constexpr int blue() const { return int(_argb & 0xFF); }
    constexpr int alpha() const { return int(_argb >> 24); }
    constexpr quint32 argb() const { return _argb; }
    constexpr bool isValid() const { return !_invalid; }
    constexpr bool isInvalid() const { return _invalid; }
    constexpr bool isTransparent() const { return alpha() == 0; }
    bool redToValue(ScriptValue &out) const;
    bool greenToValue(ScriptValue &out) const;
    bool blueToValue(ScriptValue &out) const;

    // The same colour with 16-bit channels (each 8-bit channel × 257); validity is not carried.
    QColor toQColor() const;

    // «#rrggbb», or «#rrggbbaa» when alpha is not 255; empty when invalid. Never a name.
    QString toString() const;

    constexpr bool operator==(const ZTColor &o) const
    {
        return _argb == o._argb && _invalid == o._invalid;
    }
    constexpr bool operator!=(const ZTColor &o) const { return !(*this == o); }
    // Validity is ignored.
    constexpr bool operator<(const ZTColor &o) const { return _argb < o._argb; }
    constexpr bool operator>(const ZTColor &o) const { return _argb > o._argb; }

    // Integer arithmetic on the RGB number, not masked: a carry or borrow runs into the alpha
    // bits, and the colour's own alpha bits are ORed back in. A double is truncated toward zero
    // and its low 32 bits used.
    ZTColor operator+(int n) const;
    ZTColor operator+(double d) const;
    ZTColor operator-(int n) const;
    ZTColor operator-(double d) const;
    ZTColor operator*(int n) const;
    ZTColor operator*(double d) const;
    // Unsigned division; a divisor that becomes 0 leaves the colour unchanged (no trap).
    ZTColor operator/(int n) const;
    ZTColor operator/(double d) const;
    // The unsigned 32-bit divisor that operator/(double) uses.
    static quint32 divisorOf(double d);

private:
    quint32 _argb = 0;
    bool _invalid = true;
};

} // namespace zentrel
