/*
 * Drives the one application object that app() returns, so its active flag, pause count, style and
 * network-loss flag carry over from test to test. Tests that switch a run on therefore switch it
 * off again before they end. Style and pause changes are read back right after the call, while the
 * splash and network tests let the event loop run, each under a time limit. The exception test
 * goes through real event loops and then reads the log file, which means closing and reopening the
 * logger for every row.
 */
#include "script/Logger.h"
#include "script/Script.h"
#include "app/ZTRuntimeApplication.h"
#include "app/RunWindow.h"
#include "app/SplashWnd.h"
#include "app/ZTCommonStyle.h"
#include "net/ZTNetwork.h"
#include "app/ZTWindowsStyle.h"

#include "app/Environment.h"

#include "support/FocusLock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTouchEvent>

#include <new>
#include <stdexcept>

using namespace zentrel;

namespace {

ZTRuntimeApplication *app() { return ZTRuntimeApplication::instance(); }

// QCoreApplication::exit marks the thread as quitting, which makes every later event loop
// return at once; a short run of the application's own loop clears the mark again.
void clearQuitRequest()
{
    // The zero timer fires only once exec() is running, so the exit reaches that loop; without it
    // exec() would not return here.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Counts touch starts and accepts them, so the widget itself always claims the touch. When
// sendEvent still reports it as unhandled, that answer comes from the application's own event
// delivery.
class TouchTarget : public QWidget
{
public:
    int touches = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::TouchBegin) {
            ++touches;
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
};

// The log as written so far; the logger is closed first so that nothing stays buffered.
QString logText()
{
    Logger::destroyInstance();
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
    // A log that cannot be opened reads as empty text, which makes the caller's contains() check
    // fail instead of passing unnoticed.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // The logger is opened again at once because the next row of the test has to be logged too.
    Logger::createInstance();
    return text;
}

} // namespace

TEST(ZTRuntimeApplication, EscapedExceptionsEndTheEventLoopsWithFixedCodes)
{
    setApplicationInfo(5, QStringLiteral("6.6.1"));  // the log is written in the player mode
    Logger::createInstance();
    struct Row {
        const char *name;
        std::function<void()> thrower;
        int exitCode;
        const char *logLine;
    };
    // std::bad_alloc is itself a std::exception, so the first two rows prove that the narrower
    // type is told apart; the thrown int belongs to neither and takes the last code.
    const Row rows[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, -3,
         "EXCEPTION: Unexpected exception. Failed to allocate memory. Caught: std::bad_alloc. Shutting down!"},
        {"standard", [] { throw std::runtime_error("boom"); }, -2,
         "EXCEPTION: Unexpected std exception caught: boom. Shutting down!"},
        {"other", [] { throw 42; }, -1, "EXCEPTION: Unknown Unexpected exception caught! Shutting down!"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QEventLoop loop;
        QTimer::singleShot(0, row.thrower);
        // Code 99 matches no row, so a loop that the exception fails to end shows up as a wrong
        // code. With the loop as context, the timer dies with it and cannot fire into a later row.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });  // hang guard
        EXPECT_EQ(loop.exec(), row.exitCode);
        // Must run before the next row, whose loop would otherwise return at once without running
        // its thrower.
        clearQuitRequest();
        const QString log = logText();
        EXPECT_TRUE(log.contains(QLatin1String(row.logLine))) << log.toStdString();
    }
    Logger::destroyInstance();
}

TEST(ZTRuntimeApplication, ScriptActiveStateActsOnlyOnChange)
{
    EXPECT_FALSE(app()->isScriptActive());
    EXPECT_NE(qobject_cast<ZTWindowsStyle *>(QApplication::style()), nullptr);
    app()->setScriptActive(true);
    QStyle *runStyle = QApplication::style();
    EXPECT_NE(qobject_cast<ZTCommonStyle *>(runStyle), nullptr);
    app()->setScriptActive(true);
    // Compares pointers: the repeated call must keep the very same style object, not install a
    // fresh one of the same class.
    EXPECT_EQ(QApplication::style(), runStyle);
    app()->setScriptActive(false);
    EXPECT_NE(qobject_cast<ZTWindowsStyle *>(QApplication::style()), nullptr);
}

TEST(ZTRuntimeApplication, PausesAreCounted)
{
    QSignalSpy paused(app(), &ZTRuntimeApplication::paused);
    QSignalSpy resumed(app(), &ZTRuntimeApplication::resumed);
    app()->systemPause();  // idle: nothing
    EXPECT_FALSE(ZTRuntimeApplication::isPaused());
    EXPECT_EQ(paused.count(), 0);

    app()->setScriptActive(true);
    app()->systemPause();
    // The count goes to 2 here, but only the step from 0 to 1 emits paused. The first unpause
    // brings it to 1, still paused, and the second to 0, which emits resumed.
    app()->systemPause();
    app()->systemUnpause();
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(resumed.count(), 0);
    EXPECT_TRUE(ZTRuntimeApplication::isPaused());
    app()->systemUnpause();
    EXPECT_EQ(resumed.count(), 1);
    EXPECT_FALSE(ZTRuntimeApplication::isPaused());
    // An unpause at zero emits resumed once more, yet the count stays at 0 and does not go
    // negative, so the next pause still counts from zero.
    app()->systemUnpause();
    EXPECT_EQ(resumed.count(), 2);
    EXPECT_EQ(ZTRuntimeApplication::pauseCount(), 0);
    // This pause is left open on purpose: the run ends with a count of 1 and the next one has to
    // start unpaused.
    app()->systemPause();
    app()->setScriptActive(false);
    app()->setScriptActive(true);  // becoming active resets the count
    EXPECT_FALSE(ZTRuntimeApplication::isPaused());
    app()->setScriptActive(false);
}

TEST(ZTRuntimeApplication, DelayedSplashCloseHidesThenDeletes)
{
    ASSERT_TRUE(app()->createSplashWindow());
    QPointer<SplashWnd> splash = app()->splashWindowPointer();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(app()->createSplashWindow());
    EXPECT_EQ(app()->splashWindowPointer(), splash);
    app()->closeSplashWindow(true);
    // The application lets go of its pointer at once, while the window lives on until the delayed
    // close; from here only the QPointer follows it.
    EXPECT_EQ(app()->splashWindow(), nullptr);
    app()->closeSplashWindow(true);  // nothing left to close
    // No events have been processed since the close request, so the window must still be showing.
    EXPECT_TRUE(splash->isVisible());
    // Under load the hide and the deletion may come in one pass: only the guarded pointer is read.
    for (int i = 0; i < 200 && splash && splash->isVisible(); ++i)  // hang guard: 10 s
        QTest::qWait(5);
    EXPECT_TRUE(!splash || !splash->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 10000));
}

