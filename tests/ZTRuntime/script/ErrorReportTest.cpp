#include "data/Encryption.h"
#include "script/ErrorReport.h"
#include "net/Path.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"

#include "support/FileSizeLimit.h"
#include "support/NotificationRecorder.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

using namespace zentrel;

namespace {

QStringList s_opened;
// Takes the place of really opening an address; returning true reports success to the caller.
bool recordOpen(const QString &url)
{
    s_opened << url;
    return true;
}

QString testLogPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/ZTTest6Errors.log");
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference also ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ErrorReport, CsvRowsWithAndWithoutElement)
{
    const QList<NotificationRef> list{
        Notification::create(NotificationType::ExecutionError, 16, QStringLiteral("Unable to open file."), -1),
        Notification::create(NotificationType::ScriptWarning, 24, QStringLiteral("'x' is not valid.\tstill"), IT_TRIAL,
                             QStringLiteral("t1"), QStringLiteral("stimulusframes")),
    };
    const QString body = QString::fromUtf8(errorReportBody(list));
    // Empty parts are kept, so the header, two rows and the piece after the last CR LF make four.
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << body.toStdString();
    EXPECT_TRUE(lines.last().isEmpty());  // every line, the last included, ends in CR LF
    EXPECT_EQ(lines[0], QStringLiteral("Notification\tScript\tElementId\tElementName\tAttributeName\tMessage\tErrorCode"));
    const QString script = list[0]->scriptPath();
    // With -1 as the element type, the id, name and attribute fields stay empty but keep their
    // tabs: four tabs stand between script and message. The leading number is the notification
    // type, 5 here and 3 in the next row.
    EXPECT_EQ(lines[1], QStringLiteral("5\t%1\t\t\t\tUnable to open file.\t16").arg(script));
    // The tab inside the message passes through unescaped, so this row splits into eight pieces
    // under a header of seven names.
    EXPECT_EQ(lines[2], QStringLiteral("3\t%1\ttrial\tt1\tstimulusframes\t'x' is not valid.\tstill\t24").arg(script));
    // An empty list still gives the header line; it is the posting that is skipped for it.
    EXPECT_EQ(errorReportBody({}), QByteArray("Notification\tScript\tElementId\tElementName\tAttributeName\tMessage\tErrorCode\r\n"));
    const QByteArray utf8 = errorReportBody({Notification::create(NotificationType::ScriptError, 1, QStringLiteral("Größe"))});
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and e is one.
    EXPECT_TRUE(utf8.contains("Gr\xc3\xb6\xc3\x9f" "e"));
}

