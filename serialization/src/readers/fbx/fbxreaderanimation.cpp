#include "readers/fbx/fbxreaderanimation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "Options.h"
#include "anim/Animation.h"
#include "anim/CurveEvaluation.h"
#include "anim/CurveReduction.h"
#include "graph/Geometry.h"
#include "graph/GraphNode.h"
#include "graph/Scene.h"
#include "math/Quaternion.h"
#include "readers/fbx/MorphTargetTables.h"

using namespace fbxsdk;

namespace {

const char* const kChannels[3] = {"X", "Y", "Z"};

// The empty window: any key widens it.
const Interval kNoKeys = {FLT_MAX, FLT_MIN};

// A cubic rotation curve follows its Euler curve within this angle (degrees)
// where each segment, cut in up to kMaxRotationPieces, can; segments whose
// angles span less than kSmallRotationTurn (degrees) are not examined.
const double kRotationSplineError = 0.05;
const int kMaxRotationPieces = 4;
const double kSmallRotationTurn = 5.0;
// A linear rotation curve's quaternion keys, played by slerp, follow its
// Euler curve within this angle (degrees).
const double kRotationSlerpError = 0.05;

// The scaffold groups in the order their weight curves are built and their
// matching is reported.
const char* const kGroupOrder[] = {"head",     "headMouth", "brow",     "eyelash",   "facial_hair",
                                   "browring", "earring",   "nosering", "mouthring", "tonguering"};

const size_t kGroupCount = sizeof(kGroupOrder) / sizeof(kGroupOrder[0]);

using NodeAnimationIndex = std::unordered_map<uint64_t, size_t>;
// A blend-shape channel of a source mesh: its deformer and channel index.
struct ShapeChannel {
    FbxGeometry* geometry;
    int deformer;
    int channel;
};
// Source key -> channel name -> that blend-shape channel.
using SourceChannels = std::map<std::string, std::map<std::string, ShapeChannel>>;

// The weight curves made for one window, one per group in kGroupOrder.
using GroupCurves = std::vector<SharedCurve<std::vector<float>>>;
// The layers and windows read so far and the weight curves made for them: a
// take over a layer and window already read holds the same curves.
using WeightCurveCache = std::map<std::tuple<const FbxAnimLayer*, float, float>, GroupCurves>;

// What the take budget charges for a node animation before any key (its
// five empty curves), and for the list that holds the weights of one key.
const double kEntryValues = static_cast<double>(sizeof(NodeAnimation)) / sizeof(float);
const double kListValues = static_cast<double>(sizeof(std::vector<float>) + 2 * sizeof(void*)) / sizeof(float);

// A group's target names and the source channel of each.
struct TargetChannels {
    std::vector<std::string> names;
    std::vector<const ShapeChannel*> channels;  // null where the source has no channel of that name
};

// A group's target names and their weight curves in one layer.
struct TargetInfo {
    std::vector<std::string> names;
    std::vector<FbxAnimCurve*> curves;  // null where the source has no channel of that name
};

void PrintLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

float Seconds(const FbxTime& time) { return static_cast<float>(time.GetSecondDouble()); }

FbxTime TimeOf(double seconds) {
    FbxTime time;
    time.SetSecondDouble(seconds);
    return time;
}

bool HasKeys(const FbxAnimCurve* curve) { return curve && curve->KeyGetCount() > 0; }

// Widens the interval by the curve's first and last key.
void AddKeyRange(Interval& interval, const FbxAnimCurve* curve) {
    if (!HasKeys(curve)) return;
    interval.start = std::min(interval.start, Seconds(curve->KeyGetTime(0)));
    interval.end = std::max(interval.end, Seconds(curve->KeyGetTime(curve->KeyGetCount() - 1)));
}

// The sampling range of a curve set: its keyed range clipped to the window.
// False when that is empty.
bool SampleRange(const std::vector<const FbxAnimCurve*>& curves, const Interval& window, FbxTime& from, FbxTime& to) {
    Interval keyed = kNoKeys;
    for (const FbxAnimCurve* curve : curves) AddKeyRange(keyed, curve);
    const float start = keyed.start < window.start ? window.start : keyed.start;
    const float end = window.end < keyed.end ? window.end : keyed.end;
    if (start > end) return false;
    from = TimeOf(start);
    to = TimeOf(end);
    return true;
}

// Key times of a curve set: every source key once, in order (not limited to
// the window), or, when sampling, the steps of the keyed range clipped to the
// window. False when sampling finds the clipped range empty.
bool KeyTimes(const std::vector<const FbxAnimCurve*>& curves, const ReadOptions& options, const Interval& window,
              std::vector<FbxTime>& times) {
    times.clear();
    if (!(options.keyframeInterval > 0.0f)) {
        // Channels most often share their key times: a curve whose times
        // are those gathered so far adds nothing.
        size_t total = 0;
        for (const FbxAnimCurve* curve : curves) total += curve ? static_cast<size_t>(curve->KeyGetCount()) : 0;
        times.reserve(total);
        for (const FbxAnimCurve* curve : curves) {
            if (!curve) continue;
            const int count = curve->KeyGetCount();
            bool same = static_cast<size_t>(count) == times.size();
            for (int i = 0; same && i < count; ++i) same = curve->KeyGetTime(i) == times[static_cast<size_t>(i)];
            if (same) continue;
            for (int i = 0; i < count; ++i) times.push_back(curve->KeyGetTime(i));
        }
        if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        return true;
    }

    FbxTime from, end;
    if (!SampleRange(curves, window, from, end)) return false;
    // The take's values were counted against the budget of the read
    // (KeyTimeBound), so this loop is bounded.
    const FbxTime step = TimeOf(options.keyframeInterval);
    for (FbxTime t = from; t < end; t += step) times.push_back(t);
    times.push_back(end);
    return true;
}

// Calls jump(time, side) for every key of the curves that holds its value
// up to a different next value: side -1 when the value changes at the next
// key (the step is just before it), side 1 when the key holds the next
// value already (the step is just after the key).
template <typename Jump>
void ForEachStep(const std::vector<const FbxAnimCurve*>& curves, Jump jump) {
    for (const FbxAnimCurve* curve : curves) {
        if (!curve) continue;
        for (int k = 0; k + 1 < curve->KeyGetCount(); ++k) {
            if (curve->KeyGetInterpolation(k) != FbxAnimCurveDef::eInterpolationConstant) continue;
            if (curve->KeyGetValue(k) == curve->KeyGetValue(k + 1)) continue;
            if (curve->KeyGetFlags(k) & FbxAnimCurveDef::eConstantNext) {
                jump(curve->KeyGetTime(k), 1);
            } else {
                jump(curve->KeyGetTime(k + 1), -1);
            }
        }
    }
}

// At least as many key times as KeyTimes gives for the curve set, with the
// keys KeyPlaces adds; sampled times are counted without making them.
double KeyTimeBound(const std::vector<const FbxAnimCurve*>& curves, const ReadOptions& options,
                    const Interval& window) {
    double steps = 0.0;
    ForEachStep(curves, [&steps](const FbxTime&, int) { steps += 1.0; });
    if (!(options.keyframeInterval > 0.0f)) {
        // The source keys are in memory already: count them exactly. Each
        // step adds a hold key.
        std::vector<FbxTime> times;
        KeyTimes(curves, options, window, times);
        return static_cast<double>(times.size()) + steps;
    }
    FbxTime from, to;
    if (!SampleRange(curves, window, from, to)) return 0.0;
    const double step = static_cast<double>(TimeOf(options.keyframeInterval).Get());
    if (!(step > 0.0)) return HUGE_VAL;
    const double span = static_cast<double>(to.Get()) - static_cast<double>(from.Get());
    // Each step adds its instant and a hold key to the samples.
    return std::floor(span / step) + 2.0 + 2.0 * steps;
}

// One key to make: the time at which the curves are evaluated, and the
// key's time in seconds from the window start.
struct KeyPlace {
    FbxTime at;
    float seconds;
};

// The keys of a curve set at the given times (ascending), relative to start.
// Linear and cubic players ramp from one key to the next, so where a curve
// steps, a hold key one float step before the instant (after it, for keys
// that hold the next value) keeps the step; the step instants that sampling
// missed are added as well. A hold key whose time, as a float, would not lie
// strictly between its neighbours is left out.
std::vector<KeyPlace> KeyPlaces(const std::vector<const FbxAnimCurve*>& curves, const std::vector<FbxTime>& times,
                                const FbxTime& start) {
    struct Mark {
        FbxTime time;
        int side;  // -1 just before, 0 at, 1 just after the time
        bool operator<(const Mark& o) const { return time < o.time || (time == o.time && side < o.side); }
        bool operator==(const Mark& o) const { return time == o.time && side == o.side; }
    };
    std::vector<KeyPlace> places;
    bool steps = false;
    ForEachStep(curves, [&steps](const FbxTime&, int) { steps = true; });
    if (!steps) {
        places.reserve(times.size());
        for (const FbxTime& t : times) places.push_back({t, Seconds(t - start)});
        return places;
    }

    std::vector<Mark> marks;
    marks.reserve(times.size());
    for (const FbxTime& t : times) marks.push_back({t, 0});
    const size_t plain = marks.size();
    if (!times.empty()) {
        const float first = Seconds(times.front() - start), last = Seconds(times.back() - start);
        ForEachStep(curves, [&](const FbxTime& t, int side) {
            // Within the times, with room for the hold key on its side.
            const float seconds = Seconds(t - start);
            if (side < 0 ? !(first < seconds && seconds <= last) : !(first <= seconds && seconds < last)) return;
            marks.push_back({t, side});
            // A time that a float cannot tell from the instant (a sample)
            // stands for it, and is evaluated at the instant.
            const auto end = marks.begin() + long(plain);
            auto same = std::lower_bound(marks.begin(), end, Mark{t, 0});
            if (same != marks.begin() && (same == end || Seconds(same->time - start) != seconds)) --same;
            if (same != end && Seconds(same->time - start) == seconds) {
                same->time = t;
            } else {
                marks.push_back({t, 0});
            }
        });
    }
    if (marks.size() != plain) {
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    }

    places.reserve(marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        const Mark& mark = marks[i];
        const float seconds = Seconds(mark.time - start);
        if (mark.side == 0) {
            places.push_back({mark.time, seconds});
            continue;
        }
        const float hold = AnimHelpers::timeBeside(seconds, mark.side);
        if (!places.empty() && !(places.back().seconds < hold)) continue;
        size_t next = i + 1;  // the next key that is not a hold key
        while (next < marks.size() && marks[next].side != 0) ++next;
        if (next < marks.size() && !(hold < Seconds(marks[next].time - start))) continue;
        // One tick to the side is inside the held segment.
        places.push_back({mark.time + FbxTime(mark.side), hold});
    }
    return places;
}

// True when the curves have at least one segment and every segment holds
// its value (every key but the last of each curve is constant).
bool Stepped(const std::vector<const FbxAnimCurve*>& curves) {
    bool segments = false;
    for (const FbxAnimCurve* curve : curves) {
        if (!curve) continue;
        for (int k = 0; k + 1 < curve->KeyGetCount(); ++k) {
            if (curve->KeyGetInterpolation(k) != FbxAnimCurveDef::eInterpolationConstant) return false;
            segments = true;
        }
    }
    return segments;
}

// Curve interpolation: Step for curves that only step, else Linear; with
// cubic curves, from the largest key interpolation type of the curves
// (constant 2, linear 4, cubic 8; a curve without keys counts as constant).
int32_t Interpolation(const std::vector<const FbxAnimCurve*>& curves, bool cubicCurves) {
    if (!cubicCurves) return Stepped(curves) ? Step : Linear;
    int largest = FbxAnimCurveDef::eInterpolationConstant;
    for (const FbxAnimCurve* curve : curves) {
        if (!curve) continue;
        for (int k = 0; k < curve->KeyGetCount(); ++k) {
            largest = std::max(largest, static_cast<int>(curve->KeyGetInterpolation(k)));
        }
    }
    static const int32_t table[7] = {Step, Linear, Linear, Linear, Linear, Linear, Cubic};
    return largest >= 2 && largest <= 8 ? table[largest - 2] : Linear;
}

float EvaluateOr(const FbxAnimCurve* curve, const FbxTime& time, float fallback) {
    if (!curve) return fallback;
    const float value = curve->Evaluate(time, nullptr);
    return std::isnan(value) ? fallback : value;
}

// Gives back what a curve's lists hold beyond their keys: sampling fills
// them before reduction, and a take keeps its curves until the scene goes.
template <typename T>
void ReleaseSlack(AnimCurve<T>& curve) {
    curve.times.shrink_to_fit();
    curve.inTangents.shrink_to_fit();
    curve.values.shrink_to_fit();
    curve.outTangents.shrink_to_fit();
}

// Multiplies every component by factor in double precision.
void ScaleWeights(std::vector<std::vector<float>>& list) {
    for (std::vector<float>& element : list) {
        for (float& value : element) value = static_cast<float>(static_cast<double>(value) * 0.01);
    }
}

// Scale curve of a scale-compensation node: the reciprocal of its parent's
// scale curve. The tangents are those of 1/s, that is -s'/s^2.
AnimCurve<Vector3> ReciprocalScale(const AnimCurve<Vector3>& parent) {
    AnimCurve<Vector3> curve;
    curve.defaultValue = parent.defaultValue;
    curve.interpolation = parent.interpolation;
    curve.times = parent.times;
    curve.values.resize(parent.values.size());
    for (size_t k = 0; k < parent.values.size(); ++k) {
        for (int c = 0; c < 3; ++c) curve.values[k][c] = 1.0f / parent.values[k][c];
    }
    auto tangents = [&parent](const std::vector<Vector3>& slopes) {
        std::vector<Vector3> result(slopes.size());
        for (size_t k = 0; k < slopes.size() && k < parent.values.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                const float s = parent.values[k][c];
                result[k][c] = -slopes[k][c] / (s * s);
            }
        }
        return result;
    };
    curve.inTangents = tangents(parent.inTangents);
    curve.outTangents = tangents(parent.outTangents);
    return curve;
}

