/*
 * Keeps a run widget stretched over the whole page and reports when its OpenGL context can be
 * used. The page holds it through a QPointer, so a widget deleted elsewhere reads as null here.
 */
#include "app/ZTControlWidget.h"

#include "app/ZTRunWidget.h"

#include <QOpenGLContext>

namespace zentrel {

ZTControlWidget::ZTControlWidget(const QSize &size, QWidget *parent) : QWidget(parent) { setFixedSize(size); }

void ZTControlWidget::setRunWidget(QWidget *widget)
{
    _runWidget = widget;
    if (!widget)
        return;
    // setParent hides a widget, so show() has to come after it.
    widget->setParent(this);
    widget->setGeometry(0, 0, width(), height());
    widget->show();
}

void ZTControlWidget::clearRunWidget()
{
    // The next host reparents it; a parentless moment would give it a window and a new context.
    _runWidget = nullptr;
}

bool ZTControlWidget::isReady() const
{
    // The cast gives null for no widget or one of another class, so both count as not ready.
    auto *gl = qobject_cast<ZTRunWidget *>(_runWidget.data());
    return gl && gl->isVisible() && gl->context() && gl->context()->isValid();
}

bool ZTControlWidget::event(QEvent *event) { return QWidget::event(event); }

void ZTControlWidget::paintEvent(QPaintEvent *event) { Q_UNUSED(event) }

void ZTControlWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_runWidget)
        _runWidget->resize(size());
}

} // namespace zentrel
