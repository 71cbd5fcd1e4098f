/*
 * Runs the top-level windows of an experiment, one per monitor, from lock and layout to teardown.
 * The window of monitor 0 leads: its constructor makes the others, its initialize() takes the lock
 * and initializes them, and its shutdown() or destructor disposes of them. They find each other
 * through g_runWindows, while g_runWindow names the leader. Shortcuts, swipes and close requests
 * become abort flags plus a posted action, and touch and pen input becomes synthetic mouse events
 * for the run loop. The run widget moves between a plain and a scrollable control container.
 */
#include "app/RunWindow.h"

#include "app/Environment.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "values/ZTColor.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "platform/WinUtil.h"
#include "graphics/Graphics.h"
#include "script/InterstitialWindow.h"
#include "app/QtUtil.h"
#include "app/ZTControlWidget.h"
#include "app/ZTResponseWidget.h"
#include "app/ZTRunWidget.h"
#include "app/ZTSwipeGesture.h"
#include "app/ZTRuntimeApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace zentrel {

// The window made for monitor 0. It is null again as soon as that window's destructor starts, and
// shutdown() waits for exactly this.
RunWindow *g_runWindow = nullptr;
// Plain pointers, entered by the constructor. A destructor has to take its window out, or others
// would follow a dangling entry.
QList<RunWindow *> g_runWindows;

namespace {

// The window shows what the runtime application was asked for; the system hears of a change.
void applyContentOrientation(QWindow *native)
{
    // The property marks a native window that is already connected, so repeated calls do not stack
    // up connections. A newly created native window lacks it and is connected again.
    if (!native->property("zt_orientationWatched").toBool()) {
        native->setProperty("zt_orientationWatched", true);
        QObject::connect(native, &QWindow::contentOrientationChanged, native, [](Qt::ScreenOrientation orientation) {
            qDebug() << "::contentOrientationChanged(" << orientation << ")";
        });
    }
    ZTRuntimeApplication *app = ZTRuntimeApplication::instance();
    // Without a runtime application the value is 0, which is Qt::PrimaryOrientation.
    const auto requested = Qt::ScreenOrientation(app ? app->requestedOrientation() : 0);
    qDebug() << "win->contentOrientation()-" << native->contentOrientation() << " new orientation=" << requested;
    if (native->contentOrientation() != requested)
        native->reportContentOrientationChange(requested);
}

// A lock file of which no owner can be read, and older than any lock still being written.
bool lockNamesNoProcess(const QLockFile &lock, const QString &path)
{
    qint64 pid = 0;
    QString host, application;
    if (lock.getLockInfo(&pid, &host, &application))
        return false;
    const QFileInfo file(path);
    // A young file is left alone for 30 seconds. A file dated in the future gives a negative age
    // and is left alone too.
    return file.exists() && file.lastModified().secsTo(QDateTime::currentDateTime()) > 30;
}

// Shared by all windows and not reset between runs. postAction() raises it and sends the new value
// along with the event.
quint32 g_actionSerial = 0;

// Used when there is no window layout. Of the three sets only this one keeps the window above all
// others; a full-size window takes the second and any other size the third.
constexpr Qt::WindowFlags kFullScreenFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                             | Qt::WindowOverridesSystemGestures
                                             | Qt::MaximizeUsingFullscreenGeometryHint;
constexpr Qt::WindowFlags kFullSizeFlags = Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::FramelessWindowHint
                                           | Qt::WindowOverridesSystemGestures
                                           | Qt::MaximizeUsingFullscreenGeometryHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags kSizedFlags = Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                        | Qt::WindowOverridesSystemGestures | Qt::WindowCloseButtonHint;
constexpr quint32 kBoxFlags = BoxNotSystemModal | BoxWarning;
// Limits the wait for the controls to become ready, and the last wait for exposure after it.
constexpr int kReadyTimeoutMs = 1000;

struct ShortcutRow
{
    QKeySequence keys;
    void (RunWindow::*slot)();
};

const char *kLockFileName = ".Zentrel-Runwindow-Lock";

// The display's screen of a monitor; before the display knows its monitors, Qt's screens with
// the primary first.
QScreen *screenOf(int monitor)
{
    if (Graphics *display = Graphics::instance()) {
        if (display->monitorCount() > 0)
            return display->screen(monitor);
    }
    QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    // Screens B, A with A as primary become A, B, so monitor 0 is the primary screen. An index of
    // 0 needs no move and -1 allows none.
    if (primary && screens.indexOf(primary) > 0)
        screens.move(screens.indexOf(primary), 0);
    // Null tells the caller that the monitor does not exist.
    return monitor >= 0 && monitor < screens.size() ? screens.at(monitor) : nullptr;
}

QColor scriptScreenColor()
{
    const Script *script = Script::current();
    // Opaque black stands in while no script is current.
    const ZTColor color = script ? script->screenColor() : ZTColor(0xFF000000u);
    return QColor(color.red(), color.green(), color.blue(), color.alpha());
}

void setWindowBrush(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // The brush is set for all colour groups, so the window keeps its colour when it is inactive
    // or disabled.
    palette.setBrush(QPalette::All, QPalette::Window, color);
    widget->setPalette(palette);
}


} // namespace

