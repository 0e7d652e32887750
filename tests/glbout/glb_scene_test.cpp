// Whole scenes written to GLB: the document, the data behind it, and what an
// independent reader loads from it. Every file lands under the test output
// folder, where the glTF validator checks it after the run.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "glb_assimp.h"
#include "glb_file.h"
#include "glb_scenes.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using namespace glbtest;
using namespace scenetest;

namespace {

int attribute(const rapidjson::Value& primitive, const char* name) {
    return primitive["attributes"].HasMember(name) ? primitive["attributes"][name].GetInt() : -1;
}

// Every mesh kind: points, lines and line strips without and with indices,
// triangles with every attribute, strips, 32-bit indices, and a geometry
// shared by two nodes whose two meshes share one vertex buffer.
std::unique_ptr<Scene> primitivesScene() {
    auto scene = std::make_unique<Scene>();
    GraphNode* root = addRoot(*scene, "root", 1);
    root->camera = new Camera();  // cameras and lights reach only the JSON documents
    root->light = new Light();
    struct Case {
        const char* name;
        int type;
        int vertices;
        std::vector<uint32_t> indices;
        bool allAttributes;
    };
    std::vector<uint32_t> large = {0, 1, 65535, 65535, 1, 65534};
    const Case cases[] = {
        {"points", Points, 4, {}, false},
        {"lines", Lines, 4, {0, 1, 1, 2, 2, 3}, false},
        {"lineStrip", LineStrip, 4, {}, false},
        {"triangles", Triangles, 6, quadIndices(2), true},
        {"triangleStrip", TriangleStrip, 4, {0, 1, 2, 3}, false},
        {"large", Triangles, 65536, large, false},
        {"unindexed", Triangles, 6, {}, false},
    };
    uint64_t id = 100;
    for (const Case& c : cases) {
        GraphNode* node = addNode(root, c.name, id);
        node->geometry =
            addGeometry(*scene, c.name, id, {newMesh(gridVertices(c.vertices, c.allAttributes), c.indices, c.type)});
        ++id;
    }
    VertexBufferData* shared = gridVertices(8);
    Geometry* geometry =
        addGeometry(*scene, "shared", 200, {newMesh(shared, quadIndices(1)), newMesh(shared, {4, 5, 6})});
    GraphNode* a = addNode(root, "sharedA", 201);
    a->position = Vector3(1.0f, 0.0f, 0.0f);
    a->geometry = geometry;
    GraphNode* b = addNode(a, "sharedB", 202);
    b->rotation = Vector3(0.0f, 90.0f, 0.0f);
    b->geometry = geometry;
    return scene;
}

}  // namespace

