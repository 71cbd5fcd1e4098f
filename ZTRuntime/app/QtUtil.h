// Helpers over Qt: screen capture of the run windows, text measuring, DPI scaling, the
// application-thread check, translations of the script's codes into Qt values, restoring a
// window after a run, and debug dumps.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStyle>

class QObject;
class QWidget;
class QWindow;

namespace zentrel {

class ZTFontBase;

// The union of all run windows, grabbed at its own top-left, saved as PNG.
bool captureScreenToFile(const QString &path);
bool checkScreenCaptureAccess(bool prompt);
bool canCaptureScreen();
// A host without a desktop grants every grab; tests stand in for a refusing one.
void setScreenCaptureRefusedForTesting(bool refused);
QWindow *findActiveWindow();

QSize measureText(const QString &text, const ZTFontBase &font, int monitor, const QSize &iconSize,
                  QStyle::ContentsType contentsType);

// length x (logical DPI / 96); the factor is fixed at first use. Any thread.
int dpiScaled(double length);
double dpiScaledF(double length);

// False, with a warning and a posted source error, off the application thread. Any thread.
bool assertMainThread(const QString &text, int line, const char *sourceFile);
bool warnIfNotMainThread(const QString &text, int line, const char *sourceFile);

// Processes the calling thread's pending events; when none are pending, sleeps until one comes
// or maxMs pass. (Qt's processEvents with a time limit never sleeps: a loop of it spins.)
void processEventsWaiting(int maxMs);
// Deletes the objects whose deleteLater is pending, now rather than at the next loop's turn.
void deliverDeferredDeletions();

// QAudio::Error codes.
QString audioErrorText(int code);
bool isAncestorOrSelf(const QObject *ancestor, const QObject *object);
QWidget *rootParentWidget(QWidget *widget);
QString emptyString();

// Script button indexes 0 to 5: left, right, middle, back, forward, task.
int mouseButtonFromIndex(int index);
// 6 when the button is not one of them.
int mouseButtonIndex(int button);
Qt::Alignment toQtHorizontalAlignment(int code);
Qt::Orientation toQtOrientation(int code);
Qt::InputMethodHints inputMethodHintsFor(unsigned kind, bool multiLine);

void restoreActiveWindow(QWidget *widget, Qt::WindowStates windowState);
// "%1,%2 %3x%4" and "%1x%2".
QString rectToString(const QRect &rect);
QString sizeToString(const QSize &size);
void dumpWidgetTree(QWidget *widget, int index, const char *indent);

} // namespace zentrel