// A window for monitor 0 becomes the leader and makes one more for each other monitor the script
// uses. Those carry a nonzero number and return early, so the recursion is one level deep. Each
// window gets a lock object, but constructing it does not lock anything.
RunWindow::RunWindow(int monitor)
    : QWidget(nullptr, kFullScreenFlags),
      _lockFile(std::make_unique<QLockFile>(lockFilePath())), _monitor(monitor)
{
    for (int i = 0; i < kTouchSlots; ++i) {
        // -1 marks a slot without a touch point, and kNoPress keeps the first press from counting
        // as the second half of a double click.
        _touchIds[i] = -1;
        _touchActive[i] = false;
        _pressTimes[i] = kNoPress;
    }
    qDebug("RunWindow(%p)::RunWindow() _monitor=%d g_runWindow=%p", static_cast<void *>(this), monitor,
           static_cast<void *>(g_runWindow));
    setWindowTitle(QStringLiteral("Zentrel"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_AcceptTouchEvents);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &RunWindow::handleApplicationStateChanged);
    // Every window joins the list; the main window, made first, then makes the others.
    g_runWindows.append(this);
    if (monitor != 0)
        return;
    // 0 means not registered yet. One registration serves all windows and later runs, and Qt owns
    // the recognizer from here on.
    if (g_swipeGestureType == 0)
        g_swipeGestureType = QGestureRecognizer::registerRecognizer(new ZTSwipeGestureRecognizer(2));
    g_runWindow = this;
    updateKeyboardHook();
    if (Script *script = Script::current()) {
        for (int number : script->usedMonitors()) {
            // The pointer is not kept here: the new window has entered itself in g_runWindows,
            // where the leader finds it for teardown.
            if (number != 0)
                new RunWindow(number);
        }
    }
}

// A secondary window just leaves the list. The leader also deletes all remaining windows and gives
// up the lock.
RunWindow::~RunWindow()
{
    qDebug("RunWindow(%p)::~RunWindow() _monitor=%d g_runWindow=%p", static_cast<void *>(this), _monitor,
           static_cast<void *>(g_runWindow));
    if (g_runWindow != this) {
        g_runWindows.removeAll(this);
        return;
    }
    g_runWindow = nullptr;
    updateKeyboardHook();
    // The list is copied and cleared first, because each window deleted below calls removeAll() on
    // g_runWindows. With g_runWindow already null, those windows take the short path above.
    const QList<RunWindow *> others = g_runWindows;
    g_runWindows.clear();
    for (RunWindow *window : others) {
        if (window != this)
            delete window;
    }
    // Released last, so another run can take the lock only after the secondary windows are gone.
    if (_lockHeld)
        _lockFile->unlock();
}

// The name is the same in every process, so runs that share a temporary directory compete for one
// file.
QString RunWindow::lockFilePath() { return tempDirectoryOrSystemTemp().filePath(QLatin1String(kLockFileName)); }

quint32 RunWindow::actionSerial() { return g_actionSerial; }

// Null while there is no run widget or when it is of another type, which is why the callers test
// the result.
ZTRunWidget *RunWindow::openGLWidget() const { return qobject_cast<ZTRunWidget *>(_runWidget.data()); }

RunWindow *RunWindow::forMonitor(int monitor)
{
    for (RunWindow *window : qAsConst(g_runWindows)) {
        if (window->_monitor == monitor)
            return window;
    }
    return nullptr;
}

const QList<RunWindow *> &RunWindow::runWindows() { return g_runWindows; }

// Climbs the parent chain and compares each step with every run window, so a run window contains
// itself. Null gives false.
bool RunWindow::containsObject(const QObject *object)
{
    for (; object; object = object->parent()) {
        for (const RunWindow *window : qAsConst(g_runWindows)) {
            if (window == object)
                return true;
        }
    }
    return false;
}

// Repeated calls are harmless: once the lock is held, the answer is true without touching the
// file.
bool RunWindow::takeLock()
{
    if (_lockHeld)
        return true;
    // Only a lock whose process is gone is stale: a run of hours keeps its lock however old the file.
    _lockFile->setStaleLockTime(0);
    // A timeout of 0 makes the attempt answer at once instead of waiting for the other process to
    // finish.
    bool locked = _lockFile->tryLock(0);
    // Only LockFailedError means that a lock file is in the way. Permission and unknown errors go
    // straight to the messages below.
    if (!locked && _lockFile->error() == QLockFile::LockFailedError && lockNamesNoProcess(*_lockFile, lockFilePath())) {
        // A file that names no process (cut short by a crash or a full disk) would block every
        // later run; one that young may be a lock still being written.
        locked = _lockFile->removeStaleLockFile() && _lockFile->tryLock(0);
    }
    if (locked) {
        _lockHeld = true;
        // Events and deletions still pending are worked off before the caller starts building the
        // window.
        QCoreApplication::processEvents();
        deliverDeferredDeletions();
        return true;
    }
    if (_lockFile->error() == QLockFile::PermissionError)
        qWarning("RunWindow: Failed to lock! There was a permissions error!");
    else if (_lockFile->error() == QLockFile::UnknownError)
        qWarning("RunWindow: Failed to lock! An Unknown error occurred!");
    // Every failure shows this same box; the log tells a permission or unknown error from a lock
    // held elsewhere.
    messageBox(QStringLiteral("An Zentrel Experiment is already running"), QStringLiteral("Zentrel Experiment"),
               kBoxFlags);
    return false;
}

// Answers the display's rectangle, or the whole screen placed at 0,0 when the display has no valid
// one, or a null rectangle without a screen. The callers here use only its size; initialize()
// works out the position itself.
QRect RunWindow::windowRectangle() const
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    QRect rect = display ? display->windowRect(_monitor) : QRect();
    if (!rect.isValid()) {
        QScreen *screen = screenOf(_monitor);
        rect = screen ? QRect(QPoint(0, 0), screen->geometry().size()) : QRect();
    }
    return rect;
}

