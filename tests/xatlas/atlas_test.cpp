// Atlas generator: input checks, layout validity on a set of meshes, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <set>

#include "uv_meshes.h"
#include "xatlas/xatlas.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
const bool kSlowBuild = true;  // sanitizer and debug builds: keep the big mesh small
#else
const bool kSlowBuild = false;
#endif

xatlas::MeshDecl declare(const uvtest::TriMesh& m) {
    xatlas::MeshDecl d;
    d.vertexPositionData = m.positions.data();
    d.vertexPositionStride = 12;
    d.vertexCount = m.vertexCount();
    if (!m.normals.empty()) {
        d.vertexNormalData = m.normals.data();
        d.vertexNormalStride = 12;
    }
    d.indexData = m.indices.data();
    d.indexCount = uint32_t(m.indices.size());
    d.indexFormat = xatlas::IndexFormat::UInt32;
    return d;
}

// The options the unwrapping step uses.
void unwrapOptions(xatlas::ChartOptions& chart, xatlas::PackOptions& pack, float texelsPerUnit) {
    chart = xatlas::ChartOptions();
    pack = xatlas::PackOptions();
    pack.padding = 2;
    pack.texelsPerUnit = texelsPerUnit;
}

struct Unwrapped {
    uint32_t width = 0, height = 0, charts = 0;
    float texelsPerUnit = 0;
    std::vector<double> uv;
    std::vector<uint32_t> indices, xref;
    std::vector<int32_t> chartOf;
};

Unwrapped unwrap(const std::vector<const uvtest::TriMesh*>& meshes, float texelsPerUnit,
                 xatlas::PackOptions* custom = nullptr) {
    xatlas::Atlas* atlas = xatlas::Create();
    for (const uvtest::TriMesh* m : meshes)
        EXPECT_EQ(xatlas::AddMesh(atlas, declare(*m)), xatlas::AddMeshError::Success);
    xatlas::ChartOptions chart;
    xatlas::PackOptions pack;
    unwrapOptions(chart, pack, texelsPerUnit);
    if (custom) pack = *custom;
    xatlas::Generate(atlas, chart, pack);
    Unwrapped out;
    out.width = atlas->width;
    out.height = atlas->height;
    out.charts = atlas->chartCount;
    out.texelsPerUnit = atlas->texelsPerUnit;
    // All meshes of one atlas share the layout: check them together.
    for (uint32_t m = 0; m < atlas->meshCount; ++m) {
        const xatlas::Mesh& om = atlas->meshes[m];
        uint32_t base = uint32_t(out.uv.size() / 2);
        for (uint32_t v = 0; v < om.vertexCount; ++v) {
            out.uv.push_back(om.vertexArray[v].uv[0]);
            out.uv.push_back(om.vertexArray[v].uv[1]);
            out.xref.push_back(om.vertexArray[v].xref);
            out.chartOf.push_back(om.vertexArray[v].chartIndex);
            EXPECT_LT(om.vertexArray[v].xref, meshes[m]->vertexCount());
        }
        for (uint32_t i = 0; i < om.indexCount; ++i) {
            EXPECT_LT(om.indexArray[i], om.vertexCount);
            out.indices.push_back(base + om.indexArray[i]);
        }
    }
    xatlas::Destroy(atlas);
    return out;
}

// The input position of every output vertex.
std::vector<float> outputPositions(const uvtest::TriMesh& m, const Unwrapped& u) {
    std::vector<float> positions;
    for (uint32_t source : u.xref)
        positions.insert(positions.end(), m.positions.begin() + 3 * std::ptrdiff_t(source),
                         m.positions.begin() + 3 * std::ptrdiff_t(source) + 3);
    return positions;
}

