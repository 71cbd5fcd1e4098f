/*
 * Fills one monitor with a single colour as a visual stimulus. prepare looks up the monitor's
 * rectangle once the base is ready, and stage then fills the monitor; both report success without
 * work when the stimulus is skipped. The colour is worked out at each stage, so a change made
 * through setProperty shows at the next one.
 */
#include "ClearScreen.h"

#include "GraphicsBase.h"
#include "Script.h"
#include "ZTKeywords.h"

namespace zentrel {

// The name counts from one: number 0 gives "monitor1".
ClearScreen::ClearScreen(int monitorNumber)
    : VisualStimulus(IT_CLEARSCREEN, QStringLiteral("monitor%1").arg(monitorNumber + 1)), _isCopy(false)
{
    _monitorNumber = ScriptValue(monitorNumber);
}

// Calls the base's ordinary constructor, not its copy constructor, so the monitor is carried over
// here but the source's colour is not.
ClearScreen::ClearScreen(const ClearScreen &other) : VisualStimulus(IT_CLEARSCREEN, QString()), _isCopy(true)
{
    _monitorNumber = other._monitorNumber;
}

void ClearScreen::applyDefaults()
{
    // A copy does not take the base's defaults.
    if (!_isCopy)
        VisualStimulus::applyDefaults();
}

bool ClearScreen::getProperty(int propertyId, ScriptValue &value, int index)
{
    // An unset colour answers as it is (ARGB 0, invalid), not as the screen colour.
    const ZTColor color = _color.isUnset() ? _color.color() : _color.evaluate();
    switch (propertyId) {
    case PROP_COLOR:
        value = ScriptValue(color);
        return true;
    case PROP_COLORRED:
        return color.redToValue(value);
    case PROP_COLORGREEN:
        return color.greenToValue(value);
    case PROP_COLORBLUE:
        return color.blueToValue(value);
    default:
        return VisualStimulus::getProperty(propertyId, value, index);
    }
}

bool ClearScreen::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_COLOR:
        _color = value;
        return true;
    case PROP_COLORRED:
        return _color.setRed(value);
    case PROP_COLORGREEN:
        return _color.setGreen(value);
    case PROP_COLORBLUE:
        return _color.setBlue(value);
    default:
        return VisualStimulus::setProperty(propertyId, value, index);
    }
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
    // Without a colour of its own the stimulus uses the owning script's screen colour, then the
    // current script's, and opaque black when there is no script at all.
    if (_color.isUnset()) {
        Script *script = owningScript() ? owningScript() : Script::current();
        return script ? script->screenColor() : ZTColor(0xFF000000u);
    }
    return _color.evaluate();
}

bool ClearScreen::stage()
{
    // An unprepared stimulus counts as success too, so true does not prove that anything was
    // drawn.
    if (!_prepared || _skip)
        return true;
    const ZTColor color = fillColor();
    if (!VisualStimulus::stage())
        return false;
    return GraphicsBase::instance()->fillSurface(0, color, monitor());
}

bool ClearScreen::erase() { return true; }

} // namespace zentrel
