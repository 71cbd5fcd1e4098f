// The display's screen capture into a media result of the run, bitmap writing into frame-buffer
// surfaces and drag images read back from a monitor.
#include "app/Environment.h"
#include "script/Logger.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "values/ZTColor.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"

#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"
#include "support/TestVisualStimulus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace zentrel;

namespace screen_capture_test {

// Checks screen captures and bitmap copies by their visible results: files on disk, registered
// media results, recorded notifications and pixels read back. One fixture installs the application
// info, logger and run description, then creates the results queue and a run window filled with
// one colour, which a capture must reproduce. The other puts a single green frame into the
// display's cache, and later writes look it up by its key. This helper and the folder listing
// after it turn recorder and folder contents into values the tests can assert on.
bool hasReportContaining(const NotificationRecorder &recorder, const QString &text)
{
    for (const NotificationRef &n : recorder.all()) {
        if (n->text().contains(text))
            return true;
    }
    return false;
}

// Walks the folder and its subfolders and returns the paths of the plain files found. A missing
// folder also gives an empty list, so an empty answer alone does not prove that the folder exists.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// A web run with its results queue and a shown run window painted in one colour.
class WebCapture : public ::testing::Test
{
protected:
    // Builds the run in layers: the logger and the current run exist before the results queue and
    // the window do, and the set-up ends only once the window's colour can be read from the
    // screen.
    void SetUp() override
    {
        setApplicationInfo(5, QStringLiteral("6.6.1"));
        Logger::createInstance();
        RunInfo::setCurrent(RunInfoPointer::create(
            RunInfo{3, QStringLiteral("exp"), QString(), QStringLiteral("https://s.test/study.ztx"),
                    QStringLiteral("6.6.1"), QStringLiteral("g"), QStringLiteral("s/1"), QStringLiteral("1"),
                    QStringLiteral("monkey"), QString(), QString(), QStringLiteral("home.test"), QString(), QString(),
                    false}));
        results = new ResultsManager;
        window = new RunWindow(0);
        // Without a frame no title bar or border takes part, so the 200 x 150 geometry set below
        // is all window content.
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(20, 120, 220));
        window->setPalette(palette);
        window->setGeometry(100, 100, 200, 150);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
        QScreen *screen = QGuiApplication::primaryScreen();
        // An exposed window need not have its colour on the screen yet, so this polls a real
        // screen pixel. The point (150, 150) lies 50 pixels inside the left and top edges of the
        // window placed at (100, 100).
        ASSERT_TRUE(QTest::qWaitFor([screen] {
            return QColor(screen->grabWindow(0, 150, 150, 1, 1).toImage().pixel(0, 0)) == QColor(20, 120, 220);
        }, 10000));
    }
    void TearDown() override
    {
        // The reverse of the set-up order: the window and the queue are destroyed while the
        // current run and the logger still exist.
        delete window;
        delete results;
        RunInfo::setCurrent(RunInfoPointer());
        Logger::destroyInstance();
    }
    // Media files are looked up relative to this folder, so the tests compare whole paths without
    // fixing where the queue keeps its pending files.
    QString filesFolder() const { return results->pendingDirectory(); }
    GraphicsBase *display() const { return GraphicsBase::instance(); }

    // The fixture owns both raw pointers. They start as null because gtest calls TearDown even
    // after a fatal failure in SetUp, and deleting null does nothing.
    ResultsManager *results = nullptr;
    RunWindow *window = nullptr;
};

} // namespace screen_capture_test

using namespace screen_capture_test;

