#pragma once

// Small statistics shared by the cases and the report.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zumbo::bench {

// The middle value, or the mean of the two middle ones; 0 for no values.
inline double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace zumbo::bench
