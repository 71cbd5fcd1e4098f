// The eye-tracker host with the test plug-ins: where a plug-in is found, the load texts in the
// order of the checks, unloading, the posted samples and messages, and the refused names.
#include "input/EyeTrackerHost.h"
#include "model/ZTKeywords.h"
#include "script/Notification.h"
#include "platform/Settings.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/QtUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

using namespace zentrel;

namespace eyetrackerhosttest {

// Loads the plug-in variants through the host and compares the results and error texts. A plug-in
// name is looked up in the folder given by ZTEYETRACKERS and in the EyeTrackers group of the
// settings; the fixture clears these around the tests, so each test sets up the source it needs.
// The sampler test also installs a notification handler and runs the event loop, because its
// messages start on a thread of the plug-in.
const QString kPlugins = QStringLiteral(ZT_TEST_EYETRACKERS_DIR);

// The variant "good" gives zt_tracker_good.so in the plug-in folder.
QString pluginPath(const char *variant) { return kPlugins + QStringLiteral("/zt_tracker_%1.so").arg(QLatin1String(variant)); }

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override { qunsetenv("ZTEYETRACKERS"); }
    void TearDown() override
    {
        qunsetenv("ZTEYETRACKERS");
        // Removes the whole group, since the settings outlive the test and would otherwise decide
        // a later lookup.
        openSettings()->remove(QStringLiteral("EyeTrackers"));
    }
};

TEST_F(HostTest, TheEnvironmentFolderWinsOverTheSettings)
{
    // The copy has the same file name in another folder, so the path found tells which source was
    // used. The settings are tried alone first and then against the environment.
    QTemporaryDir other;
    const QString copy = QDir(other.path()).filePath(QStringLiteral("zt_tracker_good.so"));
    ASSERT_TRUE(QFile::copy(pluginPath("good"), copy));
    openSettings()->setValue(QStringLiteral("EyeTrackers/zt_tracker_good"), copy);
    EXPECT_EQ(EyeTrackerHost::findPlugin(QStringLiteral("zt_tracker_good")), copy);
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    EXPECT_EQ(EyeTrackerHost::findPlugin(QStringLiteral("zt_tracker_good")), pluginPath("good"));
}

TEST_F(HostTest, ASettingsListLoadsItsFirstExistingPath)
{
    openSettings()->setValue(QStringLiteral("EyeTrackers/tracker"),
                             QStringList{QStringLiteral("/nonexistent/tracker.so"), pluginPath("good")});
    EyeTrackerHost host(nullptr);
    ASSERT_TRUE(host.load(QStringLiteral("tracker"))) << host.lastError().toStdString();
    EXPECT_NE(host.plugin(), nullptr);
    // The plug-in's savesGazeData() answers true, and the host passes that on.
    EXPECT_TRUE(host.forwardToPlugin());
}

