// The display on two screens side by side (the dummy Xorg host of scripts/test-host --dummy:
// DUMMY0 1024x768 at 60 Hz, DUMMY1 1280x1024 at 59 Hz to its right): discovery and numbering,
// the reference window choosing monitor 0, measures per monitor, OpenGL set-up on both, and a
// screen unplugged at run time.
#include "app/Environment.h"
#include "script/Logger.h"
#include "model/ZTKeywords.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"
#include "support/NotificationRecorder.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace graphics_two_screens_test {

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own. SetUp empties the list, so each test searches just the messages logged since its own start.
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Records every message but passes on just those above debug level, so warnings still reach the
// usual output while the display's chatter stays in g_lines.
void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_lines << message;
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

bool anyLineStartsWith(const QString &prefix)
{
    return std::any_of(g_lines.cbegin(), g_lines.cend(), [&prefix](const QString &l) { return l.startsWith(prefix); });
}

// Blocks until the program ends. Qt returns a negative code when the program cannot be started or
// crashes, so those cases count as failure too.
bool xrandr(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
}

class GraphicsTwoScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping leaves display null. TearDown still runs after a skip and uses that to return
        // early, before it would restore a message handler that was not installed.
        if (QGuiApplication::screens().size() < 2)
            GTEST_SKIP() << "needs two screens: runs as the TwoScreens CTest entry on scripts/test-host --dummy";
        display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        g_lines.clear();
        g_previous = qInstallMessageHandler(recordMessages);
    }
    void TearDown() override
    {
        if (!display)
            return;
        // Put back first, so that messages logged while cleaning up go to the usual handler
        // instead of the recorded lines.
        qInstallMessageHandler(g_previous);
        Logger::destroyInstance();
        // The display lets go of its records before the widgets are deleted, because a record's
        // _openGLTarget points at one of them.
        display->reset();
        for (auto &widget : widgets) {
            // A run widget's own context is made current before deletion, so that OpenGL objects
            // released along the way belong to the right context.
            if (auto *gl = qobject_cast<ZTRunWidget *>(widget.get()))
                gl->makeCurrent();
            widget.reset();
        }
        if (QOpenGLContext *context = QOpenGLContext::currentContext())
            context->doneCurrent();
        // Lets pending window events run, then discovers the monitors again with the windows gone,
        // so that the next test does not inherit an order chosen by this test's active window.
        QTest::qWait(20);
        display->discoverMonitors();
    }

    // A shown top-level widget at a global rectangle; without a window manager it stays there.
    template <class W>
    W *showAt(const QRect &geometry, bool activate)
    {
        // The vector takes ownership at once, so the widget is deleted in TearDown even if a later
        // step of the test fails. The returned pointer is valid until then.
        auto *widget = new W;
        widgets.emplace_back(widget);
        widget->setGeometry(geometry);
        widget->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
        // Optional because the active window decides which screen becomes monitor 0; tests that
        // just need a drawing target leave it out.
        if (activate) {
            widget->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(widget, 10000));
        }
        return widget;
    }

    static QString logPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Zentrel/Logs/Zentrel.log");
    }

    Graphics *display = nullptr;
    std::vector<std::unique_ptr<QWidget>> widgets;
};

} // namespace

TEST_F(GraphicsTwoScreens, TheSystemPrimaryIsMonitorZeroWithoutAReferenceWindow)
{
    // A window left active by an earlier test could move another screen to position 0, so the
    // starting condition is checked first.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    ASSERT_TRUE(display->discoverMonitors());
    ASSERT_EQ(display->monitorCount(), 2);
    EXPECT_EQ(display->screen(0), QGuiApplication::primaryScreen());
    EXPECT_EQ(display->monitorName(0), QStringLiteral("DUMMY0"));
    EXPECT_EQ(display->monitorName(1), QStringLiteral("DUMMY1"));
    EXPECT_EQ(display->screen(2), nullptr);

    // Each screenRect at the origin, desktop rectangles in virtual-desktop coordinates.
    EXPECT_EQ(display->screenRect(0), QRect(0, 0, 1024, 768));
    EXPECT_EQ(display->screenRect(1), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(display->desktopRect(0), QRect(0, 0, 1024, 768));
    EXPECT_EQ(display->desktopRect(1), QRect(1024, 0, 1280, 1024));
    // The screens stand side by side: 1024 + 1280 = 2304 wide, and as high as the taller one,
    // 1024.
    EXPECT_EQ(display->desktopUnion(), QRect(0, 0, 2304, 1024));
    EXPECT_EQ(display->desktopUnion(), QGuiApplication::primaryScreen()->virtualGeometry());

    // 59 Hz exactly is stored as 60; the exact 60 Hz modeline stays 60.
    ASSERT_DOUBLE_EQ(display->screen(1)->refreshRate(), 59.0);
    EXPECT_EQ(display->refreshRate(1), 60.0);
    EXPECT_EQ(display->refreshRate(0), 60.0);
    for (int m = 0; m < 2; ++m) {
        EXPECT_TRUE(display->isValidMonitor(m)) << m;
        EXPECT_EQ(display->colorDepth(m), 24) << m;
        EXPECT_GT(display->physicalWidthMm(m), 0.0f) << "derived from the DPI when RandR says 0 mm";
    }

    EXPECT_FALSE(anyLineStartsWith(QStringLiteral("Found primaryScreen index=")));
    EXPECT_FALSE(anyLineStartsWith(QStringLiteral("primaryScreen index=")));
    // This log line counts monitors from 1, so DUMMY1, monitor 1 in the calls above, appears as 2.
    // The primaryScreen line checked below counts from 0.
    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("Monitor:  2 :  \"DUMMY1\""))) << g_lines.join('\n').toStdString();
    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("DesktopRect= QRect(0,0 2304x1024)")));
    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("primaryScreen idx= 0  name= \"DUMMY0\"")));
}

