/*
 * Drives the run loop through its waits and checks which events end one. During a wait, posted
 * events pass a filter: the input manager sees them first, those accepted and fitting the wait
 * mode are copied to the loop's queue, and normal delivery goes on. waitForEvent moves a match
 * from the queue into the caller's slot, while wait leaves it there for a later call. The fixture
 * gives each of its tests a fresh loop, registered as the global one, with the script marked
 * active. Generous timeouts serve as upper bounds, so an early end can be told from a timeout.
 */
#include "app/Environment.h"
#include "app/PrecisionTimer.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "app/RunWindow.h"

#include "support/FocusLock.h"
#include "support/RecordingInputManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <time.h>

using namespace zentrel;

namespace {

// Records the order in which events reach it.
class EventRecorder : public QObject
{
public:
    QList<int> types;

protected:
    // Overrides event() itself, so custom types without a handler of their own are recorded too.
    // Returning true reports each one as handled.
    bool event(QEvent *event) override
    {
        types << int(event->type());
        return true;
    }
};

// Shows ordinary delivery to a widget, as distinct from the copy that the loop puts in its queue.
class KeyWidget : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// Counts its updates and gives a fixed answer, so a test can tell both how often the loop ran its
// members and how the answers were combined.
class CountingUpdatable : public IUpdatable
{
public:
    explicit CountingUpdatable(bool changes) : _changes(changes) {}
    bool update() override
    {
        ++count;
        return _changes;
    }
    int count = 0;

private:
    bool _changes;
};

// The result is on the heap because postEvent takes ownership; a test that does not post it must
// wrap it in a unique_ptr. The screen position is 100 pixels off the local one and Shift is set,
// so a copy that mixes up positions or drops modifiers differs from its source.
QMouseEvent *mouseEvent(QEvent::Type type, Qt::MouseEventSource source = Qt::MouseEventNotSynthesized,
                        QPointF at = QPointF(5, 6))
{
    return new QMouseEvent(type, at, at, at + QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                           Qt::ShiftModifier, source);
}

QKeyEvent *keyEvent(QEvent::Type type = QEvent::KeyPress, int key = Qt::Key_A, const QString &text = QStringLiteral("a"))
{
    return new QKeyEvent(type, key, Qt::NoModifier, text);
}

QWheelEvent *wheelEvent()
{
    return new QWheelEvent(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
}

class RunLoopTest : public ::testing::Test
{
protected:
    // The loop member already exists here, since the fixture is constructed before SetUp runs.
    void SetUp() override { ZTRuntimeApplication::instance()->setScriptActive(true); }
    void TearDown() override
    {
        // The script is marked inactive first, then leftover events are delivered. This happens
        // while the loop member still exists, so nothing posted by one test is still waiting when
        // the next begins.
        ZTRuntimeApplication::instance()->setScriptActive(false);
        QCoreApplication::processEvents();
    }

    ZTRunLoop loop;
};

// Adds nothing to the fixture, but gives the tests that need keyboard focus a suite name by which
// they can be selected separately.
class RunLoopFocus : public RunLoopTest
{
};

} // namespace

TEST(ZTUpdateList, UpdatesEveryMemberWithoutEarlyStop)
{
    ZTUpdateList list;
    // An empty list reports no change.
    EXPECT_FALSE(list.update());
    CountingUpdatable changing(true);
    CountingUpdatable quiet(false);
    list.add(&changing);
    // Null is ignored and a duplicate is kept, so these four calls leave three entries.
    list.add(nullptr);
    list.add(&quiet);
    list.add(&changing);
    EXPECT_EQ(list.updatableCount(), 3);
    // The first member already answers true, yet the later ones still run: the one added twice is
    // updated twice and the quiet one once.
    EXPECT_TRUE(list.update());
    EXPECT_EQ(changing.count, 2);
    EXPECT_EQ(quiet.count, 1);
    list.remove(&changing);
    list.remove(nullptr);
    list.remove(&changing);
    EXPECT_EQ(list.updatableCount(), 1);
    // Just the quiet member is left, so the combined answer turns false.
    EXPECT_FALSE(list.update());
}

TEST_F(RunLoopTest, CastsByClassNameAndRegisters)
{
    EXPECT_EQ(g_runLoop, &loop);
    EXPECT_NE(loop.qt_metacast("zentrel::ZTRunLoop"), nullptr);
    // The static_cast applies whatever offset the base class has inside the loop object. Comparing
    // with the plain address of the loop could fail even for a correct cast.
    EXPECT_EQ(loop.qt_metacast("ZTUpdateList"), static_cast<ZTUpdateList *>(&loop));
    // -1 means that no wait is in progress; the waits further down are checked to return to it.
    EXPECT_EQ(loop.waitMode(), -1);
    EXPECT_TRUE(loop.isCursorVisible());
    EXPECT_FALSE(loop.isMouseTrackingEnabled());
}

TEST(ZTRunLoopModes, MatchesWaitModeOverAllKinds)
{
    struct Row {
        const char *name;
        std::unique_ptr<QEvent> event;
        QList<int> modes;
    };
    const QList<int> everyMode = [] {
        QList<int> all;
        // Runs from -1, the mode outside a wait, to 21, which gives 23 modes.
        for (int mode = -1; mode <= 21; ++mode)
            all << mode;
        return all;
    }();
    // The action event fits all modes, even -1. The other ZTEvents share 0, 7, 8 and 20 and add
    // the modes of their own sub-type, if any: a gaze event adds 2, a survey page 15 and 16. Plain
    // mouse events fit 1, 9, 10, 11 and 17, except that a move does not fit 10. A new sub-type or
    // mode needs its row or column here.
    Row rows[] = {
        {"press", std::unique_ptr<QEvent>(mouseEvent(QEvent::MouseButtonPress)), {1, 9, 10, 11, 17}},
        {"release", std::unique_ptr<QEvent>(mouseEvent(QEvent::MouseButtonRelease)), {1, 9, 10, 11, 17}},
        {"double click", std::unique_ptr<QEvent>(mouseEvent(QEvent::MouseButtonDblClick)), {1, 9, 10, 11, 17}},
        {"move", std::unique_ptr<QEvent>(mouseEvent(QEvent::MouseMove)), {1, 9, 11, 17}},
        {"key press", std::unique_ptr<QEvent>(keyEvent()), {5}},
        {"key release", std::unique_ptr<QEvent>(keyEvent(QEvent::KeyRelease)), {5}},
        {"wheel", std::unique_ptr<QEvent>(wheelEvent()), {9}},
        {"action", std::make_unique<ZTEvent>(WM_ZT_ACTION, 113, 1), everyMode},
        {"no sub-type", std::make_unique<ZTEvent>(WM_NONE, 1, 0), {0, 7, 8, 20}},
        {"drag drop", std::make_unique<ZTEvent>(WM_DRAGDROP, 1, 0), {0, 1, 7, 8, 20}},
        {"gaze", std::make_unique<ZTEvent>(WM_EYEDATA, 0, 0), {0, 2, 7, 8, 20}},
        {"instruct", std::make_unique<ZTEvent>(WM_INSTRUCT, 0, 0), {0, 3, 7, 8, 20}},
        {"key button", std::make_unique<ZTEvent>(WM_ZT_KEY, 0, 0), {0, 5, 7, 8, 20}},
        {"likert", std::make_unique<ZTEvent>(WM_LIKERT, 0, 0), {0, 6, 7, 8, 20}},
        {"open ended", std::make_unique<ZTEvent>(WM_OPENENDED, 0, 0), {0, 7, 8, 12, 20}},
        {"open ended sent", std::make_unique<ZTEvent>(WM_OPENENDED_SENDRESPONSE, 0, 0), {0, 7, 8, 20}},
        {"slider", std::make_unique<ZTEvent>(WM_SLIDERTRIAL, 0, 0), {0, 7, 8, 13, 20}},
        {"speech", std::make_unique<ZTEvent>(WM_SPEECH, 0, 0), {0, 7, 8, 14, 20}},
        {"survey page", std::make_unique<ZTEvent>(WM_SURVEYPAGE, 0, 0), {0, 7, 8, 15, 16, 20}},
        {"voice", std::make_unique<ZTEvent>(WM_ZT_VOICE, 0, 0), {0, 7, 8, 18, 19, 20}},
        {"mouse key button", std::make_unique<ZTEvent>(WM_ZT_MOUSEKEY, 0, 0), {0, 7, 8, 20}},
        {"other", std::make_unique<QEvent>(QEvent::User), {}},
    };
    for (const Row &row : rows) {
        QList<int> matched;
        // Modes are tried in ascending order, so the result can be compared with the table as a
        // list, and a mode too many fails just like one too few.
        for (int mode = -1; mode <= 21; ++mode) {
            if (ZTRunLoop::matchesWaitMode(row.event.get(), mode))
                matched << mode;
        }
        EXPECT_EQ(matched, row.modes) << row.name;
    }
}

TEST_F(RunLoopTest, AcceptsOnlyWidgetLevelInput)
{
    QWidget widget;
    widget.resize(50, 50);
    widget.show();
    // A widget has a window handle once it has been shown; before that this would be null.
    QWindow *widgetWindow = widget.windowHandle();
    ASSERT_NE(widgetWindow, nullptr);
    // Qt hands native input to this internal window first and then to the widget inside it, so an
    // application-wide filter meets the same press twice. The class name is checked because the
    // refusals below depend on this window being of that kind.
    ASSERT_STREQ(widgetWindow->metaObject()->className(), "QWidgetWindow");
    EventRecorder other;

    std::unique_ptr<QEvent> press(mouseEvent(QEvent::MouseButtonPress));
    // A touch can arrive a second time as a mouse event made by the system or by Qt. Those two
    // sources are refused, while events synthesized by the application pass, which is how
    // simulated input gets in.
    std::unique_ptr<QEvent> fromTouch(mouseEvent(QEvent::MouseButtonPress, Qt::MouseEventSynthesizedBySystem));
    std::unique_ptr<QEvent> fromQt(mouseEvent(QEvent::MouseMove, Qt::MouseEventSynthesizedByQt));
    std::unique_ptr<QEvent> fromApp(mouseEvent(QEvent::MouseMove, Qt::MouseEventSynthesizedByApplication));
    std::unique_ptr<QEvent> key(keyEvent());
    ZTEvent action(WM_ZT_ACTION, 65, 1);
    QEvent user(QEvent::User);

    EXPECT_TRUE(ZTRunLoop::acceptsEvent(&widget, press.get()));
    EXPECT_TRUE(ZTRunLoop::acceptsEvent(nullptr, press.get()));
    EXPECT_FALSE(ZTRunLoop::acceptsEvent(widgetWindow, press.get()));
    EXPECT_FALSE(ZTRunLoop::acceptsEvent(&widget, fromTouch.get()));
    EXPECT_FALSE(ZTRunLoop::acceptsEvent(&widget, fromQt.get()));
    EXPECT_TRUE(ZTRunLoop::acceptsEvent(&widget, fromApp.get()));
    EXPECT_TRUE(ZTRunLoop::acceptsEvent(&widget, key.get()));
    EXPECT_FALSE(ZTRunLoop::acceptsEvent(widgetWindow, key.get()));
    // The window refuses mouse and key events but not the loop's own event class, so an action
    // counts whatever its receiver.
    EXPECT_TRUE(ZTRunLoop::acceptsEvent(widgetWindow, &action));
    EXPECT_TRUE(ZTRunLoop::acceptsEvent(&loop, &user));
    // An ordinary event is accepted when the loop is its receiver and refused for another object.
    EXPECT_FALSE(ZTRunLoop::acceptsEvent(&other, &user));
}

TEST_F(RunLoopTest, QueuedMatchReturnsWithoutPumping)
{
    EventRecorder recorder;
    // Left in Qt's event queue as a probe: it stays undelivered for as long as nobody pumps
    // events.
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
    // The temporary event dies at the end of the statement, so the queue has to hold a copy of its
    // own.
    loop.enqueueCopy(std::make_unique<ZTEvent>(WM_SPEECH, 1, 0).get());
    loop.enqueueCopy(std::make_unique<ZTEvent>(WM_ZT_KEY, 65, 0).get());
    ASSERT_EQ(loop.queuedCount(), 2);

    std::unique_ptr<QEvent> slot;
    // The search goes from the front and drops what does not fit: the speech event is discarded,
    // the key event is returned, and the count falls from 2 to 0. Input queued for another mode is
    // thus lost to later waits.
    EXPECT_TRUE(loop.waitForEvent(slot, 1000, IN_KEYBOARD));
    ASSERT_TRUE(slot);
    EXPECT_EQ(static_cast<ZTEvent *>(slot.get())->subType(), WM_ZT_KEY);
    // The speech event did not match and was discarded; nothing was pumped.
    EXPECT_EQ(loop.queuedCount(), 0);
    EXPECT_TRUE(recorder.types.isEmpty());
    EXPECT_EQ(loop.waitMode(), -1);
    // The probe arrives now, which shows that it was still pending and not lost.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.types, QList<int>({int(QEvent::User)}));
}

TEST_F(RunLoopTest, MouseMoveEndsKeyboardWaitEarly)
{
    RecordingInputManager manager;
    QWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTimer::singleShot(20, [&] { QCoreApplication::postEvent(&widget, mouseEvent(QEvent::MouseMove)); });

    // The slot starts out filled so that the test can see it being emptied: a wait that finds
    // nothing leaves null, not the caller's old event.
    std::unique_ptr<QEvent> slot(new QEvent(QEvent::User));
    const PrecisionTimer timer(true);
    // The move does not fit the keyboard mode, but handling it ends the wait after about 20 ms. A
    // false result therefore does not mean that the time is up; callers that need the full time
    // must check the clock and wait again.
    EXPECT_FALSE(loop.waitForEvent(slot, 10000, IN_KEYBOARD));
    EXPECT_LT(timer.elapsedMsecs(), 10000.0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(loop.waitMode(), -1);
    EXPECT_TRUE(manager.filtered.contains(QEvent::MouseMove));
}

TEST_F(RunLoopTest, KeyPressDuringWaitIsTaken)
{
    KeyWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTimer::singleShot(5, [&] { QCoreApplication::postEvent(&widget, keyEvent(QEvent::KeyPress, Qt::Key_B, "b")); });
    std::unique_ptr<QEvent> slot;
    EXPECT_TRUE(loop.waitForEvent(slot, 10000, IN_KEYBOARD));
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->type(), QEvent::KeyPress);
    EXPECT_EQ(static_cast<QKeyEvent *>(slot.get())->key(), int(Qt::Key_B));
    // Normal delivery followed the copy.
    EXPECT_EQ(widget.keys, QList<int>({int(Qt::Key_B)}));
}

TEST_F(RunLoopTest, WaitsWithoutEventsAndTimeouts)
{
    CountingUpdatable member(false);
    loop.add(&member);
    std::unique_ptr<QEvent> slot;
    // With a negative timeout the wait looks at the queue and returns without updating the
    // members. Zero still makes one pass, so the count goes from 0 to 1.
    EXPECT_FALSE(loop.waitForEvent(slot, -1, IN_MOUSE));
    EXPECT_EQ(member.count, 0);
    EXPECT_FALSE(loop.waitForEvent(slot, 0, IN_MOUSE));
    EXPECT_EQ(member.count, 1);

    const PrecisionTimer timer(true);
    ZTRunLoop::wait(15, IN_KEYBOARD);
    EXPECT_GE(timer.elapsedMsecs(), 15.0);
    // A wait of 15 ms adds a single update, so members are not polled for as long as the wait
    // lasts.
    EXPECT_EQ(member.count, 2);
    EXPECT_EQ(loop.waitMode(), -1);
    // The member is a local and dies before the fixture's loop, which would otherwise keep a
    // pointer to it. The same applies wherever a test adds a member.
    loop.remove(&member);
}

TEST_F(RunLoopTest, ActionEventWakesAnyWait)
{
    QTimer::singleShot(10, [] { ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(WM_ZT_ACTION, 98, 1)); });
    const PrecisionTimer timer(true);
    // wait has no slot to fill, so the action event ends it and remains queued.
    ZTRunLoop::wait(10000, IN_XID);
    EXPECT_LT(timer.elapsedMsecs(), 10000.0);
    // It answered the wait's mode, so it stays queued for the next waitForEvent of any mode.
    EXPECT_EQ(loop.queuedCount(), 1);
    std::unique_ptr<QEvent> slot;
    // Served from the queue by a wait of a different mode, as an action fits them all. The second
    // action below arrives during waitForEvent itself and takes the other path, through the
    // filter.
    ASSERT_TRUE(loop.waitForEvent(slot, 10000, IN_JOYSTICK));
    EXPECT_EQ(static_cast<ZTEvent *>(slot.get())->wParam(), 98u);

