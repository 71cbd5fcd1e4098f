/*
 * Pins down, through GoogleTest, how the scanning functions behind attribute values move through a
 * string and what they report. The low-level ones take a text and a start position and return a
 * new position, so calls can be chained, with -1 standing for an earlier step that failed. The
 * later tests build on that with whole values: parenthesized lists, quoted strings, bracketed
 * expressions and inline <% %> parts. There the outcome is a return value, an output argument and
 * the notifications collected by a recording element while a script is in its building state.
 */
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace zentrel;

namespace {

// Positions expected in the tables count QString characters, not bytes of the literal:
// "\xc2\x85\xc2\xa0x" is five bytes but three characters, so skipping its two blanks ends at 2.
QString q(const char *utf8) { return QString::fromUtf8(utf8); }

// Keeps a script in its building state for as long as the object lives. The tests declare it
// before the element, so the element is destroyed first.
struct BuildingScript
{
    BuildingScript() { script.setBuilding(true); }
    Script script;
};

} // namespace

TEST(AttributeSyntax, BlankSet)
{
    // Besides ASCII blanks the set takes in Unicode spaces and line separators; 0x2000 and 0x200A
    // stand for the two ends of a run.
    const ushort blanks[] = {9, 10, 11, 12, 13, 32, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x3000};
    for (ushort u : blanks)
        EXPECT_TRUE(isBlank(QChar(u))) << u;
    // 8, 14 and 0x84 sit right beside accepted values and fix the edges of the ranges. The
    // zero-width characters 0x200B and 0xFEFF and lone surrogates must not count as blank either.
    const ushort others[] = {0, 8, 14, 31, 'a', '~', 0x7F, 0x84, 0x200B, 0xFEFF, 0xD800, 0xDC00};
    for (ushort u : others)
        EXPECT_FALSE(isBlank(QChar(u))) << u;
}

