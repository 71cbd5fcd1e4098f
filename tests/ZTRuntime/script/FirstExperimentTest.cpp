// The first example experiment run whole by the automatic responder, which answers every trial
// correctly after a constant 400 ms: its raw data file against the file such a participant
// leaves, on the desktop, encrypted, appended to by a second run, and in web mode through the
// pending folder.
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "script/Util.h"
#include "data/ZTDataFile.h"

#include "support/ExpectedDataFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zentrel;

namespace {

constexpr qint64 kDrawnLatency = 400;  // the example's constant latency
constexpr ResponderLatency kLatency{kDrawnLatency, 5000};  // and its trials' /timeout

const QString kExpected = QStringLiteral(ZT_FIXTURES_DIR "/first-experiment/first-experiment.expected");

struct Edit {
    const char *from;
    const char *to;
};

// The example copied into `folder` with each edit made once; the copy's path.
QString copyExample(const QString &folder, std::initializer_list<Edit> edits)
{
    QString text = QString::fromUtf8(readWholeFile(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/first-experiment.ztx")));
    EXPECT_FALSE(text.isEmpty());
    for (const Edit &edit : edits) {
        EXPECT_EQ(text.count(QLatin1String(edit.from)), 1) << edit.from;
        text.replace(QLatin1String(edit.from), QLatin1String(edit.to));
    }
    const QString path = QDir(folder).filePath(QStringLiteral("first-experiment.ztx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

// Runs the script as the player does for a new user: no ids, the automatic responder.
int runExample(const QString &script)
{
    QString finishPage;
    return runScriptFile(0, QString(), QStringLiteral("first-experiment"), script, QString(), QString(), QString(),
                         QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(), true);
}

QStringList dataFiles(const QString &folder, const QString &pattern)
{
    return QDir(QDir(folder).filePath(QStringLiteral("data"))).entryList({pattern}, QDir::Files, QDir::Name);
}

class FirstExperiment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        RandomGenerator::setSeedBaseForTesting(1);
    }
    void TearDown() override
    {
        RandomGenerator::clearSeedBaseForTesting();
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    void expectCleanRun(const QString &script)
    {
        EXPECT_EQ(runExample(script), 0);
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }
    QString dataPath(const QString &name) const { return QDir(_dir.path()).filePath(QStringLiteral("data/") + name); }

    QTemporaryDir _dir;
};

} // namespace

// How the data element is set for a run: the line that replaces the example's /separatefiles
// line, the raw file it leaves and the pass phrase it is encrypted with (empty: plain text).
struct DataSetting {
    const char *name;
    const char *lines;
    const char *pattern;
    const char *phrase;
};
void PrintTo(const DataSetting &s, std::ostream *out) { *out << s.name; }

QByteArray decrypted(const QByteArray &bytes, const char *phrase)
{
    if (!*phrase)
        return bytes;
    EXPECT_FALSE(bytes.contains("sparrow")) << "no plaintext in an encrypted file";
    QByteArray plain;
    EXPECT_TRUE(decryptRc4(bytes, latin1PassPhrase(QLatin1String(phrase)), plain));
    return plain;
}

class FirstExperimentRun : public FirstExperiment, public ::testing::WithParamInterface<DataSetting>
{
protected:
    QString script() { return copyExample(_dir.path(), {{"/separatefiles = true", GetParam().lines}}); }
    QString rawFile()
    {
        const QStringList raw = dataFiles(_dir.path(), QStringLiteral("*_raw*"));
        EXPECT_EQ(raw.size(), 1) << raw.join(QLatin1Char(' ')).toStdString();
        if (raw.isEmpty())
            return QString();
        EXPECT_TRUE(QDir::match(QLatin1String(GetParam().pattern), raw.first())) << raw.first().toStdString();
        return dataPath(raw.first());
    }
};

// One run: one raw file with the expected rows, and the summary row.
using DesktopRun = FirstExperimentRun;

TEST_P(DesktopRun, LeavesTheExpectedFile)
{
    expectCleanRun(script());
    const QByteArray raw = decrypted(readWholeFile(rawFile()), GetParam().phrase);
    expectDataMatches(raw, kExpected, kLatency);

    const QStringList summary = dataFiles(_dir.path(), QStringLiteral("first-experiment_summary__*.ztdat"));
    ASSERT_EQ(summary.size(), 1);
    const DataTable table = readDataTable(readWholeFile(dataPath(summary.first())));
    ASSERT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
    EXPECT_EQ(table.header.join(QLatin1Char('|')).toStdString(), "subject|elapsedtime|percentcorrect|meanlatency");
    ASSERT_EQ(table.rows.size(), 1);
    const QStringList row = table.rows.first();
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row.at(0).toStdString(), "");
    EXPECT_GE(row.at(1).toLongLong(), 8 * (500 + kDrawnLatency + 250)) << "eight trials, each at least this long";
    EXPECT_EQ(row.at(2).toStdString(), "100");
    // The block's mean is that of the latencies its trials took, as the raw file holds them.
    const DataTable rows = readDataTable(raw);
    const int latency = rows.header.indexOf(QStringLiteral("latency"));
    ASSERT_GE(latency, 0);
    ASSERT_EQ(rows.rows.size(), 8);
    double sum = 0;
    for (const QStringList &cells : rows.rows)
        sum += cells.value(latency).toDouble();
    EXPECT_NEAR(row.at(3).toDouble(), sum / 8, 1e-9) << row.at(3).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    FirstExperiment, DesktopRun,
    ::testing::Values(DataSetting{"plain", "/separatefiles = true", "first-experiment_raw__*.ztdat", ""},
                      DataSetting{"encrypted", "/separatefiles = true\n/encrypt = true(\"first experiment\")",
                                  "first-experiment_raw__*.ztdatc", "first experiment"}),
    [](const ::testing::TestParamInfo<DataSetting> &info) { return std::string(info.param.name); });

// With one file for all runs, the second run's rows follow the first run's under the one header;
// the first run's bytes stay as they were, encrypted too.
using SecondRun = FirstExperimentRun;

TEST_P(SecondRun, AppendsWithoutASecondHeader)
{
    const QString path = script();
    expectCleanRun(path);
    const QByteArray first = readWholeFile(rawFile());
    ASSERT_FALSE(first.isEmpty());
    RandomGenerator::setSeedBaseForTesting(1);
    expectCleanRun(path);
    const QByteArray both = readWholeFile(rawFile());
    EXPECT_TRUE(both.startsWith(first)) << "the first run's bytes stay as they were";
    expectDataMatches(decrypted(both, GetParam().phrase), kExpected, kLatency, 2);
}

INSTANTIATE_TEST_SUITE_P(
    FirstExperiment, SecondRun,
    ::testing::Values(DataSetting{"plain", "/separatefiles = false", "first-experiment_raw.ztdat", ""},
                      DataSetting{"encrypted", "/separatefiles = false\n/encrypt = true(\"two runs\")",
                                  "first-experiment_raw.ztdatc", "two runs"}),
    [](const ::testing::TestParamInfo<DataSetting> &info) { return std::string(info.param.name); });

// In web mode nothing goes beside the script: the raw data wait in the pending folder as one
// body with one state file that loads. Web runs always carry the participant's ids, and the
// run's decryption key.
TEST_F(FirstExperiment, WebRunLeavesOneBodyAndOneStateFile)
{
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    const QStringList before = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
    const QString script = copyExample(_dir.path(), {});
    QString finishPage;
    EXPECT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("first-experiment"), script, QStringLiteral("2"),
                            QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("monkey"), QStringLiteral("run secret"), finishPage,
                            QStringLiteral("home.zentrel.test"), QString(), QString(), true),
              0);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));

    QStringList rawStates;
    for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (before.contains(name))
            continue;
        ZTDataFile record;
        ASSERT_TRUE(record.load(pending.filePath(name)))
            << name.toStdString() << ": " << record.lastError().toStdString() << "\n"
            << readWholeFile(pending.filePath(name)).toStdString();
        if (record.folder() == QLatin1String("raw"))
            rawStates << name;
    }
    ASSERT_EQ(rawStates.size(), 1) << rawStates.join(QLatin1Char(' ')).toStdString();
    // The run's key is kept only in its protected form; body and state file are the user's alone.
    const QString statePath = pending.filePath(rawStates.first());
    const QByteArray state = readWholeFile(statePath);
    EXPECT_FALSE(state.contains("run secret"));
    EXPECT_TRUE(state.contains("ztprot:1:"));
    ZTDataFile record;
    ASSERT_TRUE(record.load(statePath));
    EXPECT_EQ(record.runInfo() ? record.runInfo()->encryptionKey.toStdString() : std::string(), "run secret");
    EXPECT_TRUE(record.fileName().startsWith(QLatin1String("first-experiment_raw_7_"))) << record.fileName().toStdString();
    const QByteArray body = readWholeFile(files.filePath(record.pendingFileName()));
    ASSERT_FALSE(body.isEmpty()) << record.pendingFileName().toStdString();
    for (const QString &path : {statePath, files.filePath(record.pendingFileName())}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
    expectDataMatches(record.isCompressed() ? gzUncompress(body) : body, kExpected, kLatency, 1,
                      {{QStringLiteral("subject"), QStringLiteral("7")},
                       {QStringLiteral("group"), QStringLiteral("2")},
                       {QStringLiteral("session"), QStringLiteral("3")}});
}
