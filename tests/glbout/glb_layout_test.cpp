// Byte layout of the GLB container, documents without content, and failures.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "glb_file.h"
#include "glb_scenes.h"
#include "writers/gltf/GLBSerialize.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using namespace glbtest;
using namespace scenetest;

namespace {

void expectContainer(const GlbFile& glb, size_t binaryBytes) {
    const std::string& raw = glb.raw;
    ASSERT_GE(raw.size(), 20u);
    EXPECT_EQ(raw.substr(0, 4), "glTF");
    EXPECT_EQ(u32(raw, 4), 2u);
    EXPECT_EQ(u32(raw, 8), raw.size());
    EXPECT_EQ(raw.substr(16, 4), "JSON");
    const uint32_t jsonLength = u32(raw, 12);
    EXPECT_EQ(jsonLength % 4, 0u);
    // The text ends with its closing brace and at most three spaces.
    const size_t end = glb.json.find_last_of('}');
    EXPECT_LT(glb.json.size() - end - 1, 4u);
    EXPECT_EQ(glb.json.find_first_not_of(' ', end + 1), std::string::npos);
    if (binaryBytes == 0) {
        EXPECT_FALSE(glb.hasBin);
        EXPECT_EQ(raw.size(), 20u + jsonLength);
        return;
    }
    ASSERT_TRUE(glb.hasBin);
    const size_t binHeader = 20 + jsonLength;
    EXPECT_EQ(raw.substr(binHeader + 4, 4), std::string("BIN\0", 4));
    const uint32_t binLength = u32(raw, binHeader);
    EXPECT_EQ(binLength, (binaryBytes + 3) / 4 * 4);
    EXPECT_EQ(raw.size(), 28u + jsonLength + binLength);
    EXPECT_EQ(glb.bin.find_first_not_of('\0', binaryBytes), std::string::npos);
}

}  // namespace

