// Text laid out with the system's own line spacing, measured, and staged into the back buffer.
#include "graphics/ZTFontBase.h"
#include "graphics/FormatText.h"
#include "graphics/Graphics.h"
#include "questions/ZTTextControl.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrel;

namespace {

// Sizes the font in pixels, not points, because callers do arithmetic on pixelSize(). For a font
// set in points Qt returns -1 there, and the tab distance in leftOption would turn negative.
QFont testFont(int pixelSize = 21)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    return font;
}

// Left alignment is just the default here: the tab and right-to-left tests pass other alignments
// and directions through the same options. Layout tests share it so that measured and drawn text
// wrap under the same rules.
QTextOption leftOption(const QFont &font, Qt::Alignment alignment = Qt::AlignLeft,
                       bool rightToLeft = false)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    // Tab stops lie four times the pixel size apart, 84 for the default 21-pixel font.
    // TabsExpandOnlyInStartAlignedText uses the same product as its lower bound, so the two must
    // change together.
    option.setTabStopDistance(4.0 * font.pixelSize());
    // Makes the natural width of a line count the spaces at its end, which Qt otherwise leaves out
    // of the measured bounds.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setUseDesignMetrics(true);
    if (rightToLeft)
        option.setTextDirection(Qt::RightToLeft);
    return option;
}

// Rows and columns that hold ink darker than the paper.
struct Ink
{
    // -1 means that no ink has been found, so tests can assert top >= 0 before they use an edge.
    // Once set, the edges are inclusive pixel coordinates: right - left + 1 is the inked width.
    int top = -1, bottom = -1, left = -1, right = -1;
    int pixels = 0;
};

// Scans the area pixel by pixel, both borders included. The area must lie inside the image, since
// QImage::pixel gives no defined result outside it. A grey value equal to the threshold counts as
// paper, so a higher threshold also catches fainter antialiased edges.
Ink inkOf(const QImage &image, const QRect &area, int threshold = 128)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) >= threshold)
                continue;
            ++ink.pixels;
            // Rows are visited from the top down, so the first hit fixes top and the latest one is
            // bottom. Columns restart on every row, so left and right need a real minimum and
            // maximum.
            if (ink.top < 0)
                ink.top = y;
            ink.bottom = y;
            if (ink.left < 0 || x < ink.left)
                ink.left = x;
            ink.right = qMax(ink.right, x);
        }
    return ink;
}

// Passes 0 as the flags where the measuring tests pass Qt::TextDontPrint, so the glyphs reach the
// image. The default canvas is larger than the rectangles used here, which lets callers look for
// ink that escaped them.
QImage draw(const QString &text, const QRectF &rect, const QTextOption &option, QSize size = QSize(300, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QFont font = testFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    formatText(font, rect, 0, &option, text, nullptr, 0, nullptr, 0, &painter);
    return image;
}

} // namespace

// Checks the line distance twice, once in the measured bounds and once in drawn pixels, so that
// measuring and drawing cannot drift apart.
TEST(FormatText, LinesAreHalfTheLeadingApartOnWholePixels)
{
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    const QFont font = testFont();
    // Built for the same paint device as the measuring painter, so both take font metrics at the
    // same resolution.
    const QFontMetricsF metrics(font, &paper);
    const QTextOption option = leftOption(font);
    QRectF bounds;
    formatText(font, QRectF(0, 0, 300, 200), Qt::TextDontPrint, &option, QStringLiteral("A\nA"),
               &bounds, 0, nullptr, 0, &painter);
    const qreal line = metrics.ascent() + metrics.descent();
    // The second line starts at the line height plus half the leading, rounded down. With a line
    // of 24 and a leading of 1 that is floor(24.5) = 24, and the two lines together measure 24 +
    // 24 = 48.
    const qreal second = std::floor(line + metrics.leading() / 2);
    EXPECT_NEAR(bounds.height(), second + line, 0.05);
    painter.end();

    const QImage image = draw(QStringLiteral("A\nA"), QRectF(10, 10, 280, 180), option);
    // The picture is cut where the first line's height ends, giving one letter to each band. Both
    // lines hold the same letter, so its ink has the same offset within its line and the
    // difference of the tops is the line distance.
    const Ink first = inkOf(image, QRect(0, 0, 300, 10 + int(line)));
    const Ink both = inkOf(image, QRect(0, 10 + int(line), 300, 100));
    ASSERT_GE(first.top, 0);
    ASSERT_GE(both.top, 0);
    EXPECT_EQ(both.top - first.top, int(second));
}

