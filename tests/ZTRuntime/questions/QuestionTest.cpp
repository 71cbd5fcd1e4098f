// Question trials run end to end from scripts the tests write: the widgets are found by object
// name and answered with real Qt input events (clicks and keys), or by the automatic responder;
// each run leaves a raw data file whose rows hold what the questions took.
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "support/BuiltScript.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "platform/WinUtil.h"
#include "stimuli/Stimulus.h"
#include "app/RunWindow.h"
#include "support/FocusLock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace zentrel;

namespace question_test {

// The cells exactly as the data file has them, so a trial without a response gives an empty
// string.
struct Row {
    QString trialCode;
    QString response;
    QString correct;
};

// One thing a participant does once the named widget shows.
struct Step {
    // The object name to wait for. The widget found under it is handed to the action, which need
    // not search again.
    const char *object;
    std::function<void(QWidget *)> act;
};

// Only visible widgets count, and that is what makes the driver wait: a question whose widgets are
// not yet shown yields null and its step is tried again on the next tick.
QWidget *shownWidget(const char *name)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Reads the single raw data file a run leaves and finds the columns by their header names, so
// their order in the file does not matter. It expects exactly one file, which is why each run
// needs a fresh folder.
QList<question_test::Row> readRows(const QString &folder)
{
    const QStringList files =
        QDir(QDir(folder).filePath(QStringLiteral("data"))).entryList({QStringLiteral("*raw*.ztdat")}, QDir::Files);
    // A nonfatal check, because the fatal ones of GoogleTest work only in functions returning
    // void; the empty list then stops the callers at their own row count.
    EXPECT_EQ(files.size(), 1);
    if (files.isEmpty())
        return {};
    QFile data(QDir(folder).filePath(QStringLiteral("data/") + files.first()));
    EXPECT_TRUE(data.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(data.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    // Taking the header out of the list leaves only data rows for the loop below.
    const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
    const int code = header.indexOf(QStringLiteral("trialcode"));
    const int response = header.indexOf(QStringLiteral("response"));
    const int correct = header.indexOf(QStringLiteral("correct"));
    QList<question_test::Row> rows;
    for (const QString &line : qAsConst(lines)) {
        // Empty cells are kept by this split, so the column numbers stay aligned. A column absent
        // from the header has index -1, for which value() gives an empty string.
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows << Row{cells.value(code), cells.value(response), cells.value(correct)};
    }
    return rows;
}

// Runs the script text; the steps are taken one after another as their widgets show.
QList<question_test::Row> runScript(const QTemporaryDir &dir, const QString &text, const QList<Step> &steps,
                     const QString &monkey = QString())
{
    // The folder is the caller's and outlives the call; the data folder read at the end lies
    // beside the script.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("q.ztx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    int next = 0;
    QTimer driver;
    driver.setInterval(20);
    // At most one step is taken per tick. Two steps naming the same widget therefore run on
    // separate ticks, which gives the question time to refuse the first answer before the second
    // is typed.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (next >= steps.size())
            return;
        if (QWidget *widget = shownWidget(steps.at(next).object)) {
            // The index moves on before the action runs, so a tick arriving while the action
            // processes events goes for the next step and does not repeat this one.
            const Step step = steps.at(next++);
            step.act(widget);
        }
    });
    driver.start();
    QString finishPage;
    const int outcome = runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), path, QString(), QString(),
                                      QString(), monkey, QString(), finishPage, QString(), QString(), QString(), true);
    driver.stop();
    // Nonfatal as well, so the rows are still read and returned after a failed run.
    EXPECT_EQ(outcome, 0);
    // Catches a run that ended early: a step whose widget never showed leaves the index short of
    // the list's size.
    EXPECT_EQ(next, steps.size()) << "every step found its widget";
    return readRows(dir.path());
}

