// Surfaces, the surface table, frame-buffer surfaces, staging, the frame update and flip on a
// shown run widget of the test host.
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "platform/GraphicsSync.h"
#include "graphics/Graphics.h"
#include "app/ZTRunWidget.h"
#include "graphics/ZTSurfaceTable.h"
#include "support/NotificationRecorder.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace zentrel;

namespace {

// Maps a point of the unit square (blitter vertex space, -1..1 before the transform) to
// viewport pixels through the transform and the projection.
QPointF toViewport(const QMatrix4x4 &m, const QPointF &unit, const QRectF &viewport)
{
    // Clip space runs from -1 to 1 with y upwards, viewport pixels run from 0 with y downwards: y
    // = 1 becomes 0 and y = -1 becomes the full height. The result is not divided by w, so this
    // holds for matrices that leave w at 1.
    const QVector4D p = m * QVector4D(float(unit.x()), float(unit.y()), 0, 1);
    return QPointF((p.x() + 1) / 2 * viewport.width(), (1 - p.y()) / 2 * viewport.height());
}

} // namespace

// Sends the four corners of the blitter's square through the transform and compares their bounding
// box with the expected one. A box does not tell which corner landed where, which is why a square
// turned by 90 degrees expects the same box as the unturned one.
TEST(SurfaceTransform, Cases)
{
    struct Case
    {
        const char *name;
        QRectF viewport;
        QRectF target;
        float rotation;
        QRectF expected; // bounding box on the viewport, pixels
    };
    // The viewport of the rotated case is twice as wide as high. Turning the square without regard
    // to that ratio would stretch it, so a box that stays 50 x 50 shows that the aspect correction
    // works.
    const Case cases[] = {
        {"whole viewport", QRectF(0, 0, 200, 100), QRectF(0, 0, 200, 100), 0.0f, QRectF(0, 0, 200, 100)},
        {"corner square", QRectF(0, 0, 200, 100), QRectF(10, 20, 50, 50), 0.0f, QRectF(10, 20, 50, 50)},
        {"rotated square keeps its shape", QRectF(0, 0, 200, 100), QRectF(10, 20, 50, 50), 90.0f,
         QRectF(10, 20, 50, 50)},
        {"tiny rotation is none", QRectF(0, 0, 640, 480), QRectF(5, 5, 30, 60), 1e-10f, QRectF(5, 5, 30, 60)},
    };
    for (const Case &c : cases) {
        double aspect = 0;
        const QMatrix4x4 projection = Graphics::aspectProjection(c.viewport, aspect);
        const QMatrix4x4 m = ZTSurfaceBase::targetTransform(c.viewport, projection, aspect, c.target, c.rotation, 1.0f);
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        for (const QPointF corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)}) {
            const QPointF p = toViewport(m, corner, c.viewport);
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        const QRectF box(left, top, right - left, bottom - top);
        EXPECT_NEAR(box.left(), c.expected.left(), 1e-3) << c.name;
        EXPECT_NEAR(box.top(), c.expected.top(), 1e-3) << c.name;
        EXPECT_NEAR(box.width(), c.expected.width(), 1e-3) << c.name;
        EXPECT_NEAR(box.height(), c.expected.height(), 1e-3) << c.name;
    }
    // A rotation of 1e-9 or less is skipped exactly.
    double aspect = 0;
    const QRectF viewport(0, 0, 200, 100);
    // The call also writes aspect, which the transforms below take as input, so it has to come
    // first.
    const QMatrix4x4 projection = Graphics::aspectProjection(viewport, aspect);
    // Matrix equality compares the elements exactly. It can tell a skipped rotation from a very
    // small one, which the 1e-3 tolerance of the table cannot.
    EXPECT_EQ(ZTSurfaceBase::targetTransform(viewport, projection, aspect, QRectF(1, 2, 3, 4), 1e-9f, 1.0f),
              ZTSurfaceBase::targetTransform(viewport, projection, aspect, QRectF(1, 2, 3, 4), 0.0f, 1.0f));
    QMatrix4x4 plain;
    // With the whole viewport as target and no rotation, no shift remains: the transform comes
    // down to a vertical scale by the negated aspect in front of the projection.
    plain.scale(1.0f, float(-aspect));
    EXPECT_EQ(ZTSurfaceBase::targetTransform(viewport, projection, aspect, viewport, 0.0f, 1.0f), projection * plain);
}

