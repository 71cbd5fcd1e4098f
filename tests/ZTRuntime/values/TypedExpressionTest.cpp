/*
 * Attribute text is parsed here into colour, font and script expressions, which are then evaluated
 * and compared with the expected results. The fixture supplies a script, a set of named values
 * that the expressions read and write, and an owner element on which parse problems are collected
 * as notifications. A test parses first, then evaluates, and in several cases changes a value or a
 * part in between to show what is read late. Inline expressions inside running text are covered
 * too, with numbers written in the system locale.
 */
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "values/ExpressionParser.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include "support/ExpressionStandIns.h"
#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

QString utf8Text(const char *utf8) { return QString::fromUtf8(utf8); }

// Returns the codes in the order they were raised, so that comparing with one list checks their
// number, order and content together.
QStringList codesOf(const PropertyBag &element)
{
    QStringList codes;
    for (const NotificationRef &n : element.notifications())
        codes << QString::number(n->code());
    return codes;
}

// Shared by the three suites named below through aliases. It is built anew for each test, so a
// test may change values or collect notifications without affecting the next.
struct TypedFixture : ::testing::Test {
    void SetUp() override
    {
        // The value r is -1 to try a colour part below the range, and count starts at 0 so that a
        // test can tell how often an expression ran.
        values.members.insert(QStringLiteral("x"), qint64(5));
        values.members.insert(QStringLiteral("count"), qint64(0));
        values.members.insert(QStringLiteral("r"), qint64(-1));
        values.members.insert(QStringLiteral("c"), QStringLiteral("#00ff00"));
        values.members.insert(QStringLiteral("face"), QStringLiteral("Courier"));
        owner = new RecordingElement(IT_TRIAL, QStringLiteral("owner"));
    }

    Script script;
    ValuesStandIn values;
    RecordingElement *owner = nullptr;  // owned by the Script
};

} // namespace

using ColorExpressionTest = TypedFixture;
using FontExpressionTest = TypedFixture;
using ExpressionHandOff = TypedFixture;

TEST_F(ColorExpressionTest, AcceptedFormsEvaluate)
{
    // Numeric parts keep only their low eight bits: 300 becomes 44, written 2c, 256 + 3 becomes 3,
    // -1 becomes 255 and -256 becomes 0. The alpha part comes last in the text form and is left
    // out when the colour has no fourth item.
    const struct {
        const char *text;
        const char *color;
    } rows[] = {
        {"red", "#ff0000"},
        {"(red)", "#ff0000"},
        {"#ff0000", "#ff0000"},
        {"\"#ff0000\"", "#ff0000"},
        {"(255, 0, 0)", "#ff0000"},
        {"(255, 0, 0, 128)", "#ff000080"},
        {"(255, 0, 0, 300)", "#ff00002c"},
        {"(values.r, 0, 256 + 3)", "#ff0003"},
        {"(-1, -256, 257)", "#ff0001"},
        {"values.c", "#00ff00"},
    };
    for (const auto &row : rows) {
        ColorExpression color;
        EXPECT_TRUE(color.isUnset());
        ASSERT_TRUE(color.parse(owner, utf8Text(row.text))) << row.text;
        EXPECT_EQ(color.evaluate().toString(), utf8Text(row.color)) << row.text;
    }
    // None of these forms may raise a notification, the wrapped numbers included.
    EXPECT_TRUE(owner->notifications().isEmpty());
}

TEST_F(ColorExpressionTest, OtherItemCountsAreReportedYetAccepted)
{
    // Built with a colour, so that the five-item list below can be seen to leave the existing
    // value alone.
    ColorExpression color(ZTColor(0xff0000ffu));
    ColorExpression unsetColor;
    // Two items are no colour, yet parse() returns true and the expression no longer counts as
    // unset; the only sign of trouble is the notification on the owner.
    EXPECT_TRUE(unsetColor.parse(owner, utf8Text("(1, 2)")));
    EXPECT_FALSE(unsetColor.isUnset());
    EXPECT_EQ(codesOf(*owner), QStringList{utf8Text("24")});
    EXPECT_EQ(owner->notifications().first()->text(), utf8Text("'(1, 2)' is not a valid setting."));
    EXPECT_TRUE(color.parse(owner, utf8Text("(1, 2, 3, 4, 5)")));
    EXPECT_EQ(color.evaluate().argb(), 0xff0000ffu);
    ColorExpression failing;
    // An item that cannot be resolved is different from a wrong count: parse() returns false and
    // the expression stays unset.
    EXPECT_FALSE(failing.parse(owner, utf8Text("(nosuch, 0, 0)")));
    EXPECT_TRUE(failing.isUnset());
}