TEST(FormatText, ClipsAtTheRectangleAndStopsAtItsBottom)
{
    const QFont font = testFont();
    const QTextOption option = leftOption(font);
    // Covers rows 10 to 39. Three lines of a 21-pixel font need far more than these 30 rows, so
    // text must be cut off, and row 40 is the first that has to stay white.
    const QRectF rect(10, 10, 200, 30);
    const QImage image = draw(QStringLiteral("Hg\nHg\nHg"), rect, option);
    EXPECT_GT(inkOf(image, QRect(10, 10, 200, 30)).pixels, 0);
    EXPECT_EQ(inkOf(image, QRect(0, 40, 300, 160)).pixels, 0) << "nothing below the rectangle";
}

TEST(FormatText, TabsExpandOnlyInStartAlignedText)
{
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    const QFont font = testFont();
    const QString tabbed = QStringLiteral("x\tx");
    const QString spaced = QStringLiteral("x x");
    // Whether a tab expands depends on alignment and direction together: left alignment means the
    // start of the line in both directions, so it expands for right-to-left text too, while
    // centred and right-aligned text does not.
    const struct { Qt::Alignment alignment; bool rightToLeft; bool expands; } rows[] = {
        {Qt::AlignLeft, false, true},
        {Qt::AlignHCenter, false, false},
        {Qt::AlignRight, false, false},
        {Qt::AlignLeft, true, true}, // flush right for right-to-left text
        {Qt::AlignRight, true, false},
    };
    for (const auto &row : rows) {
        const QTextOption option = leftOption(font, row.alignment, row.rightToLeft);
        QRectF tabBounds, spaceBounds;
        formatText(font, QRectF(0, 0, 400, 100), Qt::TextDontPrint, &option, tabbed, &tabBounds, 0,
                   nullptr, 0, &painter);
        formatText(font, QRectF(0, 0, 400, 100), Qt::TextDontPrint, &option, spaced, &spaceBounds,
                   0, nullptr, 0, &painter);
        if (row.expands) {
            // An expanded tab carries the second x to the stop at 84 or beyond, so the line is at
            // least that wide. Without expansion the tab takes the width of a space, which is why
            // the other branch compares with the spaced text.
            EXPECT_GE(tabBounds.width(), 4.0 * font.pixelSize()) << int(row.alignment);
        } else {
            EXPECT_NEAR(tabBounds.width(), spaceBounds.width(), 0.5) << int(row.alignment);
        }
    }
}

TEST(FormatText, RightToLeftStartAlignmentIsFlushRight)
{
    const QFont font = testFont();
    const QTextOption option = leftOption(font, Qt::AlignLeft, true);
    const QImage image = draw(QStringLiteral("abc"), QRectF(10, 10, 280, 100), option);
    const Ink ink = inkOf(image, image.rect());
    ASSERT_GT(ink.pixels, 0);
    // The rectangle spans columns 10 to 289. The tolerance of 3 allows for the blank edge beside
    // the last letter, and the check on the left edge rules out text that begins at the left or in
    // the middle.
    EXPECT_NEAR(ink.right, 289, 3);
    EXPECT_GT(ink.left, 200);
}

