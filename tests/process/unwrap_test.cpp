// UV unwrapping of a scene's geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cmath>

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

TEST(Unwrap, MorphTargetsFollowTheirVertices) {
    Scene scene;
    uvtest::TriMesh source = uvtest::cube();
    Mesh* mesh = meshFrom(source, true);
    mesh->morph = new Morph;
    MorphTarget* target = new MorphTarget;
    target->count = source.vertexCount();
    target->deltaPositions = new float[3 * target->count]();
    target->deltaNormals = new float[3 * target->count]();
    // Vertex 5 moves up, vertex 17 gets a new normal.
    target->deltaPositions[3 * 5 + 1] = 1.0f;
    target->deltaNormals[3 * 17 + 2] = 0.5f;
    target->Compress(1e-6f);
    mesh->morph->targets.push_back(target);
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
    first->morph = second->morph = new Morph;
    MorphTarget* target = new MorphTarget;
    target->count = source.vertexCount();
    target->deltaPositions = new float[3 * target->count]();
    target->deltaNormals = new float[3 * target->count]();
    target->deltaPositions[3 * 5 + 1] = 1.0f;
    target->Compress(1e-6f);
    first->morph->targets.push_back(target);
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