TEST_F(ColorExpressionTest, PartsSetLaterAreUsedAtTheNextEvaluation)
{
    ColorExpression color;
    ASSERT_TRUE(color.parse(owner, utf8Text("(0, 0, 0)")));
    // Single parts can be replaced after parsing. 16 and 32 appear as 10 and 20 in hexadecimal,
    // while green and blue keep their parsed 0.
    color.setRed(qint64(16));
    color.setAlpha(qint64(32));
    EXPECT_EQ(color.evaluate().toString(), utf8Text("#10000020"));
    // Assigning a value replaces the whole colour, so the red and alpha set before no longer show.
    color = ScriptValue(QStringLiteral("blue"));
    EXPECT_EQ(color.evaluate().toString(), utf8Text("#0000ff"));
}

TEST_F(FontExpressionTest, PartsApplyWhenRead)
{
    FontExpression font;
    EXPECT_TRUE(font.isConstant());
    // The third to sixth items are bold, italic, underline and strike-out, and the eighth is the
    // character set. A bold of true gives weight 700.
    ASSERT_TRUE(Element::parseFontStyleAttribute(font, owner, utf8Text("(\"Arial\", 20pt, true, false, true, true, 5, 1)")));
    EXPECT_FALSE(font.isConstant());
    const ZTFontBase &applied = font.evaluate();
    EXPECT_EQ(applied.faceName(), utf8Text("Arial"));
    EXPECT_EQ(applied.height(), Measure(20.0, UNIT_PT));
    EXPECT_EQ(applied.weight(), 700);
    EXPECT_FALSE(applied.italic());
    EXPECT_TRUE(applied.underline());
    EXPECT_TRUE(applied.strikeOut());
    EXPECT_EQ(applied.charSet(), 1);
    FontExpression byValues;
    // Numbers serve as flags here, so 0 in the bold place gives weight 400 and 1 turns italic on.
    // The ninth item is accepted without a notification.
    ASSERT_TRUE(Element::parseFontStyleAttribute(byValues, owner, utf8Text("(values.face, 3%, 0, 1, 0, 0, 0, 2, 99)")));
    EXPECT_EQ(byValues.evaluate().faceName(), utf8Text("Courier"));
    EXPECT_EQ(byValues.font().height(), Measure(3.0, UNIT_PCT));
    EXPECT_EQ(byValues.font().weight(), 400);
    EXPECT_TRUE(byValues.font().italic());
    EXPECT_EQ(byValues.font().charSet(), 2);
    // The face is looked up at each evaluate(), so a value changed after parsing reaches the font
    // without a new parse.
    values.members[QStringLiteral("face")] = QStringLiteral("Times");
    EXPECT_EQ(byValues.evaluate().faceName(), utf8Text("Times"));
    FontExpression weight;
    // A number such as 600 in the bold place is used as the weight itself, and the items left out
    // are not an error.
    ASSERT_TRUE(Element::parseFontStyleAttribute(weight, owner, utf8Text("(\"A\", 10, 600)")));
    EXPECT_EQ(weight.evaluate().weight(), 600);
    EXPECT_TRUE(owner->notifications().isEmpty());
}

TEST_F(FontExpressionTest, FailuresAndDefaults)
{
    FontExpression font;
    EXPECT_FALSE(Element::parseFontStyleAttribute(font, owner, utf8Text("(\"Arial\", nosuch, 1)")));
    FontExpression defaults;
    defaults.setDefaults();
    EXPECT_FALSE(defaults.isConstant());
    EXPECT_EQ(defaults.evaluate().height(), Measure(-16.0, UNIT_PT));
    EXPECT_EQ(defaults.font().weight(), 400);
    // A height given as a plain value shows in font() at once, with no evaluate() in between.
    defaults.setHeight(ScriptValue(Measure(12.0, UNIT_PX)));
    EXPECT_EQ(defaults.font().height(), Measure(12.0, UNIT_PX));
    FontExpression copy;
    // The copy must carry the height that was set, not fall back to the default of -16 pt.
    copy = defaults;
    EXPECT_EQ(copy.evaluate().height(), Measure(12.0, UNIT_PX));
}

TEST_F(ExpressionHandOff, ItemTextExpressions)
{
    ExpressionCache table;
    // Keys are trimmed and compared without regard to case, so both spellings share one entry,
    // which keeps the text of the first.
    EXPECT_TRUE(parseItemTextExpressions(owner, utf8Text("a <%values.x%> b <% VALUES.X %> c"), table));
    EXPECT_EQ(table.size(), 1);
    ASSERT_NE(table.find(utf8Text("values.x")), nullptr);
    EXPECT_EQ(table.find(utf8Text("values.x"))->text(), utf8Text("values.x"));
    table.clear();
    // An empty pair ends the search: the valid expression after it is not stored, and the call
    // still succeeds. An expression that is never closed is likewise passed over without an error.
    EXPECT_TRUE(parseItemTextExpressions(owner, utf8Text("<%%> <%values.x%>"), table));
    EXPECT_EQ(table.size(), 0);
    EXPECT_TRUE(parseItemTextExpressions(owner, utf8Text("<%values.x"), table));
    EXPECT_EQ(table.size(), 0);
    // The malformed middle expression makes the call fail, but the table, empty before, is left
    // with one entry, so a caller cannot take false to mean that nothing was stored.
    EXPECT_FALSE(parseItemTextExpressions(owner, utf8Text("<% values.x %> <% (( %> <% 1 %>"), table));
    EXPECT_EQ(table.size(), 1);
    ASSERT_FALSE(owner->notifications().isEmpty());
    EXPECT_EQ(owner->notifications().last()->text(), utf8Text("Invalid syntax '(('."));
}