TEST(SurfaceTable, HandlesAreNeverReused)
{
    HandleTable<ZTSurfaceBase> table;
    // This kind of surface is built from plain numbers and needs no OpenGL context, so the table
    // can be tested on its own.
    const quint64 first = table.add(std::make_shared<ZTSurfaceStaticTexture>(0, 0, 4, 4, 1.0));
    ASSERT_NE(first, 0u);
    // take() removes the entry and hands it back; ignoring the returned reference destroys the
    // surface here.
    EXPECT_TRUE(table.take(first));
    const quint64 second = table.add(std::make_shared<ZTSurfaceStaticTexture>(0, 0, 4, 4, 1.0));
    EXPECT_NE(second, first);
    EXPECT_FALSE(table.find(first)) << "a stale handle finds nothing";
    EXPECT_FALSE(table.take(first));
    EXPECT_EQ(table.size(), 1);
    // A null surface is not stored and answers 0, which callers can therefore treat as no surface.
    EXPECT_EQ(table.add(nullptr), 0u);
}

// Run it under ThreadSanitizer (build-tsan): lookups race with creation and release.
TEST(SurfaceTable, LookupsFromASecondThread)
{
    HandleTable<ZTSurfaceBase> table;
    // Starts at 0, a handle that finds nothing, so the reader may run before the first surface is
    // added.
    std::atomic<quint64> latest{0};
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread reader([&] {
        while (!done.load()) {
            // find() returns an owning reference. The surface stays alive while its width is read,
            // even if the other thread takes the handle out at that moment.
            if (const auto surface = table.find(latest.load()))
                found += surface->width() == 4;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const quint64 handle = table.add(std::make_shared<ZTSurfaceStaticTexture>(0, 0, 4, 4, 1.0));
        latest.store(handle);
        // Odd rounds remove their surface again, so of 2000 added surfaces the 1000 from even
        // rounds remain for the size check.
        if (i % 2)
            table.take(handle);
    }
    // The flag ends the reader's loop. The join has to come before the table and the atomics go
    // out of scope, because the thread uses them by reference.
    done.store(true);
    reader.join();
    EXPECT_EQ(table.size(), 1000);
    // How many lookups hit depends on the timing of the threads, so no particular number is
    // expected.
    EXPECT_GE(found.load(), 0);
}

namespace {

// A stimulus without content whose answers a test sets through public fields. The display calls
// stage() on it during an update; the counter shows how often, and stageResult decides whether the
// update may go on.
class TestStimulus : public VisualStimulus
{
public:
    explicit TestStimulus(QString name) : VisualStimulus(IT_TEXT, QString()), _name(std::move(name)) {}
    void applyDefaults() override {}
    QString qualifiedName() const override { return _name; }
    bool isAnimating() const override { return animating; }
    bool stage() override
    {
        ++stages;
        return stageResult;
    }
    bool isRestagePending() const override { return restage; }
    void setRestagePending(bool on) override { restage = on; }

    QString _name;
    bool animating = false;
    bool restage = false;
    bool stageResult = true;
    int stages = 0;
};

// Flattens the recorded notifications into their texts, in recorded order, so that tests can check
// single lines by position.
QStringList texts(const NotificationRecorder &recorder)
{
    QStringList list;
    for (const NotificationRef &n : recorder.all())
        list << n->text();
    return list;
}

// Gives each test a fresh, shown run widget as the drawing target of monitor 0. The display itself
// is shared by the whole process, so TearDown has to reset what a test left in it.
class SurfaceStagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // instance() answers the base type, while the tests need monitor records and lists of the
        // concrete display.
        display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        widget = new ZTRunWidget;
        widget->resize(320, 200);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
        record = display->monitorRecord(0);
        // The record must point at the exposed widget before prepareOpenGL, which is handed only
        // the record and the monitor's index.
        record->_openGLTarget = widget;
        ASSERT_TRUE(display->prepareOpenGL(record, 0));
    }
    void TearDown() override
    {
        // The reset comes while the widget still exists, because the monitor record points at it.
        // The null checks cover a SetUp that stopped early.
        if (display)
            display->reset();
        // OpenGL objects can only be freed with their context current, so the widget's context is
        // made current before the widget is deleted.
        if (widget)
            widget->makeCurrent();
        delete widget;
        // A context still current at this point would carry over into the next test.
        if (QOpenGLContext *context = QOpenGLContext::currentContext())
            context->doneCurrent();
    }

    // Uses EXPECT, so a failed creation is recorded but the calling test goes on with the handle
    // it gets. Callers own the surface until they release it or the fixture resets the display.
    quint64 createSurface(QSize size, int option = GraphicsBase::NoMultisample, int monitor = 0)
    {
        quint64 handle = 0;
        EXPECT_TRUE(display->createFramebufferSurface(size, handle, nullptr, monitor, option));
        return handle;
    }

    Graphics *display = nullptr;
    ZTRunWidget *widget = nullptr;
    Graphics::MonitorInfo *record = nullptr;
};

} // namespace

