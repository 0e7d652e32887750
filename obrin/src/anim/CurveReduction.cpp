#include "anim/CurveReduction.h"

#include <cmath>
#include <utility>

#include "math/Quaternion.h"

namespace {

// Largest absolute component of an element (0 for an empty weight list).
float MaxAbs(const Vector3& v) {
    float m = 0.0f;
    for (int i = 0; i < 3; ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

float MaxAbs(const std::vector<float>& v) {
    float m = 0.0f;
    for (float f : v) m = std::fmax(m, std::fabs(f));
    return m;
}

// Distance of two elements: the largest absolute component of their difference.
float Distance(const Vector3& a, const Vector3& b) { return MaxAbs(a - b); }
float Distance(const std::vector<float>& a, const std::vector<float>& b) {
    return MaxAbs(CombineElements<std::minus<float>>(a, b));
}

// How far a key lies from the blend of the kept keys a and b around it, at
// the fraction u of the way from a to b: the largest component difference
// from the straight blend; for rotations (quaternions), the angle in degrees
// from the spherical blend along the shorter arc, as glTF players turn.
float Error(const Vector3& a, const Vector3& b, float u, const Vector3& key) {
    Vector3 blend;
    for (int i = 0; i < 3; ++i) blend[i] = a[i] * (1.0f - u) + b[i] * u;
    return Distance(blend, key);
}
float Error(const Vector4& a, const Vector4& b, float u, const Vector4& key) {
    const Quaternion blend = Slerp(Quaternion(a[0], a[1], a[2], a[3]), Quaternion(b[0], b[1], b[2], b[3]), u);
    return float(AngleBetween(blend, Quaternion(key[0], key[1], key[2], key[3])));
}

}  // namespace

namespace AnimHelpers {

template <typename T>
bool isConstant(const std::vector<T>& list, float epsilon) {
    for (size_t i = 1; i < list.size(); ++i)
        if (!(Distance(list[i], list[0]) < epsilon)) return false;
    return true;
}

template <typename T>
void decimate(std::vector<FatKey<T>>& keys, float tolerance, size_t first, size_t last) {
    // Segments still to examine; a stack instead of recursion so that long
    // curves cannot exhaust the call stack.
    std::vector<std::pair<size_t, size_t>> pending;
    pending.emplace_back(first, last);
    while (!pending.empty()) {
        const size_t a = pending.back().first;
        const size_t b = pending.back().second;
        pending.pop_back();
        if (b < a + 2 || b >= keys.size()) continue;

        const float span = keys[b].time - keys[a].time;
        bool found = false;
        size_t candidate = 0;
        float worst = 0.0f;
        for (size_t j = a + 1; j < b; ++j) {
            if (keys[j].removed) continue;
            const float u = span != 0.0f ? (keys[j].time - keys[a].time) / span : 0.0f;
            const float error = Error(keys[a].value, keys[b].value, u, keys[j].value);
            if (!found || error > worst) {
                found = true;
                candidate = j;
                worst = error;
            }
        }
        if (!found) continue;
        if (worst < tolerance) {
            for (size_t j = a + 1; j < b; ++j) keys[j].removed = true;
        } else {
            pending.emplace_back(candidate, b);
            pending.emplace_back(a, candidate);
        }
    }
}

template <typename T>
float max(const std::vector<T>& list, const T& fallback) {
    if (list.empty()) return std::fmax(std::fmax(fallback[0], fallback[1]), fallback[2]);
    float m = list[0][0];
    for (const T& v : list)
        for (int i = 0; i < 3; ++i) m = std::fmax(m, v[i]);
    return m;
}

template <typename T>
float min(const std::vector<T>& list, const T& fallback) {
    if (list.empty()) return std::fmin(std::fmin(fallback[0], fallback[1]), fallback[2]);
    float m = list[0][0];
    for (const T& v : list)
        for (int i = 0; i < 3; ++i) m = std::fmin(m, v[i]);
    return m;
}

template bool isConstant<Vector3>(const std::vector<Vector3>&, float);
template bool isConstant<std::vector<float>>(const std::vector<std::vector<float>>&, float);
template void decimate<Vector3>(std::vector<FatKey<Vector3>>&, float, size_t, size_t);
template void decimate<Vector4>(std::vector<FatKey<Vector4>>&, float, size_t, size_t);
template float max<Vector3>(const std::vector<Vector3>&, const Vector3&);
template float min<Vector3>(const std::vector<Vector3>&, const Vector3&);

}  // namespace AnimHelpers

template <typename T>
void AnimCurve<T>::compress(float epsilon) {
    if (interpolation == Cubic) {
        auto flat = [epsilon](const std::vector<T>& tangents) {
            const float firstMax = tangents.empty() ? 0.0f : MaxAbs(tangents[0]);
            return firstMax < epsilon && AnimHelpers::isConstant(tangents, epsilon);
        };
        // Flat tangents between different values ease in and out, which a
        // linear curve does not: only a curve flat throughout becomes linear.
        if (!flat(inTangents) || !flat(outTangents) || !AnimHelpers::isConstant(values, epsilon)) return;
        interpolation = Linear;
        inTangents.clear();
        outTangents.clear();
    }
    const size_t count = times.size() < values.size() ? times.size() : values.size();
    if (count < 3) return;
    // A key goes when it lies within epsilon of the last key kept and of the
    // key after it; the first and the last key always stay.
    size_t kept = 1;
    for (size_t i = 1; i + 1 < count; ++i) {
        if (Distance(values[i], values[kept - 1]) < epsilon && Distance(values[i], values[i + 1]) < epsilon) continue;
        // No move onto itself: that would empty a weight list.
        if (kept != i) {
            times[kept] = times[i];
            values[kept] = std::move(values[i]);
        }
        ++kept;
    }
    if (kept != count - 1) {
        times[kept] = times[count - 1];
        values[kept] = std::move(values[count - 1]);
    }
    ++kept;
    times.resize(kept);
    values.resize(kept);
}

template <typename T>
void AnimCurve<T>::optimize(float tolerance) {
    const size_t count = times.size() < values.size() ? times.size() : values.size();
    // A straight line between keys says nothing of what a step or a spline
    // does between them: only linear curves are decimated.
    if (interpolation != Linear || count < 3) return;
    std::vector<AnimHelpers::FatKey<T>> keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].time = times[i];
        keys[i].value = values[i];
    }
    AnimHelpers::decimate(keys, tolerance, 0, count - 1);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (keys[i].removed) continue;
        times[kept] = keys[i].time;
        values[kept] = keys[i].value;
        ++kept;
    }
    times.resize(kept);
    values.resize(kept);
}

template void AnimCurve<Vector3>::compress(float);
template void AnimCurve<std::vector<float>>::compress(float);
template void AnimCurve<Vector3>::optimize(float);
template void AnimCurve<Vector4>::optimize(float);
