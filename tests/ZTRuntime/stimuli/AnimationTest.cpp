// The six animation kinds at chosen script times on a 1920 x 1080 canvas, the /animation
// reader's messages, and animations whose duration is not positive.
#include "stimuli/AnimationBase.h"
#include "stimuli/DynamicAnimation.h"
#include "graphics/GraphicsBase.h"
#include "values/Measure.h"
#include "script/Script.h"
#include "stimuli/SizeAnimation.h"
#include "model/ZTKeywords.h"
#include "graphics/Graphics.h"
#include "support/DisplayFixture.h"
#include "support/PinnedClock.h"
#include "support/TestVisualStimulus.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

// Clock ticks per millisecond; script times and animation durations are in milliseconds, the
// pinned clock is not.
constexpr qint64 kTicksPerMs = 1000000;

// Runs animations against a clock that moves only when a test sets it, so positions can be
// compared exactly. On this canvas 10% is 192 pixels across and 108 pixels down, which is where
// most expected numbers come from.
class AnimationTest : public CanvasFixture
{
protected:
    AnimationTest() : CanvasFixture(QSize(1920, 1080)) {}
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone; this one stops the
        // derived SetUp as well.
        ASSERT_FALSE(HasFatalFailure());
        script.setBuilding(true);
    }

    // A prepared, staged stimulus whose animations start at the current script time.
    TestVisualStimulus *started(const QString &attributes)
    {
        // The counter gives each stimulus its own name, such as s1 and s2, within one test.
        auto *s = new TestVisualStimulus(QStringLiteral("s%1").arg(++_count));
        s->configure(attributes);
        // Preparation comes before the animations start, and staging comes last. These are EXPECT
        // checks because the ASSERT macros return without a value and so cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(s->prepareAndPlace());
        EXPECT_TRUE(s->animateAt(script.elapsedMs()));
        EXPECT_TRUE(s->stage());
        return s;
    }
    // Moves the script clock to t ms after the start and applies the running animations.
    void at(TestVisualStimulus *s, qint64 t)
    {
        // The time is absolute, not added to the previous step, so steps may go backwards. With a
        // start of 5250 and t of 1000 the clock is set to 1000000000 + 6250 * 1000000 =
        // 7250000000.
        clock.set(_origin + (_startMs + t) * kTicksPerMs);
        ASSERT_TRUE(s->applyAnimations(false));
    }
    // Call this right before started, with no clock change between them, so that t = 0 in at() is
    // the moment the animations begin. Without a call, t counts from the pinned origin.
    void startNow() { _startMs = script.elapsedMs(); }

    // Reads the position back through the properties and lets the stimulus convert it, so
    // percentages and pixel values compare alike.
    static QPoint position(VisualStimulus *s)
    {
        ScriptValue x;
        ScriptValue y;
        EXPECT_TRUE(s->getProperty(PROP_HPOSITION, x, -1));
        EXPECT_TRUE(s->getProperty(PROP_VPOSITION, y, -1));
        return s->toPixelPoint(x, y);
    }
    static double number(VisualStimulus *s, int property)
    {
        ScriptValue value;
        EXPECT_TRUE(s->getProperty(property, value, -1));
        return value.toDouble();
    }
    static QStringList messages(const Element *element)
    {
        QStringList texts;
        for (const NotificationRef &n : element->notifications())
            texts << n->text();
        return texts;
    }

    static constexpr qint64 _origin = 1000000000;
    PinnedClock clock{_origin};
    Script script; // made after the clock, so its run clock starts at the pinned time
    // Start of the current case in script milliseconds, not in clock ticks.
    qint64 _startMs = 0;
    int _count = 0;
};

// One expected canvas pixel at t milliseconds after the case began.
struct PositionCase
{
    qint64 t;
    QPoint expected;
};

} // namespace

