// Whole scripts run as a participant runs them: the run window on screen, every trial answered
// by real X input (keys, buttons, pointer motion) sent once its response collection is active,
// and the data file the run leaves read back. The latencies come from the server's stamps.
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Util.h"
#include "stimuli/Stimulus.h"

#include "support/ExpectedDataFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// Last: the X headers define names that Qt's and gtest's headers use.
#include "support/XTestResponder.h"

using namespace zentrel;

namespace {

using When = XTestResponder::When;

// The rows of a run's raw data file, cells by column name.
struct DataRows {
    QStringList header;
    QList<QStringList> rows;
    QString cell(int row, const char *column) const
    {
        return rows.value(row).value(header.indexOf(QString::fromLatin1(column)));
    }
};

// Its own CTest entry (ZT_XTEST_TRIALS=1) runs on a display of its own under the x-input lock.
class TrialXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZT_XTEST_TRIALS"))
            GTEST_SKIP() << "runs in its own CTest entry on a display of its own";
        if (!responder.isUsable())
            GTEST_SKIP() << "no X display with the XTest extension";
        ASSERT_TRUE(dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        RandomGenerator::setSeedBaseForTesting(1);
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    // Copies a script (a fixture, or any path) into the test's folder and runs it in human mode
    // while the responder answers; the run's outcome.
    int run(const QString &source)
    {
        script = QDir(dir.path()).filePath(QFileInfo(source).fileName());
        EXPECT_TRUE(QFile::copy(source, script)) << source.toStdString();
        responder.start();
        QString finishPage;
        clock.start();
        const int outcome = runScriptFile(0, QString(), QStringLiteral("xinput"), script, QString(), QString(),
                                          QString(), QString(), QString(), finishPage, QString(), QString(),
                                          QString(), true);
        responder.stop();
        return outcome;
    }
    int runFixture(const char *name) { return run(QStringLiteral(ZT_FIXTURES_DIR "/xinput/") + QLatin1String(name)); }

    DataRows rawData()
    {
        const QDir data(QDir(dir.path()).filePath(QStringLiteral("data")));
        QStringList files = data.entryList({QStringLiteral("*.ztdat")}, QDir::Files);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const QString &f) { return f.contains(QLatin1String("summary")); }),
                    files.end());
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        if (files.isEmpty())
            return {};
        const DataTable table = readDataTable(readWholeFile(data.filePath(files.first())));
        EXPECT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
        return DataRows{table.header, table.rows};
    }

    void expectNoErrors()
    {
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }

    // The step's latency lies between the collector's stopwatch before the input was sent and
    // when the collector took it; both clocks count whole ms, so truncation may move either
    // bound by one.
    static void expectLatencyFromInput(const XTestResponder::Step &step, qint64 latency, const char *what)
    {
        ASSERT_TRUE(step.sent) << what;
        ASSERT_TRUE(step.taken) << what;
        EXPECT_GE(latency, step.before - 1) << what;
        EXPECT_LE(latency, step.takenAltLatency + 1) << what;
        EXPECT_EQ(latency, step.takenLatency) << what << ": the row holds the collector's latency";
    }

    static std::function<void(XTestResponder &)> tap(KeySym key)
    {
        return [key](XTestResponder &r) { r.tap(key); };
    }

    // Presses on the card, moves past the drag threshold and over to the left word in two
    // steps, and releases there: the four steps of a drop, each after the one before.
    void addCardDropOnLeftWord(const QString &trial)
    {
        responder.add({trial, When::Active, 200, true, [](XTestResponder &r) { r.button(1, true); }});
        responder.add({trial, When::Active, 280, true, [](XTestResponder &r) {
                           const QPoint from = XTestResponder::centerOf("card");
                           const QPoint to = XTestResponder::centerOf("leftword");
                           r.moveTo(from + QPoint(6, 6));
                           r.moveTo((from + to) / 2);
                       }});
        responder.add({trial, When::Active, 360, true,
                       [](XTestResponder &r) { r.moveTo(XTestResponder::centerOf("leftword")); }});
        responder.add({trial, When::Active, 440, true, [](XTestResponder &r) { r.button(1, false); }});
    }

    QTemporaryDir dir;
    QString script;
    XTestResponder responder;
    QElapsedTimer clock;
};

} // namespace

