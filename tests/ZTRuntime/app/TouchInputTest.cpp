// Touches, pens and swipes on a shown 1000 x 800 run window: the mouse events they post through
// the run loop, and the aborts the Z swipes ask for. Devices are simulated (X has none here);
// Qt's delivery, its gesture manager and the window's handlers are the real ones.
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "app/ZTSwipeGesture.h"
#include "support/PinnedClock.h"
#include "support/PostedEvents.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

using namespace zentrel;

namespace touchinputtest {

// Mouse presses anywhere, and what reaches the run loop.
class Recorder : public QObject
{
public:
    // A filter on the application sees events before their receivers do, so one recorder covers
    // the window and the run loop alike. It knows nothing of events delivered before it was made,
    // which the tests use to leave set-up out.
    Recorder() { qApp->installEventFilter(this); }
    ~Recorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
        // The type number alone doesn't prove the event's class, so the static cast below relies
        // on this dynamic_cast having succeeded.
        if (mouse && dynamic_cast<QMouseEvent *>(event)) {
            const auto *m = static_cast<QMouseEvent *>(event);
            if (type == QEvent::MouseButtonPress)
                ++pressesAnywhere;
            // The text holds the type, the button that changed and the mask of buttons held. A
            // right press while left is down reads "press 2 3": button 2, held 1 + 2.
            if (watched == g_runLoop)
                posted << QStringLiteral("%1 %2 %3").arg(name(type)).arg(int(m->button())).arg(int(m->buttons()));
        } else if (type == ZTEvent::kType && static_cast<ZTEvent *>(event)->subType() == WM_ZT_ACTION) {
            actions << int(static_cast<ZTEvent *>(event)->wParam());
        }
        // Nothing is consumed, so the real handlers still receive every event recorded here.
        return false;
    }

    static QString name(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress: return QStringLiteral("press");
        case QEvent::MouseButtonRelease: return QStringLiteral("release");
        case QEvent::MouseButtonDblClick: return QStringLiteral("double");
        default: return QStringLiteral("move");
        }
    }

    QStringList posted;
    QList<int> actions;
    int pressesAnywhere = 0;
};

// One touch event of several fingers: id -> (state, point in window coordinates).
struct Finger
{
    // A finger keeps its id from press to release; that is how later events are matched to the
    // earlier press.
    int id;
    char state;  // 'p' pressed, 'm' moved, 's' stationary, 'r' released
    QPoint point;
};

// Each test gets its own run loop, shown window and simulated devices. The loop is made before the
// window and destroyed after it, so posted mouse events have a receiver for as long as the window
// lives.
class TouchWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loop = std::make_unique<ZTRunLoop>();
        window = new RunWindow(0);
        window->setGeometry(0, 0, 1000, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Activation frees the touch slots: let it come before the first touch.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The coordinates in the tests depend on this exact size: half the width is 500 and a
        // fifth of the height is 160, the limits the swipes are measured against.
        ASSERT_EQ(window->geometry(), QRect(0, 0, 1000, 800));
        // Type 0 would mean that no recognizer is registered, and grabbing it would leave the
        // swipe tests without gestures.
        ASSERT_NE(g_swipeGestureType, Qt::GestureType(0));
        window->grabGesture(g_swipeGestureType);
        screen = QTest::createTouchDevice(QTouchDevice::TouchScreen);
        pad = QTest::createTouchDevice(QTouchDevice::TouchPad);
    }

    void TearDown() override
    {
        window->shutdown();
        // Deferred deletions wait for an event loop, so they are carried out here, while the run
        // loop still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loop.reset();
    }

    // Each call sends one touch event holding all the listed fingers, then handles the events it
    // caused. Fingers still down must be listed again, as stationary or moved.
    void touch(const QList<Finger> &fingers, QTouchDevice *device = nullptr)
    {
        QTest::QTouchEventSequence sequence = QTest::touchEvent(window, device ? device : screen);
        for (const Finger &f : fingers) {
            switch (f.state) {
            case 'p': sequence.press(f.id, f.point, window); break;
            case 'm': sequence.move(f.id, f.point, window); break;
            // A stationary finger is passed by id only; the point in its entry isn't read.
            case 's': sequence.stationary(f.id); break;
            default: sequence.release(f.id, f.point, window); break;
            }
        }
        // Sent explicitly, because the sequence would otherwise send itself only at the end of the
        // scope, after processEvents() had run.
        sequence.commit();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ZTRunLoop> loop;
    RunWindow *window = nullptr;
    QTouchDevice *screen = nullptr;
    QTouchDevice *pad = nullptr;
};

