// The eye-tracker element with the test plug-ins: load failures and refused names, the calls of
// run preparation in order, custom attributes and properties, recording around trials, markers,
// responses and areas of interest, the gaze samples (repeats, apply flag, statistics), the gaze
// file with its default columns and decimals, samples from the plug-in's own thread and the
// encrypted gaze file closed with the run's other files.
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "data/Encryption.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/Graphics.h"
#include "input/EyeTrackerHost.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "app/ZTEvent.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "app/QtUtil.h"

#include "support/BuiltScript.h"
#include "support/JudgedTrial.h"
#include "support/PinnedClock.h"
#include "support/QtPrinters.h"
#include "support/TestVisualStimulus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QLocale>
#include <QThread>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace zentrel;

namespace eyetrackerenginetest {

// The folder with the test plug-ins, set by the build. It serves both as the search path in
// ZTEYETRACKERS and as the place from which TrackerLibrary loads.
const QString kPlugins = QStringLiteral(ZT_TEST_EYETRACKERS_DIR);

using JournalFunction = const char *(*)();
using ResetFunction = void (*)();
using FailFunction = void (*)(const char *);
using SendFunction = bool (*)(const GazeSample *, int);

// Keeps a plug-in's library loaded for the test, so that its journal outlives the element's host.
class TrackerLibrary
{
public:
    // Loads the same file as the element's host. The system maps a library once per process, so
    // both see one journal. Create this object before the script: the reset drops entries of
    // earlier tests, calls made during the build are still recorded, and the script is destroyed
    // first.
    explicit TrackerLibrary(const char *variant)
        : _library(kPlugins + QStringLiteral("/zt_tracker_%1.so").arg(QLatin1String(variant)))
    {
        EXPECT_TRUE(_library.load()) << _library.errorString().toStdString();
        reset();
    }
    // A hold never given up keeps the library for the rest of the process.
    ~TrackerLibrary() { _library.unload(); }
    // Splits the plug-in's newline-separated journal into one entry per call. An unresolved
    // function gives an empty list, so a comparison with expected calls fails.
    QStringList journal()
    {
        // resolve() gives an untyped function pointer. Nothing checks the cast, so the alias has
        // to match the signature the plug-in exports.
        auto f = reinterpret_cast<JournalFunction>(_library.resolve("ZtTestTrackerJournal"));
        QStringList lines = QString::fromUtf8(f ? f() : "").split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }
    void reset()
    {
        if (auto f = reinterpret_cast<ResetFunction>(_library.resolve("ZtTestTrackerReset")))
            f();
    }
    // Names an operation that the plug-in is to report as failed, so that a test can stop run
    // preparation at a chosen step.
    void fail(const char *operation)
    {
        if (auto f = reinterpret_cast<FailFunction>(_library.resolve("ZtTestTrackerFail")))
            f(operation);
    }
    // Hands samples to the plug-in, which delivers them as a real tracker would; recordSample() in
    // other tests bypasses that path. An unresolved function returns false.
    bool send(const QVector<GazeSample> &samples)
    {
        auto f = reinterpret_cast<SendFunction>(_library.resolve("ZtTestTrackerSend"));
        return f && f(samples.constData(), samples.size());
    }

private:
    QLibrary _library;
};

// Clears the whole structure, so a test sets just the fields it is about and repeated samples
// differ only where intended.
GazeSample blankSample()
{
    GazeSample s;
    std::memset(&s, 0, sizeof s);
    return s;
}

// A sample with gaze data: time stamp, focus point and the four pupil sizes.
GazeSample gazeSample(qint64 timestamp, double x, double y, float lw, float lh, float rw, float rh, int lv = 1, int rv = 1)
{
    GazeSample s = blankSample();
    // Flag 1 marks gaze data; fixationSample() uses 2 for fixation data.
    s.flags = 1;
    s.apply = 1;
    s.timestamp = timestamp;
    // Elements 4 and 5 hold the focus point, which comes back as the last x and y properties and
    // in columns 11 and 12 of the gaze file.
    s.screen[4] = x;
    s.screen[5] = y;
    s.pupils[0] = lw;
    s.pupils[1] = lh;
    s.pupils[2] = rw;
    s.pupils[3] = rh;
    s.leftValidity = lv;
    s.rightValidity = rv;
    return s;
}

// Builds a sample with fixation data for the focus point alone. The fixation's age is the time
// stamp minus the start, both in microseconds.
GazeSample fixationSample(qint64 timestamp, double x, double y, qint64 start)
{
    GazeSample s = blankSample();
    s.flags = 2;
    s.apply = 1;
    s.timestamp = timestamp;
    s.fixations[4] = x;
    s.fixations[5] = y;
    s.fixationStart[2] = start;
    s.hasFixation[2] = 1;
    return s;
}

// Each attribute line in the second argument needs its own line break, since the closing tag
// follows directly. Both texts are filled in by one arg() call, so a percent sign in the first is
// not taken for a placeholder.
QByteArray scriptText(const QString &plugin, const QString &more = QString())
{
    return QStringLiteral("<eyetracker>\n/plugin = \"%1\"\n%2</eyetracker>\n").arg(plugin, more).toUtf8();
}

// Reads a property as a number. A refused property is recorded as a test failure, and the caller
// still gets a value to compare.
double real(EyeTrackerEngine &tracker, int id)
{
    ScriptValue value;
    EXPECT_TRUE(tracker.getProperty(id, value, -1));
    return value.toDouble();
}

// Splits at CRLF only, the line end of the gaze file, and drops the empty piece after the last
// one. A file that cannot be opened gives no lines, which the callers' size checks catch.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

class RectStimulus : public TestVisualStimulus
{
public:
    // Sets the screen rectangle directly, so hit tests have a known area without any layout or
    // drawing.
    RectStimulus(const QString &name, const QRect &rect) : TestVisualStimulus(name) { _screenRect = rect; }
};

// The element's file encrypted as a data element's /encrypt would make it.
class EncryptedTracker : public EyeTrackerEngine
{
public:
    // Sets the inherited fields in the constructor, before a file is opened, because the element
    // has no data element from which to take its encryption setting and phrase.
    explicit EncryptedTracker(const QString &passPhrase) : EyeTrackerEngine(QString())
    {
        _encryptSetting = 1;
        _encryptionKey = passPhrase;
    }
};

// Points the plug-in search at the test folder around each test. The variable has to be set before
// a script is built, as the build loads the plug-in, and it is removed again so that other tests
// do not inherit it.
class EyeTrackerEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit()); }
    void TearDown() override { qunsetenv("ZTEYETRACKERS"); }
};