    QTimer::singleShot(10, [] { ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(WM_ZT_ACTION, 113, 2)); });
    ASSERT_TRUE(loop.waitForEvent(slot, 10000, IN_JOYSTICK));
    EXPECT_EQ(static_cast<ZTEvent *>(slot.get())->wParam(), 113u);
}

TEST_F(RunLoopTest, DoubleClickQueuesAPressAfterIt)
{
    RecordingInputManager manager;
    // Tracking is switched on, since without it the loop does not queue plain mouse events. The
    // cursor stays visible.
    loop.setMouseState(true, true);
    QWidget target;
    std::unique_ptr<QEvent> slot;
    QTimer::singleShot(5, [&] {
        QCoreApplication::postEvent(&target, mouseEvent(QEvent::MouseButtonDblClick));
        // The second double click is marked as made by the application. It gets no extra press, so
        // the two clicks yield three queued events and not four.
        QCoreApplication::postEvent(&target, mouseEvent(QEvent::MouseButtonDblClick,
                                                        Qt::MouseEventSynthesizedByApplication, QPointF(7, 8)));
    });
    ASSERT_TRUE(loop.waitForEvent(slot, 10000, IN_MOUSE));
    // The first wait may end before both posted events have been handled; this pass gives the
    // other one its chance to be queued.
    ZTRunLoop::wait(0, IN_MOUSE);
    QList<QEvent::Type> types{slot->type()};
    QList<QPointF> positions{static_cast<QMouseEvent *>(slot.get())->localPos()};
    // The timeout of -1 reads the queue until it is empty, without waiting for more.
    while (loop.waitForEvent(slot, -1, IN_MOUSE)) {
        types << slot->type();
        positions << static_cast<QMouseEvent *>(slot.get())->localPos();
        const auto *mouse = static_cast<QMouseEvent *>(slot.get());
        // The second event is the added press. Qt sends a double click in place of the second
        // press, so the loop supplies one for code that counts presses. It keeps the position and
        // modifiers of the double click, but is marked as the application's and carries no time.
        if (types.size() == 2) {
            EXPECT_EQ(mouse->source(), Qt::MouseEventSynthesizedByApplication);
            EXPECT_EQ(mouse->modifiers(), Qt::ShiftModifier);
            EXPECT_EQ(mouse->timestamp(), 0u);
        }
    }
    EXPECT_EQ(types, QList<QEvent::Type>({QEvent::MouseButtonDblClick, QEvent::MouseButtonPress,
                                          QEvent::MouseButtonDblClick}));
    EXPECT_EQ(positions, QList<QPointF>({QPointF(5, 6), QPointF(5, 6), QPointF(7, 8)}));
    // Puts tracking back to off, with the cursor still visible.
    loop.setMouseState(false, true);
}

