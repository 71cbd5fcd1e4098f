/*
 * Runs the GUI application around a script: it filters and guards event delivery, switches the
 * look and keyboard handling when a script starts or ends, and keeps the pause state, splash
 * window and screen orientation. Events enter through notify, which offers them to the run loop
 * while a script is active and turns an escaping exception into a logged shutdown. setScriptActive
 * is the switch the rest depends on, since pausing and the recording of a network loss do nothing
 * until it has been turned on. Pauses nest through one file-level count, which starts again at
 * zero with each activation.
 */
#include "app/ZTRuntimeApplication.h"
#include "script/RuntimeResources.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/RuntimeResources.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "app/ZTRunLoop.h"
#include "platform/ConnectivityMonitor.h"
#include "platform/WinUtil.h"
#include "app/RunWindow.h"
#include "app/SplashWnd.h"
#include "app/ZTCommonStyle.h"
#include "net/ZTNetwork.h"
#include "app/ZTWindowsStyle.h"

#include <QDebug>
#include <QMessageBox>
#include <QMetaEnum>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <exception>
#include <new>

namespace zentrel {

std::atomic<bool> ZTRuntimeApplication::networkLostDuringScript{false};

namespace {

// Pauses still outstanding. Only the step from 0 to 1 pauses, and only the return to 0 resumes, so
// independent callers can overlap.
int s_pauseCount = 0;

bool isTouch(QEvent::Type type)
{
    return type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd
        || type == QEvent::TouchCancel;
}

const char *boolText(bool on) { return on ? "true" : "false"; }

} // namespace

ZTRuntimeApplication::ZTRuntimeApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    initializeRuntimeResources();
    setOrganizationName(QStringLiteral("Halvorne Software"));
    setOrganizationDomain(settingValue(SettingKey::WebHost).toString());
    setApplicationVersion(zentrel::applicationVersion());
    connect(this, &QGuiApplication::focusObjectChanged, this, &ZTRuntimeApplication::handleFocusObjectChanged);
    connect(this, &QGuiApplication::focusWindowChanged, this, &ZTRuntimeApplication::handleFocusChanged);
    connect(this, &QGuiApplication::applicationStateChanged, this,
            &ZTRuntimeApplication::handleApplicationStateChanged);
    connect(ZTNetwork::create(), &ZTNetwork::networkReachableChanged, this,
            &ZTRuntimeApplication::handleNetworkReachableChanged);
    platformInit();
    // Taken after platformInit has set the style, because this is the palette setScriptActive puts
    // back when a script ends.
    _savedPalette = palette();
}

ZTRuntimeApplication::~ZTRuntimeApplication()
{
    // A splash still waiting for its deletion timer is deleted here, as that timer needs a running
    // event loop. Deleting null is harmless when none is closing.
    delete _closingSplash.data();
    delete _platform;
    _platform = nullptr;
}

ZTRuntimeApplication *ZTRuntimeApplication::instance()
{
    // Null when there is no application object yet or it is of another class.
    return qobject_cast<ZTRuntimeApplication *>(QCoreApplication::instance());
}

void ZTRuntimeApplication::platformInit()
{
    qDebug() << "ZTRuntimeApplication::platformInit() style=" << style();
    qDebug() << "styleNames=" << QStyleFactory::keys();
    setStyle(new ZTWindowsStyle);
    _platform = new Platform(this);
}

