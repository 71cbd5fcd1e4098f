// Trial timing through the whole engine: a script block of 300 trials of 4 frames (fixation,
// target, mask, clear screen), each answered by an XTest press of "a" sent from a thread of its
// own at a random 200-600 ms after the trial's opening vertical blank. Per trial and frame it
// prints the recorded onset, the blank the frame reached the screen at (the first after its swap)
// and that blank's time on the trial's clock, their difference, whether the frame came after the
// blank it was due at, and the latency error against the XTest send time. A baseline in a child
// process paces an empty scene on the same vertical blank, the same way, for as many frames, and
// the floor, a bare native OpenGL window that clears and swaps, does the same in another.
// Blanks lie on a line fitted through the run's opening blanks: on Xvfb a second client asking
// for every blank makes the pacer's waits return stale blanks, so the observer thread that
// stamps each blank is off unless asked for.
//   scripts/test-host xvfb-run -a -s "-screen 0 1024x768x24" build-rel/bench/trial_timing
//   ... trial_timing --monkey        the automatic responder answers instead
//   ... trial_timing --trials 40     a shorter run
//   ... trial_timing --observer      stamp every blank from an observer thread (see above)
//   ... trial_timing --preflip       the baseline also flips before each blank wait, as a trial's
//                                    preparation does
#include "BenchBlankLine.h"
#include "BenchDisplay.h"
#include "BenchFloor.h"
#include "BenchObserver.h"
#include "BenchStats.h"
#include "app/Environment.h"
#include "input/Input.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/GraphicsSync.h"
#include "app/RunWindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace zentrel;
using namespace zentrel::bench;

namespace {

constexpr int kFrames = 4;
constexpr unsigned kKeycodeA = 38;  // scan code 30
constexpr int kReleaseAfterMs = 30;

const char kScript[] = R"(<defaults>
/screencolor = white
/txcolor = black
/fontstyle = ("Arial", 6%)
</defaults>

<monkey>
/percentcorrect = 100
/latencydistribution = uniform(200, 600)
</monkey>

<text fixation>
/items = ("+")
</text>

<text target>
/items = ("X")
</text>

<text mask>
/items = ("#####")
</text>

<trial timed>
/stimulusframes = [1 = fixation; 2 = target; 3 = mask; 4 = clearscreen]
/validresponse = ("a", "l")
/correctresponse = ("a")
/timeout = 2000
/posttrialpause = 150
</trial>

<block timing>
/trials = [1-%1 = timed]
</block>
)";