// Two fingers 20 pixels apart around a point: the average is the point.
QList<Finger> pair(char state, QPoint at)
{
    // The ids are fixed at 1 and 2, so successive calls describe the same two fingers moving.
    return {{1, state, at - QPoint(10, 0)}, {2, state, at + QPoint(10, 0)}};
}

} // namespace touchinputtest

using namespace touchinputtest;

TEST_F(TouchWindow, FingersBecomeMouseButtons)
{
    // Taken from the host's settings, so the double-click rows stay just inside and just outside
    // the limit whatever its value.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Step
    {
        QList<Finger> fingers;
        // The clock moves on by this much before the step's touch, not after it.
        qint64 advanceMs;
        bool tracking;
    };
    struct Row
    {
        const char *what;
        QList<Step> steps;
        QStringList posted;
    };
    const QPoint a(100, 100), b(300, 300);
    QList<Finger> six;
    for (int i = 0; i < 6; ++i)
        six << Finger{i + 1, 'p', QPoint(50 + 60 * i, 400)};
    QList<Finger> sixStay;
    for (int i = 0; i < 6; ++i)
        sixStay << Finger{i + 1, 's', QPoint(50 + 60 * i, 400)};
    // Fingers take the buttons 1, 2, 4 and so on in turn, so the sixth posts "press 32 63" and a
    // seventh posts nothing. The quick second press comes interval - 10 ms after the first and
    // posts a double click followed by a press; the slow one comes at interval + 11 ms and posts a
    // press alone. Of two moves 1 ms apart, the second is dropped at 2 pixels from the first and
    // posted at 4.
    const Row rows[] = {
        {"two fingers landing together: left, then right with both held",
         {{{{1, 'p', a}, {2, 'p', b}}, 0, false}},
         {"press 1 1", "press 2 3"}},
        {"a seventh finger while six are down, and its release",
         {{six, 0, false}, {sixStay + QList<Finger>{{7, 'p', b}}, 10, false},
          {sixStay + QList<Finger>{{7, 'r', b}}, 10, false}},
         {"press 1 1", "press 2 3", "press 4 7", "press 8 15", "press 16 31", "press 32 63"}},
        {"released and pressed again within the double-click interval",
         {{{{1, 'p', a}}, 0, false}, {{{1, 'r', a}}, 10, false}, {{{1, 'p', a}}, interval - 20, false}},
         {"press 1 1", "release 1 0", "double 1 1", "press 1 1"}},
        {"pressed again after the interval", 
         {{{{1, 'p', a}}, 0, false}, {{{1, 'r', a}}, 10, false}, {{{1, 'p', a}}, interval + 1, false}},
         {"press 1 1", "release 1 0", "press 1 1"}},
        {"a moving finger without mouse tracking",
         {{{{1, 'p', a}}, 0, false}, {{{1, 'm', a + QPoint(50, 0)}}, 10, false}},
         {"press 1 1"}},
        {"3 pixels within 1 ms after a move: one move",
         {{{{1, 'p', a}}, 0, true}, {{{1, 'm', a + QPoint(1, 0)}}, 10, true},
          {{{1, 'm', a + QPoint(3, 0)}}, 1, true}},
         {"press 1 1", "move 0 1"}},
        {"4 pixels within 1 ms after a move: two moves",
         {{{{1, 'p', a}}, 0, true}, {{{1, 'm', a + QPoint(1, 0)}}, 10, true},
          {{{1, 'm', a + QPoint(5, 0)}}, 1, true}},
         {"press 1 1", "move 0 1", "move 0 1"}},
        {"only the first finger moves the pointer",
         {{{{1, 'p', a}, {2, 'p', b}}, 0, true}, {{{1, 's', a}, {2, 'm', b + QPoint(40, 0)}}, 10, true}},
         {"press 1 1", "press 2 3"}},
        {"fingers lifted after a swipe that was cancelled",
         {{pair('p', {200, 100}), 0, false}, {pair('m', {400, 300}), 10, false}, {pair('r', {400, 300}), 10, false}},
         {"press 1 1", "press 2 3", "release 1 2", "release 2 0"}},
        {"releases are searched from the last slot down",
         {{{{1, 'p', a}, {2, 'p', b}}, 0, false}, {{{1, 's', a}, {2, 'r', b}}, 10, false},
          {{{1, 'r', a}}, 10, false}},
         {"press 1 1", "press 2 3", "release 2 1", "release 1 0"}},
    };
    for (const Row &row : rows) {
        // Pinned before the window is rebuilt, so that window and touches share one clock. The
        // value is in nanoseconds, and 5000 * 1000000 overflows a 32-bit int, hence the qint64.
        PinnedClock clock(qint64(5000) * 1000000);
        // Every row starts with a fresh window, since slots and press times carry over between
        // touches. The first pass drops the window the fixture made, and the fixture's own
        // clean-up takes the last row's.
        TearDown();
        SetUp();
        Recorder recorder;
        for (const Step &step : row.steps) {
            // Time and tracking are set before the touch, because they decide what its handling
            // posts.
            clock.advanceMs(step.advanceMs);
            loop->setMouseState(step.tracking, true);
            touch(step.fingers);
        }
        EXPECT_EQ(recorder.posted, row.posted) << row.what;
    }
}

