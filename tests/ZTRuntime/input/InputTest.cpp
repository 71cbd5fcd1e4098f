// The response collector and the input device manager against the real run loop: the event
// clock's wrap, keyboard responses, response modes, the abort texts, the hot keys and the
// mouse-event class checks. Events are posted to a widget (Qt stamps none), so these tests check
// the logic; the latency against real X stamps is in InputXTestTest.cpp.
#include "flow/Defaults.h"
#include "model/Element.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "flow/Response.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "app/RunWindow.h"
#include "input/SyntheticEvents.h"

#include "support/JudgedTrial.h"
#include "support/NotificationRecorder.h"
#include "support/PinnedClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <vector>

using namespace zentrel;

namespace {

// X keycodes of a US keyboard.
constexpr quint32 kKeycodeA = 38;
// For the letters, Escape and F1 the response code in these tests is the keycode less 8: b is 56
// and answers 48, d is 40 and answers 32.
constexpr quint32 kKeycodeB = 56;
constexpr quint32 kKeycodeD = 40;
constexpr quint32 kKeycodeQ = 24;
// The arrow key doesn't follow that rule: keycode 111 answers 200.
constexpr quint32 kKeycodeUp = 111;
constexpr quint32 kKeycodeEscape = 9;
constexpr quint32 kKeycodeF1 = 67;

// Puts the keycode where Qt keeps the native scan code. The event is on the heap: a posted event
// passes to Qt's queue, while one handed straight to a filter needs an owner in the test.
QKeyEvent *xKey(QEvent::Type type, quint32 keycode, int key, const QString &text,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    return new QKeyEvent(type, key, modifiers, keycode, 0, 0, text, autoRepeat);
}

// Joins a script, a run loop, the device manager and the collector as members, so each test starts
// with new ones. Members are destroyed from the last to the first, so the trials go before the
// collector, and TearDown has to end the collector's binding before that.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZTRuntimeApplication::instance()->setScriptActive(true);
        widget.resize(40, 40);
        widget.show();
    }
    void TearDown() override
    {
        if (g_input)
            g_input->reset();
        ZTRuntimeApplication::instance()->setScriptActive(false);
        // Delivers events still pending while the widget and the collector exist.
        QCoreApplication::processEvents();
    }

    // Binds and activates the collector for the trial in the mode.
    void start(JudgedTrial &trial, int mode)
    {
        trial.setResponseMode(mode);
        // A failed ASSERT in this helper leaves just the helper; the calling test runs on.
        ASSERT_TRUE(input.prepare(&trial));
        ASSERT_EQ(input.activate(), 1);
    }
    // A trial of the fixture's: it outlives the collector's binding until the reset.
    JudgedTrial &makeTrial(int device)
    {
        // Ends the binding to the previous trial before another is made. Earlier trials stay in
        // the list, and since it holds pointers, references to them stay valid when it grows.
        input.reset();
        trials.emplace_back(new JudgedTrial(device));
        return *trials.back();
    }
    // Qt takes ownership and delivers the event when events are next processed, in these tests
    // inside poll().
    void post(QEvent *event) { QCoreApplication::postEvent(&widget, event); }

    Script script;
    ZTRunLoop loop;
    InputManager manager;
    Input input;
    QWidget widget;
    std::vector<std::unique_ptr<JudgedTrial>> trials;
};

} // namespace

TEST(InputLatency, EventClockDifferenceWrapsAndNeverGoesNegative)
{
    struct Row {
        quint32 stamp;
        quint32 start;
        qint64 latency;
    };
    // The rows fit a 32-bit difference that wraps: 5 less 0xFFFFFFF0 is 21, because 16 ticks lead
    // to the wrap and 5 follow. A difference of 2^31 or more means that the stamp lies before the
    // start, and the latency is then 0 instead of a huge number.
    const Row rows[] = {
        {1000, 1000, 0},
        {1537, 1000, 537},
        {999, 1000, 0},                      // pressed before the start mark
        {5, 0xFFFFFFF0u, 21},                // the clock wrapped between start and stamp
        {0xFFFFFFF0u, 5, 0},                 // before the start, across the wrap
        {0x7FFFFFFFu, 0, 0x7FFFFFFF},        // the largest difference still counted as later
        {0x80000000u, 0, 0},                 // 2^31 counts as earlier
        {0x80000010u, 0x00000020u, 0x7FFFFFF0}, // both sides of the sign bit
    };
    for (const Row &row : rows)
        EXPECT_EQ(eventClockLatency(row.stamp, row.start), row.latency) << row.stamp << " from " << row.start;
}

