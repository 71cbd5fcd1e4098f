// The port stimulus on the stand-in parallel port and on a recording eye tracker: the values its
// items send at onset and erase, the subports, and how a failed send is reported.
#include "app/Environment.h"
#include "data/EyeTrackerEngine.h"
#include "stimuli/Port.h"
#include "script/Script.h"
#include "platform/ParallelPort.h"

#include "support/BuiltScript.h"
#include "support/FakeParallelPort.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace portstimulustest {

// Presents the port once (prepare, onset, erase) and gives what reached the registers.
QStringList presentOnce(BuiltScript &built, FakeParallelPortScope &fake)
{
    // The cast gives null both for a missing stimulus and for one of another type. EXPECT with an
    // early return stands in for ASSERT, which cannot be used in a function that returns a value.
    auto *port = dynamic_cast<Port *>(built.script.findStimulus(QStringLiteral("p")));
    EXPECT_NE(port, nullptr);
    if (!port)
        return {};
    ParallelPort *parallel = ParallelPort::instance();
    EXPECT_NE(parallel, nullptr);
    if (parallel)
        parallel->openDriver();
    // Cleared after the driver is opened, so that register traffic from the build or from opening
    // stays out of the returned list.
    fake.state.writes.clear();
    // The order matters: the item is readied, staged, sent by startOutput and followed by the
    // erase value. A step that fails is recorded but the sequence goes on, so the caller still
    // gets the writes made so far.
    EXPECT_TRUE(port->prepare());
    EXPECT_TRUE(port->stage());
    EXPECT_TRUE(port->startOutput());
    EXPECT_TRUE(port->erase());
    port->unprepare();
    return fake.state.writes;
}