TEST_F(SurfaceStagingTest, ReleasedHandleStagesNothing)
{
    const quint64 old = createSurface(QSize(10, 10));
    // This reference keeps the surface object alive after its release. The refusals below must
    // therefore come from the handle no longer being listed, not from the object being gone.
    ZTSurfaceRef kept = display->surface(old);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(display->releaseSurface(old));
    const quint64 fresh = createSurface(QSize(10, 10));
    EXPECT_NE(fresh, old);
    const int before = display->surfaceCount();
    NotificationRecorder recorder;
    TestStimulus stimulus(QStringLiteral("text.a"));
    // Kind 0 stages a still, 1 an animation and 2 a sprite. Each must look the handle up and
    // report the failure exactly once.
    for (int kind : {0, 1, 2}) {
        recorder.clear();
        EXPECT_FALSE(display->stage(QRect(0, 0, 10, 10), old, QRect(0, 0, 10, 10), 0, 1, false, 0, 0, kind, &stimulus));
        ASSERT_EQ(recorder.count(), 1) << kind;
        EXPECT_TRUE(texts(recorder).first().contains(QStringLiteral("Attempt to stage non-surface!")));
    }
    // Releasing a handle a second time still answers true; it must not touch the newer surface,
    // which has a handle of its own.
    EXPECT_TRUE(display->releaseSurface(old));
    EXPECT_EQ(display->surfaceCount(), before) << "a stale release changes nothing";
    EXPECT_TRUE(display->surface(fresh));
    // Dropping the last reference frees the surface's OpenGL objects, so the context has to be
    // current first.
    widget->makeCurrent();
    kept.reset();
}

TEST_F(SurfaceStagingTest, MultisampleSharing)
{
    // Shared buffers are matched by size: a and b have the same size and get one buffer, c is 10
    // wider and gets another. With plain Multisample, d and e each get their own in spite of equal
    // sizes.
    const quint64 a = createSurface(QSize(40, 30), GraphicsBase::SharedMultisample);
    const quint64 b = createSurface(QSize(40, 30), GraphicsBase::SharedMultisample);
    const quint64 c = createSurface(QSize(50, 30), GraphicsBase::SharedMultisample);
    const quint64 d = createSurface(QSize(40, 30), GraphicsBase::Multisample);
    const quint64 e = createSurface(QSize(40, 30), GraphicsBase::Multisample);
    // The raw pointer serves only to compare identity and keeps nothing alive. The cast result is
    // used unchecked, so pass handles of multisample surfaces only.
    auto ms = [&](quint64 h) {
        return std::dynamic_pointer_cast<ZTSurfaceMultisampleFrameBuffer>(display->surface(h))->multisampleBuffer().get();
    };
    EXPECT_EQ(ms(a), ms(b));
    EXPECT_NE(ms(a), ms(c));
    EXPECT_NE(ms(d), ms(e));
    EXPECT_NE(ms(d), ms(a));
    EXPECT_TRUE(record->_sharedMultisampleFBOs.contains(QSize(40, 30)));
    // Only a and b own the shared buffer; the monitor's table holds a weak reference, which
    // expires once both are released.
    display->releaseSurface(a);
    display->releaseSurface(b);
    EXPECT_TRUE(record->_sharedMultisampleFBOs.value(QSize(40, 30)).expired()) << "the table holds no buffer alive";
    // The expired entry for this size is still in the way, and a new surface must get a new buffer
    // instead of an empty reference.
    const quint64 f = createSurface(QSize(40, 30), GraphicsBase::SharedMultisample);
    EXPECT_NE(ms(f), nullptr);
}

