// The text built-ins and the text helpers they share with the value type and the parser.
#include "support/BuiltinCall.h"

#include "values/TextHelpers.h"

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace builtin_text_test {

namespace {

// Calls the text built-ins through callBuiltin with a table of arguments and checks the kind and
// the exact content of each result. The second test calls the shared number-text helpers directly,
// without callBuiltin, and compares how they judge the same text. Each row in the first table is
// expected to answer code 0, including those that leave the result untouched.
enum class Expect { Text, Integer, Untouched };

// Only the field that matches kind is read: text for Text rows and number for Integer rows. The
// other one holds nullptr or 0 as filler.
struct TextRow {
    const char *name;
    QList<ScriptValue> args;
    Expect kind;
    const char *text;
    qint64 number;
};

// Puts quotes around each argument, so that empty texts and blanks at the edges stay visible in a
// failure message.
QString describe(const TextRow &row)
{
    QStringList args;
    for (const ScriptValue &v : row.args)
        args << QLatin1Char('"') + v.toString() + QLatin1Char('"');
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(row.name), args.join(QLatin1String(", ")));
}

} // namespace

// The format rows show that one conversion is filled and the rest stays as text: "%d and %d" with
// 3 gives "3 and %d". Conversions that are not accepted, such as %n, %p, %*d or a huge width, are
// copied as they stand. %d keeps 64 bits, so 5000000000 survives, while %x shows -1 as the 32-bit
// ffffffff.
TEST(BuiltinText, ValuesAndKinds)
{
    // A negative start of substring uses up part of the length: -2 with length 4 covers positions
    // -2 to 1 and leaves "ab". Length -1 runs to the end, and a start at or past the end leaves
    // the result untouched. 4294967298 is 2^32 + 2, so cutting it to 32 bits would give 2 and a
    // wrong piece of text. length counts UTF-16 units, so "a" and an emoji outside the basic plane
    // make 3.
    const QList<TextRow> rows = {
        {"capitalize", {"the  old   man"}, Expect::Text, "The  Old   Man", 0},
        {"capitalize", {"3rd place"}, Expect::Text, "3rd Place", 0},
        {"capitalize", {"o'neil\tétoile"}, Expect::Text, "O'neil\tÉtoile", 0},
        {"concat", {"ab", qint64(12)}, Expect::Text, "ab12", 0},
        {"contains", {"abc", ""}, Expect::Integer, nullptr, 1},
        {"contains", {"", ""}, Expect::Integer, nullptr, 1},
        {"contains", {"abc", "B"}, Expect::Integer, nullptr, 0},
        {"contains", {"abc", "bc"}, Expect::Integer, nullptr, 1},
        {"startswith", {"Hello", "he"}, Expect::Integer, nullptr, 1},
        {"endswith", {"Hello", "LO"}, Expect::Integer, nullptr, 1},
        {"endswith", {"Hello", "x"}, Expect::Integer, nullptr, 0},
        {"search", {"abcabc", "c"}, Expect::Integer, nullptr, 2},
        {"search", {"abc", "C"}, Expect::Integer, nullptr, -1},
        {"length", {""}, Expect::Integer, nullptr, 0},
        {"length", {"a\xF0\x9F\x98\x80"}, Expect::Integer, nullptr, 3},
        {"replaceall", {"aaa", "aa", "b"}, Expect::Text, "ba", 0},
        {"replaceall", {"aAa", "a", "x"}, Expect::Text, "xAx", 0},
        {"substring", {"abcdef", qint64(2), qint64(3)}, Expect::Text, "cde", 0},
        {"substring", {"abcdef", qint64(4), qint64(10)}, Expect::Text, "ef", 0},
        {"substring", {"abcdef", qint64(1), qint64(-1)}, Expect::Text, "bcdef", 0},
        {"substring", {"abcdef", qint64(-2), qint64(4)}, Expect::Text, "ab", 0},
        {"substring", {"abcdef", qint64(-2), qint64(1)}, Expect::Text, "", 0},
        {"substring", {"abcdef", qint64(-2), qint64(20)}, Expect::Text, "abcdef", 0},
        {"substring", {"abc", qint64(3), qint64(1)}, Expect::Untouched, nullptr, 0},
        // Past 32 bits the numbers are clamped, not cut to their low bits.
        {"substring", {"abcdef", qint64(4294967298), qint64(2)}, Expect::Untouched, nullptr, 0},
        {"substring", {"abcdef", qint64(1), qint64(4294967298)}, Expect::Text, "bcdef", 0},
        {"substring", {"abcdef", qint64(-4294967296), qint64(4294967298)}, Expect::Text, "", 0},
        {"tolower", {"ÄBC"}, Expect::Text, "äbc", 0},
        {"toupper", {"straße"}, Expect::Text, "STRASSE", 0},
        {"trim", {"--a-b--", "-"}, Expect::Text, "a-b", 0},
        {"trim", {"aaa", "a"}, Expect::Text, "", 0},
        {"trim", {"xy", ""}, Expect::Text, "xy", 0},
        {"trimleft", {"001.500", "0"}, Expect::Text, "1.500", 0},
        {"trimright", {"1.500", "0"}, Expect::Text, "1.5", 0},
        {"format", {"%05.1f", 3.14159}, Expect::Text, "003.1", 0},
        {"format", {"%d items", qint64(12)}, Expect::Text, "12 items", 0},
        {"format", {"%d", qint64(5000000000)}, Expect::Text, "5000000000", 0},
        {"format", {"%x", qint64(-1)}, Expect::Text, "ffffffff", 0},
        {"format", {"%+.2e", 1234.5}, Expect::Text, "+1.23e+03", 0},
        {"format", {"%5s|", "ab"}, Expect::Text, "   ab|", 0},
        {"format", {"%s", qint64(12)}, Expect::Text, "12", 0},
        {"format", {"%d", 7.5}, Expect::Text, "8", 0},
        {"format", {"%.3f", qint64(2)}, Expect::Text, "2.000", 0},
        {"format", {"100%% of %d", qint64(3)}, Expect::Text, "100% of 3", 0},
        {"format", {"%d and %d", qint64(3)}, Expect::Text, "3 and %d", 0},
        {"format", {"%n%d", qint64(3)}, Expect::Text, "%n3", 0},
        {"format", {"%p", qint64(3)}, Expect::Text, "%p", 0},
        {"format", {"%*d", qint64(3)}, Expect::Text, "%*d", 0},
        {"format", {"%lld", qint64(3)}, Expect::Text, "3", 0},
        {"format", {"%99999999d", qint64(3)}, Expect::Text, "%99999999d", 0},
        {"format", {"plain", qint64(3)}, Expect::Text, "plain", 0},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(describe(row).toStdString());
        const BuiltinOutcome outcome = callBuiltin(row.name, row.args);
        // A substring that starts past the end is no error: the code is 0 and only the untouched
        // result shows that nothing was taken.
        EXPECT_EQ(outcome.code, 0);
        switch (row.kind) {
        case Expect::Text:
            EXPECT_EQ(outcome.result.kind(), SV_STRING);
            // The expected texts are UTF-8 because some rows hold letters outside ASCII; reading
            // them as Latin-1 would split each such letter in two.
            EXPECT_EQ(outcome.result.toString(), QString::fromUtf8(row.text));
            break;
        case Expect::Integer:
            EXPECT_EQ(outcome.result.kind(), SV_INTEGER);
            EXPECT_EQ(outcome.result.toInteger(), row.number);
            break;
        case Expect::Untouched:
            EXPECT_TRUE(isUntouched(outcome.result));
            break;
        }
    }
}

