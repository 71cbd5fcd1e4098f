// The display over Qt on the test host's screen: discovery, OpenGL set-up on a shown run widget,
// GL error reports, the diagnostics block and frames composed ahead of their swap.
#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Script.h"
#include "graphics/GLConstants.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"
#include "graphics/ZTOpenGLFramebufferObject.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QFile>
#include <QStandardPaths>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace graphics_test {

namespace {

// Text of each Qt message that arrives while recordMessages is installed. It is a plain global
// because a Qt message handler is a bare function without a user pointer; SetUp empties it so that
// one test does not match lines left by another.
QStringList g_debugLines;
// The handler found at installation. recordMessages passes messages on to it and TearDown puts it
// back, so the recording ends with the test. A null value handed back to qInstallMessageHandler
// restores Qt's default.
QtMessageHandler g_previous = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_debugLines << message;
    // Debug messages end in the list and go no further. Warnings and the other types are recorded
    // and also forwarded, so they still show in the test output.
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

// The display is the process-wide instance, not one made per test. Whatever a test changes on it
// would reach the next one, so TearDown has to undo limits, log, monitor records and current
// context.
class GraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs. That is why TearDown
        // checks display and widget for null.
        display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        g_debugLines.clear();
        g_previous = qInstallMessageHandler(recordMessages);
    }
    // Order matters: the display is reset while the widget still exists, because a monitor record
    // points at it through _openGLTarget and holds a back buffer made in its context. The widget
    // goes only after that.
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        // The override is static and would outlive the test that set it. -1 stands for a limit
        // that is not overridden.
        Graphics::setTextureUnitLimitsOverride(-1, -1);
        Logger::destroyInstance();
        if (display)
            display->reset();
        // OpenGL objects can only be released with their context current, and the reset above may
        // have left another context or none.
        if (widget)
            widget->makeCurrent();
        delete widget;
        // Leaves the thread without a current context, so the next test starts from the same state
        // as the first.
        if (QOpenGLContext *context = QOpenGLContext::currentContext())
            context->doneCurrent();
    }

    // A shown run widget bound to monitor 0, its context current.
    Graphics::MonitorInfo *showWidget()
    {
        // The fixture owns the widget and TearDown deletes it; the monitor record only borrows the
        // pointer.
        widget = new ZTRunWidget;
        widget->resize(320, 200);
        widget->show();
        // The window must be exposed before prepareOpenGL can use its context and surface. This is
        // EXPECT and not ASSERT because ASSERT returns without a value, which a function with a
        // result cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
        Graphics::MonitorInfo *record = display->monitorRecord(0);
        record->_openGLTarget = widget;
        return record;
    }

    static QString logPath()
    {
        // Has to name the same file the logger writes: startLog removes it and logText reads it.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Zentrel/Logs/Zentrel.log");
    }
    static void startLog()
    {
        // The application data and the removal both come before the logger is created, so the new
        // log holds nothing from an earlier run or test.
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        QFile::remove(logPath());
        Logger::createInstance();
    }
    QString logText()
    {
        // The logger is destroyed first so that its text is complete on disk before it is read.
        // Logging therefore ends with this call, and a test that wants more must call startLog
        // again. A file that cannot be opened gives an empty string.
        Logger::destroyInstance();
        QFile file(logPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    Graphics *display = nullptr;
    ZTRunWidget *widget = nullptr;
};

} // namespace