TEST(FormatText, MeasuredSizes)
{
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    const QFont font = testFont();
    // The size is both input and output: it brings in the space available and is overwritten with
    // the measured extent. Empty text gives exactly 0 by 0, without the extra pixel that other
    // text gets.
    QSize size(200, 100);
    Graphics::measureFormattedText(&painter, QString(), font, Qt::AlignLeft, size);
    EXPECT_EQ(size, QSize(0, 0));

    const QString text = QStringLiteral("aaa bbb ccc ddd");
    const QTextOption option = leftOption(font);
    // Measured in a practically endless width to get the size of the unwrapped line. The integer
    // extent rounds each side up and adds one pixel, so a width of 140.3 becomes 141 + 1 = 142.
    QRectF bounds;
    formatText(font, QRectF(0, 0, 1e9, 100), Qt::TextDontPrint, &option, text, &bounds, 0, nullptr,
               0, &painter);
    size = QSize(0, 100);
    Graphics::measureFormattedText(&painter, text, font, Qt::AlignLeft, size);
    EXPECT_EQ(size, QSize(int(std::ceil(bounds.width())) + 1, int(std::ceil(bounds.height())) + 1))
        << "a width of 0 does not wrap";
    QSize narrow(40, 400);
    Graphics::measureFormattedText(&painter, text, font, Qt::AlignLeft, narrow);
    // Subtracting 2 takes the extra pixel out of both one-line heights. If one line measures 25,
    // the bound is 48, twice the bare line height of 24, so a result that stayed on one line
    // fails.
    EXPECT_GT(narrow.height(), 2 * size.height() - 2) << "wrapped into several lines";
    EXPECT_LT(narrow.width(), size.width());
}

namespace {

// Stages text on monitor 0 and reads the pixels back. The display and its record come from
// DisplayFixture; the helpers supply a known background and a font that has a height, without
// which stageText refuses to draw.
class StageTextTest : public DisplayFixture
{
protected:
    // Paints the whole back buffer, so that ink staged earlier in a test is not counted again. The
    // assertion needs a void function and, on failure, leaves this helper alone: the calling test
    // carries on.
    void clear(QColor color)
    {
        record->makeCurrent();
        ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), QRect(QPoint(0, 0), backBuffer()->size()),
                                            0, 1, color, false));
    }
    ZTFontBase font() const
    {
        ZTFontBase f;
        // A negative height in pixels sets the font's pixel size: PlainTextAtTheScreenScale sets
        // -21 and finds a pixel size of 21.
        f.setHeight(Measure(-20.0, UNIT_PX));
        return f;
    }
};

} // namespace

TEST_F(StageTextTest, OpaqueAndTransparentBackgrounds)
{
    clear(Qt::white);
    const ZTColor black(0xFF000000u);
    const ZTColor blue(0xFF0000FFu);
    NotificationRecorder recorder;
    ASSERT_TRUE(display->stageText(QStringLiteral("Hg"), black, blue, false, 1, font(),
                                   QRect(10, 10, 100, 40), nullptr, false, 0, 0));
    EXPECT_TRUE(record->_backBufferChanged);
    QImage image = backBufferImage();
    // The rectangle covers columns 10 to 109 and rows 10 to 49. This pixel lies near its lower
    // right corner, past the two letters, so it shows the bare background, and column 120 is
    // already outside.
    EXPECT_EQ(image.pixel(105, 45), qRgb(0, 0, 255)) << "the background fills the rectangle";
    EXPECT_EQ(image.pixel(120, 45), qRgb(255, 255, 255));
    EXPECT_GT(inkOf(image, QRect(10, 10, 100, 40), 40).pixels, 10);

    clear(Qt::white);
    // The same call with the transparent argument set to true: the blue background is still passed
    // in but must leave no trace.
    ASSERT_TRUE(display->stageText(QStringLiteral("Hg"), black, blue, true, 1, font(),
                                   QRect(10, 10, 100, 40), nullptr, false, 0, 0));
    image = backBufferImage();
    EXPECT_EQ(image.pixel(105, 45), qRgb(255, 255, 255)) << "transparent: only the glyphs";
    EXPECT_GT(inkOf(image, QRect(10, 10, 100, 40)).pixels, 10);

    clear(Qt::white);
    ASSERT_TRUE(display->stageText(QString(), black, blue, false, 1, font(), QRect(10, 10, 100, 40),
                                   nullptr, false, 0, 0));
    EXPECT_EQ(backBufferImage().pixel(50, 30), qRgb(0, 0, 255)) << "empty text still fills";
    EXPECT_EQ(recorder.count(), 0);
}

