// First form: the mouse and key event makers and the page events are still missing.
// Synthetic input events of the automatic responder and the on-screen buttons, and the names
// of mouse events.
#pragma once

#include "ScriptSupport.h"

#include <QPoint>
#include <QPointF>
#include <QString>

class QEvent;

namespace zentrel {

// A point in run-widget coordinates of the monitor's run window, mapped to the child widget
// under it (local), the top-level window and the screen. False, outputs untouched, when the
// monitor has no run window or that window no run widget.
bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen);

// The mouse-event name of an input event: "mousewheel" for a wheel, the button and action of a
// press, release or double-click of the five named buttons, "mousemove"; else empty. The class
// is checked before the type: only a QWheelEvent is a wheel and only a QMouseEvent a mouse event.
QString mouseEventName(const QEvent *event);

// The on-screen button of a key, character or mouse message for the input-device kind.
ZTKeyButton makeKeyButton(int inputKind, int code, const QString &label, bool isCharacter);

} // namespace zentrel
