// Mouse-event names and indexes of real Qt events, the synthetic mouse, key and gaze events the
// automatic responder and the on-screen buttons make, button labels under the "us" layout, and
// the mouse object's cursor moves, all under Xvfb.
#include "input/Mouse.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "model/ZTEngineTables.h"
#include "values/ZTKey.h"
#include "app/RunWindow.h"
#include "input/SyntheticEvents.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

using namespace zentrel;

namespace {

// Checks the translation between Qt events and message numbers in both directions. Real events are
// read by mouseEventName and mouseMessageIndex, while the makers for mouse, key, page and gaze
// events build events whose fields and codes are read back. mouseEventOf supplies the real mouse
// events: its button fills both button and buttons, and all three positions are (3, 4). The makers
// return raw pointers that the caller owns, so the tests put them in unique_ptr. A mouse position
// away from the origin depends on a run window with a run widget, so that test builds one.
std::unique_ptr<QMouseEvent> mouseEventOf(QEvent::Type type, Qt::MouseButton button)
{
    return std::make_unique<QMouseEvent>(type, QPointF(3, 4), QPointF(3, 4), QPointF(3, 4), button, button,
                                         Qt::NoModifier);
}

} // namespace

TEST(SyntheticEvents, NamesAndIndexesOfRealEvents)
{
    struct Row {
        QEvent::Type type;
        Qt::MouseButton button;
        const char *name;
        int index;
    };
    // A button without a name still has an index, whereas a press of no button has neither: an
    // empty name and -1. ExtraButton4 has the value 64 in Qt, yet its press shares index 18 with
    // button 32, which makeMouseEvent(18) yields below, so an index does not always lead back to
    // the same button.
    const Row rows[] = {
        {QEvent::MouseButtonPress, Qt::XButton1, "xbutton1down", 12},      // the fourth button
        {QEvent::MouseButtonPress, Qt::ExtraButton4, "", 18},              // the sixth: no name
        {QEvent::MouseButtonRelease, Qt::ExtraButton4, "", 19},
        {QEvent::MouseButtonDblClick, Qt::RightButton, "rbuttondblclk", 8},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, "mbuttonup", 5},
        {QEvent::MouseButtonDblClick, Qt::XButton2, "xbutton2dblclk", 14},
        {QEvent::MouseMove, Qt::NoButton, "mousemove", 6},
        {QEvent::MouseButtonPress, Qt::NoButton, "", -1},
    };
    for (const Row &row : rows) {
        const auto event = mouseEventOf(row.type, row.button);
        EXPECT_EQ(mouseEventName(event.get()), QString::fromLatin1(row.name)) << row.name << row.index;
        EXPECT_EQ(mouseMessageIndex(event.get()), row.index) << row.name << row.index;
    }
    // QWheelEvent is no subclass of QMouseEvent, so both readers have to recognise it as a class
    // of its own.
    const QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
    EXPECT_EQ(mouseEventName(&wheel), QStringLiteral("mousewheel"));
    EXPECT_EQ(mouseMessageIndex(&wheel), 7);
    // A plain event of a mouse type is no mouse event.
    const QEvent plain(QEvent::MouseButtonPress);
    // Its type() equals that of a real press, so the type alone must not decide: reading a button
    // from this object would be reading a field it does not have.
    EXPECT_EQ(mouseEventName(&plain), QString());
    EXPECT_EQ(mouseMessageIndex(&plain), -1);
}

