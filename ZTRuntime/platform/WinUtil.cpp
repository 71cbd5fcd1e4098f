/*
 * Gives the runtime its desktop services on Linux: process lookup through /proc, message boxes,
 * cursor state, window waits, device access prompts, file reading, key grabs and input-device
 * detection. Message boxes and privacy prompts share one suppression check and, when it holds, are
 * logged and answered without being shown. The cursor calls change a shared counter or shape, then
 * apply both through one function. Keyboard detection runs touch detection first, and both leave a
 * result and a text inventory in file-level state for the getters. Accessibility settings are
 * saved before they are switched off, so a restore works only after a successful save.
 */
#include "platform/WinUtil.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "script/Util.h"
#include "graphics/SoundCaptureBase.h"
#include "graphics/VideoCaptureBase.h"
#include "platform/InputInventory.h"
#include "platform/X11KeyGrab.h"
#include "platform/XkbAccessX.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace zentrel {

namespace {

// ---- processes ----

QString bareExecutableName(QString name)
{
    // Only a trailing .exe is cut, in upper or lower case: "Firefox.EXE" becomes "Firefox", while
    // "firefox-esr" passes unchanged.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// The Windows browser names the runtime asks for, as their builds are called here: Internet
// Explorer never runs, Firefox may be the ESR build and Chrome the Chromium one.
bool sameExecutable(const QString &actual, const QString &wanted)
{
    // Both names lose their .exe first, so a wanted "Chrome.exe" matches a running "chromium". The
    // aliases work one way: a wanted "chromium" does not match a running "chrome".
    const QString name = bareExecutableName(actual);
    const QString browser = bareExecutableName(wanted).toLower();
    if (browser == QLatin1String("iexplore"))
        return false;
    if (browser == QLatin1String("firefox"))
        return name.compare(QLatin1String("firefox"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("firefox-esr"), Qt::CaseInsensitive) == 0;
    if (browser == QLatin1String("chrome"))
        return name.compare(QLatin1String("chrome"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("chromium"), Qt::CaseInsensitive) == 0;
    return name.compare(bareExecutableName(wanted), Qt::CaseInsensitive) == 0;
}

QString procPath(qint64 pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// What readProcess learns of one process. findRunningProcessPath tells a readable program from a
// bare command name by whether executable is an absolute path.
struct ProcessEntry {
    QString executable;  // path, or the short command name where the path is not readable
    qint64 parent = -1;
};

// The command name in /proc/<pid>/stat is in parentheses and may itself hold ") ", so the
// fields are read after the last one.
bool readProcess(qint64 pid, ProcessEntry &entry)
{
    QFile stat(procPath(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    // Without a pair of parentheses in the right order the field positions below mean nothing, so
    // the process counts as unreadable.
    if (open < 0 || close < open)
        return false;
    // close + 2 skips the parenthesis and the space behind it. For "42 (a) b) S 7 1" the rest is
    // "S 7 1", so field 0 is the state and field 1 the parent, 7.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return false;
    entry.parent = fields.at(1).toLongLong();
    // The exe link cannot be resolved for a kernel thread or, without the rights, another user's
    // process. The target is then empty and the text between the outer parentheses stands in, "a)
    // b" in the example above.
    entry.executable = QFileInfo(procPath(pid, "exe")).symLinkTarget();
    if (entry.executable.isEmpty())
        entry.executable = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    return true;
}

// Qt::PrimaryOrientation is neither landscape nor portrait, so a request for it passes both
// geometry tests in handleAvailableGeometryChanged.
bool isLandscape(int orientation) { return orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation; }
bool isPortrait(int orientation) { return orientation == Qt::PortraitOrientation || orientation == Qt::InvertedPortraitOrientation; }

// ---- boxes ----

std::atomic<bool> s_boxesSuppressed{false};

// One choice of buttons for messageBox, with the answer it returns when the box is suppressed and
// nobody can click.
struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    int escapeAnswer;
};

// Indexed by bits 8 to 11 of the messageBox flags, so the order of the entries is part of the flag
// format.
const QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Warning,
                                    QMessageBox::Critical};
// Indexed by the low byte of the messageBox flags. An entry may be added at the end, but moving
// one changes what existing callers show. Index 0 also serves any value beyond the table.
const ButtonSet kButtonSets[] = {
    {QMessageBox::Ok, AnswerOk},
    {QMessageBox::Ok | QMessageBox::Cancel, AnswerCancel},
    {QMessageBox::Retry | QMessageBox::Cancel, AnswerCancel},
    {QMessageBox::Yes | QMessageBox::No, AnswerNo},
    {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, AnswerCancel},
    {QMessageBox::Cancel, AnswerCancel},
};

struct Answer {
    QMessageBox::StandardButton button;
    int code;
};

// Each standard button used in kButtonSets needs an entry here, or a click on it would come back
// as AnswerOther.
const Answer kAnswers[] = {
    {QMessageBox::Ok, AnswerOk}, {QMessageBox::Cancel, AnswerCancel}, {QMessageBox::Retry, AnswerRetry},
    {QMessageBox::Yes, AnswerYes}, {QMessageBox::No, AnswerNo},
};

// The action button and a box closed without a button have no standard button, so they fall
// through to AnswerOther; messageBox therefore tests for the action button before calling this.
int answerCode(int button)
{
    for (const Answer &answer : kAnswers) {
        if (answer.button == button)
            return answer.code;
    }
    return AnswerOther;
}

// Nobody reads a box that answers itself: its text goes into the log and, for a warning or an
// error, to the console, where whoever started the run looks for the reason it stopped.
void logSuppressedBox(QMessageBox::Icon icon, const QString &caption, const QString &text, const QString &answer)
{
    // The three values go in through one arg call, so a "%1" inside the caption or the text is not
    // taken for a placeholder.
    qInfo().noquote() << QStringLiteral("Message box answered itself (%1): caption='%2' text='%3'")
                             .arg(answer, caption, text);
    // The log entry and the console get plain text: "<b>No camera</b>" is reduced to "No camera".
    const QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    if (Logger *logger = Logger::instance())
        logger->log(QStringLiteral("Message box answered itself\tAnswer=%1\tCaption=%2\tText=%3").arg(answer, caption, plain));
    // Boxes with an information icon or no icon stay off the console and appear only in the logs.
    if (icon == QMessageBox::Warning)
        printNotificationToConsole(NotificationType::ScriptWarning, plain);
    else if (icon == QMessageBox::Critical)
        printNotificationToConsole(NotificationType::ExecutionError, plain);
}

// ---- cursor ----

enum class CursorShape { Arrow, Wait, Cross };

// The cursor is visible at 0 and above and hidden below 0. showCursor and hideCursor each move it
// at least one step and on until the sign fits.
int s_cursorCount = 0;
// Kept while the cursor is hidden, so the last chosen shape comes back once it is shown again.
CursorShape s_cursorShape = CursorShape::Arrow;

// One override entry at most: hidden, a wait or cross shape, none for a visible arrow.
void applyCursor()
{
    // Override cursors need a GUI application. Without one the counter and the shape are still
    // kept by the callers, but nothing is drawn from them.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    Qt::CursorShape wanted = Qt::ArrowCursor;
    bool needsOverride = true;
    // Hiding wins over any shape, which is why the counter is tested first.
    if (s_cursorCount < 0)
        wanted = Qt::BlankCursor;
    else if (s_cursorShape == CursorShape::Wait)
        wanted = Qt::WaitCursor;
    else if (s_cursorShape == CursorShape::Cross)
        wanted = Qt::CrossCursor;
    else
        needsOverride = false;
    if (!needsOverride) {
        // Qt keeps override cursors on a stack, so one restore could uncover an older entry; the
        // loop empties it, including entries pushed elsewhere in the application.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        // Replacing the top entry instead of pushing another keeps the stack from growing with
        // each change of shape.
        QGuiApplication::changeOverrideCursor(QCursor(wanted));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(wanted));
    }
}

// ---- window waits ----

template <typename Condition>
bool waitFor(int timeoutMs, Condition condition)
{
    // Polls the condition while keeping the event loop running, since the window events it waits
    // for arrive only through that loop. Slots and timers can therefore run during the wait. With
    // a timeout of 0 the condition is tested but no events are processed.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        const qint64 remaining = timeoutMs - timer.elapsed();
        if (remaining <= 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(remaining));
        // processEvents leaves deferred deletions alone, so objects given to deleteLater would
        // otherwise survive until the wait is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition())
            break;
        // A short pause keeps the loop from spinning when no events arrive; it can carry the wait
        // about 10 ms past the timeout.
        QThread::msleep(10);
    }
    // Tested once more, so a condition met during the last pause still counts.
    return condition();
}

// The system's privacy settings pages do not exist here, so the prompts carry no link.
const char kMicrophoneText[] = "<b>This app is not able to access the microphone as required to run this test.\n"
                               "Go to Settings to check the privacy settings.</b>";
const char kCameraText[] = "<b>This app is not able to access the camera as required to run this test.\n"
                           "Go to Settings to check the privacy settings.</b>";

// Without a current script the run does not count as automated.
bool automatedScript()
{
    const Script *script = Script::current();
    return script && script->isMonkeyMode();
}

} // namespace

// A code of 0 or above is a success and leaves text as the caller had it; errorCodeText relies on
// this to return an empty string for such codes.
void winErrorText(qint32 code, QString &text)
{
    if (code >= 0)
        return;
    text = hresultText(code);
}

QString errorCodeText(qint32 code)
{
    QString text;
    winErrorText(code, text);
    return text;
}

quint32 lastErrorText(QString &text, const QString &moduleName)
{
    Q_UNUSED(moduleName);
    // errno is copied before anything else runs, because later library calls may overwrite it.
    // When it is 0, text stays unchanged and 0 is returned.
    const int code = errno;
    if (code != 0)
        text = QString::fromLocal8Bit(std::strerror(code));
    return quint32(code);
}

quint32 lastWinInetErrorText(QString &text)
{
    Q_UNUSED(text);
    return 0;
}

void reportComError(quint32 hr, int line, const char *sourceFile)
{
    QString message;
    // Codes in this range are numbered from 0x80040200: 0x80040205 reads "IDispatch error #5",
    // while 0x80004005 lies outside and reads "Unknown error 0x80004005".
    if (hr >= 0x80040201u && hr <= 0x8004FFFFu)
        message = QStringLiteral("IDispatch error #%1").arg(hr - 0x80040200u);
    else
        message = QStringLiteral("Unknown error 0x%1").arg(QString::number(hr, 16).toUpper());
    const QString text = QStringLiteral("System error %1: %2\nLine %3, File %4")
                             .arg(QString::number(hr, 16), message, QString::number(line),
                                  QFileInfo(QString::fromLocal8Bit(sourceFile)).fileName());
    postNotification(Notification::create(NotificationType::ExecutionError, ErrSourceLineWithText, text));
}

bool waitForActiveWindow(QWidget *widget, int timeoutMs)
{
    if (!widget)
        return false;
    // The wait processes events, which may delete the widget. The guard then turns null, the
    // condition stays false and the wait ends at its timeout instead of touching a dead object.
    const QPointer<QWidget> guard(widget);
    return waitFor(timeoutMs, [&guard] { return guard && guard->isActiveWindow(); });
}

bool waitForWindowExposed(QWidget *widget, int timeoutMs)
{
    if (!widget)
        return false;
    // A widget that was never shown may have no native window yet; asking for its id creates one.
    // This does not show the widget, so the caller must have done so or the wait times out.
    if (!widget->windowHandle())
        widget->winId();
    const QPointer<QWidget> guard(widget);
    return waitFor(timeoutMs, [&guard] { return guard && guard->windowHandle() && guard->windowHandle()->isExposed(); });
}

bool enterFullScreen(QWidget *widget, bool staysOnTop)
{
    if (!widget)
        return false;
    // Qt hides a visible window when one of its flags changes, so the caller has to show the
    // widget afterwards. True means only that the state was requested, not that the window has
    // reached full screen.
    widget->setWindowFlag(Qt::WindowStaysOnTopHint, staysOnTop);
    widget->setWindowState(widget->windowState() | Qt::WindowFullScreen);
    return true;
}

bool leaveFullScreen(QWidget *widget, bool clearStaysOnTop)
{
    if (!widget)
        return false;
    if (clearStaysOnTop)
        widget->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Only the full-screen bit is removed, so a maximized window keeps that state. If the
    // stay-on-top flag was cleared above, the window needs to be shown again.
    widget->setWindowState(widget->windowState() & ~Qt::WindowFullScreen);
    return true;
}

bool messageBoxesSuppressed()
{
    // Any one of the three is enough: the switch set in code, the environment variable when it is
    // exactly "1", or a current script in monkey mode. They are read on each call, so a change
    // applies to the next box.
    return s_boxesSuppressed.load() || qgetenv("ZT_NONINTERACTIVE") == "1" || automatedScript();
}

void setMessageBoxesSuppressed(bool suppressed) { s_boxesSuppressed.store(suppressed); }

int messageBox(const QString &text, const QString &caption, quint32 flags, QWidget *parent)
{
    return messageBox(text, caption, flags, parent, MessageBoxExtras());
}

int messageBox(const QString &text, const QString &caption, quint32 flags, QWidget *parent,
               const MessageBoxExtras &extras)
{
    // For example, 0x203 gives icon index 2, a warning, and button index 3, Yes and No. An icon
    // index above 3 shows no icon, and a button index beyond the table shows Ok alone.
    const quint32 iconIndex = (flags >> 8) & 0xF;
    const quint32 buttonIndex = flags & 0xFF;
    const QMessageBox::Icon icon = iconIndex < 4 ? kIcons[iconIndex] : QMessageBox::NoIcon;
    const int setCount = int(sizeof kButtonSets / sizeof kButtonSets[0]);
    const ButtonSet &set = kButtonSets[int(buttonIndex) < setCount ? buttonIndex : 0];
    // Decided before a QMessageBox is built, so an unattended run never blocks here. The extras
    // are not logged.
    if (messageBoxesSuppressed()) {
        logSuppressedBox(icon, caption, text, QString::number(set.escapeAnswer));
        return set.escapeAnswer;
    }
    QMessageBox box(icon, caption, text, set.buttons, parent);
    if (!extras.informativeText.isEmpty())
        box.setInformativeText(extras.informativeText);
    QAbstractButton *action = nullptr;
    if (!extras.actionButton.isEmpty())
        action = box.addButton(extras.actionButton, QMessageBox::ActionRole);
    if (flags & BoxSecondDefault) {
        const QList<QAbstractButton *> buttons = box.buttons();
        QList<QMessageBox::StandardButton> order;
        for (QAbstractButton *button : buttons)
            order << box.standardButton(button);
        // Sorting by enum value makes the choice independent of the order in which the box lists
        // its buttons. A plain Yes, No, Cancel box sorts in just that order, so No becomes the
        // default.
        std::sort(order.begin(), order.end());
        if (order.size() >= 2)
            box.setDefaultButton(order.at(1));
    }
    if (flags & BoxNotSystemModal) {
        // Not system modal: the caller waits for the answer, other windows stay usable.
        box.setWindowModality(Qt::NonModal);
        // exec() on the box would make it modal again, so a local loop does the waiting. The box
        // lives on this stack frame and the function must not return before it has finished.
        QEventLoop loop;
        QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
    } else {
        // "System modal" here: modal for the whole application and above other windows.
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
    }
    if (action && box.clickedButton() == action)
        return AnswerAction;
    return answerCode(box.standardButton(box.clickedButton()));
}

namespace {
std::atomic<int> s_messageBeeps{0};
} // namespace

int messageBeepCount() { return s_messageBeeps.load(); }

bool messageBeep()
{
    // Counted before the beep, so messageBeepCount also counts beeps that the desktop keeps
    // silent.
    ++s_messageBeeps;
    QApplication::beep();
    return true;
}

int showCursor()
{
    // One call is enough to make the cursor visible however often it was hidden: from -3 the count
    // goes to 0. From 0 it goes to 1.
    do {
        ++s_cursorCount;
    } while (s_cursorCount < 0);
    applyCursor();
    return s_cursorCount;
}

int hideCursor()
{
    // The mirror of showCursor: from 2 the count runs down to -1, and from -1 it goes to -2. One
    // showCursor call undoes any number of these.
    do {
        --s_cursorCount;
    } while (s_cursorCount >= 0);
    applyCursor();
    return s_cursorCount;
}

void setArrowCursor()
{
    s_cursorShape = CursorShape::Arrow;
    applyCursor();
}

void setWaitCursor()
{
    s_cursorShape = CursorShape::Wait;
    applyCursor();
}

bool setMouseCursorShape(int shape)
{
    // 0 is the arrow and 1 the cross. Any other value leaves the shape as it is and still returns
    // true.
    if (shape == 0)
        setArrowCursor();
    else if (shape == 1) {
        s_cursorShape = CursorShape::Cross;
        applyCursor();
    }
    return true;
}

bool checkMicrophoneAccess(bool prompt)
{
    SoundCaptureBase *capture = SoundCaptureBase::instance();
    if (!capture)
        return false;
    const bool available = capture->isAvailable();
    if (available || !prompt)
        return available;
    // An automated script gets a plain false, without a prompt and without the log entry
    // showPrivacyPrompt would write.
    if (automatedScript())
        return false;
    return showPrivacyPrompt(QStringLiteral("Microphone Access"), QLatin1String(kMicrophoneText), [] {
        // The instance is fetched again because the prompt ran an event loop since the first
        // lookup, and the retest must not depend on the old pointer.
        SoundCaptureBase *again = SoundCaptureBase::instance();
        return again && again->checkAvailability();
    });
}

bool checkCameraAccess(bool prompt)
{
    VideoCaptureBase *capture = VideoCaptureBase::instance();
    if (!capture)
        return false;
    // The first test asks about photo capture, while the retry in the prompt goes through
    // checkAvailability.
    const bool available = capture->isPhotoCaptureAvailable();
    if (available || !prompt)
        return available;
    if (automatedScript())
        return false;
    return showPrivacyPrompt(QStringLiteral("Camera Access"), QLatin1String(kCameraText), [] {
        VideoCaptureBase *again = VideoCaptureBase::instance();
        return again && again->checkAvailability();
    });
}

bool showPrivacyPrompt(const QString &title, const QString &text, const std::function<bool()> &retest)
{
    if (messageBoxesSuppressed()) {
        logSuppressedBox(QMessageBox::Warning, title, text, QStringLiteral("Close"));
        return false;
    }
    // Each failed retry builds a new box, so the prompt returns until the retest succeeds or the
    // user closes it. With an empty retest, Retry can never succeed and Close is the only way out.
    for (;;) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Close, QApplication::activeWindow(),
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.addButton(QMessageBox::Retry);
        box.exec();
        const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
        if (clicked == QMessageBox::Retry) {
            if (retest && retest())
                return true;
        } else if (clicked == QMessageBox::Close) {
            return false;
        }
    }
}

bool setDisplayAutoRotation(int orientation)
{
    static bool warned = false;
    if (!warned) {
        warned = true;
        // Nothing is missing: this platform has no such preference at all.
        qDebug("setDisplayAutoRotation: this system has no display auto-rotation preference");
    }
    // valueToKey returns null for a number that is not a single Qt::ScreenOrientation value; the
    // log then shows "?".
    const char *name = QMetaEnum::fromType<Qt::ScreenOrientation>().valueToKey(orientation);
    qDebug() << "setNativeOrientation(" << (name ? name : "?") << ") res=" << false;
    return false;
}

void OrientationRequest::handleAvailableGeometryChanged(const QRect &newAvailableGeometry) const
{
    qDebug() << "setRequestedOrientation availableGeometryChanged(" << newAvailableGeometry << ")";
    // Geometry that does not yet match the request is ignored and the loop keeps waiting. A square
    // area, say 1080 by 1080, satisfies a portrait request but not a landscape one.
    if (isPortrait(_requested) && newAvailableGeometry.height() < newAvailableGeometry.width())
        return;
    if (isLandscape(_requested) && newAvailableGeometry.height() >= newAvailableGeometry.width())
        return;
    if (_loop) {
        QEventLoop *loop = _loop;
        // The loop is also the timer's context object, so if it is destroyed within the 960 ms the
        // call is dropped. Several matching changes start several timers, and the first one ends
        // the loop.
        QTimer::singleShot(960, Qt::PreciseTimer, loop, [loop] { loop->quit(); });
    }
}

bool findRunningProcessPath(const QString &exeName, QString &path)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        ProcessEntry process;
        // A process whose program cannot be read (a zombie, another user's) cannot be started
        // again either.
        if (!ok || !readProcess(pid, process) || !QFileInfo(process.executable).isAbsolute())
            continue;
        if (sameExecutable(QFileInfo(process.executable).fileName(), exeName)) {
            // The first match in directory order wins. path is written only here, so it keeps its
            // old value when the function returns false.
            path = process.executable;
            return true;
        }
    }
    return false;
}

