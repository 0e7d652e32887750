// UV unwrapping of a scene's geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cmath>
#include <cstring>

#include "Options.h"
#include "graph/Scene.h"
#include "math/Matrix.h"
#include "unwrapUV.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "test_support.h"
#include "uv_meshes.h"

namespace {

// A mesh from generated geometry; set 0 of the texture coordinates, when asked
// for, gives every vertex its own value (u = vertex number) so that the source
// of a rebuilt vertex can be read back from it.
Mesh* meshFrom(const uvtest::TriMesh& t, bool withSet0) {
    Mesh* mesh = new Mesh;
    mesh->vertices = new VertexBufferData;
    mesh->vertices->positions = t.positions;
    mesh->vertices->normals = t.normals;
    if (withSet0)
        for (uint32_t v = 0; v < t.vertexCount(); ++v)
            mesh->vertices->texCoords[0].insert(mesh->vertices->texCoords[0].end(), {float(v), 0.5f});
    mesh->indices = new std::vector<uint32_t>(t.indices);
    return mesh;
}

Geometry* addGeometry(Scene& scene, uint64_t id, std::vector<Mesh*> meshes) {
    Geometry* g = new Geometry;
    g->SetUniqueID(id);
    g->meshes = std::move(meshes);
    scene.geometries.Add(g);
    return g;
}

// The generated coordinates of a mesh, scaled to a 1024 grid, pass the atlas checks.
std::string checkLayout(const Mesh& mesh, int set) {
    const std::vector<float>& uv = mesh.vertices->texCoords[set];
    std::vector<double> texels(uv.begin(), uv.end());
    for (double& t : texels) t *= 1024;
    return uvtest::checkAtlas(texels, *mesh.indices, 1024, 1024).error;
}

TEST(Unwrap, RebuildsMeshAroundTheAtlas) {
    uvtest::TriMesh source = uvtest::cylinder(1, 2, 24);
    for (bool withSet0 : {true, false}) {
        SCOPED_TRACE(withSet0 ? "with set 0" : "without set 0");
        Scene scene;
        Mesh* mesh = meshFrom(source, withSet0);
        mesh->vertices->texCoords[2].assign(size_t(source.vertexCount()) * 2, 0.1f);
        mesh->vertices->texCoords[3].assign(size_t(source.vertexCount()) * 2, 0.2f);
        addGeometry(scene, 1, {mesh});
        unwrapUV(&scene, UnwrapOptions());

        const VertexBufferData& v = *mesh->vertices;
        const size_t n = v.positions.size() / 3;
        EXPECT_GT(n, source.vertexCount());  // split along the chart seams
        EXPECT_EQ(mesh->indices->size(), source.indices.size());
        for (uint32_t i : *mesh->indices) EXPECT_LT(i, n);
        const int generated = withSet0 ? 1 : 0;
        ASSERT_EQ(v.texCoords[generated].size(), 2 * n);
        for (float c : v.texCoords[generated]) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
        for (int set = withSet0 ? 2 : 1; set < 8; ++set) EXPECT_TRUE(v.texCoords[set].empty()) << set;
        EXPECT_EQ(v.normals.size(), 3 * n);
        EXPECT_EQ(checkLayout(*mesh, generated), "");
        if (withSet0) {
            // Set 0 names the source vertex: positions and normals came from it.
            for (size_t j = 0; j < n; ++j) {
                uint32_t s = uint32_t(v.texCoords[0][2 * j]);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(v.positions[3 * j + c], source.positions[3 * s + c]);
                    EXPECT_EQ(v.normals[3 * j + c], source.normals[3 * s + c]);
                }
            }
        }
    }
}

