#include "platform/GraphicsSync.h"

#include "graphics/GraphicsBase.h"
#include "script/Logger.h"
#include "app/RunWindow.h"
#include "platform/ThreadSlices.h"

#include <QDebug>
#include <QFileInfo>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace zentrel {

namespace {

constexpr int kPeriodSamples = 20;
constexpr int kMaxWaitMs = 100;
// Once per start-up: a loaded machine can hold a server's first blank back for longer than a
// wait in the run may take, and a source refused here is gone for the whole session.
constexpr int kProbeWaitMs = 500;
// The timeline keeps the blanks of the last waits (a run waits once a trial): spread over many
// periods, they give the period far better than the consecutive blanks measured at set-up.
constexpr size_t kTimelineSamples = 64;
constexpr size_t kRecentBlanks = 15;
constexpr double kServerClockUs = 1500.0;

double refreshPeriodOfMonitor0()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    const double period = display ? display->framePeriod(0) : 0.0;
    return period > 0 ? period : 1000.0 / 60.0;
}

double reportedRefreshRate()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    return display ? display->refreshRate(0) : 0.0;
}

// The middle of the densest half of the values: where most of them agree.
double densestCentre(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2 + 1;
    size_t densest = 0;
    for (size_t i = 0; i + half <= values.size(); ++i) {
        if (values[i + half - 1] - values[i] < values[densest + half - 1] - values[densest])
            densest = i;
    }
    return (values[densest] + values[densest + half - 1]) / 2;
}

void logAndPrint(const QString &text)
{
    qInfo().noquote() << text;
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

} // namespace

GraphicsSyncBase::GraphicsSyncBase() { s_instance = this; }

GraphicsSyncBase::~GraphicsSyncBase()
{
    if (s_instance == this)
        s_instance = nullptr;
}

GraphicsSync::GraphicsSync() : QObject(nullptr)
{
    _mode = WaitForVerticalBlankMode;
    _frameTimer.start();
}

GraphicsSync::GraphicsSync(std::unique_ptr<VBlankSource> source) : GraphicsSync()
{
    _candidate = std::move(source);
}

GraphicsSync::~GraphicsSync() { disconnectSceneUpdates(); }

GraphicsSyncBase *GraphicsSync::instance()
{
    if (!existingInstance())
        new GraphicsSync();
    return existingInstance();
}

void GraphicsSync::deleteInstance() { delete existingInstance(); }

QString GraphicsSync::sourceName() const { return _source ? _source->name() : QString(); }

int GraphicsSync::waitTimeout() const
{
    const double period = _measuredPeriod > 0 ? _measuredPeriod : refreshPeriodOfMonitor0();
    return std::max(1, std::min(kMaxWaitMs, int(std::ceil(3 * period))));
}

bool GraphicsSync::trySource(std::unique_ptr<VBlankSource> source, int line)
{
    QString reason;
    if (source->setUp(reason)) {
        VBlank vblank;
        // One real vertical blank proves the source; a server whose output is off never ticks.
        if (source->wait(kProbeWaitMs, vblank)) {
            _source = std::move(source);
            _lastVBlank = vblank;
            return true;
        }
        reason = QStringLiteral("No vertical blank arrived within %1 ms.").arg(kProbeWaitMs);
    }
    const QString text = QStringLiteral("VBlank Error: %1\n%2\nLine %3, File %4")
                             .arg(source->name(), reason)
                             .arg(line)
                             .arg(QFileInfo(QStringLiteral(__FILE__)).fileName());
    qWarning().noquote() << QStringLiteral("VBlank Error: %1: %2").arg(source->name(), reason);
    if (Logger *logger = Logger::instance())
        logger->log(QString(text).replace(QLatin1Char('\n'), QLatin1Char('\t')));
    return false;
}

