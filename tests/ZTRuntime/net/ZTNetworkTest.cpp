// The HTTP client against the loopback stand-in, over http and over https with the test CA.
#include "app/Environment.h"
#include "script/Logger.h"
#include "net/Path.h"
#include "platform/Settings.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"
#include "net/ZTUploadFileChunk.h"

#include "support/NotificationRecorder.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMessageBox>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace zentrel;

namespace ztnetwork_test {

const char kKey[] = "K3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK";

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The name may contain folders, as in "sub/a.txt": they are created first, since opening a file
// does not make them. The QFile closes on return, so the bytes are on disk before the caller uses
// the path.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails instead
// of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a fault rule of the stand-in (plain request, so no rule of the client interferes).
void setFault(StandinServer &server, const QString &path, const QString &action, int times = 1, int status = 0)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(server.url(QStringLiteral("/control/fault")))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The first arg call fills %1 and %2 together; each later one fills the lowest marker left, so
    // times lands in %3 and status in %4. Changing the order of the calls would swap the numbers.
    const QByteArray body = QStringLiteral(R"({"path": "%1", "action": "%2", "times": %3, "status": %4})")
                                .arg(path, action)
                                .arg(times)
                                .arg(status)
                                .toUtf8();
    QNetworkReply *reply = manager.post(request, body);
    // The reply only advances while this thread runs its event loop. Waiting here means the server
    // has answered the rule before the caller sends the request that should meet it.
    while (!reply->isFinished())
        zentrel::processEventsWaiting(20);
    delete reply;
}

struct Outcome {
    bool finished = false;
    bool success = false;
    QString error;
    bool errorCalled = false;
    bool reportable = true;
    QByteArray data;
};

// Waits for a state with functors; a hang guard of its own keeps a broken case from blocking.
void waitFor(const ZTNetworkPendingPointer &state)
{
    // A refused request has a null state and nothing to wait for; the checks that follow in the
    // test then show the failure.
    if (state)
        state->waitForFinished();
}

// The servers and their folder are static and live for the whole suite; the settings and the
// client pointer are set again for each test. Fault rules and log entries left on a server are
// therefore visible to the tests that follow.
class Network : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder and its files come first because both servers are given its path. half.bin is
        // large enough, at 200000 bytes, for a transfer to be cut in the middle, and its single
        // repeated byte makes the expected content easy to rebuild.
        s_root = new QTemporaryDir;
        writeFile(s_root->path(), QStringLiteral("sub/a.txt"), "hello, world");
        writeFile(s_root->path(), QStringLiteral("half.bin"), QByteArray(200000, 'h'));
        const TestCertificates &certificates = TestCertificates::instance();
        StandinServer::Options options;
        options.certificate = certificates.serverCertificate();
        options.key = certificates.serverKey();
        s_server = new StandinServer(s_root->path(), options);
        // Same folder, but a certificate that the CA file set in SetUp does not vouch for, so a
        // TLS handshake with this server raises an error that the client has to decide on.
        StandinServer::Options unknown;
        unknown.certificate = certificates.unknownCertificate();
        unknown.key = certificates.unknownKey();
        s_unknown = new StandinServer(s_root->path(), unknown);
    }
    static void TearDownTestSuite()
    {
        // The servers go before the folder they serve, since deleting the QTemporaryDir removes it
        // from disk.
        delete s_unknown;
        delete s_server;
        delete s_root;
    }
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::instance().isValid());
        ASSERT_TRUE(s_server->isRunning() && s_server->tlsPort() != 0);
        setSettingValue(SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
        setSettingValue(SettingKey::ServiceDomains, QStringLiteral("127.0.0.1"));
        setSettingValue(SettingKey::ServiceApiKey, QString::fromLatin1(kKey));
        network = ZTNetwork::create();
        // Connections kept from an earlier test could skip the TLS handshake or carry credentials
        // that were already answered, which would hide what the test wants to see.
        network->clearConnectionCache();
    }
    void TearDown() override
    {
        // The abort only queues the completions; the wait runs the event loop so that they are
        // delivered before the next test starts.
        network->abortPending();
        network->waitForPending();
        // The states and replies go with deferred deletions: let them happen inside the test.
        for (int round = 0; round < 3; ++round) {
            // processEvents alone leaves deletions posted at this loop level waiting, so they are
            // sent explicitly. Handling events can post further deletions, which is why this is
            // done in several rounds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    StandinServer &server() { return *s_server; }

    // A GET waited for; the state stays for the checks.
    ZTNetworkPendingPointer get(const QString &url, const QString &user = QString(), const QString &password = QString())
    {
        // A null state is passed on as it is, so callers assert on the result before they use it.
        const ZTNetworkPendingPointer state = network->download(QNetworkRequest{QUrl(url)}, user, password);
        if (state)
            state->waitForFinished();
        return state;
    }

    ZTNetwork *network = nullptr;
    static QTemporaryDir *s_root;
    static StandinServer *s_server;
    static StandinServer *s_unknown;
};

QTemporaryDir *Network::s_root = nullptr;
StandinServer *Network::s_server = nullptr;
StandinServer *Network::s_unknown = nullptr;

} // namespace ztnetwork_test

