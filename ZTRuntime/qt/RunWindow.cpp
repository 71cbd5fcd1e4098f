#include "qt/RunWindow.h"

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
    for (; object; object = object->parent()) {
        for (const RunWindow *window : qAsConst(g_runWindows)) {
            if (window == object)
                return true;
        }
    }
    return false;
}

void RunWindow::setMouseTrackingAll(bool on)
{
    for (RunWindow *window : qAsConst(g_runWindows))
        window->setAttribute(Qt::WA_MouseTracking, on);
}

} // namespace zentrel
