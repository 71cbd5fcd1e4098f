// A virtual controller made through uinput, found by the real Qt Gamepad: only where
// /dev/uinput is writable.
#include "input/Joystick.h"
#include "script/Script.h"
#include "app/QtUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

using namespace zentrel;

namespace joystickuinputtest {

// Creates a kernel-level pad through uinput, lets Joystick find and activate it, writes one button
// press and polls for the response code. The pad has to exist before findGamepad runs. The test
// skips when uinput is not writable or the pad is not found.
TEST(JoystickUinput, AVirtualPadsButtonBecomesItsCode)
{
    if (::access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is not writable here: no virtual controller can be made";
    libevdev *device = libevdev_new();
    libevdev_set_name(device, "Zentrel test pad");
    libevdev_enable_event_type(device, EV_KEY);
    for (unsigned code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_START, BTN_SELECT})
        libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    // Fields in order: value 0, minimum, maximum, fuzz 16, flat 128, resolution 0.
    input_absinfo axis = {0, -32768, 32767, 16, 128, 0};
    libevdev_enable_event_type(device, EV_ABS);
    for (unsigned code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
        libevdev_enable_event_code(device, EV_ABS, code, &axis);
    libevdev_uinput *uinput = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput), 0);
    Script script;
    Joystick joystick;
    const bool found = joystick.findGamepad();
    if (found) {
        ASSERT_TRUE(joystick.activate());
        libevdev_uinput_write_event(uinput, EV_KEY, BTN_SOUTH, 1);
        // The kernel hands events to readers in packets closed by SYN_REPORT; without it the press
        // would stay undelivered.
        libevdev_uinput_write_event(uinput, EV_SYN, SYN_REPORT, 0);
        int code = -1;
        for (int i = 0; i < 3000 && code < 0; ++i) {  // hang guard: 30 s
            zentrel::processEventsWaiting(10);
            code = joystick.nextResponseCode();
        }
        EXPECT_EQ(code, 1);
    }
    // Cleanup comes before the skip below, because GTEST_SKIP returns from the test.
    libevdev_uinput_destroy(uinput);
    libevdev_free(device);
    if (!found)
        GTEST_SKIP() << "Qt Gamepad does not read the virtual device here (the input group is needed)";
}

} // namespace joystickuinputtest