TEST_F(ExpressionHandOff, BracketedExpressionAttribute)
{
    QList<ScriptExpression> expressions;
    ASSERT_TRUE(owner->parseExpressionAttribute(expressions, utf8Text("[values.count += 1]")));
    ASSERT_EQ(expressions.size(), 1);
    // Parsing alone does not run the statement. Two evaluations take count from 0 to 2.
    expressions.first().evaluate();
    expressions.first().evaluate();
    EXPECT_EQ(values.members.value(QStringLiteral("count")).toInteger(), 2);
    // Without brackets the call returns false and reports the problem, yet the expression is still
    // appended, which makes the list two long.
    EXPECT_FALSE(owner->parseExpressionAttribute(expressions, utf8Text("values.count += 1")));
    EXPECT_EQ(expressions.size(), 2);
    EXPECT_EQ(codesOf(*owner), QStringList{utf8Text("1")});
}

TEST_F(ExpressionHandOff, BracketedValueListGivesOneExpressionPerStatement)
{
    QList<ScriptExpression> list;
    // Semicolons separate the statements. The literals have their value straight after parsing,
    // whereas values.x is evaluated first.
    ASSERT_TRUE(parseBracketedValueList(owner, utf8Text("[1; 2; values.x]"), list));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).value().toInteger(), 1);
    EXPECT_EQ(list.at(1).value().toInteger(), 2);
    EXPECT_EQ(list[2].evaluate().toInteger(), 5);
    EXPECT_EQ(list.at(2).text(), utf8Text("values.x"));
    QList<ScriptExpression> single;
    ASSERT_TRUE(parseBracketedValueList(owner, utf8Text("[values.x + 1]"), single));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].evaluate().toInteger(), 6);
}

TEST_F(ExpressionHandOff, InlineExpressionsExpand)
{
    QString out;
    owner->expandInlineExpressions(utf8Text("<% 0.5 * 3 %>"), out, owner->expressionCache());
    EXPECT_EQ(out, QLocale::system().toString(1.5));
    // The division is real, the result is cut to two decimals, and out is replaced rather than
    // appended to.
    owner->expandInlineExpressions(utf8Text("<% 1 / 3 %>"), out, owner->expressionCache());
    EXPECT_EQ(out, QStringLiteral("0") + QLocale::system().decimalPoint() + QStringLiteral("33"));
    // Every expansion raises 75 again (each in a Script of its own, which passes on only its
    // first execution error).
    for (int i = 0; i < 2; ++i) {
        // The recorder has to exist before the expansion whose notification it counts. The same
        // cache is used in both passes, so the second shows that a failed expression is reported
        // again. It expands to nothing, which leaves the two spaces around it.
        Script fresh;
        fresh.setBuilding(true);
        NotificationRecorder expansion;
        owner->expandInlineExpressions(utf8Text("a <% ( %> c"), out, owner->expressionCache());
        EXPECT_EQ(out, utf8Text("a  c"));
        ASSERT_EQ(expansion.count(), 1);
        EXPECT_EQ(expansion.all().first()->code(), 75);
    }
    // A result that itself looks like an inline expression is inserted as it is and not expanded a
    // second time.
    values.members.insert(QStringLiteral("marker"), QStringLiteral("<% 1 %>"));
    owner->expandInlineExpressions(utf8Text("[<% values.marker %>]"), out, owner->expressionCache());
    EXPECT_EQ(out, utf8Text("[<% 1 %>]"));
}

TEST(GermanLocale, InlineRealsUseTheSystemDecimalSeparator)
{
    if (QLocale::system().decimalPoint() != QLatin1Char(',')) {
        // With the variable set, a missing locale fails the test instead of skipping it, so a run
        // meant to cover this case cannot pass without doing so.
        if (qEnvironmentVariableIsSet("ZT_REQUIRE_GERMAN_LOCALE"))
            FAIL() << "LC_ALL=de_DE.UTF-8 did not give a ',' decimal point";
        GTEST_SKIP() << "needs a system locale whose decimal point is ','";
    }
    Script script;
    // Owned by the script, as in the fixture, so it is not deleted here.
    auto *owner = new RecordingElement(IT_TRIAL, QStringLiteral("owner"));
    QString out;
    owner->expandInlineExpressions(utf8Text("<% 1 / 3 %> and <% 0.5 * 3 %>"), out, owner->expressionCache());
    EXPECT_EQ(out, utf8Text("0,33 and 1,5"));
}
