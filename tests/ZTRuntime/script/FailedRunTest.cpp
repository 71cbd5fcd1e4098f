// A run that fails in its third trial keeps what it wrote: the two finished rows and the summary
// row, encrypted and decryptable, beside the script on the desktop and waiting in the pending
// folder in web mode, while its outcome stays failed. A run that fails before its data element
// was prepared leaves no data file at all.
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "script/Util.h"
#include "media/SoundCapture.h"
#include "data/ZTDataFile.h"

#include "support/ExpectedDataFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace failed_run_test {

namespace {

// Both result files are decrypted with this phrase, not with the "run secret" handed to
// runScriptFile, so the fixture script must encrypt its data with exactly these words.
const char kPassPhrase[] = "kept rows";

// One combination of mode and moment of failure. The name ends up in the gtest test name, so it
// may hold only letters and digits, and no two cases may share one.
struct FailedRunCase {
    const char *name;
    bool web;
    bool beforeData;  // the block needs the microphone, which the test refuses
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailedRunCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailedRunCase &c, std::ostream *out) { *out << c.name; }

// QDir returns the names in its default name order, so two lists of an unchanged folder compare
// equal. The test relies on this when it compares a list from before the run with one from after
// it.
QStringList stateFiles(const QDir &pending) { return pending.entryList({QStringLiteral("*.json")}, QDir::Files); }

bool anyErrorText(const QString &part)
{
    for (const QString &text : collectedErrorTexts()) {
        if (text.contains(part))
            return true;
    }
    return false;
}

// `word` is in the plain text.
DataTable decryptedTable(const QByteArray &cipher, const char *word)
{
    // The checks here are EXPECT, since ASSERT returns without a value and cannot be used in a
    // function that returns a table. After a failure the code goes on, and the caller looks at the
    // table's fault.
    EXPECT_FALSE(cipher.isEmpty());
    EXPECT_FALSE(cipher.contains(word)) << "no plaintext in an encrypted file";
    QByteArray plain;
    EXPECT_TRUE(decryptRc4(cipher, latin1PassPhrase(QLatin1String(kPassPhrase)), plain));
    return readDataTable(plain);
}

class FailedRun : public ::testing::TestWithParam<FailedRunCase>
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so the body can rely on valid folders.
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        ASSERT_TRUE(pendingDirectory(_pending));
        ASSERT_TRUE(pendingFilesDirectory(_files));
        setApplicationInfo(GetParam().web ? 5 : 0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        // Refused in all four cases, but it decides the outcome only where script() adds the
        // /soundcapture line.
        SoundCapture::setProbeRefusedForTesting(true);
    }
    // Mode, probe refusal and current run are process-wide, so they are put back for the other
    // tests in the same executable.
    void TearDown() override
    {
        SoundCapture::setProbeRefusedForTesting(false);
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }

    QString script() const
    {
        QString text = QString::fromUtf8(readWholeFile(QStringLiteral(ZT_FIXTURES_DIR "/kept-data/third-trial-fails.ztx")));
        EXPECT_FALSE(text.isEmpty());
        // The setting goes in directly after the block's opening line. If the fixture no longer
        // held that exact line, replace would change nothing and the microphone check in the test
        // would fail.
        if (GetParam().beforeData)
            text.replace(QLatin1String("<block run>\n"), QLatin1String("<block run>\n/soundcapture = true\n"));
        // The copy lies in the temporary folder so that the desktop's data folder, made beside the
        // script, is removed along with it.
        const QString path = _dir.filePath(QStringLiteral("third-trial-fails.ztx"));
        // The file is closed when it goes out of scope on return, so the whole text is on disk
        // before the run reads it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return path;
    }