using namespace ztnetwork_test;

// The key and the lower-cased path on the service host over https; on http only the path; on
// another host neither.
TEST_F(Network, ServiceHostRequestsCarryTheKeyOnlyOverHttps)
{
    struct Case {
        bool tls;
        const char *host;
        bool key;
        // The path as the server received it. The log keeps it without the query, so ?Q=1 does not
        // appear here.
        const char *seenPath;
    } cases[] = {
        {true, "127.0.0.1", true, "/files/sub/a.txt"},
        {false, "127.0.0.1", false, "/files/sub/a.txt"},
        {true, "127.0.0.2", false, "/Files/Sub/A.TXT"},
        {false, "127.0.0.2", false, "/Files/Sub/A.TXT"},
    };
    for (const Case &c : cases) {
        const QString host = QLatin1String(c.host);
        const QString path = QStringLiteral("/Files/Sub/A.TXT?Q=1");
        // The log is cumulative. Taking its size first and cutting with mid() leaves the entries
        // of this request alone, and exactly one is expected.
        const int before = server().requestLog().size();
        const ZTNetworkPendingPointer state = get(c.tls ? server().tlsUrl(path, host) : server().url(path, host));
        ASSERT_TRUE(state);
        const QList<QJsonObject> log = server().requestLog().mid(before);
        ASSERT_EQ(log.size(), 1) << c.host << c.tls;
        EXPECT_EQ(log[0].value("path").toString(), QLatin1String(c.seenPath)) << c.host << c.tls;
        EXPECT_EQ(log[0].value("apiKey").toBool(), c.key) << c.host << c.tls;
        // The log holds a hash of the received key, not the key, so the expected value is hashed
        // in the same way.
        if (c.key)
            EXPECT_EQ(log[0].value("apiKeySha256").toString(), sha256Hex(kKey));
        EXPECT_EQ(log[0].value("headers").toObject().value("user-agent").toString(), Path::defaultUserAgent());
        EXPECT_EQ(state->succeeded(), c.host == QLatin1String("127.0.0.1")) << c.host << c.tls;
    }
    // A request that names its own agent keeps it.
    QNetworkRequest own{QUrl(server().url(QStringLiteral("/files/sub/a.txt")))};
    own.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Own/1.0"));
    network->download(own)->waitForFinished();
    EXPECT_EQ(server().requestLog().last().value("headers").toObject().value("user-agent").toString(),
              QStringLiteral("Own/1.0"));
}

