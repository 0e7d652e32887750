// The parts of the atlas generator that decide its results, on small fixtures:
// welding, the normal-seam grade, the overlap test of a flattened chart and
// the packing of chart footprints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "uv_meshes.h"
#include "xatlas/atlas_internal.h"
#include "xatlas/pack.h"

namespace {

using namespace xatlas::internal;

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
const size_t kManyCharts = 400;  // sanitizer and debug builds
#else
const size_t kManyCharts = 4000;
#endif

InputMesh inputOf(const uvtest::TriMesh& m, float epsilon = 1.192092896e-07F) {
    InputMesh in;
    for (size_t i = 0; i + 2 < m.positions.size(); i += 3)
        in.positions.push_back({m.positions[i], m.positions[i + 1], m.positions[i + 2]});
    for (size_t i = 0; i + 2 < m.normals.size(); i += 3)
        in.normals.push_back({m.normals[i], m.normals[i + 1], m.normals[i + 2]});
    in.indices = m.indices;
    in.epsilon = epsilon;
    return in;
}

// Two triangles on either side of the edge x = 1, each with its own copy of
// the edge's vertices; the copies on the right are moved by `apart` along y.
uvtest::TriMesh splitPair(float apart) {
    uvtest::TriMesh m;
    m.add(0, 0, 0);
    m.add(1, 0, 0);
    m.add(1, 0, -1);
    m.add(1, 0, apart);
    m.add(2, 0, 0);
    m.add(1, 0, -1 + apart);
    m.tri(0, 1, 2);
    m.tri(3, 4, 5);
    return m;
}

TEST(AtlasInternals, WeldingJoinsOnlyPositionsWithinEpsilon) {
    struct Case {
        const char* name;
        float apart, epsilon;
        bool joined;
    } cases[] = {
        {"same positions", 0, 1.192092896e-07F, true},
        {"a crack of 0.006", 0.006f, 1.192092896e-07F, false},
        {"a crack of 0.006 within a wide epsilon", 0.006f, 0.01f, true},
        {"just past epsilon", 3e-7f, 1.192092896e-07F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputMesh in = inputOf(splitPair(c.apart), c.epsilon);
        Topology t = buildTopology(in);
        ASSERT_EQ(t.faceCount(), 2u);
        EXPECT_EQ(t.canonical[1] == t.canonical[3], c.joined);
        // Triangle 0's edge 1 -> 2 (half-edge 1) meets triangle 1's edge 5 -> 3 (half-edge 5).
        EXPECT_EQ(t.opposite[1], c.joined ? 5 : -1);
        EXPECT_EQ(t.opposite[5], c.joined ? 1 : -1);
    }
    // A zero-area triangle after welding is dropped; the rest keep their input numbers.
    uvtest::TriMesh m = splitPair(0);
    m.tri(1, 3, 2);  // corners 1 and 3 weld: no area
    Topology t = buildTopology(inputOf(m));
    EXPECT_EQ(t.faceSource, (std::vector<uint32_t>{0, 1}));
}

TEST(AtlasInternals, ShadingBreakGrowsWithTheAngle) {
    auto at = [](double degrees) {
        double a = degrees * kPi / 180;
        return shadingBreak({0, 1, 0}, {std::sin(a), std::cos(a), 0});
    };
    EXPECT_EQ(at(0), 0.0);
    EXPECT_LT(at(2), 0.002);  // finely divided flat-shaded surfaces
    EXPECT_LT(at(10), 0.04);
    EXPECT_NEAR(at(30), (1 - std::cos(kPi / 6)) / 0.5, 1e-9);
    EXPECT_LT(at(45), 1.0);
    EXPECT_EQ(at(60.01), 1.0);  // hard edges
    EXPECT_EQ(at(90), 1.0);
    EXPECT_EQ(at(180), 1.0);
    for (double d : {5.0, 20.0, 40.0, 55.0}) EXPECT_LT(at(d), at(d + 4));
    // Lengths do not matter; a missing normal breaks nothing.
    EXPECT_NEAR(shadingBreak({0, 5, 0}, {0, 0, 0.1}), 1.0, 1e-12);
    EXPECT_EQ(shadingBreak({0, 0, 0}, {0, 1, 0}), 0.0);

    // On a flat-shaded mesh every inner edge carries the grade of the turn
    // between its two faces: a cube's edges are full seams.
    Topology cube = buildTopology(inputOf(uvtest::cube()));
    uvtest::TriMesh ring = uvtest::flatShaded(uvtest::cylinder(1, 1, 36));
    InputMesh ringInput = inputOf(ring);
    Topology side = buildTopology(ringInput);
    for (size_t h = 0; h < cube.opposite.size(); ++h) {
        if (cube.opposite[h] < 0) continue;
        bool diagonal = cube.faceNormal[h / 3].x == cube.faceNormal[size_t(cube.opposite[h]) / 3].x &&
                        cube.faceNormal[h / 3].y == cube.faceNormal[size_t(cube.opposite[h]) / 3].y &&
                        cube.faceNormal[h / 3].z == cube.faceNormal[size_t(cube.opposite[h]) / 3].z;
        EXPECT_EQ(cube.normalSeam[h], diagonal ? 0.0f : 1.0f);
    }
    // Neighbouring sides of a 36-sided prism turn by 10 degrees.
    size_t sideEdges = 0;
    for (size_t h = 0; h < side.opposite.size(); ++h) {
        if (side.opposite[h] < 0) continue;
        const V3 a = side.faceNormal[h / 3], b = side.faceNormal[size_t(side.opposite[h]) / 3];
        if (std::fabs(a.y) > 0.5 || std::fabs(b.y) > 0.5 || dot(a, b) > 0.999999) continue;
        ++sideEdges;
        EXPECT_NEAR(side.normalSeam[h], 2 * (1 - std::cos(kPi / 18)), 1e-4);
    }
    EXPECT_EQ(sideEdges, 72u);
}

// A chart laid out in the sheet's own plane (the mesh's vertices are its vertices).
Chart planarChart(const Topology& t, const InputMesh& in) {
    Chart c;
    for (uint32_t f = 0; f < t.faceCount(); ++f) {
        c.faces.push_back(f);
        for (int k = 0; k < 3; ++k) c.corner.push_back(t.corners[3 * f + k]);
    }
    for (const V3& p : in.positions) c.uv.push_back({p.x, -p.z});
    return c;
}

TEST(AtlasInternals, OverlapTestSeesCracksWrappedVerticesAndCrossings) {
    struct Case {
        const char* name;
        float shift;
        void (*change)(Chart&);
        bool overlaps;
    } cases[] = {
        {"open crack", 0.006f, [](Chart&) {}, false},
        // The sides cross by a sliver: no two boundary edges without a
        // common vertex meet, but the faces turn by more than a circle
        // around each tip.
        {"crack whose sides overlap", -0.006f, [](Chart&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputMesh in = inputOf(uvtest::crackedSheet(4, c.shift, 0));
        Topology t = buildTopology(in);
        Chart chart = planarChart(t, in);
        c.change(chart);
        EXPECT_EQ(chartOverlapsItself(t, chart.faces, chart), c.overlaps);
    }
    // Two triangles of one chart laid over each other: their edges cross.
    uvtest::TriMesh pair = splitPair(0.5f);
    InputMesh pairInput = inputOf(pair);
    Topology pt = buildTopology(pairInput);
    Chart apart = planarChart(pt, pairInput);
    for (int v = 3; v < 6; ++v) apart.uv[size_t(v)].x += 0.5;
    EXPECT_FALSE(chartOverlapsItself(pt, apart.faces, apart));
    Chart over = apart;
    for (int v = 3; v < 6; ++v) over.uv[size_t(v)].x -= 1.0;
    EXPECT_TRUE(chartOverlapsItself(pt, over.faces, over));
    // A fan whose faces go round their centre twice, every face keeping its
    // orientation: the centre turns by 720 degrees.
    uvtest::TriMesh fan;
    const int n = 10;
    fan.add(0, 0, 0);
    for (int i = 0; i < n; ++i) fan.add(float(std::cos(2 * kPi * i / n)), 0, float(-std::sin(2 * kPi * i / n)));
    for (int i = 0; i < n; ++i) fan.tri(0, uint32_t(1 + i), uint32_t(1 + (i + 1) % n));
    InputMesh fanInput = inputOf(fan);
    Topology ft = buildTopology(fanInput);
    Chart once = planarChart(ft, fanInput);
    EXPECT_FALSE(chartOverlapsItself(ft, once.faces, once));
    Chart twice = once;
    for (int i = 0; i < n; ++i) {
        const double a = 4 * kPi * i / n, r = 1 + 0.3 * i / n;
        twice.uv[size_t(1 + i)] = {r * std::cos(a), r * std::sin(a)};
    }
    EXPECT_TRUE(chartOverlapsItself(ft, twice.faces, twice));
}

// Footprints of rectangles and L shapes, covers inside their padded masks.
Footprint shapeFootprint(int w, int h, bool notch, int padding) {
    Footprint f;
    f.width = w + 2 * padding + 2;
    f.height = h + 2 * padding + 2;
    f.cover.assign(size_t(f.width) * size_t(f.height), 0);
    f.padded.assign(f.cover.size(), 0);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            auto inside = [&](int px, int py, int grow) {
                int x0 = padding + 1 - grow, y0 = padding + 1 - grow, x1 = padding + w + grow, y1 = padding + h + grow;
                if (px < x0 || px >= x1 || py < y0 || py >= y1) return false;
                return !(notch && px >= padding + 1 + w / 2 + grow && py >= padding + 1 + h / 2 + grow);
            };
            f.cover[size_t(y) * f.width + x] = inside(x, y, 0);
            f.padded[size_t(y) * f.width + x] = inside(x, y, padding);
        }
    return f;
}

// Packed at widths of their own choice, and into a fixed width a batch at a
// time (as when the scale is lowered to fit the atlas), the footprints keep
// apart, padding included, and fill the atlas.
TEST(AtlasInternals, PackingKeepsCoversApartAndFillsTheAtlas) {
    for (size_t count : {size_t(40), kManyCharts})
        for (bool fixed : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << (fixed ? " charts in a fixed width" : " charts"));
            std::mt19937 random(7);
            std::vector<Footprint> footprints;
            for (size_t i = 0; i < count; ++i) {
                int big = i % 25 == 0 ? 8 : 1;
                footprints.push_back(
                    shapeFootprint(big * int(2 + random() % 12), big * int(2 + random() % 6), i % 3 == 0, 2));
            }
            std::vector<Placement> placements;
            int width = 0, height = 0;
            if (fixed) {
                std::vector<double> sizes;
                double area = 0;
                for (const Footprint& f : footprints) {
                    sizes.push_back(double(f.width) * f.height);
                    area += sizes.back();
                }
                const int fixedWidth = int(std::sqrt(area));
                ASSERT_TRUE(packInWidth(
                    sizes, [&](size_t i) { return shapesOf(footprints[i], true); }, fixedWidth, false, placements,
                    width, height));
                EXPECT_LE(width, fixedWidth);
                // Too narrow for the widest footprint: refused.
                EXPECT_FALSE(packInWidth(
                    sizes, [&](size_t i) { return shapesOf(footprints[i], true); }, 20, false, placements, width,
                    height));
                ASSERT_TRUE(packInWidth(
                    sizes, [&](size_t i) { return shapesOf(footprints[i], true); }, fixedWidth, false, placements,
                    width, height));
            } else {
                packFootprints(footprints, true, false, placements, width, height);
            }
            ASSERT_EQ(placements.size(), count);
            ASSERT_GT(width, 0);
            // Every cover texel is inside the atlas, in no other cover, and in no
            // other chart's padding.
            std::vector<int32_t> cover(size_t(width) * size_t(height), -1), padded(cover.size(), -1);
            size_t covered = 0, clashes = 0;
            for (size_t i = 0; i < count; ++i) {
                const Footprint& f = footprints[i];
                for (int y = 0; y < f.height; ++y)
                    for (int x = 0; x < f.width; ++x) {
                        V2 p = rotatePoint({x + 0.5, y + 0.5}, f.width, f.height, placements[i].rotation);
                        int ax = int(std::floor(p.x)) + placements[i].x, ay = int(std::floor(p.y)) + placements[i].y;
                        bool isCover = f.cover[size_t(y) * f.width + x] != 0,
                             isPadded = f.padded[size_t(y) * f.width + x] != 0;
                        if (!isCover && !isPadded) continue;
                        if (isCover) {
                            ASSERT_TRUE(ax >= 0 && ay >= 0 && ax < width && ay < height) << "chart " << i;
                            ++covered;
                        }
                        if (ax < 0 || ay < 0 || ax >= width || ay >= height) continue;
                        size_t at = size_t(ay) * size_t(width) + size_t(ax);
                        if (isCover) {
                            if (cover[at] >= 0 || (padded[at] >= 0 && padded[at] != int32_t(i))) ++clashes;
                            cover[at] = int32_t(i);
                        }
                        if (isPadded) {
                            if (cover[at] >= 0 && cover[at] != int32_t(i)) ++clashes;
                            padded[at] = int32_t(i);
                        }
                    }
            }
            EXPECT_EQ(clashes, 0u);
            const double fill = double(covered) / (double(width) * height);
            EXPECT_GE(fill, 0.6) << width << " x " << height;
            std::printf("%zu footprints%s: atlas %d x %d, %.1f%% covered\n", count, fixed ? " in a fixed width" : "",
                        width, height, 100 * fill);
        }
}

}  // namespace
