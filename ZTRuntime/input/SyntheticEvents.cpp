/*
 * Turns plain numbers, such as message indexes, button numbers, scan codes and character codes,
 * into new input events and on-screen button descriptions, and turns mouse events back into names.
 * Mouse events are looked up in tables ordered by message index, and their points go through
 * mapMonkeyPoint. The key functions all end in makeKeyEvent, which splits off the modifiers and
 * fills in missing text. The events are allocated with new and not kept here, so the caller takes
 * them over; several makers return null when their input describes no event.
 */
#include "input/SyntheticEvents.h"

#include "app/RunWindow.h"

#include "flow/Defaults.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "model/ZTEngineTables.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "platform/KeyboardLayout.h"
#include "questions/survey/SurveyPage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <iterator>

namespace zentrel {

namespace {

// The three actions of a button lie side by side in the message index, so an action is found by
// adding 0, 1 or 2 to firstIndex. Right starts at 8 because 6 and 7 are the move and the wheel.
struct ButtonRow {
    Qt::MouseButton button;
    int firstIndex;  // of its double-click, press, release
};

const ButtonRow kButtonRows[] = {
    {Qt::LeftButton, 0}, {Qt::MiddleButton, 3}, {Qt::RightButton, 8}, {Qt::XButton1, 11}, {Qt::XButton2, 14},
};

// The mouse-button number of a message index: left 0, right 1, middle 2, extras 3 and 4,
// further buttons 5; moves, wheels and drops 0.
struct MessageButton {
    // Both ends of the range are inclusive.
    int firstIndex;
    int lastIndex;
    int button;
};

const MessageButton kMessageButtons[] = {
    {0, 2, 0}, {3, 5, 2}, {8, 10, 1}, {11, 13, 3}, {14, 16, 4}, {17, 19, 5},
};

int messageButton(int index)
{
    // Index 9 lies in 8 to 10 and gives button 1, right. Indexes 6, 7 and 20 lie in no row and
    // fall through to 0, the same number as the left button.
    for (const MessageButton &row : kMessageButtons) {
        if (index >= row.firstIndex && index <= row.lastIndex)
            return row.button;
    }
    return 0;
}

bool isLabelSpace(QChar c)
{
    // Code points 9 to 13 and 133 are control characters to Unicode, so the separator categories
    // alone would miss them. makeKeyButton uses this to give invisible characters a key name as
    // their label.
    const ushort u = c.unicode();
    return (u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160 || c.category() == QChar::Separator_Space
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

// The Qt event type and button of each message index; a null type makes no event.
struct MessageEvent {
    QEvent::Type type;
    int button;  // Qt::MouseButton value; 32 for a further button
};

// The position in the array is the message index, so rows must not be moved or inserted without
// changing kButtonRows and kMessageButtons to match. Index 9, for example, is the press of the
// right button.
const MessageEvent kMessageEvents[] = {
    {QEvent::MouseButtonDblClick, Qt::LeftButton},    {QEvent::MouseButtonPress, Qt::LeftButton},
    {QEvent::MouseButtonRelease, Qt::LeftButton},     {QEvent::MouseButtonDblClick, Qt::MiddleButton},
    {QEvent::MouseButtonPress, Qt::MiddleButton},     {QEvent::MouseButtonRelease, Qt::MiddleButton},
    {QEvent::MouseMove, Qt::NoButton},                {QEvent::Wheel, Qt::NoButton},
    {QEvent::MouseButtonDblClick, Qt::RightButton},   {QEvent::MouseButtonPress, Qt::RightButton},
    {QEvent::MouseButtonRelease, Qt::RightButton},    {QEvent::MouseButtonDblClick, Qt::XButton1},
    {QEvent::MouseButtonPress, Qt::XButton1},         {QEvent::MouseButtonRelease, Qt::XButton1},
    {QEvent::MouseButtonDblClick, Qt::XButton2},      {QEvent::MouseButtonPress, Qt::XButton2},
    {QEvent::MouseButtonRelease, Qt::XButton2},       {QEvent::MouseButtonDblClick, 32},
    {QEvent::MouseButtonPress, 32},                   {QEvent::MouseButtonRelease, 32},
    {QEvent::None, Qt::NoButton},
};

// The Qt button of an on-screen mouse-button number.
const int kNumberButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::XButton1, Qt::XButton2, 32};

QMouseEvent *mouseEventAt(QEvent::Type type, int button, const QPointF &local, const QPointF &window,
                          const QPointF &screen)
{
    // The one value serves both as the button that caused the event and as the set of buttons
    // held. The source mark lets a receiver tell these events from real mouse input.
    const auto qtButton = Qt::MouseButton(button);
    return new QMouseEvent(type, local, window, screen, qtButton, Qt::MouseButtons(button), Qt::NoModifier,
                           Qt::MouseEventSynthesizedByApplication);
}

// What the layout types for the scan code with no modifier; empty for dead keys and none.
QString layoutText(int scanCode)
{
    // A negative scan code is looked up by its magnitude; 0 and anything beyond 255 type nothing.
    const int code = qAbs(scanCode);
    if (code == 0 || code > 255)
        return QString();
    return KeyboardLayout::instance().levelOneText(code);
}

} // namespace

QString mouseEventName(const QEvent *event)
{
    // A press of the right button has offset 1 and row start 8, so its name is entry 9 of
    // mouseEventNames. Buttons without a row get an empty name.
    if (!event)
        return QString();
    if (dynamic_cast<const QWheelEvent *>(event))
        return QStringLiteral("mousewheel");
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    if (!mouse)
        return QString();
    int offset = -1;
    switch (mouse->type()) {
    case QEvent::MouseMove:
        return QStringLiteral("mousemove");
    // The responder's synthetic wheel is a QMouseEvent of the wheel type.
    case QEvent::Wheel:
    case QEvent::MouseTrackingChange:
        return QStringLiteral("mousewheel");
    case QEvent::MouseButtonDblClick: offset = 0; break;
    case QEvent::MouseButtonPress: offset = 1; break;
    case QEvent::MouseButtonRelease: offset = 2; break;
    default:
        return QString();
    }
    for (const ButtonRow &row : kButtonRows) {
        if (row.button == mouse->button())
            return QString::fromLatin1(mouseEventNames[row.firstIndex + offset]);
    }
    return QString();
}

ZTKeyButton makeKeyButton(int inputKind, int code, const QString &label, bool isCharacter)
{
    // The message type follows from the input kind alone, while the label and the stored value
    // depend on the branch below.
    const qint32 messageType = messageTypeForInputDevice(inputKind, true);
    switch (inputKind) {
    case IN_INSTRUCT:
    case IN_OPENENDED:
    case IN_SLIDERTRIAL:
    case IN_SURVEYITEM:
        return ZTKeyButton(label, messageType, quint64(code), 0);
    // A given label always wins. Without one, a visible character is shown in upper case, so 'a'
    // becomes "A"; a space or control character is shown by the name of the key that types it, and
    // a scan code by its key name.
    case IN_KEYBOARD: {
        QString text = label;
        if (text.isEmpty() && isCharacter) {
            const QChar c = QChar(ushort(code));
            if (c.isPrint() && !isLabelSpace(c))
                text = QString(c).toUpper();
            else
                text = scanCodeToKeyName(charToScanCode(c));
        } else if (text.isEmpty()) {
            text = scanCodeToKeyName(code);
        }
        // A missing label only causes a warning; the button is still made, with empty text. Scan
        // code 7 would be reported as 7 (0x07).
        if (text.isEmpty()) {
            const QString form = isCharacter ? QStringLiteral("No display string for character code %1 (0x%2)")
                                             : QStringLiteral("No display string for scan code %1 (0x%2)");
            postWarningText(form.arg(code).arg(code, 2, 16, QLatin1Char('0')));
        }
        return ZTKeyButton(text, messageType, quint64(code), isCharacter ? 1 : 0);
    }
    case IN_MOUSEKEY: {
        // The code arrives as a message index but the button stores a mouse-button number: code 9,
        // a right press, is stored as 1.
        const int button = code > 20 ? 0 : messageButton(code);
        QString text = label;
        if (text.isEmpty()) {
            const Script *script = Script::current();
            const Defaults *defaults = script ? script->defaultsElement() : nullptr;
            // The script's own labels come first; the built-in ones serve when no script or
            // defaults element exists.
            text = defaults ? defaults->mouseButtonLabel(button) : Defaults::builtInMouseButtonLabels().value(button);
        }
        return ZTKeyButton(text, messageType, quint64(button), 0);
    }
    default:
        return ZTKeyButton();
    }
}

QMouseEvent *makeMouseEvent(int messageIndex, const QPoint &point, int monitor)
{
    // The table size bounds the index, so a new row extends the accepted range by itself.
    if (messageIndex < 0 || messageIndex >= int(std::size(kMessageEvents)))
        return nullptr;
    const MessageEvent &row = kMessageEvents[messageIndex];
    if (row.type == QEvent::None)
        return nullptr;
    QPointF local(point);
    QPointF window(point);
    QPointF screen(point);
    // (0, 0) is not mapped: it is used unchanged as the local, window and screen position, so such
    // an event can be made with no run window present.
    if (point != QPoint(0, 0) && !mapMonkeyPoint(point, monitor, local, window, screen))
        return nullptr;
    return mouseEventAt(row.type, row.button, local, window, screen);
}

QMouseEvent *synthesizeMouseEvent(QEvent::Type type, int buttonNumber)
{
    if (buttonNumber < 0 || buttonNumber >= int(std::size(kNumberButtons)) || !g_runWindow)
        return nullptr;
    // Integer halves of the last pixel index: a width of 1920 gives 959 and a width of 1921 gives
    // 960. The same point serves as local and window position because both are relative to the run
    // window.
    const QPoint centre((g_runWindow->width() - 1) / 2, (g_runWindow->height() - 1) / 2);
    return mouseEventAt(type, kNumberButtons[buttonNumber], QPointF(centre), QPointF(centre),
                        QPointF(g_runWindow->mapToGlobal(centre)));
}

QKeyEvent *makeKeyEvent(bool press, int keyWithModifiers, const QString &text, int scanCode)
{
    // Qt packs modifiers above the key code. Shift+A arrives as 0x02000041 and is split into key
    // 0x41 and modifier 0x02000000.
    const int key = keyWithModifiers & 0x01FFFFFF;
    const auto modifiers = Qt::KeyboardModifiers(quint32(keyWithModifiers) & 0xFE000000u);
    QString filled = text;
    if (filled.isEmpty()) {
        // The key decides the text when it is known. The scan code is tried only for key 0 or an
        // unknown key, and only from 1 to 255 in magnitude.
        if (key != 0 && key != Qt::Key_unknown)
            filled = qtKeyToText(key);
        else if (scanCode >= -255 && scanCode <= 255 && scanCode != 0)
            filled = layoutText(scanCode);
    }
    // Scan code 0 means that none is known, and the event then carries 0 as native code. The value
    // is passed twice, as native scan code and as native virtual key.
    const quint32 native = scanCode == 0 ? 0u : ZTKey::syntheticNativeScanCode(scanCode & 0xFF);
    return new QKeyEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, native, native, 0,
                         filled, false, 1);
}

QKeyEvent *makeKeyEventForScanCode(int scanCode, bool press)
{
    // Only the low 8 bits are used, so the key lookup and the native code are built from the same
    // value between 0 and 255.
    const int code = scanCode & 0xFF;
    return makeKeyEvent(press, mapKeyCode(code), QString(), code);
}

QKeyEvent *makeKeyEventForChar(QChar character, bool press)
{
    // The character itself is the text, so it reaches the receiver even when no Qt key is found
    // for it. No scan code is passed, which leaves the native codes at 0.
    const QString text(character);
    return makeKeyEvent(press, keyCodeForText(text), text, 0);
}

QKeyEvent *synthesizeKeyEvent(bool press, int code, bool isCharacter)
{
    // A character code is cut to the 16 bits of one QChar.
    if (isCharacter)
        return makeKeyEventForChar(QChar(ushort(code)), press);
    return makeKeyEventForScanCode(code, press);
}

ZTEvent *makeSurveyNavigationEvent(int direction, Trial *trial)
{
    // The type test comes first, so other trials give null for both directions. Direction 0 needs
    // no further check; any other value is treated as back and depends on the page allowing it.
    if (!trial || trial->type() != IT_SURVEYPAGE)
        return nullptr;
    if (direction == 0)
        return new ZTEvent(WM_SURVEYPAGE, 5005, 0);
    const auto *page = dynamic_cast<const survey::SurveyPage *>(trial);
    return page && page->isBackEnabled() ? new ZTEvent(WM_SURVEYPAGE, 5006, 0) : nullptr;
}

ZTEvent *makeInstructEvent(quint64 value) { return new ZTEvent(WM_INSTRUCT, value, 0); }

ZTEvent *makeEyeSampleEvent(const QPoint &point, int monitor)
{
    // The braces zero the whole sample, so fields not set below hold 0. The event made at the end
    // takes over the sample.
    auto *sample = new GazeSample{};
    // The six entries are three x, y pairs, so i takes 0, 2 and 4. The point (100, 50) fills both
    // arrays with 100, 50, 100, 50, 100, 50.
    for (int i = 0; i < 6; i += 2) {
        sample->screen[i] = point.x();
        sample->screen[i + 1] = point.y();
        sample->fixations[i] = point.x();
        sample->fixations[i + 1] = point.y();
    }
    for (float &pupil : sample->pupils)
        pupil = 1.0f;
    // Fixations on both eyes and the focus: a gaze response looks at the focus fixation.
    for (quint8 &has : sample->hasFixation)
        has = 1;
    sample->extra = monitor;
    return new ZTEvent(sample);
}

int eyeSampleMonitor(const ZTEvent *event)
{
    // Gives -1 for a null event or one without a sample.
    const GazeSample *sample = event ? event->gazeSample() : nullptr;
    return sample ? sample->extra : -1;
}

bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen)
{
    // Nothing is written to the outputs until the run widget is known to exist, which keeps the
    // caller's values intact on failure.
    const RunWindow *runWindow = RunWindow::forMonitor(monitor);
    QWidget *runWidget = runWindow ? runWindow->runWidget() : nullptr;
    if (!runWidget)
        return false;
    screen = runWidget->mapToGlobal(point);
    window = runWidget->mapTo(runWidget->window(), point);
    // Where no child lies under the point, local stays in run-widget coordinates. For a direct
    // child placed at (100, 50), the point (130, 70) becomes the local point (30, 20).
    QWidget *child = runWidget->childAt(point);
    local = child ? QPointF(child->mapFrom(runWidget, point)) : QPointF(point);
    return true;
}

} // namespace zentrel
