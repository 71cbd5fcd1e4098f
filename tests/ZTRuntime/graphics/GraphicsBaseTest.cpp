// The display's script object, layout, units and frames over monitor records made here.
#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

using Record = GraphicsBase::MonitorInfoBase;

// Builds a monitor record from pixels, millimetres, dpi and hertz alone, so the expected numbers
// in the tests can be worked out by hand and do not depend on the machine's real screens.
Record *makeRecord(int width, int height, double mmWidth, double mmHeight, double dpi, double hz)
{
    auto *record = new Record;
    record->_name = QStringLiteral("test");
    record->screenRect = QRect(0, 0, width, height);
    // Every record starts at the desktop origin, so the monitors of a test overlap and a point
    // such as (5, 5) lies in more than one of them.
    record->desktopRect = record->screenRect;
    record->_physicalWidth = mmWidth;
    record->_physicalHeight = mmHeight;
    record->_dpiX = record->_dpiY = dpi;
    record->_refreshRate = hz;
    record->_colorDepth = 24;
    // Has to follow the two physical sizes: this saved pair is what comes back when a test later
    // sets the size to 0 by 0.
    record->saveReportedPhysicalSize();
    return record;
}

// A display of its own: the conversions read only its own records.
class DisplayTest : public ::testing::Test
{
protected:
    // The two monitors differ in size, dpi and refresh rate, so a value read from the wrong one
    // shows up. They get the indexes 0 and 1, while script properties and functions count them
    // from 1.
    DisplayTest()
    {
        display.addMonitor(makeRecord(1920, 1080, 527, 296, 96.0, 60.0), false);
        display.addMonitor(makeRecord(1280, 1024, 338, 270, 96.9, 75.0), false);
    }
    // The override is static and outlives the fixture, so it goes back to -1 here; otherwise the
    // mirrored layout set by one test would leak into the next.
    ~DisplayTest() override { Defaults::setBidirectionalOverride(-1); }

    // Reads a property that must exist. A refused id fails the test but still returns the
    // untouched value, so ids that should be refused call getProperty directly.
    ScriptValue property(int id, int index)
    {
        ScriptValue value;
        EXPECT_TRUE(display.getProperty(id, value, index));
        return value;
    }

    GraphicsBase display{QStringLiteral("Test")};
};

// Window and canvas setters that take sizes or positions want expressions; this wraps a fixed
// value as one.
ScriptExpression constant(const ScriptValue &value) { return ScriptExpression(value); }

} // namespace

TEST_F(DisplayTest, MeasuresToPixels)
{
    display.setPhysicalSize(0, 527, 296);
    struct Case
    {
        double value;
        // 0 measures along the width, 1 along the height.
        int axis;
        int unit;
        int monitor;
        // Millimetres scale by pixels over physical size: 10 * 1920 / 527 = 36.4, so 36. Points
        // scale by dpi over 72: 16 * 96 / 72 = 21.3, so 21. Halves round upwards, which takes 10.5
        // to 11 but -10.5 to -10. Values beyond the int range are clamped, and an unknown monitor
        // gives an empty Measure.
        Measure expected;
    } cases[] = {
        {10, 0, UNIT_MM, 0, Measure(36, UNIT_PX)},
        {12, 1, UNIT_PT, 0, Measure(16, UNIT_PX)},
        {16, 1, UNIT_PT, 0, Measure(21, UNIT_PX)},
        {-16, 1, UNIT_PT, 0, Measure(21, UNIT_PX)}, // font heights are written negative
        {12, 1, UNIT_PT, 1, Measure(16, UNIT_PX)},  // 96.9 dpi counts as 96
        {10.5, 0, UNIT_PX, 0, Measure(11, UNIT_PX)},
        {-10.5, 0, UNIT_PX, 0, Measure(-10, UNIT_PX)},
        {-10.5, 0, UNIT_NONE, 0, Measure(-10, UNIT_PX)},
        {50, 0, UNIT_PCT, 0, Measure(960, UNIT_PX)},
        {50, 1, UNIT_PCT, 0, Measure(540, UNIT_PX)},
        {10, 0, UNIT_MM, 5, Measure()}, // no such monitor
        {12, 0, UNIT_PT, -1, Measure()},
        {1e300, 0, UNIT_PX, 0, Measure(2147483647, UNIT_PX)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(display.measureToCanvasPixels(c.value, c.axis, c.unit, c.monitor), c.expected)
            << c.value << " unit " << c.unit << " monitor " << c.monitor;
    }
    // One inch written three ways. It follows the physical width, about 92.5 pixels before
    // rounding, and not the 96 that the dpi would give.
    const Measure mm = display.measureToCanvasPixels(25.4, 0, UNIT_MM, 0);
    EXPECT_EQ(display.measureToCanvasPixels(2.54, 0, UNIT_CM, 0), mm);
    EXPECT_EQ(display.measureToCanvasPixels(1, 0, UNIT_IN, 0), mm);
}

TEST_F(DisplayTest, ZeroDivisorsAnswerAsForAMissingMonitor)
{
    display.setPhysicalSize(0, 0.0001, 0); // height 0; the width stays usable
    EXPECT_EQ(display.millimetresToPixels(10, 1, 0), Measure());
    // Becomes monitor 2, with every divisor 0: pixel width, physical width and refresh rate.
    Record *flat = makeRecord(0, 0, 0, 0, 0, 0);
    display.addMonitor(flat, false);
    EXPECT_EQ(display.toPercentMeasure(ScriptValue(10), 0, UNIT_PX, 2), Measure());
    EXPECT_EQ(display.getMillimetres(ScriptValue(10), 0, 2), 0.0);
    EXPECT_EQ(display.framePeriod(2), 1000.0 / 60); // one period, monitor 0's
    EXPECT_EQ(display.framePeriod(3), 0.0);

    // With a side of 0 there is no ratio to scale by, so fitSize and scaleToFit leave their
    // arguments as they are.
    QSize size(0, 10);
    GraphicsBase::fitSize(size, QSize(100, 100));
    EXPECT_EQ(size, QSize(0, 10));
    double w = 0, h = 5;
    GraphicsBase::scaleToFit(w, h, 10, 10);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 5.0);

    // A target of width 0 gives no scale between target and source. The call still succeeds, but
    // the source comes back empty, so there is nothing to draw.
    QRect target(10, 10, 0, 50);
    QRect source(0, 0, 100, 50);
    EXPECT_TRUE(display.clipToCanvas(target, source, 0));
    EXPECT_TRUE(source.isEmpty());

    // Without a monitor there is no frame period, and all three conversions answer 0.
    GraphicsBase empty;
    EXPECT_EQ(empty.msToFrames(100), 0);
    EXPECT_EQ(empty.roundToFrames(100), 0);
    EXPECT_EQ(empty.framesToMs(7), 0);
}

