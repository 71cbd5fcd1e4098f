// Survey pages and surveys run end to end from small scripts the tests write: the widgets are
// found by object name and answered with real Qt input, or by the automatic responder; the
// survey's own data file (or the raw file of a page outside a survey) is read back.
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "script/Util.h"
#include "data/ZTDataFile.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "app/RunWindow.h"
#include "questions/survey/CaptionItem.h"
#include "questions/survey/Survey.h"
#include "questions/survey/SurveyPage.h"
#include "support/BuiltScript.h"
#include "support/ExpectedDataFile.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>

using namespace zentrel;

namespace survey_run_test {

// One thing a participant does once the named widget shows.
struct Step {
    // Compared without regard to letter case. While another page runs, or this one is not visible
    // yet, the step just waits.
    const char *page;  // the survey page that must be running, shown
    const char *object;
    std::function<void(QWidget *)> act;
    // Needed where several items on a page have widgets of the same object name. Must stay null
    // for the page's own buttons, which belong to no item frame.
    const char *near = nullptr;  // the caption text of the item the widget belongs to
    // What must hold before the step is taken (the effect of the step before); after 500
    // ticks the step is taken anyway, so that a missing effect fails the test, not hangs it.
    std::function<bool()> ready = nullptr;
};

// Climbs from the widget towards the window and searches each "controlFrame" on the way for a
// caption label. Part of the text is enough, because a shown caption can carry its question number
// in front. A widget outside such a frame gives false.
bool captionNear(QWidget *widget, const char *caption)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->objectName() != QLatin1String("controlFrame"))
            continue;
        for (QLabel *label : w->findChildren<QLabel *>(QStringLiteral("captionLabel"))) {
            if (label->text().contains(QString::fromUtf8(caption)))
                return true;
        }
    }
    return false;
}

// A widget of the running page: one of its own, or one it placed over the run window.
QWidget *shownWidget(const char *pageName, const char *name, const char *near)
{
    // Null is the normal answer here, not an error: there may be no script, no survey page or no
    // visible frame at the moment. The driver in runText() then asks again at its next tick.
    const Script *script = Script::current();
    auto *page = dynamic_cast<survey::SurveyPage *>(script ? script->currentTrial() : nullptr);
    if (!page || page->name().compare(QLatin1String(pageName), Qt::CaseInsensitive) != 0 || !page->pageFrame()
        || !page->pageFrame()->isVisible())
        return nullptr;
    // The search goes through the whole application because the next and back buttons need not lie
    // inside the page's frame. If several widgets pass, the first in the list is taken, and that
    // order is not to be relied on; the caption narrows the choice.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() != QLatin1String(name) || !widget->isVisible() || !widget->isEnabled())
            continue;
        // Keeps out widgets of the same name that belong to another page. Disabled ones were
        // passed over above, so a step waits until its widget can take input.
        const bool own = page->pageFrame()->isAncestorOf(widget) || widget == page->nextButton()
            || widget == page->backButton();
        if (own && (!near || captionNear(widget, near)))
            return widget;
    }
    return nullptr;
}

// The run's files are looked for in the folder "data" next to the script. The pattern has to match
// the whole file name, and of several matches the first by name is returned. A missing folder and
// a folder without a match both give an empty string.
QString dataFilePath(const QString &folder, const QString &pattern)
{
    const QDir data(QDir(folder).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({pattern}, QDir::Files);
    return files.isEmpty() ? QString() : data.filePath(files.first());
}

struct RunResult {
    // Stays -1 until runScriptFile() has returned, so it cannot be mistaken for the 0 the tests
    // expect of a good run.
    int outcome = -1;
    // Lets a test tell a run that went through its steps from one that ended early.
    int stepsTaken = 0;
    QString errors;
};

QString scriptPath(const QTemporaryDir &dir) { return QDir(dir.path()).filePath(QStringLiteral("s.ztx")); }

// Writes the script to the folder, runs it and returns when the run is over. Meanwhile a timer
// takes the steps strictly in order, at most one per tick, as soon as the named widget shows. With
// a monkey text and no steps the automatic responder answers instead. After the last step nothing
// more is done, so the script has to end by itself.
RunResult runText(const QTemporaryDir &dir, const QString &text, const QList<Step> &steps, const QString &monkey = QString())
{
    QFile file(scriptPath(dir));
    // Truncated because a test may run two scripts in one folder, one after the other.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    RunResult run;
    int waited = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (run.stepsTaken >= steps.size())
            return;
        const Step &step = steps.at(run.stepsTaken);
        // Looked up again at every tick: pages delete and make their widgets during the run, so a
        // pointer kept from an earlier tick could be stale.
        QWidget *widget = shownWidget(step.page, step.object, step.near);
        // The order of the tests matters: ticks are counted just while the widget is there and its
        // condition fails. 500 ticks of 20 ms are about 10 seconds. The count starts again with
        // the next step.
        if (!widget || (step.ready && !step.ready() && ++waited < 500))
            return;
        waited = 0;
        // Counted before the act is carried out. A click can run events, and a tick that fires
        // within them must find the next step, not take this one a second time.
        ++run.stepsTaken;
        step.act(widget);
    });
    driver.start();
    // The collected texts outlast a run, so they are emptied first; otherwise the errors of an
    // earlier run in the same test would turn up in this result.
    clearCollectedErrorTexts();
    QString finishPage;
    // The "7" is the subject, which the tests find again in the subject column of the data file.
    run.outcome = runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), scriptPath(dir), QString(),
                                QStringLiteral("7"), QString(), monkey, QString(), finishPage, QString(), QString(),
                                QString(), true);
    driver.stop();
    run.errors = collectedErrorTexts().join(QLatin1Char('|'));
    return run;
}

void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// The returned function keeps the pointer, not a copy of the text, so the text must live until the
// step is taken. String literals do.
std::function<void(QWidget *)> typed(const char *text)
{
    return [text](QWidget *widget) { QTest::keyClicks(widget, QString::fromUtf8(text)); };
}

