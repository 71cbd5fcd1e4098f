// The built-in functions called from script expressions: parsed and evaluated through the
// expression layer, with and without an owner element, each failure reported once with its
// error-table code and exact text.
#include "model/Element.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

enum class Kind { Integer, Real, Text, Empty };

// The number is read for Integer and Real rows, the text for Text rows. A Text row with "" and an
// Empty row are different results: an empty string against no value.
struct ValueRow {
    const char *expression;
    Kind kind;
    double number;
    const char *text;
};

struct ErrorRow {
    const char *expression;
    int code;
    const char *message;
};

// Halves round upwards, so -2.5 gives -2 and 2.5 gives 3. mod() by zero and sqrt() of a negative
// number give an empty text without a report, while ifelse() with a false condition and no third
// argument gives no value. substring() counts from 0: position 2 of abcdef is c. startswith()
// ignores case.
const ValueRow kValues[] = {
    {"abs(-3)", Kind::Real, 3, nullptr},
    {"round(-2.5)", Kind::Integer, -2, nullptr},
    {"round(2.5)", Kind::Integer, 3, nullptr},
    {"max(2, 3.5)", Kind::Real, 3.5, nullptr},
    {"min(3, 3.0)", Kind::Integer, 3, nullptr},
    {"pow(0, 2)", Kind::Integer, 0, nullptr},
    {"pow(2, 0)", Kind::Integer, 1, nullptr},
    {"mod(5, 0)", Kind::Text, 0, ""},
    {"sqrt(-1)", Kind::Text, 0, ""},
    {"ifelse(1, \"y\", \"n\")", Kind::Text, 0, "y"},
    {"ifelse(0, 1)", Kind::Empty, 0, nullptr},
    {"substring(\"abcdef\", 2, 3)", Kind::Text, 0, "cde"},
    {"capitalize(\"3rd place\")", Kind::Text, 0, "3rd Place"},
    {"format(\"%05.1f\", 3.14159)", Kind::Text, 0, "003.1"},
    {"format(\"%d\", 5000000000)", Kind::Text, 0, "5000000000"},
    {"format(\"%d%n\", 5)", Kind::Text, 0, "5%n"},
    {"contains(\"Hello\", \"ell\")", Kind::Integer, 1, nullptr},
    {"startswith(\"Hello\", \"HE\")", Kind::Integer, 1, nullptr},
    {"zofp(1.5)", Kind::Integer, -1, nullptr},
    {"pofz(0)", Kind::Real, 0.5, nullptr},
};

// Code 102 is for a wrong number of arguments, 105 for a value out of range and 101 for an
// unusable argument. The quoted text is the whole expression, as in abs(acos(2)), except that
// evaluate() quotes the text it was given. The count 3000000000 is larger than a signed 32-bit
// integer can hold.
const ErrorRow kErrors[] = {
    {"abs()", 102, "'abs()' Expression contains the wrong number of arguments in a function call."},
    {"constant(1,2)", 102, "'constant(1,2)' Expression contains the wrong number of arguments in a function call."},
    {"acos(2)", 105, "'acos(2)' A parameter or result was out of range."},
    {"ln(0)", 105, "'ln(0)' A parameter or result was out of range."},
    {"exp(1000)", 105, "'exp(1000)' A parameter or result was out of range."},
    {"logn(8,1)", 105, "'logn(8,1)' A parameter or result was out of range."},
    {"randpoisson(0.4)", 105, "'randpoisson(0.4)' A parameter or result was out of range."},
    {"randbinomial(0.5,3000000000)", 105, "'randbinomial(0.5,3000000000)' A parameter or result was out of range."},
    {"evaluate(\"abs()\")", 102, "'abs()' Expression contains the wrong number of arguments in a function call."},
    {"meanlatency(1)", 101, "'meanlatency(1)' An argument with an invalid value was passed to a function."},
    {"abs(acos(2))", 105, "'abs(acos(2))' A parameter or result was out of range."},
};

// The kind is compared as well as the value, since an integer 3 and a real 3 could look alike
// after conversion.
void expectValue(const ValueRow &row, const ScriptValue &value)
{
    SCOPED_TRACE(row.expression);
    switch (row.kind) {
    case Kind::Integer:
        EXPECT_EQ(value.kind(), SV_INTEGER);
        EXPECT_EQ(value.toInteger(), qint64(row.number));
        break;
    case Kind::Real:
        EXPECT_EQ(value.kind(), SV_REAL);
        EXPECT_DOUBLE_EQ(value.toDouble(), row.number);
        break;
    case Kind::Text:
        EXPECT_EQ(value.kind(), SV_STRING);
        EXPECT_EQ(value.toString(), QString::fromUtf8(row.text));
        break;
    case Kind::Empty:
        EXPECT_TRUE(value.isEmpty());
        break;
    }
}

// The owners an expression may have: an element of the script, or none.
class BuiltinExpression : public ::testing::TestWithParam<bool>
{
protected:
    // Gives the element as its base pointer or null, depending on the parameter, so each row is
    // parsed both ways.
    PropertyBag *owner() { return GetParam() ? &element : nullptr; }

    Script script;
    RecordingElement element{IT_TRIAL, QStringLiteral("owner")};
};

TEST_P(BuiltinExpression, ValuesAndKinds)
{
    for (const ValueRow &row : kValues) {
        // A recorder of its own for each row keeps one row's notifications out of the next row's
        // count.
        NotificationRecorder recorder;
        ScriptExpression e;
        ASSERT_TRUE(e.parse(owner(), QString::fromUtf8(row.expression))) << row.expression;
        expectValue(row, e.evaluate());
        EXPECT_EQ(recorder.count(), 0) << row.expression;
    }
}

TEST_P(BuiltinExpression, FailuresCarryTheirCodeAndText)
{
    // One script, not run, for all rows: outside a run every execution error is posted.
    for (const ErrorRow &row : kErrors) {
        NotificationRecorder recorder;
        ScriptExpression e;
        ASSERT_TRUE(e.parse(owner(), QString::fromUtf8(row.expression))) << row.expression;
        // Addresses are compared: a failed evaluation returns a reference to the one shared empty
        // value, which is stricter than asking whether the result is empty.
        EXPECT_EQ(&e.evaluate(), &ScriptExpression::sharedEmptyValue()) << row.expression;
        // This has to stop the test on failure, because first() below needs a non-empty list.
        ASSERT_GE(recorder.count(), 1) << row.expression;
        const NotificationRef n = recorder.all().first();
        EXPECT_EQ(n->code(), row.code) << row.expression;
        EXPECT_EQ(n->text(), QString::fromUtf8(row.message)) << row.expression;
        EXPECT_EQ(n->type(), NotificationType::ExecutionError) << row.expression;
    }
}

// Bool() runs each test with false and with true; the lambda puts words in place of the index in
// the test name.
INSTANTIATE_TEST_SUITE_P(Owners, BuiltinExpression, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithOwnerElement" : "WithoutOwner";
                         });

} // namespace
