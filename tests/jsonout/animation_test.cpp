// Animation and metadata documents, and linear curve evaluation.
#include <cmath>

#include <gtest/gtest.h>

#include "../gltfin/glb_builder.h"
#include "Jzon.h"
#include "json_scenes.h"
#include "anim/CurveEvaluation.h"
#include "writers/json/AnimEvalLinear.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

using namespace jsontest;
using namespace scenetest;

namespace {

AnimCurve<Vector3> Curve(int interpolation, std::vector<float> times, std::vector<Vector3> values,
                         Vector3 defaultValue = Vector3()) {
    AnimCurve<Vector3> curve;
    curve.interpolation = interpolation;
    curve.times = std::move(times);
    curve.values = std::move(values);
    curve.defaultValue = defaultValue;
    return curve;
}

std::string WriteTake(const std::string& test, const Scene& scene, const Animation& take, bool pretty = false) {
    const NodeList list = BuildNodeArrayJSON(scene.root);
    return WriteDocument(test, [&](const std::string& path) { return AnimationWriteJSON(path, take, list, pretty); });
}

}  // namespace

TEST(EvalLinear, SamplesBetweenAndOutsideKeys) {
    const std::vector<float> times = {0, 2, 3};
    const std::vector<Vector3> values = {Vector3(0, 0, 0), Vector3(2, 4, 6), Vector3(-1, -1, -1)};
    struct Case {
        float t;
        Vector3 expected;
    } cases[] = {
        {-1, Vector3(0, 0, 0)},          // before the first key
        {0, Vector3(0, 0, 0)},           // at the first key
        {0.5f, Vector3(0.5f, 1, 1.5f)},  // between two keys
        {2, Vector3(2, 4, 6)},           // at an inner key
        {2.5f, Vector3(0.5f, 1.5f, 2.5f)},
        {3, Vector3(-1, -1, -1)},  // at the last key
        {7, Vector3(-1, -1, -1)},  // after the last key
        {std::nanf(""), Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const Vector3 v = AnimHelpers::evalLinear(c.t, times, values);
        EXPECT_EQ(v, c.expected) << "t = " << c.t;
    }
    // One key holds everywhere.
    EXPECT_EQ(AnimHelpers::evalLinear(5.0f, std::vector<float>{1}, std::vector<Vector3>{Vector3(1, 2, 3)}),
              Vector3(1, 2, 3));
    // Times without values (a short value list from a damaged file) stay in bounds.
    EXPECT_EQ(AnimHelpers::evalLinear(2.5f, times, std::vector<Vector3>{Vector3(1, 1, 1), Vector3(3, 3, 3)}),
              Vector3(3, 3, 3));
    EXPECT_EQ(AnimHelpers::evalLinear(2.5f, times, std::vector<Vector3>{}), Vector3());
}

TEST(AnimationDocument, ChannelsDefaultsInterpolationsAndMissingNodes) {
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    addNode(root, "arm", 2)->rotation = Vector3(0, 45, 0);
    addNode(root, "le\\g", 3)->scale = Vector3(2, 2, 2);

    Animation take;
    take.name = "walk/fast";
    take.duration = 2.5f;
    // Position keyed at 0 and 2 s, scale once at 0.5 s, rotation without keys
    // (and without a default value): it holds the node's own rotation.
    NodeAnimation arm;
    arm.nodeId = 2;
    arm.position = Curve(Linear, {0, 2}, {Vector3(0, 0, 0), Vector3(2, 4, 6)});
    arm.scale = Curve(Linear, {0.5f}, {Vector3(3, 3, 3)}, Vector3(1, 1, 1));
    // Step and cubic channels give their value at every key: the held key,
    // and the spline (flat here: without tangents) before its first key;
    // played linearly, the step needs a hold key one float step before it,
    // the spline keys inside its segment.
    NodeAnimation leg;
    leg.nodeId = 3;
    leg.position = Curve(Step, {0, 1}, {Vector3(9, 9, 9), Vector3(8, 8, 8)}, Vector3(1, 2, 3));
    leg.rotation = Curve(Cubic, {1, 1.5f}, {Vector3(9, 9, 9), Vector3(8, 8, 8)}, Vector3(0, 0, 90));
    // A node that is not in the tree, and one without any keys (skipped).
    NodeAnimation ghost;
    ghost.nodeId = 77;
    ghost.position = Curve(Linear, {0, 1}, {Vector3(0, 0, 0), Vector3(1, 0, 0)});
    NodeAnimation still;
    still.nodeId = 2;
    still.quaternion.times = {0, 1};  // not part of this document
    still.quaternion.values = {Vector4(), Vector4()};
    take.nodeAnimations = {arm, leg, ghost, still};

    const std::string expected =
        "{\"animation\":{\"version\":4,\"name\":\"walk\\/fast\",\"duration\":2.5,\"nodes\":["
        "{\"name\":\"arm\",\"defaults\":{\"r\":[0,45,0],\"s\":[3,3,3]},\"keys\":["
        "{\"t\":0,\"p\":[0,0,0]},{\"t\":0.5,\"p\":[0.5,1,1.5]},{\"t\":2,\"p\":[2,4,6]}]},"
        "{\"name\":\"le\\\\g\",\"defaults\":{\"s\":[2,2,2]},\"keys\":["
        "{\"t\":0,\"p\":[9,9,9],\"r\":[9,9,9]},{\"t\":0.99999994,\"p\":[9,9,9],\"r\":[9,9,9]},"
        "{\"t\":1,\"p\":[8,8,8],\"r\":[9,9,9]},{\"t\":1.0625,\"p\":[8,8,8],\"r\":[8.957031,8.957031,8.957031]},"
        "{\"t\":1.125,\"p\":[8,8,8],\"r\":[8.84375,8.84375,8.84375]},{\"t\":1.25,\"p\":[8,8,8],\"r\":[8.5,8.5,8.5]},"
        "{\"t\":1.375,\"p\":[8,8,8],\"r\":[8.15625,8.15625,8.15625]},"
        "{\"t\":1.4375,\"p\":[8,8,8],\"r\":[8.042969,8.042969,8.042969]},"
        "{\"t\":1.5,\"p\":[8,8,8],\"r\":[8,8,8]}]},"
        "{\"name\":\"missing\",\"defaults\":{\"r\":[0,0,0],\"s\":[0,0,0]},\"keys\":["
        "{\"t\":0,\"p\":[0,0,0]},{\"t\":1,\"p\":[1,0,0]}]}"
        "]}}";
    EXPECT_EQ(WriteTake("animation_channels", scene, take), expected);
}

TEST(AnimationDocument, PrettyPrintedAndEmptyTake) {
    Scene scene;
    addRoot(scene, "root", 1);
    Animation take;
    take.name = "idle";
    NodeAnimation root;
    root.nodeId = 1;
    root.position = Curve(Linear, {0, 1}, {Vector3(0, 0, 0), Vector3(0, 1, 0)});
    root.rotation = Curve(Linear, {0}, {Vector3(0, 0, 0)});
    root.scale = Curve(Linear, {0}, {Vector3(1, 1, 1)});
    take.nodeAnimations = {root};
    EXPECT_EQ(WriteTake("animation_pretty", scene, take, true), Expected("animation_pretty.json"));

    Animation empty;
    empty.name = "empty";
    empty.nodeAnimations.resize(2);
    EXPECT_EQ(WriteTake("animation_empty", scene, empty),
              "{\"animation\":{\"version\":4,\"name\":\"empty\",\"duration\":0,\"nodes\":[]}}");
}

// A glTF take in the animation document: at every key time of a node, each
// channel gives what the glTF sampler gives there (the held key of STEP, the
// blend of LINEAR, rotations along the shorter arc, the spline of
// CUBICSPLINE); rotations as Euler degrees that turn the short way from key
// to key; channels that are not animated hold the node's own value; the
// duration is the latest key time.
TEST(AnimationDocument, GltfTakesAsTheirSamplersPlayThem) {
    const float pi = 3.14159265f;
    auto turn = [pi](float x, float y, float z, float degrees) {  // a unit axis and an angle
        const float h = degrees * pi / 360.0f;
        return std::vector<float>{x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
    };
    auto join = [](std::initializer_list<std::vector<float>> parts) {
        std::vector<float> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    glbtest::Builder b;
    auto sampler = [&b](const std::vector<float>& times, const std::vector<float>& values, const char* type,
                        const char* interpolation) {
        const int input = b.floats(times, "SCALAR");
        return "{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(b.floats(values, type)) +
               ",\"interpolation\":\"" + interpolation + "\"}";
    };
    // Node "b": scale steps 1 -> 2 -> 3; a translation spline from 0 to 8 along
    // x whose first key leaves at 4 per second; a turn about z through 90 to
    // 200 degrees. Node "c": a stepped turn about x, a linear rise.
    const std::string samplers =
        "[" + sampler({0, 1, 2}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, "VEC3", "STEP") + "," +
        sampler({0, 2}, {0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0}, "VEC3", "CUBICSPLINE") + "," +
        sampler({0, 1, 1.5f}, join({turn(0, 0, 1, 0), turn(0, 0, 1, 90), turn(0, 0, 1, 200)}), "VEC4", "LINEAR") + "," +
        sampler({0, 1}, join({turn(1, 0, 0, 30), turn(1, 0, 0, 60)}), "VEC4", "STEP") + "," +
        sampler({0.5f, 1.5f}, {0, 0, 0, 0, 1, 0}, "VEC3", "LINEAR") + "]";
    auto channel = [](int sampler, int node, const char* path) {
        return "{\"sampler\":" + std::to_string(sampler) + ",\"target\":{\"node\":" + std::to_string(node) +
               ",\"path\":\"" + path + "\"}}";
    };
    const std::string channels = "[" + channel(0, 1, "scale") + "," + channel(1, 1, "translation") + "," +
                                 channel(2, 1, "rotation") + "," + channel(3, 2, "rotation") + "," +
                                 channel(4, 2, "translation") + "]";
    glbtest::Loaded r =
        glbtest::load(b.glb("\"nodes\":[{\"name\":\"root\",\"children\":[1,2]},{\"name\":\"b\"},"
                            "{\"name\":\"c\",\"scale\":[3,3,3]}],\"animations\":[{\"name\":\"mix\",\"samplers\":" +
                            samplers + ",\"channels\":" + channels + "}]"),
                      "mix.glb");
    ASSERT_TRUE(r.scene) << r.err;
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    const std::string text = WriteTake("animation_gltf", *r.scene, *r.scene->animations.GetAnimation(0));
    Jzon::Parser parser;
    const Jzon::Node take = parser.parseString(text).get("animation");
    EXPECT_EQ(take.get("duration").toFloat(), 2.0f);

    // Per node: the values that are not keyed, then per key time p, r and s.
    struct Key {
        float t;
        Vector3 p, r, s;
    };
    const struct {
        const char* name;
        const char* defaults;
        std::vector<Key> keys;
    } expected[] = {
        {"b",
         "{}",
         {{0, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1)},
          {1, Vector3(5, 0, 0), Vector3(0, 0, 90), Vector3(2, 2, 2)},
          {1.5f, Vector3(7.125f, 0, 0), Vector3(0, 0, 200), Vector3(2, 2, 2)},
          {2, Vector3(8, 0, 0), Vector3(0, 0, 200), Vector3(3, 3, 3)}}},
        {"c",
         "{\"s\":[3,3,3]}",
         {{0, Vector3(0, 0, 0), Vector3(30, 0, 0), Vector3()},
          {0.5f, Vector3(0, 0, 0), Vector3(30, 0, 0), Vector3()},
          {1, Vector3(0, 0.5f, 0), Vector3(60, 0, 0), Vector3()},
          {1.5f, Vector3(0, 1, 0), Vector3(60, 0, 0), Vector3()}}},
    };
    const Jzon::Node nodes = take.get("nodes");
    ASSERT_EQ(nodes.getCount(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(expected[n].name);
        const Jzon::Node node = nodes.get(n);
        EXPECT_EQ(node.get("name").toString(), expected[n].name);
        Jzon::Writer writer(Jzon::NoFormat);
        std::string defaults;
        writer.writeString(node.get("defaults"), defaults);
        EXPECT_EQ(defaults, expected[n].defaults);
        // Keys at the samplers' times, and (for steps and splines, which the
        // document's players would blend) keys between them, ascending.
        const Jzon::Node keys = node.get("keys");
        ASSERT_GE(keys.getCount(), expected[n].keys.size());
        for (size_t k = 1; k < keys.getCount(); ++k)
            EXPECT_LT(keys.get(k - 1).get("t").toFloat(), keys.get(k).get("t").toFloat());
        size_t k = 0;
        for (const Key& want : expected[n].keys) {
            SCOPED_TRACE(want.t);
            while (k + 1 < keys.getCount() && keys.get(k).get("t").toFloat() < want.t) ++k;
            const Jzon::Node key = keys.get(k);
            EXPECT_EQ(key.get("t").toFloat(), want.t);
            for (const auto& channel :
                 {std::make_pair("p", want.p), std::make_pair("r", want.r), std::make_pair("s", want.s)}) {
                if (!key.has(channel.first)) continue;
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(key.get(channel.first).get(c).toFloat(), channel.second[int(c)], 2e-4f)
                        << channel.first << c;
            }
            EXPECT_EQ(key.has("s"), n == 0);
        }
    }
}

// Keys added to follow splines stay in proportion to the curve: a cubic
// curve that swings hard in each of its 600 segments (as a file made to be
// hard to play may) gains at most 127 keys in a segment and its budget in
// all, the earlier segments first; a gentle one gains none.
TEST(AnimationDocument, KeysAddedForSplinesAreBounded) {
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    addNode(root, "wild", 2);
    addNode(root, "calm", 3);
    const size_t segments = 600;
    NodeAnimation wild, calm;
    wild.nodeId = 2;
    calm.nodeId = 3;
    for (AnimCurve<Vector3>* curve : {&wild.position, &calm.position}) {
        curve->interpolation = Cubic;
        const float swing = curve == &wild.position ? 1e4f : 0.0f;
        for (size_t k = 0; k <= segments; ++k) {
            curve->times.push_back(float(k));
            curve->values.push_back(Vector3(float(k % 2), 0, float(k)));
            curve->inTangents.push_back(Vector3(k % 2 ? swing : -swing, 0, 1));
            curve->outTangents.push_back(Vector3(k % 2 ? swing : -swing, 0, 1));
        }
    }
    Animation take;
    take.name = "swing";
    take.nodeAnimations = {wild, calm};
    Jzon::Parser parser;
    const Jzon::Node nodes =
        parser.parseString(WriteTake("animation_bounded", scene, take)).get("animation").get("nodes");
    const Jzon::Node wildKeys = nodes.get(0).get("keys");
    const size_t added = wildKeys.getCount() - (segments + 1);
    EXPECT_EQ(added, AnimHelpers::followBudget(segments));
    size_t inFirst = 0;
    while (wildKeys.get(inFirst + 1).get("t").toFloat() < 1.0f) ++inFirst;
    EXPECT_LE(inFirst, AnimHelpers::kFollowKeys);
    EXPECT_GT(inFirst, AnimHelpers::kFollowKeysPerSpan);
    EXPECT_EQ(nodes.get(1).get("keys").getCount(), segments + 1);
}

// Distinct buffers, meshes, skins and morphs are counted once however often
// they are met; triangles count every mesh as a triangle list.
TEST(MetadataDocument, CountsDistinctObjects) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    VertexBufferData* shared = rowVertices(6);
    shared->colors.assign(24, 1.0f);
    shared->texCoords[1].assign(12, 0.0f);
    VertexBufferData* skinned = rowVertices(4);
    skinned->normals.assign(12, 0.0f);
    skinned->blendIndices.assign(16, 0);
    skinned->blendWeights.assign(16, 0.25f);
    skinned->texCoords[0].assign(8, 0.0f);
    skinned->texCoords[1].assign(8, 0.0f);

    Mesh* strip = newMesh(shared, {}, TriangleStrip);             // 6 vertices, not indexed: 2 triangles
    Mesh* lines = newMesh(shared, {0, 1, 2, 3, 4, 5, 0}, Lines);  // 7 indices: 2
    Mesh* body = newMesh(skinned, {0, 1, 2, 2, 3, 0});            // 2
    body->skin = new Skin();
    body->morph = new Morph();
    Mesh* noVertices = newMesh(nullptr, {0, 1, 2});
    Geometry* g1 = addGeometry(scene, "g1", 1, {strip, lines, noVertices});
    Geometry* g2 = addGeometry(scene, "g2", 2, {body, strip});
    addNode(root, "a", 1)->geometry = g1;
    addNode(root, "b", 2)->geometry = g2;
    addNode(root, "c", 3)->geometry = g2;

    const std::string expected =
        "{\"meshes\":3,\"meshInstances\":6,\"nodes\":4,\"skins\":1,\"morphs\":1,\"vertices\":10,\"triangles\":6,"
        "\"attributes\":{\"color\":1,\"position\":2,\"normal\":1,\"blendIndices\":1,\"blendWeight\":1,"
        "\"texCoord0\":1,\"texCoord1\":2}}";
    EXPECT_EQ(
        WriteDocument("metadata", [&](const std::string& path) { return MetadataWriteJSON(path, &scene, false); }),
        expected);
}
