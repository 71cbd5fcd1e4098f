// The joystick object: its codes, properties and vocabulary on a stand-in controller, the
// search with Qt Gamepad and no controller, and a trial answered by the automatic responder.
#include "app/Environment.h"
#include "input/Joystick.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "values/RandomGenerator.h"
#include "values/ScriptValue.h"
#include "script/Script.h"

#include "support/ExpectedDataFile.h"
#include "support/FakeGamepad.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace zentrel;

namespace joysticktest {

// Takes codes until nextResponseCode returns a negative number, which means the queue is empty, so
// the next drain returns only what was queued after this one.
QList<int> drain(Joystick &joystick)
{
    QList<int> codes;
    for (int code; (code = joystick.nextResponseCode()) >= 0;)
        codes << code;
    return codes;
}

// Gives the notifications in the order they were recorded. Comparing the whole list also fails
// when an extra message was reported.
QStringList texts(const NotificationRecorder &recorder)
{
    QStringList all;
    for (const NotificationRef &n : recorder.all())
        all << n->text();
    return all;
}

TEST(JoystickCodes, SlotsQueueCodesWithoutThreshold)
{
    Script script;
    FakeGamepadSource source;
    // The id must be set before findGamepad runs, and the pad it creates is then found in pads
    // under the same id.
    source.connected = {7};
    Joystick joystick;
    ASSERT_TRUE(joystick.findGamepad());
    FakeGamepadPad *pad = source.pads.value(7);
    ASSERT_NE(pad, nullptr);

    // The first press queues the button's code 1 followed by the change code 19. The repeated
    // press and the release add a single 19 between them and never a second 1.
    emit pad->buttonAChanged(true);
    emit pad->buttonAChanged(true);
    emit pad->buttonAChanged(false);
    EXPECT_EQ(drain(joystick), (QList<int>{1, 19, 19}));

    // -0.3 queues 22 and 19, -0.8 stays on the same side and queues only 19, and 0.5 crosses to
    // the other side and queues 23 and 19.
    for (double v : {-0.3, -0.8, 0.5})
        emit pad->axisLeftXChanged(v);
    EXPECT_EQ(drain(joystick), (QList<int>{22, 19, 19, 23, 19}));
    // A deflection this small still queues a direction code, so a dead zone added to the axis
    // slots would fail here.
    emit pad->axisRightYChanged(0.001);
    EXPECT_EQ(drain(joystick), (QList<int>{25, 19}));

    for (double v : {0.0, 0.2, 0.7, 0.0})
        emit pad->buttonL2Changed(v);
    EXPECT_EQ(drain(joystick), (QList<int>{7, 19, 19}));
    emit pad->buttonR2Changed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(drain(joystick), (QList<int>{11, 19})) << "NaN counts as pressed";
    // The finite value replaces the NaN left in R2 by the step above. The expected 0.5 is neither
    // 0.25 nor 0.75, so PROP_Z can't be one trigger's value alone.
    emit pad->buttonR2Changed(0.25);
    emit pad->buttonL2Changed(0.75);
    ScriptValue value;
    ASSERT_TRUE(joystick.getProperty(PROP_Z, value, -1));
    EXPECT_DOUBLE_EQ(value.toDouble(), 0.5);
    // The trigger codes must go first, or the last check would read one of them instead of the
    // code for right.
    drain(joystick);

    // With right and down both held, the POV value is the one for right. The queue is first in,
    // first out, so 13 comes out although down was pressed later.
    emit pad->buttonRightChanged(true);
    emit pad->buttonDownChanged(true);
    ASSERT_TRUE(joystick.getProperty(PROP_POV, value, 1));
    EXPECT_EQ(value.toInteger(), 9000);
    EXPECT_EQ(joystick.nextResponseCode(), 13);
}

TEST(JoystickCodes, PropertiesAnswerAsTheirTableSays)
{
    Script script;
    FakeGamepadSource source;
    source.connected = {1};
    Joystick joystick;
    ASSERT_TRUE(joystick.findGamepad());
    emit source.pads.value(1)->buttonXChanged(true);
    emit source.pads.value(1)->axisLeftYChanged(-0.5);
    // Whether a property is handled and whether it writes a value are separate results: an index
    // can be accepted and still leave the caller's value alone.
    struct Row {
        int property;
        int index;
        bool handled;
        double expected;  // NAN: left as passed
    };
    // Only X is pressed, so index 3 gives 1 and index 1 gives 0. These indexes are not response
    // codes: the name button3 maps to code 17. POV 1 is accepted but writes nothing because no
    // direction is held.
    const Row rows[] = {
        {PROP_BUTTON, 3, true, 1},   {PROP_BUTTON, 1, true, 0},     {PROP_BUTTON, 19, true, NAN},
        {PROP_BUTTON, 33, false, NAN}, {PROP_BUTTON, -1, false, NAN}, {PROP_BUTTONX, -1, true, 1},
        {PROP_Y, -1, true, -0.5},    {PROP_LEFTY, -1, true, -0.5},  {PROP_POV, 1, true, NAN},
        {PROP_POV, 3, true, NAN},    {PROP_POV, 5, false, NAN},     {PROP_SLIDER, 2, true, NAN},
        {PROP_SLIDER, 3, false, NAN}, {PROP_RZ, -1, true, NAN},     {PROP_CURRENTITEM, -1, true, NAN},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.property << "[" << row.index << "]");
        // Each row starts with a text no numeric answer could produce, so an unwritten value can
        // be told from a written 0.
        ScriptValue value(QStringLiteral("untouched"));
        EXPECT_EQ(joystick.getProperty(row.property, value, row.index), row.handled);
        // NaN never compares equal to itself, so the marker has to be tested with isnan.
        if (std::isnan(row.expected))
            EXPECT_EQ(value.toString(), QStringLiteral("untouched"));
        else
            EXPECT_DOUBLE_EQ(value.toDouble(), row.expected);
    }
}