TEST(SyntheticEvents, MouseEventOfEveryMessageIndex)
{
    // Runs past both ends of the valid range 0 to 19: -1, 20 and 21 must give null instead of an
    // event.
    for (int index = -1; index <= 21; ++index) {
        std::unique_ptr<QMouseEvent> event(makeMouseEvent(index, QPoint(0, 0), 0));
        if (index < 0 || index >= 20) {
            EXPECT_EQ(event, nullptr) << index;
            continue;
        }
        ASSERT_NE(event, nullptr) << index;
        EXPECT_EQ(mouseMessageIndex(event.get()), index);
        // Indexes 17 to 19 are valid but nameless, so mouseEventNames is read only below 17.
        const bool named = index < 17;
        EXPECT_EQ(mouseEventName(event.get()).isEmpty(), !named) << index;
        if (named) {
            EXPECT_EQ(mouseEventName(event.get()), QString::fromLatin1(mouseEventNames[index]));
        }
        EXPECT_EQ(event->source(), Qt::MouseEventSynthesizedByApplication);
        EXPECT_EQ(event->modifiers(), Qt::NoModifier);
        // buttons() holds just the event's own button, on releases too, where a real Qt release no
        // longer lists the released one.
        EXPECT_EQ(event->buttons(), Qt::MouseButtons(event->button()));
        EXPECT_EQ(event->localPos(), QPointF(0, 0));
        EXPECT_EQ(event->windowPos(), QPointF(0, 0));
        EXPECT_EQ(event->screenPos(), QPointF(0, 0));
    }
    std::unique_ptr<QMouseEvent> further(makeMouseEvent(18, QPoint(0, 0), 0));
    EXPECT_EQ(int(further->button()), 32);
}

TEST(SyntheticEvents, MouseEventAwayFromTheOriginNeedsARunWidget)
{
    // The same call with (0, 0) succeeds without a run window; any other point has to be mapped
    // through the run widget, and there is none yet.
    EXPECT_EQ(makeMouseEvent(1, QPoint(10, 20), 0), nullptr);
    Script script;
    RunWindow runWindow(0);
    auto *layout = new QVBoxLayout(&runWindow);
    // Made without a parent; addWidget hands it to the layout's window, which then deletes it.
    auto *runWidget = new QWidget;
    // The uneven margins keep widget and window coordinates apart: with them alone, (10, 20) in
    // the widget is (17, 29) in the window, so a mix-up of localPos and windowPos shows.
    layout->setContentsMargins(7, 9, 0, 0);
    layout->addWidget(runWidget);
    runWindow.setRunWidget(runWidget);
    runWindow.resize(300, 200);
    runWindow.show();
    // Lets the resize, the layout and the show take effect before any position is mapped.
    QCoreApplication::processEvents();
    std::unique_ptr<QMouseEvent> event(makeMouseEvent(9, QPoint(10, 20), 0));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type(), QEvent::MouseButtonPress);
    EXPECT_EQ(event->button(), Qt::RightButton);
    EXPECT_EQ(event->localPos(), QPointF(10, 20));
    EXPECT_EQ(event->windowPos(), QPointF(runWidget->mapTo(&runWindow, QPoint(10, 20))));
    EXPECT_EQ(event->screenPos(), QPointF(runWidget->mapToGlobal(QPoint(10, 20))));

    // On-screen mouse buttons press at the centre of the main run window.
    ASSERT_EQ(g_runWindow, &runWindow);
    struct Row {
        int number;
        int button;
    };
    // Maps on-screen button numbers to Qt button values. They follow the order left, right,
    // middle, and 5 ends at the value 32, which has no entry in the name table.
    const Row rows[] = {{0, Qt::LeftButton}, {1, Qt::RightButton}, {2, Qt::MiddleButton}, {4, Qt::XButton2}, {5, 32}};
    // Rounds as QRect::center() does: a 300 by 200 window gives (149, 99), not (150, 100).
    const QPoint centre((runWindow.width() - 1) / 2, (runWindow.height() - 1) / 2);
    for (const Row &row : rows) {
        std::unique_ptr<QMouseEvent> press(synthesizeMouseEvent(QEvent::MouseButtonPress, row.number));
        ASSERT_NE(press, nullptr) << row.number;
        EXPECT_EQ(int(press->button()), row.button) << row.number;
        // Here the local position is relative to the run window itself, not to the run widget as
        // with makeMouseEvent above.
        EXPECT_EQ(press->localPos(), QPointF(centre));
        EXPECT_EQ(press->screenPos(), QPointF(runWindow.mapToGlobal(centre)));
    }
    EXPECT_EQ(synthesizeMouseEvent(QEvent::MouseButtonPress, 6), nullptr);
}

