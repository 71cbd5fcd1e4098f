// Shapes rendered into frame buffers, solid fills of the back buffer and the conversion of
// rectangles to device pixels, checked by reading the pixels back.
#include "values/ZTColor.h"
#include "graphics/Graphics.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrel;

namespace {

class ShapesTest : public DisplayFixture
{
protected:
    // The tests show what the shape numbers mean: 0 is an ellipse filling the size, 1 a rectangle
    // and 2 a triangle. A failed render is recorded and gives a null image.
    QImage render(const QSize &size, int shape, QColor fill, QColor background)
    {
        std::unique_ptr<ZTOpenGLFramebufferObject> fbo =
            Graphics::renderShape(record, size, shape, fill, background);
        // ASSERT_TRUE can be used only in functions that return void, so the failure is recorded
        // here and the return is written out below.
        EXPECT_TRUE(fbo);
        if (!fbo)
            return QImage();
        EXPECT_EQ(fbo->size(), size);
        return fbo->toImage().convertToFormat(QImage::Format_ARGB32);
    }
    void clear(QColor color)
    {
        // The last argument turns blending off, so the colour replaces what was there, alpha
        // included, and nothing of earlier drawing remains.
        ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), QRect(QPoint(0, 0), backBuffer()->size()),
                                            0, 1, color, false));
    }
};

} // namespace

TEST(ZTColorToQColor, ChannelsTimes257)
{
    // An 8-bit channel becomes 16 bits by repeating its byte, which is a multiplication by 257:
    // 0x40 gives 0x4040 and 0x01 gives 0x0101. The input is in the order alpha, red, green, blue.
    const QColor color = ZTColor(0x80FF4001u).toQColor();
    EXPECT_EQ(color.rgba64(), QRgba64::fromRgba64(0xFFFF, 0x4040, 0x0101, 0x8080));
    EXPECT_TRUE(ZTColor().toQColor().isValid()) << "the invalid mark is not carried";
}

TEST_F(ShapesTest, DevicePixelsRoundHalvesUp)
{
    const double saved = record->screenScale;
    // Position and size are rounded separately; the width is not the distance between rounded
    // edges. At 1.5 the left edge 4.5 becomes 5 and the width 16.5 becomes 17, while the edges 5
    // and 21 would give 16. A half goes towards positive infinity, which matters for negative
    // positions.
    const struct { double ratio; QRect in; QRect out; } rows[] = {
        {1.5, QRect(3, 5, 11, 7), QRect(5, 8, 17, 11)},
        {2.5, QRect(-1, 1, 1, 3), QRect(-2, 3, 3, 8)}, // -2.5 rounds to -2
        {1.0, QRect(4, 6, 10, 20), QRect(4, 6, 10, 20)},
    };
    for (const auto &row : rows) {
        record->screenScale = row.ratio;
        EXPECT_EQ(record->toDevicePixels(row.in), row.out) << row.ratio;
    }
    // The record belongs to the display, so the false scales must not remain. The loop uses EXPECT
    // and therefore gets here even when a row fails.
    record->screenScale = saved;
    EXPECT_EQ(Graphics::toPixelSize(QSize(101, 51), 1.5), QSize(152, 77));
}

TEST_F(ShapesTest, RectangleIsTheFillColourOnly)
{
    const QImage image = render(QSize(40, 30), 1, QColor(10, 200, 30), QColor(255, 0, 0, 0));
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)})
        EXPECT_EQ(image.pixel(p), qRgb(10, 200, 30));
}

TEST_F(ShapesTest, CircleHasSmoothEdgesAndTransparentCorners)
{
    const QSize size(150, 90);
    const QImage raw = Graphics::renderShape(record, size, 0, QColor(0, 0, 255), QColor(255, 0, 0, 0))
                           ->toImage();
    const QImage image = raw.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(149, 89)), 0);
    EXPECT_EQ(image.pixel(75, 45), qRgb(0, 0, 255));
    EXPECT_GT(qAlpha(image.pixel(75, 1)), 100) << "the ellipse touches the top edge";
    EXPECT_GT(qAlpha(image.pixel(1, 45)), 100) << "and the left edge";
    int partial = 0;
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y) {
            // A hard edge would have only alpha 0 and 255. Values from 11 to 244 count as partly
            // covered, which leaves out pixels that miss either end by a little.
            const int a = qAlpha(image.pixel(x, y));
            partial += a > 10 && a < 245;
        }
    EXPECT_GT(partial, 20) << "edges are antialiased";
}

