// The text box control and the slider control under the test host: the mask vocabulary as the
// reader builds it, what a masked multi-line box keeps of an edit, and the slider's start.
#include "questions/OpenEnded.h"
#include "platform/WinUtil.h"
#include "questions/survey/SliderControl.h"
#include "questions/survey/TextboxControl.h"
#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegExpValidator>
#include <QTest>
#include <QTextCursor>
#include <QWidget>

using namespace zentrel;
using namespace zentrel::survey;

namespace textbox_control_test {

// The accepted and refused samples are read as UTF-8 and compared against the whole pattern, so a
// sample that is only the beginning of a valid form counts as refused.
struct MaskCase {
    const char *mask;
    const char *accepted;
    const char *refused;
};

// Most refused samples sit close to the accepted form: "31/12/1999" is right for europeandate but
// fails date because 31 is no month, and "0" separates positiveinteger from positiveintegerorzero.
// The last row, in capitals, shows that the keyword itself is found whatever its case.
const MaskCase kMasks[] = {
    {"alphabetic", "Hello", "héllo"},
    {"alphanumeric", "abc123", "abc 123"},
    {"creditcardnumber", "1234-5678-9012-3456", "1234-5678-9012"},
    {"date", "12/31/1999", "31/12/1999"},
    {"decimal", "-1,234.50", "1.2.3"},
    {"dollars", "$12.50", "$12.5"},
    {"emailaddress", "Jane@Example.com", "jane@@example.com"},
    {"europeandate", "31/12/1999", "12/31/1999"},
    {"integer", "+1,000", "1.5"},
    {"ipaddress", "192.168.0.1", "256.1.1.1"},
    {"negativeinteger", "-12", "12"},
    {"negativeintegerorzero", "0", "5"},
    {"positiveinteger", "12", "0"},
    {"positiveintegerorzero", "0", "-3"},
    {"socialsecuritynumber", "123-45-6789", "123456789"},
    {"time", "23:59", "24:00"},
    {"url", "http://www.example.com/index.html", "not a url"},
    {"ustelephonenumber", "555-123-4567", "155-123-4567"},
    {"uszipcode", "12345-6789", "123456"},
    {"INTEGER", "42", "forty-two"},
};

// Returns the patterns by value and hands the kind back through the reference, which callers set
// to 0 first. The list is empty when the mask does not parse, so check its size before taking
// first().
QList<QRegExp> maskOf(Element *element, const char *text, int &kind)
{
    QList<QRegExp> patterns;
    element->parseMaskAttribute(QString::fromLatin1(text), patterns, kind);
    return patterns;
}

} // namespace textbox_control_test

using namespace textbox_control_test;

TEST(TextboxMasks, EachKeywordAcceptsItsFormAndRefusesAnother)
{
    BuiltScript script("<openended o>\n</openended>\n");
    Element *element = script.event("o");
    ASSERT_NE(element, nullptr);
    for (const MaskCase &c : kMasks) {
        int kind = 0;
        const QList<QRegExp> patterns = maskOf(element, c.mask, kind);
        // An assertion that stops the test, since first() on an empty list is not valid.
        ASSERT_EQ(patterns.size(), 1) << c.mask;
        EXPECT_TRUE(patterns.first().exactMatch(QString::fromUtf8(c.accepted))) << c.mask << ' ' << c.accepted;
        EXPECT_FALSE(patterns.first().exactMatch(QString::fromUtf8(c.refused))) << c.mask << ' ' << c.refused;
    }
    int kind = 0;
    // The bracket and the parenthesis are both left open, so the expression cannot compile; the
    // result must be no pattern at all plus a notification.
    EXPECT_TRUE(maskOf(element, "([a-z", kind).isEmpty());
    bool reported = false;
    // Searches every recorded notification instead of expecting just one, and matches only the
    // start of the text so that the detail after the colon may vary.
    for (const NotificationRef &n : script.recorder.all())
        reported = reported || (n->code() == 77 && n->text().startsWith(QStringLiteral("Invalid regular expression:")));
    EXPECT_TRUE(reported);
}