TEST(Unwrap, GeometriesThatCannotTakePartStayUnchanged) {
    struct Case {
        const char* name;
        void (*change)(Mesh& second);
    } cases[] = {
        {"second mesh already has set 1",
         [](Mesh& m) { m.vertices->texCoords[1].assign(m.vertices->positions.size() / 3 * 2, 0.0f); }},
        {"second mesh is a strip", [](Mesh& m) { m.type = TriangleStrip; }},
        {"second mesh is not indexed",
         [](Mesh& m) {
             delete m.indices;
             m.indices = nullptr;
         }},
        {"normals short of the vertices", [](Mesh& m) { m.vertices->normals.resize(6); }},
        {"only degenerate triangles",
         [](Mesh& m) {
             *m.indices = {0, 0, 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Mesh* first = meshFrom(uvtest::cube(), true);
        Mesh* second = meshFrom(uvtest::cube(), false);
        c.change(*second);
        // Make the first mesh also empty of charts for the degenerate case, so the atlas is empty.
        if (std::string(c.name) == "only degenerate triangles") *first->indices = {0, 0, 1};
        addGeometry(scene, 1, {first, second});
        VertexBufferData* firstBuffer = first->vertices;
        VertexBufferData* secondBuffer = second->vertices;
        std::vector<float> firstPositions = first->vertices->positions;
        unwrapUV(&scene, UnwrapOptions());
        EXPECT_EQ(first->vertices, firstBuffer);
        EXPECT_EQ(second->vertices, secondBuffer);
        EXPECT_EQ(first->vertices->positions, firstPositions);
        EXPECT_TRUE(first->vertices->texCoords[1].empty());
    }
}

TEST(Unwrap, IndexPastTheVerticesIsReported) {
    Scene scene;
    Mesh* mesh = meshFrom(uvtest::cube(), false);
    (*mesh->indices)[5] = 24;
    addGeometry(scene, 1, {mesh});
    VertexBufferData* before = mesh->vertices;
    testing::internal::CaptureStderr();
    unwrapUV(&scene, UnwrapOptions());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to add the xatlas mesh err=2\n");
    EXPECT_EQ(mesh->vertices, before);
    EXPECT_TRUE(mesh->vertices->texCoords[0].empty());
}

// Two unit squares apart: the gap between their charts is a fixed number of
// texels, so chart size over gap measures the texels per unit used.
uvtest::TriMesh twoSquares() {
    uvtest::TriMesh m;
    for (float x : {0.0f, 3.0f}) {
        uint32_t a = m.add(x, 0, 0), b = m.add(x + 1, 0, 0), c = m.add(x + 1, 0, -1), d = m.add(x, 0, -1);
        m.quad(a, b, c, d);
    }
    return m;
}

double texelsPerUnitOf(const Mesh& mesh) {
    const std::vector<float>& uv = mesh.vertices->texCoords[0];
    double lo[2][2] = {{1e9, 1e9}, {1e9, 1e9}}, hi[2][2] = {{-1e9, -1e9}, {-1e9, -1e9}};
    for (size_t t = 0; t < mesh.indices->size(); ++t) {
        uint32_t v = (*mesh.indices)[t];
        int square = t < 6 ? 0 : 1;
        for (int c = 0; c < 2; ++c) {
            lo[square][c] = std::min(lo[square][c], double(uv[2 * v + c]));
            hi[square][c] = std::max(hi[square][c], double(uv[2 * v + c]));
        }
    }
    // Measured along the axis on which the two charts lie apart, in which both
    // are normalized by the same atlas side.
    double gapX = std::max(lo[1][0] - hi[0][0], lo[0][0] - hi[1][0]);
    double gapY = std::max(lo[1][1] - hi[0][1], lo[0][1] - hi[1][1]);
    int axis = gapX > gapY ? 0 : 1;
    double size = hi[0][axis] - lo[0][axis];
    // The gap is the padding (2 texels) plus a bilinear margin on either side.
    return 4.0 * size / std::max(gapX, gapY);
}

TEST(Unwrap, TexelsPerUnitFollowTheLargestWorldScale) {
    Scene scene;
    Mesh* used = meshFrom(twoSquares(), false);
    Mesh* unused = meshFrom(twoSquares(), false);
    Geometry* g = addGeometry(scene, 1, {used});
    addGeometry(scene, 2, {unused});
    scene.root = new GraphNode;
    for (float s : {1.0f, 3.0f}) {
        GraphNode* node = new GraphNode;
        node->geometry = g;
        node->SetObjectToWorld(matrixScale(s));
        scene.root->AddChild(node);
    }
    UnwrapOptions options;
    options.texelsPerMeter = 8;
    unwrapUV(&scene, options);
    EXPECT_NEAR(texelsPerUnitOf(*used), 24.0, 0.01);
    EXPECT_NEAR(texelsPerUnitOf(*unused), 8.0, 0.01);

    GeometryScaleTable table;
    getGeometryScale(table, scene.root);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FLOAT_EQ(table[g], 3.0f);
}

// A morph with one target over `vertexCount` vertices that moves vertex
// `moved` up by 1 (and, when `turned` names a vertex, gives that one a new
// normal), compressed as readers leave it.
Morph* morphMoving(uint32_t vertexCount, uint32_t moved, int64_t turned = -1) {
    Morph* morph = new Morph;
    MorphTarget* target = new MorphTarget;
    target->count = vertexCount;
    target->deltaPositions = new float[3 * target->count]();
    target->deltaNormals = new float[3 * target->count]();
    target->deltaPositions[3 * moved + 1] = 1.0f;
    if (turned >= 0) target->deltaNormals[3 * size_t(turned) + 2] = 0.5f;
    target->Compress(1e-6f);
    morph->targets.push_back(target);
    return morph;
}

TEST(Unwrap, MorphTargetsFollowTheirVertices) {
    Scene scene;
    uvtest::TriMesh source = uvtest::cube();
    Mesh* mesh = meshFrom(source, true);
    // Vertex 5 moves up, vertex 17 gets a new normal.
    mesh->morph = morphMoving(source.vertexCount(), 5, 17);
    MorphTarget* target = mesh->morph->targets[0];
    addGeometry(scene, 1, {mesh});
    unwrapUV(&scene, UnwrapOptions());

    const VertexBufferData& v = *mesh->vertices;
    const uint32_t n = uint32_t(v.positions.size() / 3);
    EXPECT_EQ(target->vertexCount, n);
    uint32_t expected = 0;
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t s = uint32_t(v.texCoords[0][2 * j]);
        if (s == 5 || s == 17) ++expected;
    }
    ASSERT_EQ(target->count, expected);
    ASSERT_GT(expected, 0u);
    for (uint32_t k = 0; k < target->count; ++k) {
        uint32_t j = target->indices[k];
        ASSERT_LT(j, n);
        uint32_t s = uint32_t(v.texCoords[0][2 * j]);
        EXPECT_EQ(target->deltaPositions[3 * k + 1], s == 5 ? 1.0f : 0.0f);
        EXPECT_EQ(target->deltaNormals[3 * k + 2], s == 17 ? 0.5f : 0.0f);
    }
    EXPECT_EQ(target->aabb.max()[1], 1.0f);
}

TEST(Unwrap, MeshesSharingAMorphEachGetTheirOwn) {
    // Two meshes over one buffer share their morph: each is rebuilt around
    // its own charts, so each needs its targets numbered by its own vertices.
    Scene scene;
    uvtest::TriMesh source = uvtest::cube();
    Mesh* first = meshFrom(source, true);
    Mesh* second = new Mesh;
    second->vertices = first->vertices;
    second->indices = new std::vector<uint32_t>(first->indices->begin(), first->indices->begin() + 18);
    first->morph = second->morph = morphMoving(source.vertexCount(), 5);
    addGeometry(scene, 1, {first, second});
    unwrapUV(&scene, UnwrapOptions());

    ASSERT_NE(first->morph, second->morph);
    for (const Mesh* mesh : {first, second}) {
        const VertexBufferData& v = *mesh->vertices;
        const MorphTarget& t = *mesh->morph->targets.at(0);
        EXPECT_EQ(t.vertexCount, v.positions.size() / 3);
        for (uint32_t k = 0; k < t.count; ++k) {
            ASSERT_LT(t.indices[k], v.positions.size() / 3);
            EXPECT_EQ(uint32_t(v.texCoords[0][2 * t.indices[k]]), 5u);
        }
    }
}

TEST(Unwrap, SharedBufferStaysWithTheMeshThatKeepsIt) {
    // Two geometries share one buffer; the strip geometry is refused and keeps
    // it, the other gets a new one. Nothing leaks or is freed twice.
    Scene scene;
    Mesh* triangles = meshFrom(uvtest::cube(), false);
    Mesh* strip = new Mesh;
    strip->type = TriangleStrip;
    strip->vertices = triangles->vertices;
    strip->indices = new std::vector<uint32_t>{0, 1, 2, 3};
    addGeometry(scene, 1, {triangles});
    addGeometry(scene, 2, {strip});
    VertexBufferData* shared = triangles->vertices;
    unwrapUV(&scene, UnwrapOptions());
    EXPECT_NE(triangles->vertices, shared);
    EXPECT_EQ(strip->vertices, shared);
    EXPECT_TRUE(shared->texCoords[0].empty());
}

// Meshes over one vertex buffer and index list are laid out once and keep
// sharing what they share: geometries whose meshes are drawn from the same
// buffers and lists share one new buffer, one index list and one morph,
// renumbered once. A mesh over the same buffer with a list of its own, and a
// geometry that is refused, keep theirs apart.
TEST(Unwrap, SharedGeometryIsUnwrappedOnce) {
    Scene scene;
    uvtest::TriMesh source = uvtest::cube();
    Mesh* first = meshFrom(source, true);
    first->morph = morphMoving(source.vertexCount(), 5);
    auto over = [first](std::vector<uint32_t>* indices, int type = Triangles) {
        Mesh* mesh = new Mesh;
        mesh->type = type;
        mesh->vertices = first->vertices;
        mesh->indices = indices;
        mesh->morph = first->morph;
        return mesh;
    };
    std::vector<Mesh*> sharing{first};
    for (int i = 0; i < 3; ++i) sharing.push_back(over(first->indices));
    addGeometry(scene, 1, {sharing[0], sharing[1], sharing[2]});
    addGeometry(scene, 2, {sharing[3]});  // drawn from the same buffer and list
    Mesh* ownList = over(new std::vector<uint32_t>(first->indices->begin(), first->indices->begin() + 18));
    addGeometry(scene, 3, {ownList});
    Mesh* refused = over(new std::vector<uint32_t>{0, 1, 2, 3}, TriangleStrip);
    addGeometry(scene, 4, {refused});
    VertexBufferData* oldVertices = first->vertices;
    Morph* oldMorph = first->morph;
    unwrapUV(&scene, UnwrapOptions());

    const uint32_t n = uint32_t(first->vertices->positions.size() / 3);
    ASSERT_NE(first->vertices, oldVertices);
    for (const Mesh* mesh : sharing) {
        EXPECT_EQ(mesh->vertices, first->vertices);
        EXPECT_EQ(mesh->indices, first->indices);
        EXPECT_EQ(mesh->morph, first->morph);
    }
    EXPECT_EQ(checkLayout(*first, 1), "");
    const MorphTarget& moved = *first->morph->targets.at(0);
    EXPECT_EQ(moved.vertexCount, n);
    ASSERT_GT(moved.count, 0u);
    for (uint32_t k = 0; k < moved.count; ++k) {
        ASSERT_LT(moved.indices[k], n);
        EXPECT_EQ(uint32_t(first->vertices->texCoords[0][2 * moved.indices[k]]), 5u);
    }
    // Its own list: its own layout, buffer and morph.
    EXPECT_NE(ownList->vertices, oldVertices);
    EXPECT_NE(ownList->vertices, first->vertices);
    EXPECT_NE(ownList->morph, first->morph);
    EXPECT_EQ(ownList->morph->targets.at(0)->vertexCount, ownList->vertices->positions.size() / 3);
    // Refused: the old buffer and the morph numbered by it.
    EXPECT_EQ(refused->vertices, oldVertices);
    EXPECT_EQ(refused->morph, oldMorph);
    EXPECT_EQ(oldMorph->targets.at(0)->vertexCount, source.vertexCount());
    EXPECT_TRUE(oldVertices->texCoords[1].empty());
}

// A mesh with every kind of vertex data: set 0 of the texture coordinates
// when asked for (see meshFrom), colours, skin weights and a morph target
// that moves every vertex, all different per vertex.
Mesh* meshWithEverything(const uvtest::TriMesh& t, bool withSet0) {
    Mesh* mesh = meshFrom(t, withSet0);
    VertexBufferData& v = *mesh->vertices;
    const uint32_t n = t.vertexCount();
    for (uint32_t i = 0; i < n; ++i) {
        v.colors.insert(v.colors.end(), {0.001f * float(i), 0.5f, 0.25f, 1.0f});
        v.blendIndices.insert(v.blendIndices.end(), {uint16_t(i % 7), uint16_t(i % 3), 0, 0});
        v.blendWeights.insert(v.blendWeights.end(), {0.75f, 0.25f - 0.0001f * float(i % 5), 0, 0});
    }
    mesh->morph = new Morph;
    MorphTarget* target = new MorphTarget;
    target->count = n;
    target->deltaPositions = new float[3 * n];
    target->deltaNormals = new float[3 * n]();
    for (uint32_t i = 0; i < 3 * n; ++i) target->deltaPositions[i] = 0.01f * float(i % 11 + 1);
    target->Compress(1e-6f);
    mesh->morph->targets.push_back(target);
    return mesh;
}

// Everything a corner carries besides the generated coordinates, as bits so
// that values that are not finite compare too: the vertex arrays, set 0 of
// the texture coordinates when it was given, and each morph target's deltas.
std::vector<uint32_t> cornerBits(const Mesh& mesh, uint32_t vertex, bool withSet0) {
    const VertexBufferData& v = *mesh.vertices;
    std::vector<float> values;
    auto take = [&](const std::vector<float>& from, size_t n) {
        if (!from.empty()) values.insert(values.end(), from.begin() + vertex * n, from.begin() + vertex * n + n);
    };
    take(v.positions, 3);
    take(v.normals, 3);
    take(v.colors, 4);
    if (!v.blendIndices.empty())
        for (size_t c = 0; c < 4; ++c) values.push_back(float(v.blendIndices[4 * vertex + c]));
    take(v.blendWeights, 4);
    if (withSet0) take(v.texCoords[0], 2);
    if (mesh.morph)
        for (const MorphTarget* target : mesh.morph->targets) {
            float deltas[6] = {0, 0, 0, 0, 0, 0};
            for (uint32_t k = 0; k < target->count; ++k)
                if ((target->indices ? target->indices[k] : k) == vertex)
                    for (int c = 0; c < 3; ++c) {
                        deltas[c] = target->deltaPositions[3 * k + c];
                        deltas[3 + c] = target->deltaNormals[3 * k + c];
                    }
            values.insert(values.end(), deltas, deltas + 6);
        }
    std::vector<uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), 4 * values.size());
    return bits;
}