// Typing and Continue in one go: the page may not go on without the press.
std::function<void(QWidget *)> typedThenNext(const char *text)
{
    return [text](QWidget *widget) {
        QTest::keyClicks(widget, QString::fromUtf8(text));
        // The page is asked for when the step is taken, since at the time the step list is written
        // no script is running yet.
        auto *page = dynamic_cast<survey::SurveyPage *>(Script::current()->currentTrial());
        if (page && page->nextButton())
            click(page->nextButton());
    };
}

// The survey file as a table: header and rows.
DataTable surveyTable(const QTemporaryDir &dir)
{
    // The pattern ends in ".ztdat" and so does not find an encrypted survey file, whose name ends
    // in ".ztdatc".
    const QString path = dataFilePath(dir.path(), QStringLiteral("*survey*.ztdat"));
    EXPECT_FALSE(path.isEmpty()) << "no survey file";
    return readDataTable(readWholeFile(path));
}

QString cell(const DataTable &table, int row, const char *column)
{
    const int c = table.header.indexOf(QString::fromLatin1(column));
    return c < 0 || row >= table.rows.size() ? QStringLiteral("<none>") : table.rows.at(row).value(c);
}

const char *const kHead = "<defaults>\n/screencolor = white\n/txcolor = black\n</defaults>\n";

// Puts the shared screen and text colours before the body. A script that needs further elements
// can have them appended to the result.
QString withHead(const char *body) { return QString::fromLatin1(kHead) + QString::fromUtf8(body); }

// Gives every test its own temporary folder and the same starting state: application info, no
// notification handler, empty error lists and a fixed seed. The classes derived from it add
// nothing, except for SurveyFocus, which may skip its tests.
class SurveyRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        // With a fixed seed base the responder's random answers are the same each time the test
        // runs. A test that needs another sequence sets its own base afterwards.
        RandomGenerator::setSeedBaseForTesting(1);
    }
    // The seed base is global, so it is taken back here; the tests that follow would otherwise
    // inherit it.
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }
    QTemporaryDir dir;
};

// The survey's data file and the mended faults, in a CTest entry of their own.
class SurveyFiles : public SurveyRuns
{
};

// The mended faults, in a CTest entry of their own.
class SurveyFaults : public SurveyRuns
{
};

// The automatic responder's answers, in a CTest entry of their own.
class SurveyResponder : public SurveyRuns
{
};

// Pages answered by hand and moved between, in a CTest entry of their own.
class SurveyNavigation : public SurveyRuns
{
};

// Three pages of the eight item kinds' answering kinds, answered by the responder.
const char *const kThreePages = R"(
<textbox name>
/caption = "Name?"
</textbox>
<radiobuttons colour>
/caption = "Colour?"
/options = ("red", "green")
/other = "Another:"
</radiobuttons>
<checkboxes hobbies>
/caption = "Hobbies?"
/options = ("a", "b", "c")
</checkboxes>
<dropdown age>
/caption = "Age?"
/options = ("young", "old")
</dropdown>
<listbox season>
/caption = "Season?"
/options = ("spring", "winter")
</listbox>
<slider liking>
/caption = "Liking?"
/range = (1, 7)
</slider>
<caption note>
/caption = "A note"
</caption>
<surveypage p1>
/questions = [1 = note; 2 = name; 3 = age]
</surveypage>
<surveypage p2>
/questions = [1 = colour; 2 = hobbies]
</surveypage>
<surveypage p3>
/questions = [1 = season; 2 = liking]
</surveypage>
<survey profile>
/pages = [1 = p1; 2 = p2; 3 = p3]
</survey>
)";

} // namespace survey_run_test

using namespace survey_run_test;

TEST_F(SurveyRuns, TheResponderFillsEveryItemIntoOneRowWithItsHeader)
{
    const RunResult run = runText(dir, withHead(kThreePages), {}, QStringLiteral("monkey"));
    ASSERT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    ASSERT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
    // Six columns about the run come first, then a response and a latency per answer, in the order
    // of the pages and their questions. The caption has no column. The radio buttons get a second
    // pair for their "other" text and the check boxes one pair per option, so there are 6 + 18 =
    // 24 columns.
    const QStringList expected = {
        "date", "time", "group", "subject", "session", "build",
        "name_response", "name_latency", "age_response", "age_latency",
        "colour_response", "colour_latency", "colourother_response", "colourother_latency",
        "hobbiesoption1_response", "hobbiesoption1_latency", "hobbiesoption2_response", "hobbiesoption2_latency",
        "hobbiesoption3_response", "hobbiesoption3_latency",
        "season_response", "season_latency", "liking_response", "liking_latency"};
    // Compared as one joined text, so that a failure prints both headers in full.
    EXPECT_EQ(table.header.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(cell(table, 0, "subject").toStdString(), "7");
    // The word the responder types into a text box that sets no answer of its own for it.
    EXPECT_EQ(cell(table, 0, "name_response").toStdString(), "monkey");
    // The "other" choice is recorded by its label, "Another:", so that counts as a possible answer
    // too.
    EXPECT_TRUE(QStringList({"red", "green", "Another:"}).contains(cell(table, 0, "colour_response")))
        << cell(table, 0, "colour_response").toStdString();
    EXPECT_TRUE(QStringList({"spring", "winter"}).contains(cell(table, 0, "season_response")));
    // toInt() gives 0 for a text that is no number. The flag tells that apart, and the scale's
    // range of 1 to 7 is checked only with it.
    bool number = false;
    const int liking = cell(table, 0, "liking_response").toInt(&number);
    EXPECT_TRUE(number && liking >= 1 && liking <= 7) << cell(table, 0, "liking_response").toStdString();
    // The latencies of one page are the page's.
    EXPECT_EQ(cell(table, 0, "name_latency"), cell(table, 0, "age_latency"));
    EXPECT_FALSE(cell(table, 0, "name_latency").isEmpty());
}

TEST_F(SurveyResponder, TheSameSeedGivesTheSameAnswers)
{
    QStringList answers[2];
    for (int i = 0; i < 2; ++i) {
        // A folder of its own for each run, so that surveyTable() cannot pick up the file of the
        // first run in the second pass.
        QTemporaryDir folder;
        // Set before each run, not once before the loop: both runs have to start from the same
        // point of the random sequence.
        RandomGenerator::setSeedBaseForTesting(5);
        ASSERT_EQ(runText(folder, withHead(kThreePages), {}, QStringLiteral("monkey")).outcome, 0);
        const DataTable table = surveyTable(folder);
        ASSERT_EQ(table.rows.size(), 1);
        for (int c = 0; c < table.header.size(); ++c) {
            // The answers alone are compared. Date, time and latencies may well differ between two
            // runs with the same seed.
            if (table.header.at(c).endsWith(QLatin1String("_response")))
                answers[i] << table.rows.first().value(c);
        }
    }
    EXPECT_EQ(answers[0], answers[1]);
}

namespace survey_run_test {

// The caption label of the item whose caption holds the text.
QLabel *captionOf(const char *caption)
{
    // Looks at visible labels in the whole application and is not tied to the running page. Null
    // means that no such caption is on the screen, which isRed() then counts as not marked.
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *label = qobject_cast<QLabel *>(widget);
        if (label && label->objectName() == QLatin1String("captionLabel") && label->isVisible()
            && label->text().contains(QString::fromUtf8(caption)))
            return label;
    }
    return nullptr;
}

// Two required text boxes on one page.
const char *const kTwoTextboxes = R"(
<textbox first>
/caption = "First?"
</textbox>
<textbox second>
/caption = "Second?"
</textbox>
<surveypage p>
/questions = [1 = first; 2 = second]
</surveypage>
<survey s>
/pages = [1 = p]
</survey>
)";

