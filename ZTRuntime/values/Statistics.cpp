/*
 * Accumulates trial results and answers event properties from them. update is the entry point for
 * a finished trial: it files the latency in an ascending list, then refreshes the totals,
 * percentages, streaks and derived latency figures, so the getters only return stored values.
 * eventProperty goes the other way, finding the property id in a table that names a record and a
 * field, and letting fieldValue read that field. The run count stands apart from the trial count,
 * since update never touches it.
 */
#include "values/Statistics.h"

#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include <algorithm>
#include <cmath>

namespace zentrel {

namespace {

// The figures a property can ask for, independent of which record they come from. Some, such as
// ErrorCount and NotInWindowCount, have no member in Statistics and are worked out in fieldValue.
enum class Field {
    LastCorrect,
    CorrectCount,
    CorrectStreak,
    RunCount,
    LastError,
    ErrorCount,
    ErrorStreak,
    LastInWindow,
    InWindowCount,
    InWindowStreak,
    LastLatency,
    MaxLatency,
    MeanLatency,
    MedianLatency,
    MinLatency,
    NotInWindow,
    NotInWindowCount,
    NotInWindowStreak,
    PercentCorrect,
    PercentInWindow,
    SdLatency,
    SumLatency,
    TrialCount,
    VarLatency,
};

// Selects which of the two records passed to eventProperty is read.
enum class Record { Current, Total };

struct EventPropertyRow {
    ZTPROPERTY property;
    Record record;
    Field field;
};

// One row for each property id. Several ids may share a field, as PROP_CORRECTCOUNT and
// PROP_NUMCORRECT do, and a total property differs from its current twin only in the record. The
// streak rows name Record::Total although their ids carry no such prefix; switching them to
// Current would restart streaks whenever the current record is reset.
constexpr EventPropertyRow kEventProperties[] = {
    {PROP_CORRECT, Record::Current, Field::LastCorrect},
    {PROP_CORRECTCOUNT, Record::Current, Field::CorrectCount},
    {PROP_NUMCORRECT, Record::Current, Field::CorrectCount},
    {PROP_CORRECTSTREAK, Record::Total, Field::CorrectStreak},
    {PROP_COUNT, Record::Current, Field::RunCount},
    {PROP_ERROR, Record::Current, Field::LastError},
    {PROP_ERRORCOUNT, Record::Current, Field::ErrorCount},
    {PROP_ERRORSTREAK, Record::Total, Field::ErrorStreak},
    {PROP_INWINDOW, Record::Current, Field::LastInWindow},
    {PROP_INWINDOWCOUNT, Record::Current, Field::InWindowCount},
    {PROP_NUMINWINDOW, Record::Current, Field::InWindowCount},
    {PROP_INWINDOWSTREAK, Record::Total, Field::InWindowStreak},
    {PROP_LATENCY, Record::Current, Field::LastLatency},
    {PROP_MAXLATENCY, Record::Current, Field::MaxLatency},
    {PROP_MEANLATENCY, Record::Current, Field::MeanLatency},
    {PROP_MEDIANLATENCY, Record::Current, Field::MedianLatency},
    {PROP_MINLATENCY, Record::Current, Field::MinLatency},
    {PROP_NOTINWINDOW, Record::Current, Field::NotInWindow},
    {PROP_NOTINWINDOWCOUNT, Record::Current, Field::NotInWindowCount},
    {PROP_NOTINWINDOWSTREAK, Record::Total, Field::NotInWindowStreak},
    {PROP_PERCENTCORRECT, Record::Current, Field::PercentCorrect},
    {PROP_PERCENTINWINDOW, Record::Current, Field::PercentInWindow},
    {PROP_SDLATENCY, Record::Current, Field::SdLatency},
    {PROP_SUMLATENCY, Record::Current, Field::SumLatency},
    {PROP_TRIALCOUNT, Record::Current, Field::TrialCount},
    {PROP_VARLATENCY, Record::Current, Field::VarLatency},
    {PROP_TOTALCORRECTCOUNT, Record::Total, Field::CorrectCount},
    {PROP_TOTALNUMCORRECT, Record::Total, Field::CorrectCount},
    {PROP_TOTALCOUNT, Record::Total, Field::RunCount},
    {PROP_TOTALERRORCOUNT, Record::Total, Field::ErrorCount},
    {PROP_TOTALINWINDOWCOUNT, Record::Total, Field::InWindowCount},
    {PROP_TOTALNUMINWINDOW, Record::Total, Field::InWindowCount},
    {PROP_TOTALMAXLATENCY, Record::Total, Field::MaxLatency},
    {PROP_TOTALMEANLATENCY, Record::Total, Field::MeanLatency},
    {PROP_TOTALMEDIANLATENCY, Record::Total, Field::MedianLatency},
    {PROP_TOTALMINLATENCY, Record::Total, Field::MinLatency},
    {PROP_TOTALNOTINWINDOWCOUNT, Record::Total, Field::NotInWindowCount},
    {PROP_TOTALPERCENTCORRECT, Record::Total, Field::PercentCorrect},
    {PROP_TOTALPERCENTINWINDOW, Record::Total, Field::PercentInWindow},
    {PROP_TOTALSDLATENCY, Record::Total, Field::SdLatency},
    {PROP_TOTALSUMLATENCY, Record::Total, Field::SumLatency},
    {PROP_TOTALTRIALCOUNT, Record::Total, Field::TrialCount},
    {PROP_TOTALVARLATENCY, Record::Total, Field::VarLatency},
};

// Converts one figure to a script value. The flags are cast to qint64 so that they become the
// integers 1 and 0.
ScriptValue fieldValue(const Statistics &s, Field field)
{
    switch (field) {
    case Field::LastCorrect: return ScriptValue(qint64(s.lastCorrect()));
    case Field::CorrectCount: return s.correctCount();
    case Field::CorrectStreak: return s.correctStreak();
    case Field::RunCount: return s.runCount();
    case Field::LastError: return ScriptValue(qint64(s.lastError()));
    // Errors are the trials that were not correct: 10 trials with 7 correct give 3. No separate
    // counter has to be kept in step.
    case Field::ErrorCount: return qint64(s.trialCount()) - s.correctCount();
    case Field::ErrorStreak: return s.errorStreak();
    case Field::LastInWindow: return ScriptValue(qint64(s.lastInWindow()));
    case Field::InWindowCount: return s.inWindowCount();
    case Field::InWindowStreak: return s.inWindowStreak();
    case Field::LastLatency: return s.lastLatency();
    case Field::MaxLatency: return s.maxLatency();
    case Field::MeanLatency: return s.meanLatency();
    case Field::MedianLatency: return s.medianLatency();
    case Field::MinLatency: return s.minLatency();
    // Derived from the in-window flag, so a record without trials reads 1 here, while LastError
    // reads 0.
    case Field::NotInWindow: return s.lastInWindow() ? 0 : 1;
    case Field::NotInWindowCount: return qint64(s.trialCount()) - s.inWindowCount();
    case Field::NotInWindowStreak: return s.notInWindowStreak();
    case Field::PercentCorrect: return s.percentCorrect();
    case Field::PercentInWindow: return s.percentInWindow();
    case Field::SdLatency: return s.sdLatency();
    case Field::SumLatency: return s.sumLatency();
    case Field::TrialCount: return s.trialCount();
    case Field::VarLatency: return s.varLatency();
    }
    return ScriptValue();
}

} // namespace

// Assigning a fresh object also empties the latency list and zeroes the run count and streaks. A
// subclass with state of its own must clear that in its override.
void Statistics::reset() { *this = Statistics(); }

// The order matters: the trial count is raised first because it serves as divisor and as list
// index below, and the latency is inserted before the minimum, maximum and median are taken. For
// latencies 400 and then 300 the list is 300, 400, the mean 350, the median 350 and the variance
// 5000.
void Statistics::update(qint64 latency, bool correct, bool inWindow)
{
    ++_trialCount;
    _lastLatency = latency;
    insertLatency(latency);
    _sumLatency += latency;
    _correctCount += correct ? 1 : 0;
    _inWindowCount += inWindow ? 1 : 0;
    // Integer division drops the fraction, so 2 correct out of 3 trials is 66 percent. The divisor
    // is at least 1 after the increment above.
    _percentCorrect = _correctCount * 100 / _trialCount;
    _percentInWindow = _inWindowCount * 100 / _trialCount;
    _meanLatency = double(_sumLatency) / double(_trialCount);
    _minLatency = _latencies.first();
    // Relies on the list holding exactly one latency per counted trial. Calling insertLatency
    // outside update would make this index miss the largest entry.
    _maxLatency = _latencies.at(_trialCount - 1);
    _lastCorrect = correct;
    _lastError = !correct;
    _lastInWindow = inWindow;
    // A trial extends one streak of each pair and zeroes its opposite, so at most one of the two
    // is above zero.
    if (correct) {
        ++_correctStreak;
        _errorStreak = 0;
    } else {
        _correctStreak = 0;
        ++_errorStreak;
    }
    if (inWindow) {
        ++_inWindowStreak;
        _notInWindowStreak = 0;
    } else {
        _inWindowStreak = 0;
        ++_notInWindowStreak;
    }
    // The deviation needs the mean stored above, so these calls stay at the end.
    computeMedian();
    computeDeviation();
}

void Statistics::insertLatency(qint64 latency)
{
    // The binary search is only valid while the list is ascending; this insertion is what keeps it
    // so.
    _latencies.insert(std::upper_bound(_latencies.begin(), _latencies.end(), latency), latency);
}

qint64 Statistics::medianOf(const QVector<qint64> &ascending)
{
    const int n = ascending.size();
    if (n == 0)
        return 0;
    const int m = n / 2;
    if (n % 2 == 1)
        return ascending.at(m);
    // For 3 and 4 the sum is 7, the division gives 3 and the odd remainder adds 1, so the result
    // is 4. A negative odd sum adds nothing, because the division already truncates toward zero:
    // -3 gives -1.
    const qint64 s = ascending.at(m) + ascending.at(m - 1);
    return s / 2 + (std::fmod(double(s), 2.0) >= 0.5 ? 1 : 0);
}

void Statistics::computeDeviation()
{
    const int n = _latencies.size();
    // With fewer than two latencies there is no spread, and the n - 1 below would be zero for a
    // single one.
    if (n <= 1) {
        _sdLatency = 0.0;
        _varLatency = 0.0;
        return;
    }
    double sum = 0.0;
    for (const qint64 latency : qAsConst(_latencies)) {
        const double d = double(latency) - _meanLatency;
        sum += d * d;
    }
    // This is the sample variance, divided by n - 1: 300 and 400 around 350 give 5000 / 1.
    _varLatency = sum / double(n - 1);
    if (_varLatency >= 0.0)
        _sdLatency = std::sqrt(_varLatency);
}

bool Statistics::eventProperty(int propertyId, const Statistics &current, const Statistics &total,
                               ScriptValue &value)
{
    // A linear search that leaves value untouched when no row matches, so the caller can try other
    // properties.
    for (const EventPropertyRow &row : kEventProperties) {
        if (row.property == propertyId) {
            value = fieldValue(row.record == Record::Current ? current : total, row.field);
            return true;
        }
    }
    return false;
}

} // namespace zentrel
