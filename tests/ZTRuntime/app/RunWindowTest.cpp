// Run windows on the test host: the lock, the missing monitor, the shortcuts' action events,
// the refused close, the scroll view's depth, and the run widget's painted frame.
#include "app/Environment.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "graphics/Graphics.h"
#include "app/RunWindow.h"
#include "app/ZTRunWidget.h"
#include "support/NotificationRecorder.h"

#include <QApplication>
#include <QFileInfo>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSurfaceFormat>
#include <QWindow>
#include <QLockFile>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

// Collects the action events posted to a window.
class ActionRecorder : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == ZTEvent::kType) {
            auto *action = static_cast<ZTEvent *>(event);
            if (action->subType() == WM_ZT_ACTION)
                actions.append({qint64(action->wParam()), action->lParam()});
        }
        return QObject::eventFilter(watched, event);
    }
    QList<QPair<qint64, qint64>> actions;
};

// Closes a run the way the script's clean-up does: shutdown deletes every window.
void closeRun()
{
    if (g_runWindow)
        g_runWindow->shutdown();
}

} // namespace

TEST(RunWindow, LockFolderIsPrivate)
{
    const QFileInfo folder(QFileInfo(RunWindow::lockFilePath()).absolutePath());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(RunWindow::lockFilePath()).fileName(), QStringLiteral(".Zentrel-Runwindow-Lock"));
}

TEST(RunWindow, WindowsOfTheUsedMonitors)
{
    Script script;
    script.usedMonitors() = {0, 2};
    auto *main = new RunWindow(0);
    EXPECT_EQ(g_runWindow, main);
    ASSERT_EQ(RunWindow::runWindows().size(), 2);
    EXPECT_EQ(RunWindow::forMonitor(1), nullptr);
    ASSERT_NE(RunWindow::forMonitor(2), nullptr);
    EXPECT_EQ(RunWindow::forMonitor(2)->windowTitle(), QStringLiteral("Zentrel"));
    EXPECT_TRUE(RunWindow::containsObject(RunWindow::forMonitor(2)));
    EXPECT_FALSE(RunWindow::containsObject(nullptr));
    delete main;
    EXPECT_EQ(g_runWindow, nullptr);
    EXPECT_TRUE(RunWindow::runWindows().isEmpty());
}

TEST(RunWindow, MissingMonitorIsCode46)
{
    NotificationRecorder recorder;
    RunWindow window(QGuiApplication::screens().size() + 2);
    EXPECT_FALSE(window.initialize());
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 46);
    EXPECT_EQ(recorder.all().first()->text(),
              QStringLiteral("Requested monitor %1 not found!").arg(QGuiApplication::screens().size() + 3));
}

TEST(RunWindow, LockHeldElsewhereRefusesTheRun)
{
    QLockFile other(RunWindow::lockFilePath());
    ASSERT_TRUE(other.tryLock(0));
    // An hour-old lock of a live process still holds: experiments run for longer than that.
    QFile lockFile(RunWindow::lockFilePath());
    ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lockFile.close();
    new RunWindow(0);
    EXPECT_FALSE(g_runWindow->initialize()) << "the box answers itself in automated runs";
    EXPECT_FALSE(g_runWindow->holdsLock());
    closeRun();
    EXPECT_EQ(g_runWindow, nullptr);
    other.unlock();
}

// A lock file that names no process: an old one (its run died while writing it) no longer blocks
// runs; a young one may be a lock still being written and holds.
TEST(RunWindow, LockFileWithoutItsProcessIsTakenOnceOld)
{
    const struct {
        const char *name;
        int ageSecs;
        bool taken;
    } cases[] = {{"an hour old", 3600, true}, {"just made", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile lockFile(RunWindow::lockFilePath());
        ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSecs),
                                         QFileDevice::FileModificationTime));
        lockFile.close();
        Script script;
        new RunWindow(0);
        EXPECT_EQ(g_runWindow->initialize(), c.taken);
        EXPECT_EQ(g_runWindow->holdsLock(), c.taken);
        closeRun();
        QFile::remove(RunWindow::lockFilePath());
    }
}