TEST(Atlas, RejectsBadInput) {
    uvtest::TriMesh m = uvtest::cube();
    struct Case {
        const char* name;
        void (*change)(xatlas::MeshDecl&);
        xatlas::AddMeshError expected;
    } cases[] = {
        {"index past the vertices", [](xatlas::MeshDecl& d) { d.vertexCount = 23; },
         xatlas::AddMeshError::IndexOutOfRange},
        {"offset pushes past", [](xatlas::MeshDecl& d) { d.indexOffset = 1; }, xatlas::AddMeshError::IndexOutOfRange},
        {"negative after offset", [](xatlas::MeshDecl& d) { d.indexOffset = -1; },
         xatlas::AddMeshError::IndexOutOfRange},
        {"not whole triangles", [](xatlas::MeshDecl& d) { d.indexCount = 35; },
         xatlas::AddMeshError::InvalidIndexCount},
        {"no positions", [](xatlas::MeshDecl& d) { d.vertexPositionData = nullptr; }, xatlas::AddMeshError::Error},
        {"short stride", [](xatlas::MeshDecl& d) { d.vertexPositionStride = 8; }, xatlas::AddMeshError::Error},
    };
    for (const Case& c : cases) {
        xatlas::Atlas* atlas = xatlas::Create();
        xatlas::MeshDecl d = declare(m);
        c.change(d);
        EXPECT_EQ(xatlas::AddMesh(atlas, d), c.expected) << c.name;
        xatlas::Destroy(atlas);
    }
}

TEST(Atlas, LayoutsAreValidOnVariedMeshes) {
    struct Case {
        const char* name;
        uvtest::TriMesh mesh;
        float texelsPerUnit;
        double minCoverage;  // a little under what the layout reaches now
    };
    const int sheet = kSlowBuild ? 100 : 224;  // 2 * 224 * 224 = 100 352 triangles
    std::vector<Case> cases;
    cases.push_back({"cube", uvtest::cube(), 64, 0.85});
    // Four charts, each less stretched than a hemisphere would be.
    cases.push_back({"uv sphere", uvtest::uvSphere(1, 24, 32), 64, 0.62});
    // Charts of thousands of faces: solved iteratively.
    cases.push_back({"fine uv sphere", uvtest::uvSphere(1, 64, 128), 256, 0.5});
    cases.push_back({"cylinder", uvtest::cylinder(1, 3, 32), 48, 0.72});
    // Its curved charts are cut into pieces that fill their boxes better.
    cases.push_back({"torus", uvtest::torus(2, 0.6f, 48, 24), 48, 0.70});
    cases.push_back({"creased sheet", uvtest::creasedSheet(sheet, 40), 16, 0.65});
    cases.push_back({"holes and parts", uvtest::holesAndParts(), 48, 0.68});
    // Over 2048 texels a side: packed on cells of several texels.
    cases.push_back({"holes and parts, large", uvtest::holesAndParts(), 360, 0.75});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unwrapped u = unwrap({&c.mesh}, c.texelsPerUnit);
        ASSERT_GT(u.width, 0u);
        ASSERT_GT(u.height, 0u);
        EXPECT_EQ(u.indices.size(), c.mesh.indices.size());
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_GE(check.coverage, c.minCoverage);
        // A vertex only joins triangles of one chart.
        for (size_t i = 0; i < u.indices.size(); i += 3) {
            EXPECT_EQ(u.chartOf[u.indices[i]], u.chartOf[u.indices[i + 1]]);
            EXPECT_EQ(u.chartOf[u.indices[i]], u.chartOf[u.indices[i + 2]]);
        }
        std::printf("%-16s %7zu triangles  %4u charts  atlas %4u x %4u  coverage %.1f%%\n", c.name,
                    c.mesh.indices.size() / 3, u.charts, u.width, u.height, 100.0 * check.coverage);
    }
}

// A hilly terrain (slopes up to about 2) is one chart that keeps the surface
// even and fills its atlas, both where the chart is solved directly and where
// it is large enough for the iterative solver.
TEST(Atlas, HillyTerrainIsOneEvenDenseChart) {
    for (int quads : {40, kSlowBuild ? 50 : 90}) {
        SCOPED_TRACE(testing::Message() << quads << " x " << quads << " quads");
        const uvtest::TriMesh m = uvtest::rollingTerrain(quads, float(quads), 2.0);
        Unwrapped u = unwrap({&m}, 16);
        ASSERT_GT(u.width, 0u);
        EXPECT_EQ(u.charts, 1u);
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_GE(check.areaShare, 0.80);
        // Each triangle's share of the layout over its share of the surface.
        const std::vector<float> positions = outputPositions(m, u);
        const double p95 = uvtest::areaRatioP95(u.uv, positions, u.indices);
        EXPECT_LE(p95, 1.62);
        std::printf("%d x %d quads: %u chart(s), %.1f%% of the atlas, area ratio %.3f at the 95th percentile\n", quads,
                    quads, u.charts, 100.0 * check.areaShare, p95);
    }
}

