// The results queue and its upload protocol against the loopback stand-in of the data service:
// what the service received (headers, parts, key, digests), what stays in the pending folder,
// the limit of five requests, desktop runs, teardown with uploads in flight and the failures
// of the pending folder.
#include "app/Environment.h"
#include "flow/Expt.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "script/SharedRunState.h"
#include "data/ZTDataFile.h"
#include "model/ZTKeywords.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"

#include "support/NotificationRecorder.h"
#include "support/UploadService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <memory>

using namespace zentrel;
using namespace upload_service;

namespace results_test {

// The digest comes back as lower-case hex, because toHex() writes lower-case digits. The tests
// compare digests as plain strings, so a digest in upper case would not match even if its bytes
// were equal.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Bytes from a seeded generator: the same size and seed give the same body in each run, and gzip
// cannot make it smaller. The buffer is filled in whole 32-bit words and then cut. For size 5, 5 /
// 4 + 1 gives two words, 8 bytes, of which the first 5 are kept; the extra word is what covers a
// size that is not a multiple of 4.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<quint32> words(int(size / 4) + 1);
    random.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), int(size));
}

// A tab-separated log that repeats itself so much that gzip clearly shrinks it, unlike the output
// of randomBytes(). The latency column cycles from 300 to 396, and row 97 starts again at 300.
// With zero rows the header line alone remains, so the body is never empty.
QByteArray textBody(int rows)
{
    QByteArray text("subject\tblocknum\ttrialnum\tresponse\tlatency\r\n");
    for (int i = 0; i < rows; ++i)
        text += QByteArray("s1\t1\t") + QByteArray::number(i) + "\t57\t" + QByteArray::number(300 + i % 97) + "\r\n";
    return text;
}

// Asks for the location at each call and keeps nothing, so a test that removes or replaces folders
// does not work with a stale QDir.
QDir pendingFolder()
{
    QDir dir;
    pendingDirectory(dir);
    return dir;
}

QDir filesFolder()
{
    QDir dir;
    pendingFilesDirectory(dir);
    return dir;
}

// Bare file names in name order, not paths, so callers join them with pendingFolder(). The tests
// take the number of these files as the number of results still waiting.
QStringList stateFiles() { return pendingFolder().entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name); }

// The part states as the state file keeps them.
QList<int> savedChunks(const QString &stateFile)
{
    // A file that cannot be opened or parsed ends as an empty list: readAll() gives no bytes, and
    // the object and array taken from them are empty. An expected list such as {0, 0, 0} then
    // fails to match, so the caller notices.
    QFile file(pendingFolder().filePath(stateFile));
    file.open(QIODevice::ReadOnly);
    QList<int> states;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("chunks")).toArray())
        states << value.toInt();
    return states;
}

