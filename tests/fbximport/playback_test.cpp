// FBX takes as players see them: the GLB samplers and the JSON animation
// document of a take, evaluated densely, against the source curves.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../glbout/glb_player.h"
#include "fbx_import_support.h"
#include "readers/fbx/MorphTargetTables.h"
#include "readers/fbx/fbxreaderanimation.h"
#include "writers/gltf/SceneWriteServerGLB.h"
#include "writers/json/SceneWriteServerJSON.h"

using namespace fbximport;

namespace {

const int kConstant = 0x02, kLinear = 0x04, kCubicAuto = 0x08 | 0x100, kConstantNext = 0x02 | 0x100;

Vector4 ToVector4(const std::vector<double>& q) { return Vector4(float(q[0]), float(q[1]), float(q[2]), float(q[3])); }

uint64_t IdOf(const ReadResult& r, const std::string& name) {
    GraphNode* node = FindNode(r.scene->root, name);
    EXPECT_TRUE(node) << name;
    return node ? node->GetUniqueID() : 0;
}

// The source curve at fine steps: the reader samples the FBX curves every
// 1/600 s without reduction, so every key is the source's own value.
AnimCurve<Vector3> SourceRotation(const std::string& fbx, const std::string& name, const std::string& node) {
    ReadOptions options;
    options.keyframeInterval = 1.0f / 600;
    ReadResult r = ReadFbx(fbx, name + "_source", options);
    EXPECT_TRUE(r.scene) << r.err;
    if (!r.scene || r.scene->animations.GetNumAnimations() == 0) return {};
    const NodeAnimation* entry = FindAnimation(*r.scene->animations.GetAnimation(0), IdOf(r, node));
    return entry ? entry->rotation : AnimCurve<Vector3>();
}

// Reads the FBX with the options and writes the take as a GLB file.
glbtest::GlbFile ConvertToGlb(const std::string& fbx, const std::string& name, const ReadOptions& options) {
    ReadResult r = ReadFbx(fbx, name, options);
    EXPECT_TRUE(r.scene) << r.err;
    const std::string path = glbtest::outputPath(name + ".glb");
    if (r.scene && r.scene->animations.GetNumAnimations() > 0) {
        WriteOptions write;
        write.model = true;
        write.animations = {r.scene->animations.GetAnimation(0)->name};
        EXPECT_TRUE(SceneWriteServerGLB(path, r.scene.get(), write));
    }
    return glbtest::GlbFile(path);
}

// The largest angle between the GLB rotation of the node and the source, at
// every source sample.
double LargestRotationError(const glbtest::GlbFile& glb, const std::string& node, const AnimCurve<Vector3>& source) {
    const glbtest::Sampler sampler = glbtest::FindSampler(glb, node, "rotation");
    EXPECT_FALSE(sampler.times.empty()) << node;
    if (sampler.times.empty()) return 1e9;
    double largest = 0;
    for (size_t k = 0; k < source.times.size(); ++k) {
        const Vector4 played = ToVector4(sampler.At(source.times[k], true));
        largest = std::max(largest, glbtest::AngleDegrees(played, eulerToQuat(source.values[k])));
    }
    return largest;
}

// A list of keys played linearly: the segment from the last key at or before
// t (so a hold key printed with the time of the next key plays as a step).
double PlayLinear(const std::vector<float>& times, const std::vector<double>& values, float t) {
    const size_t next = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    if (next == 0) return values.front();
    if (next == times.size()) return values.back();
    const double u = (t - times[next - 1]) / (times[next] - times[next - 1]);
    return values[next - 1] * (1 - u) + values[next] * u;
}

}  // namespace

