// The data file writer on real files: names, the header held back, appending, files moved aside,
// encrypted files, and the web road through the pending folder.
#include "data/DataFile.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Util.h"
#include "data/ZTDataFile.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace data_file_test {

// Texts compared as std::string so that a failure prints them.
#define EXPECT_TEXT(a, b) EXPECT_EQ(QString(a).toStdString(), QString(b).toStdString())

namespace {
// Notifications carry their texts on one line.
QString flat(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')); }
} // namespace

namespace {

// The fixed start stamp of the test runs. It goes into the names of separate files and of files
// moved aside, so the expected paths can be spelled out in full.
const char kStart[] = "2024-03-01-09-15-02-123";
// Ends with "\r\n" like the rows: a file with any other ending counts as invalid on the next open
// and is moved aside. It is 27 bytes long, so header plus row(1) makes 39.
const char kHeader[] = "subject\ttrialnum\tresponse\r\n";

// A missing or unreadable file gives the same empty array as an empty one. Comparing with a
// non-empty text therefore also proves the file exists, while a lone check that something is
// absent from it would pass for a missing file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Creates the parent folders first, so a test can place a file before the writer has made its data
// folder. The bytes are on disk when the function returns, because the local QFile closes then. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Both %1 markers take the same number: row(1) is "7\t1\tword 1\r\n", 12 bytes. The literal "word"
// is what the encryption tests search for in the ciphertext.
QString row(int n) { return QStringLiteral("7\t%1\tword %1\r\n").arg(n); }

// Gives a test its own script folder and target list. The application info is set through a free
// function and outlives the fixture, so it is set to the desktop value 0 before a test and put
// back afterwards, as the web fixture changes it to 5.
class DataFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        ASSERT_TRUE(_dir.isValid());
        _targets.clear();
    }
    void TearDown() override { setApplicationInfo(0, QStringLiteral("6.6.1")); }

    // Describes a run of study.ztx in the temporary folder. The returned value points to the
    // fixture's _targets, so files opened through run() share one list and a repeated path is
    // noticed. The pointer stays valid as long as the fixture does.
    DataFileRun run(const QString &subject = QStringLiteral("7"), const QString &start = QLatin1String(kStart))
    {
        DataFileRun r;
        r.subject = subject;
        r.start = start;
        r.scriptPath = _dir.filePath(QStringLiteral("study.ztx"));
        r.scriptFolder = _dir.path();
        r.scriptFileName = QStringLiteral("study.ztx");
        r.targets = &_targets;
        return r;
    }
    // A new run: the run's target list starts empty.
    DataFileRun nextRun(const QString &start)
    {
        // Without the clearing, opening the path of an earlier run would be refused as two data
        // files of one run saving to the same place.
        _targets.clear();
        return run(QStringLiteral("7"), start);
    }

    QString dataPath(const QString &name) const { return _dir.filePath(QStringLiteral("data/") + name); }

    QTemporaryDir _dir;
    QStringList _targets;
};

// Keeps the order of recorder.all(), which the tests rely on when they take first() or last() of
// one type.
QList<NotificationRef> ofType(const NotificationRecorder &recorder, NotificationType type)
{
    QList<NotificationRef> list;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == type)
            list << n;
    }
    return list;
}

} // namespace

