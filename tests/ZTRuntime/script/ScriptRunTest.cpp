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

// The built-in data element and defaults give way to the test's own, under the same key.
TestData *replaceDataElement(Script *script)
{
    delete script->dataElement();
    auto *data = new TestData;
    script->setDataElement(data);
    return data;
}

Defaults *replaceDefaults(Script *script)
{
    delete script->defaultsElement();
    auto *defaults = new Defaults;
    script->setDefaultsElement(defaults);
    return defaults;
}

QStringList logLines()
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
    static const QStringList known{
        QStringLiteral("Script starting..."), QStringLiteral("Script finishing..."), QStringLiteral("Experiment aborted"),
        QStringLiteral("Batch aborted."), QStringLiteral("Script aborted."), QStringLiteral("Block arborted."),
        QStringLiteral("Script completed successfully."), QStringLiteral("Script failed!")};
    QStringList texts;
    for (const QString &line : logLines()) {
        for (const QString &text : known) {
            const int at = line.indexOf(QLatin1Char('\t') + text);
            if (at >= 0) {
                texts << line.mid(at + 1);
                break;
            }
        }
    }
    return texts;
}

bool hasErrorText(const QString &part)
{
    for (const QString &text : collectedErrorTexts()) {
        if (text.contains(part))
            return true;
    }
    return false;
}

class Run : public ::testing::Test
{
protected:
    using Setup = std::function<void(Script *)>;

    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        Logger::destroyInstance();
        Logger::createInstance();
        journal().clear();
        // The host has a sound server: the microphone is refused here, not probed.
        SoundCapture::setProbeRefusedForTesting(true);
        setRunHookForTesting([this](Script *script) {
            initializeSharedState();
            const auto it = _setups.find(Path::getFileName(script->fullPath()));
            if (it != _setups.end())
                it->second(script);
        });
    }
    void TearDown() override
    {
        setRunHookForTesting({});
        SoundCapture::setProbeRefusedForTesting(false);
        Logger::destroyInstance();
    }

    QString writeScript(const QString &name, const QByteArray &text = "<values>\n</values>\n")
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

    int run(const QString &name, const QString &monkeyMode = QString())
    {
        const QString path = _dir.filePath(name);
        if (!QFile::exists(path))
            writeScript(name);
        _finishPage = QStringLiteral("https://lab.test/done");
        return runScriptFile(17, QStringLiteral("exp9"), QStringLiteral("Name"), path, QStringLiteral("1"),
                             QStringLiteral("2"), QStringLiteral("3"), monkeyMode, QString(), _finishPage,
                             QStringLiteral("home.test"), QString(), QString(), true);
    }

    // A batch script whose batch elements name the files given.
    void batchOf(const QString &name, const QList<QStringList> &elements)
    {
        _setups[name] = [this, elements](Script *script) {
            script->setBatch(true);
            int n = 0;
            for (const QStringList &files : elements) {
                auto *batch = new Batch(QStringLiteral("b%1").arg(++n));
                for (const QString &file : files)
                    batch->addFile(QString(), file);
                batch->validate();
                script->runnableBatches() << batch;
            }
        };
    }

    // A child script with one expt that records the file and acts.
    void childScript(const QString &name, const Behaviour &behaviour = Behaviour())
    {
        writeScript(name);
        _setups[name] = [behaviour, name](Script *) {
            auto *expt = new TestExpt(QStringLiteral("e"));
            expt->behaviour = behaviour;
            journal() << QStringLiteral("child %1").arg(name);
        };
    }

    QTemporaryDir _dir;
    std::map<QString, Setup> _setups;
    QString _finishPage;
};

} // namespace

