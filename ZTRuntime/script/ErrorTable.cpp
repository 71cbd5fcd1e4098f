#include "script/ErrorTable.h"

#include <array>

namespace zentrel {

namespace {

struct ErrorRow {
    int code;
    QString text;
};

constexpr int kFirstCode = -1;
constexpr int kLastCode = 127;

// Codes without a row (18, 20, 36, ...) read as "Unknown error.".
const ErrorRow *errorRows(int &count)
{
    static const ErrorRow rows[] = {
        {-1, QStringLiteral("Unknown error.")},
        {0, QStringLiteral("No error.")},
        {1, QStringLiteral("Missing '%1'")},
        {2, QStringLiteral("Attribute setting '%1' is missing a required argument.")},
        {3, QStringLiteral("The arguments '%1' are incorrect.")},
        {4, QStringLiteral("Missing double quotes.")},
        {5, QStringLiteral("Missing double quotes before '%1'.")},
        {6, QStringLiteral("%1 is invalid. Value must greater than %2.")},
        {7, QStringLiteral("%1 is invalid. Value must be an integer from %2 to %3.")},
        {8, QStringLiteral("%1 is invalid. Value must greater than %2.")},
        {9, QStringLiteral("%1 is invalid. Value must be a number from %2 to %3.")},
        {10, QStringLiteral("Missing ',' or '-' before '%1'.")},
        {11, QStringLiteral("Invalid setting.")},
        {12, QStringLiteral("Mandatory attribute '%1' is not defined.")},
        {13, QStringLiteral("%1 is not a valid attribute.")},
        {14, QStringLiteral("%1 is not a valid attribute.")},
        {15, QStringLiteral("Could not locate %1 '%2'.")},
        {16, QStringLiteral("Unable to open file '%1'. %2")},
        {17, QStringLiteral("Unable to open file '%1'.")},
        {19, QStringLiteral("Redefinition of event %1.")},
        {21, QStringLiteral("The element '%1' returned by branch expression '%2' is the wrong type.")},
        {22, QStringLiteral("Setting has invalid text '%1'.")},
        {23, QStringLiteral("The value of '%1' is invalid.")},
        {24, QStringLiteral("'%1' is not a valid setting.")},
        {25, QStringLiteral("Invalid syntax '%1'.")},
        {26, QStringLiteral("This command '%1' is obsolete and will be ignored.")},
        {27, QStringLiteral("The '%1' property has been deprecated. Consider using the '%2' property instead.")},
        {28, QStringLiteral("Invalid setting. %1 must be a hexadecimal number.")},
        {29, QStringLiteral("%1 %2 is unassigned.")},
        {30, QStringLiteral("Counter values must be 0 or greater.")},
        {31, QStringLiteral("Event number must be greater than 0.")},
        {32, QStringLiteral("Could not add '%2' to event list.")},
        {33, QStringLiteral("Unable to parse command.")},
        {34, QStringLiteral("<%1 %2> is defined more than once.")},
        {35, QStringLiteral("Name of element is missing.")},
        {38, QStringLiteral("Zentrel can not access port COM%1. Verify that this is a valid port on this machine.")},
        {43, QStringLiteral("Could not load file %1. %2f")},
        {45, QStringLiteral("Zentrel Error: Line %1, File %2.")},
        {46, QStringLiteral("Zentrel Error: %1, Line %2, File %3.")},
        {47, QStringLiteral("DirectX Error %1 (%2): %3. \nLine %4, File %5")},
        {48, QStringLiteral("DirectSound Error %1: %2. \nLine %3, File %4")},
        {49, QStringLiteral("DirectInput Error %1: %2. \nLine %3, File %4")},
        {50, QStringLiteral("Speech Error %1: %2. \nLine %3, File %4")},
        {51, QStringLiteral("Voice Key Error %1: %2. \nLine %3, File %4")},
        {52, QStringLiteral("Wave File Error %1: %2. \nLine %3, File %4")},
        {53, QStringLiteral("System error %1: %2\nLine %3, File %4")},
        {54, QStringLiteral("Internet error %1: %2.")},
        {55, QStringLiteral("C runtime error %1: %2. \nLine %3, File %4")},
        {56, QStringLiteral("Unknown system error. \nLine %1, File %2")},
        {57, QStringLiteral("Zentrel was unable to upload data file %1.\n%2.")},
        {58, QStringLiteral("Zentrel was unable to save the data to:\n\n%1.\n\nClick OK to save the data file to your local computer. Contact the researchers for instructions on how to send the data file to them.")},
        {59, QStringLiteral("Zentrel could not open the data file for writing. %1")},
        {62, QStringLiteral("Unable to access the data file at \"%1\". Verify this is a valid path.")},
        {63, QStringLiteral("Unable to load the media file '%1'. %2")},
        {64, QStringLiteral("Unable to load the picture '%1'. %2")},
        {65, QStringLiteral("Unable to load the sound '%1'. %2")},
        {66, QStringLiteral("Unable to load the html file '%1'.")},
        {67, QStringLiteral("Zentrel Media Error: %1 line %2: file %3")},
        {68, QStringLiteral("Failed to load the Microsoft Speech Recognition Engine. Make sure the engine is installed.\nInternal error message: %1")},
        {69, QStringLiteral("Failed to read '%1'. The password is incorrect.")},
        {70, QStringLiteral("File not found. Please verify that the file path '%1' is correct.")},
        {71, QStringLiteral("Failed to set the value of property '%1' on element '%2'.")},
        {72, QStringLiteral("Failed to get the value of property '%1' on element '%2'.")},
        {74, QStringLiteral("Unable to set the value of readonly property '%1' on element '%2'.")},
        {75, QStringLiteral("Invalid expression '%1'")},
        {76, QStringLiteral("The number of option values must be equal to the number of options.")},
        {77, QStringLiteral("Invalid regular expression: %1.")},
        {79, QStringLiteral("The value '%1' is invalid for property '%2'.")},
        {80, QStringLiteral("Invalid %1 '%2'. The group assignment method requires a numeric ID.")},
        {81, QStringLiteral("Subject ID was not specified.")},
        {82, QStringLiteral("Error running trial '%1'. A trial can not be run from within a survey.")},
        {83, QStringLiteral("Could not find a valid encoding for: '%1'.")},
        {84, QStringLiteral("Item values must specificy exactly 8 bits: '%1'.")},
        {85, QStringLiteral("Timeout attribute must be defined when mode is set to 'timer'.")},
        {86, QStringLiteral("Item %1 is not defined.")},
        {87, QStringLiteral("Attempt to use non-existent monitor %1.")},
        {89, QStringLiteral("'%1' Null pointer passed to function.")},
        {90, QStringLiteral("'%1' Item not found.")},
        {91, QStringLiteral("'%1' Element not found.")},
        {92, QStringLiteral("'%1' Expression is empty.")},
        {93, QStringLiteral("'%1' Missing parenthesis.")},
        {94, QStringLiteral("'%1' Unmatched parenthesis.")},
        {95, QStringLiteral("'%1' Unmatched quote.")},
        {96, QStringLiteral("'%1' Unmatched bracket.")},
        {97, QStringLiteral("'%1' Expression contains a syntax error.")},
        {98, QStringLiteral("'%1' Expression is missing a semicolon at the end.")},
        {99, QStringLiteral("'%1' Expression contains an invalid identifier.")},
        {100, QStringLiteral("'%1' The expression contains an unknown property.")},
        {101, QStringLiteral("'%1' An argument with an invalid value was passed to a function.")},
        {102, QStringLiteral("'%1' Expression contains the wrong number of arguments in a function call.")},
        {103, QStringLiteral("'%1' Expression is invalid.")},
        {104, QStringLiteral("'%1' Invalid assignment. Left value must be a property or variable.")},
        {105, QStringLiteral("'%1' A parameter or result was out of range.")},
        {106, QStringLiteral("'%1' Attempted a division by zero.")},
        {107, QStringLiteral("'%1' Expression was broken by break function.")},
        {108, QStringLiteral("'%1' Expression contains an unknown element or property name.")},
        {109, QStringLiteral("'%1' Invalid var declaration. Name contains invalid characters.")},
        {110, QStringLiteral("'%1' Invalid var declaration. The var was already declared.")},
        {111, QStringLiteral("'%1' Invalid escape sequence.")},
        {112, QStringLiteral("'%1' Missing open bracket '{'.")},
        {113, QStringLiteral("'%1' Missing open bracket '}'.")},
        {114, QStringLiteral("'%1' A close bracket '}' was found inside parentheses.")},
        {115, QStringLiteral("'%1' An open parenthesis '(' was found inside brackets.")},
        {116, QStringLiteral("'%1' A close parenthesis ')' was found inside brackets.")},
        {117, QStringLiteral("'%1' The expression attempts to set the value of read-only property.")},
        {118, QStringLiteral("'%1' The expression recurses infinitely.")},
        {119, QStringLiteral("'%1' Error evaluating the expression.")},
        {120, QStringLiteral("%1")},
        {121, QStringLiteral("The graphics system on this device does not support Zentrel. GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS count = %1")},
        {122, QStringLiteral("The graphics system on this device does not support Zentrel. GL_MAX_TEXTURE_IMAGE_UNITS count = %1")},
        {123, QStringLiteral("OpenGL Error: %1. %2")},
        {124, QStringLiteral("OpenGL Shader Error: %1. %2")},
        {125, QStringLiteral("OpenGL Invalid State - %1. %2")},
        {126, QStringLiteral("Internet timeout error. Files pending: %1.")},
        {127, QStringLiteral("Timeout attribute must be defined when %1 is false.")},
    };
    count = int(sizeof rows / sizeof rows[0]);
    return rows;
}

QString unknownErrorText() { return QStringLiteral("Unknown error."); }

// The rows spread over an array indexed by code + 1, so a lookup is one index.
struct ErrorIndex {
    std::array<QString, kLastCode - kFirstCode + 1> texts;
    QString unknown = unknownErrorText();

    ErrorIndex()
    {
        texts.fill(unknown);
        int count = 0;
        const ErrorRow *rows = errorRows(count);
        for (int i = 0; i < count; ++i)
            texts[size_t(rows[i].code - kFirstCode)] = rows[i].text;
    }
};

const ErrorIndex &errorIndex()
{
    static const ErrorIndex index;
    return index;
}

} // namespace

QString errorText(int code)
{
    const ErrorIndex &index = errorIndex();
    if (code < kFirstCode || code > kLastCode)
        return index.unknown;
    return index.texts[size_t(code - kFirstCode)];
}

} // namespace zentrel