TEST(JoystickCodes, VocabularyAndMetaObject)
{
    struct Row {
        const char *name;
        int code;
    };
    // Names match in any case, older aliases share the code of the input they stand for, and an
    // unknown name gives -1.
    for (const Row row : {Row{"ButtonA", 1}, Row{"button3", 17}, Row{"button11", -1}, Row{"change", 19},
                          Row{"pov1right", 13}, Row{"up", 8}, Row{"nothing", -1}})
        EXPECT_EQ(joystickResponseCode(QLatin1String(row.name)), row.code) << row.name;
    const QMetaObject &meta = Joystick::staticMetaObject;
    int slotCount = 0;
    int signalCount = 0;
    // Starting at methodOffset leaves out what is inherited from the base classes. Each comparison
    // adds 0 or 1, so adding a slot or signal to Joystick changes the totals expected below.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        slotCount += meta.method(i).methodType() == QMetaMethod::Slot;
        signalCount += meta.method(i).methodType() == QMetaMethod::Signal;
    }
    EXPECT_EQ(slotCount, 24);
    EXPECT_EQ(signalCount, 0);
    EXPECT_EQ(meta.propertyCount() - meta.propertyOffset(), 0);
    Joystick joystick;
    EXPECT_EQ(joystick.nextResponseCode(), -1);
    // Posting works without findGamepad and queues the change code after the posted one, as a real
    // press does.
    joystick.postResponse(2);
    EXPECT_EQ(drain(joystick), (QList<int>{2, 19}));
}

TEST(JoystickAdoption, TheFirstPadStaysAndItsStateIsReported)
{
    Script script;
    NotificationRecorder recorder;
    FakeGamepadSource source;
    source.needsConfiguration = {4};
    Joystick joystick;
    // The pad comes while the search waits.
    QTimer::singleShot(50, [&] { source.plugIn(4); });
    // The timer can fire only if findGamepad processes events while it waits, so a blocking wait
    // would never see pad 4.
    ASSERT_TRUE(joystick.findGamepad());
    EXPECT_EQ(texts(recorder), QStringList{QStringLiteral("Joystick connected, but needs to be configured.")});
    source.plugIn(5);
    EXPECT_FALSE(source.pads.contains(5)) << "a second pad is only logged";

    recorder.clear();
    emit source.pads.value(4)->connectedChanged(false);
    EXPECT_EQ(texts(recorder), QStringList{QStringLiteral("The gamepad or joystick was disconnected.")});
    recorder.clear();
    // Here the pad's own state changes, which is what activate checks. The text is looked for with
    // contains because the state change may report a message of its own.
    source.pads.value(4)->setConnected(false);
    EXPECT_FALSE(joystick.activate());
    EXPECT_TRUE(texts(recorder).contains(QStringLiteral("Tried to activate Gamepad or Joystick that is no longer connected.")));
    source.pads.value(4)->setConnected(true);
    // Clearing after the reconnection drops its messages. The exact comparison below then also
    // shows that activate reported nothing, and that losing an active pad has a different text
    // from losing an idle one.
    recorder.clear();
    ASSERT_TRUE(joystick.activate());
    source.pads.value(4)->setConnected(false);
    EXPECT_EQ(texts(recorder), QStringList{QStringLiteral("The active gamepad or joystick was disconnected!")});
}

