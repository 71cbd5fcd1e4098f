// The run widget's painted frame read back from the X server: the back buffer at the top with
// the clear strip below it, animations under sprites, the half-transparent drag image, no
// painting while the host pauses the run, and the run window relaying each swap. A scene composed
// ahead stays off the screen, also through an expose or an update, until its swap.
#include "script/Script.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "app/ZTRuntimeApplication.h"
#include "app/RunWindow.h"
#include "graphics/ZTOpenGLFramebufferObject.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QExposeEvent>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QWindow>

using namespace zentrel;

namespace {

class PlainStimulus : public VisualStimulus
{
public:
    PlainStimulus() : VisualStimulus(IT_TEXT, QString()) {}
    void applyDefaults() override {}
};

class RunWidgetTest : public DisplayFixture
{
protected:
    // Windows of other test processes would cover the one read back.
    void SetUp() override
    {
        if (qgetenv("ZT_RUNWIDGET_READBACK") != "1")
            GTEST_SKIP() << "runs as its own entry on an X server of its own";
        DisplayFixture::SetUp();
    }

    // A frame-buffer surface of the logical size, cleared to the colour.
    ZTSurfaceFrameBufferRef filledSurface(QSize size, QColor color)
    {
        quint64 handle = 0;
        EXPECT_TRUE(display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample));
        auto surface = std::dynamic_pointer_cast<ZTSurfaceFrameBuffer>(display->surface(handle));
        EXPECT_TRUE(surface);
        if (!surface)
            return surface;
        record->makeCurrent();
        surface->framebufferObject()->bind();
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glClearColor(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
        gl->glClear(GL_COLOR_BUFFER_BIT);
        surface->framebufferObject()->release();
        surface->markDirty();
        return surface;
    }

    ZTSprite sprite(const ZTSurfaceRef &surface, QRect target)
    {
        return ZTSprite(&stimulus, surface, target,
                        QRect(0, 0, surface->width() - 1, surface->height() - 1), 0.0f, 1.0f);
    }

    // What the X server shows of the widget, in logical pixels.
    QImage shown()
    {
        QCoreApplication::processEvents();
        QImage image = widget->windowHandle()->screen()->grabWindow(widget->winId()).toImage();
        return image.scaled(widget->size()).convertToFormat(QImage::Format_RGB32);
    }

    static QRgb rgb(QColor color) { return color.rgb(); }

    PlainStimulus stimulus;
};

} // namespace

TEST_F(RunWidgetTest, BackBufferAtTheTopAndTheClearStripBelow)
{
    const ZTSurfaceFrameBufferRef back = filledSurface(QSize(320, 120), Qt::red);
    ASSERT_TRUE(back);
    ASSERT_TRUE(widget->presentScene(back, {}, {}));
    const QImage image = shown();
    const QRgb clear = widget->palette().color(widget->backgroundRole()).rgb();
    ASSERT_NE(clear, rgb(Qt::red));
    EXPECT_EQ(image.pixel(10, 10), rgb(Qt::red));
    EXPECT_EQ(image.pixel(300, 110), rgb(Qt::red));
    EXPECT_EQ(image.pixel(10, 130), clear) << "below the shorter back buffer";
    EXPECT_EQ(image.pixel(300, 195), clear);
}

// Blending leaves an antialiased edge's alpha below 1 beside colours not premultiplied by it;
// the picture painted under a widget (and taken by screen captures) shows those colours.
TEST_F(RunWidgetTest, PictureShowsTheBackBufferColoursWhateverTheirAlpha)
{
    const QColor edge(191, 191, 255, 207);
    const ZTSurfaceFrameBufferRef back = filledSurface(QSize(320, 200), edge);
    ASSERT_TRUE(back);
    ASSERT_TRUE(widget->presentScene(back, {}, {}));
    const QImage picture = widget->grabFramebuffer();
    ASSERT_FALSE(picture.isNull());
    const QColor read = picture.pixelColor(10, 10);
    EXPECT_EQ(qRgb(read.red(), read.green(), read.blue()), qRgb(191, 191, 255));
    EXPECT_EQ(read.alpha(), 255);
}