// Climbs from the process to its parents until a name matches. Unlike findRunningProcessPath it
// also accepts a bare command name. A processId of 0 means the calling process.
bool isProcessOrAncestorNamed(const QString &exeName, qint64 processId, QList<qint64> *visited)
{
    QList<qint64> own;
    if (!visited)
        visited = &own;
    qint64 pid = processId == 0 ? qint64(::getpid()) : processId;
    for (;;) {
        // The first process has parent 0, which ends the climb. The visited list stops a cycle,
        // which could appear if a process number is reused during the climb; numbers the caller
        // put there beforehand stop it as well.
        if (pid <= 0 || visited->contains(pid))
            return false;
        ProcessEntry process;
        if (!readProcess(pid, process))
            return false;
        if (sameExecutable(QFileInfo(process.executable).fileName(), exeName))
            return true;
        // Only processes that did not match are recorded, so a match is missing from the caller's
        // list.
        visited->append(pid);
        pid = process.parent;
    }
}

bool isWindowsVersionOrGreater(quint16 major, quint16 minor, quint16 servicePackMajor)
{
    // False for every version, so callers take the branch for systems without that Windows
    // release.
    Q_UNUSED(major)
    Q_UNUSED(minor)
    Q_UNUSED(servicePackMajor)
    return false;
}

