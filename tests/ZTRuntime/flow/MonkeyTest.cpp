// The automatic responder: its settings as a script writes them, the correct selector, the
// latency draws, and the response thread against the real run loop and collector.
#include "input/Input.h"
#include "input/InputManager.h"
#include "flow/List.h"
#include "flow/Monkey.h"
#include "app/PrecisionTimer.h"
#include "values/RandomGenerator.h"
#include "flow/Response.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"

#include "support/BuiltScript.h"
#include "support/JudgedTrial.h"
#include "support/PinnedClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>

#include <memory>
#include <vector>

using namespace zentrel;

namespace {

// The cast gives null when the script has no monkey element, so a test that uses the result at
// once relies on its script having built one.
Monkey *monkeyOf(Script &script) { return dynamic_cast<Monkey *>(script.monkeyElement()); }

// A script of one monkey element with the given attribute lines.
std::string monkeyScript(const char *attributes)
{
    // The line breaks keep the attribute text on lines of its own between the two tags.
    return std::string("<monkey>\n") + attributes + "\n</monkey>\n";
}

// The correct draws of one pass through the selector's pool.
int correctInOnePass(Monkey &monkey)
{
    // Draws as many answers as the pool holds, so the count is fixed by the pool and not by
    // chance: 75 percent of a pool of 10 gives 8 here on each pass. The draws use the selector up,
    // so a call in mid-pass would count across two passes.
    int correct = 0;
    for (int i = 0; i < monkey.poolSize(); ++i)
        correct += monkey.nextResponseIsCorrect() ? 1 : 0;
    return correct;
}

// The real manager, noting each monkey event the run loop hands it.
class DeliveryLog : public InputManager
{
public:
    // Both entries are noted before the real manager decides, so a logged target shows only that
    // the run loop handed the event over, not that it was accepted. The two lists grow together
    // and share their indexes.
    bool deliverMonkeyEvent(MonkeyEvent *event) override
    {
        targets << event->target();
        latencies << event->latency();
        return InputManager::deliverMonkeyEvent(event);
    }

    QList<PropertyBag *> targets;
    QList<qint64> latencies;
};

// Pumps until the log holds an entry (or a generous while has passed).
void pumpUntilDelivered(const DeliveryLog &log)
{
    const PrecisionTimer timer(true);
    // Running out of time is no failure here. The caller finds it by checking the size of the log.
    while (log.targets.isEmpty() && timer.elapsedMsecs() < 10000.0)
        ZTRunLoop::processEventsOnce();
}

// Holds one script with its built-in monkey, a run loop, the logging manager and a collector.
// Tests bind a trial with input.prepare(), start a response and pump the loop by hand, so delivery
// happens on the test's own thread and only when it asks for it.
class MonkeyThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No script text is parsed, so the monkey comes from the built-in objects and has its
        // default settings.
        script.createBuiltInObjects();
        monkey = monkeyOf(script);
        ASSERT_NE(monkey, nullptr);
    }
    void TearDown() override
    {
        // The order matters: first the thread is stopped so that it posts nothing more, then the
        // collector lets go of its trial, and last the events still queued are run while the
        // manager and the trials exist.
        monkey->cancelResponseThread();
        input.reset();
        QCoreApplication::processEvents();
    }

    // A payload the manager posts on to the run loop.
    static QEvent *pagePayload() { return new ZTEvent(IN_SURVEYPAGE, 0, QString()); }

    // A trial that outlives the collector's binding until the teardown's reset.
    JudgedTrial &makeTrial(int device)
    {
        // Each trial is allocated on its own, so the returned reference stays good when a later
        // call makes the vector grow.
        trials.emplace_back(new JudgedTrial(device));
        return *trials.back();
    }

    Script script;
    ZTRunLoop loop;
    DeliveryLog manager;
    Input input;
    Monkey *monkey = nullptr;
    // Declared last and so destroyed first, before the collector. This is why the teardown has to
    // reset the collector while the trials are still there.
    std::vector<std::unique_ptr<JudgedTrial>> trials;
};

} // namespace