TEST_F(Network, BarePathsAreLocalFilesFoundInAnyCase)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("Data.TXT"), "local");
    // The file is stored as Data.TXT. The first name matches it exactly, the second only when case
    // is ignored, and both must deliver the same bytes.
    for (const QString &name : {QStringLiteral("Data.TXT"), QStringLiteral("data.txt")}) {
        const ZTNetworkPendingPointer state = get(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(state) << name.toStdString();
        EXPECT_TRUE(state->reply()->url().isLocalFile());
        EXPECT_TRUE(state->succeeded()) << name.toStdString();
        EXPECT_EQ(state->readAll(), QByteArray("local")) << name.toStdString();
    }
    // A missing file is not a refusal: the caller gets a state, and that state reports the
    // failure.
    const ZTNetworkPendingPointer missing = get(QDir(dir.path()).filePath(QStringLiteral("none.txt")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->succeeded());
}

TEST_F(Network, AWorkerThreadGetsNullAndNoFunctor)
{
    NotificationRecorder recorder;
    int functorCalls = 0;
    bool allNull = false;
    std::thread worker([&] {
        const QNetworkRequest request{QUrl(server().url(QStringLiteral("/files/sub/a.txt")))};
        auto onError = [&functorCalls](QNetworkReply *, const QString &) { ++functorCalls; };
        // The chain stops at the first call that returns a state, so allNull becomes true only
        // after all five calls have returned null.
        allNull = !network->download(request) && !network->exists(request)
               && !network->downloadAsync(request, [&functorCalls](QNetworkReply *) { ++functorCalls; }, onError)
               && !network->post(request, QByteArray("x"))
               && !network->postFileAsync(request, QStringLiteral("/etc/hostname"), nullptr, onError);
    });
    // Joining first makes it valid to read allNull and the counter here. The events are processed
    // afterwards so that a functor queued to this thread would still be counted.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(allNull);
    EXPECT_EQ(functorCalls, 0);
    EXPECT_EQ(network->pendingCount(), 0);
}

// One re-send without HTTP/2 for a GET after a closed connection, none for a POST; a file
// download re-sent after part of the body starts its file again at byte 0.
TEST_F(Network, AClosedConnectionIsRetriedOnceForGetsOnly)
{
    struct Case {
        const char *path;
        const char *action;
        // How many requests the fault hits. With 1 the first answer is cut and the re-send gets
        // through; with 2 the re-send is cut as well, so the GET fails after 2 requests and no
        // third one follows.
        int times;
        bool post;
        bool toFile;
        bool success;
        int requests;
    } cases[] = {
        {"/files/sub/a.txt", "partial", 1, false, false, true, 2},
        {"/files/sub/a.txt", "partial", 2, false, false, false, 2},
        {"/upload/once", "partial", 1, true, false, false, 1},
        {"/files/half.bin", "partial", 1, false, true, true, 2},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = QLatin1String(c.path);
        setFault(server(), path, QLatin1String(c.action), c.times);
        network->clearConnectionCache();
        // Two rows use the same path, so each counts only the requests added since this point.
        const int before = server().requestsFor(path).size();
        // The foreign address keeps the service host's rules for the key and the path out of this
        // test.
        const QNetworkRequest request{QUrl(server().url(path, QStringLiteral("127.0.0.2")))};
        const QString output = dir.filePath(QStringLiteral("out.bin"));
        ZTNetworkPendingPointer state;
        if (c.post)
            state = network->post(request, QByteArray("body"));
        else if (c.toFile)
            state = network->downloadToFile(request, output);
        else
            state = network->download(request);
        ASSERT_TRUE(state) << c.path;
        state->waitForFinished();
        EXPECT_EQ(state->finishedSuccessfully(), c.success) << c.path << " " << c.action << c.times;
        const int requests = server().requestsFor(path).size() - before;
        if (c.toFile) {
            // Qt may send the request again by itself and end with a short body: ours comes after.
            EXPECT_GE(requests, c.requests) << c.path;
            EXPECT_LE(requests, c.requests + 1) << c.path;
            // The exact length matters: if the re-sent body were appended to the part already
            // written, the file would be longer than 200000 bytes.
            EXPECT_EQ(readAll(output), QByteArray(200000, 'h'));
        } else {
            EXPECT_EQ(requests, c.requests) << c.path << " " << c.action << c.times;
        }
        // Sets the rule to zero times, so nothing left of this row's fault can hit the next row on
        // the same path.
        setFault(server(), path, QStringLiteral("close"), 0);
    }
}

TEST_F(Network, ADataFunctorFinishesOnceAndLaterCallsChangeNothing)
{
    int finishedCalls = 0;
    QByteArray body;
    // Kept outside the functor so that the test can complete the request long after the functor
    // has returned.
    ZTNetwork::DoneHandler keptDone;
    const ZTNetworkPendingPointer state = network->downloadAsync(
        QNetworkRequest{QUrl(server().url(QStringLiteral("/files/sub/a.txt")))},
        [&](const QByteArray &data, const ZTNetwork::DoneHandler &done) {
            body = data;
            keptDone = done;
        },
        [](QNetworkReply *, const QString &) {});
    ASSERT_TRUE(state);
    state->addFinishedFunctor([&finishedCalls](bool) { ++finishedCalls; });
    // The spy has to exist before done is called, or it could miss the signal.
    QSignalSpy all(network, &ZTNetwork::allDownloadsFinished);
    // Ends when the data functor has run, since that is what fills keptDone.
    while (!keptDone)
        zentrel::processEventsWaiting(20);
    // The data is there; the request stays pending until done.
    EXPECT_EQ(body, QByteArray("hello, world"));
    EXPECT_EQ(network->pendingCount(), 1);
    keptDone(true);
    // The second call carries the opposite result on purpose: it must neither turn the success
    // into a failure nor call the finished functor again.
    keptDone(false);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(state->finishedSuccessfully());
    EXPECT_EQ(network->pendingCount(), 0);
    EXPECT_EQ(all.count(), 0) << "queued, it arrives from the event loop";
    // wait() succeeds only if the signal comes while it runs. Together with the count of 0 above,
    // this shows that the state completes at once while the signal is delivered later.
    EXPECT_TRUE(all.wait(5000));
}

TEST_F(Network, AStateWhoseReplyIsGoneAnswersFromItsOwnFlag)
{
    const ZTNetworkPendingPointer state = get(server().url(QStringLiteral("/files/sub/a.txt")));
    ASSERT_TRUE(state && state->reply());
    EXPECT_TRUE(state->isFinished());
    // Deletes the reply under the state. The state must notice, return null from reply() and not
    // touch the old object: it still knows that it finished, but both waits return false and the
    // unread body is gone.
    delete state->reply();
    EXPECT_EQ(state->reply(), nullptr);
    EXPECT_TRUE(state->isFinished());
    EXPECT_FALSE(state->waitForFinished());
    EXPECT_FALSE(state->waitForState());
    EXPECT_TRUE(state->readAll().isEmpty());
}

// With nothing pending the wait returns at once; a stalled request fails the wait after the
// quiet time and stays pending; an abort ends it silently.
TEST_F(Network, WaitForPendingLimitsAndAbort)
{
    EXPECT_TRUE(network->waitForPending());
    // Short enough for the wait below to give up quickly, while the stalled request is still open.
    setSettingValue(SettingKey::NetworkPendingWaitMs, 300);
    QString error;
    // Starts as the opposite of the expected value, so the check also fails when the functor never
    // runs.
    bool reportable = true;
    int errors = 0;
    const ZTNetworkPendingPointer state = network->downloadAsync(
        QNetworkRequest{QUrl(server().url(QStringLiteral("/stall/30")))}, [](QNetworkReply *) {},
        [&](QNetworkReply *reply, const QString &text) {
            ++errors;
            error = text;
            reportable = ZTNetwork::isReportableError(reply);
        });
    ASSERT_TRUE(state);
    // Giving up on the wait does not end the request: it still counts as pending and its error
    // functor has not run.
    EXPECT_FALSE(network->waitForPending());
    EXPECT_EQ(network->pendingCount(), 1);
    EXPECT_EQ(errors, 0);
    network->abortPending();
    EXPECT_EQ(errors, 0) << "completion is queued";
    // This wait delivers the queued completion. The error functor runs once during it, the pending
    // count drops to zero, and so the wait now succeeds.
    EXPECT_TRUE(network->waitForPending());
    EXPECT_EQ(errors, 1);
    // An abort still reaches the error functor; what makes it silent is that its error is judged
    // not worth reporting.
    EXPECT_FALSE(reportable);
    EXPECT_TRUE(state->isFinished());
    EXPECT_FALSE(state->finishedSuccessfully());
}

// A transfer that stalls ends after the time-out with a text of its own and is reported.
TEST_F(Network, AStalledTransferTimesOutAndIsReported)
{
    // The value appears in the expected error text, so the two must be changed together.
    setSettingValue(SettingKey::NetworkTransferTimeoutMs, 1000);
    QString error;
    bool reportable = false;
    const ZTNetworkPendingPointer state = network->downloadAsync(
        QNetworkRequest{QUrl(server().url(QStringLiteral("/stall/20")))}, [](QNetworkReply *) {},
        [&](QNetworkReply *reply, const QString &text) {
            error = text;
            reportable = ZTNetwork::isReportableError(reply);
        });
    ASSERT_TRUE(state);
    state->waitForFinished();
    EXPECT_EQ(error, QStringLiteral("Network timeout after 1000 ms without data."));
    EXPECT_TRUE(reportable);
    // Counting the whole log works because no other test asks for /stall/20; the test above uses
    // /stall/30.
    EXPECT_EQ(server().requestsFor(QStringLiteral("/stall/20")).size(), 1) << "a time-out is not re-sent";
}

TEST_F(Network, DownloadsToFiles)
{
    QTemporaryDir dir;
    // An existing file is emptied and replaced.
    const QString output = writeFile(dir.path(), QStringLiteral("out.txt"), QByteArray(100, 'x'));
    const ZTNetworkPendingPointer state =
        network->downloadToFile(QNetworkRequest{QUrl(server().url(QStringLiteral("/files/sub/a.txt")))}, output);
    ASSERT_TRUE(state);
    state->waitForFinished();
    EXPECT_TRUE(state->succeeded());
    // The 12 new bytes replace 100 old ones. Without emptying the file first, 88 of the x bytes
    // would remain at its end.
    EXPECT_EQ(readAll(output), QByteArray("hello, world"));

    // The data form hands over the file's name.
    QByteArray named;
    const ZTNetworkPendingPointer data = network->downloadToFileAsync(
        QNetworkRequest{QUrl(server().tlsUrl(QStringLiteral("/files/sub/a.txt")))}, dir.filePath(QStringLiteral("b.txt")),
        [&named](const QByteArray &bytes, const ZTNetwork::DoneHandler &done) {
            named = bytes;
            // In the data form the request stays pending until done is called, so the wait below
            // depends on this line.
            done(true);
        },
        [](QNetworkReply *, const QString &) {});
    waitFor(data);
    EXPECT_EQ(named, dir.filePath(QStringLiteral("b.txt")).toUtf8());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("b.txt"))), QByteArray("hello, world"));

    // No folder: nothing is sent, the error functor has the open failure.
    QString error;
    // A marker that is never dereferenced. Finding null afterwards proves that the functor ran and
    // was given no reply, which an initial null could not show.
    QNetworkReply *errorReply = reinterpret_cast<QNetworkReply *>(1);
    const QString nowhere = dir.filePath(QStringLiteral("none/x.txt"));
    // The error functor runs before the call returns: its results are checked next, with no event
    // loop in between.
    EXPECT_FALSE(network->downloadToFileAsync(
        QNetworkRequest{QUrl(server().url(QStringLiteral("/files/sub/a.txt")))}, nowhere, [](QNetworkReply *) {},
        [&](QNetworkReply *reply, const QString &text) {
            errorReply = reply;
            error = text;
        }));
    EXPECT_EQ(errorReply, nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to open output file '%1'. Error: ").arg(nowhere)))
        << error.toStdString();

    // A full disk stops the download with the file's error.
    QString writeError;
    // /dev/full is a Linux device that opens normally but fails writes with ENOSPC, so the error
    // arises while the body is being stored and not at opening.
    const ZTNetworkPendingPointer full = network->downloadToFileAsync(
        QNetworkRequest{QUrl(server().url(QStringLiteral("/files/half.bin")))}, QStringLiteral("/dev/full"),
        [](QNetworkReply *) {}, [&writeError](QNetworkReply *, const QString &text) { writeError = text; });
    ASSERT_TRUE(full);
    full->waitForFinished();
    // The expected text is built from the same sources as the real one, Qt's number for the error
    // and the system's text for ENOSPC, so it does not depend on the language of the system
    // messages.
    EXPECT_EQ(writeError, QStringLiteral("File Error: %1 '%2'").arg(int(QFileDevice::ResourceError)).arg(
                              QString::fromLocal8Bit(strerror(ENOSPC))));
}