// Optimize tolerance for a position or scale curve: the percentage of the
// curve's value range.
float RangeTolerance(float percent, const AnimCurve<Vector3>& curve) {
    const float range =
        AnimHelpers::max(curve.values, curve.defaultValue) - AnimHelpers::min(curve.values, curve.defaultValue);
    return (percent * range) / 100.0f;
}

void ReadNode(FbxNode* node, FbxAnimLayer* layer, const ReadOptions& options, const Interval& window,
              const std::unordered_map<FbxNode*, GraphNode*>& compensationNodes, std::vector<NodeAnimation>& list,
              NodeAnimationIndex& index, double& spareValues) {
    const auto compensated = compensationNodes.find(node);
    if (compensated != compensationNodes.end()) {
        GraphNode* compensation = compensated->second;
        NodeAnimation entry;
        entry.nodeId = compensation->GetUniqueID();
        entry.position = readCurves(node->LclTranslation, layer, options, window);
        const GraphNode* parent = compensation->GetParent();
        if (parent) {
            const auto found = index.find(parent->GetUniqueID());
            if (found != index.end() && !list[found->second].scale.times.empty()) {
                entry.scale = ReciprocalScale(list[found->second].scale);
            }
        }
        list.push_back(std::move(entry));
    }

    NodeAnimation entry;
    entry.nodeId = node->GetUniqueID();
    if (compensated == compensationNodes.end()) {
        entry.position = readCurves(node->LclTranslation, layer, options, window);
    }
    entry.rotation = readCurves(node->LclRotation, layer, options, window);
    entry.quaternion = eulerToQuat(entry.rotation, &spareValues);
    entry.scale = readCurves(node->LclScaling, layer, options, window);

    if (options.positionTolerance > 0.0f) {
        entry.position.optimize(RangeTolerance(options.positionTolerance, entry.position));
    }
    if (options.rotationTolerance > 0.0f) {
        // Degrees for both: per Euler angle, and the angle between quaternions.
        const float tolerance = options.rotationTolerance / 100.0f;
        entry.rotation.optimize(tolerance);
        entry.quaternion.optimize(tolerance);
    }
    if (options.scaleTolerance > 0.0f) {
        entry.scale.optimize(RangeTolerance(options.scaleTolerance, entry.scale));
    }

    if (!entry.position.times.empty() || !entry.rotation.times.empty() || !entry.scale.times.empty()) {
        index.emplace(entry.nodeId, list.size());
        list.push_back(std::move(entry));
    }
}

