// The response statistics records, fed a table of trials and compared with a direct computation
// over the same table, read back as event properties.
#include "values/Statistics.h"

#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace statistics_test {

namespace {

// One row of the trial table, its fields in the order in which Statistics::update takes them.
struct Trial {
    qint64 latency;
    bool correct;
    bool inWindow;
};

// Reads one event property and hands back its value. The check is an EXPECT because ASSERT macros
// return without a value and so compile only in void functions; an id that is not served is
// therefore reported by number, and the caller goes on with whatever value holds.
ScriptValue property(int id, const Statistics &current, const Statistics &total)
{
    ScriptValue value;
    EXPECT_TRUE(Statistics::eventProperty(id, current, total, value)) << id;
    return value;
}

} // namespace

TEST(Statistics, AgreesWithADirectComputation)
{
    const std::vector<Trial> trials = {
        {620, true, true},  {480, false, true}, {480, true, false}, {0, true, true},
        {910, false, false}, {350, true, true}, {350, true, true},  {777, false, true},
    };
    // One record takes the whole table and is checked after each trial, so every prefix of the
    // table is a case of its own, from a single trial up to all eight.
    Statistics s;
    std::vector<qint64> seen;
    qint64 correct = 0, inWindow = 0, correctStreak = 0, errorStreak = 0, inStreak = 0, outStreak = 0;
    for (const Trial &t : trials) {
        s.update(t.latency, t.correct, t.inWindow);
        seen.push_back(t.latency);
        correct += t.correct;
        inWindow += t.inWindow;
        // Each trial extends one streak of a pair and zeroes the other. The first five trials are
        // right, wrong, right, right, wrong, which takes correctStreak through 1, 0, 1, 2, 0.
        correctStreak = t.correct ? correctStreak + 1 : 0;
        errorStreak = t.correct ? 0 : errorStreak + 1;
        inStreak = t.inWindow ? inStreak + 1 : 0;
        outStreak = t.inWindow ? 0 : outStreak + 1;

        // Sorting works on a copy, so seen stays in order of arrival. Repeated latencies such as
        // 480 and 350 stay in the list, and latencies() has to return them as often as they
        // occurred.
        std::vector<qint64> sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        const qint64 n = qint64(sorted.size());
        double sum = 0;
        for (const qint64 l : sorted)
            sum += l;
        const double mean = sum / n;
        double squares = 0;
        for (const qint64 l : sorted)
            squares += (l - mean) * (l - mean);
        // This is the sample variance, with n - 1 as divisor. A single trial would give 0 / 0, so
        // it is defined as 0.
        const double variance = n > 1 ? squares / (n - 1) : 0.0;
        // An even count averages the two middle latencies in integers, and the added 1 rounds a
        // half upwards. After two trials the list is 480, 620 and the median is 1101 / 2 = 550.
        const qint64 median = n % 2 ? sorted[n / 2] : (sorted[n / 2] + sorted[n / 2 - 1] + 1) / 2;

        EXPECT_EQ(s.trialCount(), n);
        EXPECT_EQ(s.latencies(), QVector<qint64>(sorted.begin(), sorted.end()));
        EXPECT_EQ(s.sumLatency(), qint64(sum));
        EXPECT_DOUBLE_EQ(s.meanLatency(), mean);
        EXPECT_DOUBLE_EQ(s.varLatency(), variance);
        EXPECT_DOUBLE_EQ(s.sdLatency(), std::sqrt(variance));
        EXPECT_EQ(s.medianLatency(), median);
        EXPECT_EQ(s.minLatency(), sorted.front());
        EXPECT_EQ(s.maxLatency(), sorted.back());
        // Percentages are whole numbers with the fraction cut off. After three trials two are
        // correct, and 200 / 3 gives 66.
        EXPECT_EQ(s.percentCorrect(), correct * 100 / n);
        EXPECT_EQ(s.percentInWindow(), inWindow * 100 / n);
        EXPECT_EQ(s.correctStreak(), correctStreak);
        EXPECT_EQ(s.errorStreak(), errorStreak);
        EXPECT_EQ(s.inWindowStreak(), inStreak);
        EXPECT_EQ(s.notInWindowStreak(), outStreak);
        EXPECT_EQ(s.lastLatency(), t.latency);
        EXPECT_EQ(s.lastCorrect(), t.correct);
        EXPECT_EQ(s.lastError(), !t.correct);
    }
}