TEST(ErrorReport, AddressQueryInOrderWithTheKeyUnderItsOwnPassPhrase)
{
    const QUrl url = errorReportUrl(17, QStringLiteral("exp9"), QStringLiteral("g"), QStringLiteral("s 1"),
                                    QStringLiteral("ses"), QStringLiteral("home.test"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("home.test"));
    EXPECT_EQ(url.path(), QStringLiteral("/zentrel6/errorreport"));
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    QStringList names;
    // Collects all pairs except the key in their original order, which is the text the key should
    // decrypt to.
    QUrlQuery rest;
    for (const auto &item : items) {
        names << item.first;
        if (item.first != QLatin1String("key"))
            rest.addQueryItem(item.first, item.second);
    }
    EXPECT_EQ(names, QStringList({"accountid", "experimentid", "ztversion", "groupid", "subjectid", "sessionid",
                                  "timestamp", "key"}));
    EXPECT_EQ(query.queryItemValue("subjectid", QUrl::FullyDecoded), QStringLiteral("s 1"));
    // The percent encoding has to come off first, since Base64 can hold characters that are
    // encoded in a query.
    const QByteArray cipher = QByteArray::fromBase64(query.queryItemValue("key", QUrl::FullyDecoded).toLatin1());
    QByteArray plain;
    ASSERT_TRUE(decryptAes(cipher, settingDefault(SettingKey::ErrorReportPassPhrase).toString(), plain));
    // The key covers the other parameters as a whole, so a changed value, order or timestamp would
    // no longer match it.
    EXPECT_EQ(QString::fromUtf8(plain), rest.toString(QUrl::FullyDecoded));
    // Not the finish page's phrase.
    if (settingDefault(SettingKey::ErrorReportPassPhrase) != settingDefault(SettingKey::FinishPagePassPhrase)) {
        QByteArray other;
        // Passes if decryption under the other phrase is refused or yields a different text; only
        // the same plain text would fail.
        EXPECT_FALSE(decryptAes(cipher, settingDefault(SettingKey::FinishPagePassPhrase).toString(), other)
                     && other == plain);
    }
    // Without a home host there is no address at all, rather than one with an empty host.
    EXPECT_TRUE(errorReportUrl(1, {}, {}, {}, {}, QString()).isEmpty());
}

namespace errorreporttest {

// The stand-in over https with the test CA; it checks the key under the given pass phrase.
std::unique_ptr<StandinServer> startServer(const QTemporaryDir &root, const QString &passPhrase)
{
    StandinServer::Options options;
    options.certificate = TestCertificates::instance().serverCertificate();
    options.key = TestCertificates::instance().serverKey();
    options.environment.insert(QStringLiteral("ZT_STANDIN_ERROR_PASSPHRASE"), passPhrase);
    setSettingValue(SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
    return std::unique_ptr<StandinServer>(new StandinServer(root.path(), options));
}

} // namespace errorreporttest

TEST(ErrorReport, AnEmptyListPostsNothingAndAFailedPostWarnsWithoutTheQuery)
{
    ASSERT_TRUE(TestCertificates::instance().isValid());
    QTemporaryDir root;
    // Another pass phrase: the stand-in refuses the key.
    const std::unique_ptr<StandinServer> server = errorreporttest::startServer(root, QStringLiteral("other"));
    ASSERT_TRUE(server->isRunning());
    const QString home = QStringLiteral("127.0.0.1:%1").arg(server->tlsPort());
    // The empty log on the next line shows that the empty reply comes from sending nothing, not
    // from a refusal.
    EXPECT_TRUE(postErrorReport(1, QStringLiteral("e"), {}, {}, {}, home, {}).isEmpty());
    EXPECT_TRUE(server->requestLog().isEmpty());
    QString warnings;
    // A lambda without captures is needed for the handler's function pointer type, so it reaches
    // the local string through a static pointer. The pointer is assigned separately because a
    // static initialiser runs only once.
    static QString *sink;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtWarningMsg)
            *sink += msg + QLatin1Char('\n');
    });
    // The subject name is distinctive so that the captured warning can be searched for any trace
    // of the query.
    const QByteArray reply = postErrorReport(1, QStringLiteral("e"), {}, QStringLiteral("subject42"), {}, home,
                                             {Notification::create(NotificationType::ScriptError, 1, QStringLiteral("x"))});
    // The handler is put back before the checks, as it writes to a string that ends with this
    // test.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(reply.isEmpty());
    // The line feed directly after the path is part of the match, so a query appended to the
    // address would fail here.
    EXPECT_TRUE(warnings.contains(QStringLiteral("Failed to post to error page! url=https://%1/zentrel6/errorreport\n").arg(home)))
        << warnings.toStdString();
    EXPECT_FALSE(warnings.contains(QStringLiteral("subject42")));
    EXPECT_FALSE(warnings.contains(QStringLiteral("key=")));
    // One logged request proves that the post arrived and was refused for its key, not lost to a
    // failed connection.
    ASSERT_EQ(server->requestLog().size(), 1);
    EXPECT_FALSE(server->requestLog().first().value(QLatin1String("keyAccepted")).toBool());
}