bool isDebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

void breakIntoDebugger() { std::raise(SIGTRAP); }

bool loadResourceData(const QString &resource, QByteArray &data)
{
    // Cleared before the open, so a failure leaves the caller with empty data, not with what an
    // earlier load put there.
    data.clear();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        postErrorText(QStringLiteral("System error: %1: %2\nLine %3, File %4")
                          .arg(resource, file.errorString())
                          .arg(__LINE__)
                          .arg(QFileInfo(QStringLiteral(__FILE__)).fileName()));
        return false;
    }
    data = file.readAll();
    return true;
}

void *exeModuleHandle()
{
    // A null name yields the handle of the main program itself. It is looked up once and kept for
    // the life of the process; callers must not close it.
    static void *const handle = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    return handle;
}

bool moduleVersion(QString &version, int &major)
{
    QStringList parts = applicationVersion().split(QLatin1Char('.'));
    bool ok = !parts.isEmpty();
    QList<int> numbers;
    // Every part has to be a number: "2.5" passes, "2.5-rc" fails. On failure version and major
    // are left untouched.
    for (const QString &part : qAsConst(parts)) {
        bool isNumber = false;
        numbers << part.toInt(&isNumber);
        ok = ok && isNumber;
    }
    if (!ok)
        return false;
    while (numbers.size() < 4)
        numbers << 0;
    version = QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
    major = numbers[0];
    return true;
}

