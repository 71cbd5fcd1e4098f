// The engine's small keyword tables and constant texts. A keyword's position is the code that
// parsed settings and stored data hold, so entries never move. Tables marked alphabetical may be
// searched with findKeywordIndex; the others are read by code or searched by their readers.
#pragma once

#include "model/InputDeviceKind.h"

#include <QString>

namespace zentrel {

constexpr int kInputDeviceCount = 21;            // alphabetical
constexpr int kMouseEventCount = 21;             // not alphabetical: "dragdrop" is last
constexpr int kResponseModeCount = 7;            // alphabetical
constexpr int kSelectionModeCount = 18;          // not alphabetical: "serial" before "selector"
constexpr int kSelectionOrderCount = 2;          // alphabetical
constexpr int kSelectionRateCount = 4;           // alphabetical (also the reset rates)
constexpr int kGroupAssignmentCount = 4;         // alphabetical
constexpr int kResponseStatisticCount = 4;       // alphabetical
constexpr int kSpeechResponseCount = 6;          // alphabetical
constexpr int kComparisonOperatorCount = 6;      // not alphabetical
constexpr int kModifierKeyCount = 4;             // alphabetical; "win" is Super on X11
constexpr int kRequiredPermissionCount = 5;      // alphabetical
constexpr int kResponseInterruptCount = 5;       // alphabetical
constexpr int kBooleanWordCount = 2;             // alphabetical
constexpr int kAnimationKindCount = 6;           // alphabetical
constexpr int kPositionCount = 6;                // alphabetical
constexpr int kHorizontalAlignmentCount = 3;     // alphabetical
constexpr int kVerticalAlignmentCount = 3;       // alphabetical
constexpr int kOrientationCount = 3;             // alphabetical
constexpr int kShapeCount = 3;                   // alphabetical
constexpr int kClockModeCount = 4;               // alphabetical
constexpr int kPortSubportCount = 3;             // alphabetical
constexpr int kXidProductCount = 6;              // alphabetical
constexpr int kMeasureUnitCount = 6;             // alphabetical
constexpr int kRunModeCount = 5;                 // alphabetical
constexpr int kBuiltinColumnCount = 28;          // alphabetical
constexpr int kGamepadButtonCount = 28;          // alphabetical, "0" first
constexpr int kJoystickButtonCount = 66;         // alphabetical as strings, "0" first
constexpr int kOperatingSystemCount = 18;        // code order
constexpr int kEventSubTypeCount = 16;           // upper case, code order
constexpr int kTouchKeyboardTypeCount = 11;      // code order
constexpr int kNotificationTypeCount = 9;        // code order
constexpr int kValidationKeywordCount = 19;      // alphabetical; paired with validationPatterns
constexpr int kEmailAddressValidation = 6;       // the one mask matched without regard to case

extern const char *const inputDeviceNames[kInputDeviceCount];
static_assert(IN_XID + 1 == kInputDeviceCount, "a kind is its keyword's position");

extern const char *const mouseEventNames[kMouseEventCount];
extern const char *const responseModeNames[kResponseModeCount];
extern const char *const selectionModeNames[kSelectionModeCount];
extern const char *const selectionOrderNames[kSelectionOrderCount];
extern const char *const selectionRateNames[kSelectionRateCount];
extern const char *const groupAssignmentNames[kGroupAssignmentCount];
extern const char *const responseStatisticNames[kResponseStatisticCount];
extern const char *const speechResponseNames[kSpeechResponseCount];
extern const char *const comparisonOperatorNames[kComparisonOperatorCount];
extern const char *const modifierKeyNames[kModifierKeyCount];
extern const char *const requiredPermissionNames[kRequiredPermissionCount];
extern const char *const responseInterruptNames[kResponseInterruptCount];
extern const char *const booleanWords[kBooleanWordCount];
extern const char *const animationKindNames[kAnimationKindCount];
extern const char *const positionNames[kPositionCount];
extern const char *const horizontalAlignmentNames[kHorizontalAlignmentCount];
extern const char *const verticalAlignmentNames[kVerticalAlignmentCount];
extern const char *const orientationNames[kOrientationCount];
extern const char *const shapeNames[kShapeCount];
extern const char *const clockModeNames[kClockModeCount];
extern const char *const portSubportNames[kPortSubportCount];
extern const char *const xidProductNames[kXidProductCount];
extern const char *const measureUnitNames[kMeasureUnitCount];
extern const char *const runModeNames[kRunModeCount];
extern const char *const builtinColumnNames[kBuiltinColumnCount];
extern const char *const gamepadButtonNames[kGamepadButtonCount];
extern const char *const joystickButtonNames[kJoystickButtonCount];
extern const char *const operatingSystemNames[kOperatingSystemCount];
extern const char *const eventSubTypeNames[kEventSubTypeCount];
extern const char *const touchKeyboardTypeNames[kTouchKeyboardTypeCount];
extern const char *const notificationTypeNames[kNotificationTypeCount];
extern const char *const validationKeywords[kValidationKeywordCount];
// QRegExp patterns, matched against the whole text, by the code of their keyword.
extern const char *const validationPatterns[kValidationKeywordCount];

// Constant texts shared by several parts.
namespace texts {
constexpr char platform[] = "win";               // the computer element's platform
constexpr char continueLabel[] = "Continue";
constexpr char backLabel[] = "Back";
constexpr char monkeyResponse[] = "\"monkey\"";  // response text of the automatic responder
constexpr char clockFormat[] = "h:mm:ss A";
constexpr char stopwatchFormat[] = "mm:ss";
constexpr char devicePathPrefix[] = "\\\\.\\";   // Windows device paths; serial ports here use /dev
constexpr char wildcard[] = "*";
constexpr char quotedEmpty[] = "\"\"";
constexpr char inlineExpressionBegin[] = "<%";
constexpr char inlineExpressionEnd[] = "%>";
constexpr char productName[] = "Zentrel";
constexpr char lineFeed[] = "\n";
constexpr char carriageReturn[] = "\r";
constexpr char crlf[] = "\r\n";
constexpr char tab[] = "\t";
constexpr char blank[] = " ";
constexpr char slash[] = "/";
constexpr char backslash[] = "\\";
constexpr char doubleQuote[] = "\"";
constexpr char zero[] = "0";
} // namespace texts

// The RC4 pass phrase of encrypted scripts and data files: a setting with a compiled-in default.
// Never log or show it.
QString defaultEncryptionPassPhrase();
// Pass phrases shared with the error-report and data services; settings too, never logged.
QString errorReportPassPhrase();
QString dataServicePassPhrase();

// Values built at start together with the tables.
class Measure;
class ScriptValue;
class ZTColor;
extern const ZTColor blackColor;       // likert ratings and survey items
extern const ZTColor whiteColor;       // instruction pages
extern const ZTColor transparentColor; // animated images
extern const ZTColor interstitialDefaultColor; // opaque white
extern const Measure instructionPageDefaultSize; // 6 pt
// The empty value handed out where a value must stand for nothing.
const ScriptValue &emptyScriptValue();

} // namespace zentrel
