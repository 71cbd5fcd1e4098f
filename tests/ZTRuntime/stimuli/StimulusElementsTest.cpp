// The picture, shape, button and clock stimuli on the real display: sizes fitted to the asked
// box, textures never larger than the file, magenta keyed out, hit tests of circles and
// triangles, a colour write giving a new surface, button clicks as input events with numbers
// that keep counting, and clocks read and drawn on the pinned run-time clock.
#include "stimuli/Button.h"
#include "stimuli/Clock.h"
#include "flow/Defaults.h"
#include "stimuli/Picture.h"
#include "script/Script.h"
#include "stimuli/Shape.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "graphics/GraphicsImages.h"
#include "questions/ZTButton.h"
#include "net/ZTNetwork.h"

#include "support/PinnedClock.h"
#include "support/QuadrantsPicture.h"
#include "support/ServedFolder.h"
#include "support/StimulusFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace zentrel;

namespace stimulus_elements_test {

// Fills one solid colour and returns the full path, or an empty string when the file could not be
// written.
QString savePicture(const QTemporaryDir &dir, const QString &name, const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// Counts the button events posted to the run loop's receivers.
class ButtonEvents : public QObject
{
public:
    // A filter on the application object sees events for the objects of its thread, so the click
    // is caught without knowing its receiver. The destructor takes the filter off again, which
    // limits counting to this object's lifetime.
    ButtonEvents() { qApp->installEventFilter(this); }
    ~ButtonEvents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check must come first: it is what makes the static_cast below valid.
        if (event->type() == ZTEvent::kType) {
            auto *e = static_cast<ZTEvent *>(event);
            // An event offered to the filter again is counted once, by its address. The comma
            // keeps both appends under the one condition.
            if (e->subType() == WM_NONE && !seen.contains(e))
                seen.append(e), numbers.append(int(e->wParam()));
        }
        // The base implementation returns false, so the event still reaches its receiver.
        return QObject::eventFilter(watched, event);
    }
    // Kept for comparing addresses. Qt deletes a posted event after delivery, so these pointers
    // must not be dereferenced.
    QList<const ZTEvent *> seen;
    QList<int> numbers;
};

class StimulusElementsTest : public StimulusFixture
{
protected:
    // Loads the picture into the display's cache in the background, as a script build does.
    QString cached(const QString &path)
    {
        display->loadImage(path, MediaRequest(), false);
        // imageSize succeeds once the load has finished. The wait keeps the event loop running for
        // up to 10 seconds, and on a timeout the failure is recorded but the path is still
        // returned.
        QSize size;
        EXPECT_TRUE(QTest::qWaitFor([&] { return display->imageSize(path, size); }, 10000)) << path.toStdString();
        return path;
    }
};

} // namespace stimulus_elements_test

using namespace stimulus_elements_test;