void GraphicsSync::measurePeriod()
{
    // A line fitted through every (msc, ust) pair: a server's time stamps scatter by its timer
    // (about 1 ms under Xvfb, more under load), which the two ends alone of a short run turn
    // into tenths of a millisecond of error in the period.
    std::vector<VBlank> samples{_lastVBlank};
    for (int i = 0; i < kPeriodSamples; ++i) {
        VBlank next;
        if (!_source->wait(waitTimeout(), next))
            break;
        samples.push_back(next);
    }
    _lastVBlank = samples.back();
    const double n = double(samples.size());
    double meanMsc = 0, meanUst = 0;
    for (const VBlank &v : samples) {
        meanMsc += double(v.msc - samples.front().msc) / n;
        meanUst += double(v.ust - samples.front().ust) / n;
    }
    double covariance = 0, variance = 0;
    for (const VBlank &v : samples) {
        const double dm = double(v.msc - samples.front().msc) - meanMsc;
        covariance += dm * (double(v.ust - samples.front().ust) - meanUst);
        variance += dm * dm;
    }
    _measuredPeriod = variance > 0 ? covariance / variance / 1000.0 : refreshPeriodOfMonitor0();
    _timeline.clear();
    _linePeriodUs = 0.0;
    for (const VBlank &v : samples)
        addToTimeline(v);
}

void GraphicsSync::addToTimeline(const VBlank &vblank)
{
    if (!_timeline.empty()) {
        // Stamps scatter by a fraction of a period; a blank far off the line is counted from
        // another origin (the source follows another window now): the line starts again.
        const double off = double(vblank.ust) - (_lineUs + double(vblank.msc - _lineMsc) * _linePeriodUs);
        if (vblank.msc <= _timeline.back().msc || std::fabs(off) > 2 * _linePeriodUs)
            _timeline.clear();
    }
    _timeline.push_back(vblank);
    if (_timeline.size() > kTimelineSamples)
        _timeline.pop_front();
    const VBlank &last = _timeline.back();
    double meanMsc = 0, meanUst = 0;
    for (const VBlank &v : _timeline) {
        meanMsc += double(v.msc - last.msc);
        meanUst += double(v.ust - last.ust);
    }
    meanMsc /= double(_timeline.size());
    meanUst /= double(_timeline.size());
    double covariance = 0, variance = 0;
    for (const VBlank &v : _timeline) {
        const double dm = double(v.msc - last.msc) - meanMsc;
        covariance += dm * (double(v.ust - last.ust) - meanUst);
        variance += dm * dm;
    }
    double slope = variance > 0 ? covariance / variance : 0.0;
    if (slope <= 0)
        slope = (_measuredPeriod > 0 ? _measuredPeriod : refreshPeriodOfMonitor0()) * 1000.0;
    // Placed where the latest blanks' stamps lie densest: a server's timer scatters them by a ms,
    // and a server held up by the machine stamps some late by up to half a period (and later ones
    // as the next blank, early), so neither their mean nor their first is the blank.
    std::vector<double> offsets;
    for (auto it = _timeline.rbegin(); it != _timeline.rend() && offsets.size() < kRecentBlanks; ++it)
        offsets.push_back(double(it->ust - last.ust) - double(it->msc - last.msc) * slope);
    _lineMsc = last.msc;
    _lineUs = double(last.ust) + densestCentre(offsets);
    _linePeriodUs = slope;
    // A server without a real vertical blank (Xvfb, an output that is off) counts blanks on its
    // own clock: blank msc lies at msc periods of whole µs on CLOCK_MONOTONIC, the stamps about it.
    const double rate = reportedRefreshRate() > 0 ? reportedRefreshRate() : 60.0;
    for (const qint64 interval : {qint64(1e6 / rate), qint64(std::llround(1e6 / rate))}) {
        std::vector<double> fromClock;
        for (auto it = _timeline.rbegin(); it != _timeline.rend() && fromClock.size() < kRecentBlanks; ++it)
            fromClock.push_back(double(it->ust - it->msc * interval));
        if (std::fabs(densestCentre(fromClock)) < kServerClockUs) {
            _lineUs = double(last.msc * interval);
            _linePeriodUs = double(interval);
            break;
        }
    }
}

MonotonicTimeUs GraphicsSync::blankTime(qint64 msc) const
{
    return MonotonicTimeUs(Microseconds(std::llround(_lineUs + double(msc - _lineMsc) * _linePeriodUs)));
}

qint64 GraphicsSync::firstBlankAfter(MonotonicTime time) const
{
    const qint64 us = std::chrono::time_point_cast<Microseconds>(time).time_since_epoch().count();
    if (_linePeriodUs <= 0)
        return _lineMsc;
    return _lineMsc + qint64(std::floor((double(us) - _lineUs) / _linePeriodUs)) + 1;
}