TEST(Monkey, LatencyDistributionAttribute)
{
    struct Row {
        const char *value;
        int kind;       // the stored kind; -1 stays default
        int numbers[4]; // mean, deviation, minimum, maximum
        const char *error;
    };
    // A setting fills only the numbers its kind uses: normal(500, 100) stores 500 and 100 and
    // leaves the bounds at 0. The rows also mark the edges: a deviation of 0 and equal bounds are
    // accepted, while -5, reversed bounds, a fraction and a number beyond 32 bits are not.
    const Row rows[] = {
        {"constant(50)", 0, {50, 0, 0, 0}, ""},
        {"normal(500, 100)", 2, {500, 100, 0, 0}, ""},
        {"normal(500, 0)", 2, {500, 0, 0, 0}, ""},
        {"uniform(200, 800)", 4, {0, 0, 200, 800}, ""},
        {"uniform(300, 300)", 4, {0, 0, 300, 300}, ""},
        {"poisson(3)", -1, {0, 0, 0, 0}, "'poisson(3)' is not a valid setting."},
        {"exponential(20)", -1, {0, 0, 0, 0}, "'exponential(20)' is not a valid setting."},
        {"constant(1, 2)", -1, {0, 0, 0, 0}, "'constant(1, 2)' is not a valid setting."},
        {"normal(500)", -1, {0, 0, 0, 0}, "'normal(500)' is not a valid setting."},
        {"normal(500, -5)", -1, {0, 0, 0, 0}, "'normal(500, -5)' is not a valid setting."},
        {"uniform(800, 200)", -1, {0, 0, 0, 0}, "'uniform(800, 200)' is not a valid setting."},
        {"constant(2.5)", -1, {0, 0, 0, 0}, "'constant(2.5)' is not a valid setting."},
        {"constant(9999999999)", -1, {0, 0, 0, 0}, "'constant(9999999999)' is not a valid setting."},
        {"constant 50)", -1, {0, 0, 0, 0}, "Missing '('"},
        {"constant(50", -1, {0, 0, 0, 0}, "Missing ')'"},
    };
    for (const Row &row : rows) {
        const std::string text = monkeyScript((std::string("/latencydistribution = ") + row.value).c_str());
        BuiltScript built(text.c_str());
        Monkey *monkey = monkeyOf(built.script);
        ASSERT_NE(monkey, nullptr);
        EXPECT_EQ(monkey->latencyKind(), row.kind) << row.value;
        const char *names[] = {"meanlatency", "sdlatency", "minlatency", "maxlatency"};
        // The four numbers are read for rejected settings too, so uniform(800, 200) must leave no
        // half-stored 800 behind.
        for (int i = 0; i < 4; ++i) {
            ScriptValue value;
            ASSERT_TRUE(monkey->getPropertyByName(QString::fromLatin1(names[i]), value));
            EXPECT_EQ(value.toInteger(), row.numbers[i]) << row.value << " " << names[i];
        }
        const QStringList errors = built.errors();
        // An empty error text stands for a setting that is accepted. Otherwise exactly one error
        // is expected, and only its beginning is compared.
        if (*row.error) {
            // This has to stop the test when the count is wrong, as first() below needs a list
            // that is not empty.
            ASSERT_EQ(errors.size(), 1) << row.value << ": " << errors.join(QLatin1String(" | ")).toStdString();
            EXPECT_TRUE(errors.first().startsWith(QString::fromLatin1(row.error)))
                << row.value << ": " << errors.first().toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << row.value << ": " << errors.join(QLatin1String(" | ")).toStdString();
        }
    }
}

TEST(Monkey, SecondElementIsDefinedMoreThanOnce)
{
    BuiltScript built("<monkey>\n/percentcorrect = 80\n</monkey>\n<monkey>\n/percentcorrect = 20\n</monkey>\n");
    ASSERT_EQ(built.errors().size(), 1);
    EXPECT_TRUE(built.errors().first().contains(QLatin1String("more than once")))
        << built.errors().first().toStdString();
    // The second element is reported and does not overwrite the first, so the value stays 80 and
    // not 20.
    ScriptValue percent;
    ASSERT_TRUE(monkeyOf(built.script)->getPropertyByName(QStringLiteral("percentcorrect"), percent));
    EXPECT_EQ(percent.toInteger(), 80);
}