TEST_F(StimulusElementsTest, PictureFitsItsBoxWithATextureNoLargerThanTheFile)
{
    // With a height of 200 the box is 200 x 200, and 400 x 100 fits it at min(200/400, 200/100) =
    // 0.5, giving 200 x 50. Enlarging 100 x 100 to 400 x 400 leaves the texture at 100 x 100,
    // while shrinking it to 50 x 50 shrinks the texture too. Without a size the file's own is
    // used.
    const struct
    {
        QSize image;
        const char *size;
        QSize drawn;
        QSize texture;
    } rows[] = {
        {{400, 100}, "/height = 200px", {200, 50}, {200, 50}},     // one dimension bounds a square
        {{100, 100}, "/size = (400px, 400px)", {400, 400}, {100, 100}},  // stretched when drawn
        {{100, 100}, "/size = (50px, 50px)", {50, 50}, {50, 50}},
        {{80, 40}, "", {80, 40}, {80, 40}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        const QString path = cached(savePicture(dir, QStringLiteral("p%1.png").arg(counter), row.image, 0xFF336699u));
        ASSERT_FALSE(path.isEmpty());
        // Both placeholders are filled by one arg call, so a percent sign in the path is not taken
        // for a second placeholder.
        auto *picture = make<Picture>(QStringLiteral("/items = (\"%1\")\n%2").arg(path, QLatin1String(row.size)));
        ASSERT_TRUE(picture->prepare());
        EXPECT_EQ(picture->screenRect().size(), row.drawn);
        EXPECT_EQ(picture->surfaceSize(), row.texture);
        const ZTSurfaceRef surface = display->surface(picture->surface());
        ASSERT_TRUE(surface);
        // The rows are in logical pixels and the surface in device pixels, so the expected size is
        // converted before comparing.
        EXPECT_EQ(QSize(surface->width(), surface->height()), devicePixels(QRect(QPoint(), row.texture)).size());
        picture->unprepare();
    }
}

TEST_F(StimulusElementsTest, PictureReusesItsSurfaceUntilTheItemOrSizeChanges)
{
    const QString a = cached(savePicture(dir, QStringLiteral("a.png"), QSize(60, 60), 0xFFFF0000u));
    const QString b = cached(savePicture(dir, QStringLiteral("b.png"), QSize(60, 60), 0xFF00FF00u));
    auto *picture = make<Picture>(QStringLiteral("/items = (\"%1\", \"%2\")\n/select = sequence").arg(a, b));
    ASSERT_TRUE(picture->prepare());
    const quint64 first = picture->surface();
    picture->unprepare();
    // Items count from zero. With sequential selection the next preparation moves to this one, so
    // an unchanged surface shows that path and size decide the reuse, not the item's index.
    picture->setItem(1, a);  // the second item is the same file
    ASSERT_TRUE(picture->prepare());
    EXPECT_EQ(picture->surface(), first) << "same path and size";
    picture->unprepare();
    // Both items now name the same file, so whichever is selected next, the size is all that
    // differs.
    picture->setSize(ScriptValue(Measure(30, UNIT_PX)), ScriptValue(Measure(30, UNIT_PX)));
    ASSERT_TRUE(picture->prepare());
    EXPECT_NE(picture->surface(), first) << "a new size makes a new texture";
}

TEST_F(StimulusElementsTest, PictureKeysOutMagentaAndShowsInTheBackBuffer)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(0xFFFF00FFu);
    // Green covers columns 0 to 19 and magenta stays in 20 to 39, so one picture shows both a kept
    // and a keyed colour.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, 0xFF00FF00u);
    const QString path = dir.filePath(QStringLiteral("keyed.png"));
    ASSERT_TRUE(image.save(path));
    cached(path);
    auto *picture = make<Picture>(
        QStringLiteral("/items = (\"%1\")\n/transparentcolor = (255, 0, 255)\n/position = (0px, 0px)\n"
                       "/halign = left\n/valign = top")
            .arg(path));
    ASSERT_TRUE(picture->prepare());
    const ZTSurfaceRef surface = display->surface(picture->surface());
    ASSERT_TRUE(surface);
    const QImage texture = textureImage(surface->textureId(), QSize(surface->width(), surface->height()));
    ASSERT_FALSE(texture.isNull());
    // Samples lie two pixels in from the edge and at mid height, clear of the border and of the
    // seam between the halves.
    EXPECT_EQ(qAlpha(texture.pixel(texture.width() - 2, texture.height() / 2)), 0) << "magenta is transparent";
    EXPECT_EQ(texture.pixel(2, texture.height() / 2), 0xFF00FF00u);

    // The blue backdrop differs from both picture colours, so a pixel that is blue after staging
    // can only be the screen behind the transparent half.
    ASSERT_TRUE(display->fillSurface(0, ZTColor(0xFF0000FFu), 0));
    ASSERT_TRUE(picture->stage());
    const QImage frame = backBufferImage();
    const QRect r = devicePixels(picture->screenRect());
    // Setting the alpha bits on the sampled pixel limits the comparison to its colour.
    EXPECT_EQ(frame.pixel(r.left() + 2, r.center().y()) | 0xFF000000u, 0xFF00FF00u) << "the green half is drawn";
    EXPECT_EQ(frame.pixel(r.right() - 2, r.center().y()) | 0xFF000000u, 0xFF0000FFu) << "the screen shows through";
}

