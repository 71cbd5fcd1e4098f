/*
 * Exercises the platform helpers: error texts and reports, message boxes, the cursor count, device
 * access prompts, process lookup, locking, full screen and file helpers. Boxes are suppressed by
 * an environment variable, so a test that needs a real one lifts that with InteractiveBoxes and
 * arms pressWhenShown before the blocking call. The pressing timer then fires while the box is
 * open, records the box in a BoxSeen and clicks a button, which lets the call return. Environment,
 * cursor state and capture objects are shared by the whole process, so the tests put back what
 * they change or let it end with their scope.
 */
#include "script/Notification.h"
#include "graphics/SoundCaptureBase.h"
#include "graphics/VideoCaptureBase.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"

#include "support/FocusLock.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace zentrel;

namespace {

// Lets boxes wait for a person while it lives, as outside automated runs.
class InteractiveBoxes
{
public:
    // The old value is saved before the variable is removed, and the destructor writes it back, so
    // boxes in later tests are suppressed again.
    InteractiveBoxes() : _saved(qgetenv("ZT_NONINTERACTIVE")) { qunsetenv("ZT_NONINTERACTIVE"); }
    ~InteractiveBoxes() { qputenv("ZT_NONINTERACTIVE", _saved); }

private:
    QByteArray _saved;
};

// A copy of the box's properties taken while it is open, since the caller can look at them only
// after the blocking call has returned.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool staysOnTop = false;
    Qt::WindowModality modality = Qt::NonModal;
    QString text;
};

// Presses the named button of the first message box that opens; records what it saw.
void pressWhenShown(QMessageBox::StandardButton button, BoxSeen &seen, int times = 1)
{
    // The timer is started before the box exists and polls every 10 ms from the event loop that
    // runs while the box waits. The caller's BoxSeen is captured by reference, so it must outlive
    // the last press.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, &seen, times]() mutable {
        QMessageBox *box = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
                box = candidate;
        }
        // No box is open yet, so the timer stays and tries again at the next timeout.
        if (!box)
            return;
        // Everything is read before the click, because the click closes the box.
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.modality = box->windowModality();
        seen.text = box->text();
        box->button(button)->click();
        // The lambda is mutable so that it can count down its own copy of times. With the default
        // of 1 the timer goes after the first press; with more it waits for further boxes, and the
        // record then holds the last one.
        if (--times == 0)
            timer->deleteLater();
    });
    timer->start();
}

class FakeSoundCapture : public SoundCaptureBase
{
public:
    bool checkAvailability() override
    {
        // The count tells a fresh probe from a stored answer, and setAvailable is what stores the
        // answer for later checks.
        ++probes;
        setAvailable(nextAnswer);
        return nextAnswer;
    }
    bool nextAnswer = false;
    int probes = 0;
};

qint64 childOf(qint64 pid)
{
    // The kernel lists the children of a process's main thread here as numbers separated by
    // spaces. Without a child the text is empty, value(0) is empty too and the conversion gives 0,
    // the same result as for a file that cannot be opened.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}

} // namespace

