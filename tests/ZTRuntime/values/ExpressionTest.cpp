#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionOperators.h"
#include "values/ExpressionParser.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include "support/ExpressionStandIns.h"
#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <QLocale>

#include <functional>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

// A built-in returns 0 and fills result, or returns an error code that becomes the code of the
// whole evaluation: twice(1, 2) makes run() return 102.
int twice(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    if (args.size() != 1)
        return 102;
    // The integer factor leaves the kind to the argument: twice(4) is the integer 8 and twice(1.5)
    // the real 3, so their sum is the real 11.
    result = args.first() * qint64(2);
    return 0;
}

// Stands behind both f and g. The tree tests need just two names that resolve as functions and
// accept any number of arguments, including none.
int countArguments(ExpressionNode *, QList<ScriptValue> &args, ScriptValue &result)
{
    result = qint64(args.size());
    return 0;
}

// Written by ownerOf() during an evaluation and compared as an address. A test clears it first, or
// a pointer left by an earlier evaluation could pass for a new one.
PropertyBag *s_seenOwner = nullptr;
// Hands the owner out through s_seenOwner because a script value is all the expression itself can
// return; the 1 it yields has no meaning to the test.
int ownerOf(ExpressionNode *node, QList<ScriptValue> &, ScriptValue &result)
{
    s_seenOwner = node->owner();
    result = qint64(1);
    return 0;
}

// Members are built in the order they are declared and destroyed in reverse, so the Script exists
// before the elements that follow it and goes after them.
class ExpressionTest : public ::testing::Test
{
protected:
    // Runs once the members exist, so the list is created while this fixture's Script is current.
    // Built-ins have to be registered before any parse that calls them, since an unknown function
    // is already a parse error (90).
    void SetUp() override
    {
        ExpressionLimits::restoreDefaults();
        ExpressionParser::setTestBuiltin(QStringLiteral("f"), countArguments);
        ExpressionParser::setTestBuiltin(QStringLiteral("g"), countArguments);
        ExpressionParser::setTestBuiltin(QStringLiteral("twice"), twice);
        ExpressionParser::setTestBuiltin(QStringLiteral("ownerof"), ownerOf);
        // Table rows count on these numbers: values.x reads 5, and l * 2 gives 6 from the list's
        // 3. Changing one means changing the expected values too.
        values.members.insert(QStringLiteral("x"), qint64(5));
        values.members.insert(QStringLiteral("count"), qint64(0));
        list = new ListStandIn(QStringLiteral("l"), qint64(3));
    }
    // Restores what static calls changed, so that a lowered limit or a test function doesn't reach
    // the next test. The names must match those registered in SetUp().
    void TearDown() override
    {
        ExpressionLimits::restoreDefaults();
        for (const char *name : {"f", "g", "twice", "ownerof"})
            ExpressionParser::setTestBuiltin(QLatin1String(name), nullptr);
    }

    // The expression with the locals a, b, c, x and n declared before the text.
    QString shape(const QString &text)
    {
        // Variables stay declared in an expression across parses, so the first parse supplies the
        // locals and the second replaces the tree. The printed tree thus holds nothing of the
        // declarations, and a row that declares one of these five names again would fail.
        ScriptExpression e;
        e.parse(nullptr, QStringLiteral("var a; var b; var c; var x; var n;"), true);
        if (!e.parse(nullptr, text, true))
            return QStringLiteral("error");
        // A lone literal leaves a value and no tree, marked here by "const": 0.5 gives "const
        // 0.5". Operators on literals are not folded, so 1 + 2 * 3 still prints as a tree.
        return e.hasTree() ? printTree(e.tree()) : QStringLiteral("const ") + e.value().toString();
    }

    // Calls the parser directly because ScriptExpression::parse() tells only success from failure,
    // while the tables compare the code, with 0 for success.
    int parseCode(const QString &text)
    {
        ScriptExpression e;
        e.parse(nullptr, QStringLiteral("var a; var b; var c; var x; var n;"), true);
        ExpressionParser *parser = ExpressionParser::instance();
        // The flag belongs to the shared parser, and this direct call has nobody else to lower it.
        // Left raised, it would silence the reports that later parses are expected to make.
        parser->setQuiet(true);
        const int code = parser->parse(&e, text, nullptr);
        parser->setQuiet(false);
        return code;
    }

    // The code of one evaluation of a fresh expression; -1 when it does not parse.
    int run(const QString &text, ScriptValue &out)
    {
        // Unlike in shape(), no locals are declared beforehand, so a row has to declare its own
        // variables or go through an element such as values.
        ScriptExpression e;
        if (!e.parse(nullptr, text, true))
            return -1;
        // A literal has no node to evaluate; its value is copied out before the expression goes
        // out of scope, and counts as code 0.
        if (!e.hasTree()) {
            out = e.value();
            return 0;
        }
        // Evaluates the root node rather than the expression, which keeps the raw code visible:
        // "return 5; 6" gives 88 with 5 in out, where ScriptExpression::evaluate() would just hand
        // back the 5.
        return e.tree()->evaluate(out);
    }

    Script script;
    ValuesStandIn values;
    TrialStandIn t1{QStringLiteral("t1")};
    TextStandIn cue{QStringLiteral("cue")};
    ListStandIn *list = nullptr;  // owned by the Script
};

} // namespace

