/*
 * Checks how a morph target is cut down to the vertices that move, and how bounding boxes are
 * computed from flat position lists. Compress turns a dense target, with one delta per vertex,
 * into a sparse one whose indices name the kept vertices, with position and normal deltas in the
 * same order. CalcBoundingBox reads three floats per vertex and sets the corners of a mesh's box
 * or of a box passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graph/Geometry.h"

namespace {

// A dense target of `vertices` entries with the given position and normal
// deltas (3 floats per vertex each).
MorphTarget* denseTarget(const std::vector<float>& positions, const std::vector<float>& normals) {
    MorphTarget* t = new MorphTarget;
    // Twelve floats make 4 entries. Both lists must cover the same number of vertices, since count
    // is taken from the positions alone.
    t->count = static_cast<uint32_t>(positions.size() / 3);
    t->deltaPositions = new float[positions.size()];
    t->deltaNormals = new float[normals.size()];
    std::copy(positions.begin(), positions.end(), t->deltaPositions);
    std::copy(normals.begin(), normals.end(), t->deltaNormals);
    return t;
}

}  // namespace

TEST(MorphTarget, CompressKeepsMovedVerticesInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> positions, normals;
        float threshold;
        std::vector<uint32_t> indices;
        std::vector<float> keptPositions, keptNormals;
        Vector3 boxMin, boxMax;
    };
    // A vertex stays if either its position or its normal delta exceeds the threshold in size. In
    // the first case normal float 7 is the y of vertex 2, which is kept although its position
    // delta is zero. The box also takes in the zero delta: in the third case the only kept delta,
    // -0.3 in y, gives a box from -0.3 to 0.
    const Case cases[] = {
        {"normal delta only",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0},
         1e-6f,
         {2},
         {0, 0, 0},
         {0, 0.5f, 0},
         {0, 0, 0},
         {0, 0, 0}},
        {"two position deltas",
         {1, 2, 3, 0, 0, 0, 0, 0, 0, -1, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         1e-6f,
         {0, 3},
         {1, 2, 3, -1, 0, 0},
         {0, 0, 0, 0, 0, 0},
         {-1, 0, 0},
         {1, 2, 3}},
        {"delta equal to threshold and NaN are dropped",
         {0.25f, 0, 0, nan, 0, 0, 0, -0.3f, 0},
         {0, 0, -0.25f, 0, nan, 0, 0, 0, 0},
         0.25f,
         {2},
         {0, -0.3f, 0},
         {0, 0, 0},
         {0, -0.3f, 0},
         {0, 0, 0}},
        {"nothing kept", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1e-6f, {}, {}, {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MorphTarget* t = denseTarget(c.positions, c.normals);
        t->aabb += Vector3(100, 100, 100);  // a stale box is replaced
        t->Compress(c.threshold);
        // vertexCount holds the dense size while count drops to the kept entries: 4 and 2 in the
        // second case.
        EXPECT_EQ(t->vertexCount, c.positions.size() / 3);
        ASSERT_EQ(t->count, c.indices.size());
        EXPECT_EQ(std::vector<uint32_t>(t->indices, t->indices + t->count), c.indices);
        EXPECT_EQ(std::vector<float>(t->deltaPositions, t->deltaPositions + 3 * t->count), c.keptPositions);
        EXPECT_EQ(std::vector<float>(t->deltaNormals, t->deltaNormals + 3 * t->count), c.keptNormals);
        EXPECT_TRUE(t->aabb.defined());
        EXPECT_EQ(t->aabb.min(), c.boxMin);
        EXPECT_EQ(t->aabb.max(), c.boxMax);
        delete t;
    }
}

TEST(Geometry, NewMeshAndCalcBoundingBox) {
    Mesh mesh;
    EXPECT_EQ(mesh.type, Triangles);
    EXPECT_EQ(mesh.material, nullptr);
    EXPECT_EQ(mesh.indices, nullptr);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_EQ(mesh.dracoData, nullptr);
    EXPECT_FALSE(mesh.aabb.defined());

    VertexBufferData data;
    data.positions = {1, 5, -2, -3, 0, 4, 9};  // the trailing partial triple is ignored
    mesh.vertices = &data;
    CalcBoundingBox(mesh);
    // The full triples are (1, 5, -2) and (-3, 0, 4); counting the stray 9 would make the largest
    // x 9.
    EXPECT_EQ(mesh.aabb.min(), Vector3(-3, 0, -2));
    EXPECT_EQ(mesh.aabb.max(), Vector3(1, 5, 4));
    EXPECT_FALSE(mesh.aabb.defined());  // the flag is left alone

    BoundingBox box(Vector3(7, 7, 7), Vector3(8, 8, 8));
    // Two floats hold no whole vertex, so the call returns false and the box stays as it was.
    EXPECT_FALSE(CalcBoundingBox(box, {1, 2}));
    EXPECT_EQ(box.min(), Vector3(7, 7, 7));
}