// Integer text is narrower than numeric text: "1.0" and "1e3" are numbers but not integers. Both
// helpers accept blanks around the number and a leading sign.
TEST(BuiltinText, NumericTextHelpers)
{
    struct Row {
        const char *text;
        bool integer;
        bool numeric;
        // Since -1 marks failure, no row can use it as a successfully parsed number.
        int parsed;  // -1 when parseIntegerText fails
    };
    // 9223372036854775807 is the largest signed 64-bit number: it counts as integer text but does
    // not fit an int, so parsing fails. One more than that is no longer integer text, though still
    // numeric.
    const Row rows[] = {
        {"12", true, true, 12},       {" -7 ", true, true, -7}, {"+3", true, true, 3},
        {"1.0", false, true, -1},     {"1e3", false, true, -1}, {"abc", false, false, -1},
        {"", false, false, -1},       {"9223372036854775807", true, true, -1},
        {"9223372036854775808", false, true, -1},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromLatin1(row.text);
        EXPECT_EQ(isIntegerText(text), row.integer) << row.text;
        EXPECT_EQ(isNumericText(text), row.numeric) << row.text;
        // Starts at 0 so that the last check can show that a failed parse writes -1 into it and
        // does not leave it alone.
        int value = 0;
        EXPECT_EQ(parseIntegerText(text, value), row.parsed != -1) << row.text;
        EXPECT_EQ(value, row.parsed) << row.text;
    }
}

} // namespace builtin_text_test