// Closed surfaces that curve everywhere are cut into charts that each keep
// the surface's shape and size closely: at the 95th percentile, triangles
// are stretched (or shrunk) no more than 10% beyond what the reference atlas
// library reaches on a UV sphere (1.10), and no more than it reaches on a
// bumpy sphere (1.13); a hemisphere laid out whole stretches by 1.4. Both
// where charts are solved directly and where they are large enough for the
// iterative solver.
TEST(Atlas, SmoothClosedSurfacesStretchLittle) {
    const struct Case {
        const char* name;
        uvtest::TriMesh mesh;
        float texelsPerUnit;
        double maxStretch;
    } cases[] = {
        {"uv sphere", uvtest::uvSphere(1, 16, 32), 16, 1.21},
        {"bumpy sphere", uvtest::bumpySphere(50), 16, 1.13},
        {"fine bumpy sphere", uvtest::bumpySphere(kSlowBuild ? 80 : 120), 64, 1.13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unwrapped u = unwrap({&c.mesh}, c.texelsPerUnit);
        EXPECT_EQ(u.indices.size(), c.mesh.indices.size());
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height);
        EXPECT_EQ(check.error, "");
        const std::vector<float> positions = outputPositions(c.mesh, u);
        const double stretch = uvtest::stretchP95(u.uv, positions, u.indices);
        EXPECT_LE(stretch, c.maxStretch);
        EXPECT_GT(stretch, 1.0);
        std::printf("%-18s %u charts, coverage %.1f%%, stretch %.3f at the 95th percentile\n", c.name, u.charts,
                    100.0 * check.coverage, stretch);
    }
}

// A 8 x 8 quad grid whose two halves (x < 4 and x >= 4) have their own
// vertices along the middle column, so that each half can carry its own
// normals and texture coordinates. `fold` bends the right half up by 90 degrees.
struct SplitGrid {
    uvtest::TriMesh mesh;
    std::vector<float> uvs;
};
SplitGrid splitGrid(bool fold, float normalBreak, bool uvSeam) {
    SplitGrid g;
    uint32_t ids[2][9][9];
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y <= 8; ++y)
            for (int x = half ? 4 : 0; x <= (half ? 8 : 4); ++x) {
                float px = float(x), py = 0, pz = float(-y);
                if (fold && x > 4) {
                    px = 4;
                    py = float(x - 4);
                }
                // The right half's normals turn by normalBreak degrees.
                const double turn = half ? normalBreak * uvtest::kPi / 180 : 0.0;
                float ny = float(std::cos(turn)), nx = float(-std::sin(turn));
                ids[half][y][x] = g.mesh.add(px, py, pz, nx, ny, 0);
                g.uvs.push_back(float(x) / 8 + (half && uvSeam ? 0.5f : 0.0f));
                g.uvs.push_back(float(y) / 8);
            }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int h = x < 4 ? 0 : 1;
            g.mesh.quad(ids[h][y][x], ids[h][y][x + 1], ids[h][y + 1][x + 1], ids[h][y + 1][x]);
        }
    return g;
}