TEST(WinUtil, ErrorCodeTexts)
{
    // The dispatch text counts from 0x80040200: 0x80040205 is 5 above it and gives "#5", while the
    // base itself falls back to the unknown text. The codes are kept unsigned because they do not
    // fit a positive qint32.
    struct Row {
        quint32 code;
        const char *text;
    } rows[] = {
        {0x80040200u, "Unknown error 0x80040200"},
        {0x80040205u, "IDispatch error #5"},
        {0x8000000Fu, "Unknown error 0x8000000f"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(errorCodeText(qint32(row.code)), QLatin1String(row.text));
    QString text = QStringLiteral("kept");
    // The text passed in must survive this call, so it starts with a value that can be recognised.
    winErrorText(5, text);
    EXPECT_EQ(text, QStringLiteral("kept"));
    QString inet = QStringLiteral("kept");
    EXPECT_EQ(lastWinInetErrorText(inet), 0u);
    // errno is set right before the query, since other library calls in between could change it.
    errno = ENOENT;
    QString last;
    EXPECT_EQ(lastErrorText(last, QString()), quint32(ENOENT));
    EXPECT_FALSE(last.isEmpty());
}

TEST(WinUtil, ComErrorsArePostedWithTheFileNameAlone)
{
    // Notifications carry their text on one line: the line break of the report becomes a space.
    NotificationRecorder recorder;
    reportComError(0x80040205u, 12, "/some/where/SoundPlayer.cpp");
    reportComError(0x8000000Fu, 3, "relative/Other.cpp");
    reportComError(1u, 4, "One.cpp");
    ASSERT_EQ(recorder.count(), 3);
    // The first number is lower-case hex without a prefix or padding. Where the code is unknown,
    // the text after it repeats the number in upper case, unlike errorCodeText above, which gives
    // lower case for the same code.
    EXPECT_EQ(recorder.all().at(0)->text(), QStringLiteral("System error 80040205: IDispatch error #5 Line 12, File SoundPlayer.cpp"));
    EXPECT_EQ(recorder.all().at(1)->text(), QStringLiteral("System error 8000000f: Unknown error 0x8000000F Line 3, File Other.cpp"));
    EXPECT_EQ(recorder.all().at(2)->text(), QStringLiteral("System error 1: Unknown error 0x1 Line 4, File One.cpp"));
    EXPECT_EQ(recorder.all().at(0)->code(), 46);
    EXPECT_EQ(recorder.all().at(0)->type(), NotificationType::ExecutionError);
}

TEST(WinUtil, SuppressedBoxesGiveTheirEscapeAnswer)
{
    ASSERT_TRUE(messageBoxesSuppressed());  // ZT_NONINTERACTIVE=1 in every test process
    // The answer follows from the buttons: where there is a Cancel it is 2, as for 0x0101 and
    // 0x1004. The box for 0x0203 has only Yes and No, so it gives 5, the value of No, and a box
    // with nothing to cancel gives 1.
    struct Row {
        quint32 flags;
        int answer;
    } rows[] = {{0x0000, 1}, {0x0101, 2}, {0x0302, 2}, {0x0203, 5}, {0x1004, 2}};
    for (const Row &row : rows)
        EXPECT_EQ(messageBox(QStringLiteral("text"), QStringLiteral("caption"), row.flags), row.answer) << row.flags;
    // The callback's true does not count as consent here: a suppressed prompt still answers false.
    EXPECT_FALSE(showPrivacyPrompt(QStringLiteral("Title"), QStringLiteral("Text"), [] { return true; }));
}

// Boxes that open take the focus.
TEST(WinUtilFocus, MessageBoxStylesAndAnswers)
{
    ZT_REQUIRE_FOCUS_LOCK();
    InteractiveBoxes interactive;
    ASSERT_FALSE(messageBoxesSuppressed());
    // The first two rows differ only in 0x1000, which turns the system modal behaviour off. Across
    // the rows the answers are 1 for Ok, 2 for Cancel, 3 for Retry, 4 for Yes and 5 for No.
    struct Row {
        quint32 flags;
        QMessageBox::StandardButton press;
        int answer;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool systemModal;
    } rows[] = {
        {0x0101, QMessageBox::Cancel, 2, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, true},
        {0x1101, QMessageBox::Ok, 1, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, false},
        {0x0302, QMessageBox::Retry, 3, QMessageBox::Critical, QMessageBox::Retry | QMessageBox::Cancel, true},
        {0x0204, QMessageBox::No, 5, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, true},
        {0x0003, QMessageBox::Yes, 4, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        BoxSeen seen;
        // This must come before messageBox, which blocks until some button is pressed.
        pressWhenShown(row.press, seen);
        EXPECT_EQ(messageBox(QStringLiteral("Question?"), QStringLiteral("Caption"), row.flags), row.answer);
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons, row.buttons);
        EXPECT_EQ(seen.staysOnTop, row.systemModal);
        EXPECT_EQ(seen.modality == Qt::ApplicationModal, row.systemModal);
    }
}

TEST(WinUtil, CursorKeepsTheDisplayCount)
{
    // Windows semantics: shown at 0 or more; each call loops to the other side.
    while (showCursor() < 0) {
    }
    // The loop above leaves the count at 0 or more, so one further call gives at least 1.
    const int shown = showCursor();
    EXPECT_GE(shown, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // One call goes from 1 or more straight down to -1, but from -1 a further call takes only one
    // step, to -2. In the same way, showCursor below climbs from -2 to 0 at once.
    EXPECT_EQ(hideCursor(), -1);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    setWaitCursor();  // hidden wins over the shape
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(hideCursor(), -2);
    EXPECT_EQ(showCursor(), 0);
    // The shape set while the cursor was hidden was remembered and appears once the count is back
    // at 0.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(setMouseCursorShape(1));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Shape 2 is accepted but leaves the cross in place; shape 0 then removes the override, so the
    // test ends with a plain visible cursor.
    EXPECT_TRUE(setMouseCursorShape(2));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    EXPECT_TRUE(setMouseCursorShape(0));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WinUtilFocus, MicrophoneAccessPromptRetestsTheCaptureObject)
{
    ZT_REQUIRE_FOCUS_LOCK();
    EXPECT_FALSE(checkMicrophoneAccess(true));  // no capture object
    FakeSoundCapture capture;
    EXPECT_FALSE(checkMicrophoneAccess(false));
    EXPECT_EQ(capture.probes, 1);
    EXPECT_FALSE(checkMicrophoneAccess(false));
    EXPECT_EQ(capture.probes, 1);  // probed once, then the stored answer

    InteractiveBoxes interactive;
    BoxSeen seen;
    // Set before the box opens, so the probe made by Retry finds access granted and the count
    // rises to 2.
    capture.nextAnswer = true;
    pressWhenShown(QMessageBox::Retry, seen);
    EXPECT_TRUE(checkMicrophoneAccess(true));
    EXPECT_EQ(capture.probes, 2);
    EXPECT_TRUE(seen.buttons.testFlag(QMessageBox::Retry));
    EXPECT_TRUE(seen.buttons.testFlag(QMessageBox::Close));
    EXPECT_FALSE(seen.text.contains(QLatin1String("ms-settings")));

    // The stored answer is now true from the retry; it has to be cleared, or the check would
    // succeed without opening a box.
    capture.setAvailable(false);
    capture.nextAnswer = false;
    BoxSeen closed;
    pressWhenShown(QMessageBox::Close, closed);
    EXPECT_FALSE(checkMicrophoneAccess(true));
}

TEST(WinUtil, CameraAccessWithoutPrompt)
{
    EXPECT_FALSE(checkCameraAccess(false));
    VideoCaptureBase camera;
    camera.setAvailable(true);
    // An available camera is enough by itself, so no box opens although prompting is allowed.
    EXPECT_TRUE(checkCameraAccess(true));
}

TEST(WinUtil, ProcessAncestryOverAChildChain)
{
    QProcess shell;
    // The "; true" gives the shell something to do after sleep, so it starts sleep as a child
    // instead of replacing itself with it. That makes the chain test, shell, sleep.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30; true")});
    ASSERT_TRUE(shell.waitForStarted(10000));
    qint64 sleepPid = 0;
    for (int i = 0; i < 200 && sleepPid == 0; ++i) {  // hang guard: 10 s
        QTest::qWait(50);
        sleepPid = childOf(shell.processId());
    }
    ASSERT_GT(sleepPid, 0);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    EXPECT_TRUE(isProcessOrAncestorNamed(QStringLiteral("sleep"), sleepPid));
    // The shell's executable by its own name (dash for /bin/sh on Debian), in other letter case
    // and with a Windows suffix.
    const QString shellName =
        QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(shell.processId())).symLinkTarget()).fileName();
    ASSERT_FALSE(shellName.isEmpty());
    EXPECT_TRUE(isProcessOrAncestorNamed(shellName.toUpper() + QStringLiteral(".exe"), sleepPid));
    EXPECT_TRUE(isProcessOrAncestorNamed(self, sleepPid));
    EXPECT_TRUE(isProcessOrAncestorNamed(self));
    EXPECT_FALSE(isProcessOrAncestorNamed(QStringLiteral("no-such-program"), sleepPid));
    // The shell counts as already visited, so the walk from sleep stops there and does not reach
    // the test program, which the same search found above. The processes it does look at are added
    // to the list.
    QList<qint64> visited{shell.processId()};
    EXPECT_FALSE(isProcessOrAncestorNamed(self, sleepPid, &visited));
    EXPECT_TRUE(visited.contains(sleepPid));

    QString path;
    EXPECT_TRUE(findRunningProcessPath(QStringLiteral("sleep"), path));
    EXPECT_TRUE(path.endsWith(QLatin1String("sleep")));
    EXPECT_FALSE(findRunningProcessPath(QStringLiteral("no-such-program"), path));
    shell.kill();
    shell.waitForFinished(10000);
}

TEST(WinUtil, CriticalSectionIsRecursiveAndExcludesOtherThreads)
{
    CriticalSection section;
    initCriticalSection(&section);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // The second locker takes a section its own thread already holds, which would block
            // forever if the lock were not recursive. The plain int counter reaches 2 × 10000 only
            // if the other thread is kept out.
            CriticalSectionLocker outer(&section);
            CriticalSectionLocker inner(&section);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    deleteCriticalSection(&section);
}

TEST(WinUtil, FullScreenFlagsAndNullWidgets)
{
    QWidget widget;
    EXPECT_FALSE(enterFullScreen(nullptr, true));
    EXPECT_FALSE(leaveFullScreen(nullptr, true));
    EXPECT_FALSE(waitForActiveWindow(nullptr, 10));
    EXPECT_FALSE(waitForWindowExposed(nullptr, 10));
    EXPECT_TRUE(enterFullScreen(&widget, true));
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(widget.windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(leaveFullScreen(&widget, true));
    EXPECT_FALSE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(widget.windowState().testFlag(Qt::WindowFullScreen));
    QWidget hidden;
    EXPECT_FALSE(waitForWindowExposed(&hidden, 0));
    EXPECT_NE(hidden.windowHandle(), nullptr);  // the native window was made first
    widget.show();
    EXPECT_TRUE(waitForWindowExposed(&widget, 10000));
}

TEST(WinUtil, PlatformAnswers)
{
    EXPECT_FALSE(isWindowsVersionOrGreater(6, 1, 0));
    EXPECT_FALSE(setDisplayAutoRotation(Qt::PortraitOrientation));
    EXPECT_TRUE(installKeyboardHook());
    EXPECT_FALSE(restoreAccessibilityKeys());
}

// The module helpers over what stands in for modules here.
TEST(WinUtil, ModuleHelpersReadResourcesDevicesAndTheDesktopFolder)
{
    QByteArray data;
    EXPECT_TRUE(loadResourceData(QStringLiteral(":/images/DropPlus22x22.png"), data));
    EXPECT_TRUE(data.startsWith("\x89PNG"));
    NotificationRecorder posted;
    EXPECT_FALSE(loadResourceData(QStringLiteral(":/images/none.png"), data));
    // The buffer still held the image from the load above, so a failed load must empty it.
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(posted.count(), 1) << "a missing resource is reported";

    // Reads of at most 64 KiB until nothing comes or the limit is reached.
    QByteArray bytes(200000, 'z');
    // The odd byte is the last one within the limit of 150001, so a lost or shifted piece shows in
    // the comparison.
    bytes[150000] = 'y';
    const struct
    {
        // A limit of -1 means no limit. 65536 is exactly one full piece, and 150001 ends inside
        // the third, after 2 × 65536 = 131072 bytes.
        qint64 limit;
        qint64 expected;
    } reads[] = {{-1, 200000}, {150001, 150001}, {65536, 65536}, {0, 0}};
    for (const auto &read : reads) {
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QByteArray got;
        EXPECT_EQ(readInternetFile(&buffer, got, read.limit), read.expected) << read.limit;
        EXPECT_EQ(got, bytes.left(int(read.expected))) << read.limit;
    }

    // The process id keeps test processes running at the same time from writing the same file in
    // the shared desktop folder.
    const QString name = QStringLiteral("zt-desktop-file-%1.txt").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(writeDesktopFile(QStringLiteral("line one\n"), name));
    QFile written(QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).filePath(name));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("line one\n"));
    written.remove();

    EXPECT_NE(exeModuleHandle(), nullptr);
    EXPECT_EQ(exeModuleHandle(), exeModuleHandle());
    EXPECT_FALSE(installCrashDumpHandler("Zentrel")) << "no minidump writer exists here";
}

// Without a debugger attached, the run window's debugger break does nothing.
TEST(WinUtil, ADebuggerBreakWithoutADebuggerIsNothing)
{
    // Checked first because with a debugger attached the break would be expected to stop the
    // process.
    ASSERT_FALSE(isDebuggerAttached()) << "the tests run without a tracer";
    RunWindow window(0);
    window.debugBreak();
    SUCCEED() << "no SIGTRAP ended the process";
}