TEST_F(GraphicsTwoScreens, TheActiveWindowsScreenBecomesMonitorZero)
{
    // The window's centre is at (1384, 400), inside DUMMY1, which starts at column 1024.
    showAt<QWidget>(QRect(1024 + 200, 300, 320, 200), true);
    ASSERT_TRUE(display->discoverMonitors());
    ASSERT_EQ(display->monitorCount(), 2);
    EXPECT_EQ(display->monitorName(0), QStringLiteral("DUMMY1"));
    EXPECT_EQ(display->monitorName(1), QStringLiteral("DUMMY0")) << "the others keep their order";
    EXPECT_EQ(display->desktopRect(0), QRect(1024, 0, 1280, 1024));
    EXPECT_EQ(display->screenRect(0), QRect(0, 0, 1280, 1024));
    // The stored index follows the new position, not the order in which Qt lists the screens.
    EXPECT_EQ(display->monitorRecord(0)->_index, 0);
    EXPECT_EQ(display->monitorRecord(1)->_index, 1);

    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("Found primaryScreen index= 1  windowCenter="))) << g_lines.join('\n').toStdString();
    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("primaryScreen index= 1  moving it to 0")));
    // The system's primary screen now sits at position 1.
    EXPECT_TRUE(anyLineStartsWith(QStringLiteral("primaryScreen idx= 1  name= \"DUMMY0\"")));

    // The script numbers monitors from 1: index 1 reads monitor 0, now the wide screen.
    ScriptValue value;
    ASSERT_TRUE(display->getProperty(PROP_SCREENWIDTH, value, 1));
    EXPECT_EQ(value.toInteger(), 1280);
    ASSERT_TRUE(display->getProperty(PROP_SCREENWIDTH, value, 2));
    EXPECT_EQ(value.toInteger(), 1024);
}

TEST_F(GraphicsTwoScreens, AWindowCentreOnNoScreenKeepsThePrimary)
{
    // Left of DUMMY1 and below DUMMY0: inside the virtual desktop but on no screen.
    showAt<QWidget>(QRect(400, 850, 100, 100), true);
    // The window's centre is (450, 900): DUMMY0 ends above row 768 and DUMMY1 begins at column
    // 1024, so neither contains it.
    ASSERT_TRUE(display->discoverMonitors());
    EXPECT_EQ(display->monitorName(0), QStringLiteral("DUMMY0"));
    EXPECT_EQ(display->monitorName(1), QStringLiteral("DUMMY1"));
    EXPECT_FALSE(anyLineStartsWith(QStringLiteral("Found primaryScreen index=")));
    EXPECT_FALSE(anyLineStartsWith(QStringLiteral("primaryScreen index=")));
}