TEST(Monkey, CorrectSelectorYieldsExactlyItsShareOnEveryPass)
{
    struct Row {
        const char *percent;
        int positions;
        int pool;
        int correct;
    };
    // In these rows the pool is the number of positions, but at least 10: 8 and 3 positions both
    // give 10, while 12 gives 12. The share is taken from the pool and not from the positions, so
    // 75 percent of 8 positions is 7.5 of 10, rounded to 8. A percentage of 150 counts as 100.
    const Row rows[] = {
        {"75", 8, 10, 8},   // 7.5 rounds up
        {"0", 8, 10, 0},
        {"100", 12, 12, 12},
        {"150", 10, 10, 10},
        {"25", 20, 20, 5},
        {"33", 3, 10, 3},   // 3.3 rounds down
    };
    for (const Row &row : rows) {
        const std::string text = monkeyScript((std::string("/percentcorrect = ") + row.percent).c_str());
        BuiltScript built(text.c_str());
        Monkey *monkey = monkeyOf(built.script);
        // Sizes and fills the pool. It has to come before the counting, because correctInOnePass()
        // takes its number of draws from poolSize().
        monkey->prepareCorrectSelector(row.positions);
        EXPECT_EQ(monkey->poolSize(), row.pool) << row.percent;
        EXPECT_EQ(monkey->correctSelector()->itemCount(), row.pool) << row.percent;
        // Repeating the pass shows that the selector refills itself once it is used up.
        // Independent draws at 75 percent would only come near 8 and would differ from pass to
        // pass.
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_EQ(correctInOnePass(*monkey), row.correct) << row.percent << "% pass " << pass;
    }
}

TEST(Monkey, TrialsOutsideBlocksFollowThePercentCorrect)
{
    // No block ever fills the selector: the first request fills it with the pool of 10.
    BuiltScript built(monkeyScript("/percentcorrect = 70").c_str());
    Monkey *monkey = monkeyOf(built.script);
    EXPECT_EQ(monkey->correctSelector()->itemCount(), 0);
    int correct = monkey->nextResponseIsCorrect() ? 1 : 0;
    // With the draw above these nine make ten, one whole pool, so 70 percent comes out as exactly
    // 7.
    for (int i = 1; i < 10; ++i)
        correct += monkey->nextResponseIsCorrect() ? 1 : 0;
    EXPECT_EQ(correct, 7);
    EXPECT_EQ(monkey->poolSize(), 10);
}

TEST(Monkey, PropertiesChangeTheDraws)
{
    // Makes the draws repeatable. The seed base is static and outlasts this test, so it is cleared
    // at the end.
    RandomGenerator::setSeedBaseForTesting(7);
    BuiltScript built(monkeyScript("/latencydistribution = uniform(100, 200)").c_str());
    Monkey *monkey = monkeyOf(built.script);
    for (int i = 0; i < 50; ++i) {
        const qint64 latency = monkey->randomlySelectLatency();
        EXPECT_GE(latency, 100);
        EXPECT_LE(latency, 200);
    }
    // Bounds written reversed through the properties are swapped for the draw.
    ASSERT_TRUE(monkey->setPropertyByName(QStringLiteral("minlatency"), ScriptValue(qint64(400))));
    // The minimum is now 400 while the maximum is still 200, so the draws have to fall between 200
    // and 400.
    for (int i = 0; i < 50; ++i) {
        const qint64 latency = monkey->randomlySelectLatency();
        EXPECT_GE(latency, 200);
        EXPECT_LE(latency, 400);
    }
    ScriptValue mode;
    ASSERT_TRUE(monkey->getPropertyByName(QStringLiteral("monkeymode"), mode));
    EXPECT_FALSE(mode.toBool());
    // The mode can be read by name but not written: the same call that accepted minlatency returns
    // false here.
    EXPECT_FALSE(monkey->setPropertyByName(QStringLiteral("monkeymode"), ScriptValue(qint64(1))));
    RandomGenerator::clearSeedBaseForTesting();
}