// The quaternion slope is the derivative of the quaternion of the Euler
// angles: a central difference of eulerToQuat agrees for turns about every
// axis and about several at once.
TEST(FbxPlayback, QuaternionSlopeIsTheDerivative) {
    const struct {
        Vector3 degrees, slope;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 120)},        {Vector3(30, 0, 0), Vector3(-90, 0, 0)},
        {Vector3(0, 250, 0), Vector3(0, 400, 0)},      {Vector3(10, -70, 160), Vector3(35, 80, -300)},
        {Vector3(405, 20, -95), Vector3(1e3, -5, 60)},
    };
    for (const auto& c : cases) {
        const float h = 1e-3f;  // seconds
        const Vector4 ahead = eulerToQuat(c.degrees + c.slope * h), behind = eulerToQuat(c.degrees - c.slope * h);
        const Vector4 slope = eulerToQuatSlope(c.degrees, c.slope);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(slope[i], (ahead[i] - behind[i]) / (2 * h), 1e-3)
                << i << " at " << c.degrees[0] << " " << c.degrees[1] << " " << c.degrees[2];
        }
    }
}

// Cubic rotations in a GLB file follow the FBX curve between the keys, within
// 0.1 degrees: automatic and user tangents, turns about one and three axes,
// segments turning more than half a turn, which keep their way round (a sign
// flip to the shorter arc would go back), and flat tangents at every key,
// which ease in and out.
TEST(FbxPlayback, CubicRotationsFollowTheSource) {
    const auto user = [](std::vector<Key> keys, std::vector<float> slopes) {
        for (size_t k = 0; k < keys.size(); ++k) keys[k].data[0] = keys[k].data[1] = slopes[k];
        return keys;
    };
    const double frame = 1.0 / 30;
    const struct {
        const char* name;
        std::vector<Key> x, y, z;
    } cases[] = {
        {"spin", {}, {}, Keys({{0, 0}, {10 * frame, 40}, {20 * frame, 80}, {30 * frame, 60}}, kCubicAuto)},
        {"fast", user(Keys({{0, 0}, {0.25, 90}, {0.5, 200}, {0.75, 240}}, kCubicUser), {300, 400, 300, 100}), {}, {}},
        {"axes", Keys({{0, 0}, {0.4, 30}, {0.8, 10}}, kCubicAuto), Keys({{0, 10}, {0.3, -20}, {0.8, 15}}, kCubicAuto),
         Keys({{0, 0}, {0.4, 40}, {0.8, 70}}, kCubicAuto)},
        {"wide", {}, {}, user(Keys({{0, 0}, {1, 200}, {2, 400}}, kCubicUser), {200, 200, 200})},
        {"ease", user(Keys({{0, 0}, {0.5, 90}, {1, 0}}, kCubicUser), {0, 0, 0}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Avatar avatar;
        const int64_t layer = avatar.b.AddLayer(avatar.b.AddStack(c.name));
        avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, c.x, c.y, c.z);
        const std::string fbx = avatar.Ascii();
        ReadOptions cubic;
        cubic.cubicCurves = true;
        const glbtest::GlbFile glb = ConvertToGlb(fbx, std::string("cubic_") + c.name, cubic);
        EXPECT_EQ(glbtest::FindSampler(glb, "Bone", "rotation").interpolation, "CUBICSPLINE");
        const double error = LargestRotationError(glb, "Bone", SourceRotation(fbx, c.name, "Bone"));
        EXPECT_LT(error, 0.1);
    }
}

// Constant keys hold their value up to the next key, in the GLB file and in
// the JSON document, with or without cubic curves and when sampling: a curve
// that only steps is a STEP sampler; a curve that also ramps is linear with
// a hold key just before each step (just after the key, for keys that hold
// the next value).
TEST(FbxPlayback, SteppedKeysHold) {
    Avatar avatar;
    const int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Steps"));
    avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, {}, {}, Keys({{0, 45}, {0.63, 218}, {1.3, 405}}, kConstant));
    std::vector<Key> mixed = Keys({{0, 1}, {0.4, 3}, {0.9, 2}, {1.3, 6}}, kLinear);
    mixed[0].flags = kConstant;
    mixed[2].flags = kConstantNext;
    avatar.Animate(layer, avatar.boneC, "T", {0, 0, 0}, mixed);
    avatar.Channel(avatar.headShapes, layer, "ai_jawOpen", Keys({{0, 0}, {0.5, 100}, {1, 40}}, kConstant));
    const std::string fbx = avatar.Ascii();

    struct Case {
        const char* name;
        bool cubic;
        float interval;
    };
    for (const Case& c : {Case{"plain", false, 0.0f}, Case{"cubic", true, 0.0f}, Case{"sampled", false, 0.1f}}) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.cubicCurves = c.cubic;
        options.keyframeInterval = c.interval;
        ReadResult r = ReadFbx(fbx, std::string("steps_") + c.name, options);
        ASSERT_TRUE(r.scene) << r.err;
        const std::string base = glbtest::outputPath(std::string("steps_") + c.name);
        WriteOptions write;
        write.model = true;
        write.animations = {"Steps"};
        ASSERT_TRUE(SceneWriteServerGLB(base + ".glb", r.scene.get(), write));
        ASSERT_TRUE(SceneWriteServerJSON(base + ".json", r.scene.get(), write));
        const glbtest::GlbFile glb(base + ".glb");

        // Rotation: 45 degrees until 0.63 s, 218 until 1.3 s, then 405 (45).
        const glbtest::Sampler rotation = glbtest::FindSampler(glb, "Bone", "rotation");
        EXPECT_EQ(rotation.interpolation, "STEP");
        const std::pair<float, float> turns[] = {{0.5, 45}, {0.6299, 45}, {0.63, 218}, {1.2999, 218}, {2, 405}};
        for (const auto& at : turns) {
            const double angle =
                glbtest::AngleDegrees(ToVector4(rotation.At(at.first, true)), eulerToQuat(Vector3(0, 0, at.second)));
            EXPECT_LT(angle, 1e-3) << at.first << " " << rotation.times.size();
        }

        // Translation: 1 until 0.4 s, a ramp to 2 at 0.9 s, 6 just after it.
        const glbtest::Sampler translation = glbtest::FindSampler(glb, "Bone.001", "translation");
        EXPECT_EQ(translation.interpolation, "LINEAR");
        const std::pair<float, float> expected[] = {{0.2, 1}, {0.3999, 1}, {0.4, 3}, {0.65, 2.5f},
                                                    {0.9, 2}, {0.9001, 6}, {1.2, 6}, {1.5, 6}};
        for (const auto& at : expected) {
            EXPECT_NEAR(translation.At(at.first, false)[0], at.second, 1e-6) << at.first;
        }

        // The JSON document, played linearly, shows both the same.
        rapidjson::Document json;
        json.Parse(testsupport::readFile(base + ".json").c_str());
        ASSERT_FALSE(json.HasParseError());
        const struct {
            const char *node, *channel;
            int component;
            const std::pair<float, float>* begin;
            const std::pair<float, float>* end;
        } tracks[] = {{"Bone", "r", 2, std::begin(turns), std::end(turns)},
                      {"Bone.001", "p", 0, std::begin(expected), std::end(expected)}};
        for (const auto& track : tracks) {
            for (const auto& node : json["animation"]["nodes"].GetArray()) {
                if (std::string(node["name"].GetString()) != track.node) continue;
                std::vector<float> times;
                std::vector<double> values;
                for (const auto& key : node["keys"].GetArray()) {
                    times.push_back(key["t"].GetFloat());
                    values.push_back(key[track.channel][track.component].GetDouble());
                }
                // A step's hold key lies one float step from its key, and
                // the document's times tell them apart.
                for (size_t k = 1; k < times.size(); ++k) EXPECT_LT(times[k - 1], times[k]) << track.node;
                for (auto at = track.begin; at != track.end; ++at) {
                    EXPECT_NEAR(PlayLinear(times, values, at->first), at->second, 1e-4) << track.node << at->first;
                }
            }
        }

        // The jaw's weight curve steps too.
        const GraphNode* head = FindNode(r.scene->root, "universal_head_head_GRP")->children[0];
        const NodeAnimation* entry = FindAnimation(*r.scene->animations.GetAnimation(0), head->GetUniqueID());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->weights->interpolation, Step);
    }
}

