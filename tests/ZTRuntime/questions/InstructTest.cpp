// Instruction pages run end to end from scripts the tests write: pages are paged with real key
// and mouse input as they show, by their timeout or by the automatic responder; the labels,
// buttons, window size, font floor and cursor are read while a page shows, and an aborted
// showing leaves one data row.
#include "app/Environment.h"
#include "questions/Instruct.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/ZTKey.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "questions/ZTButton.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace zentrel;

namespace instruct_test {

// X keycodes of a US keyboard: their scan codes are the keycode less 8.
constexpr quint32 kSpace = 65;
// Keycode 22 less 8 gives scan code 14, which the tests of the default keys pass to
// scanCodeToKeyName to build the expected label.
constexpr quint32 kBackspace = 22;
// Less 8 this is scan code 49. The 57 here is a keycode and has nothing to do with the 57 in the
// label checks, which is the scan code of Space (65 less 8).
constexpr quint32 kLetterN = 57;

// The visibility test matters as much as the name: a hidden button still exists as a widget, and
// here it has to count as absent.
QWidget *shownWidget(const char *name)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The page text is trimmed because the scripts write it between line breaks; a step's page is
// compared with the bare word. Without a visible page the result is empty.
QString shownPage()
{
    auto *browser = qobject_cast<QTextBrowser *>(shownWidget("pageWnd"));
    return browser ? browser->toPlainText().trimmed() : QString();
}

// A hidden or missing button reads as an empty string, so the tests can record "next label|" for a
// page that has no Previous button.
QString buttonText(const char *name)
{
    auto *button = qobject_cast<QPushButton *>(shownWidget(name));
    return button ? button->text() : QString();
}

// Looked up anew at each use, since the element belongs to the script that is current at that
// moment; null when there is no script or its element is of another type.
Instruct *instruct()
{
    Script *script = Script::current();
    return script ? dynamic_cast<Instruct *>(script->instructElement()) : nullptr;
}

// The keycode goes into the event's native scan code field and the native virtual key stays 0.
// Press and release are posted in that order, through the run loop instead of to a widget.
void pressKey(quint32 keycode, int key, const QString &text)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        ZTRunLoop::postInputEvent(nullptr, new QKeyEvent(type, key, Qt::NoModifier, keycode, 0, 0, text));
}

// What the participant does once a page with the text shows; observe reads the moment.
struct Step {
    // Must equal the trimmed page text exactly. On a page that does not match, the step stays
    // pending and waits for a later showing.
    QString page;
    std::function<void()> act;
};

// Counts the nonempty lines of the first raw data file, less the header: a header and one row make
// two parts and give 1. A missing or unreadable file gives 0.
int dataRows(const QString &folder)
{
    const QStringList files =
        QDir(QDir(folder).filePath(QStringLiteral("data"))).entryList({QStringLiteral("*raw*.ztdat")}, QDir::Files);
    if (files.isEmpty())
        return 0;
    QFile data(QDir(folder).filePath(QStringLiteral("data/") + files.first()));
    if (!data.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(data.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size() - 1;
}

struct RunResult {
    int outcome = -1;
    int stepsTaken = 0;
    QStringList pagesSeen;  // each page text once per showing
    int rows = 0;
};

// Writes the script, runs it to its end and reads the data file before the temporary folder goes.
// The block names p1 and p2, so a caller with pages of its own has to define both. The trial's
// short timeout lets the run finish without an answer after the pages.
RunResult runScript(const QString &instructLines, const QList<Step> &steps, const QString &monkey = QString(),
                    const QString &pages = QStringLiteral("<page p1>\none\n</page>\n<page p2>\ntwo\n</page>\n"))
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("i.ztx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((QStringLiteral("<instruct>\n") + instructLines + QStringLiteral("</instruct>\n") + pages
                + QStringLiteral("<trial t>\n/timeout = 10\n</trial>\n"
                                 "<block b>\n/preinstructions = (p1, p2)\n/trials = [1 = t]\n</block>\n"))
                   .toUtf8());
    // Closing writes out the buffered text; the run opens the same path afterwards.
    file.close();
    RunResult result;
    // The wait count of the showing last handled. As 0 it means that none was, so the first
    // showing, with a count of 1, is taken.
    int actedIn = 0;
    QTimer driver;
    driver.setInterval(20);
    // Once per showing of a page, when the page waits for its answer. The showings are counted
    // by the element: on a loaded machine one pass of events (a paint) can outlast the pause
    // before a page's wait, so the timer need not fire between two showings.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const Instruct *element = instruct();
        if (!element || !element->isAwaitingPage() || element->pageWaitCount() == actedIn)
            return;
        // Set before the step acts, so that a timer tick arriving while the step processes events
        // finds this showing already handled.
        actedIn = element->pageWaitCount();
        const QString page = shownPage();
        result.pagesSeen << page;
        if (result.stepsTaken < steps.size() && steps.at(result.stepsTaken).page == page)
            steps.at(result.stepsTaken++).act();
    });
    // Started before the run because runScriptFile returns only when the run is over; the ticks
    // that take the steps arrive inside that call.
    driver.start();
    QString finishPage;
    result.outcome = runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), path, QString(), QString(), QString(),
                                   monkey, QString(), finishPage, QString(), QString(), QString(), true);
    driver.stop();
    result.rows = dataRows(dir.path());
    return result;
}

class InstructPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These settings outlive a single test, so each test sets them again. The fixed seed base
        // makes the automatic responder's draws repeatable.
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        RandomGenerator::setSeedBaseForTesting(1);
    }
};


// The parentheses are part of the syntax: a number inside them is a scan code, one quoted
// character is turned into its scan code. Two characters, or a number without parentheses, give an
// empty name.
TEST(InstructKeyName, ScanCodesAndOneQuotedCharacter)
{
    EXPECT_EQ(Instruct::parseKeyName(QStringLiteral("(57)")), scanCodeToKeyName(57));
    EXPECT_EQ(Instruct::parseKeyName(QStringLiteral("(\"n\")")), scanCodeToKeyName(charToScanCode(QLatin1Char('n'))));
    EXPECT_EQ(Instruct::parseKeyName(QStringLiteral("(\"no\")")), QString());
    EXPECT_EQ(Instruct::parseKeyName(QStringLiteral("57")), QString());
}

TEST_F(InstructPages, TheKeyboardDefaultsPageBySpaceAndBackspace)
{
    const QString next = QStringLiteral("Press [%1] for next page").arg(scanCodeToKeyName(57));
    const QString previous = QStringLiteral("Press [%1] for previous page").arg(scanCodeToKeyName(14));
    const QString last = QStringLiteral("Press [%1] to continue").arg(scanCodeToKeyName(57));
    QStringList seen;
    // Called only in the first two steps, so the list holds one entry for the first page and one
    // for the last.
    const auto note = [&seen] {
        seen << buttonText("instructNext") + QLatin1Char('|') + buttonText("instructPrevious");
    };
    // The path is one, two, one, two, end. Backspace and Space are both posted during the first
    // showing: the first does nothing there and the second pages on. Had Backspace ended the
    // showing or the run, the four steps would not match up.
    const QList<Step> steps{
        {QStringLiteral("one"), [&] { note(); pressKey(kBackspace, Qt::Key_Backspace, QString()); pressKey(kSpace, Qt::Key_Space, QStringLiteral(" ")); }},
        {QStringLiteral("two"), [&] { note(); pressKey(kBackspace, Qt::Key_Backspace, QString()); }},
        {QStringLiteral("one"), [&] { pressKey(kSpace, Qt::Key_Space, QStringLiteral(" ")); }},
        {QStringLiteral("two"), [&] { pressKey(kSpace, Qt::Key_Space, QStringLiteral(" ")); }},
    };
    const RunResult run = runScript(QString(), steps);
    EXPECT_EQ(run.outcome, 0);
    EXPECT_EQ(run.stepsTaken, 4);
    // Backspace on the first page changes nothing; the Previous button shows from the second.
    EXPECT_EQ(seen, (QStringList{next + QLatin1Char('|'), last + QLatin1Char('|') + previous}));
    EXPECT_EQ(run.rows, 1);
}

TEST_F(InstructPages, MouseButtonsPageWithTheCursorShown)
{
    QStringList seen;
    bool cursor = false;
    const QList<Step> steps{
        {QStringLiteral("one"), [&] {
             seen << buttonText("instructNext") + QLatin1Char('|') + buttonText("instructPrevious");
             // The click goes straight to the button found by name, so the test does not depend on
             // where the layout puts it.
             QTest::mouseClick(shownWidget("instructNext"), Qt::LeftButton);
         }},
        {QStringLiteral("two"), [&] {
             seen << buttonText("instructNext") + QLatin1Char('|') + buttonText("instructPrevious");
             // Read while the page shows, since the test is about the cursor during a page and not
             // after the run.
             cursor = g_runLoop && g_runLoop->isCursorVisible();
             QTest::mouseClick(shownWidget("instructPrevious"), Qt::LeftButton);
         }},
        {QStringLiteral("one"), [&] { QTest::mouseClick(shownWidget("instructNext"), Qt::LeftButton); }},
        {QStringLiteral("two"), [&] { QTest::mouseClick(shownWidget("instructNext"), Qt::LeftButton); }},
    };
    const RunResult run = runScript(QStringLiteral("/inputdevice = mouse\n"), steps);
    EXPECT_EQ(run.outcome, 0);
    EXPECT_EQ(run.stepsTaken, 4);
    // With the mouse the labels name no key, and the last page says Continue just as the first
    // does.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Continue|"), QStringLiteral("Continue|Previous")}));
    EXPECT_TRUE(cursor);
}