TEST_F(StimulusElementsTest, SvgPictureIsDrawnAtItsOwnSize)
{
    const QString path = dir.filePath(QStringLiteral("halves.svg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/images/halves.svg"), path));
    cached(path);
    // Load errors are checked before preparing, so a file that failed to load is told apart from a
    // failed preparation.
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('|')).toStdString();
    auto *picture = make<Picture>(QStringLiteral("/items = (\"%1\")").arg(path));
    ASSERT_TRUE(picture->prepare()) << errorTexts().join(QLatin1Char('|')).toStdString();
    // No size is set, so 40 x 20 has to come from the file. Its left end is expected red and its
    // right end blue.
    EXPECT_EQ(picture->screenRect().size(), QSize(40, 20));
    const ZTSurfaceRef surface = display->surface(picture->surface());
    ASSERT_TRUE(surface);
    const QImage texture = textureImage(surface->textureId(), QSize(surface->width(), surface->height()));
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(texture.pixel(2, texture.height() / 2) | 0xFF000000u, 0xFFFF0000u);
    EXPECT_EQ(texture.pixel(texture.width() - 3, texture.height() / 2) | 0xFF000000u, 0xFF0000FFu);
}

TEST_F(StimulusElementsTest, MissingPictureReportsTheLoadAndFailsItsPreparation)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    const QString path = served.url(QStringLiteral("/files/missing.png"));
    // Loaded in the background as while a script is built; the failure reports afterwards.
    script->setBuilding(true);
    // The building flag is set just around this call, because it decides that the load started
    // here runs in the background. The server must stay up until the wait below has seen the
    // failure.
    auto *picture = make<Picture>(QStringLiteral("/items = (\"%1\")").arg(path));
    script->setBuilding(false);
    const QString loadText = QStringLiteral("Unable to load the picture '%1'.").arg(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorTexts().join(QLatin1Char('|')).contains(loadText); }, 10000));
    // The load failure has been reported by now; preparing must fail as well and add its own
    // message naming the picture and the item.
    EXPECT_FALSE(picture->prepare());
    const QString all = errorTexts().join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("Unable to initialize <picture %1> item number").arg(picture->name())))
        << all.toStdString();
}

TEST_F(StimulusElementsTest, ShapeHitTestsFollowTheirOutline)
{
    // For the 100 x 50 ellipse, (2, 2) is 48 of 50 and 23 of 25 from the centre: 0.92 + 0.85 is
    // above 1, so outside. (99, 25) gives 49 of 50, about 0.96, so inside. Three pixels below its
    // apex the triangle is only about six wide around x = 50, which leaves out x = 3 and x = 96.
    // The rectangle takes the same (3, 3) that the triangle refuses.
    const struct
    {
        const char *shape;
        QPoint offset;  // from the rectangle's top left
        bool inside;
    } rows[] = {
        {"circle", {50, 25}, true},   // the centre of a 100 x 50 ellipse
        {"circle", {2, 2}, false},    // a corner of its rectangle
        {"circle", {99, 25}, true},   // the right end of its long axis
        {"triangle", {50, 0}, true},  // the apex, middle of the top edge
        {"triangle", {0, 49}, true},  // bottom corners belong to it
        {"triangle", {99, 49}, true},
        {"triangle", {3, 3}, false},  // top corners do not
        {"triangle", {96, 3}, false},
        {"rectangle", {3, 3}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.shape) + " " + std::to_string(row.offset.x()) + "," + std::to_string(row.offset.y()));
        auto *shape = make<Shape>(QStringLiteral("/shape = %1\n/size = (100px, 50px)").arg(QLatin1String(row.shape)));
        ASSERT_TRUE(shape->prepare());
        ASSERT_TRUE(shape->stage());
        const QRect r = shape->screenRect();
        EXPECT_EQ(r.size(), QSize(100, 50));
        // The hit test takes screen coordinates, so the offset is added to where the shape was
        // placed.
        EXPECT_EQ(shape->containsPoint(r.topLeft() + row.offset, 0), row.inside);
        shape->unprepare();
    }
}