bool isRed(const QLabel *label)
{
    // The colour is asked for by the label's own foreground role, since the palette holds a
    // separate colour for each role. Exactly full red counts as the mark.
    return label && label->palette().color(label->foregroundRole()) == QColor(0xFF, 0, 0);
}

} // namespace survey_run_test

TEST_F(SurveyNavigation, TwoInvalidItemsAreMarkedOnePressAtATime)
{
    QList<bool> marks;  // first red, second red, once each press has been judged
    // Adds two entries per call, the first item's mark and then the second's, so two presses give
    // the list of four that is compared at the end.
    const auto note = [&marks] {
        marks << isRed(captionOf("First?")) << isRed(captionOf("Second?"));
    };
    // Wraps a step so that the marks are recorded before its act changes the page; typing an
    // answer first could alter what the press before has left.
    const auto noted = [&note](std::function<void(QWidget *)> act) {
        return [note, act](QWidget *widget) {
            note();
            act(widget);
        };
    };
    const char *script = kTwoTextboxes;
    // The first press finds both boxes empty and marks the first alone: true, false. With "one"
    // typed, the second press passes the first box and marks the second: false, true. Both typing
    // steps wait for their red caption, so the marks are read after the press has been judged.
    const RunResult run = runText(
        dir, withHead(script),
        {{"p", "nextButton", click},
         {"p", "textboxSingleLine", noted(typed("one")), "First?", [] { return isRed(captionOf("First?")); }},
         {"p", "nextButton", click},
         {"p", "textboxSingleLine", noted(typedThenNext("two")), "Second?", [] { return isRed(captionOf("Second?")); }}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(run.stepsTaken, 4);
    EXPECT_EQ(marks, (QList<bool>{true, false, false, true}));
    const DataTable table = surveyTable(dir);
    EXPECT_EQ(cell(table, 0, "first_response").toStdString(), "one");
    EXPECT_EQ(cell(table, 0, "second_response").toStdString(), "two");
}

TEST_F(SurveyNavigation, BackShowsTheRecordedAnswersAndNextSelectsTheThirdPageAgain)
{
    QStringList seen;  // the text box's content each time page 2 shows
    // The cast holds as long as the note is used on a "textboxSingleLine" widget; no other step
    // calls it.
    const auto note = [&seen](QWidget *box) { seen << static_cast<QLineEdit *>(box)->text(); };
    const char *script = R"(
<textbox a>
/caption = "A?"
</textbox>
<textbox b>
/caption = "B?"
</textbox>
<textbox c>
/caption = "C?"
/required = false
</textbox>
<surveypage p1>
/questions = [1 = a]
</surveypage>
<surveypage p2>
/questions = [1 = b]
</surveypage>
<surveypage p3>
/questions = [1 = c]
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2; 3 = p3]
</survey>
)";
    // Goes forward to page 3, back to page 2 and forward again. Page 2 is not typed into the
    // second time, so the "y" seen there must come from the recorded answer. The third page's box
    // is not required and is still empty when back is pressed.
    const RunResult run = runText(dir, withHead(script),
                                  {{"p1", "textboxSingleLine", typed("x")},
                                   {"p1", "nextButton", click},
                                   {"p2", "textboxSingleLine", typed("y")},
                                   {"p2", "nextButton", click},
                                   {"p3", "backButton", click},
                                   {"p2", "textboxSingleLine", note},
                                   {"p2", "nextButton", click},
                                   {"p3", "textboxSingleLine", typed("z")},
                                   {"p3", "nextButton", click}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(run.stepsTaken, 9);
    EXPECT_EQ(seen, QStringList{QStringLiteral("y")});
    const DataTable table = surveyTable(dir);
    // Page 2 was shown twice, yet the survey writes one row with one answer per item.
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(cell(table, 0, "a_response").toStdString(), "x");
    EXPECT_EQ(cell(table, 0, "b_response").toStdString(), "y");
    EXPECT_EQ(cell(table, 0, "c_response").toStdString(), "z");
}

TEST_F(SurveyNavigation, ASkippedPageIsPassedForwardAndBack)
{
    QStringList captions;  // the page caption each time a page shows
    // Item captions have the same object name as page captions. The label that sits directly in
    // the "pageFrame" is the page's own.
    const auto caption = [&captions](QWidget *next) {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *label = qobject_cast<QLabel *>(widget);
            if (label && label->isVisible() && label->objectName() == QLatin1String("captionLabel")
                && label->parentWidget() && label->parentWidget()->objectName() == QLatin1String("pageFrame"))
                captions << label->text();
        }
        Q_UNUSED(next)
    };
    // Notes the caption before the click, as the click takes the page away.
    const auto back = [&](QWidget *button) {
        caption(button);
        click(button);
    };
    const auto next = [&](QWidget *button) {
        caption(button);
        click(button);
    };
    const char *script = R"(
<surveypage p1>
/caption = "one"
</surveypage>
<surveypage p2>
/caption = "two"
/skip = [true]
</surveypage>
<surveypage p3>
/caption = "three"
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2; 3 = p3]
</survey>
)";
    // From p1 the survey goes straight to p3, back from there to p1, and on to p3 again; p2 never
    // shows in either direction. No step names p2, so a run that stopped there would not get to
    // its next step.
    const RunResult run = runText(dir, withHead(script),
                                  {{"p1", "nextButton", next}, {"p3", "backButton", back},
                                   {"p1", "nextButton", next}, {"p3", "nextButton", next}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    // Page numbers count the pages shown.
    EXPECT_EQ(captions, (QStringList{"1) one", "2) three", "1) one", "2) three"}));
}

TEST_F(SurveyNavigation, ABranchToATrialIsReportedAndTheSurveyGoesOn)
{
    const char *script = R"(
<trial detour>
/validresponse = (" ")
</trial>
<surveypage p1>
/branch = [trial.detour]
</surveypage>
<surveypage p2>
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2]
</survey>
)";
    // The responder goes through the pages. The branch from p1 names a trial, which yields an
    // error text but does not end the survey: its data row is written all the same.
    const RunResult run = runText(dir, withHead(script), {}, QStringLiteral("monkey"));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Error running trial 'detour'. A trial can not be run from within a survey.")))
        << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    EXPECT_EQ(table.rows.size(), 1);
}

