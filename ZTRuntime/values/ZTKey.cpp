/*
 * Translates between Qt keys, script scan codes, characters and key names. One static table of
 * rows feeds hash and array lookups that are built on first use and only read afterwards; two
 * smaller tables give the names shown on screen and the names under which responses are recorded.
 * Questions about the keyboard layout in use, such as which key types a character, go to
 * KeyboardLayout instead, so the table answers for a US keyboard and the layout for the real one.
 * Key events and script values are both reduced to the same scan code numbers.
 */
#include "values/ZTKey.h"

#include "values/ScriptValue.h"
#include "script/Util.h"
#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QKeyEvent>
#include <QLocale>

#include <array>

namespace zentrel {

namespace {

// Marks keypad rows: K | Qt::Key_5 finds 76, plain Qt::Key_5 finds 6. A lookup by key has to pass
// the modifier bit too, and mapKeyCode() hands it back with the key.
constexpr int K = Qt::KeypadModifier;

} // namespace

// Row order matters, because keys, scan codes and characters repeat. From key to code and from
// code to key the first row wins: Qt::Key_Shift gives 42 rather than 54, and 79 gives keypad 1
// rather than keypad End. For characters the last row wins: the yen sign stands in the rows of
// Qt::Key_Y and Qt::Key_yen, and Qt::Key_yen is found. Moving or inserting a row can therefore
// change a lookup's answer.
const KeyTableRow keyTable[kKeyTableRows] = {
    {Qt::Key_A, 30, u"aA\u00e5\u00c5"},
    {Qt::Key_B, 48, u"bB\u222b\u0131"},
    {Qt::Key_C, 46, u"cC\u00e7\u00c7"},
    {Qt::Key_D, 32, u"dD\u2202\u00ce"},
    {Qt::Key_E, 18, u"eE\u00b4\u00b4"},
    {Qt::Key_F, 33, u"fF\u0192\u00cf"},
    {Qt::Key_G, 34, u"gG\u00a9\u02dd"},
    {Qt::Key_H, 35, u"hH\u02d9\u00d3"},
    {Qt::Key_I, 23, u"iI\u02c6\u02c6"},
    {Qt::Key_J, 36, u"jJ\u2206\u00d4"},
    {Qt::Key_K, 37, u"kK\u02da\uf8ff"},
    {Qt::Key_L, 38, u"lL\u00ac\u00d2"},
    {Qt::Key_M, 50, u"mM\u00b5\u00c2"},
    {Qt::Key_N, 49, u"nN\u02dc\u02dc"},
    {Qt::Key_O, 24, u"oO\u00f8\u00d8"},
    {Qt::Key_P, 25, u"pP\u03c0\u220f"},
    {Qt::Key_Q, 16, u"qQ\u0153\u0152"},
    {Qt::Key_R, 19, u"rR\u00ae\u2030"},
    {Qt::Key_S, 31, u"sS\u00df\u00cd"},
    {Qt::Key_T, 20, u"tT\u2020\u02c7"},
    {Qt::Key_U, 22, u"uU\u00a8\u00a8"},
    {Qt::Key_V, 47, u"vV\u221a\u25ca"},
    {Qt::Key_W, 17, u"wW\u2211\u201e"},
    {Qt::Key_X, 45, u"xX\u2248\u02db"},
    {Qt::Key_Y, 21, u"yY\u00a5\u00c1"},
    {Qt::Key_Z, 44, u"zZ\u03a9\u00b8"},
    {Qt::Key_0, 11, u"0)\u00ba\u201a"},
    {Qt::Key_1, 2, u"1!\u00a1\u2044"},
    {Qt::Key_2, 3, u"2@\u2122\u20ac"},
    {Qt::Key_3, 4, u"3#\u00a3\u2039"},
    {Qt::Key_4, 5, u"4$\u00a2\u203a"},
    {Qt::Key_5, 6, u"5%\u221e\ufb01"},
    {Qt::Key_6, 7, u"6^\u00a7\ufb02"},
    {Qt::Key_7, 8, u"7&\u00b6\u2021"},
    {Qt::Key_8, 9, u"8*\u2022\u00b0"},
    {Qt::Key_9, 10, u"9(\u00aa\u00b7"},
    {K | Qt::Key_0, 82, nullptr},
    {K | Qt::Key_1, 79, nullptr},
    {K | Qt::Key_2, 80, nullptr},
    {K | Qt::Key_3, 81, nullptr},
    {K | Qt::Key_4, 75, nullptr},
    {K | Qt::Key_5, 76, nullptr},
    {K | Qt::Key_6, 77, nullptr},
    {K | Qt::Key_7, 71, nullptr},
    {K | Qt::Key_8, 72, nullptr},
    {K | Qt::Key_9, 73, nullptr},
    {Qt::Key_F1, 59, nullptr},
    {Qt::Key_F2, 60, nullptr},
    {Qt::Key_F3, 61, nullptr},
    {Qt::Key_F4, 62, nullptr},
    {Qt::Key_F5, 63, nullptr},
    {Qt::Key_F6, 64, nullptr},
    {Qt::Key_F7, 65, nullptr},
    {Qt::Key_F8, 66, nullptr},
    {Qt::Key_F9, 67, nullptr},
    {Qt::Key_F10, 68, nullptr},
    {Qt::Key_F11, 87, nullptr},
    {Qt::Key_F12, 88, nullptr},
    {Qt::Key_F13, 100, nullptr},
    {Qt::Key_F14, 101, nullptr},
    {Qt::Key_F15, 102, nullptr},
    {Qt::Key_F16, 103, nullptr},
    {Qt::Key_F17, 104, nullptr},
    {Qt::Key_F18, 105, nullptr},
    {Qt::Key_F19, 106, nullptr},
    {Qt::Key_Equal, 13, u"=+\u2260\u00b1"},
    {Qt::Key_Minus, 12, u"-_\u2013\u2014"},
    {Qt::Key_BracketRight, 27, u"]}\u2018\u2019"},
    {Qt::Key_BracketLeft, 26, u"[{\u201c\u201d"},
    {Qt::Key_Apostrophe, 40, u"'\"\u00e6\u00c6"},
    {Qt::Key_Semicolon, 39, u";:\u2026\u00da"},
    {Qt::Key_Backslash, 43, u"\\|\u00ab\u00bb"},
    {Qt::Key_Comma, 51, u",<\u2264\u00af"},
    {Qt::Key_Slash, 53, u"/?\u00f7\u00bf"},
    {Qt::Key_Period, 52, u".>\u2265\u02d8"},
    {Qt::Key_AsciiTilde, 41, u"`~``"},
    {Qt::Key_Period, 83, nullptr},
    {Qt::Key_Asterisk, 55, nullptr},
    {Qt::Key_Plus, 78, nullptr},
    {Qt::Key_Clear, 69, nullptr},
    {K | Qt::Key_Enter, 156, nullptr},
    {K | Qt::Key_Minus, 74, nullptr},
    {K | Qt::Key_Equal, 89, nullptr},
    {Qt::Key_Backspace, 14, u"\b"},
    {Qt::Key_Return, 28, u"\r\n"},
    {Qt::Key_Tab, 15, u"\t"},
    {Qt::Key_Space, 57, u" "},
    {Qt::Key_Delete, 211, nullptr},
    {Qt::Key_Escape, 1, nullptr},
    {Qt::Key_Meta, 91, nullptr},
    {Qt::Key_Shift, 42, nullptr},
    {Qt::Key_CapsLock, 58, nullptr},
    // Qt 5's Key_Option and Key_ApplicationLeft are neither Alt nor Menu; the rows stay as
    // they are, so an Alt key without a native code gives -1.
    {Qt::Key_Option, 56, nullptr},
    {Qt::Key_Control, 29, nullptr},
    {Qt::Key_Shift, 54, nullptr},
    {Qt::Key_Option, 56, nullptr},
    {Qt::Key_Control, 29, nullptr},
    {Qt::Key_Meta, 92, nullptr},
    {Qt::Key_yen, 125, u"\u00a5"},
    {Qt::Key_ApplicationLeft, 93, nullptr},
    {K | Qt::Key_Home, 71, nullptr},
    {K | Qt::Key_PageUp, 73, nullptr},
    {Qt::Key_Period, 83, nullptr},
    {K | Qt::Key_End, 79, nullptr},
    {K | Qt::Key_PageDown, 81, nullptr},
    {Qt::Key_Left, 203, nullptr},
    {Qt::Key_Right, 205, nullptr},
    {Qt::Key_Down, 208, nullptr},
    {Qt::Key_Up, 200, nullptr},
    {Qt::Key_Insert, 210, nullptr},
    {Qt::Key_Pause, 197, nullptr},
    {Qt::Key_Home, 199, nullptr},
    {Qt::Key_End, 207, nullptr},
    {Qt::Key_PageUp, 201, nullptr},
    {Qt::Key_PageDown, 209, nullptr},
    {Qt::Key_ScrollLock, 70, nullptr},
    {Qt::Key_NumLock, 69, nullptr},
    {Qt::Key_SysReq, 183, nullptr},
};

namespace {

struct NameRow
{
    // Used unchecked as an index into a 256-entry NameTable, so it has to lie in 0 to 255.
    int code;
    const char16_t *english;
    const char16_t *symbol; // null: the English name in every language
};

// Code 28 shows as «return» in English and as its symbol otherwise; code 57 has no symbol and
// stays «space» in both sets. Letters and digits have no row, so scanCodeToKeyName() takes their
// names from the layout.
const NameRow displayNameRows[] = {
    {1, u"esc", u"\u238b"},
    {14, u"\u232b", nullptr},
    {15, u"tab", u"\u21e5"},
    {28, u"return", u"\u21b5"},
    {29, u"control", u"\u2303"},
    {42, u"shift", u"\u21e7"},
    {54, u"shift", u"\u21e7"},
    {56, u"option", u"\u2325"},
    {57, u"space", nullptr},
    {58, u"caps lock", nullptr},
    {69, u"clear", nullptr},
    {70, u"scroll lock", nullptr},
    {83, u"num decimal", u"."},
    {89, u"NUM =", nullptr},
    {91, u"L Win", nullptr},
    {92, u"R Win", nullptr},
    {93, u"Apps", nullptr},
    {115, u"_", nullptr},
    {125, u"\u00a5", nullptr},
    {156, u"enter", u"\u2324"},
    {199, u"home", u"\u2196"},
    {200, u"\u2191", nullptr},
    {201, u"page up", u"\u21de"},
    {203, u"\u2190", nullptr},
    {205, u"\u2192", nullptr},
    {207, u"end", u"\u2198"},
    {208, u"\u2193", nullptr},
    {209, u"page down", u"\u21df"},
    {211, u"delete \u2326", u"\u2326"},
    {255, u"Any", nullptr},
};

// Unlike the display names, these tell left from right: 42 is «lshift» and 54 «rshift», while both
// display as «shift». The symbols are null because recordedNames() builds the English set only.
// Codes without a row, such as 57, are recorded under the text passed to recordedKeyName().
const NameRow recordedNameRows[] = {
    {1, u"esc", nullptr},       {14, u"back", nullptr},      {29, u"lcontrol", nullptr},
    {42, u"lshift", nullptr},   {54, u"rshift", nullptr},    {56, u"loption", nullptr},
    {58, u"capslock", nullptr}, {69, u"clear", nullptr},     {70, u"scrolllock", nullptr},
    {91, u"lcommand", nullptr}, {92, u"rcommand", nullptr},  {93, u"Apps", nullptr},
    {115, u"_", nullptr},       {125, u"\u00a5", nullptr},   {157, u"rcontrol", nullptr},
    {184, u"roption", nullptr}, {199, u"home", nullptr},     {200, u"up", nullptr},
    {201, u"pageup", nullptr},  {203, u"left", nullptr},     {205, u"right", nullptr},
    {207, u"end", nullptr},     {208, u"down", nullptr},     {209, u"pagedown", nullptr},
    {211, u"delete", nullptr},
};

// The function keys, in both name sets: F<first number> from the first code on.
struct FunctionKeyRange
{
    int firstCode;
    int lastCode;
    int firstNumber;
};

// 59 to 68 are F1 to F10, 87 and 88 are F11 and F12, 100 to 106 are F13 to F19. The codes have
// gaps, hence three ranges.
const FunctionKeyRange functionKeyRanges[] = {{59, 68, 1}, {87, 88, 11}, {100, 106, 13}};

struct ScanCodeName
{
    const char *text;
    int code;
};

// The key names a response value may use.
const ScanCodeName scanCodeNames[] = {
    {"up", 200},    {"esc", 1},     {"tab", 15},      {"left", 203},   {"down", 208},
    {"right", 205}, {"space", 57},  {"return", 28},   {"delete", 14},
};

// Null gives a null QString. Other input must end in a zero character, since no length is passed.
QString text16(const char16_t *s)
{
    return s ? QString::fromUtf16(s) : QString();
}

using NameTable = std::array<QString, 256>;

// A code with neither a row nor a function key keeps an empty string, which callers take as «no
// fixed name». The function keys are written last and would replace a row with the same code.
NameTable buildNames(const NameRow *rows, size_t count, bool english)
{
    NameTable names;
    for (size_t i = 0; i < count; ++i)
        names[size_t(rows[i].code)] = text16(english || !rows[i].symbol ? rows[i].english
                                                                         : rows[i].symbol);
    for (const FunctionKeyRange &range : functionKeyRanges) {
        // Both ends are included: 88, in the range that starts at 87, gives 11 + 88 - 87 and so
        // F12.
        for (int code = range.firstCode; code <= range.lastCode; ++code)
            names[size_t(code)] = QStringLiteral("F%1").arg(range.firstNumber + code - range.firstCode);
    }
    return names;
}

// Every lookup of the key table, built once (thread-safe statics) and read-only afterwards.
struct KeyLookups
{
    QHash<ushort, int> keyOfCharacter; // the last row wins
    QHash<int, int> scanCodeOfKey;     // the first row wins
    QHash<int, QChar> characterOfKey;  // the last row with characters wins
    // The first row wins; a code in no row holds Qt::Key_unknown.
    std::array<int, 256> keyOfScanCode;