// Clicks the widget's centre. Being a plain function, it can stand in a step list without a
// lambda.
void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Every key goes to the widget the step found, even if an earlier key has moved the focus or the
// selection to another button.
std::function<void(QWidget *)> keys(QList<Qt::Key> sequence)
{
    return [sequence](QWidget *widget) {
        for (Qt::Key key : sequence)
            QTest::keyClick(widget, key);
    };
}

// The returned action holds the text's pointer and no copy, so the text has to live until the step
// has run; string literals do.
std::function<void(QWidget *)> typed(const char *text, Qt::KeyboardModifiers returnModifiers = Qt::NoModifier)
{
    return [text, returnModifiers](QWidget *widget) {
        // The keys add to what the box already holds and replace nothing. After a refused answer
        // the old text is still there unless the step clears it first.
        QTest::keyClicks(widget, QString::fromUtf8(text));
        QTest::keyClick(widget, Qt::Key_Return, returnModifiers);
    };
}

class Questions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The collected notifications and error texts are shared by all tests of the process.
        // Tests here check that there are no errors, so what an earlier test left is cleared
        // first.
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
    }
    // For a test with a single run. Tests that run several scripts make a folder for each.
    QTemporaryDir dir;
};

// The name is only for the failure message; the response is compared with the data file's cell,
// not with the widget's text.
struct Case {
    const char *name;
    const char *element;  // the question's own lines
    QList<Step> steps;
    const char *response;
};

const char *const kHead = "<defaults>\n/screencolor = white\n/txcolor = black\n</defaults>\n";

// The element has to be named q, since the block runs that name once. One trial gives one row,
// which the callers rely on.
QString scriptOf(const char *element)
{
    return QString::fromLatin1(kHead) + QString::fromLatin1(element)
        + QStringLiteral("\n<block b>\n/trials = [1 = q]\n</block>\n");
}