TEST(Monkey, LatencyDrawsStayWithinTheirBounds)
{
    struct Row {
        const char *distribution;
        qint64 low;
        qint64 high;
    };
    // The draws are not seeded, so the bounds must hold for whatever comes. For normal(2, 50) the
    // upper bound of 400 lies almost 8 deviations above the mean, (400 - 2) / 50, which chance
    // will practically never reach. The last row is the largest signed 32-bit number and has to
    // come through unchanged.
    const Row rows[] = {
        {"constant(0)", 1, 1},           // every latency is at least 1
        {"constant(-30)", 1, 1},
        {"constant(250)", 250, 250},
        {"normal(300, 0)", 300, 300},    // no deviation: the mean
        {"normal(2, 50)", 1, 400},       // negative draws become 1
        {"uniform(5, 5)", 5, 5},
        {"constant(2147483647)", 2147483647, 2147483647},
    };
    for (const Row &row : rows) {
        const std::string text = monkeyScript((std::string("/latencydistribution = ") + row.distribution).c_str());
        BuiltScript built(text.c_str());
        Monkey *monkey = monkeyOf(built.script);
        for (int i = 0; i < 40; ++i) {
            const qint64 latency = monkey->randomlySelectLatency();
            EXPECT_GE(latency, row.low) << row.distribution;
            EXPECT_LE(latency, row.high) << row.distribution;
        }
    }
    // A deviation set to a negative value through the property gives the mean.
    BuiltScript built(monkeyScript("/latencydistribution = normal(80, 10)").c_str());
    Monkey *monkey = monkeyOf(built.script);
    // (Scripts cannot write it; the engine's own writes can.)
    EXPECT_FALSE(monkey->setPropertyByName(QStringLiteral("sdlatency"), ScriptValue(qint64(-4))));
    // Writing through the property's id succeeds where the write by name was refused, so the
    // negative deviation really is stored and reaches the draw.
    ASSERT_TRUE(monkey->setProperty(PROP_SDLATENCY, ScriptValue(qint64(-4)), -1));
    EXPECT_EQ(monkey->randomlySelectLatency(), 80);
}

TEST_F(MonkeyThreadTest, DefaultLatencyComesAfterShortTimeoutsOneTimeInFour)
{
    RandomGenerator::setSeedBaseForTesting(11);
    struct Row {
        qint64 timeout;
        int lowShare;   // of 400 draws that are the timeout + 10
        int highShare;
    };
    // A quarter of 400 draws is 100, and chance spreads that count by about 9 (the root of 400 *
    // 0.25 * 0.75), so 60 to 140 leaves more than four times that on either side. A timeout of
    // 5000 still gets late draws, while 6000 and no timeout get none.
    const Row rows[] = {{2000, 60, 140}, {5000, 60, 140}, {6000, 0, 0}, {kNoTime, 0, 0}};
    for (const Row &row : rows) {
        JudgedTrial &trial = makeTrial(IN_KEYBOARD);
        trial.limit = row.timeout;
        // The monkey is never handed the trial. It learns the timeout through the collector, so
        // the trial has to be bound before the draws.
        ASSERT_TRUE(input.prepare(&trial));
        // A new script for each row gives a monkey with untouched default settings.
        Script fresh;
        fresh.createBuiltInObjects();
        Monkey *own = monkeyOf(fresh);
        int late = 0;
        for (int i = 0; i < 400; ++i) {
            const qint64 latency = own->randomlySelectLatency();
            // kNoTime is a marker and not a duration, so it is ruled out before 10 is added to the
            // timeout. A draw that is not late has to stay below 200.
            if (row.timeout != kNoTime && latency == row.timeout + 10)
                ++late;
            else
                EXPECT_LT(latency, 200) << "timeout " << row.timeout;
            EXPECT_GE(latency, 1);
        }
        EXPECT_GE(late, row.lowShare) << "timeout " << row.timeout;
        EXPECT_LE(late, row.highShare) << "timeout " << row.timeout;
        // Releases this row's trial before the next one is bound.
        input.reset();
    }
    RandomGenerator::clearSeedBaseForTesting();
}

