// Photo capture over a test camera layer that saves a still JPEG: the camera choice, the probe,
// a photo queued as a media result, a photo while the camera is ready, capture and camera errors
// (a failed photo is no success), the time limit, and a real camera when the host has one.
#include "app/Environment.h"
#include "script/Logger.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "media/CameraDevice.h"
#include "media/VideoCapture.h"

#include "support/NotificationRecorder.h"
#include "support/PinnedClock.h"
#include "support/QtPrinters.h"

#include <QCameraInfo>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zentrel;

namespace video_capture_test {

// Runs VideoCapture against a scripted camera and checks what reaches the pending files. The
// fixture installs a factory for TestLayer, which opens TestCamera objects; these log their calls
// and act out the chosen outcome, all through one shared CameraScript. Camera signals come from
// zero timers, so they arrive only when the caller runs the event loop, as a device's would. A
// saved photo ends as a .jpg under the results queue's pending folder, where the tests count it.
// The outcome has to be set before the photo is taken, since start() and capture() read it then.
enum class Outcome { Saved, CaptureError, CameraError, NeverSaved };

// Shared by reference between the test, the layer and each camera, so a test can change the
// outcome after the layer exists and read one log of all calls in order.
struct CameraScript {
    Outcome outcome = Outcome::Saved;
    QStringList calls;
    // Not owned and may be null; it must stay valid while a NeverSaved capture can run.
    PinnedClock *clock = nullptr;
};

// Its timers use the camera as their context object, so a deleted camera sends no late signal.
class TestCamera : public CameraDevice
{
public:
    TestCamera(CameraScript &script, QObject *parent) : CameraDevice(parent), _script(script) {}

