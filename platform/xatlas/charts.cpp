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

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Joins two sets; the smaller index becomes the representative, so the result
// does not depend on the order of the calls.
void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a == b) return;
    if (a < b)
        parent[b] = a;
    else
        parent[a] = b;
}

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
std::vector<uint32_t> weld(const std::vector<V3>& positions, double epsilon) {
    const uint32_t n = uint32_t(positions.size());
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    const double cell = epsilon > 0 ? epsilon : 0;
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    cells.reserve(n);
    auto keyOf = [&](V3 p, CellKey& key) {
        if (!finite(p)) return false;
        if (cell > 0) {
            const double lim = 4e18;
            double kx = std::floor(p.x / cell), ky = std::floor(p.y / cell), kz = std::floor(p.z / cell);
            if (std::fabs(kx) < lim && std::fabs(ky) < lim && std::fabs(kz) < lim) {
                key = {int64_t(kx), int64_t(ky), int64_t(kz)};
                return true;
            }
        }
        return false;
    };
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> exact;  // when cells cannot be used
    for (uint32_t i = 0; i < n; ++i) {
        CellKey key;
        if (keyOf(positions[i], key)) {
            cells[key].push_back(i);
        } else if (finite(positions[i])) {
            float fx = float(positions[i].x), fy = float(positions[i].y), fz = float(positions[i].z);
            // Exact match on the stored values.
            int32_t bx, by, bz;
            std::memcpy(&bx, &fx, 4);
            std::memcpy(&by, &fy, 4);
            std::memcpy(&bz, &fz, 4);
            exact[{bx, by, bz}].push_back(i);
        }
    }
    for (auto& entry : exact)
        for (uint32_t v : entry.second) unite(parent, entry.second.front(), v);
    for (auto& entry : cells) {
        const CellKey& k = entry.first;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find({k.x + dx, k.y + dy, k.z + dz});
                    if (it == cells.end()) continue;
                    for (uint32_t a : entry.second)
                        for (uint32_t b : it->second) {
                            if (b <= a) continue;
                            V3 d = positions[a] - positions[b];
                            if (std::fabs(d.x) <= epsilon && std::fabs(d.y) <= epsilon && std::fabs(d.z) <= epsilon)
                                unite(parent, a, b);
                        }
                }
    }
    std::vector<uint32_t> canonical(n);
    for (uint32_t i = 0; i < n; ++i) canonical[i] = findRoot(parent, i);
    return canonical;
}

bool sameNormal(V3 a, V3 b) { return dot(normalize(a), normalize(b)) > 0.9999; }
bool sameUv(V2 a, V2 b) { return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6; }

}  // namespace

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
    t.normalSeam.assign(size_t(fc) * 3, 0);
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
    std::sort(edges.begin(), edges.end(), [](const HalfEdge& x, const HalfEdge& y) {
        return x.key != y.key ? x.key < y.key : x.h < y.h;
    });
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
                bool nSeam = false, uSeam = false;
                if (!mesh.normals.empty())
                    nSeam = !sameNormal(mesh.normals[a0], mesh.normals[b1]) ||
                            !sameNormal(mesh.normals[b0], mesh.normals[a1]);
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

constexpr double kPi = 3.14159265358979323846;

struct GrowingChart {
    V3 normalSum;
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
        double shared = 0, open = 0, nSeam = 0, uSeam = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t h = 3 * f + k;
            double len = t_.edgeLength[h];
            int32_t o = t_.opposite[h];
            if (o >= 0 && faceChart_[uint32_t(o) / 3] == c) {
                shared += len;
                if (t_.normalSeam[h]) nSeam += len;
                if (t_.textureSeam[h]) uSeam += len;
            } else {
                open += len;
            }
        }
        if (shared <= 0) return std::numeric_limits<double>::infinity();
        double newArea = ch.area + t_.faceArea[f];
        double newBoundary = ch.boundary + open - shared;
        if (o_.maxArea > 0 && newArea > o_.maxArea) return std::numeric_limits<double>::infinity();
        if (o_.maxBoundary > 0 && newBoundary > o_.maxBoundary) return std::numeric_limits<double>::infinity();
        V3 chartNormal = normalize(ch.normalSum);
        double normalDeviation = std::min(2.0, std::max(0.0, 1.0 - dot(chartNormal, t_.faceNormal[f])));
        double roundness = 0;
        if (newBoundary > 0) roundness = std::max(0.0, 1.0 - 4.0 * kPi * newArea / (newBoundary * newBoundary));
        // Faces that close a notch shorten the boundary and are rewarded; others cost nothing here.
        double straightness = std::min(0.0, (open - shared) / (open + shared));
        double c0 = o_.weights[0] * normalDeviation + o_.weights[1] * roundness + o_.weights[2] * straightness +
                    o_.weights[3] * (nSeam / shared) + o_.weights[4] * (uSeam / shared);
        return c0;
    }

    void add(uint32_t f, int32_t c) {
        GrowingChart& ch = charts_[size_t(c)];
        double shared = 0, open = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t h = 3 * f + k;
            int32_t o = t_.opposite[h];
            if (o >= 0 && faceChart_[uint32_t(o) / 3] == c)
                shared += t_.edgeLength[h];
            else
                open += t_.edgeLength[h];
        }
        faceChart_[f] = c;
        ch.area += t_.faceArea[f];
        ch.boundary += open - shared;
        ch.normalSum = ch.normalSum + t_.faceNormal[f] * t_.faceArea[f];
        for (uint32_t k = 0; k < 3; ++k) {
            int32_t o = t_.opposite[3 * f + k];
            if (o < 0) continue;
            uint32_t g = uint32_t(o) / 3;
            if (faceChart_[g] >= 0) continue;
            double cg = cost(g, c);
            if (cg <= o_.maxCost) queue_.push({cg, g, c});
        }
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
    return grower.result();
}

}  // namespace internal
}  // namespace xatlas
