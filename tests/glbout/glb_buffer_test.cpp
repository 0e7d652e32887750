// The binary buffer, its conversions, index and vertex buffers and skins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glb_scenes.h"
#include "writers/gltf/GLBConvert.h"
#include "writers/gltf/GLBSerialize.h"

using namespace glbtest;
using namespace scenetest;

// Checks the steps that turn scene data into GLB binary data, from the raw buffer up to whole
// skins. AddData appends a block and records a buffer view and an accessor for it; pack narrows
// values; the index, vertex and skin conversions build on such a buffer and are judged by the
// views, accessors and bytes they leave behind. Each test starts from an empty BufferData, so the
// expected indices and offsets count from zero. The skin tests first flatten a node tree with
// ConvertNodes, because skins refer to joints by their position in that list.
TEST(GlbBuffer, AddDataPadsEachBlockToFourBytes) {
    BufferData buffer;
    const float floats[] = {1.0f, 2.0f, 3.0f};
    const uint16_t shorts[] = {1, 2, 3};
    const std::vector<float> min = {1.0f}, max = {3.0f};
    EXPECT_EQ(buffer.AddData(floats, 3, &min, &max), 0);
    EXPECT_EQ(buffer.data.size(), 12u);
    EXPECT_EQ(buffer.AddData(shorts, 3), 1);
    EXPECT_EQ(buffer.data.size(), 20u);
    EXPECT_EQ(buffer.bufferViews[1].byteOffset, 12u);
    // The view's length leaves the padding out: three shorts take 6 bytes from offset 12 to 18,
    // and two zero bytes bring the next block to offset 20.
    EXPECT_EQ(buffer.bufferViews[1].byteLength, 6u);
    EXPECT_EQ(buffer.data[18], 0);
    EXPECT_EQ(buffer.data[19], 0);
    buffer.AddData(floats, 1);
    EXPECT_EQ(buffer.bufferViews[2].byteOffset, 20u);
    const Accessor& first = buffer.accessors[0];
    EXPECT_EQ(first.type, "SCALAR");
    EXPECT_EQ(first.componentType, 5126);
    EXPECT_EQ(first.count, 3u);
    EXPECT_EQ(first.max, max);
    EXPECT_EQ(buffer.accessors[1].componentType, 5123);
}

