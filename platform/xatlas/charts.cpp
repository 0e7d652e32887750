// Welding, adjacency and chart growing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <queue>
#include <unordered_map>

#include "atlas_internal.h"

namespace xatlas {
namespace internal {
namespace {

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

bool finite(V3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Groups vertices whose positions lie within epsilon of each other (per axis).
// Points in one cell of side epsilon always qualify; points in neighbouring
// cells are compared, at most kPairsPerCells pairs for two cells, so that a
// crowd of nearly equal positions cannot make this quadratic.
std::vector<uint32_t> weld(const std::vector<V3>& positions, double epsilon) {
    const uint32_t n = uint32_t(positions.size());
    DisjointSets sets(n);
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells, exact;
    cells.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const V3 p = positions[i];
        if (!finite(p)) continue;
        CellKey key;
        bool inCell = true;
        const double lim = 4e18;
        if (epsilon > 0 && std::fabs(p.x / epsilon) < lim && std::fabs(p.y / epsilon) < lim &&
            std::fabs(p.z / epsilon) < lim) {
            key = {int64_t(std::floor(p.x / epsilon)), int64_t(std::floor(p.y / epsilon)),
                   int64_t(std::floor(p.z / epsilon))};
        } else {
            // No usable cell size: only equal positions meet (bits of the stored floats).
            float f[3] = {float(p.x), float(p.y), float(p.z)};
            int32_t bits[3];
            std::memcpy(bits, f, sizeof bits);
            key = {bits[0], bits[1], bits[2]};
            inCell = false;
        }
        std::vector<uint32_t>& members = inCell ? cells[key] : exact[key];
        if (!members.empty()) sets.join(members.front(), i);
        members.push_back(i);
    }
    if (epsilon > 0) {
        const size_t kPairsPerCells = 256;
        for (auto& entry : cells) {
            const CellKey& k = entry.first;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        if (dx == 0 && dy == 0 && dz == 0) continue;
                        auto it = cells.find({k.x + dx, k.y + dy, k.z + dz});
                        if (it == cells.end()) continue;
                        size_t pairs = 0;
                        bool joined = false;
                        for (uint32_t a : entry.second) {
                            for (uint32_t b : it->second) {
                                if (++pairs > kPairsPerCells) break;
                                V3 d = positions[a] - positions[b];
                                if (std::fabs(d.x) <= epsilon && std::fabs(d.y) <= epsilon &&
                                    std::fabs(d.z) <= epsilon) {
                                    sets.join(a, b);  // each cell is one set already: one join is enough
                                    joined = true;
                                    break;
                                }
                            }
                            if (joined || pairs > kPairsPerCells) break;
                        }
                    }
        }
    }
    std::vector<uint32_t> canonical(n);
    for (uint32_t i = 0; i < n; ++i) canonical[i] = sets.find(i);
    return canonical;
}

bool sameUv(V2 a, V2 b) { return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6; }

}  // namespace

double shadingBreak(V3 a, V3 b) {
    a = normalize(a);
    b = normalize(b);
    const double c = dot(a, b);
    if (!std::isfinite(c) || dot(a, a) == 0 || dot(b, b) == 0) return 0;  // no usable normal: nothing breaks
    // 1 - cos grows with the square of small angles, so the slight turns
    // between the faces of a finely divided flat-shaded surface cost almost
    // nothing; 60 degrees and more is a full break.
    return std::min(1.0, std::max(0.0, (1.0 - c) / (1.0 - std::cos(kFullBreak))));
}

Topology buildTopology(const InputMesh& mesh) {
    Topology t;
    t.input = &mesh;
    t.canonical = weld(mesh.positions, mesh.epsilon);
    const uint32_t triCount = uint32_t(mesh.indices.size() / 3);
    for (uint32_t f = 0; f < triCount; ++f) {
        const uint32_t* v = &mesh.indices[3 * f];
        uint32_t c0 = t.canonical[v[0]], c1 = t.canonical[v[1]], c2 = t.canonical[v[2]];
        if (c0 == c1 || c1 == c2 || c0 == c2) continue;
        V3 p0 = mesh.positions[v[0]], p1 = mesh.positions[v[1]], p2 = mesh.positions[v[2]];
        if (!finite(p0) || !finite(p1) || !finite(p2)) continue;
        V3 n = cross(p1 - p0, p2 - p0);
        double len = length(n);
        if (!(len > 0) || !std::isfinite(len)) continue;  // zero area: nothing to lay out
        t.faceSource.push_back(f);
        t.corners.insert(t.corners.end(), v, v + 3);
        t.faceNormal.push_back(n * (1.0 / len));
        t.faceArea.push_back(0.5 * len);
        t.edgeLength.push_back(length(p1 - p0));
        t.edgeLength.push_back(length(p2 - p1));
        t.edgeLength.push_back(length(p0 - p2));
    }
    const uint32_t fc = t.faceCount();
    t.opposite.assign(size_t(fc) * 3, -1);
    t.normalSeam.assign(size_t(fc) * 3, 0.0f);
    t.textureSeam.assign(size_t(fc) * 3, 0);

    // Pair half-edges by their welded end points. Only an edge with exactly two
    // faces of opposite direction joins them; anything else is a boundary.
    struct HalfEdge {
        uint64_t key;
        uint32_t h;
    };
    std::vector<HalfEdge> edges(size_t(fc) * 3);
    for (uint32_t h = 0; h < fc * 3; ++h) {
        uint32_t f = h / 3, k = h % 3;
        uint32_t a = t.canonical[t.corners[3 * f + k]], b = t.canonical[t.corners[3 * f + (k + 1) % 3]];
        edges[h] = {(uint64_t(std::min(a, b)) << 32) | std::max(a, b), h};
    }
    std::sort(edges.begin(), edges.end(),
              [](const HalfEdge& x, const HalfEdge& y) { return x.key != y.key ? x.key < y.key : x.h < y.h; });
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j].key == edges[i].key) ++j;
        if (j - i == 2) {
            uint32_t h0 = edges[i].h, h1 = edges[i + 1].h;
            uint32_t f0 = h0 / 3, k0 = h0 % 3, f1 = h1 / 3, k1 = h1 % 3;
            uint32_t a0 = t.corners[3 * f0 + k0], b0 = t.corners[3 * f0 + (k0 + 1) % 3];
            uint32_t a1 = t.corners[3 * f1 + k1], b1 = t.corners[3 * f1 + (k1 + 1) % 3];
            if (t.canonical[a0] == t.canonical[b1] && f0 != f1) {
                t.opposite[h0] = int32_t(h1);
                t.opposite[h1] = int32_t(h0);
                // a0 meets b1 and b0 meets a1.
                float nSeam = 0;
                bool uSeam = false;
                if (!mesh.normals.empty())
                    nSeam = float(0.5 * (shadingBreak(mesh.normals[a0], mesh.normals[b1]) +
                                         shadingBreak(mesh.normals[b0], mesh.normals[a1])));
                if (!mesh.uvs.empty())
                    uSeam = !sameUv(mesh.uvs[a0], mesh.uvs[b1]) || !sameUv(mesh.uvs[b0], mesh.uvs[a1]);
                t.normalSeam[h0] = t.normalSeam[h1] = nSeam;
                t.textureSeam[h0] = t.textureSeam[h1] = uSeam;
            }
        }
        i = j;
    }
    return t;
}

