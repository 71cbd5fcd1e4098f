// A real key press from the X server reaches the run loop's filter once, stamped on the clock of
// currentEventTime.
#include "app/Environment.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"

#include "support/RecordingInputManager.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace zentrel;

// Its own CTest entry (ZT_XTEST_INPUT=1) holds the x-input lock, so no other test takes the focus.
TEST(RunLoopXTest, KeyPressReachesTheFilterOnceOnTheEventClock)
{
    if (qEnvironmentVariableIsEmpty("ZT_XTEST_INPUT"))
        GTEST_SKIP() << "runs in its own CTest entry that holds the x-input lock";
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTest extension";
    }

    ZTRunLoop loop;
    RecordingInputManager manager;
    QWidget widget;
    widget.setFocusPolicy(Qt::StrongFocus);
    widget.resize(100, 100);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget, 10000));
    widget.setFocus();
    ZTRuntimeApplication::instance()->setScriptActive(true);

    const quint32 before = quint32(currentEventTime());
    XTestFakeKeyEvent(display, 38, True, CurrentTime);  // "a"
    XTestFakeKeyEvent(display, 38, False, CurrentTime);
    XFlush(display);
    for (int i = 0; i < 200 && manager.keyTimestamps.isEmpty(); ++i)  // hang guard: 10 s
        QTest::qWait(50);
    QTest::qWait(50);
    const quint32 after = quint32(currentEventTime());
    ZTRuntimeApplication::instance()->setScriptActive(false);
    XCloseDisplay(display);

    ASSERT_EQ(manager.keyTimestamps.size(), 1);
    // The X server's clock may be the coarse monotonic one: a small margin on both sides.
    const quint32 stamp = quint32(manager.keyTimestamps.first());
    EXPECT_LE(quint32(stamp - (before - 50)), quint32(after + 50 - (before - 50)))
        << "stamp " << stamp << " outside [" << before << ", " << after << "]";
}
