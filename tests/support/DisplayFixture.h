// The test screen's display for stimulus tests: CanvasFixture finds the monitors and gives
// monitor 0 a canvas of its own size, for layout without drawing; DisplayFixture prepares
// monitor 0 for drawing: a shown run widget, its context current and the back buffer in place,
// as a run sets them up.
#pragma once

#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRect>
#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

class CanvasFixture : public ::testing::Test
{
protected:
    // An empty canvas size leaves the monitor's canvas as the display found it.
    explicit CanvasFixture(const QSize &canvas = QSize()) : _canvas(canvas) {}

    void SetUp() override
    {
        display = dynamic_cast<zentrel::Graphics *>(zentrel::GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        monitor = display->monitorInfo(0);
        ASSERT_NE(monitor, nullptr);
        if (!_canvas.isEmpty())
            monitor->canvasRect = QRect(QPoint(0, 0), _canvas);
    }

    zentrel::Graphics *display = nullptr;
    zentrel::GraphicsBase::MonitorInfoBase *monitor = nullptr;

private:
    QSize _canvas;
};

class DisplayFixture : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        if (HasFatalFailure())
            return;
        widget = new zentrel::ZTRunWidget;
        widget->resize(320, 200);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
        record = display->monitorRecord(0);
        record->_openGLTarget = widget;
        ASSERT_TRUE(display->prepareOpenGL(record, 0));
        ASSERT_TRUE(record->_backbuffer);
        ASSERT_TRUE(record->makeCurrent());
    }
    void TearDown() override
    {
        if (display)
            display->reset();
        if (widget)
            widget->makeCurrent();
        delete widget;
        if (QOpenGLContext *context = QOpenGLContext::currentContext())
            context->doneCurrent();
    }

    // A logical length in the monitor's device pixels, halves rounded up.
    int devicePixels(int logical) const { return int(std::floor(logical * record->screenScale + 0.5)); }
    QRect devicePixels(const QRect &logical) const
    {
        return QRect(devicePixels(logical.left()), devicePixels(logical.top()), devicePixels(logical.width()),
                     devicePixels(logical.height()));
    }

    // The pixels of a texture of the monitor's context, top row first.
    QImage textureImage(GLuint texture, const QSize &size) const
    {
        record->makeCurrent();
        QOpenGLContext *context = QOpenGLContext::currentContext();
        QOpenGLFunctions *gl = context->functions();
        GLuint framebuffer = 0;
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        QImage image(size, QImage::Format_RGBA8888);
        if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        else
            image = QImage();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
        gl->glDeleteFramebuffers(1, &framebuffer);
        return image.mirrored().convertToFormat(QImage::Format_ARGB32);
    }

    zentrel::ZTOpenGLFramebufferObject *backBuffer() const
    {
        return record->_backbuffer->framebufferObject();
    }
    QImage backBufferImage() const
    {
        record->makeCurrent();
        return backBuffer()->toImage().convertToFormat(QImage::Format_ARGB32);
    }

    zentrel::Graphics::MonitorInfo *record = nullptr;
    zentrel::ZTRunWidget *widget = nullptr;
};
