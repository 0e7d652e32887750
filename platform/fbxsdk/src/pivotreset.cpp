// Folding pivots, offsets, pre- and post-rotation and the rotation order
// into the Lcl values and curves of nodes.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

#include "internal.h"
#include "transform.h"

namespace fbxsdk {

namespace {

using internal::LocalValues;

// Resampling at the frame rate is bounded per node and layer (about ten
// hours at 30 frames a second) and per call; past either bound the node's
// own key times serve as samples.
const uint64_t kMaxFrames = uint64_t(1) << 20;
const uint64_t kFrameBudget = 50000000;

bool IsZero(const FbxVector4& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

bool HasPivotSet(const LocalValues& v) {
    return !IsZero(v.rotationOffset) || !IsZero(v.rotationPivot) || !IsZero(v.scalingOffset) ||
           !IsZero(v.scalingPivot) || !IsZero(v.preRotation) || !IsZero(v.postRotation) ||
           (v.order != eEulerXYZ && v.order != eSphericXYZ);
}

// The Lcl values (XYZ order, no pivots) that give the same local matrix.
void Fold(const LocalValues& v, FbxVector4& t, FbxVector4& r, FbxVector4& s) {
    t = internal::LocalMatrix(v).GetT();
    r = internal::RotationPart(v).GetR();
    s = v.scaling;
}

// Folded Lcl values of one node as seen from one layer.
struct Folded {
    FbxVector4 t, r, s;
};

const char* const kChannelNames[3] = {"X", "Y", "Z"};

// The layer a curve node animates in, or null.
FbxAnimLayer* LayerOf(FbxAnimCurveNode* cn) {
    for (const auto& d : cn->GetCore()->dsts)
        if (FbxAnimLayer* layer = FbxCast<FbxAnimLayer>(d.first)) return layer;
    return nullptr;
}

// The node's static values as one layer shows them: a property that a
// curve node of that layer animates takes the curve node's channel values
// (which is the static value readers take), any other its own value.
LocalValues LayerView(FbxNode* node, FbxAnimLayer* layer, LocalValues v) {
    struct Field {
        FbxPropertyT<FbxDouble3> FbxNode::*property;
        FbxVector4 LocalValues::*value;
    };
    static const Field kFields[] = {{&FbxNode::LclTranslation, &LocalValues::translation},
                                    {&FbxNode::LclRotation, &LocalValues::rotation},
                                    {&FbxNode::LclScaling, &LocalValues::scaling},
                                    {&FbxNode::RotationOffset, &LocalValues::rotationOffset},
                                    {&FbxNode::RotationPivot, &LocalValues::rotationPivot},
                                    {&FbxNode::ScalingOffset, &LocalValues::scalingOffset},
                                    {&FbxNode::ScalingPivot, &LocalValues::scalingPivot},
                                    {&FbxNode::PreRotation, &LocalValues::preRotation},
                                    {&FbxNode::PostRotation, &LocalValues::postRotation}};
    for (const Field& f : kFields) {
        FbxAnimCurveNode* cn = (node->*f.property).GetCurveNode(layer, false);
        if (!cn) continue;
        for (int i = 0; i < 3; ++i) {
            FbxProperty channel = cn->GetChannel(kChannelNames[i]);
            double x = 0.0;
            if (channel.IsValid() && channel.Get(&x, eFbxDouble)) (v.*f.value)[i] = x;
        }
    }
    return v;
}

// Key times of the curves animating a property in one layer.
void CollectTimes(FbxProperty p, FbxAnimLayer* layer, std::set<FbxLongLong>& times, bool& animated) {
    FbxAnimCurveNode* cn = p.GetCurveNode(layer, false);
    if (!cn) return;
    for (unsigned c = 0; c < cn->GetChannelsCount(); ++c)
        if (FbxAnimCurve* curve = cn->GetCurve(c)) {
            int n = curve->KeyGetCount();
            if (n > 0) animated = true;
            for (int k = 0; k < n; ++k) times.insert(curve->KeyGetTime(k).Get());
        }
}

// Writes sampled values as linear keys into the property's X, Y, Z curves
// of the layer, creating what is missing.
void WriteCurves(FbxProperty p, FbxAnimLayer* layer, const std::vector<FbxLongLong>& times,
                 const std::vector<FbxVector4>& values, const FbxVector4& staticValue) {
    FbxAnimCurveNode* cn = p.GetCurveNode(layer, true);
    for (int i = 0; i < 3; ++i) {
        int idx = cn->GetChannelIndex(kChannelNames[i]);
        if (idx < 0) {
            cn->AddChannel(kChannelNames[i], staticValue[i]);
            idx = cn->GetChannelIndex(kChannelNames[i]);
        }
        unsigned ch = static_cast<unsigned>(idx);
        double sv = staticValue[i];
        cn->GetChannel(ch).Set(&sv, eFbxDouble);
        FbxAnimCurve* curve = cn->GetCurve(ch);
        if (!curve || curve->GetCore()->dsts.size() > 1) {
            if (curve) internal::Disconnect(curve, cn, cn->GetChannel(ch).GetRecord());
            curve = FbxAnimCurve::Create(layer, "");
            cn->ConnectToChannel(curve, ch);
        }
        std::vector<float> v(times.size());
        for (size_t k = 0; k < times.size(); ++k) v[k] = static_cast<float>(values[k][i]);
        std::vector<int> flags(times.size(), FbxAnimCurveDef::eInterpolationLinear);
        std::vector<float> data(times.size() * 4, 0.0f);
        curve->KeySetAll(times, std::move(v), std::move(flags), std::move(data));
    }
}

void SetChannels(FbxAnimCurveNode* cn, const FbxVector4& v) {
    for (int i = 0; i < 3; ++i) {
        FbxProperty ch = cn->GetChannel(kChannelNames[i]);
        double x = v[i];
        if (ch.IsValid()) ch.Set(&x, eFbxDouble);
    }
}

// Sets the property's own value and the channel values of every curve node
// animating it; `channels` gives those of a curve node's layer.
template <typename ChannelValue>
void SetStatic(FbxPropertyT<FbxDouble3>& p, const FbxVector4& v, ChannelValue channels) {
    p.Set(FbxDouble3(v[0], v[1], v[2]));
    for (FbxObject* o : p.GetRecord()->srcs)
        if (FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o)) SetChannels(cn, channels(LayerOf(cn)));
}

void ResetNode(FbxNode* node, double frameRate, uint64_t& budget) {
    LocalValues st = internal::EvaluateLocalValues(node, FBXSDK_TIME_INFINITE);
    if (!HasPivotSet(st)) return;
    FbxScene* scene = node->GetScene();
    FbxLongLong step =
        static_cast<FbxLongLong>(std::llround(static_cast<double>(FbxTime::kTicksPerSecond) / frameRate));
    if (step <= 0) step = 1;

    struct Resampled {
        FbxAnimLayer* layer;
        std::vector<FbxLongLong> times;
        std::vector<FbxVector4> t, r, s;
        bool animated[3];
    };
    std::vector<Resampled> layers;
    Folded own;
    Fold(st, own.t, own.r, own.s);
    // What each layer's curve nodes hold is folded on its own: their channel
    // values may differ from the properties' values.
    std::map<FbxAnimLayer*, Folded> views;
    auto view = [&](FbxAnimLayer* layer) -> const Folded& {
        auto it = views.find(layer);
        if (it == views.end()) {
            Folded f;
            Fold(LayerView(node, layer, st), f.t, f.r, f.s);
            it = views.emplace(layer, f).first;
        }
        return it->second;
    };
    for (FbxPropertyT<FbxDouble3>* p : {&node->LclTranslation, &node->LclRotation, &node->LclScaling})
        for (FbxObject* o : p->GetRecord()->srcs)
            if (FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o)) view(LayerOf(cn));

