// Flattening of charts: planar projection or least-squares conformal maps,
// followed by a check for flipped triangles and self-overlapping boundaries.
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <queue>
#include <unordered_map>

#include "atlas_internal.h"

namespace xatlas {
namespace internal {
namespace {

// Charts of fewer faces than this are not cut for their shape (a disk that
// fills its hull); they are for their stretch.
const size_t kSmallChart = 64;

// Most a chart may stretch its surface (see stretch): a chart that curves
// like a bowl or a saddle (see netCurvature) and whose layout stretches more
// is cut, and its pieces laid out anew. A projection onto the chart's mean
// plane that stretches no more is taken as it is.
const double kMaxStretch = 1.2;
// Net curvature from which a chart counts as curving like a bowl or a
// saddle: that of a cap of a sphere about 80 degrees across. Rolling ground
// curves up and down in turn and has little net curvature; its layout
// stretches locally, and no cut would help.
const double kBowlCurvature = kPi / 2;

// Relative residual at which the conformal map's iteration stops.
const double kSolverTolerance = 1e-9;
// Charts of up to this many faces get the direct solver.
const size_t kDirectSolveFaces = 4096;
// Vertices per aggregate of the iterative solver's coarse correction.
const double kAggregate = 16;

// Position of face f in the sorted face list, or -1.
int64_t indexOf(const std::vector<uint32_t>& faces, uint32_t f) {
    auto it = std::lower_bound(faces.begin(), faces.end(), f);
    if (it == faces.end() || *it != f) return -1;
    return int64_t(it - faces.begin());
}

// indexOf for one face list, by a table over every face of the topology when
// the list holds a good share of them (large groups are looked up millions of
// times), else by binary search.
class FacePositions {
public:
    FacePositions(const Topology& t, const std::vector<uint32_t>& faces) : faces_(faces) {
        if (faces.size() * 16 < t.faceCount()) return;
        table_.assign(t.faceCount(), -1);
        for (size_t i = 0; i < faces.size(); ++i) table_[faces[i]] = int32_t(i);
    }
    int64_t operator()(uint32_t f) const { return table_.empty() ? indexOf(faces_, f) : table_[f]; }

private:
    const std::vector<uint32_t>& faces_;
    std::vector<int32_t> table_;
};

// Chart-local vertices: corners that meet across an inner edge of the chart are
// one vertex. Corners of one input position that only touch at a point stay apart.
void buildLocalVertices(const Topology& t, const std::vector<uint32_t>& faces, Chart& chart,
                        std::vector<V3>& positions) {
    const uint32_t n = uint32_t(faces.size());
    const FacePositions positionOf(t, faces);
    DisjointSets sets(size_t(n) * 3);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            int32_t o = t.opposite[3 * faces[i] + k];
            if (o < 0) continue;
            int64_t j = positionOf(uint32_t(o) / 3);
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

// The mean normal of the faces when they all lie in one plane, else none.
bool planeNormal(const Topology& t, const std::vector<uint32_t>& faces, V3& n) {
    V3 sum;
    for (uint32_t f : faces) sum = sum + t.faceNormal[f] * t.faceArea[f];
    n = normalize(sum);
    for (uint32_t f : faces)
        if (dot(t.faceNormal[f], n) < 1.0 - 1e-9) return false;
    return true;
}

// Positions projected onto the plane of normal n, counter-clockwise seen from its side.
void projectOnto(V3 n, const std::vector<V3>& positions, std::vector<V2>& uv) {
    V3 helper = std::fabs(n.x) < 0.6 ? V3{1, 0, 0} : (std::fabs(n.y) < 0.6 ? V3{0, 1, 0} : V3{0, 0, 1});
    V3 u = normalize(cross(helper, n));
    V3 v = cross(n, u);
    uv.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) uv[i] = {dot(positions[i], u), dot(positions[i], v)};
}

using Complex = std::complex<double>;

// Solves the conformal map's normal equations M x = b (M given by the faces'
// corner weights) by conjugate gradients. The iteration starts from the
// chart projected onto its mean plane and placed on the pins, which is close
// to the result on the gently curved charts that chart growing makes. The
// preconditioner scales by the diagonal and adds an exact solve on aggregates
// of about kAggregate neighbouring vertices (cells of a grid over the starting
// layout), constant on each: the errors that the diagonal leaves are smooth
// over the chart.
template <class Assemble>
bool iterate(const Topology& t, const std::vector<uint32_t>& faces, const Chart& chart,
             const std::vector<V3>& positions, std::array<uint32_t, 2> pins, const std::vector<int32_t>& column,
             const std::vector<Complex>& pinned, const std::vector<Complex>& weight,
             const std::vector<double>& diagonal, const std::vector<Complex>& b, const Assemble& assemble,
             std::vector<Complex>& x) {
    const size_t n = x.size();
    const uint32_t nv = uint32_t(positions.size());
    {
        V3 normal;
        planeNormal(t, faces, normal);
        std::vector<V2> start;
        projectOnto(normal, positions, start);
        auto project = [&](uint32_t i) { return Complex(start[i].x, start[i].y); };
        const Complex origin = project(pins[0]), span = project(pins[1]) - origin;
        if (std::abs(span) > 0) {
            const Complex toPins = (pinned[pins[1]] - pinned[pins[0]]) / span;
            for (uint32_t i = 0; i < nv; ++i)
                if (column[i] >= 0) x[size_t(column[i])] = pinned[pins[0]] + (project(i) - origin) * toPins;
        }
    }
    std::vector<uint32_t> aggregate(n, 0);
    uint32_t aggregates = 1;
    {
        double layoutArea = 0;
        V2 low{1e300, 1e300};
        for (const Complex& c : x) low = {std::min(low.x, c.real()), std::min(low.y, c.imag())};
        for (size_t i = 0; i < faces.size(); ++i) {
            const uint32_t* v = &chart.corner[3 * i];
            Complex c[3];
            for (int j = 0; j < 3; ++j) c[j] = column[v[j]] < 0 ? pinned[v[j]] : x[size_t(column[v[j]])];
            layoutArea += 0.5 * std::fabs(std::imag(std::conj(c[1] - c[0]) * (c[2] - c[0])));
        }
        const double cell = std::sqrt(layoutArea * kAggregate / double(n));
        if (cell > 0 && std::isfinite(cell) && std::isfinite(low.x) && std::isfinite(low.y)) {
            std::unordered_map<uint64_t, uint32_t> cellIndex;
            aggregates = 0;
            for (size_t i = 0; i < n; ++i) {
                const double cx = std::min(4e9, std::floor((x[i].real() - low.x) / cell));
                const double cy = std::min(4e9, std::floor((x[i].imag() - low.y) / cell));
                auto it = cellIndex.emplace((uint64_t(cx) << 32) | uint64_t(cy), aggregates).first;
                if (it->second == aggregates) ++aggregates;
                aggregate[i] = it->second;
            }
        }
    }
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> coarse;
    coarse.compute(assemble(aggregate, aggregates));
    if (coarse.info() != Eigen::Success) return false;
    Eigen::VectorXd coarseResidual(Eigen::Index(aggregates) * 2);
    auto precondition = [&](const std::vector<Complex>& residual, std::vector<Complex>& out) {
        coarseResidual.setZero();
        for (size_t i = 0; i < n; ++i) {
            coarseResidual[Eigen::Index(aggregate[i]) * 2] += residual[i].real();
            coarseResidual[Eigen::Index(aggregate[i]) * 2 + 1] += residual[i].imag();
        }
        const Eigen::VectorXd correction = coarse.solve(coarseResidual);
        for (size_t i = 0; i < n; ++i)
            out[i] = residual[i] / diagonal[i] + Complex(correction[Eigen::Index(aggregate[i]) * 2],
                                                         correction[Eigen::Index(aggregate[i]) * 2 + 1]);
    };
    // y = M x, face by face.
    // The products are written out: the operators of std::complex check for
    // infinities at every step, which would take most of the time here.
    std::vector<int32_t> cornerColumn(chart.corner.size());
    for (size_t c = 0; c < cornerColumn.size(); ++c) cornerColumn[c] = column[chart.corner[c]];
    auto multiply = [&](const std::vector<Complex>& in, std::vector<Complex>& y) {
        std::fill(y.begin(), y.end(), Complex(0));
        for (size_t i = 0; i < faces.size(); ++i) {
            const int32_t* c = &cornerColumn[3 * i];
            const Complex* w = &weight[3 * i];
            double re = 0, im = 0;
            for (int j = 0; j < 3; ++j)
                if (c[j] >= 0) {
                    const Complex a = in[size_t(c[j])];
                    re += w[j].real() * a.real() - w[j].imag() * a.imag();
                    im += w[j].real() * a.imag() + w[j].imag() * a.real();
                }
            for (int j = 0; j < 3; ++j)
                if (c[j] >= 0) {
                    Complex& out = y[size_t(c[j])];
                    out = {out.real() + w[j].real() * re + w[j].imag() * im,
                           out.imag() + w[j].real() * im - w[j].imag() * re};
                }
        }
    };
    auto dotProduct = [](const std::vector<Complex>& a, const std::vector<Complex>& c) {
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i) sum += a[i].real() * c[i].real() + a[i].imag() * c[i].imag();
        return sum;
    };
    std::vector<Complex> r(n), z(n), p(n), q(n);
    multiply(x, q);
    for (size_t i = 0; i < n; ++i) r[i] = b[i] - q[i];
    const double bNorm = std::sqrt(dotProduct(b, b));
    const double tolerance = kSolverTolerance * (bNorm > 0 ? bNorm : 1.0);
    precondition(r, z);
    p = z;
    double rz = dotProduct(r, z);
    // Bounded, so that a chart that does not converge still ends; its layout
    // is then checked like any other.
    const size_t maxIterations = 2 * n + 100;
    for (size_t iteration = 0; iteration < maxIterations && std::sqrt(dotProduct(r, r)) > tolerance; ++iteration) {
        multiply(p, q);
        const double pq = dotProduct(p, q);
        if (!(pq > 0)) break;
        const double alpha = rz / pq;
        for (size_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        precondition(r, z);
        const double rzNext = dotProduct(r, z);
        const double beta = rzNext / rz;
        rz = rzNext;
        for (size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    }
    return true;
}

// Least-squares conformal map with two vertices pinned far apart. Each face
// adds the squared modulus of a complex residual, sum_j w_j u_j over its
// corners, so the normal equations have the complex entries conj(w_j) w_k.
// Charts of up to kDirectSolveFaces faces are solved directly (sparse LDLT).
// The direct solver's memory grows faster than the chart, so larger charts
// are solved by conjugate gradients without forming the matrix: each product
// runs over the faces, and the memory stays a few numbers per face.
bool conformalMap(const Topology& t, const std::vector<uint32_t>& faces, const Chart& chart,
                  const std::vector<V3>& positions, std::vector<V2>& uv) {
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
        if (i != pinA && i != pinB) column[i] = unknowns++;
    const size_t n = size_t(unknowns);
    std::vector<Complex> pinned(nv);
    pinned[pinB] = {pinDistance, 0};

    // Per face corner: the weight of its vertex in the face's residual.
    std::vector<Complex> weight(faces.size() * 3);
    std::vector<double> diagonal(n, 0.0);
    std::vector<Complex> b(n);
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
        Complex fixed = 0;
        for (int j = 0; j < 3; ++j) {
            V2 w = (z[(j + 1) % 3] - z[(j + 2) % 3]) * s;
            weight[3 * i + size_t(j)] = {w.x, w.y};
            if (column[v[j]] < 0) fixed += weight[3 * i + size_t(j)] * pinned[v[j]];
        }
        for (int j = 0; j < 3; ++j) {
            const int32_t c = column[v[j]];
            if (c < 0) continue;
            const Complex w = weight[3 * i + size_t(j)];
            diagonal[size_t(c)] += std::norm(w);
            b[size_t(c)] -= std::conj(w) * fixed;
        }
    }
    for (double d : diagonal)
        if (!(d > 0)) return false;

    // The normal matrix summed over groups of unknowns, in the real form of
    // its complex entries: the iterative solver's coarse matrix.
    auto assemble = [&](const std::vector<uint32_t>& group, uint32_t groups) {
        std::unordered_map<uint64_t, Complex> entries;
        for (size_t i = 0; i < faces.size(); ++i) {
            const uint32_t* v = &chart.corner[3 * i];
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) {
                    const int32_t cj = column[v[j]], ck = column[v[k]];
                    if (cj < 0 || ck < 0) continue;
                    const uint64_t key = (uint64_t(group[size_t(cj)]) << 32) | group[size_t(ck)];
                    entries[key] += std::conj(weight[3 * i + size_t(j)]) * weight[3 * i + size_t(k)];
                }
        }
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(entries.size() * 4);
        for (const auto& e : entries) {
            const Eigen::Index row = Eigen::Index(e.first >> 32) * 2, col = Eigen::Index(e.first & 0xFFFFFFFFu) * 2;
            triplets.emplace_back(row, col, e.second.real());
            triplets.emplace_back(row, col + 1, -e.second.imag());
            triplets.emplace_back(row + 1, col, e.second.imag());
            triplets.emplace_back(row + 1, col + 1, e.second.real());
        }
        Eigen::SparseMatrix<double> matrix(Eigen::Index(groups) * 2, Eigen::Index(groups) * 2);
        matrix.setFromTriplets(triplets.begin(), triplets.end());
        return matrix;
    };