TEST(GlbScene, WritesEveryPrimitiveKindAsValidData) {
    auto scene = primitivesScene();
    const std::string path = outputPath("primitives.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, scene.get(), modelOptions()));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());

    // Nodes in pre-order, the shared geometry converted once.
    ASSERT_EQ(glb.count("nodes"), 10u);
    EXPECT_STREQ(glb.at("nodes", 0)["name"].GetString(), "root");
    EXPECT_EQ(glb.at("nodes", 0)["children"].Size(), 8u);
    EXPECT_FALSE(glb.doc.HasMember("cameras"));
    EXPECT_FALSE(glb.at("nodes", 0).HasMember("camera"));
    EXPECT_EQ(glb.json.find("KHR_lights_punctual"), std::string::npos);
    EXPECT_EQ(glb.at("nodes", 8)["mesh"].GetInt(), glb.at("nodes", 9)["mesh"].GetInt());
    EXPECT_EQ(glb.at("nodes", 8)["children"][0].GetInt(), 9);
    ASSERT_EQ(glb.count("meshes"), 8u);

    // Modes and index widths: 65535 is the restart value, so it needs 32 bits.
    struct Expected {
        int mode;
        int indexType;  // 0: not indexed
    };
    const Expected expected[] = {{0, 0}, {1, 5123}, {3, 0}, {4, 5123}, {5, 5123}, {4, 5125}, {4, 0}};
    for (unsigned m = 0; m < 7; ++m) {
        SCOPED_TRACE(m);
        const rapidjson::Value& primitive = glb.at("meshes", m)["primitives"][0];
        EXPECT_EQ(primitive["mode"].GetInt(), expected[m].mode);
        if (expected[m].indexType == 0) {
            EXPECT_FALSE(primitive.HasMember("indices"));
        } else {
            EXPECT_EQ(glb.at("accessors", primitive["indices"].GetUint())["componentType"].GetInt(),
                      expected[m].indexType);
        }
    }

    // The shared vertex buffer: one view, one set of accessors for both meshes.
    const rapidjson::Value& shared = glb.at("meshes", 7)["primitives"];
    ASSERT_EQ(shared.Size(), 2u);
    EXPECT_EQ(attribute(shared[0], "POSITION"), attribute(shared[1], "POSITION"));
    EXPECT_NE(shared[0]["indices"].GetInt(), shared[1]["indices"].GetInt());
    unsigned vertexViews = 0;
    for (unsigned v = 0; v < glb.count("bufferViews"); ++v)
        if (glb.at("bufferViews", v).HasMember("target")) ++vertexViews;
    EXPECT_EQ(vertexViews, 8u);  // one per distinct vertex buffer

    // Every attribute kind, interleaved, with its glTF format.
    const rapidjson::Value& all = glb.at("meshes", 3)["primitives"][0]["attributes"];
    std::vector<std::string> names;
    for (auto it = all.MemberBegin(); it != all.MemberEnd(); ++it) names.push_back(it->name.GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"COLOR_0", "JOINTS_0", "NORMAL", "POSITION", "TEXCOORD_0", "TEXCOORD_1",
                                               "TEXCOORD_2", "TEXCOORD_3", "TEXCOORD_4", "TEXCOORD_5", "TEXCOORD_6",
                                               "TEXCOORD_7", "WEIGHTS_0"}));
    const rapidjson::Value& color = glb.at("accessors", all["COLOR_0"].GetUint());
    EXPECT_EQ(color["componentType"].GetInt(), 5121);
    EXPECT_TRUE(color["normalized"].GetBool());
    EXPECT_EQ(glb.at("accessors", all["JOINTS_0"].GetUint())["componentType"].GetInt(), 5121);
    EXPECT_FALSE(glb.at("accessors", all["NORMAL"].GetUint()).HasMember("normalized"));
    const unsigned colorView = color["bufferView"].GetUint();
    const std::string bytes = glb.view(colorView);
    const unsigned colorOffset = color["byteOffset"].GetUint();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + colorOffset, bytes.begin() + colorOffset + 4),
              (std::vector<uint8_t>{255, 128, 0, 255}));  // 1.0, 0.5 (127.5, rounded), -0.2 and 1.5

    // The same counts through an independent reader.
    const AssimpCounts loaded = loadWithAssimp(path);
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    EXPECT_EQ(loaded.nodes, 10u);
    EXPECT_EQ(loaded.meshes, 9u);  // one per primitive
    EXPECT_EQ(loaded.vertices, 4u + 4u + 4u + 6u + 4u + 65536u + 8u + 8u + 6u);
}

