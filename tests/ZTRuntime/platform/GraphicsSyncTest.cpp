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
#include <thread>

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
