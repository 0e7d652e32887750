// Flattening of charts: planar projection or least-squares conformal maps,
// followed by a check for flipped triangles and self-overlapping boundaries.
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "atlas_internal.h"

namespace xatlas {
namespace internal {
namespace {

// Position of face f in the sorted face list, or -1.
int64_t indexOf(const std::vector<uint32_t>& faces, uint32_t f) {
    auto it = std::lower_bound(faces.begin(), faces.end(), f);
    if (it == faces.end() || *it != f) return -1;
    return int64_t(it - faces.begin());
}

// Chart-local vertices: corners that meet across an inner edge of the chart are
// one vertex. Corners of one input position that only touch at a point stay apart.
void buildLocalVertices(const Topology& t, const std::vector<uint32_t>& faces, Chart& chart,
                        std::vector<V3>& positions) {
    const uint32_t n = uint32_t(faces.size());
    DisjointSets sets(size_t(n) * 3);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            int32_t o = t.opposite[3 * faces[i] + k];
            if (o < 0) continue;
            int64_t j = indexOf(faces, uint32_t(o) / 3);
            if (j < 0) continue;
            uint32_t kk = uint32_t(o) % 3;
            sets.join(3 * i + k, uint32_t(3 * j) + (kk + 1) % 3);
            sets.join(3 * i + (k + 1) % 3, uint32_t(3 * j) + kk);
        }
    }
    chart.corner.assign(size_t(n) * 3, 0);
    std::vector<uint32_t> localOf(size_t(n) * 3, UINT32_MAX);
    positions.clear();
    for (uint32_t c = 0; c < 3 * n; ++c) {
        uint32_t r = sets.find(c);
        if (localOf[r] == UINT32_MAX) {
            localOf[r] = uint32_t(positions.size());
            positions.push_back(t.input->positions[t.corners[3 * faces[c / 3] + c % 3]]);
        }
        chart.corner[c] = localOf[r];
    }
}

bool planarProjection(const Topology& t, const std::vector<uint32_t>& faces, const std::vector<V3>& positions,
                      std::vector<V2>& uv) {
    V3 sum;
    for (uint32_t f : faces) sum = sum + t.faceNormal[f] * t.faceArea[f];
    V3 n = normalize(sum);
    for (uint32_t f : faces)
        if (dot(t.faceNormal[f], n) < 1.0 - 1e-9) return false;
    V3 helper = std::fabs(n.x) < 0.6 ? V3{1, 0, 0} : (std::fabs(n.y) < 0.6 ? V3{0, 1, 0} : V3{0, 0, 1});
    V3 u = normalize(cross(helper, n));
    V3 v = cross(n, u);
    uv.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) uv[i] = {dot(positions[i], u), dot(positions[i], v)};
    return true;
}