TEST_F(Network, ReplyJudgementsAndTexts)
{
    struct Case {
        const char *path;
        bool post;
        bool httpSuccess;
        const char *errorText;  // empty: no text
    } cases[] = {
        {"/files/sub/a.txt", false, true, ""},
        {"/status/204", false, true, ""},
        {"/status/404", false, false, "Error transferring: 404 - Not Found"},
        {"/status/500", false, false, "Error transferring: 500 - Internal Server Error"},
        {"/upload/x", true, true, ""},
    };
    for (const Case &c : cases) {
        const QNetworkRequest request{QUrl(server().url(QLatin1String(c.path)))};
        const ZTNetworkPendingPointer state = c.post ? network->post(request, QByteArray("b")) : network->download(request);
        ASSERT_TRUE(state);
        state->waitForFinished();
        EXPECT_EQ(state->isHttpSuccess(), c.httpSuccess) << c.path;
        EXPECT_EQ(state->errorText(), QLatin1String(c.errorText)) << c.path;
    }
    // A POST is not redirected: it fails with the target named; a GET follows.
    const QString target = server().url(QStringLiteral("/files/sub/a.txt"));
    // The target goes in without percent-encoding, which works because it has no query of its own.
    const QString redirect = server().url(QStringLiteral("/redirect/302?to=%1").arg(target));
    const ZTNetworkPendingPointer post = network->post(QNetworkRequest{QUrl(redirect)}, QByteArray("b"));
    post->waitForFinished();
    EXPECT_FALSE(post->isHttpSuccess());
    EXPECT_EQ(post->errorText(), QStringLiteral("Unexpected Redirect to '%1'").arg(target));
    const ZTNetworkPendingPointer followed = get(redirect);
    EXPECT_TRUE(followed->isHttpSuccess());
    EXPECT_EQ(followed->readAll(), QByteArray("hello, world"));
    // A code without a known text gives an empty string, not a placeholder.
    EXPECT_TRUE(ZTNetworkPendingState::httpStatusText(418).isEmpty());
    EXPECT_EQ(ZTNetworkPendingState::httpStatusText(503), QStringLiteral("Service Unavailable"));

    // Upload replies of a service host must be its JSON; elsewhere the status decides.
    const ZTNetworkPendingPointer upload = network->post(QNetworkRequest{QUrl(server().url(QStringLiteral("/upload/a")))}, "x");
    upload->waitForFinished();
    QString message;
    // With the first flag false, the reply is judged by its status alone, and the server's 200 is
    // enough.
    EXPECT_TRUE(upload->processDataUploadResult(false, true, QStringLiteral("d.ztdat"), message));
    const ZTNetworkPendingPointer service = network->post(QNetworkRequest{QUrl(server().url(QStringLiteral("/upload/b")))}, "x");
    service->waitForFinished();
    NotificationRecorder recorder;
    // The same kind of 200 reply fails once the first flag is true, because the JSON of this
    // server is not the answer expected of a service host. The status and the body go into the
    // message.
    EXPECT_FALSE(service->processDataUploadResult(true, true, QStringLiteral("d.ztdat"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Status code:200\tServer response: {"))) << message.toStdString();
    const ZTNetworkPendingPointer other = network->post(QNetworkRequest{QUrl(server().url(QStringLiteral("/status/203")))}, "x");
    other->waitForFinished();
    // Cleared because the previous check filled it; only then does an empty message prove that
    // nothing was written.
    message.clear();
    // Status 203 is not accepted for an upload. With the second flag false the failure shows only
    // in the return value.
    EXPECT_FALSE(other->processDataUploadResult(false, false, QStringLiteral("d.ztdat"), message));
    EXPECT_TRUE(message.isEmpty()) << "nothing is written without report";
}

// Hostless or local upload targets are refused before anything is made: Qt would write a file.
TEST_F(Network, UploadsGoOnlyToWebHosts)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("written.txt"));
    // Three ways to have no web host: a file URL, an http URL with an empty host, and a bare path
    // with no scheme.
    for (const QUrl &url : {QUrl::fromLocalFile(target), QUrl(QStringLiteral("http:///x")), QUrl(target)}) {
        EXPECT_FALSE(network->put(QNetworkRequest(url), QByteArray("data"))) << url.toString().toStdString();
        EXPECT_FALSE(network->post(QNetworkRequest(url), QByteArray("data"))) << url.toString().toStdString();
        QString error;
        EXPECT_FALSE(network->postFileAsync(QNetworkRequest(url), QStringLiteral("/etc/hostname"), nullptr,
                                            [&error](QNetworkReply *, const QString &text) { error = text; }));
        EXPECT_EQ(error, QStringLiteral("Invalid upload URL '%1'").arg(url.toString()));
    }
    // Gives any write that was put off to the event loop the chance to happen before the file is
    // looked for.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(target));
}

TEST(UploadFileChunk, WindowsOfAFile)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), QStringLiteral("ten.bin"), "0123456789");
    struct Case {
        qint64 start;
        qint64 max;
        qint64 size;
        const char *bytes;
    } cases[] = {{0, 4, 4, "0123"}, {4, 4, 4, "4567"}, {8, 4, 2, "89"}, {6, 4, 4, "6789"}};
    for (const Case &c : cases) {
        ZTUploadFileChunk chunk(path, c.start, c.max);
        ASSERT_TRUE(chunk.open(QIODevice::ReadOnly));
        // Positions count from the start of the window, not of the file: a chunk that starts at 4
        // also opens at 0.
        EXPECT_EQ(chunk.pos(), 0);
        EXPECT_EQ(chunk.size(), c.size) << c.start;
        EXPECT_EQ(chunk.read(c.size), QByteArray(c.bytes)) << c.start;
        // The end is that of the window. In the first row the file still has bytes 4 to 9, but the
        // chunk must report that it is finished, or an upload would run on past its part.
        EXPECT_TRUE(chunk.atEnd()) << c.start;
    }
}

