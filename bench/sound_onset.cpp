// The onset of a prepared sound: 200 plays of a 50 ms click at random 200-400 ms gaps, timed
// from SoundPlayerBase::play to the first non-silent sample at the null sink's monitor (read in
// 1 ms fragments, each stamped on arrival, less PulseAudio's reported source latency). Baseline
// in the same run: a bare QAudioOutput started on a pre-filled buffer per click. The two kinds
// alternate, so that both meet the same load. Run it under scripts/test-host.
#include "BenchStats.h"
#include "platform/SoundPlayer.h"
#include "media/WavFile.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

using namespace zentrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;
constexpr int kPlays = 200;
constexpr double kThreshold = 0.05;  // of full scale

double nowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

QByteArray clickPcm()
{
    QByteArray pcm;
    const int frames = kRate / 20;
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 1000 * i / kRate);
        char s[2];
        qToLittleEndian(qint16(std::lround(v * 32767)), s);
        pcm.append(s, 2);
        pcm.append(s, 2);
    }
    return pcm;
}

// Reads the monitor on a thread of its own; keeps the time of the latest first loud sample
// after each quiet spell.
class MonitorClock
{
public:
    bool start()
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kRate), 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(kRate / 1000 * 4);  // 1 ms
        int error = 0;
        _pa = pa_simple_new(nullptr, "sound_onset", PA_STREAM_RECORD, nullptr, "monitor", &spec, nullptr, &attr, &error);
        if (!_pa) {
            std::fprintf(stderr, "sound_onset: no monitor: %s\n", pa_strerror(error));
            return false;
        }
        _thread = std::thread([this] { run(); });
        return true;
    }
    ~MonitorClock()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        if (_pa)
            pa_simple_free(_pa);
    }
    // Onsets seen so far, and the time (ms) of the latest. Onsets are told apart by their
    // count, not by their time: a time estimated from the reported latency can fall a little
    // before the play call, and such an onset is still the click's.
    int onsets() const { return _count.load(); }
    double lastOnset() const { return _onset.load(); }

private:
    void run()
    {
        const int frames = kRate / 1000;
        qint16 buffer[frames * 2];
        bool quiet = true;
        int quietFrames = 0;
        while (!_stop) {
            int error = 0;
            if (pa_simple_read(_pa, buffer, sizeof buffer, &error) < 0)
                break;
            const double arrival = nowMs();
            const double latency = double(pa_simple_get_latency(_pa, &error)) / 1000.0;
            for (int f = 0; f < frames; ++f) {
                const bool loud = std::abs(buffer[2 * f]) > kThreshold * 32768 || std::abs(buffer[2 * f + 1]) > kThreshold * 32768;
                if (loud && quiet) {
                    // The sample's own time: its place in the fragment, less the source's latency.
                    _onset = arrival - latency - double(frames - f) * 1000.0 / kRate;
                    ++_count;
                    quiet = false;
                }
                if (loud) {
                    quietFrames = 0;
                } else if (++quietFrames > kRate / 20) {
                    quiet = true;
                }
            }
        }
    }

    pa_simple *_pa = nullptr;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<double> _onset{-1};
    std::atomic<int> _count{0};
};

void pump(double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Waits for the first onset after the count before t0; false when none came in 1 s.
bool waitForOnset(const MonitorClock &monitor, int before, double t0, double &latency)
{
    const double end = t0 + 1000;
    while (nowMs() < end) {
        if (monitor.onsets() > before) {
            latency = monitor.lastOnset() - t0;
            pump(80);  // the click plays out
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return false;
}

void report(const char *name, const std::vector<double> &v, int missed)
{
    std::printf("%-10s n=%zu missed=%d mean=%.2f ms sd=%.2f ms min=%.2f ms max=%.2f ms median=%.2f ms\n", name,
                v.size(), missed, bench::mean(v), bench::sd(v), v.empty() ? 0 : *std::min_element(v.begin(), v.end()),
                v.empty() ? 0 : *std::max_element(v.begin(), v.end()), bench::median(v));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        std::fprintf(stderr, "sound_onset: PULSE_SERVER is not set; run it under scripts/test-host\n");
    QTemporaryDir dir;
    const QString click = dir.filePath(QStringLiteral("click.wav"));
    {
        WavFile wav;
        wav.create(pcm16Format(kRate, 2), click);
        wav.write(clickPcm());
        wav.close();
        if (!wav.save())
            return 1;
    }
    SoundPlayer *player = SoundPlayer::instance();
    unsigned id = 0;
    if (!player->initialize(nullptr) || !player->createSound(id, click, nullptr, 0, 0, false)) {
        std::fprintf(stderr, "sound_onset: the player could not prepare the click\n");
        return 1;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    QAudioOutput bare(device, SoundPlayer::outputFormat());
    QBuffer buffer;
    const QByteArray pcm = clickPcm();

    MonitorClock monitor;
    if (!monitor.start())
        return 1;
    pump(500);

    std::mt19937 random(12345);
    std::uniform_real_distribution<double> gap(200, 400);
    std::vector<double> played;
    std::vector<double> baseline;
    int playedMissed = 0;
    int baselineMissed = 0;
    for (int i = 0; i < kPlays; ++i) {
        pump(gap(random));
        int before = monitor.onsets();
        double t0 = nowMs();
        player->play(id);
        double latency = 0;
        if (waitForOnset(monitor, before, t0, latency))
            played.push_back(latency);
        else
            ++playedMissed;
        pump(gap(random));
        bare.stop();
        buffer.close();
        buffer.setData(pcm);
        buffer.open(QIODevice::ReadOnly);
        before = monitor.onsets();
        t0 = nowMs();
        bare.start(&buffer);
        if (waitForOnset(monitor, before, t0, latency))
            baseline.push_back(latency);
        else
            ++baselineMissed;
    }
    bare.stop();
    player->releaseSound(id);
    SoundPlayer::shutdown();

    report("player", played, playedMissed);
    report("baseline", baseline, baselineMissed);
    const double meanRatio = bench::mean(played) / bench::mean(baseline);
    const double sdRatio = bench::sd(played) / bench::sd(baseline);
    std::printf("ratios    mean=%.2f (target <= 0.5) sd=%.2f (target <= 1.0) missed=%d (target 0)\n", meanRatio, sdRatio,
                playedMissed);
    return 0;
}