TEST(GlbLayout, ContainerHeaderChunksAndAlignment) {
    auto scene = std::make_unique<Scene>();
    addRoot(*scene, "root", 1);
    scene->root->position = Vector3(0.1f, 0.0f, 0.0f);
    GraphNode* child = addNode(scene->root, "child", 2);
    child->rotation = Vector3(90.0f, 0.0f, 0.0f);
    child->scale = Vector3(2.0f, 2.0f, 2.0f);
    // Odd-sized blocks: three 16-bit indices and one colour byte per vertex.
    VertexBufferData* vertices = gridVertices(3);
    vertices->colors = {1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1};
    child->geometry = addGeometry(*scene, "tri", 3, {newMesh(vertices, {0, 1, 2})});

    const std::string path = outputPath("layout.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, scene.get(), modelOptions()));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    const size_t bytes = glb.doc["buffers"][0]["byteLength"].GetUint();
    expectContainer(glb, bytes);

    for (unsigned v = 0; v < glb.count("bufferViews"); ++v) {
        const rapidjson::Value& view = glb.at("bufferViews", v);
        EXPECT_EQ(view["byteOffset"].GetUint() % 4, 0u);
        if (view.HasMember("byteStride")) {
            EXPECT_EQ(view["byteStride"].GetUint() % 4, 0u);
        }
        EXPECT_LE(view["byteOffset"].GetUint() + view["byteLength"].GetUint(), bytes);
    }
    for (unsigned a = 0; a < glb.count("accessors"); ++a)
        EXPECT_EQ(glb.at("accessors", a)["byteOffset"].GetUint() % 4, 0u);

    // Bounds and transforms carry the shortest text that reads back exactly.
    EXPECT_NE(glb.json.find("\"min\":[0,0,0],\"max\":[0.2,0,0]"), std::string::npos) << glb.json;
    EXPECT_NE(glb.json.find("\"name\":\"root\",\"translation\":[0.1,0,0],\"children\":[1]"), std::string::npos);
    EXPECT_NE(glb.json.find("\"rotation\":[0.70710677,0,0,0.70710677],\"scale\":[2,2,2],\"mesh\":0"),
              std::string::npos);
    EXPECT_NE(glb.json.find("\"asset\":{\"generator\":\"Lumbrane Converter v1.2.2\",\"version\":\"2.0\"},\"scene\":0"),
              std::string::npos);
}

// glTF has no text for NaN or infinity and validators reject such values in
// the data, and normals that are not of unit length: each kind is left out or
// replaced by one rule, the bounds are
// those of what is written, and one warning names what was changed. The
// validator checks the file after the run.
TEST(GlbLayout, ValuesThatGltfCannotHoldAreLeftOutOrReplaced) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Scene scene;
    addRoot(scene, "root", 1);
    scene.root->position = Vector3(nan, 0.0f, 0.0f);
    VertexBufferData* vertices = gridVertices(3);
    vertices->positions = {0, 1, 0, 2, nan, 0, 1, 4, -inf};
    vertices->normals = {0, 0, 1.005f, inf, 0, 1, 0, 0, 2};  // close enough to unit length, not finite, too long
    vertices->texCoords[0] = {0.5f, 0.5f, nan, 1, 1, 1};
    Mesh* mesh = newMesh(vertices, {0, 1, 2});
    MorphTarget* target = new MorphTarget();
    target->name = "t";
    target->count = 3;
    target->deltaPositions = new float[9]{nan, 0, 0, 0.5f, 0, 0, -inf, 0, 0};
    target->defaultWeight = nan;
    mesh->morph = new Morph();
    mesh->morph->targets = {target};
    GraphNode* node = addNode(scene.root, "mesh", 2);
    node->geometry = addGeometry(scene, "g", 1, {mesh});
    Animation* take = new Animation();
    take->name = "take";
    NodeAnimation keys;
    keys.nodeId = 2;
    keys.position = makeCurve<Vector3>(Linear, {0.0f, nan, 0.5f, inf, 1.0f},
                                       {Vector3(), Vector3(), Vector3(0, nan, 0), Vector3(), Vector3(1, 1, 1)});
    keys.weights = makeCurve<std::vector<float>>(Linear, {0.0f, 1.0f}, {{inf}, {1.0f}});
    take->nodeAnimations = {keys};
    scene.animations.AddAnimation(take);

    const std::string path = outputPath("nonfinite.glb");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions({"take"})));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: GLB file '" + path +
                  "': values that glTF cannot hold were left out or replaced: "
                  "4 animation keys left out, 5 vertex values replaced (position 0, texture coordinates 0, joint "
                  "weights (1, 0, 0, 0); normal scaled to unit length, or (0, 0, 1)), 2 morph-target deltas set to 0, "
                  "1 default morph weights set to 0, 1 node transforms left out\n");
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError()) << glb.json;
    auto bounds = [&](const rapidjson::Value& accessor, const char* key) {
        std::vector<float> values;
        for (const rapidjson::Value& v : accessor[key].GetArray()) values.push_back(v.GetFloat());
        return values;
    };
    const rapidjson::Value& primitive = glb.at("meshes", 0)["primitives"][0];
    const unsigned position = primitive["attributes"]["POSITION"].GetUint();
    EXPECT_EQ(glb.floats(position), (std::vector<float>{0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bounds(glb.at("accessors", position), "min"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bounds(glb.at("accessors", position), "max"), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(glb.floats(primitive["attributes"]["NORMAL"].GetUint()),
              (std::vector<float>{0, 0, 1.005f, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(glb.floats(primitive["attributes"]["TEXCOORD_0"].GetUint()),
              (std::vector<float>{0.5f, 0.5f, 0, 0, 1, 1}));
    const rapidjson::Value& delta = glb.at("accessors", primitive["targets"][0]["POSITION"].GetUint());
    EXPECT_EQ(bounds(delta, "min"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bounds(delta, "max"), (std::vector<float>{0.5f, 0, 0}));
    EXPECT_EQ(glb.at("meshes", 0)["weights"][0].GetFloat(), 0.0f);
    EXPECT_FALSE(glb.at("nodes", 0).HasMember("translation"));
    // Translation keys at 0 and 1 remain; the weights keep the key at 1.
    const rapidjson::Value& samplers = glb.at("animations", 0)["samplers"];
    EXPECT_EQ(glb.floats(samplers[0]["input"].GetUint()), (std::vector<float>{0, 1}));
    EXPECT_EQ(glb.floats(samplers[0]["output"].GetUint()), (std::vector<float>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(glb.floats(samplers[1]["input"].GetUint()), (std::vector<float>{1}));
}

// Finite values that glTF still rejects are mended by one rule each and told
// in the same warning: joint weights that are negative, belong to a joint the
// skin lacks, or do not sum to 1; inverse bind matrices whose last row is not
// (0, 0, 0, 1); texture-coordinate sets with a gap before them; rotation keys
// that are not unit quaternions. Values glTF accepts keep their bytes. The
// validator checks the file after the run.
TEST(GlbLayout, FiniteValuesThatGltfRejectsAreMended) {
    Scene scene;
    GraphNode* root = addRoot(scene, "root", 1);
    addNode(root, "hips", 10);
    addNode(root, "spine", 11);
    // One vertex per case: weights in, joints in, weights and joints out.
    const struct {
        std::vector<float> weights;
        std::vector<uint16_t> joints;
        std::vector<float> expectedWeights;
        std::vector<uint8_t> expectedJoints;
    } vertices[] = {
        {{0.25f, 0.75f, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {0, 1, 0, 0}},  // valid: unchanged
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},                  // sum 0
        {{0.35f, 0.35f, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},    // sum 0.7
        {{1.2f, -0.2f, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},           // a negative weight
        {{0.5f, 0.5f, 0, 0}, {1, 300, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},          // a joint the skin lacks
    };
    VertexBufferData* data = rowVertices(5);
    for (const auto& v : vertices) {
        data->blendWeights.insert(data->blendWeights.end(), v.weights.begin(), v.weights.end());
        data->blendIndices.insert(data->blendIndices.end(), v.joints.begin(), v.joints.end());
    }
    data->texCoords[1] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};  // sets 1 and 3 are written as 0 and 1
    data->texCoords[3] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    Mesh* body = newMesh(data, {0, 1, 2, 2, 3, 4});
    body->skin = new Skin();
    body->skin->joints = {10, 11};
    Matrix affine, projective;
    affine[12] = 2.0f;
    projective[3] = 0.5f;
    projective[15] = 2.0f;
    body->skin->inverseBindMatrices = {affine, projective};
    addNode(root, "body", 20)->geometry = addGeometry(scene, "body", 20, {body});

    Animation* take = new Animation();
    take->name = "take";
    NodeAnimation keys;
    keys.nodeId = 10;
    keys.quaternion =
        makeCurve<Vector4>(Linear, {0, 1, 2, 3},
                           {Vector4(0, 0, 0, 2), Vector4(0, 0, 0, 0), Vector4(0.1f, 0.1f, 0.1f, 0.1f), axisAngleZ(30)});
    take->nodeAnimations = {keys};
    scene.animations.AddAnimation(take);

    const std::string path = outputPath("mended.glb");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions({"take"})));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: GLB file '" + path +
                  "': values that glTF cannot hold were left out or replaced: "
                  "3 rotation keys scaled to unit length (of length 0: no rotation), 4 vertices' joint weights "
                  "mended (negative weights and joints the skin lacks set to 0, then scaled to sum 1; none left: "
                  "(1, 0, 0, 0)), 2 texture-coordinate sets renumbered from 0, 1 inverse bind matrices given the last "
                  "row (0, 0, 0, 1)\n");
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError()) << glb.json;
    const rapidjson::Value& attributes = glb.at("meshes", 0)["primitives"][0]["attributes"];
    const std::vector<float> weights = glb.floats(attributes["WEIGHTS_0"].GetUint());
    const rapidjson::Value& jointAccessor = glb.at("accessors", attributes["JOINTS_0"].GetUint());
    EXPECT_EQ(jointAccessor["componentType"].GetInt(), 5121);  // the 300 is gone: bytes are wide enough
    const rapidjson::Value& view = glb.at("bufferViews", jointAccessor["bufferView"].GetUint());
    for (size_t v = 0; v < 5; ++v) {
        SCOPED_TRACE(v);
        for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(weights[v * 4 + c], vertices[v].expectedWeights[c], 1e-7f) << c;
        const size_t at =
            view["byteOffset"].GetUint() + jointAccessor["byteOffset"].GetUint() + v * view["byteStride"].GetUint();
        EXPECT_EQ(glb.bin.substr(at, 4),
                  std::string(vertices[v].expectedJoints.begin(), vertices[v].expectedJoints.end()));
    }
    EXPECT_EQ(weights[1], 0.75f);  // the valid vertex keeps its bytes
    EXPECT_FALSE(attributes.HasMember("TEXCOORD_2"));
    EXPECT_EQ(glb.floats(attributes["TEXCOORD_0"].GetUint())[1], 1.0f);
    EXPECT_EQ(glb.floats(attributes["TEXCOORD_1"].GetUint())[1], 3.0f);

    const std::vector<float> matrices = glb.floats(glb.at("skins", 0)["inverseBindMatrices"].GetUint());
    EXPECT_EQ(std::vector<float>(matrices.begin(), matrices.begin() + 16), std::vector<float>(affine.m, affine.m + 16));
    Matrix mended = projective;
    mended[3] = 0.0f;
    mended[15] = 1.0f;
    EXPECT_EQ(std::vector<float>(matrices.begin() + 16, matrices.end()), std::vector<float>(mended.m, mended.m + 16));

    const std::vector<float> rotations = glb.floats(glb.at("animations", 0)["samplers"][0]["output"].GetUint());
    const Vector4 last = axisAngleZ(30);
    const std::vector<float> expected = {0,    0,    0,    1,    0,       0,       0,       1,
                                         0.5f, 0.5f, 0.5f, 0.5f, last[0], last[1], last[2], last[3]};
    ASSERT_EQ(rotations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(rotations[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(rotations[14], last[2]);  // a unit key keeps its bytes
}

// The lengths in the container are 32-bit: a file of 4 GiB or more is
// refused with a message, before anything is written, and the buffer stops
// taking data once it passes its limit.
TEST(GlbLayout, RefusesFilesOfFourGibibytes) {
    EXPECT_EQ(GLBFileLength(7, 10), 20u + 8u + 8u + 12u);
    EXPECT_EQ(GLBFileLength(8, 0), 28u);
    const uint64_t largestBinary = kMaxGLBFileLength - 28 - 8 - 3;  // an 8-byte JSON text
    EXPECT_EQ(GLBFileLength(8, largestBinary), kMaxGLBFileLength - 3);
    EXPECT_GT(GLBFileLength(8, largestBinary + 1), kMaxGLBFileLength);

    BufferData buffer;
    buffer.maxBytes = 16;
    const float values[4] = {1, 2, 3, 4};
    buffer.AddData(values, 3);  // 12 bytes
    EXPECT_FALSE(buffer.tooLarge);
    EXPECT_NE(buffer.Append(4, true), nullptr);
    EXPECT_EQ(buffer.Append(1, true), nullptr);
    EXPECT_TRUE(buffer.tooLarge);
    EXPECT_EQ(buffer.data.size(), 16u);
    buffer.AddData(values, 1);  // nothing more is added
    EXPECT_EQ(buffer.data.size(), 16u);

    // At the real limit: blocks that the file would take from the scene count
    // before anything is allocated or read.
    BufferData huge;
    ExternalBlock block;
    block.length = size_t(kMaxGLBBinaryLength) - 8;
    block.bytes = reinterpret_cast<const uint8_t*>(values);  // never read: the file is refused
    EXPECT_TRUE(huge.AppendExternal(block, true));
    EXPECT_FALSE(huge.tooLarge);
    EXPECT_EQ(huge.size(), kMaxGLBBinaryLength - 8);
    EXPECT_NE(huge.Append(8, true), nullptr);
    EXPECT_FALSE(huge.AppendExternal(block, true));
    EXPECT_TRUE(huge.tooLarge);
    EXPECT_EQ(huge.data.size(), 8u);

    Jzon::Node document = Jzon::object();
    const std::string path = outputPath("too-large.glb");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteGLBFile(path, document, buffer));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: GLB file '" + path +
                  "' would take more than 4 GiB, more than the 4 GiB - 1 bytes that a GLB "
                  "file can hold\n");
    EXPECT_FALSE(testsupport::fileExists(path));
}

// glTF has no text for NaN or infinity: such a transform is left out, so the
// node keeps the default rather than making the document invalid.
TEST(GlbLayout, TransformsThatAreNotFiniteAreLeftOut) {
    const float inf = std::numeric_limits<float>::infinity();
    auto scene = std::make_unique<Scene>();
    addRoot(*scene, "root", 1);
    scene->root->position = Vector3(1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    scene->root->scale = Vector3(inf, 1.0f, 1.0f);
    scene->root->rotation = Vector3(0.0f, 0.0f, 90.0f);
    const std::string path = outputPath("nonfinite-transform.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, scene.get(), modelOptions()));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    const rapidjson::Value& node = glb.at("nodes", 0);
    EXPECT_FALSE(node.HasMember("translation"));
    EXPECT_FALSE(node.HasMember("scale"));
    EXPECT_TRUE(node.HasMember("rotation"));
}

TEST(GlbLayout, PadsTheBinaryChunkWithZeros) {
    for (size_t size : {size_t(8), size_t(10)}) {
        SCOPED_TRACE(size);
        BufferData buffer;
        buffer.data.assign(size, 0xAB);
        Jzon::Node document = Jzon::object();
        document.add("a", Jzon::Node(1));  // {"a":1} takes 7 bytes and one space
        const std::string path = outputPath("invalid-padding.glb");
        ASSERT_TRUE(WriteGLBFile(path, document, buffer));
        GlbFile glb(path);
        EXPECT_EQ(glb.json, "{\"a\":1} ");
        expectContainer(glb, size);
    }
}

TEST(GlbLayout, LeavesOutWhatIsEmpty) {
    // No root; a take that is selected but names no node.
    Scene noRoot;
    Animation* take = new Animation();
    take->name = "walk";
    NodeAnimation keys;
    keys.nodeId = 5;
    keys.position = makeCurve<Vector3>(Linear, {0.0f}, {Vector3()});
    take->nodeAnimations = {keys};
    noRoot.animations.AddAnimation(take);

    // Nodes only: the model role is off.
    Scene nodesOnly;
    addRoot(nodesOnly, "root", 1);
    nodesOnly.root->geometry = addGeometry(nodesOnly, "g", 1, {newMesh(gridVertices(3))});
    WriteOptions noModel;

    // A geometry whose only mesh has an empty index list draws nothing.
    Scene emptyMesh;
    addRoot(emptyMesh, "root", 1);
    Mesh* mesh = newMesh(gridVertices(3));
    mesh->indices = new std::vector<uint32_t>();
    emptyMesh.root->geometry = addGeometry(emptyMesh, "g", 1, {mesh});

    const struct {
        const char* file;
        const Scene* scene;
        WriteOptions options;
        unsigned nodes;
    } cases[] = {
        {"no-root.glb", &noRoot, modelOptions({"walk"}), 0},
        {"nodes-only.glb", &nodesOnly, noModel, 1},
        {"empty-mesh.glb", &emptyMesh, modelOptions(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = outputPath(c.file);
        ASSERT_TRUE(SceneWriteServerGLB(path, c.scene, c.options));
        GlbFile glb(path);
        ASSERT_FALSE(glb.doc.HasParseError());
        expectContainer(glb, 0);
        EXPECT_EQ(glb.count("nodes"), c.nodes);
        EXPECT_EQ(glb.doc["scenes"][0].HasMember("nodes"), c.nodes > 0);
        for (const char* key : {"meshes", "skins", "animations", "buffers", "bufferViews", "accessors"})
            EXPECT_FALSE(glb.doc.HasMember(key)) << key;
        if (c.nodes > 0) {
            EXPECT_FALSE(glb.at("nodes", 0).HasMember("mesh"));
        }
    }
}

TEST(GlbLayout, ReportsAFileThatCannotBeWritten) {
    Scene scene;
    addRoot(scene, "root", 1);
    const std::string path = outputPath("missing-folder") + "/scene.glb";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SceneWriteServerGLB(path, &scene, modelOptions()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path), std::string::npos);
}