TEST(JoystickSearch, QtGamepadWithoutAControllerWaitsThreeSecondsAndReportsOnce)
{
    Script script;
    NotificationRecorder recorder;
    Joystick joystick;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(joystick.findGamepad());
    // The bound is a little under three seconds to allow for a timer that fires early. There is no
    // upper bound, so a slow machine still passes.
    EXPECT_GE(waited.elapsed(), 2900);
    EXPECT_EQ(texts(recorder), QStringList{QStringLiteral("Zentrel did not detect any connected gamepads or joysticks.")});
}

// A run under the automatic responder on the stand-in controller: each trial's correct input,
// named in the new vocabulary or an older alias, reaches the trial as its code, and the row
// records the input's name.
TEST(JoystickRun, TheResponseIsTheNameOfTheInput)
{
    struct Row {
        const char *listed;
        const char *recorded;
    };
    const Row rows[] = {
        {"buttona", "buttona"},
        {"ButtonStart", "buttonstart"},
        {"leftthumbstickback", "leftthumbstickback"},
        {"rightthumbstickright", "rightthumbstickright"},
        {"buttonl2", "buttonl2"},
        {"button3", "buttonx"},
        {"pov1forward", "buttonup"},
    };
    QByteArray text = "<data>\n/columns = (trialnum, trialcode, response, correct)\n</data>\n"
                      "<monkey>\n/percentcorrect = 100\n</monkey>\n<text cue>\n/items = (\"press\")\n</text>\n";
    QByteArray trials;
    int n = 0;
    for (const Row &row : rows) {
        ++n;
        // Trial n is named tn and lists row n - 1 as its correct response. For two rows the
        // block's list reads "1 = t1; 2 = t2", which keeps the data rows in table order.
        text += "<trial t" + QByteArray::number(n) + ">\n/inputdevice = joystick\n/stimulusframes = [1 = cue]\n"
                "/correctresponse = (" + row.listed + ")\n</trial>\n";
        trials += (n > 1 ? "; " : "") + QByteArray::number(n) + " = t" + QByteArray::number(n);
    }
    text += "<block b>\n/trials = [" + trials + "]\n</block>\n";

    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    // Errors collected by earlier tests in the same process would otherwise fail the emptiness
    // check after the run.
    clearCollectedErrorTexts();
    RandomGenerator::setSeedBaseForTesting(1);
    FakeGamepadSource source;
    source.connected = {3};
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("joystick.ztx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text to disk before the run opens the script by its path.
    file.close();
    QString finishPage;
    EXPECT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), path, QString(), QString(), QString(),
                            QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(), true),
              0);
    RandomGenerator::clearSeedBaseForTesting();
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    const QDir data(QDir(dir.path()).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({QStringLiteral("*raw*.ztdat")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const DataTable table = readDataTable(readWholeFile(data.filePath(files.first())));
    ASSERT_TRUE(table.fault.isEmpty()) << table.fault.toStdString();
    // The loop below indexes rows by i, so a wrong count has to stop the test here.
    ASSERT_EQ(table.rows.size(), n);
    const int response = table.header.indexOf(QStringLiteral("response"));
    const int correct = table.header.indexOf(QStringLiteral("correct"));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(rows[i].listed);
        EXPECT_EQ(table.rows.at(i).value(response).toStdString(), rows[i].recorded);
        EXPECT_EQ(table.rows.at(i).value(correct).toStdString(), "1");
    }
}

} // namespace joysticktest