// Brings the pending folder back to empty whatever the previous test left: first the state files,
// then the bodies, then a fresh "files" folder. SetUp() relies on it, and so does the case loop of
// the protocol test, which must not upload what an earlier case left.
void clearPending()
{
    for (const QString &name : stateFiles())
        QFile::remove(pendingFolder().filePath(name));
    QDir files(pendingFolder().filePath(QStringLiteral("files")));
    // The name may belong to a plain file, as one of the fault tests arranges. removeRecursively()
    // is for folders and QFile::remove() for files, and mkpath() below could not create the folder
    // while a plain file holds the name.
    if (QFileInfo(files.path()).isDir())
        files.removeRecursively();
    else
        QFile::remove(files.path());
    QDir().mkpath(files.path());
    // Fixes the access to read, write and enter for the owner, whatever mask the process gives to
    // new folders.
    QFile::setPermissions(files.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Pumps events until the condition holds; a hang guard, not a timing bound.
bool pumpUntil(const std::function<bool()> &condition, int guardMs = 60000)
{
    QElapsedTimer guard;
    guard.start();
    // The condition is tested before the first pump, so one that already holds returns without
    // handling any event.
    while (!condition() && guard.elapsed() < guardMs)
        zentrel::processEventsWaiting(20);
    // Evaluated once more, so a condition that came true during the last pump still counts even
    // though the guard time has run out.
    return condition();
}

// Common ground of the tests: a web run against the loopback service, an empty pending folder and
// a manager that is created on first use. Each test therefore arranges its run, settings and
// faults first and calls results() or store() afterwards.
class Results : public ::testing::Test
{
protected:
    // The two assertions come first because a fatal failure in SetUp() keeps the test body from
    // running, so a missing certificate or service shows as itself and not as a series of failed
    // uploads.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::instance().isValid());
        ASSERT_TRUE(Service::instance().isRunning());
        Service::instance().applySettings();
        // Half of the default guard of pumpUntil(), so waiting for a transfer to reach this
        // timeout still fits within the guard.
        setSettingValue(SettingKey::NetworkTransferTimeoutMs, 30000);
        setWebRun(Service::instance().homeServer());
        clearPending();
        Service::instance().reset();
    }
    void TearDown() override
    {
        // The manager goes first, while the removal hook and the network state of the test are
        // still in force. Everything after it is process-wide state that would otherwise leak into
        // the next test.
        _results.reset();
        ZTDataFile::setBodyRemovalFailureForTesting({});
        // Two tests switch the network to unreachable from inside a signal handler and do not
        // switch it back themselves.
        if (ZTNetwork *network = ZTNetwork::instance())
            network->setNetworkReachable(true);
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }

    // Creates the manager on the first call and again on the first call after _results.reset().
    // References returned earlier dangle after such a reset, so the tests call this anew each
    // time.
    ResultsManager &results()
    {
        if (!_results)
            _results = std::make_unique<ResultsManager>();
        return *_results;
    }

    // A data result handed over with its body, as the data-file writer does.
    ZTDataFilePointer store(const QString &name, const QString &extension, const QByteArray &body,
                            const QUrl &base = QUrl())
    {
        // The checks in here are EXPECT and not ASSERT because the fatal form needs a function
        // that returns void. A failure is recorded, the test continues, and the caller may receive
        // a result that was not stored.
        ZTDataFilePointer result;
        // The file name is the name plus its extension, so "study_raw_1" and "ztdat" give
        // "study_raw_1.ztdat". The service later reports this as datafilename, even when the
        // stored body carries a further ".gz".
        EXPECT_TRUE(results().createResult(result, QStringLiteral("study"), QStringLiteral("raw"), name,
                                           name + QLatin1Char('.') + extension, extension, base, QNetworkRequest()));
        EXPECT_TRUE(results().storePendingResult(result, body)) << name.toStdString();
        return result;
    }

    // Owned by the fixture. Tests also reset it in the middle of their work, either to start a
    // case with a new manager or to destroy one while requests are still running.
    std::unique_ptr<ResultsManager> _results;
};

// ---- the protocol ----

TEST_F(Results, WhatTheServiceReceives)
{
    Service &service = Service::instance();
    const QByteArray text = textBody(4000);
    const QByteArray random = randomBytes(100000, 7);
    // Taken from the network class and not written as a number, so the two cases around the part
    // limit stay on the limit if its value changes.
    const qint64 part = ZTNetwork::maxUploadChunkSize();
    const QString otherHost = service.url(QStringLiteral("/otherhost/collect"), QStringLiteral("127.0.0.2"));
    // The query values are percent-encoded on purpose: a%26b must arrive as "a&b" and x%20y as "x
    // y". If the URL were decoded too early, the ampersand would split the first item in two.
    const QString withQuery = service.tlsUrl(QStringLiteral("/zentrel6/uploaddata?study=a%26b&lab=x%20y"));
    const QString plainService = service.url(QStringLiteral("/zentrel6/uploaddata"));
    // Holds the characters that change meaning inside a query. The literal "%41" must arrive as
    // these three characters; decoding once too often would turn it into "A".
    const QString awkwardSubject = QString::fromUtf8("s 1&2+3=4\xc3\xbc%41/?#");

    // The names in the order they are expected in the query. The comparison below is on the whole
    // list, so a moved, missing or additional item fails as well as a wrong name.
    const QStringList runItems{QStringLiteral("folder"),    QStringLiteral("scriptfilename"),
                               QStringLiteral("datafilename"), QStringLiteral("accountid"),
                               QStringLiteral("experimentid"), QStringLiteral("ztversion"),
                               QStringLiteral("groupid"),      QStringLiteral("subjectid"),
                               QStringLiteral("sessionid"),    QStringLiteral("timestamp"),
                               QStringLiteral("key")};
    // One row for each kind of upload. An empty base sends to the service's default address, an
    // empty subject stands for "s1", and check receives the commit the service recorded together
    // with the local result.
    const struct {
        const char *name;
        QString extension;
        QByteArray body;
        QString base;
        QString subject;
        std::function<void(const UploadEvent &, const ZTDataFilePointer &)> check;
    } cases[] = {
        {"a log whose gzip form is smaller, service host", QStringLiteral("ztdat"), text, QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &r) {
             EXPECT_TRUE(r->pendingFileName().endsWith(QLatin1String(".gz")));
             EXPECT_EQ(e.header("content-type"), QStringLiteral("application/zentrel"));
             EXPECT_EQ(e.header("x-zt-content-type"), QStringLiteral("text/zentrel"));
             // For the service host the standard headers describe an opaque body with no encoding,
             // while the x-zt headers carry the real type and the gzip encoding.
             EXPECT_EQ(e.header("content-encoding"), QStringLiteral("identity"));
             EXPECT_EQ(e.header("x-zt-content-encoding"), QStringLiteral("gzip"));
             EXPECT_EQ(e.header("x-zt-uncompressedcontentlength"), QString::number(text.size()));
             // The declared length is that of the compressed body, compared with the byte count
             // the service took itself. The size before compression travels in its own header.
             EXPECT_EQ(e.header("x-zt-contentlength"), QString::number(e.json.value("size").toInt()));
             EXPECT_LT(e.json.value("size").toInt(), text.size());
             EXPECT_TRUE(e.json.value("tls").toBool());
         }},
        {"the same log for another host, over http", QStringLiteral("ztdat"), text, otherHost, QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             // Another host gets the real type and encoding in the standard headers, and the x-zt
             // counterparts must then be absent.
             EXPECT_EQ(e.header("content-type"), QStringLiteral("text/zentrel"));
             EXPECT_EQ(e.header("content-encoding"), QStringLiteral("gzip"));
             EXPECT_FALSE(e.hasHeader("x-zt-content-type"));
             EXPECT_FALSE(e.hasHeader("x-zt-content-encoding"));
             EXPECT_EQ(e.json.value("server").toString(), QStringLiteral("127.0.0.2"));
         }},
        {"random bytes: no gain, no compression", QStringLiteral("ztdat"), random, QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &r) {
             EXPECT_FALSE(r->isCompressed());
             EXPECT_FALSE(e.hasHeader("x-zt-content-encoding"));
             EXPECT_FALSE(e.hasHeader("x-zt-uncompressed-md5"));
             EXPECT_FALSE(e.hasHeader("content-encoding"));
             EXPECT_EQ(e.header("x-zt-md5"), md5Hex(random));
         }},
        {"exactly one part size", QStringLiteral("png"), randomBytes(part, 11), QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             // The lower side of the limit: a body of exactly the part size goes as one request
             // and carries no part count.
             EXPECT_EQ(e.json.value("parts").toInt(), 1);
             EXPECT_FALSE(e.hasHeader("x-zt-totalparts"));
         }},
        {"one byte more: two parts", QStringLiteral("png"), randomBytes(part + 1, 12), QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             EXPECT_EQ(e.json.value("parts").toInt(), 2);
             // The split fills each part before it starts the next, so one byte over the limit
             // gives a full part and a part of a single byte, not two halves.
             EXPECT_EQ(e.json.value("partSizes").toArray(), (QJsonArray{int(part), 1}));
             EXPECT_EQ(e.header("x-zt-totalparts"), QStringLiteral("2"));
             // Both length headers give the whole body, part + 1 bytes, and not the length of the
             // part they travel with.
             EXPECT_EQ(e.header("x-zt-total-content-length"), QString::number(part + 1));
             EXPECT_EQ(e.header("x-zt-contentlength"), QString::number(part + 1));
             EXPECT_EQ(e.header("content-type"), QStringLiteral("application/zentrel"));
         }},
        {"a screen capture", QStringLiteral("png"), random, QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &r) {
             EXPECT_FALSE(r->isCompressed());
             EXPECT_EQ(e.header("content-type"), QStringLiteral("application/zentrel"));
             EXPECT_EQ(e.header("x-zt-content-type"), QStringLiteral("image/png"));
         }},
        {"a base URL with a query of its own", QStringLiteral("ztdat"), text, withQuery, QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             // The items of the base URL keep their place at the front and the run's items follow.
             EXPECT_EQ(e.queryNames(), QStringList({QStringLiteral("study"), QStringLiteral("lab")}) + runItems);
             EXPECT_EQ(e.queryItem(QStringLiteral("study")), QStringLiteral("a&b"));
             EXPECT_EQ(e.queryItem(QStringLiteral("lab")), QStringLiteral("x y"));
         }},
        {"an upper-case data extension", QStringLiteral("ZTDAT"), text, QString(), QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &r) {
             // Upper case changes the type but not the compression: the body is still gzipped, yet
             // the type is no longer text/zentrel. The expected type is looked up in the same MIME
             // database, since its answer can differ between systems.
             EXPECT_TRUE(r->isCompressed());
             EXPECT_EQ(e.header("x-zt-content-encoding"), QStringLiteral("gzip"));
             EXPECT_EQ(e.header("x-zt-content-type"),
                       QMimeDatabase().mimeTypeForFile(QStringLiteral("junk.ZTDAT"), QMimeDatabase::MatchExtension).name());
             EXPECT_NE(e.header("x-zt-content-type"), QStringLiteral("text/zentrel"));
         }},
        {"the key over blanks, &, +, = and non-ASCII ids", QStringLiteral("ztdat"), text, QString(), awkwardSubject,
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             EXPECT_EQ(e.queryNames(), runItems);
             EXPECT_EQ(e.queryItem(QStringLiteral("subjectid")), awkwardSubject);
             EXPECT_EQ(e.queryItem(QStringLiteral("experimentid")), QStringLiteral("exp7"));
             EXPECT_EQ(e.queryItem(QStringLiteral("folder")), QStringLiteral("raw"));
             EXPECT_TRUE(e.queryItem(QStringLiteral("timestamp")).endsWith(QLatin1Char('Z')));
         }},
        {"a service host over http", QStringLiteral("ztdat"), text, plainService, QString(),
         [&](const UploadEvent &e, const ZTDataFilePointer &) {
             EXPECT_FALSE(e.json.value("tls").toBool());
             EXPECT_EQ(e.header("x-zt-content-encoding"), QStringLiteral("gzip"));
         }},
    };
    int n = 0;
    // The manager is dropped only after the folder, the service and the run are set for the case,
    // so the one that store() creates starts from this state. The counter makes each name unique
    // among the cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearPending();
        service.reset();
        setWebRun(service.homeServer(), c.subject.isEmpty() ? QStringLiteral("s1") : c.subject);
        _results.reset();
        const QString name = QStringLiteral("study_raw_%1").arg(++n);
        const ZTDataFilePointer result = store(name, c.extension, c.body, QUrl(c.base));
        // The service's records are read directly after this call, so the test depends on the pass
        // not returning before its uploads are handled.
        ASSERT_TRUE(results().processResults(false));
        const Records records = service.records();
        const QList<UploadEvent> commits = records.of(QStringLiteral("commit"));
        const QList<UploadEvent> rejected = records.of(QStringLiteral("rejected"));
        // The text shows why the service refused the upload. The check for an empty list is needed
        // because first() may not be called on one.
        ASSERT_EQ(commits.size(), 1) << "rejected for: "
                                     << (rejected.isEmpty() ? std::string()
                                                            : rejected.first().json.value("reason").toString().toStdString());
        const UploadEvent &commit = commits.first();
        EXPECT_EQ(commit.queryItem(QStringLiteral("datafilename")), name + QLatin1Char('.') + c.extension);
        // The digest is of the body as the test made it, so for a gzip upload it proves that the
        // content survives compression, transfer and unpacking.
        EXPECT_EQ(commit.json.value("plainMd5").toString(), md5Hex(c.body));
        EXPECT_TRUE(records.of(QStringLiteral("repeat")).isEmpty());
        c.check(commit, result);
        // Uploaded: nothing of it is left.
        EXPECT_TRUE(stateFiles().isEmpty());
        EXPECT_TRUE(filesFolder().entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }
}