TEST(ZTRuntimeApplication, TouchOnARunWindowReportsUnhandled)
{
    RunWindow runWindow(0);
    // The run window is the parent and deletes this child, hence the heap; the other target has no
    // parent and lives on the stack.
    auto *inside = new TouchTarget;
    inside->setParent(&runWindow);
    inside->setAttribute(Qt::WA_AcceptTouchEvents);
    TouchTarget outside;
    outside.setAttribute(Qt::WA_AcceptTouchEvents);
    QTouchDevice device;
    const QList<QTouchEvent::TouchPoint> points{QTouchEvent::TouchPoint(1)};
    // Each delivery gets its own event because the accepted flag is stored in the event itself.
    QTouchEvent onRunWindow(QEvent::TouchBegin, &device, Qt::NoModifier, Qt::TouchPointPressed, points);
    QTouchEvent elsewhere(QEvent::TouchBegin, &device, Qt::NoModifier, Qt::TouchPointPressed, points);
    EXPECT_FALSE(QCoreApplication::sendEvent(inside, &onRunWindow));
    EXPECT_FALSE(onRunWindow.isAccepted());
    // The widget did receive and accept the touch; only the reported result and the event's flag
    // are turned back to unhandled.
    EXPECT_EQ(inside->touches, 1);
    EXPECT_TRUE(QCoreApplication::sendEvent(&outside, &elsewhere));
    EXPECT_EQ(outside.touches, 1);
}

TEST(ZTRuntimeApplication, NetworkLossCountsOnlyDuringARun)
{
    ZTNetwork *network = ZTNetwork::instance();
    ASSERT_NE(network, nullptr);
    ZTRuntimeApplication::networkLostDuringScript = false;
    network->setNetworkReachable(false);
    QTest::qWait(20);
    EXPECT_FALSE(ZTRuntimeApplication::networkLostDuringScript.load());
    // Back to reachable, so that the loss during the run below is a real change and emits the
    // signal.
    network->setNetworkReachable(true);
    QTest::qWait(20);

    Script script;
    app()->setScriptActive(true);
    QSignalSpy changed(network, &ZTNetwork::networkReachableChanged);
    network->setNetworkReachable(false);
    network->setNetworkReachable(false);
    // wait() succeeds only on a signal emitted after it is called, so the change is announced from
    // the event loop and not inside setNetworkReachable(). Two equal calls give one signal.
    EXPECT_TRUE(changed.wait(10000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(ZTRuntimeApplication::networkLostDuringScript.load());
    // The run ends before the network returns, and the static flag is cleared last so that later
    // tests start without a recorded loss.
    app()->setScriptActive(false);
    network->setNetworkReachable(true);
    QTest::qWait(20);
    ZTRuntimeApplication::networkLostDuringScript = false;
}

TEST(ZTRuntimeApplicationFocus, ContentOrientationGoesToTheFocusWindow)
{
    ZT_REQUIRE_FOCUS_LOCK();
    QWidget widget;
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget, 10000));
    app()->applyContentOrientation(Qt::PortraitOrientation);
    EXPECT_EQ(app()->requestedOrientation(), int(Qt::PortraitOrientation));
    EXPECT_EQ(widget.windowHandle()->contentOrientation(), Qt::PortraitOrientation);
    // Puts the window back to the primary orientation and shows that a later request replaces the
    // earlier one.
    app()->applyContentOrientation(Qt::PrimaryOrientation);
    EXPECT_EQ(widget.windowHandle()->contentOrientation(), Qt::PrimaryOrientation);
}