TEST_F(Questions, WidgetsAnswerClicksAndKeys)
{
    // The slider's start is the middle of its range, halves going up: (1, 10) gives 5.5 and starts
    // at 6, (-5, 0) gives -2.5 and starts at -2. Labels are spread evenly over the range: the
    // fourth of five is three quarters along 0 to 100, so 75, and the second of two is 100. On the
    // rating, 5 followed by Right wraps to 1.
    const Case cases[] = {
        {"five points by default, the third clicked", "<likert q>\n</likert>",
         {{"likertButton3", click}}, "3"},
        {"seven points with the second's own value", "<likert q>\n/numpoints = 7\n/buttonvalues = [2 = \"two\"]\n</likert>",
         {{"likertButton2", click}}, "two"},
        {"Right from nothing selects point 4", "<likert q>\n</likert>",
         {{"likertButton3", keys({Qt::Key_Right, Qt::Key_Return})}}, "4"},
        {"Left from nothing selects point 2", "<likert q>\n</likert>",
         {{"likertButton3", keys({Qt::Key_Left, Qt::Key_Return})}}, "2"},
        {"the selection wraps past the last point", "<likert q>\n</likert>",
         {{"likertButton3", keys({Qt::Key_5, Qt::Key_Right, Qt::Key_Return})}}, "1"},
        {"8 is no point of five; 3 then Return submits 3", "<likert q>\n</likert>",
         {{"likertButton3", keys({Qt::Key_8, Qt::Key_3, Qt::Key_Return})}}, "3"},
        {"a slider confirmed untouched gives its start", "<slidertrial q>\n</slidertrial>",
         {{"sliderButton", click}}, "50"},
        {"(1, 10) starts at 6", "<slidertrial q>\n/range = (1, 10)\n</slidertrial>",
         {{"sliderButton", click}}, "6"},
        {"(-5, 0) starts at -2, halves up", "<slidertrial q>\n/range = (-5, 0)\n</slidertrial>",
         {{"sliderButton", click}}, "-2"},
        {"a label click moves the slider to its value",
         "<slidertrial q>\n/labels = (\"a\", \"b\", \"c\", \"d\", \"e\")\n</slidertrial>",
         {{"sliderLabel4", click}, {"sliderButton", click}}, "75"},
        // Refused, the press leaves the trial to its timeout, which records no value.
        {"a required slider refuses an unmoved press",
         "<slidertrial q>\n/required = true\n/timeout = 1500\n</slidertrial>",
         {{"sliderButton", click}}, ""},
        {"a required slider takes the press after a move",
         "<slidertrial q>\n/required = true\n/labels = (\"low\", \"high\")\n</slidertrial>",
         {{"sliderLabel2", click}, {"sliderButton", click}}, "100"},
        {"a typed line ends with Return", "<openended q>\n</openended>",
         {{"textboxSingleLine", typed("hello")}}, "hello"},
        {"three lines end with Control+Return, without the last break", "<openended q>\n/numlines = 3\n</openended>",
         {{"textboxMultiLine", [](QWidget *w) {
               // In a box of several lines Return alone only breaks the line. The box holds ab, a
               // break, cd and another break when Control+Return submits it; the last break is
               // dropped.
               QTest::keyClicks(w, QStringLiteral("ab"));
               QTest::keyClick(w, Qt::Key_Return);
               QTest::keyClicks(w, QStringLiteral("cd"));
               QTest::keyClick(w, Qt::Key_Return);
               QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
           }}},
         // The data file keeps a row on one line: the break inside is written as a space.
         "ab cd"},
        {"a range refuses 8 and four, takes 4", "<openended q>\n/range = (1, 7)\n</openended>",
         {{"textboxSingleLine", typed("8")},
          {"textboxSingleLine", [](QWidget *w) {
               // The refused 8 is still in the box; without clearing, the text checked would be
               // "8four" and the case would not test a plain word.
               static_cast<QLineEdit *>(w)->clear();
               typed("four")(w);
           }},
          {"textboxSingleLine", [](QWidget *w) {
               // Cleared for the same reason: "four4" would be refused and the trial would never
               // get its answer.
               static_cast<QLineEdit *>(w)->clear();
               typed("4")(w);
           }}},
         "4"},
        {"required spaces beep and wait", "<openended q>\n/required = true\n</openended>",
         {{"textboxSingleLine", typed("   ")},
          {"textboxSingleLine", [](QWidget *w) {
               // Without this the three spaces would stay in front and the response would be "
               // x".
               static_cast<QLineEdit *>(w)->clear();
               typed("x")(w);
           }}},
         "x"},
        {"the integer mask keeps out what is no integer", "<openended q>\n/mask = integer\n</openended>",
         {{"textboxSingleLine", typed("1.5")}}, "15"},
    };
    // Each case runs in a new folder, as readRows expects a single data file. In the last case the
    // mask drops the point as it is typed, so the keys 1.5 leave 15 in the box.
    for (const Case &c : cases) {
        QTemporaryDir folder;
        const QList<question_test::Row> rows = runScript(folder, scriptOf(c.element), c.steps);
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(rows.size(), 1) << c.name;
        EXPECT_EQ(rows.first().response, QString::fromUtf8(c.response)) << c.name;
    }
}

