// The argument-count rule of all built-ins: a count outside the function's range answers 102
// before anything is converted, and the result stays as it was.
#include "support/BuiltinCall.h"

#include <QSet>

#include <set>

using namespace zentrel;

namespace {

// Holds the expected argument range of each built-in in a list of its own and compares the real
// function table with it. The first test calls each function with counts outside and inside its
// range, the second checks which functions answer 90, and the third checks that names and
// implementations match one to one. Because the number of distinct names must equal
// kBuiltinFunctionCount, a built-in added to the program also needs a row here.
struct CountRow {
    const char *name;
    int minCount;
    int maxCount;  // -1: no upper bound
};

// Written out by hand and not derived from the function table, so that a wrong range there shows
// up as a difference. For ifelse and select the bounds differ because their last argument may be
// left out.
constexpr CountRow kCounts[] = {
    // Numeric.
    {"abs", 1, 1}, {"acos", 1, 1}, {"asin", 1, 1}, {"atan", 1, 1}, {"atan2", 2, 2}, {"ceil", 1, 1},
    {"clip", 3, 3}, {"cos", 1, 1}, {"cosh", 1, 1}, {"deg", 1, 1}, {"evaluate", 1, 1}, {"exp", 1, 1},
    {"floor", 1, 1}, {"fpart", 1, 1}, {"ifelse", 2, 3}, {"ipart", 1, 1}, {"ln", 1, 1}, {"log", 1, 1},
    {"logn", 2, 2}, {"max", 1, -1}, {"min", 1, -1}, {"mod", 2, 2}, {"pofz", 1, 1}, {"pow", 2, 2},
    {"rad", 1, 1}, {"round", 1, 1}, {"select", 3, 4}, {"sin", 1, 1}, {"sinh", 1, 1}, {"sqrt", 1, 1},
    {"tan", 1, 1}, {"tanh", 1, 1}, {"zofp", 1, 1},
    // Random draws.
    {"rand", 2, 2}, {"randbernoulli", 1, 1}, {"randbinomial", 2, 2}, {"randchisquared", 1, 1},
    {"randexponential", 1, 1}, {"randgamma", 2, 2}, {"randgaussian", 2, 2}, {"randgeometric", 1, 1},
    {"randlognormal", 2, 2}, {"randpoisson", 1, 1},
    // Text.
    {"capitalize", 1, 1}, {"concat", 2, 2}, {"contains", 2, 2}, {"endswith", 2, 2}, {"format", 2, 2},
    {"length", 1, 1}, {"replaceall", 3, 3}, {"search", 2, 2}, {"startswith", 2, 2},
    {"substring", 3, 3}, {"tolower", 1, 1}, {"toupper", 1, 1}, {"trim", 2, 2}, {"trimleft", 2, 2},
    {"trimright", 2, 2},
    // Items and selection.
    {"clear", 1, 1}, {"constant", 1, 1}, {"getitem", 2, 2}, {"insert", 3, 3}, {"noreplace", 1, -1},
    {"noreplacecorrect", 1, -1}, {"noreplaceerror", 1, -1}, {"noreplacenorepeat", 1, -1},
    {"random", 1, -1}, {"remove", 2, 2}, {"replace", 1, -1}, {"replacenorepeat", 1, -1},
    {"reset", 1, 1}, {"sequence", 1, -1}, {"setitem", 3, 3},
    // Statistics over elements.
    {"correctcount", 1, -1}, {"correctstreak", 1, -1}, {"count", 1, -1}, {"errorcount", 1, -1},
    {"errorstreak", 1, -1}, {"inwindowcount", 1, -1}, {"inwindowstreak", 1, -1},
    {"maxlatency", 1, -1}, {"meanlatency", 1, -1}, {"medianlatency", 1, -1}, {"minlatency", 1, -1},
    {"notinwindowcount", 1, -1}, {"notinwindowstreak", 1, -1}, {"percentcorrect", 1, -1},
    {"percentinwindow", 1, -1}, {"sdlatency", 1, -1}, {"selectedcount", 1, -1},
    {"sumlatency", 1, -1}, {"totalcorrectcount", 1, -1}, {"totalcount", 1, -1},
    {"totalerrorcount", 1, -1}, {"totalinwindowcount", 1, -1}, {"totalmaxlatency", 1, -1},
    {"totalmeanlatency", 1, -1}, {"totalmedianlatency", 1, -1}, {"totalminlatency", 1, -1},
    {"totalnotinwindowcount", 1, -1}, {"totalnumcorrect", 1, -1}, {"totalpercentcorrect", 1, -1},
    {"totalpercentinwindow", 1, -1}, {"totalsdlatency", 1, -1}, {"totalsumlatency", 1, -1},
    {"totaltrialcount", 1, -1}, {"totalvarlatency", 1, -1}, {"trialcount", 1, -1},
    {"unselectedcount", 1, -1}, {"varlatency", 1, -1},
};

// Builds the values 1 to count. They suit the counting tests because only the number of arguments
// is judged; for many functions they are of the wrong kind, and the call then fails with some
// other code.
QList<ScriptValue> numbers(int count)
{
    QList<ScriptValue> args;
    for (int i = 0; i < count; ++i)
        args << ScriptValue(qint64(i + 1));
    return args;
}

} // namespace

