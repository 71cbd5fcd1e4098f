/*
 * Defines the keyword tables, validation patterns, pass phrase readers and shared default values
 * that other code reaches through the header. A keyword's index is its code, so readers turn text
 * into a number by searching a table and turn the number back by indexing it. The header include
 * must stay: const objects at namespace scope are private to their file unless an extern
 * declaration comes first. The array bounds come from the header as well; an entry too many fails
 * to compile, but one too few leaves a null pointer at the end.
 */
#include "model/ZTEngineTables.h"

#include "values/Measure.h"
#include "values/ScriptValue.h"
#include "platform/Settings.h"
#include "values/ZTColor.h"

namespace zentrel {

// The header ties the last entry, "xid" at 20, to IN_XID. That assertion catches a changed count
// but not two swapped names, so the order here must be kept in step with the kinds by hand.
const char *const inputDeviceNames[kInputDeviceCount] = {
    "com", "dragdrop", "eyetracker", "instruct", "joystick", "keyboard", "likert", "lpt",
    "lptdata", "mouse", "mousekey", "mouseover", "openended", "slidertrial", "speech",
    "surveyitem", "surveypage", "touchscreen", "voicekey", "voicerecord", "xid",
};

// Sorted up to "xbuttonnup" at 19; "dragdrop" follows at 20, so a search that relies on order
// would miss it.
const char *const mouseEventNames[kMouseEventCount] = {
    "lbuttondblclk", "lbuttondown", "lbuttonup", "mbuttondblclk", "mbuttondown", "mbuttonup",
    "mousemove", "mousewheel", "rbuttondblclk", "rbuttondown", "rbuttonup", "xbutton1dblclk",
    "xbutton1down", "xbutton1up", "xbutton2dblclk", "xbutton2down", "xbutton2up",
    "xbuttonndblclk", "xbuttonndown", "xbuttonnup", "dragdrop",
};

const char *const responseModeNames[kResponseModeCount] = {
    "anykey", "anyresponse", "correct", "free", "noresponse", "timeout", "window",
};

// Sorting "selector" into place would give it 15 and push "sequence" from 15 to 16 and "serial"
// from 16 to 17, changing the meaning of stored codes. Search this table entry by entry.
const char *const selectionModeNames[kSelectionModeCount] = {
    "constant", "current", "expression", "linked", "next", "noreplace", "noreplacecorrect",
    "noreplaceerror", "noreplacenorepeat", "noreplacenot", "not", "random", "replace",
    "replacenorepeat", "replacenot", "sequence", "serial", "selector",
};

// These codes are separate from the selection modes: "random" is 0 here and 11 there, "sequence" 1
// here and 15 there.
const char *const selectionOrderNames[kSelectionOrderCount] = {"random", "sequence"};

const char *const selectionRateNames[kSelectionRateCount] = {"always", "block", "experiment", "trial"};

const char *const groupAssignmentNames[kGroupAssignmentCount] = {
    "groupnumber", "random", "sessionnumber", "subjectnumber",
};

const char *const responseStatisticNames[kResponseStatisticCount] = {"max", "mean", "median", "min"};

const char *const speechResponseNames[kSpeechResponseCount] = {
    "hypothesis", "identify", "phrase", "sound", "speech", "utterance",
};

// Each of ">=" and "<=" stands before its one-character beginning. A reader that tries the entries
// in order as prefixes thus meets ">=" before ">"; with the order reversed it would stop at ">"
// and leave the "=" behind.
const char *const comparisonOperatorNames[kComparisonOperatorCount] = {"==", ">=", ">", "<=", "<", "!="};

const char *const modifierKeyNames[kModifierKeyCount] = {"alt", "ctrl", "shift", "win"};

const char *const requiredPermissionNames[kRequiredPermissionCount] = {
    "photocapture", "screencapture", "setmouseposition", "soundcapture", "speech",
};

// parseResponseInterrupt maps these positions through a second array of the same length, so a
// change of order here needs the same change there.
const char *const responseInterruptNames[kResponseInterruptCount] = {
    "false", "frames", "immediate", "trial", "true",
};

// The index equals the truth value, 0 for "false" and 1 for "true"; parseFeedbackMessages relies
// on the 0.
const char *const booleanWords[kBooleanWordCount] = {"false", "true"};

const char *const animationKindNames[kAnimationKindCount] = {
    "circle", "dynamic", "path", "points", "rotation", "size",
};

// Codes of this table and the two alignment tables below do not mix: "center" is 2 here, 0 in the
// horizontal table and 1 in the vertical one.
const char *const positionNames[kPositionCount] = {"anywhere", "bottom", "center", "left", "right", "top"};

const char *const horizontalAlignmentNames[kHorizontalAlignmentCount] = {"center", "left", "right"};

const char *const verticalAlignmentNames[kVerticalAlignmentCount] = {"bottom", "center", "top"};

const char *const orientationNames[kOrientationCount] = {"horizontal", "horizontalequal", "vertical"};

const char *const shapeNames[kShapeCount] = {"circle", "rectangle", "triangle"};

const char *const clockModeNames[kClockModeCount] = {"clock", "progressbar", "stopwatch", "timer"};

const char *const portSubportNames[kPortSubportCount] = {"control", "data", "status"};

// "voicekey" is a product here, with code 5; as an input device the same word has code 18.
const char *const xidProductNames[kXidProductCount] = {
    "cpod", "lumina", "mpod", "responsepad", "stimtracker", "voicekey",
};

const char *const measureUnitNames[kMeasureUnitCount] = {"cm", "in", "mm", "pct", "pt", "px"};

// "monkeysceencapture" is spelled so in stored arguments; the full spelling matches nothing.
const char *const runModeNames[kRunModeCount] = {
    "fast", "human", "monkey", "monkeysceencapture", "validate",
};

// Several names begin with another one, as "stimulusitem" does with "stimulus", so a match has to
// cover the whole word.
const char *const builtinColumnNames[kBuiltinColumnCount] = {
    "blockcode", "blocknum", "blocktimeout", "build", "correct", "date", "group", "inwindow",
    "latency", "memory", "posttrialpause", "pretrialpause", "response", "responsetext", "session",
    "stimulus", "stimulusitem", "stimulusnumber", "stimulusonset", "string", "subject", "time",
    "trialcode", "trialdata", "trialduration", "trialnum", "trialtimeout", "windowcenter",
};

// Sorted by character code, where digits come before letters: "0" leads the table, and "buttonl3"
// stands before "buttonleft".
const char *const gamepadButtonNames[kGamepadButtonCount] = {
    "0", "buttona", "buttonb", "buttoncenter", "buttondown", "buttonguide", "buttonl1",
    "buttonl2", "buttonl3", "buttonleft", "buttonr1", "buttonr2", "buttonr3", "buttonright",
    "buttonselect", "buttonstart", "buttonup", "buttonx", "buttony", "change",
    "leftthumbstickback", "leftthumbstickforward", "leftthumbstickleft", "leftthumbstickright",
    "rightthumbstickback", "rightthumbstickforward", "rightthumbstickleft",
    "rightthumbstickright",
};

// Ordered as strings, so button10 comes before button2.
const char *const joystickButtonNames[kJoystickButtonCount] = {
    "0", "back", "button1", "button10", "button11", "button12", "button13", "button14",
    "button15", "button16", "button17", "button18", "button19", "button2", "button20",
    "button21", "button22", "button23", "button24", "button25", "button26", "button27",
    "button28", "button29", "button3", "button30", "button31", "button32", "button4", "button5",
    "button6", "button7", "button8", "button9", "change", "down", "forward", "left", "pov1back",
    "pov1forward", "pov1left", "pov1right", "pov2back", "pov2forward", "pov2left", "pov2right",
    "pov3back", "pov3forward", "pov3left", "pov3right", "pov4back", "pov4forward", "pov4left",
    "pov4right", "rback", "rdown", "rforward", "right", "rleft", "rright", "rup", "slider1left",
    "slider1right", "slider2left", "slider2right", "up",
};

// Neither alphabetical nor grouped by platform: "osx" at 11 lies between "win7" at 10 and "win8"
// at 12. A comparison of codes therefore cannot tell one platform family from another.
const char *const operatingSystemNames[kOperatingSystemCount] = {
    "win32s", "win95", "win98", "winnt35", "winnt4", "win2000", "winme", "winxp", "win2003",
    "vista", "win7", "osx", "win8", "ios", "win81", "win10", "android", "future",
};

// Some names extend others, such as "WM_OPENENDED" at 5 and "WM_OPENENDED_SENDRESPONSE" at 6, so
// they must be compared in full.
const char *const eventSubTypeNames[kEventSubTypeCount] = {
    "WM_NONE", "WM_SPEECH", "WM_LIKERT", "WM_SLIDERTRIAL", "WM_SLIDERTRIAL_SENDRESPONSE",
    "WM_OPENENDED", "WM_OPENENDED_SENDRESPONSE", "WM_INSTRUCT", "WM_SURVEYPAGE", "WM_EYEDATA",
    "WM_DRAGDROP", "WM_ZT_KEY", "WM_WIM_DATA", "WM_ZT_MOUSEKEY", "WM_ZT_ACTION", "WM_ZT_VOICE",
};

const char *const touchKeyboardTypeNames[kTouchKeyboardTypeCount] = {
    "default", "asciicapable", "numbersandpunctuation", "url", "numberpad", "phonepad",
    "namephonepad", "emailaddress", "decimalpad", "twitter", "websearch",
};

// Mixed case, unlike the lower-case keyword tables; a case-sensitive comparison needs exactly this
// spelling.
const char *const notificationTypeNames[kNotificationTypeCount] = {
    "Text", "ScriptBold", "ScriptError", "ScriptWarning", "Message", "ExecutionError", "Debug",
    "Data", "DebugTrace",
};

// Runs in parallel with validationPatterns: "date" at 3 uses the pattern at 3, month first, while
// "europeandate" at 7 uses the day-first one. A new keyword needs its pattern at the same index,
// and one inserted before "emailaddress" would also move that entry away from
// kEmailAddressValidation. The number patterns accept commas only between groups of three, so
// "1,234" is an integer and "12,34" is not; "dollars" wants two decimals after a point, so
// "$1,234.50" fits and "1.5" does not.
const char *const validationKeywords[kValidationKeywordCount] = {
    "alphabetic", "alphanumeric", "creditcardnumber", "date", "decimal", "dollars",
    "emailaddress", "europeandate", "integer", "ipaddress", "negativeinteger",
    "negativeintegerorzero", "positiveinteger", "positiveintegerorzero", "socialsecuritynumber",
    "time", "url", "ustelephonenumber", "uszipcode",
};

// Verbatim. In 11 and 13 the anchors sit inside the alternation, so these two only hold when
// matched against the whole text (QRegExp::exactMatch).
const char *const validationPatterns[kValidationKeywordCount] = {
    R"(^[a-zA-Z]+$)",
    R"(^[a-zA-Z0-9]+$)",
    R"(^(\d{4}-){3}\d{4}$|^(\d{4} ){3}\d{4}$|^\d{16}$)",
    R"(^(0[1-9]|1[012])[\/](0[1-9]|[12][0-9]|3[01])[\/](19|20)\d\d$)",
    R"(^[\+\-]?((\d+|(\d{1,3}(\,\d{3})*))|((\d*|(\d{1,3}(\,\d{3})*))\.(\d+|((\d{3}\,)*\d{1,3}))))$)",
    R"(^\$?[\+\-]?((\d+|(\d{1,3}(\,\d{3})*))|((\d*|(\d{1,3}(\,\d{3})*))\.\d\d))$)",
    R"(^(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){255,})(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){65,}@)(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22))(?:\.(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22)))*@(?:(?:(?!.*[^.]{64,})(?:(?:(?:xn--)?[a-z0-9]+(?:-[a-z0-9]+)*\.){1,126}){1,}(?:(?:[a-z][a-z0-9]*)|(?:(?:xn--)[a-z0-9]+))(?:-[a-z0-9]+)*)|(?:\[(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){7})|(?:(?!(?:.*[a-f0-9][:\]]){7,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?)))|(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){5}:)|(?:(?!(?:.*[a-f0-9]:){5,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3}:)?)))?(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))(?:\.(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))){3}))\]))$)",
    R"(^(0[1-9]|[12][0-9]|3[01])[\/](0[1-9]|1[012])[\/](19|20)\d\d$)",
    R"(^[\+\-]?(\d+|(\d{1,3}(\,\d{3})*))$)",
    R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)",
    R"(^-((0*[1-9]\d*)|((([1-9]\d\d)|(0?[1-9]\d)|(0?0?[1-9])|(0{1,3}(\,0{3})*\,((00[1-9])|(0[1-9]\d)|([1-9]\d\d))))(\,\d{3})*))$)",
    R"(^(\+?(0+|(0{1,3}(\,0{3})*)))|(-(\d+|(\d{1,3}(\,\d{3})*)))$)",
    R"(^\+?((0*[1-9]\d*)|((([1-9]\d\d)|(0?[1-9]\d)|(0?0?[1-9])|(0{1,3}(\,0{3})*\,((00[1-9])|(0[1-9]\d)|([1-9]\d\d))))(\,\d{3})*))$)",
    R"(^(-(0+|(0{1,3}(\,0{3})*)))|(\+?(\d+|(\d{1,3}(\,\d{3})*)))$)",
    R"(^\d{3}-\d{2}-\d{4}$)",
    R"(^([0-1][0-9]|[2][0-3]):([0-5][0-9])$)",
    R"(^((ht|f)tp(s?)\:\/\/|~/|/)?([\w]+:\w+@)?([a-zA-Z]{1}([\w\-]+\.)+([\w]{2,5}))(:[\d]{1,5})?((/?\w+/)+|/?)(\w+\.[\w]{3,4})?((\?\w+=\w+)?(&\w+=\w+)*)?$)",
    R"(^[2-9]\d{2}-\d{3}-\d{4}$)",
    R"(^\d{5}([\-]\d{4})?$)",
};