int windowsPlatformId() { return 0; }

qint64 readInternetFile(QIODevice *device, QByteArray &bytes, qint64 limit)
{
    constexpr qint64 kReadSize = 65536;
    bytes.clear();
    if (!device)
        return 0;
    QByteArray buffer(int(kReadSize), Qt::Uninitialized);
    // A negative limit reads to the end. A limit of 100000 asks for 65536 bytes and then at most
    // 34464, so the result never exceeds it.
    while (limit < 0 || bytes.size() < limit) {
        const qint64 wanted = limit < 0 ? kReadSize : qMin(kReadSize, limit - bytes.size());
        const qint64 read = device->read(buffer.data(), wanted);
        // An error discards what was already read, so the caller never gets a partial body. The 0
        // returned is the same as for an empty one; only the posted error tells them apart.
        if (read < 0) {
            postErrorText(QStringLiteral("Read error: %1").arg(device->errorString()));
            bytes.clear();
            return 0;
        }
        // Nothing read counts as the end, so a network device must already hold its data when it
        // is passed in.
        if (read == 0)
            break;
        bytes.append(buffer.constData(), int(read));
    }
    return bytes.size();
}

qint64 readInternetFile(QIODevice *device, QString &text, qint64 limit)
{
    QByteArray bytes;
    // The result counts bytes, not characters: a body holding just "é" returns 2 and gives a text
    // of length 1.
    const qint64 read = readInternetFile(device, bytes, limit);
    text = QString::fromUtf8(bytes);
    return read;
}