TEST_F(TrialXTest, KeyboardChoiceTakesTheKeyItsTextCorrectnessAndLatency)
{
    const KeySym keys[] = {XK_a, XK_b, XK_a};
    for (KeySym key : keys)
        responder.add({QStringLiteral("choose"), When::Active, 120, false, tap(key)});
    ASSERT_EQ(runFixture("keyboard-choice.ztx"), RunCompleted);
    expectNoErrors();
    ASSERT_EQ(responder.sentCount(), 3);

    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), 3);
    const struct {
        const char *response;
        const char *text;
        const char *correct;
    } want[] = {{"30", "A", "1"}, {"48", "B", "0"}, {"30", "A", "1"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(data.cell(i, "trialcode").toStdString(), "choose");
        EXPECT_EQ(data.cell(i, "response").toStdString(), want[i].response);
        EXPECT_EQ(data.cell(i, "responsetext").toStdString(), want[i].text);
        EXPECT_EQ(data.cell(i, "correct").toStdString(), want[i].correct);
        expectLatencyFromInput(responder.step(i), data.cell(i, "latency").toLongLong(), "key");
        EXPECT_GE(data.cell(i, "latency").toLongLong(), 120) << "never before the key was sent";
    }
}

// One trial per response mode in one block; each row against what its mode makes of the keys
// sent. `answer` is the step whose input the row's latency must come from (-1: none).
TEST_F(TrialXTest, EachResponseModeTakesWhatItShould)
{
    const QString any = QStringLiteral("anymode");
    const QString free = QStringLiteral("freemode");
    const QString correct = QStringLiteral("correctmode");
    responder.add({any, When::Active, 120, false, tap(XK_c)});                                  // step 0
    responder.add({free, When::Active, 120, false, tap(XK_c)});                                 // step 1
    responder.add({free, When::Active, 300, true, tap(XK_a)});                                  // step 2
    responder.add({correct, When::Active, 120, false, tap(XK_b)});                              // step 3
    responder.add({correct, When::Active, 300, true, tap(XK_a)});                               // step 4
    responder.add({QStringLiteral("windowhit"), When::Active, 900, false, tap(XK_a)});          // step 5
    responder.add({QStringLiteral("windowearly"), When::Active, 60, false, tap(XK_b)});         // step 6
    ASSERT_EQ(runFixture("response-modes.ztx"), RunCompleted);
    expectNoErrors();
    EXPECT_EQ(responder.sentCount(), responder.stepCount());

    const struct {
        const char *trial;
        const char *response;
        const char *correct;
        const char *inWindow;
        int answer;
        qint64 latency;  // when no step answers
    } want[] = {
        {"anymode", "46", "0", "0", 0, 0},        // no validity test: the invalid "c" is taken
        {"freemode", "30", "1", "0", 2, 0},       // "c" passed over, "a" taken with its own latency
        {"correctmode", "30", "0", "0", 4, 0},    // the error's correctness, the correct key's latency
        {"timeoutmode", "0", "0", "0", -1, 400},  // no key: the response time limit
        {"windowhit", "30", "1", "1", 5, 0},
        {"windowearly", "48", "0", "0", 6, 0},
        {"nonemode", "0", "0", "0", -1, 0},       // taken at once, latency 0
    };
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), int(std::size(want)));
    for (int i = 0; i < int(std::size(want)); ++i) {
        SCOPED_TRACE(want[i].trial);
        EXPECT_EQ(data.cell(i, "trialcode").toStdString(), want[i].trial);
        EXPECT_EQ(data.cell(i, "response").toStdString(), want[i].response);
        EXPECT_EQ(data.cell(i, "correct").toStdString(), want[i].correct);
        EXPECT_EQ(data.cell(i, "inwindow").toStdString(), want[i].inWindow);
        const qint64 latency = data.cell(i, "latency").toLongLong();
        if (want[i].answer >= 0)
            expectLatencyFromInput(responder.step(want[i].answer), latency, want[i].trial);
        else
            EXPECT_EQ(latency, want[i].latency);
    }
}

