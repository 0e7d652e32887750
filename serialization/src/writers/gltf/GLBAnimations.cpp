#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "anim/Animation.h"
#include "anim/AnimationDictionary.h"
#include "writers/gltf/GLBConvert.h"

void AnimationData::AddNodeChannel(const NodeData& node, int input, int output, const std::string& path,
                                   const std::string& interpolation) {
    const int32_t k = int32_t(channels.size());
    channels.push_back({k, node.index, path});
    samplers.push_back({k, input, output, interpolation});
}

int AddUniqueBuffer(BufferData& buffer, TimeCache& timeCache, const std::vector<float>& times) {
    auto found = timeCache.find(times);
    if (found != timeCache.end()) return found->second;
    std::vector<float> min, max;
    FiniteBounds(times.data(), times.size(), 1, min, max);
    const int accessor = buffer.AddData(times.data(), times.size(), &min, &max);
    timeCache.emplace(times, accessor);
    return accessor;
}

int SkipCacheBuffer(BufferData& buffer, const std::vector<float>& values) {
    if (values.empty()) return buffer.AddData(values.data(), 0);
    std::vector<float> min, max;
    FiniteBounds(values.data(), values.size(), 1, min, max);
    return buffer.AddData(values.data(), values.size(), &min, &max);
}

namespace {

const char* interpolationName(int code) {
    switch (code) {
        case 0: return "STEP";
        case 2: return "CUBICSPLINE";
        default: return "LINEAR";
    }
}

// The components of a key value, for the arithmetic below.
float* components(Vector3& v) { return &v[0]; }
float* components(Vector4& v) { return &v[0]; }
float* components(std::vector<float>& v) { return v.data(); }
const float* components(const Vector3& v) { return &v[0]; }
const float* components(const Vector4& v) { return &v[0]; }
const float* components(const std::vector<float>& v) { return v.data(); }
size_t width(const Vector3&) { return 3; }
size_t width(const Vector4&) { return 4; }
size_t width(const std::vector<float>& v) { return v.size(); }

template <typename T>
bool isFinite(const T& value) {
    const float* c = components(value);
    for (size_t i = 0; i < width(value); ++i)
        if (!std::isfinite(c[i])) return false;
    return true;
}

// The sum of the terms (value, weight), with the width of the first value;
// components that a shorter value lacks count as 0.
template <typename T>
T weightedSum(std::initializer_list<std::pair<const T*, float>> terms) {
    T result = *terms.begin()->first;
    float* out = components(result);
    const size_t n = width(result);
    for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
    for (const auto& term : terms) {
        const float* in = components(*term.first);
        for (size_t i = 0; i < n && i < width(*term.first); ++i) out[i] += in[i] * term.second;
    }
    return result;
}

Quaternion toQuaternion(const Vector4& v) { return Quaternion(v[0], v[1], v[2], v[3]); }

// Rotation keys are unit quaternions; a value computed from them is scaled
// back to unit length.
template <typename T>
void normalizeRotation(T&) {}
void normalizeRotation(Vector4& q) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0f && std::isfinite(length))
        for (int i = 0; i < 4; ++i) q[i] /= length;
}