TEST_F(SurfaceStagingTest, LazyResolveOncePerDrawing)
{
    const quint64 h = createSurface(QSize(16, 16), GraphicsBase::SharedMultisample);
    auto surface = std::dynamic_pointer_cast<ZTSurfaceMultisampleFrameBuffer>(display->surface(h));
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->isDirty()) << "created dirty";
    // Asking for the buffer to draw into must not resolve it, since drawing is about to make any
    // resolved copy stale.
    ASSERT_NE(surface->framebufferObject(), nullptr);
    EXPECT_EQ(surface->resolveCount(), 0) << "framebufferObject does not resolve";
    surface->textureId();
    surface->textureId();
    EXPECT_EQ(surface->resolveCount(), 1);
    // Marking stands for new drawing. textureData() has to resolve just as textureId() does, which
    // brings the count from 1 to 2.
    surface->markDirty();
    surface->textureData();
    EXPECT_EQ(surface->resolveCount(), 2);
}

TEST_F(SurfaceStagingTest, PixelSizeFollowsTheScreenScale)
{
    const quint64 h = createSurface(QSize(100, 50));
    const ZTSurfaceRef surface = display->surface(h);
    // Surfaces are requested in logical units and stored in pixels. At a scale of 1.25 a size of
    // 100 x 50 becomes 125 x 62.5, and the height is rounded to 63.
    const double scale = record->screenScale;
    EXPECT_EQ(surface->width(), qRound(100 * scale));
    EXPECT_EQ(surface->height(), qRound(50 * scale));
    EXPECT_EQ(surface->devicePixelRatio(), scale);
    if (qgetenv("QT_SCALE_FACTOR") == "1.25") {
        EXPECT_EQ(surface->width(), 125);
        EXPECT_EQ(surface->height(), 63) << "62.5 rounds up";
    }
}

TEST_F(SurfaceStagingTest, MissingMonitorIsCode87)
{
    const quint64 h = createSurface(QSize(8, 8));
    TestStimulus stimulus(QStringLiteral("picture.p"));
    // Indexes count from 0 but the text counts from 1, so index 5 is reported as monitor 6.
    // Creating and staging each report once, hence two notifications in each round.
    for (int monitor : {5, 1}) {
        NotificationRecorder recorder;
        quint64 handle = 0;
        EXPECT_FALSE(display->createFramebufferSurface(QSize(8, 8), handle, nullptr, monitor, 0));
        EXPECT_FALSE(display->stage(QRect(0, 0, 7, 7), h, QRect(0, 0, 7, 7), 0, 1, false, 0, monitor, 0, &stimulus));
        ASSERT_EQ(recorder.count(), 2) << monitor;
        for (const NotificationRef &n : recorder.all()) {
            EXPECT_EQ(n->code(), 87);
            EXPECT_EQ(n->text(), QStringLiteral("Attempt to use non-existent monitor %1.").arg(monitor + 1));
        }
    }
    // A known monitor that is not in use.
    record->_inUse = false;
    // Being known is not enough: a monitor out of use is refused as well, and the refused call
    // must not mark the back buffer as changed.
    NotificationRecorder recorder;
    EXPECT_FALSE(display->stage(QRect(0, 0, 7, 7), h, QRect(0, 0, 7, 7), 0, 1, false, 0, 0, 0, &stimulus));
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_FALSE(record->_backBufferChanged);
    // Puts the record back as SetUp left it before TearDown resets the display.
    record->_inUse = true;
}

