/*
 * Checks port lookup, message types, debug texts and number helpers against fixed expected values.
 * Port lookups go through a map that outlives a single test, so those cases share a fixture that
 * clears it. The remaining cases mostly walk tables of inputs and expected results, printing the
 * inputs on failure where the result alone would not identify the row. Number formatting depends
 * on the process's system locale, so its cases check the decimal point first and skip when it does
 * not fit.
 */
#include "script/ScriptSupport.h"
#include "input/SerialPort.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QLocale>

using namespace zentrel;

namespace {

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
QString debugText(void (*write)(QDebug &))
{
    // Declared outside the inner block because the stream writes into it and must be finished
    // before the text is read. Trimming drops the space that QDebug's automatic spacing can leave
    // at the end.
    QString out;
    {
        QDebug debug(&out);
        write(debug);
    }
    return out.trimmed();
}

class SupportPorts : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT. Without it, leftover entries would break the exact key list
    // and the empty-map checks of other tests.
    void TearDown() override { deletePortObjects(); }
};

} // namespace

TEST_F(SupportPorts, ElementsNamingOnePortShareItsObject)
{
    InputDeviceRef first;
    first._device = IN_COM;
    first._portName = QStringLiteral("COM3");
    // Copied before the first port() call, so the shared object has to be found through the name,
    // not through a pointer copied along.
    InputDeviceRef second = first;
    SerialPort *port = first.port();
    // Must be fatal, since the pointer is dereferenced below.
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(second.port(), port);
    EXPECT_EQ(port->portName(), QStringLiteral("COM3"));

    // Names compare exactly: another spelling is another port.
    InputDeviceRef lower = first;
    lower._portName = QStringLiteral("com3");
    EXPECT_NE(lower.port(), port);

    InputDeviceRef xid;
    xid._device = IN_XID;
    xid._portName = QStringLiteral("COM7");
    EXPECT_NE(dynamic_cast<XIDComPort *>(xid.port()), nullptr);
    // Four refs give three keys, as two share COM3. The order is by character code, capitals
    // first, so com3 comes last although it was requested before COM7.
    EXPECT_EQ(portMap().keys(), (QStringList{QStringLiteral("COM3"), QStringLiteral("COM7"), QStringLiteral("com3")}));
}

TEST_F(SupportPorts, DevicesWithoutPortObjectsGiveNullAndLeaveTheMap)
{
    // The int casts give the braced list a single element type, which it needs beside the plain
    // -1.
    for (int device : {int(IN_LPT), int(IN_KEYBOARD), -1}) {
        InputDeviceRef ref;
        ref._device = device;
        ref._portName = QStringLiteral("LPT1");
        EXPECT_EQ(ref.port(), nullptr) << device;
    }
    EXPECT_TRUE(portMap().isEmpty());
    InputDeviceRef none;
    EXPECT_EQ(none._device, -1);
    EXPECT_EQ(none._number, 0);
    EXPECT_EQ(none._port, nullptr);
}

TEST_F(SupportPorts, DeletingThePortObjectsEmptiesTheMapAndAllowsNewOnes)
{
    InputDeviceRef ref;
    ref._device = IN_COM;
    ref._portName = QStringLiteral("COM1");
    ref.port();
    deletePortObjects();
    EXPECT_TRUE(portMap().isEmpty());
    deletePortObjects();  // a second time finds nothing
    // The ref has already been used once, so this covers a lookup after its earlier object was
    // deleted. TearDown removes the new one.
    EXPECT_NE(ref.port(), nullptr);
}

TEST(SupportMessageTypes, DeviceTable)
{
    // The flag matters for IN_OPENENDED: true gives WM_OPENENDED_SENDRESPONSE, false WM_OPENENDED.
    // Devices without a message type, and -1, give WM_NONE.
    const struct {
        int device;
        bool sends;
        ZTEventSubType expected;
    } rows[] = {
        {IN_OPENENDED, true, WM_OPENENDED_SENDRESPONSE}, {IN_OPENENDED, false, WM_OPENENDED},
        {IN_SLIDERTRIAL, true, WM_SLIDERTRIAL_SENDRESPONSE}, {IN_JOYSTICK, false, WM_NONE},
        {IN_KEYBOARD, true, WM_ZT_KEY}, {IN_SURVEYPAGE, false, WM_SURVEYPAGE},
        {IN_VOICEKEY, false, WM_ZT_VOICE}, {IN_XID, false, WM_NONE}, {-1, false, WM_NONE},
        {IN_DRAGDROP, false, WM_DRAGDROP}, {IN_EYETRACKER, false, WM_EYEDATA},
    };
    for (const auto &row : rows)
        EXPECT_EQ(messageTypeForInputDevice(row.device, row.sends), row.expected) << row.device << row.sends;
}

