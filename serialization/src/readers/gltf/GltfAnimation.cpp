#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anim/Animation.h"
#include "anim/CurveEvaluation.h"
#include "graph/Scene.h"
#include "math/Quaternion.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfConvert.h"

namespace {

int32_t CurveInterpolationOf(gltf::Interpolation interpolation) {
    switch (interpolation) {
        case gltf::STEP: return Step;
        case gltf::CUBICSPLINE: return Cubic;
        default: return Linear;
    }
}

// Key times and the flat key values of a sampler, or false when its accessors
// are missing or give no keys. Of two keys at one time (a jump), the later
// one moves one float step later where that stays before the next key.
bool ReadSampler(const gltf::AnimationSampler& sampler, const GltfLoadState& state, std::vector<float>& times,
                 std::vector<float>& values) {
    if (sampler.input < 0 || sampler.output < 0) return false;
    times = ExtractAccessor<float>(sampler.input, state).values;
    values = ExtractAccessor<float>(sampler.output, state).values;
    for (size_t k = 1; k < times.size(); ++k) {
        if (!(times[k] == times[k - 1])) continue;
        const float later = AnimHelpers::timeBeside(times[k], 1);
        if (k + 1 == times.size() || later < times[k + 1]) times[k] = later;
    }
    return !times.empty();
}

// A curve of w-float values. The sampler must hold exactly one value per key
// (three for a cubic spline: in-tangent, value, out-tangent), or the curve is
// left as it was.
template <typename V>
bool ConvertAnimationSampler(AnimCurve<V>& curve, const gltf::AnimationSampler& sampler, const GltfLoadState& state,
                             size_t w) {
    std::vector<float> times, flat;
    if (!ReadSampler(sampler, state, times, flat)) return false;
    const bool cubic = sampler.interpolation == gltf::CUBICSPLINE;
    const size_t perKey = cubic ? 3 * w : w;
    if (flat.size() != times.size() * perKey) return false;
    AnimCurve<V> result;
    result.interpolation = CurveInterpolationOf(sampler.interpolation);
    result.times = std::move(times);
    for (size_t k = 0; k < result.times.size(); ++k) {
        const float* key = &flat[k * perKey];
        if (cubic) {
            result.inTangents.emplace_back(key);
            result.values.emplace_back(key + w);
            result.outTangents.emplace_back(key + 2 * w);
        } else {
            result.values.emplace_back(key);
        }
    }
    result.defaultValue = curve.defaultValue;
    curve = std::move(result);
    return true;
}

// Morph weights: one float per morph target of the node's mesh in each key
// value and tangent.
bool ConvertAnimationSampler(AnimCurve<std::vector<float>>& curve, const gltf::AnimationSampler& sampler,
                             const GltfLoadState& state, size_t targets) {
    if (targets == 0) return false;
    std::vector<float> times, flat;
    if (!ReadSampler(sampler, state, times, flat)) return false;
    const bool cubic = sampler.interpolation == gltf::CUBICSPLINE;
    const size_t g = targets;
    const size_t perKey = cubic ? 3 * g : g;
    if (flat.size() != times.size() * perKey) return false;
    AnimCurve<std::vector<float>> result;
    result.interpolation = CurveInterpolationOf(sampler.interpolation);
    result.times = std::move(times);
    for (size_t k = 0; k < result.times.size(); ++k) {
        auto key = flat.begin() + std::ptrdiff_t(k * perKey);
        if (cubic) {
            result.inTangents.emplace_back(key, key + std::ptrdiff_t(g));
            result.values.emplace_back(key + std::ptrdiff_t(g), key + std::ptrdiff_t(2 * g));
            result.outTangents.emplace_back(key + std::ptrdiff_t(2 * g), key + std::ptrdiff_t(3 * g));
        } else {
            result.values.emplace_back(key, key + std::ptrdiff_t(g));
        }
    }
    result.defaultValue = curve.defaultValue;
    curve = std::move(result);
    return true;
}

// Morph targets of the node's mesh (all primitives of a mesh have as many).
size_t MorphTargetCount(const gltf::Gltf& g, int node) {
    int mesh = g.nodes[size_t(node)].mesh;
    if (mesh < 0 || g.meshes[size_t(mesh)].primitives.empty()) return 0;
    return g.meshes[size_t(mesh)].primitives[0].targets.size();
}

// The rotation at t as a glTF player takes it from the curve: the held key
// of a step curve, the spherical blend of two keys of a linear one, the
// spline of a cubic one; scaled to unit length (of length 0: no rotation).
Quaternion SampleRotation(const AnimCurve<Vector4>& curve, float t) {
    Vector4 v;
    switch (curve.interpolation) {
        case Step: v = AnimHelpers::evalStep(t, curve.times, curve.values); break;
        case Cubic:
            v = AnimHelpers::evalCubic(t, curve.times, curve.values, curve.inTangents, curve.outTangents);
            break;
        default: {
            const size_t count = std::min(curve.times.size(), curve.values.size());
            const size_t after = AnimHelpers::keysAfter(t, curve.times, count);
            if (after == 0 || after == count) {
                v = curve.values[after == 0 ? 0 : count - 1];
                break;
            }
            const Vector4& a = curve.values[after - 1];
            const Vector4& b = curve.values[after];
            const float u = (t - curve.times[after - 1]) / (curve.times[after] - curve.times[after - 1]);
            const Quaternion q = Slerp(Quaternion(a[0], a[1], a[2], a[3]), Quaternion(b[0], b[1], b[2], b[3]), u);
            v = Vector4(q.x, q.y, q.z, q.w);
        }
    }
    const double length =
        std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2] + double(v[3]) * v[3]);
    if (!(length > 0.0) || !std::isfinite(length)) return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternion(float(v[0] / length), float(v[1] / length), float(v[2] / length), float(v[3] / length));
}

