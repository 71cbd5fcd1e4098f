/*
 * Sets up a single-buffered OpenGL widget with an alpha channel and paints it opaque black.
 */
#include "qt/ZTRunWidget.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

namespace zentrel {

ZTRunWidget::ZTRunWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    format.setSwapInterval(1);
    // The format must be set before the widget's context is created, hence in the constructor.
    setFormat(format);
}

void ZTRunWidget::paintGL()
{
    QOpenGLFunctions *functions = context()->functions();
    functions->glClearColor(0, 0, 0, 1);
    functions->glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace zentrel