// The other side of the next case: run by it as a second process.
TEST(RunWindowLockChild, RefusedWhileTheParentRuns)
{
    if (qgetenv("ZT_LOCK_CHILD") != "1")
        GTEST_SKIP() << "started by RunWindow.SecondProcessIsRefusedTheLock";
    // The lock is the program's: the child runs as the same program (mode) as its parent, which
    // an earlier case in the parent's process may have set.
    setApplicationInfo(qEnvironmentVariableIntValue("ZT_LOCK_CHILD_MODE"),
                       QString::fromUtf8(qgetenv("ZT_LOCK_CHILD_VERSION")));
    Script script;
    new RunWindow(0);
    EXPECT_FALSE(g_runWindow->initialize());
    EXPECT_FALSE(g_runWindow->holdsLock());
    closeRun();
}

TEST(RunWindow, SecondProcessIsRefusedTheLock)
{
    Script script;
    new RunWindow(0);
    ASSERT_TRUE(g_runWindow->initialize());
    ASSERT_TRUE(g_runWindow->holdsLock());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZT_LOCK_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZT_LOCK_CHILD_MODE"), QString::number(applicationMode()));
    environment.insert(QStringLiteral("ZT_LOCK_CHILD_VERSION"), applicationVersion());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RunWindowLockChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the child failed to be refused";
    closeRun();
    QLockFile after(RunWindow::lockFilePath());
    EXPECT_TRUE(after.tryLock(0)) << "the lock ends with the main window";
}

// The main run window, opened for keyboard and focus cases.
class RunWindowInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qgetenv("ZT_RUNWINDOW_INPUT") != "1")
            GTEST_SKIP() << "runs as its own entry under the x-input lock";
        new RunWindow(0);
        window = g_runWindow;
        ASSERT_TRUE(window->initialize());
    }

    Script script;
    RunWindow *window = nullptr;
};

TEST_F(RunWindowInput, ShortcutsCloseAndScrollDepth)
{
    EXPECT_TRUE(window->holdsLock());
    EXPECT_TRUE(QFileInfo::exists(RunWindow::lockFilePath()));
    ASSERT_NE(window->openGLWidget(), nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    ActionRecorder recorder;
    window->installEventFilter(&recorder);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));  // shortcuts go to the active window
    const quint32 n = RunWindow::actionSerial();
    struct Row
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qint64 code;
        bool (Script::*flag)() const;
    };
    const Row rows[] = {
        {Qt::Key_B, Qt::ControlModifier, 98, &Script::abortBlock},
        {Qt::Key_Q, Qt::ControlModifier, 113, &Script::abortScript},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, 81, &Script::abortBatch},
        {Qt::Key_D, Qt::ControlModifier, 100, nullptr},
    };
    for (const Row &row : rows)
        QTest::keyClick(window, row.key, row.modifiers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.actions.size() >= 4; }, 30000));
    ASSERT_EQ(recorder.actions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.actions.at(i).first, rows[i].code);
        EXPECT_EQ(recorder.actions.at(i).second, qint64(n) + 1 + i) << "serials n + 1, n + 2, ...";
        if (rows[i].flag)
            EXPECT_TRUE((script.*rows[i].flag)());
    }
    EXPECT_FALSE(script.abortAll()) << "no shortcut aborts all";

    // A close is refused and aborts the script 20 ms later.
    script.setAbortScript(false);
    recorder.actions.clear();
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(script.abortScript());
    // The flag is set first, the action posted after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.abortScript() && !recorder.actions.isEmpty(); }, 30000));
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(recorder.actions.first().first, 113);

    window->enterScrollableControls();
    window->enterScrollableControls();
    EXPECT_NE(window->activeControlWidget()->parentWidget(), window) << "the scroll view's content";
    window->leaveScrollableControls();
    EXPECT_EQ(window->scrollDepth(), 1);
    EXPECT_EQ(window->openGLWidget()->parentWidget(), window->activeControlWidget());
    window->leaveScrollableControls();
    EXPECT_EQ(window->scrollDepth(), 0);
    EXPECT_EQ(window->activeControlWidget()->parentWidget(), window);

    window->removeEventFilter(&recorder);
    closeRun();
    EXPECT_EQ(g_runWindow, nullptr);
    EXPECT_TRUE(RunWindow::runWindows().isEmpty());
    QLockFile after(RunWindow::lockFilePath());
    EXPECT_TRUE(after.tryLock(0)) << "the lock ends with the main window";
}

