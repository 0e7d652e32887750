#include <map>
#include <string>
#include <vector>

#include "anim/Animation.h"
#include "graph/Scene.h"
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
// are missing or give no keys.
bool ReadSampler(const gltf::AnimationSampler& sampler, const GltfLoadState& state, std::vector<float>& times,
                 std::vector<float>& values) {
    if (sampler.input < 0 || sampler.output < 0) return false;
    const auto& accessors = state.data->gltf.accessors;
    times = ExtractAccessorData<float>(accessors[size_t(sampler.input)], state);
    values = ExtractAccessorData<float>(accessors[size_t(sampler.output)], state);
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

bool HasKeys(const NodeAnimation& a) {
    return !a.position.times.empty() || !a.rotation.times.empty() || !a.quaternion.times.empty() ||
           !a.scale.times.empty() || !a.weights.times.empty();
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
            ConvertAnimationSampler(a.weights, sampler, state, MorphTargetCount(g, node));
    }
    for (auto& entry : byNode) {
        if (HasKeys(entry.second)) take->nodeAnimations.push_back(std::move(entry.second));
    }
    return take;
}

void ConvertAnimations(Scene& scene, const GltfLoadState& state) {
    for (const gltf::Animation& animation : state.data->gltf.animations) {
        Animation* take = ConvertAnimation(scene, animation, state);
        const int before = scene.animations.GetNumAnimations();
        scene.animations.AddAnimation(take);
        if (scene.animations.GetNumAnimations() == before) delete take;  // refused: the name is taken
    }
}
