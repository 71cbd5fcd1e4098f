// The font record of the script language, turned into a Qt font per monitor.
#pragma once

#include "values/Measure.h"
#include "values/ScriptValue.h"

#include <QFont>
#include <QString>

class QDebug;

namespace zentrel {

class ZTFontBase
{
public:
    ZTFontBase() = default;
    ZTFontBase(const ZTFontBase &other);
    ZTFontBase &operator=(const ZTFontBase &other) = default;
    virtual ~ZTFontBase() = default;

    QString faceName() const { return _faceName; }
    // Nothing sets the locale; it is always empty.
    QString locale() const { return QString(); }
    Measure height() const { return _height; }
    int weight() const { return _weight; }
    bool italic() const { return _italic; }
    bool underline() const { return _underline; }
    bool strikeOut() const { return _strikeOut; }
    bool isChanged() const { return _changed; }
    bool isUnset() const { return _unset; }
    // A font that made its system object from the current settings.
    void markUnchanged() { _changed = false; }

    void setFaceName(const QString &name);
    void setHeight(const Measure &height);
    void setHeight(const ScriptValue &height) { setHeight(height.toMeasure()); }
    void setWeight(int weight);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setStrikeOut(bool on);
    // Platform font-description codes, stored for the widget font; the Qt font ignores them.
    int charSet() const { return _charSet; }
    int pitchAndFamily() const { return _pitchAndFamily; }
    void setCharSet(int charSet) { _charSet = charSet; touch(); }
    void setPitchAndFamily(int pitchAndFamily) { _pitchAndFamily = pitchAndFamily; touch(); }

    // Pixels along the monitor's vertical axis, px for a bare number, rounded halves up.
    int pixelHeight(int monitor) const;
    // pt for a bare number; the pixel size is truncated and loses its sign.
    QFont toQFont(int monitor) const;

private:
    void touch();

    Measure _height{-16.0, UNIT_PT};
    QString _faceName = QStringLiteral("Arial");
    bool _italic = false;
    int _weight = 400;
    bool _underline = false;
    bool _strikeOut = false;
    bool _changed = false;
    bool _unset = true;
    int _charSet = 0;
    int _pitchAndFamily = 0;
};

// "(faceName:%1, sLocale:%2, height:%3)", the height truncated.
QDebug operator<<(QDebug debug, const ZTFontBase &font);

} // namespace zentrel