void sleepUntilUs(qint64 us)
{
    timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

// Swap completions (ns, performance counter), in order.
struct SwapLog
{
    std::vector<qint64> times;
    // The first swap at or after fromUs, µs; 0 for none.
    qint64 firstFrom(qint64 fromUs) const { return nthFrom(fromUs, 0); }
    // The (n + 1)-th swap at or after fromUs, µs; 0 for none.
    qint64 nthFrom(qint64 fromUs, int n) const
    {
        const auto it = std::lower_bound(times.begin(), times.end(), fromUs * 1000);
        return times.end() - it > n ? *(it + n) / 1000 : 0;
    }
};

struct FrameFigures
{
    std::vector<double> onsetMinusBlank;  // ms
    std::vector<double> wake;             // ms from the opening blank to the frame timer's start
    int missed = 0;
    int missedByFrame[kFrames] = {};
    int withinOneMs = 0;
    int equal = 0;
    int unseenBlanks = 0;
    std::vector<double> swapAfterBlank[kFrames];
};

// Frame k of a sequence opened at blank (msc0, ust0), its clock started at clockUs: it reached the
// screen at the first blank after its swap; missed when that is after blank k + 1. The recorded
// onset is compared with that blank's time on the trial's clock. Prints one line and adds to the
// figures.
void reportFrame(const char *tag, int sequence, int k, double period, const BlankLine &line, qint64 msc0, qint64 ust0,
                 double wakeMs, qint64 clockUs, qint64 swapUs, double recorded, const BlankObserver &blanks,
                 FrameFigures &figures)
{
    if (k == 0)
        figures.wake.push_back(wakeMs);
    // Blank i: msc0 + i on the line through the run's opening blanks; with the observer, its
    // stamps (the line's for blank 0 when the observer missed it).
    const qint64 observed0 = blanks.ust(msc0);
    auto blankAt = [&](qint64 i) {
        if (!blanks.isRunning() || (i == 0 && !observed0))
            return qint64(std::llround(line.at(msc0 + i)));
        return blanks.ust(msc0 + i);
    };
    const qint64 reached = swapUs ? line.firstAfter(swapUs) - msc0 : k + 1;
    qint64 blankUs = blankAt(reached);
    const bool seen = blankUs != 0;
    if (!seen) {
        ++figures.unseenBlanks;
        blankUs = qint64(std::llround(line.at(msc0 + reached)));
    }
    const double blankMs = double(blankUs - clockUs) / 1000.0;
    const double diff = recorded - blankMs;
    const bool missed = swapUs == 0 || reached > k + 1;
    figures.onsetMinusBlank.push_back(diff);
    if (std::fabs(diff) <= 1.0)
        ++figures.withinOneMs;
    // Whole ms of a time known to 0.1 ms.
    if (recorded == std::floor(blankMs - 0.1) || recorded == std::floor(blankMs + 0.1))
        ++figures.equal;
    if (swapUs)
        figures.swapAfterBlank[k].push_back(double(swapUs - blankAt(k)) / 1000.0);
    if (missed) {
        ++figures.missed;
        ++figures.missedByFrame[k];
    }
    std::printf("%s\t%d\t%d\tscheduled=%.3f\trecorded=%.0f\tmsc=%lld\tblank=%.3f%s\tonset-blank=%.3f ms %.3f fr"
                "\tblank reached=%lld (due %d)\tpacer blank 0=%lld us (observer %+.3f ms)"
                "\tframe timer started %.3f ms after blank 0\tswap %.3f ms after blank k%s\n",
                tag, sequence, k + 1, (k + 1) * period, recorded, (long long)(msc0 + reached), blankMs,
                seen ? "" : "(extrapolated)", diff, diff / period, (long long)reached, k + 1, (long long)ust0,
                observed0 ? double(observed0 - ust0) / 1000.0 : 0.0, wakeMs,
                swapUs ? double(swapUs - blankAt(k)) / 1000.0 : -1.0, missed ? "\tMISSED" : "");
}

// Missed frames and the median swap after the blank each frame was drawn after, by frame
// position, and onsets equal to (and within 1 ms of) the blank they reached.
void printByFrame(const char *tag, const FrameFigures &figures)
{
    std::printf("%s\tby frame:", tag);
    for (int k = 0; k < kFrames; ++k)
        std::printf("\t%d: missed=%d swap median=%.3f ms", k + 1, figures.missedByFrame[k], median(figures.swapAfterBlank[k]));
    std::printf("\tonsets equal to the blank reached (0.1 ms)=%d\twithin 1 ms=%d of %zu\n", figures.equal,
                figures.withinOneMs, figures.onsetMinusBlank.size());
}

// ---- Baseline: the pacer alone flipping an empty scene, or the floor's bare window swapping
// (child processes; tag "baseline" or "floor") ----

int runBaseline(int sequences, bool observe, bool preflip, bool bare)
{
    const char *tag = bare ? "floor" : "baseline";
    BenchDisplay bench;
    BenchFloor floor;
    if (bare ? !floor.open() : !bench.open()) {
        std::fprintf(stderr, "trial_timing: the %s display did not set up\n", tag);
        return 1;
    }
    auto *sync = static_cast<GraphicsSync *>(GraphicsSync::instance());
    const double period = bare ? floor.period()
        : bench.display->framePeriod(0) > 0 ? bench.display->framePeriod(0) : sync->measuredPeriod();
    BlankObserver blanks;
    if (observe)
        blanks.start();
    SwapLog swaps;
    if (!bare) {
        QObject::connect(bench.widget, &ZTRunWidget::frameSwapped,
                         [&swaps] { swaps.times.push_back(PrecisionTimer::counter()); });
    }
    // Nothing changed: force the present of the empty scene.
    auto present = [&](int k) {
        if (!bare) {
            bench.display->flip(1);
        } else if (const qint64 swap = floor.swapFrame(k)) {
            swaps.times.push_back(swap);
        }
    };
    QThread::msleep(50);
    struct Opening
    {
        qint64 msc, ust;
        double wake;
        qint64 clockUs;
        qint64 flips[kFrames];
        double onsets[kFrames];
    };
    std::vector<Opening> openings;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        if (preflip)
            present(-1);  // as a trial's preparation clears and flips before its blank
        QCoreApplication::processEvents();
        sync->waitForVerticalBlank();
        PrecisionTimer frameTimer;
        frameTimer.start();
        Opening opening{sync->lastVBlank().msc, sync->lastVBlank().ust,
                        double(frameTimer.reading() / 1000 - sync->lastVBlank().ust) / 1000.0,
                        frameTimer.reading() / 1000, {}};
        for (int k = 0; k < kFrames; ++k) {
            if (!bare)
                bench.display->update(false);
            opening.flips[k] = PrecisionTimer::counter() / 1000;
            present(k);
            // The trial's own wait: due(k) = trunc((k + 1) x P) us.
            const qint64 due = qint64((k + 1) * (period * 1000.0));
            while (frameTimer.elapsedUsecs() < due)
                ZTRunLoop::processEventsOnce();
            // The onset a trial records: the pacer's blank after the swap, on the frame timer.
            const qint64 swap = swaps.firstFrom(opening.flips[k]);
            const qint64 reached = swap ? pacerBlankReachedUs(*sync, swap, 0) : -1;
            opening.onsets[k] = reached >= 0 ? std::floor(double(reached - opening.clockUs) / 1000.0) : -1.0;
        }
        openings.push_back(opening);
        // A short gap as between trials, so that every sequence waits for a fresh blank.
        const qint64 gapEnd = PrecisionTimer::counter() + 5000000;
        while (PrecisionTimer::counter() < gapEnd)
            ZTRunLoop::processEventsOnce();
    }
    QThread::msleep(100);
    blanks.stop();
    std::vector<double> flipToSwap;
    for (const Opening &opening : openings) {
        for (qint64 flip : opening.flips) {
            if (const qint64 swap = swaps.firstFrom(flip))
                flipToSwap.push_back(double(swap - flip) / 1000.0);
        }
    }
    std::sort(flipToSwap.begin(), flipToSwap.end());
    if (!flipToSwap.empty()) {
        std::printf("%s-flip-to-swap\tms: p10=%.3f\tmedian=%.3f\tp90=%.3f\n", tag, flipToSwap[flipToSwap.size() / 10],
                    flipToSwap[flipToSwap.size() / 2], flipToSwap[flipToSwap.size() * 9 / 10]);
    }
    std::vector<VBlank> openingBlanks;
    for (const Opening &opening : openings)
        openingBlanks.push_back(VBlank{opening.ust, opening.msc});
    const BlankLine line = serverClockOr(fitBlankLine(openingBlanks, sync->measuredPeriod() * 1000.0), openingBlanks);
    FrameFigures figures;
    for (size_t i = 0; i < openings.size(); ++i) {
        for (int k = 0; k < kFrames; ++k) {
            reportFrame(tag, int(i + 1), k, period, line, openings[i].msc, openings[i].ust, openings[i].wake,
                        openings[i].clockUs, swaps.firstFrom(openings[i].flips[k]), openings[i].onsets[k], blanks,
                        figures);
        }
    }
    printByFrame(qPrintable(QStringLiteral("%1-frames").arg(QLatin1String(tag))), figures);
    if (observe)
        std::printf("%s-observer\twaits returned=%lld\tdistinct blanks=%zu\n", tag, (long long)blanks.returns(),
                    blanks.count());
    std::printf("%s-summary\tframes=%zu\tswaps=%zu\twake mean=%.3f max=%.3f\tmissed=%d\tunseen=%d\tsd=%.4f"
                "\tmax=%.4f\tmean=%.4f\tsource=%s\n",
                tag, figures.onsetMinusBlank.size(), swaps.times.size(), mean(figures.wake), maxAbs(figures.wake), figures.missed, figures.unseenBlanks, sd(figures.onsetMinusBlank),
                maxAbs(figures.onsetMinusBlank), mean(figures.onsetMinusBlank), qPrintable(sync->sourceName()));
    std::fflush(stdout);
    return 0;
}