TEST_F(InputTest, KeyboardResponseIsTheScanCodeAndTheKeyName)
{
    struct Row {
        QEvent::Type type;
        quint32 keycode;
        int key;
        const char *text;
        const char *response;
        const char *responseText;
    };
    // A release answers with the negated code and a dash before the name. The name doesn't come
    // from the event's text: the arrow key and F1 have none, and Escape carries a control
    // character.
    const Row rows[] = {
        {QEvent::KeyPress, kKeycodeA, Qt::Key_A, "a", "30", "A"},
        {QEvent::KeyRelease, kKeycodeA, Qt::Key_A, "a", "-30", "-A"},
        {QEvent::KeyPress, kKeycodeUp, Qt::Key_Up, "", "200", "up"},
        {QEvent::KeyRelease, kKeycodeUp, Qt::Key_Up, "", "-200", "-up"},
        {QEvent::KeyPress, kKeycodeEscape, Qt::Key_Escape, "\x1b", "1", "esc"},
        {QEvent::KeyPress, kKeycodeF1, Qt::Key_F1, "", "59", "F1"},
    };
    for (const Row &row : rows) {
        JudgedTrial &trial = makeTrial(IN_KEYBOARD);
        start(trial, RM_ANYRESPONSE);
        post(xKey(row.type, row.keycode, row.key, QString::fromLatin1(row.text)));
        // The time is just an upper bound; a valid response ends the wait earlier.
        ASSERT_TRUE(input.poll(2000)) << row.response;
        EXPECT_EQ(input.response(), QLatin1String(row.response));
        EXPECT_EQ(input.responseText(), QString::fromUtf8(row.responseText));
        EXPECT_EQ(trial.response(), QLatin1String(row.response)) << "the trial is told";
        EXPECT_EQ(trial.responseText(), QString::fromUtf8(row.responseText));
        // The collector is stopped and unbound before the next row brings another trial.
        input.deactivate();
        input.reset();
    }
}

TEST_F(InputTest, AutoRepeatIsNeverAResponse)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    start(trial, RM_ANYRESPONSE);
    post(xKey(QEvent::KeyPress, kKeycodeA, Qt::Key_A, QStringLiteral("a"), Qt::NoModifier, true));
    // The wait has to run out here, which shows that the repeated press did not end it.
    EXPECT_FALSE(input.poll(30));
    EXPECT_EQ(input.responseEvent(), nullptr);
    post(xKey(QEvent::KeyPress, kKeycodeB, Qt::Key_B, QStringLiteral("b")));
    ASSERT_TRUE(input.poll(2000));
    // The later press answers, so the ignored repeat neither closed the trial nor left a response
    // behind.
    EXPECT_EQ(input.response(), QStringLiteral("48"));
}

TEST_F(InputTest, FreeModeKeepsTheLastValidResponseAndGoesOnWaiting)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    // The sets hold response codes: 30 is the a key, so b with 48 is outside both.
    trial.valid = {30};
    trial.correct = {30};
    trial.limit = trial.absoluteLimit = 100000;  // a limit makes the trial wait
    start(trial, RM_FREE);
    post(xKey(QEvent::KeyPress, kKeycodeB, Qt::Key_B, QStringLiteral("b")));
    EXPECT_FALSE(input.poll(2000)) << "b is not valid";
    EXPECT_EQ(input.response(), QString()) << "reverted to the last valid response: none yet";
    // The latency goes back together with the response; otherwise the trial would show the time of
    // a key it did not accept.
    EXPECT_EQ(input.latency(), 0);
    EXPECT_EQ(trial.response(), QString());

    post(xKey(QEvent::KeyPress, kKeycodeA, Qt::Key_A, QStringLiteral("a")));
    ASSERT_TRUE(input.poll(2000));
    EXPECT_EQ(input.response(), QStringLiteral("30"));
    EXPECT_TRUE(input.isCorrect());
}