TEST_F(RunLoopTest, MouseIsLeftToTheManagerWithoutTracking)
{
    RecordingInputManager manager;
    QWidget target;
    QTimer::singleShot(5, [&] {
        QCoreApplication::postEvent(&target, mouseEvent(QEvent::MouseButtonPress));
        QCoreApplication::postEvent(&target, wheelEvent());
    });
    std::unique_ptr<QEvent> slot;
    // A press fits this mode, yet it is not queued: with tracking off, plain mouse input goes to
    // the manager alone. The wait still ends early, because an event was handled.
    EXPECT_FALSE(loop.waitForEvent(slot, 10000, IN_MOUSE));
    // Pumps whatever the first wait left behind, so that both events have been through the filter
    // before the checks.
    ZTRunLoop::wait(5, IN_MOUSE);
    EXPECT_EQ(loop.queuedCount(), 0);
    EXPECT_TRUE(manager.filtered.contains(QEvent::MouseButtonPress));
    EXPECT_TRUE(manager.filtered.contains(QEvent::Wheel));
}

TEST_F(RunLoopTest, ManagerThatTakesAnEventStopsTheFilter)
{
    RecordingInputManager manager;
    // The manager now claims each event it is shown. The key would fit the keyboard mode, but the
    // filter stops before anything is copied to the queue.
    manager.takeAll = true;
    QWidget target;
    QTimer::singleShot(5, [&] { QCoreApplication::postEvent(&target, keyEvent()); });
    std::unique_ptr<QEvent> slot;
    EXPECT_FALSE(loop.waitForEvent(slot, 10000, IN_KEYBOARD));
    EXPECT_EQ(loop.queuedCount(), 0);
}