TEST_F(StageTextTest, OptionalRectangle)
{
    clear(Qt::white);
    const ZTColor black(0xFF000000u);
    const ZTColor red(0xFFFF0000u);
    // The main rectangle spans columns 10 to 109 and this one 60 to 159, so they share 60 to 109.
    // The fill is confined to that shared strip, and the text begins at the left edge of the
    // optional rectangle.
    const QRect overlap(60, 10, 100, 40);
    ASSERT_TRUE(display->stageText(QStringLiteral("HHHHHHHHHH"), black, red, false, 1, font(),
                                   QRect(10, 10, 100, 40), &overlap, false, 0, 0));
    QImage image = backBufferImage();
    EXPECT_EQ(image.pixel(108, 48), qRgb(255, 0, 0)) << "fill where they overlap";
    EXPECT_EQ(image.pixel(140, 48), qRgb(255, 255, 255)) << "no fill outside the main rectangle";
    // Red has a grey value of 87, below the threshold of 128, so this count would find a fill that
    // spilled left of the optional rectangle as well as letters there.
    EXPECT_EQ(inkOf(image, QRect(0, 0, 59, 60)).pixels, 0) << "text starts in the optional one";

    clear(Qt::white);
    const QRect apart(200, 100, 50, 20);
    EXPECT_TRUE(display->stageText(QStringLiteral("H"), black, red, false, 1, font(),
                                   QRect(10, 10, 100, 40), &apart, false, 0, 0));
    image = backBufferImage();
    // A threshold of 250 makes nearly everything that is not white count as ink, so even a faint
    // trace anywhere in the buffer fails the test. The call itself still reports success.
    EXPECT_EQ(inkOf(image, image.rect(), 250).pixels, 0) << "disjoint: nothing drawn";
}

// Separates two kinds of refusal: an unset font or an unknown monitor returns false without a
// word, while an unknown surface handle returns false and posts one notification.
TEST_F(StageTextTest, RefusalsAndMessages)
{
    NotificationRecorder recorder;
    const ZTFontBase unset;
    EXPECT_FALSE(display->stageText(QStringLiteral("x"), ZTColor(0xFF000000u), ZTColor(0xFFFFFFFFu),
                                    false, 1, unset, QRect(0, 0, 10, 10), nullptr, false, 0, 0));
    EXPECT_FALSE(display->stageText(QStringLiteral("x"), ZTColor(0xFF000000u), ZTColor(0xFFFFFFFFu),
                                    false, 1, font(), QRect(0, 0, 10, 10), nullptr, false, 0, 7));
    EXPECT_EQ(recorder.count(), 0) << "unset font and missing monitor are silent";
    // The last two arguments are the surface handle and the monitor. Handle 0 stands for the back
    // buffer; 0x1234 was not obtained from createFramebufferSurface, so there is nothing to write
    // to.
    EXPECT_FALSE(display->stageText(QStringLiteral("x"), ZTColor(0xFF000000u), ZTColor(0xFFFFFFFFu),
                                    false, 1, font(), QRect(0, 0, 10, 10), nullptr, false, 0x1234, 0));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("Attempt to write text to non-framebuffer!")));
}

