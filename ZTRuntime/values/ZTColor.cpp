/*
 * Converts colours between names, hex text, script values and QColor, and does arithmetic on them.
 * A colour is one 32-bit number with alpha in the top byte, then red, green and blue, beside a
 * flag that marks it invalid. Text enters through parse, which handles hex digits itself and sends
 * anything else to the name table. The arithmetic operators treat the lower 24 bits as a single
 * number, and their double forms reduce the operand to 32 bits and pass it to the int forms.
 */
#include "values/ZTColor.h"

#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include <QColor>

namespace zentrel {

// The position of a name is its index in colorValues, so both arrays must change together. Index
// 2, "aqua", pairs with 0xFF00FFFF, the same value that "cyan" has.
const char *const colorNames[kColorNameCount] = {
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black",
    "blanchedalmond", "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse",
    "chocolate", "coral", "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue",
    "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkgrey", "darkkhaki",
    "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
    "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise",
    "darkviolet", "deeppink", "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick",
    "floralwhite", "forestgreen", "fuchsia", "gainsboro", "ghostwhite", "gold", "goldenrod",
    "gray", "green", "greenyellow", "grey", "honeydew", "hotpink", "indianred", "indigo",
    "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
    "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey",
    "lightpink", "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray",
    "lightslategrey", "lightsteelblue", "lightyellow", "lime", "limegreen", "linen", "magenta",
    "maroon", "mediumaquamarine", "mediumblue", "mediumorchid", "mediumpurple",
    "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
    "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite",
    "navy", "oldlace", "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod",
    "palegreen", "paleturquoise", "palevioletred", "papayawhip", "peachpuff", "peru", "pink",
    "plum", "powderblue", "purple", "red", "rosybrown", "royalblue", "saddlebrown", "salmon",
    "sandybrown", "seagreen", "seashell", "sienna", "silver", "skyblue", "slateblue",
    "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal", "thistle",
    "tomato", "transparent", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow",
    "yellowgreen",
};

// The sRGB values of the SVG 1.1 colour keywords, opaque; "transparent" is ARGB 0.
const quint32 colorValues[kColorNameCount] = {
    0xFFF0F8FF, 0xFFFAEBD7, 0xFF00FFFF, 0xFF7FFFD4, 0xFFF0FFFF, 0xFFF5F5DC, 0xFFFFE4C4,
    0xFF000000, 0xFFFFEBCD, 0xFF0000FF, 0xFF8A2BE2, 0xFFA52A2A, 0xFFDEB887, 0xFF5F9EA0,
    0xFF7FFF00, 0xFFD2691E, 0xFFFF7F50, 0xFF6495ED, 0xFFFFF8DC, 0xFFDC143C, 0xFF00FFFF,
    0xFF00008B, 0xFF008B8B, 0xFFB8860B, 0xFFA9A9A9, 0xFF006400, 0xFFA9A9A9, 0xFFBDB76B,
    0xFF8B008B, 0xFF556B2F, 0xFFFF8C00, 0xFF9932CC, 0xFF8B0000, 0xFFE9967A, 0xFF8FBC8F,
    0xFF483D8B, 0xFF2F4F4F, 0xFF2F4F4F, 0xFF00CED1, 0xFF9400D3, 0xFFFF1493, 0xFF00BFFF,
    0xFF696969, 0xFF696969, 0xFF1E90FF, 0xFFB22222, 0xFFFFFAF0, 0xFF228B22, 0xFFFF00FF,
    0xFFDCDCDC, 0xFFF8F8FF, 0xFFFFD700, 0xFFDAA520, 0xFF808080, 0xFF008000, 0xFFADFF2F,
    0xFF808080, 0xFFF0FFF0, 0xFFFF69B4, 0xFFCD5C5C, 0xFF4B0082, 0xFFFFFFF0, 0xFFF0E68C,
    0xFFE6E6FA, 0xFFFFF0F5, 0xFF7CFC00, 0xFFFFFACD, 0xFFADD8E6, 0xFFF08080, 0xFFE0FFFF,
    0xFFFAFAD2, 0xFFD3D3D3, 0xFF90EE90, 0xFFD3D3D3, 0xFFFFB6C1, 0xFFFFA07A, 0xFF20B2AA,
    0xFF87CEFA, 0xFF778899, 0xFF778899, 0xFFB0C4DE, 0xFFFFFFE0, 0xFF00FF00, 0xFF32CD32,
    0xFFFAF0E6, 0xFFFF00FF, 0xFF800000, 0xFF66CDAA, 0xFF0000CD, 0xFFBA55D3, 0xFF9370DB,
    0xFF3CB371, 0xFF7B68EE, 0xFF00FA9A, 0xFF48D1CC, 0xFFC71585, 0xFF191970, 0xFFF5FFFA,
    0xFFFFE4E1, 0xFFFFE4B5, 0xFFFFDEAD, 0xFF000080, 0xFFFDF5E6, 0xFF808000, 0xFF6B8E23,
    0xFFFFA500, 0xFFFF4500, 0xFFDA70D6, 0xFFEEE8AA, 0xFF98FB98, 0xFFAFEEEE, 0xFFDB7093,
    0xFFFFEFD5, 0xFFFFDAB9, 0xFFCD853F, 0xFFFFC0CB, 0xFFDDA0DD, 0xFFB0E0E6, 0xFF800080,
    0xFFFF0000, 0xFFBC8F8F, 0xFF4169E1, 0xFF8B4513, 0xFFFA8072, 0xFFF4A460, 0xFF2E8B57,
    0xFFFFF5EE, 0xFFA0522D, 0xFFC0C0C0, 0xFF87CEEB, 0xFF6A5ACD, 0xFF708090, 0xFF708090,
    0xFFFFFAFA, 0xFF00FF7F, 0xFF4682B4, 0xFFD2B48C, 0xFF008080, 0xFFD8BFD8, 0xFFFF6347,
    0x00000000, 0xFF40E0D0, 0xFFEE82EE, 0xFFF5DEB3, 0xFFFFFFFF, 0xFFF5F5F5, 0xFFFFFF00,
    0xFF9ACD32,
};

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which parse takes as failure.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The low 32 bits of a double truncated toward zero.
quint32 low32(double d)
{
    // The step through quint64 makes negative numbers wrap: -1.0 becomes 0xFFFFFFFF.
    return quint32(quint64(truncateToInt64(d)));
}

constexpr quint32 kAlphaBits = 0xFF000000u;
constexpr quint32 kRgbBits = 0x00FFFFFFu;

} // namespace