namespace {

struct GrowingChart {
    V3 normalSum;
    V3 centroidSum;  // face centroids weighted by area
    double area = 0;
    double boundary = 0;
    uint32_t seed = 0;
};

class Grower {
public:
    Grower(const Topology& topo, const GrowOptions& options)
        : t_(topo), o_(options), faceChart_(topo.faceCount(), -1) {}

    // Cost of adding face f to chart c; infinity when it may not join.
    double cost(uint32_t f, int32_t c) const {
        const GrowingChart& ch = charts_[size_t(c)];
        const EdgeLengths e = edgeLengths(f, c);
        const double shared = e.shared, open = e.open;
        if (shared <= 0) return std::numeric_limits<double>::infinity();
        double newArea = ch.area + t_.faceArea[f];
        double newBoundary = ch.boundary + open - shared;
        if (o_.maxArea > 0 && newArea > o_.maxArea) return std::numeric_limits<double>::infinity();
        if (o_.maxBoundary > 0 && newBoundary > o_.maxBoundary) return std::numeric_limits<double>::infinity();
        V3 chartNormal = normalize(ch.normalSum);
        double normalDeviation = std::min(2.0, std::max(0.0, 1.0 - dot(chartNormal, t_.faceNormal[f])));
        // How far the face lies outside the disk of the chart's area around its centre.
        V3 centre = ch.centroidSum * (1.0 / ch.area);
        V3 d = centroid(f) - centre;
        const double distance2 = dot(d, d);
        double roundness = std::max(0.0, distance2 * kPi / newArea - 1.0);
        // Faces that close a notch shorten the boundary and are rewarded; others cost nothing here.
        double straightness = std::min(0.0, (open - shared) / (open + shared));
        const double rest = o_.normalDeviationWeight * normalDeviation + o_.straightnessWeight * straightness +
                            o_.normalSeamWeight * (e.normalSeam / shared) +
                            o_.textureSeamWeight * (e.textureSeam / shared);
        const double total = rest + o_.roundnessWeight * roundness;
        if (total <= o_.maxCost || !(o_.thinChartWidth > 0)) return total;
        // A strip narrower than a few texels is laid out that wide in the
        // atlas: there, its area is at least its length (twice the face's
        // distance from the centre) times that width. A face that only its
        // shape at that width keeps out may join, after every other
        // candidate, so that thin regions grow into charts instead of a chart
        // per face.
        const double footprint = std::max(newArea, 2.0 * std::sqrt(distance2) * o_.thinChartWidth);
        const double atTexelWidth = rest + o_.roundnessWeight * std::max(0.0, distance2 * kPi / footprint - 1.0);
        return atTexelWidth <= o_.maxCost ? o_.maxCost : total;
    }