TEST_F(StageTextTest, BoldRichTextInksMoreThanPlain)
{
    const ZTColor black(0xFF000000u);
    const ZTColor white(0xFFFFFFFFu);
    int pixels[2] = {};
    const QString texts[2] = {QStringLiteral("<p>Rich text here</p>"),
                              QStringLiteral("<p><b>Rich text here</b></p>")};
    for (int i = 0; i < 2; ++i) {
        // Each pass starts from white, otherwise the plain text's ink would be added to the bold
        // count and the comparison would hold by itself.
        clear(Qt::white);
        ZTTextControl control;
        control.setText(texts[i], testFont(20), Qt::AlignLeft, true);
        ASSERT_TRUE(display->stageText(control, black, white, false, QRect(10, 10, 280, 60), nullptr, 0, 0));
        pixels[i] = inkOf(backBufferImage(), QRect(10, 10, 280, 60)).pixels;
    }
    // Guards the comparison below: if the plain text drew nothing, any ink from the bold text
    // would be enough to pass.
    EXPECT_GT(pixels[0], 20);
    EXPECT_GT(pixels[1], pixels[0]);
}

// The question trials' measure and the width-bound measure are the display's text extent: a
// narrow width wraps a sentence onto more lines; a monitor without a record measures nothing and
// leaves the box as it was.
TEST_F(StageTextTest, CalcTextSizeAndTheWidthBoundExtentMeasureAsTheDisplayDoes)
{
    const ZTFontBase f = font();
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog");
    int width = 0;
    int height = 0;
    // Width and height enter as 0, like the extent passed to textExtent below, so neither call
    // wraps the sentence and the two results can be compared directly.
    ASSERT_TRUE(display->calcTextSize(sentence, f, 0, width, height, 0));
    QSize extent(0, 0);
    ASSERT_TRUE(display->textExtent(sentence, f, 0, extent, 0));
    EXPECT_EQ(QSize(width, height), extent);
    const QSize oneLine = display->textExtentForWidth(sentence, f, 0, 0);
    const QSize narrow = display->textExtentForWidth(sentence, f, 80, 0);
    EXPECT_EQ(oneLine, extent);
    EXPECT_LE(narrow.width(), 81) << "the wrapped lines fit the width, with the extent's pixel";
    // Taking 1 from the one-line height removes its extra pixel. If one line measures 24, the
    // wrapped text must be at least 3 * 23 = 69 high, which takes about three lines.
    EXPECT_GE(narrow.height(), 3 * (oneLine.height() - 1)) << "wrapped onto several lines";
    // Two different values that no measurement put there: if the failing call zeroed, overwrote or
    // swapped them, the checks below would show it.
    width = 7;
    height = 9;
    EXPECT_FALSE(display->calcTextSize(sentence, f, 0, width, height, 9));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
}

// A guard ends only what it began.
TEST(GraphicsGuard, EndsOnlyAGuardThatBegan)
{
    // Counts calls without touching a real display. The comma operator raises the counter even
    // when beginGuard goes on to return false, so refused attempts are counted too. The last guard
    // in this test has a null display and must get through construction and destruction without
    // using it.
    struct CountingDisplay : GraphicsBase {
        bool begins = true;
        int begun = 0;
        int ended = 0;
        bool beginGuard(int, int) override { return ++begun, begins; }
        bool endGuard() override { return ++ended, true; }
    } display;
    { GraphicsGuard guard(&display, 1, 2); }
    // The guard's scope has closed by now, so its destructor has already called endGuard.
    EXPECT_EQ(display.begun, 1);
    EXPECT_EQ(display.ended, 1);
    display.begins = false;
    { GraphicsGuard guard(&display, 1, 2); }
    // The refused attempt is counted as begun, but the destructor must not end it: ended stays at
    // 1.
    EXPECT_EQ(display.begun, 2);
    EXPECT_EQ(display.ended, 1);
    { GraphicsGuard guard(nullptr, 1, 2); }
}

