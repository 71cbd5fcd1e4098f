/*
 * Guards the engine's word tables, whose positions serve as codes, and the pass phrases that
 * settings can override. One test runs each alphabetical table through findKeywordIndex, another
 * pins single positions by number, and a third uses the index of a validation keyword to pick the
 * pattern at the same index. The pass phrase test first reads the defaults, then stores values and
 * reads them back, so its steps cannot be swapped.
 */
#include "model/BuildConstants.h"
#include "platform/Settings.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegExp>

using namespace zentrel;

namespace {

// Describes one table to check. The count travels separately because entries is a bare pointer
// that does not know its length.
struct Table {
    const char *name;
    const char *const *entries;
    int count;
};

// Turns the array's own identifier into the name printed by a failed check, so the two cannot
// drift apart.
#define ZT_TABLE(array, count) Table{#array, array, count}

// The tables whose readers may search them with findKeywordIndex.
const Table kAlphabetical[] = {
    ZT_TABLE(inputDeviceNames, kInputDeviceCount),
    ZT_TABLE(responseModeNames, kResponseModeCount),
    ZT_TABLE(selectionOrderNames, kSelectionOrderCount),
    ZT_TABLE(selectionRateNames, kSelectionRateCount),
    ZT_TABLE(groupAssignmentNames, kGroupAssignmentCount),
    ZT_TABLE(responseStatisticNames, kResponseStatisticCount),
    ZT_TABLE(speechResponseNames, kSpeechResponseCount),
    ZT_TABLE(modifierKeyNames, kModifierKeyCount),
    ZT_TABLE(requiredPermissionNames, kRequiredPermissionCount),
    ZT_TABLE(responseInterruptNames, kResponseInterruptCount),
    ZT_TABLE(booleanWords, kBooleanWordCount),
    ZT_TABLE(animationKindNames, kAnimationKindCount),
    ZT_TABLE(positionNames, kPositionCount),
    ZT_TABLE(horizontalAlignmentNames, kHorizontalAlignmentCount),
    ZT_TABLE(verticalAlignmentNames, kVerticalAlignmentCount),
    ZT_TABLE(orientationNames, kOrientationCount),
    ZT_TABLE(shapeNames, kShapeCount),
    ZT_TABLE(clockModeNames, kClockModeCount),
    ZT_TABLE(portSubportNames, kPortSubportCount),
    ZT_TABLE(xidProductNames, kXidProductCount),
    ZT_TABLE(measureUnitNames, kMeasureUnitCount),
    ZT_TABLE(runModeNames, kRunModeCount),
    ZT_TABLE(builtinColumnNames, kBuiltinColumnCount),
    ZT_TABLE(gamepadButtonNames, kGamepadButtonCount),
    ZT_TABLE(joystickButtonNames, kJoystickButtonCount),
    ZT_TABLE(validationKeywords, kValidationKeywordCount),
};

} // namespace

TEST(EngineTables, AlphabeticalTablesFindEveryEntryAtItsCode)
{
    for (const Table &t : kAlphabetical) {
        for (int i = 0; i < t.count; ++i) {
            const QString word = QLatin1String(t.entries[i]);
            if (i > 0) {
                // The order has to be strict, so a duplicate fails too: with two equal entries a
                // search could return only one of the codes.
                EXPECT_LT(QString::fromLatin1(t.entries[i - 1]).compare(word, Qt::CaseSensitive), 0) << t.name << ' ' << i;
            }
            // An entry "0" takes part in the order check but not in the lookup, since
            // findKeywordIndex answers -1 for keys that start with a digit, as ZTKeywordsTest
            // expects for "1".
            if (word == QLatin1String("0"))
                continue;
            // The upper case key must still give the lower case entry's index.
            EXPECT_EQ(findKeywordIndex(word.toUpper(), t.entries, t.count), i) << t.name << ' ' << t.entries[i];
            // With '~' added the key has a whole entry as its prefix, which must not be enough for
            // a match.
            EXPECT_EQ(findKeywordIndex(word + QLatin1Char('~'), t.entries, t.count), -1) << t.name << ' ' << t.entries[i];
        }
    }
    EXPECT_EQ(findKeywordIndex(QStringLiteral("KEYBOARD"), inputDeviceNames, kInputDeviceCount), 5);
    // Entry 3 of runModeNames is spelled monkeysceencapture, as the next test pins, and a lookup
    // takes no near matches. A change of that spelling would break both checks.
    EXPECT_EQ(findKeywordIndex(QStringLiteral("monkeyscreencapture"), runModeNames, kRunModeCount), -1);
}

