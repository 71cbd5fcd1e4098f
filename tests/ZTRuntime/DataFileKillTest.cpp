// A writer killed at any moment loses nothing it reported written: rows through a direct data
// file, rows through the web road's encrypted temporary copy, and state records saved in a loop.
// The helper is this test program itself, started with ZT_KILL_HELPER naming the mode.
#include "DataFile.h"
#include "Encryption.h"
#include "Environment.h"
#include "ResultsManager.h"
#include "RunInfo.h"
#include "ZTDataFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <csignal>
#include <cstdio>

using namespace zentrel;

namespace {

const char kStart[] = "2024-03-01-09-15-02-123";
const char kHeader[] = "n\tfiller\tword\r\n";
const char kPassPhrase[] = "kill test phrase";
constexpr int kMaxRows = 100000;  // the helper stops by itself if nobody kills it

// The text depends on n alone, so the parent can rebuild what the helper wrote. The filler runs
// from 1 to 50 characters: row 1 has 8, row 7 has 50, row 50 has 1, so rows end at shifting
// offsets. The ö takes two bytes in UTF-8, so a cut can also fall inside a character.
QByteArray row(int n)
{
    return QStringLiteral("%1\t%2\twörd\r\n").arg(n).arg(QString((n * 7) % 50 + 1, QLatin1Char('x'))).toUtf8();
}

// Called after a write or save has returned, so a printed number is a claim that this row is kept.
// Stdout is a pipe here and would be buffered; without the flush SIGKILL would discard lines and
// the parent would count too few rows.
void report(int n)
{
    std::printf("ROW %d\n", n);
    std::fflush(stdout);
}

// The run holds the address of the caller's list, so targets must outlive the returned value.
DataFileRun helperRun(const QString &folder, QStringList &targets)
{
    DataFileRun run;
    run.subject = QStringLiteral("7");
    run.start = QLatin1String(kStart);
    run.scriptPath = folder + QStringLiteral("/study.ztx");
    run.scriptFolder = folder;
    run.scriptFileName = QStringLiteral("study.ztx");
    run.targets = &targets;
    return run;
}

void runWebSetup()
{
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    RunInfo::setCurrent(RunInfoPointer::create(
        RunInfo{3, QStringLiteral("exp"), QString(), QStringLiteral("https://s.test/study.ztx"), QStringLiteral("6.6.1"),
                QStringLiteral("g"), QStringLiteral("7"), QStringLiteral("s"), QStringLiteral("human"), QString(),
                QString(), QStringLiteral("home.test"), QString(), QString(), false}));
}

// The rows that were reported must all be there, in order, byte for byte; after them at most one
// more whole row and a partial one.
void expectRowsKept(const QByteArray &text, int reported, const char *what)
{
    ASSERT_TRUE(text.startsWith(kHeader)) << what;
    // sizeof counts the closing zero byte, which the file does not hold.
    int at = int(sizeof kHeader) - 1;
    int n = 1;
    // One row beyond the report is accepted, since the kill can fall between a write and its
    // report. With 5 reported, n ends at 6 or 7 for a good file; 5 or less means that a reported
    // row is missing or altered.
    while (n <= reported + 1) {
        const QByteArray expected = row(n);
        if (text.mid(at, expected.size()) != expected)
            break;
        at += expected.size();
        ++n;
    }
    EXPECT_GT(n, reported) << what << ": reported " << reported << ", found " << n - 1;
    // What is left must be the beginning of row n. An empty rest passes; foreign bytes, or bytes
    // past the end of that row, do not.
    const QByteArray rest = text.mid(at);
    EXPECT_TRUE(row(n).startsWith(rest)) << what << ": " << rest.toStdString();
}

struct Killed {
    int reported = 0;
};

// The highest row number on a complete "ROW n" line.
int highestReported(const QByteArray &out)
{
    // The output may break off inside a number: "ROW 12" can be the start of "ROW 123", so the
    // piece after the last line break is dropped. split gives at least one piece even for empty
    // output, so removeLast has something to remove. The test framework's own lines fail the
    // prefix check.
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();  // not ended by a line break yet
    int highest = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith("ROW "))
            highest = qMax(highest, line.mid(4).toInt());
    }
    return highest;
}