    if (scene) {
        FbxAnimStack* current = scene->GetCurrentAnimationStack();
        for (int i = 0; i < scene->GetSrcObjectCount<FbxAnimStack>(); ++i) {
            FbxAnimStack* stack = scene->GetSrcObject<FbxAnimStack>(i);
            FbxAnimLayer* layer = stack->GetMember(0);
            if (!layer) continue;
            std::set<FbxLongLong> range;
            bool anim[3] = {false, false, false};
            CollectTimes(node->LclTranslation, layer, range, anim[0]);
            CollectTimes(node->LclRotation, layer, range, anim[1]);
            CollectTimes(node->LclScaling, layer, range, anim[2]);
            bool other = false;
            CollectTimes(node->RotationOffset, layer, range, other);
            CollectTimes(node->RotationPivot, layer, range, other);
            CollectTimes(node->PreRotation, layer, range, other);
            CollectTimes(node->PostRotation, layer, range, other);
            CollectTimes(node->ScalingOffset, layer, range, other);
            CollectTimes(node->ScalingPivot, layer, range, other);
            if (range.empty()) continue;
            Resampled rs;
            rs.layer = layer;
            for (int k = 0; k < 3; ++k) rs.animated[k] = anim[k] || other;
            FbxLongLong first = *range.begin(), last = *range.rbegin();
            // Key times come from the file: count in unsigned ticks so that
            // extreme times cannot overflow.
            uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
            // The frames, and the keys themselves: keys between frames (a
            // take of another frame rate) keep their exact values. A frame
            // that a key lies next to (within a hundredth of a step: times
            // written in seconds come back a tick or so off) gives way to it.
            uint64_t frames = span / static_cast<uint64_t>(step) + 2 + range.size();
            if (frames <= kMaxFrames && frames <= budget) {
                budget -= frames;
                const uint64_t near = static_cast<uint64_t>(step) / 100;
                auto nextToKey = [&](FbxLongLong t) {
                    auto key = range.lower_bound(t);
                    if (key != range.end() && static_cast<uint64_t>(*key) - static_cast<uint64_t>(t) <= near)
                        return true;
                    return key != range.begin() && static_cast<uint64_t>(t) - static_cast<uint64_t>(*--key) <= near;
                };
                std::vector<FbxLongLong> grid;
                for (uint64_t offset = 0; offset < span; offset += static_cast<uint64_t>(step)) {
                    const FbxLongLong t = static_cast<FbxLongLong>(static_cast<uint64_t>(first) + offset);
                    if (!nextToKey(t)) grid.push_back(t);
                    if (span - offset <= static_cast<uint64_t>(step)) break;
                }
                std::set_union(grid.begin(), grid.end(), range.begin(), range.end(), std::back_inserter(rs.times));
            } else {
                rs.times.assign(range.begin(), range.end());
            }
            scene->SetCurrentAnimationStack(stack);
            FbxVector4 previous = view(layer).r;
            for (FbxLongLong t : rs.times) {
                FbxVector4 tt, rr, ss;
                Fold(internal::EvaluateLocalValues(node, FbxTime(t)), tt, rr, ss);
                rr = internal::ContinuousEuler(rr, previous);
                previous = rr;
                rs.t.push_back(tt);
                rs.r.push_back(rr);
                rs.s.push_back(ss);
            }
            // Rotation alone moves the translation when there is a pivot, and so on.
            const std::vector<FbxVector4>* sampled[3] = {&rs.t, &rs.r, &rs.s};
            for (int k = 0; k < 3; ++k)
                for (const FbxVector4& v : *sampled[k])
                    if (!(v == sampled[k]->front())) rs.animated[k] = true;
            layers.push_back(std::move(rs));
        }
        if (current) scene->SetCurrentAnimationStack(current);
    }