TEST_F(SurveyRuns, APageWithoutNextButtonNeedsATimeout)
{
    // Building the script is enough here, since the missing timeout is found without running the
    // page. The second script differs by its timeout line alone and builds.
    BuiltScript script(R"(
<surveypage p>
/shownextbutton = false
</surveypage>
)");
    EXPECT_FALSE(script.built);
    EXPECT_TRUE(script.errors().join(QLatin1Char('|')).contains(
        QStringLiteral("Timeout attribute must be defined when shownextbutton is false.")))
        << script.errors().join(QLatin1Char('|')).toStdString();
    BuiltScript timed(R"(
<surveypage p>
/shownextbutton = false
/timeout = 100
</surveypage>
)");
    EXPECT_TRUE(timed.built) << timed.errors().join(QLatin1Char('|')).toStdString();
}

namespace survey_run_test {

// A caption that cannot be laid out: the page holding it fails to prepare.
class BrokenCaption : public survey::CaptionItem
{
public:
    explicit BrokenCaption(const QString &name) : CaptionItem(name) {}
    // Fails for the caption named "broken" without calling the base class, so nothing is laid out
    // for it. Captions with other names are prepared as usual.
    bool prepare(survey::SurveyPage *page, int q, QWidget *frame, int monitor) override
    {
        return name() != QLatin1String("broken") && CaptionItem::prepare(page, q, frame, monitor);
    }
};

// Has the form that Script::FactoryRowOverride takes. While the override is in place, the captions
// of a script are made as BrokenCaption objects; the name decides which of them fail.
Element *makeBrokenCaption(int, const QString &name) { return new BrokenCaption(name); }

// Used with "date" and a tab to count header lines. A row of results starts with the date itself
// and is not counted, so a header repeated in the middle of a file shows up as 2.
int countLinesStartingWith(const QByteArray &text, const QByteArray &start)
{
    int n = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(start))
            ++n;
    }
    return n;
}

// Has no survey of its own: the tests append one with the settings they need, or run it as two
// blocks.
const char *const kTwiceTextbox = R"(
<textbox q>
/caption = "Q?"
</textbox>
<surveypage p>
/questions = [1 = q]
</surveypage>
)";

} // namespace survey_run_test

TEST_F(SurveyFaults, AFailedPageKeepsTheAnswersOfThePagesBefore)
{
    // Held in a local variable for the whole test, so that it is in force when runText() reads the
    // script and makes the caption.
    Script::FactoryRowOverride broken(IT_CAPTION, &makeBrokenCaption);
    const char *script = R"(
<textbox a>
/caption = "A?"
</textbox>
<textbox b>
/caption = "B?"
</textbox>
<caption broken>
/caption = "never shown"
</caption>
<surveypage p1>
/questions = [1 = a]
</surveypage>
<surveypage p2>
/questions = [1 = b]
</surveypage>
<surveypage p3>
/questions = [1 = broken]
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2; 3 = p3]
</survey>
)";
    const RunResult run = runText(dir, withHead(script), {}, QStringLiteral("monkey"));
    // The run is reported as failed, but what was answered on p1 and p2 must still be in the file.
    // The row is written although the survey never reached its end.
    EXPECT_EQ(run.outcome, 1);
    // The error text quotes the failed call word for word, so renaming a variable in that call in
    // the page's code also means changing the text here.
    EXPECT_TRUE(run.errors.contains(QStringLiteral("item->prepare(this, qnumber, _pageFrame, _monitor) failed")))
        << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(cell(table, 0, "a_response").toStdString(), "monkey");
    EXPECT_EQ(cell(table, 0, "b_response").toStdString(), "monkey");
}