TEST_F(DataFileTest, NamesOnTheDesktop)
{
    // One row holds the arguments for open() and the DataFile constructor, then the path and base
    // name they must give. The base name carries no tag: "study_raw.ztdat" has the base "study".
    struct Case {
        const char *fileSetting;
        const char *tag;
        const char *folderName;
        const char *name;
        bool separate;
        bool encrypt;
        bool audit;
        bool legacy;
        const char *subject;
        const char *expectedPath;  // relative to the script's folder unless absolute
        const char *expectedBase;
    };
    // The file setting decides folder and base name. Empty gives folderName and the script's name;
    // "results/out.txt" gives folder "results" and base "out", its own extension dropped; "plain"
    // counts as a folder. A survey name replaces the script's name, and characters such as "/" and
    // ":" are dropped from the subject, so "a/b:c" becomes "abc". Encryption turns "ztdat" into
    // "ztdatc", or "dat" into "zen" for legacy scripts.
    const Case cases[] = {
        {"", "raw", "data", "", true, false, false, false, "7", "data/study_raw_7_2024-03-01-09-15-02-123.ztdat",
         "study_7_2024-03-01-09-15-02-123"},
        {"", "raw", "data", "", false, false, false, false, "7", "data/study_raw.ztdat", "study"},
        {"", "raw", "data", "", true, false, false, false, "a/b:c", "data/study_raw_abc_2024-03-01-09-15-02-123.ztdat",
         "study_abc_2024-03-01-09-15-02-123"},
        {"", "summary", "data", "", false, true, false, false, "7", "data/study_summary.ztdatc", "study"},
        {"", "raw", "data", "", false, true, false, true, "7", "data/study_raw.zen", "study"},
        {"", "raw", "data", "", false, false, false, true, "7", "data/study_raw.dat", "study"},
        {"", "audit", "audit", "", false, false, true, false, "7", "audit/study_audit.log", "study"},
        {"", "survey", "data", "s1", false, false, false, false, "7", "data/s1_survey.ztdat", "s1"},
        {"results/out.txt", "stream", "stream", "", false, false, false, false, "7", "results/out_stream.ztdat", "out"},
        {"plain", "raw", "data", "", false, false, false, false, "7", "plain/study_raw.ztdat", "study"},
        {"/abs/where/x.dat", "raw", "data", "", false, false, false, false, "7", "/abs/where/x_raw.ztdat", "x"},
    };
    // Only names are checked and nothing is written, so the case under /abs/where needs no such
    // folder. nextRun() empties the target list, which keeps one case from clashing with another.
    for (const Case &c : cases) {
        DataFileRun r = nextRun(QLatin1String(kStart));
        r.subject = QLatin1String(c.subject);
        r.legacyScript = c.legacy;
        DataFile file(nullptr, c.encrypt, QStringLiteral("p"), c.separate, c.audit);
        ASSERT_TRUE(file.open(r, QLatin1String(c.fileSetting), QLatin1String(c.tag), QLatin1String(c.folderName),
                              QLatin1String(c.name)))
            << c.expectedPath;
        const QString expected = QLatin1String(c.expectedPath).startsWith(QLatin1Char('/'))
                                   ? QLatin1String(c.expectedPath)
                                   : _dir.filePath(QLatin1String(c.expectedPath));
        EXPECT_TEXT(file.path(), expected);
        EXPECT_TEXT(file.baseName(), QLatin1String(c.expectedBase)) << c.expectedPath;
        // Kind 1 is what a local file reports here; the web tests below expect 3.
        EXPECT_EQ(file.pathKind(), 1);
    }
    // With the desktop application info a web address as file setting is refused by open() itself,
    // before any write.
    DataFile remote(nullptr, false, QString(), true, false);
    EXPECT_FALSE(remote.open(run(), QStringLiteral("https://lab.test/data"), QStringLiteral("raw"),
                             QStringLiteral("data"), QString()));
}

