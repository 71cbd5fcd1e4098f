/*
 * Maps a numeric error code to its fixed English format text. The texts are written as a list of
 * code and text rows, which the first lookup spreads over an array with one slot per code; later
 * lookups read that array directly. Slots that no row fills hold the unknown-error text, and
 * errorText gives the same text for codes outside the array, so a caller gets a usable message for
 * any integer. The bounds, the array size and the index arithmetic all rest on the same two
 * constants and have to change together.
 */
#include "script/ErrorTable.h"

#include <array>

namespace zentrel {

namespace {

// One entry of the table. The code decides where the text ends up in the index, so the order of
// the rows has no effect on lookups. If two rows had the same code, the later one would replace
// the earlier.
struct ErrorRow {
    int code;
    // A format text whose placeholders are still open. Different codes may share one text, as
    // ErrInvalidAttribute and ErrInvalidAttributeIgnored do, so a code cannot be recovered from
    // its message.
    QString text;
};

// The lowest code is negative, so it is subtracted from a code to get an array position: -1 goes
// to slot 0 and 127 to slot 128.
constexpr int kFirstCode = -1;
constexpr int kLastCode = 127;
// Compares just the two end codes by name. A code added beyond ErrTimeoutRequired needs kLastCode
// raised and this check moved to the new last code; otherwise its row would be written past the
// end of the index, as the filling loop does not test the range.
static_assert(ErrUnknown == kFirstCode && ErrTimeoutRequired == kLastCode, "the index spans every code");

// Codes without a row (18, 20, 36, ...) read as "Unknown error.".
const ErrorRow *errorRows(int &count)
{
    // Static, because the function returns a pointer to these rows and they must outlive the call.
    // They are built on the first call. A new message needs a row here whose code lies from -1 to
    // 127; a code left out still works and reads as the unknown-error text.
    static const ErrorRow rows[] = {
        {ErrUnknown, QStringLiteral("Unknown error.")},
        {ErrNone, QStringLiteral("No error.")},
        {ErrMissing, QStringLiteral("Missing '%1'")},
        {ErrMissingArgument, QStringLiteral("Attribute setting '%1' is missing a required argument.")},
        {ErrIncorrectArguments, QStringLiteral("The arguments '%1' are incorrect.")},
        {ErrMissingQuotes, QStringLiteral("Missing double quotes.")},
        {ErrMissingQuotesBefore, QStringLiteral("Missing double quotes before '%1'.")},
        {ErrIntegerNotGreater, QStringLiteral("%1 is invalid. Value must greater than %2.")},
        {ErrIntegerOutOfRange, QStringLiteral("%1 is invalid. Value must be an integer from %2 to %3.")},
        {ErrNumberNotGreater, QStringLiteral("%1 is invalid. Value must greater than %2.")},
        {ErrNumberOutOfRange, QStringLiteral("%1 is invalid. Value must be a number from %2 to %3.")},
        {ErrMissingSeparator, QStringLiteral("Missing ',' or '-' before '%1'.")},
        {ErrInvalidSetting, QStringLiteral("Invalid setting.")},
        {ErrMandatoryAttribute, QStringLiteral("Mandatory attribute '%1' is not defined.")},
        {ErrInvalidAttribute, QStringLiteral("%1 is not a valid attribute.")},
        {ErrInvalidAttributeIgnored, QStringLiteral("%1 is not a valid attribute.")},
        {ErrCouldNotLocate, QStringLiteral("Could not locate %1 '%2'.")},
        {ErrUnableToOpenFileBecause, QStringLiteral("Unable to open file '%1'. %2")},
        {ErrUnableToOpenFile, QStringLiteral("Unable to open file '%1'.")},
        {ErrEventRedefined, QStringLiteral("Redefinition of event %1.")},
        {ErrBranchElementWrongType, QStringLiteral("The element '%1' returned by branch expression '%2' is the wrong type.")},
        {ErrInvalidSettingText, QStringLiteral("Setting has invalid text '%1'.")},
        {ErrInvalidValue, QStringLiteral("The value of '%1' is invalid.")},
        {ErrNotValidSetting, QStringLiteral("'%1' is not a valid setting.")},
        {ErrInvalidSyntax, QStringLiteral("Invalid syntax '%1'.")},
        {ErrObsoleteCommand, QStringLiteral("This command '%1' is obsolete and will be ignored.")},
        {ErrDeprecatedProperty, QStringLiteral("The '%1' property has been deprecated. Consider using the '%2' property instead.")},
        {ErrNotHexadecimal, QStringLiteral("Invalid setting. %1 must be a hexadecimal number.")},
        {ErrUnassigned, QStringLiteral("%1 %2 is unassigned.")},
        {ErrNegativeCounterValue, QStringLiteral("Counter values must be 0 or greater.")},
        {ErrEventNumberNotPositive, QStringLiteral("Event number must be greater than 0.")},
        {ErrCouldNotAddToEventList, QStringLiteral("Could not add '%2' to event list.")},
        {ErrUnableToParseCommand, QStringLiteral("Unable to parse command.")},
        {ErrDefinedMoreThanOnce, QStringLiteral("<%1 %2> is defined more than once.")},
        {ErrMissingElementName, QStringLiteral("Name of element is missing.")},
        {ErrComPortInaccessible, QStringLiteral("Zentrel can not access port COM%1. Verify that this is a valid port on this machine.")},
        {ErrCouldNotLoadFile, QStringLiteral("Could not load file %1. %2f")},
        {ErrSourceLine, QStringLiteral("Zentrel Error: Line %1, File %2.")},
        {ErrSourceLineWithText, QStringLiteral("Zentrel Error: %1, Line %2, File %3.")},
        {ErrDirectX, QStringLiteral("DirectX Error %1 (%2): %3. \nLine %4, File %5")},
        {ErrDirectSound, QStringLiteral("DirectSound Error %1: %2. \nLine %3, File %4")},
        {ErrDirectInput, QStringLiteral("DirectInput Error %1: %2. \nLine %3, File %4")},
        {ErrSpeech, QStringLiteral("Speech Error %1: %2. \nLine %3, File %4")},
        {ErrVoiceKey, QStringLiteral("Voice Key Error %1: %2. \nLine %3, File %4")},
        {ErrWaveFile, QStringLiteral("Wave File Error %1: %2. \nLine %3, File %4")},
        {ErrSystem, QStringLiteral("System error %1: %2\nLine %3, File %4")},
        {ErrInternet, QStringLiteral("Internet error %1: %2.")},
        {ErrCRuntime, QStringLiteral("C runtime error %1: %2. \nLine %3, File %4")},
        {ErrUnknownSystem, QStringLiteral("Unknown system error. \nLine %1, File %2")},
        {ErrUploadFailed, QStringLiteral("Zentrel was unable to upload data file %1.\n%2.")},
        {ErrSaveDataFailed, QStringLiteral("Zentrel was unable to save the data to:\n\n%1.\n\nClick OK to save the data file to your local computer. Contact the researchers for instructions on how to send the data file to them.")},
        {ErrDataFileNotWritable, QStringLiteral("Zentrel could not open the data file for writing. %1")},
        {ErrDataFileInaccessible, QStringLiteral("Unable to access the data file at \"%1\". Verify this is a valid path.")},
        {ErrMediaFileLoad, QStringLiteral("Unable to load the media file '%1'. %2")},
        {ErrPictureLoad, QStringLiteral("Unable to load the picture '%1'. %2")},
        {ErrSoundLoad, QStringLiteral("Unable to load the sound '%1'. %2")},
        {ErrHtmlFileLoad, QStringLiteral("Unable to load the html file '%1'.")},
        {ErrMedia, QStringLiteral("Zentrel Media Error: %1 line %2: file %3")},
        {ErrSpeechEngineLoad, QStringLiteral("Failed to load the Microsoft Speech Recognition Engine. Make sure the engine is installed.\nInternal error message: %1")},
        {ErrWrongPassword, QStringLiteral("Failed to read '%1'. The password is incorrect.")},
        {ErrFileNotFound, QStringLiteral("File not found. Please verify that the file path '%1' is correct.")},
        {ErrSetPropertyFailed, QStringLiteral("Failed to set the value of property '%1' on element '%2'.")},
        {ErrGetPropertyFailed, QStringLiteral("Failed to get the value of property '%1' on element '%2'.")},
        {ErrReadOnlyProperty, QStringLiteral("Unable to set the value of readonly property '%1' on element '%2'.")},
        {ErrInvalidExpression, QStringLiteral("Invalid expression '%1'")},
        {ErrOptionValueCount, QStringLiteral("The number of option values must be equal to the number of options.")},
        {ErrInvalidRegularExpression, QStringLiteral("Invalid regular expression: %1.")},
        {ErrInvalidPropertyValue, QStringLiteral("The value '%1' is invalid for property '%2'.")},
        {ErrGroupAssignmentNeedsNumericId, QStringLiteral("Invalid %1 '%2'. The group assignment method requires a numeric ID.")},
        {ErrSubjectIdMissing, QStringLiteral("Subject ID was not specified.")},
        {ErrTrialInSurvey, QStringLiteral("Error running trial '%1'. A trial can not be run from within a survey.")},
        {ErrNoValidEncoding, QStringLiteral("Could not find a valid encoding for: '%1'.")},
        {ErrItemNotEightBits, QStringLiteral("Item values must specificy exactly 8 bits: '%1'.")},
        {ErrTimerModeNeedsTimeout, QStringLiteral("Timeout attribute must be defined when mode is set to 'timer'.")},
        {ErrItemUndefined, QStringLiteral("Item %1 is not defined.")},
        {ErrNoSuchMonitor, QStringLiteral("Attempt to use non-existent monitor %1.")},
        {ErrNullPointer, QStringLiteral("'%1' Null pointer passed to function.")},
        {ErrItemNotFound, QStringLiteral("'%1' Item not found.")},
        {ErrElementNotFound, QStringLiteral("'%1' Element not found.")},
        {ErrEmptyExpression, QStringLiteral("'%1' Expression is empty.")},
        {ErrMissingParenthesis, QStringLiteral("'%1' Missing parenthesis.")},
        {ErrUnmatchedParenthesis, QStringLiteral("'%1' Unmatched parenthesis.")},
        {ErrUnmatchedQuote, QStringLiteral("'%1' Unmatched quote.")},
        {ErrUnmatchedBracket, QStringLiteral("'%1' Unmatched bracket.")},
        {ErrExpressionSyntax, QStringLiteral("'%1' Expression contains a syntax error.")},
        {ErrMissingSemicolon, QStringLiteral("'%1' Expression is missing a semicolon at the end.")},
        {ErrInvalidIdentifier, QStringLiteral("'%1' Expression contains an invalid identifier.")},
        {ErrUnknownProperty, QStringLiteral("'%1' The expression contains an unknown property.")},
        {ErrInvalidArgument, QStringLiteral("'%1' An argument with an invalid value was passed to a function.")},
        {ErrWrongArgumentCount, QStringLiteral("'%1' Expression contains the wrong number of arguments in a function call.")},
        {ErrExpressionIsInvalid, QStringLiteral("'%1' Expression is invalid.")},
        {ErrInvalidAssignment, QStringLiteral("'%1' Invalid assignment. Left value must be a property or variable.")},
        {ErrOutOfRange, QStringLiteral("'%1' A parameter or result was out of range.")},
        {ErrDivisionByZero, QStringLiteral("'%1' Attempted a division by zero.")},
        {ErrBrokenByBreak, QStringLiteral("'%1' Expression was broken by break function.")},
        {ErrUnknownElementOrProperty, QStringLiteral("'%1' Expression contains an unknown element or property name.")},
        {ErrInvalidVarName, QStringLiteral("'%1' Invalid var declaration. Name contains invalid characters.")},
        {ErrVarAlreadyDeclared, QStringLiteral("'%1' Invalid var declaration. The var was already declared.")},
        {ErrInvalidEscape, QStringLiteral("'%1' Invalid escape sequence.")},
        {ErrMissingOpenBrace, QStringLiteral("'%1' Missing open bracket '{'.")},
        {ErrMissingCloseBrace, QStringLiteral("'%1' Missing open bracket '}'.")},
        {ErrCloseBraceInParentheses, QStringLiteral("'%1' A close bracket '}' was found inside parentheses.")},
        {ErrOpenParenthesisInBraces, QStringLiteral("'%1' An open parenthesis '(' was found inside brackets.")},
        {ErrCloseParenthesisInBraces, QStringLiteral("'%1' A close parenthesis ')' was found inside brackets.")},
        {ErrReadOnlyAssignment, QStringLiteral("'%1' The expression attempts to set the value of read-only property.")},
        {ErrInfiniteRecursion, QStringLiteral("'%1' The expression recurses infinitely.")},
        {ErrEvaluation, QStringLiteral("'%1' Error evaluating the expression.")},
        {ErrText, QStringLiteral("%1")},
        {ErrTooFewVertexTextureUnits, QStringLiteral("The graphics system on this device does not support Zentrel. GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS count = %1")},
        {ErrTooFewTextureUnits, QStringLiteral("The graphics system on this device does not support Zentrel. GL_MAX_TEXTURE_IMAGE_UNITS count = %1")},
        {ErrOpenGL, QStringLiteral("OpenGL Error: %1. %2")},
        {ErrOpenGLShader, QStringLiteral("OpenGL Shader Error: %1. %2")},
        {ErrOpenGLState, QStringLiteral("OpenGL Invalid State - %1. %2")},
        {ErrInternetTimeout, QStringLiteral("Internet timeout error. Files pending: %1.")},
        {ErrTimeoutRequired, QStringLiteral("Timeout attribute must be defined when %1 is false.")},
    };
    // Counted here, where rows is still an array and its full size is known. The caller receives a
    // plain pointer, from which the length can't be worked out, hence the output parameter. Rows
    // may be added or removed without touching a number.
    count = int(sizeof rows / sizeof rows[0]);
    return rows;
}

// Supplies the text for gaps and for codes out of range without searching the rows. The ErrUnknown
// row spells the same text separately and is what code -1 returns, so the two must be changed
// together, or -1 and a gap such as 18 would read differently.
QString unknownErrorText() { return QStringLiteral("Unknown error."); }

// The rows spread over an array indexed by code + 1, so a lookup is one index.
struct ErrorIndex {
    // Holds 127 - (-1) + 1 = 129 texts, one for each code in the range, whether or not it has a
    // row.
    std::array<QString, kLastCode - kFirstCode + 1> texts;
    // Kept apart from the array so that errorText has something to return when a code has no slot
    // at all. Its initialiser runs before the constructor body, which relies on it for the fill.
    QString unknown = unknownErrorText();