TEST(GlbBuffer, PacksValuesIntoSmallerTypes) {
    // Normalized values go to the nearest byte step, clamped; NaN is full.
    const std::vector<float> colors = {0.5f,   1.0f,  1.5f,   -0.2f, std::numeric_limits<float>::quiet_NaN(),
                                       0.999f, 0.25f, 0.001f, 0.002f};
    // For example 0.5 * 255 = 127.5 gives 128, 0.001 * 255 = 0.255 gives 0 and 0.002 * 255 = 0.51
    // gives 1.
    EXPECT_EQ(pack<uint8_t>(colors, true), (std::vector<uint8_t>{128, 255, 255, 0, 255, 255, 64, 0, 1}));
    // Normalized 16-bit values are divided by 257 and rounded: 385 / 257 is about 1.498 and gives
    // 1, while 386 / 257 is about 1.502 and gives 2.
    EXPECT_EQ(pack<uint8_t>(std::vector<uint16_t>{32767, 32896, 65535, 0, 257, 385, 386}, true),
              (std::vector<uint8_t>{127, 128, 255, 0, 1, 1, 2}));
    // Every byte read as a fraction of 255 comes back as itself, and so does
    // its 16-bit form (the byte times 257).
    for (int k = 0; k < 256; ++k) {
        // The second value lies 0.49 of a step higher and must still round down to k; for k = 255
        // it exceeds 1 and is clamped.
        EXPECT_EQ(pack<uint8_t>(std::vector<float>{float(k) / 255.0f, (k + 0.49f) / 255.0f}, true),
                  (std::vector<uint8_t>{uint8_t(k), uint8_t(k)}))
            << k;
        EXPECT_EQ(pack<uint8_t>(std::vector<uint16_t>{uint16_t(k * 257)}, true), (std::vector<uint8_t>{uint8_t(k)}))
            << k;
    }
    // Without normalization only the low byte is kept: 300 - 256 = 44.
    EXPECT_EQ(pack<uint8_t>(std::vector<uint16_t>{300, 255}, false), (std::vector<uint8_t>{44, 255}));
    // Values wider than a byte come out low byte first, the order GLB requires.
    EXPECT_EQ(pack<uint16_t>(std::vector<uint16_t>{0x1234}, false), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST(GlbBuffer, IndexListsUseSixteenBitsBelowTheRestartValue) {
    // Each list holds two indices, so 16-bit storage takes 4 bytes and 32-bit storage 8. The value
    // 65535 already needs 32 bits, because in 16 bits it would be the primitive restart value.
    const struct {
        uint32_t largest;
        int componentType;
        uint32_t byteLength;
    } cases[] = {{0, 5123, 4}, {65534, 5123, 4}, {65535, 5125, 8}, {65536, 5125, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        BufferData buffer;
        const int accessor = ConvertIndexBuffer(buffer, {c.largest, 0});
        EXPECT_EQ(buffer.accessors[accessor].componentType, c.componentType);
        EXPECT_EQ(buffer.bufferViews[0].byteLength, c.byteLength);
        EXPECT_EQ(buffer.bufferViews[0].target, BufferView::eNone);
    }
}

TEST(GlbBuffer, InterleavesVertexAttributesOnFourByteBoundaries) {
    std::unique_ptr<VertexBufferData> vertices(gridVertices(3, true));
    for (uint16_t largest : {uint16_t(255), uint16_t(256)}) {
        SCOPED_TRACE(largest);
        // With four joint indices per vertex, entry 5 belongs to the second vertex. One index of
        // 256 is enough to widen the joints of all vertices from bytes to 16 bits.
        vertices->blendIndices[5] = largest;
        BufferData buffer;
        const AttributeMap attributes = ConvertVertexBuffer(buffer, *vertices);
        ASSERT_EQ(attributes.size(), 13u);
        const BufferView& view = buffer.bufferViews[0];
        EXPECT_EQ(view.target, BufferView::eArrayBuffer);
        // position 12, normal 12, colour 4, joints 4 or 8, weights 16, eight sets of 8
        EXPECT_EQ(view.byteStride, largest > 255 ? 116u : 112u);
        EXPECT_EQ(view.byteLength, 3 * view.byteStride);
        for (const Accessor& accessor : buffer.accessors) {
            EXPECT_EQ(accessor.byteOffset % 4, 0u);
            EXPECT_EQ(accessor.count, 3u);
        }
        const Accessor& joints = buffer.accessors[attributes.at("JOINTS_0")];
        EXPECT_EQ(joints.componentType, largest > 255 ? 5123 : 5121);
        // Joints are indices, so a reader must not scale them to fractions.
        EXPECT_FALSE(joints.normalized);
        const Accessor& position = buffer.accessors[attributes.at("POSITION")];
        EXPECT_EQ(position.min, (std::vector<float>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(position.max, (std::vector<float>{0.2f, 0.0f, 0.0f}));
        EXPECT_TRUE(buffer.accessors[attributes.at("NORMAL")].max.size() == 3);
        EXPECT_TRUE(buffer.accessors[attributes.at("TEXCOORD_0")].max.empty());
    }
}

TEST(GlbBuffer, SkinJointsKeepTheirSlots) {
    // Nodes: root (ID 1) with the child a (ID 10), which has the child b (ID 11).
    std::vector<NodeData> nodes;
    std::unique_ptr<GraphNode> root(addNode(nullptr, "root", 1));
    addNode(addNode(root.get(), "a", 10), "b", 11);
    // The records follow the tree from the root down: root is 0, a is 1 and b is 2, the numbers
    // used in expected and skeleton.
    ConvertNodes(nodes, root.get());
    // Each slot needs a node of its own, since vertices refer to joints by slot. In "one missing",
    // ID 999 cannot take a, which is already a joint, so it takes root, and the skeleton moves up
    // to root with it. In "repeated", the second 11 takes b's parent a. Four slots cannot get
    // different nodes out of three records, so that skin is refused.
    const struct {
        const char* name;
        std::vector<uint64_t> joints;
        size_t matrices;
        bool written;
        std::vector<int> expected;
        int skeleton;
        const char* message;
    } cases[] = {
        {"all found", {11, 10}, 2, true, {2, 1}, 1, ""},
        {"one missing",
         {10, 999, 11},
         3,
         true,
         {1, 0, 2},
         0,
         "GLB skin convertion error - failed to find a node 999\n"},
        {"repeated", {11, 11}, 2, true, {2, 1}, 1, ""},
        {"matrices missing", {10, 11}, 1, true, {1, 2}, 1, ""},
        {"more joints than nodes",
         {5, 6, 7, 8},
         4,
         false,
         {},
         0,
         "GLB skin convertion error - failed to find a node 5\nGLB skin convertion error - failed to find a node 6\n"
         "GLB skin convertion error - failed to find a node 7\nGLB skin convertion error - failed to find a node 8\n"},
        {"no joints", {}, 0, false, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Skin skin;
        skin.joints = c.joints;
        skin.inverseBindMatrices.resize(c.matrices, matrixTranslate(1.0f, 2.0f, 3.0f));
        BufferData buffer;
        SkinData result;
        // The messages for IDs without a node go to standard output, so it is captured around the
        // call and compared in full, including that it is empty when every ID is found.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ConvertSkin(nodes, buffer, skin, result), c.written);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        if (!c.written) {
            // A refused skin must leave nothing in the buffer.
            EXPECT_TRUE(buffer.accessors.empty());
            continue;
        }
        EXPECT_EQ(std::vector<int>(result.joints.begin(), result.joints.end()), c.expected);
        EXPECT_EQ(result.skeleton, c.skeleton);
        const Accessor& matrices = buffer.accessors[result.inverseBindMatrices];
        EXPECT_EQ(matrices.count, c.joints.size());
        EXPECT_EQ(matrices.type, "MAT4");
        // A joint without a matrix gets the identity.
        float last[16];
        std::memcpy(last, buffer.data.data() + (c.joints.size() - 1) * 64, 64);
        // A matrix takes 64 bytes, and its element 12 is the x translation: 1 for a supplied
        // matrix, 0 for the identity.
        EXPECT_EQ(last[12], c.matrices < c.joints.size() ? 0.0f : 1.0f);
    }
}

// In a tree whose branches start 300 levels down, the skeleton is the
// deepest node above (or at) every joint, and a joint without a node takes
// that node, or its nearest ancestor that is no joint yet.
TEST(GlbBuffer, SkinSkeletonIsTheDeepestCommonAncestorOfTheJoints) {
    // root (ID 1), a chain a0 to a299 (IDs 100 to 399), then below a299 the
    // chains b0 to b4 (IDs 500 to 504) and c0 to c4 (IDs 600 to 604).
    std::unique_ptr<GraphNode> root(addNode(nullptr, "root", 1));
    // After the loop this is a299, the node both branches hang from.
    GraphNode* fork = root.get();
    for (int i = 0; i < 300; ++i) fork = addNode(fork, "a" + std::to_string(i), 100 + uint64_t(i));
    for (uint64_t first : {500, 600}) {
        GraphNode* n = fork;
        for (uint64_t k = 0; k < 5; ++k) n = addNode(n, "branch", first + k);
    }
    std::vector<NodeData> nodes;
    ConvertNodes(nodes, root.get());
    ASSERT_EQ(nodes.size(), 311u);  // a299 is record 300, b0 to b4 301 to 305, c0 to c4 306 to 310
    // Built from the finished list, once for all the cases below.
    const NodeLookup lookup(nodes);
    // A joint may itself be the skeleton: b2 (303) lies above b4 (305). The unknown ID 999 takes
    // a299 (300) when that is free, but its parent (299) when 399 has already claimed a299.
    // Repeats of 504 climb from 305 to 304 and then 303, and the skeleton ends at the highest of
    // them.
    const struct {
        std::vector<uint64_t> joints;
        std::vector<int> expected;
        int skeleton;
    } cases[] = {
        {{504, 604}, {305, 310}, 300},
        {{504, 502}, {305, 303}, 303},
        {{110, 604}, {11, 310}, 11},
        {{604}, {310}, 310},
        {{504, 604, 999}, {305, 310, 300}, 300},
        {{399, 504, 999}, {300, 305, 299}, 299},
        {{504, 504, 504}, {305, 304, 303}, 303},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.joints));
        Skin skin;
        skin.joints = c.joints;
        skin.inverseBindMatrices.resize(c.joints.size());
        BufferData buffer;
        SkinData result;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ConvertSkin(nodes, lookup, buffer, skin, result));
        // Ends the capture and drops the text, as the cases with ID 999 print a message.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::vector<int>(result.joints.begin(), result.joints.end()), c.expected);
        EXPECT_EQ(result.skeleton, c.skeleton);
    }
}
