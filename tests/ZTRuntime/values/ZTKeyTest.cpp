/*
 * Keys are converted here between scan codes, Qt key codes, characters, native key events and
 * names, and each direction is compared with a table of expected rows. Lookups in the fixed key
 * table need no set-up, but those that ask what a key types depend on the keyboard layout, a
 * single object shared by the whole process. Such tests pin a named layout first and stop if it
 * could not be loaded. Lookups that should report a failure are made while a notification recorder
 * is alive, which must be created before the call it observes.
 */
#include "values/ZTKey.h"

#include "values/ScriptValue.h"
#include "platform/KeyboardLayout.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLocale>

using namespace zentrel;

namespace {

// Gives UTF-8 text that a trace message can hold, since gtest does not print a QString in readable
// form.
std::string text(const QString &s)
{
    return s.toStdString();
}

// The native virtual key and native modifiers are left at 0, so the conversion has only the Qt key
// and the native scan code to go by.
QKeyEvent keyPress(int key, quint32 nativeScanCode)
{
    return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0);
}

// Tells which set of names to expect. The C locale and an unspecified language count as English.
bool englishSystem()
{
    const QLocale::Language language = QLocale().language();
    return language == QLocale::AnyLanguage || language == QLocale::C
           || language == QLocale::English;
}

// Pins a keymap compiled by name for one test and goes back to the system's afterwards.
class PinnedLayout
{
public:
    // A constructor cannot return a result, so a failed load is kept for ok(), and a test has to
    // assert that before relying on the layout.
    explicit PinnedLayout(const char *layout)
    {
        _ok = KeyboardLayout::instance().useNamedLayout(QString::fromLatin1(layout));
    }
    // Runs also when a failed ASSERT leaves the test early, so a pinned layout does not leak into
    // later tests. It returns to the system layout and not to the one before, so two pins must not
    // be nested.
    ~PinnedLayout() { KeyboardLayout::instance().useSystemLayout(); }
    bool ok() const { return _ok; }

private:
    bool _ok;
};

} // namespace

TEST(KeyTable, RowsAndCodes)
{
    EXPECT_EQ(std::size(keyTable), size_t(118));
    for (const KeyTableRow &row : keyTable) {
        EXPECT_GE(row.scanCode, 0);
        EXPECT_LE(row.scanCode, 255);
        // A row may have no characters at all, but if it has a string, that string must not be
        // empty.
        if (row.characters) {
            EXPECT_GT(QString::fromUtf16(row.characters).size(), 0);
        }
    }
}

