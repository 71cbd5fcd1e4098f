// Visual stimuli on the test host's display with a 1920 x 1080 canvas on monitor 0: layout in
// every unit, alignment and scale, clipping, hit tests with rotation, random points, the erase
// colour, properties and drag and drop.
#include "graphics/GraphicsBase.h"
#include "values/Measure.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "graphics/Graphics.h"
#include "support/DisplayFixture.h"
#include "support/TestVisualStimulus.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

// Tests build stimuli from attribute text with stimulus(), mostly lay them out with
// prepareAndPlace(), and compare rectangles, properties or hits with numbers worked out for this
// canvas. Unless a test says otherwise, a stimulus is 100 x 50 pixels and centred at (960, 540),
// so it covers columns 910 to 1009 and rows 515 to 564.
class VisualStimulusTest : public CanvasFixture
{
protected:
    VisualStimulusTest() : CanvasFixture(QSize(1920, 1080)) {}
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // A fatal failure inside the base SetUp() returns only from that function. This check ends
        // the derived SetUp() too, before monitor is dereferenced below.
        ASSERT_FALSE(HasFatalFailure());
        // 4 pixels per mm and 96 dpi, so that physical units give whole numbers.
        monitor->_physicalWidth = monitor->screenRect.width() / 4.0;
        monitor->_physicalHeight = monitor->screenRect.height() / 4.0;
        // Inches and points take different routes in the layout cases: 2in is 50.8 mm and gives
        // 203 pixels at 4 pixels per mm, while 72pt is one inch at 96 dpi and gives 96 pixels.
        monitor->_dpiX = monitor->_dpiY = 96.0;
        script.setBuilding(true);
        RandomGenerator::setSeedBaseForTesting(99);
    }
    // The seed base is set through a static call and is not tied to this fixture object; clearing
    // it keeps the fixed seed from reaching later tests in the same process.
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    TestVisualStimulus *stimulus(const QString &attributes, QSize content = QSize(100, 50))
    {
        auto *s = new TestVisualStimulus(QStringLiteral("s%1").arg(++_count), content);
        s->configure(attributes);
        return s;
    }

    static QStringList messages(const Element *element)
    {
        QStringList texts;
        for (const NotificationRef &n : element->notifications())
            texts << n->text();
        return texts;
    }

    Script script;
    int _count = 0;
};

// ASSERT macros cannot be used in a function that returns a value, so a failed read is recorded
// with EXPECT and the caller goes on with the default value.
ScriptValue property(VisualStimulus *s, int id)
{
    ScriptValue value;
    EXPECT_TRUE(s->getProperty(id, value, -1));
    return value;
}

} // namespace

