// A 10 s 640 x 360 clip at 30 fps in a video stimulus, through the whole engine: every frame's
// present (the media framework hands it over), upload (into the display's video surface on the
// GUI thread), staging (the display restages the stimulus) and flip (the first swap of the run
// widget after its staging, before the next frame's), and the present-to-flip delay. Baseline
// in the same run: a bare QMediaPlayer playing the same clip into a surface that only counts
// presents. Targets: at least 99 % of the baseline's frames reach a flip; the median
// present-to-flip is at most one display frame; the first frame is staged at most 500 ms after
// the trial starts (the player's making and the clip's load happen in between, on a screen that
// shows no video yet).
//   scripts/test-host build-rel/bench/video_frames
//   ... video_frames --keep DIR    write the clip and the script into DIR and keep them
#include "BenchStats.h"
#include "app/Environment.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "app/PrecisionTimer.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "app/ZTRuntimeApplication.h"
#include "app/RunWindow.h"
#include "media/ZTMediaPlayer.h"

#include <QAbstractVideoSurface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoSurfaceFormat>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <stdlib.h>

using namespace zentrel;
using namespace zentrel::bench;

namespace {

// The two set the clip's length, 300 / 30 = 10 s. The trial's /timeout in kScript is a literal
// that does not follow them, so a longer clip needs a longer timeout there too.
constexpr int kFrames = 300;
constexpr int kFps = 30;

// The item is named without a folder, so the clip must lie beside the script under this very name;
// main writes both files into one folder.
const char kScript[] = R"(<defaults>
/screencolor = black
</defaults>

<video clip>
/items = ("clip.avi")
/position = (50%, 50%)
</video>

<trial play>
/stimulusframes = [1 = clip]
/validresponse = (noresponse)
/timeout = 11500
</trial>

<block frames>
/trials = [1 = play]
</block>
)";

QString loadText()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QStringLiteral("?");
}

bool makeClip(const QString &path, QString &reason)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty()) {
        reason = QStringLiteral("gst-launch-1.0 is missing (package gstreamer1.0-tools)");
        return false;
    }
    // Merging the channels puts the tool's error output into readAll() below, where it becomes the
    // reason.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
                         QStringLiteral("num-buffers=%1").arg(kFrames), QStringLiteral("pattern=ball"),
                         QStringLiteral("!"),
                         QStringLiteral("video/x-raw,format=I420,width=640,height=360,framerate=%1/1").arg(kFps),
                         QStringLiteral("!"), QStringLiteral("avimux"), QStringLiteral("!"),
                         QStringLiteral("filesink"), QStringLiteral("location=%1").arg(path)});
    // waitForFinished is also false when the process did not start, and it must come first, since
    // an exit code means nothing before the process has finished.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        reason = QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    // QFileInfo gives size 0 for a file that does not exist, so one test covers a missing and an
    // empty clip.
    return QFileInfo(path).size() > 0;
}

// ---- Baseline: a bare player into a surface that counts presents ----

class CountingSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        // Frames are accepted in plain memory only; the empty list turns down every other kind of
        // handle.
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_YV12, QVideoFrame::Format_NV12,
                QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32};
    }
    bool present(const QVideoFrame &frame) override
    {
        // An invalid frame is not counted, yet true is still returned so that the player carries
        // on.
        if (frame.isValid())
            times.push_back(PrecisionTimer::counter());
        return true;
    }
    std::vector<qint64> times;  // ns
};

struct BaselineFigures
{
    // Each interval lies between two neighbouring presents, so 300 presents give 299 intervals.
    int presents = 0;
    std::vector<double> intervals;  // ms
    double wallMs = 0;
};

BaselineFigures runBaseline(const QString &clip)
{
    BaselineFigures figures;
    QMediaPlayer player;
    CountingSurface surface;
    player.setVideoOutput(&surface);
    player.setMedia(QUrl::fromLocalFile(clip));
    bool ended = false;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus status) {
        // InvalidMedia counts as an end as well, or a clip that cannot be played would hold the
        // loop below until its time limit.
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            ended = true;
    });
    QObject::connect(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), [&](QMediaPlayer::Error) {
        std::fprintf(stderr, "video_frames: baseline player error: %s\n", qPrintable(player.errorString()));
        ended = true;
    });
    QElapsedTimer wall;
    wall.start();
    player.play();
    // The player's signals arrive through this event loop. The limit is three times the clip's 10
    // s, so a player that reports neither an end nor an error cannot hang the bench.
    while (!ended && wall.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    figures.wallMs = double(wall.elapsed());
    player.stop();
    // The surface is declared after the player and so is destroyed first; detaching it here keeps
    // the player from holding a dead surface.
    player.setVideoOutput(static_cast<QAbstractVideoSurface *>(nullptr));
    figures.presents = int(surface.times.size());
    // Starting at 1 makes no interval out of zero or one present. The times are in ns: a gap of
    // 33333333 becomes 33.333 ms.
    for (size_t i = 1; i < surface.times.size(); ++i)
        figures.intervals.push_back(double(surface.times[i] - surface.times[i - 1]) / 1e6);
    return figures;
}

