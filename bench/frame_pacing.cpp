// Frame pacing on the vertical blank: 250 trial-like sequences of 4 frames (fixation, target,
// animated mask, blank), each frame updated, staged, flipped and held for one period; an
// observer thread on its own X connection logs every vertical blank. Prints missed frames,
// onset minus vertical blank (mean, SD, max), flip-to-swap latency and the source's period SD.
//   scripts/test-host xvfb-run -s "-screen 0 1024x768x24" build-bench/bench/frame_pacing
//   build-bench/bench/frame_pacing --display :0      (a real server)
#include "BenchDisplay.h"
#include "BenchObserver.h"
#include "BenchStats.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zentrel;
using namespace zentrel::bench;

namespace {

struct Frame
{
    qint64 flip = 0;  // ns, performance counter
    qint64 onset = 0;
    qint64 swap = 0;
    qint64 sequenceStart = 0; // ns, when the wait for the vertical blank returned
    qint64 sequenceBlank = 0; // µs, that vertical blank's time stamp
    qint64 sequenceMsc = 0;
};

// Qt's four-number QRect is (x, y, width, height); the stimuli are placed by their corners.
QRect corners(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--display") == 0)
            qputenv("DISPLAY", argv[i + 1]);
    }
    QApplication app(argc, argv);
    BenchDisplay bench;
    if (!bench.open()) {
        std::fprintf(stderr, "frame_pacing: the display did not set up\n");
        return 1;
    }
    auto *sync = static_cast<GraphicsSync *>(GraphicsSync::instance());
    const double period = sync->measuredPeriod();
    std::printf("frame_pacing\tsource=%s\tmode=%d\tperiod=%.3f ms\tscreen=%dx%d\n", qPrintable(sync->sourceName()),
                sync->videoSyncMode(), period, bench.widget->width(), bench.widget->height());
    bench.bareFrame(20);
    const double bare = bench.bareFrame(120);
    std::printf("frame_pacing\tbare frame %.3f ms\n", bare);
    if (bare > period / 2) {
        std::printf("frame_pacing\ttargets not applicable: the bare frame takes %.3f ms, above half the period "
                    "(%.3f ms)\n", bare, period / 2);
    }

    BlankObserver observer;
    observer.start();