// The blocks share one window and build on each other: finger 1 from the first block is still down
// when 2 and 3 land in the second, so those get the buttons 2 and 4.
TEST_F(TouchWindow, CancelActivationPadAndTheFirstPress)
{
    PinnedClock clock(qint64(100) * 1000000);
    {
        Recorder recorder;
        // At so low a clock value, a last-press time merely left at 0 would look like a press 100
        // ms ago and turn this one into a double click.
        touch({{1, 'p', {100, 100}}});
        EXPECT_EQ(recorder.posted, QStringList({"press 1 1"}))
            << "a touch 100 ms after the window's start is no double click";
    }
    {
        Recorder recorder;
        touch({{2, 'p', {200, 100}}, {3, 'p', {300, 100}}});
        // The cancel is only queued here: processEvents() hands it to the window, and
        // sendPostedEvents() delivers releases still waiting. They run from the last slot down,
        // the mask going from 7 to 3, 1 and 0.
        QWindowSystemInterface::handleTouchCancelEvent(window->windowHandle(), screen);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(recorder.posted, QStringList({"press 2 3", "press 4 7", "release 4 3", "release 2 1", "release 1 0"}));
        EXPECT_EQ(window->syntheticButtons(), Qt::NoButton);
    }
    {
        clock.advanceMs(1000);
        touch({{5, 'p', {100, 100}}});
        QEvent activate(QEvent::WindowActivate);
        // Sending the event directly doesn't empty the queue of posted events. A release posted by
        // the activation would come out during the next touch and be recorded there.
        QCoreApplication::sendEvent(window, &activate);
        Recorder recorder;
        touch({{5, 'r', {100, 100}}});
        EXPECT_TRUE(recorder.posted.isEmpty()) << "activation frees the slot silently";
        // Only 10 ms after the earlier press of the same button, so a remembered press would make
        // the next one a double click.
        clock.advanceMs(10);
        touch({{6, 'p', {100, 100}}});
        EXPECT_EQ(recorder.posted, QStringList({"press 1 1"})) << "and forgets the earlier press";
    }
    {
        Recorder recorder;
        touch({{8, 'p', {100, 100}}}, pad);
        EXPECT_TRUE(recorder.posted.isEmpty()) << "a touch pad's touches go to the base class";
    }
}