TEST(PortStimulus, ItemsSendTheirValuesOnTheChosenRegister)
{
    // The settings are the lines between the port tags. Each write reads as register, port number,
    // then the value in hex, in the order sent.
    struct Row {
        const char *settings;
        QStringList writes;
    };
    // Bit strings are read with the highest bit first, so "10000000" and the number 128 both give
    // 0x80. Sends to the data register are preceded by a zero on control, while the control
    // subport writes its own value directly. A status subport sends nothing, yet presenting it
    // succeeds, and lptdata1 writes to data even when the subport says control.
    const Row rows[] = {
        // Unset, the erase setting erases as every stimulus's does: the erase value is 0.
        {"/port = lpt1\n/items = (\"10000000\")", {"control 0 0x00", "data 0 0x80", "data 0 0x00"}},
        {"/port = lpt1\n/items = (128)\n/erase = true(0)", {"control 0 0x00", "data 0 0x80", "data 0 0x00"}},
        {"/port = lpt1\n/items = (\"00000001\")\n/erase = false", {"control 0 0x00", "data 0 0x01"}},
        {"/port = lpt1\n/subport = control\n/items = (\"00000100\")\n/erase = true(1)", {"control 0 0x04", "control 0 0x01"}},
        {"/port = lpt1\n/subport = status\n/items = (5)\n/erase = true(0)", {}},
        {"/port = lptdata1\n/subport = control\n/items = (3)", {"control 0 0x00", "data 0 0x03", "data 0 0x00"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.settings);
        FakeParallelPortScope fake;
        // The object is made once there is a fake for it to meet. The pointer is dropped because
        // instance() must find the new object; closeDriver below relies on that without a check.
        if (!ParallelPort::instance())
            new ParallelPort;  // the shared run state's, deleted with it
        const QByteArray text = QByteArray("<port p>\n") + row.settings + "\n</port>\n";
        BuiltScript built(text.constData());
        // ASSERT leaves the whole test, so a script that fails to build also skips the rows after
        // it.
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(presentOnce(built, fake), row.writes);
        // Pairs with openDriver in presentOnce and runs while this row's fake is still alive.
        ParallelPort::instance()->closeDriver();
    }
}

// /erase is the stimulus's own erase setting: the property erase reads it, and a value written
// to it decides whether the next erase sends the erase value.
TEST(PortStimulus, TheEraseSettingIsTheStimulussOwn)
{
    struct Row {
        const char *erase;  // the /erase line, or none
        qint64 read;
        // -2 marks no write because -1, 0 and 1 are values the property itself takes in these
        // rows.
        qint64 written;     // -2: nothing written
        QStringList writes;
    };
    // An unset erase reads as -1 and still sends 0. A bare 7 reads as 1, with 7 kept as the value
    // to send. Writing 0 over true(9) suppresses the 0x09, and writing 1 over false sends 0x00,
    // since no value was given.
    const Row rows[] = {
        {nullptr, -1, -2, {"control 0 0x00", "data 0 0x05", "data 0 0x00"}},
        {"/erase = true(9)", 1, -2, {"control 0 0x00", "data 0 0x05", "data 0 0x09"}},
        {"/erase = 7", 1, -2, {"control 0 0x00", "data 0 0x05", "data 0 0x07"}},
        {"/erase = false", 0, -2, {"control 0 0x00", "data 0 0x05"}},
        {"/erase = true(9)", 1, 0, {"control 0 0x00", "data 0 0x05"}},
        {"/erase = false", 0, 1, {"control 0 0x00", "data 0 0x05", "data 0 0x00"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << (row.erase ? row.erase : "no /erase") << ", written " << row.written);
        FakeParallelPortScope fake;
        if (!ParallelPort::instance())
            new ParallelPort;
        QByteArray text = "<port p>\n/port = lpt1\n/items = (5)\n";
        if (row.erase)
            text += QByteArray(row.erase) + "\n";
        text += "</port>\n";
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        auto *port = dynamic_cast<Port *>(built.script.findStimulus(QStringLiteral("p")));
        ASSERT_NE(port, nullptr);
        ScriptValue value;
        ASSERT_TRUE(port->getPropertyByName(QStringLiteral("erase"), value));
        EXPECT_EQ(value.toInteger(), row.read);
        // The write comes before the presentation, so the erase step in presentOnce must act on
        // the new value. Reading it back first tells a lost write from an erase that ignores it.
        if (row.written != -2) {
            ASSERT_TRUE(port->setPropertyByName(QStringLiteral("erase"), ScriptValue(row.written)));
            ASSERT_TRUE(port->getPropertyByName(QStringLiteral("erase"), value));
            EXPECT_EQ(value.toInteger(), row.written);
        }
        EXPECT_EQ(presentOnce(built, fake), row.writes);
        ParallelPort::instance()->closeDriver();
    }
}

TEST(PortStimulus, BadItemsAreReportedAndStillSend)
{
    FakeParallelPortScope fake;
    if (!ParallelPort::instance())
        new ParallelPort;
    // Ten digits instead of eight: the length is checked while the script is built, so the message
    // is there without presenting anything. The list lookup compares the full text of an entry.
    BuiltScript tooLong("<port p>\n/port = lpt1\n/items = (\"0000000001\")\n</port>\n");
    EXPECT_TRUE(tooLong.errors().contains(QStringLiteral("Item values must specificy exactly 8 bits: '0000000001'.")))
        << tooLong.errors().join(QLatin1Char('\n')).toStdString();

    // Eight characters pass the length check, so the bad 'x' comes to light when the item is
    // presented. The value then goes out as 0x00, and without an erase there is one data write to
    // look for.
    BuiltScript notBits("<port p>\n/port = lpt1\n/items = (\"0000000x\")\n/erase = false\n</port>\n");
    ASSERT_TRUE(notBits.built);
    // Drops what the build reported, so the single message expected below must come from the
    // presentation.
    notBits.recorder.clear();
    EXPECT_EQ(presentOnce(notBits, fake), (QStringList{"control 0 0x00", "data 0 0x00"}));
    QStringList texts;
    for (const NotificationRef &n : notBits.recorder.all())
        texts << n->text();
    EXPECT_EQ(texts, QStringList{QStringLiteral("'0000000x' is not a valid setting.")});
    ParallelPort::instance()->closeDriver();
}

TEST(PortStimulus, AFailedSendIsAnErrorOnTheDesktopElseAWarning)
{
    struct Row {
        int mode;
        bool result;
        NotificationType type;
    };
    // The application mode is shared by the whole process, so it is kept here and put back after
    // the loop.
    const int saved = applicationMode();
    // In mode 0 the failed send makes startOutput return false with an execution error. In mode 5
    // the same failure is a warning and the output counts as done.
    for (const Row row : {Row{0, false, NotificationType::ExecutionError}, Row{5, true, NotificationType::ScriptWarning}}) {
        SCOPED_TRACE(row.mode);
        setApplicationInfo(row.mode, applicationVersion());
        // Without an eye-tracker element the marker has nowhere to go.
        BuiltScript built("<port p>\n/port = eyetracker\n/items = (1)\n</port>\n");
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        auto *port = dynamic_cast<Port *>(built.script.findStimulus(QStringLiteral("p")));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->prepare());
        ASSERT_TRUE(port->stage());
        // Preparing and staging may report too; clearing here ties the one expected notification
        // to startOutput.
        built.recorder.clear();
        built.script.setBuilding(false);
        EXPECT_EQ(port->startOutput(), row.result);
        ASSERT_EQ(built.recorder.count(), 1);
        EXPECT_EQ(built.recorder.all().first()->type(), row.type);
        EXPECT_EQ(built.recorder.all().first()->text(), QStringLiteral("Present failed. "));
    }
    setApplicationInfo(saved, applicationVersion());
}

} // namespace portstimulustest
