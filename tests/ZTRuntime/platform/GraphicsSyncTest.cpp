// The vertical-blank pacer: X Present under the test host, the timer where Present is missing,
// and the frame-due rule.
#include "app/PrecisionTimer.h"
#include "platform/GraphicsSync.h"
#include "platform/VBlankSource.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

using namespace zentrel;

namespace {

// Sets DISPLAY for the lifetime of the object.
class DisplayOverride
{
public:
    explicit DisplayOverride(const QByteArray &display) : _previous(qgetenv("DISPLAY")) { qputenv("DISPLAY", display); }
    ~DisplayOverride() { qputenv("DISPLAY", _previous); }

private:
    QByteArray _previous;
};

} // namespace

TEST(GraphicsSync, XPresentOnTheTestHost)
{
    auto probe = createXPresentSource();
    QString reason;
    if (!probe->setUp(reason))
        GTEST_SKIP() << "X Present is not available here: " << reason.toStdString();
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    GraphicsSync sync(createXPresentSource());
    ASSERT_TRUE(sync.initialize());
    EXPECT_EQ(sync.videoSyncMode(), 3);
    EXPECT_EQ(sync.sourceName(), QStringLiteral("XPresent"));
    EXPECT_GT(sync.measuredPeriod(), 1.0);
    qint64 lastMsc = sync.lastVBlank().msc;
    for (int i = 0; i < 4; ++i) {
        // The pacer waits three periods; a loaded server may send a blank later: wait again.
        qint64 before = 0;
        bool arrived = false;
        for (int attempt = 0; attempt < 200 && !arrived; ++attempt) {  // hang guard: 10 s
            before = monotonicMicroseconds();
            arrived = sync.waitForVerticalBlank();
        }
        ASSERT_TRUE(arrived);
        const qint64 after = monotonicMicroseconds();
        const VBlank &vblank = sync.lastVBlank();
        EXPECT_GT(vblank.msc, lastMsc) << "msc rises";
        lastMsc = vblank.msc;
        // ust is on the stopwatch's clock: the wait brackets it, give or take the server's timer.
        EXPECT_GE(vblank.ust, before - 20000);
        EXPECT_LE(vblank.ust, after + 1000);
    }
    EXPECT_EQ(PrecisionTimer::frequency(), 1000000000);
}

TEST(GraphicsSync, XPresentIgnoresTheCompletionsOfOtherClients)
{
    // Every client selecting the root window receives every client's completions, each with its
    // requester's serial. A second source waiting on each blank, as a compositor or another
    // pacer would, fills this one's queue with old completions of serials 1, 2, 3, ...
    auto source = createXPresentSource();
    QString reason;
    if (!source->setUp(reason))
        GTEST_SKIP() << "X Present is not available here: " << reason.toStdString();
    std::atomic<qint64> otherMsc{-1};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        auto observer = createXPresentSource();
        QString ignored;
        if (!observer->setUp(ignored))
            return;
        while (!stop.load()) {
            VBlank v;
            if (observer->wait(100, v))
                otherMsc.store(v.msc);
        }
    });
    for (int i = 0; i < 1000 && otherMsc.load() < 0; ++i)  // hang guard: 10 s
        QThread::msleep(10);
    ASSERT_GE(otherMsc.load(), 0) << "the other client sees blanks";
    qint64 lastMsc = -1;
    for (int i = 0; i < 4; ++i) {
        const qint64 knownMsc = otherMsc.load();
        const qint64 before = monotonicMicroseconds();
        VBlank vblank;
        ASSERT_TRUE(source->wait(10000, vblank));  // hang guard: the next blank is due in a period
        EXPECT_GE(vblank.ust, before) << "a blank after the request, not a queued one";
        EXPECT_GT(vblank.msc, knownMsc) << "the next blank the other client has not yet seen";
        EXPECT_GT(vblank.msc, lastMsc);
        lastMsc = vblank.msc;
        QThread::msleep(40);
    }
    stop.store(true);
    other.join();
}

TEST(GraphicsSync, TimerWhereNoSourceSetsUp)
{
    // The OML source never sets up in this build: the timer stands in, and set-up still succeeds.
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    GraphicsSync sync(createOmlSource());
    EXPECT_TRUE(sync.initialize());
    EXPECT_EQ(sync.videoSyncMode(), 0);
    EXPECT_EQ(sync.sourceName(), QStringLiteral("Timer"));
    const qint64 before = monotonicMicroseconds();
    EXPECT_TRUE(sync.waitForVerticalBlank());
    EXPECT_GE(sync.lastVBlank().ust, before);
    EXPECT_NEAR(sync.measuredPeriod(), 1000.0 / 60.0, 0.01);
}

