// A script's frames as a participant sees them: any script runs through the engine of the
// optimised build, answered by the automatic responder, beside N busy threads of a process of its
// own (--load N). Every swap of the run window is paired with the trial frame it showed and with
// the vertical blank at which it reached the screen: the first blank after the swap, on a line
// fitted through the opening blanks of all trials (msc and time stamps of the pacer), or on the
// server's own clock where the stamps show that it counts blanks by one (Xvfb). The pacer
// alone then replays the same frames on an empty scene in a child process, under the same load,
// and so does the floor, a bare native OpenGL window that clears and swaps (the least an OpenGL
// program costs on this machine and X server); the same figures are printed for all three:
//   frames          frames that swapped (a frame that changes nothing is not shown again)
//   missed          frames that reached the screen after the blank they were due at
//   exact           stimuli shown for exactly their frame count: from their frame's blank to the
//                   blank of the next frame of the trial that swapped
//   first trial     its first frame's blank and recorded onset against the later trials'
//   onsets          the recorded onsets (the stimuli's, as the data file has them) against the
//                   blank their frame reached the screen at, on the trial's clock
//   summary         the script's missed frames against the pacer's and the floor's
// The pacer and the floor replay the frames once more each composed ahead ("pacer-ahead",
// "floor-ahead"): drawn and finished right after the swap before, only swapped at their blank.
//   scripts/test-host build-bench/bench/script_timing bench/scripts/frames-task.ztx --load 2
//   ... script_timing SCRIPT --trace FILE    one line per frame into FILE
#include "BenchBlankLine.h"
#include "BenchDisplay.h"
#include "BenchFloor.h"
#include "BenchStats.h"
#include "app/RunWindow.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"
#include "flow/Trial.h"
#include "platform/GraphicsSync.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "stimuli/Frame.h"
#include "stimuli/Stimulus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace zentrel;
using namespace zentrel::bench;

namespace {

// CPU time of the process and of this thread, ms.
struct CpuUse
{
    double process = 0;
    double thread = 0;
    static CpuUse now()
    {
        timespec p{}, t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return CpuUse{p.tv_sec * 1e3 + p.tv_nsec / 1e6, t.tv_sec * 1e3 + t.tv_nsec / 1e6};
    }
};

struct FrameSeen
{
    int k = 0;
    qint64 swapUs = 0;           // CLOCK_MONOTONIC
    qint64 recorded = kNoOnset;  // the recorded onset of its stimuli, ms on the trial's clock
    static constexpr qint64 kNoOnset = std::numeric_limits<qint64>::min();
};

// One trial's frames from its opening blank.
struct Opening
{
    qint64 msc = 0;
    qint64 ust = 0;
    int frameCount = 0;  // positions of the trial's frame sequence
    std::vector<FrameSeen> frames;
    Trial *trial = nullptr;  // while it runs
    // Bounds of the trial clock's start (ns, counter) from its whole-ms readings.
    qint64 clockLow = 0;
    qint64 clockHigh = std::numeric_limits<qint64>::max();
    qint64 clockStartUs() const { return clockLow ? (clockLow + std::min(clockHigh, clockLow + 1000000)) / 2000 : ust; }
    std::map<int, std::pair<Stimulus *, int>> onsetSource;  // frame -> stimulus, index of its onset
    CpuUse cpu;  // when the opening was seen
};

QString loadText()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QStringLiteral("?");
}

// ---- The blank line and the figures, the same for the script and the pacer alone ----

std::vector<VBlank> openingBlanks(const std::vector<Opening> &openings)
{
    std::vector<VBlank> blanks;
    for (const Opening &o : openings)
        blanks.push_back(VBlank{o.ust, o.msc});
    return blanks;
}