// In the printed form an operator comes before its operands, $ marks a variable, angle brackets an
// element, and ({ a block. An if lists its branches as blocks: two children are a condition and a
// body, a single child is the else.
TEST_F(ExpressionTest, TreeShapes)
{
    // Minus and division group to the left, so 8 - 4 - 2 is (8 - 4) - 2, while == and = group to
    // the right. The comparison signs don't share one rank: > binds tighter than <, which is why a
    // < b > c puts b > c inside. A compound assignment is expanded, x += 1 becoming x = x + 1, and
    // its whole right side stays together, as in n /= a - 1.
    const struct {
        const char *text;
        const char *tree;
    } rows[] = {
        // Precedence and grouping.
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"8 / 4 / 2", "(/ (/ 8 4) 2)"},
        {"8 - 4 - 2", "(- (- 8 4) 2)"},
        {"a / b * c", "(* (/ $a $b) $c)"},
        {"a == b == c", "(== $a (== $b $c))"},
        {"a && b || c", "(|| (&& $a $b) $c)"},
        {"a || b && c", "(|| $a (&& $b $c))"},
        {"a > b < c", "(< (> $a $b) $c)"},
        {"a < b > c", "(< $a (> $b $c))"},
        {"a <= b != c", "(!= (<= $a $b) $c)"},
        {"a = b = c", "(= $a (= $b $c))"},
        // Signs.
        {"-a * b", "(* (neg $a) $b)"},
        {"a * -b", "(* $a (neg $b))"},
        {"a - -b", "(- $a (neg $b))"},
        {"x = -1", "(= $x (neg 1))"},
        {"+a", "$a"},
        {"- -3", "(neg (neg 3))"},
        {"!a", "(! $a)"},
        {"(1)2", "const 1"},
        // Compound assignments share their target.
        {"x += 1", "(= $x (+ $x 1))"},
        {"n *= 2", "(= $n (* $n 2))"},
        {"n /= a - 1", "(= $n (/ $n (- $a 1)))"},
        {"x -= -1", "(= $x (- $x (neg 1)))"},
        // Members, elements, selectors and calls.
        {"values.x", "(. <values> c:x)"},
        {"values.x = 5", "(= (. <values> c:x) 5)"},
        {"values.x.y", "(. (. <values> c:x) c:y)"},
        {"text.cue.items.2", "(. <text.cue> (i:items 2))"},
        {"text.cue.2", "(. <text.cue> (i:items 2))"},
        {"text.cue.item(2)", "(. <text.cue> (fn:item 2))"},
        {"trial.t1.correct", "(. <trial.t1> p:correct)"},
        {"TRIAL.T1.beginResponseTime = 3", "(= (. <trial.t1> p:beginresponsetime) 3)"},
        {"l + l", "(+ sel:l sel:l)"},
        {"f(a, g(b, c))", "(call:f $a (call:g $b $c))"},
        {"f(a,)", "(call:f $a)"},
        {"f()", "(call:f)"},
        {"f(\"a,b\", (1))", "(call:f \"a,b\" 1)"},
        // Statements.
        {"x; a; b", "({ $x $a $b)"},
        {"x;", "$x"},
        {"if (a) x = 1 else x = 2", "(if ({ $a (= $x 1)) ({ (= $x 2)))"},
        {"if (a) x = 1; else if (b) x = 2; else x = 3", "(if ({ $a (= $x 1)) ({ $b (= $x 2)) ({ (= $x 3)))"},
        {"if (a) { }", "(if ({ $a noop))"},
        {"if (a) { x; b }", "(if ({ $a ({ $x $b)))"},
        {"if (a) if (b) x; else c;", "(if ({ $a (if ({ $b $x) ({ $c))))"},
        {"else  if (c) x", "(if ({ $c $x))"},
        {"while (a) x += 1", "(while ({ $a (= $x (+ $x 1))))"},
        {"return 5; 6", "({ (return 5) 6)"},
        {"return", "(return)"},
        {"{ a; b } c", "({ $a $b $c)"},
        {"ignored if (a) b", "(if ({ $a $b))"},
        // Literals read by member access and by the operand rules.
        {"0.5", "const 0.5"},
        {"1.5cm", "const 1.5cm"},
        {"10px", "const 10px"},
        {"50%", "const 50pct"},
        {"#123456", "const 123456"},
        {"#ff8000", "const #ff8000"},
        {"red", "const #ff0000"},
        {"true", "const 1"},
        {"\"A b\"", "const A b"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(shape(q(row.text)), q(row.tree)) << row.text;
}

TEST_F(ExpressionTest, NormalisationKeepsStringsAndReadsKeywordsOnlyAtTokenStarts)
{
    // Outside quotes the text is lower-cased and loses its spaces before it is read, so VAR A
    // declares a, and A finds it.
    ScriptExpression e;
    ASSERT_TRUE(e.parse(nullptr, q("VAR A = 2; IF (A > 1) A = 3 ELSE A = 4")));
    EXPECT_EQ(printTree(e.tree()), q("({ (= $a 2) (if ({ (> $a 1) (= $a 3)) ({ (= $a 4))))"));
    ScriptExpression iffy;
    // Both names begin with the letters of a keyword, and elseif with those of two. Taking them
    // for statements would split the name and lose the variable.
    ASSERT_TRUE(iffy.parse(nullptr, q("var iffy = 1; var elseif = 2; iffy + elseif")));
    EXPECT_EQ(printTree(iffy.tree()), q("({ (= $iffy 1) (= $elseif 2) (+ $iffy $elseif))"));
    ScriptExpression text;
    ASSERT_TRUE(text.parse(nullptr, q("\"Keep  CASE if\"")));
    EXPECT_EQ(text.value().toString(), q("Keep  CASE if"));
    // Characters above 255 never delimit or quote; letters above 127 may name variables.
    ScriptExpression unicode;
    // The second spelling starts with the capital Ä, so it finds the variable only if lower-casing
    // goes beyond ASCII; then 2 * 3 gives 6. When editing such literals, mind that a hex escape
    // swallows following letters from a to f.
    ASSERT_TRUE(unicode.parse(nullptr, q("var \xc3\xa4x = 2; \xc3\x84X * 3")));
    ScriptValue v;
    EXPECT_EQ(unicode.tree()->evaluate(v), 0);
    EXPECT_EQ(v.toInteger(), 6);
}

TEST_F(ExpressionTest, LiteralKinds)
{
    // The kind is checked beside the text because the text alone can hide it: 12 and 12.0 both
    // print as "12". After # decimal digits give an integer and #f00 a colour. In a string ~ is
    // the escape sign: ~" is a quote, ~n a line break and ~~ a single tilde.
    const struct {
        const char *text;
        ScriptValueKind kind;
        const char *value;
    } rows[] = {
        {"12", SV_INTEGER, "12"},   {"12.0", SV_REAL, "12"},      {"1e3", SV_REAL, "1000"},
        {"#12", SV_INTEGER, "12"},  {"M_PI", SV_REAL, "3.141592653589793116"},
        {"m_pi", SV_REAL, "3.141592653589793116"},             {"false", SV_INTEGER, "0"},
        {"null", SV_EMPTY, ""},     {"\"a~\"b\"", SV_STRING, "a\"b"}, {"\"a~nb\"", SV_STRING, "a\nb"},
        {"\"~~\"", SV_STRING, "~"}, {"2.5mm", SV_MEASURE, "2.5mm"}, {"#f00", SV_COLOR, "#ff0000"},
    };
    for (const auto &row : rows) {
        ScriptExpression e;
        ASSERT_TRUE(e.parse(nullptr, q(row.text))) << row.text;
        EXPECT_FALSE(e.hasTree()) << row.text;
        EXPECT_EQ(e.value().kind(), row.kind) << row.text;
        EXPECT_EQ(e.value().toString(), q(row.value)) << row.text;
    }
    ScriptExpression zero;
    ASSERT_TRUE(zero.parse(nullptr, q("\"a~xb\"")));
    // The escape ~x gives a zero character. The expected text is assembled from parts because q()
    // reads a C string and would stop at the zero.
    EXPECT_EQ(zero.value().toString(), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // «inf» and «nan» stay names: nothing of that name exists here.
    EXPECT_EQ(parseCode(q("inf")), 108);
    EXPECT_EQ(parseCode(q("nan")), 108);
    ScriptExpression named;
    ASSERT_TRUE(named.parse(nullptr, q("var inf = 2; inf * 2")));
    ScriptExpression placeholder;
    // The name resolves to an element of trial type though no test object carries it, so an
    // expression can hold a trial value that stands for none.
    ASSERT_TRUE(placeholder.parse(nullptr, q("notrial")));
    ASSERT_EQ(placeholder.value().kind(), SV_ELEMENT);
    EXPECT_EQ(placeholder.value().toElement()->name(), q("notrial"));
    EXPECT_EQ(placeholder.value().toElement()->type(), int(IT_TRIAL));
}

TEST_F(ExpressionTest, ParseErrorCodes)
{
    // Code 0 here means just that the text parses. "x +" does, and its missing operand shows up as
    // 102 when it is evaluated; text.cue.nosuch is accepted because the element answers the read
    // later. parseCode() has already declared a, b, c, x and n, so a row testing something else
    // about var needs another name, as "var y = ;" does.
    const struct {
        const char *text;
        int code;
    } rows[] = {
        {"", 92},
        {";;", 0},
        {"  ", 0},
        {"{ }", 0},
        {"x ==", 92},
        {"== x", 97},
        {"x +", 0},
        {"()", 97},
        {"b !a", 103},
        {"if (a; b) x", 103},
        {"if (a { x }", 103},
        {"if a > 1 x", 93},
        {"if (a) { x", 113},
        {"{ x = 1;", 96},
        {"x }", 96},
        {"if (a) x = 1; else x = 2; else x = 3;", 97},
        {"while (a) x = 1; else x = 2;", 97},
        {"while (a) { x } else x", 97},
        {"if (a) x }", 97},
        {"if (a) x = (1", 94},
        {"if (1 > 2", 94},
        {"if ()", 92},
        {"\"abc", 95},
        {"x~", 111},
        {"var n = 1; var n = 2;", 110},
        {"var 1n = 1;", 109},
        {"var true = 1;", 109},
        {"var = 1", 109},
        {"trial.nosuch.correct", 99},
        {"trial", 108},
        {"nosuchtype.x", 108},
        {"foo", 108},
        {"values.y = 5", 100},
        {"trial.t1.nosuch = 1", 100},
        {"text.cue.nosuch", 0},
        {"trial.t1.correct = 1", 117},
        {"3 = x", 104},
        {"f(1) = 2", 108},
        {"x =", 92},
        {"var y = ;", 92},
        {"x +=", 92},
        {"nosuchfunction(1)", 90},
        {"text.cue.nosuchfunction(1)", 90},
        {"values..x", 103},
        {"values.x.", 103},
        {"values.x~", 111},
        {"return if", 97},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseCode(q(row.text)), row.code) << row.text;
}

TEST_F(ExpressionTest, OneReportPerParseInDisplayForm)
{
    // Messages quote the normalised text, not what was typed: spaces are gone, except that a
    // keyword keeps one in front. "if (a) { x = (1 +" is therefore quoted as " if(a){x=(1+".
    const struct {
        const char *text;
        const char *message;
    } rows[] = {
        {"foo", "'foo' Expression contains an unknown element or property name."},
        {"var 1n = 1;", "' var 1n=1;' Invalid var declaration. Name contains invalid characters."},
        {"if (a) { x = (1 +", "' if(a){x=(1+' Unmatched parenthesis."},
        {"x = ", "'x=' Expression is empty."},
        {"trial.t1.correct = 1", "'trial.t1.correct' The expression attempts to set the value of read-only property."},
    };
    for (const auto &row : rows) {
        // A new owner for each row keeps the count at one report per failed parse. The declaring
        // parse below isn't quiet, so it has to succeed or it would add a report of its own.
        TrialStandIn owner(QStringLiteral("owner"));
        ScriptExpression e;
        e.parse(&owner, q("var a; var x;"));
        EXPECT_FALSE(e.parse(&owner, q(row.text))) << row.text;
        // An ASSERT, because calling first() on an empty list is undefined and the check must stop
        // here.
        ASSERT_EQ(owner.notifications().size(), 1) << row.text;
        EXPECT_EQ(owner.notifications().first()->text(), q(row.message)) << row.text;
    }
    // Without an owner the report is an execution error of the notification service.
    Script fresh;
    NotificationRecorder recorder;
    ScriptExpression e;
    // Three brackets stay open, yet one report is expected: the levels being left must not each
    // report the same error.
    EXPECT_FALSE(e.parse(nullptr, q("(((1")));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 94);
}

TEST_F(ExpressionTest, QuietParseReportsNothingAndTheFlagIsLoweredAfterIt)
{
    TrialStandIn owner(QStringLiteral("owner"));
    ScriptExpression e;
    EXPECT_FALSE(e.parse(&owner, q("foo"), true));
    EXPECT_TRUE(owner.notifications().isEmpty());
    // The failed parse raised the flag in the shared parser and has to lower it on the error path
    // too, otherwise the next parse below would stay silent.
    EXPECT_FALSE(ExpressionParser::instance()->isQuiet());
    EXPECT_FALSE(e.parse(&owner, q("foo")));
    EXPECT_EQ(owner.notifications().size(), 1);
}

TEST_F(ExpressionTest, BareNamesReachTheOwnersMembers)
{
    ScriptExpression e;
    // Neither name is declared with var, so both are looked up in the owner passed to parse(): x
    // is 5, and count becomes 6.
    ASSERT_TRUE(e.parse(&values, q("count = x + 1; count")));
    EXPECT_EQ(e.evaluate().toInteger(), 6);
    // Looks into the element's own map, since the value 6 above could also come from a variable
    // that never reached the owner.
    EXPECT_EQ(values.members.value(QStringLiteral("count")).toInteger(), 6);
}

TEST_F(ExpressionTest, EvaluationValuesAndCodes)
{
    // Division yields an integer when it comes out even (8 / 2 is 4) and a real otherwise (7 / 2
    // is 3.5). A zero divisor is no error but gives an empty string, and 0.0000000000001 counts as
    // zero while 0.0000000001 does not. Equality has a tolerance that < lacks, so 1 == 1.0000001
    // and 1 < 1.0000001 are both 1. && and || give 1 or 0, not an operand, and skip a right side
    // that can't matter: 0 && values.nosuch never meets the unknown property.
    const struct {
        const char *text;
        int code;
        ScriptValueKind kind;
        const char *value;
    } rows[] = {
        {"1 + 2 * 3", 0, SV_INTEGER, "7"},
        {"7 / 2", 0, SV_REAL, "3.5"},
        {"8 / 2", 0, SV_INTEGER, "4"},
        {"7 / 0", 0, SV_STRING, ""},
        {"7 / 0.0000000000001", 0, SV_STRING, ""},
        {"7 / \"0\"", 0, SV_STRING, ""},
        {"10 / 0.0000000001", 0, SV_REAL, nullptr},
        {"!0", 0, SV_INTEGER, "1"},
        {"!0.0", 0, SV_INTEGER, "1"},
        {"!5", 0, SV_INTEGER, "0"},
        {"!\"abc\"", 0, SV_INTEGER, "0"},
        {"!\"\"", 0, SV_INTEGER, "0"},
        {"!\"0\"", 0, SV_INTEGER, "1"},
        {"2 && 3", 0, SV_INTEGER, "1"},
        {"0 && values.nosuch", 0, SV_INTEGER, "0"},
        {"1 || values.nosuch", 0, SV_INTEGER, "1"},
        {"0 || values.nosuch", 100, SV_EMPTY, ""},
        {"1 == 1.0000001", 0, SV_INTEGER, "1"},
        {"1 < 1.0000001", 0, SV_INTEGER, "1"},
        {"- -3", 0, SV_INTEGER, "3"},
        {"-(10px)", 0, SV_MEASURE, "-10px"},
        {"5 + \"x\"", 0, SV_REAL, "5"},
        {"var i = 0; var s = 0; while (i < 3) { s = s + i; i = i + 1 }; s", 0, SV_INTEGER, "3"},
        {"if (1 > 2) 7", 0, SV_EMPTY, ""},
        {"if (1 > 2) 7 else 8", 0, SV_INTEGER, "8"},
        {"if (0) 1 else if (1) 2 else 3", 0, SV_INTEGER, "2"},
        {"return 5; 6", 88, SV_INTEGER, "5"},
        {"while (1) { return 4 }", 88, SV_INTEGER, "4"},
        {"var i = 0; while (1) { i += 1; if (i == 4) return i * 10 }", 88, SV_INTEGER, "40"},
        {"values.x", 0, SV_INTEGER, "5"},
        {"values.x.y", 91, SV_EMPTY, ""},
        {"values.nosuch", 100, SV_EMPTY, ""},
        {"values.x.y = 1", 0, SV_EMPTY, ""},
        {"var n; n = 1 / values.nosuch; n", 0, SV_EMPTY, ""},
        {"var x = 1; x +", 102, SV_EMPTY, ""},
        {"text.cue.2", 0, SV_STRING, "item2"},
        {"text.cue.items.3", 0, SV_STRING, "item3"},
        {"text.cue.nosuch", 0, SV_STRING, "item-1"},
        {"trial.t1.beginresponsetime = 7; trial.t1.beginresponsetime", 0, SV_INTEGER, "7"},
        {"trial.t1.latency", 100, SV_EMPTY, ""},
        {"trial.t1.setstimulustime(1, 2)", 0, SV_INTEGER, "2"},
        {"var m = 3; m *= 2; m -= 1; m", 0, SV_INTEGER, "5"},
        {"twice(4) + twice(1.5)", 0, SV_REAL, "11"},
        {"twice(1, 2)", 102, SV_EMPTY, ""},
        {"l * 2", 0, SV_INTEGER, "6"},
        {"M_PI > 3", 0, SV_INTEGER, "1"},
        {"\"ABC\" == \"abc\"", 0, SV_INTEGER, "1"},
    };
    for (const auto &row : rows) {
        ScriptValue value;
        EXPECT_EQ(run(q(row.text), value), row.code) << row.text;
        // Code 88 marks a return on its way out through blocks and loops, and it carries the
        // returned value. For other codes the value isn't compared, so kind and text in those rows
        // have no effect.
        if (row.code == 0 || row.code == 88) {
            EXPECT_EQ(value.kind(), row.kind) << row.text;
            // A null text means that the kind alone is checked, for a real whose printed digits
            // the test doesn't fix.
            if (row.value) {
                EXPECT_EQ(value.toString(), q(row.value)) << row.text;
            }
        }
    }
}

TEST_F(ExpressionTest, SelectorsAreAskedAtEveryReadAndShortCircuitsSkipThem)
{
    const struct {
        const char *text;
        int selections;
    } rows[] = {{"l + l", 2}, {"0 && l", 0}, {"1 || l", 0}, {"1 && l", 1}, {"if (0) l else 1", 0}};
    for (const auto &row : rows) {
        ScriptExpression e;
        ASSERT_TRUE(e.parse(nullptr, q(row.text))) << row.text;
        // Reset after the parse, so that only reads made by evaluation are counted.
        list->selections = 0;
        e.evaluate();
        EXPECT_EQ(list->selections, row.selections) << row.text;
        e.evaluate();
        // The counter runs on without a reset, so "l + l" must go from 2 to 4. A selection
        // remembered from the first evaluation would leave it at 2.
        EXPECT_EQ(list->selections, 2 * row.selections) << row.text;
    }
}

// An initialiser is an ordinary assignment in the tree and is repeated by each evaluation. A bare
// "var n;" leaves nothing to run, so n carries its value over to the next one.
TEST_F(ExpressionTest, VariablesKeepTheirValuesAndInitialisersRunAgain)
{
    ScriptExpression counting;
    ASSERT_TRUE(counting.parse(nullptr, q("var n; n += 1")));
    // Gives n its start value from outside, because putting "= 0" into the text would reset it
    // each time; the two evaluations then yield 1 and 2.
    counting.findVariable(QStringLiteral("n"))->setValue(qint64(0));
    EXPECT_EQ(counting.evaluate().toString(), q("1"));
    EXPECT_EQ(counting.evaluate().toString(), q("2"));
    ScriptExpression initialised;
    ASSERT_TRUE(initialised.parse(nullptr, q("var i = 0; var s = 0; while (i < 3) { s = s + i; i = i + 1 }; s")));
    EXPECT_EQ(initialised.evaluate().toInteger(), 3);
    EXPECT_EQ(initialised.evaluate().toInteger(), 3);
    // A second parse into the same expression finds its variables still declared.
    ScriptExpression twiceDeclared;
    ASSERT_TRUE(twiceDeclared.parse(nullptr, q("var n;")));
    EXPECT_FALSE(twiceDeclared.parse(nullptr, q("var n;"), true));
}

TEST_F(ExpressionTest, NodesKnowTheOwnerOfTheirExpression)
{
    ScriptExpression e;
    ASSERT_TRUE(e.parse(&t1, q("ownerof()")));
    // The owner is given at parse time but must be found at evaluation time, by a node that knows
    // no more than its expression.
    s_seenOwner = nullptr;
    e.evaluate();
    EXPECT_EQ(s_seenOwner, &t1);
}

// Builds nodes without the parser, which would refuse most of these shapes, to show that
// evaluation checks its operands itself. The same node is hung under several parents, so no parent
// may treat a child as its own.
TEST_F(ExpressionTest, HandBuiltShapesFailCleanly)
{
    // An operator with one operand, an if whose else is not last, a node of no kind.
    ExpressionNode *one = ExpressionNode::create(ExpressionNode::Constant, QStringLiteral("1"));
    one->setValue(qint64(1));
    ExpressionNode *plus = ExpressionNode::create(ExpressionNode::Operator, QStringLiteral("1+"));
    plus->setEvaluation(opAdd);
    plus->addChild(one);
    ScriptValue value;
    // The same code as for a wrong number of arguments to twice(): an operand is missing.
    EXPECT_EQ(plus->evaluate(value), 102);
    ExpressionNode *elseBranch = ExpressionNode::create(ExpressionNode::Operator, QStringLiteral("e"));
    elseBranch->setEvaluation(opBlock);
    elseBranch->addChild(one);
    // A branch with a single child is an else. Here the first branch already is one and another
    // follows it, which breaks the rule that the else comes last.
    ExpressionNode *chain = ExpressionNode::create(ExpressionNode::Operator, QStringLiteral("if"));
    chain->setEvaluation(opIf);
    chain->addChild(elseBranch);
    chain->addChild(elseBranch);
    EXPECT_EQ(chain->evaluate(value), 103);
    // 42 is no node kind and gives 119. The next node has a valid kind but was never given a
    // function through setEvaluation(), which is code 89.
    EXPECT_EQ(ExpressionNode::create(42, QStringLiteral("?"))->evaluate(value), 119);
    EXPECT_EQ(ExpressionNode::create(ExpressionNode::Operator, QStringLiteral("?"))->evaluate(value), 89);
    // An assignment that only has its target must not read a missing value.
    ScriptExpression e;
    ExpressionNode *variable = e.addVariable(QStringLiteral("v"));
    ExpressionNode *assignment = ExpressionNode::create(ExpressionNode::Assignment, QStringLiteral("v="));
    assignment->addChild(variable);
    EXPECT_EQ(assignment->evaluate(value), 102);
    // An index outside the children, negative or past the end, gives a null pointer, so callers
    // can probe for a child without asking for the count first.
    EXPECT_EQ(one->child(-1), nullptr);
    EXPECT_EQ(one->child(0), nullptr);
}

TEST_F(ExpressionTest, FailedEvaluationGivesTheSharedEmptyValueAndReportsWithTheSourceText)
{
    TrialStandIn owner(QStringLiteral("owner"));
    ScriptExpression e;
    ASSERT_TRUE(e.parse(&owner, q("values.nosuch + 1")));
    const ScriptValue &result = e.evaluate();
    // Compares addresses, not contents: evaluate() returns a reference, and on failure it is the
    // one shared object. That object has to stay empty, since each failed evaluation hands it out.
    EXPECT_EQ(&result, &ScriptExpression::sharedEmptyValue());
    EXPECT_TRUE(ScriptExpression::sharedEmptyValue().isEmpty());
    ASSERT_EQ(owner.notifications().size(), 1);
    EXPECT_EQ(owner.notifications().first()->text(),
              q("'values.nosuch+1' The expression contains an unknown property."));
    ScriptValue out;
    // With true as second argument the failure is still returned but not reported, so the count
    // stays at 1.
    EXPECT_FALSE(e.execute(out, true));
    EXPECT_EQ(owner.notifications().size(), 1);
    // Run for its effects, as an event handler is, the failure is reported all the same.
    e.executeDiscard();
    ASSERT_EQ(owner.notifications().size(), 2);
    EXPECT_EQ(owner.notifications().last()->text(), owner.notifications().first()->text());
    // A return counts as success.
    ScriptExpression r;
    ASSERT_TRUE(r.parse(&owner, q("return 3; 4")));
    // Inside the tree a return travels as code 88, which isn't 0; evaluate() and execute() must
    // not take it for an error, or the count of 2 below would grow.
    EXPECT_EQ(r.evaluate().toInteger(), 3);
    EXPECT_TRUE(r.execute(out));
    EXPECT_EQ(owner.notifications().size(), 2);
}

TEST_F(ExpressionTest, ScriptExpressionBasics)
{
    ScriptExpression five;
    ASSERT_TRUE(five.parse(nullptr, q("5")));
    EXPECT_FALSE(five.hasTree());
    EXPECT_FALSE(five.isEmpty());
    EXPECT_EQ(five.evaluate().toInteger(), 5);
    EXPECT_EQ(five.text(), q("5"));
    ScriptExpression pixels;
    ASSERT_TRUE(pixels.parse(nullptr, q("12.6")));
    // Rounds to the nearest pixel; cutting off the fraction would give 12.
    EXPECT_EQ(pixels.toPixels(-1, 0, UNIT_PX), 13);
    ScriptExpression tree;
    ASSERT_TRUE(tree.parse(nullptr, q("if (values.x > 1) text.cue.1 else trial.t1.correct")));
    // The source text is kept in normalised form. The spaces around else remain, as without them
    // it would run into the names beside it.
    EXPECT_EQ(tree.text(), q(" if(values.x>1)text.cue.1 else trial.t1.correct"));
    QList<PropertyBag *> elements;
    QList<ExpressionNode *> visited;
    tree.collectElements(elements, visited);
    // Elements come in the order the tree names them: condition, then-branch, else-branch. Both
    // branches are searched, although an evaluation would run just one.
    EXPECT_EQ(elements, (QList<PropertyBag *>{&values, &cue, &t1}));
    ScriptExpression copy = tree;
    // Copying an expression shares its tree and doesn't clone the nodes, so a copy can't be
    // changed without touching the original.
    EXPECT_EQ(copy.tree(), tree.tree());
    tree.reset();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_FALSE(tree.parse(nullptr, q(""), true));
    EXPECT_TRUE(tree.isEmpty());
}

TEST_F(ExpressionTest, ParseWithoutAScriptLeavesNoNode)
{
    NotificationRecorder recorder;
    // While this scope lives no Script is current, so a parse that needs nodes has nowhere to put
    // them. It has to fail and report even though the text is valid.
    Script::ProcessWideScope noScript;
    ScriptExpression e;
    EXPECT_FALSE(e.parse(nullptr, q("1 + 2")));
    EXPECT_FALSE(e.hasTree());
    EXPECT_EQ(recorder.count(), 1);
}

TEST_F(ExpressionTest, NestedParseIsRefused)
{
    // Static so that the handler can write it without a capture. -1 means the handler never ran, 0
    // that the inner parse was refused, 1 that it went through.
    static int nestedResult = -1;
    // Set again because the initialiser of a static runs once per process, and a repeated test
    // would start with the old result.
    nestedResult = -1;
    setNotificationHandler([](const NotificationRef &) {
        static bool inside = false;
        // The inner parse could itself raise a notification and call this handler again; the flag
        // ends that after one level.
        if (inside)
            return;
        inside = true;
        ScriptExpression nested;
        nestedResult = nested.parse(nullptr, QStringLiteral("1 + 2"), true) ? 1 : 0;
        inside = false;
    });
    ScriptExpression e;
    // The unknown name makes the parser report while it is still parsing, which is the moment the
    // handler starts its own parse.
    EXPECT_FALSE(e.parse(nullptr, q("foo")));
    setNotificationHandler(nullptr);
    EXPECT_EQ(nestedResult, 0);
    // The refusal must not leave the parser marked as busy.
    EXPECT_TRUE(e.parse(nullptr, q("1 + 2")));
}

// The end of the range ends a final var statement as a ';' does.
TEST_F(ExpressionTest, FinalVarWithoutSemicolonDeclares)
{
    ScriptExpression e;
    ASSERT_TRUE(e.parse(nullptr, q("var x = 5")));
    EXPECT_NE(e.findVariable(QStringLiteral("x")), nullptr);
    EXPECT_EQ(e.evaluate().toInteger(), 5);
    // The variable from the first parse is still declared, so the same text now fails as a
    // duplicate.
    EXPECT_FALSE(e.parse(nullptr, q("var x = 5"), true));
    ScriptExpression bare;
    ASSERT_TRUE(bare.parse(nullptr, q("var y")));
    EXPECT_NE(bare.findVariable(QStringLiteral("y")), nullptr);
    auto *element = new RecordingElement(IT_TEXT, QStringLiteral("shown"));  // owned by the Script
    QString out;
    // The value of the declaration, 5, replaces everything from <% to %>, which gives "a 5 b".
    element->expandInlineExpressions(q("a <% var x = 5 %> b"), out, element->expressionCache());
    EXPECT_EQ(out, q("a 5 b"));
}

TEST_F(ExpressionTest, WhileLoopStopsAtItsRoundLimit)
{
    // Lowered to keep the test short; TearDown() restores it.
    ExpressionLimits::current().whileRounds = 1000;
    TrialStandIn owner(QStringLiteral("owner"));
    ScriptExpression e;
    ASSERT_TRUE(e.parse(&owner, q("var i = 0; while (1) { i += 1 }")));
    EXPECT_EQ(&e.evaluate(), &ScriptExpression::sharedEmptyValue());
    ASSERT_EQ(owner.notifications().size(), 1);
    EXPECT_EQ(owner.notifications().first()->code(), 118);
    ScriptExpression bounded;
    // Exactly 1000 rounds take i from 0 to 1000 and still pass, so the bound itself is allowed and
    // the round after it is the one that fails.
    ASSERT_TRUE(bounded.parse(nullptr, q("var i = 0; while (i < 1000) i += 1; i")));
    EXPECT_EQ(bounded.evaluate().toInteger(), 1000);
}

namespace {

// A named expression reading itself through its element.
void makeSelfReading(ValuesStandIn &values, ScriptExpression &self)
{
    values.onRead = [&self](const QString &name, ScriptValue &value) {
        if (name != QLatin1String("self"))
            return false;
        value = self.evaluate();
        return true;
    };
}

} // namespace

TEST_F(ExpressionTest, RecursionStopsOnceAndTheNextEvaluationWorks)
{
    ExpressionLimits::current().evaluationDepth = 50;
    NotificationRecorder recorder;
    ScriptExpression self;
    ASSERT_TRUE(self.parse(nullptr, q("values.self + 1")));
    makeSelfReading(values, self);
    EXPECT_EQ(&self.evaluate(), &ScriptExpression::sharedEmptyValue());
    // Many nested evaluations fail while the recursion unwinds, but just the innermost failure may
    // report. The unwinding state checked below has to end with the outermost one, or later errors
    // would be swallowed.
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 118);
    EXPECT_FALSE(ExpressionNode::isUnwinding());
    values.onRead = nullptr;
    ScriptExpression fine;
    ASSERT_TRUE(fine.parse(nullptr, q("values.x + 1")));
    EXPECT_EQ(fine.evaluate().toInteger(), 6);
}

