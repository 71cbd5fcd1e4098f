// Small paradigm scripts run whole by the automatic responder: a trial's frame functions, the
// reserved branch targets that end the branch search, a block's repetition limit, and a
// misspelt command behind a response list.
#include "app/Environment.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"

#include "support/NotificationRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace zentrel;

namespace {

// The responder answers every trial correctly after 20 ms.
const QByteArray kMonkey = "<monkey>\n/percentcorrect = 100\n/latencydistribution = constant(20)\n</monkey>\n";

struct RunResult {
    int code = -1;
    QList<QStringList> rows;  // the raw data file's rows, without the header
};

// Writes the script into a folder of its own, runs it in monkey mode and reads back the rows of
// the raw data file it leaves.
RunResult runMonkeyScript(const QTemporaryDir &dir, const QByteArray &text)
{
    RunResult run;
    const QString script = QDir(dir.path()).filePath(QStringLiteral("paradigm.ztx"));
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QString finishPage;
    run.code = runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QString(), QString(),
                             QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(), true);
    const QDir data(QDir(dir.path()).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({QStringLiteral("*.ztdat")}, QDir::Files);
    if (files.size() != 1)
        return run;
    QFile raw(data.filePath(files.first()));
    EXPECT_TRUE(raw.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(raw.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    for (const QString &line : qAsConst(lines))
        run.rows << line.split(QLatin1Char('\t'));
    return run;
}

// Each row's first cells joined by blanks.
QStringList joinedRows(const RunResult &run, int cells)
{
    QStringList out;
    for (const QStringList &row : run.rows)
        out << QStringList(row.mid(0, cells)).join(QLatin1Char(' '));
    return out;
}

class ParadigmFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    QTemporaryDir dir;
};

} // namespace

// The frame functions change the sequence the next presentation shows: the data file's stimulus
// columns list the stimuli of each trial's frames, "0" where a trial has fewer. Every trial of
// the table runs twice, in one script.
TEST_F(ParadigmFlow, TrialFrameFunctionsChangeWhatTheTrialPresents)
{
    struct Case {
        const char *trial;
        const char *settings;  // %1: the trial's own name
        QStringList rows;      // trial code and three stimulus items, per run
    };
    const Case cases[] = {
        // Each run inserts once more, so the second run shows the target twice at 500 ms.
        {"fromskip", "/stimulustimes = [0 = fixation]\n/skip = [trial.%1.insertstimulustime(text.target, 500) != 0]",
         {"fromskip + X 0", "fromskip + X X"}},
        {"byframe", "/stimulusframes = [1 = fixation]\n/ontrialbegin = [trial.%1.insertstimulusframe(text.target, 3)]",
         {"byframe + X 0", "byframe + X X"}},
        {"set", "/stimulusframes = [1 = fixation]\n/ontrialbegin = [trial.%1.setstimulustime(text.target, 500)]",
         {"set + X 0", "set + X 0"}},
        {"reset",
         "/stimulustimes = [0 = fixation]\n"
         "/ontrialbegin = [trial.%1.resetstimulusframes(); trial.%1.insertstimulustime(text.target, 500)]",
         {"reset + X 0", "reset + X 0"}},
        {"clear",
         "/stimulusframes = [1 = fixation]\n"
         "/ontrialbegin = [trial.%1.clearstimulusframes(); trial.%1.insertstimulustime(text.target, 0)]",
         {"clear X 0 0", "clear X 0 0"}},
        {"remove", "/stimulusframes = [1 = fixation; 3 = target]\n/ontrialbegin = [trial.%1.removestimulusframe(1)]",
         {"remove X 0 0", "remove X 0 0"}},
        {"read",
         "/stimulusframes = [1 = fixation; 2 = target]\n"
         "/ontrialbegin = [trial.%1.resetstimulusframes(); trial.%1.setstimulusframe(trial.%1.stimulusframe(2), 1)]",
         {"read X X 0", "read X X 0"}},
    };
    QByteArray script = kMonkey
        + "<data>\n/columns = (trialcode, stimulusitem, stimulusitem, stimulusitem, stimulusonset, stimulusonset)\n"
          "</data>\n<text fixation>\n/items = (\"+\")\n</text>\n<text target>\n/items = (\"X\")\n</text>\n";
    QStringList positions;
    QStringList expected;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.trial);
        script += "<trial " + name.toLatin1() + ">\n" + QString::fromLatin1(c.settings).arg(name).toLatin1()
            + "\n/validresponse = (\"a\")\n/timeout = 3000\n</trial>\n";
        positions << QStringLiteral("%1-%2 = %3").arg(2 * positions.size() + 1).arg(2 * positions.size() + 2).arg(name);
        expected += c.rows;
    }
    script += "<block b>\n/trials = [" + positions.join(QStringLiteral("; ")).toLatin1() + "]\n</block>\n";
    const RunResult run = runMonkeyScript(dir, script);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(joinedRows(run, 4), expected);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();

    // The target inserted at 500 ms is never shown before the nominal time of its frame.
    ASSERT_FALSE(run.rows.isEmpty());
    ASSERT_NE(GraphicsBase::instance(), nullptr);
    const double period = GraphicsBase::instance()->framePeriod(0);
    ASSERT_GT(period, 0.0);
    const QStringList &first = run.rows.first();
    const qint64 nominal = qint64(std::llround(500.0 / period) * period);
    EXPECT_GE(first.value(5).toLongLong(), nominal) << first.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(first.value(5).toLongLong(), first.value(4).toLongLong());
}