TEST_F(RunWidgetTest, SpritesOverAnimationsOverTheBackBuffer)
{
    const ZTSurfaceFrameBufferRef back = filledSurface(QSize(320, 200), Qt::black);
    const ZTSurfaceFrameBufferRef green = filledSurface(QSize(40, 40), Qt::green);
    const ZTSurfaceFrameBufferRef blue = filledSurface(QSize(40, 40), Qt::blue);
    ASSERT_TRUE(back && green && blue);
    ASSERT_TRUE(widget->presentScene(back, {sprite(green, QRect(20, 20, 40, 40))},
                                     {sprite(blue, QRect(40, 40, 40, 40))}));
    const QImage image = shown();
    EXPECT_EQ(image.pixel(25, 25), rgb(Qt::green)) << "the animation alone";
    EXPECT_EQ(image.pixel(50, 50), rgb(Qt::blue)) << "the sprite covers the animation";
    EXPECT_EQ(image.pixel(75, 75), rgb(Qt::blue));
    EXPECT_EQ(image.pixel(150, 150), rgb(Qt::black));
}

TEST_F(RunWidgetTest, DragImageIsHalfTransparentUntilADropIsAllowed)
{
    const ZTSurfaceFrameBufferRef back = filledSurface(QSize(320, 200), Qt::black);
    const ZTSurfaceFrameBufferRef white = filledSurface(QSize(40, 40), Qt::white);
    ASSERT_TRUE(back && white);
    ASSERT_TRUE(widget->presentScene(back, {}, {}));
    widget->setDragImage(sprite(white, QRect(0, 0, 40, 40)), QPointF(100, 100));
    ASSERT_TRUE(widget->isDragShown());
    const int half = qRed(shown().pixel(90, 90));
    EXPECT_NEAR(half, 128, 3) << "opacity 0.5 over black";
    widget->moveDragImage(QPointF(100, 100), true);
    const int allowed = qRed(shown().pixel(90, 90));
    EXPECT_NEAR(allowed, 217, 3) << "opacity 0.85";
    widget->clearDragImage();
    EXPECT_EQ(shown().pixel(90, 90), rgb(Qt::black));
}

TEST_F(RunWidgetTest, PausedRunPaintsNothingUntilResumed)
{
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    ASSERT_NE(application, nullptr);
    const ZTSurfaceFrameBufferRef back = filledSurface(QSize(320, 200), Qt::black);
    const ZTSurfaceFrameBufferRef blue = filledSurface(QSize(320, 200), Qt::blue);
    ASSERT_TRUE(back && blue);
    ASSERT_TRUE(widget->presentScene(back, {}, {}));
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::black));

    const bool wasActive = application->isScriptActive();
    application->setScriptActive(true);
    application->systemPause();
    ASSERT_TRUE(ZTRuntimeApplication::isPaused());
    const int paints = widget->paintCount();
    widget->presentScene(blue, {}, {});
    EXPECT_EQ(widget->paintCount(), paints) << "no paint while paused";
    application->systemUnpause();
    EXPECT_FALSE(ZTRuntimeApplication::isPaused());
    widget->presentScene(blue, {}, {});
    widget->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->paintCount() > paints; }, 30000));
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::blue)) << "resumed";
    application->setScriptActive(wasActive);
}

// An expose and an update between compose and swap draw the composed frame again, unswapped.
TEST_F(RunWidgetTest, ComposedSceneReachesTheScreenAtItsSwapOnly)
{
    const ZTSurfaceFrameBufferRef red = filledSurface(QSize(320, 200), Qt::red);
    const ZTSurfaceFrameBufferRef green = filledSurface(QSize(320, 200), Qt::green);
    ASSERT_TRUE(red && green);
    ASSERT_TRUE(widget->presentScene(red, {}, {}));
    ASSERT_EQ(shown().pixel(160, 100), rgb(Qt::red));
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(widget->composeScene(green, {}, {}));
    QWindow *surface = widget->surfaceWindow();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->isExposed());
    const int paints = widget->paintCount();
    QExposeEvent expose(QRegion(QRect(QPoint(0, 0), surface->size())));
    QCoreApplication::sendEvent(surface, &expose);
    // The widget's paint posts an update request of the native window.
    widget->update();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(swaps.count(), 0) << "nothing swapped before the frame's own swap";
    EXPECT_EQ(widget->paintCount(), paints);
    EXPECT_TRUE(widget->isComposed());
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::red)) << "the frame before stays";
    ASSERT_TRUE(widget->swapScene());
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_FALSE(widget->isComposed());
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::green)) << "the composed frame, drawn again by the expose";
}