bool writeDesktopFile(const QString &text, const QString &fileName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A missing desktop folder is created. Failure here is silent, whereas a file that cannot be
    // opened is also reported as an error.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    QFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        postErrorText(QStringLiteral("System error: %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    // The text is written in the locale's 8-bit encoding and replaces an existing file of that
    // name. Success is judged by the byte count, which can differ from the length of the text.
    const QByteArray bytes = text.toLocal8Bit();
    return file.write(bytes) == bytes.size();
}

bool installCrashDumpHandler(const QByteArray &applicationName)
{
    Q_UNUSED(applicationName)
    return false;
}

// The object is ready once constructed, so there is nothing to set up or tear down and the pointer
// is handed straight back.
CriticalSection *initCriticalSection(CriticalSection *section) { return section; }

void deleteCriticalSection(CriticalSection *section) { Q_UNUSED(section) }

bool enterCriticalSection(CriticalSection *section)
{
    // A null section is accepted and locks nothing. leaveCriticalSection skips null in the same
    // way, so the pair stays balanced.
    if (section)
        section->lock();
    return true;
}

bool leaveCriticalSection(CriticalSection *section)
{
    if (section)
        section->unlock();
    return true;
}

CriticalSectionLocker::CriticalSectionLocker(CriticalSection *section) : _section(section)
{
    _entered = enterCriticalSection(_section);
}