TEST_F(StageTextTest, TextExtentClampsToTheWindow)
{
    const ZTFontBase f = font();
    QSize size(0, 0);
    ASSERT_TRUE(display->textExtent(QString(), f, 1, size, 0));
    EXPECT_EQ(size, QSize(0, 0));
    // Far larger than any window. The limits must come from the window, and on return the size
    // holds the text's own extent, not these numbers.
    size = QSize(100000, 100000);
    ASSERT_TRUE(display->textExtent(QStringLiteral("Hello"), f, 1, size, 0));
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    QSize expected(display->windowWidth(0), display->surfaceHeight(0));
    Graphics::measureFormattedText(&painter, QStringLiteral("Hello"), f.toQFont(0), Qt::AlignLeft, expected);
    EXPECT_EQ(size, expected);
    EXPECT_GT(size.width(), 1);
    // Monitor 9 has no record, so the measurement is refused whatever size is passed in.
    size = QSize(10, 10);
    EXPECT_FALSE(display->textExtent(QStringLiteral("Hello"), f, 1, size, 9));
}

namespace {

// What a staged text must show: the background over exactly the device rectangle, white around
// it, and ink where the reference picture has it (a pixel either way).
void expectStaged(const QImage &image, const QRect &device, QRgb background, const Ink &expected)
{
    // QRect corners are inclusive: bottomRight is the last pixel inside. The text must leave the
    // four corners free, as they are compared with the plain background colour.
    const QPoint in[] = {device.topLeft(), device.topRight(), device.bottomLeft(), device.bottomRight()};
    for (const QPoint &p : in)
        EXPECT_EQ(image.pixel(p), background) << p.x() << "," << p.y();
    // One pixel beyond each of the four sides. The device rectangle therefore has to keep at least
    // a pixel's distance from the image border, or these reads would fall outside the image.
    const QPoint out[] = {device.topLeft() - QPoint(1, 0), device.topLeft() - QPoint(0, 1),
                          device.bottomRight() + QPoint(1, 0), device.bottomRight() + QPoint(0, 1)};
    for (const QPoint &p : out)
        EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
    const Ink ink = inkOf(image, device);
    ASSERT_GT(ink.pixels, 0);
    EXPECT_NEAR(ink.left, expected.left, 1);
    EXPECT_NEAR(ink.right, expected.right, 1);
    EXPECT_NEAR(ink.top, expected.top, 1);
    EXPECT_NEAR(ink.bottom, expected.bottom, 1);
    // Equal counts for the whole image and the rectangle mean that there is no ink elsewhere. This
    // works with a background lighter than inkOf's threshold; a darker one would itself count as
    // ink.
    EXPECT_EQ(inkOf(image, image.rect()).pixels, ink.pixels) << "no ink outside the rectangle";
}

// Its grey value is 218, well above the default ink threshold of 128, so the background is told
// apart both from the black glyphs and from the white surroundings.
const QRgb kPaleBlue = qRgb(200, 220, 255);

} // namespace

