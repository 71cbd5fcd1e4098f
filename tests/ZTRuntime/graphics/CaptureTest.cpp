// The sound and photo capture interfaces, and the captures events make while a run goes on:
// screen captures by trial, block and mode, sound recordings owned by one event at a time,
// photos per trial.
#include "app/Environment.h"
#include "flow/Event.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "graphics/SoundCaptureBase.h"
#include "flow/Trial.h"
#include "graphics/VideoCaptureBase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace zentrel;

namespace capture_test {

// A microphone and a camera that are there, and remember who asked them for what.
struct Calls
{
    QStringList log;
};

class FakeSoundCapture : public SoundCaptureBase
{
public:
    explicit FakeSoundCapture(Calls &calls) : _calls(calls) {}
    bool checkAvailability() override
    {
        setAvailable(true);
        return true;
    }
    bool record(Event *event) override
    {
        _calls.log << QStringLiteral("record %1").arg(event->name());
        if (_owner && _owner != event)
            return true;
        _owner = event;
        return true;
    }
    bool finish(Event *event) override
    {
        if (event == _owner) {
            _calls.log << QStringLiteral("finish %1").arg(event->name());
            _owner = nullptr;
        }
        return true;
    }

private:
    Calls &_calls;
};

class FakeCamera : public VideoCaptureBase
{
public:
    explicit FakeCamera(Calls &calls) : _calls(calls) {}
    bool checkAvailability() override
    {
        setAvailable(true);
        return true;
    }
    bool takePhoto(Event *event, int trialNumber) override
    {
        _calls.log << QStringLiteral("photo %1 %2").arg(event->name()).arg(trialNumber);
        return true;
    }

private:
    Calls &_calls;
};

// A base object that counts its probes.
class CountingSound : public SoundCaptureBase
{
public:
    bool checkAvailability() override
    {
        ++probes;
        return SoundCaptureBase::checkAvailability();
    }
    int probes = 0;
};

class CountingCamera : public VideoCaptureBase
{
public:
    bool checkAvailability() override
    {
        ++probes;
        return VideoCaptureBase::checkAvailability();
    }
    int probes = 0;
};

class TestEvent : public Event
{
public:
    explicit TestEvent(const QString &name) : Event(IT_TRIAL, name) {}
};

} // namespace capture_test

using namespace capture_test;

TEST(CaptureInterfaces, ProbesOnceAndOneEventOwnsTheRecording)
{
    {
        CountingSound sound;
        EXPECT_EQ(SoundCaptureBase::instance(), &sound);
        EXPECT_FALSE(sound.isAvailable());
        EXPECT_FALSE(sound.isAvailable());
        EXPECT_EQ(sound.probes, 1);

        TestEvent first(QStringLiteral("first"));
        TestEvent second(QStringLiteral("second"));
        // The base cannot record, but the free capture takes its first event as the owner.
        EXPECT_FALSE(sound.record(&first));
        EXPECT_EQ(sound.owner(), &first);
        // A second event leaves the first's recording alone; its finish changes nothing.
        sound.record(&second);
        EXPECT_EQ(sound.owner(), &first);
        EXPECT_TRUE(sound.finish(&second));
        EXPECT_EQ(sound.owner(), &first);
        EXPECT_TRUE(sound.finish(&first));
        EXPECT_EQ(sound.owner(), nullptr);
        EXPECT_TRUE(sound.capturePath().isEmpty());
    }
    EXPECT_EQ(SoundCaptureBase::instance(), nullptr);

    {
        CountingCamera camera;
        camera.setAvailable(true);
        EXPECT_TRUE(camera.isPhotoCaptureAvailable());
        EXPECT_TRUE(camera.isVideoCaptureAvailable());
        EXPECT_EQ(camera.probes, 0);
        EXPECT_FALSE(camera.record());
        EXPECT_TRUE(camera.finish());
        EXPECT_FALSE(camera.takePhoto(nullptr, 1));
    }
    EXPECT_EQ(VideoCaptureBase::instance(), nullptr);
    CountingCamera unprobed;
    EXPECT_FALSE(unprobed.isPhotoCaptureAvailable());
    EXPECT_FALSE(unprobed.isAvailable());
    EXPECT_EQ(unprobed.probes, 1);
}

