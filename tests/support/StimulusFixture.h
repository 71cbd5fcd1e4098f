// Stimulus elements made from attribute text in a script of their own, on the test display:
// their notifications recorded, a temporary folder for their files, and the loads and
// downloads they started ended before the display goes.
#pragma once

#include "script/Script.h"
#include "net/ZTNetwork.h"
#include "graphics/ZTOpenGLFramebufferObject.h"

#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QCoreApplication>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class StimulusFixture : public DisplayFixture
{
protected:
    void SetUp() override
    {
        DisplayFixture::SetUp();
        if (HasFatalFailure())
            return;
        script = std::make_unique<zentrel::Script>();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        script.reset();
        // The loads' replies go with their deferred deletion, not at exit.
        if (zentrel::ZTNetwork *network = zentrel::ZTNetwork::instance())
            network->waitForPending();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DisplayFixture::TearDown();
    }
    // The element parsed and validated; the script owns it.
    template <typename T>
    T *make(const QString &attributes)
    {
        auto *element = new T(QStringLiteral("s%1").arg(++counter));
        element->parseAttributeText(attributes, 0, attributes.size());
        element->parse();
        element->validate();
        return element;
    }
    QStringList errorTexts() const
    {
        QStringList texts;
        for (const zentrel::NotificationRef &n : recorder.all())
            texts << n->text();
        return texts;
    }
    QString allTexts() const { return errorTexts().join(QLatin1Char('|')); }
    // What a frame-buffer surface holds, resolved; null when the handle names none.
    QImage surfaceImage(quint64 handle)
    {
        const zentrel::ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(handle);
        EXPECT_TRUE(surface);
        if (!surface)
            return QImage();
        record->makeCurrent();
        surface->resolve();
        return surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32);
    }

    NotificationRecorder recorder;
    std::unique_ptr<zentrel::Script> script;
    QTemporaryDir dir;
    int counter = 0;
};
