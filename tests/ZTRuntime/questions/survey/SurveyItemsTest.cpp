// Survey items and their widgets on their own: validity and correctness as tables, data column
// names, caption numbering, the word-wrapping buttons under the test host, the list box's rows
// and the image item's fitted size.
#include "app/Environment.h"
#include "script/Notification.h"
#include "input/ResponseValues.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "questions/ZTCheckBox.h"
#include "app/RunWindow.h"
#include "questions/ZTRadioButton.h"
#include "questions/survey/ListItem.h"
#include "questions/survey/SurveyItem.h"
#include "questions/survey/SurveyPage.h"
#include "questions/survey/TextboxItem.h"
#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace zentrel;
using namespace zentrel::survey;

namespace survey_items_test {

// One row of the table below. The settings go into the text box "q" of pageScript(), the answer is
// set by hand, and the flags are what isValidResponse() and isCorrectResponse() must then return.
// The two judgements are independent of each other: the four combinations of the flags all occur
// in the table.
struct ValidityCase {
    const char *settings;  // the text box's own lines
    const char *answer;
    bool valid;
    bool correct;
};

// The first three rows leave the answer empty. Without settings the box is required, so the empty
// answer is invalid, yet it counts as correct because no correct answers are listed. Switching
// required off, or listing noresponse as valid, makes the same empty answer valid.
const ValidityCase kValidity[] = {
    {"", "", false, true},
    {"/required = false", "", true, true},
    {"/validresponse = (noresponse)", "", true, true},
    // An empty answer is no response event: it matches no listed answer, "noresponse" included.
    {"/correctresponse = (noresponse)", "", true, false},
    {"/validresponse = (\"yes\")", "yes", true, true},
    {"/validresponse = (\"yes\")", "no", false, true},
    {"", "anything", true, true},
    // Without a valid set of its own the correct answers are the valid ones.
    {"/correctresponse = (\"yes\")", "yes", true, true},
    {"/correctresponse = (\"yes\")", "no", false, false},
    {"/validresponse = (\"yes\", \"no\") /correctresponse = (\"yes\")", "no", true, false},
};

// Builds the script both page tests and the table test share: "q" stands on p1 alone, "shared" on
// p1 and p2, which is what the column naming depends on. The settings are put in just before the
// closing tag of "q" and may hold several commands on one line, as the last row of the table does.
QByteArray pageScript(const QString &boxSettings)
{
    return QStringLiteral("<textbox q>\n/caption = \"Age?\"\n%1\n</textbox>\n"
                          "<textbox shared>\n/caption = \"Shared?\"\n</textbox>\n"
                          "<surveypage p1>\n/questions = [1 = q; 2 = shared]\n</surveypage>\n"
                          "<surveypage p2>\n/questions = [1 = shared]\n</surveypage>\n")
        .arg(boxSettings)
        .toUtf8();
}

} // namespace survey_items_test

using namespace survey_items_test;

TEST(SurveyItems, ValidityAndCorrectnessFollowRequiredAndTheResponseSets)
{
    // A script is built anew for each row, so neither the settings nor the answer of one row can
    // reach the next. The row's settings are streamed into the messages, as the loop would
    // otherwise not tell which row failed.
    for (const ValidityCase &c : kValidity) {
        BuiltScript script(pageScript(QString::fromLatin1(c.settings)).constData());
        ASSERT_TRUE(script.built) << c.settings << ": " << script.errors().join(QLatin1Char('|')).toStdString();
        auto *page = dynamic_cast<SurveyPage *>(script.event("p1"));
        auto *box = dynamic_cast<TextboxItem *>(script.script.findSurveyItem(QStringLiteral("q")));
        ASSERT_TRUE(page && box);
        // The page is not run here, so the test prepares both response sets for it by hand before
        // it sets and judges the answer. Both are prepared even in rows that list no answers.
        ASSERT_TRUE(box->validResponses()->prepare(page, IN_SURVEYPAGE));
        ASSERT_TRUE(box->correctResponses()->prepare(page, IN_SURVEYPAGE));
        box->setResponse(0, QString::fromLatin1(c.answer));
        EXPECT_EQ(box->isValidResponse(), c.valid) << c.settings << " answer '" << c.answer << "'";
        EXPECT_EQ(box->isCorrectResponse(), c.correct) << c.settings << " answer '" << c.answer << "'";
    }
}