TEST_F(ExpressionTest, ParseDepthIsBounded)
{
    ExpressionLimits::current().parseDepth = 20;
    // 30 brackets exceed the bound of 20, and the 10 in the next line stay within it.
    EXPECT_EQ(parseCode(QString(30, QLatin1Char('(')) + q("1") + QString(30, QLatin1Char(')'))), 103);
    EXPECT_EQ(parseCode(QString(10, QLatin1Char('(')) + q("1") + QString(10, QLatin1Char(')'))), 0);
    QStringList terms;
    for (int i = 0; i < 30; ++i)
        terms << QStringLiteral("1");
    // A flat sum counts as deep too: it groups to the left, so each further term puts the tree so
    // far one level lower, and evaluating it would recurse as far.
    EXPECT_EQ(parseCode(terms.join(QLatin1Char('+'))), 103);
    // There are fewer ifs here than the bound of 20, so an if together with its block must use up
    // more than one level.
    EXPECT_EQ(parseCode(q("if (1) { if (1) { if (1) { if (1) { if (1) { if (1) { if (1) { if (1) { if (1) "
                          "{ if (1) { if (1) { 1 } } } } } } } } } } }")),
              103);
}

// The real bounds hold within the stack (this runs under ASan too).
TEST_F(ExpressionTest, RealBoundsFitTheStack)
{
    EXPECT_EQ(parseCode(QString(10000, QLatin1Char('(')) + q("1") + QString(10000, QLatin1Char(')'))), 103);
    QStringList terms;
    for (int i = 0; i < 50000; ++i)
        terms << QStringLiteral("1");
    EXPECT_EQ(parseCode(terms.join(QLatin1Char('+'))), 103);
    // Each dot is turned into ".x", giving values.x.x.x and so on. Member access nests to the left
    // like a sum and needs the same bound.
    EXPECT_EQ(parseCode(q("values") + QString(20000, QLatin1Char('.')).replace(QLatin1String("."), QLatin1String(".x"))),
              103);
    NotificationRecorder recorder;
    ScriptExpression self;
    ASSERT_TRUE(self.parse(nullptr, q("values.self + 1")));
    makeSelfReading(values, self);
    self.evaluate();
    EXPECT_EQ(recorder.count(), 1);
    values.onRead = nullptr;
    // Just inside the parse bound, evaluation runs to the end.
    const int depth = ExpressionLimits::kParseDepth - 5;
    ScriptExpression deep;
    ASSERT_TRUE(deep.parse(nullptr, QString(depth, QLatin1Char('(')) + q("2") + QString(depth, QLatin1Char(')'))));
    QStringList sum;
    for (int i = 0; i < depth; ++i)
        sum << QStringLiteral("1");
    ScriptExpression longSum;
    ASSERT_TRUE(longSum.parse(nullptr, sum.join(QLatin1Char('+'))));
    // Adding as many ones as there are terms gives their number, which shows that no level was
    // dropped.
    EXPECT_EQ(longSum.evaluate().toInteger(), depth);
}

