/*
 * Small script files are written to a temporary folder and run through the same entry as a real
 * script, then judged by outcome, element order, log texts, stored results and what is left
 * afterwards. The fixture swaps the factory rows of several tags for test classes. A test
 * registers arrangements by file and element name before the run; they are applied as the build
 * makes the elements, and can plant callbacks that fire while an element runs. Elements and
 * arrangements write to one shared journal, which the tests filter and compare. Journal,
 * arrangements, logger and collected errors are process-wide, so tests reset them.
 */
#include "flow/Batch.h"
#include "flow/Defaults.h"
#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/SharedRunState.h"
#include "graphics/SoundCaptureBase.h"
#include "data/ZTDataFile.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "script/InterstitialWindow.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"
#include "media/SoundCapture.h"
#include "net/ZTNetwork.h"

#include "support/RunTestElements.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

using namespace zentrel;
using namespace runtest;

namespace {

// Relative to the fixture's folder, and at the same time the key under which arrangements for this
// script are registered, so both uses must agree.
const QString kRunScript = QStringLiteral("run.ztx");

// A log that cannot be opened gives an empty list, the same as a log without lines; a test that
// expects no log texts passes in both cases.
QStringList runLogLines()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The log texts written by the run, in order (the part after the last context field).
QStringList runLogTexts()
{
    // The texts are spelt as the log writes them, odd spellings included, because they are matched
    // letter by letter.
    static const QStringList known{
        QStringLiteral("Script starting..."), QStringLiteral("Script finishing..."), QStringLiteral("Experiment aborted"),
        QStringLiteral("Batch aborted."), QStringLiteral("Script aborted."), QStringLiteral("Block arborted."),
        QStringLiteral("Script completed successfully."), QStringLiteral("Script failed!")};
    QStringList texts;
    for (const QString &line : runLogLines()) {
        for (const QString &text : known) {
            // The tab in front ties the match to the start of a field. Everything behind it is
            // kept, further fields too, so a start line comes back as "Script
            // starting...\tCached=0" and so on.
            const int at = line.indexOf(QLatin1Char('\t') + text);
            if (at >= 0) {
                texts << line.mid(at + 1);
                // One text per line: the first entry of the list that matches wins.
                break;
            }
        }
    }
    return texts;
}

// Looks for a part of a text, so a test can check a stable piece of a longer message. It reads
// what the runtime's own handler has collected, which is why the tests set the handler to null
// first.
bool hasErrorText(const QString &part)
{
    for (const QString &text : collectedErrorTexts()) {
        if (text.contains(part))
            return true;
    }
    return false;
}

// Counts the run windows shown while it lives.
class RunWindowShowCounter : public QObject
{
public:
    // A filter on the application object sees the events of the objects in the main thread, so
    // windows the run makes later are counted without being known here.
    RunWindowShowCounter() { qApp->installEventFilter(this); }
    ~RunWindowShowCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast drops show events of other widgets, such as the progress dialog or the
        // interstitial.
        if (event->type() == QEvent::Show && qobject_cast<RunWindow *>(watched))
            ++shown;
        // The base class returns false, so the event goes on to its receiver; returning true would
        // swallow it and change the run being observed.
        return QObject::eventFilter(watched, event);
    }
    int shown = 0;
};

// Runs scripts whose elements the build makes as the run tests' own classes.
class Run : public ::testing::Test
{
protected:
    // Puts the process-wide state at a known start: the runtime's own notification handler, a
    // fresh logger, an empty journal and no arrangements left by an earlier test.
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        // The old logger has to go first, so that the create call makes a new one for this test.
        Logger::destroyInstance();
        Logger::createInstance();
        journal().clear();
        clearArrangements();
        // The host has a sound server: the microphone is refused here, not probed.
        SoundCapture::setProbeRefusedForTesting(true);
    }
    // Arrangements hold callbacks that refer to local variables of the test body. They are cleared
    // here because those variables no longer exist.
    void TearDown() override
    {
        clearArrangements();
        SoundCapture::setProbeRefusedForTesting(false);
        Logger::destroyInstance();
    }

    // Replaces a file of the same name, which lets the cases of a loop rewrite their script. The
    // file object closes on return, so the text is on disk before a run opens it. The default text
    // is a script with nothing to run.
    QString writeScript(const QString &name, const QByteArray &text = "<values>\n</values>\n")
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    // Runs a script of the fixture's folder and returns its outcome: 0 for completed, 1 for
    // failed, 2 for abort-all. Arrangements and files must be in place before the call.
    int run(const QString &name, const QString &monkeyMode = QString())
    {
        // Elements noted from an earlier run are dropped, so a lookup by name finds the ones this
        // run makes.
        madeElements().clear();
        const QString path = _dir.filePath(name);
        // A test may name a script it never wrote and gets the empty one. A file that exists is
        // left as the test wrote it.
        if (!QFile::exists(path))
            writeScript(name);
        // A known start value: after a failed run it is expected unchanged, after the other
        // outcomes replaced by an address on the home host given below.
        _finishPage = QStringLiteral("https://lab.test/done");
        return runScriptFile(17, QStringLiteral("exp9"), QStringLiteral("Name"), path, QStringLiteral("1"),
                             QStringLiteral("2"), QStringLiteral("3"), monkeyMode, QString(), _finishPage,
                             QStringLiteral("home.test"), QString(), QString(), true);
    }

    // A batch script whose batch elements name the files given.
    void batchOf(const QString &name, const QList<QStringList> &elements)
    {
        // Each inner list becomes one batch element with a file line per name: {{c1, c2}, {c3}}
        // gives b1 with two files and b2 with one.
        QByteArray text;
        int n = 0;
        for (const QStringList &files : elements) {
            text += "<batch b" + QByteArray::number(++n) + ">\n";
            for (const QString &file : files)
                text += "/file = \"" + file.toUtf8() + "\"\n";
            text += "</batch>\n";
        }
        writeScript(name, text);
    }

    // A child script with one expt that records the file as it is built and acts when it runs.
    void childScript(const QString &name, const Behaviour &behaviour = Behaviour())
    {
        // The "child" entry is written when the expt is made, the "expt" entry when it runs, so a
        // test can tell a child that was built from one that also ran.
        writeScript(name, "<expt e>\n</expt>\n");
        // Behaviour and name are captured by value, because the callback is called during a later
        // run, when the parameters of this method are gone.
        arrange<TestExpt>(name, QStringLiteral("e"), [behaviour, name](TestExpt *expt) {
            expt->behaviour = behaviour;
            journal() << QStringLiteral("child %1").arg(name);
        });
    }

    // The run tests' classes for the tags the scripts hold.
    const Script::FactoryRowOverride _expts{IT_EXPT, &makeTestExpt};
    // Being members, the overrides stand before a test body starts and last until its end. The row
    // for the data element is not among them: tests that look at it add their own, and the others
    // run without it.
    const Script::FactoryRowOverride _blocks{IT_BLOCK, &makeTestEvent};
    const Script::FactoryRowOverride _trials{IT_TRIAL, &makeTestEvent};
    const Script::FactoryRowOverride _likerts{IT_LIKERT, &makeTestEvent};
    const Script::FactoryRowOverride _surveys{IT_SURVEY, &makeTestSurvey};
    const Script::FactoryRowOverride _texts{IT_TEXT, &makeTestStimulus};
    const Script::FactoryRowOverride _summaries{IT_SUMMARYDATA, &makeTestDataElement};
    const Script::FactoryRowOverride _streams{IT_DATASTREAM, &makeTestDataElement};
    const Script::FactoryRowOverride _trackers{IT_EYETRACKER, &makeTestEyeTracker};
    QTemporaryDir _dir;
    // Handed to the run, which may replace it; read by the tests afterwards.
    QString _finishPage;
};