TEST_F(SurveyFaults, ALoneCarriageReturnInAnAnswerIsWrittenAsABlank)
{
    const auto answer = [](QWidget *) {
        auto *page = dynamic_cast<survey::SurveyPage *>(Script::current()->currentTrial());
        Element *item = Script::current()->findSurveyItem(QStringLiteral("q"));
        // An assertion in a lambda leaves just the lambda. The step would then end without the
        // click on the next button.
        ASSERT_TRUE(page && item);
        // The answer is set through the item's property and not typed, so that the carriage return
        // reaches the item as it is.
        item->setProperty(PROP_RESPONSE, ScriptValue(QStringLiteral("a\rb")), -1);
        click(page->nextButton());
    };
    const RunResult run = runText(dir, withHead(kTwiceTextbox) + QStringLiteral("<survey s>\n/pages = [1 = p]\n</survey>\n"),
                                  {{"p", "textboxSingleLine", answer}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    ASSERT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
    // "a\rb" comes back as "a b". Left in the file, the carriage return could be read as the end
    // of a line and tear the row apart.
    EXPECT_EQ(cell(table, 0, "q_response").toStdString(), "a b");
}

TEST_F(SurveyFaults, APositionWrittenWhileTheItemIsOnAPageIsDeletedOnce)
{
    // Under the address sanitizer a frame deleted by both its page and its item fails the run.
    const char *script = R"(
<textbox q>
/caption = "Q?"
</textbox>
<surveypage p1>
/questions = [1 = q]
/ontrialend = [textbox.q.hposition = 10]
</surveypage>
<surveypage p2>
/questions = [1 = q]
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2]
</survey>
)";
    // At the end of p1 its script moves the item while the item's widgets are still on the page;
    // p2 then shows the same item again. Reaching the end with outcome 0 means that both pages
    // could use it.
    const RunResult run = runText(dir, withHead(script), {}, QStringLiteral("monkey"));
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    // The first six columns describe the run and are cut off. Since the item is on two pages, its
    // columns carry the page names.
    EXPECT_EQ(table.header.mid(6).join(QLatin1Char('|')).toStdString(),
              "p1_q_response|p1_q_latency|p2_q_response|p2_q_latency");
}

TEST_F(SurveyFiles, ASurveyRunTwiceWritesOneHeaderAndTwoRows)
{
    // The same checks run for a plain and for an encrypted file, each in a folder of its own so
    // that the file search finds one file.
    for (const char *encrypt : {"", "/encrypt = true\n"}) {
        QTemporaryDir folder;
        // The setting goes in before the closing tag of the survey. The experiment then lists the
        // survey as two of its blocks, so both rows come from one run.
        const QString text = withHead(kTwiceTextbox) + QStringLiteral("<survey s>\n/pages = [1 = p]\n%1</survey>\n")
                                                           .arg(QString::fromLatin1(encrypt))
            + QStringLiteral("<expt>\n/blocks = [1 = s; 2 = s]\n</expt>\n");
        const RunResult run = runText(folder, text, {}, QStringLiteral("monkey"));
        ASSERT_EQ(run.outcome, 0) << run.errors.toStdString();
        QByteArray bytes;
        // True in the pass that has the encrypt line. That file has another ending and must be
        // decrypted before its lines can be counted.
        if (*encrypt) {
            const QByteArray cipher = readWholeFile(dataFilePath(folder.path(), QStringLiteral("*survey*.ztdatc")));
            ASSERT_FALSE(cipher.isEmpty());
            // The script sets no key, so the built-in pass phrase applies. The whole file is
            // decrypted in one go, which works only if the second block's row continues the cipher
            // text of the first.
            ASSERT_TRUE(decryptRc4(cipher, latin1PassPhrase(defaultEncryptionPassPhrase()), bytes));
        } else {
            bytes = readWholeFile(dataFilePath(folder.path(), QStringLiteral("*survey*.ztdat")));
        }
        EXPECT_EQ(countLinesStartingWith(bytes, "date\t"), 1) << bytes.toStdString();
        EXPECT_EQ(readDataTable(bytes).rows.size(), 2) << encrypt;
    }
}

TEST_F(SurveyFiles, WithoutSeparateFilesASecondRunAppendsWithoutAHeader)
{
    const QString text = withHead(kTwiceTextbox)
        + QStringLiteral("<survey s>\n/pages = [1 = p]\n/separatefiles = false\n</survey>\n");
    // Two separate runs in the same folder. With separate files off the second finds the first
    // one's file and adds its row, and the header must not be written again.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(runText(dir, text, {}, QStringLiteral("monkey")).outcome, 0);
    const QDir data(QDir(dir.path()).filePath(QStringLiteral("data")));
    // The pattern has no ending, so a second survey file of either kind would be noticed.
    ASSERT_EQ(data.entryList({QStringLiteral("*survey*")}, QDir::Files).size(), 1);
    const QByteArray bytes = readWholeFile(dataFilePath(dir.path(), QStringLiteral("*survey*.ztdat")));
    EXPECT_EQ(countLinesStartingWith(bytes, "date\t"), 1);
    EXPECT_EQ(readDataTable(bytes).rows.size(), 2);
}

TEST_F(SurveyFiles, ASurveyOnlyScriptHasWrittenRows)
{
    // This script is built but not run, to look at the survey before it has written anything. The
    // run further down uses a second script without encryption.
    BuiltScript script((QString::fromLatin1(kHead) + QString::fromLatin1(kTwiceTextbox)
                        + QStringLiteral("<survey s>\n/pages = [1 = p]\n/encrypt = true\n</survey>\n"))
                           .toUtf8()
                           .constData());
    ASSERT_TRUE(script.built) << script.errors().join(QLatin1Char('|')).toStdString();
    auto *survey = dynamic_cast<survey::Survey *>(script.event("s"));
    ASSERT_NE(survey, nullptr);
    EXPECT_FALSE(survey->hasWrittenRows());
    // The built-in pass phrase is never shown.
    ScriptValue key;
    // The property can be read, but its text is empty although encryption is on.
    ASSERT_TRUE(survey->getProperty(PROP_ENCRYPTIONKEY, key, -1));
    EXPECT_TRUE(key.toString().isEmpty());
    EXPECT_TRUE(survey->isEncryptOn());

    // The script holds no block or trial besides the survey, so the survey's row is the sole
    // result this run can have.
    const RunResult run = runText(dir, withHead(kTwiceTextbox) + QStringLiteral("<survey s>\n/pages = [1 = p]\n</survey>\n"),
                                  {}, QStringLiteral("monkey"));
    ASSERT_EQ(run.outcome, 0);
    // The run stored its results: the survey's row counted as data.
    EXPECT_FALSE(dataFilePath(dir.path(), QStringLiteral("*survey*.ztdat")).isEmpty());
}

