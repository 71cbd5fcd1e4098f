/*
 * Fills a whole monitor with one colour as a stimulus. prepare takes the monitor's rectangle
 * instead of measuring content, and stage resolves the colour and fills surface 0. There is
 * nothing to undo afterwards, so erase just reports success.
 */
#include "stimuli/ClearScreen.h"

#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

namespace zentrel {

ClearScreen::ClearScreen(int monitorNumber)
    : VisualStimulus(IT_CLEARSCREEN, QStringLiteral("monitor%1").arg(monitorNumber + 1)), _isCopy(false)
{
    _monitorNumber = ScriptValue(monitorNumber);
}

// The base is built afresh and the monitor alone is taken over; a colour written to the other
// element does not come along.
ClearScreen::ClearScreen(const ClearScreen &other) : VisualStimulus(IT_CLEARSCREEN, QString()), _isCopy(true)
{
    _monitorNumber = other._monitorNumber;
}

void ClearScreen::applyDefaults()
{
    if (!_isCopy)
        VisualStimulus::applyDefaults();
}

bool ClearScreen::getProperty(int propertyId, ScriptValue &value, int index)
{
    // An unset colour answers as it is (ARGB 0, invalid), not as the screen colour.
    if (_color.isUnset()) {
        // An engaged result means the property was a colour property, and its bool is the answer;
        // an empty one passes the request on to the base class.
        if (const auto served = ColorExpression::readProperty(_color.color(), kColorProperties, propertyId, value))
            return *served;
    } else if (const auto served = _color.readProperty(kColorProperties, propertyId, value)) {
        return *served;
    }
    return VisualStimulus::getProperty(propertyId, value, index);
}

bool ClearScreen::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (const auto served = _color.writeProperty(kColorProperties, propertyId, value))
        return *served;
    return VisualStimulus::setProperty(propertyId, value, index);
}

bool ClearScreen::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!VisualStimulus::prepare())
        return false;
    _screenRect = GraphicsBase::instance()->monitorRect(monitor());
    return true;
}

ZTColor ClearScreen::fillColor()
{
    if (_color.isUnset()) {
        // The owning script's screen colour comes before the current script's; with neither, the
        // fill is opaque black.
        Script *script = owningScript() ? owningScript() : Script::current();
        return script ? script->screenColor() : ZTColor(0xFF000000u);
    }
    return _color.evaluate();
}

bool ClearScreen::stage()
{
    if (!_prepared || _skip)
        return true;
    const ZTColor color = fillColor();
    if (!VisualStimulus::stage())
        return false;
    return GraphicsBase::instance()->fillSurface(0, color, monitor());
}

bool ClearScreen::erase() { return true; }

} // namespace zentrel
