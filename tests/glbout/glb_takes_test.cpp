// Takes in GLB files: files of takes alone keep their morph-weight channels,
// and curves whose keys start before 0 begin with the value they have at 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "glb_file.h"
#include "glb_player.h"
#include "glb_scenes.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using namespace glbtest;
using namespace scenetest;

namespace {

// The sampler of the channel on the named node and path, or null.
const rapidjson::Value* findSampler(const GlbFile& glb, unsigned animation, const std::string& node,
                                    const std::string& path) {
    const rapidjson::Value& take = glb.at("animations", animation);
    for (const auto& channel : take["channels"].GetArray()) {
        const rapidjson::Value& target = channel["target"];
        if (glb.at("nodes", target["node"].GetUint())["name"].GetString() == node && target["path"].GetString() == path)
            return &take["samplers"][channel["sampler"].GetUint()];
    }
    return nullptr;
}

// Key times and output values of every channel of the first take, by node
// name and path.
std::map<std::string, std::pair<std::vector<float>, std::vector<float>>> channelsOf(const GlbFile& glb,
                                                                                    const std::string& path) {
    std::map<std::string, std::pair<std::vector<float>, std::vector<float>>> result;
    const rapidjson::Value& take = glb.at("animations", 0);
    for (const auto& channel : take["channels"].GetArray()) {
        if (channel["target"]["path"].GetString() != path) continue;
        const rapidjson::Value& sampler = take["samplers"][channel["sampler"].GetUint()];
        const std::string name = glb.at("nodes", channel["target"]["node"].GetUint())["name"].GetString();
        result[name] = {glb.floats(sampler["input"].GetUint()), glb.floats(sampler["output"].GetUint())};
    }
    return result;
}

}  // namespace

