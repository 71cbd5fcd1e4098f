/*
 * Wraps Qt for jobs around a run: grabbing the run windows into a PNG, measuring text through the
 * widget style, scaling lengths by the logical DPI, checking the calling thread and mapping small
 * integer codes to Qt values. The capture functions share grabWindow, whose null pixmap stands for
 * any failure, and the access check makes a trial grab rather than asking the system for a
 * permission. The state kept between calls is the testing switch for refused captures and the DPI
 * factor.
 */
#include "app/QtUtil.h"

#include "script/Logger.h"
#include "script/Script.h"
#include "script/Util.h"
#include "graphics/ZTFontBase.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDebug>
#include <QBuffer>
#include <QSaveFile>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPixmap>
#include <QScreen>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

// QtGui exports this function but no public header declares it, so the declaration stands here.
Q_GUI_EXPORT int qt_defaultDpiX();

namespace zentrel {

namespace {

// While true, canCaptureScreen() answers false without trying a grab; writeCapture() does not look
// at it.
bool screenCaptureRefused = false;

// The position in the table is the script's button index, and both lookups below count on exactly
// six entries.
const int kMouseButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton,
                             Qt::BackButton, Qt::ForwardButton, Qt::TaskButton};

// Indexed by the QAudio::Error value, so the order must follow that enum: code 3, an underrun,
// finds the text about data fed too slowly.
const char *const kAudioErrors[] = {
    "No errors have occurred",
    "An error occurred opening the audio device",
    "An error occurred during read/write of audio device",
    "Audio data is not being fed to the audio device at a fast enough rate",
    "A non-recoverable error has occurred, the audio device is not usable at this time.",
};

struct KindHint {
    unsigned kind;
    Qt::InputMethodHint hint;
};

// A kind without a row adds no hint. Kinds 2 and 8 share one hint, and so do 5 and 6.
const KindHint kKindHints[] = {
    {1, Qt::ImhPreferLatin},           {2, Qt::ImhFormattedNumbersOnly}, {3, Qt::ImhUrlCharactersOnly},
    {4, Qt::ImhDigitsOnly},            {5, Qt::ImhDialableCharactersOnly}, {6, Qt::ImhDialableCharactersOnly},
    {7, Qt::ImhEmailCharactersOnly},   {8, Qt::ImhFormattedNumbersOnly},
};

double dpiFactor()
{
    // C++ runs the initialization of a local static once even when several threads arrive
    // together, so the first call may come from any of them. 120 DPI gives 1.25.
    static const double factor = qt_defaultDpiX() / 96.0;
    return factor;
}

void logLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

QPixmap grabWindow(const QWindow *window, int x, int y, int width, int height)
{
    // No window, a window without a screen and a refused grab all end in a null pixmap. x and y
    // count from the window's own top-left and may be negative.
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return QPixmap();
    return screen->grabWindow(window->winId(), x, y, width, height);
}

bool writeCapture(const QString &path)
{
    const QList<RunWindow *> &windows = RunWindow::runWindows();
    QRect captureRect;
    for (int i = 0; i < windows.size(); ++i)
        captureRect = i == 0 ? windows.at(i)->geometry() : captureRect.united(windows.at(i)->geometry());
    RunWindow *main = currentRunWindow();
    if (!main || !main->windowHandle())
        return false;
    // Grabbed at the union's own top-left: a run window left of or above the main one is kept.
    const QPoint origin = captureRect.topLeft() - main->geometry().topLeft();
    // With the main window at 1920,0 and another at 0,0, both 1920x1080, the union is 3840x1080 at
    // 0,0 and origin becomes -1920,0.
    const QPixmap pixmap = grabWindow(main->windowHandle(), origin.x(), origin.y(), captureRect.width(),
                                      captureRect.height());
    if (pixmap.isNull())
        return false;
    const QImage image = pixmap.toImage();
    qDebug() << "captureScreenToFile() captureRect=" << captureRect << " geometry=" << main->geometry()
             << " size=" << main->size() << " pixmap.size()=" << pixmap.size()
             << " pixmap.devicePixelRatio()=" << pixmap.devicePixelRatio() << " image.size()=" << image.size();
    if (image.isNull())
        return false;
    // Written beside the target and renamed only when complete: a failed save (a full disk, a
    // file-size limit) leaves no truncated picture behind.
    // The picture is encoded in memory first: the PNG writer leaks its rows when the file
    // under it fails.
    QByteArray png;
    QBuffer buffer(&png);
    QSaveFile file(path);
    // The order matters: commit() comes last, and the chain reaches it only when encoding, opening
    // and writing the full number of bytes have all succeeded.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || !file.open(QIODevice::WriteOnly)
        || file.write(png) != png.size() || !file.commit()) {
        file.cancelWriting();
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("image.save(strPath, \"PNG\")")),
                                 __LINE__, __FILE__);
    }
    return true;
}