TEST(SyntheticEvents, KeyEventsRoundTripThroughTheirScanCodes)
{
    struct Row {
        QEvent *event;
        QEvent::Type type;
        int key;
        const char *text;
        int scanCode;
    };
    // The makers are fed scan codes and characters, and each event must give back the scan code in
    // the last column. -48 & 0xFF is 208, so a code kept in a signed byte is widened without its
    // sign. 'z' is looked up as a character and ends at scan code 44, while 28 is already a scan
    // code.
    const Row rows[] = {
        {makeKeyEventForScanCode(30, true), QEvent::KeyPress, Qt::Key_A, "a", 30},
        {makeKeyEventForScanCode(-48 & 0xFF, false), QEvent::KeyRelease, mapKeyCode(208), "", 208},
        {makeKeyEventForScanCode(57, false), QEvent::KeyRelease, Qt::Key_Space, " ", 57},
        {makeKeyEventForChar(QLatin1Char('b'), true), QEvent::KeyPress, Qt::Key_B, "b", 48},
        {synthesizeKeyEvent(true, 'z', true), QEvent::KeyPress, Qt::Key_Z, "z", 44},
        {synthesizeKeyEvent(false, 28, false), QEvent::KeyRelease, Qt::Key_Return, "\r", 28},
    };
    for (const Row &row : rows) {
        // Takes ownership first, so that a failed check below still frees this event.
        std::unique_ptr<QEvent> owned(row.event);
        const auto *key = dynamic_cast<const QKeyEvent *>(owned.get());
        ASSERT_NE(key, nullptr) << row.scanCode;
        EXPECT_EQ(key->type(), row.type) << row.scanCode;
        EXPECT_EQ(key->key(), row.key) << row.scanCode;
        EXPECT_EQ(key->text(), QString::fromLatin1(row.text)) << row.scanCode;
        EXPECT_EQ(keyEventToScanCode(key), row.scanCode);
        EXPECT_FALSE(key->isAutoRepeat());
        EXPECT_EQ(key->count(), 1);
    }
    // The top seven bits of the key are its modifiers; a text given stays.
    std::unique_ptr<QKeyEvent> shifted(makeKeyEvent(true, int(Qt::Key_A) | int(Qt::ShiftModifier), "A", 30));
    // The key passed in was 0x41 | 0x02000000; the lower 25 bits leave 0x41, Key_A, and the rest
    // is exactly ShiftModifier.
    EXPECT_EQ(shifted->key(), Qt::Key_A);
    EXPECT_EQ(shifted->modifiers(), Qt::ShiftModifier);
    EXPECT_EQ(shifted->text(), QStringLiteral("A"));
    // Without a key the text comes from what the layout types for the scan code.
    std::unique_ptr<QKeyEvent> bare(makeKeyEvent(true, 0, QString(), 31));
    EXPECT_EQ(bare->text(), QStringLiteral("s"));
}

TEST(SyntheticEvents, PageAndGazeEvents)
{
    std::unique_ptr<ZTEvent> instruct(makeInstructEvent(3));
    EXPECT_EQ(instruct->subType(), WM_INSTRUCT);
    EXPECT_EQ(instruct->wParam(), 3u);
    std::unique_ptr<ZTEvent> gaze(makeEyeSampleEvent(QPoint(120, 45), 1));
    ASSERT_NE(gaze->gazeSample(), nullptr);
    EXPECT_EQ(gaze->subType(), WM_EYEDATA);
    // The sample's screen array holds three x, y pairs, at 0, 2 and 4, and the one point given
    // must fill them all.
    for (int i = 0; i < 6; i += 2) {
        EXPECT_EQ(gaze->gazeSample()->screen[i], 120.0);
        EXPECT_EQ(gaze->gazeSample()->screen[i + 1], 45.0);
    }
    EXPECT_EQ(eyeSampleMonitor(gaze.get()), 1);
    // Only a survey page navigates.
    EXPECT_EQ(makeSurveyNavigationEvent(0, nullptr), nullptr);
}