TEST(BuiltinTable, EveryEntryChecksItsArgumentCountFirst)
{
    // A set, so a name listed twice counts once and cannot hide a missing one in the size check at
    // the end.
    QSet<QString> names;
    for (const CountRow &row : kCounts) {
        names.insert(QString::fromLatin1(row.name));
        SCOPED_TRACE(row.name);
        // For clip, with exactly 3 arguments, the wrong counts are 2, 4 and 6; for ifelse, with 2
        // to 3, they are 1, 4 and 6. Functions without an upper bound get only the count below
        // their minimum.
        QList<int> wrong;
        if (row.minCount > 0)
            wrong << row.minCount - 1;
        if (row.maxCount >= 0)
            wrong << row.maxCount + 1 << row.maxCount + 3;
        for (const int count : wrong) {
            const BuiltinOutcome outcome = callBuiltin(row.name, numbers(count));
            EXPECT_EQ(outcome.code, 102) << count << " arguments";
            EXPECT_TRUE(isUntouched(outcome.result)) << count << " arguments";
        }
        // Without an upper bound two more than the minimum are tried, so min is called with 1, 2
        // and 3 arguments.
        const int right = row.maxCount >= 0 ? row.maxCount : row.minCount + 2;
        // Only 102 is ruled out here. trialcount(1), for instance, passes the count check and then
        // fails with 101 because a number is no element.
        for (int count = row.minCount; count <= right; ++count)
            EXPECT_NE(callBuiltin(row.name, numbers(count)).code, 102) << count << " arguments";
    }
    EXPECT_EQ(names.size(), kBuiltinFunctionCount);
}

TEST(BuiltinTable, NoEntryAnswersNotSupportedForAValidCall)
{
    // 90 is left only to the two streak functions over elements, which have no pooled form.
    for (const CountRow &row : kCounts) {
        const QString name = QString::fromLatin1(row.name);
        const int code = callBuiltin(row.name, numbers(row.minCount)).code;
        // The argument is the number 1, not an element, and the answer must still be 90. The
        // streak functions therefore report this ahead of the 101 that trialcount gives for a
        // number.
        if (name == QLatin1String("correctstreak") || name == QLatin1String("errorstreak"))
            EXPECT_EQ(code, 90) << row.name;
        else
            EXPECT_NE(code, 90) << row.name;
    }
}

TEST(BuiltinTable, EveryEntryHasItsOwnImplementation)
{
    // Two entries sharing an implementation would fall together in the set and make it smaller
    // than the table.
    std::set<BuiltinFunction> implementations;
    for (const ZTBuiltinFunction &entry : builtinFunctionTable)
        implementations.insert(entry.implementation);
    EXPECT_EQ(int(implementations.size()), kBuiltinFunctionCount);
    for (const CountRow &row : kCounts) {
        const ZTBuiltinFunction *entry = ZTSchemaRegistry::findBuiltinFunction(QString::fromLatin1(row.name));
        // ASSERT is needed because the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr) << row.name;
        // Goes from name to entry and from its implementation back to the name. The way back is
        // only unique if no two entries share an implementation, which the size check above
        // establishes.
        EXPECT_EQ(ZTSchemaRegistry::builtinFunctionName(entry->implementation), QString::fromLatin1(row.name));
    }
}