TEST_F(Network, AChunkUploadSendsItsWindow)
{
    QTemporaryDir dir;
    QByteArray content;
    // Counting numbers give each window different bytes, so a wrong offset shows up in the MD5
    // even when the length is right. The content is 20 + 270 + 3600 = 3890 bytes long.
    for (int i = 0; i < 1000; ++i)
        content += QByteArray::number(i) + ',';
    const QString path = writeFile(dir.path(), QStringLiteral("data.bin"), content);
    const qint64 max = 1000;
    // The start of the file, its middle, and a tail shorter than the maximum: from 3790 only 100
    // of the 1000 allowed bytes are left.
    for (qint64 start : {qint64(0), qint64(2000), qint64(content.size() - 100)}) {
        QByteArray answer;
        const ZTNetworkPendingPointer state = network->postFileChunkAsync(
            QNetworkRequest{QUrl(server().tlsUrl(QStringLiteral("/upload/part")))}, path, start, max,
            [&answer](QNetworkReply *reply) { answer = reply->readAll(); }, [](QNetworkReply *, const QString &) {});
        ASSERT_TRUE(state);
        state->waitForFinished();
        // mid() stops at the end of the content just as the chunk does, so the short tail needs no
        // case of its own.
        const QByteArray window = content.mid(int(start), int(max));
        const QJsonObject reply = QJsonDocument::fromJson(answer).object();
        EXPECT_EQ(reply.value("length").toInt(), window.size()) << start;
        EXPECT_EQ(reply.value("md5").toString(),
                  QString::fromLatin1(QCryptographicHash::hash(window, QCryptographicHash::Md5).toHex()))
            << start;
    }
}

