// Monitor 0 of the test screen prepared for drawing: a shown run widget, its context current and
// the back buffer in place, as a run sets them up.
#pragma once

#include "qt/Graphics.h"
#include "qt/ZTRunWidget.h"

#include <QImage>
#include <QOpenGLContext>
#include <QTest>

#include <gtest/gtest.h>

class DisplayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = dynamic_cast<zentrel::Graphics *>(zentrel::GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        widget = new zentrel::ZTRunWidget;
        widget->resize(320, 200);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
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

    zentrel::ZTOpenGLFramebufferObject *backBuffer() const
    {
        return record->_backbuffer->framebufferObject();
    }
    QImage backBufferImage() const
    {
        record->makeCurrent();
        return backBuffer()->toImage().convertToFormat(QImage::Format_ARGB32);
    }

    zentrel::Graphics *display = nullptr;
    zentrel::Graphics::MonitorInfo *record = nullptr;
    zentrel::ZTRunWidget *widget = nullptr;
};
