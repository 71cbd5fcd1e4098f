// The results waiting in the pending folder: their order and rows, what a load reads back and
// rewrites, the upload cycle against the stand-in, one request at a time, and the JSON fuzz
// corpus of the player's records and state files.
#define LLVMFuzzerTestOneInput fuzzPlayerJsonInput
#include "fuzz/fuzz_player_json.cpp"
#undef LLVMFuzzerTestOneInput

#include "ZTPApplication.h"
#include "ZTPDataManager.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "platform/Settings.h"
#include "app/QtUtil.h"
#include "support/CorpusReplay.h"
#include "support/PendingRun.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace pending_data_test {

using namespace zentrel;
using DataFilePointer = ZTPDataManager::DataFilePointer;

// The absolute paths of one result's two files, kept so that a test can edit the record and check
// later whether each file still exists.
struct Made {
    QString stateFile;
    QString body;
};

// A result as the results queue leaves it: the body in "files", the state file beside it.
Made makeResult(const QString &name, const QString &extension, const QString &url, bool visible, int ageSeconds,
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    // The run information is made from the result's name, which is why the row of "a" shows the
    // participant "subject-a" in the first test.
    const RunInfoPointer run = pendingTestRun(name);
    QNetworkRequest request{QUrl(url)};
    for (const auto &header : headers) {
        if (header.first == "Content-Type")
            request.setHeader(QNetworkRequest::ContentTypeHeader, header.second);
        else
            request.setRawHeader(header.first, header.second);
    }
    const QString temp = name + QLatin1Char('.') + extension;
    ZTDataFile file(name, temp, QStringLiteral("s"), QStringLiteral("raw"), extension, QDateTime::currentDateTime(),
                    QUrl(), request, run, visible);
    QDir files;
    // EXPECT and not ASSERT in this function, because gtest's ASSERT macros return without a value
    // and do not compile in a function that returns one.
    EXPECT_TRUE(pendingFilesDirectory(files));
    Made made;
    made.body = files.absoluteFilePath(temp);
    QFile body(made.body);
    EXPECT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("subject\tlatency\r\n1\t400\r\n");
    // Closed by hand so that the bytes are on disk before the record is saved.
    body.close();
    EXPECT_TRUE(file.save());
    EXPECT_TRUE(file.stateFilePath(made.stateFile));
    QFile state(made.stateFile);
    // ReadWrite keeps the record just saved, where WriteOnly alone would empty it; the file has to
    // be open for its time to be set. The time is moved back by the age, so 300 makes a result
    // older than 200, and the load orders results by it.
    EXPECT_TRUE(state.open(QIODevice::ReadWrite));
    EXPECT_TRUE(state.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    return made;
}

// An unreadable file or one that is not a JSON object gives an empty object, so a value looked up
// in it is simply missing.
QJsonObject readState(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Replaces the whole record. This also sets the file's modification time to now, so the age given
// to makeResult is lost; a test that depends on the order must not edit its records this way.
void writeState(const QString &path, const QJsonObject &json)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

// Returns the log as it stands, with lines written before the current test too, so the tests look
// for a text in it and do not compare the whole. Empty when there is no logger or no readable
// file.
QString runtimeLog()
{
    QString path;
    if (!Logger::instance() || !Logger::instance()->logFilePath(path))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Events until the cycle is off (a hang guard, not a time limit of the test).
bool waitUntilStopped(ZTPDataManager &manager)
{
    // The uploads advance only while events are processed, so the loop keeps doing that in short
    // waits. After 120000 ms it gives up and returns false, which the callers turn into a fatal
    // failure instead of a hang.
    QElapsedTimer guard;
    guard.start();
    while (manager.isUploading() && guard.elapsed() < 120000)
        zentrel::processEventsWaiting(20);
    return !manager.isUploading();
}

} // namespace pending_data_test

using namespace pending_data_test;

// The ages are 300, 200 and 100 seconds. For upload the ztdat results come first, oldest first,
// then the png: a, c, b, although b is older than c. The rows go the other way, newest first
// whatever the kind, and leave out the hidden c: b, then a.
TEST(PendingData, OwnKindsFirstOldestFirstRowsNewestFirst)
{
    const Made a = makeResult(QStringLiteral("a"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"), true, 300);
    const Made b = makeResult(QStringLiteral("b"), QStringLiteral("png"), QStringLiteral("https://h.example/u"), true, 200);
    const Made c = makeResult(QStringLiteral("c"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"), false, 100);
    ZTPDataManager manager;
    ASSERT_TRUE(manager.loadPendingDataFiles());
    QStringList upload;
    for (const DataFilePointer &file : manager.allData())
        upload << file->fileName();
    EXPECT_EQ(upload, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    ASSERT_EQ(manager.rowCount(), 2) << "the hidden result has no row";
    EXPECT_EQ(manager.data(manager.index(0, 0)).toString(), QStringLiteral("b.png"));
    EXPECT_EQ(manager.data(manager.index(1, 0)).toString(), QStringLiteral("a.ztdat"));
    EXPECT_EQ(manager.data(manager.index(1, 2)).toString(), QStringLiteral("subject-a"));
    EXPECT_EQ(manager.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Participant Id"));
    // The cell already holds this value, and the write is still refused.
    EXPECT_FALSE(manager.setData(manager.index(1, 2), QStringLiteral("subject-a"), Qt::DisplayRole));
}

TEST(PendingData, LoadReadsTheTimeOnlyAndNormalisesOnce)
{
    // The service result's host, up.svc.example, lies under this domain and h.example does not;
    // that decides which of the two requests the load rewrites. Set before the load, which depends
    // on it.
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("svc.example"));
    const Made counted = makeResult(QStringLiteral("counted"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"), true, 50);
    QJsonObject json = readState(counted.stateFile);
    // Values that differ from what the load should leave: a message "x" and three attempts. The
    // checks below expect an empty message and a count of 0, so neither is taken from the file,
    // and the empty time reads back as invalid.
    json.insert(QStringLiteral("player"), QJsonObject{{"lastUploadAttempt", ""}, {"lastAttemptMessage", "x"}, {"attempts", QJsonArray{3}}});
    writeState(counted.stateFile, json);
    const Made service = makeResult(QStringLiteral("service"), QStringLiteral("ztdat"),
                                    QStringLiteral("https://up.svc.example/zentrel6/uploaddata?folder=raw"), true, 40,
                                    {{"Content-Encoding", "gzip"}, {"Content-Type", "text/zentrel"}});
    const QByteArray before = readState(service.stateFile).value(QLatin1String("request")).toObject().value(QLatin1String("raw_headers")).toVariant().toString().toUtf8();

    ZTPDataManager manager;
    ASSERT_TRUE(manager.loadPendingDataFiles());
    ASSERT_EQ(manager.allData().size(), 2);
    // Matched by name and not by position, since rewriting the record of "counted" has changed its
    // file time.
    for (const DataFilePointer &file : manager.allData()) {
        if (file->fileName() == QLatin1String("counted")) {
            EXPECT_FALSE(file->lastUploadAttempt.isValid());
            EXPECT_TRUE(file->lastAttemptMessage.isEmpty());
            EXPECT_EQ(file->attempts, QList<int>{0});
            EXPECT_FALSE(file->savedAtLoad) << "a request to another host is left as it is";
            continue;
        }
        // The request now carries fixed values in the two standard headers, and the values it was
        // made with move to the X-ZT- headers: gzip goes to X-ZT-Content-Encoding while
        // Content-Encoding becomes identity.
        EXPECT_TRUE(file->savedAtLoad);
        const QNetworkRequest request = file->request();
        EXPECT_EQ(request.rawHeader("Content-Encoding"), QByteArray("identity"));
        EXPECT_EQ(request.header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("application/zentrel"));
        EXPECT_EQ(request.rawHeader("X-ZT-Content-Encoding"), QByteArray("gzip"));
        EXPECT_EQ(request.rawHeader("X-ZT-Content-Type"), QByteArray("text/zentrel"));
    }
    // A second manager reads the files the first one rewrote. If the rewriting were applied again,
    // identity would replace gzip in the X-ZT- header and the original value would be lost.
    ZTPDataManager again;
    ASSERT_TRUE(again.loadPendingDataFiles());
    for (const DataFilePointer &file : again.allData())
        EXPECT_FALSE(file->savedAtLoad) << file->fileName().toStdString();
    Q_UNUSED(before);
}

TEST(PendingData, UploadedRecordIsDeletedAtLoadNotSent)
{
    const Made done = makeResult(QStringLiteral("done"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"), true, 10);
    QJsonObject json = readState(done.stateFile);
    // Replaces the state of the result's single chunk, so that the load takes the record for one
    // already uploaded. No upload is started here; the load alone has to remove the record and its
    // body.
    json.insert(QStringLiteral("chunks"), QJsonArray{3});
    writeState(done.stateFile, json);
    ZTPDataManager manager;
    ASSERT_TRUE(manager.loadPendingDataFiles());
    EXPECT_TRUE(manager.allData().isEmpty());
    EXPECT_FALSE(QFile::exists(done.stateFile));
    EXPECT_FALSE(QFile::exists(done.body));
}

// What Qt's warnings say while it lives.
struct WarningRecorder {
    // Installs the handler for the object's lifetime and puts the previous one back in the
    // destructor, also when an ASSERT leaves the test early. Messages are not passed on meanwhile:
    // warnings are collected and other kinds are dropped.
    WarningRecorder() { previous = qInstallMessageHandler(&record); }
    ~WarningRecorder() { qInstallMessageHandler(previous); }
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            warnings() << message;
    }
    // Static because a Qt message handler is a plain function with no object to store into. The
    // list therefore outlives each recorder and has to be cleared before a new recording.
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous = nullptr;
};

TEST(PendingData, ARecordThatCannotLoadIsNamedOnceWithItsReasonAndKept)
{
    // As a bench left it: a result record whose run information has no subject.
    const Made kept = makeResult(QStringLiteral("nosubject"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"),
                                 true, 20);
    // Takes the saved record apart, drops one key of the run information and writes it back, so
    // that the missing subject is the only thing wrong with it.
    QJsonObject json = readState(kept.stateFile);
    QJsonObject run = json.value(QLatin1String("run_info")).toObject();
    run.remove(QStringLiteral("subjectId"));
    json.insert(QStringLiteral("run_info"), run);
    writeState(kept.stateFile, json);
    const Made good = makeResult(QStringLiteral("good"), QStringLiteral("ztdat"), QStringLiteral("https://h.example/u"), true, 10);
    WarningRecorder::warnings().clear();
    QStringList named;
    {
        WarningRecorder recorder;
        ZTPDataManager manager;
        // At start and again after a run.
        ASSERT_TRUE(manager.loadPendingDataFiles());
        // The same manager loads twice, as the name of the bad record must be reported only the
        // first time. The list still holds "good" once, so a load does not add a result again.
        ASSERT_TRUE(manager.loadPendingDataFiles());
        QStringList loaded;
        for (const DataFilePointer &file : manager.allData())
            loaded << file->fileName();
        EXPECT_EQ(loaded, QStringList{QStringLiteral("good")});
        // Only warnings that name the bad record count; others raised during the loads do not
        // disturb the check.
        for (const QString &warning : WarningRecorder::warnings()) {
            if (warning.contains(QStringLiteral("nosubject")))
                named << warning;
        }
    }
    QDir pending;
    ASSERT_TRUE(pendingDirectory(pending));
    // The message names the state file without its folder, and the folder by its absolute path.
    // Each part is compared, so a change of the wording has to be made here too.
    const QString expected = QStringLiteral("Failed to load data file %1: Invalid Run Info! Missing: subjectId. Its files "
                                            "are kept in %2 and are not uploaded.")
                                 .arg(QFileInfo(kept.stateFile).fileName(), pending.absolutePath());
    // Equal to a list of one: this checks the text and that it came once in two loads.
    EXPECT_EQ(named, QStringList{expected});
    EXPECT_TRUE(runtimeLog().contains(QStringLiteral("Data Manager\t") + expected));
    EXPECT_TRUE(QFile::exists(kept.stateFile));
    EXPECT_TRUE(QFile::exists(kept.body));
    // The load keeps the bad record on purpose and nothing here uploads the good one, so the test
    // removes both pairs of files itself.
    for (const Made &made : {kept, good}) {
        QFile::remove(made.stateFile);
        QFile::remove(made.body);
    }
}

TEST(PendingData, CycleSendsOneAtATimeAndStopsAfterFiveTries)
{
    QTemporaryDir root;
    StandinServer server(root.path());
    ASSERT_TRUE(server.isRunning());
    // Three results for three outcomes: one accepted, one answered with status 500 each time, and
    // one whose scheme cannot be sent.
    const Made good = makeResult(QStringLiteral("good"), QStringLiteral("ztdat"), server.url(QStringLiteral("/upload/good")), true, 30);
    const Made bad = makeResult(QStringLiteral("bad"), QStringLiteral("ztdat"), server.url(QStringLiteral("/status/500")), true, 20);
    const Made odd = makeResult(QStringLiteral("odd"), QStringLiteral("ztdat"), QStringLiteral("ftp://127.0.0.1/x"), true, 10);
    ZTPDataManager manager;
    EXPECT_EQ(manager.uploadPauseMs(), 5000) << "the pause between requests";
    // With the usual pause, the four gaps between the five tries of "bad" would alone take 20
    // seconds.
    manager.setUploadPauseMs(0);
    ASSERT_TRUE(manager.loadPendingDataFiles());
    QList<bool> running;
    QObject::connect(&manager, &ZTPDataManager::runningChanged, [&running](bool on) { running << on; });
    manager.startUploads();
    ASSERT_TRUE(waitUntilStopped(manager));
    // One start and one end for the whole cycle; the retries in between do not switch the signal
    // off and on.
    EXPECT_EQ(running, (QList<bool>{true, false}));

    // Uploaded: the row and both files are gone.
    EXPECT_FALSE(QFile::exists(good.stateFile));
    EXPECT_FALSE(QFile::exists(good.body));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/upload/good")).size(), 1);
    // Refused every time: five requests, then no tier is left; its files stay.
    EXPECT_EQ(server.requestsFor(QStringLiteral("/status/500")).size(), 5);
    EXPECT_TRUE(QFile::exists(bad.stateFile));
    EXPECT_TRUE(QFile::exists(bad.body));
    ASSERT_EQ(manager.allData().size(), 2);
    for (const DataFilePointer &file : manager.allData()) {
        if (file->fileName() == QLatin1String("bad")) {
            // One number per chunk, and this result has one chunk: it has counted the five
            // requests the server saw.
            EXPECT_EQ(file->attempts, QList<int>{5});
            EXPECT_TRUE(file->lastUploadAttempt.isValid()) << "set when a request starts";
            EXPECT_FALSE(file->lastAttemptMessage.isEmpty());
            EXPECT_EQ(file->chunkStates(), QList<ChunkState>{ChunkFailed});
        } else {
            EXPECT_EQ(file->attempts, QList<int>{0}) << "an unsupported scheme is never sent";
        }
    }
    const QString log = runtimeLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Unsupported scheme='ftp'\tSkipping!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Stopping Uploads\tNo more elible files available.")));

    // Stopping during a request aborts it; its end schedules nothing.
    manager.startUploads();
    // Called before any events are processed, so the request has no chance to finish by itself.
    manager.stopUploads();
    ASSERT_TRUE(waitUntilStopped(manager));
    EXPECT_FALSE(manager.isRunning());
}

TEST(PendingData, AResultDeletedWhileItUploadsStaysDeleted)
{
    QTemporaryDir root;
    StandinServer server(root.path());
    ASSERT_TRUE(server.isRunning());
    // The server takes the request and says nothing: the upload is in flight when it is deleted.
    const QString path = QStringLiteral("/stall/60");
    const Made held = makeResult(QStringLiteral("held"), QStringLiteral("ztdat"), server.url(path), true, 10);
    ZTPDataManager manager;
    manager.setUploadPauseMs(0);
    ASSERT_TRUE(manager.loadPendingDataFiles());
    manager.startUploads();
    QElapsedTimer guard;
    guard.start();
    // startUploads returning does not mean that the request has arrived. Waiting until the server
    // has recorded it makes sure that the row is removed in the middle of an upload.
    while (server.requestsFor(path).isEmpty() && guard.elapsed() < 60000)
        zentrel::processEventsWaiting(20);
    ASSERT_EQ(server.requestsFor(path).size(), 1);
    ASSERT_TRUE(manager.isUploading());
    ASSERT_EQ(manager.rowCount(), 1);
    // Removing the row has to do two things: delete the files and end the request that still uses
    // the result.
    ASSERT_TRUE(manager.removeRows(0, 1));
    // Stopped once the aborted request's end has been handled.
    ASSERT_TRUE(waitUntilStopped(manager));
    EXPECT_FALSE(QFile::exists(held.stateFile));
    EXPECT_FALSE(QFile::exists(held.body));
    // A new manager sees only what is on disk. If the end of the aborted request had saved the
    // result's state again, the record would turn up here.
    ZTPDataManager next;
    ASSERT_TRUE(next.loadPendingDataFiles());
    EXPECT_TRUE(next.allData().isEmpty()) << "nothing comes back at the next start";
}

// Every record and state file of the corpus loads or is refused without a crash or a leak.
TEST(PendingData, TheJsonCorpusReplaysWithoutALeak)
{
    // The fuzz target is compiled into this test under the name given by the macro at the top,
    // which keeps its usual entry point name out of the test program, and is called here as an
    // ordinary function.
    replayCorpus(QStringLiteral(ZT_TEST_SOURCE_DIR "/fuzz/corpus/player_json"), 3, fuzzPlayerJsonInput);
#if defined(__SANITIZE_ADDRESS__)
    // Here rather than at the process's end, so that a leak names this case.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}