// Blend-shape channels of every source mesh "C_<key>_GEO"; each stack's
// first layer holds their weight curves for its take.
SourceChannels CollectSourceChannels(FbxScene* scene) {
    SourceChannels sources;
    if (scene->GetSrcObjectCount(FbxCriteria::ObjectType(FbxAnimStack::ClassId)) == 0) return sources;

    traverse(scene->GetRootNode(), [&](FbxNode* node) {
        FbxNodeAttribute* attribute = node->GetNodeAttribute();
        if (!attribute || attribute->GetAttributeType() != FbxNodeAttribute::eMesh) return;
        const std::string name = node->GetName();
        if (name.size() < 4 || name.compare(0, 2, "C_") != 0 || name.compare(name.size() - 4, 4, "_GEO") != 0) return;
        const std::string key = name.size() >= 6 ? name.substr(2, name.size() - 6) : name.substr(2);
        PrintLine("SOURCE MESH NAME: " + key);

        FbxGeometry* geometry = static_cast<FbxGeometry*>(attribute);
        const int deformers = geometry->GetDeformerCount(FbxDeformer::eBlendShape);
        if (deformers == 0) return;
        std::map<std::string, ShapeChannel> channels;
        for (int d = 0; d < deformers; ++d) {
            FbxBlendShape* blendShape =
                FbxCast<FbxBlendShape>(geometry->GetDeformer(d, FbxDeformer::eBlendShape, nullptr));
            if (!blendShape) continue;
            for (int j = 0; j < blendShape->GetBlendShapeChannelCount(); ++j) {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(j);
                if (!channel) continue;
                std::string channelName = channel->GetName();
                const size_t dot = channelName.find('.');
                if (dot != std::string::npos) channelName = channelName.substr(dot + 1);
                channels[channelName] = {geometry, d, j};
                PrintLine("  " + channelName);
            }
        }
        sources[key] = std::move(channels);
    });
    return sources;
}