TEST(KeyTable, CharacterToQtKeyLastRowWins)
{
    struct Row
    {
        const char16_t *text;
        int key;
    };
    const Row rows[] = {
        {u"a", Qt::Key_A},      {u"A", Qt::Key_A},         {u"\u00e5", Qt::Key_A},
        {u"\u00a5", Qt::Key_yen}, {u"*", Qt::Key_8},       {u"\r", Qt::Key_Return},
        {u"\n", Qt::Key_Return}, {u" ", Qt::Key_Space},    {u"~", Qt::Key_AsciiTilde},
        {u"\u20ac", Qt::Key_2}, {u"\uf8ff", Qt::Key_K},    {u".", Qt::Key_Period},
        {u"ab", Qt::Key_unknown}, {u"", Qt::Key_unknown},  {u"\u00e9", Qt::Key_unknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(text(QString::fromUtf16(row.text)));
        EXPECT_EQ(keyCodeForText(QString::fromUtf16(row.text)), row.key);
    }
}

TEST(KeyTable, QtKeyToScanCodeFirstRowWins)
{
    // Where several scan codes share a Qt key, the first row decides: Shift belongs to 42 and 54
    // and gives 42, Period belongs to 52 and 83 and gives 52. Keypad keys are told apart by the
    // modifier bit combined with the key, and a key without a row gives -1.
    const std::pair<int, int> rows[] = {
        {Qt::Key_Shift, 42},     {Qt::Key_Control, 29},     {Qt::Key_Meta, 91},
        {Qt::Key_Period, 52},    {Qt::Key_Option, 56},      {Qt::Key_A, 30},
        {Qt::Key_Up, 200},       {Qt::Key_Delete, 211},     {Qt::Key_F19, 106},
        {Qt::Key_ApplicationLeft, 93}, {Qt::KeypadModifier | Qt::Key_8, 72},
        {Qt::KeypadModifier | Qt::Key_Enter, 156}, {Qt::Key_Alt, -1}, {Qt::Key_Menu, -1},
        {Qt::Key_unknown, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(qtKeyToScanCode(row.first), row.second);
    }
}

TEST(KeyTable, ScanCodeToQtKeyAndText)
{
    // In this direction both Shift codes and both Period codes lead back to the same Qt key. Codes
    // outside the table, such as 300 and -1, must give Qt::Key_unknown instead of being used as an
    // index.
    const std::pair<int, int> keys[] = {
        {56, Qt::Key_Option}, {30, Qt::Key_A},       {52, Qt::Key_Period}, {83, Qt::Key_Period},
        {69, Qt::Key_Clear},  {200, Qt::Key_Up},     {54, Qt::Key_Shift},  {93, Qt::Key_ApplicationLeft},
        {0, Qt::Key_unknown}, {255, Qt::Key_unknown}, {300, Qt::Key_unknown}, {-1, Qt::Key_unknown},
    };
    for (const auto &row : keys) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(mapKeyCode(row.first), row.second);
    }
    EXPECT_EQ(qtKeyToText(Qt::Key_A), QStringLiteral("a"));
    EXPECT_EQ(qtKeyToText(Qt::Key_Return), QStringLiteral("\r"));
    EXPECT_EQ(qtKeyToText(Qt::Key_Period), QStringLiteral("."));
    EXPECT_EQ(qtKeyToText(Qt::Key_yen), QString::fromUtf16(u"\u00a5"));
    // Keys that type nothing give a null string, not their name.
    EXPECT_EQ(qtKeyToText(Qt::Key_F1), QString());
    EXPECT_EQ(qtKeyToText(Qt::Key_Shift), QString());
}

TEST(KeyEvents, NativeKeycodesAndSyntheticCodes)
{
    struct Row
    {
        const char *label;
        int key;
        quint32 native;
        int scanCode;
    };
    // An X keycode is the evdev code plus 8. Up arrives as 111, which is evdev 103 and PC code
    // 0x148, and ends as 200. Keypad Enter, 104, becomes 0x11C and keeps only 0x1C, which is 28.
    // Without a usable native code the Qt key is looked up instead, so keycode 3 with
    // Qt::Key_Space gives 57. A synthetic code is marked so that it is taken as it stands: 72
    // stays 72 and is not read as a keycode, and a synthetic 0 falls back to the Qt key.
    const Row rows[] = {
        {"up (X keycode 111)", Qt::Key_Up, 111, 200},
        {"keypad 8", Qt::Key_8, 80, 72},
        {"delete gives its keypad twin", Qt::Key_Delete, 119, 83},
        {"home gives its keypad twin", Qt::Key_Home, 110, 71},
        {"left", Qt::Key_Left, 113, 203},
        {"right", Qt::Key_Right, 114, 205},
        {"down", Qt::Key_Down, 116, 208},
        {"a", Qt::Key_A, 38, 30},
        {"escape", Qt::Key_Escape, 9, 1},
        {"return", Qt::Key_Return, 36, 28},
        {"keypad enter keeps its low byte", Qt::Key_Enter, 104, 28},
        {"right control", Qt::Key_Control, 105, 29},
        {"F13", Qt::Key_F13, 191, 100},
        {"no native code", Qt::Key_A, 0, 30},
        {"no native code, no row", Qt::Key_Alt, 0, -1},
        {"unmapped keycode", Qt::Key_Up, 250, 200},
        {"keycode below 8", Qt::Key_Space, 3, 57},
        {"synthetic up", Qt::Key_Up, ZTKey::syntheticNativeScanCode(200), 200},
        {"synthetic a", Qt::Key_unknown, ZTKey::syntheticNativeScanCode(30), 30},
        {"synthetic 72 is not a keycode", Qt::Key_unknown, ZTKey::syntheticNativeScanCode(72), 72},
        {"synthetic without code", Qt::Key_Tab, ZTKey::syntheticNativeScanCode(0), 15},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QKeyEvent event = keyPress(row.key, row.native);
        EXPECT_EQ(keyEventToScanCode(&event), row.scanCode);
    }
    // A null event is allowed and gives the same -1 as a key that cannot be found.
    EXPECT_EQ(keyEventToScanCode(nullptr), -1);
}

TEST(KeyEvents, KeycodeTableRoundTrips)
{
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(30), 30);
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(88), 88);
    // Codes above 0xFF stand for extended keys, with 0x100 added to the base code. A result of 0
    // means that there is no counterpart, in both directions.
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(96), 0x11C);
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(119), 0x45);
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(189), 0x6A);
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(90), 0);
    EXPECT_EQ(KeyboardLayout::evdevToPcCode(0), 0);
    EXPECT_EQ(KeyboardLayout::pcCodeToEvdev(0x45), 69); // Num Lock, not Pause
    EXPECT_EQ(KeyboardLayout::pcCodeToEvdev(0x148), 103);
    EXPECT_EQ(KeyboardLayout::pcCodeToEvdev(0x7D), 124);
    EXPECT_EQ(KeyboardLayout::pcCodeToEvdev(0x200), 0);
    for (int evdev = 1; evdev < 256; ++evdev) {
        const int pc = KeyboardLayout::evdevToPcCode(evdev);
        // Evdev 119 is left out because Pause shares 0x45 with Num Lock, and the way back from
        // 0x45 leads to 69. Codes without a PC counterpart have nothing to convert back.
        if (pc != 0 && evdev != 119) {
            EXPECT_EQ(KeyboardLayout::pcCodeToEvdev(pc), evdev) << evdev;
        }
    }
}

