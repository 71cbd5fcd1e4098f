/*
 * Holds a script font's settings and turns them into a QFont for a given monitor. The setters
 * store a value and clear the unset flag; sizes stay as measures with their units and become
 * pixels only in pixelHeight and toQFont, which need the monitor for that.
 */
#include "graphics/ZTFontBase.h"

#include "script/Util.h"

#include <QDebug>

#include <cmath>
#include <cstdlib>

namespace zentrel {

namespace {

// Qt weights of the hundreds 100 to 1199; anything else is normal.
const int kQtWeights[] = {0, 12, 25, 50, 57, 63, 75, 81, 87, 87, 87};

int qtWeight(int weight)
{
    // Integer division drops the rest: 450 gives 4, so index 3 and weight 50, while 1200 gives 12
    // and falls through to normal.
    const int hundreds = weight / 100;
    if (hundreds >= 1 && hundreds <= 11)
        return kQtWeights[hundreds - 1];
    return QFont::Normal;
}

} // namespace

// A copy starts as changed, whatever the other font's flag says.
ZTFontBase::ZTFontBase(const ZTFontBase &other)
    : _height(other._height), _faceName(other._faceName), _italic(other._italic),
      _weight(other._weight), _underline(other._underline), _strikeOut(other._strikeOut),
      _changed(true), _unset(other._unset), _charSet(other._charSet),
      _pitchAndFamily(other._pitchAndFamily)
{
}

void ZTFontBase::touch()
{
    _changed = true;
    _unset = false;
}

void ZTFontBase::setFaceName(const QString &name)
{
    _faceName = name;
    _unset = false;
}

void ZTFontBase::setHeight(const Measure &height) { _height = height; touch(); }
void ZTFontBase::setWeight(int weight) { _weight = weight; touch(); }
void ZTFontBase::setItalic(bool on) { _italic = on; touch(); }
void ZTFontBase::setUnderline(bool on) { _underline = on; touch(); }
void ZTFontBase::setStrikeOut(bool on) { _strikeOut = on; touch(); }

int ZTFontBase::pixelHeight(int monitor) const
{
    return roundToInt(_height.toPixels(1, monitor, UNIT_PX).number());
}

QFont ZTFontBase::toQFont(int monitor) const
{
    QFont font(_faceName, -1, qtWeight(_weight), _italic);
    font.setStrikeOut(_strikeOut);
    font.setUnderline(_underline);
    // Qt wants a pixel size above zero, so a height that converts to -21.3 is cut to -21 and
    // becomes 21.
    font.setPixelSize(std::abs(int(_height.toPixels(1, monitor, UNIT_PT).number())));
    return font;
}

QDebug operator<<(QDebug debug, const ZTFontBase &font)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << QStringLiteral("(faceName:%1, sLocale:%2, height:%3)")
                                     .arg(font.faceName(), font.locale())
                                     .arg(int(font.height().number()));
    return debug;
}

} // namespace zentrel
