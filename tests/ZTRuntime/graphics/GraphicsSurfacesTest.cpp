// Display surfaces made from cached pictures and shapes, and the fills and clears of surfaces and
// back buffers, checked by reading the pixels back.
#include "values/ZTColor.h"
#include "graphics/ZTFontBase.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsImages.h"
#include "support/DisplayFixture.h"
#include "support/QuadrantsPicture.h"
#include "support/NotificationRecorder.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrel;

namespace {

class SurfacesTest : public DisplayFixture
{
protected:
    // The surface drawn at the back buffer's origin, read back at its own size.
    QImage shown(quint64 handle, const QSize &size)
    {
        const QRect rect(QPoint(0, 0), size);
        // Handle 0 stands for the back buffer. It is cleared to transparent first, so that pixels
        // the surface leaves clear don't show what an earlier call had drawn.
        EXPECT_TRUE(display->fillSurface(0, ZTColor(0u), 0));
        EXPECT_TRUE(display->stage(rect, handle, rect, 0, 1, false, 0, 0, 0, nullptr));
        return backBufferImage().copy(rect);
    }
    QImage surfaceImage(quint64 handle)
    {
        record->makeCurrent();
        const ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(handle);
        EXPECT_TRUE(surface);
        if (!surface)
            return QImage();
        // A multisample surface keeps its samples apart from the image that can be read, so they
        // have to be resolved before toImage.
        surface->resolve();
        return surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // Looks for the text in any recorded notification, however many there are. A test that checks
    // two failures has to clear the recorder in between, or an older entry could answer for the
    // newer one.
    static bool reported(const NotificationRecorder &recorder, const QString &text)
    {
        for (const zentrel::NotificationRef &note : recorder.all()) {
            if (note->text().contains(text))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(SurfacesTest, BitmapSurfaceFromTheCachedImage)
{
    QTemporaryDir dir;
    const QRgb *colours = kQuadrantColours;
    const QString path = saveQuadrantsPicture(dir);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(display->bufferImage(path, MediaRequest(), true));

    NotificationRecorder recorder;
    quint64 handle = 0;
    ASSERT_TRUE(display->createBitmapSurface(path, QSize(128, 64), false, ZTColor(), handle, nullptr, 0));
    // 0 means the back buffer in the fill calls and no surface yet in the ensure calls, so a real
    // surface needs another value.
    ASSERT_NE(handle, 0u);
    const ZTSurfaceRef surface = display->surface(handle);
    ASSERT_TRUE(surface);
    EXPECT_FALSE(surface->isFrameBuffer()) << "a static texture";
    EXPECT_EQ(QSize(surface->width(), surface->height()), QSize(128, 64));
    const QImage image = shown(handle, QSize(128, 64));
    const QPoint centres[4] = {QPoint(32, 16), QPoint(96, 16), QPoint(32, 48), QPoint(96, 48)};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(image.pixel(centres[q]), colours[q]) << q;
    EXPECT_EQ(recorder.count(), 0);

    // The ensure form keeps a set handle.
    quint64 kept = handle;
    // The 8 x 8 asked for here is not used: a handle that is already set is returned as it is,
    // even when the size differs from that of its surface.
    EXPECT_TRUE(display->ensureBitmapSurface(path, QSize(8, 8), false, ZTColor(), kept, nullptr, 0));
    EXPECT_EQ(kept, handle);
    EXPECT_TRUE(display->releaseSurface(handle));

    // Failures leave the handle as it was.
    quint64 untouched = 77;
    EXPECT_FALSE(display->createBitmapSurface(dir.filePath(QStringLiteral("never.png")), QSize(8, 8), false,
                                              ZTColor(), untouched, nullptr, 0));
    EXPECT_TRUE(reported(recorder, QStringLiteral("_images.contains(strFileName) failed")));
    recorder.clear();
    // Monitor indexes count from 0 while the message counts from 1, so index 5 is reported as
    // monitor 6.
    EXPECT_FALSE(display->createBitmapSurface(path, QSize(8, 8), false, ZTColor(), untouched, nullptr, 5));
    EXPECT_TRUE(reported(recorder, QStringLiteral("Attempt to use non-existent monitor 6.")));
    EXPECT_EQ(untouched, 77u);
}

TEST_F(SurfacesTest, ShapeSurfaces)
{
    NotificationRecorder recorder;
    const ZTColor blue(0xFF0000FFu);
    const ZTColor red(0xFFFF0000u);
    quint64 rectangle = 0;
    ASSERT_TRUE(display->createShapeSurface(QSize(40, 20), 1, blue, red, rectangle, nullptr, 0));
    const QImage filled = shown(rectangle, QSize(40, 20));
    EXPECT_EQ(filled.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(filled.pixel(39, 19), qRgb(0, 0, 255)) << "only the fill colour";

    quint64 circle = 0;
    // The circle is given an opaque red background, yet its corners must read back as transparent:
    // the background is not painted around the shape.
    ASSERT_TRUE(display->createShapeSurface(QSize(60, 60), 0, blue, red, circle, nullptr, 0));
    const QImage round = shown(circle, QSize(60, 60));
    EXPECT_EQ(round.pixel(30, 30), qRgb(0, 0, 255));
    EXPECT_EQ(round.pixel(1, 1), qRgba(0, 0, 0, 0)) << "corners stay clear over a clear back buffer";

    quint64 kept = circle;
    EXPECT_TRUE(display->ensureShapeSurface(QSize(5, 5), 2, blue, red, kept, nullptr, 0));
    EXPECT_EQ(kept, circle);
    EXPECT_EQ(recorder.count(), 0);

    quint64 untouched = 0;
    // The handle starts at 0 this time, so the check also shows that a failed call does not hand
    // out a surface.
    EXPECT_FALSE(display->createShapeSurface(QSize(5, 5), 1, blue, red, untouched, nullptr, 3));
    EXPECT_TRUE(reported(recorder, QStringLiteral("Attempt to use non-existent monitor 4.")));
    EXPECT_EQ(untouched, 0u);
    display->releaseSurface(rectangle);
    display->releaseSurface(circle);
}

TEST_F(SurfacesTest, FillSurfaceAndItsRectangles)
{
    // Plain and 4-sample surfaces: the multisample one must resolve what was drawn into it.
    for (int multisample : {int(GraphicsBase::NoMultisample), int(GraphicsBase::Multisample)}) {
        SCOPED_TRACE(multisample);
        quint64 handle = 0;
        ASSERT_TRUE(display->createFramebufferSurface(QSize(50, 30), handle, nullptr, 0, multisample));
        ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFF00FF00u), 0));
        // The rectangle covers columns 10 to 29 and rows 5 to 14. Thus (29, 14) is its last pixel
        // and (30, 15) the first one diagonally outside.
        ASSERT_TRUE(display->fillSurfaceRect(handle, QRect(10, 5, 20, 10), ZTColor(0xFFFF0000u), 0, false));
        const QImage image = surfaceImage(handle);
        ASSERT_EQ(image.size(), QSize(50, 30));
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(15, 10), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(29, 14), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(30, 15), qRgb(0, 255, 0));

        // Blending: a transparent fill clears without blending and changes nothing with it.
        ASSERT_TRUE(display->fillSurfaceRect(handle, QRect(0, 0, 5, 5), ZTColor(0u), 0, true));
        EXPECT_EQ(surfaceImage(handle).pixel(2, 2), qRgb(0, 255, 0));
        ASSERT_TRUE(display->fillSurfaceRect(handle, QRect(0, 0, 5, 5), ZTColor(0u), 0, false));
        EXPECT_EQ(qAlpha(surfaceImage(handle).pixel(2, 2)), 0);
        display->releaseSurface(handle);
    }
}

TEST_F(SurfacesTest, BackBufferFillsAndClears)
{
    // The mark is reset before each call, so that the fill and the clear each have to set it
    // themselves.
    record->_backBufferChanged = false;
    ASSERT_TRUE(display->fillSurface(0, ZTColor(0xFF102030u), 0));
    EXPECT_TRUE(record->_backBufferChanged);
    EXPECT_EQ(backBufferImage().pixel(5, 5), qRgb(0x10, 0x20, 0x30));

    record->_backBufferChanged = false;
    ASSERT_TRUE(display->clearScreen(ZTColor(0xFF405060u), 0));
    EXPECT_TRUE(record->_backBufferChanged);
    const QImage image = backBufferImage();
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x40, 0x50, 0x60));
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(0x40, 0x50, 0x60));

    EXPECT_FALSE(display->clearScreen(ZTColor(0xFF000000u), 9)) << "no such monitor";
    EXPECT_FALSE(display->fillSurface(0, ZTColor(0xFF000000u), 9));
}