// The corners of every triangle of a mesh, in index order.
std::vector<std::vector<uint32_t>> cornersOf(const Mesh& mesh, bool withSet0) {
    std::vector<std::vector<uint32_t>> corners;
    for (uint32_t i : *mesh.indices) corners.push_back(cornerBits(mesh, i, withSet0));
    return corners;
}

// The generated coordinates of a geometry's meshes, checked together on a
// grid of 1024: no flips, no overlaps, and zero area only for the triangles
// that `collapsed` marks, each of them on one point inside a triangle that
// has area.
std::string checkGeometryLayout(const std::vector<Mesh*>& meshes, const std::vector<std::vector<uint8_t>>& collapsed,
                                const std::vector<bool>& withSet0) {
    std::vector<double> texels;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> mayBeEmpty;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const std::vector<float>& uv = meshes[m]->vertices->texCoords[withSet0[m] ? 1 : 0];
        if (uv.size() != meshes[m]->vertices->positions.size() / 3 * 2) return "no generated coordinates";
        const uint32_t base = uint32_t(texels.size() / 2);
        for (float c : uv) texels.push_back(double(c) * 1024);
        for (uint32_t i : *meshes[m]->indices) indices.push_back(base + i);
        mayBeEmpty.insert(mayBeEmpty.end(), collapsed[m].begin(), collapsed[m].end());
    }
    uvtest::AtlasCheck check = uvtest::checkAtlas(texels, indices, 1024, 1024, mayBeEmpty);
    if (!check.error.empty() || check.overlaps > 0) return check.error;
    auto at = [&](size_t t, int k) { return &texels[2 * size_t(indices[3 * t + size_t(k)])]; };
    auto orient = [](const double* a, const double* b, const double* p) {
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    };
    for (size_t e = 0; e < indices.size() / 3; ++e) {
        if (orient(at(e, 0), at(e, 1), at(e, 2)) != 0) continue;
        const double* p = at(e, 0);
        if (p[0] != at(e, 1)[0] || p[1] != at(e, 1)[1] || p[0] != at(e, 2)[0] || p[1] != at(e, 2)[1])
            return "empty triangle " + std::to_string(e) + " is not one point";
        bool inside = false;
        for (size_t t = 0; t < indices.size() / 3 && !inside; ++t)
            inside = orient(at(t, 0), at(t, 1), at(t, 2)) > 0 && orient(at(t, 0), at(t, 1), p) >= 0 &&
                     orient(at(t, 1), at(t, 2), p) >= 0 && orient(at(t, 2), at(t, 0), p) >= 0;
        if (!inside) return "empty triangle " + std::to_string(e) + " lies outside the charts";
    }
    return "";
}

