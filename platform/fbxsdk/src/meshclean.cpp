// Mesh clean-up: removing degenerate polygons and triangulating.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "internal.h"

namespace fbxsdk {

namespace {

std::vector<FbxMesh*> MeshesOf(FbxScene* scene) {
    std::vector<FbxMesh*> r;
    for (int i = 0; i < scene->GetSrcObjectCount<FbxMesh>(); ++i) r.push_back(scene->GetSrcObject<FbxMesh>(i));
    return r;
}

// Corners of a polygon without consecutive repeats; empty when a corner is
// outside the control points.
std::vector<int> CleanCorners(const FbxMesh* mesh, int polygon) {
    std::vector<int> c;
    int n = mesh->GetPolygonSize(polygon), count = mesh->GetControlPointsCount();
    for (int k = 0; k < n; ++k) {
        int v = mesh->GetPolygonVertex(polygon, k);
        if (v < 0 || v >= count) return {};
        if (c.empty() || c.back() != v) c.push_back(v);
    }
    while (c.size() > 1 && c.front() == c.back()) c.pop_back();
    return c;
}

// The corners of a polygon in its plane, in a tree of boxes: each box holds
// half the corners of its parent, split across the parent's longer side, down
// to boxes of a few corners. The corners lying in a triangle are found by
// looking only in boxes that meet the triangle, so a search costs about the
// logarithm of the corner count wherever the corners cluster (a grid of equal
// cells would put a cluster in one cell). Corners leave the tree as they are
// clipped; a box with none left is skipped. `orient` (1 or -1) is the sign
// that makes the triangles searched for counter-clockwise.
class CornerTree {
public:
    CornerTree(const std::vector<double>& x, const std::vector<double>& y, double orient)
        : mX(x), mY(y), mOrient(orient), mAlive(x.size(), true), mPlace(x.size()) {
        const size_t n = x.size();
        for (size_t i = 0; i < n; ++i) (Finite(i) ? mOrder : mOdd).push_back(i);
        if (mOrder.empty()) return;
        size_t leaves = 1;
        while (leaves * kLeaf < mOrder.size()) leaves *= 2;
        mBoxes.resize(2 * leaves);
        mCounts.resize(2 * leaves, 0);
        struct Range {
            size_t node, lo, hi;
        };
        std::vector<Range> stack{{0, 0, mOrder.size()}};
        while (!stack.empty()) {
            const Range r = stack.back();
            stack.pop_back();
            Box& box = mBoxes[r.node];
            box = {mX[mOrder[r.lo]], mY[mOrder[r.lo]], mX[mOrder[r.lo]], mY[mOrder[r.lo]]};
            for (size_t k = r.lo; k < r.hi; ++k) {
                const size_t i = mOrder[k];
                box = {std::min(box.x0, mX[i]), std::min(box.y0, mY[i]), std::max(box.x1, mX[i]),
                       std::max(box.y1, mY[i])};
            }
            mCounts[r.node] = r.hi - r.lo;
            if (r.hi - r.lo <= kLeaf) continue;
            const size_t mid = r.lo + (r.hi - r.lo) / 2;
            const std::vector<double>& along = box.x1 - box.x0 >= box.y1 - box.y0 ? mX : mY;
            std::nth_element(mOrder.begin() + std::ptrdiff_t(r.lo), mOrder.begin() + std::ptrdiff_t(mid),
                             mOrder.begin() + std::ptrdiff_t(r.hi), [&](size_t i, size_t j) {
                                 return along[i] < along[j] || (along[i] == along[j] && i < j);
                             });
            stack.push_back({2 * r.node + 1, r.lo, mid});
            stack.push_back({2 * r.node + 2, mid, r.hi});
        }
        for (size_t k = 0; k < mOrder.size(); ++k) mPlace[mOrder[k]] = k;
    }

    void Remove(size_t i) {
        mAlive[i] = false;
        if (!Finite(i)) return;
        size_t node = 0, lo = 0, hi = mOrder.size();
        for (;;) {
            --mCounts[node];
            if (hi - lo <= kLeaf) return;
            const size_t mid = lo + (hi - lo) / 2;
            if (mPlace[i] < mid) {
                node = 2 * node + 1;
                hi = mid;
            } else {
                node = 2 * node + 2;
                lo = mid;
            }
        }
    }