    KeyLookups()
    {
        keyOfScanCode.fill(Qt::Key_unknown);
        // Walks backwards because insert() and the assignment replace what is there: the earliest
        // row is written last and stays.
        for (int i = kKeyTableRows - 1; i >= 0; --i) {
            const KeyTableRow &row = keyTable[i];
            scanCodeOfKey.insert(row.qtKey, row.scanCode);
            keyOfScanCode[size_t(row.scanCode)] = row.qtKey;
        }
        // Walks forwards, so here a later row replaces an earlier one. Rows without characters are
        // skipped; otherwise the later Qt::Key_Period row for 83 would take away the «.» that the
        // row for 52 supplies.
        for (const KeyTableRow &row : keyTable) {
            if (!row.characters)
                continue;
            const QString characters = text16(row.characters);
            // Shifted and Option characters lead to the same key: «a» and «A» both give Qt::Key_A.
            for (const QChar c : characters)
                keyOfCharacter.insert(c.unicode(), row.qtKey);
            // at(0) needs a character, so a row without any has to hold nullptr, not an empty
            // string.
            characterOfKey.insert(row.qtKey, characters.at(0));
        }
    }
};

const KeyLookups &lookups()
{
    static const KeyLookups tables;
    return tables;
}

const NameTable &displayNames(bool english)
{
    // The first call builds both sets, whichever one is asked for.
    static const NameTable englishNames =
        buildNames(displayNameRows, std::size(displayNameRows), true);
    static const NameTable symbolNames =
        buildNames(displayNameRows, std::size(displayNameRows), false);
    return english ? englishNames : symbolNames;
}

const NameTable &recordedNames()
{
    static const NameTable names = buildNames(recordedNameRows, std::size(recordedNameRows), true);
    return names;
}

bool isEnglishSystem()
{
    // Decided once: a later change of the default locale does not switch the key names while the
    // program runs. The C locale counts as English.
    static const bool english = [] {
        const QLocale::Language language = QLocale().language();
        return language == QLocale::AnyLanguage || language == QLocale::C
               || language == QLocale::English;
    }();
    return english;
}

// One character goes to the layout, «~» plus a character is an escape, and anything else has to be
// a listed key name in any letter case. «-UP» loses its dash and gives 200. Empty text, an
// unlisted name and an unknown escape give 0.
int scanCodeOfText(const QString &text)
{
    // The length test keeps a lone «-» as the minus character instead of a release of nothing.
    if (text.size() >= 2 && text.at(0) == QLatin1Char('-'))
        return scanCodeOfText(text.mid(1)); // a release; the caller reads the '-' itself
    if (text.size() == 1)
        return charToScanCode(text.at(0));
    if (text.size() == 2 && text.at(0) == QLatin1Char('~')) {
        switch (text.at(1).unicode()) {
        case '"':
            return charToScanCode(QLatin1Char('"'));
        case 'n':
        case 'r':
            return charToScanCode(QLatin1Char('\r'));
        case 't':
            return charToScanCode(QLatin1Char('\t'));
        default:
            return 0;
        }
    }
    for (const ScanCodeName &name : scanCodeNames) {
        if (text.compare(QLatin1String(name.text), Qt::CaseInsensitive) == 0)
            return name.code;
    }
    return 0;
}

} // namespace

// Answers from the US table, not from the layout in use; charToScanCode() is the one that asks the
// layout.
int keyCodeForText(const QString &text)
{
    if (text.size() != 1)
        return Qt::Key_unknown;
    return lookups().keyOfCharacter.value(text.at(0).unicode(), Qt::Key_unknown);
}

int qtKeyToScanCode(int qtKey)
{
    return lookups().scanCodeOfKey.value(qtKey, -1);
}

int mapKeyCode(int scanCode)
{
    if (scanCode < 0 || scanCode > 255)
        return Qt::Key_unknown;
    return lookups().keyOfScanCode[size_t(scanCode)];
}

QString qtKeyToText(int qtKey)
{
    const auto &characters = lookups().characterOfKey;
    const auto it = characters.constFind(qtKey);
    return it == characters.constEnd() ? QString() : QString(*it);
}

// The program's own events and real key presses meet here and come out in the same numbering, so
// callers need not know which kind they were given.
int keyEventToScanCode(const QKeyEvent *event)
{
    if (!event)
        return -1;
    const quint32 native = event->nativeScanCode();
    // Real native codes are X keycodes; the program's own events carry a marked script code.
    const int code = (native & ZTKey::kSyntheticScanCodeFlag)
                         ? int(native & 0xFF)
                         : KeyboardLayout::nativeKeycodeToPcCode(native);
    // A zero low byte carries no key, so the Qt key decides. event->key() has no keypad bit, so a
    // keypad digit that gets here takes the code of the main digit row, and a key missing from the
    // table gives -1.
    if ((code & 0xFF) == 0)
        return qtKeyToScanCode(event->key());
    // These arrow codes are 0x100 plus the keypad code they share: 0x148 is 0x100 + 72, and the
    // script code is 72 + 128 = 200. Without the cases, the low byte alone would turn Up into
    // keypad 8. Synthetic codes were cut to eight bits above and take the default branch.
    switch (code) {
    case 0x148:
        return 200;
    case 0x14B:
        return 203;
    case 0x14D:
        return 205;
    case 0x150:
        return 208;
    default:
        return code & 0xFF;
    }
}

int modifierFlags(Qt::KeyboardModifiers modifiers)
{
    // The values are separate bits, so the sum stays unambiguous: Control and Shift give 2 + 4 =
    // 6. Other modifiers, such as the keypad bit, add nothing.
    int flags = 0;
    if (modifiers & Qt::AltModifier)
        flags += 1;
    if (modifiers & Qt::ControlModifier)
        flags += 2;
    if (modifiers & Qt::ShiftModifier)
        flags += 4;
    if (modifiers & Qt::MetaModifier)
        flags += 8;
    return flags;
}

int charToScanCode(QChar character)
{
    const int code = KeyboardLayout::instance().scanCodeForCharacter(character.unicode());
    // The failure is only reported; the 0 still goes back, and the caller has to deal with it.
    if (code == 0)
        reportSystemError(__LINE__, __FILE__);
    return code;
}

QString scanCodeToText(int scanCode)
{
    return KeyboardLayout::instance().levelOneText(scanCode).toUpper();
}

QString keyDisplayName(int scanCode, bool english)
{
    // A code out of range gives the same empty result as one without a fixed name, so
    // scanCodeToKeyName() falls back in both cases.
    if (scanCode < 0 || scanCode > 255)
        return QString();
    return displayNames(english)[size_t(scanCode)];
}

QString scanCodeToKeyName(int scanCode)
{
    QString name = keyDisplayName(scanCode, isEnglishSystem());
    if (!name.isEmpty())
        return name;
    // In place of the system's key name: what the key types, else its keysym's name.
    name = scanCodeToText(scanCode);
    if (name.isEmpty())
        name = KeyboardLayout::instance().keysymName(scanCode);
    if (name.isEmpty())
        reportSystemError(__LINE__, __FILE__);
    return name;
}

// Codes out of range skip the table and, like codes without a name, give text back unchanged. 200
// gives «up» whatever the text is.
QString recordedKeyName(int scanCode, const QString &text)
{
    if (scanCode >= 0 && scanCode <= 255) {
        const QString &name = recordedNames()[size_t(scanCode)];
        if (!name.isEmpty())
            return name;
    }
    return text;
}

// A string follows the text rules; any other value is taken as the code itself. The unsigned casts
// keep the low 32 bits of the integer, so -1 stays -1. No range is checked here, so the result may
// lie outside 0 to 255.
int ScriptValue::toScanCode() const
{
    const ScriptValue &v = followed();
    if (v._kind != SV_STRING)
        return int(quint32(quint64(v.toInteger())));
    return scanCodeOfText(v._string);
}

// «a» gives «A» as a press, «-a» gives «A» as a release, and a lone «-» is the minus character
// pressed. Of longer text only the first character counts, as a press. When the result is false,
// neither output has been written.
bool ScriptValue::toKeyChar(QChar &character, bool &press) const
{
    const ScriptValue &v = followed();
    if (v._kind != SV_STRING || v._string.isEmpty())
        return false;
    if (v._string.size() == 2 && v._string.at(0) == QLatin1Char('-')) {
        character = v._string.at(1).toUpper();
        press = false;
    } else {
        character = v._string.at(0).toUpper();
        press = true;
    }
    return true;
}

} // namespace zentrel