TEST_F(SurfaceStagingTest, AnimationAndSpriteListsAreKeyedBySurface)
{
    const quint64 s1 = createSurface(QSize(20, 20));
    const quint64 s2 = createSurface(QSize(20, 20));
    TestStimulus a(QStringLiteral("shape.a"));
    TestStimulus b(QStringLiteral("shape.b"));
    const QRect src(0, 0, 19, 19);
    ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), s1, src, 0, 1, false, 0, 0, 1, &a));
    ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), s2, src, 0, 1, false, 0, 0, 1, &a));
    // Staging s1 again changes its existing entry instead of adding a third. The entry takes the
    // new rectangle and moves to the end, but keeps stimulus a although b staged it this time.
    ASSERT_TRUE(display->stage(QRect(QPoint(30, 40), QPoint(49, 59)), s1, src, 0, 1, false, 0, 0, 1, &b));
    ASSERT_EQ(record->_animationList.size(), 2);
    EXPECT_EQ(record->_animationList.last().surface(), display->surface(s1)) << "moved to the end";
    // Both corner points belong to the rectangle, so 30 to 49 and 40 to 59 make it 20 x 20.
    EXPECT_EQ(record->_animationList.last().targetRect(), QRectF(30, 40, 20, 20));
    EXPECT_EQ(record->_animationList.last().stimulus(), &a) << "animations keep the first stimulus";

    ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), s1, src, 0, 1, false, 0, 0, 2, &a));
    // The same surface again gives one sprite entry, but unlike an animation it changes hands to
    // b.
    ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), s1, src, 0, 1, false, 0, 0, 2, &b));
    ASSERT_EQ(record->_spriteList.size(), 1);
    EXPECT_EQ(record->_spriteList.first().stimulus(), &b) << "sprites take the latest stimulus";

    // Empty rectangles: an animation adds nothing, a drag source is recorded.
    const QRect empty(0, 0, -1, 10);
    // Both calls with the empty source succeed; the lists differ only in whether an entry appears.
    EXPECT_TRUE(display->stage(QRect(0, 0, 9, 9), s2, empty, 0, 1, false, 0, 0, 1, &b));
    EXPECT_EQ(record->_animationList.size(), 2);
    EXPECT_TRUE(display->stage(QRect(0, 0, 9, 9), s2, empty, 0, 1, false, 0, 0, 2, &a));
    EXPECT_EQ(record->_spriteList.size(), 2);

    // findSprite answers the entry nearer the end; an unknown monitor an empty sprite.
    EXPECT_EQ(display->findSprite(&a, 0).surface(), display->surface(s2));
    const ZTSprite none = display->findSprite(&a, 7);
    EXPECT_EQ(none.stimulus(), nullptr);
    EXPECT_FALSE(none.surface());
    EXPECT_EQ(none.scale(), 1.0f);

    // Removing a stimulus removes every sprite of it.
    display->addSprite(&a);
    // Adding twice and removing once shows that a single removal clears all of a's entries, the
    // one staged on s2 included. Only b's sprite on s1 is left.
    display->addSprite(&a);
    EXPECT_TRUE(display->isSprite(&a));
    EXPECT_TRUE(display->removeSprite(&a));
    EXPECT_FALSE(display->isSprite(&a));
    ASSERT_EQ(record->_spriteList.size(), 1);
    EXPECT_EQ(record->_spriteList.first().stimulus(), &b);
}

TEST_F(SurfaceStagingTest, FailureTextsOfStaging)
{
    // Handles count from 1 in each process: fill the table up to 4096 with surfaces that need no GL.
    quint64 next = display->addSurface(std::make_shared<ZTSurfaceStaticTexture>(0, 0, 1, 1, 1.0));
    // The expected text below names surface 1000, which is 4096 in hexadecimal, so the test
    // surface must get exactly that handle. Handles cannot be wound back, so a process already
    // past it has to skip.
    if (next >= 4096)
        GTEST_SKIP() << "handles of this process are already past 4096 (run the case alone)";
    // Kept for the last check, where it serves as a target that cannot be drawn into.
    const quint64 staticTexture = next;
    // Stops once handle 4095 has been given out, so that the next surface created gets 4096.
    while (next < 4095)
        next = display->addSurface(std::make_shared<ZTSurfaceStaticTexture>(0, 0, 1, 1, 1.0));
    const quint64 h = createSurface(QSize(8, 8));
    ASSERT_EQ(h, 4096u);
    TestStimulus stimulus(QStringLiteral("text.t"));
    NotificationRecorder recorder;
    // Monitor 5 does not exist, which gives two reports in order: first the cause, then a summary
    // with the stimulus, the surface and both rectangles.
    EXPECT_FALSE(display->stage(QRect(1, 2, 10, 12), h, QRect(0, 0, 7, 7), 0, 1, false, 0, 5, 1, &stimulus));
    const QStringList lines = texts(recorder);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("Trying to stage animation for non-existant monitor!")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(
        "Failed to stage animation of text.t surface 1000 from (x:0, y:0, w:7, h:7) to (x:1, y:2, w:10, h:12)")))
        << lines.at(1).toStdString();
    // A still stimulus into a surface that cannot be drawn into.
    recorder.clear();
    // The static texture is passed as the target surface, so this stages into a surface instead of
    // onto the monitor.
    EXPECT_FALSE(display->stage(QRect(0, 0, 7, 7), h, QRect(0, 0, 7, 7), 0, 1, false, staticTexture, 0, 0, &stimulus));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(texts(recorder).first().contains(QStringLiteral("Attempt to stage to non-writeable surface.")));
}