// Works in a fixed order: lock, screen, geometry, native window, layout and controls. Then the
// leader initializes the other windows and waits until its own controls are ready, and the
// shortcuts come last. A second call keeps layout, controls, bars and shortcuts and applies only
// geometry, flags and state again.
bool RunWindow::initialize()
{
    qDebug("RunWindow(%p)::initialize() _monitor=%d g_runWindow=%p", static_cast<void *>(this), _monitor,
           static_cast<void *>(g_runWindow));
    // The lock comes before anything else, so a refused run returns with the window unchanged.
    if (g_runWindow == this && !takeLock())
        return false;
    QScreen *screen = screenOf(_monitor);
    if (!screen) {
        // _monitor counts from 0, the message from 1.
        postNotification(Notification::create(NotificationType::ExecutionError, ErrSourceLineWithText,
                                              QStringLiteral("Requested monitor %1 not found!").arg(_monitor + 1)));
        return false;
    }
    GraphicsBase *display = GraphicsBase::instance();
    _hasWindowLayout = display->hasWindowLayout();
    _isFullSizeWindow = display->isFullSizeWindow();
    const bool fullScreen = !_hasWindowLayout;
    QRect r = windowRectangle();
    // Taken before the response view's height is added: the controls keep the size of the display
    // and the response bar gets the extra strip below them.
    const QSize controlSize = r.size();

    setWindowTitle(QStringLiteral("Zentrel"));
    setWindowBrush(this, scriptScreenColor());
    if (g_runWindow == this && display->hasResponseView())
        r.setBottom(r.bottom() + Graphics::responseViewHeight());

    // The display's own desktop rectangle wins; the screen's geometry serves when there is none.
    QRect desktop = display->desktopRect(_monitor);
    if (!desktop.isValid())
        desktop = screen->geometry();
    // Centres the window on the desktop. w and h are one less than the pixel size, since right()
    // is the last pixel inside. For a width of 800 on a desktop from 0 to 1919: w is 799, left is
    // 959 - 399 = 560 and right is 1359, which again spans 800 pixels. The 64-bit sums cannot
    // overflow.
    const qint64 w = qint64(r.right()) - r.left();
    const qint64 h = qint64(r.bottom()) - r.top();
    const qint64 left = (qint64(desktop.left()) + desktop.right()) / 2 - w / 2;
    const qint64 top = (qint64(desktop.top()) + desktop.bottom()) / 2 - h / 2;
    r = QRect(QPoint(int(left), int(top)), QPoint(int(left + w), int(top + h)));

    // Changing window flags hides a visible widget, so show() has to follow further down.
    setWindowFlags(fullScreen ? kFullScreenFlags : _isFullSizeWindow ? kFullSizeFlags : kSizedFlags);
    // The native window is forced into being before show(), so that its screen, orientation and
    // format can be set before it appears.
    if (!windowHandle())
        create();
    if (QWindow *native = windowHandle()) {
        native->setScreen(screen);
        applyContentOrientation(native);
        QSurfaceFormat format = native->format();
        format.setAlphaBufferSize(0);
        native->setFormat(format);
    }
    setGeometry(r);
    // The fixed size follows the geometry, so neither the user nor the layout can resize the
    // window afterwards.
    setFixedSize(r.size());

    // Built once. Page 0 of the stack will hold _controls and page 1 the scroll view; the
    // scrolling methods rely on these numbers.
    if (!_layout) {
        _layout = new QVBoxLayout;
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(0);
        _stack = new QStackedLayout;
        _stack->setContentsMargins(0, 0, 0, 0);
        _stack->setSpacing(0);
        _layout->addLayout(_stack);
        setLayout(_layout);
    }
    ensurePolished();

    if (fullScreen) {
        enterFullScreen(this, false);
        enterFullScreen(this, true);
    } else if (_isFullSizeWindow) {
        enterFullScreen(this, false);
    } else {
        setWindowState(Qt::WindowNoState);
    }
    show();
    QCoreApplication::processEvents();
    deliverDeferredDeletions();
    qDebug() << "RunWindow(" << this << ") windowHandle()=" << windowHandle() << " screen=" << screen
             << " RunWindow::geometry()=" << geometry() << " geometry=" << screen->geometry();

    if (!_controls) {
        auto *widget = new ZTRunWidget;
        _runWidget = widget;
        _controls = new ZTControlWidget(controlSize);
        _controls->setRunWidget(widget);
        _stack->addWidget(_controls);
        connect(widget, &ZTRunWidget::frameSwapped, this, &RunWindow::sceneUpdated);
        // Focus given to the window goes on to the run widget, where the key input of the run is
        // expected.
        setFocusProxy(widget);
    }
    _timer.start();
    if (g_swipeGestureType != 0)
        grabGesture(g_swipeGestureType);

    // Only the leader enters this block. It needs its own controls from above, since it waits for
    // them below.
    if (g_runWindow == this) {
        if (display->hasResponseView() && !_responseWidget) {
            auto *bar = new ZTResponseWidget;
            _responseWidget = bar;
            _layout->addWidget(bar);
        }
        setInterstitialRect(r);
        bool ok = true;
        // The others are not g_runWindow, so their initialize() skips this block and cannot
        // recurse further. The first failure ends the loop and leads to the message box.
        for (RunWindow *window : qAsConst(g_runWindows)) {
            if (window != this && !window->initialize()) {
                ok = false;
                break;
            }
        }
        if (ok) {
            for (RunWindow *window : qAsConst(g_runWindows)) {
                window->show();
                window->activateWindow();
            }
            // The context appears with the first paint: count the second from the exposure on.
            waitForWindowExposed(this, 5000);
            PrecisionTimer ready;
            ready.start();
            // Polls this window's controls only. processEventsWaiting() sleeps for at most 20 ms
            // when idle and returns earlier when an event comes, so readiness is noticed soon
            // without spinning. After more than 1000 ms the attempt counts as failed.
            while (!_controls->isReady()) {
                if (ready.elapsedMsecs() > kReadyTimeoutMs) {
                    ok = false;
                    break;
                }
                processEventsWaiting(20);
            }
        }
        if (ok) {
            deliverDeferredDeletions();
            waitForWindowExposed(this, kReadyTimeoutMs);
        } else {
            messageBox(QStringLiteral("Zentrel Failed to Create Run Window!"), QStringLiteral("Zentrel Experiment"),
                       kBoxFlags);
            return false;
        }
    }
    // A full-size window has no frame and thus no system close button, so it gets a bar with one.
    if (_isFullSizeWindow && !fullScreen)
        buildControlBar();
    // Added once only: two shortcuts with the same keys are ambiguous to Qt, and activated() would
    // then no longer be emitted.
    if (!_initialized) {
        const ShortcutRow rows[] = {
            {QKeySequence(Qt::CTRL | Qt::Key_B), &RunWindow::abortBlock},
            {QKeySequence(Qt::CTRL | Qt::Key_Q), &RunWindow::abortScript},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q), &RunWindow::abortBatch},
            {QKeySequence(Qt::CTRL | Qt::Key_D), &RunWindow::showDebugWindow},
        };
        for (const ShortcutRow &row : rows) {
            auto *shortcut = new QShortcut(row.keys, this);
            // Each window has its own set, which works while that window is the active one.
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, row.slot);
        }
    }
    _initialized = true;
    return true;
}