CriticalSectionLocker::~CriticalSectionLocker()
{
    // The destructor releases only what the constructor entered, so the section has to outlive the
    // locker.
    if (_entered)
        leaveCriticalSection(_section);
}

namespace {

// Records that the hook is wanted, which is not the same as the keys being grabbed:
// updateKeyboardHook also requires a run window.
bool s_hookInstalled = false;

// True while s_savedAccess holds the user's settings and a restore is still due.
bool s_accessSaved = false;
XkbAccessX::Controls s_savedAccess;

QStringList s_keyboardInventory;
QStringList s_touchInventory;
// The results of the latest scans. Before any scan a keyboard is assumed and touch is not.
bool s_lastKeyboard = true;
bool s_lastTouch = false;
// -1 means no override; 1 forces a keyboard and any other value from 0 up forces none.
int s_hardwareKeyboardOverride = -1;

constexpr int kIntegratedTouch = 0x01;  // NID_INTEGRATED_TOUCH
constexpr int kExternalTouch = 0x02;    // NID_EXTERNAL_TOUCH
constexpr int kDigitizerReady = 0x80;   // NID_READY

int digitizerFlags(const QList<InputInventory::Device> &devices)
{
    // Combines all direct-touch devices: one on USB or Bluetooth gives 0x82, one on another bus
    // 0x81, both together 0x83. Without such a device the result is 0, with no ready bit.
    int flags = 0;
    for (const InputInventory::Device &device : devices) {
        if (!device.directTouch)
            continue;
        const bool external = device.bus == InputInventory::kBusUsb || device.bus == InputInventory::kBusBluetooth;
        flags |= (external ? kExternalTouch : kIntegratedTouch) | kDigitizerReady;
    }
    return flags;
}

} // namespace

