// The computer object: its properties and functions by id, the os names (an unknown id names
// nothing), the kernel version, the locale facts (under the locales of their own entries) and
// the address rules.
#include "app/PrecisionTimer.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"
#include "platform/Computer.h"
#include "platform/WinUtil.h"

#include "support/QtPrinters.h"

#include <QHostAddress>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace zentrel;

namespace computertest {

// A refused read is recorded as a non-fatal failure carrying the id, and the default-constructed
// value is returned, so the caller's own comparison still runs. Index -1 stands for no index.
ScriptValue property(ComputerBase &computer, int id, int index = -1)
{
    ScriptValue value;
    EXPECT_TRUE(computer.getProperty(id, value, index)) << id;
    return value;
}

} // namespace computertest

using namespace computertest;

// The table runs from 0 to 18, so -1 and 19 are the nearest ids outside it on either side.
TEST(Computer, OsNamesOutsideTheTableAreEmpty)
{
    EXPECT_EQ(ComputerBase::osName(-1), QString());
    EXPECT_EQ(ComputerBase::osName(19), QString());
    EXPECT_EQ(ComputerBase::osName(18), QStringLiteral("linux"));
    EXPECT_EQ(ComputerBase::osName(15), QStringLiteral("win10"));
    EXPECT_EQ(ComputerBase::osName(0), QStringLiteral("win32s"));
}

// The text keeps what stands before the first dash: "6.1.0-18-amd64" gives 6, 1 and "6.1.0", and
// the 18 goes nowhere.
TEST(Computer, KernelReleaseGivesTheVersion)
{
    quint32 major = 0, minor = 0;
    QString text;
    Computer::parseRelease(QStringLiteral("6.1.0-18-amd64"), major, minor, text);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 1u);
    EXPECT_EQ(text, QStringLiteral("6.1.0"));
}

TEST(Computer, PropertiesOfThisMachine)
{
    Computer computer(true);
    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    quint32 major = 0, minor = 0;
    QString version;
    // The running kernel's release goes through the same parser the test above pins to fixed
    // numbers, so the checks below hold on any kernel and cover only how the properties pass the
    // result on.
    Computer::parseRelease(QString::fromLatin1(names.release), major, minor, version);
    EXPECT_EQ(property(computer, PROP_OS).toString(), QStringLiteral("linux"));
    EXPECT_EQ(property(computer, PROP_PLATFORM).toString(), QStringLiteral("win")) << "scripts branch on it";
    EXPECT_EQ(property(computer, PROP_OSMAJORVERSION).toInteger(), qint64(major));
    EXPECT_EQ(property(computer, PROP_OSMINORVERSION).toInteger(), qint64(minor));
    EXPECT_EQ(computer.osVersion(), version);
    EXPECT_DOUBLE_EQ(property(computer, PROP_TIMERRESOLUTION).toDouble(), PrecisionTimer::tickMsecs());
    EXPECT_EQ(property(computer, PROP_HASKEYBOARD).toInteger(), lastHardwareKeyboardResult() ? 1 : 0);
    EXPECT_EQ(property(computer, PROP_TOUCH).toInteger(), lastIntegratedTouchResult() ? 1 : 0);
    const qint64 memory = property(computer, PROP_MEMORY).toInteger();
    const qint64 available = property(computer, PROP_AVAILABLEMEMORY).toInteger();
    EXPECT_GT(memory, 0);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, memory);
    // A speed of 0 is accepted; only a negative one fails.
    EXPECT_GE(property(computer, PROP_CPUSPEED).toInteger(), 0);
    EXPECT_TRUE(computer.platformText().startsWith(QStringLiteral("X11; Linux ") + computer.cpuArchitecture()));
    // Without an argument osName is no table lookup: it gives the platform text of the
    // process-wide instance.
    EXPECT_EQ(Computer::osName(), Computer::instance()->platformText());
    ScriptValue value;
    EXPECT_FALSE(computer.setProperty(PROP_OS, ScriptValue(QStringLiteral("x")), -1)) << "read-only";
}