TEST_F(ShapesTest, TriangleApexTopCentreBaseAlongTheBottom)
{
    NotificationRecorder recorder;
    const QImage image = render(QSize(60, 40), 2, QColor(0, 255, 0), QColor(0, 0, 0));
    EXPECT_EQ(recorder.count(), 0);
    // At the middle of row 1 the triangle is 1.5 / 40 of its full 60 pixels wide, about 2.25, so
    // column 30 is inside while columns 1 and 58 are far out. On row 39 it spans nearly the whole
    // width and both are covered.
    EXPECT_EQ(image.pixel(30, 1), qRgb(0, 255, 0)) << "apex";
    EXPECT_EQ(image.pixel(1, 39), qRgb(0, 255, 0)) << "base row";
    EXPECT_EQ(image.pixel(58, 39), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0)) << "top corners stay background";
    EXPECT_EQ(image.pixel(58, 1), qRgb(0, 0, 0));
}

TEST_F(ShapesTest, FillsBlendOrReplace)
{
    clear(QColor(255, 255, 255));
    const QRect rect(10, 10, 20, 20);
    ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), rect, 0, 1, QColor(0, 0, 0, 0), true));
    EXPECT_EQ(backBufferImage().pixel(20, 20), qRgb(255, 255, 255)) << "blending alpha 0 changes nothing";
    ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), rect, 0, 1, QColor(0, 0, 0, 0), false));
    EXPECT_EQ(qAlpha(backBufferImage().pixel(20, 20)), 0) << "source composition clears";
    // The rectangle covers columns 10 to 29, so column 35 shows that the replacing fill stays
    // within it.
    EXPECT_EQ(backBufferImage().pixel(35, 20), qRgb(255, 255, 255));
}

TEST_F(ShapesTest, TurnedAndScaledEraseAboutTheCentre)
{
    clear(QColor(255, 255, 255));
    const QRect rect(100, 60, 80, 20); // centre (140, 70)
    ASSERT_TRUE(display->fillRect(rect, 30.0f, 1.0f, ZTColor(0xFF000000u), 0, false));
    EXPECT_TRUE(record->_backBufferChanged);
    const QImage image = backBufferImage();
    const double angle = 30.0 * M_PI / 180.0;
    // Along the turned long axis (clockwise on screen, y down), inside and out.
    auto at = [&](double along, double across) {
        const double x = 140 + along * std::cos(angle) - across * std::sin(angle);
        const double y = 70 + along * std::sin(angle) + across * std::cos(angle);
        return image.pixel(int(std::lround(x)), int(std::lround(y)));
    };
    EXPECT_EQ(at(35, 0), qRgb(0, 0, 0));
    EXPECT_EQ(at(-35, 0), qRgb(0, 0, 0));
    EXPECT_EQ(at(0, 7), qRgb(0, 0, 0));
    EXPECT_EQ(at(0, 16), qRgb(255, 255, 255));
    EXPECT_EQ(at(46, 0), qRgb(255, 255, 255));
    // This point is (36, -8) from the centre, inside the rectangle before the turn. In the turned
    // axes it is about 27 along but 25 across, well beyond the half width of 10.
    EXPECT_EQ(image.pixel(176, 62), qRgb(255, 255, 255)) << "a corner of the unturned rectangle";

    clear(QColor(255, 255, 255));
    // The centre is (110, 65) and the size doubles to 40 x 20, so the fill runs from x 90 and y
    // 55. Column 91 is inside and 88 outside; unscaled, it would have begun at 100.
    ASSERT_TRUE(display->fillRect(QRect(100, 60, 20, 10), 0.0f, 2.0f, ZTColor(0xFF000000u), 0, false));
    const QImage scaled = backBufferImage();
    EXPECT_EQ(scaled.pixel(91, 56), qRgb(0, 0, 0)) << "twice as large around the same centre";
    EXPECT_EQ(scaled.pixel(88, 56), qRgb(255, 255, 255));

    record->_backBufferChanged = false;
    // An empty rectangle counts as success although nothing is drawn; a monitor index that does
    // not exist, as in the last call, gives false.
    EXPECT_TRUE(display->fillRect(QRect(), 0.0f, 1.0f, ZTColor(0xFF000000u), 0, false));
    EXPECT_FALSE(record->_backBufferChanged) << "an empty rectangle leaves the mark alone";
    EXPECT_FALSE(display->fillRect(QRect(0, 0, 5, 5), 0.0f, 1.0f, ZTColor(0xFF000000u), 5, false));
}