TEST_F(Run, ExptsRunInKeyOrderWithBranchesSkipsAndGroups)
{
    const struct {
        const char *name;
        std::function<void(TestExpt *e1, TestExpt *e2, TestExpt *e3)> arrange;
        QStringList expected;
    } cases[] = {
        {"key order", {}, {"expt e1 1 0", "expt e2 1 0", "expt e3 1 0"}},
        {"branch", [](TestExpt *e1, TestExpt *, TestExpt *e3) { e1->branchOnce = e3; },
         {"expt e1 1 0", "expt e3 1 0", "expt e2 1 0", "expt e3 1 0"}},
        {"skip", [](TestExpt *, TestExpt *e2, TestExpt *) { e2->behaviour.skip = true; },
         {"expt e1 1 0", "expt e3 1 0"}},
        {"group", [](TestExpt *e1, TestExpt *, TestExpt *) { e1->selected = false; },
         {"expt e2 1 0", "expt e3 1 0"}},
        {"abort-script stops", [](TestExpt *e1, TestExpt *, TestExpt *) { e1->behaviour.abortScript = true; },
         {"expt e1 1 0"}},
        {"abort-block goes on", [](TestExpt *e1, TestExpt *, TestExpt *) { e1->behaviour.abortBlock = true; },
         {"expt e1 1 0", "expt e2 1 0", "expt e3 1 0"}},
    };
    for (const auto &c : cases) {
        journal().clear();
        int prepared = -1;
        int assigned = 0;
        _setups[QStringLiteral("run.ztx")] = [&](Script *script) {
            auto *e2 = new TestExpt(QStringLiteral("e2"));
            auto *e1 = new TestExpt(QStringLiteral("E1"));
            auto *e3 = new TestExpt(QStringLiteral("e3"));
            auto *data = replaceDataElement(script);
            if (c.arrange)
                c.arrange(e1, e2, e3);
            e3->behaviour.during = [&, data, e1, e2, e3] {
                prepared = data->prepared;
                assigned = e1->groupsAssigned + e2->groupsAssigned + e3->groupsAssigned;
            };
            e2->behaviour.during = e3->behaviour.during;
        };
        const int outcome = run(QStringLiteral("run.ztx"));
        EXPECT_EQ(outcome, 0) << c.name;
        QStringList runs = journal().filter(QStringLiteral("expt "));
        for (QString &entry : runs)
            entry.replace(QStringLiteral("E1"), QStringLiteral("e1"));
        EXPECT_EQ(runs, c.expected) << c.name;
        if (prepared >= 0) {
            EXPECT_EQ(prepared, 1) << c.name;  // the data element is prepared once
            EXPECT_EQ(assigned, QString(c.name) == QLatin1String("skip") ? 2 : 3) << c.name;
        }
    }
}

TEST_F(Run, ABranchToAnExptThatFailsFailsTheRun)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *) {
        auto *e1 = new TestExpt(QStringLiteral("e1"));
        auto *e2 = new TestExpt(QStringLiteral("e2"));
        e1->branchOnce = e2;
        e2->behaviour.result = false;
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 1);
    EXPECT_EQ(journal().filter(QStringLiteral("expt ")), QStringList({"expt e1 1 0", "expt e2 1 0"}));
    EXPECT_EQ(_finishPage, QStringLiteral("https://lab.test/done"));
    EXPECT_EQ(runLogTexts().last(), QStringLiteral("Script failed!"));
}

TEST_F(Run, BlocksCountOnlyUnskippedOnesAndSurveysPrepareNoData)
{
    int prepared = 0;
    _setups[QStringLiteral("run.ztx")] = [&](Script *script) {
        auto *data = replaceDataElement(script);
        auto *a = new TestEvent(IT_BLOCK, QStringLiteral("a"));
        (new TestEvent(IT_BLOCK, QStringLiteral("b")))->behaviour.skip = true;
        new TestSurvey(QStringLiteral("c"));
        auto *d = new TestEvent(IT_BLOCK, QStringLiteral("d"));
        a->behaviour.abortBlock = true;  // does not end the block loop
        d->behaviour.during = [&, data] { prepared = data->prepared; };
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 0);
    EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(block|survey) "))),
              QStringList({"block a 1 0", "survey c 2 0", "block d 3 0"}));
    EXPECT_EQ(prepared, 2);
    EXPECT_TRUE(runLogTexts().contains(QStringLiteral("Block arborted.")));
}

TEST_F(Run, BlocksStopOnAbortScript)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *) {
        (new TestEvent(IT_BLOCK, QStringLiteral("a")))->behaviour.abortScript = true;
        new TestEvent(IT_BLOCK, QStringLiteral("b"));
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("block ")), QStringList({"block a 1 0"}));
    const QStringList texts = runLogTexts();
    EXPECT_EQ(texts.mid(texts.size() - 2), QStringList({"Script aborted.", "Script completed successfully."}));
}