// Angles are given in percent of a full turn: 25 is a quarter turn, which lies below the centre
// because y grows downwards. A radius of 10% is taken from the canvas height, so the first case
// starts at 540 + 108 = 648. After 250 of 1000 ms it has gone another quarter turn to the left
// side, at 960 - 108 = 852. At 5250 ms five full turns have passed and the same point returns.
TEST_F(AnimationTest, CirclePositions)
{
    struct Case
    {
        const char *animation;
        QPoint start;
        QList<PositionCase> steps;
    } cases[] = {
        // A quarter turn on from the x axis (y grows downwards), one full turn per second.
        {"circle(1000, -1, 25, 50%, 50%, 10%)", QPoint(960, 648),
         {{0, QPoint(960, 648)}, {250, QPoint(852, 540)}, {500, QPoint(960, 432)}, {750, QPoint(1068, 540)},
          {1000, QPoint(960, 648)}, {5250, QPoint(852, 540)}}},
        // Half a turn in two seconds, then it stays.
        {"circle(2000, 1, 0, 50, 50%, 50%, 100px)", QPoint(1060, 540),
         {{1000, QPoint(960, 640)}, {1999, QPoint(860, 540)}, {2500, QPoint(860, 540)}}},
        // An end below a non-negative start sweeps the same way as one above it.
        {"circle(2000, 1, 50, 0, 50%, 50%, 100px)", QPoint(860, 540), {{1000, QPoint(960, 440)}}},
        {"circle(2000, 1, 50, 100, 50%, 50%, 100px)", QPoint(860, 540), {{1000, QPoint(960, 440)}}},
        // A negative start turns the other way.
        {"circle(1000, -1, -25, 50%, 50%, 100px)", QPoint(960, 440), {{250, QPoint(860, 540)}}},
        {"circle(1000, -1, 75, 50%, 50%, 100px)", QPoint(960, 440), {{250, QPoint(1060, 540)}}},
        // Loop count 0 never runs: the stimulus stays where the start put it.
        {"circle(1000, 0, 25, 50%, 50%, 10%)", QPoint(960, 648), {{250, QPoint(960, 648)}}},
    };
    for (const Case &c : cases) {
        // The previous case left the clock at its last step, so the zero point is taken again for
        // each case.
        startNow();
        TestVisualStimulus *s = started(QStringLiteral("/animation = %1").arg(QLatin1String(c.animation)));
        ASSERT_EQ(s->animations().size(), 1) << c.animation;
        // Checked before any step is applied: starting alone already places the stimulus at its
        // first angle.
        EXPECT_EQ(position(s), c.start) << c.animation;
        for (const PositionCase &step : c.steps) {
            at(s, step.t);
            EXPECT_EQ(position(s), step.expected) << c.animation << " at " << step.t;
        }
    }
}

// A path moves in a straight line between neighbouring points, so three points make two legs of
// 500 ms each, and 250 ms is halfway along the first. Points jumps instead, holding each of its
// three points for a third of the period. The first path case asks for 500 ms before 250 ms, which
// works because the position follows from the elapsed time and not from the step before.
TEST_F(AnimationTest, PathAndPointsPositions)
{
    struct Case
    {
        const char *animation;
        QList<PositionCase> steps;
    } cases[] = {
        {"path(1000, 1, 10%, 10%, 60%, 60%)",
         {{0, QPoint(192, 108)}, {500, QPoint(672, 378)}, {250, QPoint(432, 243)}, {999, QPoint(1151, 647)}}},
        {"path(1000, -1, 0%, 0%, 50%, 50%, 100%, 0%)",
         {{250, QPoint(480, 270)}, {500, QPoint(960, 540)}, {750, QPoint(1440, 270)}, {1500, QPoint(960, 540)}}},
        // Each of three points for 300 ms.
        {"points(900, -1, 10%, 10%, 50%, 50%, 90%, 90%)",
         {{0, QPoint(192, 108)}, {299, QPoint(192, 108)}, {300, QPoint(960, 540)}, {600, QPoint(1728, 972)},
          {899, QPoint(1728, 972)}, {900, QPoint(192, 108)}}},
        {"points(900, 1, 10%, 10%, 50%, 50%, 90%, 90%)", {{100, QPoint(192, 108)}, {5000, QPoint(192, 108)}}},
    };
    for (const Case &c : cases) {
        startNow();
        TestVisualStimulus *s = started(QStringLiteral("/animation = %1").arg(QLatin1String(c.animation)));
        for (const PositionCase &step : c.steps) {
            // In the last points case the step at 5000 ms is past the single period, so nothing is
            // applied and the stimulus stays where the step at 100 ms put it.
            at(s, step.t);
            EXPECT_EQ(position(s), step.expected) << c.animation << " at " << step.t;
        }
    }
}

TEST_F(AnimationTest, PathStartsAtItsFirstPointAndEndsAtItsLast)
{
    for (const char *kind : {"path", "points"}) {
        startNow();
        TestVisualStimulus *s =
            started(QStringLiteral("/animation = %1(1000, 1, 10%, 20%, 60%, 60%)").arg(QLatin1String(kind)));
        // 10% of 1920 is 192 and 20% of 1080 is 216; no step has been applied yet.
        EXPECT_EQ(position(s), QPoint(192, 216)) << kind;
        at(s, 100);
        // A step after the last period shows the last point.
        at(s, 1200);
        EXPECT_FALSE(s->isAnimating()) << kind;
        // The finished animation is no longer applied by at(), so apply is called directly to
        // reach the end point. That gives exactly 60%, 1152 by 648, whereas a step at 999 ms falls
        // just short of it.
        s->animations().first()->apply(s);
        EXPECT_EQ(position(s), QPoint(1152, 648)) << kind;
        EXPECT_EQ(s->animations().first()->lastPoint(), QPoint(1152, 648)) << kind;
    }
}