TEST_F(SurfaceStagingTest, UpdateAndFlip)
{
    const quint64 h = createSurface(QSize(20, 20));
    TestStimulus animated(QStringLiteral("shape.anim"));
    animated.animating = true;
    display->addActiveAnimation(&animated);
    display->addActiveAnimation(&animated);
    EXPECT_TRUE(display->hasRunningAnimation());

    // A monitor with clear marks and empty lists is skipped.
    record->_backBufferChanged = false;
    // With both marks clear and nothing listed, flip() still answers true but must not repaint,
    // which the unchanged paint count shows.
    record->_listsChanged = false;
    int paints = widget->paintCount();
    EXPECT_TRUE(display->flip(0));
    EXPECT_EQ(widget->paintCount(), paints);

    // Without presenting, the update marks a redraw; flip(0) presents and clears it.
    EXPECT_TRUE(display->update(false));
    EXPECT_EQ(animated.stages, 1) << "listed once";
    EXPECT_TRUE(display->hasPendingRedraw());
    ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), h, QRect(0, 0, 19, 19), 0, 1, false, 0, 0, 1, &animated));
    // The count is taken again just before the flip, so that only the paints the flip causes are
    // compared.
    paints = widget->paintCount();
    EXPECT_TRUE(display->flip(0));
    EXPECT_GT(widget->paintCount(), paints);
    EXPECT_FALSE(display->hasPendingRedraw());
    // Presenting hands the widget the monitor's animation list and its back buffer; the widget
    // does not collect them itself.
    EXPECT_EQ(widget->animationList().size(), 1);
    EXPECT_EQ(widget->backbuffer(), record->_backbuffer);

    // A failing animation stops the update with a report.
    animated.stageResult = false;
    NotificationRecorder recorder;
    GraphicsSync::instance()->isFrameDue();
    static_cast<GraphicsSync *>(GraphicsSync::instance())->sceneUpdated();
    EXPECT_FALSE(display->update(true));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(texts(recorder).first().contains(QStringLiteral("activeAnimations[i]->stage() failed")));
    // Clearing the running animations also has to empty the list of staged ones, which still holds
    // the entry from above.
    display->clearActiveAnimations();
    EXPECT_TRUE(record->_animationList.isEmpty());
}

TEST_F(SurfaceStagingTest, TakingASpriteOffPresentsTheMonitor)
{
    // Once a list empties the monitor has nothing listed and clear marks: without a mark the
    // flip would skip it and the removed sprite would stay on the screen.
    struct Case
    {
        const char *name;
        // Passed to stage() as its kind: 1 puts the surface on the animation list, 2 on the sprite
        // list.
        int motionKind;
        // Receives the display, the surface handle and the stimulus; entries that need only some
        // of them leave the others unnamed.
        std::function<void(Graphics *, quint64, VisualStimulus *)> takeOff;
    };
    const std::vector<Case> cases = {
        {"clearActiveAnimations", 1, [](Graphics *d, quint64, VisualStimulus *) { d->clearActiveAnimations(); }},
        {"removeActiveAnimation", 1, [](Graphics *d, quint64, VisualStimulus *s) { d->removeActiveAnimation(s); }},
        {"clearSprites", 2, [](Graphics *d, quint64, VisualStimulus *) { d->clearSprites(); }},
        {"removeSprite", 2, [](Graphics *d, quint64, VisualStimulus *s) { d->removeSprite(s); }},
        {"unstageSurface", 1,
         [](Graphics *d, quint64 h, VisualStimulus *s) { d->unstageSurface(h, GraphicsBase::AnimationList, s); }},
    };
    const quint64 h = createSurface(QSize(20, 20));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stimulus lives for one case only, so the call under test has to drop it from the
        // lists before the loop body ends.
        TestStimulus stimulus(QStringLiteral("shape.moving"));
        ASSERT_TRUE(display->stage(QRect(0, 0, 19, 19), h, QRect(0, 0, 19, 19), 0, 1, false, 0, 0, c.motionKind,
                                   &stimulus));
        // Presenting first clears the marks set by staging. A redraw pending after takeOff can
        // then only come from takeOff itself.
        ASSERT_TRUE(display->flip(0));
        // Adding both sizes lets one check serve either kind: exactly one entry, on whichever list
        // the case uses.
        ASSERT_EQ(widget->animationList().size() + widget->spriteList().size(), 1);
        c.takeOff(display, h, &stimulus);
        EXPECT_TRUE(display->hasPendingRedraw());
        EXPECT_TRUE(display->flip(0));
        // The run widget was handed the emptied lists.
        EXPECT_TRUE(widget->animationList().isEmpty());
        EXPECT_TRUE(widget->spriteList().isEmpty());
        // Nothing further changed: the next flip skips the monitor again.
        EXPECT_FALSE(display->hasPendingRedraw());
    }
}
