/*
 * Translates between script scan codes, PC set-1 codes, evdev codes and X keycodes, and looks up
 * what a key types under the current xkb keymap. Each lookup takes the mutex and then calls
 * current(), which picks the keymap: a pinned named layout, else the X server's, else xkbcommon's
 * default. Keymaps are loaded lazily, and server events are read only inside such a lookup, so no
 * thread or event loop is involved. The code conversions at the end use just a constant table and
 * need no lock.
 */
#include "platform/KeyboardLayout.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <xcb/xcb.h>
// xcb's XKB header names a struct member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace zentrel {

namespace {

// Evdev codes 1 to 88 equal their set-1 codes; these are the others that have one.
struct EvdevPcRow
{
    int evdev;
    int pc;
};

// Codes of 0x100 and above stand for keys that send an E0 prefix: right Control is 0x1D with the
// prefix, so 0x11D. The table is read in both directions, and the first matching row wins.
const EvdevPcRow evdevPcTable[] = {
    {89, 0x73},   // RO
    {96, 0x11C},  // KP_Enter
    {97, 0x11D},  // right Control
    {98, 0x135},  // KP_Divide
    {99, 0x137},  // Print
    {100, 0x138}, // right Alt
    {102, 0x147}, // Home
    {103, 0x148}, // Up
    {104, 0x149}, // Page Up
    {105, 0x14B}, // Left
    {106, 0x14D}, // Right
    {107, 0x14F}, // End
    {108, 0x150}, // Down
    {109, 0x151}, // Page Down
    {110, 0x152}, // Insert
    {111, 0x153}, // Delete
    {117, 0x59},  // KP_Equal
    {119, 0x45},  // Pause
    {124, 0x7D},  // Yen
    {125, 0x15B}, // left Meta
    {126, 0x15C}, // right Meta
    {127, 0x15D}, // Menu
    {183, 0x64},  // F13 to F19
    {184, 0x65},
    {185, 0x66},
    {186, 0x67},
    {187, 0x68},
    {188, 0x69},
    {189, 0x6A},
};

// X servers using evdev number their keys 8 above the kernel's codes, so evdev 30 is keycode 38.
constexpr int kXKeycodeOffset = 8;
constexpr int kMaxLevels = 4;

// Scripts put the extended keys in the upper half of a byte: 156 is 128 + 28 and becomes 0x11C,
// the keypad Enter. Values outside 1 to 255 give 0, meaning no key.
int scriptCodeToPcCode(int scanCode)
{
    if (scanCode <= 0 || scanCode > 255)
        return 0;
    return scanCode < 128 ? scanCode : 0x100 | (scanCode - 128);
}

} // namespace

// Holds the xkb and xcb handles and owns them. The methods here do not lock; the public callers
// hold the mutex for the whole call, since a lookup may replace keymap and state. The state
// belongs to the keymap it was made from, so the two are always dropped together.
struct KeyboardLayout::Private
{
    QMutex mutex;
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
    xcb_connection_t *connection = nullptr;
    int32_t device = -1;
    uint8_t xkbEventBase = 0;
    bool pinned = false;
    bool triedServer = false;

    ~Private()
    {
        dropKeymap();
        if (connection)
            xcb_disconnect(connection);
        if (context)
            xkb_context_unref(context);
    }

    void dropKeymap()
    {
        if (state)
            xkb_state_unref(state);
        if (keymap)
            xkb_keymap_unref(keymap);
        state = nullptr;
        keymap = nullptr;
    }

    bool ensureContext()
    {
        if (!context)
            context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        return context != nullptr;
    }

