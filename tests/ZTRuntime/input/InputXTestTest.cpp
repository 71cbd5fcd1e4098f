// The collector with real input from the X server: XTest events carry the server's time stamps,
// so the latency is measured as a participant's would be.
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"

#include "support/JudgedTrial.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace zentrel;

namespace {

constexpr unsigned kKeycodeA = 38;
constexpr unsigned kWheelUpButton = 4;

// Its own CTest entry (ZT_XTEST_COLLECTOR=1) runs on a display of its own under the x-input lock.
class InputXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZT_XTEST_COLLECTOR"))
            GTEST_SKIP() << "runs in its own CTest entry on a display of its own";
        display = XOpenDisplay(nullptr);
        if (!display)
            GTEST_SKIP() << "no X display";
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
        widget.setFocusPolicy(Qt::StrongFocus);
        widget.resize(200, 200);
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 10000));
        // Without a window manager the focus follows the pointer.
        QCursor::setPos(widget.mapToGlobal(QPoint(100, 100)));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget, 10000));
        widget.setFocus();
        ZTRuntimeApplication::instance()->setScriptActive(true);
    }
    void TearDown() override
    {
        input.reset();
        ZTRuntimeApplication::instance()->setScriptActive(false);
        if (display)
            XCloseDisplay(display);
        QCoreApplication::processEvents();
    }

    JudgedTrial &makeTrial(int device)
    {
        input.reset();
        trials.emplace_back(new JudgedTrial(device));
        return *trials.back();
    }

    // Polls as a frame loop does until the response is taken (hang guard: 10 s).
    bool pollUntilTaken()
    {
        for (int i = 0; i < 1000; ++i) {
            if (input.poll(10))
                return true;
        }
        return false;
    }

    Display *display = nullptr;
    Script script;
    ZTRunLoop loop;
    InputManager manager;
    Input input;
    QWidget widget;
    std::vector<std::unique_ptr<JudgedTrial>> trials;
};

} // namespace

TEST_F(InputXTest, KeyboardLatencyComesFromTheServerStamp)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    trial.correct = {30};
    trial.setResponseMode(RM_ANYRESPONSE);
    ASSERT_TRUE(input.prepare(&trial));
    ASSERT_EQ(input.activate(), 1);
    ZTRunLoop::wait(25, IN_NONE);

    const qint64 before = input.elapsedMs();
    XTestFakeKeyEvent(display, kKeycodeA, True, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pollUntilTaken());
    const qint64 taken = input.altLatency();
    XTestFakeKeyEvent(display, kKeycodeA, False, CurrentTime);
    XSync(display, False);

    EXPECT_EQ(input.response(), QStringLiteral("30"));
    EXPECT_EQ(input.responseText(), QStringLiteral("A"));
    EXPECT_TRUE(input.isCorrect());
    // Both clocks count whole ms of CLOCK_MONOTONIC; truncating both ends may add one.
    EXPECT_GE(input.latency(), before);
    EXPECT_LE(input.latency(), taken + 1);
    EXPECT_EQ(trial.responseLatency(), input.latency());
}

TEST_F(InputXTest, RealWheelAnswersAMouseTrial)
{
    loop.setMouseState(true, true);
    JudgedTrial &trial = makeTrial(IN_MOUSE);
    trial.setResponseMode(RM_ANYRESPONSE);
    ASSERT_TRUE(input.prepare(&trial));
    ASSERT_EQ(input.activate(), 1);
    XTestFakeButtonEvent(display, kWheelUpButton, True, CurrentTime);
    XTestFakeButtonEvent(display, kWheelUpButton, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pollUntilTaken());
    EXPECT_EQ(input.response(), QStringLiteral("mousewheel"));
    ASSERT_NE(input.responseEvent(), nullptr);
    EXPECT_EQ(input.responseEvent()->type(), QEvent::Wheel);
    loop.setMouseState(false, true);
}