    SetStatic(node->LclTranslation, own.t, [&](FbxAnimLayer* layer) { return view(layer).t; });
    SetStatic(node->LclRotation, own.r, [&](FbxAnimLayer* layer) { return view(layer).r; });
    SetStatic(node->LclScaling, own.s, [&](FbxAnimLayer* layer) { return view(layer).s; });
    for (Resampled& rs : layers) {
        const Folded& v = view(rs.layer);
        if (rs.animated[0]) WriteCurves(node->LclTranslation, rs.layer, rs.times, rs.t, v.t);
        if (rs.animated[1]) WriteCurves(node->LclRotation, rs.layer, rs.times, rs.r, v.r);
        if (rs.animated[2]) WriteCurves(node->LclScaling, rs.layer, rs.times, rs.s, v.s);
    }
    FbxVector4 zero(0, 0, 0, 0);
    for (FbxPropertyT<FbxDouble3>* p : {&node->RotationOffset, &node->RotationPivot, &node->ScalingOffset,
                                        &node->ScalingPivot, &node->PreRotation, &node->PostRotation}) {
        // The folded values replace any animation of the pivot set.
        std::vector<FbxObject*> sources = p->GetRecord()->srcs;
        for (FbxObject* o : sources)
            if (FbxCast<FbxAnimCurveNode>(o)) internal::Disconnect(o, node, p->GetRecord());
        SetStatic(*p, zero, [&zero](FbxAnimLayer*) { return zero; });
    }
    node->SetRotationOrder(FbxNode::eSourcePivot, eEulerXYZ);
}

}  // namespace

void FbxNode::ResetPivotSetAndConvertAnimation(double frameRate, bool, bool, bool) {
    if (!(frameRate > 0.0) || !std::isfinite(frameRate)) frameRate = 30.0;
    std::vector<FbxNode*> stack{this};
    uint64_t budget = kFrameBudget;
    while (!stack.empty()) {
        FbxNode* n = stack.back();
        stack.pop_back();
        ResetNode(n, frameRate, budget);
        for (int i = n->GetChildCount() - 1; i >= 0; --i) stack.push_back(n->GetChild(i));
    }
}

}  // namespace fbxsdk