// A bare list name in /correctresponse reads the list through its selection: the one correct
// answer of a run is the item the list selects for it, in any letter case; its other items are
// not correct then.
TEST_F(Questions, AListInTheCorrectSetScoresOnlyItsItemOfTheRun)
{
    // In sequence mode the first selection is the first item, so a script with one trial has cat
    // as its correct answer.
    const char *const kList = "<list animals>\n/items = (\"cat\", \"dog\", \"cow\")\n/selectionmode = sequence\n</list>\n";
    struct TypedCase {
        const char *typed;
        const char *correct;
    };
    // Cat differs from the item only in case and scores 1. The word dog is in the list but is not
    // this run's item, so it scores 0 just as a word outside the list does.
    for (const TypedCase &c : {TypedCase{"Cat", "1"}, TypedCase{"dog", "0"}, TypedCase{"stone", "0"}}) {
        QTemporaryDir folder;
        const QString text = QLatin1String(kList) + scriptOf("<openended q>\n/correctresponse = (animals)\n</openended>");
        const QList<question_test::Row> rows = runScript(folder, text, {{"textboxSingleLine", typed(c.typed)}});
        ASSERT_EQ(rows.size(), 1) << c.typed;
        // The response keeps the letter case that was typed, although the scoring ignores it.
        EXPECT_EQ(rows.first().response.toStdString(), c.typed);
        EXPECT_EQ(rows.first().correct.toStdString(), c.correct) << c.typed << ": the first run's item is cat";
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }
    // Run by run under the automatic responder: a correct answer is the run's item, and an
    // error, drawn from the valid answers the run's item is not, is scored as one.
    const QStringList items = {QStringLiteral("cat"), QStringLiteral("dog"), QStringLiteral("cow")};
    // The two extremes leave nothing to chance: with 100 each answer has to be right and with 0
    // each has to be wrong, whatever the seed draws.
    for (const char *percent : {"100", "0"}) {
        SCOPED_TRACE(percent);
        const bool wantCorrect = qstrcmp(percent, "100") == 0;
        QTemporaryDir folder;
        // Put together here and not by scriptOf, because the block needs six trials and the script
        // a monkey element.
        const QString text = QLatin1String(kHead) + QLatin1String(kList)
            + QStringLiteral("<monkey>\n/percentcorrect = %1\n</monkey>\n").arg(QLatin1String(percent))
            + QStringLiteral("<openended q>\n/validresponse = (\"cat\", \"dog\", \"cow\")\n"
                             "/correctresponse = (animals)\n</openended>\n"
                             "<block b>\n/trials = [1-6 = q]\n</block>\n");
        const QList<question_test::Row> rows = runScript(folder, text, {}, QStringLiteral("monkey"));
        ASSERT_EQ(rows.size(), 6);
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // Six trials go through the three items twice. For the fifth row i is 4, 4 % 3 is 1,
            // and the item is dog.
            const QString &item = items.at(i % items.size());
            EXPECT_TRUE(items.contains(rows.at(i).response)) << rows.at(i).response.toStdString();
            // One comparison serves both settings: at 100 the response has to equal the item, at 0
            // it has to differ. The line before ensures that even a wrong answer is one of the
            // valid ones.
            EXPECT_EQ(rows.at(i).response == item, wantCorrect) << rows.at(i).response.toStdString();
            EXPECT_EQ(rows.at(i).correct.toStdString(), wantCorrect ? "1" : "0");
        }
        EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(Questions, RefusedAnswersBeep)
{
    // The counter runs on through the whole process, so only the difference over this run says
    // anything.
    const int before = messageBeepCount();
    QTemporaryDir folder;
    const QList<question_test::Row> rows = runScript(folder, scriptOf("<openended q>\n/required = true\n</openended>"),
                                      {{"textboxSingleLine", typed("  ")}, {"textboxSingleLine", typed("ok")}});
    ASSERT_EQ(rows.size(), 1);
    // The second step does not clear the box, so ok is added to the two refused spaces. This
    // answer is accepted with its spaces, and the single beep belongs to the first attempt.
    EXPECT_EQ(rows.first().response, QStringLiteral("  ok"));
    EXPECT_EQ(messageBeepCount() - before, 1);
}

TEST_F(Questions, AWrittenPointCountRebuildsTheScale)
{
    // Seven points written at the trial's start: point 7 exists, and the walk wraps at 7.
    QTemporaryDir folder;
    // The script declares five points and its trial begin writes seven. Key 7 selects the last
    // point, Right wraps to 1 and Return submits it; on a scale still of five points, 7 would name
    // no point.
    const QList<question_test::Row> rows = runScript(
        folder,
        scriptOf("<likert q>\n/numpoints = 5\n/ontrialbegin = [likert.q.numpoints = 7]\n</likert>"),
        {{"likertButton4", keys({Qt::Key_7, Qt::Key_Right, Qt::Key_Return})}});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().response, QStringLiteral("1"));
}