struct Figures
{
    int trials = 0;
    int frames = 0;
    int missed = 0;
    int missedBlanks = 0;
    int durations = 0;
    int exact = 0;
    std::map<int, int> shownByIntended;  // histogram of shown - intended
    int recorded = 0;
    int equal = 0;
    int withinOneMs = 0;
    std::vector<double> recordedMinusBlank;
    double firstBlankMs = -1, firstRecorded = -1;
    std::vector<double> laterBlankMs, laterRecorded;
    std::vector<double> swapAfterBlank;  // ms from the blank the frame was due after to its swap
    // From the first trial's opening to the last one's.
    CpuUse firstOpening, lastOpening;
    int openingsBetween = 0;
};

Figures analyse(const std::vector<Opening> &openings, const BlankLine &line, FILE *trace, const char *tag)
{
    Figures f;
    if (openings.size() > 1) {
        f.firstOpening = openings.front().cpu;
        f.lastOpening = openings.back().cpu;
        f.openingsBetween = int(openings.size()) - 1;
    }
    for (size_t i = 0; i < openings.size(); ++i) {
        const Opening &o = openings[i];
        if (o.frames.empty())
            continue;
        ++f.trials;
        const double origin = line.at(o.msc);
        int lastK = -1;
        qint64 lastJ = 0;
        bool first = true;
        for (const FrameSeen &frame : o.frames) {
            const qint64 j = line.firstAfter(frame.swapUs) - o.msc;
            const double blankMs = (line.at(o.msc + j) - origin) / 1000.0;
            ++f.frames;
            const bool late = j > frame.k + 1;
            if (late) {
                ++f.missed;
                f.missedBlanks += int(j - frame.k - 1);
            }
            f.swapAfterBlank.push_back((double(frame.swapUs) - line.at(o.msc + frame.k)) / 1000.0);
            if (lastK >= 0) {
                ++f.durations;
                const int shown = int(j - lastJ);
                const int intended = frame.k - lastK;
                ++f.shownByIntended[shown - intended];
                if (shown == intended)
                    ++f.exact;
            }
            if (frame.recorded != FrameSeen::kNoOnset) {
                ++f.recorded;
                // On the trial's clock, which need not start at the opening blank.
                const double clockMs = (line.at(o.msc + j) - double(o.clockStartUs())) / 1000.0;
                const double d = double(frame.recorded) - clockMs;
                f.recordedMinusBlank.push_back(d);
                // Whole ms of a time known to 0.1 ms.
                if (frame.recorded == qint64(std::floor(clockMs - 0.1)) || frame.recorded == qint64(std::floor(clockMs + 0.1)))
                    ++f.equal;
                if (std::fabs(d) < 1.0)
                    ++f.withinOneMs;
            }
            if (first) {
                const double recorded = frame.recorded == FrameSeen::kNoOnset ? -1 : double(frame.recorded);
                if (f.trials == 1) {
                    f.firstBlankMs = blankMs;
                    f.firstRecorded = recorded;
                } else {
                    f.laterBlankMs.push_back(blankMs);
                    f.laterRecorded.push_back(recorded);
                }
                first = false;
            }
            if (trace) {
                std::fprintf(trace, "%s\t%zu\t%d\tmsc0=%lld\tswap=%.3f ms\tblank=%lld (%.3f ms)\tdue blank=%d\t"
                                    "clock start=%.3f ms\trecorded=%s%s\n",
                             tag, i + 1, frame.k, (long long)o.msc, (double(frame.swapUs) - origin) / 1000.0,
                             (long long)j, blankMs, frame.k + 1, (double(o.clockStartUs()) - origin) / 1000.0,
                             frame.recorded == FrameSeen::kNoOnset ? "-" : qPrintable(QString::number(frame.recorded)),
                             late ? "\tMISSED" : "");
            }
            lastK = frame.k;
            lastJ = j;
        }
    }
    return f;
}