// The report reaches the service: the CSV body, the query in order with a key the service
// decrypts, and the reply page saved as Errors.htm and opened.
TEST(ErrorReport, TheReportReachesTheServiceAndItsPageOpens)
{
    ASSERT_TRUE(TestCertificates::instance().isValid());
    QTemporaryDir root;
    // The server gets the phrase currently set for the client, so here it can accept the key.
    const std::unique_ptr<StandinServer> server =
        errorreporttest::startServer(root, settingValue(SettingKey::ErrorReportPassPhrase).toString());
    ASSERT_TRUE(server->isRunning());
    s_opened.clear();
    setOpenUrlHandler(&recordOpen);
    const QString home = QStringLiteral("127.0.0.1:%1").arg(server->tlsPort());
    const QList<NotificationRef> list{Notification::create(NotificationType::ExecutionError, 16, QStringLiteral("gone"))};
    showErrorsPage(5, QStringLiteral("exp"), QStringLiteral("g"), QStringLiteral("s"), QStringLiteral("n"), home, list);
    setOpenUrlHandler(nullptr);
    const QList<QJsonObject> log = server->requestsFor(QStringLiteral("/zentrel6/errorreport"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].value(QLatin1String("keyAccepted")).toBool());
    EXPECT_EQ(log[0].value(QLatin1String("errorReport")).toString(), QString::fromUtf8(errorReportBody(list)));
    QStringList names;
    // The names come from the server's log, so this checks the order as sent and not just as
    // built.
    for (const QJsonValue &name : log[0].value(QLatin1String("query")).toArray())
        names << name.toString();
    EXPECT_EQ(names, QStringList({"accountid", "experimentid", "ztversion", "groupid", "subjectid", "sessionid",
                                  "timestamp", "key"}));
    const QString page = Path::toLocalDataPath(QStringLiteral("Errors.htm"));
    ASSERT_EQ(s_opened.size(), 1);
    EXPECT_EQ(s_opened.first(), QUrl::fromLocalFile(page).toString());
    EXPECT_EQ(readAll(page), QByteArray("<html><body>1 error lines</body></html>"));
    // In QFile's permission flags 0x0070 is the group and 0x0007 is everyone else, so the mask
    // leaves zero only if neither has access to the folder.
    EXPECT_EQ(QFileInfo(QFileInfo(page).path()).permissions() & 0x0077, 0) << "a folder of the user's own";
}

TEST(ErrorReport, AReplyIsSavedAndOpenedAnEmptyOneIsNot)
{
    s_opened.clear();
    setOpenUrlHandler(&recordOpen);
    const QString path = Path::toLocalDataPath(QStringLiteral("Errors.htm"));
    // A page left by an earlier test would make the exists check below fail.
    QFile::remove(path);
    EXPECT_FALSE(saveAndOpenErrorsPage(QByteArray()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(s_opened.isEmpty());

    ASSERT_TRUE(saveAndOpenErrorsPage("<html>thanks</html>"));
    EXPECT_EQ(readAll(path), QByteArray("<html>thanks</html>"));
    ASSERT_EQ(s_opened.size(), 1);
    EXPECT_EQ(s_opened.first(), QUrl::fromLocalFile(path).toString());
    // A second reply replaces the first.
    ASSERT_TRUE(saveAndOpenErrorsPage("<p>"));
    // The new page has 3 bytes and the old one 19, so a file overwritten without being cut would
    // show the old tail.
    EXPECT_EQ(readAll(path), QByteArray("<p>"));
    setOpenUrlHandler(nullptr);
}

TEST(ErrorReport, AnUnwritableFolderWarnsAndOpensNothing)
{
    s_opened.clear();
    setOpenUrlHandler(&recordOpen);
    const QString path = Path::toLocalDataPath(QStringLiteral("Errors.htm"));
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));  // a folder in the file's place cannot be opened for writing
    QString warnings;
    static QString *sink;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtWarningMsg)
            *sink += msg;
    });
    EXPECT_FALSE(saveAndOpenErrorsPage("<html>"));
    qInstallMessageHandler(previous);
    // The folder has to go, or later tests could not save a page at this path.
    QDir().rmdir(path);
    setOpenUrlHandler(nullptr);
    EXPECT_TRUE(warnings.startsWith(QStringLiteral("Failed to write to %1! Error: ").arg(path))) << warnings.toStdString();
    EXPECT_TRUE(s_opened.isEmpty());
}

TEST(ErrorReport, APageCutShortOpensNothingAndTheOlderOneStays)
{
    s_opened.clear();
    setOpenUrlHandler(&recordOpen);
    const QString path = Path::toLocalDataPath(QStringLiteral("Errors.htm"));
    ASSERT_TRUE(saveAndOpenErrorsPage("<html>older</html>"));
    // Saving the older page has opened it too, and only openings from the cut-short save should
    // count.
    s_opened.clear();
    // 6 + 4096 + 7 bytes make 4109, far over the limit of 64, so the write must break off partway.
    const QByteArray reply = "<html>" + QByteArray(4096, 'x') + "</html>";
    bool saved = true;
    {
        // The inner block ends the limit before the checks, so that they and their output run
        // without it. The variable saved starts as true so that only the call itself can make it
        // false.
        const FileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.isHeld());
        saved = saveAndOpenErrorsPage(reply);
    }
    setOpenUrlHandler(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(s_opened.isEmpty()) << "a torn page is not shown";
    // The older page survives whole only if the new one takes its place after a complete write.
    EXPECT_EQ(readAll(path), QByteArray("<html>older</html>"));
}