    V3 centroid(uint32_t f) const {
        const std::vector<V3>& p = t_.input->positions;
        const uint32_t* v = &t_.corners[3 * size_t(f)];
        return (p[v[0]] + p[v[1]] + p[v[2]]) * (1.0 / 3.0);
    }

    // Lengths of the face's edges that the chart already holds on their other
    // side (shared) and of the rest (open); of the shared ones, the length
    // weighted by how strongly shading breaks there, and the length that
    // crosses a texture seam.
    struct EdgeLengths {
        double shared = 0, open = 0, normalSeam = 0, textureSeam = 0;
    };
    EdgeLengths edgeLengths(uint32_t f, int32_t c) const {
        EdgeLengths e;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t h = 3 * f + k;
            double len = t_.edgeLength[h];
            int32_t o = t_.opposite[h];
            if (o >= 0 && faceChart_[uint32_t(o) / 3] == c) {
                e.shared += len;
                e.normalSeam += len * t_.normalSeam[h];
                if (t_.textureSeam[h]) e.textureSeam += len;
            } else {
                e.open += len;
            }
        }
        return e;
    }

    void add(uint32_t f, int32_t c) {
        GrowingChart& ch = charts_[size_t(c)];
        const EdgeLengths e = edgeLengths(f, c);
        faceChart_[f] = c;
        ch.area += t_.faceArea[f];
        ch.boundary += e.open - e.shared;
        ch.normalSum = ch.normalSum + t_.faceNormal[f] * t_.faceArea[f];
        ch.centroidSum = ch.centroidSum + centroid(f) * t_.faceArea[f];
        for (uint32_t k = 0; k < 3; ++k) {
            int32_t o = t_.opposite[3 * f + k];
            if (o < 0) continue;
            uint32_t g = uint32_t(o) / 3;
            if (faceChart_[g] >= 0) continue;
            double cg = cost(g, c);
            if (cg <= o_.maxCost) queue_.push({cg, g, c});
        }
    }

    // Takes the face out of the chart's running sums (the face is already unassigned).
    void remove(uint32_t f, int32_t c) {
        GrowingChart& ch = charts_[size_t(c)];
        const EdgeLengths e = edgeLengths(f, c);
        ch.area -= t_.faceArea[f];
        ch.boundary -= e.open - e.shared;
        ch.normalSum = ch.normalSum - t_.faceNormal[f] * t_.faceArea[f];
        ch.centroidSum = ch.centroidSum - centroid(f) * t_.faceArea[f];
    }

    int32_t startChart(uint32_t seed) {
        charts_.push_back(GrowingChart());
        charts_.back().seed = seed;
        int32_t c = int32_t(charts_.size() - 1);
        add(seed, c);
        return c;
    }

    // Grows the charts of the queue until no face can join at a cost within the limit.
    void grow() {
        while (!queue_.empty()) {
            Candidate top = queue_.top();
            queue_.pop();
            if (faceChart_[top.face] >= 0) continue;
            double now = cost(top.face, top.chart);
            if (now > o_.maxCost) continue;
            if (now > top.cost + 1e-12) {
                queue_.push({now, top.face, top.chart});
                continue;
            }
            add(top.face, top.chart);
        }
    }

    // Every unassigned face seeds a chart of its own, grown to completion before the next.
    void growRemaining() {
        for (uint32_t f = 0; f < t_.faceCount(); ++f) {
            if (faceChart_[f] >= 0) continue;
            startChart(f);
            grow();
        }
    }