// A rotation key whose length is not 1 (within the tolerance of glTF
// validators) is scaled to length 1; one that cannot be (of length 0)
// becomes the identity. Returns true when the key was changed.
template <typename T>
bool unitRotationKey(T&) {
    return false;
}
bool unitRotationKey(Vector4& q) {
    const double length =
        std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
    if (std::fabs(length - 1.0) <= kUnitLengthTolerance) return false;
    if (length > 0.0 && std::isfinite(length))
        for (int i = 0; i < 4; ++i) q[i] = float(q[i] / length);
    else
        q = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

// A player plays a rotation spline normalised. When a spline segment starts
// anew at a point of it where the value v is not of unit length, the new
// segment plays the old one scaled by a factor that goes linearly from 1 / |v|
// at its start to 1 at its end (span seconds later), which keeps to the old
// course closely: its start slope is that of the scaled spline (across v the
// slope of the normalised spline, (s - u (u . s)) / |v| with u = v / |v|),
// and the end key's in-tangent gains the factor's rate times its value.
template <typename T>
void rescaleRotationSpline(const T&, T&, const T&, T&, float) {}
void rescaleRotationSpline(const Vector4& value, Vector4& slope, const Vector4& end, Vector4& endIn, float span) {
    const float length =
        std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
    if (!(length > 0.0f) || !std::isfinite(length) || !(span > 0.0f) || !isFinite(slope)) return;
    const float rate = (1.0f - 1.0f / length) / span;
    for (int i = 0; i < 4; ++i) {
        slope[i] = slope[i] / length + rate * value[i];
        endIn[i] += rate * end[i];
    }
}

template <typename T>
T slerpOrLerp(const T& a, const T& b, float u, bool) {
    return weightedSum<T>({{&a, 1.0f - u}, {&b, u}});
}
Vector4 slerpOrLerp(const Vector4& a, const Vector4& b, float u, bool rotation) {
    if (!rotation) return weightedSum<Vector4>({{&a, 1.0f - u}, {&b, u}});
    const Quaternion q = Slerp(toQuaternion(a), toQuaternion(b), u);
    return Vector4(q.x, q.y, q.z, q.w);
}

// Appends to `to` the value of the curve `from` at time 0, which lies between
// its keys k0 and k0 + 1, interpolated as glTF plays the curve: the earlier
// value for steps, a blend (for rotations spherical) for linear curves, and
// the Hermite spline of the two keys for cubic curves, whose tangents are per
// second; the new key's tangents are the spline's slope at 0, so that the
// spline from 0 on stays the same (rotations: see rescaleRotationSpline,
// which may change the in-tangent of key k0 + 1). When the arithmetic overflows, the key
// holds the earlier value (with flat tangents).
template <typename T>
void keyAtZero(AnimCurve<T>& from, size_t k0, bool rotation, AnimCurve<T>& to) {
    const T& p0 = from.values[k0];
    const T& p1 = from.values[k0 + 1];
    const float dt = from.times[k0 + 1] - from.times[k0];
    const float s = -from.times[k0] / dt;
    switch (from.interpolation) {
        case Step: to.values.push_back(p0); return;
        case Cubic: {
            const T m0 = weightedSum<T>({{&from.outTangents[k0], dt}});
            const T m1 = weightedSum<T>({{&from.inTangents[k0 + 1], dt}});
            const float s2 = s * s, s3 = s2 * s;
            T value = weightedSum<T>(
                {{&p0, 2 * s3 - 3 * s2 + 1}, {&m0, s3 - 2 * s2 + s}, {&p1, -2 * s3 + 3 * s2}, {&m1, s3 - s2}});
            T slope = weightedSum<T>({{&p0, (6 * s2 - 6 * s) / dt},
                                      {&m0, (3 * s2 - 4 * s + 1) / dt},
                                      {&p1, (-6 * s2 + 6 * s) / dt},
                                      {&m1, (3 * s2 - 2 * s) / dt}});
            rescaleRotationSpline(value, slope, p1, from.inTangents[k0 + 1], from.times[k0 + 1]);
            normalizeRotation(value);
            if (!isFinite(value) || !isFinite(slope)) {
                value = p0;
                slope = weightedSum<T>({{&p0, 0.0f}});
            }
            to.values.push_back(value);
            to.inTangents.push_back(slope);
            to.outTangents.push_back(slope);
            return;
        }
        default: {
            const T value = slerpOrLerp(p0, p1, s, rotation);
            to.values.push_back(isFinite(value) ? value : p0);
            return;
        }
    }
}

// A copy of the curve that glTF accepts: keys whose time, value or tangents
// are not finite are left out (and counted in leftOut), as are keys that do
// not come after the previous key; missing tangents of a cubic curve are
// zero. glTF times start at 0: keys before 0 give way to one key at 0 with
// the curve's value there. A cubic curve left with one key becomes linear.
// Rotation keys are made unit quaternions (counted in rescaled).
// Returns false when no key remains.
template <typename T>
bool writableCurve(const AnimCurve<T>& curve, const T& zero, bool rotation, AnimCurve<T>& result, size_t& leftOut,
                   size_t* rescaled = nullptr) {
    const bool cubic = curve.interpolation == Cubic;
    AnimCurve<T> keys;
    keys.interpolation = curve.interpolation;
    const size_t count = std::min(curve.times.size(), curve.values.size());
    for (size_t k = 0; k < count; ++k) {
        const float t = curve.times[k];
        const T& in = cubic && k < curve.inTangents.size() ? curve.inTangents[k] : zero;
        const T& out = cubic && k < curve.outTangents.size() ? curve.outTangents[k] : zero;
        if (!std::isfinite(t) || !isFinite(curve.values[k]) || !isFinite(in) || !isFinite(out)) {
            ++leftOut;
            continue;
        }
        if (!keys.times.empty() && !(t > keys.times.back())) continue;
        keys.times.push_back(t);
        keys.values.push_back(curve.values[k]);
        if (rotation && unitRotationKey(keys.values.back()) && rescaled) ++*rescaled;
        if (cubic) {
            keys.inTangents.push_back(in);
            keys.outTangents.push_back(out);
        }
    }
    size_t first = 0;  // the first key at or after 0
    while (first < keys.times.size() && keys.times[first] < 0.0f) ++first;
    result.interpolation = keys.interpolation;
    if (first > 0 && (first == keys.times.size() || keys.times[first] > 0.0f)) {
        result.times.push_back(0.0f);
        if (first == keys.times.size()) {
            // After its last key a curve holds the last value.
            result.values.push_back(keys.values.back());
            if (cubic) {
                result.inTangents.push_back(zero);
                result.outTangents.push_back(zero);
            }
        } else {
            keyAtZero(keys, first - 1, rotation, result);
        }
    }
    const auto from = [first](const auto& list) { return list.begin() + long(first); };
    result.times.insert(result.times.end(), from(keys.times), keys.times.cend());
    result.values.insert(result.values.end(), from(keys.values), keys.values.cend());
    if (cubic) {
        result.inTangents.insert(result.inTangents.end(), from(keys.inTangents), keys.inTangents.cend());
        result.outTangents.insert(result.outTangents.end(), from(keys.outTangents), keys.outTangents.cend());
    }
    if (cubic && result.times.size() < 2) {
        result.interpolation = Linear;
        result.inTangents.clear();
        result.outTangents.clear();
    }
    return !result.times.empty();
}

template <typename T>
std::vector<T> outputValues(const AnimCurve<T>& curve) {
    return curve.interpolation == 2 ? interleaveCubicData(curve) : curve.values;
}

std::vector<Quaternion> toQuaternions(const std::vector<Vector4>& values) {
    std::vector<Quaternion> result;
    result.reserve(values.size());
    for (const Vector4& v : values) result.push_back(toQuaternion(v));
    return result;
}

// Number of morph targets of a mesh; 0 when its primitives disagree.
size_t morphTargetCount(const MeshData& mesh) {
    if (mesh.primitives.empty()) return 0;
    const size_t count = mesh.primitives.front().targets.size();
    for (const PrimitiveData& primitive : mesh.primitives)
        if (primitive.targets.size() != count) return 0;
    return count;
}

bool allOfSize(const std::vector<std::vector<float>>& lists, size_t size) {
    for (const auto& list : lists)
        if (list.size() != size) return false;
    return true;
}

class TakeConverter {
public:
    TakeConverter(BufferData& buffer, TimeCache& timeCache, AnimationData& animation, size_t& leftOut,
                  size_t& rotationKeys)
        : buffer_(buffer),
          timeCache_(timeCache),
          animation_(animation),
          leftOut_(leftOut),
          rotationKeys_(rotationKeys) {}

    void convert(const NodeAnimation& nodeAnimation, const NodeData& node, size_t targetCount) {
        AnimCurve<Vector3> position;
        if (writableCurve(nodeAnimation.position, Vector3(), false, position, leftOut_) && claim(node, "translation")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, position.times);
            const std::vector<Vector3> values = outputValues(position);
            add(node, input, buffer_.AddData(values.data(), values.size()), "translation", position);
        }
        AnimCurve<Vector4> rotation;
        if (writableCurve(nodeAnimation.quaternion, Vector4(), true, rotation, leftOut_, &rotationKeys_) &&
            claim(node, "rotation")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, rotation.times);
            const std::vector<Quaternion> values = toQuaternions(outputValues(rotation));
            add(node, input, buffer_.AddData(values.data(), values.size()), "rotation", rotation);
        }
        AnimCurve<Vector3> scale;
        if (writableCurve(nodeAnimation.scale, Vector3(), false, scale, leftOut_) && claim(node, "scale")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, scale.times);
            const std::vector<Vector3> values = outputValues(scale);
            add(node, input, buffer_.AddData(values.data(), values.size()), "scale", scale);
        }
        // Weights need a mesh with morph targets and one weight per target in every key.
        AnimCurve<std::vector<float>> weights;
        if (targetCount > 0 &&
            writableCurve(*nodeAnimation.weights, std::vector<float>(targetCount, 0.0f), false, weights, leftOut_) &&
            allOfSize(weights.values, targetCount) && allOfSize(weights.inTangents, targetCount) &&
            allOfSize(weights.outTangents, targetCount) && claim(node, "weights")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, weights.times);
            std::vector<float> flat;
            for (const std::vector<float>& key : outputValues(weights)) flat.insert(flat.end(), key.begin(), key.end());
            add(node, input, SkipCacheBuffer(buffer_, flat), "weights", weights);
        }
    }