QString threadText(const QThread *thread)
{
    QString text;
    // The temporary QDebug ends with this statement, so its output is in text before the return.
    QDebug(&text).nospace() << thread;
    return text;
}

} // namespace

bool captureScreenToFile(const QString &path)
{
    const bool written = writeCapture(path);
    logLine((written ? QStringLiteral("Wrote ScreenFile='%1'.") : QStringLiteral("Failed to write ScreenFile='%1'."))
                .arg(path));
    return written;
}

void setScreenCaptureRefusedForTesting(bool refused)
{
    screenCaptureRefused = refused;
}

// Grabs the whole active window and throws the picture away, so each call costs a full grab.
// Having no window at all also counts as no access.
bool canCaptureScreen()
{
    if (screenCaptureRefused)
        return false;
    const QWindow *window = findActiveWindow();
    return window && !grabWindow(window, 0, 0, window->width(), window->height()).isNull();
}

// The prompt only informs the user; the answer is the one found before it. Monkey mode skips the
// message and suppressed boxes send it to the log, so an unattended run does not stop at a modal
// box.
bool checkScreenCaptureAccess(bool prompt)
{
    const bool available = canCaptureScreen();
    if (available || !prompt)
        return available;
    const Script *script = Script::current();
    if (!script || !script->isMonkeyMode()) {
        const QString title = QStringLiteral("Screen Capture Access");
        const QString text = QStringLiteral("Go to the Privacy section of Settings to enable screen capture support.");
        if (messageBoxesSuppressed()) {
            qInfo().noquote() << QStringLiteral("Message box answered itself (Close): caption='%1' text='%2'").arg(title, text);
        } else {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Close, nullptr,
                            Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            box.exec();
        }
    }
    return available;
}

// Falls back step by step: the focus window, a modal one, a visible top-level one, any visible
// one, and at last the newest in Qt's list even if hidden. Null comes back only when the
// application has no window.
QWindow *findActiveWindow()
{
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    if (QWindow *modal = QGuiApplication::modalWindow())
        return modal;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            return window;
    }
    const QWindowList all = QGuiApplication::allWindows();
    for (QWindow *window : all) {
        if (window->isVisible())
            return window;
    }
    return all.isEmpty() ? nullptr : all.last();
}