TEST_F(Run, TrialsStopOnAnyAbortAndCountTheirNumbers)
{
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
        _setups[QStringLiteral("run.ztx")] = [&](Script *) {
            c.set((new TestEvent(IT_TRIAL, QStringLiteral("t1")))->behaviour);
            (new TestEvent(IT_LIKERT, QStringLiteral("t2")))->behaviour.skip = true;
            new TestEvent(IT_TRIAL, QStringLiteral("t3"));
        };
        EXPECT_EQ(run(QStringLiteral("run.ztx")), 0) << c.name;
        EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(trial|likert) "))), c.expected) << c.name;
    }
}

TEST_F(Run, StimuliOnlyPresentThoseWithAttributes)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *) {
        new TestStimulus(QStringLiteral("b"), true);
        new TestStimulus(QStringLiteral("a"), false);
        new TestStimulus(QStringLiteral("c"), true);
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("present")), QStringList({"present b 1", "present c 1"}));

    journal().clear();
    _setups[QStringLiteral("run.ztx")] = [](Script *) { (new TestStimulus(QStringLiteral("a"), true))->result = false; };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 1);
}

TEST_F(Run, ValidateRunsNothingOpensNoWindowAndLogsNothing)
{
    bool windowSeen = false;
    _setups[QStringLiteral("run.ztx")] = [&](Script *) {
        (new TestExpt(QStringLiteral("e")))->behaviour.during = [&] { windowSeen = true; };
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx"), QStringLiteral("validate")), 0);
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(journal().filter(QStringLiteral("expt")).isEmpty());
    EXPECT_TRUE(runLogTexts().isEmpty());
}

TEST_F(Run, LogLinesOfARunAndTheWindowDuringIt)
{
    bool windowShown = false;
    _setups[QStringLiteral("run.ztx")] = [&](Script *) {
        auto *expt = new TestExpt(QStringLiteral("e"));
        expt->behaviour.abortAll = true;
        expt->behaviour.during = [&] { windowShown = g_runWindow && g_runWindow->isVisible(); };
    };
    delete ZTNetwork::instance();  // no network client: not reachable
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 2);
    EXPECT_TRUE(windowShown);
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
    EXPECT_EQ(ResultsManager::instance(), nullptr);
    EXPECT_FALSE(isSharedStateInitialized());
}

TEST_F(Run, OutcomesThroughTheRunEntry)
{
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
        _setups[QStringLiteral("run.ztx")] = [&](Script *) { (new TestExpt(QStringLiteral("e")))->behaviour = c.behaviour; };
        EXPECT_EQ(run(QStringLiteral("run.ztx")), c.outcome) << c.name;
        if (c.outcome == 1)
            EXPECT_EQ(_finishPage, QStringLiteral("https://lab.test/done")) << c.name;
        else
            EXPECT_TRUE(_finishPage.startsWith(QStringLiteral("https://home.test/zentrel6/finish?"))) << c.name;
    }
}

TEST_F(Run, CountedBuildErrorsFailARunThatRan)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *script) {
        new TestExpt(QStringLiteral("e"));
        script->addErrorCount(1);
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 1);
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 1);
}

TEST_F(Run, StoringShowsTheProgressDialogWithItsSteps)
{
    struct Sample {
        bool visible = false;
        QString title, label;
        Qt::WindowModality modality = Qt::NonModal;
        bool onTop = false;
        int buttons = -1;
        int value = -1, maximum = -1;
        bool differsFromRunWindow = false;
    };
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
        s.buttons = dialog->findChildren<QPushButton *>().size();
        s.value = dialog->value();
        s.maximum = dialog->maximum();
        s.differsFromRunWindow = g_runWindow && dialog->grab().toImage() != g_runWindow->grab().toImage();
    };
    // A run that fails after its data element was prepared stores its results as one that
    // completes.
    const struct {
        const char *name;
        int summaries;
        bool data;
        bool eyeData;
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
        Sample first, last;
        _setups[QStringLiteral("run.ztx")] = [&](Script *script) {
            (new TestExpt(QStringLiteral("e")))->behaviour.result = !c.fails;
            auto *data = replaceDataElement(script);
            data->data = c.data;
            for (int i = 0; i < c.summaries; ++i) {
                auto *summary = new TestDataElement(IT_SUMMARYDATA, QStringLiteral("s%1").arg(i));
                // Hash order: the first one prepared is the first step after the start.
                summary->onPrepare = [&] { sample(first.visible ? last : first); };
            }
            auto *tracker = new TestEyeTracker(QStringLiteral("gaze"));
            tracker->data = c.eyeData;
            tracker->onClose = [&] { sample(last); };
            script->setEyeTracker(tracker);
        };
        EXPECT_EQ(run(QStringLiteral("run.ztx")), c.fails ? 1 : 0) << c.name;
        const Sample &s = c.data ? first : last;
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
        EXPECT_EQ(s.value, 2) << c.name;
        EXPECT_TRUE(s.differsFromRunWindow) << c.name;
        if (c.eyeData)
            EXPECT_EQ(last.value, c.maximum - 1) << c.name;
        EXPECT_EQ(journal().first(), QStringLiteral("expt e 1 0"));
        EXPECT_EQ(journal().at(1), QStringLiteral("close data")) << c.name;
    }
}