TEST_F(ExpressionTest, TreeOfAGoneScriptIsNotTouched)
{
    ScriptExpression copy;
    {
        Script child;
        ValuesStandIn childValues;
        childValues.members.insert(QStringLiteral("w"), qint64(1));
        ScriptExpression original;
        ASSERT_TRUE(original.parse(&childValues, q("var k = 2; values.w * k")));
        EXPECT_EQ(original.evaluate().toInteger(), 2);
        // The copy takes over the pointer to the tree, while the nodes belong to the child Script
        // that ends with this block.
        copy = original;
    }
    ASSERT_EQ(Script::current(), &script);
    // Each use in a Script of its own, since a Script passes on only its first execution error.
    auto reportsOnce = [&](const std::function<void()> &use) {
        Script fresh;
        NotificationRecorder uses;
        use();
        ASSERT_EQ(uses.count(), 1);
        EXPECT_EQ(uses.all().first()->code(), 89);
        EXPECT_EQ(uses.all().first()->type(), NotificationType::ExecutionError);
    };
    reportsOnce([&] { EXPECT_EQ(&copy.evaluate(), &ScriptExpression::sharedEmptyValue()); });
    reportsOnce([&] {
        ScriptValue out;
        EXPECT_FALSE(copy.execute(out));
    });
    reportsOnce([&] { EXPECT_TRUE(copy.text().isEmpty()); });
    reportsOnce([&] {
        QList<PropertyBag *> elements;
        QList<ExpressionNode *> visited;
        copy.collectElements(elements, visited);
        EXPECT_TRUE(elements.isEmpty());
    });
    copy.executeDiscard();
    // The pointer is no longer handed out, so a caller that checks for null can't reach the
    // deleted nodes.
    EXPECT_EQ(copy.tree(), nullptr);
}

