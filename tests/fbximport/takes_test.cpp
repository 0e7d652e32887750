// Takes of an FBX avatar: the window, key times and values, quaternions,
// reduction, sampling, cubic curves, the compensation curves, and refused
// keyframe intervals.
#include <cmath>
#include <limits>

#include "fbx_import_support.h"

using namespace fbximport;

namespace {

const float kRoot2 = 0.70710677f;

// One take "Walk" in [0.5, 2.5]: the hips move along X, the first bone turns
// about X.
Avatar Walking() {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Walk"));
    avatar.Animate(layer, avatar.hips, "T", {0, 100, 0}, Keys({{0.5, 1}, {1.5, 3}, {2.5, 5}}));
    avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, Keys({{0.5, 0}, {2.5, 90}}));
    return avatar;
}

uint64_t IdOf(const ReadResult& r, const std::string& name) {
    GraphNode* node = FindNode(r.scene->root, name);
    EXPECT_TRUE(node) << name;
    return node ? node->GetUniqueID() : 0;
}

TEST(FbxTakes, KeyTimesValuesAndQuaternions) {
    ReadResult r = ReadFbx(Walking().Ascii(), "walk");
    ASSERT_TRUE(r.scene) << r.out << r.err;
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    const Animation& take = *r.scene->animations.GetAnimation(0);
    EXPECT_EQ(take.name, "Walk");
    EXPECT_FLOAT_EQ(take.duration, 2.0f);

    // Hips, Bone and the two compensation entries (always present). Nodes
    // without keys have none, nor have scaffold targets without weight keys.
    ASSERT_EQ(take.nodeAnimations.size(), 4u);
    EXPECT_EQ(take.nodeAnimations[0].nodeId, IdOf(r, "Hips"));
    EXPECT_EQ(take.nodeAnimations[1].nodeId, IdOf(r, "Bone"));
    EXPECT_EQ(take.nodeAnimations[2].nodeId, IdOf(r, "CompBone_SSC"));
    EXPECT_EQ(take.nodeAnimations[3].nodeId, IdOf(r, "BothBone_SSC"));
    EXPECT_FALSE(FindAnimation(take, IdOf(r, "Bone.002")));

    const NodeAnimation& hips = take.nodeAnimations[0];
    EXPECT_EQ(hips.position.interpolation, Linear);
    EXPECT_EQ(hips.position.times, (std::vector<float>{0, 1, 2}));
    ASSERT_EQ(hips.position.values.size(), 3u);
    EXPECT_EQ(hips.position.values[1], Vector3(3, 100, 0));  // unkeyed channels keep the static value
    EXPECT_TRUE(hips.rotation.times.empty());
    EXPECT_EQ(hips.scale.defaultValue, Vector3(2, 4, 0.5f));
    EXPECT_TRUE(hips.scale.times.empty());

    const NodeAnimation& bone = take.nodeAnimations[1];
    EXPECT_TRUE(bone.position.times.empty());
    EXPECT_EQ(bone.position.defaultValue, Vector3(10, 0, 0));
    EXPECT_EQ(bone.rotation.times, (std::vector<float>{0, 2}));
    EXPECT_EQ(bone.quaternion.times, bone.rotation.times);
    ASSERT_EQ(bone.quaternion.values.size(), 2u);
    EXPECT_EQ(bone.quaternion.values[0], Vector4(0, 0, 0, 1));
    EXPECT_NEAR(bone.quaternion.values[1][0], kRoot2, 1e-7);
    EXPECT_NEAR(bone.quaternion.values[1][3], kRoot2, 1e-7);
    EXPECT_EQ(bone.quaternion.values[1][1], 0.0f);
    EXPECT_EQ(bone.quaternion.values[1][2], 0.0f);

    // The compensation entry of a node without keys has no keys either.
    EXPECT_TRUE(take.nodeAnimations[2].position.times.empty());
    EXPECT_TRUE(take.nodeAnimations[2].scale.times.empty());
}