// The bar is made once and stays hidden. event() shows it when the pointer reaches the strip at
// the top edge and hides it when the pointer leaves the bar.
void RunWindow::buildControlBar()
{
    if (_controlBar)
        return;
    // Without this attribute Qt sends no HoverMove, and event() could not show the bar.
    setAttribute(Qt::WA_Hover);
    _controlBar = new QWidget(this);
    _controlBar->setBackgroundRole(QPalette::Shadow);
    _controlBar->setAutoFillBackground(true);
    _closeButton = new QPushButton(tr("Close"), _controlBar);
    connect(_closeButton, &QPushButton::clicked, this, &RunWindow::abortScript);
    auto *bar = new QHBoxLayout(_controlBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addStretch();
    bar->addWidget(_closeButton);
    bar->addSpacing(dpiScaled(2));
    _controlBar->setFixedSize(width(), dpiScaled(18));
    _controlBar->move(0, 0);
    _controlBar->hide();
    // Thinner than the bar itself: at 120 DPI the strip is 6 pixels high and the bar 22.
    _hotZone = QRect(0, 0, width(), dpiScaled(5));
    auto *reveal = new QShortcut(QKeySequence(Qt::META | Qt::Key_Tab), this);
    reveal->setContext(Qt::WindowShortcut);
    connect(reveal, &QShortcut::activated, this, [this] {
        // The pointer is placed on the close button because event() hides the bar at the next
        // hover move outside it.
        const QPoint target = _closeButton->mapToGlobal(_closeButton->rect().center());
        QCursor::setPos(target);
        _controlBar->show();
        _controlBar->raise();
        qDebug() << "changeWindow activated _closeButton=" << _closeButton->geometry() << " targetPos=" << target;
    });
}

// Takes a window out of the run. A secondary window is only quieted and hidden. The leader also
// shuts down the others and then pumps events until its own deletion has gone through, so the
// object must be treated as gone once the call returns.
void RunWindow::shutdown()
{
    qDebug("RunWindow(%p)::shutdown() _monitor=%d g_runWindow=%p", static_cast<void *>(this), _monitor,
           static_cast<void *>(g_runWindow));
    if (ZTRunWidget *widget = openGLWidget())
        widget->setKeyboardFocusEnabled(false);
    if (auto *bar = qobject_cast<ZTResponseWidget *>(_responseWidget.data()))
        bar->setResponseButtons(QList<ZTKeyButton>(), false);
    // Mirrors the choice made in initialize(): the second argument is true without a window layout
    // and false for a full-size window. A sized window has no full screen to leave.
    if (_initialized && !_hasWindowLayout)
        leaveFullScreen(this, true);
    else if (_initialized && _isFullSizeWindow)
        leaveFullScreen(this, false);
    hide();
    // The recognizer stays registered for the process: Qt frees an unregistered one only when
    // gestures of it were made and are ungrabbed afterwards, and leaks it otherwise.
    const Qt::GestureType swipe = g_swipeGestureType;
    if (swipe != 0)
        ungrabGesture(swipe);
    // A secondary window is done here; the leader's loop below posts its deletion.
    if (g_runWindow != this)
        return;
    const QList<RunWindow *> others = g_runWindows;
    for (RunWindow *window : others) {
        if (window != this) {
            if (swipe != 0)
                window->ungrabGesture(swipe);
            window->shutdown();
            // Posted before the leader's own deleteLater(), so the secondary windows are deleted
            // first.
            window->deleteLater();
        }
    }
    // Cleared before events are pumped, so code running meanwhile finds no window that is about to
    // go. g_runWindow stays set until the destructor runs, and that ends the loop below.
    g_runWindows.clear();
    deleteLater();
    // A deleteLater posted from a deeper loop level is skipped by processEvents: deliver it.
    for (int guard = 0; g_runWindow && guard < 300; ++guard) {
        // After the deletion the loop reads only its local counter and the global g_runWindow, no
        // member of the window. The 300 rounds bound the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 34);
        deliverDeferredDeletions();
    }
}

void RunWindow::clearAllScreens()
{
    const QColor color = scriptScreenColor();
    GraphicsBase *display = GraphicsBase::existingInstance();
    // The display gives each run window the colour and clears its back buffer; a window whose
    // monitor has no display record still takes the colour.
    for (RunWindow *window : QList<RunWindow *>(g_runWindows)) {
        if (!display || !display->clearScreen(ZTColor(color.rgba()), window->monitor()))
            window->setBackgroundColor(color);
    }
    // One flip after the loop, when all the windows have been cleared.
    if (display)
        display->flip(0);
}

void RunWindow::raiseAll()
{
    for (RunWindow *window : qAsConst(g_runWindows)) {
        window->raise();
        window->activateWindow();
    }
}

void RunWindow::setBackgroundColor(const QColor &color)
{
    setWindowBrush(this, color);
    setAutoFillBackground(true);
    // The run widget carries a palette of its own once it is coloured, so the window and the
    // widget are set separately.
    if (_runWidget)
        setWindowBrush(_runWidget, color);
    if (ZTRunWidget *widget = openGLWidget())
        widget->clearScene();
    update();
}

void RunWindow::setMouseTrackingAll(bool on)
{
    for (RunWindow *window : qAsConst(g_runWindows))
        window->setAttribute(Qt::WA_MouseTracking, on);
}

QWidget *RunWindow::activeControlWidget() const
{
    // Both containers exist after the first use of scrolling, so the page shown decides which one
    // is active.
    if (_stack && _stack->currentIndex() == 1 && _scrollableControls)
        return _scrollableControls;
    return _controls;
}

// Calls nest, and each needs its leaveScrollableControls(). Only the outermost pair swaps the
// containers: enter, enter, leave, leave swaps at the first and the last call.
void RunWindow::enterScrollableControls()
{
    if (_scrollDepth > 0) {
        ++_scrollDepth;
        return;
    }
    if (!_stack || !_controls)
        return;
    // Made at the first use and kept afterwards. Being added after _controls makes it page 1 of
    // the stack.
    if (!_scrollView) {
        _scrollView = new QScrollArea;
        _scrollView->setObjectName(QStringLiteral("runWindowScrollView"));
        _scrollView->setBackgroundRole(QPalette::Window);
        _scrollView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        _scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The contents keep the size that setContentHeight() gives them instead of following the
        // view, and this is what makes them scroll.
        _scrollView->setWidgetResizable(false);
        _scrollView->setLineWidth(0);
        _scrollView->setMidLineWidth(0);
        _scrollView->setFrameShape(QFrame::NoFrame);
        _scrollView->setFrameShadow(QFrame::Plain);
        _stack->addWidget(_scrollView);
    }
    if (!_scrollableControls) {
        GraphicsBase *display = GraphicsBase::existingInstance();
        QRect surface = display ? display->surfaceRect(_monitor) : QRect();
        // Without a valid surface the container starts at the size of the window.
        if (!surface.isValid())
            surface = windowRectangle();
        _scrollableControls = new ZTControlWidget(surface.size());
        _scrollView->setWidget(_scrollableControls);
    }
    QWidget *widget = _controls->runWidget();
    // One run widget serves both containers, so the old one has to let go of it before the new one
    // takes it.
    _controls->clearRunWidget();
    _scrollableControls->setRunWidget(widget);
    _stack->setCurrentIndex(1);
    if (ZTRunWidget *gl = openGLWidget())
        gl->clearScene();
    // Set only after the swap. The early return above leaves the depth at 0, and a later leave
    // then does nothing.
    _scrollDepth = 1;
}

void RunWindow::leaveScrollableControls()
{
    // A surplus call is ignored, so the depth cannot become negative.
    if (_scrollDepth <= 0)
        return;
    // Going from 2 to 1 keeps the scroll page; going from 1 to 0 hands the run widget back to
    // _controls.
    if (--_scrollDepth > 0)
        return;
    if (!_scrollableControls || !_controls)
        return;
    QWidget *widget = _scrollableControls->runWidget();
    _scrollableControls->clearRunWidget();
    _controls->setRunWidget(widget);
    _stack->setCurrentIndex(0);
    if (ZTRunWidget *gl = openGLWidget())
        gl->clearScene();
}

// Scrolls back to the top first, so that new contents are shown from their beginning.
void RunWindow::setContentHeight(int height)
{
    if (_scrollView) {
        _scrollView->verticalScrollBar()->setValue(0);
        _scrollView->horizontalScrollBar()->setValue(0);
    }
    if (_scrollableControls) {
        const QRect rect = windowRectangle();
        // The contents are at least as high as the window: with a window of 768, a height of 500
        // gives 768 and 2000 stays 2000.
        _scrollableControls->setFixedSize(rect.width(), std::max(height, rect.height()));
        qDebug() << "::setContentHeight(" << height << ") size=" << _scrollableControls->size();
    }
}

void RunWindow::resetContentHeight()
{
    if (_scrollView) {
        _scrollView->verticalScrollBar()->setValue(0);
        _scrollView->horizontalScrollBar()->setValue(0);
    }
    if (_scrollableControls) {
        // At the size of the window nothing is left to scroll.
        _scrollableControls->setFixedSize(windowRectangle().size());
        qDebug() << "::resetContentHeight() size=" << _scrollableControls->size();
    }
}

// Null stands for the widget that has the focus. If the scroll page is not in use or the target
// lies outside its contents, the view returns to the top instead of staying where it was.
void RunWindow::scrollToWidget(QWidget *widget)
{
    if (!_scrollView)
        return;
    const bool inUse = _stack && _stack->currentIndex() == 1 && _scrollDepth > 0;
    QWidget *target = widget ? widget : QApplication::focusWidget();
    if (!inUse || !target || !_scrollableControls || !isAncestorOrSelf(_scrollableControls, target)) {
        _scrollView->verticalScrollBar()->setValue(0);
        _scrollView->horizontalScrollBar()->setValue(0);
        return;
    }
    // Keeps a margin of 50 pixels around the target.
    _scrollView->ensureWidgetVisible(target, 50, 50);
}

void RunWindow::postAction(int code)
{
    // Raised before the event is built, so actionSerial() equals the number in the newest posted
    // event.
    ++g_actionSerial;
    ZTRunLoop::postInputEvent(this, new ZTEvent(WM_ZT_ACTION, quint64(code), qint64(g_actionSerial)));
}

// The script's flag is set before Input is told and before the action is posted, so whatever
// reacts to either finds the flag in place. The other abort methods keep the same order.
void RunWindow::abortBlock()
{
    qDebug("RunWindow::abortBlock()");
    if (Script *script = Script::current())
        script->setAbortBlock(true);
    if (Input *input = Input::instance())
        input->setAbortResponse();
    postAction(AbortBlockCode);
}

// Reached by its shortcut, by a swipe, by the close button of the control bar and, shortly
// delayed, by a close request of the window.
void RunWindow::abortScript()
{
    qDebug("RunWindow::abortScript()");
    if (Script *script = Script::current())
        script->setAbortScript(true);
    if (Input *input = Input::instance())
        input->setAbortResponse();
    postAction(AbortScriptCode);
}

void RunWindow::abortBatch()
{
    qDebug("RunWindow::abortBatch()");
    if (Script *script = Script::current())
        script->setAbortBatch(true);
    if (Input *input = Input::instance())
        input->setAbortResponse();
    postAction(AbortBatchCode);
}

void RunWindow::abortAll()
{
    if (Script *script = Script::current())
        script->setAbortAll(true);
    if (Input *input = Input::instance())
        input->setAbortResponse();
    postAction(AbortAllCode);
}

void RunWindow::showDebugWindow()
{
    qDebug("RunWindow::showDebugWindow()");
    dumpWidgetTree(this, 0, "");
    if (DebugWindowHandler handler = debugWindowHandler()) {
        // The host's window needs a pointer even while the trial hides it.
        const bool cursorHidden = g_runLoop && !g_runLoop->isCursorVisible();
        if (cursorHidden)
            showCursor();
        handler(this, Script::current());
        if (GraphicsBase *display = GraphicsBase::existingInstance())
            display->flip(1);
        // Asked again rather than taken from cursorHidden, because the run loop and its cursor
        // state may change while the handler runs.
        if (g_runLoop && !g_runLoop->isCursorVisible())
            hideCursor();
    } else if (GraphicsBase *display = GraphicsBase::existingInstance()) {
        // Without a host window the request still redraws the trial as it stands.
        display->flip(1);
    }
    postAction(DebugWindowCode);
}

void RunWindow::setResponseButtons(const QList<ZTKeyButton> &buttons, bool focus)
{
    if (ZTRunWidget *widget = openGLWidget())
        widget->setKeyboardFocusEnabled(focus);
    if (auto *bar = qobject_cast<ZTResponseWidget *>(_responseWidget.data()))
        bar->setResponseButtons(buttons, focus);
}

void RunWindow::debugBreak()
{
    qDebug("RunWindow::debugBreak()");
    if (isDebuggerAttached())
        breakIntoDebugger();
}

void RunWindow::handleWindowStateChanged(Qt::WindowState windowState) { Q_UNUSED(windowState) }

void RunWindow::handleApplicationStateChanged(Qt::ApplicationState state)
{
    // The run widget is repainted when the application comes to the front; other changes of state
    // need nothing.
    if (state == Qt::ApplicationActive && _runWidget)
        _runWidget->update();
}

void RunWindow::handleShortcut() { qDebug() << "RunWindow::handleShortcut() sender()=" << sender(); }

// Shows or hides the control bar on hover, then offers touch and gesture events to their handlers.
// True means consumed; anything not consumed goes on to QWidget.
bool RunWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        qDebug() << "RunWindow::event(" << event << ")";
    } else if (event->type() == QEvent::HoverMove && _controlBar) {
        const QPoint position = static_cast<QHoverEvent *>(event)->posF().toPoint();
        // The bar appears in the thin strip but goes away only when the pointer has left the whole
        // bar. With one area for both it would vanish as the pointer moved down to the button.
        if (_hotZone.contains(position) && _controlBar->isHidden()) {
            _controlBar->raise();
            _controlBar->show();
        } else if (!_controlBar->geometry().contains(position) && _controlBar->isVisible()) {
            _controlBar->hide();
        }
    }
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // A touch consumed here is not turned into a mouse event by Qt a second time.
        if (touchEvent(static_cast<QTouchEvent *>(event)))
            return true;
        break;
    case QEvent::WindowActivate:
        // A release that happened while another window was active may not have arrived, and its
        // slot would stay taken.
        freeTouchSlots();
        break;
    case QEvent::Gesture:
        if (gestureEvent(static_cast<QGestureEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool RunWindow::gestureEvent(QGestureEvent *event)
{
    qDebug() << "::gestureEvent(" << event << ")";
    // The cast relies on the type number: gestures of this type come from the recognizer
    // registered in the constructor.
    auto *gesture = g_swipeGestureType != 0 ? static_cast<ZTSwipeGesture *>(event->gesture(g_swipeGestureType))
                                            : nullptr;
    if (!gesture)
        return false;
    // Qt delivers a gesture that finishes without having started twice: made-up Started, then
    // Finished. Only the second aborts.
    if (gesture->state() != Qt::GestureFinished)
        return true;
    // Any other quadrant is consumed without an action.
    switch (gesture->_quadrant) {
    case 1: abortBlock(); break;
    case 2: abortScript(); break;
    case 3: abortBatch(); break;
    default: break;
    }
    return true;
}

// The limit itself still counts: with an interval of 400 ms, presses at 1000 and 1400 are a double
// click, at 1000 and 1401 not. kNoPress is tested first, so the marker does not enter the
// subtraction.
bool RunWindow::isDoubleClick(qint64 now, qint64 previous) const
{
    return previous != kNoPress && now - previous <= QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// Builds a mouse event from a global position and posts it to the run loop. The window position
// belongs to the window that received the input, the local one to the run widget of the monitor
// under the point, which may be in another window.
void RunWindow::postSyntheticMouseEvent(int type, Qt::MouseButton button, Qt::MouseButtons buttons,
                                        const QPointF &global, QWindow *window, quint32 ts)
{
    // mapFromGlobal() takes whole pixels here, so the fraction is split off and added back after
    // mapping: 100.6 becomes 101 and -0.4.
    const QPoint whole(int(std::lround(global.x())), int(std::lround(global.y())));
    const QPointF fraction = global - QPointF(whole);
    const QPointF windowPos = (window ? QPointF(window->mapFromGlobal(whole)) : QPointF(whole)) + fraction;
    // Stays the local position when no display, monitor or run widget is found under the point.
    QPointF localPos = windowPos;
    if (GraphicsBase *display = GraphicsBase::existingInstance()) {
        const int monitor = display->monitorAt(QPointF(whole));
        RunWindow *target = monitor >= 0 ? forMonitor(monitor) : nullptr;
        if (target && target->runWidget())
            localPos = QPointF(target->runWidget()->mapFromGlobal(whole)) + fraction;
    }
    // The source marks the event as made by the application, so a receiver can tell it from one of
    // a real mouse.
    auto *mouse = new QMouseEvent(QEvent::Type(type), localPos, windowPos, global, button, buttons,
                                  QGuiApplication::keyboardModifiers(), Qt::MouseEventSynthesizedByApplication);
    mouse->setTimestamp(ts);
    ZTRunLoop::postInputEvent(g_runLoop, mouse);
}

// Gives each newly pressed point a slot, and the slot decides the mouse button. True means that at
// least one point found a slot.
bool RunWindow::touchPressed(QTouchEvent *event)
{
    bool taken = false;
    const qint64 now = nowMs();
    for (const QTouchEvent::TouchPoint &point : event->touchPoints()) {
        if (!(point.state() & Qt::TouchPointPressed))
            continue;
        int slot = 0;
        // The lowest free slot is taken: the first finger is the left button, a second one the
        // right. If the first lifts while the second stays down, the next finger is the left
        // button again.
        while (slot < kTouchSlots && _touchActive[slot])
            ++slot;
        // With all slots taken no later point of this event can get one either, so the loop ends.
        if (slot == kTouchSlots)
            break;
        const auto button = Qt::MouseButton(1 << slot);
        _touchActive[slot] = true;
        _touchIds[slot] = point.id();
        // Added before the event is posted, because the buttons of a Qt press include the one just
        // pressed.
        _buttons |= button;
        const qint64 previous = _pressTimes[slot];
        _pressTimes[slot] = now;
        _lastEventTime = now;
        _touchPositions[slot] = point.screenPos();
        // A double click is posted ahead of the ordinary press and not instead of it, so a
        // receiver that counts presses sees both.
        if (isDoubleClick(now, previous))
            postSyntheticMouseEvent(QEvent::MouseButtonDblClick, button, _buttons, _touchPositions[slot],
                                    event->window(), quint32(event->timestamp()));
        postSyntheticMouseEvent(QEvent::MouseButtonPress, button, _buttons, _touchPositions[slot], event->window(),
                                quint32(event->timestamp()));
        taken = true;
    }
    return taken;
}

bool RunWindow::touchReleased(QTouchEvent *event)
{
    bool taken = false;
    for (const QTouchEvent::TouchPoint &point : event->touchPoints()) {
        if (!(point.state() & Qt::TouchPointReleased))
            continue;
        for (int slot = kTouchSlots - 1; slot >= 0; --slot) {
            // The id finds the slot, since the position of a point in the event says nothing about
            // its button.
            if (!_touchActive[slot] || _touchIds[slot] != point.id())
                continue;
            const auto button = Qt::MouseButton(1 << slot);
            // The press time of the slot is kept; the next press needs it for the double-click
            // test.
            _touchActive[slot] = false;
            _touchIds[slot] = -1;
            // Removed before the event is posted, because the buttons of a Qt release no longer
            // include the released one.
            _buttons &= ~Qt::MouseButtons(button);
            _lastEventTime = nowMs();
            _touchPositions[slot] = point.screenPos();
            postSyntheticMouseEvent(QEvent::MouseButtonRelease, button, _buttons, _touchPositions[slot],
                                    event->window(), quint32(event->timestamp()));
            taken = true;
            break;
        }
    }
    return taken;
}

// Translates touch screen events and answers whether they are consumed. Cancel skips the device
// test, so held buttons are released in any case.
bool RunWindow::touchEvent(QTouchEvent *event)
{
    // Touch pads move the pointer themselves.
    if (event->type() != QEvent::TouchCancel
        && (!event->device() || event->device()->type() != QTouchDevice::TouchScreen))
        return false;
    const Qt::TouchPointStates states = event->touchPointStates();
    switch (event->type()) {
    case QEvent::TouchBegin:
        return touchPressed(event);
    case QEvent::TouchUpdate: {
        bool result = false;
        // Releases go before presses, so a finger that lands in the same event can use a slot just
        // freed.
        if (states & Qt::TouchPointReleased)
            result = touchReleased(event);
        if (states & Qt::TouchPointPressed)
            result = touchPressed(event);
        if (result)
            return true;
        if (!(states & Qt::TouchPointMoved))
            return false;
        // Only the finger in slot 0 moves the pointer. Without mouse tracking or without that
        // finger, the move is consumed and not reported.
        if (!g_runLoop || !g_runLoop->isMouseTrackingEnabled() || !_touchActive[0])
            return true;
        for (const QTouchEvent::TouchPoint &point : event->touchPoints()) {
            if (point.id() != _touchIds[0])
                continue;
            // The followed finger is in the event but rests; another finger caused the update.
            if (point.state() != Qt::TouchPointMoved)
                return true;
            const QPointF position = point.screenPos();
            const qint64 now = nowMs();
            const QPointF moved = position - _touchPositions[0];
            // A move is dropped only if it is both soon and small: 3 pixels after 1 ms are
            // dropped, while 5 pixels after 1 ms or 3 after 2 ms pass. A dropped move leaves the
            // stored position alone, so slow small steps add up until one passes.
            if (now - _lastEventTime < 2 && std::abs(moved.x()) + std::abs(moved.y()) < 4.0)
                return true;
            _touchPositions[0] = position;
            _lastEventTime = now;
            postSyntheticMouseEvent(QEvent::MouseMove, Qt::NoButton, _buttons, position, event->window(),
                                    quint32(event->timestamp()));
            return true;
        }
        return true;
    }
    case QEvent::TouchEnd:
        return (states & Qt::TouchPointReleased) && touchReleased(event);
    case QEvent::TouchCancel:
        cancelTouches(event);
        return true;
    default:
        return false;
    }
}

// Posts a release for each slot still active, so that no button stays down for the receiver. The
// last known positions are used, because a cancel need not carry any points.
void RunWindow::cancelTouches(QTouchEvent *event)
{
    // An event without a time stamp gets the present time.
    const qint64 ts = event->timestamp() != 0 ? qint64(event->timestamp()) : nowMs();
    for (int slot = kTouchSlots - 1; slot >= 0; --slot) {
        if (!_touchActive[slot])
            continue;
        const auto button = Qt::MouseButton(1 << slot);
        _touchActive[slot] = false;
        _touchIds[slot] = -1;
        _buttons &= ~Qt::MouseButtons(button);
        _lastEventTime = ts;
        postSyntheticMouseEvent(QEvent::MouseButtonRelease, button, _buttons, _touchPositions[slot], event->window(),
                                quint32(ts));
    }
    _buttons = Qt::NoButton;
    _lastEventTime = 0;
}

// Empties the slots without posting releases, unlike cancelTouches(). Press times go too, so the
// first touch afterwards cannot complete a double click. Old ids may stay, because touchReleased()
// checks _touchActive first.
void RunWindow::freeTouchSlots()
{
    for (int slot = 0; slot < kTouchSlots; ++slot) {
        _touchActive[slot] = false;
        _pressTimes[slot] = kNoPress;
    }
    _buttons = Qt::NoButton;
}

// Turns pen and eraser events into mouse events; the eraser acts as the middle button. Positions
// and press times share the arrays of the touch slots, so a pen press soon after a tap in the same
// slot counts as a double click.
void RunWindow::tabletEvent(QTabletEvent *event)
{
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    if (event->pointerType() == QTabletEvent::Pen) {
        button = event->button();
        buttons = event->buttons();
    } else if (event->pointerType() == QTabletEvent::Eraser) {
        button = Qt::MiddleButton;
        buttons = Qt::MiddleButton;
    } else {
        // Accepted: Qt makes no mouse events of it either.
        event->accept();
        return;
    }
    // The index can be 6 for a button outside the table, so it is compared with kTouchSlots before
    // it is used on the arrays.
    const int slot = mouseButtonIndex(button);
    const qint64 now = nowMs();
    const QPointF global = event->globalPosF();
    bool doubleClick = false;
    QEvent::Type kind;
    switch (event->type()) {
    case QEvent::TabletPress:
        kind = QEvent::MouseButtonPress;
        if (slot < kTouchSlots) {
            _touchPositions[slot] = global;
            _lastEventTime = now;
            // Tested before the new press time replaces the old one.
            doubleClick = isDoubleClick(now, _pressTimes[slot]);
            _pressTimes[slot] = now;
        }
        _penPosition = global;
        break;
    case QEvent::TabletRelease:
        kind = QEvent::MouseButtonRelease;
        if (slot < kTouchSlots)
            _touchPositions[slot] = global;
        _lastEventTime = now;
        _penPosition = global;
        break;
    case QEvent::TabletMove: {
        // A pen that hovers without a button is consumed and posts nothing.
        if (buttons == Qt::NoButton) {
            event->accept();
            return;
        }
        const QPointF moved = global - _penPosition;
        // The same filter as for touch moves, measured from the last pen position that was
        // reported.
        if (now - _lastEventTime < 2 && std::abs(moved.x()) + std::abs(moved.y()) < 4.0) {
            event->accept();
            return;
        }
        _penPosition = global;
        _lastEventTime = now;
        kind = QEvent::MouseMove;
        break;
    }
    default:
        event->accept();
        return;
    }
    // Qt makes a mouse event of a tablet event that is not accepted, and the input would then
    // arrive twice.
    event->accept();
    QWindow *native = window() ? window()->windowHandle() : nullptr;
    // Whole pixels leave no fraction for postSyntheticMouseEvent() to carry over.
    const QPointF whole(std::round(global.x()), std::round(global.y()));
    if (doubleClick)
        postSyntheticMouseEvent(QEvent::MouseButtonDblClick, button, buttons, whole, native, quint32(event->timestamp()));
    postSyntheticMouseEvent(kind, button, buttons, whole, native, quint32(event->timestamp()));
}

// While the scroll page is shown, the focused widget of this window is kept in view at the new
// size. On the plain page the hidden scroll view is put back to its top.
void RunWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    qDebug() << "::resizeEvent(" << event << ")";
    if (_scrollView && _stack && _stack->currentIndex() == 1) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            _scrollView->ensureWidgetVisible(focus, 50, 50);
    } else if (_scrollView) {
        _scrollView->verticalScrollBar()->setValue(0);
        _scrollView->horizontalScrollBar()->setValue(0);
    }
}

void RunWindow::closeEvent(QCloseEvent *event)
{
    qDebug() << "RunWindow::closeEvent(" << event << ")";
    // The window stays open: a close request ends the run through abortScript(), and the teardown
    // follows from there.
    event->ignore();
    // The delay lets the close event finish before the abort starts. The timer is bound to the
    // window, so it does not fire if the window is deleted first.
    QTimer::singleShot(20, Qt::PreciseTimer, this, &RunWindow::abortScript);
}

} // namespace zentrel