// The service's key check is real: a key made under another phrase is refused, and the result
// stays pending.
TEST_F(Results, AKeyUnderAnotherPhraseIsRefused)
{
    // Must precede store(), which creates the manager and the result with its request.
    setSettingValue(SettingKey::DataServicePassPhrase, QStringLiteral("00000000-0000-0000-0000-000000000000"));
    store(QStringLiteral("study_raw"), QStringLiteral("ztdat"), textBody(10));
    Service::instance().applySettings();
    // True says that the pass ran, not that anything was accepted. The refusal shows only in the
    // service's records and in the state file that remains.
    ASSERT_TRUE(results().processResults(false));
    const Records records = Service::instance().records();
    EXPECT_TRUE(records.of(QStringLiteral("commit")).isEmpty());
    ASSERT_EQ(records.of(QStringLiteral("rejected")).size(), 1);
    EXPECT_EQ(records.of(QStringLiteral("rejected")).first().json.value("reason").toString(), QStringLiteral("key"));
    EXPECT_EQ(stateFiles().size(), 1);
}

// ---- the queue ----

TEST_F(Results, NoResultsSendNothing)
{
    // An empty queue counts as success, so callers need not test for results first.
    EXPECT_TRUE(results().processResults(false));
    EXPECT_EQ(Service::instance().records().requests, 0);
}

