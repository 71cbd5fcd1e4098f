// The parallel port over the stand-in registers, and over ppdev where a parport exists.
#include "script/Script.h"
#include "platform/ParallelPort.h"

#include "support/FakeParallelPort.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace zentrel;

namespace parallelporttest {

// Keeps the order of arrival and repeated texts, so comparing the result with a list also checks
// how many notifications came.
QStringList texts(const NotificationRecorder &recorder, NotificationType type)
{
    QStringList all;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == type)
            all << n->text();
    }
    return all;
}

TEST(ParallelPortFake, StatusReadsCarryTheMaskAndDataInputSwitchesTheDirection)
{
    FakeParallelPortScope fake;
    fake.state.status[0] = 0x78;
    Script script;
    ParallelPort port;
    // Ports are numbered from 1 and parports from 0: LPT1 has the address 0x378 here and claims
    // parport 0.
    ParallelPort::registerPortAddress(1, true);
    EXPECT_EQ(ParallelPort::portAddress(1), 0x378);
    ASSERT_TRUE(port.openDriver());
    EXPECT_TRUE(fake.state.claimed.contains(0));
    int value = 0;
    ASSERT_TRUE(port.readStatus(1, value, 0x07));
    // The mask is OR-ed into the register: 0x78 | 0x07 = 0x7f.
    EXPECT_EQ(value, 0x7f);
    ASSERT_TRUE(port.startDataInput(1));
    EXPECT_TRUE(port.stopDataInput(1));
    // Compares the whole list, so an extra or reordered register write since the fake was set up
    // would fail as well.
    EXPECT_EQ(fake.state.writes,
              (QStringList{QStringLiteral("control 0 0x34"), QStringLiteral("control 0 0xa0"), QStringLiteral("control 0 0x00")}));
    port.closeDriver();
    EXPECT_TRUE(fake.state.claimed.isEmpty());
    EXPECT_EQ(ParallelPort::portCount(), 0) << "a loaded driver's reset forgets the addresses";
}

TEST(ParallelPortFake, AutomatedReadsGiveTheMaskOrThePendingValueWithoutThePort)
{
    // An empty map: no parport exists, so the value read below cannot come from a register.
    FakeParallelPortScope fake{QMap<int, quint16>()};
    Script script;
    script.setMonkeyMode(QStringLiteral("monkey"));
    ParallelPort port;
    NotificationRecorder recorder;
    EXPECT_TRUE(port.setPendingValue(0x20));
    int value = 0;
    ASSERT_TRUE(port.readData(4, value, 0x03)) << "LPT4 has no address; an automated run does not ask";
    // The pending value takes the register's place and the mask is OR-ed in as before: 0x20 | 0x03
    // = 0x23.
    EXPECT_EQ(value, 0x23);
    EXPECT_EQ(recorder.count(), 0);
}

TEST(ParallelPortFake, AGivenAddressSelectsTheParportWithThatBase)
{
    // Maps each parport number to its base address. Without the address given below LPT1 would not
    // be tied to parport 1.
    FakeParallelPortScope fake({{0, 0x378}, {1, 0x278}});
    fake.state.status[1] = 0x10;
    Script script;
    ParallelPort port;
    ParallelPort::setPortAddress(1, 0x278);
    ParallelPort::registerPortAddress(1, true);
    ASSERT_TRUE(port.openDriver());
    int value = 0;
    ASSERT_TRUE(port.readStatus(1, value, 0));
    EXPECT_EQ(value, 0x10);
    // The claimed set holds parport numbers, not LPT numbers: LPT1 is served by parport 1 here.
    EXPECT_TRUE(fake.state.claimed.contains(1));
    EXPECT_FALSE(fake.state.claimed.contains(0));
    // An address no parport has selects nothing.
    ParallelPort::setPortAddress(2, 0x3bc);
    // 0 stands for no address; the failed selection leaves LPT1 as the first port.
    EXPECT_EQ(ParallelPort::portAddress(2), 0);
    EXPECT_EQ(ParallelPort::findFirstPort(), 1);
}

TEST(ParallelPortFake, FailuresAreErrorsForInputPortsElseWarnings)
{
    struct Row {
        bool input;
        bool loads;
        NotificationType type;
    };
    // The same refused claim has two outcomes: with an input port registered it is an error and
    // openDriver() fails, otherwise it is a warning and openDriver() still returns true.
    for (const Row row : {Row{true, false, NotificationType::ExecutionError}, Row{false, true, NotificationType::ScriptWarning}}) {
        SCOPED_TRACE(row.input);
        FakeParallelPortScope fake;
        fake.state.refuseClaim = true;
        Script script;
        ParallelPort port;
        // Registered before openDriver(), because the input flag decides how the refusal is
        // reported.
        ParallelPort::registerPortAddress(1, row.input);
        NotificationRecorder recorder;
        EXPECT_EQ(port.openDriver(), row.loads);
        EXPECT_EQ(texts(recorder, row.type),
                  QStringList{QStringLiteral("Failed to load parallel port driver: Device or resource busy")});
        // Drops the driver message, so that the count below covers only the one about LPT3.
        recorder.clear();
        // No address for LPT3: the same rule.
        ParallelPort::registerPortAddress(3, row.input);
        // The write is tried only in the row where openDriver() returned true.
        if (row.loads) {
            EXPECT_FALSE(port.writeData(3, 1));
            const QStringList warned = texts(recorder, row.type);
            ASSERT_EQ(warned.size(), 1);
            // The notification may go on after this sentence, while lastError() is exactly the
            // sentence.
            EXPECT_TRUE(warned[0].startsWith(QStringLiteral("Unable to obtain the address for parallel port 3.")))
                << warned[0].toStdString();
            EXPECT_EQ(port.lastError(), QStringLiteral("Unable to obtain the address for parallel port 3."));
        }
    }
}

TEST(ParallelPortDevice, PpdevClaimsARealParport)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/parport0")))
        GTEST_SKIP() << "no /dev/parport0 on this machine: the ppdev driver cannot be tried";
    Script script;
    ParallelPort port;
    ParallelPort::registerPortAddress(1, false);
    // The real address depends on the machine, so the test asks only that there is one.
    EXPECT_NE(ParallelPort::portAddress(1), 0);
    EXPECT_TRUE(port.openDriver());
    int value = 0;
    EXPECT_TRUE(port.readStatus(1, value, 0));
    port.closeDriver();
}

} // namespace parallelporttest