TEST_F(SurveyFiles, APageOutsideASurveyWritesATrialRowPerItemColumn)
{
    const char *script = R"(
<textbox a>
/caption = "A?"
</textbox>
<textbox b>
/caption = "B?"
/monkeyresponse = ("bee")
</textbox>
<textbox c>
/caption = "C?"
</textbox>
<surveypage p>
/questions = [1 = a; 2 = b; 3 = c]
</surveypage>
<block blk>
/trials = [1 = p]
</block>
)";
    // The page is a trial of a block here, so its answers go to the raw file, one row per item,
    // and not into one wide survey row.
    const RunResult run = runText(dir, withHead(script), {}, QStringLiteral("monkey"));
    ASSERT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = readDataTable(readWholeFile(dataFilePath(dir.path(), QStringLiteral("*raw*.ztdat"))));
    ASSERT_EQ(table.rows.size(), 3);
    QStringList codes;
    QStringList responses;
    for (int row = 0; row < 3; ++row) {
        // The item's name stands in the trial code column, which keeps the three rows of the page
        // apart.
        codes << cell(table, row, "trialcode");
        responses << cell(table, row, "response");
    }
    EXPECT_EQ(codes, (QStringList{"a", "b", "c"}));
    // "b" has a monkeyresponse of its own, which takes the place of the responder's usual
    // "monkey".
    EXPECT_EQ(responses, (QStringList{"monkey", "bee", "monkey"}));
    // The rows of one page share the page's latency, just as the columns of a survey row do.
    EXPECT_EQ(cell(table, 0, "latency"), cell(table, 2, "latency"));
}

TEST_F(SurveyNavigation, CheckBoxesWithARangeNeedTwoToThreeChecked)
{
    // Clicks the visible box with the given text and ignores the widget the driver passes in. The
    // four boxes share one object name and one caption, so the driver cannot tell them apart.
    const auto check = [](const char *text) {
        return [text](QWidget *) {
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *box = qobject_cast<QAbstractButton *>(widget);
                if (box && box->objectName() == QLatin1String("surveyCheckBox") && box->isVisible()
                    && box->text() == QLatin1String(text))
                    click(box);
            }
        };
    };
    const char *script = R"(
<checkboxes h>
/caption = "Pick two or three"
/options = ("a", "b", "c", "d")
/range = (2, 3)
</checkboxes>
<surveypage p>
/questions = [1 = h]
</surveypage>
<survey s>
/pages = [1 = p]
</survey>
)";
    // Becomes true once the first press has been refused. Without this wait the second box could
    // be checked before the page has judged a single one.
    const auto red = [] { return isRed(captionOf("Pick two")); };
    // With "b" alone, 1 box is checked, below the range of 2 to 3, and the page stays with its
    // caption in red. Adding "d" makes 2, and the next press goes through.
    const RunResult run = runText(dir, withHead(script),
                                  {{"p", "surveyCheckBox", check("b")},
                                   {"p", "nextButton", click},
                                   {"p", "surveyCheckBox", check("d"), nullptr, red},
                                   {"p", "nextButton", click}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(run.stepsTaken, 4);
    const DataTable table = surveyTable(dir);
    // An unchecked option leaves its column empty; a checked one records its own text.
    EXPECT_EQ(cell(table, 0, "hoption1_response").toStdString(), "");
    EXPECT_EQ(cell(table, 0, "hoption2_response").toStdString(), "b");
    EXPECT_EQ(cell(table, 0, "hoption3_response").toStdString(), "");
    EXPECT_EQ(cell(table, 0, "hoption4_response").toStdString(), "d");
}

TEST_F(SurveyRuns, ADefaultInOtherLetterCaseChecksAButtonButNoDropDownEntry)
{
    const char *script = R"(
<radiobuttons r>
/caption = "Radio?"
/options = ("red", "green")
/defaultresponse = "GREEN"
</radiobuttons>
<dropdown d>
/caption = "Drop?"
/options = ("red", "green")
/defaultresponse = "GREEN"
/required = false
</dropdown>
<surveypage p>
/questions = [1 = r; 2 = d]
</surveypage>
<survey s>
/pages = [1 = p]
</survey>
)";
    // The next button is pressed without touching an item, so whatever is recorded comes from the
    // defaults.
    const RunResult run = runText(dir, withHead(script), {{"p", "nextButton", click}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = surveyTable(dir);
    // The default "GREEN" finds the radio button "green", and the option's own spelling is
    // recorded. The drop-down matches exact letters, so nothing is selected there; as it is not
    // required, the page still passes with an empty answer.
    EXPECT_EQ(cell(table, 0, "r_response").toStdString(), "green");
    EXPECT_EQ(cell(table, 0, "d_response").toStdString(), "");
}

TEST_F(SurveyResponder, InScreenCaptureModeAboutOnePageInTenGoesBack)
{
    constexpr int kPages = 20;
    // A counter that every page raises by one when it ends, whether it is left forwards or
    // backwards. It is the only trace of the moves, as the survey's row does not show them.
    QString script = withHead("<values>\n/visits = 0\n</values>\n");
    QStringList pages;
    for (int i = 1; i <= kPages; ++i) {
        script += QStringLiteral("<surveypage p%1>\n/ontrialend = [values.visits = values.visits + 1]\n</surveypage>\n").arg(i);
        pages << QStringLiteral("%1 = p%1").arg(i);
    }
    script += QStringLiteral("<survey s>\n/pages = [%1]\n/showbackbutton = true\n</survey>\n").arg(pages.join(QStringLiteral("; ")));
    // The block after the survey has one trial that ends at once without a response. It writes a
    // raw row whose single column is the counter, as it stands when the survey is over.
    script += QStringLiteral("<data>\n/columns = (values.visits)\n</data>\n<trial last>\n/trialduration = 0\n/validresponse = (noresponse)\n</trial>\n<block b>\n/trials = [1 = last]\n</block>\n");
    script += QStringLiteral("<expt>\n/blocks = [1 = s; 2 = b]\n</expt>\n");
    const RunResult run = runText(dir, script, {}, QStringLiteral("monkeysceencapture"));
    ASSERT_EQ(run.outcome, 0) << run.errors.toStdString();
    const DataTable table = readDataTable(readWholeFile(dataFilePath(dir.path(), QStringLiteral("*raw*.ztdat"))));
    ASSERT_EQ(table.rows.size(), 1);
    // Every back shows the page before and then the page left once more.
    const int backs = (table.rows.first().value(0).toInt() - kPages) / 2;
    // A straight run gives 20 visits; 24 visits would be (24 - 20) / 2 = 2 backs. The limits are
    // wide, 1 to 20 / 3 = 6, because the choice is random, though the fixture's seed keeps it the
    // same each time.
    EXPECT_GE(backs, 1);
    EXPECT_LE(backs, kPages / 3);
}

TEST_F(SurveyFiles, AWebRunOfASurveyTwiceLeavesOneHeaderAndTwoRowsInThePendingFolder)
{
    // The 5 takes the place of the fixture's 0 and makes this a web run. It is set back after the
    // run.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    // The pending folder is not the test's own and may hold records from elsewhere. The names
    // present before the run are remembered so that they can be left out afterwards.
    const QStringList before = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
    QFile file(scriptPath(dir));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((withHead(kTwiceTextbox) + QStringLiteral("<survey s>\n/pages = [1 = p]\n</survey>\n"
                                                         "<expt>\n/blocks = [1 = s; 2 = s]\n</expt>\n"))
                   .toUtf8());
    file.close();
    QString finishPage;
    // Called directly, since runText() leaves empty several arguments that this run fills. There
    // are no steps: the responder answers both passes of the survey.
    EXPECT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("s"), scriptPath(dir), QStringLiteral("2"),
                            QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("monkey"), QString(), finishPage,
                            QStringLiteral("home.zentrel.test"), QString(), QString(), true),
              0);
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    // A web run leaves nothing next to the script; its results go to the pending folder instead.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("data"))));
    QStringList surveyStates;
    for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        // A fresh record for each file, so that nothing of the one before remains if a file cannot
        // be loaded.
        ZTDataFile record;
        if (!before.contains(name) && record.load(pending.filePath(name))
            && record.folder() == QLatin1String("survey/s"))
            surveyStates << name;
    }
    // The two passes of the survey must share one record. Two records would mean two files, each
    // with its own header.
    ASSERT_EQ(surveyStates.size(), 1) << surveyStates.join(QLatin1Char(' ')).toStdString();
    ZTDataFile record;
    ASSERT_TRUE(record.load(pending.filePath(surveyStates.first())));
    const QByteArray stored = readWholeFile(files.filePath(record.pendingFileName()));
    // The stored bytes may be compressed; the record says so, and the lines can be counted only in
    // the unpacked text.
    const QByteArray body = record.isCompressed() ? gzUncompress(stored) : stored;
    EXPECT_EQ(countLinesStartingWith(body, "date\t"), 1) << body.toStdString();
    const DataTable table = readDataTable(body);
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_EQ(cell(table, 1, "subject").toStdString(), "7");
}