namespace {

const uint64_t kMissingJoint = 999;
const char* const kInterpolationTakes[] = {"step", "linear", "cubic"};

// A skinned body on three joints and a fourth that is not in the tree, a face
// with two sparse morph targets, a mesh without normals with one target, and
// takes on all of them.
std::unique_ptr<Scene> animatedScene() {
    auto scene = std::make_unique<Scene>();
    GraphNode* root = addRoot(*scene, "root", 1);
    GraphNode* hips = addNode(root, "hips", 10);
    GraphNode* spine = addNode(hips, "spine", 11);
    addNode(spine, "head", 12);

    Skin* skin = new Skin();
    skin->joints = {10, 11, 12, kMissingJoint};
    for (int j = 0; j < 4; ++j) {
        Matrix m;
        m[13] = -float(j);  // translation y
        skin->inverseBindMatrices.push_back(m);
    }
    Mesh* body = newMesh(gridVertices(6, true), quadIndices(2));
    body->skin = skin;
    addNode(root, "body", 20)->geometry = addGeometry(*scene, "body", 20, {body});

    Mesh* face = newMesh(gridVertices(6), quadIndices(2));
    face->morph = new Morph();
    face->morph->targets = {makeTarget("smile", 6, {1, 4}, 0.5f, true), makeTarget("frown", 6, {0}, -0.25f, false)};
    face->morph->targets[0]->defaultWeight = 0.5f;
    addNode(root, "face", 30)->geometry = addGeometry(*scene, "face", 30, {face});

    VertexBufferData* bare = new VertexBufferData();
    bare->positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Mesh* plain = newMesh(bare);
    plain->morph = new Morph();
    plain->morph->targets = {makeTarget("lift", 3, {0, 1, 2}, 1.0f, true)};  // moves every vertex
    addNode(root, "plain", 40)->geometry = addGeometry(*scene, "plain", 40, {plain});

    // Two meshes of one geometry, only one of them with morph targets, one of
    // which moves nothing.
    Mesh* morphed = newMesh(gridVertices(4), {0, 1, 2});
    morphed->morph = new Morph();
    morphed->morph->targets = {makeTarget("a", 4, {0}, 1.0f, false), makeTarget("still", 4, {}, 0.0f, false)};
    Mesh* unmorphed = newMesh(gridVertices(3));
    addNode(root, "mixed", 50)->geometry = addGeometry(*scene, "mixed", 50, {unmorphed, morphed});

    const std::vector<float> times = {0.0f, 0.5f, 1.0f};
    Animation* walk = new Animation();
    walk->name = "walk";
    NodeAnimation hipsKeys;
    hipsKeys.nodeId = 10;
    hipsKeys.position = makeCurve<Vector3>(Linear, times, {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 0)});
    hipsKeys.scale = makeCurve<Vector3>(Step, times, {Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(1, 1, 1)});
    hipsKeys.rotation = makeCurve<Vector3>(Linear, times, {Vector3(), Vector3(), Vector3()});  // Euler: not written
    NodeAnimation spineKeys;
    spineKeys.nodeId = 11;
    spineKeys.quaternion = makeCurve<Vector4>(Cubic, {0.0f, 1.0f}, {axisAngleZ(0), axisAngleZ(90)});
    NodeAnimation headKeys;  // keys that glTF does not accept are dropped
    headKeys.nodeId = 12;
    headKeys.position = makeCurve<Vector3>(
        Linear, {-0.5f, 0.0f, 0.0f, 0.25f, 0.2f, 1.0f},
        {Vector3(9, 9, 9), Vector3(0, 0, 0), Vector3(9, 9, 9), Vector3(0, 1, 0), Vector3(9, 9, 9), Vector3(0, 2, 0)});
    headKeys.scale = makeCurve<Vector3>(Cubic, {0.5f}, {Vector3(1, 1, 1)});  // one cubic key: linear
    NodeAnimation faceKeys;
    faceKeys.nodeId = 30;
    faceKeys.weights = makeCurve<std::vector<float>>(Linear, times, {{0, 0}, {1, 0.5f}, {0, 1}});
    NodeAnimation bodyKeys;  // the body has no morph targets
    bodyKeys.nodeId = 20;
    bodyKeys.weights = makeCurve<std::vector<float>>(Linear, times, {{0}, {1}, {0}});
    NodeAnimation plainKeys;  // cubic weights: in-tangents, values, out-tangents per key
    plainKeys.nodeId = 40;
    plainKeys.weights = makeCurve<std::vector<float>>(Cubic, {0.0f, 2.0f}, {{0.0f}, {1.0f}});
    plainKeys.weights.Edit().inTangents = {{0.0f}, {0.0f}};
    plainKeys.weights.Edit().outTangents = {{0.0f}, {0.0f}};
    NodeAnimation strayKeys;  // no such node
    strayKeys.nodeId = 777;
    strayKeys.position = hipsKeys.position;
    // The second hips animation would target the same paths again: left out.
    walk->nodeAnimations = {hipsKeys, spineKeys, headKeys, faceKeys, bodyKeys, plainKeys, strayKeys, hipsKeys};
    scene->animations.AddAnimation(walk);