TEST(AttributeSyntax, PositionPrimitives)
{
    // One row is one call. Functions that need a third argument are wrapped in lambdas that fix
    // it, so that all of them fit the signature of scan.
    struct Row {
        const char *name;
        std::function<int(const QString &, int)> scan;
        const char *text;
        int start;
        int expected;
    };
    // Drops the token text and passes on just the position; TokensAndTakes checks the text.
    const auto token = [](const QString &t, int s) { QString out = QStringLiteral("keep"); return nextToken(t, s, out); };
    // Two conventions need care. On start -1, skipBlanks, tokenEnd and nextToken return the text
    // length, while skipSeparators, indexAfter and findUnescaped return -1. On a match,
    // indexAfter, findUnescaped and findUnquotedAfter return the position behind it, while
    // indexOfFrom and findUnquoted return the match itself: "~<a<" gives 4 for the '<' at 3, but
    // "\"a,b\",c" gives 5 for the comma at 5. Quotes do not hide a character from findUnescaped.
    // The OutsideInline search skips a <% %> part inside quotes, yet finds the ')' at 3 in the
    // unquoted "<% ) %>".
    const Row rows[] = {
        {"skipBlanks", skipBlanks, "  \t x", 0, 4},
        {"skipBlanks over NEL and NBSP", skipBlanks, "\xc2\x85\xc2\xa0x", 0, 2},
        {"skipBlanks -1", skipBlanks, "abc", -1, 3},
        {"skipBlanks at end", skipBlanks, "ab  ", 2, 4},
        {"skipSeparators", skipSeparators, " ,; ,x", 0, 5},
        {"skipSeparators -1", skipSeparators, "abc", -1, -1},
        {"tokenEnd stops at delimiter", tokenEnd, "ab~<.-+#%*c(d", 0, 11},
        {"tokenEnd stops at blank", tokenEnd, "ab cd", 0, 2},
        {"tokenEnd -1", tokenEnd, "abc", -1, 3},
        {"nextToken", token, "  abc=1", 0, 5},
        {"nextToken -1", token, "abc", -1, 3},
        {"indexAfter ignores case", [](const QString &t, int s) { return indexAfter(t, s, QStringLiteral("OF")); }, "3 of 4", 0, 4},
        {"indexAfter none", [](const QString &t, int s) { return indexAfter(t, s, QStringLiteral("x")); }, "abc", 0, -1},
        {"indexAfter -1", [](const QString &t, int s) { return indexAfter(t, s, QStringLiteral("a")); }, "abc", -1, -1},
        {"indexOfFrom", [](const QString &t, int s) { return indexOfFrom(t, s, QStringLiteral("=")); }, "a = b", 0, 2},
        {"findUnescaped", [](const QString &t, int s) { return findUnescaped(t, s, QLatin1Char('<')); }, "~<a<", 0, 4},
        {"findUnescaped after two tildes", [](const QString &t, int s) { return findUnescaped(t, s, QLatin1Char('<')); }, "~~<", 0, 3},
        {"findUnescaped in quotes", [](const QString &t, int s) { return findUnescaped(t, s, QLatin1Char('<')); }, "\"<\"", 0, 2},
        {"findUnescaped -1", [](const QString &t, int s) { return findUnescaped(t, s, QLatin1Char('<')); }, "<", -1, -1},
        {"findUnquoted", [](const QString &t, int s) { return findUnquoted(t, s, QLatin1Char(',')); }, "\"a,b\",c", 0, 5},
        {"findUnquoted escaped quote", [](const QString &t, int s) { return findUnquoted(t, s, QLatin1Char(',')); }, "~\",\"", 0, 2},
        {"findUnquoted escaped char", [](const QString &t, int s) { return findUnquoted(t, s, QLatin1Char(',')); }, "~,,", 0, 2},
        {"findUnquoted none", [](const QString &t, int s) { return findUnquoted(t, s, QLatin1Char(',')); }, "\"a,b", 0, -1},
        {"findUnquotedAfter", [](const QString &t, int s) { return findUnquotedAfter(t, s, QLatin1Char('<')); }, "\"<\" <", 0, 5},
        {"findUnquotedOutsideInline", [](const QString &t, int s) { return findUnquotedOutsideInline(t, s, QLatin1Char(')')); }, "(\"<% f(\"x\") %>\")", 0, 15},
        {"findUnquotedOutsideInline outside quotes", [](const QString &t, int s) { return findUnquotedOutsideInline(t, s, QLatin1Char(')')); }, "<% ) %>", 0, 3},
        {"closing quote behind an inline part", [](const QString &t, int s) { return findUnquotedOutsideInline(t, s, QLatin1Char('"')); }, "a <% \"x\" %> b\"", 0, 13},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.scan(q(row.text), row.start), row.expected) << row.name;
}

TEST(AttributeSyntax, TokensAndTakes)
{
    QString token = QStringLiteral("old");
    // A delimiter right after the blanks yields an empty token, and the position stays on the '='
    // at 2. A start of -1, by contrast, leaves the old token in place.
    EXPECT_EQ(nextToken(QStringLiteral("  =x"), 0, token), 2);
    EXPECT_EQ(token, QString());
    token = QStringLiteral("old");
    nextToken(QStringLiteral("x"), -1, token);
    EXPECT_EQ(token, QStringLiteral("old"));

    QString out = QStringLiteral("old");
    // The marker matches without regard to case and is consumed: "OF" occupies 4 and 5, so the
    // result is 6, and the blank before it stays in the output.
    EXPECT_EQ(takeUpTo(QStringLiteral("a b OF c"), 0, QStringLiteral("of"), out), 6);
    EXPECT_EQ(out, QStringLiteral("a b "));
    // Unlike takeUpTo, the trimming variant returns the position of the marker itself, here the
    // '>' at 5, so the caller still has to step over it.
    EXPECT_EQ(takeTrimmedUpTo(QStringLiteral(" a b >c"), 0, QStringLiteral(">"), out), 5);
    EXPECT_EQ(out, QStringLiteral("a b"));
    out = QStringLiteral("old");
    // With no marker found, or with a start of -1, the output keeps its old content, so callers
    // have to test the position before using it.
    EXPECT_EQ(takeUpTo(QStringLiteral("abc"), 0, QStringLiteral(">"), out), -1);
    EXPECT_EQ(takeTrimmedUpTo(QStringLiteral("abc"), -1, QStringLiteral("a"), out), -1);
    EXPECT_EQ(out, QStringLiteral("old"));

    QString quoted = QStringLiteral("old");
    // The result lies behind the closing quote at 8. The tilde comes through unchanged here,
    // whereas readQuotedString resolves escapes.
    EXPECT_EQ(nextQuotedText(QStringLiteral("x \"COM~1\" y"), 0, quoted), 9);
    EXPECT_EQ(quoted, QStringLiteral("COM~1"));
    quoted = QStringLiteral("old");
    // A missing closing quote gives the text length rather than -1, and the output is left alone;
    // the return value by itself does not reveal the failure.
    EXPECT_EQ(nextQuotedText(QStringLiteral("x \"abc"), 0, quoted), 6);
    EXPECT_EQ(nextQuotedText(QStringLiteral("\"a\""), -1, quoted), 3);
    EXPECT_EQ(quoted, QStringLiteral("old"));

    QString command = QStringLiteral("old");
    // The word before the slash is returned even though it is not a command behind a slash.
    EXPECT_TRUE(nextSlashCommand(QStringLiteral("  junk / more"), 0, 13, command));
    EXPECT_EQ(command, QStringLiteral("junk"));
    // Only blanks lie between 3 and the end position 6, so the result is false and, unlike after a
    // failed take, the output is emptied.
    EXPECT_FALSE(nextSlashCommand(QStringLiteral("abc   )"), 3, 6, command));
    EXPECT_EQ(command, QString());
}