namespace survey_run_test {

// A survey whose page list cannot take the page named "bad": the reader throws.
class ThrowingSurvey : public survey::Survey
{
public:
    explicit ThrowingSurvey(const QString &name) : Survey(name) {}
    // The exception is thrown while the page list is being read, before the page is added. Pages
    // with other names go to the base class, so "good" joins the survey normally.
    bool addMember(Element *element) override
    {
        if (element && element->name() == QLatin1String("bad"))
            throw std::runtime_error("no room");
        return Survey::addMember(element);
    }
};

Element *makeThrowingSurvey(int, const QString &name) { return new ThrowingSurvey(name); }

// A survey runs as the script's current block. Null when no script is running or the block is of
// another kind.
survey::Survey *runningSurvey()
{
    const Script *script = Script::current();
    return dynamic_cast<survey::Survey *>(script ? script->currentBlock() : nullptr);
}

} // namespace survey_run_test

TEST_F(SurveyRuns, ASettingThatThrowsIsReportedAsUnparsable)
{
    // Stays in scope until the test ends, so that the survey in the script below is made as a
    // ThrowingSurvey.
    Script::FactoryRowOverride throwing(IT_SURVEY, &makeThrowingSurvey);
    BuiltScript script(R"(
<surveypage good>
</surveypage>
<surveypage bad>
</surveypage>
<survey s>
/pages = [1 = good; 2 = bad]
/nextlabel = "On"
</survey>
)");
    // Looks for a whole entry in the list, so the message must match exactly and not just be part
    // of a longer one.
    EXPECT_TRUE(script.errors().contains(QStringLiteral("Unable to parse command.")))
        << script.errors().join(QLatin1Char('|')).toStdString();
    auto *survey = dynamic_cast<survey::Survey *>(script.event("s"));
    ASSERT_NE(survey, nullptr);
    // The settings after the failing one still apply.
    EXPECT_EQ(survey->nextLabel().toStdString(), "On");
}