// Measures icon and text first and then lets the style add what it needs around contents of the
// given type; without a style the bare contents size is the answer.
QSize measureText(const QString &text, const ZTFontBase &font, int monitor, const QSize &iconSize,
                  QStyle::ContentsType contentsType)
{
    const QFont qfont = font.toQFont(monitor);
    const QFontMetrics metrics(qfont);
    const QStyle *style = QApplication::style();
    QStyleOptionButton option;
    option.features = QStyleOptionButton::AutoDefaultButton;
    option.fontMetrics = metrics;
    option.text = text;
    option.iconSize = iconSize;
    int w = 0;
    int h = 0;
    // An icon counts only when both sides are at least 1, so a size of 16x0 adds nothing.
    if (iconSize.width() >= 1 && iconSize.height() >= 1) {
        w = iconSize.width();
        h = iconSize.height();
    }
    // Empty text is measured by a placeholder, so an empty button still gets a usable size. With
    // an icon the placeholder stays out, because w and h are then no longer 0.
    const QSize size = metrics.size(Qt::TextShowMnemonic, text.isEmpty() ? QStringLiteral("XXXX") : text);
    // Widths add up without a gap and the larger height wins: a 16x16 icon with text of 40x14
    // gives 56x16.
    if (!text.isEmpty() || w == 0)
        w += size.width();
    if (!text.isEmpty() || h == 0)
        h = qMax(h, size.height());
    option.rect = QRect(0, 0, w, h);
    return style ? style->sizeFromContents(contentsType, &option, QSize(w, h), nullptr) : QSize(w, h);
}

// The conversion cuts toward zero: at a factor of 1.25, a length of 5 gives 6.
int dpiScaled(double length) { return int(length * dpiFactor()); }

double dpiScaledF(double length) { return length * dpiFactor(); }

// Only thread pointers are compared. Without an application object main is null, so the answer is
// false on every thread.
bool warnIfNotMainThread(const QString &text, int line, const char *sourceFile)
{
    const QCoreApplication *app = QCoreApplication::instance();
    QThread *main = app ? app->thread() : nullptr;
    QThread *current = QThread::currentThread();
    if (current == main)
        return true;
    qDebug().noquote() << "NOT ON MAIN THREAD! currentThread=" << threadText(current)
                       << " mainThread=" << threadText(main) << " File: " << sourceFile << ":" << line
                       << " :" << text;
    return false;
}

// Execution continues after the error is reported, so the caller has to act on a false answer.
bool assertMainThread(const QString &text, int line, const char *sourceFile)
{
    if (warnIfNotMainThread(text, line, sourceFile))
        return true;
    const QCoreApplication *app = QCoreApplication::instance();
    const quintptr current = quintptr(QThread::currentThread());
    const quintptr main = quintptr(app ? app->thread() : nullptr);
    reportSourceError(QStringLiteral("NOT ON MAIN THREAD! currentThread=%1 mainThread=%2: %3")
                          .arg(QString::number(current, 16), QString::number(main), text),
                      line, sourceFile);
    return false;
}

QString audioErrorText(int code)
{
    // The range test keeps negative and unknown codes from reading outside the table; they are
    // reported by number.
    if (code >= 0 && code < int(sizeof kAudioErrors / sizeof kAudioErrors[0]))
        return QLatin1String(kAudioErrors[code]);
    return QStringLiteral("Unknown audio error (%1)").arg(code);
}

// A null receiver covers all objects of the calling thread. Asking for DeferredDelete by type also
// delivers deletions posted at the current loop level, which processEvents leaves pending.
void deliverDeferredDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void processEventsWaiting(int maxMs)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    // The first pass does not block. If it handled anything the function returns at once, so a
    // caller polling a condition can look again soon.
    if (dispatcher->processEvents(QEventLoop::AllEvents) || maxMs <= 0)
        return;
    // The timer only wakes the dispatcher: its own event ends the sleep.
    QTimer waker;
    waker.setSingleShot(true);
    // A coarse timer may be off by 5 percent of its interval.
    waker.setTimerType(Qt::PreciseTimer);
    waker.start(maxMs);
    // WaitForMoreEvents has no time limit of its own, so without the running timer a quiet thread
    // would sleep on past maxMs.
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool isAncestorOrSelf(const QObject *ancestor, const QObject *object)
{
    if (!ancestor || !object)
        return false;
    for (; object; object = object->parent()) {
        if (object == ancestor)
            return true;
    }
    return false;
}