// A reserved target ("noblock", "notrial", "noexpt") ends the branch search: the /branch behind
// it is not evaluated, and the event does not run again.
TEST_F(ParadigmFlow, AReservedBranchTargetEndsTheBranchSearch)
{
    struct Case {
        const char *name;
        const char *trial;
        const char *block;
        const char *expt;
        QStringList rows;  // trial code and the block's run count when the trial ended
    };
    const char *again = "/branch = [if (values.runs < 3) block.b]";
    const Case cases[] = {
        {"the block branches", "", again, "", {"tr 1", "tr 2", "tr 3"}},
        {"noblock first", "", "/branch = [noblock]\n/branch = [if (values.runs < 3) block.b]", "", {"tr 1"}},
        {"noblock once held", "", "/branch = [if (values.runs >= 2) noblock]\n/branch = [if (values.runs < 3) block.b]", "",
         {"tr 1", "tr 2"}},
        {"the trial branches", "/branch = [trial.second]", "", "", {"tr 1", "second 1"}},
        {"notrial first", "/branch = [notrial]\n/branch = [trial.second]", "", "", {"tr 1"}},
        {"the expt branches", "", "", "/branch = [if (values.runs < 3) expt.e]", {"tr 1", "tr 2", "tr 3"}},
        {"noexpt first", "", "", "/branch = [noexpt]\n/branch = [if (values.runs < 3) expt.e]", {"tr 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearCollectedErrorTexts();
        QTemporaryDir folder;
        const QByteArray trial = "/stimulusframes = [1 = t]\n/validresponse = (\"a\")\n/timeout = 1000\n";
        const QByteArray script = kMonkey + "<values>\n/runs = 0\n</values>\n"
            + "<data>\n/columns = (trialcode, values.runs)\n</data>\n<text t>\n/items = (\"x\")\n</text>\n"
            + "<trial tr>\n" + trial + c.trial + "\n</trial>\n<trial second>\n" + trial + "</trial>\n"
            + "<block b>\n/onblockbegin = [values.runs += 1]\n/trials = [1 = tr]\n" + c.block + "\n</block>\n"
            + "<expt e>\n/blocks = [1 = b]\n" + c.expt + "\n</expt>\n";
        const RunResult run = runMonkeyScript(folder, script);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(joinedRows(run, 2), c.rows);
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }
}

// A block gathers its trials' stimuli when it prepares: its selectedcount sums their item
// counters from the first trial on.
TEST_F(ParadigmFlow, ABlockCountsTheItemsOfTheTrialsItHasRun)
{
    const QByteArray script = kMonkey + "<data>\n/columns = (trialcode, block.b.selectedcount)\n</data>\n"
        + "<text t>\n/items = (\"x\", \"y\", \"z\")\n/select = noreplace\n</text>\n"
        + "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\"a\")\n/timeout = 1000\n</trial>\n"
        + "<block b>\n/trials = [1 = tr; 2 = tr; 3 = tr]\n</block>\n";
    const RunResult run = runMonkeyScript(dir, script);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(joinedRows(run, 2), (QStringList{"tr 1", "tr 2", "tr 3"}));
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

// An expt, its block and a trial count the items selected by the stimuli they use, those a
// trial's frame reaches through a list included; the expt from its first trial on.
TEST_F(ParadigmFlow, TheExptBlockAndTrialCountTheSelectedItemsOfTheirStimuli)
{
    const QByteArray script = kMonkey
        + "<data>\n/columns = (trialcode, expt.e.selectedcount, expt.e.unselectedcount, block.b.selectedcount,\n"
          "trial.one.selectedcount, trial.one.unselectedcount)\n</data>\n"
        + "<text direct>\n/items = (\"a\", \"b\", \"c\", \"d\")\n/select = noreplace\n</text>\n"
        + "<text listed>\n/items = (\"x\", \"y\", \"z\")\n/select = noreplace\n</text>\n"
        + "<list reach>\n/items = (text.listed)\n</list>\n"
        + "<trial one>\n/stimulusframes = [1 = direct]\n/validresponse = (\"a\")\n/timeout = 1000\n</trial>\n"
        + "<trial two>\n/stimulusframes = [1 = list.reach]\n/validresponse = (\"a\")\n/timeout = 1000\n</trial>\n"
        + "<block b>\n/trials = [1 = one; 2 = two; 3 = one]\n</block>\n"
        + "<expt e>\n/blocks = [1 = b]\n</expt>\n";
    const RunResult run = runMonkeyScript(dir, script);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(joinedRows(run, 6), (QStringList{"one 1 6 1 1 3", "two 2 5 2 1 3", "one 3 4 3 2 2"}));
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

// The responder answers what waits for any key: an instruction trial without valid responses,
// and each item of a script of stimuli alone, which writes a row per item.
TEST_F(ParadigmFlow, TheResponderAnswersWhatWaitsForAnyKey)
{
    const struct {
        const char *name;
        QByteArray script;
        int rows;
    } cases[] = {
        {"any key", kMonkey + "<data>\n/columns = (trialcode, response)\n</data>\n<text note>\n/items = (\"Press\")\n</text>\n"
                    "<trial intro>\n/stimulusframes = [1 = note]\n/responsemode = anyresponse\n</trial>\n", 1},
        {"stimuli alone", kMonkey + "<text word>\n/items = (\"one\", \"two\")\n</text>\n", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const RunResult run = runMonkeyScript(folder, c.script);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.rows.size(), c.rows);
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }
}

// The count of a repetition target is the most runs the block gets, its first run included.
TEST_F(ParadigmFlow, ARepetitionTargetsCountIsTheMostRunsOfTheBlock)
{
    struct Case {
        const char *target;
        int runs;
    };
    const Case cases[] = {
        {"/correcttarget = (percentcorrect, 101, 2)", 2},
        {"/correcttarget = (percentcorrect, 101, 3)", 3},
        {"/correcttarget = (percentcorrect, 101, 1)", 1},
        // Every response is correct, so a target of 80 percent is met at once.
        {"/correcttarget = (percentcorrect, 80, 4)", 1},
        {"/latencytarget = (meanlatency, 0, 3)", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        clearCollectedErrorTexts();
        QTemporaryDir folder;
        // The abort bounds a run that would repeat for good.
        const QByteArray script = kMonkey + "<values>\n/runs = 0\n</values>\n"
            + "<data>\n/columns = (blockcode, values.runs)\n</data>\n<text t>\n/items = (\"x\")\n</text>\n"
            + "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\"a\", \"b\")\n/correctresponse = (\"a\")\n"
              "/timeout = 1000\n</trial>\n"
            + "<block b>\n/onblockbegin = [values.runs += 1; if (values.runs > 8) script.abort()]\n/trials = [1 = tr]\n"
            + c.target + "\n</block>\n<expt>\n/blocks = [1 = b]\n</expt>\n";
        const RunResult run = runMonkeyScript(folder, script);
        EXPECT_EQ(run.code, 0);
        QStringList rows;
        for (int n = 1; n <= c.runs; ++n)
            rows << QStringLiteral("b %1").arg(n);
        EXPECT_EQ(joinedRows(run, 2), rows);
    }
}

// A misspelt command behind a response list is named by the warning of its own word, as behind
// any value, and the list before it is taken: the script runs. Other text behind a word list is
// the reader's error, and the script does not run.
TEST_F(ParadigmFlow, AMisspeltCommandBehindAResponseListIsReported)
{
    struct Case {
        const char *element;
        const char *attribute;  // of the message
        const char *settings;
        bool runs;
    };
    const Case cases[] = {
        {"trial", "posttrialpuase", "/validresponse = (\"a\", \"b\")\n/posttrialpuase = 2000", true},
        {"trial", "validresponse", "/validresponse = (\"a\", \"b\") oops", false},
        {"trial", "posttrialpuase", "/validresponse = (\"a\", \"b\")\n/correctresponse = (\"a\")\n/posttrialpuase = 2000", true},
        {"trial", "posttrialpuase", "/validresponse = (\"a\", \"b\")\n/monkeyresponse = (\"a\")\n/posttrialpuase = 2000", true},
        {"defaults", "posttrialpuase", "/validresponse = (\"a\", \"b\")\n/posttrialpuase = 2000", true},
        // Another word-list reader, for comparison: a list's items.
        {"list", "posttrialpuase", "/items = (\"a\", \"b\")\n/posttrialpuase = 2000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        QTemporaryDir folder;
        const QByteArray element = c.element;
        QByteArray script = kMonkey + "<text t>\n/items = (\"x\")\n</text>\n";
        if (element == "trial") {
            script += "<trial tr>\n/stimulusframes = [1 = t]\n/timeout = 1000\n" + QByteArray(c.settings) + "\n</trial>\n";
        } else {
            script += "<" + element + (element == "list" ? " l" : "") + ">\n" + c.settings + "\n</" + element + ">\n"
                + "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\"a\")\n/timeout = 1000\n</trial>\n";
        }
        script += "<block b>\n/trials = [1 = tr]\n</block>\n";
        NotificationRecorder recorder;
        const RunResult run = runMonkeyScript(folder, script);
        EXPECT_EQ(run.code == 0, c.runs);
        EXPECT_EQ(run.rows.isEmpty(), !c.runs);
        QStringList reported;
        bool found = false;
        for (const NotificationRef &n : recorder.all()) {
            reported << QStringLiteral("%1 %2 %3").arg(n->code()).arg(n->attributeName(), n->text());
            const bool named = c.runs ? n->type() == NotificationType::ScriptWarning && n->code() == 14
                                            && n->text() == QLatin1String("posttrialpuase is not a valid attribute.")
                                      : n->type() == NotificationType::ScriptError && n->code() == 1
                                            && n->text() == QLatin1String("Missing ')'");
            found = found || (named && n->attributeName() == QLatin1String(c.attribute));
        }
        EXPECT_TRUE(found) << reported.join(QLatin1Char('|')).toStdString();
    }
}