TEST(Computer, AddressesAndTheirIndexes)
{
    Computer computer(true);
    const QStringList addresses = computer.ipAddresses();
    bool seenIpv6 = false;
    for (const QString &text : addresses) {
        const QHostAddress address(text);
        EXPECT_FALSE(address.isLoopback()) << text.toStdString();
        EXPECT_FALSE(address.isLinkLocal()) << text.toStdString();
        const bool ipv4 = text.count(QLatin1Char('.')) == 3;
        // Once an IPv6 address has been seen, any later IPv4 one fails. The flag is updated after
        // this check, so an address is judged only against those before it.
        EXPECT_FALSE(ipv4 && seenIpv6) << "IPv4 first";
        seenIpv6 = seenIpv6 || !ipv4;
    }
    // No index means the first address. On a machine without addresses value(0) is an empty
    // string, so the comparison needs no guard.
    EXPECT_EQ(property(computer, PROP_IPADDRESS).toString(), addresses.value(0));
    ScriptValue value;
    // Indexes count from 1: with two addresses 1 and 2 are valid, while 0, -2 and 3 are refused.
    EXPECT_FALSE(computer.getProperty(PROP_IPADDRESS, value, 0)) << "index 0";
    EXPECT_FALSE(computer.getProperty(PROP_IPADDRESS, value, -2)) << "below -1";
    EXPECT_FALSE(computer.getProperty(PROP_IPADDRESS, value, addresses.size() + 1)) << "past the end";
    // first() must not be called on an empty list, and index 1 is then past the end.
    if (!addresses.isEmpty())
        EXPECT_EQ(property(computer, PROP_IPADDRESS, 1).toString(), addresses.first());
    QStringList macs = computer.macAddresses();
    // removeDuplicates returns how many entries it dropped, so 0 means that each address is listed
    // once.
    EXPECT_EQ(macs.removeDuplicates(), 0);
    EXPECT_FALSE(computer.getProperty(PROP_MACADDRESS, value, macs.size() + 1));
}

TEST(Computer, ScanCodeFunctions)
{
    Computer computer(true);
    struct Row
    {
        int function;
        QList<ScriptValue> arguments;
        int code;
    };
    // 101 answers an argument of the right count but unusable value (300, -1, null), 102 a wrong
    // count (none, or two where one is taken), and 0 success.
    const Row rows[] = {
        {FUNC_SCANCODETOCHAR, {ScriptValue(qint64(300))}, 101},
        {FUNC_SCANCODETOCHAR, {ScriptValue(qint64(-1))}, 101},
        {FUNC_SCANCODETOCHAR, {}, 102},
        {FUNC_SCANCODETOCHAR, {ScriptValue(qint64(30))}, 0},
        {FUNC_CHARTOSCANCODE, {ScriptValue(QStringLiteral("a")), ScriptValue(QStringLiteral("b"))}, 102},
        {FUNC_CHARTOSCANCODE, {ScriptValue()}, 101},
        {FUNC_CHARTOSCANCODE, {ScriptValue(qint64(57))}, 0},
        {FUNC_RANDOM, {}, 0},
    };
    for (const Row &row : rows) {
        QList<ScriptValue> arguments = row.arguments;
        // Starting from a non-null value makes the null check below prove that callFunction itself
        // cleared the result.
        ScriptValue result(QStringLiteral("stale"));
        EXPECT_EQ(computer.callFunction(row.function, arguments, result), row.code) << row.function;
        // FUNC_RANDOM returns 0 yet leaves the result null, so it is checked along with the
        // failing rows.
        if (row.code != 0 || row.function == FUNC_RANDOM)
            EXPECT_TRUE(result.isNull()) << "cleared first";
    }
    // The table checked only the return code for an integer argument; here the integer itself must
    // come back unchanged.
    QList<ScriptValue> space{ScriptValue(qint64(57))};
    ScriptValue result;
    computer.callFunction(FUNC_CHARTOSCANCODE, space, result);
    EXPECT_EQ(result.toInteger(), 57);
}

TEST(Computer, EachScriptHasARegisteredOne)
{
    Script script;
    script.createBuiltInObjects();
    // Stops here on null: value() on a missing key also gives null, and the comparison below would
    // then pass with nothing registered.
    ASSERT_NE(script.computerObject(), nullptr);
    EXPECT_TRUE(script.hasObject(QStringLiteral("computer")));
    EXPECT_EQ(script.objects().value(QStringLiteral("computer")), script.computerObject());
    EXPECT_FALSE(Computer::instance()->isEnteredInObjects()) << "the process-wide one stays out";
}

// Its own entries run it under LC_ALL de_DE, ar_EG and C; ZT_EXPECTED_LOCALE says what to see:
// "name:languageId:language:rightToLeft".
TEST(ComputerLocale, LanguageFacts)
{
    // An unset variable splits into one empty part, not four, so an ordinary run is skipped.
    const QStringList expected = qEnvironmentVariable("ZT_EXPECTED_LOCALE").split(QLatin1Char(':'));
    if (expected.size() != 4)
        GTEST_SKIP() << "runs as its own entries under other locales";
    Computer computer(true);
    // Language and country code are joined to match the first part, such as "de_DE".
    EXPECT_EQ(property(computer, PROP_LANGUAGECODE).toString() + QLatin1Char('_')
                  + property(computer, PROP_COUNTRYCODE).toString(),
              expected.at(0));
    EXPECT_EQ(property(computer, PROP_LANGUAGEID).toInteger(), expected.at(1).toLongLong());
    EXPECT_EQ(property(computer, PROP_LANGUAGE).toString(), expected.at(2));
    EXPECT_EQ(ComputerBase::systemLocaleIsRightToLeft(), expected.at(3) == QLatin1String("1"));
}