private:
    // One channel per node and path: a second one would be a duplicate target.
    bool claim(const NodeData& node, const std::string& path) { return targets_.insert({node.index, path}).second; }

    template <typename T>
    void add(const NodeData& node, int input, int output, const std::string& path, const AnimCurve<T>& curve) {
        animation_.AddNodeChannel(node, input, output, path, interpolationName(curve.interpolation));
    }

    BufferData& buffer_;
    TimeCache& timeCache_;
    AnimationData& animation_;
    size_t& leftOut_;       // keys left out for values that are not finite
    size_t& rotationKeys_;  // rotation keys made unit quaternions
    std::set<std::pair<int32_t, std::string>> targets_;
};

}  // namespace

std::vector<bool> WeightAnimatedNodes(const std::set<std::string>& selected, const std::vector<NodeData>& nodes,
                                      const Scene* scene) {
    std::map<uint64_t, int32_t> byId;  // the later record of an ID wins, as for the channels
    for (const NodeData& node : nodes) byId[node.uniqueID] = node.index;
    std::vector<bool> morphed(nodes.size(), false);
    const AnimationDictionary& dictionary = scene->animations;
    for (int i = 0; i < dictionary.GetNumAnimations(); ++i) {
        const Animation* take = dictionary.GetAnimation(i);
        if (!take || selected.count(take->name) == 0) continue;
        for (const NodeAnimation& nodeAnimation : take->nodeAnimations) {
            auto found = byId.find(nodeAnimation.nodeId);
            if (found != byId.end() && !nodeAnimation.weights->times.empty()) morphed[size_t(found->second)] = true;
        }
    }
    return morphed;
}

