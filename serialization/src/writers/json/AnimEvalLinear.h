// Linear evaluation of a keyed curve.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace AnimHelpers {

// The curve's value at time t: the first value before (or at) the first key,
// the last value after (or at) the last key, the key's value at a key time,
// and between two keys the linear blend of their values. Keys beyond the
// shorter of the two lists are ignored; without any key the result is T().
template <typename T>
T evalLinear(float t, const std::vector<float>& times, const std::vector<T>& values) {
    const size_t count = std::min(times.size(), values.size());
    if (count == 0) {
        return T();
    }
    if (count == 1 || times[0] >= t) {
        return values[0];
    }
    if (times[count - 1] <= t) {
        return values[count - 1];
    }
    const size_t k = static_cast<size_t>(std::lower_bound(times.begin(), times.begin() + count, t) - times.begin());
    if (k == 0 || k >= count) {
        return values[0];  // t is NaN or the times are not ascending
    }
    if (times[k] == t) {
        return values[k];
    }
    const float u = (t - times[k - 1]) / (times[k] - times[k - 1]);
    return values[k - 1] * (1.0f - u) + values[k] * u;
}

}  // namespace AnimHelpers