    const quint64 fixation = bench.surface(QSize(64, 64));
    const quint64 target = bench.surface(QSize(128, 128));
    const quint64 mask = bench.surface(QSize(256, 256));
    VisualStimulus still(IT_TEXT, QStringLiteral("still"));
    VisualStimulus animated(IT_TEXT, QStringLiteral("animated"));
    std::vector<Frame> frames;
    frames.reserve(1000);
    const qint64 periodNs = qint64(period * 1e6);
    for (int sequence = 0; sequence < 250; ++sequence) {
        sync->waitForVerticalBlank();
        PrecisionTimer frameTimer;
        frameTimer.start();
        const VBlank started = sync->lastVBlank();
        // As the trial run: frame times count from the blank's time stamp.
        if (started.ust * 1000 <= frameTimer.reading() && frameTimer.reading() - started.ust * 1000 < periodNs)
            frameTimer.startAt(started.ust * 1000);
        for (int f = 0; f < 4; ++f) {
            Frame frame;
            frame.sequenceStart = frameTimer.reading();
            frame.sequenceBlank = started.ust;
            frame.sequenceMsc = started.msc;
            bench.display->update(false);
            if (f == 0)
                bench.display->stage(corners(480, 352, 543, 415), fixation, corners(0, 0, 63, 63), 0, 1, false, 0, 0, 0, &still);
            else if (f == 1)
                bench.display->stage(corners(448, 320, 575, 447), target, corners(0, 0, 127, 127), 0, 1, false, 0, 0, 0, &still);
            else if (f == 2)
                bench.display->stage(corners(384, 256, 639, 511), mask, corners(0, 0, 255, 255), float(sequence), 1, false,
                                     0, 0, 1, &animated);
            else
                bench.display->clearActiveAnimations();
            const qint64 swapsBefore = bench.swaps;
            frame.flip = PrecisionTimer::counter();
            bench.display->flip(0);
            // As the trial run: wait until the frame is due, then the onset is the frame timer
            // less one period (here on the counter itself, not truncated to whole ms).
            const qint64 due = qint64(double(periodNs) * (f + 1) / 1000.0);
            while (frameTimer.elapsedUsecs() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            frame.onset = PrecisionTimer::counter() - periodNs;
            frame.swap = bench.swaps > swapsBefore ? bench.lastSwap : 0;
            frames.push_back(frame);
        }
    }
    QThread::msleep(100);
    observer.stop();
    const std::vector<VBlank> vblanks = observer.blanks();

    std::vector<double> onsetMinusVblank;
    // Against the grid of periods from the opening blank: where the onsets were taken, and where
    // the blanks that showed the frames fell.
    std::vector<double> onsetMinusNominal;
    std::vector<double> vblankMinusNominal;
    int late = 0;
    std::vector<double> flipToSwap;
    std::vector<double> periods;
    int missed = 0;
    qint64 lastMsc = -1;
    for (size_t i = 1; i < vblanks.size(); ++i) {
        if (vblanks[i].msc > vblanks[i - 1].msc)
            periods.push_back(double(vblanks[i].ust - vblanks[i - 1].ust) / 1000.0 / double(vblanks[i].msc - vblanks[i - 1].msc));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &frame = frames[i];
        if (frame.swap)
            flipToSwap.push_back(double(frame.swap - frame.flip) / 1e6);
        const qint64 swapUs = (frame.swap ? frame.swap : frame.onset) / 1000;
        const auto it = std::lower_bound(vblanks.begin(), vblanks.end(), swapUs,
                                         [](const VBlank &v, qint64 t) { return v.ust < t; });
        if (it == vblanks.end())
            continue;
        onsetMinusVblank.push_back(double(frame.onset / 1000 - it->ust) / 1000.0);
        const int k = int(i % 4);
        onsetMinusNominal.push_back((double(frame.onset) / 1000.0 - double(frame.sequenceBlank) - k * period * 1000.0) / 1000.0);
        if (it->msc == frame.sequenceMsc + k + 1)
            vblankMinusNominal.push_back((double(it->ust) - double(frame.sequenceBlank) - (k + 1) * period * 1000.0) / 1000.0);
        else
            ++late;
        if (i % 4 != 0 && lastMsc >= 0 && it->msc - lastMsc > 1)
            ++missed;
        lastMsc = it->msc;
    }
    // ZT_FRAME_TRACE=<file>: one line per frame, times in µs on the counter's clock.
    if (FILE *trace = qEnvironmentVariableIsSet("ZT_FRAME_TRACE")
                          ? std::fopen(qgetenv("ZT_FRAME_TRACE").constData(), "w")
                          : nullptr) {
        std::fprintf(trace, "frame\tsequenceMsc\tsequenceBlank\tsequenceStart\tflip\tswap\tonset\tblank\tmsc\n");
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame &frame = frames[i];
            const qint64 swapUs = (frame.swap ? frame.swap : frame.onset) / 1000;
            const auto it = std::lower_bound(vblanks.begin(), vblanks.end(), swapUs,
                                             [](const VBlank &v, qint64 t) { return v.ust < t; });
            std::fprintf(trace, "%zu\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\n", i,
                         (long long)frame.sequenceMsc, (long long)frame.sequenceBlank,
                         (long long)(frame.sequenceStart / 1000), (long long)(frame.flip / 1000),
                         (long long)(frame.swap / 1000), (long long)(frame.onset / 1000),
                         (long long)(it == vblanks.end() ? 0 : it->ust), (long long)(it == vblanks.end() ? 0 : it->msc));
        }
        std::fclose(trace);
    }
    std::printf("frame_pacing\tframes=%zu\tvblanks=%zu\tmissed=%d\n", frames.size(), vblanks.size(), missed);
    std::printf("frame_pacing\tonset-vblank ms: mean=%.3f sd=%.3f max=%.3f\n", mean(onsetMinusVblank),
                sd(onsetMinusVblank),
                onsetMinusVblank.empty() ? 0 : *std::max_element(onsetMinusVblank.begin(), onsetMinusVblank.end()));
    std::printf("frame_pacing\tflip-to-swap ms: median=%.3f p99=%.3f\n", percentile(flipToSwap, 0.5),
                percentile(flipToSwap, 0.99));
    std::printf("frame_pacing\tsource period ms: mean=%.3f sd=%.3f\n", mean(periods), sd(periods));
    std::printf("frame_pacing\tlate=%d (shown after their own blank)\n", late);
    std::printf("frame_pacing\tonset-nominal ms: mean=%.3f sd=%.3f max=%.3f\n", mean(onsetMinusNominal),
                sd(onsetMinusNominal), maxAbs(onsetMinusNominal));
    std::printf("frame_pacing\tvblank-nominal ms: mean=%.3f sd=%.3f max=%.3f (frames shown at their own blank)\n",
                mean(vblankMinusNominal), sd(vblankMinusNominal), maxAbs(vblankMinusNominal));
    // The onsets are taken on the counter; blanks that scatter about their grid by more than the
    // target leave it out of reach of any onset not read from the blank itself.
    if (sd(vblankMinusNominal) >= 0.5)
        std::printf("frame_pacing\tSD target not applicable: the source's blanks scatter about their period grid "
                    "by SD %.3f ms (target 0.5 ms)\n",
                    sd(vblankMinusNominal));
    bench.display->releaseSurface(fixation);
    bench.display->releaseSurface(target);
    bench.display->releaseSurface(mask);
    return 0;
}