    void connectToServer()
    {
        // Set before anything can fail, so the connection is attempted once. After a failure, or a
        // connection lost later, lookups stay on the default keymap instead of trying again each
        // time.
        triedServer = true;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        connection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, and that object must still be released
        // with xcb_disconnect.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                         &xkbEventBase, nullptr)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        device = xkb_x11_get_core_keyboard_device_id(connection);
        // Told of new keymaps and group changes, so the cached keymap follows the server.
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY
                                | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
                                | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
                                  | XCB_XKB_MAP_PART_MODIFIER_MAP
                                  | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
                                  | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS
                                  | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        // The same mask is passed as the events affected and as those selected in full, so no
        // detail structure is needed.
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts,
                              mapParts, nullptr);
        // Nothing here waits for a reply, so the request is pushed out of xcb's buffer explicitly.
        xcb_flush(connection);
    }

    void loadServerKeymap()
    {
        dropKeymap();
        keymap = xkb_x11_keymap_new_from_device(context, connection, device,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
        // Made from the device, the state starts with the group and modifiers now active on the
        // server, not with the first group.
        if (keymap)
            state = xkb_x11_state_new_from_device(keymap, connection, device);
    }

    void loadDefaultKeymap()
    {
        dropKeymap();
        // Null names let xkbcommon choose its default rules, model and layout. The state made
        // below starts in group 0.
        keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap)
            state = xkb_state_new(keymap);
    }

    // Reads what the server has said since the last look.
    void followServer()
    {
        bool reload = false;
        // Drains the queue without blocking. Several map changes in one batch cause a single
        // reload after the loop.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The mask removes the bit that marks events sent by another client. All XKB events
            // share one event code, and the second byte tells which kind it is.
            if ((event->response_type & 0x7F) == xkbEventBase) {
                const uint8_t xkbType = reinterpret_cast<const uint8_t *>(event)[1];
                if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                    reload = true;
                } else if (xkbType == XCB_XKB_STATE_NOTIFY && state) {
                    const auto *s = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
                    // Keeps the effective group in step with the server, so group() follows a
                    // layout switch without a reload.
                    xkb_state_update_mask(state, s->baseMods, s->latchedMods, s->lockedMods,
                                          xkb_layout_index_t(s->baseGroup),
                                          xkb_layout_index_t(s->latchedGroup),
                                          s->lockedGroup);
                }
            }
            std::free(event);
        }
        // Polling also returns null on a broken connection, so the end of the loop does not tell
        // an empty queue from a lost server.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            loadDefaultKeymap();
            return;
        }
        if (reload || !keymap)
            loadServerKeymap();
    }

    // The keymap to use now; null when none can be had.
    xkb_keymap *current()
    {
        if (!ensureContext())
            return nullptr;
        // While a named layout is pinned the server is not consulted, and its events wait in the
        // queue.
        if (pinned)
            return keymap;
        if (!triedServer)
            connectToServer();
        if (connection)
            followServer();
        // Reached with no server, or when the server's keymap failed to load.
        if (!keymap)
            loadDefaultKeymap();
        return keymap;
    }

    xkb_layout_index_t group() const
    {
        return state ? xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    }

    xkb_keysym_t levelOneSym(int scanCode)
    {
        // Must come before group(), because it may replace the state or apply a group change. With
        // a US layout, scan code 30 is evdev 30 and keycode 38, whose level 0 symbol is "a". If a
        // key yields several symbols, the first is taken.
        xkb_keymap *map = current();
        const int evdev = pcCodeToEvdev(scriptCodeToPcCode(scanCode));
        if (!map || evdev <= 0)
            return XKB_KEY_NoSymbol;
        const xkb_keysym_t *syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(
            map, xkb_keycode_t(evdev + kXKeycodeOffset), group(), 0, &syms);
        return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
    }
};

KeyboardLayout &KeyboardLayout::instance()
{
    static KeyboardLayout layout;
    return layout;
}

KeyboardLayout::KeyboardLayout() : _d(new Private) {}

KeyboardLayout::~KeyboardLayout() = default;