// Two rows of vertices at one position, as in a closed mouth: 4 x 3 quads
// whose middle row has no area until the second morph target pulls the rows
// apart. 24 triangles, 8 of them collapsed.
Mesh* closedSlit() {
    uvtest::TriMesh t;
    const float rows[4] = {0, 1, 1, 2};
    for (float y : rows)
        for (int x = 0; x <= 4; ++x) t.add(float(x), y, 0, 0, 0, 1);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t x = 0; x < 4; ++x) t.quad(5 * r + x, 5 * r + x + 1, 5 * r + x + 6, 5 * r + x + 5);
    Mesh* mesh = meshWithEverything(t, false);
    MorphTarget* open = new MorphTarget;
    open->count = t.vertexCount();
    open->deltaPositions = new float[3 * open->count]();
    open->deltaNormals = new float[3 * open->count]();
    for (uint32_t x = 0; x <= 4; ++x) {
        open->deltaPositions[3 * (5 + x) + 1] = -0.3f;  // the lower lip down
        open->deltaPositions[3 * (10 + x) + 1] = 0.3f;  // the upper lip up
    }
    open->Compress(1e-6f);
    mesh->morph->targets.push_back(open);
    return mesh;
}

// Triangles with no area of their own: corners that weld (the same vertex
// twice, or two vertices at one position), corners on one line, and a
// corner that is not finite; `at` moves them.
uvtest::TriMesh collapsedOnly(float at) {
    uvtest::TriMesh t;
    const uint32_t a = t.add(at, 0, 0, 0, 1, 0), b = t.add(at, 0, 0, 1, 0, 0), c = t.add(at + 1, 0, 0, 0, 1, 0);
    const uint32_t d = t.add(at + 2, 0, 0, 0, 1, 0), e = t.add(std::nanf(""), 0, 0, 0, 1, 0);
    t.tri(a, a, c);
    t.tri(a, b, c);
    t.tri(a, c, d);
    t.tri(e, c, d);
    return t;
}