// Its own CTest entry (ZT_SCREEN_TESTS=1) on a display of its own: it reads pixels back.
TEST_F(WebCapture, ScreenCapture_WritesThePngAndRegistersIt)
{
    // An unset variable and an empty one both skip. The skip leaves only the test body; SetUp and
    // TearDown run either way.
    if (qEnvironmentVariableIsEmpty("ZT_SCREEN_TESTS"))
        GTEST_SKIP() << "runs in its own CTest entry on a display of its own";
    ASSERT_TRUE(display()->captureScreen());
    const QString path = display()->screenCapturePath();
    // The trailing slash in the prefix requires a file inside the folder; a sibling whose name
    // merely begins with the same word would not match.
    EXPECT_TRUE(path.startsWith(QDir(filesFolder()).filePath(QStringLiteral("screencaptures/"))))
        << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
    const QImage image(path);
    // The image covers the window's 200 x 150 area and not the whole screen, and (100, 75) is its
    // centre.
    ASSERT_EQ(image.size(), QSize(200, 150));
    EXPECT_EQ(QColor(image.pixel(100, 75)), QColor(20, 120, 220));
    ASSERT_EQ(results->mediaResults().size(), 1);
    const ZTDataFilePointer result = results->mediaResults().first();
    EXPECT_EQ(result->folder(), QStringLiteral("screencaptures"));
    EXPECT_EQ(result->extension(), QStringLiteral("png"));
    // Joined to the pending folder, the result's temporary name must give the path the display
    // reported, so both refer to one file.
    EXPECT_EQ(QDir(filesFolder()).filePath(result->tempFileName()), path);
}

