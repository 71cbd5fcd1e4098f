/*
 * Keeps the two Super keys away from other X clients by grabbing them on the root window over a
 * private xcb connection. A single static Grab holds the connection, the root and the keycodes
 * taken; the connection opens on the first grab and is then reused. Grabbing looks up the keycodes
 * for each keysym, asks the server for each one and records those granted, which is the list that
 * releasing walks. Key events that reach the connection are thrown away, by a socket notifier
 * while an event loop runs and once more on release.
 */
#include "platform/X11KeyGrab.h"

#include <QDebug>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zentrel {
namespace X11KeyGrab {

namespace {

constexpr quint32 kSuperL = 0xffeb;
constexpr quint32 kSuperR = 0xffec;

const char *const kErrorNames[] = {"Success", "BadRequest", "BadValue", "BadWindow", "BadPixmap", "BadAtom",
                                   "BadCursor", "BadFont", "BadMatch", "BadDrawable", "BadAccess", "BadAlloc",
                                   "BadColor", "BadGC", "BadIDChoice", "BadName", "BadLength",
                                   "BadImplementation"};

// The X error code is the index into kErrorNames: 10 gives "BadAccess", the usual answer when
// another client already holds the key. Codes past the table, such as 18, come out as "X error
// 18".
QString errorName(int code)
{
    return code >= 0 && code < int(std::size(kErrorNames)) ? QLatin1String(kErrorNames[code])
                                                            : QStringLiteral("X error %1").arg(code);
}

struct Grab
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<QSocketNotifier> drain;
    // Only the first heldCount entries count; a count above 0 is also what marks the grab as
    // active.
    xcb_keycode_t held[8] = {};
    int heldCount = 0;

    bool connect()
    {
        if (connection)
            return true;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even on failure, so the error has to be asked for and the
        // object still released. Resetting the pointer lets a later grab try again.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The screen number comes from DISPLAY: ":0.1" gives 1, so one step leads from the first
        // screen to the second, whose root is used.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        root = screens.data ? screens.data->root : 0;
        // The grabbed keys' events arrive here: read and dropped.
        drain = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        // Capturing this is sound because the one Grab is a function static and never moves.
        QObject::connect(drain.get(), &QSocketNotifier::activated, [this] { dropEvents(); });
        return true;
    }

    void dropEvents()
    {
        if (!connection)
            return;
        // Each event is allocated by xcb and owned by the caller, so it is freed even though
        // nothing looks at it.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
    }

    // Asks the server for its whole keyboard table, one row of perCode keysyms for each keycode
    // from first on. With first 8, a match in row 125 gives keycode 133. A keysym may sit on
    // several keys or on none, so the list can be empty, as it is when the request fails.
    QList<xcb_keycode_t> keycodesOf(quint32 keysym)
    {
        QList<xcb_keycode_t> codes;
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - first + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), quint8(count)), nullptr);
        if (!reply)
            return codes;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < perCode; ++j) {
                if (syms[i * perCode + j] == keysym) {
                    codes << xcb_keycode_t(first + i);
                    // One match is enough: a keycode listed twice would be grabbed twice.
                    break;
                }
            }
        }
        std::free(reply);
        return codes;
    }
};

Grab &grab()
{
    static Grab instance;
    return instance;
}

} // namespace

bool grabSuperKeys()
{
    Grab &g = grab();
    // Already holding keys counts as success, so repeated calls don't grab again.
    if (g.heldCount > 0)
        return true;
    if (!g.connect() || !g.root) {
        qWarning("GrabKey Super_L Failed: no X display");
        return false;
    }
    bool ok = true;
    const struct {
        quint32 keysym;
        const char *name;
    } keys[] = {{kSuperL, "Super_L"}, {kSuperR, "Super_R"}};
    for (const auto &key : keys) {
        for (xcb_keycode_t code : g.keycodesOf(key.keysym)) {
            // The checked request waits for the server's verdict, so each failure can be tied to
            // its key. The asynchronous modes let keyboard processing go on; a synchronous grab
            // would freeze it until the client allowed more events.
            xcb_generic_error_t *error = xcb_request_check(
                g.connection, xcb_grab_key_checked(g.connection, 1, g.root, XCB_MOD_MASK_ANY, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                qWarning().noquote() << QStringLiteral("GrabKey %1 Failed: %2")
                                            .arg(QLatin1String(key.name), errorName(error->error_code));
                std::free(error);
                // One refusal doesn't stop the loop: keys granted before or after it stay held
                // until releaseSuperKeys, although the result is false.
                ok = false;
            } else if (g.heldCount < int(std::size(g.held))) {
                g.held[g.heldCount++] = code;
            }
        }
    }
    xcb_flush(g.connection);
    return ok;
}

void releaseSuperKeys()
{
    Grab &g = grab();
    if (!g.connection || g.heldCount == 0)
        return;
    for (int i = 0; i < g.heldCount; ++i) {
        xcb_generic_error_t *error = xcb_request_check(
            g.connection, xcb_ungrab_key_checked(g.connection, g.held[i], g.root, XCB_MOD_MASK_ANY));
        if (error) {
            qWarning().noquote() << QStringLiteral("UngrabKey %1 Failed: %2").arg(g.held[i]).arg(errorName(error->error_code));
            std::free(error);
        }
    }
    g.heldCount = 0;
    xcb_flush(g.connection);
    // The round trips above may already have moved events from the socket into xcb's own queue,
    // where the notifier would not signal them.
    g.dropEvents();
}

bool isHeld() { return grab().heldCount > 0; }

} // namespace X11KeyGrab
} // namespace zentrel