TEST_F(MonkeyThreadTest, DefaultLatencyByResponseMode)
{
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    trial.limit = 1000;
    trial.setResponseMode(RM_NORESPONSE);
    ASSERT_TRUE(input.prepare(&trial));
    // The default for this mode is 0, and the draw below raises it to 1, the least latency that is
    // ever handed out.
    EXPECT_EQ(monkey->getDefaultMonkeyLatency(), 0);
    EXPECT_EQ(monkey->randomlySelectLatency(), 1);
    input.reset();

    JudgedTrial &windowed = makeTrial(IN_KEYBOARD);
    windowed.setResponseMode(RM_WINDOW);
    ASSERT_TRUE(input.prepare(&windowed));
    // The window is reached through this pointer, so the test stops here if the bound trial has no
    // settings.
    ASSERT_NE(input.responseSettings(), nullptr);
    ResponseWindow &window = input.responseSettings()->window();
    window.center = ScriptExpression(ScriptValue(qint64(700)));
    window.width = ScriptExpression(ScriptValue(qint64(0)));
    EXPECT_EQ(monkey->getDefaultMonkeyLatency(), 700);  // a window of width 0 is its centre
    window.width = ScriptExpression(ScriptValue(qint64(200)));
    // The bounds lie 500 on either side of the centre of 700, far wider than the window of 200, so
    // the test does not demand that each draw falls inside the window.
    for (int i = 0; i < 40; ++i) {
        const qint64 latency = monkey->getDefaultMonkeyLatency();
        EXPECT_GT(latency, 200);
        EXPECT_LT(latency, 1200);
    }
}

TEST(MonkeySleepSlice, FifthOfTheLatencyWithinOneToTenMs)
{
    struct Row {
        qint64 latency;
        qint64 slice;
    };
    // Latencies are in milliseconds and slices in microseconds. A latency of 20 gives 20 / 5 = 4
    // ms, or 4000; 1 would give 200 and is raised to 1000; 50 just reaches the upper limit of
    // 10000. The shifted value shows that a latency beyond 32 bits does not overflow, and a
    // negative one gets the smallest slice.
    const Row rows[] = {
        {1, 1000}, {5, 1000}, {20, 4000}, {50, 10000}, {600000, 10000}, {qint64(1) << 40, 10000}, {-3, 1000},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Monkey::ResponseThread::sleepSliceUsecs(row.latency), row.slice) << row.latency;
}

TEST_F(MonkeyThreadTest, ThreadPostsAfterTheLatency)
{
    JudgedTrial &trial = makeTrial(IN_SURVEYPAGE);
    ASSERT_TRUE(input.prepare(&trial));
    // Started before the thread, so the measured time includes the whole latency.
    const PrecisionTimer timer(true);
    monkey->startResponseThread(MonkeyEvent::kType, pagePayload(), IN_SURVEYPAGE, &trial, 30);
    EXPECT_TRUE(monkey->hasResponseThread());
    // Ends the thread but delivers nothing: the event it posted waits in the queue until this
    // thread pumps.
    monkey->waitOutResponseThread();
    EXPECT_FALSE(monkey->hasResponseThread());
    pumpUntilDelivered(manager);
    // One millisecond is allowed for the difference between the two clock readings.
    EXPECT_GE(timer.elapsedMsecs(), 29.0);
    ASSERT_EQ(manager.targets.size(), 1);
    EXPECT_EQ(manager.targets.first(), &trial);
    EXPECT_EQ(manager.latencies.first(), 30);
}