TEST(EngineTables, CodesThatStoredSettingsDependOn)
{
    // Inserting or removing an entry shifts every code behind it, which these fixed positions
    // reveal. Numbered names follow character order, not number order: button10 to button19 take 3
    // to 12 in joystickButtonNames, so button2 comes at 13.
    EXPECT_STREQ(mouseEventNames[20], "dragdrop");
    EXPECT_STREQ(mouseEventNames[19], "xbuttonnup");
    EXPECT_STREQ(selectionModeNames[16], "serial");
    EXPECT_STREQ(selectionModeNames[17], "selector");
    EXPECT_STREQ(joystickButtonNames[3], "button10");
    EXPECT_STREQ(joystickButtonNames[13], "button2");
    EXPECT_STREQ(joystickButtonNames[65], "up");
    EXPECT_STREQ(gamepadButtonNames[27], "rightthumbstickright");
    EXPECT_STREQ(runModeNames[3], "monkeysceencapture");
    EXPECT_STREQ(operatingSystemNames[11], "osx");
    EXPECT_STREQ(operatingSystemNames[17], "future");
    EXPECT_STREQ(eventSubTypeNames[0], "WM_NONE");
    EXPECT_STREQ(eventSubTypeNames[15], "WM_ZT_VOICE");
    EXPECT_STREQ(touchKeyboardTypeNames[10], "websearch");
    EXPECT_STREQ(notificationTypeNames[5], "ExecutionError");
    EXPECT_STREQ(notificationTypeNames[8], "DebugTrace");
    EXPECT_STREQ(comparisonOperatorNames[5], "!=");
    EXPECT_STREQ(builtinColumnNames[27], "windowcenter");
    // After the escapes are resolved, the prefix is two backslashes, a dot and one backslash.
    EXPECT_STREQ(texts::devicePathPrefix, "\\\\.\\");
    EXPECT_STREQ(texts::monkeyResponse, "\"monkey\"");
}

TEST(EngineTables, ValidationPatternsCompileAndMatchWholeTexts)
{
    // validationPatterns runs parallel to validationKeywords, so an entry added to one table needs
    // its partner at the same index in the other.
    for (int i = 0; i < kValidationKeywordCount; ++i)
        EXPECT_TRUE(QRegExp(QLatin1String(validationPatterns[i])).isValid()) << validationKeywords[i];

    // Rows with extra text before or behind a matching part, such as "5-12", guard patterns with
    // alternatives, where one branch could otherwise accept a fragment. Zero belongs to both
    // integer kinds, and the positive one also takes "-0" and a grouped "1,234".
    const struct {
        const char *keyword;
        const char *text;
        bool matches;
    } cases[] = {
        {"negativeintegerorzero", "0", true},
        {"negativeintegerorzero", "-12", true},
        {"negativeintegerorzero", "0x", false},  // only the whole text counts
        {"negativeintegerorzero", "5-12", false},
        {"positiveintegerorzero", "1,234", true},
        {"positiveintegerorzero", "-0", true},
        {"positiveintegerorzero", "-0 12", false},
        {"positiveintegerorzero", "-5", false},
        {"emailaddress", "a.b@example.com", true},
        {"emailaddress", "a@@example.com", false},
        {"time", "23:59", true},
        {"time", "24:00", false},
        {"uszipcode", "12345-6789", true},
    };
    for (const auto &c : cases) {
        const int code = findKeywordIndex(QLatin1String(c.keyword), validationKeywords, kValidationKeywordCount);
        // The code indexes validationPatterns next, so an unknown keyword has to end the test
        // before -1 is used.
        ASSERT_GE(code, 0) << c.keyword;
        const QRegExp pattern{QLatin1String(validationPatterns[code])};
        EXPECT_EQ(pattern.exactMatch(QLatin1String(c.text)), c.matches) << c.keyword << " '" << c.text << "'";
    }
}

TEST(EngineTables, ConfiguredPassPhrasesOverrideTheDefaultsAndStayOutOfTheLog)
{
    // Each test process has a fresh XDG_CONFIG_HOME, so nothing is configured yet.
    const QRegExp guidForm(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    // The defaults are expected in the 8-4-4-4-12 form with upper case hexadecimal digits. This
    // has to run before anything is stored, or configured values would be checked instead.
    for (const QString &phrase : {defaultEncryptionPassPhrase(), errorReportPassPhrase(), dataServicePassPhrase()})
        EXPECT_TRUE(guidForm.exactMatch(phrase)) << phrase.toStdString();
    EXPECT_EQ(defaultEncryptionPassPhrase(), settingDefault(SettingKey::EncryptionPassPhrase).toString());

    const QString configured = QStringLiteral("4F1C2B7A-0D3E-4A5B-9C8D-7E6F5A4B3C2D");
    setSettingValue(SettingKey::EncryptionPassPhrase, configured);
    // The endings 1 and 2 make the three values differ, so an accessor that reads another phrase's
    // key is noticed.
    setSettingValue(SettingKey::ErrorReportPassPhrase, configured + QLatin1Char('1'));
    setSettingValue(SettingKey::DataServicePassPhrase, configured + QLatin1Char('2'));
    EXPECT_EQ(defaultEncryptionPassPhrase(), configured);
    EXPECT_EQ(errorReportPassPhrase(), configured + QLatin1Char('1'));
    EXPECT_EQ(dataServicePassPhrase(), configured + QLatin1Char('2'));
    // Storing a value must leave the built-in default as it was.
    EXPECT_NE(settingDefault(SettingKey::EncryptionPassPhrase).toString(), configured);

    QFile log(build::logFolderPath() + QStringLiteral("/Zentrel.log"));
    if (log.open(QIODevice::ReadOnly)) {
        // One search covers all three phrases, because the other two contain the configured text
        // in full. It runs after the values were stored and read, when both steps have had their
        // chance to log.
        EXPECT_FALSE(log.readAll().contains(configured.toLatin1()));
    }
}