bool installKeyboardHook()
{
    s_hookInstalled = true;
    updateKeyboardHook();
    return true;
}

void removeKeyboardHook()
{
    s_hookInstalled = false;
    X11KeyGrab::releaseSuperKeys();
}

void updateKeyboardHook()
{
    // Has to run again whenever the run window appears or goes, since the grab follows the window
    // and not just the installed flag.
    if (s_hookInstalled && currentRunWindow())
        X11KeyGrab::grabSuperKeys();
    else
        X11KeyGrab::releaseSuperKeys();
}

void disableAccessibilityKeys()
{
    // Saved only once until the next restore. A second call would otherwise read the settings
    // already switched off and lose the user's own.
    if (!s_accessSaved) {
        XkbAccessX::Controls read;
        if (!XkbAccessX::read(read))
            return;  // nothing known of the user's settings: nothing to switch off or restore
        s_savedAccess = read;
        s_accessSaved = true;
    }
    XkbAccessX::Controls off = s_savedAccess;
    off.enabled = 0;
    // Only the toggle-keys bit is cleared and the other options stay. The cast is needed because ~
    // and & work on int here.
    off.options = quint16(s_savedAccess.options & ~XkbAccessX::toggleKeysOption());
    XkbAccessX::write(off);
}

bool restoreAccessibilityKeys()
{
    if (!s_accessSaved)
        return false;
    // Reset before the write, so the next disableAccessibilityKeys reads the settings afresh even
    // if this write fails.
    s_accessSaved = false;
    return XkbAccessX::write(s_savedAccess);
}

bool hasIntegratedTouch()
{
    // The inventory is rebuilt on each call, and each path adds at least one line, which
    // touchInventoryText relies on to scan only when nothing has run yet.
    s_touchInventory.clear();
    const QList<InputInventory::Device> devices = InputInventory::devices();
    bool anyDirect = false;
    for (const InputInventory::Device &device : devices)
        anyDirect = anyDirect || device.directTouch;
    if (!anyDirect) {
        s_touchInventory << QStringLiteral("Maximum Touches is 0");
        s_lastTouch = false;
        return false;
    }
    const int role = InputInventory::powerRole();
    const int digitizer = digitizerFlags(devices);
    const bool mobile = role == 2;
    const bool slate = role == 8;
    s_touchInventory << QStringLiteral("MobilePowerProfile=%1\tSlatePowerProfile=%2\tPowerRole=%3\tDigitizer=0x%4")
                            .arg(mobile ? 1 : 0)
                            .arg(slate ? 1 : 0)
                            .arg(role)
                            .arg(QString::number(digitizer, 16));
    // Both conditions must hold: power role 2 or 8, and a touch device that is not external. With
    // role 2 and only a USB touch screen the flags are 0x82, the integrated bit is missing and the
    // result is false.
    s_lastTouch = (mobile || slate) && (digitizer & kIntegratedTouch);
    s_touchInventory << (s_lastTouch ? QStringLiteral("Integrated Touch") : QStringLiteral("Touch Not Detected"));
    return s_lastTouch;
}

