// Shared pieces of the atlas generator (not part of the public interface).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace xatlas {
namespace internal {

struct V2 {
    double x = 0, y = 0;
};
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline double cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
inline double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalize(V3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : V3{0, 0, 0};
}

// Input mesh as copied by AddMesh.
struct InputMesh {
    std::vector<V3> positions;
    std::vector<V3> normals;  // empty when not given
    std::vector<V2> uvs;      // empty when not given
    std::vector<uint32_t> indices;
    float epsilon = 0;
};

// Mesh prepared for charting: welded positions, valid faces and edge adjacency.
struct Topology {
    const InputMesh* input = nullptr;
    std::vector<uint32_t> canonical;   // per input vertex: representative of its welded group
    std::vector<uint32_t> faceSource;  // per valid face: its triangle number in the input
    std::vector<uint32_t> corners;     // per valid face: 3 input vertex indices
    std::vector<V3> faceNormal;
    std::vector<double> faceArea;
    std::vector<int32_t> opposite;   // per half-edge (3f + k, from corner k to k+1): twin or -1
    std::vector<double> edgeLength;  // per half-edge
    std::vector<float> normalSeam;   // per half-edge with a twin: how strongly shading breaks there, 0 to 1
    std::vector<uint8_t> textureSeam;
    uint32_t faceCount() const { return uint32_t(faceSource.size()); }
};

// A flattened chart: its faces and per-corner coordinates.
struct Chart {
    uint32_t mesh = 0;
    std::vector<uint32_t> faces;   // valid-face numbers of its mesh
    std::vector<uint32_t> corner;  // per face corner: chart-local vertex
    std::vector<V2> uv;            // per chart-local vertex
};

constexpr double kPi = 3.14159265358979323846;
// Narrowest a chart that is longer than this is laid out, in texels: with its
// margins and padding it takes several texels across in the atlas anyway, and
// would otherwise cover almost none of them.
constexpr double kThinChartTexels = 4.0;
// Angle between two vertex normals from which an edge counts as a full normal seam.
constexpr double kFullBreak = kPi / 3;

// How strongly shading breaks between two vertex normals at one point: 0 for
// equal normals, rising with the angle between them, 1 from kFullBreak on.
double shadingBreak(V3 a, V3 b);

Topology buildTopology(const InputMesh& mesh);

// Weights of the chart growing cost and the limits of a chart (see ChartOptions).
struct GrowOptions {
    double normalDeviationWeight;
    double roundnessWeight;
    double straightnessWeight;
    double normalSeamWeight;
    double textureSeamWeight;
    double maxCost;
    double maxArea;
    double maxBoundary;
    uint32_t iterations;
    // Narrowest a chart is laid out in the atlas, in units (0: unknown); see
    // kThinChartTexels. A thinner chart's shape is judged by that footprint.
    double thinChartWidth = 0;
};
// Assigns every face of the topology to a chart; returns the face lists of the charts.
std::vector<std::vector<uint32_t>> growCharts(const Topology& topo, const GrowOptions& options);

// True when the flattened chart (its triangles all counter-clockwise) covers
// some point twice. `faces` is sorted and matches the chart's corners.
bool chartOverlapsItself(const Topology& topo, const std::vector<uint32_t>& faces, const Chart& chart);

// Cuts a group of faces into pieces small enough to flatten: curved groups
// beyond a bounded size are halved across their longest extent until they fit.
std::vector<std::vector<uint32_t>> cutForFlattening(const Topology& topo, std::vector<uint32_t> faces);

// Flattens one group of faces; splits it until every piece is free of flips and overlaps.
void parameterizeCharts(const Topology& topo, uint32_t mesh, std::vector<uint32_t> faces, std::vector<Chart>& out);

// Charts less than a texel across at `texelsPerUnit` (slivers, and tiny
// pieces) join the neighbouring chart they share the most edge length with,
// their faces unfolded onto its layout at their own shape, wherever the
// joined chart stays free of flips and overlaps. `charts` is in chart order
// and stays so; their faces are sorted.
void joinSlivers(const std::vector<Topology>& topologies, std::vector<Chart>& charts, double texelsPerUnit);

// Disjoint sets over 0..n-1; the smallest member represents its set, so the
// result does not depend on the order of the joins.
class DisjointSets {
public:
    explicit DisjointSets(size_t n) : parent_(n) {
        for (size_t i = 0; i < n; ++i) parent_[i] = uint32_t(i);
    }
    uint32_t find(uint32_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }

private:
    std::vector<uint32_t> parent_;
};

// Convex hull, counter-clockwise, without collinear points.
std::vector<V2> convexHull(std::vector<V2> points);

// Runs fn(i) for i in [0, n) on worker threads. Results must only be written to slot i.
inline void parallelFor(size_t n, const std::function<void(size_t)>& fn) {
    unsigned workers = std::thread::hardware_concurrency();
    if (workers == 0) workers = 1;
    if (workers > n) workers = unsigned(n);
    if (workers <= 1) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
        threads.emplace_back([&]() {
            for (size_t i = next++; i < n; i = next++) fn(i);
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace internal
}  // namespace xatlas
