/*
 * Reads and writes a small part of the X server's keyboard controls through the XKB extension.
 * Both directions share one private connection, opened on first use, and carry their values in a
 * Controls. The mask of the four controls filters what is read and limits what a write may change,
 * so the other boolean controls keep their state.
 */
#include "platform/XkbAccessX.h"

#include <xcb/xcb.h>
// xcb's XKB header names a struct member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace zentrel {
namespace XkbAccessX {

namespace {

bool s_readFails = false;

xcb_connection_t *connection()
{
    // The static initializer runs once, so a failure is remembered too: without a display or XKB
    // at the first call, every later call gets null.
    static xcb_connection_t *own = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return static_cast<xcb_connection_t *>(nullptr);
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t *>(nullptr);
        }
        // XKB must be enabled for each client connection before the server accepts its other XKB
        // requests.
        xcb_xkb_use_extension_reply_t *reply = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
        const bool supported = reply && reply->supported;
        std::free(reply);
        if (!supported) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t *>(nullptr);
        }
        return c;
    }();
    return own;
}

} // namespace

// The bits combine to 0x4e: 0x40 for AccessXKeys, 0x08 for StickyKeys, 0x02 for SlowKeys and 0x04
// for BounceKeys.
quint32 controlMask()
{
    return XCB_XKB_BOOL_CTRL_ACCESS_X_KEYS | XCB_XKB_BOOL_CTRL_STICKY_KEYS | XCB_XKB_BOOL_CTRL_SLOW_KEYS
         | XCB_XKB_BOOL_CTRL_BOUNCE_KEYS;
}

quint16 toggleKeysOption() { return XCB_XKB_AX_OPTION_INDICATOR_FB; }

// On failure controls is left as it was, so callers must check the result before using it.
bool read(Controls &controls)
{
    xcb_connection_t *c = connection();
    if (!c || s_readFails)
        return false;
    xcb_xkb_get_controls_reply_t *reply =
        xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!reply)
        return false;
    controls.enabled = reply->enabledControls & controlMask();
    controls.options = reply->accessXOption;
    std::free(reply);
    return true;
}

// Start from a Controls filled by read and alter single bits: a default one, all zero, would
// switch off the four controls and the feedback options together.
bool write(const Controls &controls)
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // Only the enabled bits of the four controls and the feedback options change; every other
    // field is ignored by the server for want of its change bit.
    const quint8 perKeyRepeat[32] = {};
    // controlMask() names the bits to change and the next argument gives their new values, so a
    // control missing from enabled is switched off, not skipped.
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_xkb_set_controls_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, controls.options,
                                        controlMask(), controls.enabled & controlMask(),
                                        XCB_XKB_CONTROL_CONTROLS_ENABLED | XCB_XKB_BOOL_CTRL_ACCESS_X_FEEDBACK_MASK,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKeyRepeat));
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

void setReadFailsForTest(bool fails) { s_readFails = fails; }

} // namespace XkbAccessX
} // namespace zentrel