ZTColor::ZTColor(int red, int green, int blue, int alpha)
{
    set(red, green, blue, alpha);
}

// Components are masked, not clamped: 256 becomes 0 and -1 becomes 255. Callers that need a range
// check must do it first, as setAlpha does.
void ZTColor::set(int red, int green, int blue, int alpha)
{
    _argb = (quint32(alpha & 0xFF) << 24) | (quint32(red & 0xFF) << 16)
            | (quint32(green & 0xFF) << 8) | quint32(blue & 0xFF);
    _invalid = false;
}

ZTColor ZTColor::fromNameIndex(int n)
{
    // The bounds check covers the -1 of a failed lookup as well as indexes past the table.
    if (n < 0 || n >= kColorNameCount)
        return ZTColor();
    return ZTColor(colorValues[n]);
}

void ZTColor::setFromNameIndex(int n)
{
    *this = fromNameIndex(n);
}

// Accepts a colour name or # with 3, 4, 6 or 8 hex digits, optionally in double quotes. out is
// written only on success, so a caller can preload it with a default.
bool ZTColor::parse(const QString &input, ZTColor &out)
{
    if (input.isEmpty())
        return false;
    QStringRef text(&input);
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    if (text.startsWith(QLatin1Char('#'))) {
        const QByteArray digits = text.mid(1).toLatin1();
        const int n = digits.size();
        // This check must precede the loop, as it bounds n to the size of values.
        if (n != 3 && n != 4 && n != 6 && n != 8)
            return false;
        int values[8];
        for (int i = 0; i < n; ++i) {
            values[i] = hexDigit(digits.at(i));
            if (values[i] < 0)
                return false;
        }
        // Alpha starts at 255, so the forms without alpha digits come out opaque.
        int parts[4] = {0, 0, 0, 255};
        const bool single = n == 3 || n == 4;
        const int partCount = single ? n : n / 2;
        // A single digit stands for itself doubled: a is 10, and 10 * 17 = 170 = 0xaa. Thus #f80
        // gives 255, 136, 0, while in #ff000080 the last pair sets alpha to 128.
        for (int p = 0; p < partCount; ++p)
            parts[p] = single ? values[p] * 17 : values[2 * p] * 16 + values[2 * p + 1];
        out.set(parts[0], parts[1], parts[2], parts[3]);
        return true;
    }
    const int index = findKeywordIndex(text.toString(), colorNames, kColorNameCount);
    if (index < 0)
        return false;
    out = fromNameIndex(index);
    return true;
}