// ---- The engine's frames ----

struct FrameTimes
{
    // In all three times 0 means that the step was not seen, and main tests for it before it
    // computes a delay.
    qint64 presented = 0;  // ns, the first present of the stamp
    qint64 uploaded = 0;
    qint64 staged = 0;
    int presents = 0;
};

// Guards the map, the order and the counter below: observe takes it for each step, main for the
// whole evaluation.
std::mutex g_mutex;
// At 30 fps the stamps lie about 33 ms apart, so whole milliseconds keep frames distinct, while a
// second present of the same stamp lands in the same entry.
std::map<qint64, FrameTimes> g_frames;  // by the frame's time (ms)
std::vector<qint64> g_stageOrder;       // stamps in staging order
int g_unstamped = 0;

void observe(VideoFrameStep step, qint64 stampMs)
{
    // The clock is read before the lock is taken, so that waiting for the mutex does not add to
    // the measured time.
    const qint64 now = PrecisionTimer::counter();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Frames without a time would all share one entry and spoil its figures, so their steps are
    // only counted.
    if (stampMs < 0) {
        ++g_unstamped;
        return;
    }
    // Whichever step comes first creates the entry, so a frame can be in the map without a
    // present; main therefore checks each step by itself.
    FrameTimes &frame = g_frames[stampMs];
    switch (step) {
    case VideoFrameStep::Presented:
        if (frame.presents++ == 0)
            frame.presented = now;
        break;
    case VideoFrameStep::Uploaded:
        if (!frame.uploaded)
            frame.uploaded = now;
        break;
    case VideoFrameStep::Staged:
        // Only the first staging counts. When the same frame is staged again its time stays, and
        // g_stageOrder holds each stamp once, which main needs to find a frame's successor.
        if (!frame.staged) {
            frame.staged = now;
            g_stageOrder.push_back(stampMs);
        }
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QString keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    // A lock file of its own: a run window refuses to open while another run holds the shared one.
    QByteArray ownTemp = (qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR")) + "/video_frames.XXXXXX";
    // mkdtemp writes the real name over the X's in ownTemp's own buffer. TMPDIR has to change
    // before the application and the QTemporaryDir below are made, because both may look up the
    // temporary folder.
    if (mkdtemp(ownTemp.data()))
        qputenv("TMPDIR", ownTemp);
    else
        ownTemp.clear();
    int result = 2;
    {
        // The application and the temporary folder live in this inner block, so they are gone
        // before ownTemp, which may contain them, is removed at the end.
        ZTRuntimeApplication app(argc, argv);
        QTemporaryDir temporary;
        const QString folder = keep.isEmpty() ? temporary.path() : keep;
        QDir().mkpath(folder);
        const QString clip = QDir(folder).filePath(QStringLiteral("clip.avi"));
        QString reason;
        if (!makeClip(clip, reason)) {
            std::fprintf(stderr, "video_frames: the clip was not made: %s\n", qPrintable(reason));
            return 1;
        }
        const QString script = QDir(folder).filePath(QStringLiteral("video_frames.ztx"));
        {
            // The file has a scope of its own: its destructor flushes and closes it before the
            // engine reads the script.
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write(kScript);
        }
        std::printf("video_frames\tload at start: %s\n", qPrintable(loadText()));

        // The baseline runs to its end before the engine starts, so the two players do not compete
        // for the processor.
        const BaselineFigures baseline = runBaseline(clip);
        std::printf("baseline\tpresents=%d\tinterval ms: mean=%.3f\tsd=%.3f\tmedian=%.3f\twall=%.0f ms\n",
                    baseline.presents, mean(baseline.intervals), sd(baseline.intervals), median(baseline.intervals),
                    baseline.wallMs);

        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        std::vector<qint64> swaps;  // ns
        bool swapsConnected = false;
        qint64 trialStart = 0;  // ns
        QTimer sampler;
        sampler.setInterval(1);
        // runScriptFile returns only after the run, so this timer looks into it from the event
        // loop. The trial's start is taken at the first tick that sees a current trial, hence late
        // by up to one tick.
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (!trialStart && Script::current() && Script::current()->currentTrial())
                trialStart = PrecisionTimer::counter();
            // The run window does not exist before the run. The flag keeps the connection single;
            // a second one would record every swap twice.
            if (!swapsConnected && g_runWindow) {
                QObject::connect(g_runWindow, &RunWindow::sceneUpdated,
                                 [&swaps] { swaps.push_back(PrecisionTimer::counter()); });
                swapsConnected = true;
            }
        });
        sampler.start();
        // The observer must be in place before the first frame, and it is taken away right after
        // the run, before the figures are read.
        ZTMediaPlayerVideoSurface::setFrameObserver(observe);
        QString finishPage;
        const int outcome = runScriptFile(3, QStringLiteral("bench"), QStringLiteral("video_frames"), script, QString(),
                                          QString(), QString(), QString(), QString(), finishPage, QString(), QString(),
                                          QString(), true);
        ZTMediaPlayerVideoSurface::setFrameObserver(nullptr);
        sampler.stop();
        for (const QString &error : collectedErrorTexts())
            std::fprintf(stderr, "video_frames: %s\n", qPrintable(error));

        GraphicsBase *display = GraphicsBase::existingInstance();
        // The period divides the delay further down, so it must be above zero; without a measured
        // one, 60 Hz is assumed, 16.667 ms.
        const double period = display && display->framePeriod(0) > 0 ? display->framePeriod(0) : 1000.0 / 60.0;
        // The binary search for a frame's swap needs the times in ascending order.
        std::sort(swaps.begin(), swaps.end());
        std::lock_guard<std::mutex> lock(g_mutex);
        int presented = 0, uploaded = 0, staged = 0, flipped = 0, repeatedPresents = 0;
        std::vector<double> presentToFlip, presentToUpload, uploadToStage, stageToFlip;
        for (const auto &entry : g_frames) {
            const FrameTimes &f = entry.second;
            presented += f.presents > 0;
            // The max keeps an entry without any present from counting as -1.
            repeatedPresents += std::max(0, f.presents - 1);
            uploaded += f.uploaded != 0;
            staged += f.staged != 0;
        }
        // A staged frame reaches the screen with the first swap after its staging, unless the
        // next frame was staged before that swap came.
        for (size_t i = 0; i < g_stageOrder.size(); ++i) {
            const FrameTimes &f = g_frames[g_stageOrder[i]];
            // With frames staged at 100 and 116 ms and swaps at 110 and 120, each frame gets its
            // own swap. With the swap at 120 alone, the first frame is dropped by the test below,
            // as 116 < 120, and only the second counts as flipped.
            const auto swap = std::lower_bound(swaps.begin(), swaps.end(), f.staged);
            if (swap == swaps.end())
                continue;
            if (i + 1 < g_stageOrder.size() && g_frames[g_stageOrder[i + 1]].staged < *swap)
                continue;
            ++flipped;
            // A flipped frame whose present was not seen still counts in flipped and stageToFlip,
            // but has no start for the other delays.
            if (f.presented) {
                presentToFlip.push_back(double(*swap - f.presented) / 1e6);
                if (f.uploaded) {
                    presentToUpload.push_back(double(f.uploaded - f.presented) / 1e6);
                    uploadToStage.push_back(double(f.staged - f.uploaded) / 1e6);
                }
            }
            stageToFlip.push_back(double(*swap - f.staged) / 1e6);
        }
        std::printf("engine\toutcome=%d\tdisplay frame=%.3f ms\tswaps=%zu\tframes presented=%d\tuploaded=%d"
                    "\tstaged=%d\tflipped=%d\trepeated presents=%d\tunstamped steps=%d\n",
                    outcome, period, swaps.size(), presented, uploaded, staged, flipped, repeatedPresents, g_unstamped);
        std::printf("engine\tpresent-to-flip ms: mean=%.3f\tsd=%.3f\tmedian=%.3f\tp90=%.3f\tmax=%.3f\n",
                    mean(presentToFlip), sd(presentToFlip), median(presentToFlip), percentile(presentToFlip, 0.9),
                    maxAbs(presentToFlip));
        std::printf("engine\tparts, median ms: present-to-upload=%.3f\tupload-to-stage=%.3f\tstage-to-flip=%.3f\n",
                    median(presentToUpload), median(uploadToStage), median(stageToFlip));
        const qint64 firstStaged = g_stageOrder.empty() ? 0 : g_frames[g_stageOrder.front()].staged;
        // -1 stands for a trial or a staged frame that was never seen; the target test below asks
        // for at least 0, so it prints "not met".
        const double startToFirst = trialStart && firstStaged ? double(firstStaged - trialStart) / 1e6 : -1;
        // 297 flips against 300 baseline presents give 0.99, which just meets the target.
        const double reached = baseline.presents > 0 ? double(flipped) / double(baseline.presents) : 0.0;
        const double delayInFrames = median(presentToFlip) / period;
        std::printf("summary\tload at end: %s\n", qPrintable(loadText()));
        std::printf("summary\tflipped / baseline presents = %d / %d = %.4f (target >= 0.99: %s)\n", flipped,
                    baseline.presents, reached, reached >= 0.99 ? "met" : "not met");
        std::printf("summary\tmedian present-to-flip = %.3f ms = %.3f display frames (target <= 1: %s)\n",
                    median(presentToFlip), delayInFrames, delayInFrames <= 1.0 ? "met" : "not met");
        std::printf("summary\ttrial start to first staged frame = %.1f ms (target <= 500: %s)\n", startToFirst,
                    startToFirst >= 0 && startToFirst <= 500 ? "met" : "not met");
        // The exit code tells whether the run succeeded; missed targets are only printed.
        result = outcome == 0 ? 0 : 2;
    }
    // ownTemp is empty when mkdtemp failed. QDir with an empty path means the current directory,
    // which must not be removed.
    if (!ownTemp.isEmpty())
        QDir(QString::fromLocal8Bit(ownTemp)).removeRecursively();
    return result;
}
