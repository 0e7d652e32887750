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

// The corners of a polygon in its plane, in the cells of a grid over their
// bounding box, so that the corners lying in a triangle are found by looking
// only at the cells the triangle covers. Corners leave the grid as they are
// clipped.
class CornerGrid {
public:
    CornerGrid(const std::vector<double>& x, const std::vector<double>& y)
        : mX(x), mY(y), mCell(x.size()), mSlot(x.size()) {
        const size_t n = x.size();
        double x1 = 0, y1 = 0;
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            if (!Finite(i)) continue;
            mMinX = any ? std::min(mMinX, x[i]) : x[i];
            mMinY = any ? std::min(mMinY, y[i]) : y[i];
            x1 = any ? std::max(x1, x[i]) : x[i];
            y1 = any ? std::max(y1, y[i]) : y[i];
            any = true;
        }
        const double width = x1 - mMinX, height = y1 - mMinY;
        // About one corner per cell, the cells as square as the box allows.
        const double side = std::sqrt(std::max(width * height, 1e-300) / double(std::max<size_t>(n, 1)));
        mColumns = Cells(width, side, n);
        mRows = Cells(height, side, std::max<size_t>(n / mColumns, 1));
        mCellWidth = width > 0 ? width / double(mColumns) : 1.0;
        mCellHeight = height > 0 ? height / double(mRows) : 1.0;
        // Triangles are widened by this much, more than the rounding of any
        // coordinate computed here, so that no corner on their edges is missed.
        mMargin = 1e-6 * std::max(width, height) + 1e-300;
        if (!std::isfinite(mMargin)) mMargin = std::numeric_limits<double>::max();
        mCells.resize(mColumns * mRows + 1);  // the last cell holds corners not finite
        for (size_t i = 0; i < n; ++i) {
            mCell[i] = Finite(i) ? Column(x[i]) + Row(y[i]) * mColumns : mColumns * mRows;
            mSlot[i] = mCells[mCell[i]].size();
            mCells[mCell[i]].push_back(i);
        }
    }

    void Remove(size_t i) {
        std::vector<size_t>& cell = mCells[mCell[i]];
        const size_t last = cell.back();
        cell[mSlot[i]] = last;
        mSlot[last] = mSlot[i];
        cell.pop_back();
    }

    // A corner still in the grid for which `test` holds, among those that
    // may lie in the triangle (a, b, c) or on its edges; `none` when there
    // is no such corner.
    template <class Test>
    size_t Find(size_t a, size_t b, size_t c, size_t none, const Test& test) const {
        for (size_t i : mCells.back())
            if (test(i)) return i;
        if (!Finite(a) || !Finite(b) || !Finite(c)) {
            for (size_t cell = 0; cell + 1 < mCells.size(); ++cell)
                for (size_t i : mCells[cell])
                    if (test(i)) return i;
            return none;
        }
        const size_t corner[3] = {a, b, c};
        const double yLow = std::min({mY[a], mY[b], mY[c]}) - mMargin;
        const double yHigh = std::max({mY[a], mY[b], mY[c]}) + mMargin;
        const size_t rowLast = Row(yHigh);
        for (size_t row = Row(yLow); row <= rowLast; ++row) {
            // The triangle's extent along x within the row's band.
            const double bandLow = std::max(yLow, mMinY + double(row) * mCellHeight - mMargin);
            const double bandHigh = std::min(yHigh, mMinY + double(row + 1) * mCellHeight + mMargin);
            double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow;
            for (int e = 0; e < 3; ++e) {
                const size_t p = corner[e], q = corner[(e + 1) % 3];
                if (std::max(mY[p], mY[q]) < bandLow || std::min(mY[p], mY[q]) > bandHigh) continue;
                double t0 = 0, t1 = 1;
                if (mY[p] != mY[q]) {
                    t0 = std::clamp((bandLow - mY[p]) / (mY[q] - mY[p]), 0.0, 1.0);
                    t1 = std::clamp((bandHigh - mY[p]) / (mY[q] - mY[p]), 0.0, 1.0);
                }
                for (double t : {t0, t1}) {
                    const double at = mX[p] + t * (mX[q] - mX[p]);
                    xLow = std::min(xLow, at);
                    xHigh = std::max(xHigh, at);
                }
            }
            if (xLow > xHigh) continue;
            const size_t columnLast = Column(xHigh + mMargin);
            for (size_t column = Column(xLow - mMargin); column <= columnLast; ++column)
                for (size_t i : mCells[column + row * mColumns])
                    if (test(i)) return i;
        }
        return none;
    }

private:
    bool Finite(size_t i) const { return std::isfinite(mX[i]) && std::isfinite(mY[i]); }
    static size_t Cells(double length, double side, size_t most) {
        const double cells = length > 0 && side > 0 ? std::ceil(length / side) : 1.0;
        return cells >= double(most) ? std::max<size_t>(most, 1) : std::max<size_t>(size_t(cells), 1);
    }
    static size_t Index(double offset, double cell, size_t cells) {
        const double at = std::floor(offset / cell);
        if (!(at > 0)) return 0;  // also for NaN
        return at >= double(cells - 1) ? cells - 1 : size_t(at);
    }
    size_t Column(double x) const { return Index(x - mMinX, mCellWidth, mColumns); }
    size_t Row(double y) const { return Index(y - mMinY, mCellHeight, mRows); }

    const std::vector<double>& mX;
    const std::vector<double>& mY;
    double mMinX = 0, mMinY = 0, mCellWidth = 1, mCellHeight = 1, mMargin = 0;
    size_t mColumns = 1, mRows = 1;
    std::vector<std::vector<size_t>> mCells;
    std::vector<size_t> mCell, mSlot;  // the cell of each corner and its place there
};

// Ear clipping in the polygon's plane: the ear clipped is always the first
// remaining corner that is one; falls back to a fan when none is left.
void TriangulatePolygon(const FbxMesh* mesh, const std::vector<int>& corners, std::vector<int>& out) {
    size_t n = corners.size();
    if (n == 3) {
        out.insert(out.end(), corners.begin(), corners.end());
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
    CornerGrid grid(x, y);
    std::set<size_t> ears;
    auto assess = [&](size_t corner) {
        const size_t a = prev[corner], c = next[corner];
        witness[corner] = none;
        ears.erase(corner);
        if (!(cross(a, corner, c) > 0)) return;
        const size_t found = grid.Find(a, corner, c, none, [&](size_t j) {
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
        grid.Remove(b);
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
        std::vector<int> vertices, starts;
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
        std::vector<int> vertices, starts;
        for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
            std::vector<int> c = CleanCorners(mesh, i);
            if (c.size() < 3) continue;
            std::vector<int> tris;
            TriangulatePolygon(mesh, c, tris);
            for (size_t k = 0; k + 2 < tris.size(); k += 3) {
                starts.push_back(static_cast<int>(vertices.size()));
                vertices.insert(vertices.end(), tris.begin() + static_cast<std::ptrdiff_t>(k),
                                tris.begin() + static_cast<std::ptrdiff_t>(k + 3));
            }
        }
        mesh->SetPolygons(std::move(vertices), std::move(starts));
    }
    return true;
}

}  // namespace fbxsdk