// ---- The XTest answers ----

struct Press
{
    qint64 openingUs = 0;
    qint64 sendUs = 0;  // CLOCK_MONOTONIC µs just before the press went out
};

class Presser
{
public:
    bool start(QPoint center)
    {
        _display = XOpenDisplay(nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!_display || !XTestQueryExtension(_display, &eventBase, &errorBase, &major, &minor))
            return false;
        _center = center;
        _thread = std::thread([this] { loop(); });
        return true;
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
        if (_display)
            XCloseDisplay(_display);
        _display = nullptr;
    }
    // A trial opened at openingUs: answer it once, 200-600 ms later.
    void answer(int index, qint64 openingUs)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _jobs.push_back({index, openingUs});
        }
        _wake.notify_all();
    }
    std::map<int, Press> presses() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _presses;
    }

private:
    void loop()
    {
        std::mt19937 random(16);
        std::uniform_int_distribution<qint64> delay(200000, 600000);
        XWarpPointer(_display, None, DefaultRootWindow(_display), 0, 0, 0, 0, _center.x(), _center.y());
        XSync(_display, False);
        while (true) {
            std::pair<int, qint64> job;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_jobs.empty(); });
                if (_stop)
                    return;
                job = _jobs.front();
                _jobs.pop_front();
            }
            sleepUntilUs(job.second + delay(random));
            Press press;
            press.openingUs = job.second;
            press.sendUs = monotonicMicroseconds();
            XTestFakeKeyEvent(_display, kKeycodeA, True, CurrentTime);
            XSync(_display, False);
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _presses[job.first] = press;
            }
            sleepUntilUs(monotonicMicroseconds() + kReleaseAfterMs * 1000);
            XTestFakeKeyEvent(_display, kKeycodeA, False, CurrentTime);
            XSync(_display, False);
        }
    }

    Display *_display = nullptr;
    QPoint _center;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::pair<int, qint64>> _jobs;
    std::map<int, Press> _presses;
    bool _stop = false;
};