// Matches each group's target names to the channels of its source mesh,
// falling back to the "head" mesh.
std::map<std::string, TargetChannels> MatchTargets(const SourceChannels& sources) {
    static const std::map<std::string, ShapeChannel> noChannels;
    std::map<std::string, TargetChannels> infos;
    for (const char* group : kGroupOrder) {
        PrintLine(std::string("TargetName : ") + group);
        const std::string& sourceKey = corvane::kZiAnimationMorphTargets.at(group).first;
        PrintLine("SourceName : " + sourceKey);
        const std::vector<std::string>& names = corvane::GetMorphTargets(group);
        PrintLine("targetMorphTargets size: " + std::to_string(names.size()));

        const std::map<std::string, ShapeChannel>* channels = &noChannels;
        auto source = sources.find(sourceKey);
        if (source != sources.end()) {
            channels = &source->second;
        } else {
            PrintLine("Trying to use head");
            for (const auto& entry : sources) PrintLine(entry.first + " " + std::to_string(entry.second.size()));
            PrintLine(std::to_string(sources.size()));
            auto head = sources.find("head");
            if (head != sources.end()) channels = &head->second;
        }
        PrintLine("sourceMorphTargets size: " + std::to_string(channels->size()));

        TargetChannels info;
        for (const std::string& name : names) {
            info.names.push_back(name);
            std::fputs(("  " + name).c_str(), stdout);
            auto channel = channels->find(name);
            if (channel != channels->end()) {
                std::fputs("  FOUND\n", stdout);
                info.channels.push_back(&channel->second);
            } else {
                std::fputs("  NOT FOUND\n", stdout);
                info.channels.push_back(nullptr);
            }
        }
        infos[group] = std::move(info);
    }
    return infos;
}

// Each group's weight curves in the layer (of the stack being read). A
// channel without a curve there weighs 0 with no keys, as an empty curve
// would; none is made for it, so takes times channels make no objects.
std::map<std::string, TargetInfo> CurvesInLayer(const std::map<std::string, TargetChannels>& targets,
                                                FbxAnimLayer* layer) {
    std::map<std::string, TargetInfo> infos;
    for (const auto& [group, target] : targets) {
        TargetInfo& info = infos[group];
        info.names = target.names;
        for (const ShapeChannel* channel : target.channels) {
            info.curves.push_back(channel && layer ? channel->geometry->GetShapeChannel(
                                                         channel->deformer, channel->channel, layer, false, nullptr)
                                                   : nullptr);
        }
    }
    return infos;
}