// The running script's data element, as the run asked the factory for it.
int preparedData()
{
    // Gives -2 if no script is current or its data element is not the test class. That differs
    // from the -1 with which callers mark a value never measured, so the two cases can be told
    // apart in a failure.
    const Script *script = Script::current();
    const auto *data = script ? dynamic_cast<TestData *>(script->dataElement()) : nullptr;
    return data ? data->prepared : -2;
}

} // namespace

// The same three expts run under one changed condition per case. The file lists them as e2, E1,
// e3, so running e1 first shows that the order comes from the keys, without regard to case, and
// not from the file.
TEST_F(Run, ExptsRunInKeyOrderWithBranchesSkipsAndGroups)
{
    const Script::FactoryRowOverride data(IT_DATA, &makeTestData);
    writeScript(kRunScript, "<expt e2>\n</expt>\n<expt E1>\n</expt>\n<expt e3>\n</expt>\n");
    const struct {
        const char *name;
        std::function<void(const QString &name, TestExpt *expt)> arrange;
        // In the branch case e1 leads to e3, and the loop then goes on behind e1 as if nothing had
        // happened: e1, e3, e2, e3. The target therefore runs twice.
        QStringList expected;
    } cases[] = {
        {"key order", {}, {"expt e1 1 0", "expt e2 1 0", "expt e3 1 0"}},
        {"branch", [](const QString &n, TestExpt *e) { e->branchOnce = n == QLatin1String("e1") ? QStringLiteral("e3") : QString(); },
         {"expt e1 1 0", "expt e3 1 0", "expt e2 1 0", "expt e3 1 0"}},
        {"skip", [](const QString &n, TestExpt *e) { e->behaviour.skip = n == QLatin1String("e2"); }, {"expt e1 1 0", "expt e3 1 0"}},
        {"group", [](const QString &n, TestExpt *e) { e->selected = n != QLatin1String("e1"); }, {"expt e2 1 0", "expt e3 1 0"}},
        {"abort-script stops", [](const QString &n, TestExpt *e) { e->behaviour.abortScript = n == QLatin1String("e1"); },
         {"expt e1 1 0"}},
        {"abort-block goes on", [](const QString &n, TestExpt *e) { e->behaviour.abortBlock = n == QLatin1String("e1"); },
         {"expt e1 1 0", "expt e2 1 0", "expt e3 1 0"}},
    };
    for (const auto &c : cases) {
        journal().clear();
        // Stays at -1 if the measuring callback is never reached, as in the case where e1 aborts
        // the script.
        int prepared = -1;
        int assigned = 0;
        // Called while e2 or e3 runs, since the script and its elements are gone once the run
        // returns. The last expt to run leaves the final figures.
        const auto measure = [&] {
            prepared = preparedData();
            // Reset on each call, as the callback can run two or three times in one case and the
            // sum must not pile up.
            assigned = 0;
            for (const char *name : {"e1", "e2", "e3"})
                assigned += made<TestExpt>(kRunScript, QLatin1String(name))->groupsAssigned;
        };
        for (const QString &name : {QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e3")}) {
            // The name is copied into the callback, because the loop variable is gone by the time
            // the build calls it.
            arrange<TestExpt>(kRunScript, name, [&, name](TestExpt *expt) {
                if (c.arrange)
                    c.arrange(name, expt);
                if (name != QLatin1String("e1"))
                    expt->behaviour.during = measure;
            });
        }
        const int outcome = run(kRunScript);
        EXPECT_EQ(outcome, 0) << c.name;
        QStringList runs = journal().filter(QStringLiteral("expt "));
        // The journal keeps the spelling of the script, E1, while the expected lists use e1.
        for (QString &entry : runs)
            entry.replace(QStringLiteral("E1"), QStringLiteral("e1"));
        EXPECT_EQ(runs, c.expected) << c.name;
        if (prepared != -1) {  // measured: a later expt ran
            EXPECT_EQ(prepared, 1) << c.name;  // the data element is prepared once
            // A skipped expt gets no group, which leaves 2 of 3. One that is merely not selected
            // by its group still counts, and so does e3 once although the branch runs it twice.
            EXPECT_EQ(assigned, QString(c.name) == QLatin1String("skip") ? 2 : 3) << c.name;
        }
    }
}

// The failure of a branch target ends the run at once: e2 appears in the journal one time, for the
// branch, and does not get its own turn in the loop.
TEST_F(Run, ABranchToAnExptThatFailsFailsTheRun)
{
    writeScript(kRunScript, "<expt e1>\n</expt>\n<expt e2>\n</expt>\n");
    arrange<TestExpt>(kRunScript, QStringLiteral("e1"), [](TestExpt *e1) { e1->branchOnce = QStringLiteral("e2"); });
    arrange<TestExpt>(kRunScript, QStringLiteral("e2"), [](TestExpt *e2) { e2->behaviour.result = false; });
    EXPECT_EQ(run(kRunScript), 1);
    EXPECT_EQ(journal().filter(QStringLiteral("expt ")), QStringList({"expt e1 1 0", "expt e2 1 0"}));
    EXPECT_EQ(_finishPage, QStringLiteral("https://lab.test/done"));
    EXPECT_EQ(runLogTexts().last(), QStringLiteral("Script failed!"));
}

// A skipped block takes no number: a is 1, b is left out, survey c is 2 and d is 3. The data
// element is asked while d runs and has been prepared twice by then, for a and d, since the survey
// adds nothing.
TEST_F(Run, BlocksCountOnlyUnskippedOnesAndSurveysPrepareNoData)
{
    const Script::FactoryRowOverride data(IT_DATA, &makeTestData);
    writeScript(kRunScript, "<block a>\n</block>\n<block b>\n</block>\n<survey c>\n</survey>\n<block d>\n</block>\n");
    int prepared = 0;
    // An abort-block request does not end the block loop.
    arrange<TestEvent>(kRunScript, QStringLiteral("a"), [](TestEvent *a) { a->behaviour.abortBlock = true; });
    arrange<TestEvent>(kRunScript, QStringLiteral("b"), [](TestEvent *b) { b->behaviour.skip = true; });
    arrange<TestEvent>(kRunScript, QStringLiteral("d"), [&](TestEvent *d) {
        d->behaviour.during = [&] { prepared = preparedData(); };
    });
    EXPECT_EQ(run(kRunScript), 0);
    // The anchor keeps entries that merely contain one of the two words out of the comparison.
    EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(block|survey) "))),
              QStringList({"block a 1 0", "survey c 2 0", "block d 3 0"}));
    EXPECT_EQ(prepared, 2);
    EXPECT_TRUE(runLogTexts().contains(QStringLiteral("Block arborted.")));
}