TEST_F(GraphicsTest, OneScreenBecomesMonitorZero)
{
    ASSERT_EQ(display->monitorCount(), 1);
    QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(display->screen(0), screen);
    // Indexes just outside the range, -1 and the monitor count, give null and not the nearest
    // screen.
    EXPECT_EQ(display->screen(-1), nullptr);
    EXPECT_EQ(display->screen(1), nullptr);
    EXPECT_EQ(display->monitorName(0), screen->name());
    // screenRect starts at (0, 0) for its own monitor, while desktopRect keeps the position of the
    // screen on the desktop.
    EXPECT_EQ(display->screenRect(0), QRect(QPoint(0, 0), screen->geometry().size()));
    EXPECT_EQ(display->desktopRect(0), screen->geometry());
    EXPECT_EQ(display->colorDepth(0), 24);
    EXPECT_EQ(display->refreshRate(0), 60.0);
    EXPECT_GT(display->physicalWidthMm(0), 0.0f);
    EXPECT_TRUE(display->isValidMonitor(0));
    EXPECT_TRUE(display->supportsMultipleMonitors());
    EXPECT_EQ(Graphics::instance(), display);
    // 0.9 cm / 2.54 * 96 = 34.02 pixels, which gives 34.
    EXPECT_EQ(Graphics::responseViewHeight(), 34) << "0.9 cm at 96 dpi";
    for (const QString &line : qAsConst(g_debugLines))
        EXPECT_FALSE(line.startsWith(QStringLiteral("primaryScreen index="))) << "no reordering with one screen";
}

TEST_F(GraphicsTest, InitializeWritesTheGraphicsLines)
{
    // The log must be running before initialize, since the lines checked below are written during
    // that call.
    startLog();
    ASSERT_TRUE(display->initialize());
    const QString log = logText();
    const QSize size = QGuiApplication::primaryScreen()->size();
    // The line is matched character for character, tabs and spelling included, because the text of
    // the log is what is being fixed here.
    EXPECT_TRUE(log.contains(QStringLiteral("Graphics=QtOpenGL\tColorDepth=24\tScreenWidth=%1\tScreenHeight=%2\tRefreshRate=60\tVidoeSync=DXGIWaitForVBlankMode\n")
                                 .arg(size.width()).arg(size.height())))
        << log.toStdString();
    // One period at 60 Hz is 1000 / 60 = 16.67 ms. Only the whole milliseconds are compared, as
    // the measured fraction varies from run to run.
    EXPECT_TRUE(log.contains(QStringLiteral("GraphicsSync\tsource=XPresent\tmeasuredPeriod=16.")))
        << "X Present ticks at 60 Hz under the test host";
    EXPECT_TRUE(log.contains(QStringLiteral("Graphics\tisTablet=0\tisScrollable=0\thasResponseView=0\n")));
}

TEST_F(GraphicsTest, LayoutOfMonitorZeroClipsTheWindowToTheScreen)
{
    // Layout settings live on the shared display, so the test starts from the defaults and
    // restores them at its end.
    display->resetLayoutSettings();
    display->setWindowAspectRatio(ScriptValue(16), ScriptValue(9));
    ASSERT_TRUE(display->initializeLayoutRects(0));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect window = display->windowRect(0);
    EXPECT_LE(window.width(), screen.width());
    EXPECT_LE(window.height(), screen.height());
    // Width and height are whole pixels, so the ratio is rarely exact: 1366 x 768 gives 1.7786
    // against 1.7778, well inside the tolerance.
    EXPECT_NEAR(double(window.width()) / window.height(), 16.0 / 9.0, 0.01);
    EXPECT_TRUE(std::any_of(g_debugLines.cbegin(), g_debugLines.cend(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("updateWindow(0, , ")); }));
    // Created after the layout that succeeds, so the count covers the failing call alone.
    NotificationRecorder recorder;
    // With one monitor, index 4 does not exist: the call returns false and posts one notification
    // that names the index.
    EXPECT_FALSE(display->initializeLayoutRects(4));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->text(), QStringLiteral("Failed to initialize layout! Non-existant monitor 4 specified!"));
    display->resetLayoutSettings();
}

