// FBX takes as players see them: the GLB samplers and the JSON animation
// document of a take, evaluated densely, against the source curves.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../gltfin/glb_builder.h"
#include "../glbout/glb_player.h"
#include "anim/CurveEvaluation.h"
#include "assimp_inputs.h"
#include "fbx_import_support.h"
#include "math/Quaternion.h"
#include "readers/fbx/MorphTargetTables.h"
#include "readers/fbx/fbxreaderanimation.h"
#include "writers/json/AnimEvalLinear.h"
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
AnimCurve<Vector3> SourceCurve(const std::string& fbx, const std::string& name, const std::string& node,
                               AnimCurve<Vector3> NodeAnimation::*curve) {
    ReadOptions options;
    options.keyframeInterval = 1.0f / 600;
    ReadResult r = ReadFbx(fbx, name + "_source", options);
    EXPECT_TRUE(r.scene) << r.err;
    if (!r.scene || r.scene->animations.GetNumAnimations() == 0) return {};
    const NodeAnimation* entry = FindAnimation(*r.scene->animations.GetAnimation(0), IdOf(r, node));
    return entry ? entry->*curve : AnimCurve<Vector3>();
}

AnimCurve<Vector3> SourceRotation(const std::string& fbx, const std::string& name, const std::string& node) {
    return SourceCurve(fbx, name, node, &NodeAnimation::rotation);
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

namespace {

using Value = std::vector<double>;  // a position, or a rotation as a quaternion (x, y, z, w)

Value QuaternionOf(const Vector3& degrees) {
    Quaternion q;
    EulerToQuaternion(q, degrees);
    return {q.x, q.y, q.z, q.w};
}

std::vector<float> Flat(const std::vector<Value>& values) {
    std::vector<float> flat;
    for (const Value& v : values) flat.insert(flat.end(), v.begin(), v.end());
    return flat;
}

// A GLB input with one node, "N", and one channel; the source's own motion
// is that sampler as glTF plays it.
struct GltfChannel {
    std::string bytes;
    glbtest::Sampler source;
};
GltfChannel OneChannel(const char* path, const char* interpolation, const std::vector<float>& times,
                       const std::vector<Value>& output) {
    glbtest::Builder b;
    const int input = b.floats(times, "SCALAR");
    const size_t width = output.front().size();
    const int values = b.floats(Flat(output), width == 4 ? "VEC4" : "VEC3");
    GltfChannel c;
    c.bytes = b.glb("\"nodes\":[{\"name\":\"N\"}],\"animations\":[{\"name\":\"Take\",\"samplers\":[{\"input\":" +
                    std::to_string(input) + ",\"output\":" + std::to_string(values) + ",\"interpolation\":\"" +
                    interpolation + "\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"" + path +
                    "\"}}]}]");
    c.source.interpolation = interpolation;
    c.source.times = times;
    c.source.output = Flat(output);
    c.source.width = width;
    return c;
}

// A DAE input whose node "n0" is animated by 4x4 matrices, one a key, of the
// rotations (X, then Y, then Z, degrees) at times 0, 0.5, 1 and so on.
std::string DaeMatrixChannel(const std::vector<Vector3>& rotations) {
    std::string times, values;
    for (size_t k = 0; k < rotations.size(); ++k) {
        char number[64];
        std::snprintf(number, sizeof number, "%g ", 0.5 * double(k));
        times += number;
        const double d = M_PI / 180, x = rotations[k][0] * d, y = rotations[k][1] * d, z = rotations[k][2] * d;
        const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                     sz = std::sin(z);
        // Rz * Ry * Rx for column vectors, row by row, and no translation.
        const double m[16] = {cy * cz,
                              sx * sy * cz - cx * sz,
                              cx * sy * cz + sx * sz,
                              0,
                              cy * sz,
                              sx * sy * sz + cx * cz,
                              cx * sy * sz - sx * cz,
                              0,
                              -sy,
                              sx * cy,
                              cx * cy,
                              0,
                              0,
                              0,
                              0,
                              1};
        for (double v : m) {
            std::snprintf(number, sizeof number, "%.17g ", v);
            values += number;
        }
    }
    const std::string n = std::to_string(rotations.size());
    const std::string animation =
        "<animation id=\"an0\"><source id=\"n0-t\"><float_array id=\"n0-ta\" count=\"" + n + "\">" + times +
        "</float_array><technique_common><accessor source=\"#n0-ta\" count=\"" + n +
        "\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
        "<source id=\"n0-v\"><float_array id=\"n0-va\" count=\"" +
        std::to_string(16 * rotations.size()) + "\">" + values +
        "</float_array><technique_common><accessor source=\"#n0-va\" count=\"" + n +
        "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
        "<sampler id=\"n0-s\"><input semantic=\"INPUT\" source=\"#n0-t\"/><input semantic=\"OUTPUT\" "
        "source=\"#n0-v\"/><input semantic=\"INTERPOLATION\" source=\"#n0-i\"/></sampler>"
        "<channel source=\"#n0-s\" target=\"n0/transform\"/></animation>";
    return assimpinputs::DaeDocument(animation,
                                     "<node id=\"n0\" name=\"n0\"><matrix sid=\"transform\">1 0 0 0 0 1 0 0 "
                                     "0 0 1 0 0 0 0 1</matrix></node>");
}

// The keys of one channel of the animation document, played linearly.
struct DocumentTrack {
    std::vector<float> times;
    std::vector<double> values[3];

    DocumentTrack(const std::string& path, const std::string& node, const char* channel) {
        rapidjson::Document json;
        json.Parse(testsupport::readFile(path).c_str());
        EXPECT_FALSE(json.HasParseError()) << path;
        if (json.HasParseError()) return;
        for (const auto& track : json["animation"]["nodes"].GetArray()) {
            if (track["name"].GetString() != node) continue;
            for (const auto& key : track["keys"].GetArray()) {
                times.push_back(key["t"].GetFloat());
                for (int i = 0; i < 3; ++i) values[i].push_back(key[channel][i].GetDouble());
            }
        }
    }
    Vector3 At(float t) const {
        Vector3 v;
        for (int i = 0; i < 3; ++i) v[i] = float(PlayLinear(times, values[i], t));
        return v;
    }
};

// The largest distance between a played and a source value: the angle in
// degrees between rotations, the largest difference of a component between
// positions.
double Distance(const Value& played, const Value& source) {
    if (played.size() == 4) return glbtest::AngleDegrees(ToVector4(played), ToVector4(source));
    double largest = 0;
    for (size_t i = 0; i < played.size(); ++i) largest = std::max(largest, std::fabs(played[i] - source[i]));
    return largest;
}

}  // namespace

// What consumers play between the keys: the animation document blends its
// keys linearly, a GLB player slerps quaternion keys. Each written curve,
// played so at many points between the source's keys (and one float step
// before each), stays with the source's own motion: steps hold, splines and
// slerps are followed, far turns keep their way round, turns through a pole
// of the pitch stay whole, and matrices near a pole give their own rotation.
TEST(Playback, WrittenCurvesFollowTheSourceBetweenKeys) {
    struct Input {
        std::string file, bytes;
        std::vector<std::string> options;
        const char* node;
    };
    struct Case {
        const char* name;
        Input input;
        const char* channel;  // of the document ("p", "r"), or GLB ("translation", "rotation")
        std::function<Value(float)> source;
        std::vector<float> keys;  // the source's key times; between them only for `between`
        bool between;
        double tolerance;  // degrees, or for positions a share of the range the source moves through
    };

    // glTF channels, played from the document against their samplers.
    auto gltf = [](const char* name, const char* file, const GltfChannel& c, double tolerance) {
        const bool rotation = c.source.width == 4;
        const glbtest::Sampler source = c.source;
        return Case{name,
                    {std::string(file) + ".glb", c.bytes, {}, "N"},
                    rotation ? "r" : "p",
                    [source, rotation](float t) { return source.At(t, rotation); },
                    source.times,
                    true,
                    tolerance};
    };
    const float pi = 3.14159265358979f;
    auto aboutZ = [pi](float degrees) {
        return Value{0, 0, std::sin(degrees * pi / 360), std::cos(degrees * pi / 360)};
    };
    const GltfChannel step = OneChannel("translation", "STEP", {0, 1, 2.5f}, {{4, 4, 4}, {-1, 0.5, 2}, {3, -2, 1}});
    const std::vector<Value> stepTurns = {QuaternionOf({0, 0, 0}), QuaternionOf({170, 20, -100}),
                                          QuaternionOf({10, -60, 40})};
    const std::vector<Value> cubicMoves = {{0, 0, 0},  {0, 0, 0}, {3, -2, 1}, {-2, 1, 4}, {1, 1, 1},
                                           {2, 5, -3}, {4, 0, 0}, {2, 2, 2},  {0, 0, 0}};
    // In-tangent, value and out-tangent per key; through the pole at 1 s.
    const std::vector<Value> cubicTurns = {{0, 0, 0, 0}, QuaternionOf({0, 0, 0}),     {2, 0, 0, 0},
                                           {0, 2, 0, 0}, QuaternionOf({0, 90, 0}),    {0, -1, 1, 0},
                                           {0, 0, 0, 0}, QuaternionOf({90, 30, -40}), {0, 0, 0, 0}};
    // Blender's spline from 95 degrees to -179 about Z: the keys' dot
    // product is negative, and the spline turns through 0, the long way.
    const Value longIn = aboutZ(95), longOut = aboutZ(-179);
    Value slope(4);
    for (int i = 0; i < 4; ++i) slope[i] = longOut[i] - longIn[i];
    const std::vector<Value> poleTurns = {QuaternionOf({25, 60, 0}), QuaternionOf({25, 120, 0}),
                                          QuaternionOf({-60, 85, 70})};

    // Linear FBX Euler rotations of "Bone", from (0, 0, 0) at 0 s, one
    // segment to `to` at 1 s and back at 2 s, played from the GLB file.
    auto fbxLinear = [](const char* name, const char* file, const Vector3& to) {
        Avatar avatar;
        const int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Turn"));
        std::vector<Key> channels[3];
        for (int c = 0; c < 3; ++c) channels[c] = Keys({{0, 0}, {1, to[c]}, {2, 0}}, kLinear);
        avatar.Animate(layer, avatar.boneA, "R", {0, 0, 0}, channels[0], channels[1], channels[2]);
        return Case{name,       {std::string(file) + ".fbx", avatar.Ascii(), {}, "Bone"},
                    "rotation", [to](float t) { return QuaternionOf(to * (t <= 1 ? t : 2 - t)); },
                    {0, 1, 2},  true,
                    0.1};
    };

    // A cubic FBX take kept with -b: a rotation and a translation with
    // steep user slopes, against the reader's fine samples of them.
    Avatar cubicAvatar;
    const int64_t layer = cubicAvatar.b.AddLayer(cubicAvatar.b.AddStack("Swing"));
    auto user = [](std::vector<Key> keys, std::vector<float> slopes) {
        for (size_t k = 0; k < keys.size(); ++k) keys[k].data[0] = keys[k].data[1] = slopes[k];
        return keys;
    };
    cubicAvatar.Animate(layer, cubicAvatar.boneA, "R", {0, 0, 0},
                        user(Keys({{0, 0}, {0.5, 60}, {1, 20}}, kCubicUser), {400, -300, 200}),
                        user(Keys({{0, 10}, {0.5, 70}, {1, -30}}, kCubicUser), {-200, 500, 0}));
    cubicAvatar.Animate(layer, cubicAvatar.boneA, "T", {0, 0, 0},
                        user(Keys({{0, 0}, {0.5, 40}, {1, 10}}, kCubicUser), {300, -250, 100}));
    const Input swing = {"swing.fbx", cubicAvatar.Ascii(), {"-b", "true"}, "Bone"};
    const AnimCurve<Vector3> swingTurn = SourceCurve(swing.bytes, "swing", "Bone", &NodeAnimation::rotation);
    const AnimCurve<Vector3> swingMove = SourceCurve(swing.bytes, "swing", "Bone", &NodeAnimation::position);
    auto swingTurnAt = [&swingTurn](float t) {
        return QuaternionOf(AnimHelpers::evalLinear(t, swingTurn.times, swingTurn.values));
    };
    auto swingMoveAt = [&swingMove](float t) {
        const Vector3 v = AnimHelpers::evalLinear(t, swingMove.times, swingMove.values);
        return Value{v[0], v[1], v[2]};
    };

    // Matrices near the pole, one a half second: at their keys.
    const std::vector<Vector3> nearPole = {
        {30, 89.975f, 20}, {30, 89.99f, -15}, {-40, 89.999f, 60}, {10, -89.98f, 5}, {-120, 89.9f, 150}};
    const Input dae = {"pole.dae", DaeMatrixChannel(nearPole), {}, "n0"};
    auto matrixAt = [&nearPole](float t) { return QuaternionOf(nearPole[size_t(std::lround(t * 2))]); };
    const std::vector<float> matrixKeys = {0, 0.5f, 1, 1.5f, 2};

    const Case cases[] = {
        gltf("step", "step", step, 1e-5),
        gltf("step turn", "step_turn", OneChannel("rotation", "STEP", {0, 1, 2}, stepTurns), 1e-3),
        gltf("cubic", "cubic", OneChannel("translation", "CUBICSPLINE", {0, 1, 2.5f}, cubicMoves), 0.001),
        gltf("cubic turn", "cubic_turn", OneChannel("rotation", "CUBICSPLINE", {0, 1, 2}, cubicTurns), 0.1),
        gltf("long-way cubic", "long_way",
             OneChannel("rotation", "CUBICSPLINE", {0, 1}, {slope, longIn, slope, slope, longOut, slope}), 0.1),
        gltf("linear through the pole", "pole", OneChannel("rotation", "LINEAR", {0, 1, 2}, poleTurns), 0.1),
        fbxLinear("FBX Euler (90, 90, 0)", "fbx_9090", {90, 90, 0}),
        fbxLinear("FBX Euler 270 about Z", "fbx_270", {0, 0, 270}),
        fbxLinear("FBX Euler past the pole", "fbx_pole", {-30, 100, 140}),
        {"FBX cubic turn", swing, "r", swingTurnAt, {0, 0.5f, 1}, true, 0.1},
        {"FBX cubic position", swing, "p", swingMoveAt, {0, 0.5f, 1}, true, 0.001},
        {"DAE matrices near the pole", dae, "r", matrixAt, matrixKeys, false, 1e-3},
        {"DAE matrices near the pole, GLB", dae, "rotation", matrixAt, matrixKeys, false, 1e-3},
    };
    EnsureNodeFilter();
    const std::string inputs = glbtest::inputDir("playback");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = inputs + "/" + c.input.file;
        ASSERT_TRUE(testsupport::writeFile(input, c.input.bytes));
        const std::string base = testsupport::freshOutputDir("playback/" + c.input.file);
        for (const auto& output : {std::vector<std::string>{"-a", base + "/take.json"}, {"-o", base + "/take.glb"}}) {
            std::vector<std::string> args = {"-i", input};
            args.insert(args.end(), output.begin(), output.end());
            args.insert(args.end(), c.input.options.begin(), c.input.options.end());
            const testsupport::RunResult run = testsupport::runKestrune(args);
            ASSERT_EQ(run.status, 0) << run.err;
        }

        std::function<Value(float)> played;
        const std::string channel = c.channel;
        if (channel == "p" || channel == "r") {
            const DocumentTrack track(base + "/take.json", c.input.node, c.channel);
            ASSERT_FALSE(track.times.empty());
            for (size_t k = 1; k < track.times.size(); ++k) ASSERT_LT(track.times[k - 1], track.times[k]);
            played = [track, channel](float t) {
                const Vector3 v = track.At(t);
                return channel == "r" ? QuaternionOf(v) : Value{v[0], v[1], v[2]};
            };
        } else {
            const glbtest::Sampler sampler =
                glbtest::FindSampler(glbtest::GlbFile(base + "/take.glb"), c.input.node, channel);
            ASSERT_FALSE(sampler.times.empty());
            played = [sampler, channel](float t) { return sampler.At(t, channel == "rotation"); };
        }
        std::vector<float> times;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            times.push_back(c.keys[k]);
            if (!c.between || k + 1 == c.keys.size()) continue;
            times.push_back(AnimHelpers::timeBeside(c.keys[k + 1], -1));
            for (int j = 1; j < 500; ++j) times.push_back(c.keys[k] + (c.keys[k + 1] - c.keys[k]) * float(j) / 500);
        }
        double tolerance = c.tolerance;
        if (channel == "p" || channel == "translation") {
            double range = 0;
            for (size_t i = 0; i < 3; ++i) {
                double low = HUGE_VAL, high = -HUGE_VAL;
                for (float t : times) {
                    low = std::min(low, c.source(t)[i]);
                    high = std::max(high, c.source(t)[i]);
                }
                range = std::max(range, high - low);
            }
            tolerance *= range;
        }
        double worst = 0;
        float worstAt = 0;
        auto check = [&](float t) {
            const double error = Distance(played(t), c.source(t));
            if (error > worst) {
                worst = error;
                worstAt = t;
            }
        };
        for (float t : times) check(t);
        EXPECT_LE(worst, tolerance) << "at " << worstAt;
    }
}
