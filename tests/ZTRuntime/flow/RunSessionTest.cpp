// The run session: the order in which it makes the run's services, the global pointers set while
// they live and cleared after, a second shutdown that finds nothing, what goes between two
// scripts of a batch, and a batch whose scripts share the session's services, run whole under
// the automatic responder.
#include "flow/RunSession.h"

#include "app/Environment.h"
#include "app/RunWindow.h"
#include "app/ZTRunLoop.h"
#include "graphics/GraphicsBase.h"
#include "graphics/SoundCaptureBase.h"
#include "graphics/VideoCaptureBase.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "net/ResultsManager.h"
#include "platform/GraphicsSync.h"
#include "platform/ParallelPort.h"
#include "platform/SoundPlayer.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/SharedRunState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace runsessiontest {

using Service = RunSession::Service;

// Every global a service is reached by, null or not.
struct Globals {
    // The initialisers run when a Globals is constructed, so each object is a snapshot of that
    // moment and two of them can be compared. A pointer kept in a snapshot may outlive its
    // service, so compare its address and never follow it.
    ZTRunLoop *runLoop = g_runLoop;
    RunWindow *runWindow = g_runWindow;
    ParallelPort *parallelPort = ParallelPort::instance();
    ResultsManager *results = ResultsManager::instance();
    SoundCaptureBase *soundCapture = SoundCaptureBase::instance();
    VideoCaptureBase *videoCapture = VideoCaptureBase::instance();
    bool soundPlayer = SoundPlayer::exists();
    InputManager *inputManager = InputManager::instance();
    Input *input = Input::instance();
    int runWindows = RunWindow::runWindows().size();
};

TEST(RunSession, MakesTheServicesInOrderAndTheShutdownDeletesThemInReverse)
{
    // Declared ahead of the session, the script is destroyed after it.
    Script script;
    RunSession session;
    // Construction alone makes the session current; nothing has been started yet.
    ASSERT_EQ(RunSession::current(), &session);
    ASSERT_TRUE(session.start());
    // The repeated start succeeds and adds nothing: the list below still holds each service once.
    EXPECT_TRUE(session.start());  // once
    EXPECT_EQ(session.made(),
              QList<Service>({Service::Display, Service::RunLoop, Service::Pacer, Service::ParallelPort, Service::Results}));
    EXPECT_TRUE(isSharedStateInitialized());
    // Starting and preparing are two stages: the shared services exist now, while the windows and
    // input objects wait for a script's prepareRun().
    EXPECT_FALSE(isRunPrepared());

    // A script's preparation makes its captures first.
    session.makeSoundCapture();
    session.makeVideoCapture();
    ASSERT_TRUE(script.prepareRun());
    EXPECT_TRUE(session.isRunPrepared());
    // The list grows in the order of making, so the two captures stand ahead of the windows and
    // input objects that prepareRun() added after them.
    EXPECT_EQ(session.made(),
              QList<Service>({Service::Display, Service::RunLoop, Service::Pacer, Service::ParallelPort,
                              Service::Results, Service::SoundCapture, Service::VideoCapture, Service::RunWindows,
                              Service::InputManager, Service::Input}));
    // Made after the list was checked, so the sound player shows up first in the table below and
    // then in the shutdown's list.
    session.makeSoundPlayer();

    // Each service through its global and through the session.
    const struct {
        const char *name;
        // Untyped pointers let one table hold services of unrelated classes, as only their
        // addresses are compared.
        const void *global;
        const void *ofSession;
    } services[] = {
        {"display", GraphicsBase::existingInstance(), session.display()},
        {"pacer", GraphicsSyncBase::existingInstance(), session.pacer()},
        {"run loop", g_runLoop, session.runLoop()},
        {"parallel port", ParallelPort::instance(), session.parallelPort()},
        {"results", ResultsManager::instance(), session.results()},
        {"sound capture", SoundCaptureBase::instance(), session.soundCapture()},
        {"video capture", VideoCaptureBase::instance(), session.videoCapture()},
        {"run window", g_runWindow, session.runWindow()},
        {"sound player", SoundPlayer::exists() ? SoundPlayer::instance() : nullptr, session.soundPlayer()},
        {"input manager", InputManager::instance(), session.inputManager()},
        {"input", Input::instance(), session.input()},
    };
    for (const auto &service : services) {
        // Checked besides equality, because two nulls would be equal and a service that was never
        // made would pass.
        EXPECT_NE(service.global, nullptr) << service.name;
        EXPECT_EQ(service.ofSession, service.global) << service.name;
    }
    EXPECT_GE(RunWindow::runWindows().size(), 1);

    // The shutdown returns what it deleted, in order. The sound player was made last here, yet it
    // goes after the input manager and before the run windows, so the order is not simply the time
    // of making reversed. Display and Pacer are in made() but not in this list, since they stay
    // alive.
    EXPECT_EQ(session.shutdown(),
              QList<Service>({Service::Input, Service::InputManager, Service::SoundPlayer, Service::RunWindows,
                              Service::VideoCapture, Service::SoundCapture, Service::Results, Service::ParallelPort,
                              Service::RunLoop}));
    const Globals after;
    EXPECT_EQ(after.runLoop, nullptr);
    EXPECT_EQ(after.runWindow, nullptr);
    EXPECT_EQ(after.parallelPort, nullptr);
    EXPECT_EQ(after.results, nullptr);
    EXPECT_EQ(after.soundCapture, nullptr);
    EXPECT_EQ(after.videoCapture, nullptr);
    EXPECT_FALSE(after.soundPlayer);
    EXPECT_EQ(after.inputManager, nullptr);
    EXPECT_EQ(after.input, nullptr);
    EXPECT_EQ(after.runWindows, 0);
    EXPECT_TRUE(session.made().isEmpty());
    EXPECT_FALSE(session.isStarted());
    EXPECT_FALSE(isSharedStateInitialized());
    EXPECT_FALSE(isRunPrepared());
    // The display and its pacer are the process's: the next run finds them.
    EXPECT_NE(GraphicsBase::existingInstance(), nullptr);
    EXPECT_NE(GraphicsSyncBase::existingInstance(), nullptr);

    // With made() already empty, a repeated shutdown has nothing to delete and reports an empty
    // list.
    EXPECT_TRUE(session.shutdown().isEmpty());
}