// The rectangle keeps its unscaled 100 x 50 size; the scale only shifts it. With /scale = 2
// /halign = left the drawing is 200 wide and starts at 960, so its centre is 1060 and the
// rectangle around that starts at 1010. In the 1.5 case the top comes to 552.5 and the expected
// row is 552.
TEST_F(VisualStimulusTest, LayoutInEveryUnitWithAlignmentAndScale)
{
    struct Case
    {
        const char *attributes;
        QRect expected;
    } cases[] = {
        {"", QRect(QPoint(910, 515), QPoint(1009, 564))},
        {"/position = (50%, 50%)", QRect(QPoint(910, 515), QPoint(1009, 564))},
        {"/position = (50, 50)", QRect(QPoint(910, 515), QPoint(1009, 564))},
        {"/halign = left", QRect(QPoint(960, 515), QPoint(1059, 564))},
        {"/halign = right", QRect(QPoint(860, 515), QPoint(959, 564))},
        {"/valign = bottom", QRect(QPoint(910, 490), QPoint(1009, 539))},
        {"/valign = top", QRect(QPoint(910, 540), QPoint(1009, 589))},
        // The shifts keep the aligned edge of the doubled drawing on the position.
        {"/scale = 2 /halign = left", QRect(QPoint(1010, 515), QPoint(1109, 564))},
        {"/scale = 2 /halign = right", QRect(QPoint(810, 515), QPoint(909, 564))},
        {"/scale = 2 /valign = bottom", QRect(QPoint(910, 465), QPoint(1009, 514))},
        {"/scale = 2 /valign = top", QRect(QPoint(910, 565), QPoint(1009, 614))},
        {"/scale = 1.5 /halign = left /valign = top", QRect(QPoint(985, 552), QPoint(1084, 601))},
        {"/position = (100px, 200px)", QRect(QPoint(50, 175), QPoint(149, 224))},
        {"/position = (25%, 75%)", QRect(QPoint(430, 785), QPoint(529, 834))},
        {"/hposition = 100mm /vposition = 2in", QRect(QPoint(350, 178), QPoint(449, 227))},
        {"/hposition = 30cm /vposition = 72pt", QRect(QPoint(1150, 71), QPoint(1249, 120))},
        {"/halign = left /valign = top /position = (10px, 20px)", QRect(QPoint(10, 20), QPoint(109, 69))},
    };
    for (const Case &c : cases) {
        TestVisualStimulus *s = stimulus(QString::fromLatin1(c.attributes));
        ASSERT_TRUE(s->prepareAndPlace()) << c.attributes;
        EXPECT_EQ(s->screenRect(), c.expected) << c.attributes;
        EXPECT_EQ(s->sourceRect(), QRect(0, 0, 100, 50)) << c.attributes;
        // A refused attribute could still leave the default layout, which equals some of the
        // expected rectangles, so the absence of messages is checked as well.
        EXPECT_TRUE(messages(s).isEmpty()) << c.attributes << messages(s).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(VisualStimulusTest, OneEmptyCoordinateServesBoth)
{
    TestVisualStimulus *s = stimulus(QStringLiteral("/hposition = 20% /halign = left /valign = top"));
    // The vertical position is emptied explicitly because leaving it out would give the default
    // centre. The empty coordinate then takes the other's pixels: 20% of 1920 is 384, and y
    // becomes 384 too, not 20% of the height, which would be 216.
    ASSERT_TRUE(s->setProperty(PROP_VPOSITION, ScriptValue(), -1));
    ASSERT_TRUE(s->prepareAndPlace());
    EXPECT_EQ(s->screenRect().topLeft(), QPoint(384, 384));
    EXPECT_EQ(s->toPixelPoint(ScriptValue(), ScriptValue()), QPoint(0, 0));
    EXPECT_EQ(s->toPixelPoint(ScriptValue(), ScriptValue(Measure(10, UNIT_PCT))), QPoint(108, 108));
    EXPECT_EQ(s->toPixelPoint(ScriptValue(Measure(7, UNIT_PX)), ScriptValue(Measure(9, UNIT_PX))), QPoint(7, 9));
}

TEST_F(VisualStimulusTest, ScaleValues)
{
    struct Case
    {
        const char *attributes;
        double scale;
    } cases[] = {
        {"", 1.0},
        {"/scale = 2", 2.0},
        {"/scale = 0.25", 0.25},
        {"/scale = -1", 0.0}, // drawn at scale 0: nothing
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(stimulus(QString::fromLatin1(c.attributes))->effectiveScale(), c.scale) << c.attributes;
}

// Centred on the corner, the stimulus would cover columns -50 to 49 and rows -25 to 24. Placing
// keeps the part from 0 on and drops the same 50 columns and 25 rows from the source, so both
// rectangles stay 50 x 25.
TEST_F(VisualStimulusTest, ClipsToTheCanvasAndShrinksTheSource)
{
    TestVisualStimulus *s = stimulus(QStringLiteral("/position = (0%, 0%)"));
    ASSERT_TRUE(s->prepareAndPlace());
    EXPECT_EQ(s->screenRect(), QRect(QPoint(0, 0), QPoint(49, 24)));
    EXPECT_EQ(s->sourceRect(), QRect(QPoint(50, 25), QPoint(99, 49)));
}

// A quarter turn about the centre makes the rectangle 50 wide and 100 high, roughly columns 935 to
// 985 and rows 490 to 590. At 45 degrees the bounds reach about 53 pixels from the centre each
// way: (911, 492) lies within them, but about 69 pixels out along the drawing's long axis, which
// ends at 50.
TEST_F(VisualStimulusTest, HitTestsFollowTheRotation)
{
    struct Case
    {
        const char *attributes;
        QPoint point;
        bool hit;
    } cases[] = {
        {"", QPoint(960, 540), true},
        {"", QPoint(910, 515), true},     // edges included
        {"", QPoint(1009, 564), true},
        {"", QPoint(1010, 540), false},
        {"", QPoint(960, 580), false},
        {"/rotation = 90", QPoint(960, 580), true},  // the turned rectangle reaches below
        {"/rotation = 90", QPoint(1000, 540), false}, // and no longer sideways
        {"/rotation = 45", QPoint(960, 540), true},
        {"/rotation = 45", QPoint(911, 492), false}, // inside the bounds, outside the outline
        {"/rotation = 45", QPoint(990, 560), true},
    };
    // The point (990, 560) also fixes the sense of the rotation. With a clockwise turn on the
    // screen it lies 35 pixels along the width and 7 along the height, inside; with the opposite
    // turn it would be 35 along the height, past the limit of 25.
    for (const Case &c : cases) {
        TestVisualStimulus *s = stimulus(QString::fromLatin1(c.attributes));
        ASSERT_TRUE(s->prepareAndPlace());
        EXPECT_EQ(s->containsPoint(c.point, 0), c.hit) << c.attributes << " at " << c.point.x() << "," << c.point.y();
        EXPECT_FALSE(s->containsPoint(c.point, 1)) << "another monitor";
    }
    TestVisualStimulus *turned = stimulus(QStringLiteral("/rotation = 90"));
    ASSERT_TRUE(turned->prepareAndPlace());
    // The turned stimulus has an outline of four corners, and its bounds enclose them: rows 495
    // and 585 are inside although the unturned rectangle spans 515 to 564. Without rotation the
    // outline stays empty and the bounds are the screen rectangle.
    EXPECT_EQ(turned->hitOutline().size(), 4);
    EXPECT_TRUE(turned->hitBounds().contains(QPoint(960, 495)));
    EXPECT_TRUE(turned->hitBounds().contains(QPoint(960, 585)));
    TestVisualStimulus *plain = stimulus(QString());
    ASSERT_TRUE(plain->prepareAndPlace());
    EXPECT_TRUE(plain->hitOutline().isEmpty());
    EXPECT_EQ(plain->hitBounds(), plain->screenRect());
}

TEST_F(VisualStimulusTest, RandomPointsLieInsideTheStimulusAndTheCanvas)
{
    for (const char *attributes : {"", "/position = (0%, 0%)", "/position = (100%, 100%)", "/halign = left"}) {
        TestVisualStimulus *s = stimulus(QString::fromLatin1(attributes));
        ASSERT_TRUE(s->prepareAndPlace());
        const QRect area = s->screenRect().intersected(QRect(0, 0, 1920, 1080));
        QRect seen;
        // The widest area has 100 columns. With evenly spread draws, a given column is missed 3000
        // times with a chance of 0.99 to the power of 3000, far below one in a billion, so the
        // extremes can be compared exactly.
        for (int i = 0; i < 3000; ++i) {
            QPoint p;
            s->randomPoint(p);
            ASSERT_TRUE(area.contains(p)) << attributes << " " << p.x() << "," << p.y();
            seen = seen.isNull() ? QRect(p, p) : seen.united(QRect(p, p));
        }
        // Both ends of both ranges are drawn.
        EXPECT_EQ(seen, area) << attributes;
    }
}

TEST_F(VisualStimulusTest, RandomPointOffTheCanvasIsTheCentre)
{
    TestVisualStimulus *s = stimulus(QStringLiteral("/position = (-50%, -50%)"));
    // The test needs the unclipped rectangle, so it calls prepare() and resetLayout() instead of
    // prepareAndPlace(). The centre is near (-960, -540); with no canvas pixel to draw, the point
    // falls back to it although it is off the canvas.
    ASSERT_TRUE(s->prepare());
    s->resetLayout(); // canvas pixels only: clipping would leave nothing
    ASSERT_TRUE(s->screenRect().intersected(QRect(0, 0, 1920, 1080)).isEmpty());
    QPoint p;
    s->randomPoint(p);
    EXPECT_EQ(p, s->screenRect().center());
}

TEST_F(VisualStimulusTest, SizePropertiesAndPositionsInUnits)
{
    TestVisualStimulus *natural = stimulus(QStringLiteral("/position = (25%, 10%)"));
    ASSERT_TRUE(natural->prepareAndPlace());
    EXPECT_EQ(property(natural, PROP_HEIGHTPX).toMeasure(), Measure(50, UNIT_PX));
    EXPECT_EQ(property(natural, PROP_WIDTHPX).toMeasure(), Measure(100, UNIT_PX));
    EXPECT_EQ(property(natural, PROP_WIDTH).toMeasure(), Measure(100 * 100.0 / 1920, UNIT_PCT));
    EXPECT_EQ(property(natural, PROP_LEFT).toMeasure(), Measure(430, UNIT_PX));
    // The bottom is the last row covered, not the row after it: the top is 108 - 25 = 83, and 83 +
    // 50 - 1 = 132.
    EXPECT_EQ(property(natural, PROP_BOTTOM).toMeasure(), Measure(132, UNIT_PX));
    EXPECT_EQ(property(natural, PROP_XPX).toInteger(), 480);
    EXPECT_EQ(property(natural, PROP_YPX).toInteger(), 108);
    EXPECT_EQ(property(natural, PROP_XPCT).toInteger(), 25);
    // The property counts monitors from 1, while monitor() and containsPoint() count from 0.
    EXPECT_EQ(property(natural, PROP_MONITOR).toInteger(), 1);

    TestVisualStimulus *sized = stimulus(QStringLiteral("/height = 10% /width = 96px"));
    // This stimulus is never placed: the sizes convert from the attributes alone, 10% of 1080
    // being 108 pixels and 96 of 1920 pixels being 5 percent.
    EXPECT_EQ(property(sized, PROP_HEIGHTPX).toInteger(), 108);
    EXPECT_EQ(property(sized, PROP_WIDTHPCT).toInteger(), 5);

    // Writes in pixels and percent land as measures of that unit.
    ASSERT_TRUE(natural->setProperty(PROP_XPX, ScriptValue(Measure(10, UNIT_PCT)), -1));
    EXPECT_EQ(property(natural, PROP_HPOSITION).toMeasure(), Measure(192, UNIT_PX));
    ASSERT_TRUE(natural->setProperty(PROP_YPCT, ScriptValue(Measure(540, UNIT_PX)), -1));
    EXPECT_EQ(property(natural, PROP_VPOSITION).toMeasure(), Measure(50, UNIT_PCT));
    // A bare number written to the width counts as pixels, whereas a bare number in /position
    // counts as percent, as the (50, 50) layout case shows.
    ASSERT_TRUE(natural->setProperty(PROP_WIDTH, ScriptValue(40), -1));
    EXPECT_EQ(property(natural, PROP_WIDTH).toMeasure(), Measure(40, UNIT_PX));
}

// eraseSetting() has three states here: -1 while nothing is set, 0 for switched off and 1 for
// erasing with a colour of its own. Writing the colour property moves it from -1 to 1.
TEST_F(VisualStimulusTest, EraseColourProperties)
{
    TestVisualStimulus *s = stimulus(QString());
    EXPECT_EQ(s->eraseSetting(), -1);
    ASSERT_TRUE(s->setProperty(PROP_ERASECOLOR, ScriptValue(ZTColor(0xFF102030u)), -1));
    EXPECT_EQ(s->eraseSetting(), 1);
    EXPECT_EQ(property(s, PROP_ERASECOLOR).toColor().argb(), 0xFF102030u);
    EXPECT_EQ(property(s, PROP_ERASECOLORGREEN).toInteger(), 0x20);
    // One component of a colour written whole changes nothing until all three are written.
    ASSERT_TRUE(s->setProperty(PROP_ERASECOLORRED, ScriptValue(255), -1));
    // The single red write is held back, so the old colour still reads whole. Once green and blue
    // follow, the parts 255, 0 and 1 replace it together with full alpha.
    EXPECT_EQ(property(s, PROP_ERASECOLOR).toColor().argb(), 0xFF102030u);
    ASSERT_TRUE(s->setProperty(PROP_ERASECOLORGREEN, ScriptValue(0), -1));
    ASSERT_TRUE(s->setProperty(PROP_ERASECOLORBLUE, ScriptValue(1), -1));
    EXPECT_EQ(property(s, PROP_ERASECOLOR).toColor().argb(), 0xFFFF0001u);

    TestVisualStimulus *off = stimulus(QStringLiteral("/erase = false"));
    EXPECT_EQ(off->eraseSetting(), 0);
    TestVisualStimulus *red = stimulus(QStringLiteral("/erase = true(255, 0, 0)"));
    EXPECT_EQ(red->eraseSetting(), 1);
    EXPECT_EQ(property(red, PROP_ERASECOLOR).toColor().argb(), 0xFFFF0000u);
}

// Keywords resolve against the target's placed rectangle. Left and top are its first column and
// row, 910 and 515, while right and bottom are one past the last, 1010 and 565. The anywhere
// setting takes over the dropped point (5, 6), and explicit measures come back in their own units.
TEST_F(VisualStimulusTest, DropPositions)
{
    struct Case
    {
        const char *attributes;
        QPoint dropped;
        Measure x;
        Measure y;
    } cases[] = {
        {"/dropposition = (left, top)", QPoint(5, 6), Measure(910, UNIT_PX), Measure(515, UNIT_PX)},
        {"/dropposition = (anywhere, anywhere)", QPoint(5, 6), Measure(5, UNIT_PX), Measure(6, UNIT_PX)},
        {"/dropposition = (center, center)", QPoint(5, 6), Measure(960, UNIT_PX), Measure(540, UNIT_PX)},
        {"", QPoint(5, 6), Measure(960, UNIT_PX), Measure(540, UNIT_PX)},
        {"/dropposition = (right, bottom)", QPoint(5, 6), Measure(1010, UNIT_PX), Measure(565, UNIT_PX)},
        {"/dropposition = (20%, 30px)", QPoint(5, 6), Measure(20, UNIT_PCT), Measure(30, UNIT_PX)},
    };
    for (const Case &c : cases) {
        TestVisualStimulus *target = stimulus(QString::fromLatin1(c.attributes));
        ASSERT_TRUE(target->prepareAndPlace());
        Measure x;
        Measure y;
        target->dropPosition(c.dropped, x, y);
        EXPECT_EQ(x, c.x) << c.attributes;
        EXPECT_EQ(y, c.y) << c.attributes;
        EXPECT_EQ(target->isDropAnywhere(), QByteArray(c.attributes).contains("anywhere")) << c.attributes;
    }
    struct Refused
    {
        const char *attributes;
        const char *message;
    } refused[] = {
        {"/dropposition = (top, center)", "'top' is not a valid setting."},
        {"/dropposition = (left, right)", "'right' is not a valid setting."},
        {"/dropposition = (left)", "The arguments '(left)' are incorrect."},
    };
    // Comparing with a one-item list also requires that each bad setting is reported exactly once.
    for (const Refused &r : refused)
        EXPECT_EQ(messages(stimulus(QString::fromLatin1(r.attributes))), QStringList(QString::fromLatin1(r.message)));
}

TEST_F(VisualStimulusTest, DragSourcesTargetsAndCentres)
{
    TestVisualStimulus *source = stimulus(QStringLiteral("/dropsource = true"));
    TestVisualStimulus *target = stimulus(QStringLiteral("/droptarget = true /size = (300px, 300px)"),
                                          QSize(300, 300));
    TestVisualStimulus *far = stimulus(QStringLiteral("/droptarget = true /position = (10%, 10%)"));
    TestVisualStimulus *anywhere = stimulus(QStringLiteral("/dropposition = (anywhere, center)"), QSize(300, 300));
    for (TestVisualStimulus *s : {source, target, far, anywhere})
        ASSERT_TRUE(s->prepareAndPlace());
    EXPECT_TRUE(source->isDragSource());
    EXPECT_TRUE(source->isDropSourceSetting());
    EXPECT_FALSE(source->isDropTarget());
    EXPECT_EQ(source->motionKind(), 2);
    EXPECT_TRUE(target->isDropTarget());
    EXPECT_FALSE(target->isDragSource());
    // The setter makes the target draggable but leaves the configured setting alone, so the two
    // can be told apart.
    target->setDropSource(true);
    EXPECT_TRUE(target->isDragSource());
    EXPECT_FALSE(target->isDropSourceSetting());

    // Source and target share the centre (960, 540), and far is centred at (192, 108). Being a
    // drop target is not required, since the source lies inside itself. The stimulus named
    // anywhere surrounds the same centre and is still refused because of its drop position.
    EXPECT_TRUE(source->isCenterInside(target));
    EXPECT_TRUE(source->isCenterInside(source));
    EXPECT_FALSE(source->isCenterInside(far));
    EXPECT_FALSE(source->isCenterInside(anywhere));
    EXPECT_FALSE(source->isCenterInside(nullptr));
}

// The motion kind goes with the display list that stage() joins: 2, a drag source, is a sprite; 1,
// an animation, is an active animation; 0 joins neither. unprepare() has to take the stimulus off
// its list, or the display would go on holding it.
TEST_F(VisualStimulusTest, StagingJoinsTheDisplayListsUntilUnprepared)
{
    TestVisualStimulus *source = stimulus(QStringLiteral("/dropsource = true"));
    ASSERT_TRUE(source->prepareAndPlace());
    ASSERT_TRUE(source->stage());
    EXPECT_TRUE(source->isPresented());
    EXPECT_TRUE(display->isSprite(source));
    EXPECT_FALSE(display->isActiveAnimation(source));
    source->setRestagePending(true);
    source->unprepare();
    EXPECT_FALSE(display->isSprite(source));
    EXPECT_FALSE(source->isRestagePending());
    EXPECT_FALSE(source->isPresented());

    TestVisualStimulus *animated = stimulus(QStringLiteral("/animation = rotation(1000, -1, 0, 90)"));
    ASSERT_TRUE(animated->prepareAndPlace());
    EXPECT_EQ(animated->motionKind(), 1);
    ASSERT_TRUE(animated->stage());
    EXPECT_TRUE(display->isActiveAnimation(animated));
    EXPECT_FALSE(display->isSprite(animated));
    animated->unprepare();
    EXPECT_FALSE(display->isActiveAnimation(animated));

    TestVisualStimulus *still = stimulus(QString());
    ASSERT_TRUE(still->prepareAndPlace());
    ASSERT_TRUE(still->stage());
    EXPECT_EQ(still->motionKind(), 0);
    EXPECT_FALSE(display->isSprite(still));
    EXPECT_FALSE(display->isActiveAnimation(still));
    delete still;
}

TEST_F(VisualStimulusTest, MonitorWritesNeedAMonitorWithARunWindow)
{
    TestVisualStimulus *s = stimulus(QString());
    EXPECT_TRUE(s->setProperty(PROP_MONITOR, ScriptValue(1), -1));  // the current one
    EXPECT_FALSE(s->setProperty(PROP_MONITOR, ScriptValue(7), -1)); // no such monitor
    EXPECT_EQ(s->monitor(), 0);
}

TEST_F(VisualStimulusTest, ImageCacheIsTrimmedAfterMoreThanFiveTrials)
{
    struct Cached : TestVisualStimulus
    {
        using TestVisualStimulus::TestVisualStimulus;
        bool cachesImage() const override { return true; }
    };
    // Each count gets its own stimulus, so both start with a freshly marked surface: after five
    // trials trimCache() keeps it, after six it is dropped.
    for (const int trials : {5, 6}) {
        auto *s = new Cached(QStringLiteral("cached%1").arg(trials));
        s->configure(QString());
        ASSERT_TRUE(s->prepareAndPlace());
        quint64 handle = 0;
        display->createFramebufferSurface(QSize(4, 4), handle, nullptr, 0, 0);
        s->setSurfaceHandle(handle == 0 ? 1 : handle); // without GL the handle only has to be set
        s->markSurfaceUsed();
        for (int i = 0; i < trials; ++i)
            script.advanceTrialCounter();
        s->trimCache();
        EXPECT_EQ(s->surface() != 0, trials == 5) << trials;
    }
}

namespace {

// Erasing into the back buffer of the shown run widget.
class VisualStimulusEraseTest : public DisplayFixture
{
protected:
    void SetUp() override
    {
        DisplayFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        script.setBuilding(true);
        ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), QRect(QPoint(0, 0), backBuffer()->size()), 0, 1,
                                            QColor(255, 255, 255), false));
    }
    // A presented 20 x 10 stimulus with its top-left corner at (10, 10).
    TestVisualStimulus *presented(const QString &attributes)
    {
        auto *s = new TestVisualStimulus(QStringLiteral("e%1").arg(++_count), QSize(20, 10));
        s->configure(QStringLiteral("/halign = left /valign = top /position = (10px, 10px) ") + attributes);
        EXPECT_TRUE(s->prepareAndPlace());
        EXPECT_TRUE(s->stage());
        return s;
    }
    Script script;
    int _count = 0;
};

} // namespace

