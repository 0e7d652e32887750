// Keyframe reduction: removing redundant keys (AnimCurve::compress) and keys
// that linear interpolation reproduces within a tolerance (AnimCurve::optimize).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "anim/AnimCurve.h"
#include "math/Vector.h"

// Element-wise combination of two weight lists, as long as the shorter one.
template <typename Op>
std::vector<float> CombineElements(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    std::vector<float> out(n);
    Op op;
    for (size_t i = 0; i < n; ++i) out[i] = op(a[i], b[i]);
    return out;
}

namespace AnimHelpers {

// One key while a curve is being decimated.
template <typename T>
struct FatKey {
    float time = 0.0f;
    T value{};
    bool removed = false;
};

// Marks the keys strictly between first and last that linear interpolation
// between the kept keys reproduces within tolerance (Ramer-Douglas-Peucker).
// Vector4 keys are rotations (quaternions): they are blended spherically and
// the tolerance is an angle in degrees.
template <typename T>
void decimate(std::vector<FatKey<T>>& keys, float tolerance, size_t first, size_t last);

// True when every element lies within epsilon of the first (maximum norm).
template <typename T>
bool isConstant(const std::vector<T>& list, float epsilon);

// Largest / smallest single component over all elements; the fallback's when
// the list is empty.
template <typename T>
float max(const std::vector<T>& list, const T& fallback);
template <typename T>
float min(const std::vector<T>& list, const T& fallback);

}  // namespace AnimHelpers
