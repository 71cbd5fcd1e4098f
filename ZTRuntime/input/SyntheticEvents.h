// Synthetic input events of the automatic responder and the on-screen buttons, and the names
// of mouse events.
#pragma once

#include "script/ScriptSupport.h"

#include <QPoint>
#include <QPointF>
#include <QString>

#include <QEvent>

class QKeyEvent;
class QMouseEvent;

namespace zentrel {

class Trial;
class ZTEvent;

// (The message index of an input event, mouseMessageIndex, lives with the response sets that
// match by it: ResponseValues.h.)

// A point in run-widget coordinates of the monitor's run window, mapped to the child widget
// under it (local), the top-level window and the screen. False, outputs untouched, when the
// monitor has no run window or that window no run widget.
bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen);

// The mouse-event name of an input event: "mousewheel" for a wheel, the button and action of a
// press, release or double-click of the five named buttons, "mousemove"; else empty. The class
// is checked before the type: only a QWheelEvent is a wheel and only a QMouseEvent a mouse event.
QString mouseEventName(const QEvent *event);

// A new mouse event for a message index (0 to 19) at a run-widget point of the monitor; null for
// 20 (dragdrop), an index out of range, or a point other than (0, 0) without a run window and
// run widget. 6 is a move, 7 a wheel-typed QMouseEvent, both without button.
QMouseEvent *makeMouseEvent(int messageIndex, const QPoint &point, int monitor);
// A press or release (Qt event type) of an on-screen mouse button (0 left ... 5 further) at the
// centre of the main run window; null without a run window or for another button number.
QMouseEvent *synthesizeMouseEvent(QEvent::Type type, int buttonNumber);

// A key press or release: the key's low 25 bits are the Qt key, the top 7 its modifiers. An
// empty text is filled from the key's character, else from what the layout types for the scan
// code; the scan code travels as the synthetic native scan code.
QKeyEvent *makeKeyEvent(bool press, int keyWithModifiers, const QString &text, int scanCode);
QKeyEvent *makeKeyEventForScanCode(int scanCode, bool press);
QKeyEvent *makeKeyEventForChar(QChar character, bool press);
// On-screen key buttons: a character code or a scan code.
QKeyEvent *synthesizeKeyEvent(bool press, int code, bool isCharacter);

// Survey page navigation: direction 0 next (5005), 1 back (5006, only where the page offers
// going back); null for anything else or a trial that is no survey page.
ZTEvent *makeSurveyNavigationEvent(int direction, Trial *trial);
ZTEvent *makeInstructEvent(quint64 value);
// A WM_EYEDATA event owning a sample whose every gaze point is the point; the monitor travels
// in the sample's extra field.
ZTEvent *makeEyeSampleEvent(const QPoint &point, int monitor);
// The monitor of a sample made by makeEyeSampleEvent.
int eyeSampleMonitor(const ZTEvent *event);

// The on-screen button of a key, character or mouse message for the input-device kind.
ZTKeyButton makeKeyButton(int inputKind, int code, const QString &label, bool isCharacter);

} // namespace zentrel