TEST_F(GraphicsTest, PrepareOpenGLOnAShownRunWidget)
{
    EXPECT_EQ(display->monitorContext(0), nullptr) << "never prepared";
    Graphics::MonitorInfo *record = showWidget();
    // Recording starts once the widget is up, so the zero below speaks for prepareOpenGL only.
    NotificationRecorder recorder;
    ASSERT_TRUE(display->prepareOpenGL(record, 0));
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_TRUE(display->isMonitorActive(0));
    EXPECT_EQ(display->activeMonitorCount(), 1);
    EXPECT_EQ(display->monitorContext(0), widget->context());
    ASSERT_TRUE(record->_backbuffer);
    const double scale = record->screenScale;
    // The exact factor is known only when the environment sets it. In other runs the checks below
    // use whatever scale the record holds.
    if (qgetenv("QT_SCALE_FACTOR") == "1.5") {
        EXPECT_EQ(scale, 1.5);
    }
    // The back buffer is sized in device pixels. A window 853 wide at scale 1.5 gives 1279.5,
    // rounded to 1280, while the viewport below stays at 853.
    EXPECT_EQ(record->_backbuffer->width(), qRound(display->windowWidth(0) * scale));
    EXPECT_EQ(record->_backbuffer->height(), qRound(display->surfaceHeight(0) * scale));
    GLint viewport[4] = {};
    record->_functions->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], display->windowWidth(0)) << "the viewport is logical";
    EXPECT_EQ(viewport[3], display->surfaceHeight(0));
    EXPECT_EQ(display->surfaceCount(), 1);
    const QImage image = record->_backbuffer->framebufferObject()->toImage();
    // qRgb has alpha 255, so a new back buffer must read as opaque black, not as transparent.
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32).pixel(5, 5), qRgb(0, 0, 0));

    // Only the back buffers are left: no diagnostics at reset.
    startLog();
    // The log was started after prepareOpenGL, so it holds only what the reset writes. The reset
    // also makes the monitor inactive and drops its context.
    display->reset();
    EXPECT_FALSE(logText().contains(QStringLiteral("GRAPHICS DIAGNOSTICS")));
    EXPECT_FALSE(display->isMonitorActive(0));
    EXPECT_EQ(display->monitorContext(0), nullptr);
}

TEST_F(GraphicsTest, TooFewTextureUnitsFailWithCode121)
{
    Graphics::MonitorInfo *record = showWidget();
    // Must be set before prepareOpenGL, which compares the limits. The 3 comes back at the end of
    // the error text, which shows that the override was the value tested.
    Graphics::setTextureUnitLimitsOverride(3, -1);
    Script script;
    script.setBuilding(true);
    // The display keeps its notifications across tests, so the test counts from the present size
    // and not from zero.
    const int before = display->notifications().size();
    EXPECT_FALSE(display->prepareOpenGL(record, 0));
    ASSERT_EQ(display->notifications().size(), before + 1);
    const NotificationRef error = display->notifications().last();
    EXPECT_EQ(error->code(), 121);
    EXPECT_TRUE(error->text().endsWith(QStringLiteral("count = 3, "))) << error->text().toStdString();
    // The limit is checked before anything is made, so a failure leaves no back buffer to clean up
    // and the monitor stays inactive.
    EXPECT_FALSE(record->_backbuffer) << "nothing is created";
    EXPECT_FALSE(display->isMonitorActive(0));
}