TEST_F(Results, SixResultsGoFiveAtATime)
{
    for (int i = 0; i < 6; ++i)
        store(QStringLiteral("study_raw_%1").arg(i), QStringLiteral("ztdat"), randomBytes(1000 + i, quint32(i)));
    // The stand-in holds every reply until five are in flight together.
    Service::instance().reset({}, 5);
    ASSERT_TRUE(results().processResults(false));
    const Records records = Service::instance().records();
    // Both bounds are checked at once. Holding the replies makes the count reach five, and a sixth
    // request started too early would raise the peak to 6; the last result has to wait for a free
    // place.
    EXPECT_EQ(records.peak, 5);
    EXPECT_EQ(records.of(QStringLiteral("commit")).size(), 6);
    EXPECT_TRUE(stateFiles().isEmpty());
}

TEST_F(Results, TenMiBGoInThreePartsTogether)
{
    // Three parts for 10 MiB mean that a part is smaller than 5 MiB and at least a third of 10
    // MiB. The bytes are random so that compression cannot shrink the body and with it the number
    // of parts.
    const QByteArray body = randomBytes(10 * 1024 * 1024, 3);
    store(QStringLiteral("study_raw"), QStringLiteral("ztdat"), body);
    Service::instance().reset({}, 3);  // released only once all three parts are in flight
    ASSERT_TRUE(results().processResults(false));
    const Records records = Service::instance().records();
    ASSERT_EQ(records.of(QStringLiteral("commit")).size(), 1);
    EXPECT_EQ(records.of(QStringLiteral("commit")).first().json.value("parts").toInt(), 3);
    EXPECT_EQ(records.peak, 3);
    EXPECT_TRUE(stateFiles().isEmpty());
}