void printFigures(const char *tag, const Figures &f)
{
    std::printf("%s\ttrials=%d\tframes=%d\tmissed frames=%d (%d blanks)\n", tag, f.trials, f.frames, f.missed,
                f.missedBlanks);
    QStringList histogram;
    for (const auto &entry : f.shownByIntended)
        histogram << QStringLiteral("%1%2: %3").arg(entry.first > 0 ? "+" : "").arg(entry.first).arg(entry.second);
    std::printf("%s\tstimuli shown exactly their frame count=%d of %d (%.1f %%)\tshown-intended frames: %s\n", tag,
                f.exact, f.durations, f.durations ? 100.0 * f.exact / f.durations : 0.0,
                qPrintable(histogram.join(QStringLiteral(", "))));
    std::printf("%s\tswap after the blank it followed ms: median=%.3f\tp90=%.3f\tp99=%.3f\tmax=%.3f\n", tag,
                median(f.swapAfterBlank), percentile(f.swapAfterBlank, 0.9), percentile(f.swapAfterBlank, 0.99),
                f.swapAfterBlank.empty() ? 0.0 : *std::max_element(f.swapAfterBlank.begin(), f.swapAfterBlank.end()));
    std::printf("%s\tfirst trial: first frame on screen at %.3f ms, recorded %.0f\tlater trials: median %.3f ms "
                "(max %.3f), recorded median %.0f (max %.0f)\tfirst - later: %.3f ms on screen, %.0f recorded\n",
                tag, f.firstBlankMs, f.firstRecorded, median(f.laterBlankMs),
                f.laterBlankMs.empty() ? 0.0 : *std::max_element(f.laterBlankMs.begin(), f.laterBlankMs.end()),
                median(f.laterRecorded),
                f.laterRecorded.empty() ? 0.0 : *std::max_element(f.laterRecorded.begin(), f.laterRecorded.end()),
                f.firstBlankMs - median(f.laterBlankMs), f.firstRecorded - median(f.laterRecorded));
    std::printf("%s\trecorded onsets=%d\tequal to the blank reached (whole ms, 0.1 ms)=%d (%.1f %%)\twithin 1 ms=%d"
                "\trecorded-blank ms: mean=%.3f\tmax |d|=%.3f\n",
                tag, f.recorded, f.equal, f.recorded ? 100.0 * f.equal / f.recorded : 0.0, f.withinOneMs,
                mean(f.recordedMinusBlank), maxAbs(f.recordedMinusBlank));
    if (f.openingsBetween > 0)
        std::printf("%s\tcpu per trial ms: process=%.2f\tGUI thread=%.2f\n", tag,
                    (f.lastOpening.process - f.firstOpening.process) / f.openingsBetween,
                    (f.lastOpening.thread - f.firstOpening.thread) / f.openingsBetween);
}

// ---- Load: busy threads in a process of their own ----

int burn(int threads)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([] {
            volatile double x = 1.0;
            for (;;)
                x = x * 1.0000001 + 0.0000001;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return 0;
}

// ---- The pacer alone: the script's frames replayed on an empty scene ----

struct Schedule
{
    int frameCount = 0;
    qint64 gapUs = 0;  // from this opening to the next
    std::vector<int> swapped;
};

std::vector<Schedule> readSchedules(const QString &path)
{
    std::vector<Schedule> schedules;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return schedules;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        Schedule s{fields.at(0).toInt(), fields.at(1).toLongLong(), {}};
        for (int i = 2; i < fields.size(); ++i)
            s.swapped.push_back(fields.at(i).toInt());
        schedules.push_back(s);
    }
    return schedules;
}

