#include <algorithm>
#include <map>
#include <set>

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

// A copy of the curve that glTF accepts: only keys with a value, a time of
// at least 0 and a time after the previous key's; missing tangents of a
// cubic curve are zero; a cubic curve left with one key becomes linear.
// Returns false when no key remains.
template <typename T>
bool writableCurve(const AnimCurve<T>& curve, const T& zero, AnimCurve<T>& result) {
    const bool cubic = curve.interpolation == 2;
    result.interpolation = curve.interpolation;
    const size_t keys = std::min(curve.times.size(), curve.values.size());
    for (size_t k = 0; k < keys; ++k) {
        const float t = curve.times[k];
        if (!(t >= 0.0f)) continue;
        if (!result.times.empty() && !(t > result.times.back())) continue;
        result.times.push_back(t);
        result.values.push_back(curve.values[k]);
        if (cubic) {
            result.inTangents.push_back(k < curve.inTangents.size() ? curve.inTangents[k] : zero);
            result.outTangents.push_back(k < curve.outTangents.size() ? curve.outTangents[k] : zero);
        }
    }
    if (cubic && result.times.size() < 2) {
        result.interpolation = 1;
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
    std::vector<Quaternion> result(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        result[i].x = values[i][0];
        result[i].y = values[i][1];
        result[i].z = values[i][2];
        result[i].w = values[i][3];
    }
    return result;
}

// Number of morph targets of the node's mesh; 0 when the node has no mesh
// or its primitives disagree.
size_t morphTargetCount(const NodeData& node, const std::vector<MeshData>& meshes) {
    if (node.mesh < 0 || size_t(node.mesh) >= meshes.size()) return 0;
    const MeshData& mesh = meshes[node.mesh];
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
    TakeConverter(BufferData& buffer, TimeCache& timeCache, AnimationData& animation)
        : buffer_(buffer), timeCache_(timeCache), animation_(animation) {}

    void convert(const NodeAnimation& nodeAnimation, const NodeData& node, size_t targetCount) {
        AnimCurve<Vector3> position;
        if (writableCurve(nodeAnimation.position, Vector3(), position) && claim(node, "translation")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, position.times);
            const std::vector<Vector3> values = outputValues(position);
            add(node, input, buffer_.AddData(values.data(), values.size()), "translation", position);
        }
        AnimCurve<Vector4> rotation;
        if (writableCurve(nodeAnimation.quaternion, Vector4(), rotation) && claim(node, "rotation")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, rotation.times);
            const std::vector<Quaternion> values = toQuaternions(outputValues(rotation));
            add(node, input, buffer_.AddData(values.data(), values.size()), "rotation", rotation);
        }
        AnimCurve<Vector3> scale;
        if (writableCurve(nodeAnimation.scale, Vector3(), scale) && claim(node, "scale")) {
            const int input = AddUniqueBuffer(buffer_, timeCache_, scale.times);
            const std::vector<Vector3> values = outputValues(scale);
            add(node, input, buffer_.AddData(values.data(), values.size()), "scale", scale);
        }
        // Weights need a mesh with morph targets and one weight per target in every key.
        AnimCurve<std::vector<float>> weights;
        if (targetCount > 0 &&
            writableCurve(nodeAnimation.weights, std::vector<float>(targetCount, 0.0f), weights) &&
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
    bool claim(const NodeData& node, const std::string& path) {
        return targets_.insert({node.index, path}).second;
    }

    template <typename T>
    void add(const NodeData& node, int input, int output, const std::string& path, const AnimCurve<T>& curve) {
        animation_.AddNodeChannel(node, input, output, path, interpolationName(curve.interpolation));
    }

    BufferData& buffer_;
    TimeCache& timeCache_;
    AnimationData& animation_;
    std::set<std::pair<int32_t, std::string>> targets_;
};

}  // namespace

void ConvertAnimations(const std::set<std::string>& selected, BufferData& buffer,
                       std::vector<AnimationData>& animations, const std::vector<NodeData>& nodes,
                       const std::vector<MeshData>& meshes, const Scene* scene) {
    std::map<uint64_t, const NodeData*> byId;
    for (const NodeData& node : nodes) byId[node.uniqueID] = &node;
    TimeCache timeCache;
    const AnimationDictionary& dictionary = scene->animations;
    for (int i = 0; i < dictionary.GetNumAnimations(); ++i) {
        const Animation* take = dictionary.GetAnimation(i);
        if (!take || selected.count(take->name) == 0) continue;
        AnimationData animation;
        animation.index = int32_t(animations.size());
        animation.name = take->name;
        TakeConverter converter(buffer, timeCache, animation);
        for (const NodeAnimation& nodeAnimation : take->nodeAnimations) {
            auto found = byId.find(nodeAnimation.nodeId);
            if (found == byId.end()) continue;
            converter.convert(nodeAnimation, *found->second, morphTargetCount(*found->second, meshes));
        }
        // An animation needs at least one channel.
        if (!animation.channels.empty()) animations.push_back(animation);
    }
}