TEST(Statistics, ExactFigures)
{
    Statistics s;
    s.update(450, true, true);
    EXPECT_EQ(s.meanLatency(), 450.0);
    EXPECT_EQ(s.medianLatency(), 450);
    EXPECT_EQ(s.sdLatency(), 0.0);
    EXPECT_EQ(s.percentCorrect(), 100);
    EXPECT_EQ(s.correctStreak(), 1);

    Statistics three;
    // The latencies arrive out of order, and only 300 counts as correct. Their mean is 400, so the
    // variance is (10000 + 10000 + 0) / 2 = 10000 and the deviation exactly 100.
    for (const qint64 l : {300, 500, 400})
        three.update(l, l == 300, true);
    EXPECT_EQ(three.latencies(), (QVector<qint64>{300, 400, 500}));
    EXPECT_EQ(three.medianLatency(), 400);
    EXPECT_EQ(three.meanLatency(), 400.0);
    EXPECT_EQ(three.varLatency(), 10000.0);
    EXPECT_EQ(three.sdLatency(), 100.0);
    EXPECT_EQ(three.percentCorrect(), 33);
    // A fourth latency makes the count even: the middle pair is 400 and 500, and 901 / 2 gives
    // 450.
    three.update(700, true, true);
    EXPECT_EQ(three.medianLatency(), 450);

    Statistics two;
    two.update(10, true, true);
    two.update(13, true, false);
    // The exact median is 11.5; (10 + 13 + 1) / 2 = 12 shows that it is rounded up.
    EXPECT_EQ(two.medianLatency(), 12);

    Statistics thirds;
    thirds.update(1, true, true);
    thirds.update(2, true, true);
    thirds.update(3, false, false);
    EXPECT_EQ(thirds.percentCorrect(), 66);
    EXPECT_EQ(thirds.percentInWindow(), 66);

    // The run count is raised first, so that the zero expected after reset() is a real change. An
    // emptied record must also give a mean of 0 and not divide by its trial count.
    thirds.incrementCount();
    thirds.reset();
    EXPECT_EQ(thirds.trialCount(), 0);
    EXPECT_EQ(thirds.runCount(), 0);
    EXPECT_TRUE(thirds.latencies().isEmpty());
    EXPECT_EQ(thirds.meanLatency(), 0.0);
    EXPECT_FALSE(thirds.lastInWindow());
}