// Gives every mesh of the node's geometry one morph with one placeholder
// target per name. The morph depends on the group's names only, so the one
// an earlier take attached stays.
void AttachPlaceholderMorph(GraphNode* node, const std::vector<std::string>& names) {
    Geometry* geometry = node->geometry;
    if (!geometry || geometry->meshes.empty()) return;
    if (std::all_of(geometry->meshes.begin(), geometry->meshes.end(), [](const Mesh* mesh) { return mesh->morph; })) {
        return;
    }

    Morph* morph = new Morph();
    for (Mesh* mesh : geometry->meshes) mesh->morph = morph;
    const float d = 0.0001f;
    for (const std::string& name : names) {
        MorphTarget* target = new MorphTarget();
        target->count = 3;
        target->vertexCount = 0;
        target->deltaPositions = new float[9]{0.0f, 0.0f, d, d, 0.0f, 0.0f, d, d, d};
        target->deltaNormals = new float[9]{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
        target->name = kMorphTargetPrefix + name;
        target->defaultWeight = 0.0f;
        target->Compress(0.000001f);
        morph->targets.push_back(target);
    }
}

AnimCurve<std::vector<float>> ReadWeights(const TargetInfo& info, const ReadOptions& options, const Interval& window) {
    const size_t n = info.names.size();
    AnimCurve<std::vector<float>> curve;
    curve.defaultValue.assign(n, 0.0f);
    curve.interpolation = Step;

    const std::vector<const FbxAnimCurve*> curves(info.curves.begin(), info.curves.end());
    std::vector<FbxTime> times;
    if (!KeyTimes(curves, options, window, times)) return curve;
    curve.interpolation = Interpolation(curves, options.cubicCurves);

    for (const KeyPlace& key : KeyPlaces(curves, times, TimeOf(window.start))) {
        const FbxTime& t = key.at;
        curve.times.push_back(key.seconds);
        std::vector<float> values(n);
        for (size_t i = 0; i < n; ++i) values[i] = EvaluateOr(curves[i], t, 0.0f);
        curve.values.push_back(std::move(values));
        if (curve.interpolation == Cubic) {
            std::vector<float> in(n, 0.0f), out(n, 0.0f);
            for (size_t i = 0; i < n; ++i) {
                if (!curves[i]) continue;
                in[i] = curves[i]->EvaluateLeftDerivative(t, nullptr);
                out[i] = curves[i]->EvaluateRightDerivative(t, nullptr);
            }
            curve.inTangents.push_back(std::move(in));
            curve.outTangents.push_back(std::move(out));
        }
    }
    curve.compress(1e-5f);
    ReleaseSlack(curve);
    ScaleWeights(curve.inTangents);
    ScaleWeights(curve.values);
    ScaleWeights(curve.outTangents);
    return curve;
}

// Gives every placeholder target node of every group with weight keys the
// group's weight curve, one curve held by all of them (and by the takes read
// over the same layer and window); a group without keys in the window gets nothing.
// Every target node gets its placeholder morph.
void ReadWeightCurves(const std::unordered_map<std::string, std::vector<GraphNode*>>& morphTargetNodes,
                      const std::map<std::string, TargetInfo>& infos, const ReadOptions& options,
                      const FbxAnimLayer* layer, const Interval& window, WeightCurveCache& cache,
                      std::vector<NodeAnimation>& list, NodeAnimationIndex& index) {
    GroupCurves& curves = cache[{layer, window.start, window.end}];
    const bool made = !curves.empty();
    curves.resize(kGroupCount);
    for (size_t g = 0; g < kGroupCount; ++g) {
        const char* group = kGroupOrder[g];
        const auto nodes = morphTargetNodes.find(group);
        if (nodes == morphTargetNodes.end() || nodes->second.empty()) continue;
        const TargetInfo& info = infos.at(group);
        if (!made) curves[g] = ReadWeights(info, options, window);
        for (GraphNode* node : nodes->second) AttachPlaceholderMorph(node, info.names);
        if (curves[g]->times.empty()) continue;
        for (GraphNode* node : nodes->second) {
            size_t position;
            const auto found = index.find(node->GetUniqueID());
            if (found != index.end()) {
                position = found->second;
            } else {
                position = list.size();
                NodeAnimation entry;
                entry.nodeId = node->GetUniqueID();
                list.push_back(std::move(entry));
                index.emplace(node->GetUniqueID(), position);
            }
            list[position].weights = curves[g];
        }
    }
}

FbxAnimLayer* FirstLayer(FbxAnimStack* stack) {
    return FbxCast<FbxAnimLayer>(stack->GetSrcObject(FbxCriteria::ObjectType(FbxAnimLayer::ClassId), 0));
}

// The stack's window: the key range of every translation, rotation and scale
// curve in the layer and of the weight curves (weightKeys) read from it,
// clamped to the options' start and end.
Interval StackWindow(FbxScene* scene, FbxAnimLayer* layer, const ReadOptions& options, const Interval& weightKeys) {
    Interval window = weightKeys;
    traverse(scene->GetRootNode(), [&](FbxNode* node) {
        for (FbxPropertyT<FbxDouble3>* property : {&node->LclTranslation, &node->LclRotation, &node->LclScaling}) {
            const Interval keys = calcInterval(*property, layer);
            window.start = std::min(window.start, keys.start);
            window.end = std::max(window.end, keys.end);
        }
    });
    const float endLimit = options.animationEnd == -1.0f ? FLT_MAX : options.animationEnd;
    if (window.start < options.animationStart) window.start = options.animationStart;
    if (endLimit < window.end) window.end = endLimit;
    return window;
}

// The property's X, Y and Z curves in the layer (null where not animated).
std::vector<const FbxAnimCurve*> ChannelCurves(FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer) {
    const FbxString name = property.GetName();
    std::vector<const FbxAnimCurve*> channels;
    for (const char* channel : kChannels) channels.push_back(property.GetCurve(layer, name.Buffer(), channel, false));
    return channels;
}

// At least as many values as the take makes: every node animation it holds
// (and one for the take), and the values of every key: three of a
// translation or scale curve (a compensation parent's included), seven of
// the rotation and its quaternion (whose cubic segments may be cut in
// kMaxRotationPieces), and of each weight curve not made yet (madeCurves,
// when this window was read before) one per target and the list holding
// them; three times as many with tangents. A weight curve is counted once,
// however many nodes hold it.
double TakeValues(FbxScene* scene, FbxAnimLayer* layer, const ReadOptions& options, const Interval& window,
                  const std::unordered_map<FbxNode*, GraphNode*>& compensationNodes,
                  const std::unordered_map<std::string, std::vector<GraphNode*>>& morphTargetNodes,
                  const std::map<std::string, TargetInfo>& infos, const GroupCurves* madeCurves) {
    const double perComponent = options.cubicCurves ? 3.0 : 1.0;
    const double perRotation = options.cubicCurves ? 3.0 + 4.0 * kMaxRotationPieces : 7.0;
    auto keyTimes = [&](FbxPropertyT<FbxDouble3>& property) {
        return KeyTimeBound(ChannelCurves(property, layer), options, window);
    };
    double values = kEntryValues;
    traverse(scene->GetRootNode(), [&](FbxNode* node) {
        const double t = keyTimes(node->LclTranslation), r = keyTimes(node->LclRotation),
                     s = keyTimes(node->LclScaling);
        values += (3.0 * t + perRotation * r + 3.0 * s) * perComponent;
        if (t + r + s > 0.0) values += kEntryValues;
        if (compensationNodes.count(node) && node->GetParent()) {
            values += kEntryValues + 3.0 * keyTimes(node->GetParent()->LclScaling) * perComponent;
        }
    });
    for (size_t g = 0; g < kGroupCount; ++g) {
        const auto nodes = morphTargetNodes.find(kGroupOrder[g]);
        if (nodes == morphTargetNodes.end()) continue;
        const double entries = static_cast<double>(nodes->second.size()) * kEntryValues;
        if (madeCurves) {
            if (!(*madeCurves)[g]->times.empty()) values += entries;
            continue;
        }
        const TargetInfo& info = infos.at(kGroupOrder[g]);
        const std::vector<const FbxAnimCurve*> curves(info.curves.begin(), info.curves.end());
        const double keys = KeyTimeBound(curves, options, window);
        if (keys > 0.0) {
            values += keys * (static_cast<double>(info.names.size()) + kListValues) * perComponent + entries;
        }
    }
    return values;
}

// The key range of every weight curve matched to a target.
Interval WeightKeys(const std::map<std::string, TargetInfo>& infos) {
    Interval keys = kNoKeys;
    for (const auto& info : infos) {
        for (const FbxAnimCurve* curve : info.second.curves) AddKeyRange(keys, curve);
    }
    return keys;
}

}  // namespace