TEST_F(DisplayTest, PercentAndMillimetres)
{
    EXPECT_EQ(display.toPercentMeasure(ScriptValue(960), 0, UNIT_PX, 0), Measure(50.0, UNIT_PCT));
    // The unit argument applies to bare numbers only; a unit written in the text wins over it.
    EXPECT_EQ(display.toPercentMeasure(ScriptValue(QStringLiteral("25%")), 0, UNIT_PX, 0), Measure(25.0, UNIT_PCT));
    // Other units go through whole pixels: 10 mm is 36 px of 1920.
    EXPECT_EQ(display.toPercentMeasure(ScriptValue(QStringLiteral("10mm")), 0, UNIT_PX, 0),
              Measure(36 * 100.0 / 1920, UNIT_PCT));
    EXPECT_EQ(display.getMillimetres(ScriptValue(1920), 0, 0), 527.0);
    EXPECT_EQ(display.getMillimetres(ScriptValue(960), 0, 0), 264.0); // 263.5 goes up
}

TEST_F(DisplayTest, WindowAndCanvasLayout)
{
    // 4:3 at the full height of 1080 is 1440 wide, and the window stays at the left edge. The
    // square canvas is 1080 wide and centred in it: (1440 - 1080) / 2 = 180.
    display.setWindowAspectRatio(ScriptValue(4), ScriptValue(3));
    display.setCanvasAspectRatio(ScriptValue(1), ScriptValue(1));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_EQ(display.windowRect(0), QRect(QPoint(0, 0), QPoint(1439, 1079)));
    EXPECT_EQ(display.canvasRect(0), QRect(180, 0, 1080, 1080));
    EXPECT_EQ(display.canvasWidth(0), 1080);
    EXPECT_EQ(display.windowWidth(1), 1440) << "one window for all monitors";
    // Percent of the canvas now.
    EXPECT_EQ(display.measureToCanvasPixels(50, 0, UNIT_PCT, 0), Measure(540, UNIT_PX));

    // The canvas starts at 180 and the target at 140. The source has half the target's width, so
    // cutting 40 target pixels cuts 20 source pixels and leaves the right edge at 99.
    QRect target(140, 0, 200, 100); // its left 40 pixels lie outside the canvas
    QRect source(0, 0, 100, 50);
    EXPECT_TRUE(display.clipToCanvas(target, source, 0));
    EXPECT_EQ(source.left(), 20);
    EXPECT_EQ(source.right(), 99);

    // Takes effect at once: the full window is back without another initializeLayoutRects.
    display.resetLayoutSettings();
    EXPECT_FALSE(display.hasCanvas());
    EXPECT_EQ(display.windowRect(0), QRect(0, 0, 1920, 1080));
    display.setCanvasAspectRatio(ScriptValue(0.4), ScriptValue(0.4));
    EXPECT_FALSE(display.hasCanvas()) << "0.4 rounds to 0";
    EXPECT_FALSE(display.initializeLayoutRects(7));
}