// Once the data element was prepared, a run that fails keeps everything it wrote: every file is
// closed once, in the end-of-run order, and the results are handed over once; the outcome stays
// failed. A run that fails before that closes and hands over nothing.
TEST_F(Run, AFailedRunStoresWhatItWroteOnceAfterItsDataWasPrepared)
{
    const QStringList everything{"close data", "prepare sum", "row sum", "close sum", "close stream", "close eyetracker"};
    const struct {
        const char *name;
        std::function<void(Script *, TestExpt *, TestData *, TestDataElement *)> arrange;
        QStringList closed;
        int handedOver;
    } cases[] = {
        {"the expt fails", [](Script *, TestExpt *e, TestData *, TestDataElement *) { e->behaviour.result = false; },
         everything, 1},
        {"build errors fail it", [](Script *s, TestExpt *, TestData *, TestDataElement *) { s->addErrorCount(1); },
         everything, 1},
        {"the stream does not close", [](Script *, TestExpt *, TestData *, TestDataElement *st) { st->closeResult = false; },
         {"close data", "prepare sum", "row sum", "close sum", "close stream"}, 0},
        {"the data element does not prepare", [](Script *, TestExpt *, TestData *d, TestDataElement *) { d->prepareResult = false; },
         {}, 0},
        {"the microphone is refused", [](Script *s, TestExpt *, TestData *, TestDataElement *) { s->setUsesSoundCapture(true); },
         {}, 0},
    };
    for (const auto &c : cases) {
        journal().clear();
        int handedOver = -1;
        _setups[QStringLiteral("run.ztx")] = [&](Script *script) {
            auto *expt = new TestExpt(QStringLiteral("e"));
            auto *data = replaceDataElement(script);
            data->data = true;
            // A queued result shows whether the run's upload pass took it.
            ZTDataFilePointer queued;
            ResultsManager::instance()->createResult(queued, QStringLiteral("run"), QStringLiteral("raw"),
                                                     QStringLiteral("run_raw"), QStringLiteral("run_raw.ztdat"),
                                                     QStringLiteral("ztdat"), QUrl(), QNetworkRequest());
            data->onDestroy = [&] {
                if (ResultsManager *results = ResultsManager::instance())
                    handedOver = results->dataResults().isEmpty() ? 1 : 0;
            };
            new TestDataElement(IT_SUMMARYDATA, QStringLiteral("sum"));
            auto *stream = new TestDataElement(IT_DATASTREAM, QStringLiteral("stream"));
            auto *tracker = new TestEyeTracker(QStringLiteral("gaze"));
            tracker->data = true;
            script->setEyeTracker(tracker);
            c.arrange(script, expt, data, stream);
        };
        EXPECT_EQ(run(QStringLiteral("run.ztx")), 1) << c.name;
        EXPECT_EQ(journal().filter(QRegularExpression(QStringLiteral("^(close|prepare|row) "))), c.closed) << c.name;
        EXPECT_EQ(handedOver, c.handedOver) << c.name;
        const QStringList texts = runLogTexts();
        EXPECT_EQ(texts.filter(QStringLiteral("Script finishing...")).size(), c.closed.isEmpty() ? 0 : 1) << c.name;
        EXPECT_EQ(texts.last(), QStringLiteral("Script failed!")) << c.name;
        Logger::destroyInstance();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                      + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
        Logger::createInstance();
    }
}

