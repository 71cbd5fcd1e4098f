#include "qt/SyntheticEvents.h"

#include "qt/RunWindow.h"

namespace zentrel {

bool mapMonkeyPoint(const QPoint &point, int monitor, QPointF &local, QPointF &window, QPointF &screen)
{
    const RunWindow *runWindow = RunWindow::forMonitor(monitor);
    QWidget *runWidget = runWindow ? runWindow->runWidget() : nullptr;
    if (!runWidget)
        return false;
    screen = runWidget->mapToGlobal(point);
    window = runWidget->mapTo(runWidget->window(), point);
    QWidget *child = runWidget->childAt(point);
    local = child ? QPointF(child->mapFrom(runWidget, point)) : QPointF(point);
    return true;
}

} // namespace zentrel