TEST_F(SurfacesTest, FillRefusesWhatIsNoFrameBuffer)
{
    NotificationRecorder recorder;
    quint64 shape = 0;
    ASSERT_TRUE(display->createShapeSurface(QSize(8, 8), 1, ZTColor(0xFFFFFFFFu), ZTColor(0xFF000000u), shape,
                                            nullptr, 0));
    // Four ways to name something that can't be filled: a shape's texture as a whole and by
    // rectangle, a handle that was never given out, and 0 with a rectangle. The last differs from
    // fillSurface, which accepts 0 as the back buffer.
    const struct { quint64 handle; bool rect; } rows[] = {{shape, false}, {shape, true}, {0x7777, false}, {0, true}};
    for (const auto &row : rows) {
        recorder.clear();
        const bool answer = row.rect
                                ? display->fillSurfaceRect(row.handle, QRect(0, 0, 4, 4), ZTColor(0xFF000000u), 0, true)
                                : display->fillSurface(row.handle, ZTColor(0xFF000000u), 0);
        EXPECT_FALSE(answer) << row.handle;
        ASSERT_EQ(recorder.count(), 1) << row.handle;
        EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("Attempt to fill non-framebuffer!")));
    }
    display->releaseSurface(shape);
}

TEST_F(SurfacesTest, TextStagedIntoASurfaceHandle)
{
    quint64 handle = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(120, 40), handle, nullptr, 0, GraphicsBase::NoMultisample));
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Arial"));
    ASSERT_TRUE(display->stageText(QStringLiteral("HH"), ZTColor(0xFF000000u), ZTColor(0xFFFFFF00u), false, 1, font,
                                   QRect(0, 0, 120, 40), nullptr, false, handle, 0));
    const QImage image = surfaceImage(handle);
    // The text box covers the whole surface, so even the last corner, away from the letters, has
    // to carry the background colour.
    EXPECT_EQ(image.pixel(119, 39), qRgb(255, 255, 0)) << "background filled";
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qRed(image.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(ink, 20) << "the letters are drawn into the surface";
    display->releaseSurface(handle);
}