TEST(Atlas, ChartWeightsDecideWhereChartsBreak) {
    struct Case {
        const char* name;
        bool fold;
        float normalBreak;  // degrees
        bool uvSeam;
        void (*weights)(xatlas::ChartOptions&);
        uint32_t charts;
    } cases[] = {
        {"flat, no seams", false, 0, false, [](xatlas::ChartOptions&) {}, 1},
        {"hard normal seam at the default weight", false, 65, false, [](xatlas::ChartOptions&) {}, 2},
        {"hard normal seam without weight", false, 65, false, [](xatlas::ChartOptions& o) { o.normalSeamWeight = 0; },
         1},
        {"mild normal seam at the default weight", false, 20, false, [](xatlas::ChartOptions&) {}, 1},
        {"texture seam at the default weight", false, 0, true, [](xatlas::ChartOptions&) {}, 1},
        {"texture seam with a heavy weight", false, 0, true, [](xatlas::ChartOptions& o) { o.textureSeamWeight = 10; },
         2},
        {"right-angle fold at the default weight", true, 0, false, [](xatlas::ChartOptions&) {}, 1},
        {"right-angle fold, heavy deviation weight", true, 0, false,
         [](xatlas::ChartOptions& o) { o.normalDeviationWeight = 10; }, 2},
        {"right-angle fold, low cost limit", true, 0, false, [](xatlas::ChartOptions& o) { o.maxCost = 0.5f; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitGrid g = splitGrid(c.fold, c.normalBreak, c.uvSeam);
        xatlas::Atlas* atlas = xatlas::Create();
        xatlas::MeshDecl d = declare(g.mesh);
        d.vertexUvData = g.uvs.data();
        d.vertexUvStride = 8;
        ASSERT_EQ(xatlas::AddMesh(atlas, d), xatlas::AddMeshError::Success);
        xatlas::ChartOptions chart;
        c.weights(chart);
        xatlas::PackOptions pack;
        pack.padding = 2;
        pack.texelsPerUnit = 8;
        xatlas::Generate(atlas, chart, pack);
        EXPECT_EQ(atlas->chartCount, c.charts);
        xatlas::Destroy(atlas);
    }
}

// Flat shading gives every face its own normals, so every edge breaks the
// shading a little; charts must still hold together where the surface turns
// slightly and break where it turns sharply.
TEST(Atlas, FlatShadedMeshesKeepLargeCharts) {
    struct Case {
        const char* name;
        uvtest::TriMesh mesh;
        double minCoverage;  // the triangles' area over the atlas area
        uint32_t minCharts, maxCharts;
    };
    uvtest::TriMesh torus = uvtest::torus(1, 0.25f, 48, 12);  // 1 152 triangles
    uvtest::TriMesh head = uvtest::monkeyHead(kSlowBuild ? 12 : 24);
    std::vector<Case> cases;
    cases.push_back({"flat torus", uvtest::flatShaded(torus), 0.25, 4, 40});
    cases.push_back({"smooth torus", torus, 0.45, 1, 12});
    cases.push_back({"flat head", uvtest::flatShaded(head), 0.35, 5, 200});
    // Edges of 60 and 90 degrees still cut: one chart per side.
    cases.push_back({"flat cube", uvtest::cube(), 0.60, 6, 6});
    cases.push_back({"flat hexagonal prism", uvtest::flatShaded(uvtest::cylinder(1, 2, 6)), 0.60, 8, 8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unwrapped u = unwrap({&c.mesh}, 16);
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_GE(check.areaShare, c.minCoverage);
        EXPECT_GE(u.charts, c.minCharts);
        EXPECT_LE(u.charts, c.maxCharts);
        std::printf("%-22s %6zu triangles  %4u charts  atlas %4u x %4u  coverage %.1f%%\n", c.name,
                    c.mesh.indices.size() / 3, u.charts, u.width, u.height, 100.0 * check.areaShare);
    }
}

// A strip far narrower than a texel (50 x 0.02 units of 101 x 101 quads, at
// 16 texels per unit a third of a texel across) must still grow into a few
// charts that cover a good share of their atlas, lying along an axis or
// turned in space alike; regions wider than a texel keep their scale.
TEST(Atlas, StripsNarrowerThanATexelGrowIntoCharts) {
    uvtest::TriMesh turned = uvtest::flatStrip(101, 50, 0.02f);
    for (size_t i = 0; i < turned.positions.size(); i += 3) {
        const float x = turned.positions[i], y = turned.positions[i + 1];
        turned.positions[i] = 0.6f * x - 0.8f * y;
        turned.positions[i + 1] = 0.48f * x + 0.36f * y;
        turned.positions[i + 2] = 0.64f * x + 0.48f * y;
    }
    turned.normals.clear();
    const struct Case {
        const char* name;
        uvtest::TriMesh mesh;
    } cases[] = {{"along x", uvtest::flatStrip(101, 50, 0.02f)}, {"turned in space", turned}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unwrapped u = unwrap({&c.mesh}, 16);
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_LE(u.charts, 20u);
        EXPECT_GE(check.areaShare, 0.25);
        std::printf("%-16s %u charts  atlas %u x %u  coverage %.1f%%\n", c.name, u.charts, u.width, u.height,
                    100.0 * check.areaShare);
    }
    // Two texels wide: one chart, laid out at the scale asked for.
    uvtest::TriMesh wide = uvtest::flatStrip(20, 10, 0.125f);
    Unwrapped u = unwrap({&wide}, 16);
    EXPECT_EQ(u.charts, 1u);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t i = 0; i < u.uv.size(); ++i) {
        lo[i % 2] = std::min(lo[i % 2], u.uv[i]);
        hi[i % 2] = std::max(hi[i % 2], u.uv[i]);
    }
    EXPECT_NEAR(std::min(hi[0] - lo[0], hi[1] - lo[1]), 2.0, 1e-3);
    EXPECT_NEAR(std::max(hi[0] - lo[0], hi[1] - lo[1]), 160.0, 1e-2);
}

// Sheets with a crack whose sides are not welded and overlap a little: laid
// out whole, the faces on either side would cover each other. The charts must
// be cut instead. Every triangle is rasterized on a grid four times finer
// than the atlas, so an overlap inside one chart shows as well as one between
// charts.
TEST(Atlas, CrackedMeshesDoNotOverlap) {
    struct Case {
        int n;
        float shift, bend;
    } cases[] = {
        {4, -0.006f, 0},                                             // 32 faces, flat
        {4, -0.006f, 0.2f},                                          // 32 faces, curved
        {12, -0.006f, 0},   {12, -0.02f, 0.3f}, {12, 0.006f, 0.3f},  // an open crack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " x " << c.n << " quads, shift " << c.shift << ", bend " << c.bend);
        uvtest::TriMesh m = uvtest::crackedSheet(c.n, c.shift, c.bend);
        Unwrapped u = unwrap({&m}, 256);
        ASSERT_GT(u.width, 0u);
        EXPECT_EQ(u.indices.size(), m.indices.size());
        for (double& t : u.uv) t *= 4;
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, 4 * u.width, 4 * u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_EQ(check.overlaps, 0u);
    }
}

// Triangles of almost no area keep their shape in double precision but not
// once their coordinates are stored as floats, in texels or divided by the
// atlas size: they must not come out flipped. Every triangle stays; only the
// slivers themselves may come out empty, on one point of their chart.
TEST(Atlas, SliversComeOutNeitherFlippedNorEmpty) {
    for (float bend : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "bend " << bend);
        size_t slivers = 0;
        uvtest::TriMesh m = uvtest::sliverSheet(16, 0.05f, bend, slivers);
        Unwrapped u = unwrap({&m}, 16);
        ASSERT_GT(u.width, 0u);
        ASSERT_EQ(u.indices.size(), m.indices.size());
        std::vector<uint8_t> isSliver(m.indices.size() / 3, 0);
        for (size_t t = 2; t < isSliver.size(); t += 4) isSliver[t] = 1;  // the third of each quad's four
        uvtest::AtlasCheck check = uvtest::checkAtlas(u.uv, u.indices, u.width, u.height, isSliver);
        EXPECT_EQ(check.error, "");
        EXPECT_EQ(check.flips, 0u);
        // The same in the coordinates as they are stored: divided by the atlas size.
        std::vector<double> stored(u.uv.size());
        for (size_t i = 0; i < u.uv.size(); i += 2) {
            stored[i] = float(u.uv[i]) / float(u.width);
            stored[i + 1] = float(u.uv[i + 1]) / float(u.height);
        }
        EXPECT_EQ(uvtest::checkAtlas(stored, u.indices, 1, 1, isSliver).error, "");
        std::printf("bend %.1f: %zu of %zu slivers empty\n", bend, check.empties, slivers);
    }
}

// A chamfer narrower than a texel between a floor and a wall, shading broken
// along both its edges: its slivers join the floor's or the wall's chart,
// laid out at their own shape, instead of a chart of their own widened to
// a texel. A chamfer wider than a texel keeps its own chart.
TEST(Atlas, SliversJoinANeighbouringChart) {
    const struct Case {
        const char* name;
        int n;
        float width;
        float texelsPerUnit;
    } cases[] = {
        {"a tenth of a texel", 16, 0.006f, 16},
        {"half a texel, long slivers", 64, 0.03f, 16},
        {"wider than a texel: a chart of its own", 8, 0.2f, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uvtest::TriMesh m = uvtest::chamferedCorner(c.n, c.width);
        Unwrapped u = unwrap({&m}, c.texelsPerUnit);
        EXPECT_EQ(u.indices.size(), m.indices.size());
        EXPECT_EQ(uvtest::checkAtlas(u.uv, u.indices, u.width, u.height).error, "");
        const bool joins = c.width * c.texelsPerUnit < 1;
        EXPECT_EQ(u.charts, joins ? 2u : 3u);
        const std::vector<float> positions = outputPositions(m, u);
        double worst = 0;
        for (const uvtest::SingularValues& s : uvtest::layoutSingularValues(u.uv, positions, u.indices)) {
            ASSERT_GT(s.smaller, 0);
            worst = std::max(worst, s.larger / s.smaller);
        }
        EXPECT_LT(worst, 1.01);  // every triangle at its own shape
    }
}

TEST(Atlas, CornersKeepTheirSourceVertexAndShape) {
    // Output vertices are copies of input vertices; a flat square stays a square.
    uvtest::TriMesh m;
    m.add(0, 0, 0);
    m.add(2, 0, 0);
    m.add(2, 0, -2);
    m.add(0, 0, -2);
    m.quad(0, 1, 2, 3);
    Unwrapped u = unwrap({&m}, 10);
    ASSERT_EQ(u.charts, 1u);
    ASSERT_EQ(u.indices.size(), 6u);
    for (size_t i = 0; i < u.indices.size(); ++i) EXPECT_EQ(u.xref[u.indices[i]], m.indices[i]);
    // 2 units at 10 texels per unit, plus the bilinear margin around the chart.
    EXPECT_EQ(u.width, 22u);
    EXPECT_EQ(u.height, 22u);
    double d01 = std::hypot(u.uv[2 * u.indices[1]] - u.uv[2 * u.indices[0]],
                            u.uv[2 * u.indices[1] + 1] - u.uv[2 * u.indices[0] + 1]);
    EXPECT_NEAR(d01, 20.0, 1e-3);
}

TEST(Atlas, MeshesOfOneAtlasSharePaddedLayout) {
    // Two cubes in one atlas: charts of both are kept apart by the padding.
    uvtest::TriMesh a = uvtest::cube(), b = uvtest::cube(2);
    Unwrapped u = unwrap({&a, &b}, 20);
    EXPECT_EQ(uvtest::checkAtlas(u.uv, u.indices, u.width, u.height).error, "");
    // Texel centres of different charts lie at least padding + 2 bilinear margins + 1 apart.
    std::vector<int32_t> owner(size_t(u.width) * u.height, -1);
    for (size_t t = 0; t < u.indices.size(); t += 3) {
        const double* p[3] = {&u.uv[2 * u.indices[t]], &u.uv[2 * u.indices[t + 1]], &u.uv[2 * u.indices[t + 2]]};
        for (uint32_t y = 0; y < u.height; ++y)
            for (uint32_t x = 0; x < u.width; ++x) {
                double cx = x + 0.5, cy = y + 0.5;
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const double* a0 = p[k];
                    const double* a1 = p[(k + 1) % 3];
                    if ((a1[0] - a0[0]) * (cy - a0[1]) - (a1[1] - a0[1]) * (cx - a0[0]) < 0) inside = false;
                }
                if (inside) owner[size_t(y) * u.width + x] = u.chartOf[u.indices[t]];
            }
    }
    int conflicts = 0;
    for (int y = 0; y < int(u.height); ++y)
        for (int x = 0; x < int(u.width); ++x) {
            int32_t c = owner[size_t(y) * u.width + size_t(x)];
            if (c < 0) continue;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= int(u.width) || ny >= int(u.height)) continue;
                    int32_t o = owner[size_t(ny) * u.width + size_t(nx)];
                    if (o >= 0 && o != c) ++conflicts;
                }
        }
    EXPECT_EQ(conflicts, 0);
}