TEST_F(TouchWindow, OneTouchIsOnePress)
{
    Recorder recorder;
    touch({{1, 'p', {400, 400}}});
    touch({{1, 'r', {400, 400}}});
    ASSERT_TRUE(deliverPostedEvents());
    // Presses are counted at every receiver, not just the run loop, so a mouse press that Qt
    // synthesized for the window would raise the count to 2.
    EXPECT_EQ(recorder.pressesAnywhere, 1) << "Qt makes no mouse press of its own from the touch";
}

TEST_F(TouchWindow, PenAndEraser)
{
    PinnedClock clock(qint64(10000) * 1000000);
    QWindow *native = window->windowHandle();
    const QPointF at(250, 250);
    // Pressure is 0.5 in every call, hovering included, so only the buttons tell a pen in contact
    // from one above the surface.
    auto tablet = [&](int pointer, Qt::MouseButtons buttons, QPointF where) {
        clock.advanceMs(10);
        QWindowSystemInterface::handleTabletEvent(native, where, window->mapToGlobal(where.toPoint()),
                                                  QTabletEvent::Stylus, pointer, buttons, 0.5, 0, 0, 0, 0, 0, 1);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    };
    Recorder recorder;
    tablet(QTabletEvent::Pen, Qt::NoButton, at);
    tablet(QTabletEvent::Pen, Qt::NoButton, at + QPointF(30, 0));
    EXPECT_TRUE(recorder.posted.isEmpty()) << "a hovering pen posts nothing";
    tablet(QTabletEvent::Pen, Qt::LeftButton, at);
    tablet(QTabletEvent::Pen, Qt::LeftButton, at + QPointF(30, 0));
    tablet(QTabletEvent::Pen, Qt::NoButton, at + QPointF(30, 0));
    tablet(QTabletEvent::Eraser, Qt::LeftButton, at);
    // The pen acts as the left button and the eraser as the middle one, 4. The eraser's press
    // follows the pen's by 30 ms but is no double click, as the button differs.
    EXPECT_EQ(recorder.posted, QStringList({"press 1 1", "move 0 1", "release 1 0", "press 4 4"}));
}

TEST_F(TouchWindow, ZSwipesAbortByTheirQuadrant)
{
    struct Row
    {
        const char *what;
        QList<QList<Finger>> events;
        QList<int> actions;
    };
    // Builds the five events of a Z: press, across, back with the rise, across again, lift. For a
    // start of (200, 100), across 510 and rise 170, the points are (710, 100), (200, 270) and
    // (710, 270).
    auto z = [](QPoint start, int across, int rise, int fingersLast = 2) {
        const QPoint second = start + QPoint(across, 0);
        const QPoint third = second + QPoint(-across, rise);
        const QPoint last = third + QPoint(across, 0);
        QList<Finger> end = pair('m', last);
        // The third finger is placed at the midpoint of the other two, so it changes the number of
        // fingers but not their average.
        if (fingersLast == 3)
            end << Finger{3, 'm', last};
        QList<QList<Finger>> events = {pair('p', start), pair('m', second), pair('m', third)};
        // last() is still the third event here, so this has to come before the final stroke is
        // appended.
        if (fingersLast == 3)
            events.last() << Finger{3, 'p', third};
        events << end;
        QList<Finger> lift = pair('r', last);
        if (fingersLast == 3)
            lift << Finger{3, 'r', last};
        events << lift;
        return events;
    };
    // The start's quadrant picks the abort, and the strokes must exceed the limits: 510 is above
    // 500 and 170 above 160, while exactly 500 or 160 does nothing. In the drifting row the first
    // stroke falls by 200, past the 160 allowed, and the good strokes after it don't revive the
    // swipe.
    const Row rows[] = {
        {"batch: a Z from the upper left", z({200, 100}, 510, 170), {RunWindow::AbortBatchCode}},
        {"script: a mirrored Z from the upper right", z({800, 100}, -510, 170), {RunWindow::AbortScriptCode}},
        {"block: a Z from the lower left, upward", z({200, 700}, 510, -170), {RunWindow::AbortBlockCode}},
        {"the lower right never swipes", z({700, 700}, -510, -170), {}},
        {"travel not above half the width", z({200, 100}, 500, 170), {}},
        {"rise not above a fifth of the height", z({200, 100}, 510, 160), {}},
        {"a first stroke drifting down cancels",
         {pair('p', {200, 100}), pair('m', {400, 300}), pair('m', {710, 300}), pair('m', {199, 470}),
          pair('m', {710, 470}), pair('r', {710, 470})},
         {}},
        {"three fingers complete two strokes, not the last", z({200, 100}, 510, 170, 3), {}},
    };
    for (const Row &row : rows) {
        Recorder recorder;
        for (const QList<Finger> &event : row.events)
            touch(event);
        // Delivered before the row's recorder goes, or a late action would be counted in the next
        // row.
        ASSERT_TRUE(deliverPostedEvents());
        EXPECT_EQ(recorder.actions, row.actions) << row.what;
    }
}