// Of the angles that give the rotation `degrees` gives (each angle plus whole
// turns; and X + 180, 180 - Y, Z + 180), those nearest `previous`.
Vector3 NearestEuler(const Vector3& degrees, const Vector3& previous) {
    auto near = [](double angle, float to) { return angle + 360.0 * std::round((double(to) - angle) / 360.0); };
    const double first[3] = {near(degrees[0], previous[0]), near(degrees[1], previous[1]),
                             near(degrees[2], previous[2])};
    const double second[3] = {near(degrees[0] + 180.0, previous[0]), near(180.0 - degrees[1], previous[1]),
                              near(degrees[2] + 180.0, previous[2])};
    double d1 = 0.0, d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        d1 += std::fabs(first[c] - previous[c]);
        d2 += std::fabs(second[c] - previous[c]);
    }
    const double* best = d2 < d1 ? second : first;
    return Vector3(float(best[0]), float(best[1]), float(best[2]));
}

// The Euler curve (degrees; X, then Y, then Z, as FBX takes hold rotations)
// of the node's rotation keys, for the animation document, which samples the
// rotation at every key time of the node's translation, rotation and scale
// and whose players blend Euler angles linearly. So that it gives there what
// the glTF sampler gives, the curve has a key at each of those times; each
// key takes the angles nearest the previous key's, and where the sampler
// turns otherwise than the angles between two keys would (a slerp or a
// spline differs from linear angles, far turns and turns near a pole of the
// pitch above all), keys between them follow it within
// kEulerFollowError degrees. What it holds is charged to the input's data
// limit.
const double kEulerFollowError = 0.05;

void FillEulerCurve(NodeAnimation& a, const GltfLoadState& state) {
    const AnimCurve<Vector4>& rotation = a.quaternion;
    if (rotation.times.empty() || rotation.values.empty()) return;
    std::vector<float> times;
    if (rotation.times.size() < 2) {
        times.push_back(rotation.times.front());
    } else {
        std::vector<float> moves;
        std::set_union(a.position.times.begin(), a.position.times.end(), a.scale.times.begin(), a.scale.times.end(),
                       std::back_inserter(moves));
        std::set_union(moves.begin(), moves.end(), rotation.times.begin(), rotation.times.end(),
                       std::back_inserter(times));
    }
    const int64_t keyBytes = int64_t(sizeof(float) + sizeof(Vector3));
    if (!ChargeExtraction(int64_t(times.size()) * keyBytes, state)) return;
    AnimCurve<Vector3>& euler = a.rotation;
    euler.interpolation = rotation.interpolation == Step ? Step : Linear;
    euler.times.reserve(times.size());
    euler.values.reserve(times.size());
    auto valueAt = [&rotation](float t, const Vector3& previous) {
        Vector3 degrees;
        QuaternionToEuler(degrees, SampleRotation(rotation, t));
        return NearestEuler(degrees, previous);
    };
    auto blend = [](const Vector3& from, const Vector3& to, float u) { return from * (1.0f - u) + to * u; };
    auto errorAt = [&rotation](float t, const Vector3& played) {
        Quaternion q;
        EulerToQuaternion(q, played);
        return AngleBetween(q, SampleRotation(rotation, t));
    };
    std::vector<std::pair<float, Vector3>> inner;
    bool follow = euler.interpolation == Linear;
    size_t budget = AnimHelpers::followBudget(times.size() - 1);
    for (float t : times) {
        if (euler.values.empty()) {
            Vector3 degrees;
            QuaternionToEuler(degrees, SampleRotation(rotation, t));
            euler.times.push_back(t);
            euler.values.push_back(degrees);
            continue;
        }
        if (!follow) {
            euler.times.push_back(t);
            euler.values.push_back(valueAt(t, euler.values.back()));
            continue;
        }
        inner.clear();
        const Vector3 last = AnimHelpers::followSpan(euler.times.back(), euler.values.back(), t, valueAt, blend,
                                                     errorAt, kEulerFollowError, inner, budget);
        if (!inner.empty() && !ChargeExtraction(int64_t(inner.size()) * keyBytes, state)) {
            // Over the data limit: the keys at the times alone.
            follow = false;
            inner.clear();
        }
        for (const auto& key : inner) {
            euler.times.push_back(key.first);
            euler.values.push_back(key.second);
        }
        euler.times.push_back(t);
        euler.values.push_back(inner.empty() && !follow ? valueAt(t, euler.values.back()) : last);
    }
}

