// The floor of the presentation benchmarks: a bare native OpenGL window of the whole screen that
// only clears and swaps, the least an OpenGL program costs on this machine and X server.
#pragma once

#include "app/PrecisionTimer.h"
#include "platform/GraphicsSync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

namespace zentrel {

struct BenchFloor
{
    QWindow window;
    QOpenGLContext context;
    QSize pixels;

    // Shown, exposed and the pacer set up; false when the context cannot be had.
    bool open()
    {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setAlphaBufferSize(0);
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
        window.setSurfaceType(QSurface::OpenGLSurface);
        window.setFormat(format);
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.showFullScreen();
        context.setFormat(format);
        if (!context.create())
            return false;
        QElapsedTimer shown;
        shown.start();
        while (!window.isExposed() && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qreal r = window.devicePixelRatio();
        pixels = QSize(int(window.width() * r), int(window.height() * r));
        return GraphicsSync::instance()->initialize();
    }

    double period() const
    {
        const double rate = window.screen() ? window.screen()->refreshRate() : 0.0;
        return 1000.0 / (rate > 0 ? rate : 60.0);
    }

    // A frame: a clear to another grey (what is drawn changes nothing of the cost here) and the
    // swap; the counter reading once the swap returned.
    qint64 swapFrame(int k) { return drawFrame(k, false) ? swap() : 0; }

    // The frame drawn, not swapped; finished when composed ahead of its blank.
    bool drawFrame(int k, bool finish)
    {
        if (!context.makeCurrent(&window))
            return false;
        QOpenGLFunctions *gl = context.functions();
        gl->glViewport(0, 0, pixels.width(), pixels.height());
        const float grey = k < 0 ? 0.5f : float(k % 2);
        gl->glClearColor(grey, grey, grey, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (finish)
            gl->glFinish();
        return true;
    }

    qint64 swap()
    {
        if (!context.makeCurrent(&window))
            return 0;
        context.swapBuffers(&window);
        return PrecisionTimer::counter();
    }
};

} // namespace zentrel