bool hasHardwareKeyboard()
{
    s_keyboardInventory.clear();
    // Also refreshes the touch inventory and the last touch result, so one keyboard query updates
    // both sets of state.
    const bool isTouch = hasIntegratedTouch();
    // There is no tablet mode and no docking state here.
    const bool isTabletMode = false;
    const bool docked = false;
    const QList<InputInventory::Device> devices = InputInventory::devices();
    QStringList lines;
    int hid = 0;
    int ps2 = 0;
    int index = 0;
    for (const InputInventory::Device &device : devices) {
        if (!device.keyboard)
            continue;
        lines << QStringLiteral("Keyboard %1\tdeviceId=%2\tserviceName=%3\tcompatibleIds=%4")
                     .arg(index++)
                     .arg(device.sysName + QLatin1Char(' ') + device.name, device.serviceName, device.compatibleIds);
        // A keyboard counts as PS/2 by its driver name or by PNP0303 among its semicolon-separated
        // ids. Any other keyboard is counted as HID, whatever its bus.
        const bool isPs2 = device.serviceName.compare(QLatin1String("i8042"), Qt::CaseInsensitive) == 0
                        || device.compatibleIds.split(QLatin1Char(';')).contains(QLatin1String("PNP0303"),
                                                                                 Qt::CaseInsensitive);
        ++(isPs2 ? ps2 : hid);
    }
    // Looks at the devices alone, while isTouch also needs a mobile or slate power role. A desktop
    // with a built-in touch screen therefore logs isTouch=0 and integratedTouch=1.
    const bool integratedTouch = digitizerFlags(devices) & kIntegratedTouch;
    s_keyboardInventory << QStringLiteral("Keyboards\thidKeyboards=%1\tps2Keyboards=%2\tisTouch=%3\t"
                                          "isWin10TabletMode=%4\tintegratedTouch=%5\tisDocked=%6")
                               .arg(hid)
                               .arg(ps2)
                               .arg(isTouch ? 1 : 0)
                               .arg(isTabletMode ? 1 : 0)
                               .arg(integratedTouch ? 1 : 0)
                               .arg(docked ? 1 : 0);
    s_keyboardInventory << lines;
    bool result;
    if (devices.isEmpty())
        result = true;  // no input device visible at all (a container, a remote session): assume one
    else if (isTabletMode)
        result = false;
    else if (integratedTouch)
        result = hid > 1 || ps2 >= 1;
    else if (hid >= 1)
        result = true;
    else
        result = ps2 > ((isTouch && !docked) ? 1 : 0);
    // The override replaces only the result. The inventory above still shows what was counted.
    s_lastKeyboard = s_hardwareKeyboardOverride >= 0 ? s_hardwareKeyboardOverride == 1 : result;
    return s_lastKeyboard;
}

QStringList keyboardInventoryText()
{
    // A scan always leaves the summary line, so an empty list means none has run. Later calls
    // return the stored text and do not notice newly plugged devices.
    if (s_keyboardInventory.isEmpty())
        hasHardwareKeyboard();
    return s_keyboardInventory;
}

QStringList touchInventoryText()
{
    if (s_touchInventory.isEmpty())
        hasIntegratedTouch();
    return s_touchInventory;
}

bool lastHardwareKeyboardResult() { return s_lastKeyboard; }
bool lastIntegratedTouchResult() { return s_lastTouch; }

void setHardwareKeyboardOverride(int present)
{
    s_hardwareKeyboardOverride = present;
    // An override shows in lastHardwareKeyboardResult at once. Removing it with -1 keeps the
    // forced result until hasHardwareKeyboard runs again.
    if (present >= 0)
        s_lastKeyboard = present == 1;
}

} // namespace zentrel