TEST(SurveyItems, AnItemOnTwoPagesRecordsOneColumnPerPage)
{
    BuiltScript script(pageScript(QString()).constData());
    ASSERT_TRUE(script.built) << script.errors().join(QLatin1Char('|')).toStdString();
    auto *p1 = dynamic_cast<SurveyPage *>(script.event("p1"));
    auto *p2 = dynamic_cast<SurveyPage *>(script.event("p2"));
    SurveyItem *q = dynamic_cast<SurveyItem *>(script.script.findSurveyItem(QStringLiteral("q")));
    SurveyItem *shared = dynamic_cast<SurveyItem *>(script.script.findSurveyItem(QStringLiteral("shared")));
    // The casts give null both for a missing name and for an element of another type; stopping
    // here keeps the calls below from using a null pointer.
    ASSERT_TRUE(p1 && p2 && q && shared);
    // "q" is on one page and keeps its bare name. "shared" is on two, so the page's name and an
    // underscore go in front; with the bare name its answers on p1 and p2 would claim the same
    // column.
    EXPECT_EQ(q->updateDataColumnName(0, p1), QStringLiteral("q"));
    EXPECT_EQ(shared->updateDataColumnName(0, p1), QStringLiteral("p1_shared"));
    EXPECT_EQ(shared->updateDataColumnName(0, p2), QStringLiteral("p2_shared"));
}

TEST(SurveyItems, TheCaptionTakesTheQuestionNumberUnlessItIsMinusOne)
{
    BuiltScript script(pageScript(QString()).constData());
    ASSERT_TRUE(script.built);
    auto *page = dynamic_cast<SurveyPage *>(script.event("p1"));
    SurveyItem *q = dynamic_cast<SurveyItem *>(script.script.findSurveyItem(QStringLiteral("q")));
    ASSERT_TRUE(page && q);
    // Parent of the widgets the item makes in both passes. It is declared outside the loop so that
    // it outlives them.
    QWidget frame;
    struct Case {
        int number;
        const char *caption;
    };
    // The number is handed to prepare() as the page would do it: 3 puts "3). " before the caption,
    // while -1 leaves "Age?" as the script wrote it.
    for (const Case &c : {Case{3, "3). Age?"}, Case{-1, "Age?"}}) {
        ASSERT_TRUE(q->prepare(page, c.number, &frame, 0));
        EXPECT_EQ(q->displayCaption().toStdString(), c.caption);
        // The same item is prepared again in the next pass under the same frame, so the widgets of
        // this pass have to go first.
        q->removeWidgets();
    }
}

// An obsolete setting of the slider item: warned about, refused, and the script still builds.
TEST(SurveyItems, ASliderRefusesShowTooltipsAfterTheObsoleteWarning)
{
    BuiltScript script("<slider s>\n/caption = \"How much?\"\n/showtooltips = true\n</slider>\n");
    EXPECT_TRUE(script.built) << script.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(script.texts(NotificationType::ScriptWarning),
              QStringList{QStringLiteral("This command 'showtooltips' is obsolete and will be ignored.")});
    // Elements are found here by type and name joined with a dot, unlike the survey items above,
    // which findSurveyItem() finds by the bare name.
    Element *slider = script.script.findElement(QStringLiteral("slider.s"));
    ASSERT_NE(slider, nullptr);
    // The setting is handed to the finished element a second time, now directly. The build shows
    // the warning alone; the refusal itself can be seen just in the return value of
    // setAttribute().
    AttributeCommand command;
    command.id = MEM_SHOWTOOLTIPS;
    command.name = QStringLiteral("showtooltips");
    command.value = QStringLiteral("true");
    EXPECT_FALSE(slider->setAttribute(command));
}

TEST(SurveyButtons, ALongOptionWrapsAndGrowsTheButton)
{
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *box = new ZTCheckBox(&holder);
    auto *radio = new ZTRadioButton(&holder);
    const QString text = QStringLiteral("an option whose text is far too long for one line of this narrow box");
    // The casts bring both buttons to their common base, since a braced list in a range loop needs
    // one element type. The same text and the same checks then serve for both kinds.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(box), static_cast<QAbstractButton *>(radio)}) {
        button->setText(text);
        layout->addWidget(button);
    }
    // As a page lays its items out: the width is given, the height follows it.
    holder.resize(160, layout->heightForWidth(160));
    holder.show();
    // Geometry and mouse input count once the window is really on the screen, so the heights are
    // read and the clicks sent after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(box), static_cast<QAbstractButton *>(radio)}) {
        // At this width, the largest Qt allows a widget, the text has no reason to wrap, so the
        // result is the height of the button with a single line.
        const int oneLine = button->heightForWidth(16777215);
        EXPECT_GT(button->height(), 2 * button->fontMetrics().height()) << button->metaObject()->className();
        // The room left is 160 less the left margin taken twice, once for either side, with one
        // pixel to spare. A button that did not wrap would ask for more than that.
        EXPECT_LE(button->width(), 160 - 2 * layout->contentsMargins().left() + 1);
        EXPECT_GT(button->height(), oneLine);
        // A click on the wrapped text, below the indicator's line, toggles it.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() - 3));
        EXPECT_TRUE(button->isChecked()) << button->metaObject()->className();
    }
}