    void configure() override { _script.calls << QStringLiteral("configure"); }
    bool supportsStillImage() const override { return true; }
    void start() override
    {
        _script.calls << QStringLiteral("start");
        if (_script.outcome == Outcome::CameraError) {
            // The camera fails while starting for the photo, before anything reaches a file.
            QTimer::singleShot(0, this, [this] {
                // Set before the signal, so that a slot asking errorString() already gets "device
                // gone".
                _error = QCamera::CameraError;
                emit cameraError(QCamera::CameraError);
            });
            return;
        }
        QTimer::singleShot(0, this, [this] {
            _active = true;
            // A slot may call stop() from within this signal, which clears _active. The flag is
            // therefore tested again below, or a stopped camera would announce itself ready.
            emit stateChanged(QCamera::ActiveState);
            // The probe stops the camera again at once.
            if (_active && !_ready) {
                _ready = true;
                emit readyForCaptureChanged(true);
            }
        });
    }
    void stop() override
    {
        _script.calls << QStringLiteral("stop");
        _active = false;
        // Without this a later start() would skip the ready signal, as it is sent only when _ready
        // is false.
        _ready = false;
    }
    QCamera::LockStatus lockStatus() const override { return QCamera::Unlocked; }
    // With no locks supported there is no focus to wait for, so searchAndLock can stay empty.
    QCamera::LockTypes supportedLocks() const override { return QCamera::NoLock; }
    void searchAndLock(QCamera::LockTypes) override {}
    bool isReadyForCapture() const override { return _ready; }
    int capture(const QString &path) override
    {
        // Ids start at 1, and the same id goes into the later signal, which lets the caller match
        // it to its request.
        const int id = ++_ids;
        _script.calls << QStringLiteral("capture");
        switch (_script.outcome) {
        case Outcome::Saved:
            // Deferred so that the caller has the id before the signal comes. The file is written
            // before imageSaved, which promises that it exists.
            QTimer::singleShot(0, this, [this, id, path] {
                QImage still(32, 24, QImage::Format_RGB32);
                still.fill(QColor(200, 40, 40));
                still.save(path, "JPEG");
                emit imageSaved(id, path);
            });
            break;
        case Outcome::CaptureError:
            // OutOfSpaceError is 3 in Qt, the number in the text the error test expects.
            QTimer::singleShot(0, this, [this, id] { emit captureError(id, QCameraImageCapture::OutOfSpaceError, QStringLiteral("disk full")); });
            break;
        // start() has already reported the failure and the camera never becomes ready, so there is
        // nothing to send.
        case Outcome::CameraError:
            break;
        case Outcome::NeverSaved:
            // Sends no signal but moves the pinned clock on by 5001 ms, so the time limit passes
            // without a real wait.
            if (_script.clock)
                _script.clock->advanceMs(5001);
            break;
        }
        return id;
    }
    QCamera::Error error() const override { return _error; }
    QString errorString() const override { return _error == QCamera::NoError ? QString() : QStringLiteral("device gone"); }

private:
    CameraScript &_script;
    bool _active = false;
    bool _ready = false;
    int _ids = 0;
    QCamera::Error _error = QCamera::NoError;
};

class TestLayer : public CameraLayer
{
public:
    TestLayer(CameraScript &script, QList<CameraDescription> cameras) : _script(script), _cameras(std::move(cameras)) {}
    QList<CameraDescription> cameras() const override { return _cameras; }
    // value(0) gives an empty description when the list is empty, where first() would not be
    // allowed.
    CameraDescription defaultCamera() const override { return _cameras.value(0); }
    // The new camera belongs to the parent passed in; the layer keeps no pointer to it.
    CameraDevice *open(const CameraDescription &camera, QObject *parent) override
    {
        _script.calls << QStringLiteral("open ") + camera.deviceName;
        return new TestCamera(_script, parent);
    }

private:
    CameraScript &_script;
    QList<CameraDescription> _cameras;
};

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // Searches subfolders too, since photos are stored below the pending folder, not directly in
    // it.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Empties the pending files folder but keeps it, so that the next results queue can use it; an
// empty path (a folder the queue could not use) is left alone: QDir("") is the working folder.
void emptyFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    const QDir dir(path);
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // A link to a folder is removed as a file, so that its target's contents are not deleted.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// A web run with its results queue: photos become pending media results.
class PhotoCapture : public ::testing::Test
{
protected:
    // Saves the old mode, then sets up the run before the results queue is made. The pending
    // folder is emptied because files left by an earlier run would be counted as photos.
    void SetUp() override
    {
        _savedMode = applicationMode();
        setApplicationInfo(5, QStringLiteral("6.6.1"));
        Logger::createInstance();
        RunInfo::setCurrent(RunInfoPointer::create(
            RunInfo{3, QStringLiteral("exp"), QString(), QStringLiteral("https://s.test/study.ztx"),
                    QStringLiteral("6.6.1"), QStringLiteral("g"), QStringLiteral("s1"), QStringLiteral("1"),
                    QStringLiteral("monkey"), QString(), QString(), QStringLiteral("home.test"), QString(), QString(),
                    false}));
        results = new ResultsManager;
        emptyFolder(results->pendingDirectory());
        useCameras({{QStringLiteral("/dev/video0"), QStringLiteral("Test camera"), false}});
    }
    void TearDown() override
    {
        // The factory captures the fixture, so it is removed before the fixture goes. The folder
        // is emptied while results still exists to name it.
        CameraLayer::setFactory(nullptr);
        emptyFolder(results->pendingDirectory());
        delete results;
        RunInfo::setCurrent(RunInfoPointer());
        Logger::destroyInstance();
        setApplicationInfo(_savedMode, applicationVersion());
    }
    void useCameras(QList<CameraDescription> cameras)
    {
        // The camera list is copied into the factory, but the script is reached through the
        // fixture, so later changes to it still take effect.
        CameraLayer::setFactory([this, cameras] { return std::make_unique<TestLayer>(script, cameras); });
    }
    QStringList photos() const
    {
        QStringList jpegs;
        for (const QString &file : filesUnder(results->pendingDirectory())) {
            if (file.endsWith(QLatin1String(".jpg")))
                jpegs << file;
        }
        return jpegs;
    }