// An abort-script request ends the block loop before b, yet the run counts as completed: outcome
// 0, and the log notes both the abort and the success.
TEST_F(Run, BlocksStopOnAbortScript)
{
    writeScript(kRunScript, "<block a>\n</block>\n<block b>\n</block>\n");
    arrange<TestEvent>(kRunScript, QStringLiteral("a"), [](TestEvent *a) { a->behaviour.abortScript = true; });
    EXPECT_EQ(run(kRunScript), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("block ")), QStringList({"block a 1 0"}));
    const QStringList texts = runLogTexts();
    EXPECT_EQ(texts.mid(texts.size() - 2), QStringList({"Script aborted.", "Script completed successfully."}));
}

// The last figure in the journal is the trial number. The skipped likert between the trials does
// not raise it, so t3 gets 2 and not 3. Unlike in the block loop, abort-block ends this loop too.
TEST_F(Run, TrialsStopOnAnyAbortAndCountTheirNumbers)
{
    writeScript(kRunScript, "<trial t1>\n</trial>\n<likert t2>\n</likert>\n<trial t3>\n</trial>\n");
    const struct {
        const char *name;
        std::function<void(Behaviour &)> set;
        QStringList expected;
    } cases[] = {
        {"none", [](Behaviour &) {}, {"trial t1 1 1", "trial t3 1 2"}},
        {"abort-block", [](Behaviour &b) { b.abortBlock = true; }, {"trial t1 1 1"}},
        {"abort-batch", [](Behaviour &b) { b.abortBatch = true; }, {"trial t1 1 1"}},
    };
    for (const auto &c : cases) {
        journal().clear();
        // The arrangements are registered again for each case, so t1 starts from a fresh behaviour
        // and carries nothing over from the case before.
        arrange<TestEvent>(kRunScript, QStringLiteral("t1"), [&](TestEvent *t1) { c.set(t1->behaviour); });
        arrange<TestEvent>(kRunScript, QStringLiteral("t2"), [](TestEvent *t2) { t2->behaviour.skip = true; });
        EXPECT_EQ(run(kRunScript), 0) << c.name;
        EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(trial|likert) "))), c.expected) << c.name;
    }
}

// A script of stimuli alone presents them in key order. Here a would come first but is marked as
// undefined, so b and c remain, and leaving a out does not fail the run.
TEST_F(Run, StimuliOnlyPresentThoseWithAttributes)
{
    writeScript(kRunScript, "<text b>\n/items = (\"b\")\n</text>\n<text a>\n</text>\n<text c>\n/items = (\"c\")\n</text>\n");
    arrange<TestStimulus>(kRunScript, QStringLiteral("a"), [](TestStimulus *a) { a->undefined = true; });
    EXPECT_EQ(run(kRunScript), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("present")), QStringList({"present b 1", "present c 1"}));

    journal().clear();
    // The second half replaces script and arrangement: a is now defined, but its presentation
    // reports failure, which becomes outcome 1.
    writeScript(kRunScript, "<text a>\n/items = (\"a\")\n</text>\n");
    arrange<TestStimulus>(kRunScript, QStringLiteral("a"), [](TestStimulus *a) { a->result = false; });
    EXPECT_EQ(run(kRunScript), 1);
}

// The flag is set by the callback of a running expt, so it stays false if the expt never runs. The
// empty journal and the empty list of log texts check the same from two other sides.
TEST_F(Run, ValidateRunsNothingOpensNoWindowAndLogsNothing)
{
    writeScript(kRunScript, "<expt e>\n</expt>\n");
    bool windowSeen = false;
    arrange<TestExpt>(kRunScript, QStringLiteral("e"), [&](TestExpt *e) {
        e->behaviour.during = [&] { windowSeen = true; };
    });
    EXPECT_EQ(run(kRunScript, QStringLiteral("validate")), 0);
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(journal().filter(QStringLiteral("expt")).isEmpty());
    EXPECT_TRUE(runLogTexts().isEmpty());
}

