// Keys: mappings between Qt key codes, script scan codes (PC set-1 make codes, +128 for the
// extended keys), the characters of the keyboard layout and the names of keys.
#pragma once

#include <QChar>
#include <QString>
#include <Qt>

class QKeyEvent;

namespace zentrel {

struct KeyTableRow
{
    int qtKey;       // a Qt::Key, possibly with Qt::KeypadModifier
    int scanCode;    // 0 to 255
    const char16_t *characters; // on a US keyboard: unshifted, shifted, Option, Shift-Option
};

constexpr int kKeyTableRows = 118;
extern const KeyTableRow keyTable[kKeyTableRows];

// The Qt key whose row types the one-character text (the last such row); Qt::Key_unknown else.
int keyCodeForText(const QString &text);
// The scan code of the first row with the key; -1 when none.
int qtKeyToScanCode(int qtKey);
// The Qt key of the first row with the scan code; Qt::Key_unknown when none.
int mapKeyCode(int scanCode);
// The first character of the key's row; empty when none.
QString qtKeyToText(int qtKey);
// The script scan code of a key event; -1 for null.
int keyEventToScanCode(const QKeyEvent *event);
// 1 Alt, 2 Control, 4 Shift, 8 Meta, added together.
int modifierFlags(Qt::KeyboardModifiers modifiers);
// The scan code of the key that types the character in the current layout; 0 (reported) when
// no key does.
int charToScanCode(QChar character);
// What the key types with no modifier, upper-cased; empty for dead keys and keys without text.
QString scanCodeToText(int scanCode);
// The display name: the built-in name (English or key symbol), else the system's key name.
QString scanCodeToKeyName(int scanCode);
QString keyDisplayName(int scanCode, bool english);
// The name a key response is recorded under: the fixed name, else text.
QString recordedKeyName(int scanCode, const QString &text);

namespace ZTKey {
// Key events the program builds itself carry a script scan code marked so; real native codes
// (X keycodes) never set bit 16.
constexpr quint32 kSyntheticScanCodeFlag = 0x10000;
constexpr quint32 syntheticNativeScanCode(int scanCode)
{
    return kSyntheticScanCodeFlag | quint32(scanCode);
}
} // namespace ZTKey

} // namespace zentrel
