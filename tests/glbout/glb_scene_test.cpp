// Whole scenes written to GLB: the document, the data behind it, and what an
// independent reader loads from it. Every file lands under the test output
// folder, where the glTF validator checks it after the run.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "glb_assimp.h"
#include "glb_file.h"
#include "glb_scenes.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using namespace glbtest;

namespace {

std::string outputPath(const std::string& name) {
    static const std::string dir = testsupport::freshOutputDir("glbout");
    return dir + "/" + name;
}

int attribute(const rapidjson::Value& primitive, const char* name) {
    return primitive["attributes"].HasMember(name) ? primitive["attributes"][name].GetInt() : -1;
}

// Every mesh kind: points, lines and line strips without and with indices,
// triangles with every attribute, strips, 32-bit indices, and a geometry
// shared by two nodes whose two meshes share one vertex buffer.
std::unique_ptr<Scene> primitivesScene() {
    auto scene = std::make_unique<Scene>();
    GraphNode* root = addNode(nullptr, "root", 1);
    scene->root = root;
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
            addGeometry(*scene, c.name, id, {makeMesh(c.type, gridVertices(c.vertices, c.allAttributes), c.indices)});
        ++id;
    }
    VertexBufferData* shared = gridVertices(8);
    Geometry* geometry = addGeometry(*scene, "shared", 200,
                                     {makeMesh(Triangles, shared, quadIndices(1)), makeMesh(Triangles, shared, {4, 5, 6})});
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
    EXPECT_EQ(names, (std::vector<std::string>{"COLOR_0", "JOINTS_0", "NORMAL", "POSITION", "TEXCOORD_0",
                                                "TEXCOORD_1", "TEXCOORD_2", "TEXCOORD_3", "TEXCOORD_4", "TEXCOORD_5",
                                                "TEXCOORD_6", "TEXCOORD_7", "WEIGHTS_0"}));
    const rapidjson::Value& color = glb.at("accessors", all["COLOR_0"].GetUint());
    EXPECT_EQ(color["componentType"].GetInt(), 5121);
    EXPECT_TRUE(color["normalized"].GetBool());
    EXPECT_EQ(glb.at("accessors", all["JOINTS_0"].GetUint())["componentType"].GetInt(), 5121);
    EXPECT_FALSE(glb.at("accessors", all["NORMAL"].GetUint()).HasMember("normalized"));
    const unsigned colorView = color["bufferView"].GetUint();
    const std::string bytes = glb.view(colorView);
    const unsigned colorOffset = color["byteOffset"].GetUint();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + colorOffset, bytes.begin() + colorOffset + 4),
              (std::vector<uint8_t>{255, 127, 0, 255}));  // 1.0, 0.5, -0.2 and 1.5

    // The same counts through an independent reader.
    const AssimpCounts loaded = loadWithAssimp(path);
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    EXPECT_EQ(loaded.nodes, 10u);
    EXPECT_EQ(loaded.meshes, 9u);  // one per primitive
    EXPECT_EQ(loaded.vertices, 4u + 4u + 4u + 6u + 4u + 65536u + 8u + 8u + 6u);
}
