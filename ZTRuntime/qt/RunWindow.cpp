/*
 * Keeps a registry of top-level windows, one for each monitor of a run, with operations that act
 * on all of them. Construction enters a window in g_runWindows and, for monitor 0, in g_runWindow;
 * destruction takes it out again, so neither global is left pointing at a deleted window.
 * initialize places and shows a window, while shutdown only hides it and leaves it registered.
 */
#include "qt/RunWindow.h"

#include "Script.h"
#include "ZTColor.h"
#include "platform/WinUtil.h"
#include "qt/InterstitialWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace zentrel {

RunWindow *g_runWindow = nullptr;
QList<RunWindow *> g_runWindows;

RunWindow::RunWindow(int monitor) : QWidget(nullptr, Qt::Window), _monitor(monitor)
{
    setWindowTitle(QStringLiteral("Zentrel"));
    if (monitor == 0)
        g_runWindow = this;
    g_runWindows.append(this);
}

RunWindow::~RunWindow()
{
    g_runWindows.removeAll(this);
    if (g_runWindow == this)
        g_runWindow = nullptr;
}

RunWindow *RunWindow::forMonitor(int monitor)
{
    for (RunWindow *window : qAsConst(g_runWindows)) {
        if (window->_monitor == monitor)
            return window;
    }
    return nullptr;
}

const QList<RunWindow *> &RunWindow::runWindows() { return g_runWindows; }

bool RunWindow::containsObject(const QObject *object)
{
    // Climbs from the object through its parents, so a button nested deep inside a run window is
    // found too.
    for (; object; object = object->parent()) {
        for (const RunWindow *window : qAsConst(g_runWindows)) {
            if (window == object)
                return true;
        }
    }
    return false;
}

bool RunWindow::initialize()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The primary screen serves monitor 0 and also any number without a screen: with two screens,
    // monitor 2 falls back to it.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (_monitor > 0 && _monitor < screens.size())
        screen = screens.at(_monitor);
    if (!screen)
        return false;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setGeometry(screen->geometry());
    setInterstitialRect(geometry());
    show();
    raise();
    activateWindow();
    return waitForWindowExposed(this, 5000);
}

void RunWindow::shutdown()
{
    clearFocus();
    hide();
    // Ends the recursion: the window of monitor 0 calls shutdown on the others, and their calls
    // return here.
    if (_monitor != 0)
        return;
    for (RunWindow *window : qAsConst(g_runWindows)) {
        if (window != this)
            window->shutdown();
    }
}

void RunWindow::clearAllScreens()
{
    const Script *script = Script::current();
    const ZTColor color = script ? script->screenColor() : ZTColor(0xFF000000u);
    for (RunWindow *window : qAsConst(g_runWindows)) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(color.red(), color.green(), color.blue(), color.alpha()));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->update();
    }
}

void RunWindow::setMouseTrackingAll(bool on)
{
    for (RunWindow *window : qAsConst(g_runWindows))
        window->setAttribute(Qt::WA_MouseTracking, on);
}

} // namespace zentrel
