// The run information, upload replies and pending-result state records.
#include "data/Encryption.h"
#include "app/Environment.h"
#include "data/RunInfo.h"
#include "platform/Settings.h"
#include "data/ZTDataFile.h"
#include "platform/ProtectedText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

using namespace zentrel;

namespace {

// The macro has to expand to a string literal, since it is joined to "/records/" at compile time.
// The trailing slash lets tests append a bare file name.
const QString kFixtures = QStringLiteral(ZT_FIXTURES_DIR "/records/");

// Malformed text gives a null document and so an empty object: a typo in a test's JSON shows up as
// absent fields, not as a parse error.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Values are matched to the fields by position, so a change in the order of RunInfo's fields must
// be repeated here. They are distinct enough for the round trips to notice a swap of the ones they
// compare.
RunInfo validRunInfo()
{
    return RunInfo{5, QStringLiteral("exp1"), QStringLiteral("Study"), QStringLiteral("https://s.test/a.ztx"),
                   QStringLiteral("6.6.1"), QStringLiteral("g1"), QStringLiteral("s1"), QStringLiteral("sess"),
                   QStringLiteral("human"), QStringLiteral("the run's pass phrase"), QStringLiteral("https://f.test"),
                   QStringLiteral("home.test"), QStringLiteral("false"), QString(), true};
}

QDir pendingFiles()
{
    QDir dir;
    // EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used in a function
    // that returns one. A failure is therefore reported, and the caller still gets a directory.
    EXPECT_TRUE(pendingFilesDirectory(dir));
    return dir;
}

// Puts a body of exactly `size` bytes where the record will look for it, replacing an earlier one.
// A failed ASSERT leaves only this helper; the calling test goes on.
void writeBody(const QString &name, qint64 size)
{
    QFile body(pendingFiles().filePath(name));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(QByteArray(int(size), 'b'));
}

// The request URL differs from the base URL by its query, so a mix-up of the two is visible. The
// run information is null, the record is visible, and the fixed time lets a test compare the
// stored date as text.
ZTDataFile recordFor(const QString &tempName, const QString &url)
{
    return ZTDataFile(QStringLiteral("study_raw"), tempName, QStringLiteral("study"), QStringLiteral("raw"),
                      QStringLiteral("ztdat"), QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2)), QUrl(url),
                      QNetworkRequest(QUrl(url + QStringLiteral("?folder=raw"))), RunInfoPointer(), true);
}

// The setting outlives a single test, so the destructor clears it even when an ASSERT leaves the
// test early. It resets to empty and does not restore an earlier value.
struct ServiceDomain {
    ServiceDomain() { setSettingValue(SettingKey::ServiceDomains, QStringLiteral("zentrel.test")); }
    ~ServiceDomain() { setSettingValue(SettingKey::ServiceDomains, QString()); }
};

} // namespace

// Each row is parsed into a fresh RunInfo. Fields are checked even where the result is false: a
// refused account number reads as -1, while the last row, which lacks only "version", still yields
// account 1.
TEST(RunInfoRecord, ReadingRules)
{
    struct Case {
        const char *json;
        bool valid;
        int accountId;
        const char *experimentId;
    };
    // These required fields replace %1 in the rows, so such a row can fail only through its own
    // account number. The last row has no %1 and spells its fields out.
    const char base[] = R"("scriptUrl": "u", "groupId": "g", "subjectId": "s", "monkeyMode": "m", "version": "v")";
    const Case cases[] = {
        {R"({"accountId": 0, %1})", true, 0, ""},                // 0 passes a launch link's check
        {R"({"accountId": 7, %1})", true, 7, ""},
        {R"({"accountId": 7.5, %1})", false, -1, ""},            // not integral
        {R"({"accountId": 4294967296, %1})", false, -1, ""},     // outside 32 bits
        {R"({"accountId": "7", %1})", false, -1, ""},
        {R"({"accountId": 1, "scriptPath": "p", %1})", true, 1, "p"},
        {R"({"accountId": 1, "scriptPath": "p", "experimentId": "e", %1})", true, 1, "e"},
        {R"({"accountId": 1, "scriptUrl": "u", "groupId": "g", "subjectId": "s", "monkeyMode": "m"})", false, 1, ""},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.json).arg(QLatin1String(base));
        RunInfo info;
        EXPECT_EQ(info.fromJson(QJsonDocument::fromJson(text.toUtf8()).object()), c.valid) << c.json;
        EXPECT_EQ(info.accountId, c.accountId) << c.json;
        // "scriptPath" stands in for the experiment id only when "experimentId" is absent; with
        // both present, "e" wins over "p".
        EXPECT_EQ(info.experimentId, QLatin1String(c.experimentId)) << c.json;
    }

    // Optional fields may be missing; a string "true" is no boolean.
    RunInfo info;
    EXPECT_TRUE(info.fromJson(parse(R"({"accountId": 2, "scriptUrl": "u", "groupId": "g", "subjectId": "s",
                                         "monkeyMode": "m", "version": "v", "offline": "true"})")));
    EXPECT_FALSE(info.offline);
    EXPECT_TRUE(info.homeServer.isEmpty());
}