TEST_F(InputTest, CorrectModeRecordsTheFirstJudgementAndTheLatencyOfTheCorrectResponse)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    // Here b is valid but wrong. Unlike an invalid key in free mode, its response stays recorded
    // while the trial waits on.
    trial.valid = {30, 48};
    trial.correct = {30};
    trial.limit = trial.absoluteLimit = 100000;
    start(trial, RM_CORRECT);
    post(xKey(QEvent::KeyPress, kKeycodeB, Qt::Key_B, QStringLiteral("b")));
    EXPECT_FALSE(input.poll(2000)) << "an error keeps the trial waiting";
    EXPECT_EQ(input.response(), QStringLiteral("48"));
    // Kept as the base for the check below: if the error came at 3 ms, the correct key must be at
    // 23 ms or later.
    const qint64 errorAlt = input.altLatency();

    // Qt may fire a timer a little early; 20 of the 30 ms are certain to have passed.
    QTimer::singleShot(30, Qt::PreciseTimer, [&] { post(xKey(QEvent::KeyPress, kKeycodeA, Qt::Key_A, QStringLiteral("a"))); });
    ASSERT_TRUE(input.poll(5000));
    EXPECT_EQ(input.response(), QStringLiteral("30"));
    // Response and latency move on to the correct key, but the judgement stays that of the first
    // valid one.
    EXPECT_FALSE(input.isCorrect()) << "the first valid response was an error";
    EXPECT_GE(input.altLatency(), errorAlt + 20) << "the latency is that of the correct response";
}

TEST_F(InputTest, NoResponseModeTakesNothingAtOnce)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    start(trial, RM_NORESPONSE);
    // A wait of 0 suffices, since this mode completes without any event. The text "0" stands for
    // no response.
    EXPECT_TRUE(input.poll(0));
    EXPECT_EQ(input.response(), QStringLiteral("0"));
    EXPECT_EQ(input.latency(), 0);
    EXPECT_EQ(input.altLatency(), 0);
    EXPECT_FALSE(input.isCorrect());
}

TEST_F(InputTest, TimeoutGivesTheAbsoluteLimitAsLatency)
{
    // With the clock pinned, time passes just through advanceMs(), so the limits can be tested to
    // the millisecond.
    PinnedClock clock;
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    // The two limits differ on purpose: the trial times out at 20, but the latency it reports is
    // 25.
    trial.limit = 20;
    trial.absoluteLimit = 25;
    start(trial, RM_TIMEOUT);
    clock.advanceMs(19);
    EXPECT_FALSE(input.checkTimeout());
    clock.advanceMs(1);
    EXPECT_TRUE(input.isTimedOut());
    ASSERT_TRUE(input.poll(0));
    EXPECT_EQ(input.latency(), 25);
    EXPECT_EQ(input.altLatency(), 25);
    EXPECT_EQ(input.response(), QStringLiteral("0"));
    EXPECT_FALSE(input.isCorrect()) << "a missing response is not in the correct set";
    EXPECT_EQ(input.responseEvent(), nullptr);
}