// Two names contain a path separator and one names no existing file; the three end in the same
// error. The element stays in the script without a plug-in, so its methods have to cope with that.
TEST_F(EyeTrackerEngineTest, NamesThatAreNoPluginGiveTheLoadErrorAndFailTheBuild)
{
    for (const char *name : {"../x", "a/b", "missing"}) {
        SCOPED_TRACE(name);
        BuiltScript built(scriptText(QLatin1String(name)).constData());
        EXPECT_FALSE(built.built);
        // The name stands at both places of %1, and one arg() call fills the two.
        const QString expected = QStringLiteral("Unable to load eyetracker plugin '%1' due to error: "
                                                "'Unable to find eye tracker plugin '%1'!'.")
                                     .arg(QLatin1String(name));
        EXPECT_TRUE(built.texts(NotificationType::ExecutionError).contains(expected))
            << built.texts(NotificationType::ExecutionError).join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(built.script.eyeTrackerElement(), nullptr);
        EXPECT_EQ(built.script.eyeTrackerElement()->plugin(), nullptr);
        EXPECT_FALSE(built.script.eyeTrackerElement()->setWindow());
    }
}

TEST_F(EyeTrackerEngineTest, RunPreparationCallsThePluginInOrder)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good"),
                                 QStringLiteral("/trackermode = \"fast mode\"\n/gazeport = 4\n/framerate = 120\n"
                                                "/screencolor = white\n/calibrationpointcolor = red\n"))
                          .constData());
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(library.journal(), QStringList{QStringLiteral("setFrameRate 120")}) << "a loaded plug-in takes /framerate at once";
    // Drops the call made during the build, so that the nine entries below come from run
    // preparation alone.
    library.reset();
    ASSERT_TRUE(tracker->setWindow());
    ASSERT_TRUE(tracker->calibrate());
    tracker->notifyRunStart();
    QStringList calls = library.journal();
    ASSERT_EQ(calls.size(), 9) << calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(calls[0], QStringLiteral("setWindow null"));
    // Only the start is compared, since the rest depends on the size of the screen.
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("setScreen 0 "))) << calls[1].toStdString();
    // The custom attributes come in no defined order; quotes around a value are dropped.
    QStringList attributes = calls.mid(2, 2);
    attributes.sort();
    EXPECT_EQ(attributes, (QStringList{QStringLiteral("setAttribute gazeport=4"), QStringLiteral("setAttribute trackermode=fast mode")}));
    EXPECT_EQ(calls[4], QStringLiteral("setFrameRate 120"));
    // The script path and the data file path are the outer fields; the three between them are
    // empty here.
    EXPECT_EQ(calls[5], QStringLiteral("setRunInfo %1||||%2").arg(built.script.fullPath(), tracker->dataFilePath()));
    EXPECT_EQ(calls[6], QStringLiteral("initialize"));
    // The two colours the script sets, white and red, arrive as hex text in the second and fourth
    // positions; a dash stands in the others.
    EXPECT_EQ(calls[7], QStringLiteral("calibrate -|#ffffff|-|#ff0000"));
    EXPECT_EQ(calls[8], QStringLiteral("runStarted"));
}

