// The keyboard layout through xkbcommon: the X server's keymap and current group (re-read when
// the server reports a change), xkbcommon's default keymap without a server, or a keymap
// compiled by name. Also the table between X keycodes (evdev + 8) and PC set-1 codes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace zentrel {

class KeyboardLayout
{
public:
    static KeyboardLayout &instance();
    ~KeyboardLayout();

    // Pins a keymap compiled from names (rules "evdev", model "pc105"), such as "us" or "de";
    // false when it does not compile (the current keymap stays).
    bool useNamedLayout(const QString &layout, const QString &variant = QString());
    // Follows the X server's keymap again.
    void useSystemLayout();

    // The PC code (low byte) of the key that types the character at levels 1 to 4 of the
    // current group, lowest level first, then lowest keycode; 0 when no key does.
    int scanCodeForCharacter(char32_t character);
    // The text of the key's first level with no modifier; empty for dead keys and keys
    // without text. Script scan codes from 128 up are the E0-prefixed keys.
    QString levelOneText(int scanCode);
    // The keysym name of the key's first level ("Num_Lock"); empty when none.
    QString keysymName(int scanCode);

    // PC set-1 codes with 0x100 for the E0-prefixed keys; 0 for codes without one.
    static int evdevToPcCode(int evdev);
    static int pcCodeToEvdev(int pcCode);
    static int nativeKeycodeToPcCode(quint32 keycode);

private:
    KeyboardLayout();
    KeyboardLayout(const KeyboardLayout &) = delete;
    KeyboardLayout &operator=(const KeyboardLayout &) = delete;

    struct Private;
    std::unique_ptr<Private> _d;
};

} // namespace zentrel