bool ZTRuntimeApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // The run loop sees the event before its receiver does. If its filter returns true, the
        // event counts as handled and normal delivery is skipped.
        if (_scriptActive.load() && !QCoreApplication::closingDown() && g_runLoop
            && ZTRunLoop::acceptsEvent(receiver, event) && g_runLoop->eventFilter(receiver, event))
            return true;
        const bool delivered = QApplication::notify(receiver, event);
        if (isTouch(event->type()) && (event->isAccepted() || delivered)) {
            // Run windows turn touches into mouse events themselves: a touch there is unhandled.
            auto *widget = qobject_cast<QWidget *>(receiver);
            if (widget && RunWindow::containsObject(widget)) {
                event->setAccepted(false);
                return false;
            }
        }
        // The handlers below go from specific to general: std::bad_alloc derives from
        // std::exception, so it must be caught first to get its own text and exit code -3.
        return delivered;
    } catch (const std::bad_alloc &e) {
        return fatalException(
            QStringLiteral("EXCEPTION: Unexpected exception. Failed to allocate memory. Caught: %1. Shutting down!")
                .arg(QString::fromLocal8Bit(e.what())),
            tr("Out of Memory!"), tr("Failed to allocate memory!\nShutting down!"), -3);
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return fatalException(QStringLiteral("EXCEPTION: Unexpected std exception caught: %1. Shutting down!").arg(what),
                              tr("Unexpected exception!"),
                              tr("Unexpected standard exception caught: %1!\nShutting down!").arg(what), -2);
    } catch (...) {
        return fatalException(QStringLiteral("EXCEPTION: Unknown Unexpected exception caught! Shutting down!"),
                              tr("Unexpected exception!"), tr("Unexpected exception caught!\nShutting down!"), -1);
    }
}

// Reports the failure, asks the event loop to quit with exitCode and returns false, which notify
// passes on as the event's result. exit() does not end the process at once, so control does come
// back to the caller.
bool ZTRuntimeApplication::fatalException(const QString &logText, const QString &title, const QString &text,
                                          int exitCode)
{
    if (Logger *logger = Logger::instance())
        logger->log(logText);
    if (messageBoxesSuppressed()) {
        qInfo().noquote() << QStringLiteral("Message box skipped: caption='%1' text='%2'").arg(title, text);
    } else {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
        // exec() runs a nested event loop, so events keep passing through notify while the box is
        // open.
        box.exec();
    }
    qWarning().noquote() << logText;
    QCoreApplication::exit(exitCode);
    return false;
}

void ZTRuntimeApplication::setScriptActive(bool active)
{
    // The exchange makes a repeated call with the same value a no-op, so styles and keyboard hooks
    // are not applied twice.
    const bool old = _scriptActive.exchange(active);
    qDebug() << "ZTRuntimeApplication::setScriptActive(" << boolText(active) << ") changed=" << boolText(old != active);
    if (old == active)
        return;
    applyScriptActiveState();
    if (active) {
        // Unpauses are ignored while no script is active, so a count left over from an earlier
        // script is dropped here.
        s_pauseCount = 0;
        // Must follow applyScriptActiveState, since style() has to be the newly set one for its
        // standard palette to match.
        setPalette(style()->standardPalette());
    } else {
        setPalette(_savedPalette);
        Util::setRequestedOrientation(0, false);
    }
}

void ZTRuntimeApplication::applyScriptActiveState()
{
    if (_scriptActive.load()) {
        // QApplication takes ownership of the style and deletes the one before, hence a new object
        // on each switch.
        setStyle(new ZTCommonStyle);
        installKeyboardHook();
        disableAccessibilityKeys();
    } else {
        setStyle(new ZTWindowsStyle);
        restoreAccessibilityKeys();
        removeKeyboardHook();
    }
}

void ZTRuntimeApplication::systemPause()
{
    qDebug().nospace() << "*=*= systemPause() _scriptActive=" << boolText(_scriptActive.load())
                       << " s_pauseCount=" << s_pauseCount;
    if (!_scriptActive.load())
        return;
    // Two pauses then two unpauses move the count 1, 2, 1, 0: paused is emitted at the first step
    // and resumed at the last.
    if (++s_pauseCount != 1)
        return;
    qDebug() << this << " #### PAUSING #### ";
    if (g_runWindow)
        g_runWindow->setUpdatesEnabled(false);
    emit paused();
}

void ZTRuntimeApplication::systemUnpause()
{
    qDebug().nospace() << "*=*= systemUnpause() _scriptActive=" << boolText(_scriptActive.load())
                       << " s_pauseCount=" << s_pauseCount;
    if (!_scriptActive.load())
        return;
    // An unpause with no pause outstanding gives -1, which passes this test; the count is then put
    // back to 0 and resumed is still emitted.
    if (--s_pauseCount > 0)
        return;
    s_pauseCount = 0;
    qDebug() << this << " #### RESUME #### ";
    emit resumed();
    // Painting is allowed again only after resumed has been emitted, so directly connected slots
    // run before the window repaints.
    if (g_runWindow)
        g_runWindow->setUpdatesEnabled(true);
}