// Least-squares conformal map with two vertices pinned far apart.
bool conformalMap(const std::vector<uint32_t>& faces, const Chart& chart, const std::vector<V3>& positions,
                  std::vector<V2>& uv) {
    const uint32_t nv = uint32_t(positions.size());
    if (nv < 3) return false;
    // Pins: the extreme vertices along the longest axis of the chart's box.
    V3 lo = positions[0], hi = positions[0];
    for (const V3& p : positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    V3 ext = hi - lo;
    int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
    auto coord = [axis](const V3& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    uint32_t pinA = 0, pinB = 0;
    for (uint32_t i = 1; i < nv; ++i) {
        if (coord(positions[i]) < coord(positions[pinA])) pinA = i;
        if (coord(positions[i]) > coord(positions[pinB])) pinB = i;
    }
    if (pinA == pinB) return false;
    const double pinDistance = length(positions[pinB] - positions[pinA]);
    if (!(pinDistance > 0)) return false;

    std::vector<int32_t> column(nv, -1);
    int32_t unknowns = 0;
    for (uint32_t i = 0; i < nv; ++i)
        if (i != pinA && i != pinB) column[i] = 2 * unknowns++;
    std::vector<V2> pinned(nv);
    pinned[pinA] = {0, 0};
    pinned[pinB] = {pinDistance, 0};

    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(faces.size() * 12);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(Eigen::Index(faces.size()) * 2);
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* v = &chart.corner[3 * i];
        V3 p0 = positions[v[0]], p1 = positions[v[1]], p2 = positions[v[2]];
        V3 e1 = p1 - p0, e2 = p2 - p0;
        double l1 = length(e1);
        double area2 = length(cross(e1, e2));
        if (!(l1 > 0) || !(area2 > 0)) return false;
        // The triangle in its own plane, counter-clockwise.
        V2 z[3] = {{0, 0}, {l1, 0}, {dot(e2, e1) / l1, area2 / l1}};
        double s = 1.0 / std::sqrt(area2);
        Eigen::Index rowRe = Eigen::Index(2 * i), rowIm = rowRe + 1;
        for (int j = 0; j < 3; ++j) {
            V2 w = (z[(j + 1) % 3] - z[(j + 2) % 3]) * s;
            uint32_t vj = v[j];
            if (column[vj] >= 0) {
                triplets.emplace_back(rowRe, column[vj], w.x);
                triplets.emplace_back(rowRe, column[vj] + 1, -w.y);
                triplets.emplace_back(rowIm, column[vj], w.y);
                triplets.emplace_back(rowIm, column[vj] + 1, w.x);
            } else {
                V2 u = pinned[vj];
                rhs[rowRe] -= w.x * u.x - w.y * u.y;
                rhs[rowIm] -= w.y * u.x + w.x * u.y;
            }
        }
    }
    Eigen::SparseMatrix<double> a(Eigen::Index(faces.size()) * 2, Eigen::Index(unknowns) * 2);
    a.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::SparseMatrix<double> at = a.transpose();
    Eigen::SparseMatrix<double> normal = at * a;
    Eigen::VectorXd b = at * rhs;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver;
    solver.compute(normal);
    if (solver.info() != Eigen::Success) return false;
    Eigen::VectorXd x = solver.solve(b);
    if (solver.info() != Eigen::Success) return false;
    uv.resize(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        if (column[i] < 0)
            uv[i] = pinned[i];
        else
            uv[i] = {x[column[i]], x[column[i] + 1]};
        if (!std::isfinite(uv[i].x) || !std::isfinite(uv[i].y)) return false;
    }
    return true;
}

double orient(V2 a, V2 b, V2 c) { return cross(b - a, c - a); }

bool onSegment(V2 a, V2 b, V2 p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool segmentsMeet(V2 a, V2 b, V2 c, V2 d) {
    double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && onSegment(c, d, a)) return true;
    if (d2 == 0 && onSegment(c, d, b)) return true;
    if (d3 == 0 && onSegment(a, b, c)) return true;
    if (d4 == 0 && onSegment(a, b, d)) return true;
    return false;
}

}  // namespace