// While running, the animated angle is added to the /rotation setting: halfway from 0 to 90 with a
// setting of 10 gives 55. Three angles split the period into two halves, so 0, 90, 0 is back at 45
// after 750 ms. Past the last loop the angle of the last applied step stays, which is why 2500 ms
// expects the same value as 1999 ms.
TEST_F(AnimationTest, RotationAngles)
{
    struct Step
    {
        qint64 t;
        double angle;
    };
    struct Case
    {
        // The full attribute text rather than just the animation, since some cases also need a
        // /rotation.
        const char *attributes;
        double start;
        QList<Step> steps;
    } cases[] = {
        {"/rotation = 10 /animation = rotation(1000, 2, 0, 90)", 0,
         {{0, 10}, {500, 55}, {999, 10 + 90 * 0.999}, {1500, 55}, {1999, 10 + 90 * 0.999}, {2500, 10 + 90 * 0.999}}},
        {"/animation = rotation(1000, -1, 0, 90, 0)", 0, {{250, 45}, {500, 90}, {750, 45}, {1250, 45}}},
        // Loop count 0: the first angle alone, without the /rotation.
        {"/rotation = 10 /animation = rotation(1000, 0, 30, 90)", 30, {{500, 30}}},
    };
    for (const Case &c : cases) {
        startNow();
        TestVisualStimulus *s = started(QString::fromLatin1(c.attributes));
        // Right after the start the first angle shows without the /rotation, 0 in the first case;
        // the step at 0 ms then brings it to 10.
        EXPECT_DOUBLE_EQ(number(s, PROP_ROTATION), c.start) << c.attributes;
        for (const Step &step : c.steps) {
            at(s, step.t);
            // The fraction of the period is computed in floating point, so the interpolated angles
            // get a small tolerance.
            EXPECT_NEAR(number(s, PROP_ROTATION), step.angle, 1e-9) << c.attributes << " at " << step.t;
        }
    }
}

// An asterisk is accepted as an angle without a message, unlike as a duration or loop count. The
// stimulus then shows its plain /rotation of 10, both after the start and during the run.
TEST_F(AnimationTest, RotationWithoutAnglesShowsTheRotationSetting)
{
    TestVisualStimulus *s = started(QStringLiteral("/rotation = 10 /animation = rotation(1000, -1, *, 90)"));
    EXPECT_TRUE(messages(s).isEmpty()) << messages(s).join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(s->animations().size(), 1);
    EXPECT_DOUBLE_EQ(number(s, PROP_ROTATION), 10);
    at(s, 500);
    EXPECT_DOUBLE_EQ(number(s, PROP_ROTATION), 10);
}

TEST_F(AnimationTest, SizeScales)
{
    TestVisualStimulus *s = started(QStringLiteral("/animation = size(1000, 1, 100px, 50px, 1, 3)"));
    ScriptValue width;
    ASSERT_TRUE(s->getProperty(PROP_WIDTH, width, -1));
    // The size arguments set the width property, which stays unscaled; growth is held apart in the
    // effective scale.
    EXPECT_EQ(width.toMeasure(), Measure(100, UNIT_PX));
    // The scale goes linearly from 1 to 3, so 250 ms gives 1 + 2 * 0.25 = 1.5. The step at 1500 ms
    // is after the only loop and keeps the value reached at 999 ms.
    for (const auto &[t, scale] : {std::pair<qint64, double>{0, 1}, {500, 2}, {250, 1.5}, {999, 1 + 2 * 0.999},
                                   {1500, 1 + 2 * 0.999}}) {
        at(s, t);
        EXPECT_NEAR(s->effectiveScale(), scale, 1e-9) << t;
    }
    // A scale of 0 or less is refused each frame and the scale stays.
    TestVisualStimulus *bad = started(QStringLiteral("/scale = 1.5 /animation = size(1000, -1, 10%, 10%, 0, 2)"));
    at(bad, 100);
    at(bad, 200);
    EXPECT_DOUBLE_EQ(bad->effectiveScale(), 1.5);
    EXPECT_EQ(messages(bad), QStringList({QStringLiteral("The value of '0' is invalid."),
                                          QStringLiteral("The value of '0' is invalid.")}));
}