TEST(RunSession, BetweenTwoScriptsOfABatchTheWindowsTheInputObjectsAndTheSoundGo)
{
    Script script;
    RunSession session;
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(script.prepareRun());
    session.makeSoundPlayer();
    // Taken while everything is alive, to tell the services that are kept, with the same address
    // afterwards, from those that go.
    const Globals before;
    clearRunState(&script);
    const Globals between;
    EXPECT_EQ(between.input, nullptr);
    EXPECT_EQ(between.inputManager, nullptr);
    EXPECT_FALSE(between.soundPlayer);
    // Clearing takes the session back to the started but unprepared stage, from which the next
    // script can prepare its own run.
    EXPECT_FALSE(session.isRunPrepared());
    EXPECT_TRUE(session.isStarted());
    EXPECT_EQ(between.runLoop, before.runLoop);
    // Shows that there was a window to lose, without which the null after the clearing would prove
    // nothing.
    EXPECT_NE(before.runWindow, nullptr);
    EXPECT_EQ(between.runWindow, nullptr);
    EXPECT_EQ(between.runWindows, 0);
    EXPECT_EQ(between.parallelPort, before.parallelPort);
    EXPECT_EQ(between.results, before.results);
    EXPECT_FALSE(session.made().contains(Service::Input));
    EXPECT_FALSE(session.made().contains(Service::RunWindows));
    EXPECT_TRUE(session.made().contains(Service::Results));
    session.shutdown();
}

// The script layer's calls find the current session; without one they make their own, which the
// shutdown deletes.
TEST(RunSession, TheScriptLayerWorksOnTheCurrentSessionOrOneOfItsOwn)
{
    {
        RunSession session;
        // With a session already current, the call starts that one instead of making another, as
        // the next two checks show.
        ASSERT_TRUE(initializeSharedState());
        EXPECT_TRUE(session.isStarted());
        EXPECT_EQ(session.runLoop(), g_runLoop);
        shutdownSharedState();
        EXPECT_FALSE(session.isStarted());
        // The shutdown stops a session it did not make but leaves it current; only the end of the
        // scope clears the pointer.
        EXPECT_EQ(RunSession::current(), &session);
    }
    EXPECT_EQ(RunSession::current(), nullptr);
    ASSERT_TRUE(initializeSharedState());
    ASSERT_NE(RunSession::current(), nullptr);
    EXPECT_TRUE(RunSession::current()->isStarted());
    shutdownSharedState();
    EXPECT_EQ(RunSession::current(), nullptr);
    // Called with no session at all, the shutdown must neither fail nor leave a new one behind.
    shutdownSharedState();
    EXPECT_EQ(RunSession::current(), nullptr);
}