TEST_F(DataFileTest, DuplicatePathsInOneRun)
{
    NotificationRecorder recorder;
    DataFile first(nullptr, false, QString(), false, false);
    DataFile second(nullptr, false, QString(), false, false);
    ASSERT_TRUE(first.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    // Both files get the same _targets through run(), and with separate files off both resolve to
    // data/study_raw.ztdat. The clash shows at open(), although neither file has been written to.
    EXPECT_FALSE(second.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    const auto errors = ofType(recorder, NotificationType::ScriptError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TEXT(errors.first()->text(),
              QStringLiteral("Script attempts to save different data files to the same path '%1'.").arg(first.path()));
}

TEST_F(DataFileTest, FileWithoutRowsNeverExists)
{
    DataFile file(nullptr, false, QString(), true, false);
    ASSERT_TRUE(file.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    EXPECT_EQ(file.existingSize(), 0);
    // The header is accepted but held back until a row follows, so this write and the flush after
    // it both succeed without touching the disk. Even the data folder is not created.
    EXPECT_TRUE(file.write(QLatin1String(kHeader), false));
    EXPECT_TRUE(file.flush());
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));
}

// With separate files off every run appends to one file; the second run writes no header.
TEST_F(DataFileTest, DirectFileAppendsWithoutASecondHeader)
{
    QString path;
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        NotificationRecorder recorder;
        DataFile file(nullptr, false, QString(), false, false);
        // The start stamp differs between the two runs but does not enter the name, as separate
        // files are off; both runs therefore reach the same path.
        ASSERT_TRUE(file.open(nextRun(QStringLiteral("2024-03-0%1-00-00-00-000").arg(runIndex + 1)), QString(),
                              QStringLiteral("raw"), QStringLiteral("data"), QString()));
        path = file.path();
        // The caller decides about the header from existingSize(). It is 0 in the first run; the
        // second finds 27 + 12 + 12 = 51 bytes and skips the header.
        if (file.existingSize() == 0) {
            ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
        }
        // The numbers tell the runs apart: run 0 writes rows 1 and 2, run 1 writes rows 11 and 12,
        // which gives the order expected at the end.
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(file.write(row(runIndex * 10 + n), true));
        // Lines reach the file as they are written.
        EXPECT_TRUE(readFile(path).endsWith(row(runIndex * 10 + 2).toUtf8()));
        ASSERT_TRUE(file.flush());
        const auto data = ofType(recorder, NotificationType::Data);
        ASSERT_EQ(data.size(), 1);
        EXPECT_TEXT(data.first()->text(), path);
        EXPECT_TEXT(ofType(recorder, NotificationType::Text).first()->text(), flat(QStringLiteral("Data file: %1\n").arg(path)));
    }
    EXPECT_EQ(readFile(path), QByteArray(kHeader) + (row(1) + row(2) + row(11) + row(12)).toUtf8());
}

// A file whose end is not "\r\n" (or that holds 1 or 2 bytes) is moved aside; a new one starts.
TEST_F(DataFileTest, InvalidFilesAreMovedAside)
{
    // "\r\n" has the right ending but is too short to hold a line; the third text stands for a
    // file whose last row was cut off.
    for (const QByteArray &content : {QByteArray("x"), QByteArray("\r\n"), QByteArray("a\tb\r\nc\td")}) {
        QTemporaryDir dir;
        NotificationRecorder recorder;
        // The start stamp is the same for all three contents, so the altered name would be too. A
        // folder of its own for each content keeps the file moved aside earlier from blocking the
        // next move.
        DataFileRun r = nextRun(QLatin1String(kStart));
        r.scriptFolder = dir.path();
        r.scriptPath = dir.filePath(QStringLiteral("study.ztx"));
        const QString path = dir.filePath(QStringLiteral("data/study_raw.ztdat"));
        writeFile(path, content);
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(r, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
        EXPECT_EQ(file.existingSize(), 0) << content.constData();
        ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
        ASSERT_TRUE(file.write(row(1), true));
        ASSERT_TRUE(file.flush());
        const QString moved = dir.filePath(QStringLiteral("data/study_raw_%1.altered.ztdat").arg(QLatin1String(kStart)));
        EXPECT_EQ(readFile(moved), content);
        EXPECT_EQ(readFile(path), QByteArray(kHeader) + row(1).toUtf8());
        const auto warnings = ofType(recorder, NotificationType::ScriptWarning);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TEXT(warnings.first()->text(), QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(path, moved));
        EXPECT_TEXT(warnings.first()->attributeName(), QStringLiteral("file"));
        // The first data notification names the file moved aside, not the new one, so the old rows
        // are still announced as data of this run.
        EXPECT_TEXT(ofType(recorder, NotificationType::Data).first()->text(), moved);
    }
}

// When the altered name is taken, nothing replaces it and nothing is appended: error 58.
TEST_F(DataFileTest, BlockedMoveFailsWithoutTouchingEitherFile)
{
    NotificationRecorder recorder;
    const QString path = dataPath(QStringLiteral("study_raw.ztdat"));
    const QString moved = dataPath(QStringLiteral("study_raw_%1.altered.ztdat").arg(QLatin1String(kStart)));
    // Six bytes without a line end make this file invalid, and the file written next already holds
    // the name it would be moved to.
    writeFile(path, "broken");
    writeFile(moved, "earlier\r\n");
    DataFile file(nullptr, false, QString(), false, false);
    ASSERT_TRUE(file.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    // open() succeeded in spite of the blocked move; the failure reaches the caller through
    // write(). The refused row is not kept for later, as the final content below is row(2) alone.
    EXPECT_FALSE(file.write(row(1), true));
    EXPECT_EQ(readFile(path), QByteArray("broken"));
    EXPECT_EQ(readFile(moved), QByteArray("earlier\r\n"));
    const auto errors = ofType(recorder, NotificationType::ExecutionError);
    // Only the first and last errors are fixed: 46 for the failed rename, then 58 for the file
    // that could not be opened. The number in between is left open.
    ASSERT_GE(errors.size(), 2);
    EXPECT_EQ(errors.first()->code(), 46);
    EXPECT_TEXT(errors.first()->text(),
                flat(QStringLiteral("Failed to rename invalid data file '%1' to '%2'!\nCowardly refusing to overwrite or append to the file!")
                         .arg(path, moved)));
    EXPECT_TEXT(errors.last()->text(), flat(errorText(58).arg(path)));

    // Still usable: once the way is clear, the next write opens the file.
    QFile::remove(moved);
    // The retry includes the move: "broken" goes to the altered name and a fresh file starts. It
    // has no header because this test never writes one.
    EXPECT_TRUE(file.write(row(2), true));
    EXPECT_TRUE(file.flush());
    EXPECT_EQ(readFile(path), row(2).toUtf8());
    EXPECT_EQ(readFile(moved), QByteArray("broken"));
}

// An encrypted local file is appended to across runs (its text decrypts whole); under a wrong
// pass phrase it reads as damaged and is moved aside, never overwritten.
TEST_F(DataFileTest, EncryptedFileTextAndWrongPassPhrase)
{
    const QString phrase = QStringLiteral("right");
    const QByteArray first = QByteArray(kHeader) + row(1).toUtf8();
    QString path;
    {
        // The blocks end the life of one DataFile before the next run opens the same path, as
        // separate runs would.
        DataFile file(nullptr, true, phrase, false, false);
        ASSERT_TRUE(file.open(nextRun(QStringLiteral("2024-03-01-00-00-00-000")), QString(), QStringLiteral("raw"),
                              QStringLiteral("data"), QString()));
        path = file.path();
        ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
        ASSERT_TRUE(file.write(row(1), true));
        // A buffered file tells how much it holds; on disk it is already the ciphertext of it, so
        // that a killed run keeps its rows.
        EXPECT_EQ(file.existingSize(), first.size());
        QByteArray sofar;
        decryptRc4(readFile(path), latin1PassPhrase(phrase), sofar);
        EXPECT_EQ(sofar, first);
        ASSERT_TRUE(file.flush());
    }
    const QByteArray cipher = readFile(path);
    // RC4 is a stream cipher and adds no bytes, so the ciphertext is exactly as long as the text,
    // here 27 + 12 = 39 bytes.
    EXPECT_EQ(cipher.size(), first.size());
    EXPECT_FALSE(cipher.contains("word"));
    QByteArray plain;
    decryptRc4(cipher, latin1PassPhrase(phrase), plain);
    EXPECT_EQ(plain, first);

    {
        DataFile file(nullptr, true, phrase, false, false);
        ASSERT_TRUE(file.open(nextRun(QStringLiteral("2024-03-02-00-00-00-000")), QString(), QStringLiteral("raw"),
                              QStringLiteral("data"), QString()));
        EXPECT_EQ(file.existingSize(), first.size());
        // The new row must be encrypted with the keystream from offset 39 on. If it started again
        // at 0, decrypting the whole file in one go would garble this row.
        ASSERT_TRUE(file.write(row(2), true));
        // The keystream goes on from the earlier run's text.
        QByteArray sofar;
        decryptRc4(readFile(path), latin1PassPhrase(phrase), sofar);
        EXPECT_EQ(sofar, first + row(2).toUtf8());
        ASSERT_TRUE(file.flush());
    }
    decryptRc4(readFile(path), latin1PassPhrase(phrase), plain);
    EXPECT_EQ(plain, first + row(2).toUtf8());

    NotificationRecorder recorder;
    {
        // Under another phrase the decrypted text no longer ends in "\r\n", so the file takes the
        // same road as a damaged one. existingSize() is then 0 and the caller writes a new header.
        DataFile file(nullptr, true, QStringLiteral("wrong"), false, false);
        ASSERT_TRUE(file.open(nextRun(QStringLiteral("2024-03-03-00-00-00-000")), QString(), QStringLiteral("raw"),
                              QStringLiteral("data"), QString()));
        EXPECT_EQ(file.existingSize(), 0);
        ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
        ASSERT_TRUE(file.write(row(3), true));
        ASSERT_TRUE(file.flush());
    }
    const QString moved = dataPath(QStringLiteral("study_raw_2024-03-03-00-00-00-000.altered.ztdatc"));
    // The file moved aside must still decrypt under its own phrase: the failed reading may rename
    // it but not change its bytes.
    decryptRc4(readFile(moved), latin1PassPhrase(phrase), plain);
    EXPECT_EQ(plain, first + row(2).toUtf8());
    decryptRc4(readFile(path), "wrong", plain);
    EXPECT_EQ(plain, QByteArray(kHeader) + row(3).toUtf8());
    EXPECT_EQ(ofType(recorder, NotificationType::ScriptWarning).size(), 1);
}

TEST_F(DataFileTest, UsableAfterAFailedOpen)
{
    NotificationRecorder recorder;
    // A plain file named "data" keeps the folder of that name from being created. open() does not
    // notice, since the folder is first needed when a row is written.
    writeFile(_dir.filePath(QStringLiteral("data")), "a file where the folder should be");
    DataFile file(nullptr, false, QString(), true, false);
    ASSERT_TRUE(file.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    EXPECT_FALSE(file.write(row(1), true));
    EXPECT_TEXT(ofType(recorder, NotificationType::ExecutionError).last()->text(), flat(errorText(58).arg(file.path())));
    QFile::remove(_dir.filePath(QStringLiteral("data")));
    // The failed write leaves the object able to try again, and row(1) is not replayed: the file
    // holds row(2) only.
    EXPECT_TRUE(file.write(row(2), true));
    EXPECT_TRUE(file.flush());
    EXPECT_EQ(readFile(file.path()), row(2).toUtf8());
}

namespace {

// Runs the same writer in web mode, where rows go to the pending folders and finished results are
// collected by the ResultsManager.
class WebDataFileTest : public DataFileTest
{
protected:
    void SetUp() override
    {
        // The base sets the application info to 0, so it has to run before the web value 5 is set.
        DataFileTest::SetUp();
        setApplicationInfo(5, QStringLiteral("6.6.1"));
        RunInfo::setCurrent(RunInfoPointer::create(
            RunInfo{3, QStringLiteral("exp"), QStringLiteral("Study"), QStringLiteral("https://s.test/study.ztx"),
                    QStringLiteral("6.6.1"), QStringLiteral("g"), QStringLiteral("7"), QStringLiteral("s"),
                    QStringLiteral("human"), QString(), QString(), QStringLiteral("home.zentrel.test"), QString(),
                    QString(), false}));
        _results = std::make_unique<ResultsManager>();
        ASSERT_TRUE(pendingDirectory(_pending));
        ASSERT_TRUE(pendingFilesDirectory(_files));
        // Cases share the process's pending folder: each starts with it empty.
        for (const QString &name : _pending.entryList(QDir::Files))
            _pending.remove(name);
        // Survey copies lie in a subfolder, which the listing of plain files in the next loop does
        // not show, so it is removed separately.
        QDir(_files.filePath(QStringLiteral("survey"))).removeRecursively();
        for (const QString &name : _files.entryList(QDir::Files))
            _files.remove(name);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the manager goes while the run info is still
        // set, then the base restores the desktop value.
        _results.reset();
        RunInfo::setCurrent(RunInfoPointer());
        DataFileTest::TearDown();
    }
    QStringList stateFiles() const { return _pending.entryList({QStringLiteral("*.json")}, QDir::Files); }

    std::unique_ptr<ResultsManager> _results;
    QDir _pending;
    QDir _files;
};

} // namespace

TEST_F(WebDataFileTest, SurveyNamesAndTemporaryCopy)
{
    DataFile file(nullptr, false, QString(), true, false);
    ASSERT_TRUE(file.open(run(QStringLiteral("a/b")), QString(), QStringLiteral("survey"), QStringLiteral("data"),
                          QStringLiteral("s1")));
    EXPECT_TEXT(file.folder(), QStringLiteral("survey/s1"));
    EXPECT_TEXT(file.fileName(), QStringLiteral("s1_survey_ab_%1").arg(QLatin1String(kStart)));
    EXPECT_EQ(file.pathKind(), 3);
    // The host comes from the run info set in SetUp, not from the script's address at s.test.
    EXPECT_TEXT(file.path(), QStringLiteral("https://home.zentrel.test/zentrel6/uploaddata"));
    // Folder "survey/s1" and the file name are joined with "_", and the slash in the folder stays.
    // The copy therefore lies in the subfolder "survey" under a name starting with "s1_s1_survey".
    EXPECT_TEXT(file.pendingName(), QStringLiteral("survey/s1_s1_survey_ab_%1.ztdat").arg(QLatin1String(kStart)));
    ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
    ASSERT_TRUE(file.write(row(1), true));
    const QString copy = _files.filePath(file.pendingName());
    EXPECT_TEXT(QFileInfo(copy).absolutePath(), _files.filePath(QStringLiteral("survey")));
    EXPECT_EQ(readFile(copy), QByteArray(kHeader) + row(1).toUtf8());
    EXPECT_EQ(stateFiles().size(), 1) << stateFiles().join(QLatin1Char(' ')).toStdString();  // the temporary result's state file

    // Nothing goes into the script's folder in web mode.
    EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));
}

// With /encrypt the copy in the pending folder is ciphertext from its first byte and always a
// prefix of the final file; the final body decrypts to the whole text.
TEST_F(WebDataFileTest, EncryptedCopyIsNeverPlaintext)
{
    const QString phrase = QStringLiteral("web phrase");
    DataFile file(nullptr, true, phrase, true, false);
    ASSERT_TRUE(file.open(run(), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
    QByteArray text = kHeader;
    const QString copy = _files.filePath(file.pendingName());
    // The whole copy is decrypted from its first byte after each row, which works only if the
    // keystream runs on without a break from row to row.
    for (int n = 1; n <= 20; ++n) {
        ASSERT_TRUE(file.write(row(n), true));
        text += row(n).toUtf8();
        const QByteArray onDisk = readFile(copy);
        EXPECT_FALSE(onDisk.contains("word")) << n;
        QByteArray plain;
        decryptRc4(onDisk, latin1PassPhrase(phrase), plain);
        EXPECT_EQ(plain, text) << n;
    }
    ASSERT_TRUE(file.flush());
    ASSERT_EQ(_results->dataResults().size(), 1);
    const ZTDataFilePointer result = _results->dataResults().first();
    const QByteArray body = readFile(_files.filePath(result->pendingFileName()));
    QByteArray plain;
    // Encryption comes before compression, so a compressed body has to be unpacked first and
    // decrypted afterwards.
    decryptRc4(result->isCompressed() ? gzUncompress(body) : body, latin1PassPhrase(phrase), plain);
    EXPECT_EQ(plain, text);
    EXPECT_EQ(stateFiles().size(), 1) << stateFiles().join(QLatin1Char(' ')).toStdString();
    ZTDataFile loaded;
    QString statePath;
    ASSERT_TRUE(result->stateFilePath(statePath));
    ASSERT_TRUE(loaded.load(statePath));
    EXPECT_TEXT(loaded.fileName(), file.fileName());
    EXPECT_TEXT(loaded.extension(), QStringLiteral("ztdatc"));
    // The checksum covers the stored bytes, encrypted and possibly compressed, and not the
    // readable text.
    EXPECT_EQ(loaded.request().rawHeader("X-ZT-MD5"), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

// A file flushed twice (surveys flush per row) keeps one record and one header; the second flush
// replaces the body. Both the plain and the compressed body are covered.
TEST_F(WebDataFileTest, TwoFlushesGiveOneRecordAndOneHeader)
{
    // Without padding the text stays at 51 bytes and is kept plain; with 4000 characters per row
    // it grows to 8051 and is compressed.
    for (int padding : {0, 4000}) {
        // A new manager starts with no results, so the count of one below belongs to this round
        // alone. The state files on disk remain, which is why two are expected after the loop.
        _results = std::make_unique<ResultsManager>();
        DataFile file(nullptr, false, QString(), true, false);
        ASSERT_TRUE(file.open(nextRun(QStringLiteral("2024-03-0%1-00-00-00-000").arg(padding ? 2 : 1)), QString(),
                              QStringLiteral("survey"), QStringLiteral("data"), QStringLiteral("s1")));
        const QString filler(padding, QLatin1Char('x'));
        QByteArray text;
        for (int n = 1; n <= 2; ++n) {
            // Asked before each row, as existingSize() has to count text that was already flushed.
            // If it fell back to 0 after the first flush, a second header would be written.
            if (file.existingSize() == 0) {
                ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
                text += kHeader;
            }
            const QString line = filler + row(n);
            ASSERT_TRUE(file.write(line, true));
            text += line.toUtf8();
            ASSERT_TRUE(file.flush());
        }
        ASSERT_EQ(_results->dataResults().size(), 1) << padding;
        const ZTDataFilePointer result = _results->dataResults().first();
        EXPECT_EQ(result->isCompressed(), padding > 0);
        const QByteArray body = readFile(_files.filePath(result->pendingFileName()));
        EXPECT_EQ(result->isCompressed() ? gzUncompress(body) : body, text) << padding;
        EXPECT_EQ(text.count(kHeader), 1);
        if (result->isCompressed()) {
            EXPECT_FALSE(QFileInfo::exists(_files.filePath(result->tempFileName())));
        }
    }
    EXPECT_EQ(stateFiles().size(), 2) << stateFiles().join(QLatin1Char(' ')).toStdString();  // one per run
}

// A pending result of an earlier run under the same local name is never written over.
TEST_F(WebDataFileTest, EarlierPendingResultKeepsItsName)
{
    DataFileRun r = run();
    // With a data address of its own the file is named just "study_raw", without subject and start
    // stamp although separate files are on. Different runs can thus meet under one local name.
    r.dataUrl = QStringLiteral("https://lab.test/collect");
    writeFile(_files.filePath(QStringLiteral("raw_study_raw.ztdat")), "earlier run\r\n");
    writeFile(_pending.filePath(QStringLiteral("raw_study_raw_ztdat.json")), "{}");
    DataFile file(nullptr, false, QString(), true, false);
    ASSERT_TRUE(file.open(r, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    EXPECT_TEXT(file.fileName(), QStringLiteral("study_raw"));
    EXPECT_TEXT(file.path(), r.dataUrl);
    EXPECT_EQ(file.pathKind(), 3);
    ASSERT_TRUE(file.write(row(1), true));
    ASSERT_TRUE(file.flush());
    // The earlier body and state file occupy the plain name, so the new result gets "-2" before
    // the extension.
    EXPECT_TEXT(file.pendingName(), QStringLiteral("raw_study_raw-2.ztdat"));
    EXPECT_EQ(readFile(_files.filePath(QStringLiteral("raw_study_raw.ztdat"))), QByteArray("earlier run\r\n"));
    EXPECT_EQ(readFile(_pending.filePath(QStringLiteral("raw_study_raw_ztdat.json"))), QByteArray("{}"));
    ASSERT_EQ(_results->dataResults().size(), 1);
    EXPECT_EQ(_results->dataResults().first()->baseUrl(), QUrl(r.dataUrl));
}

} // namespace data_file_test
