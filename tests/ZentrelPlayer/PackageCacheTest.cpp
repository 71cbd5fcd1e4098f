// Script packages from the home server's download path: a numeric experiment's link fetches its
// package, runs its one script and keeps it cached; broken, refused and offline cases.
#include "ZTPApplication.h"
#include "ZTPDataManager.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "platform/Settings.h"
#include "net/ZTNetwork.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace package_cache_test {

using namespace zentrel;

const QString kPhrase = QStringLiteral("00000000-test-0000-0000-download0000");

// Reads the whole log file afresh at each call. Without a logger, a path or a readable file the
// result is an empty string, so a check for a line in it fails as an assertion instead of
// crashing.
QString playerLog()
{
    QString path;
    if (!Logger::instance() || !Logger::instance()->logFilePath(path))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The stand-in over https with the test CA, and fresh managers in the application.
class Packages : public ::testing::Test
{
protected:
    // The settings are in place and the server runs before the managers are made, and the
    // application adopts the managers last, once the test list has loaded. The settings are
    // written again for each test, so a pass phrase changed by one test does not reach the next.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::instance().isValid());
        StandinServer::Options options;
        options.certificate = TestCertificates::instance().serverCertificate();
        options.key = TestCertificates::instance().serverKey();
        options.environment.insert(QStringLiteral("ZT_STANDIN_DOWNLOAD_PASSPHRASE"), kPhrase);
        setSettingValue(SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
        setSettingValue(SettingKey::ScriptDownloadPassPhrase, kPhrase);
        _server = std::make_unique<StandinServer>(_root.path(), options);
        ASSERT_TRUE(_server->isRunning());
        _tests = new ZTPTestManager;
        _data = new ZTPDataManager;
        ASSERT_TRUE(_tests->loadTests());
        ZTPApplication::instance()->adoptManagers(_tests, _data);
    }
    // The application lets go of both managers before they are deleted: the fixture owns them, and
    // the application would otherwise keep pointers to freed objects. Reachability is set back
    // because the offline case leaves it off in an object that outlives the fixture.
    void TearDown() override
    {
        _data->stopUploads();
        ZTPApplication::instance()->adoptManagers(nullptr, nullptr);
        delete _tests;
        delete _data;
        ZTNetwork::instance()->setNetworkReachable(true);
        // Events still posted at this point are handled here, while the server and its folder
        // exist.
        QCoreApplication::processEvents();
    }
    // Writes one file of an experiment's package below the server's root: "42" and
    // "pictures/cue.txt" give packages/42/pictures/cue.txt, with the missing folders made first. A
    // failing ASSERT leaves only this function; the test is marked as failed but its body goes on.
    // The bytes are flushed when the file object goes out of scope.
    void addPackageFile(const QString &experiment, const QString &name, const QByteArray &bytes)
    {
        QDir folder(_root.path());
        const QString path = folder.filePath(QStringLiteral("packages/%1/%2").arg(experiment, name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The experiment fills %1 and the https port %2, so "42" gives ExperimentId=42 on the local
    // server. The account is fixed at 2, the number with which the tests below look up their entry
    // through findTest.
    QUrl link(const QString &experiment) const
    {
        return QUrl(QStringLiteral("zentrel6://run?AccountId=2&ExperimentId=%1&GroupId=1&SubjectId=9&Offline=1"
                                   "&MonkeyMode=monkey&HomeServer=127.0.0.1:%2")
                        .arg(experiment)
                        .arg(_server->tlsPort()));
    }

    // Declared before the server so that it is destroyed after it: members go in reverse order,
    // and the folder has to outlast the server that works in it.
    QTemporaryDir _root;
    std::unique_ptr<StandinServer> _server;
    ZTPTestManager *_tests = nullptr;
    ZTPDataManager *_data = nullptr;
};

} // namespace package_cache_test

using namespace package_cache_test;

TEST_F(Packages, NumericLinkFetchesItsPackageAndRunsItsScript)
{
    addPackageFile(QStringLiteral("42"), QStringLiteral("memory.ztx"), "<values>\n/v = 1\n</values>\n");
    // Lies in a subfolder and is no script, so it shows that folders inside the package survive
    // unpacking and that such a file does not compete with the one script.
    addPackageFile(QStringLiteral("42"), QStringLiteral("pictures/cue.txt"), "not a script");
    ASSERT_TRUE(ZTPApplication::instance()->runScript(link(QStringLiteral("42"))));
    ASSERT_EQ(_tests->rowCount(), 1);
    ZTPTest *test = _tests->testAt(0);
    // The name comes from the script's file, memory.ztx, and not from the number 42 in the link.
    EXPECT_EQ(test->experimentName(), QStringLiteral("memory"));
    EXPECT_TRUE(test->localScriptExists());
    EXPECT_TRUE(QFile::exists(QDir(test->localScriptDir()).filePath(QStringLiteral("pictures/cue.txt"))));
    EXPECT_EQ(_tests->data(_tests->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(_tests->scriptLocation(test), test->localScriptPath());
    // The zip went from the temporary folder.
    EXPECT_FALSE(QFile::exists(tempDirectoryOrSystemTemp().absoluteFilePath(test->cacheName() + QStringLiteral(".zip"))));
    const QList<QJsonObject> requests = _server->requestsFor(QStringLiteral("/zentrel6/downloadscript"));
    ASSERT_EQ(requests.size(), 1);
    QStringList names;
    for (const QJsonValue &name : requests.first().value(QLatin1String("query")).toArray())
        names << name.toString();
    // Lists compare position by position, so this fixes the order of the query's parameters as
    // well as their names.
    EXPECT_EQ(names, (QStringList{QStringLiteral("experimentid"), QStringLiteral("accountid"), QStringLiteral("ztversion"),
                                  QStringLiteral("timestamp"), QStringLiteral("key")}));

    // The second link runs from the cache.
    ASSERT_TRUE(ZTPApplication::instance()->runScript(link(QStringLiteral("42"))));
    // The count is for both links together: still one download, while the run history below has
    // grown to two.
    EXPECT_EQ(_server->requestsFor(QStringLiteral("/zentrel6/downloadscript")).size(), 1);
    EXPECT_EQ(_tests->testAt(0)->runHistory().size(), 2);
}

TEST_F(Packages, BrokenRefusedAndOfflinePackagesDoNotRun)
{
    // Not a zip.
    QFile broken(QDir(_root.path()).filePath(QStringLiteral("packages/43.zip")));
    // No addPackageFile call has made this folder yet, and opening a file for writing does not
    // create its parent.
    ASSERT_TRUE(QDir(_root.path()).mkpath(QStringLiteral("packages")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Begins with the two letters a zip begins with, so a look at those alone would not refuse it.
    broken.write("PK this is no archive");
    broken.close();
    EXPECT_FALSE(ZTPApplication::instance()->runScript(link(QStringLiteral("43"))));
    // The failed link still leaves its entry in the list, found by account 2 and experiment 43.
    ZTPTest *test = _tests->testAt(_tests->findTest(2, QStringLiteral("43"), false));
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(test->localScriptExists());
    EXPECT_FALSE(QFileInfo::exists(test->cacheDirectory(_tests->scriptsDir().absolutePath())));

    // Two scripts at the top: none is the package's.
    addPackageFile(QStringLiteral("44"), QStringLiteral("a.ztx"), "<values>\n</values>\n");
    addPackageFile(QStringLiteral("44"), QStringLiteral("b.ztx"), "<values>\n</values>\n");
    EXPECT_FALSE(ZTPApplication::instance()->runScript(link(QStringLiteral("44"))));

    // Another pass phrase: the service refuses the key.
    addPackageFile(QStringLiteral("45"), QStringLiteral("c.ztx"), "<values>\n</values>\n");
    // The server keeps the phrase it was started with, so the two sides now differ. The right
    // phrase is put back straight after, so that the offline case below does not fail for this
    // reason.
    setSettingValue(SettingKey::ScriptDownloadPassPhrase, QStringLiteral("another"));
    EXPECT_FALSE(ZTPApplication::instance()->runScript(link(QStringLiteral("45"))));
    setSettingValue(SettingKey::ScriptDownloadPassPhrase, kPhrase);

    // Without network nothing is asked for.
    const int asked = _server->requestsFor(QStringLiteral("/zentrel6/downloadscript")).size();
    ZTNetwork::instance()->setNetworkReachable(false);
    // Experiment 45 was refused above and so never cached; its link cannot run without a download.
    EXPECT_FALSE(ZTPApplication::instance()->runScript(link(QStringLiteral("45"))));
    // Compared with the count taken just before, because the earlier links have asked already. The
    // failed run alone would not tell an offline stop from a failed request.
    EXPECT_EQ(_server->requestsFor(QStringLiteral("/zentrel6/downloadscript")).size(), asked);
}

// A package download that stalls ends by the client's time-out: a failure with its box, not a
// cancel by the user, and the link's run does not start.
TEST_F(Packages, AStalledDownloadFailsWithTheCacheFailedBox)
{
    addPackageFile(QStringLiteral("46"), QStringLiteral("slow.ztx"), "<values>\n</values>\n");
    {
        // Tells the server to hold the download path for 60 seconds, far longer than the 1000 ms
        // the player is given below. The local event loop is needed for the reply to arrive before
        // the test goes on.
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(_server->url(QStringLiteral("/control/fault")))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, R"({"path": "/zentrel6/downloadscript", "action": "stall", "seconds": 60})");
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        delete reply;
    }
    setSettingValue(SettingKey::NetworkTransferTimeoutMs, 1000);
    // The result is kept in a variable so that the time-out can be set back before the first
    // check; a failing ASSERT returns at once and would leave the short value for later code.
    const bool ran = ZTPApplication::instance()->runScript(link(QStringLiteral("46")));
    setSettingValue(SettingKey::NetworkTransferTimeoutMs, 120000);
    EXPECT_FALSE(ran);
    // Exactly one request: the time-out is not followed by another try.
    ASSERT_EQ(_server->requestsFor(QStringLiteral("/zentrel6/downloadscript")).size(), 1);
    const QString log = playerLog();
    // The 1000 in the text is the time-out set above, so the two have to change together. The
    // first check finds the failure itself, the second the box with its caption and text.
    EXPECT_TRUE(log.contains(QStringLiteral("Cache Failed\tNetwork timeout after 1000 ms without data."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\tCaption=Cache Failed\tText=Network timeout after 1000 ms without data.")))
        << log.toStdString();
    ZTPTest *test = _tests->testAt(_tests->findTest(2, QStringLiteral("46"), false));
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(test->localScriptExists());
}