// A text field of the run window (an open-ended question's) keeps the keyboard while the trial
// sets its response buttons; with no field in focus the run widget takes it, and gives it up
// when the buttons come without focus.
TEST_F(RunWindowInput, ResponseButtonsLeaveTheFocusOfATextField)
{
    ZTRunWidget *runWidget = window->openGLWidget();
    ASSERT_NE(runWidget, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));

    auto *field = new QLineEdit(window->activeControlWidget());
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([field] { return QApplication::focusWidget() == field; }, 10000));
    const QList<ZTKeyButton> buttons{ZTKeyButton(QStringLiteral("A"), WM_ZT_KEY, 'a', 1)};
    window->setResponseButtons(buttons, true);
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field keeps the keyboard";
    EXPECT_EQ(runWidget->focusPolicy(), Qt::WheelFocus);

    delete field;
    window->setResponseButtons(buttons, true);
    EXPECT_TRUE(QTest::qWaitFor([runWidget] { return runWidget->hasFocus(); }, 10000));
    window->setResponseButtons({}, false);
    EXPECT_FALSE(runWidget->hasFocus());
    EXPECT_EQ(runWidget->focusPolicy(), Qt::NoFocus);
    closeRun();
}

// The frames go to a native window over the run widget; a widget shown over the run widget (a
// question's) must stay above them, as the participant sees it on the screen, and the frames go
// back to the native window once it is gone.
TEST_F(RunWindowInput, AWidgetOverTheRunWidgetIsSeenAboveTheFrames)
{
    const QSurfaceFormat saved = QSurfaceFormat::defaultFormat();
    Graphics::setDefaultSurfaceFormat();
    closeRun();
    new RunWindow(0);
    window = g_runWindow;
    ASSERT_TRUE(window->initialize());
    ZTRunWidget *runWidget = window->openGLWidget();
    ASSERT_NE(runWidget, nullptr);
    window->setBackgroundColor(Qt::blue);
    // The frames' clear colour, unlike the run window's own.
    const QColor screenColor(Qt::red);
    QPalette framePalette = runWidget->palette();
    framePalette.setColor(QPalette::Window, screenColor);
    runWidget->setPalette(framePalette);
    runWidget->clearScene();
    // What the screen shows: the X server's root window, as a participant sees it.
    auto shownAt = [this](QPoint at) {
        QCoreApplication::processEvents();
        const QPoint global = window->mapToGlobal(at);
        const QImage image = window->windowHandle()->screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
        return image.pixelColor(0, 0).rgb();
    };
    const QPoint inside(150, 150);
    const QPoint outside(20, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runWidget->isNative() && shownAt(inside) == screenColor.rgb(); }, 30000))
        << "the frames on the native window";
    ASSERT_NE(runWidget->surfaceWindow(), nullptr);
    EXPECT_TRUE(runWidget->surfaceWindow()->isVisible());

    auto *label = new QLabel(window->activeControlWidget());
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::green);
    label->setPalette(palette);
    label->setGeometry(100, 100, 200, 100);
    label->show();
    EXPECT_FALSE(runWidget->isNative());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAt(inside) == QColor(Qt::green).rgb(); }, 30000))
        << "the widget above the frames";
    EXPECT_EQ(shownAt(outside), screenColor.rgb()) << "the frame beside it";

    delete label;
    EXPECT_TRUE(runWidget->isNative());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAt(inside) == screenColor.rgb(); }, 30000))
        << "the frames on the native window again";
    closeRun();
    QSurfaceFormat::setDefaultFormat(saved);
}

TEST(RunWindowTwoScreens, OneWindowPerScreen)
{
    if (QGuiApplication::screens().size() < 2)
        GTEST_SKIP() << "needs two screens (the dummy Xorg host); this host has "
                     << QGuiApplication::screens().size();
    Script script;
    script.usedMonitors() = {0, 1};
    new RunWindow(0);
    ASSERT_TRUE(g_runWindow->initialize());
    ASSERT_EQ(RunWindow::runWindows().size(), 2);
    RunWindow *second = RunWindow::forMonitor(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_NE(second->windowHandle()->screen(), g_runWindow->windowHandle()->screen());
    ASSERT_NE(second->openGLWidget(), nullptr);
    closeRun();
    EXPECT_EQ(g_runWindow, nullptr);
}