TEST_F(TouchWindow, QuadrantsMeetAtTheTruncatedCentre)
{
    struct Row
    {
        QPoint at;
        int quadrant;
    };
    // The four points surround the centre, which integer division puts at (499, 399). The left
    // half, up to x 499, adds 1 and the upper half, up to y 399, adds 2: the upper left gives 3
    // and the lower right 0.
    const Row rows[] = {{{499, 399}, 3}, {{500, 400}, 0}, {{499, 400}, 1}, {{500, 399}, 2}};
    ZTSwipeGestureRecognizer recognizer(2);
    for (const Row &row : rows) {
        // The recognizer is called directly here, without Qt's gesture manager, so the test owns
        // the gesture and deletes it.
        std::unique_ptr<QGesture> gesture(recognizer.create(window));
        QTouchEvent::TouchPoint point(1);
        // Only the screen position is set. The window sits at (0, 0), so it equals the position
        // within the window.
        point.setScreenPos(QPointF(row.at));
        point.setState(Qt::TouchPointPressed);
        QTouchEvent begin(QEvent::TouchBegin, screen, Qt::NoModifier, Qt::TouchPointPressed, {point});
        begin.setWindow(window->windowHandle());
        EXPECT_EQ(recognizer.recognize(gesture.get(), window, &begin), QGestureRecognizer::MayBeGesture);
        auto *swipe = static_cast<ZTSwipeGesture *>(gesture.get());
        EXPECT_EQ(swipe->_quadrant, row.quadrant) << row.at.x() << "," << row.at.y();
        EXPECT_DOUBLE_EQ(swipe->_travel, 500);
        EXPECT_DOUBLE_EQ(swipe->_tolerance, 160);
        recognizer.reset(gesture.get());
        EXPECT_EQ(swipe->_quadrant, 0);
        EXPECT_EQ(swipe->_step, 0) << "reset clears the quadrant only";
        // The same point from a touch pad is ignored, so the device alone makes the difference.
        QTouchEvent padBegin(QEvent::TouchBegin, pad, Qt::NoModifier, Qt::TouchPointPressed, {point});
        EXPECT_EQ(recognizer.recognize(gesture.get(), window, &padBegin), QGestureRecognizer::Ignore);
    }
}

TEST_F(TouchWindow, OneSwipeOneAbort)
{
    Recorder recorder;
    // The serial is shared by all windows and keeps counting across tests, so only its increase
    // can be checked.
    const quint32 before = RunWindow::actionSerial();
    // The return stroke ends at 199, one pixel past the start, so the strokes measure 510, 511 and
    // 511. The lift that follows must not ask for a second abort.
    for (const QList<Finger> &event : {pair('p', {200, 100}), pair('m', {710, 100}), pair('m', {199, 270}),
                                        pair('m', {710, 270}), pair('r', {710, 270})})
        touch(event);
    ASSERT_TRUE(deliverPostedEvents());
    EXPECT_EQ(RunWindow::actionSerial(), before + 1);
    EXPECT_EQ(recorder.actions, QList<int>({RunWindow::AbortBatchCode}));
}