// A key reaches the collector through the run's own path (stamped on the pinned clock) while
// the GUI thread is between two waits, as in a trial's frame loop or a flip: it answers a
// response window that is open, whenever the trial looks next, and never one that opened later.
TEST_F(InputTest, AKeyDeliveredBetweenWaitsAnswersOnlyTheOpenWindow)
{
    enum When { BeforeTheWindow, InAWaitBeforeTheWindow, InTheWindow };
    struct Row {
        const char *what;
        When when;
        bool opensAtStart;  // /beginresponsetime = -1: the window opens as the trial begins
        bool taken;
    };
    // A key counts by the time the window opened, not by where it waits. In the third row it is
    // already in the loop's queue when activate() opens the window, and still must not answer.
    const Row rows[] = {
        {"delivered before the window opened", BeforeTheWindow, false, false},
        {"queued by a keyboard wait before the window opened", InAWaitBeforeTheWindow, false, false},
        {"queued by a keyboard wait before the trial opened", InAWaitBeforeTheWindow, true, false},
        {"delivered between waits while the window is open", InTheWindow, false, true},
        {"delivered between waits while the trial's window is open", InTheWindow, true, true},
    };
    for (const Row &row : rows) {
        PinnedClock clock;
        JudgedTrial &trial = makeTrial(IN_KEYBOARD);
        if (row.opensAtStart) {
            // The attribute is parsed and applied before prepare(), so the collector is bound to a
            // trial that already has its final window.
            trial.parseAttribute(QStringLiteral("/beginresponsetime = -1"));
            ASSERT_TRUE(trial.applyAttributes());
        }
        ASSERT_EQ(trial.hasResponseDelay(), !row.opensAtStart) << row.what;
        trial.setResponseMode(RM_ANYRESPONSE);
        ASSERT_TRUE(input.prepare(&trial));
        // Goes through the run loop's own entry instead of post(), because that path stamps the
        // key with the pinned time.
        const auto press = [] {
            ZTRunLoop::postInputEvent(nullptr, xKey(QEvent::KeyPress, kKeycodeA, Qt::Key_A, QStringLiteral("a")));
        };
        if (row.when == BeforeTheWindow) {
            press();
            ZTRunLoop::processEventsOnce();
        } else if (row.when == InAWaitBeforeTheWindow) {
            press();
            // A keyboard wait leaves the key in the loop's queue, as the count of 1 confirms;
            // processEventsOnce() in the branch above is no such wait.
            ZTRunLoop::wait(0, IN_KEYBOARD);
            ASSERT_EQ(loop.queuedCount(), 1) << row.what;
        }
        ASSERT_EQ(input.activate(), 1);
        // Moved before the press, so a key made in the open window has a latency of exactly 7.
        clock.advanceMs(7);
        if (row.when == InTheWindow) {
            press();
            ZTRunLoop::processEventsOnce();
        }
        // A wait of 0 leaves no time for new input, so a taken key must have been kept from its
        // earlier delivery.
        EXPECT_EQ(input.poll(0), row.taken) << row.what;
        if (row.taken) {
            EXPECT_EQ(input.response(), QStringLiteral("30")) << row.what;
            EXPECT_EQ(input.latency(), 7) << row.what << ": the key's own stamp";
        }
        input.deactivate();
        input.reset();
        // A key that was not taken may still be queued and would reach the next row.
        loop.clearQueue();
    }
}

// The GUI thread was held up past the limit (a slow flip) while a key waited in Qt's queue: the
// collector delivers what is pending before it takes the timeout, and a key made within the
// limit is the response with its own latency. Both the trial's frame loop (checkTimeout) and
// the collector's poll decide so.
TEST_F(InputTest, AKeyMadeWithinTheLimitAndStillPendingIsNoTimeout)
{
    struct Row {
        qint64 pressedAt;
        bool throughCheckTimeout;
        const char *response;
        qint64 latency;
    };
    // With a limit of 20, the key made at 5 is the response with latency 5. The key made at 25
    // comes too late, so the result is no response with the limit itself as latency.
    const Row rows[] = {
        {5, false, "30", 5},
        {5, true, "30", 5},
        {25, false, "0", 20},  // made after the limit: the timeout stands
        {25, true, "0", 20},
    };
    for (const Row &row : rows) {
        PinnedClock clock;
        JudgedTrial &trial = makeTrial(IN_KEYBOARD);
        trial.limit = trial.absoluteLimit = 20;
        start(trial, RM_ANYRESPONSE);
        clock.advanceMs(row.pressedAt);
        ZTRunLoop::postInputEvent(nullptr, xKey(QEvent::KeyPress, kKeycodeA, Qt::Key_A, QStringLiteral("a")));
        // Brings the clock to 30 in each row: 5 and 25, or 25 and 5. The key is still pending, so
        // the two cases differ just in its stamp.
        clock.advanceMs(30 - row.pressedAt);
        // True in each row, even where a key in time is pending: it says that the limit has
        // passed, not that the trial has ended without a response.
        ASSERT_TRUE(input.isTimedOut());
        const bool timedOut = row.latency == 20;
        if (row.throughCheckTimeout) {
            EXPECT_EQ(input.checkTimeout(), timedOut) << row.pressedAt;
        }
        // When checkTimeout() reports the timeout, the result is already recorded and no poll
        // follows. When it denies it, poll() has to find the key.
        if (!row.throughCheckTimeout || !timedOut) {
            ASSERT_TRUE(input.poll(0)) << row.pressedAt;
        }
        EXPECT_EQ(input.response(), QLatin1String(row.response)) << row.pressedAt;
        EXPECT_EQ(input.latency(), row.latency) << row.pressedAt;
        input.deactivate();
        input.reset();
        loop.clearQueue();
    }
}