TEST_F(Results, AFailedPartLeavesTheResultWholeForLater)
{
    const QByteArray body = randomBytes(10 * 1024 * 1024, 4);
    const ZTDataFilePointer result = store(QStringLiteral("study_raw"), QStringLiteral("ztdat"), body);
    // Spoils the second request only, so two of the three parts arrive in good order.
    Service::instance().reset({fault(2, "status-late")});
    ASSERT_TRUE(results().processResults(false));
    const Records records = Service::instance().records();
    EXPECT_EQ(records.requests, 3);  // the other parts still went
    EXPECT_TRUE(records.of(QStringLiteral("commit")).isEmpty());
    ASSERT_EQ(stateFiles().size(), 1);
    // The two parts that did arrive are not remembered: all three states are 0 again, and the next
    // pass has to send the whole body.
    EXPECT_EQ(savedChunks(stateFiles().first()), QList<int>({0, 0, 0}));
    // The kept body can be compared byte for byte because random data is stored uncompressed.
    QFile kept(filesFolder().filePath(result->pendingFileName()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(md5Hex(kept.readAll()), md5Hex(body));
}

TEST_F(Results, ABatchChildsCaptureWaitsForTheTopLevelPass)
{
    store(QStringLiteral("child_raw"), QStringLiteral("ztdat"), textBody(20));
    ZTDataFilePointer media;
    QString path;
    // For a capture the manager only chooses the path; the caller writes the picture there, and
    // the manager reads it when it is sent.
    ASSERT_TRUE(results().addMediaFile(media, path, QStringLiteral("child"), QStringLiteral("screencaptures"),
                                       QStringLiteral("png")));
    const QByteArray picture = randomBytes(5000, 9);
    {
        // The braces close the file, so the whole picture is on disk before a pass looks at it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture);
    }
    // With true, the pass of a batch child sends the data results and leaves the captures queued.
    // The pass with false further down takes what is left.
    ASSERT_TRUE(results().processResults(true));
    Records records = Service::instance().records();
    ASSERT_EQ(records.of(QStringLiteral("commit")).size(), 1);
    EXPECT_EQ(records.of(QStringLiteral("commit")).first().queryItem(QStringLiteral("folder")), QStringLiteral("raw"));
    EXPECT_EQ(results().mediaResults().size(), 1);
    EXPECT_TRUE(results().dataResults().isEmpty());
    // Qt reports the rights of the current user in a fourth group of bits, 0x0700. The mask leaves
    // them out, since they would break the comparison with the owner's read and write bits alone.
    const QFileDevice::Permissions everyone(0x7077);  // the owner's, the group's, the others'
    EXPECT_EQ(QFileInfo(path).permissions() & everyone, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ASSERT_TRUE(results().processResults(false));
    // The records are a copy taken at one moment, so they are fetched again. The service was not
    // reset in between, which is why the count is now 2 and the capture is the last one.
    records = Service::instance().records();
    ASSERT_EQ(records.of(QStringLiteral("commit")).size(), 2);
    const UploadEvent capture = records.of(QStringLiteral("commit")).last();
    EXPECT_EQ(capture.queryItem(QStringLiteral("folder")), QStringLiteral("screencaptures"));
    EXPECT_EQ(capture.header("x-zt-content-type"), QStringLiteral("image/png"));
    EXPECT_EQ(capture.header("x-zt-md5"), md5Hex(picture));  // described as sent, though the capture wrote it
    EXPECT_EQ(capture.json.value("plainMd5").toString(), md5Hex(picture));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(results().mediaResults().isEmpty());
}

TEST_F(Results, ADesktopRunReportsEachResultOnceAndSendsNothing)
{
    QTemporaryDir folder;
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());  // no data file: the results lie in the current folder
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    // Removes the web run that SetUp() installed. This has to happen before the first call of
    // results(), so that the manager is created in a desktop run.
    RunInfo::setCurrent(RunInfoPointer());
    NotificationRecorder notifications;
    ZTDataFilePointer capture;
    QString path;
    ASSERT_TRUE(results().addMediaFile(capture, path, QStringLiteral("study"), QStringLiteral("screencaptures"),
                                       QStringLiteral("png")));
    EXPECT_TRUE(path.startsWith(QDir(folder.path()).filePath(QStringLiteral("screencaptures/"))));
    ZTDataFilePointer sound;
    ASSERT_TRUE(results().createResult(sound, QStringLiteral("study"), QStringLiteral("soundcaptures"),
                                       QStringLiteral("voice"), QStringLiteral("soundcaptures/voice.wav"),
                                       QStringLiteral("wav"), QUrl(), QNetworkRequest()));
    ASSERT_TRUE(results().storePendingResult(sound, textBody(50)));
    const QString soundPath = QDir(folder.path()).filePath(QStringLiteral("soundcaptures/voice.wav"));
    EXPECT_EQ(QFile(soundPath).size(), textBody(50).size());  // beside the data, never compressed

    // Both kinds of pass run, as for a batch child and then its top level. A result handled by the
    // first must not be reported again by the second.
    ASSERT_TRUE(results().processResults(true));
    ASSERT_TRUE(results().processResults(false));
    QStringList reported;
    for (const NotificationRef &n : notifications.all()) {
        if (n->type() == NotificationType::Data)
            reported << n->text();
    }
    // The sound comes first although the capture was created first: data results belong to the
    // first pass and captures wait for the second.
    EXPECT_EQ(reported, QStringList({soundPath, path}));
    EXPECT_TRUE(stateFiles().isEmpty());
    EXPECT_EQ(Service::instance().records().requests, 0);
    // Left before the end of the scope, where QTemporaryDir deletes the folder that is still the
    // current one until here.
    QDir::setCurrent(before);
}

TEST_F(Results, AnEmptyBodyIsNotStored)
{
    ZTDataFilePointer result;
    ASSERT_TRUE(results().createResult(result, QStringLiteral("study"), QStringLiteral("raw"), QStringLiteral("empty"),
                                       QStringLiteral("empty.ztdat"), QStringLiteral("ztdat"), QUrl(),
                                       QNetworkRequest()));
    // Creating the result succeeds and storing it is what fails, so a caller has to check the
    // second call too.
    EXPECT_FALSE(results().storePendingResult(result, QByteArray()));
    EXPECT_FALSE(QFileInfo::exists(filesFolder().filePath(QStringLiteral("empty.ztdat"))));
}

// The network goes away while five are in flight: the pass ends at the next part start, the
// five are still handled, the sixth waits in the pending folder.
TEST_F(Results, AnUnreachableNetworkEndsThePassAtThePartStart)
{
    // The sizes rise from 1000 to 1050 bytes in steps of 10. Results go out smallest first, which
    // makes number 5 the one left over.
    for (int i = 0; i < 6; ++i)
        store(QStringLiteral("study_raw_%1").arg(i), QStringLiteral("ztdat"), randomBytes(1000 + 10 * i, quint32(i)));
    Service::instance().reset({}, 5);
    ZTNetwork *network = ZTNetwork::instance();
    // The handler acts when the fifth request has been started. Since the service holds its
    // replies until five are in flight, the count is sure to reach 5 before any of them completes.
    const QMetaObject::Connection cut = QObject::connect(network, &ZTNetwork::pendingCountChanged, [network] {
        if (network->pendingCount() == 5)
            network->setNetworkReachable(false);
    });
    ASSERT_TRUE(results().processResults(false));
    QObject::disconnect(cut);
    // The pass may return while requests are still running, so their completions are pumped here
    // before the records and the state files are counted.
    ASSERT_TRUE(pumpUntil([network] { return network->pendingCount() == 0; }));
    const Records records = Service::instance().records();
    EXPECT_EQ(records.requests, 5);
    EXPECT_EQ(records.of(QStringLiteral("commit")).size(), 5);
    ASSERT_EQ(stateFiles().size(), 1);
    EXPECT_EQ(stateFiles().first(), QStringLiteral("study_raw_5_ztdat.json"));  // the largest goes last
}

// ---- the faults ----

class ResultsFaults : public Results
{
};

// The run ends while uploads hang: the wait gives up, the queue goes, the late completions
// find nothing to call; every result not uploaded keeps its files, all parts unsent.
TEST_F(ResultsFaults, TeardownWithStalledUploadsKeepsTheResults)
{
    for (int i = 0; i < 6; ++i)
        store(QStringLiteral("study_raw_%1").arg(i), QStringLiteral("ztdat"), randomBytes(1000 + 10 * i, quint32(i)));
    // The first four requests never get a reply and the fifth is answered normally, which gives
    // the single commit expected below.
    Service::instance().reset({fault(1, "hang"), fault(2, "hang"), fault(3, "hang"), fault(4, "hang")});
    // Shortens the wait for pending requests, so that giving up on the four hanging ones takes 0.3
    // seconds.
    setSettingValue(SettingKey::NetworkPendingWaitMs, 300);
    ZTNetwork *network = ZTNetwork::instance();
    const QMetaObject::Connection cut = QObject::connect(network, &ZTNetwork::pendingCountChanged, [network] {
        if (network->pendingCount() == 5)
            network->setNetworkReachable(false);
    });
    ASSERT_TRUE(results().processResults(false));
    QObject::disconnect(cut);
    EXPECT_EQ(results().uploadsInFlight(), 4);
    EXPECT_FALSE(network->waitForPending());
    // The manager is destroyed while four requests are still pending in the network object. Their
    // completions arrive during the pumping that follows, when no manager exists any more.
    _results.reset();
    ASSERT_TRUE(pumpUntil([network] { return network->pendingCount() == 0; }));
    // Objects released with deleteLater() are deleted here, so their destructors too run within
    // the test and without a manager.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setSettingValue(SettingKey::NetworkPendingWaitMs, 120000);
    EXPECT_EQ(Service::instance().records().of(QStringLiteral("commit")).size(), 1);
    // Five of the six remain: the four that hang and the one that was never started once the
    // network was cut.
    const QStringList kept = stateFiles();
    EXPECT_EQ(kept.size(), 5);
    for (const QString &name : kept) {
        EXPECT_EQ(savedChunks(name), QList<int>({0})) << name.toStdString();
        // Turns a state file name into its body name: "study_raw_3_ztdat.json" loses its last 11
        // characters and becomes "study_raw_3.ztdat". This works only because random bodies are
        // stored without ".gz".
        const QString body = name.left(name.size() - int(qstrlen("_ztdat.json"))) + QStringLiteral(".ztdat");
        EXPECT_TRUE(QFileInfo::exists(filesFolder().filePath(body))) << body.toStdString();
    }
}

// Every part was uploaded but the body cannot be deleted: the state file is gone first, so the
// result is never offered again.
TEST_F(ResultsFaults, ABodyThatCannotBeDeletedIsNotSentAgain)
{
    const ZTDataFilePointer result = store(QStringLiteral("study_raw"), QStringLiteral("ztdat"), textBody(100));
    const QString body = filesFolder().filePath(result->pendingFileName());
    // The hook answers for each path whether its removal shall fail. It names just this body, so
    // the state file can still be deleted, and the path is captured by value because the hook
    // outlives this scope.
    ZTDataFile::setBodyRemovalFailureForTesting([body](const QString &path) { return path == body; });
    ASSERT_TRUE(results().processResults(false));
    EXPECT_EQ(Service::instance().records().of(QStringLiteral("commit")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(body));
    EXPECT_TRUE(stateFiles().isEmpty());
}

// The log names each failure in its own words: a body that cannot be opened for writing, and
// the plain form of a compressed body that cannot be deleted after its upload.
TEST_F(ResultsFaults, StoreAndDeleteFailuresReachTheLogInTheirOwnWords)
{
    // A new logger gives the test a log of its own; the path is asked for afterwards, since it
    // belongs to the new instance.
    Logger::destroyInstance();
    Logger::createInstance();
    QString logPath;
    ASSERT_TRUE(Logger::instance()->logFilePath(logPath));

    ZTDataFilePointer blocked;
    results().createResult(blocked, QStringLiteral("study"), QStringLiteral("raw"), QStringLiteral("blocked"),
                           QStringLiteral("blocked.ztdat"), QStringLiteral("ztdat"), QUrl(), QNetworkRequest());
    // A folder under the body's name makes opening for write fail for any user, where taking away
    // access rights would not stop a privileged one.
    const QString occupied = filesFolder().filePath(QStringLiteral("blocked.ztdat"));
    ASSERT_TRUE(QDir().mkpath(occupied)) << "a folder where the body would go";
    EXPECT_FALSE(results().storePendingResult(blocked, QByteArray("x", 1)));
    // Takes the failed result out of the queue, so the later pass deals only with the packed one.
    results().discardResult(blocked);
    QDir(occupied).removeRecursively();

    const ZTDataFilePointer packed = store(QStringLiteral("packed"), QStringLiteral("ztdat"), textBody(4000));
    ASSERT_TRUE(packed->isCompressed()) << "a text body this long is sent compressed";
    // A compressed result has two files: the plain form under tempFileName() and the ".gz" that is
    // sent. The hook makes only the plain one stay, so the log must hold the temp file message and
    // not the one for the sent body.
    const QString plain = filesFolder().filePath(packed->tempFileName());
    ZTDataFile::setBodyRemovalFailureForTesting([plain](const QString &path) { return path == plain; });
    ASSERT_TRUE(results().processResults(false));
    EXPECT_EQ(Service::instance().records().of(QStringLiteral("commit")).size(), 1);
    // The logger is shut down before its file is read, and a new one is created at the end for the
    // tests that follow.
    Logger::destroyInstance();

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("storeData\tFailed HTTP Scheduling Upload of 'blocked'. Failed to open file '%1' for write! Error: ")
                                 .arg(occupied)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ResultsManager\tDelete Data Temp File Failed!\tFile=packed\tError=Failed to delete "
                                            "data file 'packed.ztdat'! Error: Permission denied")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Delete Data File Failed!"))) << "the sent body went";
    Logger::createInstance();
}

// An upload that cannot start leaves the client's reason in the log; the pass goes on.
TEST_F(ResultsFaults, AnUploadThatCannotStartLogsTheClientsReason)
{
    Logger::destroyInstance();
    Logger::createInstance();
    QString logPath;
    ASSERT_TRUE(Logger::instance()->logFilePath(logPath));
    // Two bytes grow under gzip, so the body is stored plain and there is exactly one file to take
    // away.
    const ZTDataFilePointer gone = store(QStringLiteral("gone"), QStringLiteral("ztdat"), QByteArray("ab", 2));
    store(QStringLiteral("kept"), QStringLiteral("ztdat"), QByteArray("cd", 2));
    const QString body = filesFolder().filePath(gone->pendingFileName());
    // The body disappears after it was stored, while the result is still queued, so the failure
    // occurs when the upload opens its file.
    ASSERT_TRUE(QFile::remove(body));
    ASSERT_TRUE(results().processResults(false));
    EXPECT_EQ(Service::instance().records().of(QStringLiteral("commit")).size(), 1) << "the other result still went";
    Logger::destroyInstance();
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("ResultsManager\tUnexpected\tError=Failed to open input file '%1'. Error: ").arg(body)))
        << log.toStdString();
    Logger::createInstance();
}

