/*
 * Sets the default OpenGL ES surface format, which must happen before the widgets and contexts
 * meant to use it are created.
 */
#include "qt/Graphics.h"

#include <QDebug>
#include <QOpenGLDebugMessage>
#include <QSurfaceFormat>

namespace zentrel {

bool Graphics::setDefaultSurfaceFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setOption(QSurfaceFormat::DebugContext, !qgetenv("GRAPHICS_LOG_OPENGL").isNull());
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    // Registering the type lets such messages travel through queued signal connections.
    qRegisterMetaType<QOpenGLDebugMessage>("QOpenGLDebugMessage");
    qDebug() << "surfaceFormat=" << format;
    return true;
}

} // namespace zentrel