// Pins the whole sequence of log texts for a run that ends by abort-all. The outcome is 2, but the
// log still closes with the text for success.
TEST_F(Run, LogLinesOfARunAndTheWindowDuringIt)
{
    writeScript(kRunScript, "<expt e>\n</expt>\n");
    bool windowShown = false;
    arrange<TestExpt>(kRunScript, QStringLiteral("e"), [&](TestExpt *e) {
        e->behaviour.abortAll = true;
        // Sampled during the run, because the window is deleted before the entry returns.
        e->behaviour.during = [&] { windowShown = g_runWindow && g_runWindow->isVisible(); };
    });
    delete ZTNetwork::instance();  // no network client: not reachable
    EXPECT_EQ(run(kRunScript), 2);
    EXPECT_TRUE(windowShown);
    // Follows from deleting the network client above; both log lines are built from this one
    // value, so they change together.
    const int reachable = 0;
    EXPECT_EQ(runLogTexts(),
              QStringList({
                  QStringLiteral("Script starting...\tCached=0\tisOffline=1\tisNetworkReachable=%1").arg(reachable),
                  QStringLiteral("Script finishing...\tCached=0\tisOffline=1\tisNetworkReachable=%1\thasData=0").arg(reachable),
                  QStringLiteral("Experiment aborted"),
                  QStringLiteral("Script completed successfully."),
              }));
    // The run's objects are gone once the entry returns.
    EXPECT_EQ(g_runWindow, nullptr);
    EXPECT_TRUE(RunWindow::runWindows().isEmpty());
    // The manager and the shared state are process-wide; leftovers would be picked up by the next
    // run in the same process.
    EXPECT_EQ(ResultsManager::instance(), nullptr);
    EXPECT_FALSE(isSharedStateInitialized());
}

// Ties each way an expt can end to the number the entry returns. Abort-script counts as completed,
// abort-all has an outcome of its own, and a false result is a failure.
TEST_F(Run, OutcomesThroughTheRunEntry)
{
    writeScript(kRunScript, "<expt e>\n</expt>\n");
    const struct {
        const char *name;
        Behaviour behaviour;
        int outcome;
    } cases[] = {
        {"completed", Behaviour(), 0},
        {"abort-all", [] { Behaviour b; b.abortAll = true; return b; }(), 2},
        {"abort-script", [] { Behaviour b; b.abortScript = true; return b; }(), 0},
        {"failed", [] { Behaviour b; b.result = false; return b; }(), 1},
    };
    for (const auto &c : cases) {
        arrange<TestExpt>(kRunScript, QStringLiteral("e"), [&](TestExpt *e) { e->behaviour = c.behaviour; });
        EXPECT_EQ(run(kRunScript), c.outcome) << c.name;
        // The finish address is worked out for completed and aborted runs; a failed run leaves the
        // one it was given.
        if (c.outcome == 1)
            EXPECT_EQ(_finishPage, QStringLiteral("https://lab.test/done")) << c.name;
        else
            EXPECT_TRUE(_finishPage.startsWith(QStringLiteral("https://home.test/zentrel6/finish?"))) << c.name;
    }
}

// Errors counted while the script ran fail a run that went to its end.
TEST_F(Run, CountedErrorsFailARunThatRan)
{
    // The expt itself reports success here. The single error added to the current script is enough
    // to turn outcome 0 into 1, after the expt has run to its end.
    writeScript(kRunScript, "<expt e>\n</expt>\n");
    arrange<TestExpt>(kRunScript, QStringLiteral("e"), [](TestExpt *e) {
        e->behaviour.during = [] { Script::current()->addErrorCount(1); };
    });
    EXPECT_EQ(run(kRunScript), 1);
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 1);
}

