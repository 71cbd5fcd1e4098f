/*
 * Pins the text errorText returns for each listed code, which codes have no text, and the numbers
 * behind the code names. Texts are compared character for character, placeholders and wording
 * included, so a change to a message needs the same change here. Codes without a row and codes
 * outside the table share one fallback text. The numbers are checked at compile time, so a shifted
 * name stops the build instead of failing a test.
 */
#include "script/ErrorTable.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace zentrel;

namespace {

// The fallback text, which tells a missing row from a present one in the range test.
const QString kUnknown = QStringLiteral("Unknown error.");

} // namespace

TEST(ErrorTable, TextsOfCodes)
{
    // Covers both ends of the range: -1 and 128 fall just outside and get the fallback. The
    // smallest int is written as a subtraction because 2147483648 does not fit an int.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {-2, "Unknown error."},
        {-1, "Unknown error."},
        {0, "No error."},
        {1, "Missing '%1'"},
        {6, "%1 is invalid. Value must greater than %2."},
        {8, "%1 is invalid. Value must greater than %2."},
        {13, "%1 is not a valid attribute."},
        {14, "%1 is not a valid attribute."},
        {18, "Unknown error."},
        {24, "'%1' is not a valid setting."},
        {32, "Could not add '%2' to event list."},
        {43, "Could not load file %1. %2f"},
        {46, "Zentrel Error: %1, Line %2, File %3."},
        {47, "DirectX Error %1 (%2): %3. \nLine %4, File %5"},
        {55, "C runtime error %1: %2. \nLine %3, File %4"},
        {58, "Zentrel was unable to save the data to:\n\n%1.\n\nClick OK to save the data file to your "
             "local computer. Contact the researchers for instructions on how to send the data file "
             "to them."},
        {62, "Unable to access the data file at \"%1\". Verify this is a valid path."},
        {68, "Failed to load the Microsoft Speech Recognition Engine. Make sure the engine is "
             "installed.\nInternal error message: %1"},
        {89, "'%1' Null pointer passed to function."},
        {113, "'%1' Missing open bracket '}'."},
        {119, "'%1' Error evaluating the expression."},
        {120, "%1"},
        {121, "The graphics system on this device does not support Zentrel. "
              "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS count = %1"},
        {127, "Timeout attribute must be defined when %1 is false."},
        {128, "Unknown error."},
        {1000000, "Unknown error."},
        {-2147483647 - 1, "Unknown error."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorText(c.code), QString::fromUtf8(c.text)) << "code " << c.code;
}

TEST(ErrorTable, ExactlyTheseCodesHaveNoRow)
{
    // Checked in both directions over 0 to 127: a text added for one of these 14 codes fails, and
    // so does a text lost from one of the other 114.
    const QSet<int> withoutRow = {18, 20, 36, 37, 39, 40, 41, 42, 44, 60, 61, 73, 78, 88};
    for (int code = 0; code <= 127; ++code) {
        if (withoutRow.contains(code))
            EXPECT_EQ(errorText(code), kUnknown) << "code " << code;
        else
            EXPECT_NE(errorText(code), kUnknown) << "code " << code;
    }
}

TEST(ErrorTable, ExpressionTextsBeginWithTheQuotedExpression)
{
    // The bounds are the values of ErrNullPointer and ErrEvaluation, so these 31 codes take the
    // expression as %1. The space after the closing quote is part of the check.
    for (int code = 89; code <= 119; ++code)
        EXPECT_TRUE(errorText(code).startsWith(QStringLiteral("'%1' "))) << "code " << code;
}

// Messages, logs and error reports show the numbers, so a name never moves its code.
static_assert(ErrUnknown == -1 && ErrNone == 0 && ErrMissing == 1 && ErrCouldNotLocate == 15
                  && ErrNotValidSetting == 24 && ErrEventNumberNotPositive == 31 && ErrReturned == 88
                  && ErrNullPointer == 89 && ErrEvaluation == 119 && ErrInternetTimeout == 126
                  && ErrTimeoutRequired == 127,
              "error codes keep their numbers");

TEST(ErrorTable, NamesReadTheirTexts)
{
    // Ties names to texts, where the first table ties numbers to texts. ErrReturned is 88, one of
    // the codes without a row, so it reads as the fallback.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {ErrIntegerNotGreater, "%1 is invalid. Value must greater than %2."},
        {ErrInvalidAttributeIgnored, "%1 is not a valid attribute."},
        {ErrEventRedefined, "Redefinition of event %1."},
        {ErrUnableToParseCommand, "Unable to parse command."},
        {ErrSourceLineWithText, "Zentrel Error: %1, Line %2, File %3."},
        {ErrGroupAssignmentNeedsNumericId, "Invalid %1 '%2'. The group assignment method requires a numeric ID."},
        {ErrNoSuchMonitor, "Attempt to use non-existent monitor %1."},
        {ErrReturned, "Unknown error."},
        {ErrMissingCloseBrace, "'%1' Missing open bracket '}'."},
        {ErrInternetTimeout, "Internet timeout error. Files pending: %1."},
    };
    // The code in the message identifies the failing entry, since the loop goes on after a
    // mismatch.
    for (const auto &c : cases)
        EXPECT_EQ(errorText(c.code), QString::fromUtf8(c.text)) << "code " << c.code;
}
