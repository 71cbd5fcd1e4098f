// Stand-ins for the Windows services the runtime asks for: error texts and COM reports, window
// waits and full screen, message boxes, the cursor, privacy prompts, the display's auto-rotation
// and the orientation wait, process lookups, the debugger, module helpers, critical sections,
// the keyboard hook.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class QEventLoop;
class QIODevice;
class QWidget;

namespace zentrel {

// Error texts. HRESULTs have no message table here: the dispatch and unknown forms only.
void winErrorText(qint32 code, QString &text);
QString errorCodeText(qint32 code);
// errno of the calling thread; its message replaces the text when the code is not 0.
quint32 lastErrorText(QString &text, const QString &moduleName);
// There is no WinINet here: network failures are reported from their replies, so always 0.
quint32 lastWinInetErrorText(QString &text);
// Posts "System error %1: %2\nLine %3, File %4" as execution error 46.
void reportComError(quint32 hr, int line, const char *sourceFile);

// Windows and widgets. The waits pump events re-entrantly.
bool waitForActiveWindow(QWidget *widget, int timeoutMs);
bool waitForWindowExposed(QWidget *widget, int timeoutMs);
bool enterFullScreen(QWidget *widget, bool staysOnTop);
bool leaveFullScreen(QWidget *widget, bool clearStaysOnTop);

// Boxes answer themselves (their Escape answer, logged) with ZT_NONINTERACTIVE=1, while the
// current script runs in an automated mode, or after setMessageBoxesSuppressed(true).
bool messageBoxesSuppressed();
void setMessageBoxesSuppressed(bool suppressed);

// Flags: the low byte the buttons, bits 8-11 the icon, or'd with the two bits of manner (not
// system modal; the second button the default).
enum MessageBoxFlag : quint32 {
    BoxOk = 0x0,
    BoxOkCancel = 0x1,
    BoxRetryCancel = 0x2,
    BoxYesNo = 0x3,
    BoxYesNoCancel = 0x4,
    BoxCancelOnly = 0x5,
    BoxInformation = 0x100,
    BoxWarning = 0x200,
    BoxError = 0x300,
    BoxNotSystemModal = 0x1000,
    BoxSecondDefault = 0x2000,
};
// A box that answers itself logs its answer's number.
enum MessageBoxAnswer : int {
    AnswerOther = 0,  // closed some other way
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerRetry = 3,
    AnswerYes = 4,
    AnswerNo = 5,
    AnswerAction = 6,
};
int messageBox(const QString &text, const QString &caption, quint32 flags, QWidget *parent = nullptr);
// The extras add an informative text and a button of the caller's in the action role, answered
// AnswerAction (a self-answering box never gives it).
struct MessageBoxExtras
{
    QString informativeText;
    QString actionButton;
};
int messageBox(const QString &text, const QString &caption, quint32 flags, QWidget *parent,
               const MessageBoxExtras &extras);
bool messageBeep();
// Beeps are silent under Xvfb: tests read how many there were.
int messageBeepCount();

// The cursor: a display count as Windows keeps it (shown at 0 or more) over one override cursor.
int showCursor();
int hideCursor();
void setArrowCursor();
void setWaitCursor();
// 0 arrow, 1 cross; other shapes change nothing. Always true.
bool setMouseCursorShape(int shape);

// Device access. Without a capture object, false; a prompt offers Retry and Close.
bool checkMicrophoneAccess(bool prompt);
bool checkCameraAccess(bool prompt);
bool showPrivacyPrompt(const QString &title, const QString &text, const std::function<bool()> &retest);

// No auto-rotation preference exists on this platform: false, with a warning once.
bool setDisplayAutoRotation(int orientation);

// What the screen-geometry handler of one orientation request needs: the loop that waits and
// the requested orientation (a Qt::ScreenOrientation value).
struct OrientationRequest
{
    QEventLoop *_loop = nullptr;
    int _requested = 0;

    void handleAvailableGeometryChanged(const QRect &newAvailableGeometry) const;
};

// Executable names compare without case, and a Windows ".exe" suffix matches the bare name.
bool findRunningProcessPath(const QString &exeName, QString &path);
bool isProcessOrAncestorNamed(const QString &exeName, qint64 processId = 0,
                              QList<qint64> *visited = nullptr);
// There are no Windows versions here.
bool isWindowsVersionOrGreater(quint16 major, quint16 minor, quint16 servicePackMajor);

// A debugger (a tracer of this process) is attached; the break raises SIGTRAP for it.
bool isDebuggerAttached();
void breakIntoDebugger();

// The module helpers, over what stands in for a module here: the program's Qt resources, the
// program itself, the desktop folder and any readable device.
// Bytes of a Qt resource (":/..."); a missing or unreadable one is reported and gives false.
bool loadResourceData(const QString &resource, QByteArray &data);
// The program's own handle (dlopen of the main program), looked up once.
void *exeModuleHandle();
// The program's version as "%i.%i.%i.%i" and its major number; false when it has none.
bool moduleVersion(QString &version, int &major);
// There is no Windows platform id here: always 0.
int windowsPlatformId();
// Reads the device in reads of at most 64 KiB until a read gives nothing or the limit (-1: none)
// is reached; a read failure is reported and gives 0, else the number of bytes read.
qint64 readInternetFile(QIODevice *device, QByteArray &bytes, qint64 limit = -1);
qint64 readInternetFile(QIODevice *device, QString &text, qint64 limit = -1);
// Writes the text's 8-bit bytes to that file name in the user's desktop folder.
bool writeDesktopFile(const QString &text, const QString &fileName);
// No minidump writer exists here (sanitizers and core files take its place): installs nothing
// and answers false.
bool installCrashDumpHandler(const QByteArray &applicationName);

// Critical sections are recursive mutexes; the locker holds one for its scope.
using CriticalSection = std::recursive_mutex;
CriticalSection *initCriticalSection(CriticalSection *section);
void deleteCriticalSection(CriticalSection *section);
bool enterCriticalSection(CriticalSection *section);
bool leaveCriticalSection(CriticalSection *section);

class CriticalSectionLocker
{
public:
    explicit CriticalSectionLocker(CriticalSection *section);
    ~CriticalSectionLocker();
    CriticalSectionLocker(const CriticalSectionLocker &) = delete;
    CriticalSectionLocker &operator=(const CriticalSectionLocker &) = delete;

private:
    CriticalSection *_section;
    bool _entered = false;
};

// While a script is active and the main run window exists, the Super keys are grabbed and their
// events dropped; nothing else is grabbed.
bool installKeyboardHook();
void removeKeyboardHook();
// The main run window came or went: the grab follows it while the hook is installed.
void updateKeyboardHook();
// The XKB AccessX controls of the hot keys: the first disable after a restore saves what it
// could read and switches only that off; the restore writes back only that (false: nothing).
void disableAccessibilityKeys();
bool restoreAccessibilityKeys();

// The keyboard and touch inventory lines of the log; detected on first use, then kept.
QStringList keyboardInventoryText();
QStringList touchInventoryText();
// Both detect afresh and rebuild the inventories at every call.
bool hasHardwareKeyboard();
bool hasIntegratedTouch();
// The results of the latest detections (keyboard true and touch false before the first).
bool lastHardwareKeyboardResult();
bool lastIntegratedTouchResult();
// Tests: 1 or 0 forces the keyboard answer, -1 gives it back to the inventory.
void setHardwareKeyboardOverride(int present);

} // namespace zentrel