// The plug-in gets the screen's physical size in mm as the display knows it, fractions kept.
TEST_F(EyeTrackerEngineTest, TheScreensPhysicalSizeReachesThePluginAsReals)
{
    // The process's display, with the test screen as monitor 0.
    auto *display = dynamic_cast<Graphics *>(GraphicsBase::instance());
    ASSERT_NE(display, nullptr);
    // The monitor list has to exist before a physical size can be given to monitor 0, and the size
    // has to be there before setWindow() passes it on.
    ASSERT_TRUE(display->discoverMonitors());
    ASSERT_GT(display->monitorCount(), 0);
    display->setPhysicalSize(0, 270.5, 203.25);
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(built.script.eyeTrackerElement()->setWindow());
    const QStringList calls = library.journal().filter(QStringLiteral("setScreen"));
    // The display is shared by the whole process. The size is put back before the assertions,
    // because a failing ASSERT leaves the test at once and would carry it into later ones.
    display->setPhysicalSize(0, 0, 0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], QStringLiteral("setScreen 0 %1 %2 270.5 203.25").arg(display->screenWidth(0)).arg(display->screenHeight(0)));
}

// /calibrationmode and /ipaddress mean what the plug-in makes of them: one that declares the
// attribute is handed it, one that does not refuses it.
TEST_F(EyeTrackerEngineTest, ThePluginsOwnSchemaAttributesReachItOnlyWhenDeclared)
{
    TrackerLibrary library("good");
    {
        // The inner scope destroys the first script and its element before the second script uses
        // the same plug-in.
        BuiltScript built(scriptText(QStringLiteral("zt_tracker_good"), QStringLiteral("/calibrationmode = \"nine point\"\n"))
                              .constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        library.reset();
        ASSERT_TRUE(built.script.eyeTrackerElement()->setWindow());
        EXPECT_TRUE(library.journal().contains(QStringLiteral("setAttribute calibrationmode=nine point")))
            << library.journal().join(QLatin1Char('\n')).toStdString();
    }
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good"), QStringLiteral("/ipaddress = \"10.0.0.2\"\n")).constData());
    EXPECT_FALSE(built.built);
    // Comparing the whole list shows that the refused attribute is the only error and brings no
    // others with it.
    EXPECT_EQ(built.errors(), QStringList{QStringLiteral("ipaddress is not a valid attribute.")});
}