TEST_F(InputTest, TrialWithNothingToJudgeIsNotWaitedUpon)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    // No valid or correct response and no limit are set, so the wait ends at once with no event.
    // The other free-mode tests set a limit to avoid this.
    start(trial, RM_FREE);
    EXPECT_FALSE(input.needsResponse());
    EXPECT_TRUE(input.poll(10000));
    EXPECT_EQ(input.responseEvent(), nullptr);
}

TEST_F(InputTest, AbortTextsInTheirPrecedence)
{
    struct Row {
        bool all, batch, script, block;
        const char *text;
    };
    // Each row sets several flags at once, and the text shows which one wins. Abort all comes
    // first, then the batch, then the block and last the script: with script and block both set
    // the text is Ctrl+'B', not Ctrl+'Q'.
    const Row rows[] = {
        {true, true, true, true, "abortall"},
        {false, true, true, true, "abortbatch"},
        {false, false, true, true, "Ctrl+'B'"},
        {false, false, true, false, "Ctrl+'Q'"},
        {false, false, false, true, "Ctrl+'B'"},
    };
    for (const int mode : {RM_FREE, RM_CORRECT, RM_ANYRESPONSE}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.text << " in mode " << mode);
            JudgedTrial &trial = makeTrial(IN_KEYBOARD);
            trial.limit = trial.absoluteLimit = 100000;
            trial.correct = {0};  // no response at all would be correct
            start(trial, mode);
            // The flags are set after activation, so the abort meets a trial that is already
            // waiting.
            script.setAbortAll(row.all);
            script.setAbortBatch(row.batch);
            script.setAbortScript(row.script);
            script.setAbortBlock(row.block);
            // Every wait ends on an abort: the response is the abort text, which is no response
            // of the trial's and never correct.
            ASSERT_TRUE(input.poll(10000));
            EXPECT_EQ(input.response(), QLatin1String(row.text));
            EXPECT_EQ(input.responseText(), QLatin1String(row.text));
            EXPECT_FALSE(input.isCorrect());
            EXPECT_EQ(trial.response(), QLatin1String(row.text));
            // The script is shared by the rows, so a flag left on would end the next trial's wait
            // with the wrong text.
            script.setAbortAll(false);
            script.setAbortBatch(false);
            script.setAbortScript(false);
            script.setAbortBlock(false);
            input.deactivate();
            input.reset();
        }
    }
    // Called with the flags cleared, it falls back to the text for no response.
    input.setAbortResponse();
    EXPECT_EQ(input.response(), QStringLiteral("0")) << "no abort requested";
}

TEST_F(InputTest, HotKeysAbortAndCtrlDPassesToTheTrial)
{
    // The window is reached through g_runWindow, which the next line checks, and it is shut down
    // at the end of the test.
    new RunWindow(0);
    ASSERT_NE(g_runWindow, nullptr);
    struct Row {
        quint32 keycode;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        bool (Script::*flag)() const;
    };
    // Being consumed and aborting are separate: Ctrl+Alt+Q is taken from the trial but raises no
    // abort flag, while Ctrl+D and Ctrl+A are passed on. Shift turns the script's abort into the
    // batch's.
    const Row rows[] = {
        {kKeycodeB, Qt::Key_B, Qt::ControlModifier, true, &Script::abortBlock},
        {kKeycodeQ, Qt::Key_Q, Qt::ControlModifier, true, &Script::abortScript},
        {kKeycodeQ, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, true, &Script::abortBatch},
        {kKeycodeQ, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, true, nullptr},
        {kKeycodeD, Qt::Key_D, Qt::ControlModifier, false, nullptr},
        {kKeycodeA, Qt::Key_A, Qt::ControlModifier, false, nullptr},
    };
    for (const Row &row : rows) {
        // The filter is called directly, without Qt's queue, so the test has to own the event.
        std::unique_ptr<QKeyEvent> press(xKey(QEvent::KeyPress, row.keycode, row.key, QString(), row.modifiers));
        EXPECT_EQ(manager.filterEvent(press.get()), row.consumed) << row.key << " " << int(row.modifiers);
        if (row.flag)
            EXPECT_TRUE((script.*row.flag)()) << row.key << " " << int(row.modifiers);
        else
            EXPECT_FALSE(script.isAbortRequested()) << row.key << " " << int(row.modifiers);
        std::unique_ptr<QKeyEvent> repeat(
            xKey(QEvent::KeyPress, row.keycode, row.key, QString(), row.modifiers, true));
        // Clears what the first press raised, so the check after the repeat speaks for the repeat
        // alone.
        script.setAbortBlock(false);
        script.setAbortScript(false);
        script.setAbortBatch(false);
        EXPECT_FALSE(manager.filterEvent(repeat.get())) << "an auto-repeat is never a hot key";
        EXPECT_FALSE(script.isAbortRequested());
    }

    // Ctrl+D still answers a keyboard trial.
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    start(trial, RM_ANYRESPONSE);
    // Although the device manager sees it first, the key reaches the collector: keycode 40 answers
    // 32.
    post(xKey(QEvent::KeyPress, kKeycodeD, Qt::Key_D, QString(), Qt::ControlModifier));
    ASSERT_TRUE(input.poll(2000));
    EXPECT_EQ(input.response(), QStringLiteral("32"));
    // Ctrl+B ends the wait with the block's abort text.
    input.deactivate();
    input.reset();
    // The same trial is bound and activated a second time, which needs the deactivate and reset
    // before it.
    start(trial, RM_ANYRESPONSE);
    post(xKey(QEvent::KeyPress, kKeycodeB, Qt::Key_B, QString(), Qt::ControlModifier));
    ASSERT_TRUE(input.poll(2000));
    EXPECT_EQ(input.response(), QStringLiteral("Ctrl+'B'"));
    g_runWindow->shutdown();
}