TEST_F(GraphicsTwoScreens, MeasuresAndFunctionsPerMonitor)
{
    ASSERT_TRUE(display->discoverMonitors());
    // With the layout reset, percentages refer to the full screen of the monitor asked for: 50 %
    // is 512 pixels on the 1024-wide screen and 640 on the 1280-wide one, and 640 pixels are 62.5
    // % of 1024.
    display->resetLayoutSettings();
    struct Case
    {
        int function;
        Measure argument;
        int monitor; // as the script writes it, 1-based
        double expected;
    } cases[] = {
        {FUNC_GETPIXELSX, Measure(50, UNIT_PCT), 1, 512},
        {FUNC_GETPIXELSX, Measure(50, UNIT_PCT), 2, 640},
        {FUNC_GETPIXELSY, Measure(50, UNIT_PCT), 2, 512},
        {FUNC_GETPERCENTX, Measure(640, UNIT_PX), 2, 50},
        {FUNC_GETPERCENTX, Measure(640, UNIT_PX), 1, 62.5},
    };
    for (const Case &c : cases) {
        QList<ScriptValue> arguments{ScriptValue(c.argument), ScriptValue(qint64(c.monitor))};
        ScriptValue result;
        ASSERT_EQ(display->callFunction(c.function, arguments, result), 0) << c.function << " " << c.monitor;
        EXPECT_DOUBLE_EQ(result.toMeasure().number(), c.expected) << c.function << " on monitor " << c.monitor;
    }
    // With two monitors the script may write 1 or 2. The numbers on either side and a negative one
    // must give error 101 instead of falling back to some monitor.
    for (qint64 missing : {qint64(0), qint64(3), qint64(-1)}) {
        QList<ScriptValue> arguments{ScriptValue(Measure(5, UNIT_MM)), ScriptValue(missing)};
        ScriptValue result;
        EXPECT_EQ(display->callFunction(FUNC_GETPIXELSX, arguments, result), 101) << missing;
    }
    // Millimetres follow each screen's own width.
    const Measure onFirst = display->millimetresToPixels(100, 0, 0);
    // 100 mm take the screen's pixel width times 100, divided by its width in millimetres. The
    // tolerance of one pixel below allows for rounding.
    const Measure onSecond = display->millimetresToPixels(100, 0, 1);
    EXPECT_NEAR(onFirst.number(), 1024 * 100 / display->physicalWidthMm(0), 1.0);
    EXPECT_NEAR(onSecond.number(), 1280 * 100 / display->physicalWidthMm(1), 1.0);

    // Takes virtual-desktop coordinates: column 1500 lies 476 pixels into DUMMY1, and row 900
    // exists on that screen alone.
    EXPECT_EQ(display->monitorAt(QPointF(1500, 900)), 1);
    EXPECT_EQ(display->monitorAt(QPointF(100, 100)), 0);
    EXPECT_EQ(display->monitorAt(QPointF(400, 900)), -1) << "between the screens";
}

TEST_F(GraphicsTwoScreens, OpenGLOnBothMonitors)
{
    ASSERT_TRUE(display->discoverMonitors());
    display->resetLayoutSettings();
    Graphics::MonitorInfo *records[] = {display->monitorRecord(0), display->monitorRecord(1)};
    const QRect places[] = {QRect(100, 100, 320, 200), QRect(1024 + 100, 100, 320, 200)};
    for (int m = 0; m < 2; ++m) {
        // The target widget has to be in the record before prepareOpenGL, which sets up that
        // monitor's context and back buffer. Each widget stands on its own monitor's part of the
        // desktop.
        records[m]->_openGLTarget = showAt<ZTRunWidget>(places[m], false);
        NotificationRecorder recorder;
        ASSERT_TRUE(display->prepareOpenGL(records[m], m)) << m;
        EXPECT_EQ(recorder.count(), 0) << m;
    }
    EXPECT_EQ(display->activeMonitorCount(), 2);
    // The back buffers take the size of their screens, although the windows measure just 320 by
    // 200.
    EXPECT_EQ(records[0]->_backbuffer->width(), 1024);
    EXPECT_EQ(records[0]->_backbuffer->height(), 768);
    EXPECT_EQ(records[1]->_backbuffer->width(), 1280);
    EXPECT_EQ(records[1]->_backbuffer->height(), 1024);
    EXPECT_NE(display->monitorContext(0), display->monitorContext(1));
    // One back buffer for each monitor; the log checked below reports the same two as FBO: 2.
    EXPECT_EQ(display->surfaceCount(), 2);

    setApplicationInfo(0, QStringLiteral("6.6.1"));
    // Removes an older log before the logger starts, so the lines found below come from this run.
    // The logger is destroyed again before the file is read, so that its output is complete.
    QFile::remove(logPath());
    Logger::createInstance();
    display->logDiagnostics(QStringLiteral(": Two"));
    Logger::destroyInstance();
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Monitors: 2 Active: 2\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Surfaces: 2\tMultisample FBO: 0\tVideo FBO: 0\tFBO: 2\tSimple: 0\n")));
}