TEST_F(Run, AStreamThatDoesNotCloseFailsTheRun)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *script) {
        new TestExpt(QStringLiteral("e"));
        auto *data = replaceDataElement(script);
        data->data = true;
        (new TestDataElement(IT_DATASTREAM, QStringLiteral("stream")))->closeResult = false;
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 1);
    EXPECT_EQ(ResultsManager::instance(), nullptr);
}

TEST_F(Run, ResultsAreHandedOverDataOnlyInsideABatch)
{
    // An offline web run: every pass keeps the results in the pending folder and takes them off
    // the queue, the media results of a script inside a batch only in the top-level pass.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    writeScript(QStringLiteral("c1.ztx"));
    writeScript(QStringLiteral("c2.ztx"));
    _setups[QStringLiteral("c1.ztx")] = [](Script *) {
        new TestExpt(QStringLiteral("e"));
        ResultsManager *results = ResultsManager::instance();
        ZTDataFilePointer data;
        ZTDataFilePointer media;
        QString path;
        EXPECT_TRUE(results->createResult(data, QStringLiteral("c1"), QStringLiteral("raw"), QStringLiteral("c1_raw"),
                                          QStringLiteral("c1_raw.ztdat"), QStringLiteral("ztdat"), QUrl(),
                                          QNetworkRequest()));
        EXPECT_TRUE(results->addMediaFile(media, path, QStringLiteral("c1"), QStringLiteral("screencaptures"),
                                          QStringLiteral("png")));
    };
    int dataQueued = -1;
    int mediaQueued = -1;
    _setups[QStringLiteral("c2.ztx")] = [&](Script *) {
        (new TestExpt(QStringLiteral("e")))->behaviour.during = [&] {
            dataQueued = ResultsManager::instance()->dataResults().size();
            mediaQueued = ResultsManager::instance()->mediaResults().size();
        };
    };
    const int outcome = run(QStringLiteral("batch.ztx"));
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(dataQueued, 0);   // child 1's pass took its data result
    EXPECT_EQ(mediaQueued, 1);  // and left its capture to the batch's pass
}

TEST_F(Run, RefusedMicrophoneStopsBeforeAnyWindowRefusedScreenCaptureOnlyWarns)
{
    const struct {
        const char *name;
        std::function<void(Script *)> require;
        int outcome;
        const char *text;
        bool runs;
    } cases[] = {
        {"microphone", [](Script *s) { s->setUsesSoundCapture(true); }, 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"speech", [](Script *s) { s->setUsesSpeech(true); }, 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"camera", [](Script *s) { s->setUsesPhotoCapture(true); }, 1,
         "This app is not able to access the camera as required to run this script.", false},
        {"expt setting", [](Script *) {}, 1,
         "This app is not able to access the microphone as required to run this script.", false},
        {"screen", [](Script *s) { s->setUsesScreenCapture(true); }, 0,
         "This app is not able to record the screen as required to run this script.", true},
    };
    for (const auto &c : cases) {
        journal().clear();
        int windows = -1;
        _setups[QStringLiteral("run.ztx")] = [&](Script *script) {
            c.require(script);
            auto *expt = new TestExpt(QStringLiteral("e"));
            if (QString(c.name) == QLatin1String("expt setting")) {
                auto *block = new TestEvent(IT_BLOCK, QStringLiteral("b"));
                block->_soundCapture = 1;
            }
            Q_UNUSED(expt)
            windows = RunWindow::runWindows().size();
        };
        setScreenCaptureRefusedForTesting(true);
        EXPECT_EQ(run(QStringLiteral("run.ztx")), c.outcome) << c.name;
        setScreenCaptureRefusedForTesting(false);
        EXPECT_EQ(windows, 0) << c.name;
        EXPECT_EQ(journal().filter(QStringLiteral("expt")).isEmpty(), !c.runs) << c.name;
        bool found = false;
        for (const NotificationRef &n : collectedNotifications())
            found = found || n->text().contains(QLatin1String(c.text));
        EXPECT_TRUE(found) << c.name;
    }
}

TEST_F(Run, AnAvailableMicrophoneLetsTheRunGoOn)
{
    _setups[QStringLiteral("run.ztx")] = [](Script *script) {
        script->setUsesSoundCapture(true);
        auto *capture = new SoundCaptureBase;  // the run's shutdown deletes it
        capture->setAvailable(true);
        new TestExpt(QStringLiteral("e"));
    };
    EXPECT_EQ(run(QStringLiteral("run.ztx")), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 1);
    EXPECT_EQ(SoundCaptureBase::instance(), nullptr);
}