TEST_F(AnimationTest, SizeOfOnePartIsSquare)
{
    startNow();
    // Configured but not started: the sizes checked below come from the arguments and the canvas
    // alone.
    auto *s = new TestVisualStimulus(QStringLiteral("square"));
    s->configure(QStringLiteral("/animation = size(1000, 1, 10%, 20%, 1, 2.5)"));
    auto *size = dynamic_cast<SizeAnimation *>(s->findAnimation(AnimationBase::SizeKind));
    ASSERT_NE(size, nullptr);
    // The size at the larger scale: 10% of 1920 is 192, times 2.5 is 480, and 20% of 1080 is 216,
    // times 2.5 is 540.
    EXPECT_EQ(size->largestSize(), QSize(480, 540));
    ScriptExpression width(ScriptValue(Measure(10, UNIT_PCT)));
    ScriptExpression none;
    // With one part given, its pixel value serves for both sides. The percentage is taken from the
    // canvas width, so the height is 192 as well and not 108.
    EXPECT_EQ(size->sizeInPixels(width, none), QSize(192, 192));
    EXPECT_EQ(size->sizeInPixels(none, none), QSize(0, 0));
}

TEST_F(AnimationTest, DynamicRunsOncePerPeriod)
{
    TestVisualStimulus *s = started(QStringLiteral("/animation = dynamic(500, 2)"));
    auto *dynamic = dynamic_cast<DynamicAnimation *>(s->findAnimation(AnimationBase::DynamicKind));
    ASSERT_NE(dynamic, nullptr);
    // Starting does not count as a period; the first applied step does.
    EXPECT_EQ(dynamic->periodsDone(), 0);
    // The count goes up at the first step inside a new period and not on later steps in it: 1 from
    // 0 to 499 ms, 2 from 500 ms. 1000 ms is already past both loops, so it adds nothing.
    for (const auto &[t, done] : {std::pair<qint64, int>{0, 1}, {100, 1}, {499, 1}, {500, 2}, {700, 2}, {1000, 2}}) {
        at(s, t);
        EXPECT_EQ(dynamic->periodsDone(), done) << t;
    }
}

TEST_F(AnimationTest, FinishedAnimationLeavesTheDisplayList)
{
    TestVisualStimulus *s = started(QStringLiteral("/animation = rotation(1000, 1, 0, 90)"));
    EXPECT_TRUE(display->isActiveAnimation(s));
    EXPECT_TRUE(s->isAnimating());
    EXPECT_TRUE(s->isPlaying());
    EXPECT_FALSE(s->hasEndlessAnimation());
    // The time is passed in directly and the pinned clock stands still, so both calls count from
    // the same start.
    ASSERT_TRUE(s->animateAt(script.elapsedMs() + 500));
    EXPECT_TRUE(display->isActiveAnimation(s));
    // The end is exclusive: at exactly 1000 ms the single loop is over and the stimulus leaves the
    // display's active animations.
    ASSERT_TRUE(s->animateAt(script.elapsedMs() + 1000));
    EXPECT_FALSE(display->isActiveAnimation(s));

    TestVisualStimulus *endless = started(QStringLiteral("/animation = circle(1000, -1, 0, 50%, 50%, 10%)"));
    EXPECT_TRUE(endless->hasEndlessAnimation());
    // With a loop count of -1 it is still active after 100 full turns.
    ASSERT_TRUE(endless->animateAt(script.elapsedMs() + 100000));
    EXPECT_TRUE(display->isActiveAnimation(endless));
}