size_t AnimationBytesBound(const std::set<std::string>& selected, const Scene* scene) {
    // Per curve: its keys and one more (a key at 0), time and output values
    // with tangents, and the padding of the two blocks.
    auto curveBytes = [](const auto& curve, size_t valueBytes) {
        const size_t keys = std::min(curve.times.size(), curve.values.size()) + 1;
        return keys * 4 + keys * 3 * valueBytes + 6;
    };
    size_t bytes = 0;
    const AnimationDictionary& dictionary = scene->animations;
    for (int i = 0; i < dictionary.GetNumAnimations(); ++i) {
        const Animation* take = dictionary.GetAnimation(i);
        if (!take || selected.count(take->name) == 0) continue;
        for (const NodeAnimation& n : take->nodeAnimations) {
            size_t weights = 0;  // the widest key of the weights curve
            for (const auto* list : {&n.weights->values, &n.weights->inTangents, &n.weights->outTangents})
                for (const std::vector<float>& key : *list) weights = std::max(weights, key.size());
            bytes += curveBytes(n.position, 12) + curveBytes(n.quaternion, 16) + curveBytes(n.scale, 12) +
                     curveBytes(*n.weights, weights * 4);
        }
    }
    return bytes;
}

void ConvertAnimations(const std::set<std::string>& selected, BufferData& buffer,
                       std::vector<AnimationData>& animations, const std::vector<NodeData>& nodes,
                       const std::vector<MeshData>& meshes, const Scene* scene) {
    std::map<uint64_t, const NodeData*> byId;
    for (const NodeData& node : nodes) byId[node.uniqueID] = &node;
    // Counted once per mesh: many nodes and takes may name one mesh.
    std::vector<size_t> targetCounts(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) targetCounts[i] = morphTargetCount(meshes[i]);
    TimeCache timeCache;
    const AnimationDictionary& dictionary = scene->animations;
    for (int i = 0; i < dictionary.GetNumAnimations(); ++i) {
        const Animation* take = dictionary.GetAnimation(i);
        if (!take || selected.count(take->name) == 0) continue;
        AnimationData animation;
        animation.index = int32_t(animations.size());
        animation.name = take->name;
        TakeConverter converter(buffer, timeCache, animation, buffer.repairs.animationKeys,
                                buffer.repairs.rotationKeys);
        for (const NodeAnimation& nodeAnimation : take->nodeAnimations) {
            auto found = byId.find(nodeAnimation.nodeId);
            if (found == byId.end()) continue;
            const int mesh = found->second->mesh;
            converter.convert(nodeAnimation, *found->second,
                              mesh >= 0 && size_t(mesh) < meshes.size() ? targetCounts[size_t(mesh)] : 0);
        }
        // An animation needs at least one channel.
        if (!animation.channels.empty()) animations.push_back(animation);
    }
}