// Redirects: followed when no less safe; a request with the key keeps it only for https service
// hosts and is sent on fresh, without it, elsewhere; https to http never.
TEST_F(Network, RedirectsAndTheKey)
{
    struct Case {
        bool fromTls;
        bool toTls;
        const char *toHost;
        bool success;
        bool keyAtTarget;
    } cases[] = {
        {false, true, "127.0.0.1", true, false},   // http -> https: followed
        {true, false, "127.0.0.1", false, false},  // https -> http: never
        {true, true, "127.0.0.1", true, true},     // a service host over https keeps the key
        {true, true, "127.0.0.2", true, false},    // another host: followed without the key
    };
    for (const Case &c : cases) {
        const QString toHost = QLatin1String(c.toHost);
        const QString target = c.toTls ? server().tlsUrl(QStringLiteral("/echo"), toHost)
                                       : server().url(QStringLiteral("/echo"), toHost);
        // The target is a whole URL inside a query value, so it is percent-encoded to keep its own
        // special characters from being read as part of the outer URL.
        const QString path = QStringLiteral("/redirect/302?to=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(target)));
        const QString from = c.fromTls ? server().tlsUrl(path) : server().url(path);
        const int before = server().requestLog().size();
        const ZTNetworkPendingPointer state = get(from);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->succeeded(), c.success) << target.toStdString();
        QList<QJsonObject> atTarget;
        // The log also holds the first request, to /redirect/302; only those that reached the
        // target count here.
        for (const QJsonObject &entry : server().requestLog().mid(before)) {
            if (entry.value("path").toString() == QLatin1String("/echo"))
                atTarget << entry;
        }
        // A get that a busy machine's connection lost on its way back is sent once more.
        ASSERT_EQ(atTarget.size(), c.success ? 1 + state->retryCount() : 0) << target.toStdString();
        for (const QJsonObject &entry : atTarget) {
            EXPECT_EQ(entry.value("apiKey").toBool(), c.keyAtTarget) << target.toStdString();
            EXPECT_EQ(entry.value("server").toString(), toHost);
        }
    }
}