// A duration that is 0 or less would divide by zero: such an animation never runs, and the
// stimulus keeps what the animation's start gave it.
TEST_F(AnimationTest, NonPositiveDurationNeverRuns)
{
    // One row per animation kind, plus a duration written as an expression. Its text is not 0 but
    // its value is, so the test for a positive duration has to look at the evaluated number.
    const char *const animations[] = {
        "circle(0, -1, 25, 50%, 50%, 10%)",
        "dynamic(0, -1)",
        "path(0, -1, 10%, 10%, 60%, 60%)",
        "points(-5, -1, 10%, 10%, 60%, 60%)",
        "rotation(0, -1, 30, 90)",
        "size(0, 1, 100px, 50px, 1, 3)",
        "rotation(1 - 1, 1, 30, 90)",
    };
    for (const char *animation : animations) {
        startNow();
        TestVisualStimulus *s = started(QStringLiteral("/animation = %1").arg(QLatin1String(animation)));
        ASSERT_EQ(s->animations().size(), 1) << animation;
        // Such a duration is accepted silently and the animation is still created.
        EXPECT_TRUE(messages(s).isEmpty()) << animation;
        AnimationBase *a = s->animations().first();
        // The state after the start is the baseline; no later step may change it.
        const QPoint where = position(s);
        const double angle = number(s, PROP_ROTATION);
        const double scale = s->effectiveScale();
        for (const qint64 t : {0, 1, 250, 1000}) {
            at(s, t);
            // Bypasses the stimulus's own check for running animations, so apply itself has to
            // cope with the zero duration.
            a->apply(s);
            EXPECT_FALSE(a->isRunning()) << animation;
            EXPECT_FALSE(s->isAnimating()) << animation;
            EXPECT_EQ(position(s), where) << animation << " at " << t;
            EXPECT_EQ(number(s, PROP_ROTATION), angle) << animation;
            EXPECT_EQ(s->effectiveScale(), scale) << animation;
        }
        if (auto *dynamic = dynamic_cast<DynamicAnimation *>(a))
            EXPECT_EQ(dynamic->periodsDone(), 0);
    }
}

// An unknown kind adds no animation, but wrong arguments report a message and still add one. If
// the duration or loop count is missing, the message quotes the whole value; otherwise it quotes
// just the arguments after those two, joined by commas without blanks. Surplus arguments to
// dynamic and text after the closing bracket draw no message of their own.
TEST_F(AnimationTest, ReaderMessages)
{
    struct Case
    {
        const char *value;
        int animations;
        QStringList messages;
    } cases[] = {
        {"spin(1000, 1)", 0, {QStringLiteral("'spin' is not a valid animation type.")}},
        {"circle(1000)", 1, {QStringLiteral("The arguments 'circle(1000)' are incorrect.")}},
        {"dynamic(500)", 1, {QStringLiteral("The arguments 'dynamic(500)' are incorrect.")}},
        {"dynamic(500, 1)", 1, {}},
        {"dynamic(500, 1, 7, 8)", 1, {}},
        {"circle(1000, 1, 25, 50%, 50%, 100)", 1, {}},
        {"circle(1000, 1, 1, 2, 3, 4, 5, 6)", 1, {QStringLiteral("The arguments '1,2,3,4,5,6' are incorrect.")}},
        {"path(1000, 1, 0, 0, 100, 100)", 1, {}},
        {"points(1000, 1, 0, 0, 100)", 1, {QStringLiteral("The arguments '0,0,100' are incorrect.")}},
        {"rotation(1000, 1, 90) extra", 1, {QStringLiteral("The arguments '90' are incorrect.")}},
        {"size(1000, 1, 10%, 10%, 2)", 1, {QStringLiteral("The arguments '10%,10%,2' are incorrect.")}},
        {"circle(*, 1, 25, 50%, 50%, 100)", 1,
         {QStringLiteral("'*' is not a valid setting."), QStringLiteral("'*' is not a valid duration.")}},
        {"circle(1000, *, 25, 50%, 50%, 100)", 1,
         {QStringLiteral("'*' is not a valid setting."), QStringLiteral("'*' is not a valid value loop count.")}},
    };
    for (const Case &c : cases) {
        auto *s = new TestVisualStimulus(QStringLiteral("r%1").arg(++_count));
        // Nothing is prepared or started, so these messages come from reading the attribute text.
        s->configure(QStringLiteral("/animation = %1").arg(QLatin1String(c.value)));
        EXPECT_EQ(s->animations().size(), c.animations) << c.value;
        // Compares the whole list, so the order and number of messages matter: an asterisk as
        // duration gives the general message first and then the specific one.
        EXPECT_EQ(messages(s), c.messages) << c.value << ": " << messages(s).join(QLatin1Char('|')).toStdString();
    }
    auto *both = new TestVisualStimulus(QStringLiteral("both"));
    // A repeated /animation adds to the list instead of replacing the earlier one, and the list
    // keeps the order of the text.
    both->configure(QStringLiteral("/animation = rotation(1000, 1, 0, 90) /animation = size(1000, 1, 10%, 10%, 1, 2)"));
    ASSERT_EQ(both->animations().size(), 2);
    EXPECT_EQ(both->animations().at(0)->kind(), int(AnimationBase::RotationKind));
    EXPECT_EQ(both->findAnimation(AnimationBase::SizeKind), both->animations().at(1));
    // A kind that was not configured gives a null pointer, so callers have to check the result.
    EXPECT_EQ(both->findAnimation(AnimationBase::CircleKind), nullptr);
}