// A mask matches letters as written; only the e-mail keyword ignores case.
TEST(TextboxMasks, OnlyTheEmailKeywordIgnoresCase)
{
    BuiltScript script("<openended o>\n</openended>\n");
    Element *element = script.event("o");
    ASSERT_NE(element, nullptr);
    // The rows with spaces around "^[A-Z]{2}$" still accept "AB", which holds only if the outer
    // spaces are not part of the pattern.
    const struct
    {
        const char *mask;
        const char *text;
        bool accepted;
    } cases[] = {
        {"^[a-z]+$", "abc", true},
        {"^[a-z]+$", "ABC", false},
        {"^[a-z]+$", "abC", false},
        {"  ^[A-Z]{2}$  ", "AB", true},
        {"  ^[A-Z]{2}$  ", "ab", false},
        {"^yes$", "Yes", false},
        {"alphabetic", "ABCdef", true},
        {"url", "http://www.example.com", true},
        {"url", "HTTP://www.example.com", false},
        {"emailaddress", "jane.doe@example.com", true},
        {"emailaddress", "Jane.Doe@Example.COM", true},
        {"EMAILADDRESS", "JANE@EXAMPLE.ORG", true},
    };
    for (const auto &c : cases) {
        int kind = 0;
        const QList<QRegExp> patterns = maskOf(element, c.mask, kind);
        ASSERT_EQ(patterns.size(), 1) << c.mask;
        EXPECT_EQ(patterns.first().exactMatch(QString::fromLatin1(c.text)), c.accepted) << c.mask << " with " << c.text;
    }
}

TEST(TextboxControl, ASingleLineBoxRefusesKeystrokesOutsideItsMask)
{
    BuiltScript script("<openended o>\n</openended>\n");
    int kind = 0;
    const QRegExp zip = maskOf(script.event("o"), "uszipcode", kind).first();
    // Declared before the control, so the control is destroyed first, while its parent still
    // exists.
    QWidget parent;
    TextboxControl control;
    control.setup(&parent, ScriptValue(), ScriptValue(), false, ZTFont(), zip, QString(), ScriptValue(), 0, kind);
    parent.show();
    // The sixth digit has no place after "12345" without a hyphen, so that one key is dropped and
    // the five before it stay.
    QTest::keyClicks(control.editWidget(), QStringLiteral("123456"));
    EXPECT_EQ(control.text(), QStringLiteral("12345"));
    // Keys arrive singly, so the unfinished "12345-" has to be let through for the full form to be
    // reached.
    QTest::keyClicks(control.editWidget(), QStringLiteral("-6789"));
    EXPECT_EQ(control.text(), QStringLiteral("12345-6789"));
}

TEST(TextboxControl, AMultiLineBoxTakesOutOnlyTheRefusedInsertion)
{
    QWidget parent;
    TextboxControl control;
    control.setup(&parent, ScriptValue(), ScriptValue(), true, ZTFont(), QRegExp(QStringLiteral("^[a-zA-Z]+$")),
                  QString(), ScriptValue(), 0, 0);
    parent.show();
    // The cast is unchecked and relies on the true passed to setup, which asks for the multi-line
    // box.
    auto *edit = static_cast<QPlainTextEdit *>(control.editWidget());
    // Taken as a baseline, because only the difference shows how many beeps this test caused.
    const int beeps = messageBeepCount();
    QTest::keyClicks(edit, QStringLiteral("participant"));
    QTest::keyClicks(edit, QStringLiteral("7"));
    EXPECT_EQ(control.text(), QStringLiteral("participant"));
    EXPECT_EQ(edit->textCursor().position(), 11);
    EXPECT_EQ(messageBeepCount() - beeps, 1);

    // textCursor() returns a copy, so the moved cursor must be set back before the insertion lands
    // after "xy".
    control.setText(QStringLiteral("xy"));
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    // One insertion is judged as a whole: "xyab1" breaks the mask, so "a" and "b" go too, although
    // "xyab" would have matched.
    edit->insertPlainText(QStringLiteral("ab1"));
    EXPECT_EQ(control.text(), QStringLiteral("xy"));
    // Deleting is never checked.
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Losing the "y" also shows that the cursor was back at the end after the refusal.
    EXPECT_EQ(control.text(), QStringLiteral("x"));
}

TEST(SliderControl, StartsInTheMiddleWithHalvesUp)
{
    struct Case {
        int minimum;
        int maximum;
        int start;
    };
    // The midpoint of 1 and 10 is 5.5 and gives 6; that of -5 and 0 is -2.5 and gives -2, so
    // halves go towards the larger value, not away from zero.
    const Case cases[] = {{0, 100, 50}, {1, 10, 6}, {-5, 0, -2}};
    for (const Case &c : cases) {
        QWidget parent;
        SliderControl slider;
        slider.setup(&parent, ScriptValue(), ScriptValue(), ScriptValue(), 0, 1, c.minimum, c.maximum, 1,
                     ScriptValue(), 0);
        EXPECT_EQ(slider.value(), c.start) << c.minimum << ' ' << c.maximum;
        // Placing the slider at its start during setup must not count as an answer by the user,
        // whereas the label click below must.
        EXPECT_FALSE(slider.isChangedByUser());
        slider.labelClick(c.maximum);
        EXPECT_TRUE(slider.isChangedByUser());
        EXPECT_EQ(slider.value(), c.maximum);
    }
}