void traverse(FbxNode* node, const std::function<void(FbxNode*)>& visit) {
    // An explicit stack keeps deep hierarchies off the call stack.
    std::vector<FbxNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        FbxNode* current = pending.back();
        pending.pop_back();
        visit(current);
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) pending.push_back(current->GetChild(i));
    }
}

Interval calcInterval(FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer) {
    const FbxString name = property.GetName();
    Interval interval = kNoKeys;
    for (const char* channel : kChannels) {
        AddKeyRange(interval, property.GetCurve(layer, name.Buffer(), channel, false));
    }
    return interval;
}

std::vector<FbxTime> extractKeyTimes(const FbxAnimCurve* curve) {
    std::vector<FbxTime> times;
    if (!curve) return times;
    times.reserve(static_cast<size_t>(curve->KeyGetCount()));
    for (int i = 0; i < curve->KeyGetCount(); ++i) times.push_back(curve->KeyGetTime(i));
    return times;
}

AnimCurve<Vector3> readCurves(FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer, const ReadOptions& options,
                              const Interval& window) {
    const std::vector<const FbxAnimCurve*> channels = ChannelCurves(property, layer);

    AnimCurve<Vector3> curve;
    FbxDouble3 staticValue;
    property.FbxProperty::Get(staticValue.Buffer(), eFbxDouble3);
    for (int c = 0; c < 3; ++c) curve.defaultValue[c] = static_cast<float>(staticValue[c]);

    if (std::none_of(channels.begin(), channels.end(), HasKeys)) return curve;

    std::vector<FbxTime> times;
    if (!KeyTimes(channels, options, window, times)) return curve;
    curve.interpolation = Interpolation(channels, options.cubicCurves);

    const std::vector<KeyPlace> keys = KeyPlaces(channels, times, TimeOf(window.start));
    curve.times.reserve(keys.size());
    curve.values.reserve(keys.size());
    for (const KeyPlace& key : keys) {
        const FbxTime& t = key.at;
        curve.times.push_back(key.seconds);
        Vector3 value;
        for (int c = 0; c < 3; ++c) value[c] = EvaluateOr(channels[c], t, curve.defaultValue[c]);
        curve.values.push_back(value);
        if (curve.interpolation == Cubic) {
            Vector3 in, out;
            for (int c = 0; c < 3; ++c) {
                if (!channels[c]) continue;
                in[c] = channels[c]->EvaluateLeftDerivative(t, nullptr);
                out[c] = channels[c]->EvaluateRightDerivative(t, nullptr);
            }
            curve.inTangents.push_back(in);
            curve.outTangents.push_back(out);
        }
    }
    curve.compress(1e-5f);
    ReleaseSlack(curve);
    return curve;
}

Vector4 eulerToQuat(const Vector3& degrees) {
    const float halfDegree = 0.008726646f;
    const float hx = degrees[0] * halfDegree, hy = degrees[1] * halfDegree, hz = degrees[2] * halfDegree;
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    return Vector4(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                   cx * cy * cz + sx * sy * sz);
}