// The latest key time of the take's curves: glTF takes start at 0.
float Duration(const std::vector<NodeAnimation>& nodeAnimations) {
    float latest = 0.0f;
    for (const NodeAnimation& a : nodeAnimations)
        for (const std::vector<float>* times :
             {&a.position.times, &a.quaternion.times, &a.scale.times, &a.weights->times})
            for (float t : *times)
                if (std::isfinite(t)) latest = std::max(latest, t);
    return latest;
}

bool HasKeys(const NodeAnimation& a) {
    return !a.position.times.empty() || !a.rotation.times.empty() || !a.quaternion.times.empty() ||
           !a.scale.times.empty() || !a.weights->times.empty();
}

}  // namespace

Animation* ConvertAnimation(Scene&, const gltf::Animation& animation, const GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    auto* take = new Animation();
    take->name = animation.name;

    // Node animations only for the nodes that channels name, in node order.
    std::map<int, NodeAnimation> byNode;
    for (const gltf::AnimationChannel& channel : animation.channels) {
        const int node = channel.target.node;
        const gltf::AnimationSampler& sampler = animation.samplers[size_t(channel.sampler)];
        const std::string& path = channel.target.path;
        if (path != "translation" && path != "rotation" && path != "scale" && path != "weights") continue;
        NodeAnimation& a = byNode[node];
        a.nodeId = uint64_t(node);
        if (path == "translation")
            ConvertAnimationSampler(a.position, sampler, state, 3);
        else if (path == "rotation")
            ConvertAnimationSampler(a.quaternion, sampler, state, 4);
        else if (path == "scale")
            ConvertAnimationSampler(a.scale, sampler, state, 3);
        else
            ConvertAnimationSampler(a.weights.Edit(), sampler, state, MorphTargetCount(g, node));
    }
    for (auto& entry : byNode) {
        if (!HasKeys(entry.second)) continue;
        FillEulerCurve(entry.second, state);
        take->nodeAnimations.push_back(std::move(entry.second));
    }
    take->duration = Duration(take->nodeAnimations);
    return take;
}

void ConvertAnimations(Scene& scene, const GltfLoadState& state) {
    const std::vector<gltf::Animation>& animations = state.data->gltf.animations;
    // Every animation is kept. One without a name, or with the name of an
    // earlier one, is named after its place in the file ("animation_2"), kept
    // apart from every name the file gives.
    std::set<std::string> given, used;
    for (const gltf::Animation& animation : animations) given.insert(animation.name);
    for (size_t i = 0; i < animations.size(); ++i) {
        Animation* take = ConvertAnimation(scene, animations[i], state);
        if (take->name.empty() || used.count(take->name)) {
            const std::string place = "animation_" + std::to_string(i);
            std::string name = place;
            for (int k = 2; given.count(name) || used.count(name); ++k) name = place + "_" + std::to_string(k);
            if (!take->name.empty())
                Warning(*state.data) << "animation " << i << " has the name '" << take->name
                                     << "' of an earlier one; it is named '" << name << "'" << std::endl;
            take->name = name;
        }
        used.insert(take->name);
        const int before = scene.animations.GetNumAnimations();
        scene.animations.AddAnimation(take);
        if (scene.animations.GetNumAnimations() == before) delete take;  // not expected: every name is unique
    }
}