// Mesa keeps one pending error at a time; the order of several is the drain test's.
TEST_F(GraphicsTest, PendingGLErrorsBecomeOneWarning)
{
    showWidget();
    widget->makeCurrent();
    QOpenGLFunctions *gl = widget->context()->functions();
    // Each fault is a call that OpenGL must refuse with the error in name: an unknown capability,
    // a negative width, and a uniform set with no program in use. The lambdas borrow gl, which is
    // valid as long as the widget's context.
    struct Case
    {
        std::function<void()> fault;
        const char *name;
    } cases[] = {
        {[gl] { gl->glEnable(0xFFFF); }, "GL_INVALID_ENUM"},
        {[gl] { gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }, "GL_INVALID_VALUE"},
        {[gl] { gl->glUseProgram(0); gl->glUniform1i(0, 1); }, "GL_INVALID_OPERATION"},
    };
    for (const Case &c : cases) {
        // Drops whatever is still pending, so that the fault below is the only error the check can
        // find.
        Graphics::clearOpenGLErrors();
        c.fault();
        NotificationRecorder recorder;
        // The result is true even though an error was pending: the error becomes a warning, and
        // false is what the call gives without a context.
        EXPECT_TRUE(Graphics::checkOpenGLError(77, "/some/where/Caller.cpp", QStringLiteral("void f()")));
        ASSERT_EQ(recorder.count(), 1) << c.name;
        const NotificationRef warning = recorder.all().first();
        EXPECT_EQ(warning->type(), NotificationType::ScriptWarning);
        EXPECT_EQ(warning->code(), 125);
        // The notification keeps the text on one line.
        const QString text = warning->text().simplified();
        // The path is cut to its file name, /some/where/Caller.cpp to Caller.cpp. The simplified
        // call above folds line breaks and runs of spaces, so the text can be compared as one
        // line.
        EXPECT_EQ(text, QStringLiteral("OpenGL Invalid State - Sanity Check.. Function void f(), File Caller.cpp, Line 77 GL Error Codes: %1")
                            .arg(QLatin1String(c.name)));
    }
    NotificationRecorder recorder;
    // The check in the last round has emptied the error queue, so this one finds nothing.
    EXPECT_TRUE(Graphics::checkOpenGLError(__LINE__, __FILE__));
    EXPECT_EQ(recorder.count(), 0) << "nothing pending, nothing posted";
}

TEST_F(GraphicsTest, ReportsWithoutAContext)
{
    // Earlier code in the process may have left a context current, and this test is about having
    // none.
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->doneCurrent();
    NotificationRecorder recorder;
    EXPECT_FALSE(Graphics::checkOpenGLError(12, "/x/File.cpp"));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 125);
    // The code is 125 as for a pending error, but the type is ExecutionError and not
    // ScriptWarning, so the type tells the two cases apart.
    EXPECT_EQ(recorder.all().first()->type(), NotificationType::ExecutionError);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("No Current Context!")));

    recorder.clear();
    // Unlike checkOpenGLError, this posts its text whether or not an error is pending. With an
    // empty function name the "Function" part is left out, and the text ends at the line number.
    Graphics::reportOpenGLError(QStringLiteral("Failed"), 9, "/x/File.cpp", QString(), 123);
    ASSERT_EQ(recorder.count(), 1) << "posted with an empty queue too";
    EXPECT_TRUE(recorder.all().first()->text().endsWith(QStringLiteral("Failed. File File.cpp, Line 9")))
        << recorder.all().first()->text().toStdString();
    Graphics::clearOpenGLErrors(); // does nothing without a context
    EXPECT_EQ(Graphics::framebufferStatusText(GL_FRAMEBUFFER), QStringLiteral("No OpenGL Context?!"));
}

TEST_F(GraphicsTest, ErrorDrainStopsAtContextLossAndAfterSixtyFourCodes)
{
    // collectOpenGLErrors takes the function that reads the next code, so the drain can be tested
    // with made-up sequences and no context.
    int reads = 0;
    // A lost context may report the same code for ever, as this reader does. The drain has to stop
    // after the first one, and it still lists it.
    const QString lost = Graphics::collectOpenGLErrors([&reads] { ++reads; return 0x0507u; });
    EXPECT_EQ(lost, QStringLiteral("GL_CONTEXT_LOST\n"));
    EXPECT_EQ(reads, 1);

    reads = 0;
    // This reader never returns 0, the value that normally ends the drain. Without the limit of 64
    // reads the loop would not end.
    const QString many = Graphics::collectOpenGLErrors([&reads] { ++reads; return 0x0500u; });
    EXPECT_EQ(reads, 64);
    EXPECT_EQ(many.count(QLatin1Char('\n')), 64);

    // Codes come out in the order read, one per line, and 0 ends the list without a line of its
    // own. 0x0503 has no name here and appears as its hex digits. The drain must not read past the
    // 0, since the deque is empty by then.
    std::deque<unsigned> codes{0x0501, 0x0503, 0x8031, 0};
    EXPECT_EQ(Graphics::collectOpenGLErrors([&codes] { const unsigned c = codes.front(); codes.pop_front(); return c; }),
              QStringLiteral("GL_INVALID_VALUE\nGL_ Unknown 503\nGL_TABLE_TOO_LARGE1\n"));
}