namespace {

// Rows and columns holding dark ink, in image coordinates.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A transparent black pixel has grey 0 and would pass for ink, so alpha is tested as
            // well. The pure green used around the text box has a grey value of 127 and stays out.
            if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 100)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

} // namespace

TEST_F(SurfacesTest, ANewSurfaceHoldsNothingOfAReleasedOne)
{
    // The second surface has the size of the one just released, the third another size, and the
    // fourth the first size again, so reuse is tried both at once and after a different surface.
    const QSize sizes[] = {QSize(60, 20), QSize(60, 20), QSize(30, 20), QSize(60, 20)};
    for (const QSize &size : sizes) {
        quint64 handle = 0;
        ASSERT_TRUE(display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample));
        const QImage image = surfaceImage(handle);
        ASSERT_EQ(image.size(), size);
        for (const QPoint &p : {QPoint(0, 0), QPoint(size.width() / 2, 10), QPoint(size.width() - 1, 19)})
            EXPECT_EQ(image.pixel(p), qRgba(0, 0, 0, 0)) << "transparent black at " << p.x() << "," << p.y();
        // Red is left behind on purpose: if the next surface took over these pixels, the check for
        // transparent black would fail.
        ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFFFF0000u), 0));
        display->releaseSurface(handle);
    }
}