    // A corner still in the tree for which `test` holds, among those that
    // may lie in the counter-clockwise triangle (a, b, c) or on its edges;
    // `none` when there is no such corner.
    template <class Test>
    size_t Find(size_t a, size_t b, size_t c, size_t none, const Test& test) const {
        for (size_t i : mOdd)
            if (mAlive[i] && test(i)) return i;
        const bool finite = Finite(a) && Finite(b) && Finite(c);
        const size_t corner[3] = {a, b, c};
        // Looked for with a margin, more than the rounding of the tests, so
        // that no corner on the triangle's edges is missed.
        const double width = std::max({mX[a], mX[b], mX[c]}) - std::min({mX[a], mX[b], mX[c]});
        const double height = std::max({mY[a], mY[b], mY[c]}) - std::min({mY[a], mY[b], mY[c]});
        const double margin = 1e-6 * std::max(width, height);
        const Box near = {std::min({mX[a], mX[b], mX[c]}) - margin, std::min({mY[a], mY[b], mY[c]}) - margin,
                          std::max({mX[a], mX[b], mX[c]}) + margin, std::max({mY[a], mY[b], mY[c]}) + margin};
        struct Range {
            size_t node, lo, hi;
        };
        std::vector<Range> stack;
        if (!mOrder.empty()) stack.push_back({0, 0, mOrder.size()});
        while (!stack.empty()) {
            const Range r = stack.back();
            stack.pop_back();
            if (mCounts[r.node] == 0) continue;
            if (finite && (!Meets(mBoxes[r.node], near) || Outside(mBoxes[r.node], corner))) continue;
            if (r.hi - r.lo <= kLeaf) {
                for (size_t k = r.lo; k < r.hi; ++k)
                    if (mAlive[mOrder[k]] && test(mOrder[k])) return mOrder[k];
                continue;
            }
            const size_t mid = r.lo + (r.hi - r.lo) / 2;
            stack.push_back({2 * r.node + 2, mid, r.hi});
            stack.push_back({2 * r.node + 1, r.lo, mid});
        }
        return none;
    }

private:
    static const size_t kLeaf = 8;
    struct Box {
        double x0, y0, x1, y1;
    };

    bool Finite(size_t i) const { return std::isfinite(mX[i]) && std::isfinite(mY[i]); }
    static bool Meets(const Box& p, const Box& q) {
        return p.x0 <= q.x1 && q.x0 <= p.x1 && p.y0 <= q.y1 && q.y0 <= p.y1;
    }
    // Whether the box lies wholly on the outer side of one of the
    // triangle's edges, clear of it by far more than the rounding of a test.
    bool Outside(const Box& box, const size_t (&corner)[3]) const {
        for (int e = 0; e < 3; ++e) {
            const size_t p = corner[e], q = corner[(e + 1) % 3];
            const double dx = mX[q] - mX[p], dy = mY[q] - mY[p];
            double reach = 0, most = -std::numeric_limits<double>::infinity();
            for (double x : {box.x0, box.x1})
                for (double y : {box.y0, box.y1}) {
                    reach = std::max({reach, std::fabs(x - mX[p]), std::fabs(y - mY[p])});
                    most = std::max(most, (dx * (y - mY[p]) - dy * (x - mX[p])) * mOrient);
                }
            if (most < -1e-12 * (std::fabs(dx) + std::fabs(dy)) * reach) return true;
        }
        return false;
    }

