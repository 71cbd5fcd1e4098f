// Serial ports over pseudo-terminals: the port names a script uses, the safe forms of device
// paths, the cached enumeration, the automated run's pending byte, writing, the baud rate and a
// line that goes down.
#include "flow/Defaults.h"
#include "script/Script.h"
#include "input/SerialPort.h"
#include "platform/Settings.h"
#include "platform/SerialConnection.h"
#include "platform/SerialPortInfo.h"
#include "app/QtUtil.h"

#include "support/BuiltScript.h"
#include "support/NotificationRecorder.h"
#include "support/PinnedClock.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <termios.h>

using namespace zentrel;

namespace serialporttest {

// The texts in the order in which they were recorded, so a comparison with a list also checks
// their number and order.
QStringList texts(const NotificationRecorder &recorder)
{
    QStringList all;
    for (const NotificationRef &n : recorder.all())
        all << n->text();
    return all;
}

// A pty listed as an extra port and named COM3.
class SerialPty : public ::testing::Test
{
protected:
    // The pty is listed through a link and named through its real path, so the tests can reach one
    // device by both. The refresh comes last, once both settings are in place; it is forced
    // because a cached list would not contain the new port.
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(links.isValid());
        link = QDir(links.path()).filePath(QStringLiteral("pad-link"));
        ASSERT_TRUE(QFile::link(pty.slavePath(), link));
        setSettingValue(SettingKey::SerialPortsExtra, QStringList{link});
        openSettings()->setValue(QStringLiteral("SerialPorts/COM3"), pty.slavePath());
        SerialPortInfo::availablePorts(true);
    }
    // The settings outlive the test, so both are taken back. The second refresh clears the cache
    // of a pty that is about to disappear.
    void TearDown() override
    {
        setSettingValue(SettingKey::SerialPortsExtra, QStringList());
        openSettings()->remove(QStringLiteral("SerialPorts/COM3"));
        SerialPortInfo::availablePorts(true);
    }

    PtyPair pty;
    QTemporaryDir links;
    QString link;
};

TEST_F(SerialPty, OpensByComNameInAnyCaseByPathAndByLink)
{
    for (const QString &name : {QStringLiteral("COM3"), QStringLiteral("com3"), pty.slavePath(), link}) {
        SCOPED_TRACE(name.toStdString());
        // A new recorder for each name, so the text shown on a failure belongs to that name alone.
        NotificationRecorder recorder;
        SerialPort port(name);
        EXPECT_TRUE(port.open()) << texts(recorder).join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(port.connection(), nullptr);
        // Whichever name was used, the connection reports the real device path with links
        // resolved.
        EXPECT_EQ(port.connection()->port().devicePath(), QFileInfo(pty.slavePath()).canonicalFilePath());
        EXPECT_TRUE(port.open()) << "an open port opens again at once";
        EXPECT_TRUE(port.close());
    }
}

TEST_F(SerialPty, NamesThatMeanNoTerminalAreRefused)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("file"));
    // Opening the file for writing creates it; the temporary QFile closes it again at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString fileLink = QDir(dir.path()).filePath(QStringLiteral("file-link"));
    ASSERT_TRUE(QFile::link(file, fileLink));
    // The extras too: none of them may become a port.
    setSettingValue(SettingKey::SerialPortsExtra, QStringList{link, file, fifo, fileLink, QStringLiteral("/dev/null")});
    SerialPortInfo::availablePorts(true);
    // A regular file, a device that is no terminal, a pipe and a link to a file are refused
    // although they are listed as extras. COM9 is refused because no setting gives it a device.
    for (const QString &name : {file, QStringLiteral("/dev/null"), fifo, fileLink, QStringLiteral("COM9")}) {
        SCOPED_TRACE(name.toStdString());
        NotificationRecorder recorder;
        SerialPort port(name);
        EXPECT_FALSE(port.open());
        // Comparing the whole list also shows that there is exactly one message for each name.
        EXPECT_EQ(texts(recorder), QStringList{QStringLiteral("Unable to find the '%1' serial device.").arg(name)});
    }
    NotificationRecorder recorder;
    // Braces are needed here: with round brackets the line would declare a function.
    SerialPort empty{QString()};
    EXPECT_FALSE(empty.open());
    EXPECT_EQ(recorder.count(), 0) << "an empty name fails silently";
}

TEST_F(SerialPty, TheEnumerationIsKeptFifteenSeconds)
{
    PinnedClock clock;
    int enumerations = 0;
    // The hook holds a reference to the local counter, so it has to be removed before the test
    // returns.
    SerialPortInfo::setEnumerationHook([&] { ++enumerations; });
    SerialPortInfo::availablePorts(true);
    EXPECT_EQ(enumerations, 1);
    // Opening a port looks up its name in the cached list, so the count stays at 1 after two
    // ports.
    for (int i = 0; i < 2; ++i) {
        SerialPort port(QStringLiteral("COM3"));
        EXPECT_TRUE(port.open());
    }
    // At 14999 ms the list is still used; one more millisecond makes 15000, and the next call
    // builds it again. The limit itself therefore already counts as expired.
    clock.advanceMs(14999);
    SerialPortInfo::availablePorts(false);
    EXPECT_EQ(enumerations, 1);
    clock.advanceMs(1);
    SerialPortInfo::availablePorts(false);
    EXPECT_EQ(enumerations, 2);
    SerialPortInfo::setEnumerationHook(nullptr);
}