// The frames of the schedules as a trial presents them: a swap before the opening blank, the
// clock from that blank, frame k swapped by present(k) and due a period later. present pushes
// the frame's swap onto the opening it is given. With compose given, each frame is composed right
// after the swap before it (the preparation's for a trial's first), and present(k) only swaps it
// once the blank it follows has passed.
std::vector<Opening> replay(const std::vector<Schedule> &schedules, GraphicsSync *sync, double period,
                            const std::function<void(int, Opening *)> &present,
                            const std::function<void(int)> &compose = {})
{
    std::vector<Opening> openings;
    openings.reserve(schedules.size());
    QThread::msleep(50);
    for (const Schedule &s : schedules) {
        QCoreApplication::processEvents();
        present(-1, nullptr);  // as a trial's preparation clears and flips before its blank
        auto composeAfter = [&](int k) {
            const auto next = std::upper_bound(s.swapped.begin(), s.swapped.end(), k);
            if (compose && next != s.swapped.end() && *next < s.frameCount)
                compose(*next);
        };
        composeAfter(-1);
        if (!sync->waitForVerticalBlank())
            continue;
        PrecisionTimer frameTimer;
        frameTimer.start();
        const VBlank blank = sync->lastVBlank();
        // As a trial: the clock starts at the blank's place on the pacer's timeline.
        const qint64 onLine = pacerBlankTimeUs(*sync, blank.msc, 0);
        const qint64 opening = onLine >= 0 ? onLine : blank.ust;
        if (double(frameTimer.reading() - opening * 1000) < period * 1e6)
            frameTimer.startAt(opening * 1000);
        openings.push_back(Opening{blank.msc, blank.ust, s.frameCount, {}, nullptr, 0,
                                   std::numeric_limits<qint64>::max(), {}, CpuUse::now()});
        Opening *current = &openings.back();
        current->clockLow = current->clockHigh = frameTimer.reading();
        for (int k = 0; k < s.frameCount; ++k) {
            if (std::find(s.swapped.begin(), s.swapped.end(), k) != s.swapped.end()) {
                // A wake-up a little before the blank on the pacer's timeline starts the clock
                // ahead: a frame composed ahead swaps at once and would reach the screen at the
                // blank before the one it follows.
                const qint64 blankUs = qint64(k * (period * 1000.0));
                while (compose && frameTimer.elapsedUsecs() < blankUs)
                    ZTRunLoop::processEventsFor(double(blankUs - frameTimer.elapsedUsecs()) / 1000.0);
                present(k, current);
                composeAfter(k);
            }
            const qint64 due = qint64((k + 1) * (period * 1000.0));
            while (frameTimer.elapsedUsecs() < due)
                ZTRunLoop::processEventsFor(double(due - frameTimer.elapsedUsecs()) / 1000.0);
            // The onset a trial records: the pacer's blank after the swap, on the frame timer.
            const qint64 blankUs = current->frames.empty() || current->frames.back().k != k
                ? -1
                : pacerBlankReachedUs(*sync, current->frames.back().swapUs, 0);
            if (blankUs >= 0)
                current->frames.back().recorded = qint64(std::floor(double(blankUs * 1000 - frameTimer.reading()) / 1e6));
        }
        const qint64 gapEnd = blank.ust * 1000 + s.gapUs * 1000;
        while (PrecisionTimer::counter() < gapEnd)
            ZTRunLoop::processEventsFor(double(gapEnd - PrecisionTimer::counter()) / 1e6);
    }
    return openings;
}

void printReplay(const char *tag, const std::vector<Opening> &openings, GraphicsSync *sync, const QString &tracePath)
{
    FILE *trace = tracePath.isEmpty() ? nullptr : std::fopen(qPrintable(tracePath), "a");
    const BlankLine line = serverClockOr(fitBlankLine(openingBlanks(openings), sync->measuredPeriod() * 1000.0), openingBlanks(openings));
    printFigures(tag, analyse(openings, line, trace, tag));
    if (trace)
        std::fclose(trace);
    std::fflush(stdout);
}

int runBaseline(const QString &path, const QString &tracePath, bool ahead)
{
    const std::vector<Schedule> schedules = readSchedules(path);
    BenchDisplay bench;
    if (!bench.open()) {
        std::fprintf(stderr, "script_timing: the pacer's display did not set up\n");
        return 1;
    }
    auto *sync = static_cast<GraphicsSync *>(GraphicsSync::instance());
    const double period = bench.display->framePeriod(0) > 0 ? bench.display->framePeriod(0) : sync->measuredPeriod();
    Opening *current = nullptr;
    int currentK = -1;
    QObject::connect(bench.widget, &ZTRunWidget::frameSwapped, [&] {
        if (current && currentK >= 0 && (current->frames.empty() || current->frames.back().k != currentK))
            current->frames.push_back(FrameSeen{currentK, PrecisionTimer::counter() / 1000, FrameSeen::kNoOnset});
    });
    auto present = [&](int k, Opening *opening) {
        current = opening;
        currentK = k;
        if (k >= 0 && !ahead)
            bench.display->update(false);
        // Composed ahead and nothing changed since: the flip only swaps.
        bench.display->flip(ahead && k >= 0 && bench.record->_composed ? 0 : 1);
        current = nullptr;
        currentK = -1;
    };
    auto compose = [&](int) {
        bench.display->update(false);
        bench.display->compose(1);
    };
    const std::vector<Opening> openings = ahead ? replay(schedules, sync, period, present, compose)
                                                : replay(schedules, sync, period, present);
    printReplay(ahead ? "pacer-ahead" : "pacer", openings, sync, tracePath);
    return 0;
}

