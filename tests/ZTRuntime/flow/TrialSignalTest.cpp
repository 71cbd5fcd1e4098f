// The signals a trial waits for before it starts and after it ends. Ports are played by a pty, the
// fake pad and the stand-in parallel registers; keys and mouse buttons are posted to a widget
// through the real run loop. A signal that never comes must still end the
// trial when the run is aborted; an abort timer far beyond any real wait is the hang guard.
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "script/ScriptSupport.h"
#include "flow/Trial.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/ParallelPort.h"
#include "input/SerialPort.h"
#include "platform/Settings.h"
#include "platform/SerialPortInfo.h"
#include "platform/xid/XIDDeviceScanner.h"

#include "support/BuiltScript.h"
#include "support/FakePad.h"
#include "support/FakeParallelPort.h"
#include "support/PtyPair.h"
#include "support/RecordingData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace zentrel;

namespace {

constexpr int kHangGuardMs = 20000;
// Long enough that a wait which wrongly ended would have finished the trial before it.
constexpr int kAbortMs = 300;

Trial *trialOf(BuiltScript &built) { return dynamic_cast<Trial *>(built.event("t")); }

QByteArray scriptWith(const char *attribute)
{
    return QByteArray("<trial t>\n") + attribute + "\n/timeout = 0\n</trial>\n";
}

// Sets the script's abort-script request after ms of event processing, unless the guard is
// gone by then.
void abortAfter(QObject &guard, Script &script, int ms)
{
    QTimer::singleShot(ms, &guard, [&script] { script.setAbortScript(true); });
}

TEST(TrialSignal, PortValuesLetTheTrialGoOn)
{
    // The device sends the value: a byte on the pty of a COM port, a response of the second
    // fake pad, a parallel register of the stand-in device.
    struct Row {
        const char *attribute;
        const char *port;  // "COMn", "pad", or "lpt"/"lptdata" for the parallel port
        int value;         // -1: nothing comes
        bool arrives;
    };
    const Row rows[] = {
        {"/pretrialsignal = (com1, 10)", "COM1", 10, true},
        {"/pretrialsignal = (com, 0)", "COM1", 77, true},  // 0 takes any byte
        {"/pretrialsignal = (com1, 10)", "COM1", 11, false},
        {"/pretrialsignal = (com1, 10)", "COM1", -1, false},
        {"/pretrialsignal = (lpt1, 8)", "lpt", 8, true},
        {"/pretrialsignal = (lptdata1, 8)", "lptdata", 9, false},
        {"/posttrialsignal = (com2, 5)", "COM2", 5, true},
        {"/posttrialsignal = (com2, 5)", "COM2", -1, false},
        {"/posttrialsignal = (xid1, 1)", "pad", 1, true},
    };
    PtyPair com1;
    PtyPair com2;
    ASSERT_TRUE(com1.isOpen() && com2.isOpen());
    openSettings()->setValue(QStringLiteral("SerialPorts/COM1"), com1.slavePath());
    openSettings()->setValue(QStringLiteral("SerialPorts/COM2"), com2.slavePath());
    setSettingValue(SettingKey::SerialPortsExtra, QStringList{com1.slavePath(), com2.slavePath()});
    SerialPortInfo::availablePorts(true);
    FakePad first;
    FakePad second;
    ASSERT_TRUE(first.isRunning() && second.isRunning());
    first.listInSettings({second.path()});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attribute);
        QObject guard;
        FakeParallelPortScope parallelDevice;
        BuiltScript built(scriptWith(row.attribute).constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        // The run state of the last script goes with it, the parallel port included.
        if (!ParallelPort::instance())
            new ParallelPort;
        RecordingData *data = RecordingData::install(built.script);
        InputManager manager;
        Input input;
        Trial *trial = trialOf(built);
        ASSERT_NE(trial, nullptr);
        for (SerialPort *port : portMap().values())
            ASSERT_TRUE(port->open()) << port->portName().toStdString();
        if (row.value >= 0) {
            const QLatin1String port(row.port);
            if (port == QLatin1String("lpt"))
                parallelDevice.state.status[0] = quint8(row.value);
            else if (port == QLatin1String("lptdata"))
                parallelDevice.state.data[0] = quint8(row.value);
            else if (port == QLatin1String("pad"))
                second.tell("release 1 0 0");
            else
                (port == QLatin1String("COM1") ? com1 : com2).write(QByteArray(1, char(row.value)));
        }
        abortAfter(guard, built.script, row.arrives ? kHangGuardMs : kAbortMs);
        EXPECT_TRUE(trial->run(1, 1)) << "an abort is no failure";
        EXPECT_EQ(built.script.abortScript(), !row.arrives) << "the wait lasted until the abort";
        // The post-trial signal comes after the row; the pre-trial one before everything.
        EXPECT_EQ(data->rows, QStringList{QStringLiteral("t 1 1")});
        built.script.setAbortScript(true);
        QCoreApplication::processEvents();
        deletePortObjects();
        ParallelPort::instance()->closeDriver();
    }
    XIDDeviceScanner::GetDeviceScanner().clear();
    setSettingValue(SettingKey::ResponsePadPorts, QStringList());
    setSettingValue(SettingKey::SerialPortsExtra, QStringList());
}

class TrialSignalInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZTRuntimeApplication::instance()->setScriptActive(true);
        widget.resize(40, 40);
        widget.show();
    }
    void TearDown() override
    {
        ZTRuntimeApplication::instance()->setScriptActive(false);
        QCoreApplication::processEvents();
        deletePortObjects();
    }
    // Posts the events one after the other once the trial waits (the queue is cleared first).
    void postLater(const std::function<QEvent *()> &make, int ms)
    {
        QTimer::singleShot(ms, &widget, [this, make] { QCoreApplication::postEvent(&widget, make()); });
    }

    QWidget widget;
};

QKeyEvent *key(quint32 keycode, int qtKey, const char *text)
{
    return new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier, keycode, 0, 0, QString::fromLatin1(text));
}

QMouseEvent *press(Qt::MouseButton button)
{
    return new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), button, button,
                           Qt::NoModifier);
}

TEST_F(TrialSignalInput, KeysAndMouseButtonsEndTheWaitOnlyWhenTheyMatch)
{
    // X keycodes of a US keyboard: "a" 38 (scan code 30), space 65 (scan code 57).
    struct Row {
        const char *attribute;
        std::function<QEvent *()> first;
        std::function<QEvent *()> second;  // null: nothing more comes
        bool arrives;
    };
    const Row rows[] = {
        {"/pretrialsignal = (keyboard, 57)", [] { return key(38, Qt::Key_A, "a"); },
         [] { return key(65, Qt::Key_Space, " "); }, true},
        {"/pretrialsignal = (keyboard, 57)", [] { return key(38, Qt::Key_A, "a"); }, nullptr, false},
        {"/posttrialsignal = (mouse, lbuttondown)", [] { return press(Qt::RightButton); },
         [] { return press(Qt::LeftButton); }, true},
        {"/posttrialsignal = (mouse, lbuttondown)", [] { return press(Qt::RightButton); }, nullptr, false},
        // A left double click is the mouse event numbered 0: it is awaited, not "any event".
        {"/pretrialsignal = (mouse, lbuttondblclk)", [] { return press(Qt::LeftButton); }, nullptr, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attribute);
        QObject guard;
        BuiltScript built(scriptWith(row.attribute).constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        RecordingData *data = RecordingData::install(built.script);
        // The run state of the last script goes with it, the run loop included.
        new ZTRunLoop;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        InputManager manager;
        Input input;
        Trial *trial = trialOf(built);
        ASSERT_NE(trial, nullptr);
        // Well after the wait has begun and cleared what was queued before it.
        postLater(row.first, 200);
        if (row.second)
            postLater(row.second, 400);
        abortAfter(guard, built.script, row.arrives ? kHangGuardMs : 1000);
        EXPECT_TRUE(trial->run(1, 1));
        EXPECT_EQ(built.script.abortScript(), !row.arrives);
        EXPECT_EQ(data->rows, QStringList{QStringLiteral("t 1 1")});
        built.script.setAbortScript(true);
        QCoreApplication::processEvents();
    }
}

} // namespace
