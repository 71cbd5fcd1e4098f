// The vertical-blank pacer of the primary output: one per process. It waits for the next
// vertical blank on request and says whether a new frame is due: when no scene is pending, or
// once a frame period has passed since the last vertical blank waited for or the last swap.
#pragma once

#include "app/PrecisionTimer.h"
#include "platform/VBlankSource.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <memory>

namespace zentrel {

class GraphicsSyncBase
{
public:
    // 0 NotSupported (timer), 1 WaitForVerticalBlank (not set up), 2 GetVerticalBlankStatus
    // (never set), 3 DXGIWaitForVBlankMode (a real vertical-blank source is set up).
    enum Mode { NotSupported = 0, WaitForVerticalBlankMode = 1, GetVerticalBlankStatus = 2, RealSourceMode = 3 };

    GraphicsSyncBase();
    virtual ~GraphicsSyncBase();
    GraphicsSyncBase(const GraphicsSyncBase &) = delete;
    GraphicsSyncBase &operator=(const GraphicsSyncBase &) = delete;

    virtual bool initialize() = 0;
    virtual bool connectSceneUpdates() = 0;
    virtual void disconnectSceneUpdates() = 0;
    virtual bool waitForVerticalBlank() = 0;
    virtual bool isFrameDue() { return !_scenePending.load(); }
    // Answers the previous value.
    bool setScenePending() { return _scenePending.exchange(true); }
    int videoSyncMode() const { return _mode; }

    static GraphicsSyncBase *existingInstance() { return s_instance; }

protected:
    int _mode = -1;
    std::atomic<bool> _scenePending{false};

private:
    static inline GraphicsSyncBase *s_instance = nullptr;
};

class GraphicsSync : public QObject, public GraphicsSyncBase
{
    Q_OBJECT

public:
    // Tries X Present, DRM, OML, then falls back to the timer.
    GraphicsSync();
    // Tests: this source only (the timer still stands in when it does not set up).
    explicit GraphicsSync(std::unique_ptr<VBlankSource> source);
    ~GraphicsSync() override;

    // The singleton; a new GraphicsSync when there is none.
    static GraphicsSyncBase *instance();
    static void deleteInstance();

    // Always true: a host without a vertical-blank source runs on the timer (mode 0).
    bool initialize() override;
    bool connectSceneUpdates() override;
    void disconnectSceneUpdates() override;
    // Waits for the first blank after now on the timeline, asked for by its msc (the next blank
    // where there is no timeline). At most about three periods (100 ms) long; false on a timeout,
    // the trial goes on.
    bool waitForVerticalBlank() override;
    // The msc the last wait asked for; 0: the next blank, no timeline.
    qint64 targetMsc() const { return _targetMsc; }
    // Whether the server answered the last wait (false: it timed out).
    bool lastWaitAnswered() const { return _lastWaitAnswered; }
    bool isFrameDue() override;

    bool isConnected() const { return _connected; }
    double framePeriod() const { return _framePeriod.count(); }
    double measuredPeriod() const { return _measuredPeriod; }
    QString sourceName() const;
    const VBlank &lastVBlank() const { return _lastVBlank; }
    // The wait's bound in ms.
    int waitTimeout() const;

    // Where the blanks lie: a line through the msc and time stamps of the recent waits, which
    // a single stamp scatters about by the server's timer. False while the source is a timer.
    bool hasTimeline() const { return _mode == RealSourceMode && !_timeline.empty(); }
    // Blank msc's time on the timeline, in the servers' whole µs.
    MonotonicTimeUs blankTime(qint64 msc) const;
    // The msc of the first blank after a time (taken in whole µs, truncated).
    qint64 firstBlankAfter(MonotonicTime time) const;
    // The same in µs counts of CLOCK_MONOTONIC.
    qint64 blankTimeUs(qint64 msc) const { return blankTime(msc).time_since_epoch().count(); }
    qint64 firstBlankAfterUs(qint64 us) const { return firstBlankAfter(MonotonicTimeUs(Microseconds(us))); }
    // The counter reading of the last swap reported to sceneUpdated; the clock's origin before
    // the first.
    MonotonicTime lastSwapTime() const { return _lastSwap; }

public slots:
    void sceneUpdated();

private:
    bool trySource(std::unique_ptr<VBlankSource> source, int line);
    void measurePeriod();
    void addToTimeline(const VBlank &vblank);

    std::unique_ptr<VBlankSource> _candidate;
    std::unique_ptr<VBlankSource> _source;
    PrecisionTimer _frameTimer;
    FractionalMs _framePeriod{0.0};
    double _measuredPeriod = 0.0;
    VBlank _lastVBlank;
    bool _connected = false;
    std::deque<VBlank> _timeline;
    // The line: blank msc lies at _lineUs + (msc - _lineMsc) x _linePeriodUs.
    qint64 _lineMsc = 0;
    double _lineUs = 0.0;
    double _linePeriodUs = 0.0;
    MonotonicTime _lastSwap;
    qint64 _targetMsc = 0;
    bool _lastWaitAnswered = false;
};

} // namespace zentrel