// Every input triangle stays in its mesh, in its place, with every value
// its corners carry; the generated coordinates have no flips or overlaps,
// and only triangles without area of their own come out empty. A geometry
// whose layout would give most of its surface no area stays as it was.
TEST(Unwrap, EveryTriangleKeepsItsCorners) {
    struct Case {
        const char* name;
        std::vector<Mesh*> (*build)();
        bool laidOut;  // false: left unchanged, with one warning
    } cases[] = {
        {"collapsed triangles beside good ones",
         []() {
             // The cube's triangles with the collapsed ones in between.
             uvtest::TriMesh t = uvtest::cube();
             uvtest::TriMesh extra = collapsedOnly(0.5f);
             extra.translate(0, -0.5f, -0.5f);  // onto the cube's corner and edge
             std::vector<uint32_t> good = t.indices;
             t.indices.clear();
             t.append(extra);
             std::vector<uint32_t> bad = t.indices;
             t.indices.assign(good.begin(), good.begin() + 18);
             t.indices.insert(t.indices.end(), bad.begin(), bad.end());
             t.indices.insert(t.indices.end(), good.begin() + 18, good.end());
             return std::vector<Mesh*>{meshWithEverything(t, true)};
         },
         true},
        {"morph slit", []() { return std::vector<Mesh*>{closedSlit()}; }, true},
        {"a mesh of collapsed triangles only",
         []() {
             return std::vector<Mesh*>{meshWithEverything(uvtest::cube(), true),
                                       meshWithEverything(collapsedOnly(5), false)};
         },
         true},
        {"a stray vertex at z = 1e10",
         []() { return std::vector<Mesh*>{meshWithEverything(uvtest::flatSheet(32, 8, 1e10f), false)}; }, false},
        {"a stray vertex at z = 1e12",
         []() { return std::vector<Mesh*>{meshWithEverything(uvtest::flatSheet(32, 8, 1e12f), false)}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<Mesh*> meshes = c.build();
        addGeometry(scene, 7, meshes)->SetName("part");
        std::vector<std::vector<std::vector<uint32_t>>> before;
        std::vector<std::vector<uint8_t>> collapsed;
        std::vector<bool> withSet0;
        for (const Mesh* m : meshes) {
            withSet0.push_back(!m->vertices->texCoords[0].empty());
            before.push_back(cornersOf(*m, withSet0.back()));
            collapsed.push_back(uvtest::collapsedTriangles(m->vertices->positions, *m->indices));
        }
        testing::internal::CaptureStderr();
        unwrapUV(&scene, UnwrapOptions());
        const std::string err = testing::internal::GetCapturedStderr();
        for (size_t m = 0; m < meshes.size(); ++m) {
            const std::vector<std::vector<uint32_t>> after = cornersOf(*meshes[m], withSet0[m]);
            EXPECT_EQ(after.size(), before[m].size()) << "mesh " << m;
            for (size_t i = 0; i < after.size() && i < before[m].size(); ++i)
                if (after[i] != before[m][i]) {
                    ADD_FAILURE() << "mesh " << m << ", triangle " << i / 3 << ", corner " << i % 3 << " changed";
                    break;
                }
        }
        if (!c.laidOut) {
            EXPECT_TRUE(meshes[0]->vertices->texCoords[0].empty());
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(err.rfind("warning: UV unwrapping left geometry 'part' unchanged: ", 0), 0u) << err;
            continue;
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(checkGeometryLayout(meshes, collapsed, withSet0), "");
    }
}

// One vertex far off the surface: the atlas's size limit lowers the scale
// until the rest rounds to nothing. The geometry keeps every triangle and
// its vertex data, and the message says which and why; a spike that the
// atlas can hold is laid out as usual.
TEST(Unwrap, StrayVertexLeavesItsGeometryUnchangedAndSaysSo) {
    struct Case {
        float spike;
        const char* name;
        const char* named;  // in the message; empty when laid out
    } cases[] = {{1e10f, "sheet", "'sheet'"}, {1e12f, "", "with ID 3"}, {40, "sheet", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertex at z = " << c.spike);
        Scene scene;
        Mesh* mesh = meshFrom(uvtest::flatSheet(32, 8, c.spike), false);
        addGeometry(scene, 3, {mesh})->SetName(c.name);
        VertexBufferData* buffer = mesh->vertices;
        testing::internal::CaptureStderr();
        unwrapUV(&scene, UnwrapOptions());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mesh->indices->size(), 3u * 2048);
        if (!*c.named) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(checkLayout(*mesh, 0), "");
            continue;
        }
        EXPECT_EQ(mesh->vertices, buffer);
        EXPECT_TRUE(buffer->texCoords[0].empty());
        EXPECT_EQ(err.rfind("warning: UV unwrapping left geometry " + std::string(c.named) + " unchanged: at ", 0), 0u)
            << err;
        EXPECT_NE(err.find("texels per unit (lowered from 16 to fit the largest atlas)"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A terrain 50 km across with details of 2 cm: at the scale the atlas's
// size limit allows, the details' coordinates round twice, to texels and
// then to the stored fractions of the atlas. Tested as stored, no triangle
// is flipped, and only details may come out empty.
TEST(Unwrap, NoFlipsInTheCoordinatesAsStored) {
    const uvtest::TriMesh terrain = uvtest::terrainWithDetails(50000, 16, 2000, 0.02f);
    Scene scene;
    Mesh* mesh = meshFrom(terrain, false);
    addGeometry(scene, 1, {mesh});
    testing::internal::CaptureStderr();
    unwrapUV(&scene, UnwrapOptions());
    ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<float>& uv = mesh->vertices->texCoords[0];
    std::vector<double> stored(uv.begin(), uv.end());
    std::vector<uint8_t> detail(terrain.indices.size() / 3, 1);
    std::fill(detail.begin(), detail.begin() + 2 * 16 * 16, 0);
    uvtest::AtlasCheck check = uvtest::checkAtlas(stored, *mesh->indices, 1, 1, detail);
    EXPECT_EQ(check.flips, 0u);
    ASSERT_EQ(mesh->indices->size(), terrain.indices.size());
    EXPECT_EQ(check.error, "");
    std::printf("%zu of %zu detail triangles empty\n", check.empties, detail.size() - 2 * 16 * 16);
}

// Sample files none of our code wrote, through the whole step: read, unwrap,
// and every unwrapped geometry's meshes checked together (they share one
// atlas); then the executable converts them with unwrapping on, and the GLB
// files it writes are checked by the validator with the other test outputs.
// The samples are copied first: reading writes their images beside them.
TEST(Unwrap, SampleFilesThroughTheWholeStep) {
    const std::string root = "/usr/share/assimp/models/glTF2/";
    std::vector<std::vector<std::string>> samples = {{"BoxTextured-glTF-Binary/BoxTextured.glb"}};
    // Every primitive mode: triangle lists are unwrapped, the others left alone.
    for (int i = 0; i <= 15; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02d", i);
        samples.push_back({std::string(name) + ".gltf", std::string(name) + ".bin"});
    }
    const std::string dir = testsupport::freshOutputDir("unwrap_samples");
    size_t found = 0, unwrapped = 0;
    for (const std::vector<std::string>& files : samples) {
        const std::string& sample = files[0];
        if (!testsupport::fileExists(root + sample)) continue;
        ++found;
        SCOPED_TRACE(sample);
        for (const std::string& f : files)
            ASSERT_TRUE(
                testsupport::writeFile(dir + "/" + f.substr(f.rfind('/') + 1), testsupport::readFile(root + f)));
        const std::string name = sample.substr(sample.rfind('/') + 1);
        const std::string path = dir + "/" + name;
        std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
        ASSERT_TRUE(scene);
        std::vector<const VertexBufferData*> before;
        for (Geometry* g : scene->geometries.items)
            before.push_back(g->meshes.empty() ? nullptr : g->meshes[0]->vertices);
        unwrapUV(scene.get(), UnwrapOptions());
        for (size_t gi = 0; gi < scene->geometries.items.size(); ++gi) {
            const Geometry* g = scene->geometries.items[gi];
            if (g->meshes.empty() || g->meshes[0]->vertices == before[gi]) continue;
            ++unwrapped;
            std::vector<double> texels;
            std::vector<uint32_t> indices;
            for (const Mesh* m : g->meshes) {
                const int set = m->vertices->texCoords[1].empty() ? 0 : 1;
                const uint32_t base = uint32_t(texels.size() / 2);
                ASSERT_EQ(m->vertices->texCoords[set].size() / 2, m->vertices->positions.size() / 3);
                for (float c : m->vertices->texCoords[set]) texels.push_back(double(c) * 2048);
                for (uint32_t i : *m->indices) indices.push_back(base + i);
            }
            uvtest::AtlasCheck check = uvtest::checkAtlas(texels, indices, 2048, 2048);
            EXPECT_EQ(check.error, "");
        }
        testsupport::RunResult r = testsupport::runKestrune(
            {"-i", path, "-u", "true", "-o", dir + "/" + name.substr(0, name.rfind('.')) + "_unwrapped.glb"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    if (found == 0) GTEST_SKIP() << "no sample files under " << root;
    EXPECT_GT(unwrapped, 0u);
}

}  // namespace