TEST_F(DisplayTest, CanvasSizeInPercentOfTheWindowAndCentre)
{
    // The percentages chain: the window is half the screen, 960 by 540, and the canvas half the
    // window's width, 480. The position names the canvas centre, so its left is 100 - 240 = -140,
    // and it is not pulled back inside the window.
    display.setWindowSize(constant(ScriptValue(QStringLiteral("50%"))), constant(ScriptValue(QStringLiteral("50%"))));
    display.setCanvasSize(constant(ScriptValue(QStringLiteral("50%"))), constant(ScriptValue(QStringLiteral("100px"))));
    display.setCanvasPosition(constant(ScriptValue(QStringLiteral("100px"))), constant(ScriptValue(QStringLiteral("100px"))));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_EQ(display.windowRect(0), QRect(0, 0, 960, 540));
    EXPECT_EQ(display.canvasRect(0), QRect(100 - 240, 50, 480, 100));
    EXPECT_TRUE(display.isFullSizeWindow() == false);
}

TEST_F(DisplayTest, WindowLargerThanTheScreenIsRefused)
{
    display.setWindowSize(constant(ScriptValue(QStringLiteral("800px"))), constant(ScriptValue(QStringLiteral("600px"))));
    Script script;
    script.setBuilding(true);
    // 2000 is wider than the 1920 of the screen. The refusal is reported on the display itself,
    // and the layout afterwards still succeeds with the earlier size.
    display.setWindowSize(constant(ScriptValue(QStringLiteral("2000px"))), constant(ScriptValue(QStringLiteral("600px"))));
    ASSERT_EQ(display.notifications().size(), 1);
    EXPECT_EQ(display.notifications().first()->text(), QStringLiteral("The specified window size is larger than the screen."));
    EXPECT_EQ(display.notifications().first()->type(), NotificationType::ScriptError);
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_EQ(display.windowRect(0), QRect(0, 0, 800, 600)) << "the old values stay";
}

TEST_F(DisplayTest, NegativeCanvasFallsBackToTheWindow)
{
    display.setCanvasSize(constant(ScriptValue(-10)), constant(ScriptValue(-10)));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_EQ(display.canvasWidth(0), 1920);
    EXPECT_EQ(display.canvasRect(0), display.windowRect(0));
}

TEST_F(DisplayTest, FramesAtSixtyHertz)
{
    // A frame lasts 16.67 ms, so 100 ms are 6 frames and 7 frames are 116.7 ms, rounded to 117.
    EXPECT_EQ(display.msToFrames(100), 6);
    EXPECT_EQ(display.framesToMs(7), 117);
    EXPECT_EQ(display.roundToFrames(25), 33); // 1.5 frames round up to 2
}

TEST_F(DisplayTest, ScriptProperties)
{
    // Index -1 means that none was given and reads monitor 0. Given indexes count from 1, so 0 and
    // 3 match no monitor here and answer 0 instead of failing.
    EXPECT_NEAR(property(PROP_REFRESHINTERVAL, -1).toDouble(), 16.6667, 1e-4);
    EXPECT_EQ(property(PROP_REFRESHINTERVAL, 3).toDouble(), 0.0);
    EXPECT_EQ(property(PROP_REFRESHINTERVAL, 0).toDouble(), 0.0);
    EXPECT_EQ(property(PROP_SCREENWIDTH, 2).toInteger(), 1280) << "index 2 reads monitor 1";
    EXPECT_EQ(property(PROP_SCREENWIDTH, -1).toInteger(), 1920);
    EXPECT_EQ(property(PROP_WIDTH, -1).toInteger(), property(PROP_SCREENWIDTH, -1).toInteger());
    EXPECT_EQ(property(PROP_CANVASHEIGHT, -1).toMeasure(), Measure(1080, UNIT_PX));
    EXPECT_EQ(property(PROP_COLORDEPTH, 9).toInteger(), 0);
    EXPECT_EQ(property(PROP_REFRESHRATE, 2).toDouble(), 75.0);
    ScriptValue value;
    EXPECT_FALSE(display.getProperty(PROP_NAME, value, -1));
}