TEST(KeyNames, ModifierFlags)
{
    // The flags add up: Alt is 1, Control and Shift together make 6, and Meta with Alt gives 9, so
    // Meta is 8. The keypad modifier adds nothing.
    EXPECT_EQ(modifierFlags(Qt::NoModifier), 0);
    EXPECT_EQ(modifierFlags(Qt::AltModifier), 1);
    EXPECT_EQ(modifierFlags(Qt::ControlModifier | Qt::ShiftModifier), 6);
    EXPECT_EQ(modifierFlags(Qt::MetaModifier | Qt::AltModifier | Qt::KeypadModifier), 9);
}

TEST(KeyNames, DisplayNamesInBothSets)
{
    struct Row
    {
        int code;
        const char16_t *english;
        const char16_t *symbol;
    };
    // Some keys have the same name in both sets, such as space and the function keys. Both Shift
    // keys share one name here. A key that is named by what it types, such as 30, gives an empty
    // string, as do codes that have no key, 0 and 256.
    const Row rows[] = {
        {1, u"esc", u"\u238b"},           {14, u"\u232b", u"\u232b"},
        {15, u"tab", u"\u21e5"},          {28, u"return", u"\u21b5"},
        {29, u"control", u"\u2303"},      {42, u"shift", u"\u21e7"},
        {54, u"shift", u"\u21e7"},        {56, u"option", u"\u2325"},
        {57, u"space", u"space"},         {58, u"caps lock", u"caps lock"},
        {59, u"F1", u"F1"},               {68, u"F10", u"F10"},
        {83, u"num decimal", u"."},       {87, u"F11", u"F11"},
        {88, u"F12", u"F12"},             {89, u"NUM =", u"NUM ="},
        {91, u"L Win", u"L Win"},         {93, u"Apps", u"Apps"},
        {100, u"F13", u"F13"},            {106, u"F19", u"F19"},
        {115, u"_", u"_"},                {125, u"\u00a5", u"\u00a5"},
        {156, u"enter", u"\u2324"},       {199, u"home", u"\u2196"},
        {200, u"\u2191", u"\u2191"},      {203, u"\u2190", u"\u2190"},
        {205, u"\u2192", u"\u2192"},      {208, u"\u2193", u"\u2193"},
        {201, u"page up", u"\u21de"},     {207, u"end", u"\u2198"},
        {209, u"page down", u"\u21df"},   {211, u"delete \u2326", u"\u2326"},
        {255, u"Any", u"Any"},            {30, u"", u""},
        {0, u"", u""},                    {256, u"", u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        // The second argument chooses the set: true for the English words, false for the symbols.
        EXPECT_EQ(keyDisplayName(row.code, true), QString::fromUtf16(row.english));
        EXPECT_EQ(keyDisplayName(row.code, false), QString::fromUtf16(row.symbol));
    }
}

TEST(KeyNames, RecordedNames)
{
    // Unlike the display names, recorded names keep left and right apart, as with lshift for 42
    // and rshift for 54. A code without a recorded name gives back the text passed in, shown as
    // GIVEN, and that includes space, tab and return although they have display names.
    const std::pair<int, const char16_t *> rows[] = {
        {1, u"esc"},       {14, u"back"},     {29, u"lcontrol"}, {42, u"lshift"},
        {54, u"rshift"},   {56, u"loption"},  {58, u"capslock"}, {59, u"F1"},
        {68, u"F10"},      {69, u"clear"},    {70, u"scrolllock"}, {87, u"F11"},
        {88, u"F12"},      {91, u"lcommand"}, {92, u"rcommand"}, {93, u"Apps"},
        {100, u"F13"},     {106, u"F19"},     {115, u"_"},       {125, u"\u00a5"},
        {157, u"rcontrol"}, {184, u"roption"}, {199, u"home"},   {200, u"up"},
        {201, u"pageup"},  {203, u"left"},    {205, u"right"},   {207, u"end"},
        {208, u"down"},    {209, u"pagedown"}, {211, u"delete"}, {57, u"GIVEN"},
        {15, u"GIVEN"},    {28, u"GIVEN"},    {30, u"GIVEN"},    {300, u"GIVEN"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(recordedKeyName(row.first, QStringLiteral("GIVEN")),
                  QString::fromUtf16(row.second));
    }
}

TEST(KeyNames, ScanCodeToKeyNameUsesTheSystemLanguage)
{
    // Needed because the names of keys such as 30 and 53 come from the layout, not from the
    // built-in set.
    const PinnedLayout us("us");
    ASSERT_TRUE(us.ok());
    EXPECT_EQ(scanCodeToKeyName(255), QStringLiteral("Any"));
    EXPECT_EQ(scanCodeToKeyName(57), QStringLiteral("space"));
    // The expected name depends on the language of the process, so the test holds on both kinds of
    // system.
    EXPECT_EQ(scanCodeToKeyName(1), englishSystem() ? QStringLiteral("esc")
                                                    : QString::fromUtf16(u"\u238b"));
    // Without a built-in name: what the key types, else its keysym's name.
    EXPECT_EQ(scanCodeToKeyName(30), QStringLiteral("A"));
    EXPECT_EQ(scanCodeToKeyName(53), QStringLiteral("/"));
    EXPECT_EQ(scanCodeToKeyName(71), QStringLiteral("KP_Home"));
    EXPECT_EQ(scanCodeToKeyName(157), QStringLiteral("Control_R"));
    // Created only now, so that it counts the report for code 0 and nothing from the lookups
    // above.
    NotificationRecorder recorder;
    EXPECT_EQ(scanCodeToKeyName(0), QString()); // no key at all: reported
    EXPECT_EQ(recorder.count(), 1);
}

// Its own CTest entry runs this under LANG=de_DE.UTF-8: the English flag is fixed per process.
TEST(KeyNamesGerman, SymbolsOnAGermanSystem)
{
    if (QLocale().language() != QLocale::German)
        GTEST_SKIP() << "needs LANG=de_DE.UTF-8 (its own CTest entry)";
    // No layout is pinned, since each code checked here has a built-in name and does not depend on
    // what the key types.
    EXPECT_EQ(scanCodeToKeyName(1), QString::fromUtf16(u"\u238b"));
    EXPECT_EQ(scanCodeToKeyName(57), QStringLiteral("space"));
    EXPECT_EQ(scanCodeToKeyName(200), QString::fromUtf16(u"\u2191"));
    EXPECT_EQ(scanCodeToKeyName(83), QStringLiteral("."));
}

TEST(KeyLayout, UsKeymapCompiledByName)
{
    const PinnedLayout us("us");
    ASSERT_TRUE(us.ok());
    EXPECT_EQ(charToScanCode(QLatin1Char('a')), 30);
    EXPECT_EQ(charToScanCode(QLatin1Char('A')), 30);
    // A character that needs Shift leads to the key that carries it, so the asterisk gives the 8
    // key, 9, just as a and A both give 30.
    EXPECT_EQ(charToScanCode(QLatin1Char('*')), 9);
    EXPECT_EQ(charToScanCode(QLatin1Char('/')), 53);
    EXPECT_EQ(charToScanCode(QLatin1Char('\t')), 15);
    EXPECT_EQ(charToScanCode(QLatin1Char('\r')), 28);
    EXPECT_EQ(charToScanCode(QLatin1Char(' ')), 57);
    {
        // The failed lookup gives 0 and a single execution error. The lookup of q after it
        // succeeds and must leave the count at 1.
        NotificationRecorder recorder;
        EXPECT_EQ(charToScanCode(QChar(0xE9)), 0); // é: no key on a US layout, reported
        ASSERT_EQ(recorder.count(), 1);
        EXPECT_EQ(recorder.all().at(0)->type(), NotificationType::ExecutionError);
        EXPECT_EQ(charToScanCode(QLatin1Char('q')), 16);
        EXPECT_EQ(recorder.count(), 1);
    }
    // Letters come back as capitals. A key that types nothing, such as the left arrow, gives a
    // null string, and so does code 0.
    EXPECT_EQ(scanCodeToText(30), QStringLiteral("A"));
    EXPECT_EQ(scanCodeToText(41), QStringLiteral("`"));
    EXPECT_EQ(scanCodeToText(203), QString());
    EXPECT_EQ(scanCodeToText(0), QString());
}

TEST(KeyLayout, GermanKeymapCompiledByName)
{
    const PinnedLayout de("de");
    ASSERT_TRUE(de.ok());
    // Z and Y trade places on this layout, so z is found on 21 and y on 44, which shows that the
    // pinned keymap is in use and not a fixed US table.
    EXPECT_EQ(charToScanCode(QLatin1Char('z')), 21);
    EXPECT_EQ(charToScanCode(QLatin1Char('y')), 44);
    EXPECT_EQ(charToScanCode(QLatin1Char('@')), 16); // AltGr+Q: level 3
    EXPECT_EQ(charToScanCode(QChar(0xE4)), 40);      // ä
    EXPECT_EQ(scanCodeToText(21), QStringLiteral("Z"));
    EXPECT_EQ(scanCodeToText(39), QString::fromUtf16(u"\u00d6"));
    EXPECT_EQ(scanCodeToText(41), QString()); // dead circumflex
}

TEST(KeyLayout, UnknownLayoutNameIsRefused)
{
    // A name that cannot be loaded is refused through the return value, the one that PinnedLayout
    // passes on through ok().
    EXPECT_FALSE(KeyboardLayout::instance().useNamedLayout(QStringLiteral("no-such-layout")));
}

TEST(KeyValues, ToScanCode)
{
    // Single characters are looked up in the current layout, so the expected codes hold only with
    // the US one pinned.
    const PinnedLayout us("us");
    ASSERT_TRUE(us.ok());
    struct Row
    {
        const char *label;
        ScriptValue value;
        int scanCode;
    };
    // Leading minus signs are skipped, so -a and --a give the A key, while a lone minus is the
    // minus key itself. Names are matched without regard to case, and a tilde introduces an escape
    // such as ~t for tab. A number is the code itself, with 200.7 rounded to 201, but the text 57
    // is not read as a number. Whatever cannot be resolved gives 0, where keyEventToScanCode gives
    // -1.
    const Row rows[] = {
        {"57", ScriptValue(57), 57},
        {"a", ScriptValue("a"), 30},
        {"-a", ScriptValue("-a"), 30},
        {"--a", ScriptValue("--a"), 30},
        {"-", ScriptValue("-"), 12},
        {"SPACE", ScriptValue("SPACE"), 57},
        {"Up", ScriptValue("Up"), 200},
        {"esc", ScriptValue("esc"), 1},
        {"tab", ScriptValue("tab"), 15},
        {"left", ScriptValue("left"), 203},
        {"down", ScriptValue("down"), 208},
        {"right", ScriptValue("right"), 205},
        {"return", ScriptValue("return"), 28},
        {"delete is the backspace key", ScriptValue("delete"), 14},
        {"-delete", ScriptValue("-delete"), 14},
        {"~t", ScriptValue("~t"), 15},
        {"~r", ScriptValue("~r"), 28},
        {"~n", ScriptValue("~n"), 28},
        {"~quote", ScriptValue("~\""), 40},
        {"~x", ScriptValue("~x"), 0},
        {"enter", ScriptValue("enter"), 0},
        {"57 as text", ScriptValue("57"), 0},
        {"empty text", ScriptValue(""), 0},
        {"200.7", ScriptValue(200.7), 201},
        {"empty", ScriptValue(), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.value.toScanCode(), row.scanCode);
    }
}

TEST(KeyValues, ToKeyChar)
{
    struct Row
    {
        ScriptValue value;
        bool ok;
        QChar character;
        bool press;
    };
    // A minus marks a release only when exactly one character follows it. So -a is the release of
    // A, whereas - and -ab are read as a press of the minus character. Longer text counts by its
    // first character, in upper case. A number is not taken as a character code: 65 is refused, as
    // is empty text.
    const Row rows[] = {
        {ScriptValue("a"), true, QLatin1Char('A'), true},
        {ScriptValue("-a"), true, QLatin1Char('A'), false},
        {ScriptValue("-"), true, QLatin1Char('-'), true},
        {ScriptValue("-ab"), true, QLatin1Char('-'), true},
        {ScriptValue("xyz"), true, QLatin1Char('X'), true},
        {ScriptValue(65), false, QChar(), true},
        {ScriptValue(""), false, QChar(), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        // Both outputs are set up anew for each row, so a refused value is expected to end with a
        // null character and press still true.
        QChar c;
        bool press = true;
        EXPECT_EQ(row.value.toKeyChar(c, press), row.ok);
        EXPECT_EQ(c, row.character);
        EXPECT_EQ(press, row.press);
    }
}
