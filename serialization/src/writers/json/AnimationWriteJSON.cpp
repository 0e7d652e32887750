// The animation document (one take) and the metadata document.
#include <algorithm>
#include <iterator>

#include "anim/Animation.h"
#include "anim/CurveEvaluation.h"
#include "graph/Scene.h"
#include "writers/json/AnimEvalLinear.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

namespace {

// A channel with fewer than two keys is written once, as a default.
bool IsKeyed(const AnimCurve<Vector3>& curve) { return curve.times.size() >= 2; }

std::vector<float> MergeTimes(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> merged;
    merged.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    return merged;
}

// The sorted union of the key times of the position, rotation and scale curves.
std::vector<float> getTimes(const NodeAnimation& animation) {
    return MergeTimes(animation.position.times, MergeTimes(animation.rotation.times, animation.scale.times));
}

// A keyed channel's value at t, as its interpolation plays it: the held
// value of a step curve, the spline of a cubic one.
Vector3 SampleChannel(const AnimCurve<Vector3>& curve, float t) {
    switch (curve.interpolation) {
        case Step: return AnimHelpers::evalStep(t, curve.times, curve.values);
        case Cubic: return AnimHelpers::evalCubic(t, curve.times, curve.values, curve.inTangents, curve.outTangents);
        default: return AnimHelpers::evalLinear(t, curve.times, curve.values);
    }
}

Jzon::Node NodeTrackJSON(const NodeAnimation& track, const NodeList& list) {
    struct Channel {
        const char* key;
        const AnimCurve<Vector3>& curve;
        const Vector3* nodeValue;  // the node's own position, rotation or scale
    };
    const GraphNode* node = list.FindById(track.nodeId);
    const Channel channels[] = {{"p", track.position, node ? &node->position : nullptr},
                                {"r", track.rotation, node ? &node->rotation : nullptr},
                                {"s", track.scale, node ? &node->scale : nullptr}};

    // A static channel holds its one key's value; without a key the node
    // keeps its own value while the take plays (the curve's default stands
    // in for a node that is missing).
    Jzon::Node defaults = Jzon::object();
    for (const Channel& channel : channels) {
        if (!IsKeyed(channel.curve)) {
            const auto& values = channel.curve.values;
            const Vector3& still = channel.nodeValue ? *channel.nodeValue : channel.curve.defaultValue;
            add(defaults, channel.key, values.empty() ? still : values.front());
        }
    }
    size_t keyedChannels = 0;
    for (const Channel& channel : channels) {
        keyedChannels += IsKeyed(channel.curve) ? 1 : 0;
    }
    const std::vector<float> times = getTimes(track);
    Jzon::Node keys = Jzon::array();
    keys.reserve(times.size());
    for (float t : times) {
        Jzon::Node key = Jzon::object();
        key.reserve(1 + keyedChannels);
        key.add("t", t);
        for (const Channel& channel : channels) {
            if (IsKeyed(channel.curve)) {
                add(key, channel.key, SampleChannel(channel.curve, t));
            }
        }
        keys.add(std::move(key));
    }

    Jzon::Node object = Jzon::object();
    object.reserve(3);
    object.add("name", node ? node->GetName() : std::string("missing"));
    object.add("defaults", defaults);
    object.add("keys", keys);
    return object;
}

}  // namespace

bool AnimationWriteJSON(const std::string& path, const Animation& animation, const NodeList& list, bool prettyPrint,
                        std::string* lastFailure) {
    // The tracks are made one at a time while the file is written: their
    // keys are most of the document.
    const Jzon::Node tracks = Jzon::array();
    size_t next = 0;
    auto nextTrack = [&](Jzon::Node& element) {
        while (next < animation.nodeAnimations.size()) {
            const NodeAnimation& track = animation.nodeAnimations[next++];
            if (track.position.times.empty() && track.rotation.times.empty() && track.scale.times.empty()) {
                continue;
            }
            element = NodeTrackJSON(track, list);
            return true;
        }
        return false;
    };
    Jzon::Node object = Jzon::object();
    object.add("version", 4);
    object.add("name", animation.name);
    object.add("duration", animation.duration);
    object.add("nodes", tracks);
    Jzon::Node document = Jzon::object();
    document.add("animation", object);
    return WriteDocumentJSON(path, document, prettyPrint, tracks, nextTrack, lastFailure);
}

bool MetadataWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint) {
    const NodeList list = BuildNodeArrayJSON(scene->root);
    const MeshLists lists = CollectMeshLists(list);

    size_t vertices = 0;
    // Buffers holding each counted array, in the order the counts are written.
    struct AttributeCount {
        const char* name;
        int buffers;
    };
    AttributeCount attributes[] = {{"color", 0},       {"position", 0},  {"normal", 0},   {"blendIndices", 0},
                                   {"blendWeight", 0}, {"texCoord0", 0}, {"texCoord1", 0}};
    for (const VertexBufferData* buffer : lists.vertexBuffers) {
        vertices += VertexCount(*buffer);
        const bool present[] = {!buffer->colors.empty(),       !buffer->positions.empty(),
                                !buffer->normals.empty(),      !buffer->blendIndices.empty(),
                                !buffer->blendWeights.empty(), !buffer->texCoords[0].empty(),
                                !buffer->texCoords[1].empty()};
        for (size_t i = 0; i < std::size(attributes); ++i) {
            attributes[i].buffers += present[i] ? 1 : 0;
        }
    }
    size_t triangles = 0;
    for (const Mesh* mesh : lists.meshes) {
        triangles += TriangleCount(*mesh);
    }

    Jzon::Node attributeCounts = Jzon::object();
    for (const AttributeCount& attribute : attributes) {
        if (attribute.buffers > 0) {
            attributeCounts.add(attribute.name, attribute.buffers);
        }
    }
    Jzon::Node document = Jzon::object();
    document.add("meshes", static_cast<int>(lists.meshes.size()));
    document.add("meshInstances", static_cast<int>(lists.instances.size()));
    document.add("nodes", static_cast<int>(list.nodes.size()));
    document.add("skins", static_cast<int>(lists.skins.size()));
    document.add("morphs", static_cast<int>(lists.morphs.size()));
    document.add("vertices", static_cast<int>(vertices));
    document.add("triangles", static_cast<int>(triangles));
    document.add("attributes", attributeCounts);
    return WriteDocumentJSON(path, document, prettyPrint);
}