TEST_F(RunWidgetTest, PresentReplacesAComposedSceneAndASwapWithoutOnePresentsTheStoredScene)
{
    const ZTSurfaceFrameBufferRef red = filledSurface(QSize(320, 200), Qt::red);
    const ZTSurfaceFrameBufferRef yellow = filledSurface(QSize(320, 200), Qt::yellow);
    ASSERT_TRUE(red && yellow);
    ASSERT_TRUE(widget->composeScene(yellow, {}, {}));
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(widget->presentScene(red, {}, {}));
    EXPECT_FALSE(widget->isComposed());
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::red));
    const int before = swaps.count();
    ASSERT_TRUE(widget->swapScene());
    EXPECT_EQ(swaps.count(), before + 1);
    EXPECT_EQ(shown().pixel(160, 100), rgb(Qt::red));
}

// Under a widget of its window the run widget paints its frames as its picture: a picture drawn
// ahead would show at its next paint, so nothing is composed and the flip presents as before.
TEST(RunWidgetCompose, CoveredRunWidgetComposesNothing)
{
    QWidget top;
    top.resize(320, 200);
    auto *runWidget = new ZTRunWidget(&top);
    runWidget->setGeometry(0, 0, 320, 200);
    auto *cover = new QWidget(&top);
    cover->setGeometry(20, 20, 100, 50);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top, 10000));
    cover->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runWidget->isNative(); }, 10000));
    EXPECT_FALSE(runWidget->composeScene(ZTSurfaceFrameBufferRef(), {}, {}));
    EXPECT_FALSE(runWidget->isComposed());
    cover->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runWidget->isNative(); }, 10000));
    QWindow *surface = runWidget->surfaceWindow();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface->isExposed(); }, 10000));
    EXPECT_TRUE(runWidget->composeScene(ZTSurfaceFrameBufferRef(), {}, {})) << "uncovered, it composes";
    cover->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runWidget->isNative(); }, 10000));
    EXPECT_FALSE(runWidget->isComposed()) << "the native window's buffer is no longer what a swap shows";
}

TEST(RunWidgetSwap, RunWindowRelaysEverySwap)
{
    Script script;
    new RunWindow(0);
    ASSERT_TRUE(g_runWindow->initialize());
    QSignalSpy spy(g_runWindow, &RunWindow::sceneUpdated);
    ASSERT_NE(g_runWindow->openGLWidget(), nullptr);
    g_runWindow->openGLWidget()->update();
    EXPECT_TRUE(spy.wait(10000));
    const int first = spy.count();
    g_runWindow->openGLWidget()->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() > first; }, 30000));
    g_runWindow->shutdown();
    EXPECT_EQ(g_runWindow, nullptr);
}

// A run window shows its content in the orientation the runtime application was asked for.
TEST(RunWindowOrientation, TheRequestedContentOrientationReachesTheNewWindow)
{
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    ASSERT_NE(application, nullptr);
    application->applyContentOrientation(Qt::LandscapeOrientation);
    Script script;
    new RunWindow(0);
    const bool initialized = g_runWindow->initialize();
    const Qt::ScreenOrientation shown =
        g_runWindow->windowHandle() ? g_runWindow->windowHandle()->contentOrientation() : Qt::PrimaryOrientation;
    g_runWindow->shutdown();
    application->applyContentOrientation(Qt::PrimaryOrientation);
    ASSERT_TRUE(initialized);
    EXPECT_EQ(shown, Qt::LandscapeOrientation);
}

// The widget checks for GL errors after its set-up and after each paint and warns with code 125
// about any it finds: a run window through its first paint must leave none, in the surface
// format the program asks for (an OpenGL ES context).
TEST(RunWidgetSetUp, RunWindowLeavesNoOpenGLError)
{
    const QSurfaceFormat saved = QSurfaceFormat::defaultFormat();
    Graphics::setDefaultSurfaceFormat();
    NotificationRecorder recorder;
    Script script;
    new RunWindow(0);
    ASSERT_TRUE(g_runWindow->initialize());
    QSignalSpy spy(g_runWindow, &RunWindow::sceneUpdated);
    ZTRunWidget *widget = g_runWindow->openGLWidget();
    ASSERT_NE(widget, nullptr);
    widget->update();
    EXPECT_TRUE(spy.wait(10000));
    widget->makeCurrent();
    EXPECT_EQ(QOpenGLContext::currentContext()->functions()->glGetError(), GLenum(GL_NO_ERROR));
    widget->doneCurrent();
    QStringList warnings;
    for (const NotificationRef &note : recorder.all()) {
        if (note->code() == 125)
            warnings << note->text();
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(widget->format().renderableType(), QSurfaceFormat::OpenGLES);
    g_runWindow->shutdown();
    QSurfaceFormat::setDefaultFormat(saved);
}