// The pass phrase is stored only protected; the protected form and plain text both read back.
TEST(RunInfoRecord, RoundTripWithProtectedPassPhrase)
{
    const RunInfo info = validRunInfo();
    QJsonObject json;
    ASSERT_TRUE(info.toJson(json));
    EXPECT_EQ(json.size(), 15);
    // The older key is understood on reading but not written back.
    EXPECT_FALSE(json.contains(QLatin1String("scriptPath")));
    const QString stored = json.value(QLatin1String("encryptionKey")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("ztprot:1:")));
    // Searches the whole document, so the phrase may not turn up under another key either. JSON
    // leaves the apostrophe unescaped, so a plain copy would match.
    EXPECT_FALSE(QJsonDocument(json).toJson().contains("the run's pass phrase"));

    struct stat st;
    // The key file exists by now because toJson() had to protect the pass phrase.
    ASSERT_EQ(::stat(QFile::encodeName(ProtectedText::keyFilePath()).constData(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 compares as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    RunInfo back;
    ASSERT_TRUE(back.fromJson(json));
    EXPECT_EQ(back.encryptionKey, info.encryptionKey);
    EXPECT_EQ(back.accountId, 5);
    EXPECT_EQ(back.experimentName, QStringLiteral("Study"));
    EXPECT_EQ(back.sessionId, QStringLiteral("sess"));
    EXPECT_EQ(back.windowMode, QStringLiteral("false"));
    EXPECT_TRUE(back.offline);

    // A protected value under another user's key does not open: the key stays empty.
    QFile::remove(ProtectedText::keyFilePath());
    ASSERT_FALSE(ProtectedText::protect(QStringLiteral("x")).isEmpty());  // a new key
    RunInfo other;
    other.fromJson(json);
    EXPECT_TRUE(other.encryptionKey.isEmpty());

    RunInfo plain;
    // The object lacks required fields, so the return value is left unchecked; the key that is
    // present is taken all the same. Without the "ztprot:1:" prefix it is used as it stands.
    plain.fromJson(parse(R"({"encryptionKey": "plain text key"})"));
    EXPECT_EQ(plain.encryptionKey, QStringLiteral("plain text key"));
}

TEST(RunInfoRecord, RefusesAKeyFileOthersCanRead)
{
    // Makes sure a key file exists before its mode is changed below, whichever tests ran before.
    ASSERT_FALSE(ProtectedText::protect(QStringLiteral("x")).isEmpty());
    // Has to be made while the mode is still right, as protect() gives an empty string afterwards.
    const QString protectedText = ProtectedText::protect(QStringLiteral("secret"));
    ::chmod(QFile::encodeName(ProtectedText::keyFilePath()).constData(), 0644);
    QString plain;
    // With mode 0644, group and others can read the key, and it is refused in both directions:
    // unprotect() returns false and protect() returns nothing.
    EXPECT_FALSE(ProtectedText::unprotect(protectedText, plain));
    EXPECT_TRUE(ProtectedText::protect(QStringLiteral("y")).isEmpty());
    ::chmod(QFile::encodeName(ProtectedText::keyFilePath()).constData(), 0600);
    // The same text opens once the mode is back, so the refusal neither replaced nor deleted the
    // key.
    ASSERT_TRUE(ProtectedText::unprotect(protectedText, plain));
    EXPECT_EQ(plain, QStringLiteral("secret"));
}

// The return value tells whether the reply has the expected shape, a boolean "Success" and a
// string "Result"; `success` carries the server's own verdict. A well-formed refusal thus gives
// true and false. Text that cannot be decrypted still parses and leaves an empty message.
TEST(UploadReplyRecord, Replies)
{
    const QString phrase = QStringLiteral("service phrase");
    const QString message = QString::fromLatin1(encryptAesToBase64("Stored, thank you", phrase));
    struct Case {
        QByteArray reply;
        bool result;
        bool success;
        const char *text;
    };
    const Case cases[] = {
        {R"({"Success": true})", false, false, ""},
        {QStringLiteral(R"({"Success": true, "Result": "%1"})").arg(message).toUtf8(), true, true, "Stored, thank you"},
        {QStringLiteral(R"({"Success": false, "Result": "%1"})").arg(message).toUtf8(), true, false,
         "Stored, thank you"},
        {R"({"Success": true, "Result": "not a cipher"})", true, true, ""},
        {R"({"Success": "true", "Result": "x"})", false, false, ""},
        {R"({"Success": true, "Result": 5})", false, false, ""},
        {R"([true, "x"])", false, false, ""},
        {"<html>Bad gateway</html>", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case &c : cases) {
        UploadReply reply;
        EXPECT_EQ(reply.parse(c.reply, phrase), c.result) << c.reply.constData();
        EXPECT_EQ(reply.success, c.success) << c.reply.constData();
        EXPECT_EQ(reply.result, QString::fromLatin1(c.text)) << c.reply.constData();
        // The raw text is kept for rejected replies too, such as a gateway's HTML page.
        EXPECT_EQ(reply.rawReply, QString::fromUtf8(c.reply)) << c.reply.constData();
    }
    UploadReply cut;
    // The explicit length carries the bytes past the NUL: 14 of JSON, the NUL and 4 of "tail" make
    // 19. The raw reply is expected to end before the NUL.
    cut.parse(QByteArray("{\"Success\": 1}\0tail", 19), phrase);
    EXPECT_EQ(cut.rawReply, QStringLiteral("{\"Success\": 1}"));
}

TEST(StateRecord, NewRecordSavesOnePartAndLoadsBack)
{
    ZTDataFile record = recordFor(QStringLiteral("raw_study.ztdat"), QStringLiteral("https://other.test/up"));
    ASSERT_TRUE(record.save());
    QString path;
    ASSERT_TRUE(record.stateFilePath(path));
    // The dot of the body's name becomes an underscore: raw_study.ztdat gives
    // raw_study_ztdat.json.
    EXPECT_TRUE(path.endsWith(QLatin1String("/pending/raw_study_ztdat.json")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // The key is left out as long as no part size is set; the record then counts as one part,
    // stored with state 0 for unsent.
    EXPECT_FALSE(json.contains(QLatin1String("max_chunk_size")));
    EXPECT_EQ(json.value(QLatin1String("chunk_count")).toInt(), 1);
    EXPECT_EQ(json.value(QLatin1String("chunks")).toArray(), QJsonArray{0});
    EXPECT_EQ(json.value(QLatin1String("created")).toString(), QStringLiteral("2024-03-01T09:15:02"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    // The folder is closed to other users as well, not just the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ZTDataFile loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.chunkStates(), QList<ChunkState>{ChunkUnsent});
    EXPECT_EQ(loaded.fileName(), QStringLiteral("study_raw"));
    EXPECT_EQ(loaded.folder(), QStringLiteral("raw"));
    EXPECT_EQ(loaded.created(), record.created());
    EXPECT_EQ(loaded.createPartRequest(0).url(), record.request().url());
    // A record with a single part is sent with its plain request, without part headers.
    EXPECT_TRUE(loaded.createPartRequest(0).rawHeaderList().isEmpty());
    // An index past the last part gives an empty request, recognisable by its empty URL.
    EXPECT_TRUE(loaded.createPartRequest(1).url().isEmpty());
}

TEST(StateRecord, FullRoundTrip)
{
    // The escaped plus signs must survive saving: %2B turned into a bare "+" could be read as a
    // space in a query.
    QNetworkRequest request(QUrl(QStringLiteral("https://data.zentrel.test/zentrel6/uploaddata?datafilename=a%2Bb.ztdat&key=x%2By")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zentrel"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, 1234);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ZentrelPlayer/6"));
    request.setRawHeader("X-ZT-MD5", "0123abcd");
    request.setRawHeader("X-ZT-Content-Type", "text/zentrel");
    ZTDataFile record(QStringLiteral("s_raw_1"), QStringLiteral("survey/s1_raw.ztdat"), QStringLiteral("s"),
                      QStringLiteral("survey/s1"), QStringLiteral("ztdat"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)),
                      QUrl(QStringLiteral("https://data.zentrel.test/zentrel6/uploaddata")), request,
                      RunInfoPointer::create(validRunInfo()), false);
    record.setCompressed(true);
    ASSERT_TRUE(record.save());
    QString path;
    ASSERT_TRUE(record.stateFilePath(path));
    // Compression does not alter the state file's name; only the pending body's name gains ".gz",
    // as checked below.
    EXPECT_TRUE(path.endsWith(QLatin1String("/s1_raw_ztdat.json")));

    ZTDataFile loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.request().url(), request.url());
    EXPECT_EQ(loaded.request().header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/zentrel"));
    EXPECT_EQ(loaded.request().header(QNetworkRequest::ContentLengthHeader).toLongLong(), 1234);
    EXPECT_EQ(loaded.request().header(QNetworkRequest::UserAgentHeader).toString(), QStringLiteral("ZentrelPlayer/6"));
    EXPECT_EQ(loaded.request().rawHeader("X-ZT-MD5"), QByteArray("0123abcd"));
    EXPECT_TRUE(loaded.isCompressed());
    EXPECT_FALSE(loaded.isVisible());
    EXPECT_EQ(loaded.pendingFileName(), QStringLiteral("survey/s1_raw.ztdat.gz"));
    ASSERT_TRUE(loaded.runInfo());
    // The phrase passes through the protected form inside the state file, so this also needs the
    // key file to be unchanged between save and load.
    EXPECT_EQ(loaded.runInfo()->encryptionKey, QStringLiteral("the run's pass phrase"));
    EXPECT_EQ(loaded.baseUrl(), record.baseUrl());
}

TEST(StateRecord, ReadingRulesFromFixtures)
{
    ZTDataFile mixed;
    ASSERT_TRUE(mixed.load(kFixtures + QStringLiteral("chunks-mixed.json")));
    // Only a finished part keeps its state; whatever else was stored comes back as unsent, so it
    // is sent again.
    EXPECT_EQ(mixed.chunkStates(), (QList<ChunkState>{ChunkDone, ChunkUnsent, ChunkUnsent, ChunkUnsent}));
    EXPECT_EQ(mixed.maxChunkSize(), 4194304);
    EXPECT_EQ(mixed.nextUnsentChunk(), 1);
    // Parts are counted from 0, so part 2 starts at 2 * 4194304 = 8388608 bytes.
    EXPECT_EQ(mixed.partOffset(2), 2 * 4194304LL);

    ZTDataFile wrongLength;
    ASSERT_TRUE(wrongLength.load(kFixtures + QStringLiteral("chunks-wrong-length.json")));
    // A stored list that does not fit the part count is not used in part: all four parts start
    // again as unsent.
    EXPECT_EQ(wrongLength.chunkStates(), (QList<ChunkState>{ChunkUnsent, ChunkUnsent, ChunkUnsent, ChunkUnsent}));

    ZTDataFile noSize;
    ASSERT_TRUE(noSize.load(kFixtures + QStringLiteral("no-chunk-size.json")));
    // A part size of 0 means the body is not split, hence the single state.
    EXPECT_EQ(noSize.maxChunkSize(), 0);
    EXPECT_EQ(noSize.chunkStates().size(), 1);

    ZTDataFile noExtension;
    ASSERT_TRUE(noExtension.load(kFixtures + QStringLiteral("no-extension-no-base.json")));
    EXPECT_EQ(noExtension.extension(), QStringLiteral("ztdat"));
    EXPECT_EQ(noExtension.baseUrl(), QUrl(QStringLiteral("https://other.test/upload/here")));
    const QNetworkRequest request = noExtension.request();
    EXPECT_EQ(request.header(QNetworkRequest::ContentLengthHeader).toLongLong(), 12);
    EXPECT_FALSE(request.header(QNetworkRequest::UserAgentHeader).isValid());
    EXPECT_EQ(request.rawHeader("X-ZT-MD5"), QByteArray("00ff"));
    EXPECT_TRUE(request.hasRawHeader("X-ZT-Number"));  // a value that is no string counts as empty
    EXPECT_TRUE(request.rawHeader("X-ZT-Number").isEmpty());
    EXPECT_FALSE(request.hasRawHeader("X-ZT-Lone"));
    // The four are X-ZT-MD5, X-ZT-Number and the two known headers, which Qt lists among the raw
    // ones. X-ZT-Lone adds nothing.
    EXPECT_EQ(request.rawHeaderList().size(), 4);  // with Content-Type and Content-Length

    ZTDataFile invalid;
    EXPECT_FALSE(invalid.load(kFixtures + QStringLiteral("invalid-run-info.json")));
    EXPECT_EQ(invalid.lastError(), QStringLiteral("Invalid Run Info!"));
    EXPECT_EQ(invalid.fileName(), QStringLiteral("before"));  // keys before "run_info" were taken
    EXPECT_FALSE(invalid.isVisible());

    ZTDataFile older;
    ASSERT_TRUE(older.load(kFixtures + QStringLiteral("older-run-info.json")));
    EXPECT_EQ(older.runInfo()->experimentId, QStringLiteral("exp-from-script-path"));
    EXPECT_EQ(older.runInfo()->encryptionKey, QStringLiteral("plain old pass phrase"));
    EXPECT_FALSE(older.runInfo()->offline);
}

TEST(StateRecord, LoadFailures)
{
    const QDir dir(QDir::tempPath());
    // One record serves for all attempts, so the empty error at the end also shows that a
    // successful load clears the previous message.
    ZTDataFile record;
    EXPECT_FALSE(record.load(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_FALSE(record.lastError().isEmpty());
    for (const QByteArray &content : {QByteArray("{\"filename\": "), QByteArray("")}) {
        QFile file(dir.filePath(QStringLiteral("bad.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing flushes the content to disk before load() opens the same path.
        file.close();
        EXPECT_FALSE(record.load(file.fileName()));
        EXPECT_FALSE(record.lastError().isEmpty());
    }
    // A top-level array gives an empty object: nothing taken, the load succeeds.
    QFile array(dir.filePath(QStringLiteral("array.json")));
    ASSERT_TRUE(array.open(QIODevice::WriteOnly));
    array.write("[1, 2]");
    array.close();
    EXPECT_TRUE(record.load(array.fileName()));
    EXPECT_TRUE(record.lastError().isEmpty());
}

TEST(StateRecord, PartsOnlyForServiceHosts)
{
    ServiceDomain domain;
    const qint64 part = 1000;
    ZTDataFile other = recordFor(QStringLiteral("other.ztdat"), QStringLiteral("https://other.test/up"));
    // At 5000 bytes the body would need five parts, so the refusal below comes from the host and
    // not from the size.
    writeBody(QStringLiteral("other.ztdat"), 5000);
    EXPECT_FALSE(other.setMaxChunkSize(part));
    EXPECT_EQ(other.maxChunkSize(), 0);
    EXPECT_EQ(other.chunkStates().size(), 1);

    struct Case {
        qint64 body;
        int parts;
    };
    // The sizes sit on both sides of each boundary, as the count rounds up: 2000 bytes make 2
    // parts, 2001 make 3.
    for (const Case c : {Case{999, 1}, Case{1000, 1}, Case{1001, 2}, Case{2000, 2}, Case{2001, 3}}) {
        const QString name = QStringLiteral("body%1.ztdat").arg(c.body);
        // The body must be on disk before setMaxChunkSize(), since the record is given its size in
        // no other way.
        writeBody(name, c.body);
        ZTDataFile record = recordFor(name, QStringLiteral("https://data.zentrel.test/up"));
        ASSERT_TRUE(record.setMaxChunkSize(part)) << c.body;
        EXPECT_EQ(record.chunkStates().size(), c.parts) << c.body;
        // A second call is refused even with the same size, and also when the body fits in one
        // part.
        EXPECT_FALSE(record.setMaxChunkSize(part));
        if (c.parts == 1) {
            EXPECT_TRUE(record.createPartRequest(0).rawHeaderList().isEmpty());
            continue;
        }
        const QNetworkRequest first = record.createPartRequest(0);
        // The header counts from 1 while the index counts from 0. For 2001 bytes, index 2 carries
        // part number 3 and index 3 already gives an empty request.
        EXPECT_EQ(first.rawHeader("X-ZT-PartNumber"), QByteArray("1"));
        EXPECT_EQ(first.rawHeader("X-ZT-TotalParts"), QByteArray::number(c.parts));
        EXPECT_EQ(first.rawHeader("X-ZT-Total-Content-Length"), QByteArray::number(c.body));
        // recordFor() sets no content type, so this one is supplied when the part request is
        // built.
        EXPECT_EQ(first.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/zentrel"));
        EXPECT_EQ(record.createPartRequest(c.parts - 1).rawHeader("X-ZT-PartNumber"), QByteArray::number(c.parts));
        EXPECT_TRUE(record.createPartRequest(c.parts).url().isEmpty());
    }
}

TEST(StateRecord, ChunkBookkeeping)
{
    ServiceDomain domain;
    writeBody(QStringLiteral("parts.ztdat"), 3000);
    ZTDataFile record = recordFor(QStringLiteral("parts.ztdat"), QStringLiteral("https://data.zentrel.test/up"));
    ASSERT_TRUE(record.setMaxChunkSize(1000));
    record.setChunkState(0, ChunkDone);
    record.setChunkState(1, ChunkFailed);
    // With 3000 bytes there are only parts 0 to 2; index 7 is ignored and does not extend the
    // list.
    record.setChunkState(7, ChunkDone);
    // The states are now done, failed, unsent. The search for unsent parts skips the failed one
    // and finds 2, while the search for pending parts includes it and finds 1.
    EXPECT_EQ(record.nextUnsentChunk(), 2);
    EXPECT_EQ(record.nextPendingChunk(), 1);
    record.setChunkState(2, ChunkSending);
    // A part being sent is no longer unsent but not yet uploaded, so both questions are answered
    // with no.
    EXPECT_FALSE(record.hasUnsentChunks());
    EXPECT_FALSE(record.allChunksUploaded());
    ASSERT_TRUE(record.save());
    ZTDataFile loaded;
    QString path;
    record.stateFilePath(path);
    ASSERT_TRUE(loaded.load(path));
    // The failed part and the one in flight both load as unsent, so an interrupted upload takes
    // them up again.
    EXPECT_EQ(loaded.chunkStates(), (QList<ChunkState>{ChunkDone, ChunkUnsent, ChunkUnsent}));
    for (int i = 0; i < 3; ++i)
        loaded.setChunkState(i, ChunkDone);
    EXPECT_TRUE(loaded.allChunksUploaded());
}

TEST(StateRecord, RemoveWithCompressedBody)
{
    ZTDataFile record = recordFor(QStringLiteral("result.wav"), QStringLiteral("https://other.test/up"));
    record.setCompressed(true);
    ASSERT_TRUE(record.save());
    QString statePath;
    record.stateFilePath(statePath);
    EXPECT_TRUE(statePath.endsWith(QLatin1String("/result_wav.json")));
    writeBody(QStringLiteral("result.wav.gz"), 10);
    // A plain body that cannot be deleted (a folder in its place): the state file stays.
    ASSERT_TRUE(pendingFiles().mkpath(QStringLiteral("result.wav/inner")));
    // remove() returns true even though one body is left; the problem shows only in lastError().
    // The compressed body is gone, and the remaining state file allows another attempt.
    EXPECT_TRUE(record.remove());
    EXPECT_TRUE(record.lastError().contains(QLatin1String("'result.wav'")));
    EXPECT_FALSE(QFileInfo::exists(pendingFiles().filePath(QStringLiteral("result.wav.gz"))));
    EXPECT_TRUE(QFileInfo::exists(statePath));

    ASSERT_TRUE(QDir(pendingFiles().filePath(QStringLiteral("result.wav"))).removeRecursively());
    writeBody(QStringLiteral("result.wav"), 10);
    writeBody(QStringLiteral("result.wav.gz"), 10);
    // With the folder out of the way the second attempt deletes both bodies and then has no reason
    // to keep the state file. The earlier error is cleared too.
    EXPECT_TRUE(record.remove());
    EXPECT_TRUE(record.lastError().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(statePath));
    EXPECT_FALSE(QFileInfo::exists(pendingFiles().filePath(QStringLiteral("result.wav"))));
}