TEST_F(Network, CredentialsAnswerTheOriginalHostOnly)
{
    // The path itself names the user and password that the server accepts, here user and secret.
    const QString path = QStringLiteral("/auth/user/secret/sub/a.txt");
    struct Case {
        const char *user;
        const char *password;
        bool success;
    } cases[] = {
        {"", "", false},
        {"user", "wrong", false},
        {"user", "secret", true},
    };
    for (const Case &c : cases) {
        network->clearConnectionCache();  // Qt keeps answered credentials with its connections
        const ZTNetworkPendingPointer state = get(server().url(path), QLatin1String(c.user), QLatin1String(c.password));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->succeeded(), c.success) << c.user << "/" << c.password;
    }
    // A redirect to another host that asks gets nothing.
    network->clearConnectionCache();
    const QString elsewhere = server().url(path, QStringLiteral("127.0.0.2"));
    const ZTNetworkPendingPointer redirected =
        get(server().url(QStringLiteral("/redirect/302?to=%1").arg(elsewhere)), QStringLiteral("user"),
            QStringLiteral("secret"));
    ASSERT_TRUE(redirected);
    EXPECT_FALSE(redirected->succeeded());
    bool sentCredentials = false;
    // The log also has this path from the rows above, with credentials, but those went to the
    // first host. Filtering by the receiving address leaves just the redirected requests.
    for (const QJsonObject &entry : server().requestsFor(path)) {
        if (entry.value("server").toString() == QLatin1String("127.0.0.2"))
            sentCredentials = sentCredentials || entry.value("authorization").toBool();
    }
    EXPECT_FALSE(sentCredentials);
}

