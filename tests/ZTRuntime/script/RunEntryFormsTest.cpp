// The run entry's two forms and the Script's load steps: the arguments as one RunArguments or
// one by one, and load as one call or its steps one after another, give the same run. Each run
// is a monkey run of one script in a folder of its own, compared by its data file's run columns.
#include "app/Environment.h"
#include "script/Notification.h"
#include "script/RunArguments.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "values/RandomGenerator.h"

#include "support/ExpectedDataFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace zentrel;

namespace {

// The columns a run's arguments and its course fill; date, time, latency and onsets vary.
const char *const kRunColumns[] = {"group",     "subject",   "session",  "build",    "blocknum",
                                   "trialnum",  "blockcode", "trialcode", "response", "correct"};

class RunEntryForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
    }

    // The fixture copied into a folder of its own, and the arguments of its run.
    RunArguments argumentsIn(const QTemporaryDir &dir) const
    {
        const QString script = QDir(dir.path()).filePath(QStringLiteral("keys.ztx"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/monkey/ten-keyboard-trials.ztx"), script));
        RunArguments run;
        run.accountId = 3;
        run.experimentId = QStringLiteral("exp");
        run.experimentName = QStringLiteral("Name");
        run.scriptUrl = script;
        run.groupId = QStringLiteral("7");
        run.subjectId = QStringLiteral("8");
        run.sessionId = QStringLiteral("9");
        run.monkeyMode = QStringLiteral("monkey");
        run.finishPage = QStringLiteral("https://lab.test/done");
        run.homeServer = QStringLiteral("home.test");
        run.offline = true;
        // The same draws in every run.
        RandomGenerator::setSeedBaseForTesting(1);
        return run;
    }

    // The run columns of every row of the one data file the run left in the folder.
    static QList<QStringList> runColumns(const QTemporaryDir &dir)
    {
        const QDir data(QDir(dir.path()).filePath(QStringLiteral("data")));
        const QStringList files = data.entryList({QStringLiteral("*.ztdat")}, QDir::Files);
        EXPECT_EQ(files.size(), 1);
        if (files.isEmpty())
            return {};
        const DataTable table = readDataTable(readWholeFile(data.filePath(files.first())));
        EXPECT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
        QList<QStringList> rows;
        for (const QStringList &cells : table.rows) {
            QStringList picked;
            for (const char *column : kRunColumns) {
                const int index = table.header.indexOf(QLatin1String(column));
                EXPECT_GE(index, 0) << column;
                picked << cells.value(index);
            }
            rows << picked;
        }
        return rows;
    }

    // The finish page without its time stamp and its key, which are made anew for every run.
    static QString withoutKey(const QString &finishPage)
    {
        QUrl url(finishPage);
        QUrlQuery query(url.query());
        EXPECT_TRUE(query.hasQueryItem(QStringLiteral("key"))) << finishPage.toStdString();
        query.removeAllQueryItems(QStringLiteral("timestamp"));
        query.removeAllQueryItems(QStringLiteral("key"));
        url.setQuery(query);
        return url.toString();
    }

    QTemporaryDir first;
    QTemporaryDir second;
};

} // namespace

TEST_F(RunEntryForms, TheStructFormAndThePositionalFormGiveTheSameRun)
{
    RunArguments run = argumentsIn(first);
    ASSERT_EQ(runScriptFile(run), RunCompleted);
    const QList<QStringList> structRows = runColumns(first);

    const RunArguments a = argumentsIn(second);
    QString finishPage = a.finishPage;
    ASSERT_EQ(runScriptFile(a.accountId, a.experimentId, a.experimentName, a.scriptUrl, a.groupId, a.subjectId,
                            a.sessionId, a.monkeyMode, a.encryptionKey, finishPage, a.homeServer, a.windowMode,
                            a.dataUrl, a.offline),
              RunCompleted);
    const QList<QStringList> positionalRows = runColumns(second);

    ASSERT_EQ(structRows.size(), 10);
    EXPECT_EQ(structRows, positionalRows);
    // The arguments reached the rows.
    EXPECT_EQ(structRows.first().mid(0, 4),
              (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("6.6.1")}));
    // Both hand back the finish-page address in place of the page given.
    EXPECT_TRUE(run.finishPage.startsWith(QLatin1String("https://home.test/"))) << run.finishPage.toStdString();
    EXPECT_EQ(withoutKey(run.finishPage).toStdString(), withoutKey(finishPage).toStdString());
}

TEST_F(RunEntryForms, LoadsStepsTakenOneByOneRunAsLoadDoes)
{
    const RunArguments whole = argumentsIn(first);
    clearRootScriptPath();
    {
        Script script;
        ASSERT_TRUE(script.load(whole));
        script.shutdownRun();
    }
    const QList<QStringList> loadRows = runColumns(first);

    const RunArguments stepped = argumentsIn(second);
    clearRootScriptPath();
    {
        Script script;
        ASSERT_TRUE(script.setRunArguments(stepped));
        QString text;
        ASSERT_TRUE(script.loadText(text));
        EXPECT_FALSE(text.isEmpty());
        ASSERT_TRUE(script.buildAndFetch(text));
        EXPECT_FALSE(script.trialMap().isEmpty()) << "built before it runs";
        EXPECT_TRUE(script.registry().hasTrial(QStringLiteral("keyed")));
        EXPECT_EQ(script.runState().trialCounter(), 0);
        const bool ran = script.run();
        EXPECT_EQ(script.runState().trialCounter(), 10);
        EXPECT_TRUE(script.isCompleted());
        ASSERT_TRUE(script.finishLoad(ran));
        script.shutdownRun();
    }
    const QList<QStringList> stepRows = runColumns(second);

    ASSERT_EQ(loadRows.size(), 10);
    EXPECT_EQ(loadRows, stepRows);
}

TEST_F(RunEntryForms, AnInvalidDataUrlStopsBeforeTheLoadBegins)
{
    RunArguments run = argumentsIn(first);
    run.dataUrl = QStringLiteral("http://[bad");
    clearCollectedErrorTexts();
    Script script;
    EXPECT_FALSE(script.setRunArguments(run));
    EXPECT_TRUE(collectedErrorTexts().join(QLatin1Char(' ')).contains(QLatin1String("data url"))) << "reported";
    EXPECT_FALSE(script.load(run));
}