// The pointer on staged words: moving onto a word, clicking a word, a button by its event name,
// and dragging the card onto a word.
TEST_F(TrialXTest, PointerTrialsNameTheWordOrTheButton)
{
    const QString over = QStringLiteral("overword");
    const QString click = QStringLiteral("clickword");
    const QString button = QStringLiteral("buttonname");
    const QString drag = QStringLiteral("dragcard");
    responder.add({over, When::Active, 120, false,
                   [](XTestResponder &r) { r.moveTo(XTestResponder::centerOf("leftword")); }});   // step 0
    // Between trials (nothing is collected), so that the click answers the next trial.
    responder.add({over, When::Taken, 20, false,
                   [](XTestResponder &r) { r.moveTo(XTestResponder::centerOf("rightword")); }});  // step 1
    responder.add({click, When::Active, 120, false, [](XTestResponder &r) { r.click(1); }});      // step 2
    responder.add({button, When::Active, 120, false, [](XTestResponder &r) { r.click(3); }});     // step 3
    // A click on a drop target and one on the card answer nothing: only the drop does.
    responder.add({drag, When::Active, 60, false, [](XTestResponder &r) {
                       r.moveTo(XTestResponder::centerOf("leftword"));
                       r.click(1);
                   }});                                                                            // step 4
    responder.add({drag, When::Active, 120, true, [](XTestResponder &r) {
                       r.moveTo(XTestResponder::centerOf("card"));
                       r.click(1);
                   }});                                                                            // step 5
    addCardDropOnLeftWord(drag);                                                                   // steps 6 to 9
    ASSERT_EQ(runFixture("pointer.ztx"), RunCompleted);
    expectNoErrors();
    EXPECT_EQ(responder.sentCount(), responder.stepCount());

    const struct {
        const char *trial;
        const char *response;
        const char *correct;
        int answer;
    } want[] = {
        {"overword", "leftword", "1", 0},
        {"clickword", "rightword", "1", 2},
        {"buttonname", "rbuttondown", "1", 3},
        {"dragcard", "leftword", "1", 9},
    };
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), int(std::size(want)));
    for (int i = 0; i < int(std::size(want)); ++i) {
        SCOPED_TRACE(want[i].trial);
        EXPECT_EQ(data.cell(i, "trialcode").toStdString(), want[i].trial);
        EXPECT_EQ(data.cell(i, "response").toStdString(), want[i].response);
        EXPECT_EQ(data.cell(i, "correct").toStdString(), want[i].correct);
        expectLatencyFromInput(responder.step(want[i].answer), data.cell(i, "latency").toLongLong(), want[i].trial);
    }
    EXPECT_EQ(data.cell(3, "lastdropsource").toStdString(), "card");
    EXPECT_EQ(data.cell(3, "lastdroptarget").toStdString(), "leftword");
    EXPECT_EQ(data.cell(0, "lastdropsource").toStdString(), "") << "no drop in a trial without one";
}

// An instruction screen that names neither valid responses nor a time limit waits for a key,
// any key.
TEST_F(TrialXTest, AnAnyKeyTrialWaitsForAnyKey)
{
    responder.add({QStringLiteral("anykey"), When::Active, 300, false, tap(XK_x)});
    responder.add({QStringLiteral("anyresponse"), When::Active, 300, false, tap(XK_space)});
    ASSERT_EQ(runFixture("any-key.ztx"), RunCompleted);
    expectNoErrors();
    EXPECT_EQ(responder.sentCount(), 2);
    const struct {
        const char *trial;
        const char *response;
    } want[] = {{"anykey", "45"}, {"anyresponse", "57"}};
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), int(std::size(want)));
    for (int i = 0; i < int(std::size(want)); ++i) {
        SCOPED_TRACE(want[i].trial);
        EXPECT_EQ(data.cell(i, "trialcode").toStdString(), want[i].trial);
        EXPECT_EQ(data.cell(i, "response").toStdString(), want[i].response);
        EXPECT_EQ(data.cell(i, "correct").toStdString(), "0");
        expectLatencyFromInput(responder.step(i), data.cell(i, "latency").toLongLong(), want[i].trial);
        EXPECT_GE(data.cell(i, "latency").toLongLong(), 300) << "the trial waited for the key";
    }
}

