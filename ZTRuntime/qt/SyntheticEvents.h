// First form: the mouse and key event makers, key buttons and page events are still missing.
// Synthetic input events of the automatic responder and the on-screen buttons.
#pragma once

#include <QPoint>
#include <QPointF>

namespace zentrel {

// A point in run-widget coordinates of the monitor's run window, mapped to the child widget
// under it (local), the top-level window and the screen. False, outputs untouched, when the
// monitor has no run window or that window no run widget.
bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen);

} // namespace zentrel