// A plain file named "files" where the pending bodies go: storing and captures fail with an
// error naming the folder, and nothing lands in the temporary folder.
TEST_F(ResultsFaults, APlainFileNamedFilesStopsStoring)
{
    const QString files = pendingFolder().filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir(files).removeRecursively());
    {
        // Opening for write is enough to create the empty file, and the braces close it before the
        // manager meets it.
        QFile plain(files);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const QDir temporary = tempDirectoryOrSystemTemp();
    // A snapshot to compare with at the end: a body written to the temporary folder as a way out
    // would appear as an additional entry.
    const QStringList before = temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    NotificationRecorder notifications;
    ZTDataFilePointer result;
    results().createResult(result, QStringLiteral("study"), QStringLiteral("raw"), QStringLiteral("study_raw"),
                           QStringLiteral("study_raw.ztdat"), QStringLiteral("ztdat"), QUrl(), QNetworkRequest());
    EXPECT_FALSE(results().storePendingResult(result, textBody(10)));
    ZTDataFilePointer media;
    QString path;
    EXPECT_FALSE(results().addMediaFile(media, path, QStringLiteral("study"), QStringLiteral("screencaptures"),
                                        QStringLiteral("png")));
    int errors = 0;
    for (const NotificationRef &n : notifications.all()) {
        if (n->type() == NotificationType::ExecutionError && n->text().contains(files))
            ++errors;
    }
    // One error from storePendingResult() and one from addMediaFile(). Only errors whose text
    // contains the path of the folder are counted.
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    _results.reset();
    QFile::remove(files);
    clearPending();
}