TEST_F(Questions, ThePointCountIsRefusedOutsideItsRange)
{
    QTemporaryDir folder;
    // The refused write does not stop the run: the fifth button is still there to be clicked, and
    // the error is only collected.
    const QList<question_test::Row> rows = runScript(
        folder, scriptOf("<likert q>\n/ontrialbegin = [likert.q.numpoints = 300]\n</likert>"),
        {{"likertButton5", click}});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().response, QStringLiteral("5")) << "the five points stay";
    EXPECT_TRUE(collectedErrorTexts().join(QLatin1Char('|')).contains(QStringLiteral("numpoints")))
        << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(Questions, PositionsReadInTheirOwnUnits)
{
    struct Case {
        const char *position;
        // In the order in which the property ids are read below. For 25% and 75% the pixels are
        // 1024 * 0.25 = 256 and 768 * 0.75 = 576; without a unit the same number comes back from
        // both properties.
        qint64 xpct, xpx, ypct, ypx;
    };
    // The test screen is 1024 by 768; unitless positions count as pct for xpct and ypct and as
    // px for xpx and ypx.
    const Case cases[] = {
        {"(25%, 75%)", 25, 256, 75, 576},
        {"(25, 75)", 25, 25, 75, 75},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        // Starts at -1, which no case expects, so a property that could not be read shows as a
        // mismatch.
        qint64 read[4] = {-1, -1, -1, -1};
        const QString element = QStringLiteral("<likert q>\n/position = %1\n</likert>").arg(QLatin1String(c.position));
        // scriptOf copies the characters into its own string, so the temporary byte array only has
        // to last for this expression.
        runScript(folder, scriptOf(element.toUtf8().constData()), {{"likertButton1", [&read](QWidget *button) {
                      // The properties are read inside the step, when the rating is the current
                      // trial and its position has been laid out on the screen.
                      Script *script = Script::current();
                      PropertyBag *likert = script ? script->currentTrial() : nullptr;
                      const int ids[] = {PROP_XPCT, PROP_XPX, PROP_YPCT, PROP_YPX};
                      for (int i = 0; likert && i < 4; ++i) {
                          ScriptValue value;
                          if (likert->getProperty(ids[i], value, -1))
                              read[i] = value.toInteger();
                      }
                      // The click comes last because it answers the trial; the properties have to
                      // be read before that.
                      click(button);
                  }}});
        EXPECT_EQ(read[0], c.xpct) << c.position;
        EXPECT_EQ(read[1], c.xpx) << c.position;
        EXPECT_EQ(read[2], c.ypct) << c.position;
        EXPECT_EQ(read[3], c.ypx) << c.position;
    }
}

TEST_F(Questions, ThreeAnchorsLabelTheFirstThreeOfFivePoints)
{
    QTemporaryDir folder;
    QStringList shown;
    runScript(folder, scriptOf("<likert q>\n/numpoints = 5\n/anchors = (\"low\", \"mid\", \"high\")\n</likert>"),
              {{"likertButton1", [&shown](QWidget *button) {
                    // The labels are found as children of the button's parent, whether visible or
                    // not. A missing label gives a question mark and an empty one an empty string,
                    // so the expected result says that points 4 and 5 have labels without text.
                    for (int i = 1; i <= 5; ++i) {
                        const QString name = QStringLiteral("likertLabel%1").arg(i);
                        auto *label = button->parentWidget()->findChild<QLabel *>(name);
                        shown << (label ? label->text() : QStringLiteral("?"));
                    }
                    click(button);
                }}});
    EXPECT_EQ(shown, QStringList({"low", "mid", "high", "", ""}));
}