// Also run at QT_SCALE_FACTOR 1.5 and 2: the rectangle goes to device pixels, halves up, and the
// font's pixel size is multiplied by the scale and truncated (21 px at 1.5 draws at 31, where
// rounding would give 32 and eight letters a good 5 pixels more), on the back buffer's GL
// painter and on a surface's upload path alike; measuring stays at the unscaled size.
TEST_F(StageTextTest, PlainTextAtTheScreenScale)
{
    const double scale = record->screenScale;
    ZTFontBase f;
    f.setHeight(Measure(-21.0, UNIT_PX));
    // Odd coordinates make the rounding visible: at a scale of 1.5 the left edge falls on 10.5 and
    // the top on 13.5, which go up to 11 and 14. Even numbers would land on whole pixels and prove
    // nothing.
    const QRect rect(7, 9, 201, 41);
    const QRect device = devicePixels(rect);
    QFont drawn = f.toQFont(0);
    ASSERT_EQ(drawn.pixelSize(), 21);
    drawn.setPixelSize(int(21 * scale));
    if (scale == 1.5)
        EXPECT_EQ(drawn.pixelSize(), 31);
    const QString text = QStringLiteral("HHHHHHHH");

    QImage reference(backBuffer()->size(), QImage::Format_ARGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        // The reference is drawn directly in device pixels, with the converted rectangle and the
        // enlarged font, so it does not depend on the scaling inside stageText. The inner block
        // ends the painter before the image is read.
        Graphics::drawFormattedText(&painter, device, text, Qt::black, drawn, Qt::AlignLeft, false);
    }
    const Ink expected = inkOf(reference, device);
    ASSERT_GT(expected.pixels, 0);

    const ZTColor black(0xFF000000u);
    const ZTColor pale(0xFF000000u | kPaleBlue);
    {
        SCOPED_TRACE("back buffer");
        clear(Qt::white);
        ASSERT_TRUE(display->stageText(text, black, pale, false, 1, f, rect, nullptr, false, 0, 0));
        expectStaged(backBufferImage(), device, kPaleBlue, expected);
    }
    {
        SCOPED_TRACE("surface");
        quint64 handle = 0;
        // The surface is larger than the rectangle, whose right and bottom edges lie at 208 and
        // 50, so a margin remains on each side for expectStaged to inspect. It is filled white
        // first because that check expects white there.
        ASSERT_TRUE(display->createFramebufferSurface(QSize(320, 100), handle, nullptr, 0,
                                                      GraphicsBase::NoMultisample));
        ASSERT_TRUE(display->fillSurface(handle, ZTColor(0xFFFFFFFFu), 0));
        ASSERT_TRUE(display->stageText(text, black, pale, false, 1, f, rect, nullptr, false, handle, 0));
        const ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(handle);
        ASSERT_TRUE(surface);
        // Reading a framebuffer object back with toImage needs a current OpenGL context.
        record->makeCurrent();
        expectStaged(surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32), device,
                     kPaleBlue, expected);
        display->releaseSurface(handle);
    }

    QSize measured(100000, 100000);
    ASSERT_TRUE(display->textExtent(text, f, 1, measured, 0));
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    // Starts from the window's limits and uses the font at its own 21 pixels, not the enlarged
    // one, so a measurement that applied the screen scale would differ here.
    QSize unscaled(display->windowWidth(0), display->surfaceHeight(0));
    Graphics::measureFormattedText(&painter, text, f.toQFont(0), Qt::AlignLeft, unscaled);
    EXPECT_EQ(measured, unscaled);
}

// Also run at QT_SCALE_FACTOR 1.5 and 2: rich text is laid out in the logical rectangle and drawn
// through the device's pixel ratio, so it lands in the same device pixels as plain text, and
// the background fills exactly the rectangle's device pixels.
TEST_F(StageTextTest, RichTextAtTheScreenScale)
{
    const double scale = record->screenScale;
    const QRect rect(7, 9, 201, 61);
    const QRect device = devicePixels(rect);
    ZTTextControl control;
    control.setText(QStringLiteral("<p>HH <b>HH</b></p>"), testFont(20), Qt::AlignLeft, true);

    QImage reference(backBuffer()->size(), QImage::Format_ARGB32);
    reference.fill(Qt::white);
    reference.setDevicePixelRatio(scale);
    {
        QPainter painter(&reference);
        // The default text colour reaches the control through the palette's Text brush, not
        // through the painter's pen.
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Text, QColor(Qt::black));
        // The width must be set before drawing, so that the reference wraps its lines in the same
        // logical width as the staged text.
        control.setTextWidth(rect.width());
        control.draw(&painter, QRectF(rect), palette);
    }
    reference.setDevicePixelRatio(1.0);
    const Ink expected = inkOf(reference, device);
    ASSERT_GT(expected.pixels, 0);

    clear(Qt::white);
    ASSERT_TRUE(display->stageText(control, ZTColor(0xFF000000u), ZTColor(0xFF000000u | kPaleBlue), false, rect,
                                   nullptr, 0, 0));
    expectStaged(backBufferImage(), device, kPaleBlue, expected);
}