// Adds nothing to the fixture. Its test does not call results(), so no manager of the fixture
// exists beside the one the run uses.
class ResultsWebRun : public Results
{
};

// The PNG signature followed by plain text. It is compared only as bytes and need not be a valid
// image; it must not contain a zero byte, because this constructor stops at the first one.
const QByteArray kRunCapturePicture("\x89PNG\r\n\x1a\n a capture of the run");

// The example's expt, which writes a screen capture of the run before it runs its blocks.
class CapturingExpt : public Expt
{
public:
    explicit CapturingExpt(const QString &name) : Expt(name) {}
    bool run(int block, int trial) override
    {
        // Runs inside the script, so it takes the manager of the running run from instance(). Any
        // failure returns false before the blocks start, so the run does not go on without its
        // capture.
        ZTDataFilePointer capture;
        QString path;
        if (!ResultsManager::instance()->addMediaFile(capture, path, QStringLiteral("first-experiment"),
                                                      QStringLiteral("screencaptures"), QStringLiteral("png")))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(kRunCapturePicture) != kRunCapturePicture.size())
            return false;
        // Closed by hand because the object lives until Expt::run() returns; otherwise part of the
        // picture could still sit in the buffer when the file is read for upload.
        file.close();
        return Expt::run(block, trial);
    }
};