// The dialog exists only while results are stored, so it is sampled from callbacks of the elements
// being stored: each summary as it is prepared, and the eye tracker as it is closed.
TEST_F(Run, StoringShowsTheProgressDialogWithItsSteps)
{
    const Script::FactoryRowOverride data(IT_DATA, &makeTestData);
    // The start values differ from what the test expects of a dialog, so a sample that was never
    // taken fails the checks instead of passing by chance.
    struct Sample {
        bool visible = false;
        QString title, label;
        Qt::WindowModality modality = Qt::NonModal;
        bool onTop = false;
        int buttons = -1;
        int value = -1, maximum = -1;
        bool differsFromRunWindow = false;
    };
    // Picks the visible progress dialog among the top-level widgets. Without one the sample stays
    // untouched, which keeps visible at false.
    auto sample = [](Sample &s) {
        QProgressDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QProgressDialog *>(widget))
                dialog = d->isVisible() ? d : dialog;
        }
        if (!dialog)
            return;
        s.visible = true;
        s.title = dialog->windowTitle();
        s.label = dialog->labelText();
        s.modality = dialog->windowModality();
        s.onTop = dialog->windowFlags() & Qt::WindowStaysOnTopHint;
        // No push button among the children means the user has nothing to cancel the storing with.
        s.buttons = dialog->findChildren<QPushButton *>().size();
        s.value = dialog->value();
        s.maximum = dialog->maximum();
        // Compares the drawn pictures, which shows that the dialog has content of its own and is
        // not a copy of the run window. Stays false when there is no run window.
        s.differsFromRunWindow = g_runWindow && dialog->grab().toImage() != g_runWindow->grab().toImage();
    };
    // A run that fails after its data element was prepared stores its results as one that
    // completes.
    const struct {
        const char *name;
        int summaries;
        bool data;
        bool eyeData;
        // Two fixed steps, plus one per summary if there is data, plus one for gaze data: three
        // summaries with data and gaze give 2 + 3 + 1 = 6, three summaries without data give 2.
        int maximum;
        bool fails;
    } cases[] = {
        {"three summaries", 3, true, false, 5, false},
        {"three summaries and gaze", 3, true, true, 6, false},
        {"no data", 3, false, false, 2, false},
        {"gaze only", 0, false, true, 3, false},
        {"three summaries and gaze, failed run", 3, true, true, 6, true},
    };
    for (const auto &c : cases) {
        journal().clear();
        // The first summary prepared fills first; later summaries and the tracker overwrite last,
        // which ends up with the final state sampled.
        Sample first, last;
        QByteArray text = "<expt e>\n</expt>\n<eyetracker gaze>\n</eyetracker>\n";
        for (int i = 0; i < c.summaries; ++i)
            text += "<summarydata s" + QByteArray::number(i) + ">\n</summarydata>\n";
        writeScript(kRunScript, text);
        arrange<TestExpt>(kRunScript, QStringLiteral("e"), [&](TestExpt *e) { e->behaviour.result = !c.fails; });
        dataArrangement() = [&](TestData *d) { d->data = c.data; };
        for (int i = 0; i < c.summaries; ++i) {
            // Hash order: the first one prepared is the first step after the start.
            arrange<TestDataElement>(kRunScript, QStringLiteral("s%1").arg(i), [&](TestDataElement *summary) {
                // Whether first is visible serves as the mark that it has been filled, so it does
                // not matter which summary the hash order brings first.
                summary->onPrepare = [&] { sample(first.visible ? last : first); };
            });
        }
        arrange<TestEyeTracker>(kRunScript, QStringLiteral("gaze"), [&](TestEyeTracker *tracker) {
            tracker->data = c.eyeData;
            tracker->onClose = [&] { sample(last); };
        });
        EXPECT_EQ(run(kRunScript), c.fails ? 1 : 0) << c.name;
        // Without data no summary is prepared, so the one sample of the gaze case is the
        // tracker's, held in last.
        const Sample &s = c.data ? first : last;
        // With neither data nor gaze no callback takes a sample, so there is nothing to compare;
        // the case shows just that no summary was prepared.
        if (!c.data && !c.eyeData) {
            EXPECT_TRUE(journal().filter(QStringLiteral("prepare s")).isEmpty()) << c.name;
            continue;
        }
        EXPECT_TRUE(s.visible) << c.name;
        EXPECT_EQ(s.title, QStringLiteral("Zentrel")) << c.name;
        EXPECT_EQ(s.label, QStringLiteral("Storing results. Please wait...")) << c.name;
        EXPECT_EQ(s.modality, Qt::ApplicationModal) << c.name;
        EXPECT_TRUE(s.onTop) << c.name;
        EXPECT_EQ(s.buttons, 0) << c.name;
        EXPECT_EQ(s.maximum, c.maximum) << c.name;
        // Holds in both kinds of case: the first summary is prepared with the bar at 2, and with
        // gaze alone the tracker closes at 2 of 3.
        EXPECT_EQ(s.value, 2) << c.name;
        EXPECT_TRUE(s.differsFromRunWindow) << c.name;
        // The tracker is closed as the last step, with the bar one short of its end: 5 of 6, or 2
        // of 3 for gaze alone.
        if (c.eyeData)
            EXPECT_EQ(last.value, c.maximum - 1) << c.name;
        // Storing begins after the expt has run, and the data file is closed ahead of the
        // summaries.
        EXPECT_EQ(journal().first(), QStringLiteral("expt e 1 0"));
        EXPECT_EQ(journal().at(1), QStringLiteral("close data")) << c.name;
    }
}

// Once the data element was prepared, a run that fails keeps everything it wrote: every file is
// closed once, in the end-of-run order, and the results are handed over once; the outcome stays
// failed. A run that fails before that closes and hands over nothing.
TEST_F(Run, AFailedRunStoresWhatItWroteOnceAfterItsDataWasPrepared)
{
    const Script::FactoryRowOverride data(IT_DATA, &makeTestData);
    const QByteArray elements = "<expt e>\n</expt>\n<summarydata sum>\n</summarydata>\n"
                                "<datastream stream>\n</datastream>\n<eyetracker gaze>\n</eyetracker>\n";
    // The full order of storing. A summary is prepared, writes its row and is closed before the
    // stream, and the tracker comes last.
    const QStringList everything{"close data", "prepare sum", "row sum", "close sum", "close stream", "close eyetracker"};
    const auto failingExpt = [](TestExpt *e) { e->behaviour.result = false; };
    // Reaches the failed outcome by the error count, with the expt itself succeeding, so both ways
    // of failing are held to the same storing.
    const auto countingAnError = [](TestExpt *e) {
        e->behaviour.during = [] { Script::current()->addErrorCount(1); };
    };
    const struct {
        const char *name;
        QByteArray defaults;
        std::function<void(TestExpt *)> expt;
        bool streamCloses;
        bool dataPrepares;
        QStringList closed;
        // 1 means the queue was empty when the data element was destroyed, 0 that the planted
        // result still lay in it. When the stream does not close, storing stops there: the tracker
        // is not closed and nothing is handed over.
        int handedOver;
    } cases[] = {
        {"the expt fails", "", failingExpt, true, true, everything, 1},
        {"counted errors fail it", "", countingAnError, true, true, everything, 1},
        {"the stream does not close", "", {}, false, true,
         {"close data", "prepare sum", "row sum", "close sum", "close stream"}, 0},
        {"the data element does not prepare", "", {}, true, false, {}, 0},
        {"the microphone is refused", "<defaults>\n/requiredpermissions = (soundcapture)\n</defaults>\n", {}, true,
         true, {}, 0},
    };
    for (const auto &c : cases) {
        journal().clear();
        // Remains -1 if the element is never destroyed or the manager is gone before it, so a
        // measurement that did not happen matches no case.
        int handedOver = -1;
        writeScript(kRunScript, c.defaults + elements);
        arrange<TestExpt>(kRunScript, QStringLiteral("e"), [&](TestExpt *e) {
            if (c.expt)
                c.expt(e);
        });
        dataArrangement() = [&](TestData *d) {
            d->data = true;
            d->prepareResult = c.dataPrepares;
            // A queued result shows whether the run's upload pass took it.
            ZTDataFilePointer queued;
            ResultsManager::instance()->createResult(queued, QStringLiteral("run"), QStringLiteral("raw"),
                                                     QStringLiteral("run_raw"), QStringLiteral("run_raw.ztdat"),
                                                     QStringLiteral("ztdat"), QUrl(), QNetworkRequest());
            // The destructor is the point of measuring because it comes after the upload pass and,
            // as the expected values require, while the manager still exists.
            d->onDestroy = [&] {
                if (ResultsManager *results = ResultsManager::instance())
                    handedOver = results->dataResults().isEmpty() ? 1 : 0;
            };
        };
        arrange<TestDataElement>(kRunScript, QStringLiteral("stream"),
                                 [&](TestDataElement *stream) { stream->closeResult = c.streamCloses; });
        arrange<TestEyeTracker>(kRunScript, QStringLiteral("gaze"), [](TestEyeTracker *tracker) { tracker->data = true; });
        EXPECT_EQ(run(kRunScript), 1) << c.name;
        EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(close|prepare|row) "))), c.closed) << c.name;
        EXPECT_EQ(handedOver, c.handedOver) << c.name;
        const QStringList texts = runLogTexts();
        // The finishing line is tied to the storing: it appears once if files were closed and not
        // at all if the run failed before its data element was prepared.
        EXPECT_EQ(texts.filter(QStringLiteral("Script finishing...")).size(), c.closed.isEmpty() ? 0 : 1) << c.name;
        EXPECT_EQ(texts.last(), QStringLiteral("Script failed!")) << c.name;
        // The log is one file for all cases. It is removed between them so that the count of
        // finishing lines covers a single run, with the logger taken down before and set up again
        // after.
        Logger::destroyInstance();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                      + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
        Logger::createInstance();
    }
}