// A text may hold shorter forms after U+009C: the first that fits the rectangle is laid out.
TEST(FormatText, LengthVariantsAreTriedInOrder)
{
    QImage paper(10, 10, QImage::Format_ARGB32);
    QPainter painter(&paper);
    const QFont font = testFont();
    const QTextOption option = leftOption(font);
    // Measures without drawing, so the variants can be compared by their bounds alone.
    const auto bounds = [&](const QString &text, const QRectF &rect) {
        QRectF result;
        formatText(font, rect, Qt::TextDontPrint, &option, text, &result, 0, nullptr, 0, &painter);
        return result;
    };
    const QString longer = QStringLiteral("aaaa bbbb cccc");
    const QString shorter = QStringLiteral("ab");
    const QString both = longer + QChar(0x9C) + shorter;
    const QRectF wide(0, 0, 400, 30);
    const QRectF narrow(0, 0, 60, 30); // the longer form wraps into three lines there
    EXPECT_EQ(bounds(both, wide), bounds(longer, wide));
    // Makes sure that the longer form really overflows the 30-pixel height at this width. Without
    // that, the next check would not show that the shorter form was chosen because of the fit.
    EXPECT_GT(bounds(longer, narrow).height(), narrow.height());
    EXPECT_EQ(bounds(both, narrow), bounds(shorter, narrow));

    const QImage image = draw(both, QRectF(10, 10, 60, 30), option);
    // Compared as whole images, so a single stray pixel of the longer form would fail the test.
    QImage alone = draw(shorter, QRectF(10, 10, 60, 30), option);
    EXPECT_EQ(image, alone) << "only the form that fits is drawn";
}

// Two surfaces sharing one 4-sample buffer: each keeps the text staged into it, also after the
// other was drawn through the same buffer.
TEST_F(StageTextTest, SharedFourSampleSurfacesKeepTheirOwnText)
{
    const QSize size(120, 40);
    // The text of the first surface goes into columns 0 to 59, that of the second into 60 to 119.
    // As the halves do not overlap, ink leaking through the shared buffer shows up in the half
    // that should be empty.
    const QRect halves[2] = {QRect(0, 0, 60, 40), QRect(60, 0, 60, 40)};
    quint64 handles[2] = {};
    // Both surfaces are written before either is read. By the time the first is checked, the
    // second has already passed through the shared buffer, which is the situation under test.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(display->createFramebufferSurface(size, handles[i], nullptr, 0, GraphicsBase::SharedMultisample));
        ASSERT_TRUE(display->fillSurface(handles[i], ZTColor(0xFFFFFFFFu), 0));
        ASSERT_TRUE(display->stageText(QStringLiteral("HH"), ZTColor(0xFF000000u), ZTColor(0xFFFFFFFFu), false, 1,
                                       font(), halves[i], nullptr, false, handles[i], 0));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        record->makeCurrent();
        const ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(handles[i]);
        ASSERT_TRUE(surface);
        // Called for the first surface after the second has drawn, so resolving must not bring the
        // other surface's pixels into this one.
        surface->resolve();
        const QImage image = surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(devicePixels(120), devicePixels(40)));
        EXPECT_GT(inkOf(image, devicePixels(halves[i])).pixels, 10) << "its own text";
        // 1 - i selects the other surface's half.
        EXPECT_EQ(inkOf(image, devicePixels(halves[1 - i])).pixels, 0) << "nothing of the other's";
    }
    for (quint64 handle : handles)
        display->releaseSurface(handle);
}