    const std::vector<double>& mX;
    const std::vector<double>& mY;
    const double mOrient;
    std::vector<bool> mAlive;
    std::vector<size_t> mOrder;   // the finite corners, box by box
    std::vector<size_t> mOdd;     // the corners not finite, looked at in every search
    std::vector<size_t> mPlace;   // where each finite corner is in mOrder
    std::vector<Box> mBoxes;      // node k's children are 2k + 1 and 2k + 2
    std::vector<size_t> mCounts;  // corners left in each box
};

// Ear clipping in the polygon's plane: the ear clipped is always the first
// remaining corner that is one; falls back to a fan when none is left.
void TriangulatePolygon(const FbxMesh* mesh, const std::vector<int>& corners, std::vector<int>& out) {
    size_t n = corners.size();
    if (n == 3) {
        for (int corner : corners) out.push_back(corner);
        return;
    }
    const FbxVector4* p = mesh->GetControlPoints();
    double normal[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const FbxVector4& a = p[corners[i]];
        const FbxVector4& b = p[corners[(i + 1) % n]];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    int drop = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[drop])) drop = k;
    int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
    double orient = normal[drop] >= 0 ? 1.0 : -1.0;
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = p[corners[i]][ax];
        y[i] = p[corners[i]][ay];
    }
    auto cross = [&](size_t a, size_t b, size_t c) {
        return ((x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a])) * orient;
    };
    // The remaining corners as a ring. A corner is an ear when it is convex
    // and no other remaining corner lies in its triangle (edges included).
    // A corner found in the triangle of a convex one is kept as its witness:
    // that corner stays no ear until the witness is clipped or its own
    // neighbours change, and only then is it looked at again.
    const size_t none = n;
    std::vector<size_t> prev(n), next(n), witness(n, none);
    std::vector<std::vector<size_t>> blocks(n);  // corners each corner was found in (some since looked at again)
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    CornerTree tree(x, y, orient);
    std::set<size_t> ears;
    auto assess = [&](size_t corner) {
        const size_t a = prev[corner], c = next[corner];
        witness[corner] = none;
        ears.erase(corner);
        if (!(cross(a, corner, c) > 0)) return;
        const size_t found = tree.Find(a, corner, c, none, [&](size_t j) {
            return j != a && j != corner && j != c && cross(a, corner, j) >= 0 && cross(corner, c, j) >= 0 &&
                   cross(c, a, j) >= 0;
        });
        if (found == none) {
            ears.insert(corner);
        } else {
            witness[corner] = found;
            blocks[found].push_back(corner);
        }
    };
    for (size_t i = 0; i < n; ++i) assess(i);
    size_t first = 0;  // a corner of the ring
    size_t left = n;
    while (left > 3 && !ears.empty()) {
        const size_t b = *ears.begin(), a = prev[b], c = next[b];
        out.push_back(corners[a]);
        out.push_back(corners[b]);
        out.push_back(corners[c]);
        ears.erase(b);
        tree.Remove(b);
        next[a] = c;
        prev[c] = a;
        --left;
        if (first == b) first = c;
        std::vector<size_t> blocked;
        blocked.swap(blocks[b]);
        for (size_t j : blocked)
            if (witness[j] == b && j != a && j != c) assess(j);
        assess(a);
        assess(c);
    }
    std::vector<size_t> idx;
    idx.reserve(left);
    for (size_t i = 0, j = first; i < left; ++i, j = next[j]) idx.push_back(j);
    std::sort(idx.begin(), idx.end());
    for (size_t i = 1; i + 1 < idx.size(); ++i) {
        out.push_back(corners[idx[0]]);
        out.push_back(corners[idx[i]]);
        out.push_back(corners[idx[i + 1]]);
    }
}

}  // namespace

int FbxGeometryConverter::RemoveBadPolygonsFromMeshes(FbxScene* scene, FbxArray<FbxNode*>* badMeshes) {
    if (!scene) return 0;
    int changed = 0;
    for (FbxMesh* mesh : MeshesOf(scene)) {
        std::vector<int> vertices, starts;  // at most the polygons as they are, taken at once
        size_t corners = 0;
        for (int i = 0; i < mesh->GetPolygonCount(); ++i)
            corners += static_cast<size_t>(std::max(mesh->GetPolygonSize(i), 0));
        vertices.reserve(corners);
        starts.reserve(static_cast<size_t>(mesh->GetPolygonCount()));
        bool removed = false;
        for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
            std::vector<int> c = CleanCorners(mesh, i);
            if (c.size() < 3) {
                removed = true;
                continue;
            }
            if (static_cast<int>(c.size()) != mesh->GetPolygonSize(i)) removed = true;
            starts.push_back(static_cast<int>(vertices.size()));
            vertices.insert(vertices.end(), c.begin(), c.end());
        }
        if (!removed) continue;
        mesh->SetPolygons(std::move(vertices), std::move(starts));
        ++changed;
        if (badMeshes)
            for (int k = 0; k < mesh->GetNodeCount(); ++k) badMeshes->Add(mesh->GetNode(k));
    }
    return changed;
}

bool FbxGeometryConverter::Triangulate(FbxScene* scene, bool, bool) {
    if (!scene) return false;
    for (FbxMesh* mesh : MeshesOf(scene)) {
        if (mesh->IsTriangleMesh()) continue;
        // Room for the most triangles the polygons can give, taken at once:
        // the memory this takes is known before it starts.
        size_t most = 0;
        for (int i = 0; i < mesh->GetPolygonCount(); ++i)
            most += static_cast<size_t>(std::max(mesh->GetPolygonSize(i) - 2, 0));
        std::vector<int> vertices, starts;
        vertices.reserve(3 * most);
        starts.reserve(most);
        for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
            std::vector<int> c = CleanCorners(mesh, i);
            if (c.size() < 3) continue;
            const size_t first = vertices.size();
            TriangulatePolygon(mesh, c, vertices);
            for (size_t k = first; k + 2 < vertices.size(); k += 3) starts.push_back(static_cast<int>(k));
        }
        mesh->SetPolygons(std::move(vertices), std::move(starts));
    }
    return true;
}

}  // namespace fbxsdk
