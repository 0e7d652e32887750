// The animation document (one take) and the metadata document.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "anim/Animation.h"
#include "anim/CurveEvaluation.h"
#include "graph/Scene.h"
#include "math/Quaternion.h"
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

// A player of this document blends the keys linearly. Where a channel is
// not linear, the times at which it needs keys beside its own to be played
// as it is meant: a hold key one float step before each change of a step
// curve, and keys inside the segments of a cubic curve wherever the spline
// leaves the straight line between them (rotations by more than
// kRotationFollowError degrees, positions and scales by more than
// kRangeFollowShare of the range the curve moves through). Ascending.
const double kRotationFollowError = 0.05;
const double kRangeFollowShare = 0.0005;

bool SameValue(const Vector3& a, const Vector3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The largest extent of one component over the cubic curve, as far as its
// values and kFollowChecks points inside each segment show it, and the
// largest magnitude met.
double CubicRange(const AnimCurve<Vector3>& curve, size_t count, double& largest) {
    Vector3 low, high;
    bool any = false;
    largest = 0.0;
    auto take = [&](const Vector3& v) {
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(v[c])) return;
        }
        for (int c = 0; c < 3; ++c) {
            low[c] = any ? std::min(low[c], v[c]) : v[c];
            high[c] = any ? std::max(high[c], v[c]) : v[c];
            largest = std::max(largest, double(std::fabs(v[c])));
        }
        any = true;
    };
    for (size_t k = 0; k < count; ++k) {
        take(curve.values[k]);
        for (int j = 1; k + 1 < count && j < AnimHelpers::kFollowChecks; ++j) {
            const float t =
                curve.times[k] + (curve.times[k + 1] - curve.times[k]) * float(j) / AnimHelpers::kFollowChecks;
            take(AnimHelpers::evalCubic(t, curve.times, curve.values, curve.inTangents, curve.outTangents));
        }
    }
    double range = 0.0;
    for (int c = 0; any && c < 3; ++c) range = std::max(range, double(high[c]) - low[c]);
    return range;
}

std::vector<float> PlaybackTimes(const AnimCurve<Vector3>& curve, bool rotation) {
    std::vector<float> added;
    const size_t count = std::min(curve.times.size(), curve.values.size());
    if (curve.interpolation == Step) {
        for (size_t k = 1; k < count; ++k) {
            const float hold = AnimHelpers::timeBeside(curve.times[k], -1);
            if (!SameValue(curve.values[k], curve.values[k - 1]) && curve.times[k - 1] < hold) added.push_back(hold);
        }
        return added;
    }
    if (curve.interpolation != Cubic || count < 2) return added;
    auto valueAt = [&curve](float t, const Vector3&) {
        return AnimHelpers::evalCubic(t, curve.times, curve.values, curve.inTangents, curve.outTangents);
    };
    auto blend = [](const Vector3& a, const Vector3& b, float u) { return a * (1.0f - u) + b * u; };
    std::function<double(float, const Vector3&)> errorAt;
    double tolerance = kRotationFollowError;
    if (rotation) {
        errorAt = [&](float t, const Vector3& played) {
            Quaternion a, b;
            EulerToQuaternion(a, played);
            EulerToQuaternion(b, valueAt(t, played));
            return AngleBetween(a, b);
        };
    } else {
        double largest = 0.0;
        const double range = CubicRange(curve, count, largest);
        // Not below what float arithmetic on the values can tell.
        tolerance = std::max(range * kRangeFollowShare, 8.0 * FLT_EPSILON * largest);
        errorAt = [&](float t, const Vector3& played) {
            const Vector3 value = valueAt(t, played);
            double error = 0.0;
            for (int c = 0; c < 3; ++c) error = std::max(error, std::fabs(double(played[c]) - value[c]));
            return error;
        };
    }
    std::vector<std::pair<float, Vector3>> inner;
    size_t budget = AnimHelpers::followBudget(count - 1);
    for (size_t k = 0; k + 1 < count; ++k) {
        AnimHelpers::followSpan(curve.times[k], curve.values[k], curve.times[k + 1], valueAt, blend, errorAt, tolerance,
                                inner, budget);
    }
    added.reserve(inner.size());
    for (const auto& key : inner) added.push_back(key.first);
    return added;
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
    std::vector<float> times = getTimes(track);
    for (const Channel& channel : channels) {
        if (IsKeyed(channel.curve))
            times = MergeTimes(times, PlaybackTimes(channel.curve, &channel.curve == &track.rotation));
    }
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