TEST_F(EyeTrackerEngineTest, WithoutAFrameRateSetWindowSkipsItAndAFailedStepStopsPreparation)
{
    // The first half runs setWindow() without a frame rate, which stays at 0 and causes no call.
    // The second half repeats it with a failing step.
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    ASSERT_TRUE(tracker->setWindow());
    EXPECT_TRUE(library.journal().filter(QStringLiteral("setFrameRate")).isEmpty());
    EXPECT_DOUBLE_EQ(tracker->storedFrameRate(), 0.0);

    library.reset();
    // setWindow comes before setScreen, so two entries are expected: the first succeeds, the
    // second fails, and the attribute and later steps are not reached.
    library.fail("setScreen");
    // Clears what the build and the first pass recorded, so that exactly one notification can be
    // asked for.
    built.recorder.clear();
    EXPECT_FALSE(tracker->setWindow());
    const QStringList calls = library.journal();
    ASSERT_EQ(calls.size(), 2) << calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("setScreen")));
    ASSERT_EQ(built.recorder.count(), 1);
    EXPECT_EQ(built.recorder.all().first()->text(), QStringLiteral("Initialization of eye tracker failed"));
}

TEST_F(EyeTrackerEngineTest, CustomPropertiesAndFrameRatesComeFromThePlugin)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    EXPECT_TRUE(tracker->hasCustomProperty(QStringLiteral("serial")));
    // The plug-in takes trackermode as an attribute in the script, but that does not make it a
    // property.
    EXPECT_FALSE(tracker->hasCustomProperty(QStringLiteral("trackermode")));
    ScriptValue value;
    ASSERT_TRUE(tracker->getPropertyByName(QStringLiteral("serial"), value));
    EXPECT_EQ(value.toString(), QStringLiteral("TT-1"));
    // The number goes to the plug-in and comes back as the text "2.5", so the value survives the
    // conversion in both directions.
    EXPECT_TRUE(tracker->setPropertyByName(QStringLiteral("gain"), ScriptValue(2.5)));
    ASSERT_TRUE(tracker->getPropertyByName(QStringLiteral("gain"), value));
    EXPECT_EQ(value.toString(), QStringLiteral("2.5"));
    ASSERT_TRUE(tracker->getProperty(PROP_FRAMERATES, value, -1));
    EXPECT_EQ(value.toString(), QStringLiteral("60,120,250.5"));
    EXPECT_TRUE(tracker->setProperty(PROP_FRAMERATE, ScriptValue(250.5), -1));
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_FRAMERATE), 250.5);
    // The last gaze values come from samples, so a script's attempt to set one is refused.
    EXPECT_FALSE(tracker->setProperty(PROP_LASTX, ScriptValue(1.0), -1));
    PropertyValueList values;
    // The collected list includes the plug-in's own properties, named after the element like the
    // built-in ones.
    tracker->collectPropertyValues(values);
    EXPECT_TRUE(values.contains({tracker->qualifiedName() + QStringLiteral(".serial"), QStringLiteral("TT-1")}));
}

TEST_F(EyeTrackerEngineTest, APluginThatKeepsTheGazeDataRefusesColumnsAndWritesNoFile)
{
    TrackerLibrary library("keeper");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_keeper"), QStringLiteral("/columns = (timestamp)\n")).constData());
    EXPECT_FALSE(built.built);
    EXPECT_TRUE(built.errors().contains(QStringLiteral(
        "The 'columns' attribute is unspported by this eye tracker plugin. Gaze data are saved by the eye tracking "
        "system rather than by the plugin.")))
        << built.errors().join(QLatin1Char('\n')).toStdString();
    // The build failed over the columns, but the element and its plug-in remain and can still take
    // samples.
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    tracker->recordSample(gazeSample(10, 1, 2, 3, 3, 3, 3));
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_LASTX), 1.0) << "the values are still taken";
    // No row was written for the sample above, so closing leaves neither data nor a file behind.
    tracker->closeFile();
    EXPECT_FALSE(tracker->hasData());
    EXPECT_FALSE(QFile::exists(tracker->dataFilePath()));
}