TEST(GraphicsSync, DrmAndOmlSkipWithAReason)
{
    auto drm = createDrmSource();
    QString reason;
    if (drm->setUp(reason))
        GTEST_SKIP() << "this host has a DRM vertical blank; nothing to check here";
    EXPECT_FALSE(reason.isEmpty());
    auto oml = createOmlSource();
    QString omlReason;
    EXPECT_FALSE(oml->setUp(omlReason));
    EXPECT_FALSE(omlReason.isEmpty());
    GTEST_SKIP() << "DRM: " << reason.toStdString() << "; OML: " << omlReason.toStdString();
}

TEST(GraphicsSync, FrameDueRule)
{
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    GraphicsSync sync(createTimerSource(1000.0 / 60.0));
    ASSERT_TRUE(sync.initialize());
    EXPECT_EQ(sync.videoSyncMode(), 0);
    EXPECT_TRUE(sync.isFrameDue()) << "no scene pending";
    EXPECT_FALSE(sync.setScenePending());
    EXPECT_TRUE(sync.setScenePending()) << "answers the previous value";
    // Before the scene updates are connected the period is 0: due as soon as time moves.
    QThread::usleep(200);
    EXPECT_TRUE(sync.isFrameDue());
    sync.sceneUpdated();
    EXPECT_TRUE(sync.isFrameDue());
    EXPECT_FALSE(sync.connectSceneUpdates()) << "no main run window";
    sync.disconnectSceneUpdates();
    EXPECT_FALSE(sync.isConnected());
    EXPECT_LE(sync.waitTimeout(), 100);
}

namespace {

// Blanks every 16 667 µs from msc 1000, stamped with a scatter that repeats: up to a ms early, as
// a server's timer fires, and late, far late once as a loaded server stamps. The count can move
// to another origin.
class ScriptedBlanks : public VBlankSource
{
public:
    // Blank msc at origin + msc x period, µs.
    explicit ScriptedBlanks(qint64 origin = 5000000000, qint64 period = 16667) : _origin0(origin), _period(period) {}
    qint64 trueTime(qint64 msc) const { return _origin0 + (msc - _origin) * _period; }

    QString name() const override { return QStringLiteral("XPresent"); }
    bool setUp(QString &) override { return true; }
    bool wait(int, VBlank &vblank) override
    {
        static const qint64 scatter[] = {-700, 300, 2900, -200, 7000, 1100, -900, 500};
        _msc += _step;
        vblank.msc = _msc + _origin;
        vblank.ust = trueTime(vblank.msc) + scatter[_count++ % 8];
        return true;
    }
    void setStep(qint64 step) { _step = step; }
    void moveOrigin(qint64 by) { _origin += by; }

private:
    const qint64 _origin0;
    const qint64 _period;
    qint64 _msc = 1000;
    qint64 _step = 1;
    qint64 _origin = 0;
    int _count = 0;
};

} // namespace

TEST(GraphicsSync, TheTimelinePlacesEachBlankThroughTheScatterOfItsStamps)
{
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    auto owned = std::make_unique<ScriptedBlanks>();
    ScriptedBlanks *blanks = owned.get();
    GraphicsSync sync(std::move(owned));
    ASSERT_TRUE(sync.initialize());
    ASSERT_TRUE(sync.hasTimeline());
    // Trials open a few dozen blanks apart.
    blanks->setStep(37);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(sync.waitForVerticalBlank());
    const qint64 last = sync.lastVBlank().msc;
    struct Case {
        qint64 msc;
        qint64 offsetUs;  // of the swap from that blank's true time
        qint64 shownAt;   // msc of the blank the swap reaches the screen at
    } cases[] = {{last, 2000, last + 1},     {last + 1, -2000, last + 1}, {last + 1, 2000, last + 2},
                 {last + 5, -3000, last + 5}, {last + 5, 6000, last + 6},  {last + 600, 2000, last + 601}};
    for (const Case &c : cases) {
        EXPECT_EQ(sync.firstBlankAfterUs(blanks->trueTime(c.msc) + c.offsetUs), c.shownAt)
            << "blank " << c.msc - last << " after the last, swap " << c.offsetUs << " µs from it";
    }
    for (const qint64 msc : {last, last + 6, last + 600})
        EXPECT_NEAR(double(sync.blankTimeUs(msc)), double(blanks->trueTime(msc)), 1000.0) << msc - last;
    // Blanks counted from another origin (the source follows another window) start the line again.
    blanks->setStep(1);
    blanks->moveOrigin(-900000);
    ASSERT_TRUE(sync.waitForVerticalBlank());
    const VBlank moved = sync.lastVBlank();
    EXPECT_EQ(sync.firstBlankAfterUs(moved.ust + 2000), moved.msc + 1);
    EXPECT_EQ(sync.firstBlankAfterUs(moved.ust - 2000), moved.msc);
}

