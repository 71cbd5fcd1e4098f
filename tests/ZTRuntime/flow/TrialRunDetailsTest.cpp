// Details of a trial's run: the cursor and pointer tracking it sets for its input device (the
// cursor shows for the pointing devices unless /showmousecursor says otherwise, tracking follows
// the device), the wait for a play-through media stimulus before the response is taken, and the
// frame scheduler on the test host's pacer: frames due a whole number of periods after the
// opening blank, the frame clock started at that blank, and a frame's onset the blank after its
// swap on the pacer's timeline (the frame clock less a period where the pacer keeps none).
#include "flow/FrameScheduler.h"
#include "graphics/GraphicsBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/GraphicsSync.h"
#include "platform/VBlankSource.h"

#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <memory>

using namespace zentrel;

TEST(TrialCursor, TheInputDeviceAndTheSettingDecideCursorAndTracking)
{
    struct Row {
        const char *attributes;
        bool shown;
        bool tracking;
    };
    const Row rows[] = {
        {"", false, false},
        {"/inputdevice = mouse", true, true},
        {"/inputdevice = dragdrop", true, true},
        {"/inputdevice = mouseover", true, true},
        {"/inputdevice = mousekey", false, true},
        {"/inputdevice = touchscreen", false, true},
        {"/showmousecursor = true", true, false},
        {"/inputdevice = mouse\n/showmousecursor = false", false, true},
    };
    ZTRuntimeApplication::instance()->setScriptActive(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attributes);
        const QByteArray text = QByteArray("<trial t>\n") + row.attributes + "\n/timeout = 0\n</trial>\n";
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        // The run state of the last script goes with it, the run loop included.
        ZTRunLoop &loop = *new ZTRunLoop;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        InputManager manager;
        Input input;
        // The opposite state first, so that the trial has to set both.
        loop.setMouseState(!row.tracking, !row.shown);
        auto *trial = dynamic_cast<Trial *>(built.event("t"));
        ASSERT_NE(trial, nullptr);
        ASSERT_TRUE(trial->run(1, 1));
        EXPECT_EQ(loop.isCursorVisible(), row.shown);
        EXPECT_EQ(loop.isMouseTrackingEnabled(), row.tracking);
    }
    ZTRuntimeApplication::instance()->setScriptActive(false);
    QCoreApplication::processEvents();
}

namespace {

// A sound-like stimulus that keeps playing until the test stops it.
class MediaStimulus : public Stimulus
{
public:
    explicit MediaStimulus(const QString &name) : Stimulus(IT_SOUND, name) {}
    void applyDefaults() override {}
    bool isMediaStimulus() const override { return true; }
    bool prepare() override { return true; }
    bool stage() override { return true; }
    bool startOutput() override { return true; }
    bool erase() override { return true; }
    bool isPlaying() const override { return playing; }
    bool playing = true;
};

} // namespace