// A script of one stimulus alone shows its items in turn, each until a key is pressed.
TEST_F(TrialXTest, AScriptOfStimuliAloneWaitsForAKeyPerItem)
{
    QStringList shown;
    for (int i = 0; i < 3; ++i) {
        responder.add({QString(), When::Active, 200, false, [&shown](XTestResponder &r) {
                           Script *script = Script::current();
                           auto *word = script ? dynamic_cast<Stimulus *>(script->findStimulus(QStringLiteral("word")))
                                               : nullptr;
                           QString item;
                           if (word)
                               word->currentItem(item);
                           shown << item;
                           r.tap(XK_space);
                       }});
    }
    ASSERT_EQ(runFixture("stimuli-only.ztx"), RunCompleted);
    expectNoErrors();
    ASSERT_EQ(responder.sentCount(), 3);
    EXPECT_EQ(shown, (QStringList{"one", "two", "three"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const XTestResponder::Step &step = responder.step(i);
        ASSERT_TRUE(step.taken);
        EXPECT_EQ(step.takenResponse.toStdString(), "57");
        EXPECT_GE(step.takenLatency, step.before - 1) << "taken from the key, after the item waited";
    }
}

// Stimuli a trial shows through lists in its frames are its own: a card that is a drag source by
// its own setting is dropped on a word that is a drop target by its own.
TEST_F(TrialXTest, StimuliShownThroughListsAreTheTrialsOwn)
{
    const QString drag = QStringLiteral("dragcard");
    responder.add({drag, When::Active, 120, false,
                   [](XTestResponder &r) { r.moveTo(XTestResponder::centerOf("card")); }});       // step 0
    addCardDropOnLeftWord(drag);                                                                   // steps 1 to 4
    ASSERT_EQ(runFixture("list-frames.ztx"), RunCompleted);
    expectNoErrors();
    EXPECT_EQ(responder.sentCount(), responder.stepCount());

    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.cell(0, "response").toStdString(), "leftword");
    EXPECT_EQ(data.cell(0, "correct").toStdString(), "1");
    // Without a drag the release on the word would answer too: the drop names its source.
    EXPECT_EQ(data.cell(0, "lastdropsource").toStdString(), "card");
    EXPECT_EQ(data.cell(0, "lastdroptarget").toStdString(), "leftword");
    expectLatencyFromInput(responder.step(4), data.cell(0, "latency").toLongLong(), "drop");
}

// The abort keys under real input. Every trial waits for a key never pressed; each chord
// (modifiers, then the key) is sent once the next trial is collecting, and the rows show what
// was aborted.
struct AbortCase {
    const char *name;
    std::vector<std::vector<KeySym>> chords;
    int outcome;
    std::vector<std::pair<const char *, const char *>> rows;  // blockcode, response
};
void PrintTo(const AbortCase &c, std::ostream *out) { *out << c.name; }

class TrialXTestAbort : public TrialXTest, public ::testing::WithParamInterface<AbortCase>
{
};

TEST_P(TrialXTestAbort, EndsWhatTheKeyNames)
{
    const AbortCase &c = GetParam();
    for (const std::vector<KeySym> &keys : c.chords) {
        responder.add({QString(), When::Active, 150, false, [keys](XTestResponder &r) {
                           const std::vector<KeySym> modifiers(keys.begin(), keys.end() - 1);
                           for (KeySym m : modifiers)
                               r.key(m, true);
                           r.tap(keys.back());
                           for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
                               r.key(*it, false);
                       }});
    }
    EXPECT_EQ(runFixture("hotkeys.ztx"), c.outcome);
    EXPECT_EQ(responder.sentCount(), responder.stepCount());
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), int(c.rows.size()));
    for (int i = 0; i < int(c.rows.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.cell(i, "blockcode").toStdString(), c.rows[size_t(i)].first);
        EXPECT_EQ(data.cell(i, "trialnum").toStdString(), "1");
        EXPECT_EQ(data.cell(i, "response").toStdString(), c.rows[size_t(i)].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HotKeys, TrialXTestAbort,
    ::testing::Values(
        // The block ends, the next one runs.
        AbortCase{"CtrlB", {{XK_Control_L, XK_b}, {XK_Control_L, XK_q}}, RunCompleted,
                  {{"first", "Ctrl+'B'"}, {"second", "Ctrl+'Q'"}}},
        AbortCase{"CtrlQ", {{XK_Control_L, XK_q}}, RunCompleted, {{"first", "Ctrl+'Q'"}}},
        AbortCase{"CtrlShiftQ", {{XK_Control_L, XK_Shift_L, XK_q}}, RunCompleted, {{"first", "abortbatch"}}},
        // The defaults element's quit command, Alt+X.
        AbortCase{"QuitCommand", {{XK_Alt_L, XK_x}}, RunAbortedAll, {{"first", "abortall"}}}),
    [](const ::testing::TestParamInfo<AbortCase> &info) { return std::string(info.param.name); });

// A minute of feedback after a correct key: an abort while it is up ends the run at once, and
// the answered trial still leaves its row, its response the abort's text, which is never correct.
TEST_F(TrialXTest, AnAbortDuringLongFeedbackEndsTheRun)
{
    responder.add({QStringLiteral("praised"), When::Active, 120, false, tap(XK_a)});
    responder.add({QStringLiteral("praised"), When::Taken, 300, false,
                   [](XTestResponder &r) { r.chord({XK_Control_L}, XK_q); }});
    ASSERT_EQ(runFixture("long-feedback.ztx"), RunCompleted);
    // Hang guard: without the abort the feedback alone would last 60 s.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(responder.sentCount(), 2);
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), 1);
    EXPECT_EQ(data.cell(0, "trialcode").toStdString(), "praised");
    EXPECT_EQ(data.cell(0, "response").toStdString(), "Ctrl+'Q'");
    EXPECT_EQ(data.cell(0, "correct").toStdString(), "0") << "the abort text is no correct response";
}

