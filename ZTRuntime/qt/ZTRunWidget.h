// First form: the scene (back buffer and sprite lists), the drag image, input-method answers and
// painting the frame are still missing; the widget clears to black.
// The OpenGL surface on which a monitor's frames appear; its context is the monitor's.
#pragma once

#include <QOpenGLWidget>

namespace zentrel {

class ZTRunWidget : public QOpenGLWidget
{
public:
    explicit ZTRunWidget(QWidget *parent = nullptr);

protected:
    void paintGL() override;
};

} // namespace zentrel