// The %1 takes the script's name, so first.ztx shows the word "first". The trial accepts the space
// key, and its timeout keeps the run from hanging if no key arrives.
const char kOneTrial[] = "<text word>\n/items = (\"%1\")\n</text>\n"
                         "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n/timeout = 2000\n</trial>\n"
                         "<block main>\n/trials = [1 = t]\n</block>\n";

// What the services were while a script of the batch ran its trial.
struct Seen {
    // The null defaults matter: QMap::value() returns a default Seen for a missing script, which
    // then fails the checks instead of passing them.
    ZTRunLoop *runLoop = nullptr;
    RunWindow *runWindow = nullptr;
    ParallelPort *parallelPort = nullptr;
    ResultsManager *results = nullptr;
    bool input = false;
    const RunSession *session = nullptr;
};

// Samples the services at the first event the running child script sees once its run is
// prepared: the responder's keys pass through the application while the trial waits.
class ServiceSampler : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *) override
    {
        const Script *script = Script::current();
        // The batch script has no parent and is passed over, as are events before preparation,
        // when there is no input object yet. Once a script's file name is in the map, its later
        // events change nothing, so each child gets one sample.
        if (!script || !script->parentScript() || !isRunPrepared() || seen.contains(script->fileName()))
            return false;
        Seen sample;
        sample.runLoop = g_runLoop;
        sample.runWindow = g_runWindow;
        sample.parallelPort = ParallelPort::instance();
        sample.results = ResultsManager::instance();
        sample.input = Input::instance() != nullptr;
        sample.session = RunSession::current();
        seen.insert(script->fileName(), sample);
        // Returning true would swallow the event, and the responder's keys would not reach the
        // trial.
        return false;
    }

    QMap<QString, Seen> seen;
};

TEST(RunSession, TheScriptsOfABatchShareItsServices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    // Leaves only this run's errors in the text printed if the outcome is not 0.
    clearCollectedErrorTexts();
    // The file is closed when the lambda returns, so its text is on disk before the run reads it.
    // The lambda returns a value, which rules out a fatal ASSERT inside it.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return file.fileName();
    };
    for (const char *name : {"first", "second"})
        write(QStringLiteral("%1.ztx").arg(QLatin1String(name)), QString::fromLatin1(kOneTrial).arg(QLatin1String(name)).toUtf8());
    const QString batch = write(QStringLiteral("batch.ztx"), "<batch>\n/file = \"first.ztx\"\n/file = \"second.ztx\"\n</batch>\n");

    // Made before the run so that the run entry finds it current, and the test can still question
    // it afterwards.
    RunSession session;
    ServiceSampler sampler;
    QCoreApplication::instance()->installEventFilter(&sampler);
    QString finishPage;
    const int outcome = runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), batch, QString(),
                                      QStringLiteral("1"), QString(), QStringLiteral("monkey"), QString(), finishPage,
                                      QString(), QString(), QString(), true);
    QCoreApplication::instance()->removeEventFilter(&sampler);
    EXPECT_EQ(outcome, 0) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();

    // QMap sorts its keys, so this shows that both scripts were sampled, not which ran first.
    ASSERT_EQ(sampler.seen.keys(), QStringList({QStringLiteral("first.ztx"), QStringLiteral("second.ztx")}));
    const Seen first = sampler.seen.value(QStringLiteral("first.ztx"));
    const Seen second = sampler.seen.value(QStringLiteral("second.ztx"));
    EXPECT_EQ(first.session, &session);
    EXPECT_EQ(second.session, &session);
    EXPECT_NE(first.runLoop, nullptr);
    EXPECT_EQ(second.runLoop, first.runLoop);
    // Each script places a run window of its own.
    EXPECT_NE(first.runWindow, nullptr);
    // Not compared with the first window: that one is gone by now, and a new window could be given
    // the same address.
    EXPECT_NE(second.runWindow, nullptr);
    EXPECT_NE(first.parallelPort, nullptr);
    EXPECT_EQ(second.parallelPort, first.parallelPort);
    EXPECT_NE(first.results, nullptr);
    EXPECT_EQ(second.results, first.results);
    EXPECT_TRUE(first.input);
    EXPECT_TRUE(second.input);

    // The run entry's shutdown took everything with it.
    EXPECT_FALSE(session.isStarted());
    EXPECT_TRUE(session.made().isEmpty());
    EXPECT_EQ(g_runLoop, nullptr);
    EXPECT_EQ(g_runWindow, nullptr);
    EXPECT_EQ(ResultsManager::instance(), nullptr);
    EXPECT_EQ(Input::instance(), nullptr);
    EXPECT_TRUE(session.shutdown().isEmpty());
}

} // namespace runsessiontest