TEST_F(StimulusElementsTest, ShapeColourWriteMakesANewSurfaceAndTheContrastFollows)
{
    auto *shape = make<Shape>(QStringLiteral("/color = (250, 240, 230)\n/width = 10%"));
    ASSERT_TRUE(shape->prepare());
    EXPECT_EQ(shape->screenRect().width(), shape->screenRect().height()) << "one dimension gives a square";
    EXPECT_EQ(shape->contrastColor().argb(), 0xFF000000u) << "a light fill gets black";
    const quint64 light = shape->surface();
    // Preparing again without a change must find the same surface; otherwise the different id
    // after the colour write would prove nothing.
    shape->unprepare();
    ASSERT_TRUE(shape->prepare());
    EXPECT_EQ(shape->surface(), light) << "the same colour keeps the surface";
    shape->unprepare();
    // Written while unprepared, so the next preparation is what has to notice the new colour.
    ASSERT_TRUE(shape->setProperty(PROP_COLOR, ScriptValue(ZTColor(0xFF102030u)), -1));
    ASSERT_TRUE(shape->prepare());
    EXPECT_NE(shape->surface(), light);
    EXPECT_EQ(shape->contrastColor().argb(), 0xFFFFFFFFu) << "a dark fill gets white";
    ScriptValue red;
    ASSERT_TRUE(shape->getProperty(PROP_COLORRED, red, -1));
    // The red part of 0xFF102030 is 0x10, so the component property reads the written colour and
    // not the 250 of the script.
    EXPECT_EQ(red.toInt(), 0x10);
    // The new colour is what the display draws.
    ASSERT_TRUE(display->fillSurface(0, ZTColor(0xFFFFFFFFu), 0));
    // The back buffer was just filled white, so the dark colour at the centre can only come from
    // this staging.
    ASSERT_TRUE(shape->stage());
    const QImage frame = backBufferImage();
    const QPoint centre = devicePixels(shape->screenRect()).center();
    EXPECT_EQ(frame.pixel(centre) | 0xFF000000u, 0xFF102030u);
}

TEST_F(StimulusElementsTest, ShapeWithoutSizeIsReported)
{
    // The element is neither prepared nor staged: creating it is enough for the missing size to be
    // reported.
    make<Shape>(QStringLiteral("/shape = circle"));
    EXPECT_TRUE(errorTexts().join(QLatin1Char('|')).contains(QStringLiteral("Mandatory attribute 'size' is not defined.")));
}

TEST_F(StimulusElementsTest, ButtonNumbersCountAcrossScriptsAndClicksPostThem)
{
    auto *first = make<Button>(QStringLiteral("/caption = \"A\""));
    auto *second = make<Button>(QStringLiteral("/caption = \"B\""));
    EXPECT_EQ(second->buttonNumber(), first->buttonNumber() + 1);
    // Copied into a plain int because resetting the script destroys its buttons, after which
    // second dangles.
    const int before = second->buttonNumber();
    // Resetting first makes sure the old script is gone before the new one is constructed; a plain
    // assignment would build the new one while the old still lived.
    script.reset();
    script = std::make_unique<Script>();
    auto *third = make<Button>(QStringLiteral("/caption = \"C\""));
    EXPECT_EQ(third->buttonNumber(), before + 1) << "a new script does not start again at 1";

    // Installed before the click, since events delivered earlier would be missed.
    ButtonEvents events;
    QWidget parent;
    parent.resize(300, 200);
    ZTButton *widget = third->widget();
    ASSERT_NE(widget, nullptr);
    // The widget is given the element's number here, and that number is what its click has to
    // carry in the event.
    ASSERT_TRUE(widget->setup(&parent, ScriptValue(), ScriptValue(), QStringLiteral("C"), ZTFont(),
                              third->buttonNumber(), 0, 0, true));
    parent.show();
    // The click is sent once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, 10000));
    QTest::mouseClick(widget, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.numbers.isEmpty(); }, 30000)) << "the click was never posted";
    // One click must give one event.
    ASSERT_EQ(events.numbers.size(), 1);
    EXPECT_EQ(events.numbers.first(), third->buttonNumber());
    // The element takes its widget along even though a parent holds it.
    QPointer<ZTButton> guard(widget);
    // The parent is still alive at this point, so a null guard shows that the element deleted the
    // widget. Qt removes a destroyed child from its parent, which therefore does not delete it a
    // second time.
    script.reset();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(StimulusElementsTest, ButtonCaptionIsServedAndItsExpressionsExpanded)
{
    auto *button = make<Button>(QStringLiteral("/caption = \"Go <% 2 + 3 %>\""));
    ScriptValue caption;
    ASSERT_TRUE(button->getProperty(PROP_CAPTION, caption, -1));
    // The property hands back the caption as written, expression included. Evaluation happens in
    // expandInlineText, which leaves the stored caption alone and fills a separate string.
    EXPECT_EQ(caption.toString(), QStringLiteral("Go <% 2 + 3 %>"));
    QString expanded;
    button->expandInlineText(button->caption(), expanded);
    EXPECT_EQ(expanded, QStringLiteral("Go 5"));
}