    // The face of each chart farthest (in edge steps) from the chart's boundary.
    std::vector<uint32_t> centralFaces() const {
        const uint32_t fc = t_.faceCount();
        std::vector<int32_t> depth(fc, -1);
        std::vector<uint32_t> frontier;
        for (uint32_t f = 0; f < fc; ++f) {
            for (uint32_t k = 0; k < 3; ++k) {
                int32_t o = t_.opposite[3 * f + k];
                if (o < 0 || faceChart_[uint32_t(o) / 3] != faceChart_[f]) {
                    depth[f] = 0;
                    frontier.push_back(f);
                    break;
                }
            }
        }
        for (size_t i = 0; i < frontier.size(); ++i) {
            uint32_t f = frontier[i];
            for (uint32_t k = 0; k < 3; ++k) {
                int32_t o = t_.opposite[3 * f + k];
                if (o < 0) continue;
                uint32_t g = uint32_t(o) / 3;
                if (depth[g] >= 0 || faceChart_[g] != faceChart_[f]) continue;
                depth[g] = depth[f] + 1;
                frontier.push_back(g);
            }
        }
        std::vector<uint32_t> best(charts_.size(), UINT32_MAX);
        for (uint32_t f = 0; f < fc; ++f) {
            uint32_t c = uint32_t(faceChart_[f]);
            if (best[c] == UINT32_MAX || depth[f] > depth[best[c]]) best[c] = f;
        }
        return best;
    }

    // Hands faces that stick out of their chart (one edge with it, two or
    // more with a neighbour) to the neighbour when it can take them, which
    // removes the saw-tooth that growing leaves along chart borders.
    void smoothBorders() {
        for (int pass = 0; pass < 4; ++pass) {
            bool changed = false;
            for (uint32_t f = 0; f < t_.faceCount(); ++f) {
                const int32_t own = faceChart_[f];
                int32_t other = -1;
                int ownEdges = 0, otherEdges = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    int32_t o = t_.opposite[3 * f + k];
                    if (o < 0) continue;
                    int32_t c = faceChart_[uint32_t(o) / 3];
                    if (c == own) {
                        ++ownEdges;
                    } else if (c == other || other < 0) {
                        other = c;
                        ++otherEdges;
                    }
                }
                if (other < 0 || otherEdges < 2 || ownEdges > 1 || charts_[size_t(own)].area <= t_.faceArea[f])
                    continue;
                faceChart_[f] = -1;
                remove(f, own);
                if (cost(f, other) <= o_.maxCost) {
                    add(f, other);
                    changed = true;
                } else {
                    add(f, own);
                }
            }
            if (!changed) break;
        }
        queue_ = Queue();  // add() queued neighbours; nothing grows any more
    }

    void reset() {
        std::fill(faceChart_.begin(), faceChart_.end(), -1);
        charts_.clear();
        queue_ = Queue();
    }

    std::vector<std::vector<uint32_t>> result() const {
        std::vector<std::vector<uint32_t>> out(charts_.size());
        for (uint32_t f = 0; f < t_.faceCount(); ++f) out[size_t(faceChart_[f])].push_back(f);
        out.erase(std::remove_if(out.begin(), out.end(), [](const std::vector<uint32_t>& v) { return v.empty(); }),
                  out.end());
        return out;
    }

private:
    struct Candidate {
        double cost;
        uint32_t face;
        int32_t chart;
    };
    struct Later {
        bool operator()(const Candidate& a, const Candidate& b) const {
            if (a.cost != b.cost) return a.cost > b.cost;
            if (a.face != b.face) return a.face > b.face;
            return a.chart > b.chart;
        }
    };
    using Queue = std::priority_queue<Candidate, std::vector<Candidate>, Later>;

    const Topology& t_;
    const GrowOptions& o_;
    std::vector<int32_t> faceChart_;
    std::vector<GrowingChart> charts_;
    Queue queue_;
};

}  // namespace

std::vector<std::vector<uint32_t>> growCharts(const Topology& topo, const GrowOptions& options) {
    Grower grower(topo, options);
    grower.growRemaining();
    for (uint32_t it = 0; it < options.iterations; ++it) {
        // Re-seed every chart at its centre and grow all of them at once, so that
        // charts compete for faces instead of the first one taking the most.
        std::vector<uint32_t> seeds = grower.centralFaces();
        grower.reset();
        for (uint32_t s : seeds) grower.startChart(s);
        grower.grow();
        grower.growRemaining();
    }
    grower.smoothBorders();
    return grower.result();
}

}  // namespace internal
}  // namespace xatlas