// A chart whose triangles all keep their orientation overlaps itself exactly
// when its boundary does: two boundary edges cross or touch, or the
// triangles around one vertex turn by more than a full circle (around the tip
// of a crack whose sides are not joined, or around an inner vertex that is
// wrapped twice), which no pair of boundary edges shows.
bool chartOverlapsItself(const Topology& t, const std::vector<uint32_t>& faces, const Chart& chart) {
    struct Segment {
        uint32_t a, b;
    };
    std::vector<Segment> segments;
    std::vector<double> turn(chart.uv.size(), 0.0);
    std::vector<uint8_t> onBoundary(chart.uv.size(), 0);
    for (size_t i = 0; i < faces.size(); ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = chart.corner[3 * i + k];
            const V2 p = chart.uv[v], next = chart.uv[chart.corner[3 * i + (k + 1) % 3]],
                     previous = chart.uv[chart.corner[3 * i + (k + 2) % 3]];
            turn[v] += std::atan2(std::fabs(cross(next - p, previous - p)), dot(next - p, previous - p));
            int32_t o = t.opposite[3 * faces[i] + k];
            if (o >= 0 && indexOf(faces, uint32_t(o) / 3) >= 0) continue;
            segments.push_back({v, chart.corner[3 * i + (k + 1) % 3]});
            onBoundary[v] = onBoundary[chart.corner[3 * i + (k + 1) % 3]] = 1;
        }
    const double fullCircle = 2 * kPi;
    for (size_t v = 0; v < turn.size(); ++v) {
        // An inner vertex turns by a full circle (or two, when wrapped twice);
        // a boundary vertex by less than one.
        if (onBoundary[v] ? turn[v] >= fullCircle * (1 - 1e-9) : turn[v] > 1.5 * fullCircle) return true;
    }
    if (segments.size() < 3) return false;
    V2 lo = chart.uv[segments[0].a], hi = lo;
    double total = 0;
    for (const Segment& s : segments) {
        for (V2 p : {chart.uv[s.a], chart.uv[s.b]}) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        V2 d = chart.uv[s.b] - chart.uv[s.a];
        total += std::sqrt(dot(d, d));
    }
    double cell = std::max(total / double(segments.size()), std::max(hi.x - lo.x, hi.y - lo.y) / 1024.0);
    if (!(cell > 0)) return true;
    int gx = std::max(1, int(std::ceil((hi.x - lo.x) / cell)) + 1);
    int gy = std::max(1, int(std::ceil((hi.y - lo.y) / cell)) + 1);
    std::vector<std::vector<uint32_t>> grid(size_t(gx) * size_t(gy));
    for (uint32_t i = 0; i < segments.size(); ++i) {
        V2 p = chart.uv[segments[i].a], q = chart.uv[segments[i].b];
        int x0 = std::min(gx - 1, int((std::min(p.x, q.x) - lo.x) / cell));
        int x1 = std::min(gx - 1, int((std::max(p.x, q.x) - lo.x) / cell));
        int y0 = std::min(gy - 1, int((std::min(p.y, q.y) - lo.y) / cell));
        int y1 = std::min(gy - 1, int((std::max(p.y, q.y) - lo.y) / cell));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) grid[size_t(y) * size_t(gx) + size_t(x)].push_back(i);
    }
    for (const auto& list : grid)
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                const Segment& s = segments[list[i]];
                const Segment& r = segments[list[j]];
                // Edges that share a vertex meet there; the turn around that vertex decides.
                if (s.a == r.a || s.a == r.b || s.b == r.a || s.b == r.b) continue;
                if (segmentsMeet(chart.uv[s.a], chart.uv[s.b], chart.uv[r.a], chart.uv[r.b])) return true;
            }
    return false;
}

namespace {

// Flattens the faces into chart; false when the result has flips or overlaps.
bool flatten(const Topology& t, const std::vector<uint32_t>& faces, Chart& chart) {
    std::vector<V3> positions;
    buildLocalVertices(t, faces, chart, positions);
    if (!planarProjection(t, faces, positions, chart.uv) && !conformalMap(faces, chart, positions, chart.uv))
        return false;
    // Scale so that the chart keeps its surface area.
    double area3 = 0, area2 = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        area3 += t.faceArea[faces[i]];
        const uint32_t* v = &chart.corner[3 * i];
        area2 += 0.5 * orient(chart.uv[v[0]], chart.uv[v[1]], chart.uv[v[2]]);
    }
    if (!(area2 > 0) || !std::isfinite(area2)) return false;
    double scale = std::sqrt(area3 / area2);
    for (V2& p : chart.uv) p = p * scale;
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* v = &chart.corner[3 * i];
        double a = 0.5 * orient(chart.uv[v[0]], chart.uv[v[1]], chart.uv[v[2]]);
        if (!(a > 1e-7 * t.faceArea[faces[i]])) return false;
    }
    return !chartOverlapsItself(t, faces, chart);
}