TEST(FbxTakes, WindowFromOptions) {
    struct Case {
        float start, end;
        int takes;
        float duration;
        std::vector<float> hipsTimes;  // keys outside the window are kept
    };
    const Case cases[] = {
        {0.0f, -1.0f, 1, 2.0f, {0, 1, 2}},  {1.0f, 2.0f, 1, 1.0f, {-0.5f, 0.5f, 1.5f}},
        {-5.0f, 10.0f, 1, 2.0f, {0, 1, 2}}, {2.6f, -1.0f, 0, 0.0f, {}},  // every key before the start: no take
        {0.0f, 0.4f, 0, 0.0f, {}},                                       // every key after the end
    };
    const std::string fbx = Walking().Ascii();
    for (const Case& c : cases) {
        ReadOptions options;
        options.animationStart = c.start;
        options.animationEnd = c.end;
        ReadResult r = ReadFbx(fbx, "window", options);
        ASSERT_TRUE(r.scene);
        ASSERT_EQ(r.scene->animations.GetNumAnimations(), c.takes) << c.start << " " << c.end;
        if (!c.takes) continue;
        const Animation& take = *r.scene->animations.GetAnimation(0);
        EXPECT_FLOAT_EQ(take.duration, c.duration);
        ASSERT_EQ(take.nodeAnimations[0].position.times.size(), c.hipsTimes.size());
        for (size_t k = 0; k < c.hipsTimes.size(); ++k) {
            EXPECT_NEAR(take.nodeAnimations[0].position.times[k], c.hipsTimes[k], 1e-6);
        }
    }
}

// Flat runs go, and the tolerances remove what linear interpolation
// restores; sampling replaces the source keys by steps of the interval.
TEST(FbxTakes, ReductionAndSampling) {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Reduce"));
    avatar.Animate(layer, avatar.hips, "T", {0, 0, 0},
                   Keys({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3.05f}}));
    avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, Keys({{0, 0}, {1, 10}, {2, 20.5f}, {3, 30}}));
    avatar.Animate(layer, avatar.boneC, "S", {1, 1, 1}, Keys({{0, 1}, {1.2, 2}}));
    const std::string fbx = avatar.Ascii();

    {
        ReadResult r = ReadFbx(fbx, "reduce_none");
        ASSERT_TRUE(r.scene);
        const Animation& take = *r.scene->animations.GetAnimation(0);
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Hips"))->position.times, (std::vector<float>{0, 3, 4, 5, 6}));
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Bone"))->rotation.times, (std::vector<float>{0, 1, 2, 3}));
    }
    {
        ReadOptions options;
        options.positionTolerance = 0.1f;   // 0.1 % of the range 0 to 100 (y stays at 100)
        options.rotationTolerance = 60.0f;  // 0.6 degrees, for the Euler and the quaternion curve
        ReadResult r = ReadFbx(fbx, "reduce_tolerance", options);
        ASSERT_TRUE(r.scene);
        const Animation& take = *r.scene->animations.GetAnimation(0);
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Hips"))->position.times, (std::vector<float>{0, 3, 6}));
        const NodeAnimation* bone = FindAnimation(take, IdOf(r, "Bone"));
        EXPECT_EQ(bone->rotation.times, (std::vector<float>{0, 3}));
        EXPECT_EQ(bone->quaternion.times, (std::vector<float>{0, 3}));
        // The scale curve is not reduced without a scale tolerance.
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Bone.001"))->scale.times, (std::vector<float>{0, 1.2f}));
    }
    {
        ReadOptions options;
        options.keyframeInterval = 0.5f;
        ReadResult r = ReadFbx(fbx, "sampled", options);
        ASSERT_TRUE(r.scene) << r.err;
        const Animation& take = *r.scene->animations.GetAnimation(0);
        const AnimCurve<Vector3>& scale = FindAnimation(take, IdOf(r, "Bone.001"))->scale;
        ASSERT_EQ(scale.times.size(), 4u);
        const float times[] = {0, 0.5f, 1.0f, 1.2f};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(scale.times[k], times[k], 1e-6) << k;
        EXPECT_NEAR(scale.values[1][0], 1.0f + 0.5f / 1.2f, 1e-5);
        EXPECT_EQ(scale.values[3], Vector3(2, 1, 1));
        // The flat start of the hips curve collapses to its ends after sampling too.
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Hips"))->position.times.front(), 0.0f);
        EXPECT_EQ(FindAnimation(take, IdOf(r, "Hips"))->position.times[1], 3.0f);
    }
}