TEST_F(RunLoopTest, PostedInputOvertakesOrdinaryEvents)
{
    EventRecorder recorder;
    // Posted first and with high priority, yet it is delivered last. Input events must therefore
    // be posted at a priority above this one, or a backlog of ordinary events would delay them.
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User), Qt::HighEventPriority);
    auto *stamped = new ZTEvent(WM_SPEECH, 1, 0);
    stamped->setTimestamp(77);
    ASSERT_TRUE(ZTRunLoop::postInputEvent(&recorder, new ZTEvent(WM_LIKERT, 1, 0)));
    ASSERT_TRUE(ZTRunLoop::postInputEvent(&recorder, stamped));
    // Null is refused with false and nothing is posted, so the recorder sees three events in all.
    EXPECT_FALSE(ZTRunLoop::postInputEvent(&recorder, nullptr));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.types, QList<int>({5242, 5242, int(QEvent::User)}));
}

TEST_F(RunLoopTest, PostingStampsOnlyUnstampedEvents)
{
    struct Stamp : QObject {
        QList<quint32> stamps;
        bool event(QEvent *e) override
        {
            // The two kinds of event keep their time in different members, so each is read through
            // its own type. The time of a QInputEvent is cut to 32 bits to match the other.
            if (auto *z = dynamic_cast<ZTEvent *>(e))
                stamps << z->timestamp();
            else if (auto *input = dynamic_cast<QInputEvent *>(e))
                stamps << quint32(input->timestamp());
            return true;
        }
    } recorder;
    auto *stamped = new ZTEvent(WM_SPEECH, 1, 0);
    // A time set beforehand must survive posting, since it tells when the input really happened.
    stamped->setTimestamp(77);
    // Taken before and after posting, these two bracket the time that an unstamped event may
    // receive.
    const quint32 before = quint32(currentEventTime());
    ZTRunLoop::postInputEvent(&recorder, stamped);
    ZTRunLoop::postInputEvent(&recorder, new ZTEvent(WM_SPEECH, 1, 0));
    ZTRunLoop::postInputEvent(&recorder, mouseEvent(QEvent::MouseButtonPress));
    const quint32 after = quint32(currentEventTime());
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.stamps.size(), 3);
    EXPECT_EQ(recorder.stamps.at(0), 77u);
    for (int i = 1; i < 3; ++i) {
        // Unsigned 32-bit differences, as X server times wrap.
        EXPECT_LE(quint32(recorder.stamps.at(i) - before), quint32(after - before));
    }
}

