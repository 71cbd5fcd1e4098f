/*
 * Names mouse events, builds on-screen buttons for an input-device kind, and maps a run-widget
 * point into the coordinates a synthetic event needs. Two index tables carry the mouse part:
 * mouseEventName goes from a Qt button and action to an index into mouseEventNames, while
 * makeKeyButton goes from such a message index back to a button number and label. Both tables must
 * agree on the index ranges, with double-click, press and release in that order.
 */
#include "qt/SyntheticEvents.h"

#include "qt/RunWindow.h"

#include "Notification.h"
#include "ZTEngineTables.h"
#include "ZTEvent.h"
#include "ZTKey.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace zentrel {

namespace {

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
    int firstIndex;
    int lastIndex;
    int button;
};

const MessageButton kMessageButtons[] = {
    {0, 2, 0}, {3, 5, 2}, {8, 10, 1}, {11, 13, 3}, {14, 16, 4}, {17, 19, 5},
};

const char *const kMouseButtonLabels[] = {"Left", "Right", "Middle", "XButton1", "XButton2", "XButton3"};

int messageButton(int index)
{
    for (const MessageButton &row : kMessageButtons) {
        if (index >= row.firstIndex && index <= row.lastIndex)
            return row.button;
    }
    // Indexes that fall in no row, such as 6, 7 or a negative one, also count as button 0.
    return 0;
}

bool isLabelSpace(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160 || c.category() == QChar::Separator_Space
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

} // namespace

QString mouseEventName(const QEvent *event)
{
    if (!event)
        return QString();
    if (event->type() == QEvent::Wheel)
        return dynamic_cast<const QWheelEvent *>(event) ? QStringLiteral("mousewheel") : QString();
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    if (!mouse)
        return QString();
    // The offset picks the action within a button's three entries: a right-button release is 8 +
    // 2, entry 10.
    int offset = -1;
    switch (mouse->type()) {
    case QEvent::MouseMove:
        return QStringLiteral("mousemove");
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
    const qint32 messageType = messageTypeForInputDevice(inputKind, true);
    switch (inputKind) {
    case IN_INSTRUCT:
    case IN_OPENENDED:
    case IN_SLIDERTRIAL:
    case IN_SURVEYITEM:
        return ZTKeyButton(label, messageType, quint64(code), 0);
    case IN_KEYBOARD: {
        QString text = label;
        if (text.isEmpty() && isCharacter) {
            // Only the label uses the code cut to 16 bits; the button keeps the full code. Code 97
            // gives the label "A". QChar::isPrint accepts spaces, so blanks are sorted out
            // separately and get a key name instead of an invisible label.
            const QChar c = QChar(ushort(code));
            if (c.isPrint() && !isLabelSpace(c))
                text = QString(c).toUpper();
            else
                text = scanCodeToKeyName(charToScanCode(c));
        } else if (text.isEmpty()) {
            text = scanCodeToKeyName(code);
        }
        // A missing name is no failure: the warning shows the code in decimal and hex, such as 10
        // (0x0a), and the button is still made with an empty label.
        if (text.isEmpty()) {
            const QString form = isCharacter ? QStringLiteral("No display string for character code %1 (0x%2)")
                                             : QStringLiteral("No display string for scan code %1 (0x%2)");
            postWarningText(form.arg(code).arg(code, 2, 16, QLatin1Char('0')));
        }
        return ZTKeyButton(text, messageType, quint64(code), isCharacter ? 1 : 0);
    }
    case IN_MOUSEKEY: {
        // The result lies in 0 to 5, which keeps the label lookup inside its six entries. Code 9
        // falls in the row 8 to 10 and gives button 1, "Right"; the button stores that number, not
        // the message index.
        const int button = code > 20 ? 0 : messageButton(code);
        // First form: the defaults element's own button labels are not read yet.
        const QString text = label.isEmpty() ? QString::fromLatin1(kMouseButtonLabels[button]) : label;
        return ZTKeyButton(text, messageType, quint64(button), 0);
    }
    default:
        return ZTKeyButton();
    }
}

bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen)
{
    const RunWindow *runWindow = RunWindow::forMonitor(monitor);
    QWidget *runWidget = runWindow ? runWindow->runWidget() : nullptr;
    if (!runWidget)
        return false;
    screen = runWidget->mapToGlobal(point);
    window = runWidget->mapTo(runWidget->window(), point);
    QWidget *child = runWidget->childAt(point);
    // With no child under the point, the run widget itself is the target and the point is already
    // local.
    local = child ? QPointF(child->mapFrom(runWidget, point)) : QPointF(point);
    return true;
}

} // namespace zentrel