TEST_F(DisplayTest, ScriptFunctions)
{
    struct Case
    {
        int function;
        QList<ScriptValue> arguments;
        // 0 is success, 102 a wrong number of arguments (none or three), 101 a monitor number
        // outside 1 to 2. A bare number counts as percent for the pixel functions and as pixels
        // for the percent and millimetre ones.
        int code;
        ScriptValue expected;
    } cases[] = {
        {FUNC_GETPIXELSX, {ScriptValue(50)}, 0, ScriptValue(Measure(960, UNIT_PX))},
        {FUNC_GETPIXELSY, {ScriptValue(QStringLiteral("10px")), ScriptValue(2)}, 0, ScriptValue(Measure(10, UNIT_PX))},
        {FUNC_GETPERCENTX, {ScriptValue(960)}, 0, ScriptValue(Measure(50.0, UNIT_PCT))},
        {FUNC_GETMMX, {ScriptValue(1920)}, 0, ScriptValue(527.0)},
        {FUNC_GETMMX, {ScriptValue(1), ScriptValue(1), ScriptValue(1)}, 102, ScriptValue()},
        {FUNC_GETMMX, {}, 102, ScriptValue()},
        {FUNC_GETMMY, {ScriptValue(1), ScriptValue(0)}, 101, ScriptValue()},
        {FUNC_GETMMY, {ScriptValue(1), ScriptValue(3)}, 101, ScriptValue()},
    };
    for (Case &c : cases) {
        // Starts with old text so that a failing call has to clear the result, not just leave it
        // alone.
        ScriptValue result(QStringLiteral("stale"));
        EXPECT_EQ(display.callFunction(c.function, c.arguments, result), c.code) << c.function;
        EXPECT_EQ(result.kind(), c.expected.kind()) << c.function;
        if (c.code == 0) {
            EXPECT_EQ(result.toString(), c.expected.toString()) << c.function;
        }
    }
}

TEST_F(DisplayTest, MonitorValidity)
{
    EXPECT_TRUE(display.isValidMonitor(0));
    EXPECT_FALSE(display.isValidMonitor(-1));
    EXPECT_FALSE(display.isValidMonitor(2));
    display.setPhysicalSize(1, 0, 5);
    EXPECT_FALSE(display.isValidMonitor(1)) << "physical width 0";
    display.setPhysicalSize(1, 0, 0);
    EXPECT_TRUE(display.isValidMonitor(1)) << "both 0 takes the reported size back";
    // Points are rounded to whole pixels first: 1919.4 becomes 1919, the last column, while 1919.6
    // becomes 1920, which is outside both monitors.
    EXPECT_EQ(display.monitorAt(QPointF(1919.4, 1079.4)), 0);
    EXPECT_EQ(display.monitorAt(QPointF(1919.6, 0)), -1);
}

TEST_F(DisplayTest, PointsBetweenWindowAndCanvas)
{
    display.setWindowAspectRatio(ScriptValue(4), ScriptValue(3));
    display.setCanvasAspectRatio(ScriptValue(1), ScriptValue(1));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    Defaults::setBidirectionalOverride(0);
    EXPECT_EQ(display.windowPointToCanvas(QPoint(0, 0), 0), QPoint(-1, -1)) << "monitor not in use";
    // Point conversion needs the monitor marked as in use; a finished layout is not enough.
    display.monitorInfo(0)->_inUse = true;
    EXPECT_EQ(display.windowPointToCanvas(QPoint(200, 10), 0), QPoint(20, 10));
    EXPECT_EQ(display.canvasPointToWindow(QPoint(20, 10), 0), QPoint(200, 10));

    Defaults::setBidirectionalOverride(1);
    EXPECT_EQ(display.windowPointToCanvas(QPoint(1240, 10), 0), QPoint(20, 10)); // 1440 - 1240 - 180
    EXPECT_EQ(display.canvasPointToWindow(QPoint(20, 10), 0), QPoint(1240, 10));
    // Mirroring swaps the edges. Canvas columns 0 to 99 are window columns 180 to 279, so the
    // right one becomes the new left, 1161, and the left one the new right, 1260. The width stays
    // 100.
    QRect rect(0, 0, 100, 10);
    display.canvasRectToWindow(rect, 0);
    EXPECT_EQ(rect.left(), 1440 - 279);
    EXPECT_EQ(rect.right(), 1440 - 180);

    QPoint local;
    // The monitor is found from the records alone, but local coordinates need a run window and
    // stay at (-1, -1) without one.
    EXPECT_EQ(display.monitorAtGlobalPoint(QPoint(5, 5), local), 0);
    EXPECT_EQ(local, QPoint(-1, -1)) << "no run window";
    EXPECT_EQ(display.mapToGlobal(QPoint(5, 5), 0), QPoint(-1, -1));
}