TEST_F(Questions, ATooLowBoxTakesOneLineOfItsFont)
{
    QTemporaryDir folder;
    // Set to different values, so that a step that never ran cannot make the two heights agree.
    int height = -1;
    int wanted = 0;
    const QList<question_test::Row> rows = runScript(
        folder, scriptOf("<openended q>\n/size = (300, 10)\n</openended>"),
        {{"textboxSingleLine", [&](QWidget *edit) {
              // The sample has capitals, small letters, digits and signs, to reach the full height
              // of a line. It is measured in a rectangle far larger than the text, so the
              // rectangle does not limit it.
              const QString sample = QStringLiteral(
                  "abcdefghijklmnopqrstuvwxyz1234567890!@#$%ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%");
              // The display's measure gives a text one pixel more than its lines; a line is one more.
              wanted = QFontMetrics(edit->font()).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, sample).height() + 2;
              // Read before the answer is typed, since Return ends the trial.
              height = edit->height();
              typed("x")(edit);
          }}});
    ASSERT_EQ(rows.size(), 1);
    // The script asks for a height of 10. If a line of the font needed no more than that, the box
    // would not have to grow and the next check would prove nothing.
    EXPECT_GT(wanted, 11);
    EXPECT_EQ(height, wanted);
    EXPECT_EQ(rows.first().response, QStringLiteral("x"));
}

// The script is built but not run, so no layout has given the questions a rectangle. The
// properties still have to be readable and give 0, the width and height of a null QRect.
TEST(QuestionProperties, SizeBeforeALayoutIsTheNullRectangle)
{
    BuiltScript script("<likert q>\n</likert>\n<slidertrial s>\n</slidertrial>\n");
    for (const char *name : {"q", "s"}) {
        Event *question = script.event(name);
        ASSERT_NE(question, nullptr);
        ScriptValue width;
        ScriptValue height;
        ASSERT_TRUE(question->getProperty(PROP_WIDTH, width, -1));
        ASSERT_TRUE(question->getProperty(PROP_HEIGHT, height, -1));
        EXPECT_EQ(width.toInteger(), 0) << name;
        EXPECT_EQ(height.toInteger(), 0) << name;
    }
}

// The slider and the open-ended question keep a /buttonlabel for their continue button; their
// other attributes go on to the question.
TEST(QuestionProperties, TheButtonLabelIsTheContinueButtonsOwn)
{
    BuiltScript script("<slidertrial s>\n/buttonlabel = \"Next\"\n/timeout = 500\n</slidertrial>\n"
                       "<openended o>\n/buttonlabel = \"Go on\"\n/timeout = 500\n</openended>\n");
    // Fatal, with the build errors in the message: without a built script the lookups below have
    // nothing to find.
    ASSERT_TRUE(script.built) << script.errors().join(QLatin1Char('\n')).toStdString();
    const struct {
        const char *name;
        const char *label;
    } cases[] = {{"s", "Next"}, {"o", "Go on"}};
    for (const auto &[name, label] : cases) {
        Event *question = script.event(name);
        ASSERT_NE(question, nullptr);
        ScriptValue value;
        ASSERT_TRUE(question->getProperty(PROP_BUTTONLABEL, value, -1));
        EXPECT_EQ(value.toString(), QString::fromUtf8(label)) << name;
    }
}

// The slider's labels take the defaults' text colour: a /txcolor of its own is read by nothing
// and refused, not taken silently.
TEST(QuestionProperties, ASliderRefusesATextColourOfItsOwn)
{
    BuiltScript script("<slidertrial s>\n/txcolor = red\n</slidertrial>\n");
    EXPECT_FALSE(script.built);
    // The whole list is compared, so a second error would fail the test as well.
    EXPECT_EQ(script.errors(), QStringList{QStringLiteral("txcolor is not a valid attribute.")});
}