TEST(TrialMedia, APlayThroughStimulusHoldsTheResponseUntilItStops)
{
    struct Row {
        const char *name;
        bool playThrough;
        bool stops;              // the stimulus stops playing between the two keys
        const char *response;    // null: the abort ends the trial
    };
    const Row rows[] = {
        {"still playing: no key counts, the abort ends the trial", true, false, nullptr},
        {"the key after the end counts, the one during the sound does not", true, true, "57"},
        {"a stimulus that does not play through never holds the response", false, false, "30"},
    };
    QWidget widget;
    widget.resize(40, 40);
    widget.show();
    auto postKey = [&widget](quint32 keycode, int key, const char *text) {
        QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, keycode, 0, 0,
                                                           QString::fromLatin1(text)));
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QObject guard;
        BuiltScript built("<trial t>\n/validresponse = (30, 57)\n</trial>\n");
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        // The run state of the last script goes with it, the run loop included.
        new ZTRunLoop;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        InputManager manager;
        Input input;
        auto *trial = dynamic_cast<Trial *>(built.event("t"));
        ASSERT_NE(trial, nullptr);
        // The script owns what is made while it is current.
        auto *media = new MediaStimulus(QStringLiteral("media"));
        media->setProperty(PROP_PLAYTHROUGH, ScriptValue(row.playThrough), -1);
        trial->setFrameStimuli(QList<Stimulus *>{media});
        Script &script = built.script;
        // Each step waits for the trial to reach its moment, not for a time: "a" (X keycode 38)
        // while the trial waits for the sound (or, with nothing to wait for, while it collects
        // keys), the stop once "a" has been delivered, space (65) once the trial collects keys
        // after the stop (or at once while the sound goes on), the abort once space has been
        // delivered.
        enum Step { A, Delivering, Space, SpaceThenAbort, Done };
        Step step = A;
        // Queued behind the key just posted, so it runs once that key has been delivered.
        auto afterDelivery = [&guard](std::function<void()> next) {
            QMetaObject::invokeMethod(&guard, std::move(next), Qt::QueuedConnection);
        };
        auto collectingKeys = [] { return g_runLoop && g_runLoop->waitMode() == IN_KEYBOARD; };
        QTimer cue;
        QObject::connect(&cue, &QTimer::timeout, [&] {
            switch (step) {
            case A:
                if (row.playThrough ? trial->framesPresented() < 1 : !collectingKeys())
                    return;
                postKey(38, Qt::Key_A, "a");
                step = Delivering;
                afterDelivery([&] {
                    if (row.playThrough && row.stops)
                        media->playing = false;
                    step = !row.playThrough ? Done : row.stops ? Space : SpaceThenAbort;
                });
                return;
            case Space:
                if (!collectingKeys())
                    return;
                postKey(65, Qt::Key_Space, " ");
                step = Done;
                return;
            case SpaceThenAbort:
                postKey(65, Qt::Key_Space, " ");
                step = Done;
                afterDelivery([&script] { script.setAbortScript(true); });
                return;
            default:
                return;
            }
        });
        cue.start(5);
        QTimer::singleShot(20000, &guard, [&script] { script.setAbortScript(true); });  // hang guard
        ASSERT_TRUE(trial->run(1, 1));
        EXPECT_EQ(step, Done);
        EXPECT_EQ(script.abortScript(), row.response == nullptr);
        if (row.response)
            EXPECT_EQ(trial->response(), QLatin1String(row.response));
        script.setAbortScript(true);
        QCoreApplication::processEvents();
    }
    ZTRuntimeApplication::instance()->setScriptActive(false);
    QCoreApplication::processEvents();
}

TEST(TrialStimuli, EveryStimulusTheRunMayShowIsCollected)
{
    BuiltScript built("<text cue>\n/items = (\"+\")\n</text>\n"
                      "<text right>\n/items = (\"right\")\n</text>\n"
                      "<text wrong>\n/items = (\"wrong\")\n</text>\n"
                      "<text pressed>\n/items = (\"space\")\n</text>\n"
                      "<trial t>\n/stimulusframes = [1 = cue]\n/correctresponse = (57)\n"
                      "/correctmessage = (right, 0)\n/errormessage = (wrong, 0)\n"
                      "/responsemessage = (57, pressed, 0)\n</trial>\n");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    auto *trial = dynamic_cast<Trial *>(built.event("t"));
    ASSERT_NE(trial, nullptr);
    struct Row {
        int mode;
        QStringList names;
    };
    const Row rows[] = {
        {0, {"cue", "right", "wrong", "pressed"}},
        {1, {"cue"}},
        // No response yet: not correct, and the response message's set does not match.
        {2, {"cue", "wrong"}},
    };
    for (const Row &row : rows) {
        QList<Stimulus *> stimuli;
        trial->collectStimuli(stimuli, row.mode);
        QStringList names;
        for (Stimulus *stimulus : qAsConst(stimuli))
            names << stimulus->name();
        EXPECT_EQ(names, row.names) << "mode " << row.mode;
    }
}

namespace {

constexpr FractionalMs k60Hz{1000.0 / 60.0};

// The process's pacer stands aside for one of the test's own on a source of the kind made;
// null where that kind does not set up here.
std::unique_ptr<GraphicsSync> testPacer(std::unique_ptr<VBlankSource> (*make)())
{
    QString reason;
    if (!make()->setUp(reason))
        return nullptr;
    std::unique_ptr<VBlankSource> source = make();
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    auto sync = std::make_unique<GraphicsSync>(std::move(source));
    return sync->initialize() ? std::move(sync) : nullptr;
}

// The blank a time lies on, or -1: the nearest blank on the pacer's line, if that is the time.
qint64 blankAt(const GraphicsSync &sync, MonotonicTime time)
{
    const double periods = double(std::chrono::duration_cast<Microseconds>(time - sync.blankTime(sync.lastVBlank().msc)).count())
                           / (sync.measuredPeriod() * 1000.0);
    const qint64 msc = sync.lastVBlank().msc + std::llround(periods);
    return MonotonicTime(sync.blankTime(msc)) == time ? msc : -1;
}

} // namespace