// Starts the helper in a mode, kills it with SIGKILL once it has reported `after` rows.
Killed runAndKill(const QString &mode, const QString &folder, int after)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_KILL_HELPER"), mode);
    env.insert(QStringLiteral("ZT_KILL_DIR"), folder);
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    // The filter keeps the child to the writing test; without it the child would run the kill
    // tests too and start helpers of its own.
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KillHelper.Writes")});
    EXPECT_TRUE(helper.waitForStarted());
    Killed killed;
    QByteArray out;
    QElapsedTimer guard;
    guard.start();
    // Ends on enough rows, after 60 seconds, or when the helper stops by itself. The whole output
    // is counted again on each pass, because one line may arrive in two reads.
    while (killed.reported < after && guard.elapsed() < 60000 && helper.state() == QProcess::Running) {
        helper.waitForReadyRead(100);
        out += helper.readAllStandardOutput();
        killed.reported = highestReported(out);
    }
    ::kill(pid_t(helper.processId()), SIGKILL);
    // Rows reported between the last read and the kill are still in the pipe. They count as
    // promised too, so the output is drained and the number taken again; it can end up well above
    // the requested one.
    helper.waitForFinished(10000);
    out += helper.readAllStandardOutput();
    killed.reported = highestReported(out);
    // A non-fatal check, since the fatal ones compile only in functions that return void.
    EXPECT_GE(killed.reported, after) << mode.toStdString() << ": the helper reported too few rows";
    return killed;
}

} // namespace

