// While a script is active with its run window, the Super keys are grabbed on the X server and
// reach no widget; the AccessX controls of the hot keys are switched off and given back. Real X
// input (XTest) and a real XKB, on a display of the test's own.
#include "app/ZTRuntimeApplication.h"
#include "platform/WinUtil.h"
#include "platform/XkbAccessX.h"
#include "app/RunWindow.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace zentrel;

namespace keygrabxtest {

// Keeps the Qt code of each key press in hexadecimal, in order of arrival, so Qt::Key_A is stored
// as "41". Releases are not recorded.
class KeyRecorder : public QWidget
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << QString::number(event->key(), 16); }
};

// A second X client, as another program would be.
class OtherClient
{
public:
    // Opens the display named by the environment. This can give null, so a test has to check
    // display() before it calls the other methods.
    OtherClient() : _display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    Display *display() const { return _display; }

    // Grabs Super_L with any modifier: true when the server allowed it (then released again).
    bool canGrabSuperL()
    {
        // Cleared before the request, since the flag may still hold the result of an earlier call.
        s_failed = false;
        XErrorHandler previous = XSetErrorHandler(&OtherClient::onError);
        const KeyCode code = XKeysymToKeycode(_display, XK_Super_L);
        XGrabKey(_display, code, AnyModifier, DefaultRootWindow(_display), True, GrabModeAsync, GrabModeAsync);
        // XGrabKey has no reply and a refusal comes back later as an error. XSync waits until the
        // server has handled the request, so that onError has run before the flag is read.
        XSync(_display, False);
        const bool granted = !s_failed;
        if (granted)
            XUngrabKey(_display, code, AnyModifier, DefaultRootWindow(_display));
        // Completes the release while the own handler is still installed; on return the server no
        // longer holds this client's grab.
        XSync(_display, False);
        XSetErrorHandler(previous);
        return granted;
    }

    // The event is sent but not waited for: the widget sees it only once the test runs its event
    // loop.
    void key(KeySym sym, bool press)
    {
        XTestFakeKeyEvent(_display, XKeysymToKeycode(_display, sym), press ? True : False, CurrentTime);
        XFlush(_display);
    }

    // Presses in order and releases in reverse, so the first key is held around the rest: {Alt_L,
    // Super_R} gives Alt down, Super down, Super up, Alt up.
    void tap(std::initializer_list<KeySym> chord)
    {
        for (KeySym sym : chord)
            key(sym, true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            key(*it, false);
    }

private:
    // BadAccess is the server's answer when another client holds the grab. Xlib's default handler
    // would end the process, and a handler gets no user pointer, hence the static flag.
    static int onError(Display *, XErrorEvent *event)
    {
        s_failed = event->error_code == BadAccess;
        return 0;
    }
    static inline bool s_failed = false;
    Display *_display;
};

// The tests send fake key presses and change server-wide keyboard controls, so they run only where
// the environment gives them a display of their own.
bool ownDisplay() { return !qEnvironmentVariableIsEmpty("ZT_XTEST_PLATFORM"); }

// Reads the server's state anew at each call; a failed read fails the test but does not stop it.
XkbAccessX::Controls current()
{
    XkbAccessX::Controls controls;
    EXPECT_TRUE(XkbAccessX::read(controls));
    return controls;
}

} // namespace keygrabxtest

using namespace keygrabxtest;

TEST(KeyGrabXTest, SuperKeysReachNoWidgetWhileTheRunWindowExists)
{
    if (!ownDisplay())
        GTEST_SKIP() << "runs as its own entry on a display of its own";
    OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    KeyRecorder recorder;
    recorder.setFocusPolicy(Qt::StrongFocus);
    recorder.show();
    recorder.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));
    recorder.setFocus();

    // Needs both conditions: this line sets the first, the RunWindow below the second. The window
    // is not shown, its existence is enough.
    application->setScriptActive(true);
    EXPECT_TRUE(other.canGrabSuperL()) << "no grab without a run window";
    auto *window = new RunWindow(0);
    EXPECT_FALSE(other.canGrabSuperL()) << "another client's grab fails while ours holds";

    other.tap({XK_Super_L});
    other.tap({XK_Alt_L, XK_Super_R});
    other.tap({XK_a});
    // The plain A is an end mark: it was sent last, so once it arrives the earlier keys have been
    // dealt with, and a missing Super key was held back rather than late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.keys.contains(QString::number(Qt::Key_A, 16)); }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(recorder.keys, QStringList({QString::number(Qt::Key_Alt, 16), QString::number(Qt::Key_A, 16)}))
        << "Alt reaches the widget; the Super keys do not";

    delete window;
    EXPECT_TRUE(other.canGrabSuperL()) << "the grab ends with the run window";
    // The first half ended the grab by deleting the window with the script active; this one ends
    // the script with the window still there.
    window = new RunWindow(0);
    application->setScriptActive(false);
    EXPECT_TRUE(other.canGrabSuperL()) << "and with the script";
    delete window;
}

TEST(KeyGrabXTest, AccessXControlsAreGivenBack)
{
    if (!ownDisplay())
        GTEST_SKIP() << "runs as its own entry on a display of its own";
    // Every control left in the mask is switched on, so the 0 expected during a run shows that
    // each of them was switched off.
    const quint32 sticky = XkbAccessX::controlMask() & ~quint32(2 | 4);  // AccessXKeys and StickyKeys
    XkbAccessX::Controls user = current();
    user.enabled = sticky;
    // ToggleKeys is kept in the options and not among the enabled controls, so the loop checks
    // both fields.
    user.options |= XkbAccessX::toggleKeysOption();
    ASSERT_TRUE(XkbAccessX::write(user));
    ASSERT_EQ(current().enabled, sticky);

    EXPECT_FALSE(restoreAccessibilityKeys()) << "nothing saved: nothing written";
    EXPECT_EQ(current().enabled, sticky);

    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    // The second run shows that a restore leaves things ready for the next save.
    for (int run = 0; run < 2; ++run) {
        application->setScriptActive(true);
        EXPECT_EQ(current().enabled, 0u) << "run " << run;
        EXPECT_FALSE(current().options & XkbAccessX::toggleKeysOption());
        application->setScriptActive(false);
        EXPECT_EQ(current().enabled, sticky) << "run " << run;
        EXPECT_TRUE(current().options & XkbAccessX::toggleKeysOption());
    }

    // A read that fails switches nothing off, and nothing is written back.
    XkbAccessX::setReadFailsForTest(true);
    disableAccessibilityKeys();
    EXPECT_FALSE(restoreAccessibilityKeys());
    // Must come before current(), which goes through the same read and would fail too.
    XkbAccessX::setReadFailsForTest(false);
    EXPECT_EQ(current().enabled, sticky) << "the user's features stay on";
}