TEST(FrameScheduler, FramesAreDueWholePeriodsAfterTheOpeningNeverAccumulated)
{
    struct Case {
        double periodMs;
        int frame;
        qint64 dueUs;
    } cases[] = {
        {1000.0 / 60, 0, 16666},   {1000.0 / 60, 1, 33333},  {1000.0 / 60, 2, 50000},
        {1000.0 / 60, 59, 1000000}, {1000.0 / 60, 599, 10000000}, {1000.0 / 75, 0, 13333},
        {1000.0 / 75, 2, 40000},    {20.0, 4, 100000},
    };
    FrameScheduler scheduler;
    for (const Case &c : cases) {
        scheduler.reset(nullptr, FractionalMs(c.periodMs));
        EXPECT_EQ(scheduler.due(c.frame).count(), c.dueUs) << c.periodMs << " ms, frame " << c.frame;
    }
}

TEST(FrameScheduler, TheClockStartsAtTheOpeningBlankAndAFrameReachesTheScreenAtTheBlankAfterItsSwap)
{
    std::unique_ptr<GraphicsSync> sync = testPacer(createXPresentSource);
    if (!sync || !sync->hasTimeline())
        GTEST_SKIP() << "no X Present timeline of blanks here";
    FrameScheduler scheduler;
    scheduler.reset(GraphicsBase::instance(), k60Hz);
    // A loaded server can let the wait's bound pass; the trial then goes on from its wake-up, and
    // here opens again.
    qint64 openingMsc = -1;
    for (int attempt = 0; attempt < 100 && openingMsc < 0; ++attempt) {  // hang guard: 10 s
        scheduler.open();
        openingMsc = blankAt(*sync, scheduler.timer().startTime());
    }
    const MonotonicTime opening = scheduler.timer().startTime();
    ASSERT_GE(openingMsc, sync->lastVBlank().msc) << "the clock starts at the blank waited for, or at a later one woken after";

    qint64 previous = openingMsc;
    for (int k = 0; k < 4; ++k) {
        // The run window reports its swap between the two halves; the swap half returns after
        // the blank the swap reached has passed.
        ASSERT_TRUE(scheduler.prepare());
        sync->sceneUpdated();
        const MonotonicTime swapped = sync->lastSwapTime();
        const qint64 shown = sync->firstBlankAfter(swapped);
        const MonotonicTimeUs past = sync->blankTime(shown) + Microseconds(2000);
        while (monotonicTimeUs() < past) {
        }
        ASSERT_TRUE(scheduler.swap());
        EXPECT_GT(shown, previous);
        previous = shown;
        EXPECT_EQ(scheduler.onset().count(), (MonotonicTime(sync->blankTime(shown)) - opening).count()) << "frame " << k;
    }

    // Nothing swapped: the frame left for the screen when its presentation ended.
    const MonotonicTime before = PrecisionTimer::now();
    ASSERT_TRUE(scheduler.prepare());
    ASSERT_TRUE(scheduler.swap());
    const MonotonicTime after = PrecisionTimer::now();
    const Nanoseconds onset = scheduler.onset();
    EXPECT_GE(onset.count(), (MonotonicTime(sync->blankTime(sync->firstBlankAfter(before))) - opening).count());
    EXPECT_LE(onset.count(), (MonotonicTime(sync->blankTime(sync->firstBlankAfter(after))) - opening).count());
    EXPECT_GE(blankAt(*sync, opening + onset), 0) << "on a blank";
}

TEST(FrameScheduler, WithoutATimelineTheOnsetIsTheFrameClockLessAPeriod)
{
    std::unique_ptr<GraphicsSync> sync = testPacer([] { return createTimerSource(k60Hz.count()); });
    ASSERT_NE(sync, nullptr);
    ASSERT_FALSE(sync->hasTimeline());
    FrameScheduler scheduler;
    scheduler.reset(GraphicsBase::instance(), k60Hz);
    scheduler.open();
    ASSERT_TRUE(scheduler.prepare());
    ASSERT_TRUE(scheduler.swap());
    const FractionalMs before = scheduler.timer().elapsedFraction();
    const Nanoseconds onset = scheduler.onset();
    const FractionalMs after = scheduler.timer().elapsedFraction();
    // Truncated to whole ns toward zero.
    const FractionalMs ns(1e-6);
    EXPECT_GE(FractionalMs(onset).count(), (before - k60Hz - ns).count());
    EXPECT_LE(FractionalMs(onset).count(), (after - k60Hz + ns).count());
}