TEST_F(Questions, APointPastTheScaleIsNoResponse)
{
    QTemporaryDir folder;
    const QList<question_test::Row> rows = runScript(folder, scriptOf("<likert q>\n</likert>"),
                                      {{"likertButton2", [](QWidget *button) {
                                            // The event counts points from 0, so 5 stands for a
                                            // sixth point, one past the default five. It is posted
                                            // before the click; had it been taken as an answer,
                                            // the response would not be 2.
                                            ZTRunLoop::postInputEvent(nullptr, new ZTEvent(WM_LIKERT, 5, 0));
                                            click(button);
                                        }}});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().response, QStringLiteral("2")) << "the event for a sixth point answers nothing";
}

TEST_F(Questions, TheLastOfManyPointsIsNoListedResponse)
{
    // Point 256 reads the press table past its last entry: never correct.
    QTemporaryDir folder;
    // This count is still accepted, while the 300 of the range test is refused.
    const QList<question_test::Row> rows = runScript(
        folder, scriptOf("<likert q>\n/numpoints = 256\n/correctresponse = (\"1\")\n</likert>"),
        {{"likertButton256", click}});
    ASSERT_EQ(rows.size(), 1);
    // The point is recorded like any other; only its score is 0.
    EXPECT_EQ(rows.first().response, QStringLiteral("256"));
    EXPECT_EQ(rows.first().correct, QStringLiteral("0"));
}

TEST_F(Questions, TheExampleAnswersItself)
{
    QTemporaryDir folder;
    QFile example(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/questions.ztx"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    // No steps are given, so each answer has to come from the responder.
    const QList<question_test::Row> rows = runScript(folder, QString::fromUtf8(example.readAll()), {}, QStringLiteral("monkey"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).trialCode, QStringLiteral("rating"));
    EXPECT_EQ(rows.at(1).trialCode, QStringLiteral("mood"));
    EXPECT_EQ(rows.at(2).trialCode, QStringLiteral("name"));
    // A response that is no number converts to 0, which the lower bound of 1 already rejects, so
    // no flag is needed here.
    const int point = rows.at(0).response.toInt();
    EXPECT_TRUE(point >= 1 && point <= 5) << rows.at(0).response.toStdString();
    // The flag is needed because 0 is a possible slider value and also what toInt gives for a text
    // that is no number.
    bool number = false;
    const int value = rows.at(1).response.toInt(&number);
    EXPECT_TRUE(number && value >= 0 && value <= 100) << rows.at(1).response.toStdString();
    EXPECT_TRUE(QStringList({"Ada", "Grace", "Alan"}).contains(rows.at(2).response))
        << rows.at(2).response.toStdString();

    // The same seed gives the same answers, however many times the responder was cued.
    QTemporaryDir again;
    // The first readAll left the file at its end, so it is rewound before it is read again; the
    // comma fixes that order. The seed base was set once in SetUp and is not set again between the
    // two runs.
    const QList<question_test::Row> repeated =
        runScript(again, QString::fromUtf8((example.seek(0), example.readAll())), {}, QStringLiteral("monkey"));
    ASSERT_EQ(repeated.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(repeated.at(i).response, rows.at(i).response) << rows.at(i).trialCode.toStdString();
}

// The question is seen: on the screen, its rectangle holds both the black of its letters and the
// white around them, so no widget covers it.
bool questionOnScreen(const char *name)
{
    // Gives false, not a failure, when the stimulus is missing or not presented; the caller
    // collects the results and compares them after the run.
    Script *script = Script::current();
    auto *text = script ? dynamic_cast<Stimulus *>(script->findStimulus(QLatin1String(name))) : nullptr;
    if (!text || !text->isPresented() || !g_runWindow)
        return false;
    const QRect rect = text->screenRect();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The stimulus rectangle is relative to the run window but the grabbed image covers the
    // screen, so each point is moved by the window's origin.
    const QPoint origin = g_runWindow->mapToGlobal(QPoint(0, 0));
    int dark = 0;
    int light = 0;
    // Both loops include their end, since the bottom and right of a QRect are its last row and
    // column: a top of 10 and a height of 5 give a bottom of 14.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Greys run from 0 to 255. Those from 64 to 192, such as the smoothed edges of
            // letters, count as neither dark nor light.
            const int grey = qGray(screen.pixel(origin + QPoint(x, y)));
            dark += grey < 64;
            light += grey > 192;
        }
    }
    // A widget of one plain colour over the text would leave at most one of the two counts above
    // 0.
    return dark > 0 && light > 0;
}