// The expt succeeds and the data element has data, so the failure comes from the stream alone. The
// results manager must be gone on this path as well.
TEST_F(Run, AStreamThatDoesNotCloseFailsTheRun)
{
    const Script::FactoryRowOverride data(IT_DATA, &makeTestData);
    writeScript(kRunScript, "<expt e>\n</expt>\n<datastream stream>\n</datastream>\n");
    dataArrangement() = [](TestData *d) { d->data = true; };
    arrange<TestDataElement>(kRunScript, QStringLiteral("stream"), [](TestDataElement *stream) { stream->closeResult = false; });
    EXPECT_EQ(run(kRunScript), 1);
    EXPECT_EQ(ResultsManager::instance(), nullptr);
}

// Child 1 queues one data result and one media result while it runs; child 2 then reads both queue
// lengths. What is missing by then was taken by the pass at the end of child 1.
TEST_F(Run, ResultsAreHandedOverDataOnlyInsideABatch)
{
    // An offline web run: every pass keeps the results in the pending folder and takes them off
    // the queue, the media results of a script inside a batch only in the top-level pass.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    writeScript(QStringLiteral("c1.ztx"), "<expt e>\n</expt>\n");
    writeScript(QStringLiteral("c2.ztx"), "<expt e>\n</expt>\n");
    arrange<TestExpt>(QStringLiteral("c1.ztx"), QStringLiteral("e"), [](TestExpt *e) {
        e->behaviour.during = [] {
            ResultsManager *results = ResultsManager::instance();
            ZTDataFilePointer data;
            ZTDataFilePointer media;
            QString path;
            EXPECT_TRUE(results->createResult(data, QStringLiteral("c1"), QStringLiteral("raw"),
                                              QStringLiteral("c1_raw"), QStringLiteral("c1_raw.ztdat"),
                                              QStringLiteral("ztdat"), QUrl(), QNetworkRequest()));
            EXPECT_TRUE(results->addMediaFile(media, path, QStringLiteral("c1"), QStringLiteral("screencaptures"),
                                              QStringLiteral("png")));
        };
    });
    // Start values that no queue length can have, so a child 2 that never ran is noticed.
    int dataQueued = -1;
    int mediaQueued = -1;
    arrange<TestExpt>(QStringLiteral("c2.ztx"), QStringLiteral("e"), [&](TestExpt *e) {
        e->behaviour.during = [&] {
            dataQueued = ResultsManager::instance()->dataResults().size();
            mediaQueued = ResultsManager::instance()->mediaResults().size();
        };
    });
    const int outcome = run(QStringLiteral("batch.ztx"));
    // Put back directly after the run, ahead of the checks, since the application info belongs to
    // the process and not to the fixture.
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(dataQueued, 0);   // child 1's pass took its data result
    EXPECT_EQ(mediaQueued, 1);  // and left its capture to the batch's pass
}

// A refused microphone or camera ends the run with outcome 1 before a run window is shown or an
// expt runs. A refused screen capture leaves a message and the run goes on to outcome 0. The block
// row shows that an element's own setting asks for the microphone without any entry in the
// defaults.
TEST_F(Run, RefusedMicrophoneStopsBeforeAnyWindowRefusedScreenCaptureOnlyWarns)
{
    const struct {
        const char *name;
        QByteArray elements;
        int outcome;
        const char *text;
        bool runs;
    } cases[] = {
        {"microphone", "<defaults>\n/requiredpermissions = (soundcapture)\n</defaults>\n", 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"speech", "<defaults>\n/requiredpermissions = (speech)\n</defaults>\n", 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"camera", "<defaults>\n/requiredpermissions = (photocapture)\n</defaults>\n", 1,
         "This app is not able to access the camera as required to run this script.", false},
        {"expt setting", "<block b>\n/soundcapture = true\n</block>\n", 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"screen", "<defaults>\n/requiredpermissions = (screencapture)\n</defaults>\n", 0,
         "This app is not able to record the screen as required to run this script.", true},
    };
    for (const auto &c : cases) {
        journal().clear();
        writeScript(kRunScript, c.elements + "<expt e>\n</expt>\n");
        // Set for all cases but of effect where the screen is required; taken back right after the
        // run, so that later tests do not inherit it.
        setScreenCaptureRefusedForTesting(true);
        // Made anew for each case, so the count starts at zero and the filter is removed when the
        // case ends.
        RunWindowShowCounter windows;
        EXPECT_EQ(run(kRunScript), c.outcome) << c.name;
        setScreenCaptureRefusedForTesting(false);
        EXPECT_EQ(windows.shown > 0, c.runs) << c.name;
        EXPECT_EQ(journal().filter(QStringLiteral("expt")).isEmpty(), !c.runs) << c.name;
        // Searches the notifications of all types and not just the errors, because the message
        // about the screen is a warning.
        bool found = false;
        for (const NotificationRef &n : collectedNotifications())
            found = found || n->text().contains(QLatin1String(c.text));
        EXPECT_TRUE(found) << c.name;
    }
}

