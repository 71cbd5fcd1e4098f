// The connectivity monitor against a stand-in NetworkManager on a private bus (its own CTest
// entry sets DBUS_SYSTEM_BUS_ADDRESS): the answers at start, the changes it follows, failing
// calls, and a loss during a script. Without the service the monitor is inert.
#include "script/Script.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/ConnectivityMonitor.h"
#include "net/ZTNetwork.h"
#include "support/PostedEvents.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace zentrel;

namespace connectivitytest {

// The stand-in service: a child process told its state on stdin.
class FakeNetworkManager
{
public:
    FakeNetworkManager()
    {
        _process.setProgram(QStringLiteral(ZT_FAKE_NETWORK_MANAGER));
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        started = _process.waitForStarted(60000) && _process.waitForReadyRead(60000)
               && _process.readLine().trimmed() == "ready";
    }
    ~FakeNetworkManager()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000))
            _process.kill();
    }
    // "set CONNECTIVITY STATE" (a signal follows), or "fail" / "work" for its property reads.
    void send(const QByteArray &line)
    {
        _process.write(line + '\n');
        _process.waitForBytesWritten(30000);
        _process.waitForReadyRead(30000);
        _process.readLine();
    }
    // Every signal the stand-in sent before has reached its receivers once a call to it is
    // answered (one connection's messages keep their order on the bus) and the calls the bus
    // posted for them are delivered.
    void settle()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"),
                                                           QStringLiteral("/org/freedesktop/NetworkManager"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State");
        QDBusConnection::systemBus().call(call, QDBus::Block, 60000);
        EXPECT_TRUE(deliverPostedEvents());
    }

    bool started = false;

private:
    QProcess _process;
};

bool onPrivateBus() { return !qEnvironmentVariableIsEmpty("ZT_PRIVATE_SYSTEM_BUS"); }

} // namespace connectivitytest

using namespace connectivitytest;

TEST(ConnectivityMonitor, WithoutTheServiceItIsInert)
{
    if (QDBusConnection::systemBus().isConnected() && !onPrivateBus())
        GTEST_SKIP() << "this machine has a system bus; the private bus's entry covers the case";
    ZTNetwork *network = ZTNetwork::create();
    network->setNetworkReachable(true);
    ZTRuntimeApplication::Platform monitor(ZTRuntimeApplication::instance());
    EXPECT_FALSE(monitor.hasManager());
    EXPECT_TRUE(monitor.isConnectedToInternet());
    EXPECT_TRUE(network->networkReachable()) << "uploads wait on it: it stays reachable";
}

TEST(ConnectivityMonitor, FollowsNetworkManager)
{
    if (!onPrivateBus())
        GTEST_SKIP() << "runs as its own entry with a private system bus";
    ZTNetwork *network = ZTNetwork::create();
    network->setNetworkReachable(true);
    FakeNetworkManager manager;
    ASSERT_TRUE(manager.started);
    struct Row
    {
        const char *what;
        QByteArray state;
        bool connected;
    };
    const Row rows[] = {
        {"full connectivity", "set 4 70", true},
        {"limited connectivity, state global", "set 3 70", false},
        {"unknown connectivity, state global", "set 0 70", true},
        {"unknown connectivity, state site", "set 0 60", false},
        {"no connectivity", "set 1 20", false},
    };
    for (const Row &row : rows) {
        manager.send(row.state);
        ZTRuntimeApplication::Platform monitor(ZTRuntimeApplication::instance());
        EXPECT_TRUE(monitor.hasManager());
        EXPECT_EQ(monitor.isConnectedToInternet(), row.connected) << row.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return network->networkReachable() == row.connected; }, 30000)) << row.what;
    }

    // Changes: the signals are followed; an unchanged answer emits nothing.
    manager.send("set 4 70");
    ZTRuntimeApplication::Platform monitor(ZTRuntimeApplication::instance());
    EXPECT_TRUE(monitor.isSubscribed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return network->networkReachable(); }, 30000));
    manager.settle();  // the change signals of the rows above
    QSignalSpy changes(network, &ZTNetwork::networkReachableChanged);
    manager.send("set 4 70");
    manager.settle();
    EXPECT_EQ(changes.count(), 0) << "the same answer twice";

    // A loss during a script is flagged.
    ZTRuntimeApplication::networkLostDuringScript = false;
    {
        Script script;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        manager.send("set 1 20");
        const bool lost = QTest::qWaitFor([&] { return !network->networkReachable(); }, 30000)
            && QTest::qWaitFor([&] { return ZTRuntimeApplication::networkLostDuringScript.load(); }, 30000);
        ZTRuntimeApplication::instance()->setScriptActive(false);
        ASSERT_TRUE(lost);
    }

    // A failing read counts as connected, at start and at every event.
    manager.send("fail");
    manager.send("set 1 20");
    ASSERT_TRUE(QTest::qWaitFor([&] { return network->networkReachable(); }, 30000));
    EXPECT_TRUE(monitor.isConnectedToInternet());
}