TEST_F(EyeTrackerEngineTest, RecordingFollowsTheTrialsOfTheCollector)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    ZTRunLoop loop;
    InputManager manager;
    Input input;
    JudgedTrial block(IN_KEYBOARD);
    // The recorder call carries the names of block and trial and the trial number 3; the block
    // number 2 does not appear in it.
    built.script.setCurrentBlock(&block, 2);
    JudgedTrial eyeTrial(IN_EYETRACKER);
    built.script.setCurrentTrial(&eyeTrial, 3);
    // Preparing an eye-tracker trial starts the recording, before the input is activated;
    // deactivate() stops it.
    ASSERT_TRUE(input.prepare(&eyeTrial));
    EXPECT_TRUE(tracker->isTrackerRecording());
    ASSERT_EQ(input.activate(), 1);
    input.deactivate();
    EXPECT_FALSE(tracker->isTrackerRecording());
    // Ends the first trial's input so that the next one can be prepared on the same object.
    input.reset();
    // A keyboard trial without data streams does not record.
    JudgedTrial keyTrial(IN_KEYBOARD);
    ASSERT_TRUE(input.prepare(&keyTrial));
    EXPECT_FALSE(tracker->isTrackerRecording());
    input.reset();
    // Markers, responses and messages reach the plug-in while nothing is being recorded.
    EXPECT_TRUE(tracker->sendMarker(7));
    EXPECT_EQ(tracker->lastMarker(), 7);
    EXPECT_TRUE(tracker->sendText(QStringLiteral("süß"), true));
    EXPECT_TRUE(tracker->sendMessage(QStringLiteral("capture.png")));
    const QStringList expected{
        QStringLiteral("startRecording %1|%2|3").arg(block.name(), eyeTrial.name()), QStringLiteral("stopRecording"),
        QStringLiteral("sendMarker 7"), QStringLiteral("sendResponse süß|1"), QStringLiteral("sendMessage capture.png")};
    // The whole journal is compared, so the keyboard trial must not have added a second start or
    // stop.
    EXPECT_EQ(library.journal(), expected);
}

TEST_F(EyeTrackerEngineTest, AStartedOutputRegistersItsRectangleByWidthAndHeight)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    // The sides differ from the corners: right and bottom of this rectangle would be 109 and 69,
    // so a mix-up with width 100 and height 50 would show.
    RectStimulus stimulus(QStringLiteral("box"), QRect(10, 20, 100, 50));
    // The stimulus has to count as presented before its output starts, which is when the area is
    // registered.
    stimulus.setPresented(true);
    EXPECT_TRUE(stimulus.startOutput());
    // Without an item the qualified name is the label too.
    EXPECT_EQ(library.journal(), QStringList{QStringLiteral("addAreaOfInterest %1|%1|10 20 100 50").arg(stimulus.qualifiedName())});
}

// Both thresholds have to be met together: at least 3 hits in a row and a dwell of at least 100
// ms. The clock moves only through advanceMs(), so the dwell times come out exactly.
TEST_F(EyeTrackerEngineTest, AreasOfInterestCountHitsAndBackDatedDwellOnThePinnedClock)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good"),
                                 QStringLiteral("/aoihitcountthreshold = 3\n/aoidurationthreshold = 100\n"))
                          .constData());
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    PinnedClock clock;
    tracker->resetStatistics();
    RectStimulus box(QStringLiteral("box"), QRect(0, 0, 100, 100));
    const QList<VisualStimulus *> stimuli{&box};
    struct Step {
        // Time since the step before, so the clock reads 0, 30, 60, 80, 90, 100, 300 and 300. In
        // step four the dwell is 80 plus the 20 ms of back-dating, exactly the threshold.
        qint64 advanceMs;
        double x;
        qint64 ageUs;  // time stamp minus fixation start
        bool met;
    };
    // The first hit is back-dated by the fixation's age: 20 ms before the clock's 0.
    const Step steps[] = {
        {0, 50, 20000, false},   // hit 1, dwell 0
        {30, 50, 50000, false},  // hit 2, dwell 50
        {30, 50, 80000, false},  // hit 3, dwell 80
        {20, 50, 100000, true},  // hit 4, dwell 100
        {10, 500, 0, false},     // outside: reset
        {10, 50, 0, false},      // hit 1 again
        {200, 50, 0, false},     // hit 2, dwell 200: too few hits
        {0, 50, 0, true},        // hit 3
    };
    int i = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(i++);
        clock.advanceMs(step.advanceMs);
        // The start stays fixed and the time stamp moves with the age, so 20000 microseconds give
        // the 20 ms by which the first hit is dated back.
        const GazeSample sample = fixationSample(1000000 + step.ageUs, step.x, 10, 1000000);
        EXPECT_EQ(tracker->gazeInStimuli(stimuli, sample), step.met);
    }
    // A sample without fixation data never counts with thresholds.
    GazeSample noFixationData = fixationSample(0, 50, 10, 0);
    // Says that the sample holds gaze data, although its fixation fields are still filled in; the
    // flag decides and not the fields.
    noFixationData.flags = 1;
    EXPECT_FALSE(tracker->gazeInStimuli(stimuli, noFixationData));
}