TEST_F(SerialPty, ReadsBytesAndTheAutomatedRunsPendingByteOnce)
{
    Script script;
    SerialPort port(QStringLiteral("COM3"));
    quint8 byte = 0;
    EXPECT_FALSE(port.setPendingByte(7)) << "a closed port keeps no byte";
    ASSERT_TRUE(port.open());
    // With nothing to read the call returns false at once and doesn't wait for a byte.
    EXPECT_FALSE(port.readByte(byte));
    ASSERT_TRUE(pty.write(QByteArray("A")));
    // The byte comes in while events are processed, so each pass tries to read and then waits up
    // to 10 ms. If it never comes, byte keeps its 0 and the check below fails.
    for (int i = 0; i < 3000 && !port.readByte(byte); ++i)  // hang guard: 30 s
        zentrel::processEventsWaiting(10);
    EXPECT_EQ(byte, 'A');
    EXPECT_TRUE(port.setPendingByte(9));
    EXPECT_FALSE(port.readByte(byte)) << "only automated runs read the pending byte";
    script.setMonkeyMode(QStringLiteral("monkey"));
    // Set again now that the script is in monkey mode, the state in which readByte() hands the
    // pending byte out.
    EXPECT_TRUE(port.setPendingByte(9));
    EXPECT_TRUE(port.readByte(byte));
    EXPECT_EQ(byte, 9);
    EXPECT_FALSE(port.readByte(byte)) << "once";
    // Setting 0 succeeds, but it is the value for "nothing pending", so there is nothing to read
    // afterwards.
    EXPECT_TRUE(port.setPendingByte(0));
    EXPECT_FALSE(port.readByte(byte)) << "0 is no byte";
}

TEST_F(SerialPty, AWrittenByteHasLeftWhenTheCallReturns)
{
    SerialPort port(QStringLiteral("COM3"));
    ASSERT_TRUE(port.open());
    const quint8 byte = 0x5a;
    // A byte that was merely queued would need the event loop to go out, and the read below would
    // find nothing.
    ASSERT_TRUE(port.writeByte(&byte));
    // No event processing in between: the byte must be at the master already.
    EXPECT_EQ(pty.read(0), QByteArray(1, char(0x5a)));
}

TEST_F(SerialPty, TheDefaultsRateIsSetAndZeroLeavesTheLine)
{
    struct Row {
        int rate;
        speed_t expected;
    };
    // Both rows use the same pty. The second one therefore also shows that 19200 doesn't stay on
    // the line after the first port was closed.
    for (const Row row : {Row{19200, B19200}, Row{0, B9600}}) {
        SCOPED_TRACE(row.rate);
        // The script writes the name as com3 and the port is opened as COM3, so the rate has to be
        // found without regard to case.
        const QByteArray text = "<defaults>\n/combaudrates = (com3 = " + QByteArray::number(row.rate)
                              + ")\n</defaults>\n<trial t>\n/timeout = 0\n</trial>\n";
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(built.script.defaultsElement(), nullptr);
        SerialPort port(QStringLiteral("COM3"));
        ASSERT_TRUE(port.open());
        struct termios line;
        // The speed belongs to the terminal and not to one descriptor, so the slave held by the
        // test shows what the port has set.
        ASSERT_EQ(::tcgetattr(pty.heldSlave(), &line), 0);
        EXPECT_EQ(::cfgetospeed(&line), row.expected);
        port.close();
    }
}

TEST_F(SerialPty, ALineThatGoesDownGivesTheReadErrorAndError38)
{
    for (const QString &name : {QStringLiteral("COM3"), link}) {
        SCOPED_TRACE(name.toStdString());
        // The test destroys its pty, so it uses one of its own and points both settings at it,
        // followed by a forced refresh.
        PtyPair own;
        openSettings()->setValue(QStringLiteral("SerialPorts/COM3"), own.slavePath());
        setSettingValue(SettingKey::SerialPortsExtra, QStringList{own.slavePath()});
        SerialPortInfo::availablePorts(true);
        // The link's name only marks the second case, in which the port is opened by its device
        // path instead of COM3.
        const QString portName = name == link ? own.slavePath() : name;
        Script script;
        SerialPort port(portName);
        ASSERT_TRUE(port.open());
        // Resolved while the device still exists, since canonicalFilePath() gives an empty string
        // for a missing file.
        const QString device = QFileInfo(own.slavePath()).canonicalFilePath();
        // Created after the port was opened, so it holds nothing but the messages of the failure.
        NotificationRecorder recorder;
        own.closeMaster();
        ::close(own.heldSlave());
        quint8 byte = 0;
        bool read = true;
        // The loss of the line is noticed during event processing or reading, so the loop goes on
        // until a message arrives.
        for (int i = 0; i < 3000 && recorder.count() == 0; ++i) {  // hang guard: 30 s
            zentrel::processEventsWaiting(10);
            read = port.readByte(byte);
        }
        EXPECT_FALSE(read);
        const QStringList all = texts(recorder);
        // Exactly two messages in this order: the read error with the real device path, then error
        // 38 with the port name as the script gave it.
        ASSERT_EQ(all.size(), 2) << all.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(all[0].startsWith(QStringLiteral("Error reading from %1: System error ")
                                          .arg(device)))
            << all[0].toStdString();
        EXPECT_TRUE(all[0].contains(QLatin1String("File SerialConnection"))
                    || all[0].contains(QLatin1String("SerialConnection")))
            << all[0].toStdString();
        const QString expected38 = name == link
            ? QStringLiteral("Zentrel can not access port %1. Verify that this is a valid port on this machine.").arg(portName)
            : QStringLiteral("Zentrel can not access port COM3. Verify that this is a valid port on this machine.");
        EXPECT_EQ(all[1], expected38);
    }
}

} // namespace serialporttest
