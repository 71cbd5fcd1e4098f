// The keyboard and touch decisions and their inventory lines, over sysfs and udev trees of
// whole machines (tests/fixtures/inventory).
#include "platform/InputInventory.h"
#include "platform/WinUtil.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace inputinventorytest {

// Points the inventory at a fixture for its life.
class FixtureMachine
{
public:
    // Both roots are set on construction, so a fixture has to exist before the first detection
    // call that is meant to see its machine.
    explicit FixtureMachine(const char *name)
    {
        // ZT_FIXTURES_DIR must be a string literal: it is joined to the suffix at compile time.
        const QString root = QStringLiteral(ZT_FIXTURES_DIR "/inventory/") + QLatin1String(name);
        InputInventory::setRoots(root + QStringLiteral("/sys"), root + QStringLiteral("/udev"));
    }
    // Null strings take the roots back at scope end, so that a later test does not go on reading
    // this machine's trees.
    ~FixtureMachine() { InputInventory::setRoots(QString(), QString()); }
};

} // namespace inputinventorytest

using namespace inputinventorytest;

TEST(InputInventory, KeyboardAndTouchOfWholeMachines)
{
    struct Row
    {
        const char *machine;
        bool keyboard;
        bool touch;
        QStringList keyboardLines;
        QStringList touchLines;
    };
    // Each arg() fills the lowest marker left, so the calls follow the order HID, PS/2, touch,
    // integrated touch: arg(2).arg(0).arg(1).arg(1) gives hidKeyboards=2 and ps2Keyboards=0.
    const QString summary = QStringLiteral("Keyboards\thidKeyboards=%1\tps2Keyboards=%2\tisTouch=%3\t"
                                           "isWin10TabletMode=0\tintegratedTouch=%4\tisDocked=0");
    const QString convertibleTouch = QStringLiteral("MobilePowerProfile=0\tSlatePowerProfile=1\tPowerRole=8\tDigitizer=0x81");
    // The keyboard answer is not a plain count: one HID keyboard on the convertible gives false,
    // two give true, and the empty machine with none gives true.
    const Row rows[] = {
        {"ps2-laptop", true, false,
         {summary.arg(0).arg(1).arg(0).arg(0),
          QStringLiteral("Keyboard 0\tdeviceId=input0 AT Translated Set 2 keyboard\tserviceName=i8042\t"
                         "compatibleIds=PNP0303;PNP030b")},
         {QStringLiteral("Maximum Touches is 0")}},
        {"convertible", false, true,
         {summary.arg(1).arg(0).arg(1).arg(1),
          QStringLiteral("Keyboard 0\tdeviceId=input1 Intel HID events\tserviceName=\tcompatibleIds=")},
         {convertibleTouch, QStringLiteral("Integrated Touch")}},
        {"convertible-usb", true, true,
         {summary.arg(2).arg(0).arg(1).arg(1),
          QStringLiteral("Keyboard 0\tdeviceId=input1 Intel HID events\tserviceName=\tcompatibleIds="),
          QStringLiteral("Keyboard 1\tdeviceId=input2 Logitech USB Keyboard\tserviceName=\tcompatibleIds=")},
         {convertibleTouch, QStringLiteral("Integrated Touch")}},
        {"empty", true, false, {summary.arg(0).arg(0).arg(0).arg(0)}, {QStringLiteral("Maximum Touches is 0")}},
    };
    for (const Row &row : rows) {
        FixtureMachine machine(row.machine);
        // This call must come first: it runs the detection whose touch result the next line reads,
        // before hasIntegratedTouch() is asked itself.
        EXPECT_EQ(hasHardwareKeyboard(), row.keyboard) << row.machine;
        EXPECT_EQ(lastIntegratedTouchResult(), row.touch) << row.machine;
        EXPECT_EQ(keyboardInventoryText(), row.keyboardLines) << row.machine;
        EXPECT_EQ(touchInventoryText(), row.touchLines) << row.machine;
        EXPECT_EQ(hasIntegratedTouch(), row.touch) << row.machine;
    }
}

TEST(InputInventory, TextsDetectOnceTheFlagsAtEveryCall)
{
    {
        // The block ends this fixture before the next one starts; ending later, its destructor
        // would clear the second machine's roots.
        FixtureMachine machine("ps2-laptop");
        hasHardwareKeyboard();
    }
    FixtureMachine machine("convertible");
    EXPECT_TRUE(keyboardInventoryText().value(1).contains(QLatin1String("i8042")))
        << "the texts keep the last detection";
    EXPECT_FALSE(hasHardwareKeyboard()) << "a call detects afresh";
    EXPECT_TRUE(keyboardInventoryText().value(1).contains(QLatin1String("Intel HID events")));
}

TEST(InputInventory, OverrideKeepsTheTestsAnswer)
{
    // Detection says false on this machine, so a true answer can come only from the override.
    FixtureMachine machine("convertible");
    setHardwareKeyboardOverride(1);
    EXPECT_TRUE(hasHardwareKeyboard());
    EXPECT_TRUE(lastHardwareKeyboardResult());
    // The fixture resets only the roots, so the override has to be taken back here; -1 returns to
    // detection.
    setHardwareKeyboardOverride(-1);
    EXPECT_FALSE(hasHardwareKeyboard());
}