TEST_F(EyeTrackerEngineTest, WithoutThresholdsTheTruncatedFixationPointIsTested)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    // Covers x from 100 to 149. 99.9 is cut to 99 and misses, where rounding would make it 100 and
    // a hit; 100.5 becomes 100 and is inside.
    RectStimulus box(QStringLiteral("box"), QRect(100, 0, 50, 20));
    const QList<VisualStimulus *> stimuli{&box};
    EXPECT_FALSE(tracker->gazeInStimuli(stimuli, fixationSample(0, 99.9, 10, 0)));
    EXPECT_TRUE(tracker->gazeInStimuli(stimuli, fixationSample(0, 100.5, 10, 0)));
    GazeSample noFixation = fixationSample(0, 120, 10, 0);
    // The sample still carries fixation data and a point inside the box, but reports no fixation
    // there, so it cannot count.
    noFixation.hasFixation[2] = 0;
    EXPECT_FALSE(tracker->gazeInStimuli(stimuli, noFixation));
}

// Feeds six samples and checks three results: the stored sample, the pupil statistics and the rows
// in the file. The samples differ in which of these they are allowed to change.
TEST_F(EyeTrackerEngineTest, SamplesRepeatsApplyFlagStatisticsAndTheGazeFile)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    // Before the first sample the validities read 4, not the 0 of a cleared structure.
    EXPECT_EQ(tracker->storedSample().leftValidity, 4);
    ScriptValue v;
    ASSERT_TRUE(tracker->getProperty(PROP_LASTRIGHTVALIDITY, v, -1));
    EXPECT_EQ(v.toInteger(), 4);

    // Left pupil 3.5 × 0 with validity 1 counts; the right one, 4 × 0, does not.
    const GazeSample first = gazeSample(100, 512.25, 10, 3.5f, 0, 4.0f, 0, 1, 0);
    tracker->recordSample(first);
    GazeSample pupilOnly = first;
    pupilOnly.pupils[0] = 9;
    tracker->recordSample(pupilOnly);  // differs only in a pupil size: ignored
    GazeSample notApplied = gazeSample(200, 1, 1, 8, 8, 8, 8);
    notApplied.apply = 0;
    tracker->recordSample(notApplied);  // a row of the previous values
    tracker->recordSample(gazeSample(300, 600, 20, 5.0f, 2.0f, 3.0f, 6.0f, 0, 1));
    // NaN is not equal to itself, so the comparison with the previous sample finds a difference
    // even when the same sample comes twice.
    GazeSample nan = gazeSample(400, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0);
    tracker->recordSample(nan);
    tracker->recordSample(nan);  // a NaN never repeats

    EXPECT_EQ(tracker->storedSample().timestamp, 400);
    // The 9 of the repeated sample and the 8 of the one not applied would be larger, so 5 shows
    // that neither reached the statistics.
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MAXPUPILWIDTH), 5.0);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MINPUPILWIDTH), 3.0);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MINLEFTPUPILHEIGHT), 2.0) << "the first height of 0 left it unset";
    // The mean of 3.5 and 5 is 4.25. For the height, 0 and 2 give 1: the zero enters the mean
    // although it does not set the minimum.
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MEANLEFTPUPILWIDTH), 4.25);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MEANLEFTPUPILHEIGHT), 1.0);
    // The mean of the two eyes' means: 4.25 on the left and 3 on the right, where the 4 of the
    // first sample was not counted, give 3.625.
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MEANPUPILWIDTH), (4.25 + 3.0) / 2);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_MINRIGHTPUPILHEIGHT), 6.0);

    // The file has to be closed before it is read, so that its rows are complete on disk.
    ASSERT_TRUE(tracker->closeFile());
    ASSERT_TRUE(tracker->hasData());
    const QStringList lines = fileLines(tracker->dataFilePath());
    // The header and five rows: the first sample, the one not applied, the one at 300 and the NaN
    // sample twice. The sample that differed only in a pupil size has none.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList header = lines[0].split(QLatin1Char('\t'));
    ASSERT_EQ(header.size(), 40);
    EXPECT_EQ(header.first(), QStringLiteral("date"));
    EXPECT_EQ(header[12], QStringLiteral("focuspixely"));
    EXPECT_EQ(header.last(), QStringLiteral("focusfixationpixely"));
    const QStringList row1 = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(row1.size(), 40);
    // Column 5 is the time stamp, a whole number. Coordinates have two decimals and pupil sizes
    // four.
    EXPECT_EQ(row1[5], QStringLiteral("100"));
    EXPECT_EQ(row1[11], QStringLiteral("512.25"));
    EXPECT_EQ(row1[25], QStringLiteral("3.5000"));
    EXPECT_EQ(row1[29], QStringLiteral("1"));
    const QStringList row2 = lines[2].split(QLatin1Char('\t'));
    EXPECT_EQ(row2[5], QStringLiteral("100")) << "the not-applied sample writes the previous values";
}