TEST(Atlas, SameMeshGivesSameAtlas) {
    uvtest::TriMesh m = uvtest::holesAndParts();
    Unwrapped first = unwrap({&m}, 32);
    for (int run = 0; run < 2; ++run) {
        Unwrapped again = unwrap({&m}, 32);
        EXPECT_EQ(again.width, first.width);
        EXPECT_EQ(again.height, first.height);
        EXPECT_EQ(again.indices, first.indices);
        EXPECT_EQ(again.xref, first.xref);
        EXPECT_EQ(again.uv, first.uv);
    }
}

TEST(Atlas, ScaleChoices) {
    uvtest::TriMesh m = uvtest::torus(2, 0.6f, 32, 16);
    xatlas::PackOptions pack;
    pack.padding = 2;
    // No texels per unit: a scale is picked; with a resolution the atlas fits it.
    pack.texelsPerUnit = 0;
    Unwrapped picked = unwrap({&m}, 0, &pack);
    EXPECT_GT(picked.width, 256u);
    EXPECT_EQ(uvtest::checkAtlas(picked.uv, picked.indices, picked.width, picked.height).error, "");
    pack.resolution = 256;
    Unwrapped fitted = unwrap({&m}, 0, &pack);
    EXPECT_LE(fitted.width, 256u);
    EXPECT_LE(fitted.height, 256u);
    EXPECT_EQ(uvtest::checkAtlas(fitted.uv, fitted.indices, fitted.width, fitted.height).error, "");
    pack.texelsPerUnit = 1000;  // far too large for the resolution: scaled down
    Unwrapped capped = unwrap({&m}, 0, &pack);
    EXPECT_LE(std::max(capped.width, capped.height), 256u);
}