TEST(FbxTakes, CubicCurvesOption) {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Cubic"));
    std::vector<Key> cubic = Keys({{0, 0}, {1, 2}, {2, 0}}, kCubicUser);
    for (Key& k : cubic) k.data[0] = k.data[1] = 1.5f;
    avatar.Animate(layer, avatar.hips, "T", {0, 0, 0}, cubic);
    avatar.Animate(layer, avatar.boneA, "T", {0, 0, 0}, Keys({{0, 0}, {2, 1}}, 2));
    avatar.Animate(layer, avatar.boneC, "T", {0, 0, 0}, Keys({{0, 0}, {2, 1}}, 4), Keys({{0, 0}, {2, 1}}, 2));
    std::vector<Key> turn = Keys({{0, 0}, {2, 90}}, kCubicUser);
    for (Key& k : turn) k.data[0] = k.data[1] = 45.0f;
    avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, turn);
    const std::string fbx = avatar.Ascii();

    struct Case {
        const char* node;
        int32_t plain, cubicOption;
    };
    // Curves that only step stay steps without the option too.
    const Case cases[] = {{"Hips", Linear, Cubic}, {"Bone", Step, Step}, {"Bone.001", Linear, Linear}};
    for (bool option : {false, true}) {
        ReadOptions options;
        options.cubicCurves = option;
        ReadResult r = ReadFbx(fbx, option ? "cubic_on" : "cubic_off", options);
        ASSERT_TRUE(r.scene);
        const Animation& take = *r.scene->animations.GetAnimation(0);
        for (const Case& c : cases) {
            const AnimCurve<Vector3>& position = FindAnimation(take, IdOf(r, c.node))->position;
            EXPECT_EQ(position.interpolation, option ? c.cubicOption : c.plain) << c.node;
            const bool tangents = option && c.cubicOption == Cubic;
            EXPECT_EQ(position.inTangents.size(), tangents ? position.times.size() : 0u) << c.node;
            EXPECT_EQ(position.outTangents.size(), tangents ? position.times.size() : 0u) << c.node;
        }
        if (!option) continue;
        // Tangents come from the curve's slopes; the quaternion tangents are
        // the quaternion's slopes: 45 degrees a second about X at 0 turn x
        // at pi / 360 per degree.
        const NodeAnimation* hips = FindAnimation(take, IdOf(r, "Hips"));
        ASSERT_EQ(hips->position.times.size(), 3u);
        EXPECT_NE(hips->position.outTangents[0][0], 0.0f);
        EXPECT_EQ(hips->position.outTangents[0][1], 0.0f);
        const NodeAnimation* bone = FindAnimation(take, IdOf(r, "Bone"));
        ASSERT_EQ(bone->quaternion.interpolation, Cubic);
        EXPECT_EQ(bone->quaternion.values[0], Vector4(0, 0, 0, 1));
        ASSERT_EQ(bone->quaternion.inTangents.size(), bone->rotation.inTangents.size());
        EXPECT_EQ(bone->rotation.outTangents[0], Vector3(45, 0, 0));
        EXPECT_NEAR(bone->quaternion.outTangents[0][0], 45 * 3.14159265 / 360, 1e-6);
        EXPECT_EQ(bone->quaternion.outTangents[0][3], 0.0f);
    }
}