// An opaque background takes the upload path, an almost opaque one the GL painter: the letters
// must land in the same place, the right way up, and the rest of the surface stay as it was.
TEST_F(SurfacesTest, OpaqueTextLandsWhereThePainterPutsIt)
{
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Arial"));
    const QRect box(20, 10, 160, 40);
    struct Case
    {
        quint32 background;
        QImage image;
    } cases[] = {{0xFFFFFFFFu, {}}, {0xFEFFFFFFu, {}}};
    // The two backgrounds differ by one step of alpha, 0xFF against 0xFE, which picks the path but
    // hardly changes the picture. Both surfaces start out green, so a pixel outside the box that
    // was written to would show.
    for (Case &c : cases) {
        quint64 handle = 0;
        ASSERT_TRUE(display->createFramebufferSurface(QSize(200, 60), handle, nullptr, 0, GraphicsBase::NoMultisample));
        ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFF00FF00u), 0));
        ASSERT_TRUE(display->stageText(QStringLiteral("Tg"), ZTColor(0xFF000000u), ZTColor(c.background), false, 1,
                                       font, box, nullptr, false, handle, 0));
        c.image = surfaceImage(handle);
        display->releaseSurface(handle);
    }
    const QImage &uploaded = cases[0].image;
    const QImage &painted = cases[1].image;
    // right() and bottom() are the last column and row inside: 179 and 49 for this box. Column 180
    // and row 9 are therefore the nearest pixels that have to stay green.
    EXPECT_EQ(uploaded.pixel(box.right(), box.bottom()), qRgb(255, 255, 255)) << "background inside the box";
    EXPECT_EQ(uploaded.pixel(box.right() + 1, box.bottom()), qRgb(0, 255, 0)) << "untouched outside it";
    EXPECT_EQ(uploaded.pixel(box.left(), box.top() - 1), qRgb(0, 255, 0));
    const QRect a = inkBounds(uploaded);
    const QRect b = inkBounds(painted);
    // Two empty bounds would agree with each other and pass the comparisons below, so ink has to
    // be found in both first.
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_TRUE(box.contains(a));
    // One pixel of play allows for edge pixels that the two paths smooth differently. Text drawn
    // upside down would fail on the top and bottom edges, as the descender lies on one side only.
    EXPECT_LE(std::abs(a.top() - b.top()), 1);
    EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1) << "the descender of g is at the bottom in both";
    EXPECT_LE(std::abs(a.left() - b.left()), 1);
    EXPECT_LE(std::abs(a.right() - b.right()), 1);
}

// A surface handed out again takes what a new one takes: being the target of a staging, and
// drawing that shows where it was put.
TEST_F(SurfacesTest, AReusedSurfaceIsAStagingTarget)
{
    const QSize size(64, 32);
    quint64 first = 0;
    ASSERT_TRUE(display->createFramebufferSurface(size, first, nullptr, 0, GraphicsBase::NoMultisample));
    ASSERT_TRUE(display->fillSurface(first, ZTColor(0xFFFF0000u), 0));
    // Released before the next surface of this size is asked for, so that there is one to hand out
    // again.
    display->releaseSurface(first);

    quint64 patch = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(16, 16), patch, nullptr, 0, GraphicsBase::NoMultisample));
    ASSERT_TRUE(display->fillSurface(patch, ZTColor(0xFF00FF00u), 0));
    quint64 again = 0;
    ASSERT_TRUE(display->createFramebufferSurface(size, again, nullptr, 0, GraphicsBase::NoMultisample));
    NotificationRecorder recorder;
    // The target is named by its handle, again, in place of the back buffer. The patch is smaller
    // than the target, which leaves (40, 24) outside it to show what the surface held before.
    EXPECT_TRUE(display->stage(QRect(0, 0, 16, 16), patch, QRect(0, 0, 16, 16), 0, 1, false, again, 0, 0, nullptr));
    EXPECT_FALSE(reported(recorder, QStringLiteral("non-writeable")));
    const QImage image = surfaceImage(again);
    EXPECT_EQ(image.pixel(4, 4), qRgb(0, 255, 0)) << "the staged patch";
    EXPECT_EQ(image.pixel(40, 24), qRgba(0, 0, 0, 0)) << "nothing of the released surface's red";
    display->releaseSurface(again);
    display->releaseSurface(patch);
}

