// A writer killed at any moment loses nothing it reported written: rows through a direct data
// file, rows through an encrypted local file, rows through the web road's encrypted temporary
// copy, and state records saved in a loop. The helper is this test program itself, started with
// ZT_KILL_HELPER naming the mode. ZT_KILL_ROUNDS sets the rounds of every test (more than CI
// runs, for a local soak); each test prints its figures.
#include "data/DataFile.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "data/ZTDataFile.h"

#include "support/KilledHelper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>

using namespace zentrel;

namespace {

const char kStart[] = "2024-03-01-09-15-02-123";
const char kHeader[] = "n\tfiller\tword\r\n";
const char kPassPhrase[] = "kill test phrase";
constexpr int kMaxRows = 100000;  // the helper stops by itself if nobody kills it

QByteArray row(int n)
{
    return QStringLiteral("%1\t%2\twörd\r\n").arg(n).arg(QString((n * 7) % 50 + 1, QLatin1Char('x'))).toUtf8();
}

void report(int n)
{
    std::printf("ROW %d\n", n);
    std::fflush(stdout);
}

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
// more whole row and a partial one. The whole rows found are added to `found`.
void expectRowsKept(const QByteArray &text, int reported, const char *what, qint64 &found)
{
    ASSERT_TRUE(text.startsWith(kHeader)) << what;
    int at = int(sizeof kHeader) - 1;
    int n = 1;
    while (n <= reported + 1) {
        const QByteArray expected = row(n);
        if (text.mid(at, expected.size()) != expected)
            break;
        at += expected.size();
        ++n;
    }
    found += n - 1;
    EXPECT_GT(n, reported) << what << ": reported " << reported << ", found " << n - 1;
    const QByteArray rest = text.mid(at);
    EXPECT_TRUE(row(n).startsWith(rest)) << what << ": " << rest.toStdString();
}

// Starts the helper in a mode, kills it with SIGKILL once it has reported `after` rows.
Killed killWriter(const QString &mode, const QString &folder, int after)
{
    return runAndKill(QStringLiteral("KillHelper.Writes"),
                      {{QStringLiteral("ZT_KILL_HELPER"), mode}, {QStringLiteral("ZT_KILL_DIR"), folder}}, after);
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
            request.setRawHeader("X-ZT-Filler", QByteArray((n * 13) % 3000, 'f'));
            record.setRequest(request);
            ASSERT_TRUE(record.save());
            report(n);
        }
        return;
    }
    std::unique_ptr<ResultsManager> results;
    const bool web = mode == "web";
    if (web) {
        runWebSetup();
        results = std::make_unique<ResultsManager>();
    } else {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    const bool encrypt = web || mode == "encrypted";
    DataFile file(nullptr, encrypt, QLatin1String(kPassPhrase), false, false);
    ASSERT_TRUE(file.open(helperRun(folder, targets), QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
    if (file.existingSize() == 0) {
        ASSERT_TRUE(file.write(QLatin1String(kHeader), false));
    }
    for (int n = 1; n <= kMaxRows; ++n) {
        ASSERT_TRUE(file.write(QString::fromUtf8(row(n)), true));
        report(n);
    }
}

namespace {

// A local data file, plain (direct) or encrypted, killed after a seeded number of rows.
void killLocalWriter(const char *mode, quint32 seed, int defaultRounds)
{
    const bool encrypted = qstrcmp(mode, "encrypted") == 0;
    const QString name = encrypted ? QStringLiteral("study_raw.ztdatc") : QStringLiteral("study_raw.ztdat");
    QRandomGenerator random(killSeed(mode, seed));
    KillFigures figures;
    figures.rounds = killRounds(defaultRounds);
    for (int round = 0; round < figures.rounds; ++round) {
        QTemporaryDir dir;
        const int after = int(random.bounded(1, 400));
        const Killed killed = killWriter(QLatin1String(mode), dir.path(), after);
        figures.reported += killed.reported;
        const QString path = dir.filePath(QStringLiteral("data/") + name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << mode;
        QByteArray text = file.readAll();
        file.close();
        if (encrypted) {
            EXPECT_FALSE(text.contains("w\xc3\xb6rd"));
            decryptRc4(QByteArray(text), latin1PassPhrase(QLatin1String(kPassPhrase)), text);
        }
        expectRowsKept(text, killed.reported, mode, figures.found);

        // The next run appends after a whole file, or moves a torn one aside.
        QStringList targets;
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        DataFileRun run = helperRun(dir.path(), targets);
        run.start = QStringLiteral("2024-03-02-00-00-00-000");
        DataFile next(nullptr, encrypted, QLatin1String(kPassPhrase), false, false);
        ASSERT_TRUE(next.open(run, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString()));
        const bool torn = !text.endsWith("\r\n");
        EXPECT_EQ(next.existingSize() == 0, torn) << mode;
        const QString aside = QStringLiteral("data/study_raw_2024-03-02-00-00-00-000.altered.") + QFileInfo(name).suffix();
        EXPECT_EQ(QFileInfo::exists(dir.filePath(aside)), torn) << mode;
    }
    printFigures(mode, figures);
}

} // namespace

TEST(DataFileKill, DirectFileKeepsEveryReportedRow)
{
    killLocalWriter("direct", 20240301, 6);
}

// An encrypted local file grows on disk as its rows come; a kill leaves them all, decryptable.
TEST(DataFileKill, EncryptedLocalFileKeepsEveryReportedRow)
{
    killLocalWriter("encrypted", 4242, 4);
}

TEST(DataFileKill, EncryptedTemporaryCopyKeepsEveryReportedRow)
{
    QRandomGenerator random(killSeed("web", 777));
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    KillFigures figures;
    figures.rounds = killRounds(4);
    for (int round = 0; round < figures.rounds; ++round) {
        for (const QString &name : pending.entryList(QDir::Files))
            pending.remove(name);
        for (const QString &name : files.entryList(QDir::Files))
            files.remove(name);
        QTemporaryDir dir;
        const Killed killed = killWriter(QStringLiteral("web"), dir.path(), int(random.bounded(1, 300)));
        figures.reported += killed.reported;
        const QStringList copies = files.entryList(QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        QFile copy(files.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray cipher = copy.readAll();
        EXPECT_FALSE(cipher.contains("w\xc3\xb6rd"));
        QByteArray plain;
        decryptRc4(cipher, latin1PassPhrase(QLatin1String(kPassPhrase)), plain);
        expectRowsKept(plain, killed.reported, "web copy", figures.found);
        const QStringList states = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
        ASSERT_EQ(states.size(), 1);
        ZTDataFile record;
        const bool parsed = record.load(pending.filePath(states.first()));
        EXPECT_TRUE(parsed) << record.lastError().toStdString();
        figures.parsed += parsed ? 1 : 0;
        EXPECT_EQ(record.tempFileName(), copies.first());
    }
    printFigures("web", figures);
}

TEST(DataFileKill, StateRecordAlwaysParses)
{
    QRandomGenerator random(killSeed("state", 99));
    QDir pending;
    ASSERT_TRUE(pendingDirectory(pending));
    for (const QString &name : pending.entryList(QDir::Files))
        pending.remove(name);
    KillFigures figures;
    figures.rounds = killRounds(6);
    for (int round = 0; round < figures.rounds; ++round) {
        QTemporaryDir dir;
        const Killed killed = killWriter(QStringLiteral("state"), dir.path(), int(random.bounded(1, 200)));
        figures.reported += killed.reported;
        ZTDataFile record;
        ASSERT_TRUE(record.load(pending.filePath(QStringLiteral("raw_study_ztdat.json")))) << record.lastError().toStdString();
        ++figures.parsed;
        const int saved = QUrlQuery(record.request().url()).queryItemValue(QStringLiteral("n")).toInt();
        EXPECT_GE(saved, killed.reported);
        EXPECT_LE(saved, killed.reported + 1);
        figures.found += saved;
        // No temporary files of the durable writes are left behind in a way that loads as state.
        for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files))
            EXPECT_EQ(name, QStringLiteral("raw_study_ztdat.json"));
    }
    printFigures("state", figures);
}