// Own CTest entry on the dummy host with GRAPHICS_LOG_OPENGL set.
TEST_F(GraphicsTwoScreens, OpenGLLoggingNamesMonitorOne)
{
    // Tests for presence, not content: a variable set to an empty value is not null and lets the
    // test run.
    if (qgetenv("GRAPHICS_LOG_OPENGL").isNull())
        GTEST_SKIP() << "runs as its own entry with GRAPHICS_LOG_OPENGL set";
    // Comes before the widget is created, because a default surface format applies to contexts
    // made after it is set.
    Graphics::setDefaultSurfaceFormat();
    ASSERT_TRUE(display->discoverMonitors());
    Graphics::MonitorInfo *record = display->monitorRecord(1);
    record->_openGLTarget = showAt<ZTRunWidget>(QRect(1024 + 100, 100, 320, 200), false);
    ASSERT_TRUE(display->prepareOpenGL(record, 1));
    ASSERT_NE(record->_debugLogger, nullptr);
    // Waits while events are processed, as the message may arrive after the set-up call has
    // returned. Prefix and text must be on the same line, which anyLineStartsWith cannot check.
    // The monitor number in this message counts from 0.
    EXPECT_TRUE(QTest::qWaitFor([] {
        return std::any_of(g_lines.cbegin(), g_lines.cend(), [](const QString &l) {
            return l.startsWith(QStringLiteral("OpenGLDebugMessage: ")) && l.contains(QStringLiteral("Started logging on monitor 1"));
        });
    }, 10000)) << g_lines.join('\n').toStdString();
}

// Qt deletes the QScreen of an output switched off; the record stays as a missing monitor.
TEST_F(GraphicsTwoScreens, AnUnpluggedScreenCountsAsMissing)
{
    ASSERT_TRUE(display->discoverMonitors());
    ASSERT_EQ(display->monitorName(1), QStringLiteral("DUMMY1"));
    ASSERT_TRUE(xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--off")}));
    // Waiting runs the event loop, through which Qt learns of the change. The result is kept and
    // asserted further down, once replug exists; a failed assertion here would leave the test with
    // the screen still switched off.
    const bool removed = QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 10000);
    // Plugged in again whatever happens below, for the tests after this one.
    struct Replug
    {
        // Runs on every way out of the test body, early returns by ASSERT included, and before
        // TearDown, whose discovery then finds both screens again.
        ~Replug()
        {
            // Mode and position are given in full because the other tests rely on DUMMY1 running
            // at 59 Hz and starting at column 1024.
            xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"), QStringLiteral("1280x1024_59"),
                    QStringLiteral("--right-of"), QStringLiteral("DUMMY0")});
            const bool back = QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 10000);
            EXPECT_TRUE(back) << "DUMMY1 plugged in again";
        }
    } replug;
    ASSERT_TRUE(removed);

    EXPECT_EQ(display->monitorCount(), 2) << "numbers stay for the process";
    EXPECT_EQ(display->screen(1), nullptr);
    EXPECT_EQ(display->monitorInfo(1), nullptr);
    EXPECT_FALSE(display->isValidMonitor(1));
    EXPECT_EQ(display->screenWidth(1), 0);
    EXPECT_EQ(display->refreshRate(1), 0.0);
    EXPECT_EQ(display->millimetresToPixels(10, 0, 1), Measure()) << "empty for a missing monitor";
    EXPECT_TRUE(display->isValidMonitor(0)) << "the other monitor is untouched";
    EXPECT_EQ(display->monitorName(0), QStringLiteral("DUMMY0"));
    // Carries no expectation of its own: refreshing the remaining monitor just has to work while
    // the other record has no screen.
    display->monitorRecord(0)->updateScreenSize();

    NotificationRecorder recorder;
    // Unlike the queries above, which quietly return empty values, setting up the layout of a
    // missing monitor also posts a notification.
    EXPECT_FALSE(display->initializeLayoutRects(1));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->text(), QStringLiteral("Failed to initialize layout! Non-existant monitor 1 specified!"));
    // The script's number 2 is monitor 1. It still has a record, yet the call gives the same error
    // 101 as a number that was not assigned at all.
    QList<ScriptValue> arguments{ScriptValue(Measure(5, UNIT_MM)), ScriptValue(qint64(2))};
    ScriptValue result;
    EXPECT_EQ(display->callFunction(FUNC_GETPIXELSX, arguments, result), 101);

    // A fresh discovery sees one screen.
    ASSERT_TRUE(display->discoverMonitors());
    EXPECT_EQ(display->monitorCount(), 1);
}

} // namespace graphics_two_screens_test