// Its own entries run it under LC_ALL C, en_US and de_DE; ZT_EXPECTED_DECIMAL is that locale's
// decimal separator. Group separators would make coordinates of 1000 px and more unreadable.
TEST(GazeFileLocale, NumbersCarryOnlyTheLocalesDecimalSeparator)
{
    const QString point = qEnvironmentVariable("ZT_EXPECTED_DECIMAL");
    // Without the variable this is an ordinary run under an unknown locale, so there is nothing to
    // compare with.
    if (point.size() != 1)
        GTEST_SKIP() << "runs as its own entries under other locales";
    // A locale that is not installed falls back to another one; the test would then check the
    // wrong separator.
    ASSERT_EQ(QLocale::system().decimalPoint(), point.at(0)) << "the entry's locale did not take";
    // This is a plain test without the fixture, so it sets and removes the search path itself.
    qputenv("ZTEYETRACKERS", kPlugins.toLocal8Bit());
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    // Values of 1000 and more are the ones that could get group separators: 1024.5 has to become
    // "1024.50", not "1,024.50". The second coordinate also shows rounding, 123456.789 to
    // "123456.79".
    tracker->recordSample(gazeSample(100, 1024.5, 123456.789, 3.5f, 1234.5f, 0, 0));
    tracker->recordSample(gazeSample(200, 512.25, -1999.004, 0, 0, 0, 0));
    ASSERT_TRUE(tracker->closeFile());
    qunsetenv("ZTEYETRACKERS");

    const QStringList lines = fileLines(tracker->dataFilePath());
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    // The expected texts are written with a point; under de_DE "1024.50" turns into "1024,50"
    // before the comparison.
    const auto localised = [&point](const char *text) { return QString::fromLatin1(text).replace(QLatin1Char('.'), point); };
    const struct
    {
        // Index into the lines read from the file, where 0 is the header, so 1 is the first
        // sample.
        int line;
        int column;
        const char *text;
    } cells[] = {
        {1, 11, "1024.50"},    {1, 12, "123456.79"}, {1, 25, "3.5000"},
        {1, 26, "1234.5000"},  {2, 11, "512.25"},    {2, 12, "-1999.00"},
    };
    for (const auto &cell : cells) {
        const QStringList row = lines[cell.line].split(QLatin1Char('\t'));
        ASSERT_EQ(row.size(), 40);
        EXPECT_EQ(row[cell.column], localised(cell.text)) << "line " << cell.line << ", column " << cell.column;
    }
}