TEST_F(WebCapture, ScreenCapture_ARefusedMediaFileCapturesNothing)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREEN_TESTS"))
        GTEST_SKIP() << "runs in its own CTest entry on a display of its own";
    // The capture folder is taken by a plain file.
    ASSERT_TRUE(QDir().mkpath(filesFolder()));
    // A directory left under this name would make the open below fail, since a directory cannot be
    // opened for writing.
    QDir(QDir(filesFolder()).filePath(QStringLiteral("screencaptures"))).removeRecursively();
    QFile blocker(QDir(filesFolder()).filePath(QStringLiteral("screencaptures")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves an empty file behind, which is enough to keep the name taken.
    blocker.close();
    NotificationRecorder recorder;
    EXPECT_FALSE(display()->captureScreen());
    QStringList texts;
    for (const NotificationRef &n : recorder.all())
        texts << n->text();
    EXPECT_TRUE(hasReportContaining(recorder, QStringLiteral("Output directory is not a directory:")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(results->mediaResults().isEmpty());
}

// Its own CTest entry: a file-size limit of 2000 bytes makes the PNG's save fail half-way.
TEST_F(WebCapture, ScreenCaptureFileLimit_AFailedSaveLeavesNoFileAndNoResult)
{
    if (qEnvironmentVariableIsEmpty("ZT_CAPTURE_FILE_LIMIT"))
        GTEST_SKIP() << "runs in its own CTest entry under a file-size limit";
    // Noise does not compress: the PNG is far larger than the limit.
    QImage pixels(200, 150, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so the size of the PNG does not vary between
    // runs.
    quint32 seed = 12345;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // A linear congruential step; the unsigned product wraps modulo 2^32. Shifting by 8
            // drops the low bits, which vary least, and leaves 24 bits, one byte each for red,
            // green and blue.
            seed = seed * 1664525u + 1013904223u;
            pixels.setPixel(x, y, seed >> 8);
        }
    QPalette palette = window->palette();
    // A brush made from an image tiles it. The image has the window's size, so one tile fills the
    // window with noise.
    palette.setBrush(QPalette::Window, QBrush(pixels));
    window->setPalette(palette);
    window->update();
    // update() only schedules a repaint; running the event loop for a moment lets the noise reach
    // the window before the capture.
    QTest::qWait(200);
    ASSERT_TRUE(QDir().mkpath(QDir(filesFolder()).filePath(QStringLiteral("screencaptures"))));
    // Writing past the limit fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
    // process to raise the soft limit again afterwards.
    struct rlimit limit = saved;
    limit.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    NotificationRecorder recorder;
    const bool captured = display()->captureScreen();
    // The limit holds for each file the process writes, so it is lifted before the expectations
    // and the log checks run.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(captured);
    // A save that broke off must also remove its partial file. On failure the message lists the
    // whole pending folder, to show where a leftover lies.
    EXPECT_TRUE(filesUnder(QDir(filesFolder()).filePath(QStringLiteral("screencaptures"))).isEmpty())
        << filesUnder(filesFolder()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(results->mediaResults().isEmpty());
    EXPECT_TRUE(hasReportContaining(recorder, QStringLiteral("image.save(strPath, \"PNG\") failed")));
    QString logPath;
    ASSERT_TRUE(Logger::instance()->logFilePath(logPath));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Failed to write ScreenFile='"));
}

namespace screen_capture_test {

class WriteBitmapTest : public DisplayFixture
{
protected:
    void SetUp() override
    {
        DisplayFixture::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // checked before display is used here.
        if (HasFatalFailure())
            return;
        QImage image(20, 10, QImage::Format_ARGB32);
        image.fill(QColor(0, 200, 0));
        ASSERT_TRUE(display->cacheGifFrame(QStringLiteral("frames.gif-1"), image));
    }
};

} // namespace screen_capture_test

// The pixels are read once, after the loop, so they show the combined effect of each case that was
// given the target. A refused case that drew outside the rectangle would be noticed too.
TEST_F(WriteBitmapTest, WriteBitmapCases)
{
    quint64 target = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(200, 100), target, nullptr, 0, GraphicsBase::NoMultisample));
    quint64 shape = 0;
    ASSERT_TRUE(display->createShapeSurface(QSize(8, 8), 1, ZTColor(0xFFFF0000u), ZTColor(0xFF000000u), shape,
                                            nullptr, 0));
    struct Case
    {
        const char *name;
        QString key;
        quint64 handle;
        int monitor;
        bool result;
        const char *report; // null: no report at all
    };
    // Handle 0 and an unknown monitor are refused without a report, while a surface of the wrong
    // kind and a missing cache key are refused with one.
    const Case cases[] = {
        {"handle 0", QStringLiteral("frames.gif-1"), 0, 0, false, nullptr},
        {"no monitor", QStringLiteral("frames.gif-1"), target, 7, false, nullptr},
        {"not a frame buffer", QStringLiteral("frames.gif-1"), shape, 0, false, "Can't write bitmap to non-framebuffer!"},
        {"not in the cache", QStringLiteral("frames.gif-9"), target, 0, false, "image.isNull() failed"},
        {"written", QStringLiteral("frames.gif-1"), target, 0, true, nullptr},
    };
    for (const Case &c : cases) {
        NotificationRecorder recorder;
        // A QRect built from two points includes both: 109 - 10 + 1 = 100 wide and 69 - 20 + 1 =
        // 50 high.
        EXPECT_EQ(display->writeBitmap(c.key, c.handle, QRect(QPoint(10, 20), QPoint(109, 69)), false, ZTColor(), c.monitor),
                  c.result) << c.name;
        if (c.report)
            EXPECT_TRUE(hasReportContaining(recorder, QLatin1String(c.report))) << c.name;
        else
            EXPECT_EQ(recorder.count(), 0) << c.name;
    }
    // The whole image scaled to 100 x 50 at (10, 20).
    record->makeCurrent();
    // Reading the pixels back needs the monitor's OpenGL context to be current. The two opposite
    // corners must be green, and the neighbours one pixel outside must still have alpha 0.
    const QImage image = display->frameBufferSurface(target)->framebufferObject()->toImage();
    EXPECT_EQ(QColor(image.pixel(10, 20)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(image.pixel(109, 69)), QColor(0, 200, 0));
    EXPECT_EQ(image.pixelColor(9, 20).alpha(), 0);
    EXPECT_EQ(image.pixelColor(110, 69).alpha(), 0);
    EXPECT_EQ(image.pixelColor(10, 70).alpha(), 0);
    display->releaseSurface(target);
    display->releaseSurface(shape);
}

TEST_F(WriteBitmapTest, WritingIntoAMultisampleSurfaceLeavesItDirty)
{
    quint64 handle = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(40, 20), handle, nullptr, 0, GraphicsBase::Multisample));
    auto surface = std::dynamic_pointer_cast<ZTSurfaceMultisampleFrameBuffer>(display->frameBufferSurface(handle));
    ASSERT_TRUE(surface);
    // A multisample surface starts dirty. Resolving it here first makes the count taken next a
    // settled baseline.
    surface->textureId();
    const int resolves = surface->resolveCount();
    ASSERT_TRUE(display->writeBitmap(QStringLiteral("frames.gif-1"), handle, QRect(0, 0, 40, 20), false, ZTColor(), 0));
    EXPECT_TRUE(surface->isDirty());
    // The first call resolves the written bitmap and clears the mark; the second finds nothing to
    // do, so the count rises by exactly one.
    surface->textureId();
    surface->textureId();
    EXPECT_EQ(surface->resolveCount(), resolves + 1);
    display->releaseSurface(handle);
}

TEST_F(WriteBitmapTest, DragImageReadsTheNewerSprite)
{
    TestVisualStimulus stimulus(QStringLiteral("dragged"));
    TestVisualStimulus other(QStringLiteral("other"));
    // Creates a surface of one colour and stages all of it as a sprite (kind 2) of the given
    // owner. The caller has to release the returned handle.
    auto stageFilled = [&](const QColor &color, const QSize &size, VisualStimulus *owner) {
        quint64 handle = 0;
        EXPECT_TRUE(display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample));
        EXPECT_TRUE(display->fillSurface(handle, ZTColor(color.rgba()), 0));
        const QRect rect(QPoint(0, 0), size);
        EXPECT_TRUE(display->stage(rect, handle, rect, 0, 1, false, 0, 0, 2, owner));
        return handle;
    };
    NotificationRecorder recorder;
    EXPECT_TRUE(display->dragImage(&stimulus, 0).isNull());
    const quint64 older = stageFilled(Qt::red, QSize(10, 10), &stimulus);
    const quint64 newer = stageFilled(Qt::blue, QSize(12, 8), &stimulus);
    const quint64 others = stageFilled(Qt::green, QSize(5, 5), &other);
    // The three sprites differ in size and colour, so the result shows which was chosen: the later
    // of the two owned by this stimulus, not the green one staged last for another owner.
    const QImage image = display->dragImage(&stimulus, 0);
    ASSERT_EQ(image.size(), QSize(12, 8));
    EXPECT_EQ(QColor(image.pixel(6, 4)), QColor(Qt::blue));
    // An unknown monitor gives a null image and, as the recorder's count at the end shows, no
    // report.
    EXPECT_TRUE(display->dragImage(&stimulus, 9).isNull());
    // A texture-only sprite is blitted into a frame buffer of its own first.
    quint64 shape = 0;
    ASSERT_TRUE(display->createShapeSurface(QSize(6, 4), 1, ZTColor(0xFFFFFF00u), ZTColor(0xFF000000u), shape,
                                            nullptr, 0));
    TestVisualStimulus textured(QStringLiteral("textured"));
    ASSERT_TRUE(display->stage(QRect(0, 0, 6, 4), shape, QRect(0, 0, 6, 4), 0, 1, false, 0, 0, 2, &textured));
    const QImage blitted = display->dragImage(&textured, 0);
    ASSERT_EQ(blitted.size(), QSize(6, 4));
    EXPECT_EQ(QColor(blitted.pixel(3, 2)), QColor(Qt::yellow));
    EXPECT_EQ(recorder.count(), 0);
    // The sprites go before their surfaces, so that no listed sprite outlives the handle it was
    // staged from.
    display->clearSprites();
    for (quint64 handle : {older, newer, others, shape})
        display->releaseSurface(handle);
}
