/*
 * Exposes the stored pointer position as script properties and turns a write to x or y into a
 * cursor move. setPosition updates the fields without moving anything, while setProperty changes
 * one coordinate and then hands both to moveCursorToPosition.
 */
#include "input/Mouse.h"

#include "graphics/GraphicsBase.h"
#include "input/InputManager.h"
#include "values/Measure.h"
#include "values/ScriptValue.h"

namespace zentrel {

Mouse::~Mouse() = default;

bool Mouse::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_X:
        value = ScriptValue(qint64(_x));
        return true;
    case PROP_Y:
        value = ScriptValue(qint64(_y));
        return true;
    case PROP_MONITOR:
        value = ScriptValue(qint64(_monitor < 0 ? -1 : _monitor + 1));
        return true;
    default:
        return PropertyBag::getProperty(propertyId, value, index);
    }
}

bool Mouse::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_X:
        _x = value.toPixels(0, _monitor, UNIT_PX).toInt();
        break;
    case PROP_Y:
        _y = value.toPixels(1, _monitor, UNIT_PX).toInt();
        break;
    default:
        return PropertyBag::setProperty(propertyId, value, index);
    }
    // The default branch has already returned, so other properties never move the cursor.
    moveCursorToPosition();
    return true;
}

void Mouse::moveCursorToPosition() const
{
    const QPoint canvas(_x, _y);
    GraphicsBase *display = GraphicsBase::existingInstance();
    // Without a graphics instance the canvas point is used unchanged.
    moveCursor(display ? display->canvasPointToWindow(canvas, _monitor) : canvas, _monitor);
}

} // namespace zentrel