TEST_F(VisualStimulusEraseTest, ErasesWithTheEraseOrTheScreenColour)
{
    struct Case
    {
        const char *attributes;
        QRgb inside;
    } cases[] = {
        {"/erase = true(255, 0, 0)", qRgb(255, 0, 0)},
        {"", qRgb(0, 128, 0)}, // unset: the script's screen colour
        {"/erase = false", qRgb(255, 255, 255)},
    };
    script.setScreenColor(ZTColor(0xFF008000u));
    for (const Case &c : cases) {
        // Cases share one back buffer and one place on it, so the colour left by the previous case
        // has to be painted over first.
        ASSERT_TRUE(Graphics::fillSolidRect(backBuffer(), QRect(QPoint(0, 0), backBuffer()->size()), 0, 1,
                                            QColor(255, 255, 255), false));
        TestVisualStimulus *s = presented(QString::fromLatin1(c.attributes));
        ASSERT_TRUE(s->erase()) << c.attributes;
        const QImage image = backBufferImage();
        EXPECT_EQ(image.pixel(15, 15), c.inside) << c.attributes;
        // The stimulus covers columns 10 to 29 and rows 10 to 19, so this is its last pixel; the
        // next two points lie just beyond its right and lower edges.
        EXPECT_EQ(image.pixel(29, 19), c.inside) << c.attributes;
        EXPECT_EQ(image.pixel(31, 15), qRgb(255, 255, 255)) << c.attributes;
        EXPECT_EQ(image.pixel(15, 21), qRgb(255, 255, 255)) << c.attributes;
        // Erasing ends the presented state. With erasing switched off the call still succeeds, but
        // leaves the pixels and the state as they were.
        EXPECT_EQ(s->isPresented(), QByteArray(c.attributes).contains("false")) << c.attributes;
    }
    // Not presented: nothing is drawn.
    TestVisualStimulus *hidden = presented(QStringLiteral("/erase = true(0, 0, 255)"));
    // The buffer is not refilled here: the last case above has erasing off and leaves it white. A
    // new last case that erases would need a refill before this check.
    hidden->setPresented(false);
    ASSERT_TRUE(hidden->erase());
    EXPECT_EQ(backBufferImage().pixel(15, 15), qRgb(255, 255, 255));
}