// One mesh of a few thousand separate boxes, as in a merged kit or a city
// block: thousands of small charts. At the scale asked for they fill their
// atlas densely; in an atlas of half that side the scale is lowered only as
// far as the atlas needs (the charts reach its edge), the layout stays dense,
// and it is the same run to run.
TEST(Atlas, ManySeparatePiecesFillTheAtlas) {
    const int pieces = kSlowBuild ? 500 : 3000;
    const uvtest::TriMesh m = uvtest::scatteredBoxes(pieces);
    xatlas::ChartOptions chart;
    xatlas::PackOptions pack;
    unwrapOptions(chart, pack, 16);
    const Unwrapped free = unwrap({&m}, 16, &pack);
    pack.resolution = std::max(free.width, free.height) / 2;
    const Unwrapped bounded = unwrap({&m}, 16, &pack);
    struct Case {
        const char* name;
        const Unwrapped& u;
        double minCoverage;
    } cases[] = {{"as asked", free, 0.55}, {"in half the side", bounded, 0.35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.u.indices.size(), m.indices.size());
        EXPECT_GE(c.u.charts, uint32_t(pieces));
        uvtest::AtlasCheck check = uvtest::checkAtlas(c.u.uv, c.u.indices, c.u.width, c.u.height);
        EXPECT_EQ(check.error, "");
        EXPECT_GE(check.areaShare, c.minCoverage);
        std::printf("%d pieces %s: atlas %u x %u, %.2f texels per unit, coverage %.3f\n", pieces, c.name, c.u.width,
                    c.u.height, double(c.u.texelsPerUnit), check.areaShare);
    }
    EXPECT_EQ(free.texelsPerUnit, 16.0f);
    EXPECT_LE(std::max(bounded.width, bounded.height), pack.resolution);
    EXPECT_GE(std::max(bounded.width, bounded.height), 0.95 * pack.resolution);
    EXPECT_LT(bounded.texelsPerUnit, 16.0f);
    const Unwrapped again = unwrap({&m}, 16, &pack);
    EXPECT_EQ(again.uv, bounded.uv);
    EXPECT_EQ(again.indices, bounded.indices);
}

TEST(Atlas, NothingToChartGivesEmptyAtlas) {
    // Only degenerate triangles: no charts, an atlas of size 0, no output triangles.
    uvtest::TriMesh m;
    m.add(0, 0, 0);
    m.add(1, 0, 0);
    m.add(2, 0, 0);
    m.tri(0, 1, 2);  // collinear
    m.tri(0, 0, 1);  // repeated corner
    Unwrapped u = unwrap({&m}, 16);
    EXPECT_EQ(u.width, 0u);
    EXPECT_EQ(u.height, 0u);
    EXPECT_TRUE(u.indices.empty());
}

}  // namespace
