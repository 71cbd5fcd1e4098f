// The statistics built-ins over elements: each reads one or two statistics properties of every
// argument's element and combines them, as its row of the table says.
#include "values/BuiltinFamilies.h"

#include "model/PropertyBag.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "values/Statistics.h"
#include "model/ZTKeywords.h"

#include <algorithm>
#include <cmath>

namespace zentrel {

namespace {

// Answers the statistics functions over one or more elements by looking up a row that names the
// properties to read and the way to combine them. statisticsOverElements checks the argument
// count, finds the row and then takes one of two paths. Medians go back to the raw latencies of
// each element, because the medians of the parts do not give the median of the whole. The other
// combinations pass through readAll, which collects the figures that the switch then combines.
// Nothing is kept between calls, and result is written only on success.
enum class Combination {
    Sum,
    LargestFromZero,
    SmallestNonZero,
    WeightedMean,
    PooledVariance,
    PooledDeviation,
    CurrentMedian,
    TotalMedian,
    NotSupported,
};

// One function and its recipe. The deviation functions name a variance property as their value,
// since variances can be pooled and deviations cannot.
struct StatisticsRow {
    ZTFUNCTION function;
    // PROP_UNKNOWN in the median and unsupported rows, which statisticsOverElements turns aside
    // before readAll would ask for it.
    ZTPROPERTY value;
    ZTPROPERTY weight;  // the weight or count property; PROP_UNKNOWN when there is none
    Combination combination;
};

// The total figures weight and pool by the total trial count: the trial count starts over with
// every block, so weighting total figures by it mixes a run's figures with one block's counts.
constexpr StatisticsRow kStatisticsRows[] = {
    {FUNC_CORRECTCOUNT, PROP_CORRECTCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_CORRECTSTREAK, PROP_UNKNOWN, PROP_UNKNOWN, Combination::NotSupported},
    {FUNC_COUNT, PROP_COUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_ERRORCOUNT, PROP_ERRORCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_ERRORSTREAK, PROP_UNKNOWN, PROP_UNKNOWN, Combination::NotSupported},
    {FUNC_INWINDOWCOUNT, PROP_INWINDOWCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_INWINDOWSTREAK, PROP_INWINDOWSTREAK, PROP_UNKNOWN, Combination::Sum},
    {FUNC_MAXLATENCY, PROP_MAXLATENCY, PROP_UNKNOWN, Combination::LargestFromZero},
    {FUNC_MEANLATENCY, PROP_MEANLATENCY, PROP_TRIALCOUNT, Combination::WeightedMean},
    {FUNC_MEDIANLATENCY, PROP_UNKNOWN, PROP_UNKNOWN, Combination::CurrentMedian},
    {FUNC_MINLATENCY, PROP_MINLATENCY, PROP_UNKNOWN, Combination::SmallestNonZero},
    {FUNC_NOTINWINDOWCOUNT, PROP_NOTINWINDOWCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_NOTINWINDOWSTREAK, PROP_NOTINWINDOWSTREAK, PROP_UNKNOWN, Combination::Sum},
    {FUNC_PERCENTCORRECT, PROP_PERCENTCORRECT, PROP_TRIALCOUNT, Combination::WeightedMean},
    {FUNC_PERCENTINWINDOW, PROP_PERCENTINWINDOW, PROP_TRIALCOUNT, Combination::WeightedMean},
    {FUNC_SDLATENCY, PROP_VARLATENCY, PROP_TRIALCOUNT, Combination::PooledDeviation},
    {FUNC_SELECTEDCOUNT, PROP_SELECTEDCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_SUMLATENCY, PROP_SUMLATENCY, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALCORRECTCOUNT, PROP_TOTALCORRECTCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALCOUNT, PROP_TOTALCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALERRORCOUNT, PROP_TOTALERRORCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALINWINDOWCOUNT, PROP_TOTALINWINDOWCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALMAXLATENCY, PROP_TOTALMAXLATENCY, PROP_UNKNOWN, Combination::LargestFromZero},
    {FUNC_TOTALMEANLATENCY, PROP_TOTALMEANLATENCY, PROP_TOTALTRIALCOUNT, Combination::WeightedMean},
    {FUNC_TOTALMEDIANLATENCY, PROP_UNKNOWN, PROP_UNKNOWN, Combination::TotalMedian},
    {FUNC_TOTALMINLATENCY, PROP_TOTALMINLATENCY, PROP_UNKNOWN, Combination::SmallestNonZero},
    {FUNC_TOTALNOTINWINDOWCOUNT, PROP_TOTALNOTINWINDOWCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALNUMCORRECT, PROP_TOTALNUMCORRECT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALPERCENTCORRECT, PROP_TOTALPERCENTCORRECT, PROP_TOTALTRIALCOUNT,
     Combination::WeightedMean},
    {FUNC_TOTALPERCENTINWINDOW, PROP_TOTALPERCENTINWINDOW, PROP_TOTALTRIALCOUNT,
     Combination::WeightedMean},
    {FUNC_TOTALSDLATENCY, PROP_TOTALVARLATENCY, PROP_TOTALTRIALCOUNT, Combination::PooledDeviation},
    {FUNC_TOTALSUMLATENCY, PROP_TOTALSUMLATENCY, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALTRIALCOUNT, PROP_TOTALTRIALCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_TOTALVARLATENCY, PROP_TOTALVARLATENCY, PROP_TOTALTRIALCOUNT, Combination::PooledVariance},
    {FUNC_TRIALCOUNT, PROP_TRIALCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_UNSELECTEDCOUNT, PROP_UNSELECTEDCOUNT, PROP_UNKNOWN, Combination::Sum},
    {FUNC_VARLATENCY, PROP_VARLATENCY, PROP_TRIALCOUNT, Combination::PooledVariance},
};

// Null means the id has no row; the caller answers that just like a row marked NotSupported.
const StatisticsRow *findRow(int functionId)
{
    for (const StatisticsRow &row : kStatisticsRows) {
        if (row.function == functionId)
            return &row;
    }
    return nullptr;
}

// The element an argument names: an element reference, or a list or counter used as a value.
PropertyBag *argumentElement(const ScriptValue &arg)
{
    if (arg.kind() == SV_ELEMENT)
        return arg.toElement();
    // A Selector pointer is not itself a PropertyBag, so the cast looks at the real object. It
    // yields null for a null selector or one that is no element, and callers report that as an
    // invalid argument.
    if (arg.kind() == SV_SELECTOR)
        return dynamic_cast<PropertyBag *>(arg.toSelector());
    return nullptr;
}

// The weight stays 0 in rows without a weight property, whose combinations do not look at it.
struct Reading {
    double value = 0.0;
    double weight = 0.0;
};

// Reads every argument's properties first, so that a missing one ends the call before any sum.
int readAll(const StatisticsRow &row, const QList<ScriptValue> &args, QVector<Reading> &readings,
            QVector<qint64> *integers)
{
    for (const ScriptValue &arg : args) {
        PropertyBag *element = argumentElement(arg);
        // A reference to nothing is an error here, and one bad argument fails the whole call.
        if (!element)
            return kBuiltinInvalidArgument;
        ScriptValue value;
        if (!element->getProperty(row.value, value, -1))
            return kBuiltinUnknownProperty;
        Reading reading;
        reading.value = value.toDouble();
        // Sums are read as integers beside the doubles, because a double cannot hold every whole
        // number above 2^53.
        if (integers)
            integers->append(value.toInteger());
        if (row.weight != PROP_UNKNOWN) {
            ScriptValue weight;
            if (!element->getProperty(row.weight, weight, -1))
                return kBuiltinUnknownProperty;
            reading.weight = weight.toDouble();
        }
        readings.append(reading);
    }
    return kBuiltinOk;
}

// Weights each variance by its count less one. Variances 4 and 10 from 3 and 5 trials give (2 * 4
// + 4 * 10) / (8 - 2), which is 8.
double pooledVariance(const QVector<Reading> &readings, bool *defined)
{
    double weighted = 0.0;
    double count = 0.0;
    int groups = 0;
    for (const Reading &r : readings) {
        // An element without trials is left out; otherwise its factor of -1 would subtract its
        // value from the sum, and it would count as a group.
        if (r.weight == 0.0)
            continue;
        weighted += (r.weight - 1.0) * r.value;
        count += r.weight;
        ++groups;
    }
    // Each group's variance already lost one degree of freedom to its own mean.
    *defined = count > groups;
    // When each group has a single trial, count equals groups and nothing is left to divide by, so
    // the answer is 0 with defined false.
    return *defined ? weighted / (count - groups) : 0.0;
}

int mergedMedian(bool total, const QList<ScriptValue> &args, ScriptValue &result)
{
    QVector<qint64> merged;
    for (const ScriptValue &arg : args) {
        PropertyBag *element = argumentElement(arg);
        if (!element)
            return kBuiltinInvalidArgument;
        // Not every element keeps statistics; one that does not is answered like an element
        // without the property.
        const auto *holder = dynamic_cast<const StatisticsHolder *>(element);
        if (!holder)
            return kBuiltinUnknownProperty;
        const Statistics &record = total ? holder->totalStatistics() : holder->currentStatistics();
        merged += record.latencies();
    }
    // The latencies were joined element by element, so they have to be put in order across all of
    // them: 300 and 500 from one and 100 from another become 100, 300, 500.
    std::sort(merged.begin(), merged.end());
    result = Statistics::medianOf(merged);
    return kBuiltinOk;
}

} // namespace

namespace builtins {

int statisticsOverElements(int functionId, QList<ScriptValue> &args, ScriptValue &result)
{
    if (!hasArgumentCount(args, 1, -1))
        return kBuiltinWrongArgumentCount;
    const StatisticsRow *row = findRow(functionId);
    // An unsupported function gives the same code as an unknown id, but only after the argument
    // count has passed.
    if (!row || row->combination == Combination::NotSupported)
        return kBuiltinItemNotFound;
    if (row->combination == Combination::CurrentMedian || row->combination == Combination::TotalMedian)
        return mergedMedian(row->combination == Combination::TotalMedian, args, result);

    QVector<Reading> readings;
    QVector<qint64> integers;
    // Only sums ask for the integer list; the other combinations work on the doubles.
    const int code = readAll(*row, args, readings,
                             row->combination == Combination::Sum ? &integers : nullptr);
    if (code != kBuiltinOk)
        return code;

    switch (row->combination) {
    case Combination::Sum: {
        // 64 bits: a sum of latencies passes 2^31 within a long run.
        qint64 sum = 0;
        // Added as unsigned numbers, where overflow wraps round; overflow of a signed sum would be
        // undefined.
        for (const qint64 n : qAsConst(integers))
            sum = qint64(quint64(sum) + quint64(n));
        result = sum;
        break;
    }
    case Combination::LargestFromZero: {
        // Starting from 0 means the answer is never negative, and elements that have only zeros to
        // report give 0.
        double largest = 0.0;
        for (const Reading &r : qAsConst(readings))
            largest = r.value > largest ? r.value : largest;
        result = largest;
        break;
    }
    case Combination::SmallestNonZero: {
        // Zero stands for nothing found yet, so a zero reading never becomes the minimum beside a
        // real one: 0, 420 and 380 give 380, and so do 420, 0 and 380.
        double smallest = 0.0;
        for (const Reading &r : qAsConst(readings)) {
            if (smallest == 0.0)
                smallest = r.value;
            else if (!std::isnan(r.value) && std::fabs(r.value) >= 1e-12 && r.value < smallest)
                smallest = r.value;
        }
        result = smallest;
        break;
    }
    case Combination::WeightedMean: {
        double weighted = 0.0;
        double weights = 0.0;
        for (const Reading &r : qAsConst(readings)) {
            // Elements count by their trials: means of 400 over 10 trials and 500 over 30 give
            // 19000 / 40, which is 475, not 450.
            weighted += r.weight * r.value;
            weights += r.weight;
        }
        // Without trials all the weights are 0, and the weighted sum is returned instead of
        // dividing by zero.
        result = weights > 0.0 ? weighted / weights : weighted;
        break;
    }
    case Combination::PooledVariance: {
        // The flag is not needed here, as pooledVariance already returns 0 when it is false.
        bool defined = false;
        result = pooledVariance(readings, &defined);
        break;
    }
    case Combination::PooledDeviation: {
        bool defined = false;
        const double variance = pooledVariance(readings, &defined);
        // The root is taken once, after pooling: a pooled variance of 8 gives about 2.83. An
        // undefined variance gives 0.
        result = defined && variance >= 0.0 ? std::sqrt(variance) : 0.0;
        break;
    }
    // The medians and NotSupported have already returned above, so no combination from the table
    // gets here.
    default:
        break;
    }
    return kBuiltinOk;
}

} // namespace builtins
} // namespace zentrel