// Asks the settings at each call and keeps no copy here. RC4 needs the same phrase to decrypt as
// to encrypt, so changing the setting or its default makes files written under the former phrase
// unreadable.
QString defaultEncryptionPassPhrase()
{
    return settingValue(SettingKey::EncryptionPassPhrase).toString();
}

QString errorReportPassPhrase() { return settingValue(SettingKey::ErrorReportPassPhrase).toString(); }

// Has a setting key of its own, so it can change without touching the other two phrases.
QString dataServicePassPhrase() { return settingValue(SettingKey::DataServicePassPhrase).toString(); }

// Values built at start together with the tables.
const ZTColor blackColor(0xFF000000u);
// The top byte is the alpha: 0xFF is opaque, and the 0x00 of transparentColor shows nothing.
const ZTColor whiteColor(0xFFFFFFFFu);
const ZTColor transparentColor(0x00000000u);
// Equal to whiteColor today but a separate object, so either can change alone.
const ZTColor interstitialDefaultColor(0xFFFFFFFFu);
// C++ sets no order between files for objects whose constructors run at start, so a static
// initialiser elsewhere should not count on this value or the colours being ready.
const Measure instructionPageDefaultSize(6, UNIT_PT);

// Hands out a reference to one shared object that lives until the program ends, so callers need
// not copy or release it.
const ScriptValue &emptyScriptValue()
{
    static const ScriptValue empty; // made on first use: safe from any static initialiser
    return empty;
}

} // namespace zentrel