TEST_F(Run, AnAvailableMicrophoneLetsTheRunGoOn)
{
    writeScript(kRunScript, "<defaults>\n/requiredpermissions = (soundcapture)\n</defaults>\n<expt e>\n</expt>\n");
    // SetUp has the microphone refused, so the run can go on here only because of this object. It
    // is made while the expt is built, in time for the check of permissions.
    arrange<TestExpt>(kRunScript, QStringLiteral("e"), [](TestExpt *) {
        auto *capture = new SoundCaptureBase;  // the run's shutdown deletes it
        capture->setAvailable(true);
    });
    EXPECT_EQ(run(kRunScript), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 1);
    EXPECT_EQ(SoundCaptureBase::instance(), nullptr);
}

// Uses no fixture, so it clears the collected texts and sets the handler itself. The first call
// fails and reports, but still marks the run as prepared, so the second one returns true without
// doing the work again.
TEST(RunPreparation, WithoutSharedStateItReportsAndDoesNotPrepareAgain)
{
    clearCollectedErrorTexts();
    setNotificationHandler(nullptr);
    {
        Script script;
        EXPECT_FALSE(isSharedStateInitialized());
        EXPECT_FALSE(script.prepareRun());
        // The three parts are matched as the message spells them, including its odd last word.
        EXPECT_TRUE(hasErrorText(QStringLiteral("Preparing for run without initializing shared shate!")));
        EXPECT_TRUE(hasErrorText(QStringLiteral("Line 468")));
        EXPECT_TRUE(hasErrorText(QStringLiteral("File Script")));
        EXPECT_TRUE(isRunPrepared());
        EXPECT_TRUE(script.prepareRun());  // once until cleared
        EXPECT_EQ(g_runWindow, nullptr);
    }
    // The mark is cleared when the Script is destroyed, which is why the script lives in an inner
    // scope.
    EXPECT_FALSE(isRunPrepared());
}

// Moves the real pointer of the desktop, so it is skipped unless the environment variable is set.
TEST(RunMouse, TheMouseMovesFiveRightAndFiveDown)
{
    if (!qEnvironmentVariableIsSet("ZT_MOUSE_TESTS"))
        GTEST_SKIP() << "runs as ZTRuntimeTests.RunMouse under the x-input lock";
    QCursor::setPos(100, 100);
    QCoreApplication::processEvents();
    // Read back instead of taken as 100, 100, so the check rests on where the pointer really is:
    // from 100, 100 it has to end at 105, 105.
    const QPoint before = QCursor::pos();
    {
        Script script;
        script.setSetsMousePosition(true);
        EXPECT_TRUE(script.prepareCaptures());
    }
    EXPECT_EQ(QCursor::pos(), before + QPoint(5, 5));
}


// Two batch elements with two files each run as one sequence, c1 to c4, with the four expts all
// run.
TEST_F(Run, BatchRunsItsScriptsInOrderAsChildren)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}, {"c3.ztx", "c4.ztx"}});
    for (const char *name : {"c1.ztx", "c2.ztx", "c3.ztx", "c4.ztx"})
        childScript(QLatin1String(name));
    bool childOfTheBatch = false;
    // Takes the place of the arrangement made by the loop above, so it has to write the "child"
    // entry itself to keep the expected list complete.
    arrange<TestExpt>(QStringLiteral("c2.ztx"), QStringLiteral("e"), [&](TestExpt *e) {
        journal() << QStringLiteral("child c2.ztx");
        e->behaviour.during = [&] {
            // The child's own Script is current while it runs, the batch's is its parent.
            const Script *child = Script::current();
            childOfTheBatch = child && child->fileName() == QLatin1String("c2.ztx") && child->parentScript()
                && child->parentScript()->fileName() == QLatin1String("batch.ztx");
        };
    });
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("child")),
              QStringList({"child c1.ztx", "child c2.ztx", "child c3.ztx", "child c4.ztx"}));
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 4);
    EXPECT_TRUE(childOfTheBatch);
}

// The first child's behaviour decides how far the batch gets. Abort-script and abort-block end no
// more than the child; abort-batch, abort-all, a failure and a missing file keep the rest from
// running, with outcomes 0, 2, 1 and 1.
TEST_F(Run, BatchAbortsAndFailures)
{
    const struct {
        const char *name;
        Behaviour first;
        bool removeSecond;
        int outcome;
        QStringList children;
    } cases[] = {
        {"abort-script goes on", [] { Behaviour b; b.abortScript = true; return b; }(), false, 0,
         {"child c1.ztx", "child c2.ztx", "child c3.ztx"}},
        {"abort-block goes on", [] { Behaviour b; b.abortBlock = true; return b; }(), false, 0,
         {"child c1.ztx", "child c2.ztx", "child c3.ztx"}},
        {"abort-batch ends it", [] { Behaviour b; b.abortBatch = true; return b; }(), false, 0, {"child c1.ztx"}},
        {"abort-all ends it with outcome 2", [] { Behaviour b; b.abortAll = true; return b; }(), false, 2,
         {"child c1.ztx"}},
        {"a failed child fails it", [] { Behaviour b; b.result = false; return b; }(), false, 1, {"child c1.ztx"}},
        {"a missing child stops it", Behaviour(), true, 1, {"child c1.ztx"}},
    };
    for (const auto &c : cases) {
        journal().clear();
        // The files are written again for each case, which also brings back the one that the last
        // case removes.
        batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}, {"c3.ztx"}});
        childScript(QStringLiteral("c1.ztx"), c.first);
        childScript(QStringLiteral("c2.ztx"));
        childScript(QStringLiteral("c3.ztx"));
        // Has to come after childScript, which writes the file.
        if (c.removeSecond)
            QFile::remove(_dir.filePath(QStringLiteral("c2.ztx")));
        EXPECT_EQ(run(QStringLiteral("batch.ztx")), c.outcome) << c.name;
        EXPECT_EQ(journal().filter(QStringLiteral("child")), c.children) << c.name;
    }
}

// The request is made two levels down: c1 belongs to inner, inner to outer. It passes through both
// batches, so c2 of the outer batch never runs and the entry returns 2.
TEST_F(Run, NestedBatchCarriesAbortAllUp)
{
    batchOf(QStringLiteral("outer.ztx"), {{"inner.ztx", "c2.ztx"}});
    batchOf(QStringLiteral("inner.ztx"), {{"c1.ztx"}});
    Behaviour abortAll;
    abortAll.abortAll = true;
    childScript(QStringLiteral("c1.ztx"), abortAll);
    childScript(QStringLiteral("c2.ztx"));
    EXPECT_EQ(run(QStringLiteral("outer.ztx")), 2);
    EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"}));
}

