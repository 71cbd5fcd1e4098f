// First form: every entry answers 90 (not supported) until the built-in implementations exist.
#include "BuiltinFunctions.h"

namespace zentrel {

namespace {

// One function serves all rows because it has the BuiltinFunction signature. It reads neither the
// node nor the arguments and leaves result as the caller passed it, so a caller has only the
// returned code to go by.
int notBuiltYet(ExpressionNode *, QList<ScriptValue> &, ScriptValue &) { return 90; }

} // namespace

// Row i must carry the id at kBuiltinFunctionIds[i], so a new function needs its row at the same
// position as its id in the generated list. constexpr lets the check below read the rows at
// compile time, and the extern declaration in the header keeps the table visible to other sources,
// which a constexpr variable alone would not be. More rows than kBuiltinFunctionCount do not
// compile; missing rows would leave zero ids and null implementations at the end.
constexpr ZTBuiltinFunction builtinFunctionTable[kBuiltinFunctionCount] = {
    {FUNC_ABS, notBuiltYet},
    {FUNC_ACOS, notBuiltYet},
    {FUNC_ASIN, notBuiltYet},
    {FUNC_ATAN, notBuiltYet},
    {FUNC_ATAN2, notBuiltYet},
    {FUNC_CAPITALIZE, notBuiltYet},
    {FUNC_CEIL, notBuiltYet},
    {FUNC_CLEAR, notBuiltYet},
    {FUNC_CLIP, notBuiltYet},
    {FUNC_CONCAT, notBuiltYet},
    {FUNC_CONSTANT, notBuiltYet},
    {FUNC_CONTAINS, notBuiltYet},
    {FUNC_CORRECTCOUNT, notBuiltYet},
    {FUNC_CORRECTSTREAK, notBuiltYet},
    {FUNC_COS, notBuiltYet},
    {FUNC_COSH, notBuiltYet},
    {FUNC_COUNT, notBuiltYet},
    {FUNC_DEG, notBuiltYet},
    {FUNC_ENDSWITH, notBuiltYet},
    {FUNC_ERRORCOUNT, notBuiltYet},
    {FUNC_ERRORSTREAK, notBuiltYet},
    {FUNC_EVALUATE, notBuiltYet},
    {FUNC_EXP, notBuiltYet},
    {FUNC_FLOOR, notBuiltYet},
    {FUNC_FORMAT, notBuiltYet},
    {FUNC_FPART, notBuiltYet},
    {FUNC_GETITEM, notBuiltYet},
    {FUNC_IFELSE, notBuiltYet},
    {FUNC_INSERT, notBuiltYet},
    {FUNC_INWINDOWCOUNT, notBuiltYet},
    {FUNC_INWINDOWSTREAK, notBuiltYet},
    {FUNC_IPART, notBuiltYet},
    {FUNC_LENGTH, notBuiltYet},
    {FUNC_LN, notBuiltYet},
    {FUNC_LOG, notBuiltYet},
    {FUNC_LOGN, notBuiltYet},
    {FUNC_MAX, notBuiltYet},
    {FUNC_MAXLATENCY, notBuiltYet},
    {FUNC_MEANLATENCY, notBuiltYet},
    {FUNC_MEDIANLATENCY, notBuiltYet},
    {FUNC_MIN, notBuiltYet},
    {FUNC_MINLATENCY, notBuiltYet},
    {FUNC_MOD, notBuiltYet},
    {FUNC_NOREPLACE, notBuiltYet},
    {FUNC_NOREPLACECORRECT, notBuiltYet},
    {FUNC_NOREPLACEERROR, notBuiltYet},
    {FUNC_NOREPLACENOREPEAT, notBuiltYet},
    {FUNC_NOTINWINDOWCOUNT, notBuiltYet},
    {FUNC_NOTINWINDOWSTREAK, notBuiltYet},
    {FUNC_PERCENTCORRECT, notBuiltYet},
    {FUNC_PERCENTINWINDOW, notBuiltYet},
    {FUNC_POFZ, notBuiltYet},
    {FUNC_POW, notBuiltYet},
    {FUNC_RAD, notBuiltYet},
    {FUNC_RAND, notBuiltYet},
    {FUNC_RANDBERNOULLI, notBuiltYet},
    {FUNC_RANDBINOMIAL, notBuiltYet},
    {FUNC_RANDCHISQUARED, notBuiltYet},
    {FUNC_RANDEXPONENTIAL, notBuiltYet},
    {FUNC_RANDGAMMA, notBuiltYet},
    {FUNC_RANDGAUSSIAN, notBuiltYet},
    {FUNC_RANDGEOMETRIC, notBuiltYet},
    {FUNC_RANDLOGNORMAL, notBuiltYet},
    {FUNC_RANDOM, notBuiltYet},
    {FUNC_RANDPOISSON, notBuiltYet},
    {FUNC_REMOVE, notBuiltYet},
    {FUNC_REPLACE, notBuiltYet},
    {FUNC_REPLACEALL, notBuiltYet},
    {FUNC_REPLACENOREPEAT, notBuiltYet},
    {FUNC_RESET, notBuiltYet},
    {FUNC_ROUND, notBuiltYet},
    {FUNC_SDLATENCY, notBuiltYet},
    {FUNC_SEARCH, notBuiltYet},
    {FUNC_SELECT, notBuiltYet},
    {FUNC_SELECTEDCOUNT, notBuiltYet},
    {FUNC_SEQUENCE, notBuiltYet},
    {FUNC_SETITEM, notBuiltYet},
    {FUNC_SIN, notBuiltYet},
    {FUNC_SINH, notBuiltYet},
    {FUNC_SQRT, notBuiltYet},
    {FUNC_STARTSWITH, notBuiltYet},
    {FUNC_SUBSTRING, notBuiltYet},
    {FUNC_SUMLATENCY, notBuiltYet},
    {FUNC_TAN, notBuiltYet},
    {FUNC_TANH, notBuiltYet},
    {FUNC_TOLOWER, notBuiltYet},
    {FUNC_TOTALCORRECTCOUNT, notBuiltYet},
    {FUNC_TOTALCOUNT, notBuiltYet},
    {FUNC_TOTALERRORCOUNT, notBuiltYet},
    {FUNC_TOTALINWINDOWCOUNT, notBuiltYet},
    {FUNC_TOTALMAXLATENCY, notBuiltYet},
    {FUNC_TOTALMEANLATENCY, notBuiltYet},
    {FUNC_TOTALMEDIANLATENCY, notBuiltYet},
    {FUNC_TOTALMINLATENCY, notBuiltYet},
    {FUNC_TOTALNOTINWINDOWCOUNT, notBuiltYet},
    {FUNC_TOTALNUMCORRECT, notBuiltYet},
    {FUNC_TOTALPERCENTCORRECT, notBuiltYet},
    {FUNC_TOTALPERCENTINWINDOW, notBuiltYet},
    {FUNC_TOTALSDLATENCY, notBuiltYet},
    {FUNC_TOTALSUMLATENCY, notBuiltYet},
    {FUNC_TOTALTRIALCOUNT, notBuiltYet},
    {FUNC_TOTALVARLATENCY, notBuiltYet},
    {FUNC_TOUPPER, notBuiltYet},
    {FUNC_TRIALCOUNT, notBuiltYet},
    {FUNC_TRIM, notBuiltYet},
    {FUNC_TRIMLEFT, notBuiltYet},
    {FUNC_TRIMRIGHT, notBuiltYet},
    {FUNC_UNSELECTEDCOUNT, notBuiltYet},
    {FUNC_VARLATENCY, notBuiltYet},
    {FUNC_ZOFP, notBuiltYet},
};

namespace {

// Compares the table with the generated id list position by position. Swapping the first two rows,
// for example, would put FUNC_ACOS at index 0, where the list has FUNC_ABS, and the result would
// be false. Only ids are compared, so a row with the wrong implementation passes.
constexpr bool tableMatchesBuiltinIds()
{
    // Both arrays are indexed up to the same constant, so a row lost in the middle shows up at its
    // own position, where the next id has moved up.
    for (int i = 0; i < kBuiltinFunctionCount; ++i) {
        if (builtinFunctionTable[i].id != kBuiltinFunctionIds[i])
            return false;
    }
    return true;
}
// Turns a mismatch into a build error, with no check at run time. It has to stand after the table,
// whose values must be known here. The ascending order itself comes from the generated list; this
// only proves that the table follows it.
static_assert(tableMatchesBuiltinIds(), "the table lists the built-in ids in ascending order");

} // namespace

} // namespace zentrel