// An automated run never asks about a certificate: the request fails and the log says why.
TEST_F(Network, AnUnknownCaFailsWithoutAQuestionWhenAutomated)
{
    ASSERT_TRUE(messageBoxesSuppressed());
    bool boxSeen = false;
    QTimer watch;
    // A modal box runs an event loop of its own, in which this timer still fires, so a box that
    // opened during the blocking get() below would be noticed.
    QObject::connect(&watch, &QTimer::timeout, [&boxSeen] { boxSeen = boxSeen || QApplication::activeModalWidget(); });
    watch.start(10);
    setApplicationInfo(0, QStringLiteral("6.6.1"));  // a mode that logs
    // The logger is made anew after the mode is set, so that the log file asked for below belongs
    // to a logger started in that mode.
    Logger::destroyInstance();
    Logger::createInstance();
    QString logPath;
    ASSERT_TRUE(Logger::instance()->logFilePath(logPath));
    const ZTNetworkPendingPointer state =
        get(s_unknown->tlsUrl(QStringLiteral("/files/sub/a.txt"), QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->succeeded());
    EXPECT_EQ(state->reply()->error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(boxSeen);
    // The logger goes before its file is read, and a new one is made at the end for the tests that
    // follow.
    Logger::destroyInstance();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("refused (automated run)"));
    Logger::createInstance();
}

// Interactively the question is asked for every reply: Yes lets the request go on, and the next
// request asks again.
TEST_F(Network, InteractiveTlsQuestionIsAskedPerReply)
{
    if (messageBoxesSuppressed())
        GTEST_SKIP() << "runs in an entry of its own with ZT_NONINTERACTIVE unset";
    int asked = 0;
    QTimer answer;
    // The question blocks get() while it is open, so the answer has to come from a timer running
    // inside the box's own event loop. Ticks without a box do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++asked;
        // No must be the default, so that pressing Enter without reading refuses the certificate.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    answer.start(20);
    for (int round = 1; round <= 2; ++round) {
        // Without this the second round could reuse the accepted connection, and no new handshake
        // would mean no new question.
        network->clearConnectionCache();
        const ZTNetworkPendingPointer state =
            get(s_unknown->tlsUrl(QStringLiteral("/files/sub/a.txt"), QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->succeeded()) << round;
        // One question per round: the total is 1 after the first and 2 after the second, so an
        // earlier Yes is not remembered.
        EXPECT_EQ(asked, round);
    }
    // A request with the key (127.0.0.1 is the service host) is never let through.
    network->clearConnectionCache();
    const ZTNetworkPendingPointer keyed = get(s_unknown->tlsUrl(QStringLiteral("/files/sub/a.txt")));
    EXPECT_FALSE(keyed->succeeded());
    // Still 2: the request with the key failed without the question even being shown.
    EXPECT_EQ(asked, 2);
}

TEST_F(Network, ReachabilityIsAPropertyWithOneSignalPerChange)
{
    QSignalSpy changed(network, &ZTNetwork::networkReachableChanged);
    const bool start = network->networkReachable();
    network->setNetworkReachable(!start);
    // Setting the same value again must not add a second signal; the count below stays at 1.
    network->setNetworkReachable(!start);
    // The property has the new value at once, while the signal still has to come from the event
    // loop.
    EXPECT_EQ(network->property("networkReachable").toBool(), !start);
    EXPECT_TRUE(changed.wait(2000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toBool(), !start);
    // Puts the starting value back, which is a second real change and so must give a signal of its
    // own.
    network->setNetworkReachable(start);
    EXPECT_TRUE(changed.wait(2000));
}
