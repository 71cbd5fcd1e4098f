// The running response statistics of an event: counts, streaks and the latency figures. Every
// event keeps a current record, started over when a block starts, and a total one for the run.
#pragma once

#include <QVector>
#include <QtGlobal>

namespace zentrel {

class ScriptValue;

class Statistics
{
public:
    Statistics() = default;
    virtual ~Statistics() = default;
    virtual void reset();

    // One completed trial: its latency in whole ms, whether it was correct and in the window.
    void update(qint64 latency, bool correct, bool inWindow);
    void incrementCount() { ++_runCount; }
    // Keeps the list ascending; an equal latency goes behind the ones already there.
    void insertLatency(qint64 latency);
    void computeMedian() { _medianLatency = medianOf(_latencies); }
    void computeDeviation();

    // The middle of an ascending list; an even count's two middle values averaged, half up.
    static qint64 medianOf(const QVector<qint64> &ascending);

    // The event property from the event's two records: false for an id that is no statistics
    // property. Streaks come from the total record, so they run on across blocks.
    static bool eventProperty(int propertyId, const Statistics &current, const Statistics &total,
                              ScriptValue &value);

    double meanLatency() const { return _meanLatency; }
    qint64 medianLatency() const { return _medianLatency; }
    qint64 minLatency() const { return _minLatency; }
    qint64 maxLatency() const { return _maxLatency; }
    qint64 correctCount() const { return _correctCount; }
    qint64 inWindowCount() const { return _inWindowCount; }
    qint64 percentInWindow() const { return _percentInWindow; }
    qint64 percentCorrect() const { return _percentCorrect; }
    qint64 sumLatency() const { return _sumLatency; }
    qint64 correctStreak() const { return _correctStreak; }
    qint64 errorStreak() const { return _errorStreak; }
    qint64 runCount() const { return _runCount; }
    int trialCount() const { return _trialCount; }
    qint64 notInWindowStreak() const { return _notInWindowStreak; }
    qint64 inWindowStreak() const { return _inWindowStreak; }
    double sdLatency() const { return _sdLatency; }
    double varLatency() const { return _varLatency; }
    bool lastCorrect() const { return _lastCorrect; }
    bool lastError() const { return _lastError; }
    bool lastInWindow() const { return _lastInWindow; }
    qint64 lastLatency() const { return _lastLatency; }
    const QVector<qint64> &latencies() const { return _latencies; }

private:
    double _meanLatency = 0.0;
    qint64 _medianLatency = 0;
    qint64 _minLatency = 0;
    qint64 _maxLatency = 0;
    qint64 _correctCount = 0;
    qint64 _inWindowCount = 0;
    qint64 _percentInWindow = 0;
    qint64 _percentCorrect = 0;
    qint64 _sumLatency = 0;
    qint64 _correctStreak = 0;
    qint64 _errorStreak = 0;
    qint64 _runCount = 0;
    int _trialCount = 0;
    qint64 _notInWindowStreak = 0;
    qint64 _inWindowStreak = 0;
    double _sdLatency = 0.0;
    double _varLatency = 0.0;
    bool _lastCorrect = false;
    bool _lastError = false;
    bool _lastInWindow = false;
    qint64 _lastLatency = 0;
    QVector<qint64> _latencies;  // ascending, one per recorded trial
};

// What every event is besides an element: the holder of its two records. The statistics
// built-ins reach the latency lists through it.
class StatisticsHolder
{
public:
    virtual ~StatisticsHolder() = default;
    virtual const Statistics &currentStatistics() const = 0;
    virtual const Statistics &totalStatistics() const = 0;
};

} // namespace zentrel