TEST_F(Run, ABatchNamingItselfRefusesThatFileAndRunsTheOthers)
{
    // The file must exist before the link to it is made; its text is replaced in the loop, and
    // since it is rewritten in place the link stays valid.
    writeScript(QStringLiteral("batch.ztx"));
    ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("batch.ztx")), _dir.filePath(QStringLiteral("alias.ztx"))));
    // Four spellings of one file: the plain name, a path with a dot, a link and a detour through a
    // folder. The comparison therefore cannot rest on the text of the name.
    for (const char *self : {"batch.ztx", "./batch.ztx", "alias.ztx", "sub/../batch.ztx"}) {
        journal().clear();
        clearCollectedErrorTexts();
        // The folder has to exist, or the detour through it would not lead back to the batch file.
        QDir(_dir.path()).mkpath(QStringLiteral("sub"));
        batchOf(QStringLiteral("batch.ztx"), {{QLatin1String(self), "c1.ztx"}});
        childScript(QStringLiteral("c1.ztx"));
        // The entry is refused with an error while the other child still runs and the outcome
        // stays 0. The check on re-entry during the run is not reached.
        EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0) << self;
        EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"})) << self;
        EXPECT_TRUE(hasErrorText(QStringLiteral("is already in list. This is an infinite recursion."))) << self;
        EXPECT_FALSE(hasErrorText(QStringLiteral("Re-entering file '"))) << self;
    }
}

// Here the list is harmless when it is built and changes while child 1 runs. The check at run time
// has to catch it, and unlike a refusal at build time it fails the batch: outcome 1, and c2 does
// not run.
TEST_F(Run, AFileWrittenAtRunTimeThatNamesTheBatchStopsIt)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    childScript(QStringLiteral("c1.ztx"));
    childScript(QStringLiteral("c2.ztx"));
    clearCollectedErrorTexts();
    bool written = false;
    arrange<TestExpt>(QStringLiteral("c1.ztx"), QStringLiteral("e"), [&](TestExpt *e) {
        journal() << QStringLiteral("child c1.ztx");
        e->behaviour.during = [&] {
            const Script *child = Script::current();
            Batch *batch = child && child->parentScript() ? child->parentScript()->currentBatch() : nullptr;
            // The batch is reached through the parent of the current script, and one of its file
            // entries is overwritten with the batch's own name, spelt differently from the name it
            // was started with.
            written = batch && batch->setProperty(PROP_FILE, ScriptValue(QStringLiteral("./batch.ztx")), 1);
        };
    });
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 1);
    EXPECT_TRUE(written);
    EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"}));
    EXPECT_TRUE(hasErrorText(QStringLiteral("Re-entering file '")));
}

// The body of the arrangement runs while child 2 is built, its inner callback while the expt runs.
// The cover has to be visible at the first moment and hidden, but still there, at the second.
TEST_F(Run, TheInterstitialCoversTheScreenBetweenChildren)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    writeScript(QStringLiteral("c1.ztx"), "<defaults>\n/screencolor = #336699\n</defaults>\n<expt e>\n</expt>\n");
    writeScript(QStringLiteral("c2.ztx"), "<expt e>\n</expt>\n");
    bool shownBefore = false;
    bool hiddenDuring = false;
    QColor colour;
    QRect area;
    arrange<TestExpt>(QStringLiteral("c2.ztx"), QStringLiteral("e"), [&](TestExpt *e) {
        // While child 2 builds, the screen stays covered.
        InterstitialWindow *interstitial = InterstitialWindow::instance();
        shownBefore = interstitial && interstitial->widget() && interstitial->widget()->isVisible();
        if (shownBefore) {
            // Colour and area are copied now, as the widget is gone after the run. The colour
            // expected is the screen colour of child 1, the script that has just ended.
            colour = interstitial->widget()->palette().color(QPalette::Window);
            area = interstitial->widget()->geometry();
        }
        e->behaviour.during = [&] {
            InterstitialWindow *i = InterstitialWindow::instance();
            // Asks for a window that exists and is hidden, so a deleted one does not count.
            hiddenDuring = i && i->widget() && !i->widget()->isVisible();
        };
    });
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0);
    EXPECT_TRUE(shownBefore);
    EXPECT_EQ(colour, QColor(0x33, 0x66, 0x99));
    // The union of all screens: two of 1920 by 1080 side by side would give 3840 by 1080.
    QRect screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens |= screen->geometry();
    EXPECT_EQ(area, screens);
    EXPECT_TRUE(hiddenDuring);
    // The last Script took it with it.
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
}

// Counts the destructions of the five text elements over two runs and then shuts the shared state
// down twice more. A count below five would mean elements left behind, one in destroyedTwice an
// element deleted again.
TEST_F(Run, TwoRunsInOneProcessAndASecondShutdownDeleteNothingTwice)
{
    // Replaces, for this test, the row the fixture has already overridden for text elements.
    const Script::FactoryRowOverride counted(IT_TEXT, &makeCountingElement);
    writeScript(kRunScript, "<expt e>\n</expt>\n<text t0>\n</text>\n<text t1>\n</text>\n<text t2>\n</text>\n"
                            "<text t3>\n</text>\n<text t4>\n</text>\n");
    // Set to zero once, outside the loop, so that it covers both rounds, while the plain count
    // starts again in each.
    CountingElement::destroyedTwice() = 0;
    for (int round = 0; round < 2; ++round) {
        CountingElement::destroyed() = 0;
        EXPECT_EQ(run(kRunScript), 0) << round;
        EXPECT_EQ(CountingElement::destroyed(), 5) << round;
    }
    EXPECT_EQ(CountingElement::destroyedTwice(), 0);
    EXPECT_FALSE(RunInfo::current());
    // The runs have already shut down, so both calls meet a state that is gone and must leave it
    // so.
    shutdownSharedState();
    shutdownSharedState();
    EXPECT_FALSE(isSharedStateInitialized());
    EXPECT_FALSE(isRunPrepared());
}