TEST(SurveyButtons, TheNarrowestIsTheLongestWordBesideTheIndicator)
{
    // The longest word of the text is "wonderfully". The minimum width must hold it next to the
    // indicator, but must stay below what "wonderfully lengthy" would need, which shows that the
    // text may break at its blanks.
    ZTCheckBox box;
    box.setText(QStringLiteral("a wonderfully lengthy word"));
    const QFontMetrics metrics = box.fontMetrics();
    const int indicator = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    const QSize minimum = box.minimumSizeHint();
    EXPECT_GE(minimum.width(), indicator + metrics.horizontalAdvance(QStringLiteral("wonderfully")));
    EXPECT_LT(minimum.width(), indicator + metrics.horizontalAdvance(QStringLiteral("wonderfully lengthy")));
    EXPECT_LE(minimum.height(), 2 * metrics.height());
}

TEST(SurveyButtons, AListBoxShowsAShortListWholeAndGivesALongOneAScrollBar)
{
    ListboxControl three;
    ListboxControl ten;
    // Both lists get the same text in every row, so their width hints can differ by the scroll bar
    // alone and not by the options. The shorter list takes the first three passes.
    for (int i = 0; i < 10; ++i) {
        if (i < 3)
            three.addItem(QStringLiteral("option"));
        ten.addItem(QStringLiteral("option"));
    }
    // The sizes are worked out from the number of options passed in, so this comes after the rows
    // are added and before a size hint is read.
    three.computeSizes(3);
    ten.computeSizes(10);
    const int row = three.sizeHintForRow(0);
    // The height checks count in rows. With a row height of 0 they would compare nothing but
    // zeros.
    ASSERT_GT(row, 0);
    // 3 options: 4 rows high; 10 options: 5 rows and a scroll bar's width more.
    EXPECT_EQ(ten.sizeHint().height() - three.sizeHint().height(), row);
    EXPECT_EQ(ten.sizeHint().width() - three.sizeHint().width(),
              ten.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &ten));
    // The smallest height is two rows less than the preferred one: for 3 options, 4 - 2 = 2 rows.
    EXPECT_EQ(three.minimumSizeHint().height(), three.sizeHint().height() - 2 * row);
}

TEST(SurveyButtons, AnImageIsFittedIntoItsSize)
{
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    QTemporaryDir dir;
    // Twice as wide as high, so that fitting it into a square has to leave one side shorter: 400
    // to 100 is a factor of 0.25, which makes the height 200 * 0.25 = 50.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QDir(dir.path()).filePath(QStringLiteral("wide.png"))));
    // The script lies in the same folder as the image, because its items name "wide.png" without a
    // path.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("s.ztx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The page holds the same picture twice, once with a size and once without. It has no next
    // button, so it ends by its timeout even if the images never show, and the test cannot hang.
    file.write("<image wide>\n/items = (\"wide.png\")\n/imagesize = (100px, 100px)\n</image>\n"
               "<image natural>\n/items = (\"wide.png\")\n</image>\n"
               "<surveypage p>\n/questions = [1 = wide; 2 = natural]\n/timeout = 3000\n/shownextbutton = false\n"
               "</surveypage>\n<block b>\n/trials = [1 = p]\n</block>\n");
    file.close();
    QList<QSize> sizes;
    QTimer look;
    look.setInterval(20);
    // runScriptFile() does not return until the run is over, so the page is looked at from a timer
    // that fires during the run. Once sizes are recorded, the later ticks do nothing.
    QObject::connect(&look, &QTimer::timeout, [&sizes] {
        if (!sizes.isEmpty())
            return;
        QList<QSize> shown;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->objectName() == QLatin1String("imageLabel") && widget->isVisible())
                shown << widget->size();
        }
        // The sizes are taken when both labels are visible in the same tick; a tick that sees one
        // of them is dropped and the next one looks again. The run is then aborted, so the timeout
        // need not be waited for.
        if (shown.size() == 2) {
            sizes = shown;
            if (g_runWindow)
                g_runWindow->abortAll();
        }
    });
    look.start();
    QString finishPage;
    runScriptFile(3, QStringLiteral("e"), QStringLiteral("n"), path, QString(), QString(), QString(), QString(),
                  QString(), finishPage, QString(), QString(), QString(), true);
    // Stops the test if the page ended before both images were seen; sizes.first() below would
    // fail on an empty list.
    ASSERT_EQ(sizes.size(), 2);
    // The order of QApplication::allWidgets() says nothing about which image comes first, so the
    // list is searched for each expected size.
    EXPECT_TRUE(sizes.contains(QSize(100, 50))) << sizes.first().width() << "x" << sizes.first().height();
    EXPECT_TRUE(sizes.contains(QSize(400, 200)));
}