TEST_F(SurveyRuns, ThePagesCountersAndStimuliJoinTheSurveyOnce)
{
    QStringList joined;  // the survey's counted stimuli and counters as each page shows
    const auto note = [&joined](QWidget *next) {
        survey::Survey *survey = runningSurvey();
        // If this fails, the lambda returns before the click, and the page is not moved on by this
        // step.
        ASSERT_NE(survey, nullptr);
        QStringList names;
        for (const Stimulus *stimulus : survey->countedStimuli())
            names << stimulus->name();
        // The names and the number of counters as one text: "word:1" is one stimulus with one
        // counter. A stimulus joined twice would show as "word,word".
        joined << QStringLiteral("%1:%2").arg(names.join(QLatin1Char(','))).arg(survey->counters().size());
        click(next);
    };
    const char *script = R"(
<text word>
/items = ("a", "b")
</text>
<surveypage p1>
/stimulusframes = [1 = word]
</surveypage>
<surveypage p2>
/stimulusframes = [1 = word]
</surveypage>
<surveypage p3>
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2; 3 = p3]
</survey>
)";
    // p3 shows no stimulus, and yet the same list is expected there: what the survey has gathered
    // does not depend on the page being shown. Using the text on both p1 and p2 must not add it
    // twice.
    const RunResult run =
        runText(dir, withHead(script), {{"p1", "nextButton", note}, {"p2", "nextButton", note}, {"p3", "nextButton", note}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    // The survey gathers its pages' stimuli when it prepares; the text's item counter comes
    // with it, once.
    EXPECT_EQ(joined, (QStringList{"word:1", "word:1", "word:1"}));
}

TEST_F(SurveyRuns, TheSurveysScreenColourIsReadAnewWhileItRuns)
{
    QList<quint32> seen;
    const auto note = [&seen](QWidget *next) {
        // Read while the page shows and kept as a plain number with the alpha byte on top, so that
        // a failure prints a readable value.
        seen << Script::current()->screenColor().argb();
        click(next);
    };
    const char *script = R"(
<values>
/red = 10
</values>
<surveypage p1>
</surveypage>
<surveypage p2>
/ontrialbegin = [values.red = 99]
</surveypage>
<survey s>
/pages = [1 = p1; 2 = p2]
/screencolor = (values.red, 0, 0)
</survey>
)";
    // The survey's red part comes from a value that p2 changes when it begins. On p1 it is 10,
    // which is 0x0A; on p2 it is 99, which is 0x63. A colour worked out once at the start would
    // give the first number twice.
    const RunResult run = runText(dir, withHead(script), {{"p1", "nextButton", note}, {"p2", "nextButton", note}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(seen, (QList<quint32>{0xFF0A0000u, 0xFF630000u}));
}

namespace survey_run_test {

// Where the keyboard focus goes on a page; the run window must be the active window, so these
// run on a display of their own.
class SurveyFocus : public SurveyRuns
{
protected:
    void SetUp() override
    {
        // The common setup comes first, because the skipped test's TearDown() still runs and takes
        // the seed base back.
        SurveyRuns::SetUp();
        if (qEnvironmentVariableIsEmpty("ZT_FOCUS_TESTS"))
            GTEST_SKIP() << "takes the focus: runs in its own CTest entry on a display of its own";
    }
};

// The widget that takes the keys when the widget is given the focus.
QWidget *focusTarget(QWidget *widget)
{
    // Qt passes the focus on to a widget's proxy, and the proxy may have one in turn, so the chain
    // is followed to its end. The result is what QApplication::focusWidget() can be compared with.
    while (widget && widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

QWidget *frameOf(QWidget *widget)
{
    // Stops at the nearest item frame, which may be the widget itself. Null when there is none
    // above it.
    while (widget && widget->objectName() != QLatin1String("controlFrame"))
        widget = widget->parentWidget();
    return widget;
}

// The focus widget when it is the named widget of the item with that caption, else null.
QWidget *focusedControl(const char *object, const char *near)
{
    // Serves as a condition as well as a comparison: a step's ready function may return this
    // pointer, and null then means not yet.
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->objectName() == QLatin1String(object) && captionNear(focus, near) ? focus : nullptr;
}

} // namespace survey_run_test

TEST_F(SurveyFocus, TheFirstItemHasTheFocusAndNextGivesItToTheFirstInvalidOne)
{
    QList<bool> checks;
    const char *script = kTwoTextboxes;
    const auto atFirst = [&checks](QWidget *box) {
        // Nothing has been clicked so far, so the focus on the first box is what the page gave it
        // by itself.
        checks << (QApplication::focusWidget() == box);
        QTest::keyClicks(box, QStringLiteral("one"));
        click(dynamic_cast<survey::SurveyPage *>(Script::current()->currentTrial())->nextButton());
    };
    const auto atSecond = [&checks](QWidget *box) {
        // The invalid item's frame took the focus: the keys no longer reach the first box.
        checks << (QApplication::focusWidget() == focusTarget(frameOf(box)));
        // focusedControl() is null once the first box has lost the focus, and the focus widget
        // must differ from it. With no focus at all both sides would be null and the check would
        // fail.
        checks << (QApplication::focusWidget() != focusedControl("textboxSingleLine", "First?"));
        typedThenNext("two")(box);
    };
    // The first step waits for the focus and the second for the red mark, so the focus is judged
    // after the page has settled. The checks come to three: one from the first step and two from
    // the second.
    const RunResult run = runText(
        dir, withHead(script),
        {{"p", "textboxSingleLine", atFirst, "First?", [] { return focusedControl("textboxSingleLine", "First?"); }},
         {"p", "textboxSingleLine", atSecond, "Second?", [] { return isRed(captionOf("Second?")); }}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(checks, (QList<bool>{true, true, true}));
    const DataTable table = surveyTable(dir);
    EXPECT_EQ(cell(table, 0, "first_response").toStdString(), "one");
    EXPECT_EQ(cell(table, 0, "second_response").toStdString(), "two");
}

TEST_F(SurveyFocus, AChosenDropDownEntryGivesTheKeysBackToTheRunWindow)
{
    QList<bool> checks;
    const char *script = R"(
<dropdown age>
/caption = "Age?"
/options = ("young", "old")
</dropdown>
<surveypage p>
/questions = [1 = age]
</surveypage>
<survey s>
/pages = [1 = p]
</survey>
)";
    const auto choose = [&checks](QWidget *box) {
        checks << (QApplication::focusWidget() == box);
        // Nothing is selected at the start, so one press of the Down key chooses the first entry,
        // "young".
        QTest::keyClick(box, Qt::Key_Down);
    };
    // The run window may pass its focus on, so the comparison is made with the widget that really
    // gets the keys.
    const auto runWindowHasKeys = [] {
        return g_runWindow && QApplication::focusWidget() && QApplication::focusWidget() == focusTarget(g_runWindow);
    };
    const auto next = [&checks, runWindowHasKeys](QWidget *button) {
        checks << runWindowHasKeys();
        click(button);
    };
    // The second step waits until the focus has left the drop-down box. If that never happens, it
    // is taken after the driver's limit anyway, and the false entry in the checks fails the test.
    const RunResult run = runText(dir, withHead(script),
                                  {{"p", "surveyDropdown", choose, "Age?", [] { return focusedControl("surveyDropdown", "Age?"); }},
                                   {"p", "nextButton", next, nullptr, runWindowHasKeys}});
    EXPECT_EQ(run.outcome, 0) << run.errors.toStdString();
    EXPECT_EQ(checks, (QList<bool>{true, true}));
    EXPECT_EQ(cell(surveyTable(dir), 0, "age_response").toStdString(), "young");
}