// A file with the take alone gives each node whose weights the take animates
// its mesh with the morph targets, and no other node a mesh.
TEST(GlbTakes, AnimationFilesKeepMorphWeightChannels) {
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    Mesh* face = newMesh(gridVertices(4), {0, 1, 2, 1, 3, 2});
    face->morph = new Morph();
    face->morph->targets = {makeTarget("smile", 4, {1}, 0.5f, true), makeTarget("frown", 4, {2}, -0.5f, true)};
    addNode(root, "face", 2)->geometry = addGeometry(scene, "face", 2, {face});
    addNode(root, "body", 3)->geometry = addGeometry(scene, "body", 3, {newMesh(gridVertices(3))});
    Animation* take = new Animation();
    take->name = "talk";
    NodeAnimation faceKeys, bodyKeys;
    faceKeys.nodeId = 2;
    faceKeys.weights = makeCurve<std::vector<float>>(Linear, {0.0f, 0.5f, 1.0f}, {{0, 0}, {1, 0.25f}, {0, 1}});
    bodyKeys.nodeId = 3;
    bodyKeys.position = makeCurve<Vector3>(Linear, {0.0f, 1.0f}, {Vector3(), Vector3(0, 1, 0)});
    take->nodeAnimations = {faceKeys, bodyKeys};
    scene.animations.AddAnimation(take);

    WriteOptions takesOnly;
    takesOnly.animations = {"talk"};
    const std::string path = outputPath("talk.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, takesOnly));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    ASSERT_EQ(glb.count("meshes"), 1u);
    EXPECT_EQ(glb.at("nodes", 1)["mesh"].GetInt(), 0);
    EXPECT_FALSE(glb.at("nodes", 2).HasMember("mesh"));
    const rapidjson::Value& mesh = glb.at("meshes", 0);
    EXPECT_EQ(mesh["primitives"][0]["targets"].Size(), 2u);
    EXPECT_STREQ(mesh["extras"]["targetNames"][1].GetString(), "frown");
    const rapidjson::Value* weights = findSampler(glb, 0, "face", "weights");
    ASSERT_TRUE(weights);
    EXPECT_EQ(glb.floats((*weights)["input"].GetUint()), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(glb.floats((*weights)["output"].GetUint()), (std::vector<float>{0, 0, 1, 0.25f, 0, 1}));
    EXPECT_TRUE(findSampler(glb, 0, "body", "translation"));

    // Without weight channels the file of takes stays without meshes.
    WriteOptions other;
    other.animations = {"talk"};
    take->nodeAnimations = {bodyKeys};
    const std::string plain = outputPath("talk-plain.glb");
    ASSERT_TRUE(SceneWriteServerGLB(plain, &scene, other));
    EXPECT_EQ(GlbFile(plain).count("meshes"), 0u);
}

// Keys before 0 give way to one key at 0 holding the curve's value there, as
// a glTF player interpolates it: steps hold the earlier key, linear curves
// blend (rotations along the shorter arc), cubic curves follow their spline,
// and the new key's tangents keep the spline after 0.
TEST(GlbTakes, KeysBeforeZeroGiveWayToTheValueAtZero) {
    const float pi = 3.14159265f;
    const Vector4 minus10 = Vector4(0, std::sin(-10 * pi / 360), 0, std::cos(-10 * pi / 360));
    const Vector4 plus10 = Vector4(0, std::sin(10 * pi / 360), 0, std::cos(10 * pi / 360));
    struct Case {
        const char* take;
        int interpolation;
        std::vector<float> times;
        std::vector<float> expectedTimes;
        std::vector<float> translation;  // expected output of a curve with values 0, 2, 4, ... along x
        std::vector<float> rotation;     // expected output of a rotation from -10 to +10 degrees about y
        std::vector<float> weights;      // expected output of weights (v, 1 - v) with v = 0, 2, 4, ...
    };
    const Case cases[] = {
        {"linear",
         Linear,
         {-0.5f, 0.5f},
         {0, 0.5f},
         {1, 0, 0, 2, 0, 0},
         {0, 0, 0, 1, plus10[0], plus10[1], 0, plus10[3]},
         {1, 0, 2, -1}},
        {"step",
         Step,
         {-0.5f, 0.5f},
         {0, 0.5f},
         {0, 0, 0, 2, 0, 0},
         {minus10[0], minus10[1], 0, minus10[3], plus10[0], plus10[1], 0, plus10[3]},
         {0, 1, 2, -1}},
        // Zero tangents: the spline's midpoint is the mean, its slope 1.5 x the
        // rise per second there; the later key keeps its tangents.
        {"cubic", Cubic, {-0.5f, 0.5f}, {0, 0.5f}, {3, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, {}, {}},
        // Every key before 0: the last value is held from 0 on.
        {"before", Linear, {-1.0f, -0.5f}, {0}, {2, 0, 0}, {plus10[0], plus10[1], 0, plus10[3]}, {2, -1}},
        // A key at 0 needs no other.
        {"atzero", Linear, {-1.0f, 0.0f, 1.0f}, {0, 1}, {2, 0, 0, 4, 0, 0}, {}, {2, -1, 4, -3}},
    };
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    Mesh* face = newMesh(gridVertices(3));
    face->morph = new Morph();
    face->morph->targets = {makeTarget("a", 3, {0}, 1.0f, false), makeTarget("b", 3, {1}, 1.0f, false)};
    addNode(root, "face", 2)->geometry = addGeometry(scene, "face", 2, {face});
    std::set<std::string> names;
    for (const Case& c : cases) {
        Animation* take = new Animation();
        take->name = c.take;
        NodeAnimation keys;
        keys.nodeId = 2;
        std::vector<Vector3> positions;
        std::vector<std::vector<float>> weights;
        for (size_t k = 0; k < c.times.size(); ++k) {
            positions.push_back(Vector3(2.0f * k, 0, 0));
            weights.push_back({2.0f * k, 1.0f - 2.0f * k});
        }
        keys.position = makeCurve<Vector3>(c.interpolation, c.times, positions);
        if (!c.rotation.empty()) keys.quaternion = makeCurve<Vector4>(c.interpolation, c.times, {minus10, plus10});
        if (!c.weights.empty()) keys.weights = makeCurve<std::vector<float>>(c.interpolation, c.times, weights);
        take->nodeAnimations = {keys};
        scene.animations.AddAnimation(take);
        names.insert(c.take);
    }
    const std::string path = outputPath("before-zero.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions(names)));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    for (unsigned a = 0; a < glb.count("animations"); ++a) {
        const std::string take = glb.at("animations", a)["name"].GetString();
        SCOPED_TRACE(take);
        const Case& c =
            *std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return take == k.take; });
        const struct {
            const char* path;
            const std::vector<float>& expected;
        } paths[] = {{"translation", c.translation}, {"rotation", c.rotation}, {"weights", c.weights}};
        for (const auto& p : paths) {
            SCOPED_TRACE(p.path);
            const rapidjson::Value* sampler = findSampler(glb, a, "face", p.path);
            ASSERT_EQ(sampler != nullptr, !p.expected.empty());
            if (!sampler) continue;
            EXPECT_EQ(glb.floats((*sampler)["input"].GetUint()), c.expectedTimes);
            const std::vector<float> output = glb.floats((*sampler)["output"].GetUint());
            ASSERT_EQ(output.size(), p.expected.size());
            for (size_t i = 0; i < output.size(); ++i) EXPECT_NEAR(output[i], p.expected[i], 1e-6f) << i;
        }
    }
    EXPECT_EQ(glb.count("animations"), 5u);
}

// A cubic rotation whose keys start before 0: the key at 0 holds the spline's
// value there, normalised, and the slopes of the new segment keep the
// rotation played from 0 on with the source's (the spline's value at 0 is
// far from unit length here: the keys are 140 degrees apart).
TEST(GlbTakes, CubicRotationFoldedAtZeroKeepsItsCourse) {
    const float pi = 3.14159265f;
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    addNode(root, "arm", 2);
    AnimCurve<Vector4> source =
        makeCurve<Vector4>(Cubic, {-0.5f, 0.5f, 1.0f},
                           {Vector4(0, 0, std::sin(-70 * pi / 360), std::cos(-70 * pi / 360)),
                            Vector4(std::sin(70 * pi / 360), 0, 0, std::cos(70 * pi / 360)), Vector4(0, 0, 0, 1)});
    source.outTangents[0] = Vector4(0.3f, 0.5f, 0.2f, 0);
    source.inTangents[1] = Vector4(0, -0.4f, 0.6f, 0.1f);
    Animation* take = new Animation();
    take->name = "reach";
    NodeAnimation keys;
    keys.nodeId = 2;
    keys.quaternion = source;
    take->nodeAnimations = {keys};
    scene.animations.AddAnimation(take);
    const std::string path = outputPath("folded.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions({"reach"})));

    Sampler original;
    original.interpolation = "CUBICSPLINE";
    original.times = source.times;
    for (size_t k = 0; k < 3; ++k)
        for (const Vector4* v : {&source.inTangents[k], &source.values[k], &source.outTangents[k]})
            for (int i = 0; i < 4; ++i) original.output.push_back((*v)[i]);
    const Sampler written = FindSampler(GlbFile(path), "arm", "rotation");
    ASSERT_EQ(written.times, (std::vector<float>{0, 0.5f, 1.0f}));
    double largest = 0;
    for (int step = 0; step <= 100; ++step) {
        const float t = step / 100.0f;
        const std::vector<double> a = original.At(t, true), b = written.At(t, true);
        for (int i = 0; i < 4; ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    }
    EXPECT_LT(largest, 0.002);
}

// The example avatar as a model file and a file of takes, in every naming
// mode: the take file holds every weight channel of the whole conversion with
// all its keys. With the take window starting at 0.5 s, the head's keys at
// -0.5 s (-10 degrees) and 0.5 s (+10 degrees) start at 0 with no rotation.
// The glTF validator checks every file after the run.
TEST(GlbTakes, AvatarTakesKeepEveryWeightKey) {
    const std::string input = testsupport::sourceDir() + "/examples/avatar.fbx";
    const std::string dir = outputPath("");
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-i", input});
        const testsupport::RunResult r = testsupport::runKestrune(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    };
    run({"-o", dir + "whole.glb"});
    GlbFile whole(dir + "whole.glb");
    const auto expected = channelsOf(whole, "weights");
    size_t keys = 0;
    for (const auto& channel : expected) keys += channel.second.first.size();
    EXPECT_EQ(expected.size(), 60u);  // every weight curve of the take
    EXPECT_EQ(keys, 154u);

    const struct {
        const char* mode;
        const char* takeFile;
    } modes[] = {{"combine", "anim.glb"}, {"numbered", "anim000.glb"}, {"take", "animIdle.glb"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.mode);
        const std::string sub = std::string(mode.mode) + "-";
        run({"-m", dir + sub + "model.glb", "-a", dir + sub + "anim.glb", "-f", mode.mode});
        GlbFile takes(dir + sub + mode.takeFile);
        ASSERT_FALSE(takes.doc.HasParseError());
        EXPECT_EQ(channelsOf(takes, "weights"), expected);
        EXPECT_EQ(channelsOf(takes, "rotation"), channelsOf(whole, "rotation"));
    }

    run({"-m", dir + "late-model.glb", "-a", dir + "late.glb", "-s", "0.5"});
    const auto head = channelsOf(GlbFile(dir + "late.glb"), "rotation")["Head"];
    const float half = 10.0f * 3.14159265f / 360.0f;
    EXPECT_EQ(head.first, (std::vector<float>{0.0f, 0.5f}));
    ASSERT_EQ(head.second.size(), 8u);
    const std::vector<float> expectedHead = {0, 0, 0, 1, 0, std::sin(half), 0, std::cos(half)};
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(head.second[i], expectedHead[i], 1e-5f) << i;
}