    std::vector<Complex> x(n);
    if (faces.size() <= kDirectSolveFaces) {
        // The least-squares system itself, one complex row per face, and its normal equations.
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(faces.size() * 12);
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(Eigen::Index(faces.size()) * 2);
        for (size_t i = 0; i < faces.size(); ++i) {
            const Eigen::Index rowRe = Eigen::Index(2 * i), rowIm = rowRe + 1;
            for (int j = 0; j < 3; ++j) {
                const uint32_t vj = chart.corner[3 * i + size_t(j)];
                const Complex w = weight[3 * i + size_t(j)];
                if (column[vj] >= 0) {
                    const Eigen::Index c = Eigen::Index(column[vj]) * 2;
                    triplets.emplace_back(rowRe, c, w.real());
                    triplets.emplace_back(rowRe, c + 1, -w.imag());
                    triplets.emplace_back(rowIm, c, w.imag());
                    triplets.emplace_back(rowIm, c + 1, w.real());
                } else {
                    const Complex u = pinned[vj];
                    rhs[rowRe] -= w.real() * u.real() - w.imag() * u.imag();
                    rhs[rowIm] -= w.imag() * u.real() + w.real() * u.imag();
                }
            }
        }
        Eigen::SparseMatrix<double> a(Eigen::Index(faces.size()) * 2, Eigen::Index(n) * 2);
        a.setFromTriplets(triplets.begin(), triplets.end());
        const Eigen::SparseMatrix<double> at = a.transpose();
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver;
        solver.compute(at * a);
        if (solver.info() != Eigen::Success) return false;
        const Eigen::VectorXd solution = solver.solve(at * rhs);
        if (solver.info() != Eigen::Success) return false;
        for (size_t i = 0; i < n; ++i) x[i] = {solution[Eigen::Index(2 * i)], solution[Eigen::Index(2 * i + 1)]};
    } else if (!iterate(t, faces, chart, positions, {pinA, pinB}, column, pinned, weight, diagonal, b, assemble, x)) {
        return false;
    }
    uv.resize(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        const Complex c = column[i] < 0 ? pinned[i] : x[size_t(column[i])];
        uv[i] = {c.real(), c.imag()};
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
    const FacePositions positionOf(t, faces);
    std::vector<double> turn(chart.uv.size(), 0.0);
    std::vector<uint8_t> onBoundary(chart.uv.size(), 0);
    for (size_t i = 0; i < faces.size(); ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = chart.corner[3 * i + k];
            const V2 p = chart.uv[v], next = chart.uv[chart.corner[3 * i + (k + 1) % 3]],
                     previous = chart.uv[chart.corner[3 * i + (k + 2) % 3]];
            turn[v] += std::atan2(std::fabs(cross(next - p, previous - p)), dot(next - p, previous - p));
            int32_t o = t.opposite[3 * faces[i] + k];
            if (o >= 0 && positionOf(uint32_t(o) / 3) >= 0) continue;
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

// Scales the chart's layout so that it keeps its surface area; false when
// the layout has flips or overlaps.
bool scaleAndCheck(const Topology& t, const std::vector<uint32_t>& faces, Chart& chart) {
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

// How far a scaled layout stretches the surface: the 95th percentile over the
// faces of the larger of the two singular values of the face's map from
// space to the layout and the inverse of the smaller (1 for a face laid out
// at its own shape and size).
double stretch(const Topology& t, const std::vector<uint32_t>& faces, const Chart& chart) {
    std::vector<double> values(faces.size());
    const std::vector<V3>& p = t.input->positions;
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* c = &t.corners[3 * size_t(faces[i])];
        const uint32_t* v = &chart.corner[3 * i];
        // The face in its own plane: corner 1 at (l1, 0), corner 2 at (x2, y2).
        const V3 e1 = p[c[1]] - p[c[0]], e2 = p[c[2]] - p[c[0]];
        const double l1 = length(e1), y2 = 2 * t.faceArea[faces[i]] / l1, x2 = dot(e1, e2) / l1;
        const V2 d1 = chart.uv[v[1]] - chart.uv[v[0]], d2 = chart.uv[v[2]] - chart.uv[v[0]];
        // The map [a b; c d] takes (l1, 0) to d1 and (x2, y2) to d2.
        const double a = d1.x / l1, cc = d1.y / l1, b = (d2.x - a * x2) / y2, d = (d2.y - cc * x2) / y2;
        const double e = (a + d) / 2, f = (a - d) / 2, g = (cc + b) / 2, h = (cc - b) / 2;
        const double m = std::sqrt(e * e + h * h), n = std::sqrt(f * f + g * g);
        const double smaller = std::fabs(m - n);
        values[i] = smaller > 0 ? std::max(m + n, 1.0 / smaller) : std::numeric_limits<double>::infinity();
        if (!std::isfinite(values[i])) values[i] = std::numeric_limits<double>::infinity();
    }
    const size_t at = std::min(values.size() - 1, values.size() * 95 / 100);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

// How much the surface curves in all, as the sum over the chart's inner
// vertices of the angle by which the corners around each fall short of a
// full turn (or exceed it): about 2 pi for a hemisphere, 0 for a plane or
// the side of a cylinder. Only its size counts.
double netCurvature(const Topology& t, const std::vector<uint32_t>& faces, const Chart& chart) {
    const std::vector<V3>& p = t.input->positions;
    const size_t vertices = chart.corner.empty() ? 0 : *std::max_element(chart.corner.begin(), chart.corner.end()) + 1;
    std::vector<double> angles(vertices, 0.0);
    std::vector<uint8_t> onBoundary(vertices, 0);
    const FacePositions positionOf(t, faces);
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t* c = &t.corners[3 * size_t(faces[i])];
        for (uint32_t k = 0; k < 3; ++k) {
            const V3 a = p[c[(k + 1) % 3]] - p[c[k]], b = p[c[(k + 2) % 3]] - p[c[k]];
            angles[chart.corner[3 * i + k]] += std::atan2(length(cross(a, b)), dot(a, b));
            const int32_t o = t.opposite[3 * faces[i] + k];
            if (o >= 0 && positionOf(uint32_t(o) / 3) >= 0) continue;
            onBoundary[chart.corner[3 * i + k]] = onBoundary[chart.corner[3 * i + (k + 1) % 3]] = 1;
        }
    }
    double sum = 0;
    for (size_t v = 0; v < angles.size(); ++v)
        if (!onBoundary[v]) sum += 2 * kPi - angles[v];
    return std::fabs(sum);
}

// Flattens the faces into chart; false when the result has flips or
// overlaps, else `stretched` is the layout's stretch. A plane is projected; a
// curved chart gets its projection onto its mean plane when that stretches
// little, else the conformal map or the projection, whichever is valid and
// stretches less (the conformal map swells and shrinks hilly charts).
bool flatten(const Topology& t, const std::vector<uint32_t>& faces, Chart& chart, double& stretched) {
    std::vector<V3> positions;
    buildLocalVertices(t, faces, chart, positions);
    V3 normal;
    if (planeNormal(t, faces, normal)) {
        projectOnto(normal, positions, chart.uv);
        if (!scaleAndCheck(t, faces, chart)) return false;
        stretched = stretch(t, faces, chart);
        return true;
    }
    if (faces.size() < kSmallChart) {
        if (!conformalMap(t, faces, chart, positions, chart.uv) || !scaleAndCheck(t, faces, chart)) return false;
        stretched = stretch(t, faces, chart);
        return true;
    }
    // A projection that stretches little is kept without solving for the conformal map.
    projectOnto(normal, positions, chart.uv);
    const bool projected = scaleAndCheck(t, faces, chart);
    const double projectedStretch = projected ? stretch(t, faces, chart) : 0;
    stretched = projectedStretch;
    if (projected && projectedStretch <= kMaxStretch) return true;
    std::vector<V2> projectedUv;
    projectedUv.swap(chart.uv);
    if (conformalMap(t, faces, chart, positions, chart.uv) && scaleAndCheck(t, faces, chart)) {
        const double conformalStretch = stretch(t, faces, chart);
        if (!projected || conformalStretch <= projectedStretch) {
            stretched = conformalStretch;
            return true;
        }
    }
    chart.uv.swap(projectedUv);
    return projected;
}

// Splits a face set in two halves across its longest extent, then into connected pieces.
std::vector<std::vector<uint32_t>> split(const Topology& t, const std::vector<uint32_t>& faces) {
    auto centreOf = [&](uint32_t f) {
        const uint32_t* v = &t.corners[3 * f];
        return (t.input->positions[v[0]] + t.input->positions[v[1]] + t.input->positions[v[2]]) * (1.0 / 3.0);
    };
    V3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (uint32_t f : faces) {
        const V3 c = centreOf(f);
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    V3 ext = hi - lo;
    int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
    // Only the centres' coordinates along the axis are kept: large groups are cut here.
    std::vector<double> along(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const V3 c = centreOf(faces[i]);
        along[i] = axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
    }
    std::vector<uint32_t> order(faces.size());
    std::iota(order.begin(), order.end(), 0u);
    // The halves only: the order within each does not matter.
    std::nth_element(order.begin(), order.begin() + std::ptrdiff_t(order.size() / 2), order.end(),
                     [&](uint32_t a, uint32_t b) { return along[a] != along[b] ? along[a] < along[b] : a < b; });
    std::vector<uint8_t> side(faces.size(), 0);
    for (size_t i = order.size() / 2; i < order.size(); ++i) side[order[i]] = 1;
    // Connected pieces of each half.
    std::vector<std::vector<uint32_t>> pieces;
    const FacePositions positionOf(t, faces);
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
                int64_t j = positionOf(uint32_t(o) / 3);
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

// Curved face groups larger than this are cut before they are flattened, so
// that the time and memory of the conformal map stay bounded per chart.
const size_t kLargestConformalChart = 32768;

// Charts are cut until each is a topological disk: a ring around a hole lays
// out as a ring and leaves its middle empty. Small charts are left as they are.
bool isDisk(const Topology& t, const std::vector<uint32_t>& faces) {
    std::vector<uint32_t> corners;
    corners.reserve(faces.size() * 3);
    const FacePositions positionOf(t, faces);
    size_t boundary = 0;
    for (uint32_t f : faces)
        for (uint32_t k = 0; k < 3; ++k) {
            corners.push_back(t.canonical[t.corners[3 * f + k]]);
            int32_t o = t.opposite[3 * f + k];
            if (o < 0 || positionOf(uint32_t(o) / 3) < 0) ++boundary;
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

std::vector<std::vector<uint32_t>> cutForFlattening(const Topology& t, std::vector<uint32_t> faces) {
    std::sort(faces.begin(), faces.end());
    std::vector<std::vector<uint32_t>> done, work;
    work.push_back(std::move(faces));
    while (!work.empty()) {
        std::vector<uint32_t> group = std::move(work.back());
        work.pop_back();
        V3 normal;
        if (group.size() <= kLargestConformalChart || planeNormal(t, group, normal)) {
            done.push_back(std::move(group));
            continue;
        }
        std::vector<std::vector<uint32_t>> pieces = split(t, group);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
    }
    return done;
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
        // valid, stretches its surface little and, when large, is a disk that
        // fills its hull.
        double stretched = 0;
        bool accept = (isSmall || isDisk(t, group)) && flatten(t, group, chart, stretched) &&
                      (stretched <= kMaxStretch || netCurvature(t, group, chart) < kBowlCurvature) &&
                      (isSmall || fillsItsHull(group, chart));
        if (!accept && group.size() == 1) {
            flatten(t, group, chart, stretched);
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

namespace {

// Puts the chart's faces in ascending order, each with its corners.
void sortFaces(Chart& chart) {
    std::vector<uint32_t> order(chart.faces.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return chart.faces[a] < chart.faces[b]; });
    std::vector<uint32_t> faces(order.size()), corner(chart.corner.size());
    for (size_t i = 0; i < order.size(); ++i) {
        faces[i] = chart.faces[order[i]];
        for (size_t k = 0; k < 3; ++k) corner[3 * i + k] = chart.corner[3 * size_t(order[i]) + k];
    }
    chart.faces.swap(faces);
    chart.corner.swap(corner);
}

// Adds the faces to the chart, each unfolded across an edge it shares with
// the chart at its own shape, at the scale of that edge in the layout; faces
// that share a longer edge go first, as an unfolding across a short edge
// would carry any error far. False (the chart then half changed) when a face
// cannot be placed so: it touches the chart nowhere, its shared edges
// disagree on a corner, or it would come out flipped or overlap the chart.
bool unfoldOnto(const Topology& t, std::vector<uint32_t> faces, Chart& chart) {
    const std::vector<V3>& p = t.input->positions;
    std::sort(faces.begin(), faces.end());
    const size_t own = chart.faces.size();          // the chart's own faces are sorted
    std::vector<int64_t> placed(faces.size(), -1);  // per added face: its position in the chart
    auto positionOf = [&](uint32_t f) -> int64_t {
        auto it = std::lower_bound(chart.faces.begin(), chart.faces.begin() + std::ptrdiff_t(own), f);
        if (it != chart.faces.begin() + std::ptrdiff_t(own) && *it == f) return it - chart.faces.begin();
        const int64_t i = indexOf(faces, f);
        return i < 0 ? -1 : placed[size_t(i)];
    };
    // Faces to add by the length of an edge they share with the chart, longest first, then by number.
    std::priority_queue<std::pair<double, int64_t>> queue;
    auto offerNeighbours = [&](uint32_t f) {
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t o = t.opposite[3 * f + k];
            if (o < 0) continue;
            const int64_t i = indexOf(faces, uint32_t(o) / 3);
            if (i >= 0 && placed[size_t(i)] < 0) queue.push({t.edgeLength[3 * f + k], -i});
        }
    };
    for (size_t i = 0; i < faces.size(); ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t o = t.opposite[3 * faces[i] + k];
            if (o >= 0 && positionOf(uint32_t(o) / 3) >= 0) queue.push({t.edgeLength[3 * faces[i] + k], -int64_t(i)});
        }
    size_t added = 0;
    while (!queue.empty()) {
        const size_t i = size_t(-queue.top().second);
        queue.pop();
        if (placed[i] >= 0) continue;
        const uint32_t g = faces[i];
        uint32_t vertex[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
        for (uint32_t k = 0; k < 3; ++k) {
            const int32_t o = t.opposite[3 * g + k];
            if (o < 0) continue;
            const int64_t at = positionOf(uint32_t(o) / 3);
            if (at < 0) continue;
            // The twin runs the other way: its start is this edge's end.
            const uint32_t ko = uint32_t(o) % 3;
            const uint32_t start = chart.corner[3 * size_t(at) + (ko + 1) % 3];
            const uint32_t end = chart.corner[3 * size_t(at) + ko];
            for (auto [corner, v] : {std::make_pair(k, start), std::make_pair((k + 1) % 3, end)}) {
                if (vertex[corner] != UINT32_MAX && vertex[corner] != v) return false;
                vertex[corner] = v;
            }
        }
        const uint32_t* c = &t.corners[3 * size_t(g)];
        for (uint32_t k = 0; k < 3; ++k) {
            if (vertex[k] != UINT32_MAX) continue;
            // Corners k + 1 and k + 2 lie on the chart: unfold corner k beside them.
            const uint32_t a = (k + 1) % 3, b = (k + 2) % 3;
            if (vertex[a] == UINT32_MAX || vertex[b] == UINT32_MAX) return false;
            const V3 e = p[c[b]] - p[c[a]], r = p[c[k]] - p[c[a]];
            const double e2 = dot(e, e);
            if (!(e2 > 0)) return false;
            const double along = dot(r, e) / e2, across = length(cross(e, r)) / e2;
            const V2 from = chart.uv[vertex[a]], edge = chart.uv[vertex[b]] - from;
            vertex[k] = uint32_t(chart.uv.size());
            chart.uv.push_back({from.x + along * edge.x - across * edge.y, from.y + along * edge.y + across * edge.x});
        }
        const double area =
            0.5 * cross(chart.uv[vertex[1]] - chart.uv[vertex[0]], chart.uv[vertex[2]] - chart.uv[vertex[0]]);
        if (!(area > 1e-7 * t.faceArea[g])) return false;
        placed[i] = int64_t(chart.faces.size());
        chart.faces.push_back(g);
        chart.corner.insert(chart.corner.end(), vertex, vertex + 3);
        ++added;
        offerNeighbours(g);
    }
    if (added < faces.size()) return false;  // some touch the chart nowhere
    sortFaces(chart);
    return !chartOverlapsItself(t, chart.faces, chart);
}

}  // namespace

void joinSlivers(const std::vector<Topology>& topologies, std::vector<Chart>& charts, double texelsPerUnit) {
    if (!(texelsPerUnit > 0) || !std::isfinite(texelsPerUnit)) return;
    const double texel = 1.0 / texelsPerUnit;
    // Per mesh and face: its chart.
    std::vector<std::vector<int32_t>> chartOf(topologies.size());
    for (size_t m = 0; m < topologies.size(); ++m) chartOf[m].assign(topologies[m].faceCount(), -1);
    for (size_t c = 0; c < charts.size(); ++c)
        for (uint32_t f : charts[c].faces) chartOf[charts[c].mesh][f] = int32_t(c);
    // Less than a texel across: the chart's area over its length.
    std::vector<uint8_t> thin(charts.size(), 0);
    for (size_t c = 0; c < charts.size(); ++c) {
        const Topology& t = topologies[charts[c].mesh];
        double area = 0;
        for (uint32_t f : charts[c].faces) area += t.faceArea[f];
        V2 lo{1e300, 1e300}, hi{-1e300, -1e300};
        for (V2 q : charts[c].uv) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        const double length = std::sqrt(dot(hi - lo, hi - lo));
        thin[c] = length > 0 && area < texel * length;
    }
    // Each thin chart goes to the chart that is not thin and shares the most
    // edge length with it (the first such chart on a tie).
    std::vector<std::vector<uint32_t>> joining(charts.size());
    for (size_t c = 0; c < charts.size(); ++c) {
        if (!thin[c]) continue;
        const Topology& t = topologies[charts[c].mesh];
        std::vector<std::pair<int32_t, double>> shared;
        for (uint32_t f : charts[c].faces)
            for (uint32_t k = 0; k < 3; ++k) {
                const int32_t o = t.opposite[3 * f + k];
                if (o < 0) continue;
                const int32_t other = chartOf[charts[c].mesh][uint32_t(o) / 3];
                if (other < 0 || thin[size_t(other)]) continue;
                auto it = std::find_if(shared.begin(), shared.end(),
                                       [other](const std::pair<int32_t, double>& s) { return s.first == other; });
                if (it == shared.end())
                    shared.push_back({other, t.edgeLength[3 * f + k]});
                else
                    it->second += t.edgeLength[3 * f + k];
            }
        int32_t best = -1;
        double bestLength = 0;
        for (const auto& s : shared)
            if (s.second > bestLength || (s.second == bestLength && s.first < best)) {
                best = s.first;
                bestLength = s.second;
            }
        if (best >= 0) joining[size_t(best)].push_back(uint32_t(c));
    }
    std::vector<uint32_t> targets;
    for (uint32_t c = 0; c < charts.size(); ++c)
        if (!joining[c].empty()) targets.push_back(c);
    // Per target: the thin charts that joined it. All of them at once when
    // that stays valid, else one after the other, each kept where it stays valid.
    std::vector<std::vector<uint32_t>> joined(targets.size());
    parallelFor(targets.size(), [&](size_t i) {
        Chart& target = charts[targets[i]];
        const Topology& t = topologies[target.mesh];
        const std::vector<uint32_t>& candidates = joining[targets[i]];
        Chart all = target;
        std::vector<uint32_t> everyFace;
        for (uint32_t c : candidates) everyFace.insert(everyFace.end(), charts[c].faces.begin(), charts[c].faces.end());
        if (unfoldOnto(t, everyFace, all)) {
            target = std::move(all);
            joined[i] = candidates;
            return;
        }
        for (uint32_t c : candidates) {
            Chart one = target;
            if (!unfoldOnto(t, charts[c].faces, one)) continue;
            target = std::move(one);
            joined[i].push_back(c);
        }
    });
    std::vector<uint8_t> gone(charts.size(), 0);
    for (const auto& list : joined)
        for (uint32_t c : list) gone[c] = 1;
    size_t kept = 0;
    for (size_t c = 0; c < charts.size(); ++c)
        if (!gone[c]) {
            if (kept != c) charts[kept] = std::move(charts[c]);
            ++kept;
        }
    charts.resize(kept);
    std::sort(charts.begin(), charts.end(), [](const Chart& a, const Chart& b) {
        return a.mesh != b.mesh ? a.mesh < b.mesh : a.faces.front() < b.faces.front();
    });
}

}  // namespace internal
}  // namespace xatlas