Vector4 eulerToQuatSlope(const Vector3& degrees, const Vector3& slope) {
    const double halfDegree = 0.008726646259971648;  // pi / 360
    const double hx = degrees[0] * halfDegree, hy = degrees[1] * halfDegree, hz = degrees[2] * halfDegree;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    // The partial derivatives of (x, y, z, w) by each half angle.
    const double byX[4] = {cx * cy * cz + sx * sy * sz, cx * cy * sz - sx * sy * cz, -(cx * sy * cz + sx * cy * sz),
                           -(sx * cy * cz - cx * sy * sz)};
    const double byY[4] = {-sx * sy * cz - cx * cy * sz, cx * cy * cz - sx * sy * sz, -cx * sy * sz - sx * cy * cz,
                           -cx * sy * cz + sx * cy * sz};
    const double byZ[4] = {-(cx * sy * cz + sx * cy * sz), sx * cy * cz - cx * sy * sz, cx * cy * cz + sx * sy * sz,
                           -(cx * cy * sz - sx * sy * cz)};
    const double dx = slope[0] * halfDegree, dy = slope[1] * halfDegree, dz = slope[2] * halfDegree;
    Vector4 result;
    for (int i = 0; i < 4; ++i) result[i] = static_cast<float>(byX[i] * dx + byY[i] * dy + byZ[i] * dz);
    return result;
}

namespace {

// One segment of a cubic Euler curve: the Hermite spline from key k to key
// k + 1, and the spline of their quaternions that a player normalises.
struct RotationSegment {
    double t0, dt;
    Vector3 p0, p1, m0, m1;  // Euler values, and slopes (degrees per second)
    Vector4 q0, q1, d0, d1;  // quaternions and their slopes

    RotationSegment(const AnimCurve<Vector3>& euler, size_t k)
        : t0(euler.times[k]),
          dt(double(euler.times[k + 1]) - euler.times[k]),
          p0(euler.values[k]),
          p1(euler.values[k + 1]),
          m0(euler.outTangents[k]),
          m1(euler.inTangents[k + 1]),
          q0(eulerToQuat(p0)),
          q1(eulerToQuat(p1)),
          d0(eulerToQuatSlope(p0, m0)),
          d1(eulerToQuatSlope(p1, m1)) {}

    // Hermite weights of the two values and the two slopes at the fraction u
    // of the segment; with rate, those of the rate of change per second.
    void Weights(double u, bool rate, double w[4]) const {
        const double u2 = u * u, u3 = u2 * u;
        const double value[4] = {2 * u3 - 3 * u2 + 1, (u3 - 2 * u2 + u) * dt, 3 * u2 - 2 * u3, (u3 - u2) * dt};
        const double perSecond[4] = {(6 * u2 - 6 * u) / dt, 3 * u2 - 4 * u + 1, (6 * u - 6 * u2) / dt, 3 * u2 - 2 * u};
        std::copy(rate ? perSecond : value, (rate ? perSecond : value) + 4, w);
    }
    Vector3 Euler(double u, bool rate) const {
        double w[4];
        Weights(u, rate, w);
        Vector3 v;
        for (int c = 0; c < 3; ++c) v[c] = float(w[0] * p0[c] + w[1] * m0[c] + w[2] * p1[c] + w[3] * m1[c]);
        return v;
    }
    Quaternion Played(double u) const {
        double w[4];
        Weights(u, false, w);
        double q[4];
        for (int i = 0; i < 4; ++i) q[i] = w[0] * q0[i] + w[1] * d0[i] + w[2] * q1[i] + w[3] * d1[i];
        return Quaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3]));
    }

    // Into how many pieces the segment is cut so that the played rotation
    // stays within kRotationSplineError of the Euler curve: the error of a
    // Hermite spline falls with the fourth power of the segment's length, but
    // not evenly along it; the cube root leaves room for that.
    int Pieces() const {
        if (!(dt > 0.0)) return 1;
        // The Euler spline stays within its Bezier control points. One
        // segment follows angles that span up to 5 degrees together within
        // about 0.02 degrees, however its tangents bend it.
        double turn = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double points[4] = {p0[c], p0[c] + m0[c] * dt / 3, p1[c] - m1[c] * dt / 3, p1[c]};
            turn += *std::max_element(points, points + 4) - *std::min_element(points, points + 4);
        }
        if (!(turn > kSmallRotationTurn)) return 1;
        double error = 0.0;
        for (int j = 1; j < 8; ++j) {
            const Vector4 e = eulerToQuat(Euler(j / 8.0, false));
            error = std::max(error, AngleBetween(Played(j / 8.0), Quaternion(e[0], e[1], e[2], e[3])));
        }
        if (!(error > kRotationSplineError)) return 1;
        const double pieces = std::ceil(std::cbrt(error / kRotationSplineError));
        return pieces < kMaxRotationPieces ? int(pieces) : kMaxRotationPieces;
    }
};

}  // namespace