TEST_F(ExpressionTest, TreeOfATornDownScriptIsNotTouched)
{
    ScriptExpression e;
    ASSERT_TRUE(e.parse(nullptr, q("1 + values.x")));
    // Here the Script is still the current one and just its nodes are gone, so comparing Scripts
    // is not enough to tell that the tree is dead.
    script.deleteExpressionNodes();
    NotificationRecorder recorder;
    EXPECT_EQ(&e.evaluate(), &ScriptExpression::sharedEmptyValue());
    EXPECT_EQ(recorder.count(), 1);
}

// Uses no fixture, as the test tears down its Script itself.
TEST(ExpressionParserLifetime, TeardownLeavesTheNextParseAFreshParser)
{
    Script script;
    // State that a parser keeps between parses must not reach the next script.
    ExpressionParser::instance()->setQuiet(true);
    script.teardown();
    // Asks for the instance again instead of keeping a pointer from before, since teardown may
    // have replaced the parser.
    EXPECT_FALSE(ExpressionParser::instance()->isQuiet());
    ScriptExpression expression;
    // The Script has to remain usable after teardown: new nodes are created in it and evaluated to
    // 1 + 2 = 3.
    EXPECT_TRUE(expression.parse(nullptr, QStringLiteral("1 + 2"), true));
    EXPECT_EQ(expression.evaluate().toInteger(), 3);
}