TEST(RunPreparation, WithoutSharedStateItReportsAndDoesNotPrepareAgain)
{
    clearCollectedErrorTexts();
    setNotificationHandler(nullptr);
    {
        Script script;
        EXPECT_FALSE(isSharedStateInitialized());
        EXPECT_FALSE(script.prepareRun());
        EXPECT_TRUE(hasErrorText(QStringLiteral("Preparing for run without initializing shared shate!")));
        EXPECT_TRUE(hasErrorText(QStringLiteral("Line 468")));
        EXPECT_TRUE(hasErrorText(QStringLiteral("File Script")));
        EXPECT_TRUE(isRunPrepared());
        EXPECT_TRUE(script.prepareRun());  // once until cleared
        EXPECT_EQ(g_runWindow, nullptr);
    }
    EXPECT_FALSE(isRunPrepared());
}

TEST(RunMouse, TheMouseMovesFiveRightAndFiveDown)
{
    if (!qEnvironmentVariableIsSet("ZT_MOUSE_TESTS"))
        GTEST_SKIP() << "runs as ZTRuntimeTests.RunMouse under the x-input lock";
    QCursor::setPos(100, 100);
    QCoreApplication::processEvents();
    const QPoint before = QCursor::pos();
    {
        Script script;
        script.setSetsMousePosition(true);
        EXPECT_TRUE(script.prepareCaptures());
    }
    EXPECT_EQ(QCursor::pos(), before + QPoint(5, 5));
}

TEST_F(Run, BatchRunsItsScriptsInOrderAsChildren)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}, {"c3.ztx", "c4.ztx"}});
    for (const char *name : {"c1.ztx", "c2.ztx", "c3.ztx", "c4.ztx"})
        childScript(QLatin1String(name));
    Script *batchScript = nullptr;
    int children = 0;
    _setups[QStringLiteral("c2.ztx")] = [&, previous = _setups[QStringLiteral("c2.ztx")]](Script *script) {
        previous(script);
        batchScript = script->parentScript();
        children = Script::current() == script ? 1 : 0;
    };
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("child")),
              QStringList({"child c1.ztx", "child c2.ztx", "child c3.ztx", "child c4.ztx"}));
    EXPECT_EQ(journal().filter(QStringLiteral("expt")).size(), 4);
    EXPECT_NE(batchScript, nullptr);
    EXPECT_EQ(children, 1);
}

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
        batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}, {"c3.ztx"}});
        childScript(QStringLiteral("c1.ztx"), c.first);
        childScript(QStringLiteral("c2.ztx"));
        childScript(QStringLiteral("c3.ztx"));
        writeScript(QStringLiteral("c1.ztx"));
        if (c.removeSecond)
            QFile::remove(_dir.filePath(QStringLiteral("c2.ztx")));
        else
            writeScript(QStringLiteral("c2.ztx"));
        writeScript(QStringLiteral("c3.ztx"));
        EXPECT_EQ(run(QStringLiteral("batch.ztx")), c.outcome) << c.name;
        EXPECT_EQ(journal().filter(QStringLiteral("child")), c.children) << c.name;
    }
}

TEST_F(Run, NestedBatchCarriesAbortAllUp)
{
    batchOf(QStringLiteral("outer.ztx"), {{"inner.ztx", "c2.ztx"}});
    batchOf(QStringLiteral("inner.ztx"), {{"c1.ztx"}});
    writeScript(QStringLiteral("inner.ztx"));
    Behaviour abortAll;
    abortAll.abortAll = true;
    childScript(QStringLiteral("c1.ztx"), abortAll);
    childScript(QStringLiteral("c2.ztx"));
    EXPECT_EQ(run(QStringLiteral("outer.ztx")), 2);
    EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"}));
}

