// A whole run killed with SIGKILL at a random moment keeps every row it had finished: the run the
// player makes of a script of many short trials in monkey mode, on the desktop in plain text and
// encrypted, and in web mode through the pending folder, whose state records always load. A
// second run of the script then appends to the file, or moves a torn one aside, and never loses
// or changes the first run's bytes. The killed run is this test program itself, started with
// ZT_RUNKILL_MODE naming the mode; its trials report each row once it is written.
// ZT_KILL_ROUNDS sets the rounds per mode, ZT_KILL_SEED the seed (printed either way).
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "data/ZTDataFile.h"
#include "model/ZTKeywords.h"

#include "support/ExpectedDataFile.h"
#include "support/KilledHelper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace run_kill_test {

namespace {

constexpr int kTrials = 12;  // the fixture's block
const char kHeader[] = "trialnum\ttrialcode\tresponse\tcorrect\r\n";

struct RunKillMode {
    const char *name;
    bool web;
    const char *phrase;  // the data element's pass phrase; empty: plain text
};
void PrintTo(const RunKillMode &m, std::ostream *out) { *out << m.name; }

const RunKillMode kModes[] = {
    {"desktopPlain", false, ""},
    {"desktopEncrypted", false, "run kill"},
    {"web", true, ""},
};

QByteArray row(int n) { return QStringLiteral("%1\tk\t30\t1\r\n").arg(n).toUtf8(); }

QByteArray rows(int count)
{
    QByteArray text;
    for (int n = 1; n <= count; ++n)
        text += row(n);
    return text;
}

QByteArray plainText(const QByteArray &bytes, const RunKillMode &mode)
{
    if (!*mode.phrase)
        return bytes;
    EXPECT_FALSE(bytes.contains("\tk\t")) << "no plaintext in an encrypted file";
    QByteArray plain;
    decryptRc4(bytes, latin1PassPhrase(QLatin1String(mode.phrase)), plain);
    return plain;
}

// The fixture in `folder`, encrypted as the mode says; its path.
QString writeScript(const QString &folder, const RunKillMode &mode)
{
    QString text = QString::fromUtf8(readWholeFile(QStringLiteral(ZT_FIXTURES_DIR "/kept-data/many-trials.ztx")));
    EXPECT_FALSE(text.isEmpty());
    if (*mode.phrase)
        text.replace(QLatin1String("/separatefiles = false\n"),
                     QStringLiteral("/separatefiles = false\n/encrypt = true(\"%1\")\n").arg(QLatin1String(mode.phrase)));
    const QString path = QDir(folder).filePath(QStringLiteral("many-trials.ztx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

// The run as the player makes it for a participant, in the mode's application mode.
int runMode(const RunKillMode &mode, const QString &script)
{
    setApplicationInfo(mode.web ? 5 : 0, QStringLiteral("6.6.1"));
    QString finishPage;
    return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("many-trials"), script, QStringLiteral("2"),
                         QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("monkey"), QStringLiteral("run secret"),
                         finishPage, QStringLiteral("home.zentrel.test"), QString(), QString(), true);
}

// A trial that reports its row once it has run, and so once the row is written; the first one
// to start reports that the run has started.
class ReportingTrial : public Trial
{
public:
    explicit ReportingTrial(const QString &name) : Trial(name) {}
    bool run(int blockNumber, int trialNumber) override
    {
        static bool started = false;
        if (!started) {
            started = true;
            std::printf("START\n");
            std::fflush(stdout);
        }
        const bool ok = Trial::run(blockNumber, trialNumber);
        if (ok) {
            std::printf("ROW %d\n", trialNumber);
            std::fflush(stdout);
        }
        return ok;
    }
};

Element *makeReportingTrial(int, const QString &name) { return new ReportingTrial(name); }

// Text a killed run left: the header, then rows 1 to n in order and whole, n being the rows
// reported or one more, then at most a part of the next row. Empty text is allowed only before
// any row was reported. Adds n to `found`.
void expectFinishedRows(const QByteArray &text, int reported, qint64 &found)
{
    if (text.isEmpty()) {
        EXPECT_EQ(reported, 0) << "no file, yet rows were reported";
        return;
    }
    ASSERT_TRUE(text.startsWith(kHeader)) << text.left(200).toStdString();
    int at = int(sizeof kHeader) - 1;
    int n = 0;
    while (text.mid(at, row(n + 1).size()) == row(n + 1)) {
        at += row(n + 1).size();
        ++n;
    }
    found += n;
    EXPECT_GE(n, reported) << "rows lost: reported " << reported << ", found " << n;
    EXPECT_LE(n, reported + 1);
    const QByteArray rest = text.mid(at);
    EXPECT_TRUE(rest.size() < row(n + 1).size() && row(n + 1).startsWith(rest)) << "torn: " << rest.toStdString();
}

void clearFolder(const QDir &folder)
{
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

struct PendingState {
    QStringList states;  // every state file, loaded or not
    int parsed = 0;
    QString rawCopy;  // the raw data's body (a temporary copy while the run goes on)
    QByteArray rawBody;
};

// Every state record in the pending folder loads; the raw data's record among those that are not
// `earlier` names its body, finished or still the temporary copy.
PendingState readPending(const QDir &pending, const QDir &files, bool finished, const QStringList &earlier = {})
{
    PendingState state;
    state.states = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &name : qAsConst(state.states)) {
        ZTDataFile record;
        const bool loaded = record.load(pending.filePath(name));
        EXPECT_TRUE(loaded) << name.toStdString() << ": " << record.lastError().toStdString() << "\n"
                            << readWholeFile(pending.filePath(name)).toStdString();
        if (!loaded)
            continue;
        ++state.parsed;
        if (record.folder() != QLatin1String("raw") || earlier.contains(name))
            continue;
        EXPECT_TRUE(state.rawCopy.isEmpty()) << "one raw result per run";
        state.rawCopy = files.filePath(finished ? record.pendingFileName() : record.tempFileName());
        const QByteArray body = readWholeFile(state.rawCopy);
        state.rawBody = finished && record.isCompressed() ? gzUncompress(body) : body;
    }
    return state;
}

class RunKill : public ::testing::TestWithParam<RunKillMode>
{
protected:
    void TearDown() override
    {
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
};

} // namespace

// The helper's side: one run, reporting its rows, until it is killed.
TEST(RunKillHelper, Runs)
{
    const QByteArray name = qgetenv("ZT_RUNKILL_MODE");
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the run kill test's helper";
    const RunKillMode *mode = nullptr;
    for (const RunKillMode &m : kModes)
        mode = name == m.name ? &m : mode;
    ASSERT_NE(mode, nullptr) << name.toStdString();
    Script::FactoryRowOverride trials(IT_TRIAL, &makeReportingTrial);
    runMode(*mode, QString::fromLocal8Bit(qgetenv("ZT_RUNKILL_SCRIPT")));
}

TEST_P(RunKill, KeepsEveryFinishedRowAndTheNextRunKeepsTheFile)
{
    const RunKillMode &mode = GetParam();
    const quint32 seed = killSeed(mode.name, QRandomGenerator::global()->generate());
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    const QString ext = *mode.phrase ? QStringLiteral("ztdatc") : QStringLiteral("ztdat");
    KillFigures figures;
    figures.rounds = killRounds(1);
    for (int round = 0; round < figures.rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        clearFolder(pending);
        clearFolder(files);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString script = writeScript(dir.path(), mode);
        // A moment: after a number of finished rows (none: once the first trial has started), a
        // little more.
        const int after = int(random.bounded(0, kTrials - 5));
        const int extraUs = int(random.bounded(0, 50000));
        const Killed killed = runAndKill(QStringLiteral("RunKillHelper.Runs"),
                                         {{QStringLiteral("ZT_RUNKILL_MODE"), QLatin1String(mode.name)},
                                          {QStringLiteral("ZT_RUNKILL_SCRIPT"), script},
                                          {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0")}},
                                         after, "START", extraUs);
        EXPECT_TRUE(killed.wasRunning) << "the run had ended before the kill";
        figures.reported += killed.reported;

        // What the killed run left.
        const QString dataPath = dir.filePath(QStringLiteral("data/many-trials_raw.") + ext);
        QByteArray left;      // as on disk
        QByteArray leftText;  // decrypted
        PendingState killedState;
        if (mode.web) {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("data"))));
            killedState = readPending(pending, files, false);
            figures.parsed += killedState.parsed;
            left = leftText = killedState.rawBody;
            EXPECT_TRUE(killed.reported == 0 || !killedState.rawCopy.isEmpty()) << "no raw copy in the pending folder";
        } else {
            left = readWholeFile(dataPath);
            leftText = plainText(left, mode);
        }
        expectFinishedRows(leftText, killed.reported, figures.found);

        // A second run of the same script, to its end.
        EXPECT_EQ(runMode(mode, script), 0);
        if (mode.web) {
            const PendingState next = readPending(pending, files, true, killedState.states);
            EXPECT_EQ(next.rawBody, QByteArray(kHeader) + rows(kTrials));
            if (!killedState.rawCopy.isEmpty()) {
                EXPECT_EQ(readWholeFile(killedState.rawCopy), left) << "the killed run's copy stays as it was";
            }
            continue;
        }
        const QByteArray now = readWholeFile(dataPath);
        const QStringList aside = QDir(dir.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*.altered.*")}, QDir::Files);
        if (leftText.endsWith("\r\n")) {
            // Whole: appended to, without a second header.
            EXPECT_TRUE(now.startsWith(left)) << "the killed run's bytes stay as they were";
            EXPECT_EQ(plainText(now, mode), leftText + rows(kTrials));
            EXPECT_TRUE(aside.isEmpty());
        } else if (left.isEmpty()) {
            EXPECT_EQ(plainText(now, mode), QByteArray(kHeader) + rows(kTrials));
            EXPECT_TRUE(aside.isEmpty());
        } else {
            // Torn: moved aside unchanged, and a new file begun.
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readWholeFile(dir.filePath(QStringLiteral("data/") + aside.first())), left);
            EXPECT_EQ(plainText(now, mode), QByteArray(kHeader) + rows(kTrials));
        }
    }
    printFigures(mode.name, figures);
}

INSTANTIATE_TEST_SUITE_P(KeptData, RunKill, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<RunKillMode> &info) { return std::string(info.param.name); });

} // namespace run_kill_test
