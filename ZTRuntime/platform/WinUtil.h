// Stand-ins for the Windows services the runtime asks for: last-error texts, process lookups,
// the display's auto-rotation preference and the wait for a requested screen orientation.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QEventLoop;

namespace zentrel {

// errno of the calling thread; its message replaces the text when the code is not 0.
quint32 lastErrorText(QString &text, const QString &moduleName);
// There is no WinINet here: network failures are reported from their replies, so always 0.
quint32 lastWinInetErrorText(QString &text);

// Executable names compare without case, and a Windows ".exe" suffix matches the bare name.
bool findRunningProcessPath(const QString &exeName, QString &path);
bool isProcessOrAncestorNamed(const QString &exeName, qint64 processId = 0,
                              QList<qint64> *visited = nullptr);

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

// The keyboard and touch inventory lines of the log's start-up lines, gathered on first use;
// gathering also sets the two flags.
QStringList keyboardInventoryText();
QStringList touchInventoryText();
bool hasHardwareKeyboard();
bool isTouchDevice();

} // namespace zentrel
// First form: error-code texts, COM reports, window waits, full-screen, message box, cursor,
// privacy prompts, version tests, critical sections, crash dumps and the keyboard and touch
// device inventory lines are still missing.