TEST_F(RunLoopFocus, KeyEventsGoToTheFocusWidget)
{
    ZT_REQUIRE_FOCUS_LOCK();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit;
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Without a receiver, a key event goes to the widget that has the focus. The line edit inserts
    // its text on the press; the release adds nothing, so one z is expected.
    ZTRunLoop::postInputEvent(nullptr, keyEvent(QEvent::KeyPress, Qt::Key_Z, QStringLiteral("z")));
    ZTRunLoop::postInputEvent(nullptr, keyEvent(QEvent::KeyRelease, Qt::Key_Z, QStringLiteral("z")));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("z"));
}

TEST_F(RunLoopFocus, KeyEventsFromResponseButtonsGoToTheRunWidget)
{
    ZT_REQUIRE_FOCUS_LOCK();
    RunWindow runWindow(0);
    auto *layout = new QVBoxLayout(&runWindow);
    // Created without a parent; adding it to the layout makes it a child of the run window, which
    // then deletes it.
    auto *runWidget = new KeyWidget;
    auto *responses = new QWidget;
    auto *button = new QPushButton(QStringLiteral("Yes"), responses);
    layout->addWidget(runWidget);
    layout->addWidget(responses);
    // The window has to know both roles, as the redirection depends on telling the response area
    // from the run widget.
    runWindow.setRunWidget(runWidget);
    runWindow.setResponseWidget(responses);
    runWindow.show();
    runWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&runWindow, 10000));
    // The focus is on a button inside the response area. A key without a receiver would normally
    // go there, but it is redirected to the run widget, so clicking a response button does not cut
    // the run off from the keyboard.
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);
    ZTRunLoop::postInputEvent(nullptr, keyEvent(QEvent::KeyPress, Qt::Key_Y, QStringLiteral("y")));
    QCoreApplication::processEvents();
    EXPECT_EQ(runWidget->keys, QList<int>({int(Qt::Key_Y)}));
}