TEST_F(StimulusElementsTest, TimerCountsDownInWholeSecondsRoundedUp)
{
    PinnedClock clock;
    auto *timer = make<Clock>(QStringLiteral("/mode = timer\n/timeout = 10000"));
    // No format is given in the script, so this is the default for a timer.
    EXPECT_EQ(timer->format(), QStringLiteral("mm:ss"));
    ASSERT_TRUE(timer->prepare());
    ASSERT_TRUE(timer->stage());
    // Remaining time is rounded up to whole seconds: 9001 ms shows 10, 8999 ms shows 9 and 500 ms
    // still shows 1. Past the timeout, at 12000, it stays at 0 instead of turning negative.
    const struct
    {
        qint64 at;
        const char *shown;
        qint64 remaining;
    } rows[] = {
        {0, "00:10", 10000}, {999, "00:10", 9001}, {1001, "00:09", 8999}, {9500, "00:01", 500},
        {10000, "00:00", 0},  {12000, "00:00", 0},
    };
    qint64 now = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.at);
        // The rows hold times since staging while the clock takes steps, so going from 999 to 1001
        // advances it by 2 ms.
        clock.advanceMs(row.at - now);
        now = row.at;
        EXPECT_EQ(timer->remaining(), row.remaining);
        timer->updateText(true);
        EXPECT_EQ(timer->displayedText(), QLatin1String(row.shown));
    }
    ScriptValue value;
    ASSERT_TRUE(timer->getProperty(PROP_REMAININGTIME, value, -1));
    EXPECT_EQ(value.toLongLong(), 0);
}

TEST_F(StimulusElementsTest, StopwatchRedrawsItsTextLegiblyAtEachNewTime)
{
    PinnedClock clock;
    auto *watch = make<Clock>(QStringLiteral("/mode = stopwatch\n/format = \"mm:ss.zzz\"\n/txcolor = white\n"
                                             "/txbgcolor = (0, 0, 255)"));
    ASSERT_TRUE(watch->prepare());
    ASSERT_TRUE(watch->stage());
    // Taken before the clock moves, as the picture of 00:00.000 to compare with.
    const QImage first = surfaceImage(watch->surface());
    clock.advanceMs(1234);
    // Moving the clock is what makes a redraw due; updateText then draws 1234 ms as 00:01.234.
    ASSERT_TRUE(watch->isRestagePending());
    ASSERT_TRUE(watch->updateText());
    EXPECT_EQ(watch->displayedText(), QStringLiteral("00:01.234"));
    const QImage second = surfaceImage(watch->surface());
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first, second) << "the new time is drawn";
    // Legible: white ink and the blue background inside the text's rectangle, not one colour.
    int ink = 0;
    int background = 0;
    // Converted to device pixels to match the image, and clipped to it so that pixel() is not
    // asked for a point outside.
    const QRect text = devicePixels(watch->contentRect()).intersected(second.rect());
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QRgb p = second.pixel(x, y) | 0xFF000000u;
            // A comparison adds 1 or 0. Blended pixels at the glyph edges match neither colour and
            // go uncounted, so the limits below are loose ones: some pure white, and blue over
            // more than half the area.
            ink += p == 0xFFFFFFFFu;
            background += p == 0xFF0000FFu;
        }
    }
    EXPECT_GT(ink, 10);
    EXPECT_GT(background, text.width() * text.height() / 2);
}