// On the test clock, however late the threads run: the response thread posts no earlier than
// its latency, and the collector takes exactly that latency from the stamp of the key it posts,
// not the time it takes the key.
TEST_F(MonkeyThreadTest, TheCollectorTakesTheDrawnLatencyOnTheTestClock)
{
    // Keys reach the run loop's queue only while a script is active.
    struct ScriptActive {
        // Setting the flag through an object clears it again even when a failed assertion leaves
        // the test early.
        ScriptActive() { ZTRuntimeApplication::instance()->setScriptActive(true); }
        ~ScriptActive() { ZTRuntimeApplication::instance()->setScriptActive(false); }
    } active;
    // From here the test clock moves only through advanceMs(), so the latencies below can be
    // compared exactly.
    PinnedClock clock;
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    trial.setResponseMode(RM_ANYRESPONSE);
    ASSERT_TRUE(input.prepare(&trial));
    ASSERT_EQ(input.activate(), 1);
    auto *press = new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    // Built directly and not through the monkey, so that the test can ask this very thread whether
    // it is waiting or has posted.
    Monkey::ResponseThread thread(new MonkeyEvent(MonkeyEvent::kType, &trial, press, IN_KEYBOARD, 400));
    thread.start();
    // Its stopwatch has read the pinned clock once it waits.
    QElapsedTimer guard;
    guard.start();
    // The guard runs on real time, as the pinned clock stands still and would never end the loop.
    while (!thread.isWaiting() && guard.elapsed() < 10000)
        QThread::msleep(1);
    ASSERT_TRUE(thread.isWaiting());
    // One millisecond short of the latency of 400. Advancing before the thread had read its start
    // time would lose this time from its count, which is why the wait above comes first.
    clock.advanceMs(399);
    // A latency of 400 gives the longest slice, 10 ms, so about three slices pass in real time and
    // a thread that posts too early has the chance to do so.
    QThread::msleep(30);  // a few of its sleep slices
    EXPECT_FALSE(thread.hasPosted()) << "posted before its latency";
    clock.advanceMs(1);
    ASSERT_TRUE(thread.wait(10000));
    ASSERT_TRUE(thread.hasPosted());
    // Sets the two measures apart: the stamp stays at 400 while the delivery is at 400 + 7 = 407.
    clock.advanceMs(7);  // the GUI thread takes the key later
    guard.restart();
    bool taken = false;
    // Delivering the response posts its key, which a later pass delivers, so one poll may not be
    // enough.
    while (!taken && guard.elapsed() < 10000)
        taken = input.poll(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(manager.targets, QList<PropertyBag *>({&trial}));
    EXPECT_EQ(input.response(), QStringLiteral("30"));
    EXPECT_EQ(input.latency(), 400) << "stamped when posted";
    EXPECT_EQ(input.altLatency(), 407) << "taken when delivered";
    EXPECT_EQ(trial.responseLatency(), 400);
}

TEST_F(MonkeyThreadTest, CancellingALongLatencyReturnsAndPostsNothing)
{
    JudgedTrial &trial = makeTrial(IN_SURVEYPAGE);
    ASSERT_TRUE(input.prepare(&trial));
    monkey->startResponseThread(MonkeyEvent::kType, pagePayload(), IN_SURVEYPAGE, &trial, 600000);
    // Makes sure that the cancel meets a thread already in its wait and not one that has yet to
    // start.
    while (!monkey->isResponsePending())
        QThread::msleep(1);
    // Waiting out the whole latency would outlast the test's time limit.
    monkey->cancelResponseThread();
    EXPECT_FALSE(monkey->hasResponseThread());
    EXPECT_FALSE(monkey->isResponsePending());
    // Several passes give a wrongly posted response the chance to show up in the log.
    for (int i = 0; i < 20; ++i)
        ZTRunLoop::processEventsOnce();
    EXPECT_TRUE(manager.targets.isEmpty());
}

TEST_F(MonkeyThreadTest, EndOfCollectionCancelsThePendingResponse)
{
    JudgedTrial &trial = makeTrial(IN_SURVEYPAGE);
    ASSERT_TRUE(input.prepare(&trial));
    monkey->startResponseThread(MonkeyEvent::kType, pagePayload(), IN_SURVEYPAGE, &trial, 600000);
    // The test does not cancel the thread itself: resetting the collector has to do it, or the
    // thread would go on aiming at a trial that is no longer collected.
    input.reset();
    EXPECT_FALSE(monkey->hasResponseThread());
    ZTRunLoop::processEventsOnce();
    EXPECT_TRUE(manager.targets.isEmpty());
}

// A response posted before its collection ended still waits in Qt's queue when the next trial
// of the same element begins: its cue was cancelled, so it must not answer that trial (with a
// latency of 0, as its stamp is older than the trial's start). A response whose cue stands is
// taken as before.
TEST_F(MonkeyThreadTest, APostedResponseOfACancelledCueNeverAnswersTheNextTrial)
{
    struct ScriptActive {
        ScriptActive() { ZTRuntimeApplication::instance()->setScriptActive(true); }
        ~ScriptActive() { ZTRuntimeApplication::instance()->setScriptActive(false); }
    } active;
    // Both rounds take the same steps up to the posting. The second is the control: it shows that
    // this setup does deliver a key, so the silence of the first comes from the cancelled cue.
    for (const bool cancelled : {true, false}) {
        JudgedTrial &trial = makeTrial(IN_KEYBOARD);
        trial.setResponseMode(RM_ANYRESPONSE);
        ASSERT_TRUE(input.prepare(&trial));
        ASSERT_EQ(input.activate(), 1);
        // Empties the log of the round before, as the loops below take an entry as the sign of
        // delivery.
        manager.targets.clear();
        auto *press = new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
        monkey->startResponseThread(MonkeyEvent::kType, press, IN_KEYBOARD, &trial, 1);
        // Posted, and not delivered: this thread does not pump meanwhile.
        QElapsedTimer guard;
        guard.start();
        // Only looks at the state and never pumps, so the response stays queued until the next
        // trial has begun.
        while (!monkey->hasPostedResponse() && guard.elapsed() < 10000)
            QThread::msleep(1);
        ASSERT_TRUE(monkey->hasPostedResponse());
        if (cancelled) {
            // The trial ends; the next trial is the same element.
            input.deactivate();
            // Resetting ends the first trial's cue. The trial prepared next is the same object, so
            // comparing the event's target with the current trial could not tell the old response
            // from a new one.
            input.reset();
            ASSERT_TRUE(input.prepare(&trial));
            ASSERT_EQ(input.activate(), 1);
        }
        bool taken = false;
        guard.restart();
        while (manager.targets.isEmpty() && !taken && guard.elapsed() < 10000)
            taken = input.poll(0);
        // A delivered response posts its key, which a later pass delivers.
        for (int pass = 0; pass < 20 && !taken; ++pass)
            taken = input.poll(0);
        // The log holds the event in both rounds, because it is written before the manager
        // decides. Only the key that follows tells whether the response was accepted.
        EXPECT_EQ(manager.targets, QList<PropertyBag *>({&trial})) << "cancelled " << cancelled;
        EXPECT_EQ(taken, !cancelled);
        if (taken) {
            EXPECT_EQ(input.response(), QStringLiteral("30"));
            // This round runs on real time, so only the lower limit can be checked.
            EXPECT_GE(input.latency(), 1);
        }
        // Leaves neither a thread nor a bound trial to the next round.
        monkey->cancelResponseThread();
        input.deactivate();
        input.reset();
    }
}

TEST_F(MonkeyThreadTest, NoRunLoopLosesTheResponse)
{
    JudgedTrial &trial = makeTrial(IN_SURVEYPAGE);
    ASSERT_TRUE(input.prepare(&trial));
    ZTRunLoop *saved = g_runLoop;
    g_runLoop = nullptr;
    monkey->startResponseThread(MonkeyEvent::kType, pagePayload(), IN_SURVEYPAGE, &trial, 1);
    // The thread has to be finished before the run loop is put back, or it might find the loop
    // after all and post.
    monkey->waitOutResponseThread();
    g_runLoop = saved;
    for (int i = 0; i < 20; ++i)
        ZTRunLoop::processEventsOnce();
    EXPECT_TRUE(manager.targets.isEmpty());
}

TEST_F(MonkeyThreadTest, NoPayloadStartsNoThread)
{
    // A trial without response sets, and the instruction page that shows nothing, build none.
    JudgedTrial &trial = makeTrial(IN_KEYBOARD);
    ASSERT_TRUE(input.prepare(&trial));
    // False means that no payload could be built, and then no thread may be started either.
    EXPECT_FALSE(monkey->generateResponse(&trial, IN_KEYBOARD));
    EXPECT_FALSE(monkey->generateResponse(nullptr, IN_INSTRUCT));
    EXPECT_FALSE(monkey->hasResponseThread());
}

TEST_F(MonkeyThreadTest, ResponsesForAnEndedTrialAreDropped)
{
    // Two trials for the same device, of which only the second is bound to the collector, so the
    // device alone cannot decide the outcome.
    JudgedTrial &ended = makeTrial(IN_SURVEYPAGE);
    JudgedTrial &collecting = makeTrial(IN_SURVEYPAGE);
    ASSERT_TRUE(input.prepare(&collecting));
    struct Row {
        Trial *target;
        bool delivered;
    };
    // A response without a target belongs to no trial and is delivered while another one is
    // collecting.
    const Row rows[] = {{&ended, false}, {&collecting, true}, {nullptr, true}};
    for (const Row &row : rows) {
        // Handed straight to the manager, without thread or latency, so the return value shows the
        // decision itself. Each row gets a payload of its own.
        MonkeyEvent event(MonkeyEvent::kType, row.target, pagePayload(), IN_SURVEYPAGE, 5);
        EXPECT_EQ(manager.deliverMonkeyEvent(&event), row.delivered);
    }
    // A dropped drag takes its mouse events with it.
    MonkeyEvent drag(MonkeyEvent::kType, &ended, new DragDropMonkeyEvent(nullptr, nullptr), IN_DRAGDROP, 5);
    EXPECT_FALSE(manager.deliverMonkeyEvent(&drag));
    // Runs what the delivered rows have posted on while the trials and the manager still exist.
    QCoreApplication::processEvents();
}

TEST(MonkeyScripts, FixturesAndTheDemoBuildCleanly)
{
    struct Row {
        const char *path;
        int percent;
        int kind;
    };
    // The percentage and the kind are compared with the values each script is expected to set, so
    // a script edited without its row fails here.
    const Row rows[] = {
        {ZT_FIXTURES_DIR "/monkey/ten-keyboard-trials.ztx", 100, Monkey::LatencyConstant},
        {ZT_FIXTURES_DIR "/monkey/ten-keyboard-errors.ztx", 0, Monkey::LatencyConstant},
        {ZT_FIXTURES_DIR "/monkey/late-response.ztx", 100, Monkey::LatencyConstant},
        {ZT_FIXTURES_DIR "/monkey/trials-without-block.ztx", 70, Monkey::LatencyConstant},
        {ZT_TEST_SOURCE_DIR "/../examples/monkey-demo.ztx", 75, Monkey::LatencyUniform},
    };
    for (const Row &row : rows) {
        QFile file(QString::fromUtf8(row.path));
        // An unopened file would read as empty text and hide the real cause behind later failures.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << row.path;
        const QByteArray text = file.readAll();
        BuiltScript built(text.constData());
        EXPECT_TRUE(built.built) << row.path;
        EXPECT_TRUE(built.errors().isEmpty()) << row.path << ": " << built.errors().join(QLatin1String(" | ")).toStdString();
        Monkey *monkey = monkeyOf(built.script);
        ScriptValue percent;
        ASSERT_TRUE(monkey->getPropertyByName(QStringLiteral("percentcorrect"), percent));
        EXPECT_EQ(percent.toInteger(), row.percent) << row.path;
        EXPECT_EQ(monkey->latencyKind(), row.kind) << row.path;
    }
}
