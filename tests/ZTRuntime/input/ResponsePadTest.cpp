// Response pads over the fake pad on a pty: choosing the pad, the response bytes and the pad's
// reaction times, automated runs, a trial's latency, and the xid stimulus's output lines.
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "input/SerialPort.h"
#include "flow/Trial.h"
#include "stimuli/XIDStimulus.h"
#include "platform/xid/XIDDeviceScanner.h"

#include "support/BuiltScript.h"
#include "support/FakePad.h"
#include "support/RecordingData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

using namespace zentrel;

namespace responsepadtest {

// Runs the response pad code against a fake pad on a pty that takes told presses and records the
// commands it receives. The pad is started and listed in the settings before a port or script
// looks for it. Tests then open it by name, read packed bytes with their times, run a trial or
// drive an xid stimulus, and compare bytes, commands or reported texts. The device scanner and the
// port setting are shared by the tests and have to be cleared between them.
QStringList allTexts(const NotificationRecorder &recorder)
{
    QStringList all;
    for (const NotificationRef &n : recorder.all())
        all << n->text();
    return all;
}

// Ends every expected pad message; the texts are compared whole, so it has to match the reported
// spelling exactly.
const QString kTail = QStringLiteral(
    " Besure the device is plugged in, turned on (if necessary), and the appropriate driver installed.");

// Polls until a byte comes or 30 s pass.
bool readWithin(XIDComPort &port, quint8 &byte)
{
    // A press crosses the pty asynchronously, so one read may find nothing yet; 3000 tries 10 ms
    // apart bound the wait.
    for (int i = 0; i < 3000; ++i) {
        if (port.readByte(byte))
            return true;
        QThread::msleep(10);
    }
    return false;
}

class PadTest : public ::testing::Test
{
protected:
    // The scanner is a single object and the setting outlives the test, so without this a later
    // test could still see a pad that is gone.
    void TearDown() override
    {
        XIDDeviceScanner::GetDeviceScanner().clear();
        setSettingValue(SettingKey::ResponsePadPorts, QStringList());
    }
};

TEST_F(PadTest, ThePortNameChoosesThePad)
{
    FakePad pad;
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    struct Row {
        const char *name;
        bool opens;
        const char *message;  // "" none; "%1" filled with the name
    };
    // An empty name takes the listed pad, while COM1 is refused even though it looks like a port
    // name.
    const Row rows[] = {
        {"", true, ""},
        {"fake PAD", true, ""},
        {"XID0", true, ""},
        {"COM1", false, "XID device '%1' not found."},
        {"Other", false, "XID device '%1' not found."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh recorder for each row keeps an earlier row's message out of the comparison.
        NotificationRecorder recorder;
        XIDComPort port(QString::fromLatin1(row.name));
        EXPECT_EQ(port.open(), row.opens);
        EXPECT_EQ(port.isOpen(), row.opens);
        const QString message = QString::fromLatin1(row.message);
        EXPECT_EQ(allTexts(recorder), message.isEmpty() ? QStringList() : QStringList{message.arg(QLatin1String(row.name)) + kTail});
    }
}

TEST_F(PadTest, WithoutAnInputPadNothingOpens)
{
    NotificationRecorder recorder;
    XIDComPort none{QString()};
    EXPECT_FALSE(none.open()) << "no pad listed";
    EXPECT_EQ(allTexts(recorder), QStringList{QStringLiteral("No XID compatible devices found.") + kTail});

    // This pad is listed and running but offers no input, and it has to be reported just as if no
    // pad were there.
    FakePad outputOnly({QStringLiteral("--output-only")});
    ASSERT_TRUE(outputOnly.isRunning());
    outputOnly.listInSettings();
    recorder.clear();
    XIDComPort port{QString()};
    EXPECT_FALSE(port.open()) << "a run whose pad trials would wait for ever does not start";
    EXPECT_EQ(allTexts(recorder), QStringList{QStringLiteral("No XID compatible devices found.") + kTail});
}

TEST_F(PadTest, ResponsesArePackedAndKeepTheirReactionTime)
{
    FakePad pad;
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    Script script;
    XIDComPort port{QString()};
    ASSERT_TRUE(port.open()) << pad.commands(QStringLiteral("ID")).join(QLatin1Char(',')).toStdString();
    // Opening sends exactly these commands in this order, ending with the timer reset TR.
    EXPECT_EQ(pad.commands(QStringLiteral("TR")),
              (QStringList{QStringLiteral("ID"), QStringLiteral("CQ"), QStringLiteral("TB"), QStringLiteral("TR")}));
    // The arguments are port, key and time. The byte packs them as port + 16 for a press + 32 *
    // key, so the press of key 2 on port 0 reads 16 + 64 = 80, and its release, without the 16,
    // reads 64.
    pad.tell("press 0 2 250");
    pad.tell("release 0 2 300");
    quint8 byte = 0;
    ASSERT_TRUE(readWithin(port, byte));
    EXPECT_EQ(byte, 80);
    EXPECT_EQ(port.reactionTime(), 250);
    ASSERT_TRUE(readWithin(port, byte));
    EXPECT_EQ(byte, 64);
    EXPECT_EQ(port.reactionTime(), 300);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(port.readByte(byte));
    EXPECT_EQ(port.reactionTime(), 300) << "empty polls keep the last time";
    pad.clearCommands();
    // After the record is cleared, exactly one more TR must reach the pad.
    port.resetReactionTimer();
    EXPECT_EQ(pad.commands(QStringLiteral("TR")), QStringList{QStringLiteral("TR")});

    // An automated run takes the pending byte; the pad's responses stay queued.
    script.setMonkeyMode(QStringLiteral("monkey"));
    ASSERT_TRUE(pad.tell("press 0 1 10"));  // queued on the pty before the pending byte is set
    EXPECT_TRUE(port.setPendingByte(65));
    ASSERT_TRUE(port.readByte(byte));
    EXPECT_EQ(byte, 65);
    // The pending byte is handed out once; after that the read finds nothing, although a press
    // from the pad is waiting.
    EXPECT_FALSE(port.readByte(byte));
    // An empty mode ends the automated run, and the next read reaches the queued press: 16 + 32 *
    // 1 = 48.
    script.setMonkeyMode(QString());
    ASSERT_TRUE(readWithin(port, byte));
    EXPECT_EQ(byte, 48) << "the queued press of key 1";
}

TEST_F(PadTest, ATrialsLatencyIsThePadsReactionTime)
{
    // The pad presses key 2 by itself with a time of 237, which arrives as byte 80, the trial's
    // valid response.
    FakePad pad({QStringLiteral("--auto"), QStringLiteral("2:237")});
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    BuiltScript built("<trial t>\n/inputdevice = xid\n/validresponse = (80)\n/timeout = 20000\n</trial>\n");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    RecordingData::install(built.script);
    InputManager manager;
    Input input;
    auto *trial = dynamic_cast<Trial *>(built.event("t"));
    ASSERT_NE(trial, nullptr);
    ASSERT_NE(trial->inputDevice()._port, nullptr);
    ASSERT_TRUE(trial->inputDevice()._port->open());
    EXPECT_TRUE(trial->run(1, 1));
    // The latency must be the time sent by the pad; time measured by the host would hardly come to
    // exactly 237.
    EXPECT_EQ(trial->latency(), 237);
    deletePortObjects();
}

TEST_F(PadTest, TheXidStimulusSetsItsLinesAtOnsetAndClearsThemAtErase)
{
    struct Row {
        const char *product;
        const char *productArgument;
        bool connectorMode;
    };
    // Both products get the same stimulus, but the response pad must first receive CM 0 each time
    // output starts.
    for (const Row row : {Row{"stimtracker", "S", false}, Row{"responsepad", "2", true}}) {
        SCOPED_TRACE(row.product);
        FakePad pad({QStringLiteral("--product"), QLatin1String(row.productArgument)});
        ASSERT_TRUE(pad.isRunning());
        pad.listInSettings();
        // The item is a binary pattern: 00000101 is 5, hence LS 5. The pulse duration goes out
        // before it as PD 12, and the erase sends LC.
        const QByteArray text = QByteArray("<xid marks>\n/product = ") + row.product
                              + "\n/items = (\"00000101\")\n/erase = true(0)\n/pulseduration = 12\n</xid>\n"
                                "<trial t>\n/timeout = 0\n</trial>\n";
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        auto *marks = dynamic_cast<XIDStimulus *>(built.script.findStimulus(QStringLiteral("marks")));
        ASSERT_NE(marks, nullptr);
        ASSERT_NE(marks->device(), nullptr);
        // Drops the commands sent while the pad was found and the script built, leaving only the
        // stimulus's own.
        pad.clearCommands();
        ASSERT_TRUE(marks->prepare());
        ASSERT_TRUE(marks->stage());
        ASSERT_TRUE(marks->startOutput());
        ASSERT_TRUE(marks->erase());
        QStringList expected;
        if (row.connectorMode)
            expected << QStringLiteral("CM 0");
        expected << QStringLiteral("PD 12") << QStringLiteral("LS 5") << QStringLiteral("LC");
        EXPECT_EQ(pad.commands(QStringLiteral("LC")), expected);

        // /erase is the stimulus's own erase setting: written 0, an erase leaves the lines set;
        // written 1 again, the next erase clears them.
        ScriptValue erase;
        ASSERT_TRUE(marks->getProperty(PROP_ERASE, erase, -1));
        EXPECT_EQ(erase.toInteger(), 1);
        QStringList twice;
        pad.clearCommands();
        // Two full cycles run, but LC is expected only once, at the very end, since the first
        // erase must send nothing. The setting is written between unprepare and prepare, so each
        // cycle starts with its new value.
        for (const qint64 setting : {0, 1}) {
            marks->unprepare();
            ASSERT_TRUE(marks->setProperty(PROP_ERASE, ScriptValue(setting), -1));
            ASSERT_TRUE(marks->prepare());
            ASSERT_TRUE(marks->stage());
            ASSERT_TRUE(marks->startOutput());
            ASSERT_TRUE(marks->erase());
            if (row.connectorMode)
                twice << QStringLiteral("CM 0");
            twice << QStringLiteral("PD 12") << QStringLiteral("LS 5");
        }
        twice << QStringLiteral("LC");
        EXPECT_EQ(pad.commands(QStringLiteral("LC")), twice);

        ScriptValue value;
        ASSERT_TRUE(marks->getProperty(PROP_LASTEVENT, value, -1));
        EXPECT_EQ(value.toInteger(), -1) << "no response yet";
        ASSERT_TRUE(marks->getProperty(PROP_PRODUCT, value, -1));
        // The product reads back as the character code of the pad's product argument, 83 for "S"
        // and 50 for "2".
        EXPECT_EQ(value.toInteger(), row.productArgument[0]);
        ASSERT_TRUE(pad.tell("press 1 3 42"));
        for (int i = 0; i < 3000 && !marks->device()->HasQueuedResponses(); ++i) {  // 30 s guard
            QThread::msleep(10);
            marks->device()->PollForResponse();
        }
        // Takes the response off the queue; the last event and latency are read after this.
        marks->device()->GetNextResponse();
        ASSERT_TRUE(marks->getProperty(PROP_LASTEVENT, value, -1));
        // Port 1, a press and key 3 make 1 + 16 + 96 = 113.
        EXPECT_EQ(value.toInteger(), 1 + 16 + 3 * 32);
        ASSERT_TRUE(marks->getProperty(PROP_LASTLATENCY, value, -1));
        EXPECT_EQ(value.toInteger(), 42);
        // TearDown runs only after both rows, so the first row's pad has to be forgotten here
        // before the second is looked for.
        XIDDeviceScanner::GetDeviceScanner().clear();
    }
}

TEST_F(PadTest, WithoutAPadTheXidStimulusReportsAtParsing)
{
    // Built before any pad is started, so the search finds no device at all; the second script
    // below finds one of another product.
    BuiltScript none("<xid marks>\n/product = cpod\n/items = (1)\n</xid>\n");
    EXPECT_TRUE(none.errors().contains(QStringLiteral(
        "No XID devices detected. Be sure the device is plugged in, turned on (if necessary), and the appropriate driver installed.")))
        << none.errors().join(QLatin1Char('\n')).toStdString();

    FakePad pad;
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    BuiltScript other("<xid marks>\n/product = cpod\n/items = (1)\n</xid>\n");
    EXPECT_TRUE(other.errors().contains(QStringLiteral(
        "No matching XID devices detected for product 4. . Be sure the device is plugged in, turned on (if necessary), and the appropriate driver installed.")))
        << other.errors().join(QLatin1Char('\n')).toStdString();
}

} // namespace responsepadtest

namespace {

// An xid stimulus whose error reports throw, as a reader failing deep inside a setting would.
class ThrowingXid : public XIDStimulus
{
public:
    explicit ThrowingXid(const QString &name) : XIDStimulus(name) {}
    void reportError(int code) override
    {
        // Code 33 goes through to the base class while every other code throws, so a report can
        // still be recorded after the exception.
        if (code != 33)
            throw std::runtime_error("no room");
        XIDStimulus::reportError(code);
    }
};

Element *makeThrowingXid(int, const QString &name) { return new ThrowingXid(name); }

} // namespace

TEST(XidStimulus, ASettingThatThrowsIsReportedAsUnparsable)
{
    // In place before the script is built, so that parsing the xid element creates the throwing
    // class; the cast below confirms that it did.
    Script::FactoryRowOverride throwing(IT_XID, &makeThrowingXid);
    // The erase value's missing closing quote is reported, and the report throws.
    BuiltScript built("<xid marks>\n/product = cpod\n/erase = \"0000\n/pulseduration = 12\n</xid>\n");
    EXPECT_TRUE(built.errors().contains(QStringLiteral("Unable to parse command.")))
        << built.errors().join(QLatin1Char('|')).toStdString();
    auto *marks = dynamic_cast<ThrowingXid *>(built.script.findStimulus(QStringLiteral("marks")));
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->pulseDuration(), 12) << "the settings after the failing one still apply";
}