TEST_F(GraphicsTest, DiagnosticsBlockWithOneBackBuffer)
{
    Graphics::MonitorInfo *record = showWidget();
    ASSERT_TRUE(display->prepareOpenGL(record, 0));
    // Started after prepareOpenGL, so the log holds the diagnostics block without the lines of the
    // set-up.
    startLog();
    // The argument is put straight after the title, so the colon and space are the caller's to
    // supply.
    display->logDiagnostics(QStringLiteral(": Test"));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("===== GRAPHICS DIAGNOSTICS: Test =====\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Monitors: 1 Active: 1\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("\tFBO\n")));
    // The only surface is the back buffer of monitor 0. It counts as a plain FBO, so the other
    // kinds stay at 0 and the list of shared multisample sizes below is empty.
    EXPECT_TRUE(log.contains(QStringLiteral("Surfaces: 1\tMultisample FBO: 0\tVideo FBO: 0\tFBO: 1\tSimple: 0\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Shared multisampleFBOs Count: 0\tSizes: \n")));
}

TEST_F(GraphicsTest, AspectProjection)
{
    double aspect = 0;
    // aspect is an output: height / width = 1080 / 1920 = 0.5625. The matrix scales y by 1 /
    // 0.5625, so y = 0.5625 lands on 1 and y = -0.5625 on -1, the edges of clip space. The
    // tolerance covers float rounding.
    const QMatrix4x4 matrix = Graphics::aspectProjection(QRectF(0, 0, 1920, 1080), aspect);
    EXPECT_DOUBLE_EQ(aspect, 0.5625);
    EXPECT_NEAR(matrix.map(QVector3D(0, 0.5625f, 0)).y(), 1.0f, 1e-6);
    EXPECT_NEAR(matrix.map(QVector3D(0, -0.5625f, 0)).y(), -1.0f, 1e-6);
}

// Own CTest entry with GRAPHICS_LOG_OPENGL set.
TEST_F(GraphicsTest, OpenGLLogging)
{
    if (qgetenv("GRAPHICS_LOG_OPENGL").isNull())
        GTEST_SKIP() << "runs as its own entry with GRAPHICS_LOG_OPENGL set";
    // A context takes the default format when it is created, so this call has to come before
    // showWidget.
    Graphics::setDefaultSurfaceFormat();
    Graphics::MonitorInfo *record = showWidget();
    ASSERT_TRUE(display->prepareOpenGL(record, 0));
    ASSERT_NE(record->_debugLogger, nullptr);
    // The message need not be there when prepareOpenGL returns. The wait keeps events running and
    // checks the recorded lines for up to 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([] {
        return std::any_of(g_debugLines.cbegin(), g_debugLines.cend(), [](const QString &l) {
            return l.startsWith(QStringLiteral("OpenGLDebugMessage: ")) && l.contains(QStringLiteral("Started logging on monitor 0"));
        });
    }, 10000));
}

// A flip composed ahead, read back from the X server: compose draws a changed monitor into its
// run window's buffer without swapping, the flip after it only swaps, a change between the two is
// presented whole, and a flip without compose presents as it always did.
namespace {

class GraphicsComposeTest : public DisplayFixture
{
protected:
    // Windows of other test processes would cover the one read back.
    void SetUp() override
    {
        if (qgetenv("ZT_RUNWIDGET_READBACK") != "1")
            GTEST_SKIP() << "runs as its own entry on an X server of its own";
        // The surface format a run asks for (OpenGL ES), so that the back buffer is made as in a run.
        Graphics::setDefaultSurfaceFormat();
        DisplayFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only. Without this
        // check the lines below would use a record and widget that may not exist.
        if (HasFatalFailure())
            return;
        // The back buffer as a run leaves it before its first frame: shown.
        ASSERT_TRUE(record->clearBackbuffer(Qt::red));
        // Red is the known starting picture. The tests draw blue or green over it, so the colour
        // on screen tells which frame was presented.
        ASSERT_TRUE(display->flip(0));
        ASSERT_EQ(shownColor(), QColor(Qt::red).rgb());
    }

