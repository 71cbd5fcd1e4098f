// Summary figures of the timing benches' samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace zentrel::bench {

// Reduces a list of samples to single figures, each 0 for an empty list. The deviation builds on
// the mean and the median on the percentile, which sorts its own copy and so leaves the caller's
// order alone.
inline double mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// The sample SD (n - 1).
inline double sd(const std::vector<double> &v)
{
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return v.size() < 2 ? 0 : std::sqrt(s / double(v.size() - 1));
}

inline double maxAbs(const std::vector<double> &v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

// The nearest-rank percentile, p in [0, 1].
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Adding 0.5 before the cut rounds to the nearest index: 4 samples at p = 0.5 give 1.5 + 0.5 =
    // 2, the upper of the middle two.
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

inline double median(const std::vector<double> &v) { return percentile(v, 0.5); }

} // namespace zentrel::bench