// The rating's points, 1-based, whose button shows a frame in the highlight colour.
QList<int> framedPoints()
{
    // Filled in rising order, so the callers can compare it with a plain list. A point whose
    // button is not shown is skipped.
    QList<int> framed;
    for (int point = 1; point <= 5; ++point) {
        QWidget *button = shownWidget(QStringLiteral("likertButton%1").arg(point).toLatin1().constData());
        if (!button)
            continue;
        // Taken from the active colour group whatever state the button is in, and compared exactly
        // below: a blended shade does not count.
        const QRgb highlight = button->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        // In this format each pixel reads as fully opaque, as the colour from rgb() does, so the
        // two values can be compared whole.
        const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int marked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                marked += drawn.pixel(x, y) == highlight;
        }
        // A single pixel is enough, because a frame is thin and its size depends on the style.
        if (marked > 0)
            framed << point;
    }
    return framed;
}

// What a participant of the questions example sees: each question's text above its widget, and
// on the rating, once a digit chose a point, that point framed as the only mark.
TEST_F(Questions, OnScreenTheExampleShowsEachQuestionAndFramesTheChosenPoint)
{
    // Return is sent to the application's focus widget further down, so the result depends on the
    // focus staying with this test.
    ZT_REQUIRE_FOCUS_LOCK();
    QFile example(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/questions.ztx"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QList<bool> questionsSeen;
    // Starts with -1 because the expected result is an empty list: if the step never ran, an empty
    // start would pass unnoticed.
    QList<int> framedBefore{-1};
    QList<int> framedAfter{-1};
    const QList<question_test::Row> rows = runScript(
        dir, QString::fromUtf8(example.readAll()),
        {{"likertButton3",
          [&](QWidget *middle) {
              questionsSeen << questionOnScreen("enjoy");
              // Has to come before the digit key. The middle button may have the focus here, and
              // the test wants no frame for that alone.
              framedBefore = framedPoints();
              QTest::keyClick(middle, Qt::Key_4);
              framedAfter = framedPoints();
              // Sent to whatever has the focus after the digit and not to the middle button, which
              // is how a real key press would arrive.
              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
          }},
         {"sliderLabel3",
          [&](QWidget *happy) {
              // Only moves the slider, here to 100 as the second row expects; the step on the
              // slider's button is what submits it.
              questionsSeen << questionOnScreen("feeling");
              click(happy);
          }},
         {"sliderButton", click},
         {"textboxSingleLine",
          [&](QWidget *box) {
              questionsSeen << questionOnScreen("firstname");
              typed("Ada")(box);
          }}});
    EXPECT_EQ(questionsSeen, (QList<bool>{true, true, true})) << "rating, mood, name";
    EXPECT_EQ(framedBefore, QList<int>()) << "the focus that no key moved is no choice";
    // Exactly one point is framed, so the middle button the key was sent to must not be marked
    // along with the chosen one.
    EXPECT_EQ(framedAfter, QList<int>{4});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).response, QStringLiteral("4"));
    EXPECT_EQ(rows.at(1).response, QStringLiteral("100"));
    EXPECT_EQ(rows.at(2).response, QStringLiteral("Ada"));
}

} // namespace question_test