    Animation* idle = new Animation();  // same key times as walk: shares the time accessor
    idle->name = "idle";
    NodeAnimation idleHips;
    idleHips.nodeId = 10;
    idleHips.position = hipsKeys.position;
    idle->nodeAnimations = {idleHips};
    scene->animations.AddAnimation(idle);

    Animation* unselected = new Animation();
    unselected->name = "unselected";
    unselected->nodeAnimations = {idleHips};
    scene->animations.AddAnimation(unselected);

    // One take per interpolation, on every path, all on the same key times.
    const std::vector<float> quarters = {0.0f, 0.25f, 0.5f, 1.0f};
    for (int interpolation : {Step, Linear, Cubic}) {
        Animation* take = new Animation();
        take->name = kInterpolationTakes[interpolation];
        NodeAnimation move, turn, grow, blend;
        move.nodeId = 10;
        move.position = makeCurve<Vector3>(interpolation, quarters,
                                           {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0)});
        turn.nodeId = 11;
        turn.quaternion = makeCurve<Vector4>(interpolation, quarters,
                                             {axisAngleZ(0), axisAngleZ(30), axisAngleZ(60), axisAngleZ(90)});
        grow.nodeId = 12;
        grow.scale = makeCurve<Vector3>(interpolation, quarters,
                                        {Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(3, 3, 3), Vector3(4, 4, 4)});
        blend.nodeId = 30;
        blend.weights = makeCurve<std::vector<float>>(interpolation, quarters, {{0, 0}, {1, 0}, {0, 1}, {0, 0}});
        if (interpolation == Cubic)
            blend.weights.Edit().inTangents = blend.weights.Edit().outTangents = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
        take->nodeAnimations = {move, turn, grow, blend};
        scene->animations.AddAnimation(take);
    }

    Animation* stray = new Animation();  // selected, but nothing in it matches a node
    stray->name = "stray";
    stray->nodeAnimations = {strayKeys};
    scene->animations.AddAnimation(stray);
    return scene;
}

const rapidjson::Value* findChannel(const GlbFile& glb, unsigned animation, int node, const char* path) {
    const rapidjson::Value& channels = glb.at("animations", animation)["channels"];
    for (const auto& channel : channels.GetArray())
        if (channel["target"]["node"].GetInt() == node && std::string(channel["target"]["path"].GetString()) == path)
            return &channel;
    return nullptr;
}

}  // namespace