TEST(AttributeSyntax, Integers)
{
    struct Row {
        const char *text;
        int start;
        int value;
        int end;
    };
    // Without digits the value becomes -1 and the position stops behind any minus sign. Overflow
    // wraps instead of failing: 4294967297 is 2^32 + 1 and reads as 1. The lowest int is written
    // as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Row rows[] = {
        {"  -12x", 0, -12, 5},
        {"x", 0, -1, 0},
        {"-", 0, -1, 1},
        {"007", 0, 7, 3},
        {"4294967297", 0, 1, 10},            // wraps at 32 bits
        {"2147483648", 0, -2147483647 - 1, 10},
        {"-2147483648", 0, -2147483647 - 1, 11},
        {"99999999999999999999999", 0, -159383553, 23},
        {"\xd9\xa3\xd9\xa4", 0, 34, 2},      // Arabic-Indic digits by their Unicode values
        {"12", -1, 555, 2},                  // start -1: the length, value untouched
    };
    for (const Row &row : rows) {
        // 555 is a value no row produces by reading, so it shows the difference between "set to
        // -1" for invalid text and "not touched" for a start of -1.
        int value = 555;
        EXPECT_EQ(readInteger(q(row.text), row.start, value), row.end) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
}

TEST(AttributeSyntax, IntegersInBase)
{
    struct Row {
        const char *text;
        int base;
        int value;
        int end;
    };
    // "378" in base 16 is 3*256 + 7*16 + 8 = 888. In base 10 "z" still counts as digit 35. An
    // invalid character does not stop the scan: "12~3" gives -1 but ends at 4, whereas the ')' in
    // " -FF)" ends the number.
    const Row rows[] = {
        {"378", 16, 888, 3},
        {"ff", 16, 255, 2},
        {" -FF)", 16, -255, 4},
        {"z", 10, 35, 1},            // digits are not checked against the base
        {"", 16, -1, 0},
        {"12~3", 16, -1, 4},         // a character without a digit value: invalid
        {"100000005", 16, 5, 9},    // wraps at 32 bits
    };
    for (const Row &row : rows) {
        int value = 555;
        EXPECT_EQ(readIntegerInBase(q(row.text), 0, value, row.base), row.end) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
    int value = 555;
    EXPECT_EQ(readIntegerInBase(QStringLiteral("12"), -1, value, 16), 2);
    EXPECT_EQ(value, 555);
}

TEST(AttributeSyntax, Reals)
{
    struct Row {
        const char *text;
        double value;
        int end;
    };
    // A second dot is passed over and the digits behind it continue the fraction, so "1.2.3" reads
    // as 1.23 and ends at 5. A lone dot is 0, but a lone minus is invalid and gives -1. A plus
    // sign is not accepted, so "+1" stops at 0.
    const Row rows[] = {
        {"1.2.3", 1.23, 5}, {".", 0.0, 1}, {"-.5", -0.5, 3}, {" 2.5cm", 2.5, 4},
        {"x", -1.0, 0}, {"-", -1.0, 1}, {"+1", -1.0, 0}, {"0.1", 0.1, 3},
    };
    for (const Row &row : rows) {
        double value = 555;
        EXPECT_EQ(readReal(q(row.text), 0, value), row.end) << row.text;
        EXPECT_DOUBLE_EQ(value, row.value) << row.text;
    }
    double value = 555;
    EXPECT_EQ(readReal(QStringLiteral("12"), -1, value), 2);
    EXPECT_EQ(value, 555);
    // A digit run longer than any integer mantissa still reads without overflow.
    EXPECT_EQ(readReal(QString(400, QLatin1Char('9')), 0, value), 400);
    // 400 nines exceed the largest double, about 1.8e308, so the value becomes infinity while the
    // position still covers all digits.
    EXPECT_TRUE(std::isinf(value));
    // The value 1e-401 is below the smallest double and becomes 0. The end is 2 + 400 + 1 = 403.
    EXPECT_EQ(readReal(QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1"), 0, value), 403);
    EXPECT_EQ(value, 0.0);
}

TEST(AttributeSyntax, MinusOneChains)
{
    // A failed step gives -1 or the length; the next step passes it on without reading.
    const QString text = QStringLiteral("abc");
    int value = 7;
    // tokenEnd turns -1 into the length 3, so readInteger starts at the end of the text, finds no
    // digits and sets -1. Given -1 directly it would have left the 7 alone.
    EXPECT_EQ(readInteger(text, tokenEnd(text, -1), value), 3);
    EXPECT_EQ(value, -1);
    // The text does contain 'b', so the -1 shows that a failed start is not treated as a search
    // from 0.
    EXPECT_EQ(findUnquoted(text, indexAfter(text, 0, QStringLiteral("x")), QLatin1Char('b')), -1);
    EXPECT_EQ(skipSeparators(text, findUnescaped(text, 0, QLatin1Char('<'))), -1);
}

TEST(AttributeSyntax, ParenthesizedLists)
{
    struct Row {
        const char *text;
        bool ok;
        QStringList items;
        const char *message;  // code:argument, or empty
    };
    // Items are trimmed and empty ones kept, so "()" yields one empty item. Both ',' and ';'
    // separate, except inside quotes or nested parentheses, and text behind the closing
    // parenthesis is ignored. After an error the items completed so far remain: "(a, b" leaves "a"
    // and drops the unfinished "b". An open quote is reported alone, although the ')' is then
    // swallowed by it.
    const Row rows[] = {
        {"( a , ,b )", true, {"a", "", "b"}, ""},
        {"()", true, {""}, ""},
        {"(\"a, b\", c)", true, {"\"a, b\"", "c"}, ""},
        {"(f(x, y), z) rest", true, {"f(x, y)", "z"}, ""},
        {"(\"a~\", b\", c)", true, {"\"a~\", b\"", "c"}, ""},
        {"(a; b)", true, {"a", "b"}, ""},
        {"(a, \"b)", false, {"a"}, "1:Missing '\"'"},
        {"(a, b", false, {"a"}, "1:Missing ')'"},
        {"a, b)", false, {}, "1:Missing '('"},
    };
    for (const Row &row : rows) {
        // A new script and element for each row keep messages of one row out of the next
        // comparison.
        BuildingScript building;
        RecordingElement owner(IT_TEXT, QStringLiteral("t"));
        QStringList items;
        EXPECT_EQ(splitParenthesizedList(&owner, q(row.text), items), row.ok) << row.text;
        EXPECT_EQ(items, row.items) << row.text;
        // An empty message means an empty list, not a list holding one empty string, so the
        // comparison also catches surplus notifications.
        const QStringList expected = *row.message ? QStringList{q(row.message)} : QStringList{};
        EXPECT_EQ(messagesOf(owner), expected) << row.text;
    }
}

TEST(AttributeSyntax, QuotedStrings)
{
    struct Row {
        const char *text;
        int end;
        const char *value;
    };
    // Both ~n and ~r become a newline, and an unknown escape such as ~a keeps its tilde. In
    // "\"x~~\"" the tildes pair up, so the quote at 4 closes and the result is 5. Quotes inside a
    // <% %> part do not end the string, and that part is returned unevaluated.
    const Row rows[] = {
        {" \"a~\"b\" x", 7, "a\"b"},
        {"\"~n~r~t~f~~\"", 12, "\n\n\t\f~"},
        {"\"~a~\"", -1, ""},         // the escaped quote does not close
        {"\"~a\"", 4, "~a"},
        {"\"x~~\"", 5, "x~"},
        {"\"a <% \"b\" %> c\"", 15, "a <% \"b\" %> c"},
        {"no quotes", -1, ""},
    };
    for (const Row &row : rows) {
        BuildingScript building;
        RecordingElement owner(IT_TEXT, QStringLiteral("t"));
        QString value;
        EXPECT_EQ(owner.readQuotedString(q(row.text), 0, value), row.end) << row.text;
        EXPECT_EQ(value, q(row.value)) << row.text;
        EXPECT_EQ(messagesOf(owner).size(), row.end < 0 ? 1 : 0) << row.text;
        if (row.end < 0) {
            EXPECT_EQ(messagesOf(owner).value(0), QStringLiteral("4:Missing double quotes.")) << row.text;
        }
    }
}

TEST(AttributeSyntax, ValueRest)
{
    struct Row {
        const char *text;
        int position;
        int close;
        bool ok;
        const char *message;
    };
    // position is where the value ended, and close is the index of a bracket still to be skipped,
    // or -1 for none. What follows may only be blanks. The rest is quoted whole in message 22, as
    // with "x / ", while "/fonstyle" is reported by its name with 14. A position of -1 returns
    // false without a message.
    const Row rows[] = {
        {"(1, 2)   ", 6, -1, true, ""},
        {"[x] ", 2, 2, true, ""},           // the bracket at the close position is skipped
        {"(1, 2) junk", 6, -1, false, "22:Setting has invalid text 'junk'."},
        {"(1, 2) /fonstyle = x", 6, -1, false, "14:fonstyle is not a valid attribute."},
        {"(1, 2) /items = x", 6, -1, false, "22:Setting has invalid text '/items = x'."},
        {"(1, 2) x / ", 6, -1, false, "22:Setting has invalid text 'x / '."},
        {"(1, 2) junk", -1, -1, false, ""},
    };
    for (const Row &row : rows) {
        BuildingScript building;
        RecordingElement owner(IT_TEXT, QStringLiteral("t"));
        EXPECT_EQ(checkValueRest(&owner, q(row.text), row.position, row.close), row.ok) << row.text;
        const QStringList expected = *row.message ? QStringList{q(row.message)} : QStringList{};
        EXPECT_EQ(messagesOf(owner), expected) << row.text;
    }
    BuildingScript building;
    RecordingElement owner(IT_TEXT, QStringLiteral("t"));
    // The attribute name is lowercased before it is reported. The script keeps the element and
    // that name as current after the call, and the notification carries the same name.
    checkValueRest(&owner, QStringLiteral("1 /Fonstyle = 2"), 1, -1);
    EXPECT_EQ(building.script.currentElement(), &owner);
    EXPECT_EQ(building.script.currentAttributeName(), QStringLiteral("fonstyle"));
    // Stops the test here when the list is empty, since first() must not be called on an empty
    // QList.
    ASSERT_EQ(owner.notifications().size(), 1);
    EXPECT_EQ(owner.notifications().first()->attributeName(), QStringLiteral("fonstyle"));
    EXPECT_EQ(owner.notifications().first()->type(), NotificationType::ScriptWarning);
}

TEST(AttributeSyntax, BracketErrors)
{
    struct Row {
        const char *text;
        const char *message;
    };
    const Row rows[] = {{" values.x + 1]", "1:Missing '['"}, {"[values.x + 1 ", "1:Missing ']'"}, {"[", "1:Missing ']'"}};
    for (const Row &row : rows) {
        BuildingScript building;
        RecordingElement owner(IT_TRIAL, QStringLiteral("t"));
        ScriptExpression expression;
        EXPECT_FALSE(parseBracketedExpression(&owner, q(row.text), expression)) << row.text;
        EXPECT_EQ(messagesOf(owner), QStringList{q(row.message)}) << row.text;

        QList<ScriptExpression> list;
        // The list grows by one even though parsing failed, so a caller has to go by the return
        // value and not by the list size.
        EXPECT_FALSE(owner.parseExpressionAttribute(list, q(row.text))) << row.text;
        EXPECT_EQ(list.size(), 1) << "appended also when the parse failed";
    }
    BuildingScript building;
    RecordingElement owner(IT_LIST, QStringLiteral("l"));
    QList<ScriptExpression> values;
    // False means the text is not a value list at all. This call comes first because the element
    // is shared, and the next one adds a notification.
    EXPECT_FALSE(parseBracketedValueList(&owner, QStringLiteral("1; 2]"), values));
    EXPECT_TRUE(owner.notifications().isEmpty()) << "no leading bracket: not a value list, nothing said";
    // True does not mean the parse succeeded: the leading bracket makes it a value list, but the
    // missing ']' is reported and no values are stored.
    EXPECT_TRUE(parseBracketedValueList(&owner, QStringLiteral(" [1; 2 "), values));
    EXPECT_EQ(messagesOf(owner), QStringList{QStringLiteral("1:Missing ']'")});
    EXPECT_TRUE(values.isEmpty());
}

TEST(AttributeSyntax, InlineMarkers)
{
    // Only the presence of both markers counts, not their order, so a true result does not
    // guarantee that expandInlineExpressions changes anything; "%> a <% 2 %>" comes back as it
    // was.
    EXPECT_TRUE(hasInlineExpressions(QStringLiteral("%> then <%")));
    EXPECT_FALSE(hasInlineExpressions(QStringLiteral("<% only")));
    EXPECT_FALSE(hasInlineExpressions(QStringLiteral("<> %")));

    NotificationRecorder recorder;
    Script script;
    // The parser's own report stays with the element, so error 75 is the execution error posted.
    script.setBuilding(true);
    RecordingElement owner(IT_TEXT, QStringLiteral("t"));
    // Shared by all rows, because the lookups after the loop rely on what the earlier expansions
    // stored.
    ExpressionCache cache;
    struct Row {
        const char *text;
        const char *expanded;
        int errors;  // error 75 raised
    };
    // A failed expression is replaced by nothing, which leaves both surrounding blanks in "a  c".
    // In the last row the inserted "<%" stands before a remaining "%>", and the pair is not taken
    // for another expression.
    const Row rows[] = {
        {"no markers", "no markers", 0},
        {"%> a <% 2 %>", "%> a <% 2 %>", 0},  // the first close comes before the first open
        {"a <% 7 %> b <%\"x\"%>", "a 7 b x", 0},
        {"<% 0.5 %>", "0.5", 0},
        {"a <% %> c", "a  c", 1},
        {"<% \"<%\" %> b %>", "<% b %>", 0},  // inserted text is not searched again
    };
    for (const Row &row : rows) {
        // The recorder outlives the row, so without clearing it errors from earlier rows would be
        // counted again.
        recorder.clear();
        QString out;
        const int length = owner.expandInlineExpressions(q(row.text), out, cache);
        EXPECT_EQ(length, out.size());
        EXPECT_EQ(out, q(row.expanded)) << row.text;
        int errors = 0;
        for (const NotificationRef &n : recorder.all())
            errors += n->code() == 75 ? 1 : 0;
        EXPECT_EQ(errors, row.errors) << row.text;
    }
    // The key is the expression text without its surrounding blanks: "<% 7 %>" is found under "7".
    EXPECT_NE(cache.find(QStringLiteral("7")), nullptr);
    EXPECT_EQ(cache.find(QString()), nullptr) << "failures and empty texts are not cached";
}