TEST_F(RunLoopTest, MonkeyEventsReachTheManager)
{
    RecordingInputManager manager;
    ZTEvent wrapped(WM_LIKERT, 1, 0);
    // Both events point to the same wrapped event on the stack and do not own it, so they must be
    // delivered before this test returns.
    auto *plain = new MonkeyEvent(MonkeyEvent::kType, nullptr, &wrapped, IN_LIKERT, 0);
    auto *survey = new MonkeyEvent(MonkeyEvent::kSurveyType, nullptr, &wrapped, IN_SURVEYPAGE, 0);
    ZTRunLoop::postInputEvent(&loop, plain);
    ZTRunLoop::postInputEvent(&loop, survey);
    // The event type alone decides the route: the plain one goes to one list of the manager and
    // the survey one to the other.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.delivered.size(), 1);
    EXPECT_EQ(manager.surveyDelivered.size(), 1);
}

TEST_F(RunLoopTest, WaitForFlag)
{
    bool flag = false;
    CountingUpdatable member(false);
    loop.add(&member);
    // The flag is already clear, so the wait succeeds at once, after one update of the members.
    EXPECT_TRUE(ZTRunLoop::waitForFlag(&flag, 100));
    EXPECT_EQ(member.count, 1);
    flag = true;
    // Success means that the flag was found cleared. The timer's callback can run because the wait
    // pumps events while the flag is still set.
    QTimer::singleShot(5, [&] { flag = false; });
    EXPECT_TRUE(ZTRunLoop::waitForFlag(&flag, 10000));
    flag = true;
    const PrecisionTimer timer(true);
    // Nothing clears the flag this time, so the result is false, and not before the full 5 ms have
    // passed.
    EXPECT_FALSE(ZTRunLoop::waitForFlag(&flag, 5));
    EXPECT_GE(timer.elapsedMsecs(), 5.0);
    loop.remove(&member);
}

