// A test run from a link inside the player: automatic upload off makes it offline, a finish
// page opens only as the rules say, and the rerun prompt after a run that never ended.
#include "ZTPApplication.h"
#include "ZTPDataManager.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"

#include "script/Logger.h"
#include "net/ZTNetwork.h"
#include "support/PlayerProcess.h"
#include "support/UrlRecorder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace player_run_test {

using namespace zentrel;

QString playerRunLog()
{
    QString path;
    if (!Logger::instance() || !Logger::instance()->logFilePath(path))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class PlayerRunBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _tests = new ZTPTestManager;
        _data = new ZTPDataManager;
        ASSERT_TRUE(_tests->loadTests());
        app()->adoptManagers(_tests, _data);
        _script = _dir.filePath(QStringLiteral("short.ztx"));
        QFile file(_script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(_scriptText);
    }
    void TearDown() override
    {
        _data->stopUploads();
        app()->setAutomaticDataUpload(true);
        app()->adoptManagers(nullptr, nullptr);
        delete _tests;
        delete _data;
    }
    static ZTPApplication *app() { return ZTPApplication::instance(); }
    QUrl link(const QString &extra) const
    {
        QString text = localLaunchLink(_script, QStringLiteral("monkey"));
        text.replace(QStringLiteral("&Offline=1"), QString());
        return QUrl(text + extra);
    }

    QByteArray _scriptText = "<values>\n/v = 1\n</values>\n";
    QTemporaryDir _dir;
    QString _script;
    ZTPTestManager *_tests = nullptr;
    ZTPDataManager *_data = nullptr;
};

class PlayerRuns : public PlayerRunBase
{
};

} // namespace player_run_test

using namespace player_run_test;

TEST_F(PlayerRuns, AutomaticUploadOffMakesEveryRunOffline)
{
    ASSERT_TRUE(app()->runScript(link(QString())));
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Start Test Online\tScript='short'")));
    app()->setAutomaticDataUpload(false);
    ASSERT_TRUE(app()->runScript(link(QString())));
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Start Test Offline\tScript='short'")));
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("DataUploads\tNot Started\tAutomaticDataUpload=0")));
    // The run is recorded as completed.
    EXPECT_TRUE(ZTPApplication::playerSetting(ZTPApplication::Setting::CurrentCompleted).toBool());
    EXPECT_EQ(ZTPApplication::playerSetting(ZTPApplication::Setting::CurrentRow).toInt(), 0);
}

TEST_F(PlayerRuns, FinishPagesOpenOnlyByTheRules)
{
    // An automated run's web finish page stays closed; a link of another scheme never opens.
    ASSERT_TRUE(app()->runScript(link(QStringLiteral("&FinishPage=https%3A%2F%2Ffinish.example%2Fdone"))));
    EXPECT_FALSE(playerRunLog().contains(QStringLiteral("Open Web Page\tURL=")));
    // An abort-all ends the run without failing it, and without a finish page.
    _scriptText = "<values>\n/v = 1\n</values>\n";
    QFile file(_script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<expt>\n/onexptbegin = [script.abort()]\n/blocks = [1 = b]\n</expt>\n<block b>\n/trials = [1 = t]\n</block>\n"
               "<trial t>\n/validresponse = (\" \")\n</trial>\n");
    file.close();
    EXPECT_TRUE(app()->runScript(link(QStringLiteral("&FinishPage=zentrel6%3A%2F%2Fh%2Fnext%3Fnav%3D1"))));
    EXPECT_FALSE(playerRunLog().contains(QStringLiteral("Open Web Page\tURL=")));
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Finished Test\tSuccess")));
}