bool GraphicsSync::initialize()
{
    if (_source)
        return true;
    bool real = false;
    if (_candidate) {
        const bool isTimer = !_candidate->isReal();
        real = trySource(std::move(_candidate), __LINE__) && !isTimer;
    } else {
        real = trySource(createXPresentSource(), __LINE__) || trySource(createDrmSource(), __LINE__)
               || trySource(createOmlSource(), __LINE__);
    }
    if (!_source) {
        qWarning() << "GraphicsSync: no vertical-blank source; frames are paced by a timer";
        _source = createTimerSource(refreshPeriodOfMonitor0());
        QString ignored;
        _source->setUp(ignored);
        _source->wait(kMaxWaitMs, _lastVBlank);
    }
    _mode = real ? RealSourceMode : NotSupported;
    measurePeriod();
    _frameTimer.start();
    logAndPrint(QStringLiteral("GraphicsSync\tsource=%1\tmeasuredPeriod=%2\treportedRefreshRate=%3")
                .arg(_source->name())
                .arg(_measuredPeriod, 0, 'f', 3)
                .arg(reportedRefreshRate()));
    return true;
}

bool GraphicsSync::connectSceneUpdates()
{
    if (_connected)
        return true;
    if (!g_runWindow)
        return false;
    connect(g_runWindow, &RunWindow::sceneUpdated, this, &GraphicsSync::sceneUpdated, Qt::AutoConnection);
    _framePeriod = FractionalMs(GraphicsBase::existingInstance() ? GraphicsBase::existingInstance()->framePeriod(0) : 0.0);
    _connected = true;
    if (_source && g_runWindow->windowHandle())
        _source->followWindow(quint64(g_runWindow->winId()));
    return true;
}

void GraphicsSync::disconnectSceneUpdates()
{
    if (!_connected)
        return;
    if (g_runWindow)
        disconnect(g_runWindow, &RunWindow::sceneUpdated, this, &GraphicsSync::sceneUpdated);
    _connected = false;
}

bool GraphicsSync::waitForVerticalBlank()
{
    if (!_source)
        return false;
    // Frames follow this blank: the threads that draw and present them (this one, the
    // rasteriser's, the window system's reader) are to run as soon as they wake, also beside
    // busy programs. Threads started since the last blank waited for are asked too.
    requestShortSlices();
    VBlank vblank;
    // The blank after now by the timeline, asked for by its count: a server asked for "the next
    // blank" counts from its own idea of now, which Xvfb rounds to the nearest blank, so a request
    // late in a period would be answered a whole period late.
    // Never a blank already waited for: a line that stamps late on a busy machine could put the
    // blank just passed still ahead.
    const qint64 target = hasTimeline() ? std::max(firstBlankAfter(monotonicTimeUs()), _lastVBlank.msc + 1) : 0;
    _targetMsc = target;
    bool ok = _source->waitFor(target, waitTimeout(), vblank);
    _lastWaitAnswered = ok;
    bool early = false;
    if (ok && target > 0 && vblank.msc == target) {
        // Answered before the blank's time (the server rounded now up to it, or its ms timer
        // fired early): the rest of the wait runs here, bounded by a period in case the line is
        // off, so that nothing drawn after the wait reaches the screen at this blank.
        const MonotonicTimeUs due = blankTime(target);
        const MonotonicTimeUs now = monotonicTimeUs();
        early = due - vblank.time() > FractionalUs(kServerClockUs);
        if (due > now && due - now <= FractionalUs(_linePeriodUs)) {
            const qint64 dueUs = due.time_since_epoch().count();
            timespec at{time_t(dueUs / 1000000), long((dueUs % 1000000) * 1000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
    }
    _frameTimer.start();
    if (ok) {
        if (early) {
            // An answer stamped before its blank says nothing of where the blanks lie.
            _lastVBlank = VBlank{blankTimeUs(target), target};
        } else {
            _lastVBlank = vblank;
            addToTimeline(vblank);
        }
    }
    return ok;
}

bool GraphicsSync::isFrameDue()
{
    if (!_scenePending.load())
        return true;
    return _frameTimer.elapsedFraction() > _framePeriod;
}

void GraphicsSync::sceneUpdated()
{
    _scenePending.exchange(false);
    _frameTimer.start();
    _lastSwap = _frameTimer.startTime();
}

} // namespace zentrel