// Replaces the whole colour, alpha included; a null value or one that yields an invalid colour
// leaves it as it was.
bool ZTColor::setFromValue(const ScriptValue &value)
{
    if (value.isNull())
        return false;
    const ZTColor c = value.toColor();
    if (c.isInvalid())
        return false;
    *this = c;
    return true;
}

bool ZTColor::setAlpha(const ScriptValue &value)
{
    if (!value.isNumeric())
        return false;
    const int a = value.toInt();
    // Out-of-range alpha is refused, where set would mask it to a byte.
    if (a < 0 || a > 255)
        return false;
    // Only the top byte changes: 0xFFFF0000 with alpha 128 becomes 0x80FF0000. Clearing the flag
    // below makes a previously invalid colour valid.
    _argb = (_argb & kRgbBits) | (quint32(a) << 24);
    _invalid = false;
    return true;
}

// Reports true in every case, and like its green and blue counterparts reads the stored bits
// without checking the invalid flag.
bool ZTColor::redToValue(ScriptValue &out) const
{
    out = red();
    return true;
}

bool ZTColor::greenToValue(ScriptValue &out) const
{
    out = green();
    return true;
}

bool ZTColor::blueToValue(ScriptValue &out) const
{
    out = blue();
    return true;
}

QColor ZTColor::toQColor() const
{
    QColor color;
    // Multiplying by 257 repeats the byte in both halves of a 16-bit channel, so 255 maps to the
    // full 65535 and 128 to 0x8080.
    color.setRgba64(QRgba64::fromRgba64(quint16(red() * 257), quint16(green() * 257),
                                        quint16(blue() * 257), quint16(alpha() * 257)));
    return color;
}

// Writes a form that parse reads back: opaque 0xFFFFA500 becomes #ffa500, and alpha is added as a
// fourth pair only when it is below 255. An invalid colour gives a null string.
QString ZTColor::toString() const
{
    if (_invalid)
        return QString();
    static const char hex[] = "0123456789abcdef";
    const int partCount = alpha() == 255 ? 3 : 4;
    const int parts[4] = {red(), green(), blue(), alpha()};
    // Filling with # sets the first character; the loop overwrites the rest.
    QString text(1 + 2 * partCount, QLatin1Char('#'));
    for (int p = 0; p < partCount; ++p) {
        text[1 + 2 * p] = QLatin1Char(hex[parts[p] >> 4]);
        text[2 + 2 * p] = QLatin1Char(hex[parts[p] & 0xF]);
    }
    return text;
}

// Adds to the lower 24 bits as one number, so a full blue carries into green: 0xFF0000FF + 1 is
// 0xFF000100.
ZTColor ZTColor::operator+(int n) const
{
    return ZTColor((_argb & kAlphaBits) | ((_argb & kRgbBits) + quint32(n)));
}

ZTColor ZTColor::operator+(double d) const
{
    // The fraction is dropped, so adding 2.9 adds 2, and a negative operand survives the trip
    // through unsigned and back.
    return *this + int(low32(d));
}

ZTColor ZTColor::operator-(int n) const
{
    // Borrowing crosses channels too: 0xFF000100 - 1 is 0xFF0000FF.
    return ZTColor((_argb & kAlphaBits) | ((_argb & kRgbBits) - quint32(n)));
}

ZTColor ZTColor::operator-(double d) const
{
    return *this - int(low32(d));
}

ZTColor ZTColor::operator*(int n) const
{
    // The product is of the whole 24-bit number, not of each channel: 0xFF000010 * 16 is
    // 0xFF000100.
    return ZTColor((_argb & kAlphaBits) | ((_argb & kRgbBits) * quint32(n)));
}

ZTColor ZTColor::operator*(double d) const
{
    return *this * int(low32(d));
}

ZTColor ZTColor::operator/(int n) const
{
    // The divisor is taken as unsigned, so -1 becomes 4294967295 and the colour bits come out as
    // 0. Zero is caught before the division and returns the colour unchanged.
    const quint32 divisor = quint32(n);
    if (divisor == 0)
        return *this;
    return ZTColor((_argb & kAlphaBits) | ((_argb & kRgbBits) / divisor));
}

ZTColor ZTColor::operator/(double d) const
{
    // A divisor between -1 and 1, such as 0.5, truncates to 0 and therefore leaves the colour as
    // it is.
    return *this / int(divisorOf(d));
}

quint32 ZTColor::divisorOf(double d)
{
    // Only the low 32 bits count, so 4294967296.0 also yields a divisor of 0.
    return low32(d);
}

} // namespace zentrel