// A person's run from a link that names no finish page goes to the service's finish page; an
// offline run of a local script, as scripts/run starts, goes nowhere. The desktop's browser is
// stood in for by a handler that keeps the addresses it is given.
TEST_F(PlayerRuns, APersonsRunWithoutAFinishPageOpensTheServicesPage)
{
    ZTNetwork::instance()->setNetworkReachable(true);
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "record");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    } unset;
    QString online = localLaunchLink(_script, QStringLiteral("human"));
    online.replace(QStringLiteral("&Offline=1"), QString());
    ASSERT_TRUE(app()->runScript(QUrl(online)));
    ASSERT_EQ(browser.urls.size(), 1) << playerRunLog().toStdString();
    const QUrl opened = browser.urls.first();
    EXPECT_EQ(opened.host(), QStringLiteral("localhost"));
    EXPECT_EQ(opened.path(), QStringLiteral("/zentrel6/finish"));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subjectid")), QStringLiteral("1"));
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("key")));

    ASSERT_TRUE(app()->runScript(QUrl(localLaunchLink(_script, QStringLiteral("human")))));
    EXPECT_EQ(browser.urls.size(), 1) << "the offline local run opened " << browser.urls.last().toString().toStdString();
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Start Test Offline\tScript='short'")));
}

// A start from the Tests page while a run goes on is refused by the start guard and leaves the
// test's newest run as it was.
TEST_F(PlayerRuns, ARefusedStartLeavesTheNewestRunAsItWas)
{
    ASSERT_TRUE(app()->runScript(link(QString())));
    ZTPTest *test = _tests->testAt(0);
    ASSERT_NE(test, nullptr);
    const int runs = test->runHistory().size();
    bool sawRun = false;
    bool started = true;
    QTimer::singleShot(0, app(), [&] {
        sawRun = app()->isScriptRunning();
        started = app()->launchTestFromUi(test, QStringLiteral("g9"), QStringLiteral("s9"), QStringLiteral("x9"), true);
    });
    ASSERT_TRUE(app()->runScript(link(QString())));
    ASSERT_TRUE(sawRun) << "the second start came while the run went on";
    EXPECT_FALSE(started);
    EXPECT_EQ(test->lastSubjectId(), QStringLiteral("1"));
    EXPECT_EQ(test->runHistory().size(), runs + 1) << "only the link's own run was recorded";
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Attempted to set current test while another test is currently running!")));
}

TEST_F(PlayerRuns, RerunPromptNoForgetsTheRow)
{
    ASSERT_TRUE(app()->runScript(link(QString())));
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::CurrentCompleted, false);
    // The box answers itself with its Escape answer, No.
    ASSERT_TRUE(QMetaObject::invokeMethod(app(), "rerunPrompt"));
    EXPECT_TRUE(playerRunLog().contains(QStringLiteral("Offering to re-run test.\tScript='short'")));
    EXPECT_FALSE(ZTPApplication::hasPlayerSetting(ZTPApplication::Setting::CurrentRow));
    EXPECT_FALSE(ZTPApplication::hasPlayerSetting(ZTPApplication::Setting::CurrentScriptName));
}

// Answered by a person: Yes runs the test again, then the link that came meanwhile.
TEST_F(PlayerRuns, RerunPromptYesRunsThePendingLinkAfter)
{
    if (qgetenv("ZT_NONINTERACTIVE") == "1")
        GTEST_SKIP() << "boxes answer themselves here; the prompt entry answers it";
    ASSERT_TRUE(app()->runScript(link(QString())));
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::CurrentCompleted, false);
    const QString other = _dir.filePath(QStringLiteral("other.ztx"));
    ASSERT_TRUE(QFile::copy(_script, other));
    bool answered = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || answered)
            return;
        answered = true;
        // A link arrives while the question is open: it waits for the prompt.
        app()->scheduleScript(QUrl(localLaunchLink(other, QStringLiteral("monkey"))));
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    clicker.start(50);
    ASSERT_TRUE(QMetaObject::invokeMethod(app(), "rerunPrompt"));
    clicker.stop();
    EXPECT_TRUE(answered);
    const QString log = playerRunLog();
    EXPECT_EQ(log.count(QStringLiteral("Start Test Online\tScript='short'")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Start Test Offline\tScript='other'")));
    EXPECT_FALSE(app()->pendingScriptUrl().isValid());
}