namespace {

// The thread's own processor time: a wait that spins uses about as much as it waits.
double threadCpuMsecs()
{
    timespec now{};
    // This clock counts the calling thread alone, so work in other threads of the process does not
    // enter the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

} // namespace

TEST_F(RunLoopTest, LongWaitsSleepBetweenEventsAndStillEndOnTime)
{
    constexpr double kWaitMs = 300.0;
    bool flag = true;
    // One entry for each way of waiting. All must last the full 300 ms, which assumes that no
    // stray event arrives, as even one that does not fit ends a waitForEvent early.
    const std::pair<const char *, std::function<void()>> waits[] = {
        {"wait", [] { ZTRunLoop::wait(kWaitMs, IN_KEYBOARD); }},
        {"waitForEvent", [this] {
             std::unique_ptr<QEvent> slot;
             loop.waitForEvent(slot, kWaitMs, IN_KEYBOARD);
         }},
        {"waitForFlag", [&flag] { ZTRunLoop::waitForFlag(&flag, kWaitMs); }},
        {"processEventsFor", [] {
             const PrecisionTimer timer(true);
             // A single call may return early after handling an event, so the loop passes the time
             // still left: after 120 ms, the next call gets 180.
             while (timer.elapsedMsecs() < kWaitMs)
                 ZTRunLoop::processEventsFor(kWaitMs - timer.elapsedMsecs());
         }},
    };
    for (const auto &[name, run] : waits) {
        const double cpuBefore = threadCpuMsecs();
        const PrecisionTimer timer(true);
        run();
        const double waited = timer.elapsedMsecs();
        EXPECT_GE(waited, kWaitMs) << name;
        // The limit is relative to the measured time: a 300 ms wait may use less than 150 ms of
        // processor time, and a wait stretched by a busy machine gets a larger allowance.
        EXPECT_LT(threadCpuMsecs() - cpuBefore, waited / 2) << name << ": the wait spun";
    }

    // An event from another thread still ends a sleeping wait at once, not at its timeout. The
    // clock starts before the thread: the thread's 50 ms may begin before this thread runs on.
    const PrecisionTimer timer(true);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Posting from another thread is allowed, as Qt's posting is thread-safe. The action fits
        // the keyboard wait, so it is returned and does not merely wake the loop.
        ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(WM_ZT_ACTION, 7, 1));
    });
    std::unique_ptr<QEvent> slot;
    const bool taken = loop.waitForEvent(slot, 20000, IN_KEYBOARD);
    const double waited = timer.elapsedMsecs();
    // Joined before the first assertion: a failing ASSERT leaves the function, and destroying a
    // thread that is still joinable would terminate the process.
    poster.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(static_cast<ZTEvent *>(slot.get())->wParam(), 7u);
    EXPECT_GE(waited, 50.0);
    EXPECT_LT(waited, 20000.0);
}