// Also run at QT_SCALE_FACTOR 1.5 and 2: erases, surface fills and shapes land on the monitor's
// device pixels, each edge rounded halves up.
TEST_F(ShapesTest, FillsAndShapesAtTheScreenScale)
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    if (!factor.isEmpty()) {
        ASSERT_DOUBLE_EQ(record->screenScale, factor.toDouble()) << "the scale reaches the monitor";
    }
    const QRect logical(3, 5, 11, 7);
    const QRect device = devicePixels(logical);
    const struct { double scale; QRect device; } known[] = {
        {1.0, QRect(3, 5, 11, 7)}, {1.5, QRect(5, 8, 17, 11)}, {2.0, QRect(6, 10, 22, 14)}};
    for (const auto &row : known) {
        if (row.scale == record->screenScale) {
            EXPECT_EQ(device, row.device);
        }
    }
    EXPECT_EQ(record->toDevicePixels(logical), device);

    // Exactly the device rectangle changes: its corner pixels and none beside them.
    const auto expectOnly = [&device](const QImage &image, QRgb inside, QRgb outside) {
        // QRect's bottomRight is the last pixel inside, not one past it, so one step further right
        // or down is the first pixel that must be unchanged.
        const QPoint in[] = {device.topLeft(), device.topRight(), device.bottomLeft(), device.bottomRight()};
        for (const QPoint &p : in)
            EXPECT_EQ(image.pixel(p), inside) << p.x() << "," << p.y();
        const QPoint out[] = {device.topLeft() - QPoint(1, 0), device.topLeft() - QPoint(0, 1),
                              device.bottomRight() + QPoint(1, 0), device.bottomRight() + QPoint(0, 1)};
        for (const QPoint &p : out)
            EXPECT_EQ(image.pixel(p), outside) << p.x() << "," << p.y();
    };
    clear(QColor(255, 255, 255));
    ASSERT_TRUE(display->fillRect(logical, 0.0f, 1.0f, ZTColor(0xFF000000u), 0, false));
    expectOnly(backBufferImage(), qRgb(0, 0, 0), qRgb(255, 255, 255));

    quint64 handle = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(40, 30), handle, nullptr, 0, GraphicsBase::NoMultisample));
    const ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(handle);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->framebufferObject()->size(), QSize(devicePixels(40), devicePixels(30)));
    ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFF00FF00u), 0));
    ASSERT_TRUE(display->fillSurfaceRect(handle, logical, ZTColor(0xFFFF0000u), 0, false));
    // The fills go through the display, but toImage reads the frame buffer object directly and
    // needs its context current.
    record->makeCurrent();
    expectOnly(surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32), qRgb(255, 0, 0),
               qRgb(0, 255, 0));
    display->releaseSurface(handle);

    // A rectangle shape fills all of its device pixels.
    quint64 shape = 0;
    // The logical size is that of the rectangle above, so the surface should have the same device
    // size, 17 x 11 at a scale of 1.5. The red background must not show at any corner checked.
    ASSERT_TRUE(display->createShapeSurface(QSize(11, 7), 1, ZTColor(0xFF0000FFu), ZTColor(0xFFFF0000u), shape,
                                            nullptr, 0));
    const ZTSurfaceRef shaped = display->surface(shape);
    ASSERT_TRUE(shaped);
    const QSize pixels(device.width(), device.height());
    EXPECT_EQ(QSize(shaped->width(), shaped->height()), pixels);
    const QImage image = textureImage(shaped->textureId(), pixels);
    ASSERT_EQ(image.size(), pixels);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(pixels.width() - 1, pixels.height() - 1), qRgb(0, 0, 255));
    display->releaseSurface(shape);
}