TEST(InputKeyCommands, DisplayTexts)
{
    struct Row {
        int modifiers;
        int character;
        int scanCode;
        const char *text;
    };
    // The modifiers add up from 1 for Alt, 2 for Ctrl and 4 for Shift; 15 adds Win. They are
    // printed in a fixed order. A character is preferred to a scan code, so 'X' with 45 shows 'X',
    // and with neither a question mark stands in.
    const Row rows[] = {
        {2, 'Q', 0, "Ctrl+'Q'"},
        {1, 0, 62, "Alt+62"},
        {4, 0, 0, "Shift+?"},
        {15, 'X', 45, "Alt+Ctrl+Shift+Win+'X'"},
        {0, 0, 1, "1"},
    };
    for (const Row &row : rows) {
        HotKey command;
        command.modifiers = row.modifiers;
        command.keyCharacter = row.character;
        command.scanCode = row.scanCode;
        EXPECT_EQ(keyCommandText(command), QLatin1String(row.text));
    }
}

TEST(InputMouseEvents, NamesCheckTheClassBeforeTheType)
{
    const QPointF at(3, 4);
    auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
        return std::unique_ptr<QEvent>(new QMouseEvent(type, at, at, at, button, button, Qt::NoModifier));
    };
    struct Row {
        std::unique_ptr<QEvent> event;
        const char *name;
    };
    // The type number alone doesn't decide: a mouse event that carries the tracking-change type is
    // named "mousewheel", while a plain event with that number, or with that of a button press,
    // gets no name.
    Row rows[] = {
        {mouse(QEvent::MouseButtonPress, Qt::LeftButton), "lbuttondown"},
        {mouse(QEvent::MouseButtonRelease, Qt::RightButton), "rbuttonup"},
        {mouse(QEvent::MouseButtonDblClick, Qt::MiddleButton), "mbuttondblclk"},
        {mouse(QEvent::MouseButtonPress, Qt::XButton1), "xbutton1down"},
        {mouse(QEvent::MouseButtonDblClick, Qt::XButton2), "xbutton2dblclk"},
        {mouse(QEvent::MouseButtonPress, Qt::ExtraButton3), ""},  // beyond the fifth: no name
        {mouse(QEvent::MouseMove, Qt::NoButton), "mousemove"},
        {std::unique_ptr<QEvent>(new QWheelEvent(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                 Qt::NoScrollPhase, false)),
         "mousewheel"},
        // Qt's tracking change is a plain event of type 109: no mouse event at all.
        {std::unique_ptr<QEvent>(new QEvent(QEvent::MouseTrackingChange)), ""},
        {mouse(QEvent::MouseTrackingChange, Qt::NoButton), "mousewheel"},
        // A plain event of the wheel type is no wheel.
        {std::unique_ptr<QEvent>(new QEvent(QEvent::Wheel)), ""},
        {std::unique_ptr<QEvent>(new QEvent(QEvent::MouseButtonPress)), ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(mouseEventName(row.event.get()), QLatin1String(row.name)) << int(row.event->type());
    // A null event is accepted and has no name.
    EXPECT_EQ(mouseEventName(nullptr), QString());
}

TEST_F(InputTest, TrackingChangeDuringAMouseWaitAnswersNothing)
{
    loop.setMouseState(true, true);
    JudgedTrial &trial = makeTrial(IN_MOUSE);
    start(trial, RM_ANYRESPONSE);
    // The timer fires inside the poll below, so the changes arrive during the wait and not before
    // it.
    QTimer::singleShot(5, [&] {
        widget.setMouseTracking(true);
        widget.setMouseTracking(false);
        // sendEvent() delivers at once and takes no ownership, so an event on the stack will do
        // here, unlike with post().
        QEvent change(QEvent::MouseTrackingChange);
        QCoreApplication::sendEvent(&widget, &change);
    });
    // Sixty milliseconds leave ample room after the timer's five, so a false result means that the
    // events were seen and ignored.
    EXPECT_FALSE(input.poll(60));
    EXPECT_EQ(input.responseEvent(), nullptr);
    EXPECT_EQ(input.response(), QString());

    const QPointF at(5, 5);
    post(new QMouseEvent(QEvent::MouseButtonPress, at, at, widget.mapToGlobal(QPoint(5, 5)), Qt::RightButton,
                         Qt::RightButton, Qt::NoModifier));
    // A real button press afterwards still answers, so the tracking changes did not disturb the
    // wait.
    ASSERT_TRUE(input.poll(2000));
    EXPECT_EQ(input.response(), QStringLiteral("rbuttondown"));
}

TEST(InputKeyButtons, LabelsByDevice)
{
    struct Row {
        int kind;
        int code;
        bool isCharacter;
        const char *label;
        quint64 wParam;
    };
    // The label of a character is upper case while _wParam keeps the character as given. For the
    // mouse keys _wParam differs from the code: 9 gives 1, 13 gives 3 and 18 gives 5. A null label
    // means that the text is compared with the key-name lookup.
    const Row rows[] = {
        {IN_KEYBOARD, 'a', true, "A", 'a'},
        {IN_KEYBOARD, 57, false, nullptr, 57},  // the key name of the space bar's scan code
        {IN_MOUSEKEY, 9, false, "Right", 1},
        {IN_MOUSEKEY, 13, false, "XButton1", 3},
        {IN_MOUSEKEY, 18, false, "XButton3", 5},
        {IN_INSTRUCT, 7, false, "", 7},
    };
    for (const Row &row : rows) {
        const ZTKeyButton button = makeKeyButton(row.kind, row.code, QString(), row.isCharacter);
        if (row.label)
            EXPECT_EQ(button._label, QLatin1String(row.label)) << row.code;
        else
            EXPECT_EQ(button._label, scanCodeToKeyName(57));
        EXPECT_EQ(button._wParam, row.wParam) << row.code;
    }
    EXPECT_EQ(makeKeyButton(IN_MOUSE, 1, QString(), false)._label, QString()) << "no buttons for the mouse";
}

namespace {

// Sets the defaults element's quit and skip commands as a script's /quitcommand and /skipcommand.
void setCommands(Script &script, const char *quit, const char *skip)
{
    // The built-in objects are made on the first call only; later calls change the commands on the
    // same defaults element.
    if (!script.defaultsElement())
        script.createBuiltInObjects();
    Defaults *defaults = script.defaultsElement();
    const struct {
        int id;
        const char *name;
        const char *value;
    } commands[] = {{MEM_QUITCOMMAND, "quitcommand", quit}, {MEM_SKIPCOMMAND, "skipcommand", skip}};
    for (const auto &command : commands) {
        AttributeCommand attribute;
        attribute.id = command.id;
        attribute.name = QLatin1String(command.name);
        attribute.value = QLatin1String(command.value);
        // The value is parsed here from the same text a script would hold, so a form that is not
        // understood fails at this point and not in the later check.
        ASSERT_TRUE(defaults->setAttribute(attribute)) << command.value;
    }
}

} // namespace

TEST_F(InputTest, KeyCommandsThatTakeABuiltInHotKeyFailTheRunsPreparation)
{
    struct Row {
        const char *quit;
        const char *skip;
        const char *error;  // empty: accepted
    };
    // Modifiers must match exactly to collide: Ctrl+Shift+Q is accepted though Ctrl+Q is taken. In
    // the last row both commands mean the same key, as 45 is the scan code of x, and this is
    // accepted: the check is against the built-in keys, not between the two.
    const Row rows[] = {
        {"(ctrl+'q')", "(alt+'x')", "Can't register quitcommand that matches built-in hotkey Ctrl+'Q'!"},
        {"(ctrl+'d')", "(alt+'x')", "Can't register quitcommand that matches built-in hotkey Ctrl+'D'!"},
        {"(alt+62)", "(ctrl+'b')", "Can't register skipCommand that matches built-in hotkey Ctrl+'B'!"},
        // The scan code of c: the key it names is checked, not the way it is written.
        {"(ctrl+46)", "(alt+'x')", "Can't register quitcommand that matches built-in hotkey Ctrl+46!"},
        {"(ctrl+shift+'q')", "(alt+ctrl+'b')", ""},
        {"(ctrl+'x')", "(ctrl+45)", ""},
    };
    NotificationRecorder recorder;
    for (const Row &row : rows) {
        setCommands(script, row.quit, row.skip);
        // Emptied after the commands are set, so just the notifications of the validation are
        // judged.
        recorder.clear();
        const bool expectOk = *row.error == 0;
        EXPECT_EQ(manager.validateAbortCommands(), expectOk) << row.quit << " " << row.skip;
        QStringList errors;
        for (const NotificationRef &n : recorder.all()) {
            // Notifications of other types may come too and don't count as a refusal.
            if (n->type() == NotificationType::ExecutionError)
                errors << n->text();
        }
        if (expectOk)
            EXPECT_TRUE(errors.isEmpty()) << row.quit << " " << errors.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(errors.join(QLatin1Char('|')), QLatin1String(row.error)) << row.quit;
    }
}

TEST_F(InputTest, QuitAndSkipCommandsMatchExactModifiersAndAbortTheWait)
{
    // The scan code 62 is the F4 key: its keycode is 70, again 8 more. The skip command names its
    // key by character and is met by keycode 53.
    setCommands(script, "(alt+62)", "(ctrl+shift+'x')");
    constexpr quint32 kKeycodeF4 = 70;
    constexpr quint32 kKeycodeX = 53;
    struct Row {
        quint32 keycode;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool (Script::*flag)() const;  // null: not matched
    };
    // The quit command raises abort all and the skip command abort batch. One modifier too many,
    // as in Alt+Shift+F4, or one too few, as in Ctrl+X, leaves the key alone.
    const Row rows[] = {
        {kKeycodeF4, Qt::Key_F4, Qt::AltModifier, &Script::abortAll},
        {kKeycodeF4, Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier, nullptr},
        {kKeycodeF4, Qt::Key_F4, Qt::NoModifier, nullptr},
        {kKeycodeX, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, &Script::abortBatch},
        {kKeycodeX, Qt::Key_X, Qt::ControlModifier, nullptr},
    };
    for (const Row &row : rows) {
        std::unique_ptr<QKeyEvent> press(xKey(QEvent::KeyPress, row.keycode, row.key, QString(), row.modifiers));
        EXPECT_EQ(manager.filterEvent(press.get()), row.flag != nullptr) << row.key << " " << int(row.modifiers);
        if (row.flag)
            EXPECT_TRUE((script.*row.flag)()) << row.key << " " << int(row.modifiers);
        else
            EXPECT_FALSE(script.isAbortRequested()) << row.key << " " << int(row.modifiers);
        // Both flags are cleared, so that a row without a match doesn't find the abort of the row
        // before.
        script.setAbortAll(false);
        script.setAbortBatch(false);
    }

    // A quit command during a keyboard trial ends the wait with the abort text.
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    // With a valid set and a long limit the trial really waits, so the early end of the poll can
    // come only from the quit command.
    trial.valid = {30};
    trial.limit = trial.absoluteLimit = 100000;
    start(trial, RM_FREE);
    post(xKey(QEvent::KeyPress, kKeycodeF4, Qt::Key_F4, QString(), Qt::AltModifier));
    ASSERT_TRUE(input.poll(5000));
    EXPECT_TRUE(script.abortAll());
    EXPECT_EQ(input.response(), QStringLiteral("abortall"));
    EXPECT_EQ(trial.response(), QStringLiteral("abortall"));
    script.setAbortAll(false);
}