// The compensation parent's scale curve is the reciprocal of its parent's,
// with the tangents of 1/s (-s'/s^2).
TEST(FbxTakes, CompensationCurves) {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Grow"));
    std::vector<Key> grow = Keys({{0, 2}, {1, 4}}, kCubicUser);
    grow[0].data[0] = 3.0f;
    grow[0].data[1] = 1.0f;
    grow[1].data[0] = 2.0f;
    grow[1].data[1] = 2.0f;
    avatar.Animate(layer, avatar.hips, "S", {2, 4, 0.5}, grow);
    avatar.Animate(layer, avatar.compBone, "T", {1, 2, 3}, Keys({{0, 1}, {1, 5}}));
    avatar.Animate(layer, avatar.compBone, "R", {10, 0, 0}, Keys({{0, 10}, {1, 20}}));
    // HeadComp is compensated too, but its group is removed before the takes.
    avatar.Animate(layer, avatar.headComp, "T", {0, 7, 0}, Keys({{0, 0}, {1, 1}}));
    ReadOptions options;
    options.cubicCurves = true;
    ReadResult r = ReadFbx(avatar.Ascii(), "compensation", options);
    ASSERT_TRUE(r.scene) << r.err;
    const Animation& take = *r.scene->animations.GetAnimation(0);

    const NodeAnimation* hips = FindAnimation(take, IdOf(r, "Hips"));
    const NodeAnimation* ssc = FindAnimation(take, IdOf(r, "CompBone_SSC"));
    const NodeAnimation* node = FindAnimation(take, IdOf(r, "CompBone"));
    ASSERT_TRUE(hips && ssc && node);
    EXPECT_EQ(ssc + 1, node);  // directly before its node's entry
    EXPECT_EQ(ssc->position.times, (std::vector<float>{0, 1}));
    EXPECT_EQ(ssc->position.values[1], Vector3(5, 2, 3));
    EXPECT_TRUE(node->position.times.empty());
    EXPECT_TRUE(node->position.values.empty());

    const AnimCurve<Vector3>& s = hips->scale;
    const AnimCurve<Vector3>& inv = ssc->scale;
    ASSERT_EQ(s.interpolation, Cubic);
    EXPECT_EQ(inv.interpolation, Cubic);
    EXPECT_EQ(inv.times, s.times);
    EXPECT_EQ(inv.defaultValue, s.defaultValue);
    ASSERT_EQ(inv.values.size(), 2u);
    ASSERT_EQ(inv.inTangents.size(), 2u);
    ASSERT_EQ(inv.outTangents.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        for (int c = 0; c < 3; ++c) {
            const float v = s.values[k][c];
            EXPECT_FLOAT_EQ(inv.values[k][c], 1.0f / v);
            EXPECT_FLOAT_EQ(inv.inTangents[k][c], -s.inTangents[k][c] / (v * v));
            EXPECT_FLOAT_EQ(inv.outTangents[k][c], -s.outTangents[k][c] / (v * v));
        }
    }
    EXPECT_NE(s.outTangents[0][0], 0.0f);
    EXPECT_FLOAT_EQ(inv.values[1][0], 0.25f);

    // The compensated node of the removed group is read as a plain node
    // (its compensation parent was deleted with the group; the sanitizer
    // build catches any read of it).
    bool headCompEntry = false;
    for (const NodeAnimation& entry : take.nodeAnimations) {
        if (entry.position.values.size() == 2 && entry.position.values[1] == Vector3(1, 7, 0)) headCompEntry = true;
    }
    EXPECT_TRUE(headCompEntry);
}

TEST(FbxTakes, StacksWithoutKeysAndRepeatedNames) {
    Avatar avatar;
    avatar.b.AddLayer(avatar.b.AddStack("Empty"));
    int64_t first = avatar.b.AddLayer(avatar.b.AddStack("Take"));
    avatar.Animate(first, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {1, 1}}));
    int64_t second = avatar.b.AddLayer(avatar.b.AddStack("Take"));
    avatar.Animate(second, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {3, 1}}));
    int64_t third = avatar.b.AddLayer(avatar.b.AddStack("Run"));
    avatar.Animate(third, avatar.boneA, "T", {0, 0, 0}, Keys({{1, 0}, {2, 1}}));
    ReadResult r = ReadFbx(avatar.Ascii(), "stacks");
    ASSERT_TRUE(r.scene);
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 2);
    EXPECT_EQ(r.scene->animations.GetAnimation(0)->name, "Take");
    EXPECT_FLOAT_EQ(r.scene->animations.GetAnimation(0)->duration, 1.0f);
    EXPECT_EQ(r.scene->animations.GetAnimation(1)->name, "Run");
    EXPECT_NE(r.out.find("AnimationDictionary::AddAnimation : Animation Take occurs more than once"),
              std::string::npos);
}

