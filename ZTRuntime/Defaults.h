// First form: the settings themselves (finish page, input device, window settings, control
// keys) and their readers are still missing; the screen colour is a plain colour until colour
// expressions exist; the element keeps its bodies so that a copy takes over what the source was
// given.
// The defaults element: settings that events fall back on.
#pragma once

#include "Element.h"
#include "ScriptExpression.h"
#include "ZTColor.h"
#include "ZTKeywords.h"

#include <QLocale>
#include <QStringList>

namespace zentrel {

class Response;

class Defaults : public Element
{
public:
    // The built-in settings.
    Defaults() : Element(IT_DEFAULTS, QString()) {}
    // Takes over all settings of the source (a batch script's defaults).
    Defaults(const Defaults &source)
        : Element(IT_DEFAULTS, QString()), _screenColor(source._screenColor),
          _screenColorGiven(source._screenColorGiven), _resetInterval(source._resetInterval)
    {
        for (const QString &body : source._bodies)
            parseAttributeText(body, 0, body.size());
    }
    Defaults &operator=(const Defaults &) = delete;

    // Hands the window size, aspect ratio and full-screen settings to the display.
    virtual void applyWindowSettings() {}

    // Right-to-left layout: the element's /bidirectional setting, else the system locale's
    // direction.
    static bool isBidirectional(const Defaults *defaults)
    {
        Q_UNUSED(defaults)
        if (s_bidirectionalOverride >= 0)
            return s_bidirectionalOverride == 1;
        return QLocale::system().textDirection() == Qt::RightToLeft;
    }
    // Tests: 1 or 0 forces the answer, -1 gives it back to the system.
    static void setBidirectionalOverride(int on) { s_bidirectionalOverride = on; }

    // First form: /txcolor, /txbgcolor, /font and /fontstyle are not read yet; text stimuli
    // start from their built-in values (opaque black on opaque white, "Arial" -16 pt, 400).
    ColorExpression textColorSetting() const { return ColorExpression(ZTColor(0xFF000000u)); }
    ColorExpression textBackgroundColorSetting() const { return ColorExpression(ZTColor(0xFFFFFFFFu)); }
    FontExpression fontSetting() const
    {
        FontExpression font;
        font.setDefaults();
        return font;
    }

    int parseAttributeText(const QString &text, int start, int end) override
    {
        const int from = qBound(0, start, text.size());
        _bodies << text.mid(from, qBound(from, end, text.size()) - from);
        return Element::parseAttributeText(text, start, end);
    }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }

    // The reset interval of counters without one of their own; -1 (never) while unset.
    // First form: /resetinterval is not read yet.
    int resetInterval() { return _resetInterval.isEmpty() ? -1 : int(_resetInterval.evaluate().toInteger()); }
    void setResetInterval(const ScriptExpression &interval) { _resetInterval = interval; }

    // First form: the response settings events fall back on; none are held yet.
    virtual Response *responseSettings() const { return nullptr; }

    // First form: /halign and /valign are not read yet; the alignment visual stimuli start with
    // (0 center; 1 center of the vertical codes).
    int horizontalAlignment() const { return _halign; }
    int verticalAlignment() const { return _valign; }

    ZTColor _screenColor{0xFF000000u};
    bool _screenColorGiven = false;
    int _halign = 0;
    int _valign = 1;

private:
    QStringList _bodies;
    ScriptExpression _resetInterval;
    static inline int s_bidirectionalOverride = -1;
};

} // namespace zentrel