TEST(SupportDebugTexts, EnumerationTexts)
{
    // Rows sit on the edges of the named ranges: sub types 1 to 15, devices 0 to 20, response
    // modes 0 to 6. One step outside must give the unknown text with the number in it. The key
    // button row uses the largest 64-bit unsigned value and a negative lParam, so a mix-up of
    // signedness would show.
    const struct {
        QString actual;
        const char *expected;
    } rows[] = {
        {eventSubTypeText(0), "UNKNOWN_ZTEventSubType(0)"},
        {eventSubTypeText(1), "WM_SPEECH"},
        {eventSubTypeText(15), "WM_ZT_VOICE"},
        {eventSubTypeText(16), "UNKNOWN_ZTEventSubType(16)"},
        {inputDeviceText(5), "IN_KEYBOARD"},
        {inputDeviceText(0), "IN_COM"},
        {inputDeviceText(20), "IN_XID"},
        {inputDeviceText(21), "IN_UNKNOWN(21)"},
        {inputDeviceText(-1), "IN_UNKNOWN(-1)"},
        {mouseEventText(1), "MOUSE_LBUTTONDOWN"},
        {mouseEventText(20), "MOUSE_DRAGDROP"},
        {mouseEventText(21), "MOUSE_UNKNOWN(21)"},
        {responseModeText(0), "RM_ANYKEY"},
        {responseModeText(6), "RM_WINDOW"},
        {responseModeText(7), "RM_UNKNOWN(7)"},
        {keyButtonText(ZTKeyButton(QStringLiteral("Yes"), WM_ZT_KEY, 18446744073709551615ull, -5)),
         "ZTKeyButton(label=Yes, messageType=11, wParam=18446744073709551615, lParam=-5)"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.actual, QLatin1String(row.expected));
}

TEST(SupportDebugTexts, StreamItemsAreUnquoted)
{
    EXPECT_EQ(debugText([](QDebug &d) { eventSubTypeName(d, 0); }), QStringLiteral("UNKNOWN_ZTEventSubType(0)"));
    EXPECT_EQ(debugText([](QDebug &d) { inputDeviceName(d, 5); }), QStringLiteral("IN_KEYBOARD"));
    EXPECT_EQ(debugText([](QDebug &d) { d << ZTKeyButton(); }),
              QStringLiteral("ZTKeyButton(label=, messageType=0, wParam=0, lParam=0)"));
    // The stream's own quoting state is kept for what follows.
    EXPECT_EQ(debugText([](QDebug &d) { responseModeName(d, 3) << QStringLiteral("x"); }),
              QStringLiteral("RM_FREE \"x\""));
}

TEST(SupportNumbers, Factorial)
{
    // 12! = 479001600 still fits in 32 bits, but 13! = 6227020800 does not, so from 13 on the
    // result stays at the maximum 4294967295 instead of wrapping.
    const struct {
        quint32 n;
        quint32 expected;
    } rows[] = {{0, 1}, {1, 1}, {2, 2}, {5, 120}, {12, 479001600u}, {13, 4294967295u}, {100, 4294967295u},
                {4294967295u, 4294967295u}};
    for (const auto &row : rows)
        EXPECT_EQ(factorial(row.n), row.expected) << row.n;
}

namespace {

// The expected texts with '.' standing for the system locale's decimal point.
void expectDigits(const char *locale)
{
    const QChar point = QLocale::system().decimalPoint();
    // Places used before the decimal point reduce the decimals: 1234.5678 with 6 leaves 6 - 4 = 2,
    // giving 1234.57. For -0.126 with 3, the sign and the zero both count, leaving one decimal.
    // The decimals value is a further cap, a maxDigits of 0 sets no digit limit, and whole digits
    // are never cut, as 123456 with 3 shows.
    const struct {
        double value;
        int maxDigits;
        int decimals;
        const char *expected;
    } rows[] = {
        {3.14159, 4, 5, "3.142"}, {3.14159, 0, 5, "3.14159"}, {3.14159, 10, 5, "3.14159"},
        {1234.5678, 4, 4, "1235"}, {1234.5678, 6, 4, "1234.57"}, {2.5, 4, 2, "2.5"},
        {-0.126, 3, 3, "-0.1"}, {123456.0, 3, 0, "123456"}, {0.0, 4, 3, "0"},
    };
    for (const auto &row : rows) {
        QString expected = QLatin1String(row.expected);
        expected.replace(QLatin1Char('.'), point);
        // The locale argument only labels a failure; it does not switch the locale.
        EXPECT_EQ(formatNumberWithDigits(row.value, row.maxDigits, row.decimals), expected)
            << locale << " " << row.value << " " << row.maxDigits << " " << row.decimals;
    }
}

} // namespace

TEST(SupportNumbers, FormatNumberWithDigits)
{
    // A process has one system decimal point, so this test and the comma test cannot both run
    // their checks in the same run.
    if (QLocale::system().decimalPoint() != QLatin1Char('.'))
        GTEST_SKIP() << "the system locale's decimal point is not '.'";
    expectDigits("C");
}

TEST(GermanLocale, FormatNumberWithDigitsUsesTheComma)
{
    if (QLocale::system().decimalPoint() != QLatin1Char(',')) {
        // With this variable set, a missing comma locale fails instead of skipping, so a run meant
        // to cover it cannot pass unnoticed without doing so.
        if (qEnvironmentVariableIsSet("ZT_REQUIRE_GERMAN_LOCALE"))
            FAIL() << "LC_ALL=de_DE.UTF-8 did not give a ',' decimal point";
        GTEST_SKIP() << "needs a system locale whose decimal point is ','";
    }
    expectDigits("de");
}