TEST_F(StimulusElementsTest, StopwatchPausesAndResumes)
{
    PinnedClock clock;
    auto *watch = make<Clock>(QStringLiteral("/mode = stopwatch"));
    ASSERT_TRUE(watch->prepare());
    ASSERT_TRUE(watch->stage());
    QList<ScriptValue> none;
    ScriptValue result;
    clock.advanceMs(3000);
    // A return of 0 means that the function was carried out.
    ASSERT_EQ(watch->callFunction(FUNC_PAUSE, none, result), 0);
    clock.advanceMs(1000);
    EXPECT_EQ(watch->elapsed(), 3000) << "paused at 3 s";
    clock.advanceMs(1000);
    ASSERT_EQ(watch->callFunction(FUNC_START, none, result), 0);
    clock.advanceMs(1000);
    ScriptValue elapsed;
    ASSERT_TRUE(watch->getProperty(PROP_ELAPSEDTIME, elapsed, -1));
    // 3000 ms before the pause plus 1000 ms after it. The 2000 ms spent paused are left out, where
    // the clock itself has moved 6000.
    EXPECT_EQ(elapsed.toLongLong(), 4000);
}

TEST_F(StimulusElementsTest, ResetRateBlockKeepsRunningAcrossTrials)
{
    PinnedClock clock;
    auto *watch = make<Clock>(QStringLiteral("/mode = stopwatch\n/resetrate = block"));
    ASSERT_TRUE(watch->prepare());
    ASSERT_TRUE(watch->stage());
    clock.advanceMs(1500);
    script->advanceTrialCounter();
    // Staging again is the moment at which the clock decides whether to restart. With the block
    // rate, a changed trial count keeps the 1500 ms and a changed block count sets it to 0.
    ASSERT_TRUE(watch->stage());
    EXPECT_EQ(watch->elapsed(), 1500) << "a new trial of the block";
    script->advanceBlockCounter();
    ASSERT_TRUE(watch->stage());
    EXPECT_EQ(watch->elapsed(), 0) << "a new block";

    make<Clock>(QStringLiteral("/mode = stopwatch\n/resetrate = always"));
    EXPECT_TRUE(errorTexts().contains(QStringLiteral("'Always' is not a valid setting for clock.")));
}

TEST_F(StimulusElementsTest, ProgressBarFillsWithTheTimeAndIsFullWithoutATimeout)
{
    PinnedClock clock;
    auto *bar = make<Clock>(QStringLiteral("/mode = progressbar\n/timeout = 1000\n/size = (200px, 20px)\n"
                                           "/txcolor = (255, 0, 0)\n/txbgcolor = (0, 0, 255)"));
    ASSERT_TRUE(bar->prepare());
    ASSERT_TRUE(bar->stage());
    clock.advanceMs(500);
    ASSERT_TRUE(bar->isRestagePending());
    ASSERT_TRUE(bar->updateText());
    // 500 of 1000 ms fill half of the 200 px width, so the content is 100 px wide at full height.
    EXPECT_EQ(bar->contentRect(), QRect(0, 0, 100, 20));
    const QImage image = surfaceImage(bar->surface());
    ASSERT_FALSE(image.isNull());
    const int y = image.height() / 2;
    // x = 50 and x = 150 are the middles of the two halves, away from the boundary at 100.
    EXPECT_EQ(image.pixel(devicePixels(50), y) | 0xFF000000u, 0xFFFF0000u) << "the elapsed half";
    EXPECT_EQ(image.pixel(devicePixels(150), y) | 0xFF000000u, 0xFF0000FFu) << "the remaining half";

    // A timeout written as 0 ends the time at once instead of dividing by it.
    ASSERT_TRUE(bar->setProperty(PROP_TIMEOUT, ScriptValue(qint64(0)), -1));
    ASSERT_TRUE(bar->stage());
    clock.advanceMs(100);
    EXPECT_EQ(bar->remaining(), 0);
    bar->updateText(true);
    // With a timeout of 0 the bar covers all 200 px, though just 100 ms have passed since it was
    // staged again.
    EXPECT_EQ(bar->contentRect(), QRect(0, 0, 200, 20));
}

TEST_F(StimulusElementsTest, ProgressBarWithoutSizeAndTimerWithoutTimeoutAreReported)
{
    // Each element leaves out one thing its mode needs: the bar has a timeout but no size, the
    // timer has no timeout. Both are reported on creation, and the second report does not replace
    // the first.
    make<Clock>(QStringLiteral("/mode = progressbar\n/timeout = 10"));
    make<Clock>(QStringLiteral("/mode = timer"));
    const QStringList texts = errorTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Size must be specified when clock mode is progress bar.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Timeout attribute must be defined when mode is set to 'timer'.")));
}