TEST_F(RunLoopTest, ProcessEventsOnceUpdatesAndPumps)
{
    CountingUpdatable member(true);
    loop.add(&member);
    EventRecorder recorder;
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
    // A static call that acts on the registered loop. One pass both updates the members and
    // delivers what is posted, and returns without waiting.
    ZTRunLoop::processEventsOnce();
    EXPECT_EQ(member.count, 1);
    EXPECT_EQ(recorder.types.size(), 1);
    loop.remove(&member);
}

TEST_F(RunLoopTest, MouseStateHidesTheCursorAndReportsThePreviousState)
{
    // The arguments are tracking and cursor visibility. The result is the earlier visibility, not
    // the tracking: it is true here, although tracking was off.
    EXPECT_TRUE(loop.setMouseState(true, false));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_FALSE(loop.setMouseState(false, true));
    // Showing the cursor removes the override again. Qt keeps overrides on a stack, so each hide
    // needs exactly one matching restore.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(loop.isCursorVisible());
}

TEST_F(RunLoopTest, ClearQueueDeletesQueuedEvents)
{
    loop.enqueueCopy(std::make_unique<ZTEvent>(WM_ZT_KEY, 1, 0).get());
    std::unique_ptr<QEvent> wheel(wheelEvent());
    loop.enqueueCopy(wheel.get());
    QEvent other(QEvent::User);
    // A plain event and null are both ignored, so the count is 2, the key event and the wheel
    // event.
    loop.enqueueCopy(&other);
    loop.enqueueCopy(nullptr);
    EXPECT_EQ(loop.queuedCount(), 2);
    // The queue owns its copies and must delete them here; the wheel event above belongs to the
    // test and is freed separately.
    loop.clearQueue();
    EXPECT_EQ(loop.queuedCount(), 0);
}