    ErrorIndex()
    {
        // Must come before the rows are copied in, as it overwrites every slot. Without it a code
        // that has no row would give an empty string: code 18 maps to slot 19, which no row
        // touches, so it keeps this text.
        texts.fill(unknown);
        int count = 0;
        // Sets count as well as returning the rows, so it has to run before the loop reads count.
        const ErrorRow *rows = errorRows(count);
        for (int i = 0; i < count; ++i)
            texts[size_t(rows[i].code - kFirstCode)] = rows[i].text;
    }
};

const ErrorIndex &errorIndex()
{
    // Built by the first lookup and not at program start, so it can be used from the initialisers
    // of other static objects too. The language guarantees that the construction runs once even if
    // several threads arrive together, and the index is constant afterwards, so lookups need no
    // lock.
    static const ErrorIndex index;
    return index;
}

} // namespace

// Returns the text by value with its placeholders unfilled. The copy shares its data with the
// table until it is modified, so it is cheap, and a caller that changes its copy leaves the table
// as it was.
QString errorText(int code)
{
    const ErrorIndex &index = errorIndex();
    // Tested before the subtraction, because the array access itself checks nothing. Code 128
    // would give slot 129, one past the end, and code -2 would give -1, which turns into a huge
    // value as size_t.
    if (code < kFirstCode || code > kLastCode)
        return index.unknown;
    return index.texts[size_t(code - kFirstCode)];
}

} // namespace zentrel