    void TearDown() override
    {
        DisplayFixture::TearDown();
        // The default format is process-wide. It is restored after the base has taken its widget
        // down.
        QSurfaceFormat::setDefaultFormat(_savedFormat);
    }

    // What the X server shows in the middle of the widget.
    QRgb shownColor()
    {
        QCoreApplication::processEvents();
        // The grab goes through the screen by window id, so it reads what is displayed and not the
        // widget's own buffer, where a composed but unswapped frame would already show.
        const QImage image = widget->windowHandle()->screen()->grabWindow(widget->winId()).toImage();
        // The grab may be in device pixels; scaling it to the widget's size makes (160, 100) the
        // same point at any scale factor. Format_RGB32 sets alpha to 255, as QColor::rgb does, so
        // the values can be compared directly.
        return image.scaled(widget->size()).convertToFormat(QImage::Format_RGB32).pixel(160, 100);
    }

    // Read at construction, before SetUp changes the default. TearDown also runs after a skipped
    // SetUp and then puts back the same value.
    const QSurfaceFormat _savedFormat = QSurfaceFormat::defaultFormat();
};

} // namespace

TEST_F(GraphicsComposeTest, FlipWithoutComposePresentsEachChangeOnce)
{
    // Made after the flip in SetUp, so the count starts at 0 for this test.
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(record->clearBackbuffer(Qt::blue));
    EXPECT_TRUE(display->hasPendingRedraw());
    ASSERT_TRUE(display->flip(0));
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_FALSE(display->hasPendingRedraw());
    EXPECT_EQ(shownColor(), QColor(Qt::blue).rgb());
    // A flip with nothing to present still returns true; only the unchanged swap count shows that
    // it did nothing.
    ASSERT_TRUE(display->flip(0));
    EXPECT_EQ(swaps.count(), 1) << "nothing changed: nothing presented";
}

TEST_F(GraphicsComposeTest, ComposedMonitorIsOnlySwappedByTheFlip)
{
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(record->clearBackbuffer(Qt::blue));
    ASSERT_TRUE(display->compose(0));
    EXPECT_TRUE(record->_composed);
    EXPECT_TRUE(display->hasPendingRedraw()) << "a frame's flip is still to come";
    EXPECT_EQ(swaps.count(), 0);
    EXPECT_EQ(shownColor(), QColor(Qt::red).rgb()) << "composed, not yet swapped";
    // Taken after compose, so the painting done there is not counted and the rise by one belongs
    // to the flip.
    const int paints = widget->paintCount();
    ASSERT_TRUE(display->flip(0));
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_EQ(widget->paintCount(), paints + 1);
    EXPECT_FALSE(record->_composed);
    EXPECT_FALSE(display->hasPendingRedraw());
    EXPECT_EQ(shownColor(), QColor(Qt::blue).rgb());
}

TEST_F(GraphicsComposeTest, ChangeAfterComposeIsPresentedWhole)
{
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(record->clearBackbuffer(Qt::blue));
    ASSERT_TRUE(display->compose(0));
    // Changes the back buffer after blue was already composed. The flip must not swap that stale
    // frame: it draws again and presents green, in one swap and without showing blue first.
    ASSERT_TRUE(record->clearBackbuffer(Qt::green));
    ASSERT_TRUE(display->flip(0));
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_EQ(shownColor(), QColor(Qt::green).rgb());
}

