// Real key events from the X server: XTest presses keys into a focused widget.
#include "values/ZTKey.h"

#include "platform/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace zentrel;

namespace {

class KeyRecorder : public QWidget
{
public:
    QList<int> scanCodes;

protected:
    void keyPressEvent(QKeyEvent *event) override { scanCodes << keyEventToScanCode(event); }
};

} // namespace

// Its own CTest entry (ZT_XTEST_KEYS=1) holds the x-input lock, so no other test takes the focus.
TEST(KeyXTest, XServerKeyEventsGiveScriptScanCodes)
{
    if (qEnvironmentVariableIsEmpty("ZT_XTEST_KEYS"))
        GTEST_SKIP() << "runs in its own CTest entry that holds the x-input lock";
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTest extension";
    }

    KeyRecorder widget;
    widget.setFocusPolicy(Qt::StrongFocus);
    widget.resize(100, 100);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget, 10000));
    widget.setFocus();

    for (const unsigned keycode : {111u, 38u}) {
        XTestFakeKeyEvent(display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    }
    XFlush(display);
    for (int i = 0; i < 200 && widget.scanCodes.size() < 2; ++i) // hang guard: 10 s
        QTest::qWait(50);
    EXPECT_EQ(widget.scanCodes, QList<int>({200, 30}));
    XCloseDisplay(display);

    // The server's keymap, not one compiled by name.
    KeyboardLayout::instance().useSystemLayout();
    EXPECT_EQ(charToScanCode(QLatin1Char('a')), 30);
    EXPECT_EQ(charToScanCode(QLatin1Char('/')), 53);
}