// The helper's side: writes until it is killed.
TEST(KillHelper, Writes)
{
    const QByteArray mode = qgetenv("ZT_KILL_HELPER");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the kill test's helper";
    const QString folder = QString::fromLocal8Bit(qgetenv("ZT_KILL_DIR"));
    QStringList targets;
    if (mode == "state") {
        ZTDataFile record(QStringLiteral("study_raw"), QStringLiteral("raw_study.ztdat"), QStringLiteral("study"),
                          QStringLiteral("raw"), QStringLiteral("ztdat"), QDateTime::currentDateTime(),
                          QUrl(QStringLiteral("https://x.test/up")), QNetworkRequest(), RunInfoPointer(), true);
        for (int n = 1; n <= kMaxRows; ++n) {
            QNetworkRequest request(QUrl(QStringLiteral("https://x.test/up?n=%1").arg(n)));
            // The n in the URL tells the parent which save it finds on disk. The filler grows by
            // 13 bytes a save and wraps at 3000, from 2990 at n = 230 to 3 at n = 231, so a short
            // record also follows a long one.
            request.setRawHeader("X-ZT-Filler", QByteArray((n * 13) % 3000, 'f'));
            record.setRequest(request);
            ASSERT_TRUE(record.save());
            report(n);
        }
        return;
    }
    std::unique_ptr<ResultsManager> results;
    const bool web = mode == "web";
    // The mode and the current run are set before the ResultsManager is made. Its pointer is
    // declared outside the branch so that the object lives through the write loop.
    if (web) {
        runWebSetup();
        results = std::make_unique<ResultsManager>();
    } else {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    DataFile file(nullptr, web, QLatin1String(kPassPhrase), false, false);
    ASSERT_TRUE(file.open(helperRun(folder, targets), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    // The header goes into an empty file only; expectRowsKept looks for it at offset 0.
    if (file.existingSize() == 0) {
        ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
    }
    for (int n = 1; n <= kMaxRows; ++n) {
        ASSERT_TRUE(file.write(QString::fromUtf8(row(n)), true));
        report(n);
    }
}

TEST(DataFileKill, DirectFileKeepsEveryReportedRow)
{
    // The fixed seed gives the same six row counts on each run, from 1 to 399, but the byte at
    // which the kill lands still varies.
    QRandomGenerator random(20240301);
    for (int round = 0; round < 6; ++round) {
        QTemporaryDir dir;
        const int after = int(random.bounded(1, 400));
        const Killed killed = runAndKill(QStringLiteral("direct"), dir.path(), after);
        const QString path = dir.filePath(QStringLiteral("data/study_raw.ztdat"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        expectRowsKept(text, killed.reported, "direct");

        // The next run appends after a whole file, or moves a torn one aside.
        QStringList targets;
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        DataFileRun run = helperRun(dir.path(), targets);
        // Differs from the killed run's start time; the name of a file moved aside carries this
        // new one.
        run.start = QStringLiteral("2024-03-02-00-00-00-000");
        DataFile next(nullptr, false, QString(), false, false);
        ASSERT_TRUE(next.open(run, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
        // A file cut between \r and \n counts as torn as well. A torn file must leave the new run
        // with an empty file and an altered one beside it, a whole file with its old content and
        // no altered one.
        const bool torn = !text.endsWith("\r\n");
        EXPECT_EQ(next.existingSize() == 0, torn);
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("data/study_raw_2024-03-02-00-00-00-000.altered.ztdat"))),
                  torn);
    }
}

TEST(DataFileKill, EncryptedTemporaryCopyKeepsEveryReportedRow)
{
    QRandomGenerator random(777);
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    for (int round = 0; round < 4; ++round) {
        // These folders lie outside the round's temporary folder and keep files between rounds.
        // Without emptying them, the checks for exactly one copy and one state record would fail
        // from the second round on.
        for (const QString &name : pending.entryList(QDir::Files))
            pending.remove(name);
        for (const QString &name : files.entryList(QDir::Files))
            files.remove(name);
        QTemporaryDir dir;
        const Killed killed = runAndKill(QStringLiteral("web"), dir.path(), int(random.bounded(1, 300)));
        const QStringList copies = files.entryList(QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        QFile copy(files.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray cipher = copy.readAll();
        EXPECT_FALSE(cipher.contains("w\xc3\xb6rd"));
        QByteArray plain;
        // RC4 is a stream cipher: decrypting a byte does not depend on later bytes, so a copy cut
        // at any point still decrypts up to the cut.
        decryptRc4(cipher, latin1PassPhrase(QLatin1String(kPassPhrase)), plain);
        expectRowsKept(plain, killed.reported, "web copy");
        const QStringList states = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
        ASSERT_EQ(states.size(), 1);
        ZTDataFile record;
        EXPECT_TRUE(record.load(pending.filePath(states.first()))) << record.lastError().toStdString();
        EXPECT_EQ(record.tempFileName(), copies.first());
    }
}

TEST(DataFileKill, StateRecordAlwaysParses)
{
    QRandomGenerator random(99);
    QDir pending;
    ASSERT_TRUE(pendingDirectory(pending));
    // One clearing is enough, because later rounds replace the same file. Each helper counts from
    // 1 again, and at least one save is reported before the kill, so the record loaded belongs to
    // the current round.
    for (const QString &name : pending.entryList(QDir::Files))
        pending.remove(name);
    for (int round = 0; round < 6; ++round) {
        QTemporaryDir dir;
        const Killed killed = runAndKill(QStringLiteral("state"), dir.path(), int(random.bounded(1, 200)));
        ZTDataFile record;
        ASSERT_TRUE(record.load(pending.filePath(QStringLiteral("raw_study_ztdat.json")))) << record.lastError().toStdString();
        const int saved = QUrlQuery(record.request().url()).queryItemValue(QStringLiteral("n")).toInt();
        // The record may be one save ahead when the kill falls between save and report: with 80
        // reported, n must be 80 or 81.
        EXPECT_GE(saved, killed.reported);
        EXPECT_LE(saved, killed.reported + 1);
        // No temporary files of the durable writes are left behind in a way that loads as state.
        for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files))
            EXPECT_EQ(name, QStringLiteral("raw_study_ztdat.json"));
    }
}
