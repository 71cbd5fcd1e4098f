// Where a run's vertical blanks lay: a line fitted through the (msc, time stamp) pairs of its
// opening blanks, which a single stamp scatters about by the server's timer.
#pragma once

#include "BenchStats.h"
#include "platform/VBlankSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zentrel::bench {

struct BlankLine
{
    qint64 msc = 0;
    double us = 0;
    double periodUs = 1e6 / 60;
    // Blank m's time, µs of CLOCK_MONOTONIC.
    double at(qint64 m) const { return us + double(m - msc) * periodUs; }
    // The first blank after t (µs): where what was swapped at t reached the screen.
    qint64 firstAfter(qint64 t) const { return msc + qint64(std::floor((double(t) - us) / periodUs)) + 1; }
};

// Least squares for the slope (once the blanks span enough periods), the densest half of the
// offsets for the position: a server's timer scatters the stamps by a ms, and a loaded server
// stamps some late by up to half a period (later ones as the next blank, early).
inline BlankLine fitBlankLine(const std::vector<VBlank> &blanks, double fallbackPeriodUs)
{
    BlankLine line;
    line.periodUs = fallbackPeriodUs;
    if (blanks.empty())
        return line;
    const VBlank &ref = blanks.front();
    double mm = 0, mu = 0;
    for (const VBlank &b : blanks) {
        mm += double(b.msc - ref.msc);
        mu += double(b.ust - ref.ust);
    }
    mm /= double(blanks.size());
    mu /= double(blanks.size());
    double cov = 0, var = 0;
    qint64 span = 0;
    for (const VBlank &b : blanks) {
        const double dm = double(b.msc - ref.msc) - mm;
        cov += dm * (double(b.ust - ref.ust) - mu);
        var += dm * dm;
        span = std::max(span, b.msc - ref.msc);
    }
    if (var > 0 && span > 300)
        line.periodUs = cov / var;
    std::vector<double> offsets;
    for (const VBlank &b : blanks)
        offsets.push_back(double(b.ust - ref.ust) - double(b.msc - ref.msc) * line.periodUs);
    std::sort(offsets.begin(), offsets.end());
    const size_t half = offsets.size() / 2 + 1;
    size_t densest = 0;
    for (size_t i = 0; i + half <= offsets.size(); ++i) {
        if (offsets[i + half - 1] - offsets[i] < offsets[densest + half - 1] - offsets[densest])
            densest = i;
    }
    line.msc = ref.msc;
    line.us = double(ref.ust) + (offsets[densest] + offsets[densest + half - 1]) / 2;
    return line;
}

// Xvfb's Present counts its blanks on CLOCK_MONOTONIC itself: blank msc is at msc x (1 s / 60 in
// whole µs), and its stamps are when its timer fired about then. Where the stamps say so (most of
// them within 1.5 ms of that), that is the line, exactly.
inline BlankLine serverClockOr(const BlankLine &fitted, const std::vector<VBlank> &blanks, qint64 intervalUs = 16666)
{
    if (blanks.empty())
        return fitted;
    size_t near = 0;
    for (const VBlank &b : blanks)
        near += std::llabs(b.ust - b.msc * intervalUs) <= 1500 ? 1 : 0;
    if (near * 2 <= blanks.size())
        return fitted;
    return BlankLine{0, 0.0, double(intervalUs)};
}

// The pacer's own timeline of blanks, where the engine keeps one, as a trial uses it: blank msc's
// time (µs), and the time of the blank that what was swapped at a time (µs) reached the screen
// at; -1 without one. An engine of before the timeline (built for figures to compare) has none.
template <typename Sync>
auto pacerBlankTimeUs(const Sync &sync, qint64 msc, int) -> decltype(sync.blankTimeUs(msc))
{
    return sync.hasTimeline() ? sync.blankTimeUs(msc) : -1;
}
template <typename Sync>
qint64 pacerBlankTimeUs(const Sync &, qint64, long)
{
    return -1;
}
template <typename Sync>
auto pacerBlankReachedUs(const Sync &sync, qint64 swapUs, int) -> decltype(sync.firstBlankAfterUs(swapUs))
{
    return sync.hasTimeline() ? sync.blankTimeUs(sync.firstBlankAfterUs(swapUs)) : -1;
}
template <typename Sync>
qint64 pacerBlankReachedUs(const Sync &, qint64, long)
{
    return -1;
}

} // namespace zentrel::bench