bool ZTRuntimeApplication::isPaused()
{
    // Also true without any systemPause call while the platform has the application suspended.
    return s_pauseCount > 0 || QGuiApplication::applicationState() == Qt::ApplicationSuspended;
}

int ZTRuntimeApplication::pauseCount() { return s_pauseCount; }

bool ZTRuntimeApplication::createSplashWindow()
{
    if (_splash) {
        _splash->show();
        _splash->raise();
        return true;
    }
    _splash = new SplashWnd;
    return _splash->create();
}

void ZTRuntimeApplication::showSplashWindow()
{
    qDebug() << "ZTRuntimeApplication::showSplashWindow()";
    if (_splash)
        _splash->show();
}

void ZTRuntimeApplication::hideSplashWindow()
{
    qDebug() << "ZTRuntimeApplication::hideSplashWindow()";
    if (_splash)
        _splash->hide();
}

void ZTRuntimeApplication::closeSplashWindow(bool delayed)
{
    qDebug() << "ZTRuntimeApplication::closeSplashWindow(" << boolText(delayed) << ")";
    if (!_splash)
        return;
    SplashWnd *window = _splash;
    // Cleared at once, so createSplashWindow can build a new splash while the old one is still
    // going away.
    _splash = nullptr;
    delete _closingSplash.data();
    _closingSplash = window;
    if (delayed) {
        // The window is the timers' context object, so if it is deleted earlier the lambdas never
        // run. It hides after 50 ms and is deleted after 100.
        QTimer::singleShot(50, window, [window] { window->hide(); });
        QTimer::singleShot(100, window, [window] { window->deleteLater(); });
    } else {
        window->hide();
        QTimer::singleShot(0, window, [window] { window->deleteLater(); });
    }
}

QWidget *ZTRuntimeApplication::splashWindow() const { return _splash.data(); }

void ZTRuntimeApplication::updateSplashMessage(const QString &text)
{
    if (_splash)
        _splash->updateProgressMessage(text);
}

void ZTRuntimeApplication::applyContentOrientation(int orientation)
{
    // Remembered even when no window is found below; handleFocusChanged then applies it to the
    // next window that gains focus.
    _requestedOrientation = orientation;
    QWindow *window = focusWindow();
    if (!window && _splash && _splash->isVisible() && _splash->windowHandle()) {
        window = _splash->windowHandle();
    } else if (!window) {
        const QWindowList windows = topLevelWindows();
        // Searches from the end of the list: with three windows of which 0 and 1 are visible,
        // window 1 is chosen. If none is visible, the first in the list serves.
        for (int i = windows.size() - 1; i >= 0 && !window; --i) {
            if (windows.at(i)->isVisible())
                window = windows.at(i);
        }
        if (!window && !windows.isEmpty())
            window = windows.first();
    }
    if (!window)
        return;
    if (window->screen() == primaryScreen() && window->contentOrientation() != Qt::ScreenOrientation(orientation))
        window->reportContentOrientationChange(Qt::ScreenOrientation(orientation));
}

void ZTRuntimeApplication::handleFocusChanged(QWindow *window)
{
    // The window is null when focus leaves the application, and 0 means no particular orientation
    // was requested.
    if (window && _requestedOrientation != 0)
        window->reportContentOrientationChange(Qt::ScreenOrientation(_requestedOrientation));
}

void ZTRuntimeApplication::handleFocusObjectChanged(QObject *object) { Q_UNUSED(object) }

void ZTRuntimeApplication::handleApplicationStateChanged(Qt::ApplicationState state)
{
    const char *name = QMetaEnum::fromType<Qt::ApplicationState>().valueToKey(state);
    qDebug() << this << "::handleApplicationStateChanged(" << (name ? name : "?") << ")";
}

void ZTRuntimeApplication::handleNetworkReachableChanged(bool reachable)
{
    // The loss is latched: a later return of the network does not clear the flag here.
    if (!reachable && _scriptActive.load() && Script::current())
        networkLostDuringScript.exchange(true);
}

} // namespace zentrel