TEST(CaptureInterfaces, EventsWithoutCaptureObjectsGoOn)
{
    TestEvent event(QStringLiteral("alone"));
    EXPECT_TRUE(event.finishSoundCapture());
    EXPECT_TRUE(event.startSoundCapture());
    event._soundCapture = 1;
    EXPECT_FALSE(event.startSoundCapture());
    event._photoCapture = 0;
    EXPECT_TRUE(event.capturePhoto());
    event._photoCapture = 1;
    EXPECT_FALSE(event.capturePhoto());
}

namespace capture_test {

class CaptureRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
    }
    int run(const char *fixture, const QString &mode = QStringLiteral("monkey"))
    {
        const QString script = QDir(dir.path()).filePath(QString::fromLatin1(fixture));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/capture/") + QString::fromLatin1(fixture), script));
        QString finishPage;
        return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QStringLiteral("s/1"),
                             QString(), mode, QString(), finishPage, QString(), QString(), QString(), true);
    }
    QStringList captures() const
    {
        return QDir(QDir(dir.path()).filePath(QStringLiteral("data/screencaptures")))
            .entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
    QTemporaryDir dir;
};

} // namespace capture_test

// In the desktop mode the captures lie beside the data file, named after it, the subject
// without the characters file names may not hold, the time, and block and trial numbers.
TEST_F(CaptureRun, TrialsCaptureByTheirOwnSettingElseTheirBlocks)
{
    ASSERT_EQ(run("screen-trials.ztx"), 0);
    const QStringList files = captures();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    const QStringList data = QDir(QDir(dir.path()).filePath(QStringLiteral("data")))
                                 .entryList({QStringLiteral("*.ztdat")}, QDir::Files);
    ASSERT_EQ(data.size(), 1);
    const QString dataName = QFileInfo(data.first()).completeBaseName();
    QStringList endings;
    for (const QString &file : files) {
        EXPECT_TRUE(file.startsWith(dataName + QStringLiteral("_s1_"))) << file.toStdString();
        endings << file.mid(file.lastIndexOf(QLatin1Char('_'), file.lastIndexOf(QLatin1Char('_')) - 1));
        EXPECT_FALSE(QImage(QDir(dir.path()).filePath(QStringLiteral("data/screencaptures/") + file)).isNull());
    }
    endings.sort();
    EXPECT_EQ(endings, (QStringList{QStringLiteral("_1_1.png"), QStringLiteral("_1_3.png")}));
}

TEST_F(CaptureRun, FalseInsideACapturingBlockCapturesNothing)
{
    ASSERT_EQ(run("quiet-block.ztx"), 0);
    EXPECT_TRUE(captures().isEmpty());
}

// The monkeysceencapture mode captures every trial, whatever the script says.
TEST_F(CaptureRun, TheScreenCaptureModeCapturesEveryTrial)
{
    ASSERT_EQ(run("quiet-block.ztx", QStringLiteral("monkeysceencapture")), 0);
    EXPECT_EQ(captures().size(), 2);
}

TEST_F(CaptureRun, BlocksAndTrialsStartAndFinishTheirOwnRecordings)
{
    Calls calls;
    new FakeSoundCapture(calls); // the run's shutdown deletes it
    new FakeCamera(calls);
    ASSERT_EQ(run("sound-and-photo.ztx"), 0);
    // The block owns the recording over both trials; the trial's own start leaves it alone.
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("record recording"), QStringLiteral("record recorded"), QStringLiteral("photo recorded 2"),
                                      QStringLiteral("finish recording")}))
        << calls.log.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(SoundCaptureBase::instance(), nullptr);
    EXPECT_EQ(VideoCaptureBase::instance(), nullptr);
}