    CameraScript script;
    ResultsManager *results = nullptr;
    NotificationRecorder recorder;
    int _savedMode = 0;
};

TEST(CameraChoice, FrontFacingThenDefaultThenFirstThatIsThere)
{
    const CameraDescription back{QStringLiteral("back"), QStringLiteral("Back"), false};
    const CameraDescription front{QStringLiteral("front"), QStringLiteral("Front"), true};
    const CameraDescription other{QStringLiteral("other"), QStringLiteral("Other"), false};
    struct Row {
        QList<CameraDescription> cameras;
        CameraDescription defaultCamera;
        QString chosen;
    };
    // In the first row the front camera wins over the default; in the third both the default and
    // the first entry are empty, so the search goes on to "other". No cameras at all give an empty
    // name.
    const Row rows[] = {
        {{back, front}, back, QStringLiteral("front")},
        {{back, other}, other, QStringLiteral("other")},
        {{CameraDescription(), other, back}, CameraDescription(), QStringLiteral("other")},
        {{}, CameraDescription(), QString()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(chooseCamera(row.cameras, row.defaultCamera).deviceName, row.chosen);
}

TEST_F(PhotoCapture, TheProbeLeavesTheCameraStoppedAndAPhotoIsQueuedAsAJpeg)
{
    VideoCapture capture;
    ASSERT_TRUE(capture.isPhotoCaptureAvailable());
    // The stop at the end shows that asking for availability does not leave the camera running.
    EXPECT_EQ(script.calls, (QStringList{QStringLiteral("open /dev/video0"), QStringLiteral("configure"), QStringLiteral("start"),
                                         QStringLiteral("stop")}));
    script.calls.clear();
    ASSERT_TRUE(capture.takePhoto(nullptr, 1));
    // There is no second open or configure: the photo uses the device that the probe opened.
    EXPECT_EQ(script.calls, (QStringList{QStringLiteral("start"), QStringLiteral("capture")}));
    const QStringList files = photos();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(files.first().contains(QStringLiteral("photocaptures")));
    QImageReader reader(files.first());
    // The format is read from the file's content, so a wrong type under a .jpg name would fail.
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    ASSERT_EQ(results->mediaResults().size(), 1);

    // The camera stays active and ready: the next photo needs no start.
    script.calls.clear();
    ASSERT_TRUE(capture.takePhoto(nullptr, 2));
    EXPECT_EQ(script.calls, QStringList{QStringLiteral("capture")});
    EXPECT_EQ(photos().size(), 2);
}

TEST_F(PhotoCapture, ErrorsAndTheTimeLimitAreNoSuccess)
{
    struct Row {
        Outcome outcome;
        QString posted;
        int photosLeft;
    };
    // An empty text means that no particular notification is checked, as for the time limit.
    const Row rows[] = {
        {Outcome::CaptureError, QStringLiteral("Image Capture Error (3): disk full"), 0},
        {Outcome::CameraError, QStringLiteral("Camera error: device gone"), 0},
        {Outcome::NeverSaved, QString(), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.outcome));
        PinnedClock clock;
        script.outcome = row.outcome;
        script.clock = &clock;
        recorder.clear();
        // A new capture for each outcome, so no camera left ready or failed by the row before is
        // used again.
        VideoCapture capture;
        EXPECT_FALSE(capture.takePhoto(nullptr, 1));
        EXPECT_EQ(photos().size(), row.photosLeft);
        QStringList texts;
        for (const NotificationRef &n : recorder.all())
            texts << n->text();
        if (!row.posted.isEmpty())
            EXPECT_TRUE(texts.contains(row.posted)) << texts.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PhotoCapture, WithoutACameraNothingIsAvailableAndVideoIsNotRecorded)
{
    useCameras({});
    VideoCapture capture;
    EXPECT_FALSE(capture.isPhotoCaptureAvailable());
    EXPECT_FALSE(capture.takePhoto(nullptr, 1));
    EXPECT_FALSE(capture.isVideoCaptureAvailable());
    EXPECT_FALSE(capture.record());
    // finish() succeeds even though record() was refused and there is nothing to end.
    EXPECT_TRUE(capture.finish());
    EXPECT_TRUE(photos().isEmpty());
}

TEST_F(PhotoCapture, ARealCameraTakesAPhoto)
{
    // Takes out the test layer that SetUp installed, so that the host's own cameras are used.
    CameraLayer::setFactory(nullptr);
    if (QCameraInfo::availableCameras().isEmpty())
        GTEST_SKIP() << "this host has no camera";
    VideoCapture capture;
    ASSERT_TRUE(capture.isPhotoCaptureAvailable());
    EXPECT_TRUE(capture.takePhoto(nullptr, 1));
    EXPECT_EQ(photos().size(), 1);
}

} // namespace video_capture_test