// Climbs past window borders, unlike QWidget::window(): a dialog with a parent yields the root of
// that parent. Null gives null.
QWidget *rootParentWidget(QWidget *widget)
{
    while (widget && widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

QString emptyString() { return QString(); }

int mouseButtonFromIndex(int index)
{
    // 0 is Qt::NoButton, so the 6 that mouseButtonIndex() gives for an unknown button maps back to
    // no button.
    return index >= 0 && index < 6 ? kMouseButtons[index] : 0;
}

// Expects a single button: left and right together are 3, which matches no entry and gives 6, as
// Qt::NoButton does.
int mouseButtonIndex(int button)
{
    for (int i = 0; i < 6; ++i) {
        if (kMouseButtons[i] == button)
            return i;
    }
    return 6;
}

Qt::Alignment toQtHorizontalAlignment(int code)
{
    if (code == 0)
        return Qt::AlignHCenter;
    if (code == 2)
        return Qt::AlignRight;
    // Code 1 and all unknown codes end here.
    return Qt::AlignLeft;
}

Qt::Orientation toQtOrientation(int code) { return code == 2 ? Qt::Vertical : Qt::Horizontal; }

Qt::InputMethodHints inputMethodHintsFor(unsigned kind, bool multiLine)
{
    // Prediction is off for every kind. Kind 4 with multiLine gives no prediction, multiple lines
    // and digits only.
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    if (multiLine)
        hints |= Qt::ImhMultiLine;
    for (const KindHint &row : kKindHints) {
        if (row.kind == kind)
            hints |= row.hint;
    }
    return hints;
}

void restoreActiveWindow(QWidget *widget, Qt::WindowStates windowState)
{
    qDebug() << "restoreActiveWindow(" << widget << ", " << windowState << ")";
    if (widget) {
        widget->ensurePolished();
        // Updates stay off while state, visibility and stacking change, so the window is repainted
        // once at the end.
        widget->setUpdatesEnabled(false);
        // The active bit is masked out because activation is left to activateWindow() below, after
        // the widget has been enabled again.
        widget->setWindowState(windowState & ~Qt::WindowActive);
        widget->show();
        widget->raise();
        widget->setEnabled(true);
        widget->activateWindow();
        widget->setUpdatesEnabled(true);
    }
    // The cursor is restored even without a widget, since the run may have hidden it or changed
    // its shape.
    showCursor();
    setArrowCursor();
    // Override cursors form a stack and one call removes one entry, so the loop runs until the
    // stack is empty.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

QString rectToString(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height());
}

QString sizeToString(const QSize &size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// Prints one line for a widget and then descends into its children, depth first. Children are
// numbered from 1, counting widgets only, and each level is indented by four more spaces.
void dumpWidgetTree(QWidget *widget, int index, const char *indent)
{
    if (!widget)
        return;
    const QPalette::ColorRole role = widget->backgroundRole();
    const QColor color = widget->palette().color(QPalette::Current, role);
    const char *roleName = QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(role);
    {
        // QDebug prints when it is destroyed. The block ends it here, so the parent's line comes
        // out before those of its children.
        QDebug line = qDebug();
        line << indent << index << ":" << " geometry=" << widget->geometry() << widget << "["
             << widget->objectName() << "]" << " backRole=" << (roleName ? roleName : "?") << " backColor="
             << QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUtf8().constData();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            line << " text=" << button->text();
        if (auto *label = qobject_cast<QLabel *>(widget))
            line << " label=" << label->text();
        if (auto *frame = qobject_cast<QFrame *>(widget))
            line << " frameRect=" << frame->frameRect();
    }
    // Only a pointer into this array is passed down, so it has to live until the recursive calls
    // are done.
    const QByteArray childIndent = QByteArray(indent) + "    ";
    int childIndex = 1;
    for (QObject *child : widget->children()) {
        if (auto *childWidget = qobject_cast<QWidget *>(child))
            dumpWidgetTree(childWidget, childIndex++, childIndent.constData());
    }
}

} // namespace zentrel