TEST_F(HostTest, LoadTextsFollowTheOrderOfTheChecks)
{
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    struct Row {
        const char *variant;
        QString error;
        bool libraryStays;
    };
    // The texts are compared in full, so they must match letter for letter.
    const Row rows[] = {
        {"good", QString(), true},
        {"nodestroy", QStringLiteral("Failed to resove DestroyEyeTracker from zt_tracker_nodestroy!"), true},
        {"createfalse", QStringLiteral("Failed to create eye tracker from zt_tracker_createfalse!"), true},
        {"createnull",
         QStringLiteral("Failed to create eye tracker from zt_tracker_createnull! Got success, but no eye tracker pointer."), true},
        {"sethostfalse", QStringLiteral("Failed to set eye tracker host from zt_tracker_sethostfalse!"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.variant);
        EyeTrackerHost host(nullptr);
        const bool loaded = host.load(QStringLiteral("zt_tracker_") + QLatin1String(row.variant));
        EXPECT_EQ(loaded, row.error.isEmpty());
        EXPECT_EQ(host.lastError(), row.error);
        EXPECT_EQ(host.isLibraryLoaded(), row.libraryStays) << "a failure after loading leaves it loaded";
        // Needed after a failed load too: in the failing rows the library is still loaded at this
        // point.
        host.unload();
    }
}

TEST_F(HostTest, AReloadUnloadsTheFirstPlugin)
{
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    EyeTrackerHost host(nullptr);
    ASSERT_TRUE(host.load(QStringLiteral("zt_tracker_good")));
    EyeTrackerPlugin *first = host.plugin();
    ASSERT_NE(first, nullptr);
    // Loads again without an unload between. The new pointer is not compared with the first, since
    // the allocator may reuse the address.
    ASSERT_TRUE(host.load(QStringLiteral("zt_tracker_good")));
    EXPECT_NE(host.plugin(), nullptr);
    host.unload();
    EXPECT_EQ(host.plugin(), nullptr);
    EXPECT_FALSE(host.isLibraryLoaded());
    EXPECT_TRUE(host.lastError().isEmpty()) << host.lastError().toStdString();
}

TEST_F(HostTest, TwoHostsOfOnePluginEachGiveTheirsBack)
{
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    {
        // The inner block destroys both hosts before the library is probed.
        EyeTrackerHost first(nullptr);
        EyeTrackerHost second(nullptr);
        ASSERT_TRUE(first.load(QStringLiteral("zt_tracker_good")));
        ASSERT_TRUE(second.load(QStringLiteral("zt_tracker_good")));
        // Both hosts use one library file; the first may give up just its own hold, or the second
        // would call into unloaded code.
        first.unload();
        EXPECT_TRUE(second.isLibraryLoaded());
        second.unload();
        EXPECT_FALSE(second.isLibraryLoaded());
    }
    // Qt shares the load state between QLibrary objects of one path, so this one, which never
    // loads, shows whether a hold is left.
    QLibrary probe(pluginPath("good"));
    EXPECT_FALSE(probe.isLoaded()) << "a host kept its hold on the library";
}

TEST_F(HostTest, NamesAndPathsThatCouldReachOtherFilesAreRefused)
{
    // Present in the folder under each of these names would not matter: the names are refused.
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    // The file named here does exist in the plug-in folder, but the settings entry is a relative
    // path and must not be resolved against it.
    openSettings()->setValue(QStringLiteral("EyeTrackers/relative"), QStringLiteral("zt_tracker_good.so"));
    for (const char *name : {"../x", "a/b", "x.so", "", "relative", "missing"}) {
        SCOPED_TRACE(name);
        EyeTrackerHost host(nullptr);
        EXPECT_FALSE(host.load(QLatin1String(name)));
        // A refused name and a missing plug-in give the same text.
        EXPECT_EQ(host.lastError(), QStringLiteral("Unable to find eye tracker plugin '%1'!").arg(QLatin1String(name)));
        EXPECT_FALSE(host.isLibraryLoaded());
    }
}

// Records the posted notifications with the thread they were posted on.
struct Posted {
    QThread *thread;
    QString text;
    int code;
    int elementType;
};
// Built at first use and shared with the handler, which is a plain function and can't reach a
// test's locals.
QList<Posted> &posted()
{
    static QList<Posted> list;
    return list;
}
void recordPosted(const NotificationRef &n)
{
    posted() << Posted{QThread::currentThread(), n->text(), n->code(), n->elementType()};
}

TEST_F(HostTest, TheSamplerThreadsMessagesArePostedOnTheGuiThreadInOrder)
{
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    posted().clear();
    setNotificationHandler(&recordPosted);
    ZTRunLoop loop;
    {
        // The host is destroyed before the handler is removed, so a message delivered during
        // unloading would still be recorded and break the count of 3.
        EyeTrackerHost host(nullptr);
        ASSERT_TRUE(host.load(QStringLiteral("zt_tracker_sampler"))) << host.lastError().toStdString();
        // The bound on the rounds turns a lost message into a failed check instead of an endless
        // wait.
        for (int i = 0; i < 1000 && posted().size() < 3; ++i) {
            zentrel::processEventsWaiting(10);
            QThread::msleep(1);
        }
    }
    setNotificationHandler(nullptr);
    ASSERT_EQ(posted().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posted()[i].thread, QCoreApplication::instance()->thread());
        EXPECT_EQ(posted()[i].text, QStringLiteral("sample %1 ä").arg(i + 1));
        // The plug-in passed 1 to notify(); the posted notification carries a code of its own.
        EXPECT_EQ(posted()[i].code, 120);
        EXPECT_EQ(posted()[i].elementType, int(IT_EYETRACKER));
    }
}

} // namespace eyetrackerhosttest