// Splits a face set in two halves across its longest extent, then into connected pieces.
std::vector<std::vector<uint32_t>> split(const Topology& t, const std::vector<uint32_t>& faces) {
    std::vector<V3> centre(faces.size());
    V3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* v = &t.corners[3 * faces[i]];
        V3 c = (t.input->positions[v[0]] + t.input->positions[v[1]] + t.input->positions[v[2]]) * (1.0 / 3.0);
        centre[i] = c;
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    V3 ext = hi - lo;
    int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
    auto coord = [axis](const V3& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    std::vector<uint32_t> order(faces.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        double ca = coord(centre[a]), cb = coord(centre[b]);
        return ca != cb ? ca < cb : a < b;
    });
    std::vector<uint8_t> side(faces.size(), 0);
    for (size_t i = order.size() / 2; i < order.size(); ++i) side[order[i]] = 1;
    // Connected pieces of each half.
    std::vector<std::vector<uint32_t>> pieces;
    std::vector<uint8_t> seen(faces.size(), 0);
    for (size_t s = 0; s < faces.size(); ++s) {
        if (seen[s]) continue;
        std::vector<uint32_t> piece, stack{uint32_t(s)};
        seen[s] = 1;
        while (!stack.empty()) {
            uint32_t i = stack.back();
            stack.pop_back();
            piece.push_back(faces[i]);
            for (uint32_t k = 0; k < 3; ++k) {
                int32_t o = t.opposite[3 * faces[i] + k];
                if (o < 0) continue;
                int64_t j = indexOf(faces, uint32_t(o) / 3);
                if (j < 0 || seen[size_t(j)] || side[size_t(j)] != side[i]) continue;
                seen[size_t(j)] = 1;
                stack.push_back(uint32_t(j));
            }
        }
        std::sort(piece.begin(), piece.end());
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Charts are cut until each is a topological disk: a ring around a hole lays
// out as a ring and leaves its middle empty. Small charts are left as they are.
bool isDisk(const Topology& t, const std::vector<uint32_t>& faces) {
    std::vector<uint32_t> corners;
    corners.reserve(faces.size() * 3);
    size_t boundary = 0;
    for (uint32_t f : faces)
        for (uint32_t k = 0; k < 3; ++k) {
            corners.push_back(t.canonical[t.corners[3 * f + k]]);
            int32_t o = t.opposite[3 * f + k];
            if (o < 0 || indexOf(faces, uint32_t(o) / 3) < 0) ++boundary;
        }
    std::sort(corners.begin(), corners.end());
    long long vertices = std::unique(corners.begin(), corners.end()) - corners.begin();
    // Euler characteristic V - E + F is 1 for a disk.
    long long faceCount = (long long)faces.size();
    return vertices - (3 * faceCount + (long long)boundary) / 2 + faceCount == 1;
}

// A valid chart that covers little of its convex hull (a branching or curled
// shape) packs badly and is cut too.
bool fillsItsHull(const std::vector<uint32_t>& faces, const Chart& chart) {
    double area = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* v = &chart.corner[3 * i];
        area += 0.5 * orient(chart.uv[v[0]], chart.uv[v[1]], chart.uv[v[2]]);
    }
    std::vector<V2> hull = convexHull(chart.uv);
    double hullArea = 0;
    for (size_t i = 0; i < hull.size(); ++i) hullArea += 0.5 * cross(hull[i], hull[(i + 1) % hull.size()]);
    return area >= 0.55 * hullArea;
}

const size_t kSmallChart = 64;

}  // namespace

std::vector<V2> convexHull(std::vector<V2> pts) {
    std::sort(pts.begin(), pts.end(), [](V2 a, V2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    pts.erase(std::unique(pts.begin(), pts.end(), [](V2 a, V2 b) { return a.x == b.x && a.y == b.y; }), pts.end());
    if (pts.size() < 3) return pts;
    std::vector<V2> hull(pts.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 1] - hull[k - 2], pts[i] - hull[k - 2]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 1] - hull[k - 2], pts[i - 1] - hull[k - 2]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

void parameterizeCharts(const Topology& t, uint32_t mesh, std::vector<uint32_t> faces, std::vector<Chart>& out) {
    std::sort(faces.begin(), faces.end());
    std::vector<std::vector<uint32_t>> work;
    work.push_back(std::move(faces));
    while (!work.empty()) {
        std::vector<uint32_t> group = std::move(work.back());
        work.pop_back();
        Chart chart;
        chart.mesh = mesh;
        const bool isSmall = group.size() < kSmallChart;
        // A single triangle always flattens; anything else is cut until it is
        // valid and, when large, a disk that fills its hull.
        bool accept =
            (isSmall || isDisk(t, group)) && flatten(t, group, chart) && (isSmall || fillsItsHull(group, chart));
        if (!accept && group.size() == 1) {
            flatten(t, group, chart);
            accept = true;
        }
        if (accept) {
            chart.faces = std::move(group);
            out.push_back(std::move(chart));
            continue;
        }
        std::vector<std::vector<uint32_t>> pieces = split(t, group);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
    }
}

}  // namespace internal
}  // namespace xatlas