// Intervals that are not finite or too fine are refused before the load.
// A take whose curves would need more values than one file may have is
// skipped with a message; the other takes are read.
TEST(FbxTakes, RefusedIntervalsAndSkippedTakes) {
    Avatar avatar;
    const int64_t first = avatar.b.AddLayer(avatar.b.AddStack("Long"));
    avatar.Animate(first, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {100000, 1}}));
    avatar.Animate(avatar.b.AddLayer(avatar.b.AddStack("Short")), avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {2, 1}}));
    const int64_t faces = avatar.b.AddLayer(avatar.b.AddStack("Faces"));
    avatar.Animate(faces, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {2000, 1}}));
    avatar.Channel(avatar.headShapes, faces, "ai_jawOpen", Keys({{0, 0}, {2000, 100}}));
    const std::string fbx = avatar.Ascii();
    const float inf = std::numeric_limits<float>::infinity();
    for (float interval : {1e-9f, 1e-5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        ReadOptions options;
        options.keyframeInterval = interval;
        ReadResult r = ReadFbx(fbx, "refused_interval", options);
        EXPECT_FALSE(r.scene) << interval;
        EXPECT_EQ(r.err.rfind("ERROR: keyframe-interval", 0), 0u) << interval << ": " << r.err;
    }

    // Long: 2e8 steps of the hips. Faces: 4e6 steps, few transform values,
    // but every step of the jaw's weight curve holds one value per target of
    // each group it drives (over 200). Each is more than a file may have.
    ReadOptions options;
    options.keyframeInterval = 0.0005f;
    ReadResult r = ReadFbx(fbx, "skipped_take", options);
    ASSERT_TRUE(r.scene) << r.err;
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    EXPECT_EQ(r.scene->animations.GetAnimation(0)->name, "Short");
    EXPECT_EQ(r.err.rfind("WARNING: Take 'Long' skipped: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("WARNING: Take 'Faces' skipped: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("536870912"), std::string::npos) << r.err;

    // Source keys need no sampling: both takes are read.
    ReadResult keys = ReadFbx(fbx, "source_keys");
    ASSERT_TRUE(keys.scene) << keys.err;
    EXPECT_EQ(keys.scene->animations.GetNumAnimations(), 3);
    EXPECT_EQ(keys.err, "");
}

// A one-hour take on thirty animated nodes sampled 30 times a second.
TEST(FbxTakes, HourLongTakeSampled) {
    SceneBuilder b;
    b.SetUnitScale(100.0);
    const int64_t geo = b.AddModel("geo_GRP");
    const int64_t layer = b.AddLayer(b.AddStack("Hour"));
    for (int i = 0; i < 30; ++i) {
        const int64_t joint = b.AddModel("Joint" + std::to_string(i), geo);
        const int64_t node = b.AddCurveNode(layer, joint, "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        b.AddCurve(node, "X", Keys({{0, 0}, {3600, 3600}}));
    }
    ReadOptions options;
    options.keyframeInterval = 0.0333333f;
    ReadResult r = ReadFbx(b.Binary(), "hour", options);
    ASSERT_TRUE(r.scene) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    const Animation& take = *r.scene->animations.GetAnimation(0);
    EXPECT_FLOAT_EQ(take.duration, 3600.0f);
    const NodeAnimation* last = FindAnimation(take, IdOf(r, "Joint29"));
    ASSERT_TRUE(last);
    // Every step of the interval moves the joint, so no key is dropped: the
    // 108001 steps below 3600 s (the interval is a little under 1/30 s) and
    // the end.
    ASSERT_EQ(last->position.times.size(), 108002u);
    EXPECT_FLOAT_EQ(last->position.times.back(), 3600.0f);
    EXPECT_NEAR(last->position.values[54000][0], 1799.9982f, 1e-2f);
}

}  // namespace