AnimCurve<Vector4> eulerToQuat(const AnimCurve<Vector3>& euler, double* spareValues) {
    AnimCurve<Vector4> curve;
    curve.defaultValue = eulerToQuat(euler.defaultValue);
    curve.interpolation = euler.interpolation;
    const size_t count = std::min(euler.times.size(), euler.values.size());
    const bool cubic =
        euler.interpolation == Cubic && euler.inTangents.size() >= count && euler.outTangents.size() >= count;
    if (euler.interpolation == Linear && euler.times.size() == euler.values.size()) {
        // Players slerp quaternion keys, which differs from the Euler curve
        // between its keys where a segment turns about more than one axis or
        // far: keys on the Euler curve inside such a segment keep the slerp
        // within kRotationSlerpError of it.
        auto toQuaternion = [](const Vector4& v) { return Quaternion(v[0], v[1], v[2], v[3]); };
        auto slerp = [&](const Vector4& a, const Vector4& b, float u) {
            const Quaternion played = Slerp(toQuaternion(a), toQuaternion(b), u);
            return Vector4(played.x, played.y, played.z, played.w);
        };
        std::vector<std::pair<float, Vector4>> inner;
        size_t budget = AnimHelpers::followBudget(count > 0 ? count - 1 : 0);
        for (size_t k = 0; k < count; ++k) {
            if (k > 0) {
                const float t0 = euler.times[k - 1], t1 = euler.times[k];
                const Vector3 e0 = euler.values[k - 1], e1 = euler.values[k];
                auto valueAt = [&](float t, const Vector4&) {
                    const float u = (t - t0) / (t1 - t0);
                    return eulerToQuat(e0 * (1.0f - u) + e1 * u);
                };
                auto errorAt = [&](float t, const Vector4& played) {
                    return AngleBetween(toQuaternion(played), toQuaternion(valueAt(t, played)));
                };
                inner.clear();
                AnimHelpers::followSpan(t0, curve.values.back(), t1, valueAt, slerp, errorAt, kRotationSlerpError,
                                        inner, budget);
                const double cost = 5.0 * double(inner.size());  // a time and four components each
                if (spareValues && !(cost <= *spareValues)) inner.clear();
                if (spareValues) *spareValues -= 5.0 * double(inner.size());
                for (const auto& key : inner) {
                    curve.times.push_back(key.first);
                    curve.values.push_back(key.second);
                }
            }
            curve.times.push_back(euler.times[k]);
            curve.values.push_back(eulerToQuat(euler.values[k]));
        }
        return curve;
    }
    if (!cubic) {
        curve.times = euler.times;
        for (const Vector3& value : euler.values) curve.values.push_back(eulerToQuat(value));
        return curve;
    }
    // Each key is the quaternion of its own Euler angles, never its negative:
    // successive keys stay on the branch the Euler curve passes through, also
    // where one segment turns further than half a turn, and the tangents,
    // slopes of that same branch, match them. Where one spline segment of the
    // quaternions cannot follow the Euler curve, keys on the Euler curve cut
    // it into shorter ones.
    for (size_t k = 0; k < count; ++k) {
        curve.times.push_back(euler.times[k]);
        curve.values.push_back(eulerToQuat(euler.values[k]));
        curve.inTangents.push_back(eulerToQuatSlope(euler.values[k], euler.inTangents[k]));
        curve.outTangents.push_back(eulerToQuatSlope(euler.values[k], euler.outTangents[k]));
        if (k + 1 == count) break;
        const RotationSegment segment(euler, k);
        const int pieces = segment.Pieces();
        for (int j = 1; j < pieces; ++j) {
            const double u = double(j) / pieces;
            const float time = float(segment.t0 + u * segment.dt);
            if (!(curve.times.back() < time && time < euler.times[k + 1])) continue;
            const Vector3 angles = segment.Euler(u, false);
            const Vector4 slope = eulerToQuatSlope(angles, segment.Euler(u, true));
            curve.times.push_back(time);
            curve.values.push_back(eulerToQuat(angles));
            curve.inTangents.push_back(slope);
            curve.outTangents.push_back(slope);
        }
    }
    return curve;
}

void ReadAnimationsFromFBX(FbxScene* scene, Scene* out, const ReadOptions& options,
                           std::unordered_map<FbxNode*, GraphNode*>& compensationNodes,
                           std::unordered_map<std::string, std::vector<GraphNode*>>& morphTargetNodes) {
    const SourceChannels sources = CollectSourceChannels(scene);
    const std::map<std::string, TargetChannels> targets = MatchTargets(sources);
    WeightCurveCache weightCurves;

    double valuesLeft = kMaxTakeValues;
    const FbxCriteria stacks = FbxCriteria::ObjectType(FbxAnimStack::ClassId);
    const int stackCount = scene->GetSrcObjectCount(stacks);
    for (int i = 0; i < stackCount; ++i) {
        FbxAnimStack* stack = FbxCast<FbxAnimStack>(scene->GetSrcObject(stacks, i));
        if (!stack) continue;
        FbxAnimLayer* layer = FirstLayer(stack);
        // Each take's weight curves come from its own stack; their keys count
        // for its window, so that a take that moves only blend shapes is read.
        const std::map<std::string, TargetInfo> infos = CurvesInLayer(targets, layer);
        const Interval window = StackWindow(scene, layer, options, WeightKeys(infos));
        if (window.start > window.end) continue;

        const auto made = weightCurves.find({layer, window.start, window.end});
        const double values = TakeValues(scene, layer, options, window, compensationNodes, morphTargetNodes, infos,
                                         made == weightCurves.end() ? nullptr : &made->second);
        if (!(values <= valuesLeft)) {
            std::fprintf(stderr,
                         "WARNING: Take '%s' skipped: its curves from %g to %g seconds would hold up to %.0f values, "
                         "and only %.0f of the %.0f values one file may hold are left.\n",
                         stack->GetName(), window.start, window.end, values, valuesLeft, kMaxTakeValues);
            std::fflush(stderr);
            continue;
        }
        valuesLeft -= values;

        std::vector<NodeAnimation> list;
        NodeAnimationIndex index;
        traverse(scene->GetRootNode(), [&](FbxNode* node) {
            ReadNode(node, layer, options, window, compensationNodes, list, index, valuesLeft);
        });
        ReadWeightCurves(morphTargetNodes, infos, options, layer, window, weightCurves, list, index);

        if (list.empty()) continue;
        Animation* animation = new Animation();
        animation->name = stack->GetName();
        animation->duration = window.end - window.start;
        animation->nodeAnimations = std::move(list);
        out->animations.AddAnimation(animation);
        // A repeated take name is refused and the take stays with us.
        if (out->animations.Find(animation->name) != animation) delete animation;
    }
}
