// Evaluation of step and cubic curves between and beyond their keys (linear
// curves are evaluated where they are written).
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace AnimHelpers {

// The float time one step from t, earlier (side < 0) or later (side > 0):
// where a source holds two keys at one instant (a step), the key that holds
// the value before or after it goes there, so that key times stay strictly
// increasing and players keep the step.
inline float timeBeside(float t, int side) { return std::nextafter(t, side < 0 ? -FLT_MAX : FLT_MAX); }

// The number of keys that both lists hold, and the position among them of
// the first key after t (0 before the first key, count at or after the last).
inline size_t keysAfter(float t, const std::vector<float>& times, size_t count) {
    return size_t(std::upper_bound(times.begin(), times.begin() + std::ptrdiff_t(count), t) - times.begin());
}

// The value of a step curve at t: the value of the last key at or before t,
// and before the first key the first value. Without any key the result is T().
template <typename T>
T evalStep(float t, const std::vector<float>& times, const std::vector<T>& values) {
    const size_t count = std::min(times.size(), values.size());
    if (count == 0) return T();
    const size_t after = keysAfter(t, times, count);
    return values[after == 0 ? 0 : after - 1];
}

// The value of a cubic curve at t: between two keys the Hermite spline of
// their values, the out-tangent of the earlier key and the in-tangent of the
// later one (tangents per second; a missing tangent counts as 0); before the
// first key the first value, after the last key the last value.
template <typename T>
T evalCubic(float t, const std::vector<float>& times, const std::vector<T>& values, const std::vector<T>& inTangents,
            const std::vector<T>& outTangents) {
    const size_t count = std::min(times.size(), values.size());
    if (count == 0) return T();
    const size_t after = keysAfter(t, times, count);
    if (after == 0) return values[0];
    if (after == count) return values[count - 1];
    const size_t k0 = after - 1, k1 = after;
    const float dt = times[k1] - times[k0];
    const float s = (t - times[k0]) / dt, s2 = s * s, s3 = s2 * s;
    const T& p0 = values[k0];
    const T& p1 = values[k1];
    const T m0 = k0 < outTangents.size() ? outTangents[k0] * dt : p0 * 0.0f;
    const T m1 = k1 < inTangents.size() ? inTangents[k1] * dt : p1 * 0.0f;
    return p0 * (2 * s3 - 3 * s2 + 1) + m0 * (s3 - 2 * s2 + s) + p1 * (-2 * s3 + 3 * s2) + m1 * (s3 - s2);
}

// How finely followSpan looks at a piece, and how many keys it may add: in
// one span at most kFollowKeys, and over a curve of n spans at most
// followBudget(n), so that what a curve grows to stays in proportion to it.
const int kFollowChecks = 8;
const size_t kFollowKeys = 127;
const size_t kFollowCurveKeys = 1024;
const size_t kFollowKeysPerSpan = 16;

inline size_t followBudget(size_t spans) { return kFollowCurveKeys + kFollowKeysPerSpan * spans; }

// One piece of followSpan, which may add up to keysLeft keys inside it.
template <typename V, typename ValueAt, typename Blend, typename ErrorAt>
V followPiece(float t0, const V& v0, float t1, const ValueAt& valueAt, const Blend& blend, const ErrorAt& errorAt,
              double tolerance, std::vector<std::pair<float, V>>& inner, size_t& keysLeft) {
    const V v1 = valueAt(t1, v0);
    bool close = true;
    for (int j = 1; close && j < kFollowChecks; ++j) {
        const float t = t0 + (t1 - t0) * (float(j) / kFollowChecks);
        if (!(t0 < t && t < t1)) continue;
        close = !(errorAt(t, blend(v0, v1, (t - t0) / (t1 - t0))) > tolerance);  // NaN: nothing to follow
    }
    const float middle = t0 + (t1 - t0) / 2;
    if (close || keysLeft == 0 || !(t0 < middle && middle < t1)) return v1;
    --keysLeft;
    const V vm = followPiece(t0, v0, middle, valueAt, blend, errorAt, tolerance, inner, keysLeft);
    inner.emplace_back(middle, vm);
    return followPiece(middle, vm, t1, valueAt, blend, errorAt, tolerance, inner, keysLeft);
}

// The keys a player needs to follow a curve from t0 to t1 when it blends two
// keys (linearly, or spherically for quaternions) rather than play the curve:
// the span is halved until, at kFollowChecks - 1 points inside each piece,
// the blend of the piece's ends lies within tolerance of the curve, or float
// times cannot split it further, or (earlier pieces first) the keys it may
// add are spent: kFollowKeys, and no more than are left of the curve's
// budget, which it lowers by the keys it adds. valueAt(t, previous) gives the
// key at t from the key before it (so that angles go on from the previous
// ones), blend(a, b, u) what the player plays at the fraction u of a piece,
// errorAt(t, played) how far that is from the curve. The keys strictly
// between t0 and t1 are appended to inner in order; the result is the key at
// t1.
template <typename V, typename ValueAt, typename Blend, typename ErrorAt>
V followSpan(float t0, const V& v0, float t1, const ValueAt& valueAt, const Blend& blend, const ErrorAt& errorAt,
             double tolerance, std::vector<std::pair<float, V>>& inner, size_t& budget) {
    size_t keysLeft = std::min(kFollowKeys, budget);
    const V v1 = followPiece(t0, v0, t1, valueAt, blend, errorAt, tolerance, inner, keysLeft);
    budget -= std::min(kFollowKeys, budget) - keysLeft;
    return v1;
}

}  // namespace AnimHelpers