// One rotation tolerance is one angle for both outputs: at every source key,
// the GLB quaternions (played spherically) and the JSON Euler angles (played
// linearly) of a reduced curve stay within it, in degrees.
TEST(FbxPlayback, RotationToleranceIsOneAngle) {
    Avatar avatar;
    const int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Wobble"));
    std::vector<Key> x, y, z;
    for (int f = 0; f <= 120; ++f) {
        const double t = f / 60.0;
        x.push_back(Keys({{t, float(30 * std::sin(0.5 * M_PI * t))}}, kLinear)[0]);
        y.push_back(Keys({{t, float(20 * std::sin(0.7 * M_PI * t + 1))}}, kLinear)[0]);
        z.push_back(Keys({{t, float(45 * t + 5 * std::sin(2 * t))}}, kLinear)[0]);
    }
    avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, x, y, z);
    const std::string fbx = avatar.Ascii();
    ReadResult source = ReadFbx(fbx, "wobble_source");
    ASSERT_TRUE(source.scene);
    const AnimCurve<Vector3> keys =
        FindAnimation(*source.scene->animations.GetAnimation(0), IdOf(source, "Bone"))->rotation;
    ASSERT_EQ(keys.times.size(), 121u);

    for (float percent : {1.0f, 5.0f}) {
        SCOPED_TRACE(percent);
        const float degrees = percent / 100;
        ReadOptions options;
        options.rotationTolerance = percent;
        ReadResult r = ReadFbx(fbx, "wobble", options);
        ASSERT_TRUE(r.scene);
        const std::string base = glbtest::outputPath("wobble_" + std::to_string(int(percent)));
        WriteOptions write;
        write.model = true;
        write.animations = {"Wobble"};
        ASSERT_TRUE(SceneWriteServerGLB(base + ".glb", r.scene.get(), write));
        ASSERT_TRUE(SceneWriteServerJSON(base + ".json", r.scene.get(), write));

        const glbtest::Sampler rotation = glbtest::FindSampler(glbtest::GlbFile(base + ".glb"), "Bone", "rotation");
        EXPECT_LT(rotation.times.size(), keys.times.size());  // the tolerance does reduce
        rapidjson::Document json;
        json.Parse(testsupport::readFile(base + ".json").c_str());
        ASSERT_FALSE(json.HasParseError());
        std::vector<float> times;
        std::vector<double> euler[3];
        for (const auto& node : json["animation"]["nodes"].GetArray()) {
            if (std::string(node["name"].GetString()) != "Bone") continue;
            for (const auto& key : node["keys"].GetArray()) {
                times.push_back(key["t"].GetFloat());
                for (int i = 0; i < 3; ++i) euler[i].push_back(key["r"][i].GetDouble());
            }
        }
        ASSERT_LT(times.size(), keys.times.size());

        double glbError = 0, jsonError = 0;
        for (size_t k = 0; k < keys.times.size(); ++k) {
            const Vector4 expected = eulerToQuat(keys.values[k]);
            glbError = std::max(glbError, glbtest::AngleDegrees(ToVector4(rotation.At(keys.times[k], true)), expected));
            for (int i = 0; i < 3; ++i) {
                jsonError =
                    std::max(jsonError, std::fabs(PlayLinear(times, euler[i], keys.times[k]) - keys.values[k][i]));
            }
        }
        EXPECT_LE(glbError, degrees * 1.001);
        EXPECT_LE(jsonError, degrees * 1.001);
        EXPECT_GT(glbError, degrees / 4);  // the reduction uses what it may
    }
}