TEST(ErrorReport, AutomatedRunsNeverPost)
{
    s_opened.clear();
    setOpenUrlHandler(&recordOpen);
    // With the variable unset the test log stays off, which lets the missing file be checked after
    // the loop.
    qunsetenv("ZTTEST6");
    for (const char *mode : {"fast", "monkey", "monkeysceencapture", "validate"}) {
        // A fresh recorder for each mode keeps the count of zero tied to the mode named in the
        // message.
        NotificationRecorder recorder;
        reportRunErrors(1, QStringLiteral("e"), QStringLiteral("h"), {}, {}, {}, QLatin1String(mode),
                        QStringLiteral("home.test"), {Notification::create(NotificationType::ScriptError, 1, QStringLiteral("x"))});
        EXPECT_EQ(recorder.count(), 0) << mode;
    }
    EXPECT_TRUE(s_opened.isEmpty());
    EXPECT_FALSE(QFile::exists(testLogPath()));
    setOpenUrlHandler(nullptr);
}

TEST(ErrorReport, TestLogOnlyWithZTTEST6AndAppendsWithinAProcess)
{
    qunsetenv("ZTTEST6");
    EXPECT_FALSE(appendTestErrorLog(QStringLiteral("header"), QStringLiteral("e1")));
    // A variable that is set but empty counts as off, the same as an unset one.
    qputenv("ZTTEST6", "");
    EXPECT_FALSE(appendTestErrorLog(QStringLiteral("header"), QStringLiteral("e1")));
    EXPECT_FALSE(QFile::exists(testLogPath()));

    qputenv("ZTTEST6", "1");
    // Both the header and the entry are required. These refusals do not count as the first write:
    // the header still appears in the log after the next successful call.
    EXPECT_FALSE(appendTestErrorLog(QString(), QStringLiteral("e1")));
    EXPECT_FALSE(appendTestErrorLog(QStringLiteral("header"), QString()));
    // A stale log of an earlier process is replaced.
    QDir().mkpath(QFileInfo(testLogPath()).path());
    {
        QFile old(testLogPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old%%%");
    }
    ASSERT_TRUE(appendTestErrorLog(QStringLiteral("header"), QStringLiteral("e1")));
    ASSERT_TRUE(appendTestErrorLog(QStringLiteral("header"), QStringLiteral("e2")));
    // The first call writes the header and e1, the second only e2, each followed by the %%%
    // separator.
    EXPECT_EQ(readAll(testLogPath()), QByteArray("header%%%e1%%%e2%%%"));
    // The next run of the process appends without a header.
    ASSERT_TRUE(appendTestErrorLog(QStringLiteral("other header"), QStringLiteral("e3")));
    EXPECT_EQ(readAll(testLogPath()), QByteArray("header%%%e1%%%e2%%%e3%%%"));

    // Another process begins anew.
    QProcess child;
    // The child starts from the full environment, so it resolves the same documents folder and so
    // the same log path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZTTEST6"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZT_TEST_LOG_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Starting anew is only visible from another process, as this one has already written and
    // would append. The filter limits the child to the one test meant for it.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ErrorReportChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // The parent's four entries are gone. The child's first call gives line1\r\nline2 and x\r\ny,
    // its second adds z\n unchanged and drops the repeated header.
    EXPECT_EQ(readAll(testLogPath()), QByteArray("line1\r\nline2%%%x\r\ny%%%z\n%%%"));
    qunsetenv("ZTTEST6");
}

TEST(ErrorReportChild, WritesAFreshLog)
{
    // In an ordinary run this test must not touch the log that the parent test compares, so it
    // works only when started as the child.
    if (!qEnvironmentVariableIsSet("ZT_TEST_LOG_CHILD"))
        GTEST_SKIP() << "started by TestLogOnlyWithZTTEST6AndAppendsWithinAProcess";
    // Line feeds of the first two entries become CR LF, later ones stay.
    EXPECT_TRUE(appendTestErrorLog(QStringLiteral("line1\nline2"), QStringLiteral("x\ny")));
    EXPECT_TRUE(appendTestErrorLog(QStringLiteral("line1\nline2"), QStringLiteral("z\n")));
}