// ---- The floor: a bare native OpenGL window swapping the same frames ----

int runFloor(const QString &path, const QString &tracePath, bool ahead)
{
    const std::vector<Schedule> schedules = readSchedules(path);
    BenchFloor floor;
    if (!floor.open()) {
        std::fprintf(stderr, "script_timing: the floor's window did not set up\n");
        return 1;
    }
    auto *sync = static_cast<GraphicsSync *>(GraphicsSync::instance());
    auto present = [&](int k, Opening *opening) {
        const qint64 swap = ahead && k >= 0 ? floor.swap() : floor.swapFrame(k);
        if (opening && swap && (opening->frames.empty() || opening->frames.back().k != k))
            opening->frames.push_back(FrameSeen{k, swap / 1000, FrameSeen::kNoOnset});
    };
    auto compose = [&](int k) { floor.drawFrame(k, true); };
    const std::vector<Opening> openings = ahead ? replay(schedules, sync, floor.period(), present, compose)
                                                : replay(schedules, sync, floor.period(), present);
    printReplay(ahead ? "floor-ahead" : "floor", openings, sync, tracePath);
    return 0;
}

// ---- The script ----

// The stimulus whose onset stands for frame k's, as the frame records it.
Stimulus *frameStimulus(Trial *trial, int k)
{
    auto *frame = dynamic_cast<Frame *>(trial->sequence().value(k).get());
    if (!frame)
        return nullptr;
    if (auto *stimulus = dynamic_cast<Stimulus *>(frame->current()))
        return stimulus;
    for (Element *member : qAsConst(frame->members)) {
        if (auto *stimulus = dynamic_cast<Stimulus *>(member))
            return stimulus;
    }
    return nullptr;
}

int onsetCount(const Stimulus *stimulus)
{
    int n = 0;
    while (stimulus->stimulusOnset(n) != -1)
        ++n;
    return n;
}

bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QString script;
    QString tracePath;
    QString baselinePath;
    QString floorPath;
    int load = 0;
    bool ahead = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--burn") == 0 && i + 1 < argc)
            return burn(std::max(1, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc)
            baselinePath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--floor") == 0 && i + 1 < argc)
            floorPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--ahead") == 0)
            ahead = true;
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            tracePath = QString::fromLocal8Bit(argv[++i]);
        else
            script = QString::fromLocal8Bit(argv[i]);
    }
    if (script.isEmpty() && baselinePath.isEmpty() && floorPath.isEmpty()) {
        std::fprintf(stderr, "usage: script_timing SCRIPT [--load N] [--trace FILE]\n");
        return 2;
    }
    // A lock file of its own: a run window refuses to open while another run holds the shared one.
    QByteArray folder = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    folder += "/script_timing.XXXXXX";
    if (!mkdtemp(folder.data()))
        return 1;
    qputenv("TMPDIR", folder);
    struct RemoveTemp {
        QByteArray folder;
        ~RemoveTemp() { QDir(QString::fromLocal8Bit(folder)).removeRecursively(); }
    } removeTemp{folder};

    // As the player starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    if (baselinePath.isEmpty() && floorPath.isEmpty())
        initializeRuntime(5, QStringLiteral("6.6.1"), nullptr, nullptr, nullptr);
    ZTRuntimeApplication app(argc, argv);
    if (!baselinePath.isEmpty())
        return runBaseline(baselinePath, tracePath, ahead);
    if (!floorPath.isEmpty())
        return runFloor(floorPath, tracePath, ahead);
    setNotificationHandler(nullptr);

    QProcess burner;
    if (load > 0) {
        burner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--burn"), QString::number(load)});
        burner.waitForStarted();
    }
    std::printf("script_timing\t%s\tload threads=%d\tload average before: %s\n", qPrintable(script), load,
                qPrintable(loadText()));

    QTemporaryDir dir;
    const QFileInfo source(script);
    if (!copyFolder(source.absolutePath(), dir.path())) {
        std::fprintf(stderr, "script_timing: cannot copy %s\n", qPrintable(source.absolutePath()));
        return 1;
    }
    const QString path = QDir(dir.path()).filePath(source.fileName());

    std::vector<Opening> openings;
    openings.reserve(100000);
    qint64 lastMsc = -1;
    double pacerPeriod = 1000.0 / 60.0;
    // The trial's state as its event passes and swaps show it: a new blank of the pacer while a
    // trial runs is that trial's opening; a frame's recorded onset is read once it is complete.
    auto sample = [&] {
        auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSyncBase::existingInstance());
        Script *run = Script::current();
        if (!sync || !run)
            return;
        if (sync->measuredPeriod() > 0)
            pacerPeriod = sync->measuredPeriod();
        auto *trial = dynamic_cast<Trial *>(run->currentTrial());
        const VBlank &last = sync->lastVBlank();
        if (last.msc != lastMsc) {
            lastMsc = last.msc;
            if (trial) {
                Opening o{last.msc, last.ust, int(trial->sequence().size()), {}, trial, 0,
                          std::numeric_limits<qint64>::max(), {}, CpuUse::now()};
                for (int k = 0; k < o.frameCount; ++k) {
                    if (Stimulus *stimulus = frameStimulus(trial, k)) {
                        int earlier = 0;
                        for (const auto &entry : o.onsetSource)
                            earlier += entry.second.first == stimulus ? 1 : 0;
                        o.onsetSource[k] = {stimulus, onsetCount(stimulus) + earlier};
                    }
                }
                openings.push_back(o);
            }
        }
        if (openings.empty() || openings.back().trial != trial || !trial)
            return;
        Opening &o = openings.back();
        const qint64 before = PrecisionTimer::counter();
        const qint64 elapsed = trial->elapsedMs();
        const qint64 after = PrecisionTimer::counter();
        o.clockLow = std::max(o.clockLow, before - (elapsed + 1) * 1000000);
        o.clockHigh = std::min(o.clockHigh, after - elapsed * 1000000);
        for (FrameSeen &frame : o.frames) {
            if (frame.recorded != FrameSeen::kNoOnset || frame.k >= trial->framesPresented())
                continue;
            const auto it = o.onsetSource.find(frame.k);
            if (it != o.onsetSource.end()) {
                const qint64 onset = it->second.first->stimulusOnset(it->second.second);
                if (onset != -1)
                    frame.recorded = onset;
            }
        }
    };
    bool swapsConnected = false;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!swapsConnected && g_runWindow) {
            QObject::connect(g_runWindow, &RunWindow::sceneUpdated, [&] {
                const qint64 now = PrecisionTimer::counter() / 1000;
                sample();
                Script *run = Script::current();
                auto *trial = run ? dynamic_cast<Trial *>(run->currentTrial()) : nullptr;
                if (openings.empty() || !trial || openings.back().trial != trial)
                    return;
                Opening &o = openings.back();
                const int k = trial->framesPresented();
                // A frame's own swap is its first; the end of a trial's frames swaps at k = N.
                if (k < o.frameCount && (o.frames.empty() || o.frames.back().k != k))
                    o.frames.push_back(FrameSeen{k, now, FrameSeen::kNoOnset});
            });
            swapsConnected = true;
        }
        sample();
    });
    sampler.start();

    QString finishPage;
    const int outcome = runScriptFile(3, QStringLiteral("bench"), source.completeBaseName(), path, QString(), QString(),
                                      QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(),
                                      QString(), true);
    sampler.stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    for (const QString &error : collectedErrorTexts())
        std::fprintf(stderr, "script_timing: %s\n", qPrintable(error));
    GraphicsBase *display = GraphicsBase::existingInstance();
    const double period = display && display->framePeriod(0) > 0 ? display->framePeriod(0) : 1000.0 / 60.0;

    // The pacer alone, on the same frames and gaps.
    const QString schedulePath = QDir(dir.path()).filePath(QStringLiteral("schedule.txt"));
    {
        QFile file(schedulePath);
        if (file.open(QIODevice::WriteOnly)) {
            QTextStream out(&file);
            for (size_t i = 0; i < openings.size(); ++i) {
                const qint64 gap = i + 1 < openings.size() ? openings[i + 1].ust - openings[i].ust
                                                           : qint64((openings[i].frameCount + 10) * period * 1000);
                out << openings[i].frameCount << ' ' << gap;
                for (const FrameSeen &frame : openings[i].frames)
                    out << ' ' << frame.k;
                out << '\n';
            }
        }
    }
    FILE *trace = tracePath.isEmpty() ? nullptr : std::fopen(qPrintable(tracePath), "w");
    const BlankLine line = serverClockOr(fitBlankLine(openingBlanks(openings), pacerPeriod * 1000.0), openingBlanks(openings));
    const Figures figures = analyse(openings, line, trace, "script");
    if (trace)
        std::fclose(trace);
    std::printf("script_timing\toutcome=%d\tperiod=%.3f ms\tblanks: %s, period %.4f ms\tpeak RSS=%ld MB\n", outcome,
                period, line.us == 0 ? "the server's own clock" : "a line through the openings", line.periodUs / 1000.0,
                usage.ru_maxrss / 1024);
    printFigures("script", figures);
    std::fflush(stdout);

    // The pacer alone, then the floor, each in a process of its own beside the same load.
    auto replayed = [&](const char *option, const char *tag) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QLatin1String(option), schedulePath};
        if (QLatin1String(tag).endsWith(QLatin1String("-ahead")))
            arguments << QStringLiteral("--ahead");
        if (!tracePath.isEmpty())
            arguments << QStringLiteral("--trace") << tracePath;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        child.waitForFinished(-1);
        int missed = -1;
        for (const QString &text : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (!text.startsWith(QLatin1String(tag) + QLatin1Char('\t')))
                continue;
            std::printf("%s\n", qPrintable(text));
            const int at = text.indexOf(QLatin1String("missed frames="));
            if (at >= 0)
                missed = text.mid(at + 14).section(QLatin1Char(' '), 0, 0).toInt();
        }
        std::fflush(stdout);
        return missed;
    };
    Figures pacer;
    pacer.missed = replayed("--baseline", "pacer");
    const int floorMissed = replayed("--floor", "floor");
    // The same frames each composed right after the swap before it and only swapped at its blank.
    const int pacerAheadMissed = replayed("--baseline", "pacer-ahead");
    const int floorAheadMissed = replayed("--floor", "floor-ahead");
    if (burner.state() != QProcess::NotRunning) {
        burner.kill();
        burner.waitForFinished();
    }
    auto ratio = [&](int of) {
        return of > 0 ? QStringLiteral(" = %1").arg(double(figures.missed) / of, 0, 'f', 2) : QString();
    };
    std::printf("summary\tmissed frames script/pacer=%d/%d%s\tscript/floor=%d/%d%s (floor + %d)\tload average after: %s\n",
                figures.missed, pacer.missed, qPrintable(ratio(pacer.missed)), figures.missed, floorMissed,
                qPrintable(ratio(floorMissed)), figures.missed - floorMissed, qPrintable(loadText()));
    std::printf("summary\tcomposed ahead: missed frames pacer-ahead=%d\tfloor-ahead=%d\n", pacerAheadMissed,
                floorAheadMissed);
    return outcome == 0 ? 0 : 2;
}