// Spare surfaces belong to the context they were made in: after the monitor's widget changes,
// a surface of the same size is one that draws in the new context, and the old widget's end
// takes its spares along.
TEST_F(SurfacesTest, ASpareSurfaceStaysWithItsContext)
{
    const QSize size(48, 24);
    quint64 handle = 0;
    ASSERT_TRUE(display->createFramebufferSurface(size, handle, nullptr, 0, GraphicsBase::NoMultisample));
    ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFFFF0000u), 0));
    // Leaves a released surface of this size behind in the first widget's context, ready to be
    // handed out wrongly once the target changes.
    display->releaseSurface(handle);
    {
        ZTRunWidget other;
        other.resize(320, 200);
        other.show();
        // The window has to be on screen before the display is pointed at it, as drawing needs its
        // OpenGL context.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 10000));
        // From here on the record draws in the other widget, so the surface created next must
        // belong to that context and take a fill there, checked at both ends of its area.
        record->_openGLTarget = &other;
        NotificationRecorder recorder;
        quint64 there = 0;
        ASSERT_TRUE(display->createFramebufferSurface(size, there, nullptr, 0, GraphicsBase::NoMultisample));
        ASSERT_TRUE(display->fillSurface(there, ZTColor(0xFF0000FFu), 0));
        const QImage image = surfaceImage(there);
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), qRgb(0, 0, 255));
        EXPECT_EQ(recorder.count(), 0);
        display->releaseSurface(there);
        // The old target goes back before the scope ends, because other is destroyed there and the
        // record would be left with a dangling pointer.
        record->_openGLTarget = widget;
        ASSERT_TRUE(record->makeCurrent());
    }
    // The spare of the gone context is not handed out here.
    quint64 back = 0;
    // Asks once more for the same size, now that spares of both contexts may have existed. Filling
    // it and reading the colour back shows that it works in the first context.
    ASSERT_TRUE(display->createFramebufferSurface(size, back, nullptr, 0, GraphicsBase::NoMultisample));
    ASSERT_TRUE(display->fillSurface(back, ZTColor(0xFF00FF00u), 0));
    EXPECT_EQ(surfaceImage(back).pixel(10, 10), qRgb(0, 255, 0));
    display->releaseSurface(back);
}

// The opaque path draws into the raster engine's byte order and uploads as it is: every colour
// must come out as asked, the ink as well as the background.
TEST_F(SurfacesTest, OpaqueTextKeepsItsColours)
{
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Arial"));
    quint64 handle = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(120, 40), handle, nullptr, 0, GraphicsBase::NoMultisample));
    // Both colours differ in red and blue, so swapped channels can't go unnoticed: the background
    // would read as 0xC03000 and the text as 0x0020FF.
    ASSERT_TRUE(display->stageText(QStringLiteral("MW"), ZTColor(0xFFFF2000u), ZTColor(0xFF0030C0u), false, 1, font,
                                   QRect(0, 0, 120, 40), nullptr, false, handle, 0));
    const QImage image = surfaceImage(handle);
    EXPECT_EQ(image.pixel(119, 39), qRgb(0x00, 0x30, 0xC0)) << "background";
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixel(x, y) == qRgb(0xFF, 0x20, 0x00) ? 1 : 0;
    EXPECT_GT(red, 10) << "the letters' solid pixels in the text colour";
    display->releaseSurface(handle);
}