TEST(Statistics, EventPropertiesReadTheirRecord)
{
    // The two records hold different trials, so that a property read from the wrong one shows up:
    // the longest latency is 500 in current and 300 in total. The run counts differ as well, 1
    // against 2, and neither record has as many runs as another count it could be confused with by
    // type alone.
    Statistics current;
    Statistics total;
    total.update(200, true, false);
    total.update(300, true, false);
    current.update(300, true, false);
    current.update(500, false, true);
    current.update(400, false, true);
    current.incrementCount();
    total.incrementCount();
    total.incrementCount();

    struct Row {
        ZTPROPERTY id;
        ScriptValueKind kind;
        double value;
    };
    // Figures follow from the trials above. Current holds 300, 500 and 400, with mean 400 and
    // variance 10000; total holds 200 and 300, with mean 250, variance (2500 + 2500) / 1 = 5000
    // and median 501 / 2 = 250. The correct streak is 2 because total ends in two correct trials,
    // while current ends in two errors.
    const Row rows[] = {
        {PROP_CORRECT, SV_INTEGER, 0},          {PROP_ERROR, SV_INTEGER, 1},
        {PROP_CORRECTCOUNT, SV_INTEGER, 1},     {PROP_NUMCORRECT, SV_INTEGER, 1},
        {PROP_ERRORCOUNT, SV_INTEGER, 2},       {PROP_COUNT, SV_INTEGER, 1},
        {PROP_INWINDOW, SV_INTEGER, 1},         {PROP_NOTINWINDOW, SV_INTEGER, 0},
        {PROP_INWINDOWCOUNT, SV_INTEGER, 2},    {PROP_NUMINWINDOW, SV_INTEGER, 2},
        {PROP_NOTINWINDOWCOUNT, SV_INTEGER, 1}, {PROP_LATENCY, SV_INTEGER, 400},
        {PROP_MAXLATENCY, SV_INTEGER, 500},     {PROP_MINLATENCY, SV_INTEGER, 300},
        {PROP_MEANLATENCY, SV_REAL, 400},       {PROP_MEDIANLATENCY, SV_INTEGER, 400},
        {PROP_SDLATENCY, SV_REAL, 100},         {PROP_VARLATENCY, SV_REAL, 10000},
        {PROP_SUMLATENCY, SV_INTEGER, 1200},    {PROP_TRIALCOUNT, SV_INTEGER, 3},
        {PROP_PERCENTCORRECT, SV_INTEGER, 33},  {PROP_PERCENTINWINDOW, SV_INTEGER, 66},
        // Streaks run on in the total record.
        {PROP_CORRECTSTREAK, SV_INTEGER, 2},    {PROP_ERRORSTREAK, SV_INTEGER, 0},
        {PROP_INWINDOWSTREAK, SV_INTEGER, 0},   {PROP_NOTINWINDOWSTREAK, SV_INTEGER, 2},
        {PROP_TOTALCORRECTCOUNT, SV_INTEGER, 2}, {PROP_TOTALNUMCORRECT, SV_INTEGER, 2},
        {PROP_TOTALCOUNT, SV_INTEGER, 2},       {PROP_TOTALERRORCOUNT, SV_INTEGER, 0},
        {PROP_TOTALINWINDOWCOUNT, SV_INTEGER, 0}, {PROP_TOTALNUMINWINDOW, SV_INTEGER, 0},
        {PROP_TOTALNOTINWINDOWCOUNT, SV_INTEGER, 2}, {PROP_TOTALMAXLATENCY, SV_INTEGER, 300},
        {PROP_TOTALMINLATENCY, SV_INTEGER, 200}, {PROP_TOTALMEANLATENCY, SV_REAL, 250},
        {PROP_TOTALMEDIANLATENCY, SV_INTEGER, 250}, {PROP_TOTALSDLATENCY, SV_REAL, std::sqrt(5000.0)},
        {PROP_TOTALVARLATENCY, SV_REAL, 5000},  {PROP_TOTALSUMLATENCY, SV_INTEGER, 500},
        {PROP_TOTALTRIALCOUNT, SV_INTEGER, 2},  {PROP_TOTALPERCENTCORRECT, SV_INTEGER, 100},
        {PROP_TOTALPERCENTINWINDOW, SV_INTEGER, 0},
    };
    for (const Row &row : rows) {
        const ScriptValue v = property(row.id, current, total);
        EXPECT_EQ(v.kind(), row.kind) << propertyKeyword(row.id).toStdString();
        EXPECT_DOUBLE_EQ(v.toDouble(), row.value) << propertyKeyword(row.id).toStdString();
    }
    // Ids that are not event properties must be refused by the return value, including
    // PROP_SELECTEDCOUNT, which is a named property and not just the unknown id.
    ScriptValue none;
    EXPECT_FALSE(Statistics::eventProperty(PROP_UNKNOWN, current, total, none));
    EXPECT_FALSE(Statistics::eventProperty(PROP_SELECTEDCOUNT, current, total, none));
}

} // namespace statistics_test