    // The raw and the summary file the run left, in the desktop's data folder or in the pending
    // folder; every state record there loads.
    void resultBodies(const QStringList &statesBefore, QByteArray &raw, QByteArray &summary)
    {
        if (!GetParam().web) {
            const QDir data(_dir.filePath(QStringLiteral("data")));
            // The 7 in both patterns is the subject id given to runScriptFile; the star stands for
            // the part of the name the test does not fix.
            for (auto [pattern, body] : {std::pair<const char *, QByteArray *>{"third-trial-fails_raw_7_*.ztdatc", &raw},
                                         {"third-trial-fails_summary_7_*.ztdatc", &summary}}) {
                const QStringList names = data.entryList({QLatin1String(pattern)}, QDir::Files);
                // A failed ASSERT leaves only this method. The test goes on with an empty body,
                // which decryptedTable reports again.
                ASSERT_EQ(names.size(), 1) << pattern << ": " << data.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
                *body = readWholeFile(data.filePath(names.first()));
            }
            return;
        }
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));
        for (const QString &name : stateFiles(_pending)) {
            // The pending folder is not part of _dir and may already hold records, so only those
            // added since the snapshot count.
            if (statesBefore.contains(name))
                continue;
            ZTDataFile record;
            ASSERT_TRUE(record.load(_pending.filePath(name))) << name.toStdString() << ": " << record.lastError().toStdString();
            // The record's folder decides which result it carries. A value other than raw or
            // summary gives null and fails below.
            QByteArray *body = record.folder() == QLatin1String("raw")       ? &raw
                             : record.folder() == QLatin1String("summary") ? &summary
                                                                          : nullptr;
            ASSERT_NE(body, nullptr) << record.folder().toStdString();
            // The body is still empty for the first record of its kind; a second raw or summary
            // record would find it filled.
            EXPECT_TRUE(body->isEmpty()) << "one result per file: " << record.folder().toStdString();
            // Compression is the outer layer: the stored bytes are unpacked first, and what comes
            // out is still the encrypted text.
            const QByteArray stored = readWholeFile(_files.filePath(record.pendingFileName()));
            *body = record.isCompressed() ? gzUncompress(stored) : stored;
        }
    }

    QTemporaryDir _dir;
    QDir _pending;
    QDir _files;
};

} // namespace

TEST_P(FailedRun, KeepsTheFinishedRowsAndTheSummary)
{
    // Both snapshots must be taken before the run, or its own files would count as old ones.
    const QStringList statesBefore = stateFiles(_pending);
    const QStringList bodiesBefore = _files.entryList(QDir::Files);
    QString finishPage;
    EXPECT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("kept"), script(), QStringLiteral("2"), QStringLiteral("7"),
                            QStringLiteral("3"), QStringLiteral("monkey"), QStringLiteral("run secret"), finishPage,
                            QStringLiteral("home.zentrel.test"), QString(), QString(), true),
              int(RunFailed));

    if (GetParam().beforeData) {
        EXPECT_TRUE(anyErrorText(QStringLiteral("not able to access the microphone")))
            << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));
        EXPECT_EQ(stateFiles(_pending), statesBefore);
        EXPECT_EQ(_files.entryList(QDir::Files), bodiesBefore);
        return;
    }
    // RunFailed alone could have another cause; this text ties the failure to the rejected
    // response value.
    EXPECT_TRUE(anyErrorText(QStringLiteral("Response value '999' is invalid.")))
        << collectedErrorTexts().join(QLatin1Char('|')).toStdString();

    QByteArray raw, summary;
    resultBodies(statesBefore, raw, summary);
    const DataTable rows = decryptedTable(raw, "good");
    ASSERT_TRUE(rows.fault.isEmpty()) << rows.fault.toStdString();
    EXPECT_EQ(rows.header.join(QLatin1Char('|')).toStdString(), "subject|trialnum|trialcode|response|correct");
    ASSERT_EQ(rows.rows.size(), 2);
    // Row 1 must read 7|1|good|30|1 and row 2 must read 7|2|good|30|1. The third trial leaves no
    // row, not even a partial one.
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(rows.rows.at(n - 1).join(QLatin1Char('|')), QStringLiteral("7|%1|good|30|1").arg(n));

    const DataTable summaryRow = decryptedTable(summary, "summary");
    ASSERT_TRUE(summaryRow.fault.isEmpty()) << summaryRow.fault.toStdString();
    EXPECT_EQ(summaryRow.header.join(QLatin1Char('|')).toStdString(), "subject|what");
    ASSERT_EQ(summaryRow.rows.size(), 1);
    EXPECT_EQ(summaryRow.rows.first().join(QLatin1Char('|')).toStdString(), "7|summary");
}

INSTANTIATE_TEST_SUITE_P(
    KeptData, FailedRun,
    ::testing::Values(FailedRunCase{"desktop", false, false}, FailedRunCase{"web", true, false},
                      FailedRunCase{"desktopBeforeData", false, true}, FailedRunCase{"webBeforeData", true, true}),
    [](const ::testing::TestParamInfo<FailedRunCase> &info) { return std::string(info.param.name); });

} // namespace failed_run_test