TEST_F(EyeTrackerEngineTest, ASampleFromThePluginThreadKeepsItsRightGazeInPropertyAndFile)
{
    TrackerLibrary library("good");
    BuiltScript built(scriptText(QStringLiteral("zt_tracker_good")).constData());
    ASSERT_TRUE(built.built);
    EyeTrackerEngine *tracker = built.script.eyeTrackerElement();
    // The run loop, the input manager and the active script are in place before the plug-in sends,
    // because the sample has to travel through the running program to the element.
    ZTRunLoop loop;
    InputManager manager;
    ZTRuntimeApplication::instance()->setScriptActive(true);
    GazeSample sample = gazeSample(5000, 10, 20, 3, 3, 3, 3);
    // Each component gets its own value, so that swapped or shifted components would show in the
    // properties and in the file.
    sample.rightGaze[0] = 1.5;
    sample.rightGaze[1] = 2.5;
    sample.rightGaze[2] = 3.5;
    sample.rightEye[2] = 600.25;
    ASSERT_TRUE(library.send({sample}));
    // The sample arrives on another thread and is taken over while this one processes events. The
    // loop ends as soon as it is stored and gives up after 2000 rounds, so a lost sample fails the
    // test instead of hanging it.
    for (int i = 0; i < 2000 && tracker->storedSample().timestamp != 5000; ++i) {
        zentrel::processEventsWaiting(5);
        QThread::msleep(1);
    }
    // The flag belongs to the application, so it is cleared before an assertion can leave the
    // test.
    ZTRuntimeApplication::instance()->setScriptActive(false);
    ASSERT_EQ(tracker->storedSample().timestamp, 5000);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_LASTRIGHTGAZEX), 1.5);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_LASTRIGHTGAZEZ), 3.5);
    EXPECT_DOUBLE_EQ(real(*tracker, PROP_LASTRIGHTEYEZ), 600.25);
    ASSERT_TRUE(tracker->closeFile());
    const QStringList lines = fileLines(tracker->dataFilePath());
    ASSERT_EQ(lines.size(), 2);
    const QStringList row = lines[1].split(QLatin1Char('\t'));
    // Columns 16 to 18 are the right gaze in x, y, z order; column 24 is the z value of the right
    // eye.
    EXPECT_EQ(row.mid(16, 3), (QStringList{QStringLiteral("1.50"), QStringLiteral("2.50"), QStringLiteral("3.50")}));
    EXPECT_EQ(row[24], QStringLiteral("600.25"));
}

TEST_F(EyeTrackerEngineTest, TheRunsFileCloserFinishesAnEncryptedGazeFile)
{
    TrackerLibrary library("good");
    // A script without an eye-tracker element, so that the encrypted one can be put in its place.
    BuiltScript built("<values>\n/a = 1\n</values>\n");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    auto *tracker = new EncryptedTracker(QStringLiteral("pw"));  // the script deletes it
    const QString body = QStringLiteral("/plugin = \"zt_tracker_good\"");
    // The element does not come from the script text, so its attributes are read and parsed by
    // hand. This loads the plug-in before samples are recorded.
    tracker->parseAttributeText(body, 0, body.size());
    tracker->parse();
    built.script.setEyeTracker(tracker);
    tracker->recordSample(gazeSample(1, 2, 3, 0, 0, 0, 0));
    tracker->recordSample(gazeSample(2, 4, 6, 0, 0, 0, 0));
    // A failed run ends through the same closer, with or without rows of the others.
    ASSERT_TRUE(closeRunDataFiles(built.script, false));
    QFile file(tracker->dataFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << tracker->dataFilePath().toStdString();
    QByteArray text;
    // The file is decrypted in one pass from its first byte, as one RC4 stream runs through the
    // header and the rows. RC4 reports no wrong phrase, so the proof lies in the readable lines
    // below.
    ASSERT_TRUE(decryptRc4(file.readAll(), latin1PassPhrase(QStringLiteral("pw")), text));
    QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("date\ttime\t")));
    // value() gives an empty text if the row is too short, so the test fails cleanly. The time
    // stamp 2 shows that the last row was written out before the file was closed.
    EXPECT_EQ(lines[2].split(QLatin1Char('\t')).value(5), QStringLiteral("2"));
}

} // namespace eyetrackerenginetest