TEST(GraphicsSync, AServerCountingBlanksOnItsOwnClockPlacesThemExactly)
{
    // Xvfb's blanks: msc periods of 16 666 µs on CLOCK_MONOTONIC, stamped when its timer fires.
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    auto owned = std::make_unique<ScriptedBlanks>(0, 16666);
    ScriptedBlanks *blanks = owned.get();
    GraphicsSync sync(std::move(owned));
    ASSERT_TRUE(sync.initialize());
    blanks->setStep(29);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(sync.waitForVerticalBlank());
    const qint64 last = sync.lastVBlank().msc;
    for (const qint64 msc : {last, last + 1, last + 3, last + 600})
        EXPECT_EQ(sync.blankTimeUs(msc), msc * 16666);
    EXPECT_EQ(sync.firstBlankAfterUs((last + 3) * 16666 - 1), last + 3);
    EXPECT_EQ(sync.firstBlankAfterUs((last + 3) * 16666), last + 4);
}

TEST(GraphicsSync, ATimerKeepsNoTimeline)
{
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    GraphicsSync sync(createTimerSource(1000.0 / 60.0));
    ASSERT_TRUE(sync.initialize());
    EXPECT_FALSE(sync.hasTimeline()) << "a timer's blanks say nothing of when the screen changed";
}

namespace {

// Xvfb's blanks as its Present extension gives them: blank msc at msc x 16 666 µs of
// CLOCK_MONOTONIC, "now" rounded to the nearest blank, a request for "the next blank" answered
// at the blank after the rounded now, an explicit target at once once it is not after the
// rounded now. Every request's target and time are kept.
class RoundingServer : public VBlankSource
{
public:
    static constexpr qint64 kInterval = 16666;
    struct Request {
        qint64 target;
        qint64 at;
        qint64 answered = -1;
    };
    std::vector<Request> requests;

    QString name() const override { return QStringLiteral("XPresent"); }
    bool setUp(QString &) override { return true; }
    bool wait(int timeoutMs, VBlank &vblank) override { return waitFor(0, timeoutMs, vblank); }
    bool waitFor(qint64 msc, int, VBlank &vblank) override
    {
        const qint64 now = monotonicMicroseconds();
        requests.push_back(Request{msc, now});
        const qint64 current = (now + kInterval / 2) / kInterval;
        const qint64 target = msc == 0 ? current + 1 : msc;
        if (target > current) {
            const qint64 due = target * kInterval;
            timespec at{time_t(due / 1000000), long((due % 1000000) * 1000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
        // The answer names the blank and its own time, however late this thread woke for it,
        // so that a busy machine moves when the answer comes, never what it says.
        vblank.msc = std::max(target, current);
        vblank.ust = vblank.msc * kInterval;
        requests.back().answered = vblank.msc;
        return true;
    }
};

void sleepUntilUs(qint64 us)
{
    timespec at{time_t(us / 1000000), long((us % 1000000) * 1000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

TEST(GraphicsSync, AWaitAsksForTheBlankAfterNowByItsCountAlsoLateInAPeriod)
{
    GraphicsSync::deleteInstance();  // the sync made here becomes the instance: the process's own would leak
    auto owned = std::make_unique<RoundingServer>();
    RoundingServer *server = owned.get();
    GraphicsSync sync(std::move(owned));
    ASSERT_TRUE(sync.initialize());
    ASSERT_TRUE(sync.hasTimeline());
    // Early, just before the middle, and late in a period: the rounded "now" of a late request is
    // the next blank already, which "the next blank" would turn into the one after.
    for (const qint64 offset : {2000, 8000, 12000, 15500}) {
        const qint64 last = sync.lastVBlank().msc;
        sleepUntilUs(sync.blankTimeUs(last + 1) + offset);
        const size_t before = server->requests.size();
        // The sync reads its own "now" between these two readings: on a busy machine a blank
        // can pass between them, so the target is bracketed by the blanks after each.
        const qint64 calledAt = monotonicMicroseconds();
        ASSERT_TRUE(sync.waitForVerticalBlank());
        ASSERT_EQ(server->requests.size(), before + 1);
        const RoundingServer::Request &asked = server->requests.back();
        const qint64 intended = asked.target;
        EXPECT_GE(intended, sync.firstBlankAfterUs(calledAt)) << offset << " µs into the period: the blank after the request";
        EXPECT_LE(intended, sync.firstBlankAfterUs(asked.at)) << offset << " µs into the period: the blank after the request";
        EXPECT_EQ(sync.targetMsc(), intended);
        // A wake-up late by more than half a period is answered with a later blank: the sync
        // keeps the blank the server answered.
        EXPECT_EQ(sync.lastVBlank().msc, asked.answered) << offset << " µs into the period";
        EXPECT_GE(asked.answered, intended) << offset << " µs into the period";
        EXPECT_GE(monotonicMicroseconds(), intended * RoundingServer::kInterval) << "never before the blank's time";
        EXPECT_EQ(sync.blankTimeUs(intended), intended * RoundingServer::kInterval) << "the line stays the server's clock";
    }
}