TEST(GlbScene, WritesSkinsMorphTargetsAndTakes) {
    auto scene = animatedScene();
    const std::string path = outputPath("animated.glb");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SceneWriteServerGLB(path, scene.get(),
                                    modelOptions({"walk", "idle", "stray", "absent", "step", "linear", "cubic"})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GLB skin convertion error - failed to find a node 999\n");
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    // Nodes: root 0, hips 1, spine 2, head 3, body 4, face 5, plain 6, mixed 7.

    // The missing joint keeps its slot, on a node that is not a joint; the
    // skeleton is the common root of the joints.
    ASSERT_EQ(glb.count("skins"), 1u);
    const rapidjson::Value& skin = glb.at("skins", 0);
    std::vector<int> joints;
    for (const auto& j : skin["joints"].GetArray()) joints.push_back(j.GetInt());
    EXPECT_EQ(joints, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(skin["skeleton"].GetInt(), 0);
    EXPECT_EQ(glb.at("accessors", skin["inverseBindMatrices"].GetUint())["count"].GetInt(), 4);
    const std::vector<float> matrices = glb.floats(skin["inverseBindMatrices"].GetUint());
    EXPECT_EQ(matrices[2 * 16 + 13], -2.0f);  // the head's matrix stays in the head's slot
    EXPECT_EQ(glb.at("nodes", 4)["skin"].GetInt(), 0);

    // Sparse morph targets; no NORMAL target on a mesh without normals.
    const rapidjson::Value& face = glb.at("meshes", glb.at("nodes", 5)["mesh"].GetUint());
    EXPECT_EQ(face["weights"].Size(), 2u);
    EXPECT_STREQ(face["extras"]["targetNames"][1].GetString(), "frown");
    const rapidjson::Value& smile = face["primitives"][0]["targets"][0];
    const rapidjson::Value& smileDeltas = glb.at("accessors", smile["POSITION"].GetUint());
    EXPECT_EQ(smileDeltas["count"].GetInt(), 6);
    EXPECT_EQ(smileDeltas["sparse"]["count"].GetInt(), 2);
    EXPECT_EQ(smileDeltas["min"][1].GetDouble(), 0.0);
    EXPECT_EQ(smileDeltas["max"][1].GetDouble(), 0.5);
    EXPECT_TRUE(smile.HasMember("NORMAL"));
    const rapidjson::Value& lift =
        glb.at("meshes", glb.at("nodes", 6)["mesh"].GetUint())["primitives"][0]["targets"][0];
    EXPECT_FALSE(lift.HasMember("NORMAL"));
    // Every vertex moves by 1, so no zero lies among the values.
    EXPECT_EQ(glb.at("accessors", lift["POSITION"].GetUint())["min"][1].GetDouble(), 1.0);
    // All primitives of a mesh have the same number of targets.
    const rapidjson::Value& mixed = glb.at("meshes", glb.at("nodes", 7)["mesh"].GetUint());
    EXPECT_EQ(mixed["primitives"][0]["targets"].Size(), 2u);
    EXPECT_EQ(mixed["primitives"][1]["targets"].Size(), 2u);
    EXPECT_EQ(mixed["weights"].Size(), 2u);
    const rapidjson::Value& still = glb.at("accessors", mixed["primitives"][1]["targets"][1]["POSITION"].GetUint());
    EXPECT_EQ(still["count"].GetInt(), 4);
    EXPECT_EQ(still["sparse"]["count"].GetInt(), 1);

    // Takes: "unselected" and "absent" add nothing, "stray" has no channel left.
    ASSERT_EQ(glb.count("animations"), 5u);
    EXPECT_STREQ(glb.at("animations", 0)["name"].GetString(), "walk");
    EXPECT_STREQ(glb.at("animations", 1)["name"].GetString(), "idle");
    const rapidjson::Value& walk = glb.at("animations", 0);
    EXPECT_EQ(walk["channels"].Size(), 7u);
    ASSERT_TRUE(findChannel(glb, 0, 1, "translation"));
    EXPECT_FALSE(findChannel(glb, 0, 4, "weights"));  // body: no morph targets
    const auto sampler = [&](unsigned a, const rapidjson::Value* channel) -> const rapidjson::Value& {
        return glb.at("animations", a)["samplers"][channel->GetObject()["sampler"].GetUint()];
    };
    const rapidjson::Value& hipsMove = sampler(0, findChannel(glb, 0, 1, "translation"));
    EXPECT_STREQ(hipsMove["interpolation"].GetString(), "LINEAR");
    EXPECT_STREQ(sampler(0, findChannel(glb, 0, 1, "scale"))["interpolation"].GetString(), "STEP");
    EXPECT_EQ(sampler(0, findChannel(glb, 0, 1, "scale"))["input"].GetInt(), hipsMove["input"].GetInt());
    EXPECT_EQ(sampler(1, findChannel(glb, 1, 1, "translation"))["input"].GetInt(), hipsMove["input"].GetInt());
    EXPECT_EQ(sampler(0, findChannel(glb, 0, 5, "weights"))["input"].GetInt(), hipsMove["input"].GetInt());

    const rapidjson::Value& spineTurn = sampler(0, findChannel(glb, 0, 2, "rotation"));
    EXPECT_STREQ(spineTurn["interpolation"].GetString(), "CUBICSPLINE");
    EXPECT_EQ(glb.at("accessors", spineTurn["output"].GetUint())["count"].GetInt(), 6);
    const rapidjson::Value& headMove = sampler(0, findChannel(glb, 0, 3, "translation"));
    EXPECT_EQ(glb.floats(headMove["input"].GetUint()), (std::vector<float>{0.0f, 0.25f, 1.0f}));
    EXPECT_EQ(glb.floats(headMove["output"].GetUint()), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 2, 0}));
    EXPECT_STREQ(sampler(0, findChannel(glb, 0, 3, "scale"))["interpolation"].GetString(), "LINEAR");
    const rapidjson::Value& faceWeights = sampler(0, findChannel(glb, 0, 5, "weights"));
    EXPECT_EQ(glb.floats(faceWeights["output"].GetUint()), (std::vector<float>{0, 0, 1, 0.5f, 0, 1}));
    const rapidjson::Value& plainWeights = sampler(0, findChannel(glb, 0, 6, "weights"));
    EXPECT_EQ(glb.at("accessors", plainWeights["output"].GetUint())["count"].GetInt(), 6);

    // Every path with every interpolation; one time accessor for all of them.
    const char* const names[] = {"STEP", "LINEAR", "CUBICSPLINE"};
    const int input = glb.at("animations", 2)["samplers"][0]["input"].GetInt();
    for (unsigned take = 0; take < 3; ++take) {
        SCOPED_TRACE(kInterpolationTakes[take]);
        const rapidjson::Value& animation = glb.at("animations", 2 + take);
        EXPECT_STREQ(animation["name"].GetString(), kInterpolationTakes[take]);
        ASSERT_EQ(animation["channels"].Size(), 4u);
        const unsigned perKey = take == 2 ? 3 : 1;
        const unsigned counts[] = {4 * perKey, 4 * perKey, 4 * perKey, 8 * perKey};  // weights: two targets
        for (unsigned c = 0; c < 4; ++c) {
            const rapidjson::Value& s = animation["samplers"][c];
            EXPECT_STREQ(s["interpolation"].GetString(), names[take]);
            EXPECT_EQ(s["input"].GetInt(), input);
            EXPECT_EQ(glb.at("accessors", s["output"].GetUint())["count"].GetUint(), counts[c]);
        }
    }

    AssimpCounts loaded = loadWithAssimp(path);
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    EXPECT_EQ(loaded.nodes, 8u);
    EXPECT_EQ(loaded.meshes, 5u);
    EXPECT_EQ(loaded.vertices, 6u + 6u + 3u + 3u + 4u);
    EXPECT_EQ(loaded.animations, 5u);
    for (const char* take : kInterpolationTakes) {
        SCOPED_TRACE(take);
        EXPECT_EQ(loaded.keys[take]["hips"].position, 4u);
        EXPECT_EQ(loaded.keys[take]["spine"].rotation, 4u);
        EXPECT_EQ(loaded.keys[take]["head"].scale, 4u);
        EXPECT_EQ(loaded.keys[take]["face"].morph, 4u);
    }
    EXPECT_EQ(loaded.keys["walk"]["hips"].position, 3u);
    EXPECT_EQ(loaded.keys["walk"]["hips"].scale, 3u);
    EXPECT_EQ(loaded.keys["walk"]["spine"].rotation, 2u);
    EXPECT_EQ(loaded.keys["walk"]["head"].position, 3u);
    EXPECT_EQ(loaded.keys["walk"]["face"].morph, 3u);
    EXPECT_EQ(loaded.keys["walk"]["plain"].morph, 2u);
    EXPECT_EQ(loaded.keys["idle"]["hips"].position, 3u);
}