// What the main thread sees of each trial while the script runs.
struct TrialSeen
{
    bool opened = false;
    bool blankWaited = false;  // the pacer's wait came back with a fresh blank
    qint64 msc = 0;
    qint64 ust = 0;
    quint32 startEventTime = 0;
    // Bounds of the frame timer's start (µs, CLOCK_MONOTONIC) from its whole-ms readings.
    qint64 timerLow = 0;
    qint64 timerHigh = std::numeric_limits<qint64>::max();
    qint64 swapUs[kFrames] = {};  // each frame's own swap, 0 when none was seen
    // The trial clock's start, µs.
    qint64 clockUs() const { return timerLow ? (timerLow + std::min(timerHigh, timerLow + 1000)) / 2 : ust; }
    double wakeMs() const
    {
        return timerLow ? double((timerLow + std::min(timerHigh, timerLow + 1000)) / 2 - ust) / 1000.0 : 0.0;
    }
};

struct Row
{
    QString response;
    qint64 latency = 0;
    std::vector<double> onsets;
};

QList<Row> readRows(const QString &folder)
{
    const QDir data(QDir(folder).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({QStringLiteral("*.ztdat")}, QDir::Files);
    QList<Row> rows;
    if (files.isEmpty())
        return rows;
    QFile file(data.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
    const int response = header.indexOf(QStringLiteral("response"));
    const int latency = header.indexOf(QStringLiteral("latency"));
    QList<int> onsets;
    for (int i = 0; i < header.size(); ++i) {
        if (header.at(i).startsWith(QLatin1String("stimulusonset")))
            onsets << i;
    }
    for (const QString &line : qAsConst(lines)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        Row row{cells.value(response), cells.value(latency).toLongLong(), {}};
        for (int i : qAsConst(onsets))
            row.onsets.push_back(cells.value(i).toDouble());
        rows << row;
    }
    return rows;
}

double eventClockDifferenceMs(double laterMs, quint32 earlier)
{
    double d = std::fmod(laterMs - double(earlier), 4294967296.0);
    if (d >= 2147483648.0)
        d -= 4294967296.0;
    else if (d < -2147483648.0)
        d += 4294967296.0;
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    bool monkey = false;
    bool observe = false;
    bool preflip = false;
    int trials = 300;
    int baselineOnly = 0;
    int floorOnly = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--monkey") == 0)
            monkey = true;
        else if (std::strcmp(argv[i], "--observer") == 0)
            observe = true;
        else if (std::strcmp(argv[i], "--preflip") == 0)
            preflip = true;
        else if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc)
            trials = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc)
            baselineOnly = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--floor") == 0 && i + 1 < argc)
            floorOnly = std::max(1, std::atoi(argv[++i]));
    }
    // A lock file of its own: a run window refuses to open while another run holds the shared one.
    QByteArray ownTemp;
    if (!baselineOnly && !floorOnly) {
        QByteArray folder = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
        folder += "/trial_timing.XXXXXX";
        if (mkdtemp(folder.data())) {
            ownTemp = folder;
            qputenv("TMPDIR", folder);
        }
    }
    struct RemoveTemp {
        const QByteArray &folder;
        ~RemoveTemp()
        {
            if (!folder.isEmpty())
                QDir(QString::fromLocal8Bit(folder)).removeRecursively();
        }
    } removeTemp{ownTemp};
    ZTRuntimeApplication app(argc, argv);
    if (baselineOnly)
        return runBaseline(baselineOnly, observe, preflip, false);
    if (floorOnly)
        return runBaseline(floorOnly, observe, preflip, true);

    // The baseline first, in a process of its own on the same server: the engine's display is
    // set up once a process, by the script run.
    QProcess baseline;
    baseline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList baselineArguments{QStringLiteral("--baseline"), QString::number(trials)};
    if (observe)
        baselineArguments << QStringLiteral("--observer");
    if (preflip)
        baselineArguments << QStringLiteral("--preflip");
    baseline.start(QCoreApplication::applicationFilePath(), baselineArguments);
    baseline.waitForFinished(-1);
    const QStringList baselineLines = QString::fromUtf8(baseline.readAllStandardOutput()).split(QLatin1Char('\n'));
    double baselineSd = -1;
    QString baselineSummary;
    for (const QString &line : baselineLines) {
        if (line.startsWith(QLatin1String("baseline")))
            std::printf("%s\n", qPrintable(line));
        if (line.startsWith(QLatin1String("baseline-summary"))) {
            baselineSummary = line;
            for (const QString &field : line.split(QLatin1Char('\t'))) {
                if (field.startsWith(QLatin1String("sd=")))
                    baselineSd = field.mid(3).toDouble();
            }
        }
    }
    if (baselineSd < 0)
        std::fprintf(stderr, "trial_timing: the baseline did not run (exit %d)\n", baseline.exitCode());
    // The floor: the same sequences on a bare native window.
    QProcess floorRun;
    floorRun.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList floorArguments = baselineArguments;
    floorArguments[0] = QStringLiteral("--floor");
    floorRun.start(QCoreApplication::applicationFilePath(), floorArguments);
    floorRun.waitForFinished(-1);
    QString floorSummary;
    for (const QString &line : QString::fromUtf8(floorRun.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("floor")))
            std::printf("%s\n", qPrintable(line));
        if (line.startsWith(QLatin1String("floor-summary")))
            floorSummary = line;
    }

    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("trial_timing.ztx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "trial_timing: cannot write the script\n");
            return 1;
        }
        file.write(QString::fromLatin1(kScript).arg(trials).toUtf8());
    }

    BlankObserver blanks;
    if (observe)
        blanks.start();
    SwapLog swaps;
    Presser presser;
    const QPoint center = QGuiApplication::primaryScreen()->geometry().center();
    if (!monkey && !presser.start(center)) {
        std::fprintf(stderr, "trial_timing: no XTest on this display\n");
        return 1;
    }
    // Samples the run from inside its own event passes: the swaps of the run window, each
    // trial's opening blank (the pacer's last one once a trial is current) and where its
    // response window opened.
    std::vector<TrialSeen> seen(static_cast<size_t>(trials));
    qint64 lastOpeningMsc = -1;
    qint64 lastTimerStartUs = 0;
    double pacerPeriod = 1000.0 / 60.0;
    bool swapsConnected = false;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(1);
    auto sampleTrial = [&] {
        auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSyncBase::existingInstance());
        Script *script = Script::current();
        if (!sync || !script)
            return;
        if (sync->measuredPeriod() > 0)
            pacerPeriod = sync->measuredPeriod();
        const VBlank &last = sync->lastVBlank();
        auto *trial = dynamic_cast<Trial *>(script->currentTrial());
        const int number = script->currentTrialNumber();
        if (!trial || number < 1 || number > trials) {
            lastOpeningMsc = last.msc;
            return;
        }
        // A trial has opened once the pacer reports a new blank, or, when its wait timed out,
        // once the frame timer has started again.
        TrialSeen &t = seen[size_t(number - 1)];
        const qint64 now = monotonicMicroseconds();
        const qint64 elapsed = trial->elapsedMs();
        const qint64 timerStart = now - elapsed * 1000;
        if (lastTimerStartUs == 0)
            lastTimerStartUs = timerStart;
        if (!t.opened && (last.msc != lastOpeningMsc || timerStart > lastTimerStartUs + 5000)) {
            t.opened = true;
            t.blankWaited = last.msc != lastOpeningMsc;
            t.msc = last.msc;
            t.ust = t.blankWaited ? last.ust : timerStart;
            lastOpeningMsc = last.msc;
            lastTimerStartUs = timerStart;
            if (!monkey)
                presser.answer(number - 1, t.ust);
        }
        if (!t.opened)
            return;
        const qint64 after = monotonicMicroseconds();
        t.timerLow = std::max(t.timerLow, now - (elapsed + 1) * 1000);
        t.timerHigh = std::min(t.timerHigh, after - elapsed * 1000);
        if (Input::instance() && Input::instance()->isActive())
            t.startEventTime = Input::instance()->startEventTime();
    };
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!swapsConnected && g_runWindow) {
            QObject::connect(g_runWindow, &RunWindow::sceneUpdated, [&swaps, &seen, &sampleTrial, trials] {
                sampleTrial();
                const qint64 at = PrecisionTimer::counter();
                swaps.times.push_back(at);
                // Which frame it showed: the trial's frame being presented.
                Script *script = Script::current();
                auto *trial = script ? dynamic_cast<Trial *>(script->currentTrial()) : nullptr;
                const int number = script ? script->currentTrialNumber() : 0;
                if (!trial || number < 1 || number > trials)
                    return;
                TrialSeen &t = seen[size_t(number - 1)];
                const int k = trial->framesPresented();
                if (t.opened && k < kFrames && t.swapUs[k] == 0)
                    t.swapUs[k] = at / 1000;
            });
            swapsConnected = true;
        }
        sampleTrial();
    });
    sampler.start();

    QString finishPage;
    const int outcome = runScriptFile(3, QStringLiteral("bench"), QStringLiteral("trial_timing"), path, QString(),
                                      QString(), QString(), monkey ? QStringLiteral("monkey") : QString(), QString(),
                                      finishPage, QString(), QString(), QString(), true);
    sampler.stop();
    QThread::msleep(100);
    blanks.stop();
    if (!monkey)
        presser.stop();
    std::sort(swaps.times.begin(), swaps.times.end());
    for (const QString &error : collectedErrorTexts())
        std::fprintf(stderr, "trial_timing: %s\n", qPrintable(error));

    const QList<Row> rows = readRows(dir.path());
    GraphicsBase *display = GraphicsBase::existingInstance();
    const double period = display && display->framePeriod(0) > 0 ? display->framePeriod(0) : 1000.0 / 60.0;
    std::printf("trial_timing\t%s\toutcome=%d\trows=%d\ttrials seen=%zu\tperiod=%.3f ms\tpacer period=%.3f ms"
                "\tblank stamps=%s\tswaps=%zu\n",
                monkey ? "monkey" : "xtest", outcome, rows.size(),
                size_t(std::count_if(seen.begin(), seen.end(), [](const TrialSeen &t) { return t.opened; })), period,
                pacerPeriod,
                observe ? qPrintable(QString::number(blanks.count())) : "pacer",
                swaps.times.size());
    const std::map<int, Press> presses = presser.presses();
    std::vector<VBlank> openingBlanks;
    for (const TrialSeen &trial : seen) {
        if (trial.opened && trial.blankWaited)
            openingBlanks.push_back(VBlank{trial.ust, trial.msc});
    }
    const BlankLine line = serverClockOr(fitBlankLine(openingBlanks, pacerPeriod * 1000.0), openingBlanks);
    FrameFigures figures;
    std::vector<double> latencyErrors;
    int wrongResponses = 0;
    int unseenTrials = 0;
    int waitsTimedOut = 0;
    const int n = std::min(int(seen.size()), rows.size());
    for (int i = 0; i < n; ++i) {
        const Row &row = rows.at(i);
        const TrialSeen &trial = seen[size_t(i)];
        if (!trial.opened) {
            ++unseenTrials;
            std::printf("trial\t%d\tnot seen opening\n", i + 1);
            continue;
        }
        if (!trial.blankWaited) {
            ++waitsTimedOut;
            std::printf("trial\t%d\tthe pacer's wait timed out: no blank to compare with\n", i + 1);
        }
        for (int k = 0; trial.blankWaited && k < kFrames && k < int(row.onsets.size()); ++k)
            reportFrame("frame", i + 1, k, period, line, trial.msc, trial.ust, trial.wakeMs(), trial.clockUs(),
                        trial.swapUs[k], row.onsets[size_t(k)], blanks, figures);
        if (row.response != QLatin1String("30"))
            ++wrongResponses;
        const auto press = presses.find(i);
        if (monkey || press == presses.end()) {
            std::printf("response\t%d\tresponse=%s\tlatency=%lld\n", i + 1, qPrintable(row.response),
                        (long long)row.latency);
            continue;
        }
        // The collector times from its start mark on the event clock; the press left at sendUs.
        const double expected = eventClockDifferenceMs(double(press->second.sendUs) / 1000.0, trial.startEventTime);
        const double error = double(row.latency) - expected;
        latencyErrors.push_back(error);
        std::printf("response\t%d\tresponse=%s\tlatency=%lld\tsent=%.3f ms after the opening blank"
                    "\twindow opened=%.3f ms after it\texpected=%.3f\terror=%.3f ms\n",
                    i + 1, qPrintable(row.response), (long long)row.latency,
                    double(press->second.sendUs - trial.ust) / 1000.0,
                    eventClockDifferenceMs(double(trial.startEventTime), quint32(trial.ust / 1000)), expected, error);
    }

    const double trialSd = sd(figures.onsetMinusBlank);
    std::printf("summary\tload: %s\n", qPrintable(QString::fromLatin1([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
                }())));
    std::printf("summary\ttrials=%d\tframes=%zu\tmissed frames=%d\tunseen blanks=%d\tresponses other than 30=%d"
                "\tpacer waits timed out=%d\topenings not seen=%d\n",
                n, figures.onsetMinusBlank.size(), figures.missed, figures.unseenBlanks, wrongResponses, waitsTimedOut,
                unseenTrials);
    printByFrame("summary", figures);
    std::printf("summary\tframe timer start after the opening blank ms: mean=%.3f\tmax=%.3f\n", mean(figures.wake),
                maxAbs(figures.wake));
    std::printf("summary\tonset-blank ms: max |d|=%.3f\tmean=%.3f\tsd=%.4f\n", maxAbs(figures.onsetMinusBlank),
                mean(figures.onsetMinusBlank), trialSd);
    std::printf("summary\tbaseline: %s\n", qPrintable(baselineSummary.isEmpty() ? QStringLiteral("not run") : baselineSummary));
    std::printf("summary\tfloor: %s\n", qPrintable(floorSummary.isEmpty() ? QStringLiteral("not run") : floorSummary));
    if (baselineSd > 0)
        std::printf("summary\tonset sd ratio trial/baseline=%.3f\n", trialSd / baselineSd);
    else
        std::printf("summary\tonset sd ratio trial/baseline: n/a (baseline sd %.4f)\n", baselineSd);
    if (latencyErrors.empty()) {
        std::printf("summary\tlatency error: n/a%s\n", monkey ? " (automatic responder)" : "");
    } else {
        const auto within = std::count_if(latencyErrors.begin(), latencyErrors.end(),
                                          [](double e) { return std::fabs(e) <= 1.0; });
        std::printf("summary\tlatency error ms: mean=%.3f\tmax |e|=%.3f\tsd=%.4f\twithin 1 ms=%lld of %zu\n",
                    mean(latencyErrors), maxAbs(latencyErrors), sd(latencyErrors), (long long)within,
                    latencyErrors.size());
    }
    return outcome == 0 && n == trials && unseenTrials == 0 ? 0 : 2;
}