// Has the signature the factory table expects. The element is created with new and handed over as
// a bare pointer, so deleting it is up to the receiver.
Element *makeCapturingExpt(int, const QString &name) { return new CapturingExpt(name); }

// A whole web run against the stand-in: the example's data and a capture whose picture the
// test writes during the run are both committed, and nothing waits in the pending folder.
TEST_F(ResultsWebRun, ItsDataAndItsCaptureAreCommitted)
{
    // The script runs from a copy, so files written beside it go away with the temporary folder
    // and the examples folder stays as it is.
    QTemporaryDir folder;
    const QString script = QDir(folder.path()).filePath(QStringLiteral("first-experiment.ztx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/first-experiment.ztx"), script));
    // Must exist before the script is loaded and stay in scope until the run ends, so that each
    // expt the script creates is a CapturingExpt.
    const Script::FactoryRowOverride expts(IT_EXPT, &makeCapturingExpt);
    // The run's identity record, as the player keeps it for the run it starts.
    setWebRun(Service::instance().homeServer(), QStringLiteral("7"));
    QString finishPage;
    const int outcome = runScriptFile(3, QStringLiteral("exp7"), QStringLiteral("first-experiment"), script,
                                      QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("3"),
                                      QStringLiteral("monkey"), QString(), finishPage, Service::instance().homeServer(),
                                      QString(), QString(), false);
    EXPECT_EQ(outcome, 0);
    const QList<UploadEvent> commits = Service::instance().records().of(QStringLiteral("commit"));
    QStringList folders;
    for (const UploadEvent &commit : commits)
        folders << commit.queryItem(QStringLiteral("folder"));
    EXPECT_TRUE(folders.contains(QStringLiteral("raw"))) << folders.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(folders.contains(QStringLiteral("screencaptures"))) << folders.join(QLatin1Char(' ')).toStdString();
    // removeDuplicates() returns how many entries it took out, so 0 means that no folder was
    // committed twice.
    EXPECT_EQ(folders.removeDuplicates(), 0);
    for (const UploadEvent &commit : commits) {
        EXPECT_EQ(commit.queryItem(QStringLiteral("subjectid")), QStringLiteral("7"));
        if (commit.queryItem(QStringLiteral("folder")) == QLatin1String("screencaptures"))
            EXPECT_EQ(commit.json.value("plainMd5").toString(), md5Hex(kRunCapturePicture));
    }
    EXPECT_TRUE(stateFiles().isEmpty()) << stateFiles().join(QLatin1Char(' ')).toStdString();
    QStringList bodies;
    // Bodies can lie directly in the folder or, when their file name includes a folder, one level
    // below it. Both levels are listed, since the first alone would miss a forgotten capture.
    for (const QFileInfo &entry : QDir(filesFolder()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        bodies << entry.fileName();
    for (const QString &sub : filesFolder().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        bodies += QDir(filesFolder().filePath(sub)).entryList(QDir::Files);
    EXPECT_TRUE(bodies.isEmpty()) << bodies.join(QLatin1Char(' ')).toStdString();
}

} // namespace results_test