// Ctrl+Q while the second trial waits: its row keeps the abort text, is not correct, though the
// trial takes q as correct, and the block's statistics leave it out.
TEST_F(TrialXTest, AnAbortedTrialIsNeverCorrectAndLeftOutOfTheStatistics)
{
    responder.add({QStringLiteral("asked"), When::Active, 120, false, tap(XK_a)});
    responder.add({QStringLiteral("asked"), When::Active, 120, false,
                   [](XTestResponder &r) { r.chord({XK_Control_L}, XK_q); }});
    ASSERT_EQ(runFixture("abort-scoring.ztx"), RunCompleted);
    EXPECT_EQ(responder.sentCount(), 2);
    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), 2);
    struct Expected {
        const char *response;
        const char *correct;
        const char *percentCorrect;
        const char *trialCount;
        const char *errorCount;
    };
    const Expected rows[] = {{"30", "1", "100", "1", "0"}, {"Ctrl+'Q'", "0", "100", "1", "0"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(data.cell(i, "response").toStdString(), rows[i].response);
        EXPECT_EQ(data.cell(i, "correct").toStdString(), rows[i].correct);
        EXPECT_EQ(data.cell(i, "block.scored.percentcorrect").toStdString(), rows[i].percentCorrect);
        EXPECT_EQ(data.cell(i, "block.scored.trialcount").toStdString(), rows[i].trialCount);
        EXPECT_EQ(data.cell(i, "block.scored.errorcount").toStdString(), rows[i].errorCount);
    }
}

// The example choice task, answered as a participant would: the right key for the word, except
// every third trial, where the other key is pressed.
TEST_F(TrialXTest, ChoiceExampleRecordsEachAnswer)
{
    constexpr int kTrials = 12;
    std::vector<QString> seen(kTrials);
    for (int i = 0; i < kTrials; ++i) {
        const bool wrong = i % 3 == 2;
        responder.add({QString(), When::Active, 150, false, [i, wrong, &seen](XTestResponder &r) {
                           const QString trial = Input::instance()->trial()->name();
                           seen[size_t(i)] = trial;
                           const bool left = trial == QLatin1String("lefttrial");
                           r.tap(left != wrong ? XK_d : XK_k);
                       }});
    }
    ASSERT_EQ(run(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/choice.ztx")), RunCompleted);
    expectNoErrors();
    ASSERT_EQ(responder.sentCount(), kTrials);

    const DataRows data = rawData();
    ASSERT_EQ(data.rows.size(), kTrials);
    int left = 0;
    for (int i = 0; i < kTrials; ++i) {
        SCOPED_TRACE(i + 1);
        const bool wrong = i % 3 == 2;
        const bool isLeft = seen[size_t(i)] == QLatin1String("lefttrial");
        left += isLeft ? 1 : 0;
        EXPECT_EQ(data.cell(i, "trialcode"), seen[size_t(i)]);
        EXPECT_EQ(data.cell(i, "trialnum").toStdString(), std::to_string(i + 1));
        EXPECT_EQ(data.cell(i, "response").toStdString(), isLeft != wrong ? "32" : "37") << "d is 32, k is 37";
        EXPECT_EQ(data.cell(i, "correct").toStdString(), wrong ? "0" : "1");
        expectLatencyFromInput(responder.step(i), data.cell(i, "latency").toLongLong(), "key");
    }
    EXPECT_EQ(left, kTrials / 2) << "noreplace draws each trial six times";
}