TEST(SyntheticEvents, KeyButtonLabels)
{
    NotificationRecorder recorder;
    struct Row {
        int code;
        bool isCharacter;
        QString label;
    };
    // A letter is shown in upper case. A space would be an invisible label, so it takes the name
    // of its key, scan code 57, just as a scan code does.
    const Row rows[] = {
        {'a', true, QStringLiteral("A")},
        {' ', true, scanCodeToKeyName(57)},
        {30, false, scanCodeToKeyName(30)},
    };
    for (const Row &row : rows) {
        const ZTKeyButton button = makeKeyButton(IN_KEYBOARD, row.code, QString(), row.isCharacter);
        EXPECT_EQ(button._label, row.label) << row.code;
        EXPECT_FALSE(button._label.isEmpty()) << row.code;
    }
    // A missing label posts a notification, as the last case shows, so a count of 0 proves that
    // each label so far was found.
    EXPECT_EQ(recorder.count(), 0);
    // A printable character is its own label; a control character no key types has none.
    EXPECT_EQ(makeKeyButton(IN_KEYBOARD, 0x2603, QString(), true)._label, QStringLiteral("\u2603"));
    const ZTKeyButton none = makeKeyButton(IN_KEYBOARD, 1, QString(), true);
    EXPECT_TRUE(none._label.isEmpty()) << none._label.toStdString();
    // Guards last() below, which must not be called on an empty list.
    ASSERT_GE(recorder.count(), 1);
    EXPECT_EQ(recorder.all().last()->text(), QStringLiteral("No display string for character code 1 (0x01)"));
}

TEST(MouseObject, PropertiesReadThePosition)
{
    Mouse mouse;
    ScriptValue value;
    ASSERT_TRUE(mouse.getPropertyByName(QStringLiteral("monitor"), value));
    // A new object starts at monitor 1 and x -1, before any position is set.
    EXPECT_EQ(value.toInteger(), 1);
    ASSERT_TRUE(mouse.getPropertyByName(QStringLiteral("x"), value));
    EXPECT_EQ(value.toInteger(), -1);
    mouse.setPosition(QPoint(31, 42), -1);
    ASSERT_TRUE(mouse.getPropertyByName(QStringLiteral("y"), value));
    EXPECT_EQ(value.toInteger(), 42);
    ASSERT_TRUE(mouse.getPropertyByName(QStringLiteral("monitor"), value));
    EXPECT_EQ(value.toInteger(), -1);
}

TEST(MouseCursor, WritingXAndYMovesTheCursor)
{
    // The cursor belongs to the whole X display, so moving it would disturb other tests that use
    // the same one.
    if (!qEnvironmentVariableIsSet("ZT_CURSOR_TESTS"))
        GTEST_SKIP() << "runs as ZTRuntimeQtTests.MouseCursor under the x-input lock";
    Mouse mouse;
    mouse.setPosition(QPoint(5, 5), 0);
    ASSERT_TRUE(mouse.setPropertyByName(QStringLiteral("x"), ScriptValue(qint64(120))));
    // Writing one coordinate keeps the other: y is still the 5 from setPosition, and the later
    // write of y keeps x at 120.
    EXPECT_EQ(QCursor::pos(), QPoint(120, 5));
    ASSERT_TRUE(mouse.setPropertyByName(QStringLiteral("y"), ScriptValue(qint64(77))));
    EXPECT_EQ(QCursor::pos(), QPoint(120, 77));
    ScriptValue value;
    ASSERT_TRUE(mouse.getPropertyByName(QStringLiteral("x"), value));
    EXPECT_EQ(value.toInteger(), 120);
}