bool KeyboardLayout::useNamedLayout(const QString &layout, const QString &variant)
{
    QMutexLocker lock(&_d->mutex);
    if (!_d->ensureContext())
        return false;
    // The names structure holds bare pointers into these arrays, so they must outlive the compile
    // call.
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names = {};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layoutName.constData();
    names.variant = variantName.isEmpty() ? nullptr : variantName.constData();
    xkb_keymap *map = xkb_keymap_new_from_names(_d->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Returning before dropKeymap() leaves the previous layout and its pinned flag in force when
    // the names do not compile.
    if (!map)
        return false;
    _d->dropKeymap();
    _d->keymap = map;
    _d->state = xkb_state_new(map);
    _d->pinned = true;
    return true;
}

void KeyboardLayout::useSystemLayout()
{
    QMutexLocker lock(&_d->mutex);
    _d->pinned = false;
    // With no keymap left, the next lookup loads a fresh one, along with its state, so changes
    // made on the server while pinned are picked up.
    _d->dropKeymap();
}

int KeyboardLayout::scanCodeForCharacter(char32_t character)
{
    QMutexLocker lock(&_d->mutex);
    xkb_keymap *map = _d->current();
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(character);
    if (!map || wanted == XKB_KEY_NoSymbol)
        return 0;
    const xkb_layout_index_t group = _d->group();
    const xkb_keycode_t first = xkb_keymap_min_keycode(map);
    const xkb_keycode_t last = xkb_keymap_max_keycode(map);
    // Levels are the outer loop, so a key that types the character unshifted wins over one that
    // needs Shift, whatever their keycodes. On a US layout "A" is absent from level 0 and is found
    // at level 1 on keycode 38, which gives 30. A key with fewer levels yields no symbols and is
    // passed over.
    for (xkb_level_index_t level = 0; level < kMaxLevels; ++level) {
        for (xkb_keycode_t key = first; key <= last; ++key) {
            const xkb_keysym_t *syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(map, key, group, level, &syms);
            for (int i = 0; i < n; ++i) {
                if (syms[i] != wanted)
                    continue;
                const int pc = evdevToPcCode(int(key) - kXKeycodeOffset);
                // A matching key without a PC code does not end the search; a later key or level
                // may still have one.
                if (pc != 0)
                    return pc & 0xFF;
            }
        }
    }
    return 0;
}

QString KeyboardLayout::levelOneText(int scanCode)
{
    QMutexLocker lock(&_d->mutex);
    const xkb_keysym_t sym = _d->levelOneSym(scanCode);
    // Keys such as the arrows have a symbol but no character, so they give an empty text here,
    // while keysymName() still names them.
    const uint32_t u = sym == XKB_KEY_NoSymbol ? 0 : xkb_keysym_to_utf32(sym);
    if (u == 0)
        return QString();
    const uint ucs4 = u;
    return QString::fromUcs4(&ucs4, 1);
}

QString KeyboardLayout::keysymName(int scanCode)
{
    QMutexLocker lock(&_d->mutex);
    const xkb_keysym_t sym = _d->levelOneSym(scanCode);
    if (sym == XKB_KEY_NoSymbol)
        return QString();
    char name[64];
    const int n = xkb_keysym_get_name(sym, name, sizeof name);
    return n > 0 ? QString::fromLatin1(name) : QString();
}

int KeyboardLayout::evdevToPcCode(int evdev)
{
    if (evdev >= 1 && evdev <= 88)
        return evdev;
    for (const EvdevPcRow &row : evdevPcTable) {
        if (row.evdev == evdev)
            return row.pc;
    }
    return 0;
}

// Reverses evdevToPcCode() except for Pause: 119 becomes 0x45, which is 69 and comes back as evdev
// 69, Num Lock. An extended code such as 0x11C is above 88 and is found in the table as 96.
int KeyboardLayout::pcCodeToEvdev(int pcCode)
{
    if (pcCode <= 0)
        return 0;
    // First the keys whose codes are equal: Pause shares 0x45 with Num Lock.
    if (pcCode <= 88)
        return pcCode;
    for (const EvdevPcRow &row : evdevPcTable) {
        if (row.pc == pcCode)
            return row.evdev;
    }
    return 0;
}

int KeyboardLayout::nativeKeycodeToPcCode(quint32 keycode)
{
    // Rejects keycodes that would give an evdev code of 0 or less, and bounds the value before it
    // becomes an int. Keycode 36 gives 28, and keycode 104 gives evdev 96 and so 0x11C.
    if (keycode <= quint32(kXKeycodeOffset) || keycode > 0xFFFF)
        return 0;
    return evdevToPcCode(int(keycode) - kXKeycodeOffset);
}

} // namespace zentrel