TEST_F(InstructPages, AQuotedNextKeyPagesByItsLetter)
{
    QString label;
    const QList<Step> steps{
        {QStringLiteral("one"), [&] {
             label = buttonText("instructNext");
             pressKey(kSpace, Qt::Key_Space, QStringLiteral(" "));  // no longer a paging key
             pressKey(kLetterN, Qt::Key_N, QStringLiteral("n"));
         }},
        {QStringLiteral("two"), [&] { pressKey(kLetterN, Qt::Key_N, QStringLiteral("n")); }},
    };
    const RunResult run = runScript(QStringLiteral("/nextkey = (\"n\")\n"), steps);
    EXPECT_EQ(run.outcome, 0);
    EXPECT_EQ(run.stepsTaken, 2);
    // The label is derived from the character and the press from keycode 57, scan code 49. The
    // test passes only when both mean the same key.
    EXPECT_EQ(label, QStringLiteral("Press [%1] for next page").arg(scanCodeToKeyName(charToScanCode(QLatin1Char('n')))));
}

TEST_F(InstructPages, WindowSizeAndTheFontFloorHoldWhileAPageShows)
{
    QRect area;
    ScriptValue fontHeight;
    const QList<Step> steps{
        {QStringLiteral("one"), [&] {
             // Without an element both values stay unset and the expectations after the run fail,
             // with no null pointer used inside the timer.
             if (Instruct *element = instruct()) {
                 area = element->container() ? element->container()->geometry() : QRect();
                 element->getProperty(PROP_FONTHEIGHT, fontHeight, -1);
             }
             pressKey(kSpace, Qt::Key_Space, QStringLiteral(" "));
         }},
        {QStringLiteral("two"), [&] { pressKey(kSpace, Qt::Key_Space, QStringLiteral(" ")); }},
    };
    const RunResult run = runScript(QStringLiteral("/windowsize = (800, 600)\n/fontstyle = (\"Arial\", 2pt)\n"), steps);
    EXPECT_EQ(run.outcome, 0);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // One hundredth of the screen height, in whole pixels, is taken off the container. On a 1024
    // by 768 screen that is 7, so the expected rectangle starts at (112, 84) and measures 800 by
    // 593.
    const int spacing = screen.height() / 100;
    EXPECT_EQ(area, QRect((screen.width() - 800) / 2, (screen.height() - 600) / 2, 800, 600 - spacing));
    // The script asks for 2pt; the property gives the floor of 6pt that took its place.
    EXPECT_EQ(fontHeight.toMeasure().number(), 6.0);
    EXPECT_EQ(fontHeight.toMeasure().unit(), int(UNIT_PT));
}

// A timed page pages forward as Continue would: without input both pages show once and end.
TEST_F(InstructPages, TimedPagesEndWithoutInputEachShownOnce)
{
    // With no steps the timer only records the pages, so nothing but the timeout can move them on.
    const RunResult run = runScript(QStringLiteral("/timeout = 300\n"), {});
    EXPECT_EQ(run.outcome, 0);
    EXPECT_EQ(run.pagesSeen, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(InstructPages, TheAutomaticResponderPagesThroughBySeed)
{
    // The number of showings is left open, so a path that pages back and forth still passes; what
    // is fixed is that the run ends from the second page.
    const RunResult run = runScript(QString(), {}, QStringLiteral("monkey"));
    EXPECT_EQ(run.outcome, 0);
    EXPECT_FALSE(run.pagesSeen.isEmpty());
    EXPECT_EQ(run.pagesSeen.last(), QStringLiteral("two"));
    EXPECT_EQ(run.rows, 1);
}

TEST_F(InstructPages, AnAbortDuringAPageWritesOneRow)
{
    // The step sends no key. One step taken shows that the abort came from within the first page,
    // before any trial had run.
    const QList<Step> steps{
        {QStringLiteral("one"), [] {
             if (g_runWindow)
                 g_runWindow->abortScript();
         }},
    };
    const RunResult run = runScript(QString(), steps);
    EXPECT_EQ(run.stepsTaken, 1);
    EXPECT_EQ(run.rows, 1);
}

} // namespace instruct_test
