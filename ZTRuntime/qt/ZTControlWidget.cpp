#include "qt/ZTControlWidget.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace zentrel {

void ZTControlWidget::setRunWidget(QWidget *widget)
{
    _runWidget = widget;
    if (!widget)
        return;
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
}

void ZTControlWidget::clearRunWidget()
{
    // The next host reparents it; a parentless moment would give it a window and a new context.
    _runWidget = nullptr;
}

bool ZTControlWidget::isReady() const
{
    auto *gl = qobject_cast<QOpenGLWidget *>(_runWidget.data());
    return gl && gl->isVisible() && gl->context() && gl->context()->isValid();
}

void ZTControlWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_runWidget)
        _runWidget->setGeometry(rect());
}

} // namespace zentrel