// A run window clears its widget's scene (a page shown, a window mode changed): what was composed
// before is gone, and the flip presents the back buffer whole.
TEST_F(GraphicsComposeTest, SceneClearedAfterComposeIsPresentedWhole)
{
    QSignalSpy swaps(widget, &ZTRunWidget::frameSwapped);
    ASSERT_TRUE(record->clearBackbuffer(Qt::blue));
    ASSERT_TRUE(display->compose(0));
    widget->clearScene();
    // The premise of the test: the widget no longer holds a composed frame. The back buffer itself
    // has not changed since, so the flip cannot rely on a new change to know that it must draw
    // again.
    ASSERT_FALSE(widget->isComposed());
    ASSERT_TRUE(display->flip(0));
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_EQ(shownColor(), QColor(Qt::blue).rgb());
}

// The back buffer may be stored top row first, unlike other frame buffers, so that the copy into
// the window is a plain copy: every way out of it shows its top at the top.
TEST_F(GraphicsComposeTest, BackBufferShowsTheRightWayUpInTheWindowThePictureAndItsImage)
{
    // As large as the back buffer, as a run window is.
    const QSize size(record->_backbuffer->width(), record->_backbuffer->height());
    widget->resize(size);
    // The window system applies a resize later, so the test waits for the native geometry. At
    // equal sizes the picture needs no scaling on its way to the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->windowHandle()->geometry().size() == size; }, 10000));
    ASSERT_TRUE(record->clearBackbuffer(Qt::blue));
    // Covers the upper half with red and leaves blue below, so top and bottom differ. At 320 x 200
    // the rectangle is 320 x 100.
    ASSERT_TRUE(display->fillRect(QRect(0, 0, size.width(), size.height() / 2), 0.0f, 1.0f,
                                  ZTColor(0xFFFF0000u), 0, false));
    ASSERT_TRUE(display->flip(0));
    QCoreApplication::processEvents();
    const QImage window = widget->windowHandle()->screen()->grabWindow(widget->winId()).toImage();
    // Three separate ways of reading the same frame. Each may handle the row order differently, so
    // each is checked against the same points.
    const struct
    {
        const char *read;
        QImage image;
    } reads[] = {
        {"the window", window},
        {"the picture under a widget", widget->grabFramebuffer()},
        {"the back buffer's image", record->_backbuffer->framebufferObject()->toImage()},
    };
    // The reads above may have changed the current context, and both the extension query and the
    // bind below need the one of the record.
    record->makeCurrent();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (context->hasExtension(QByteArrayLiteral("GL_MESA_framebuffer_flip_y"))) {
        GLint topRowFirst = 0;
        // The parameter is read from the framebuffer that is bound, so the back buffer is bound
        // for the query and released after it. Without the extension this query is left out and
        // the pixels below alone decide.
        record->_backbuffer->framebufferObject()->bind();
        context->extraFunctions()->glGetFramebufferParameteriv(GL_FRAMEBUFFER, kFramebufferFlipY, &topRowFirst);
        record->_backbuffer->framebufferObject()->release();
        EXPECT_EQ(topRowFirst, GL_TRUE) << "stored as the window is, where Mesa can";
    }
    for (const auto &read : reads) {
        ASSERT_FALSE(read.image.isNull()) << read.read;
        const QImage image = read.image.scaled(size).convertToFormat(QImage::Format_RGB32);
        // At 320 x 200 the points are (10, 10) and (310, 90) in red and (10, 190) in blue. A
        // picture upside down would have blue at the first. The 10 pixel margin keeps clear of the
        // edges and of colours blended by scaling at the middle.
        EXPECT_EQ(image.pixel(10, 10), QColor(Qt::red).rgb()) << read.read;
        EXPECT_EQ(image.pixel(size.width() - 10, size.height() / 2 - 10), QColor(Qt::red).rgb()) << read.read;
        EXPECT_EQ(image.pixel(10, size.height() - 10), QColor(Qt::blue).rgb()) << read.read;
    }
}

} // namespace graphics_test
