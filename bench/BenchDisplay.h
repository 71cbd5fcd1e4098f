// The display on a shown run widget of the whole screen, for the presentation benchmarks.
#pragma once

#include "app/PrecisionTimer.h"
#include "platform/GraphicsSync.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

namespace zentrel {

// Brings up the graphics on a widget covering the primary screen and gives benches what they need
// to draw on it. open() has to succeed before surface() or bareFrame() is called, since both use
// the pointers it fills in. After that, each frameSwapped signal raises the swap count and stores
// a counter reading. The connection captures this object, so it has to stay at its address while
// the widget can still swap.
struct BenchDisplay
{
    Graphics *display = nullptr;
    ZTRunWidget *widget = nullptr;
    Graphics::MonitorInfo *record = nullptr;
    qint64 swaps = 0;
    qint64 lastSwap = 0;

    bool open()
    {
        Graphics::setDefaultSurfaceFormat();
        display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        if (!display || !display->discoverMonitors())
            return false;
        widget = new ZTRunWidget;
        widget->setGeometry(QGuiApplication::primaryScreen()->geometry());
        widget->show();
        QElapsedTimer shown;
        shown.start();
        // The context comes up while events are processed, so the wait pumps them, for 5 s at
        // most.
        while (!widget->context() && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        record = display->monitorRecord(0);
        record->_openGLTarget = widget;
        QObject::connect(widget, &ZTRunWidget::frameSwapped, [this] {
            ++swaps;
            lastSwap = PrecisionTimer::counter();
        });
        if (!display->initializeLayoutRects(0) || !display->prepareOpenGL(record, 0))
            return false;
        return GraphicsSync::instance()->initialize();
    }

    quint64 surface(QSize size)
    {
        quint64 handle = 0;
        display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample);
        return handle;
    }

    // Clear and swap of the back buffer alone; ms.
    double bareFrame(int frames)
    {
        // One timer spans the whole loop, so the events processed after each present count in the
        // mean; frames is the divisor and must not be 0.
        PrecisionTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            widget->presentScene(record->_backbuffer, {}, {});
            QCoreApplication::processEvents();
        }
        return timer.elapsedMsecs() / frames;
    }
};

} // namespace zentrel