TEST_F(Run, ABatchNamingItselfRefusesThatFileAndRunsTheOthers)
{
    ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("batch.ztx")), _dir.filePath(QStringLiteral("alias.ztx"))));
    for (const char *self : {"batch.ztx", "./batch.ztx", "alias.ztx", "sub/../batch.ztx"}) {
        journal().clear();
        clearCollectedErrorTexts();
        QDir(_dir.path()).mkpath(QStringLiteral("sub"));
        batchOf(QStringLiteral("batch.ztx"), {{QLatin1String(self), "c1.ztx"}});
        childScript(QStringLiteral("c1.ztx"));
        writeScript(QStringLiteral("batch.ztx"));
        EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0) << self;
        EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"})) << self;
        EXPECT_TRUE(hasErrorText(QStringLiteral("is already in list. This is an infinite recursion."))) << self;
        EXPECT_FALSE(hasErrorText(QStringLiteral("Re-entering file '"))) << self;
    }
}

TEST_F(Run, AFileWrittenAtRunTimeThatNamesTheBatchStopsIt)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    writeScript(QStringLiteral("batch.ztx"));
    childScript(QStringLiteral("c1.ztx"));
    childScript(QStringLiteral("c2.ztx"));
    clearCollectedErrorTexts();
    bool written = false;
    _setups[QStringLiteral("c1.ztx")] = [&, previous = _setups[QStringLiteral("c1.ztx")]](Script *script) {
        previous(script);
        Batch *batch = script->parentScript() ? script->parentScript()->currentBatch() : nullptr;
        written = batch && batch->setProperty(PROP_FILE, ScriptValue(QStringLiteral("./batch.ztx")), 1);
    };
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 1);
    EXPECT_TRUE(written);
    EXPECT_EQ(journal().filter(QStringLiteral("child")), QStringList({"child c1.ztx"}));
    EXPECT_TRUE(hasErrorText(QStringLiteral("Re-entering file '")));
}

TEST_F(Run, TheInterstitialCoversTheScreenBetweenChildren)
{
    batchOf(QStringLiteral("batch.ztx"), {{"c1.ztx", "c2.ztx"}});
    childScript(QStringLiteral("c1.ztx"));
    bool shownBefore = false;
    bool hiddenDuring = false;
    QColor colour;
    QRect area;
    _setups[QStringLiteral("c1.ztx")] = [](Script *script) {
        Defaults *defaults = replaceDefaults(script);
        defaults->_screenColor = ZTColor(0xFF336699u);
        defaults->_screenColorGiven = true;
        new TestExpt(QStringLiteral("e"));
    };
    writeScript(QStringLiteral("c2.ztx"));
    _setups[QStringLiteral("c2.ztx")] = [&](Script *) {
        // While child 2 builds, the screen stays covered.
        InterstitialWindow *interstitial = InterstitialWindow::instance();
        shownBefore = interstitial && interstitial->widget() && interstitial->widget()->isVisible();
        if (shownBefore) {
            colour = interstitial->widget()->palette().color(QPalette::Window);
            area = interstitial->widget()->geometry();
        }
        (new TestExpt(QStringLiteral("e")))->behaviour.during = [&] {
            InterstitialWindow *i = InterstitialWindow::instance();
            hiddenDuring = i && i->widget() && !i->widget()->isVisible();
        };
    };
    EXPECT_EQ(run(QStringLiteral("batch.ztx")), 0);
    EXPECT_TRUE(shownBefore);
    EXPECT_EQ(colour, QColor(0x33, 0x66, 0x99));
    QRect screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens |= screen->geometry();
    EXPECT_EQ(area, screens);
    EXPECT_TRUE(hiddenDuring);
    // The last Script took it with it.
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
}

TEST_F(Run, TwoRunsInOneProcessAndASecondShutdownDeleteNothingTwice)
{
    for (int round = 0; round < 2; ++round) {
        CountingElement::destroyed() = 0;
        _setups[QStringLiteral("run.ztx")] = [](Script *) {
            new TestExpt(QStringLiteral("e"));
            for (int i = 0; i < 5; ++i)
                new CountingElement(IT_TEXT, QStringLiteral("t%1").arg(i));
        };
        EXPECT_EQ(run(QStringLiteral("run.ztx")), 0) << round;
        EXPECT_EQ(CountingElement::destroyed(), 5) << round;
    }
    EXPECT_EQ(CountingElement::destroyedTwice(), 0);
    EXPECT_FALSE(RunInfo::current());
    shutdownSharedState();
    shutdownSharedState();
    EXPECT_FALSE(isSharedStateInitialized());
    EXPECT_FALSE(isRunPrepared());
}
