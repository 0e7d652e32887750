// Mesh clean-up: removing degenerate polygons and triangulating.
#include <algorithm>
#include <cmath>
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

// Polygons with more corners are cut into a fan: clipping ears takes time
// that grows with the square of the corners.
const size_t kEarClippedCorners = 256;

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
    // and no other remaining corner lies in its triangle (edges included):
    // `inside` counts those, so that clipping a corner updates the counts of
    // the others at once, and the first ear is the lowest one in `ears`.
    std::vector<size_t> prev(n), next(n), inside(n, 0);
    std::vector<bool> convex(n, false);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    auto within = [&](size_t corner, size_t j) {
        const size_t a = prev[corner], c = next[corner];
        return j != a && j != corner && j != c && cross(a, corner, j) >= 0 && cross(corner, c, j) >= 0 &&
               cross(c, a, j) >= 0;
    };
    size_t first = 0;  // a corner of the ring
    auto assess = [&](size_t corner) {
        convex[corner] = cross(prev[corner], corner, next[corner]) > 0;
        inside[corner] = 0;
        if (!convex[corner]) return;
        size_t j = first;
        do {
            inside[corner] += within(corner, j);
            j = next[j];
        } while (j != first);
    };
    std::set<size_t> ears;
    std::vector<size_t> idx;
    if (n <= kEarClippedCorners) {
        for (size_t i = 0; i < n; ++i) assess(i);
        for (size_t i = 0; i < n; ++i)
            if (convex[i] && inside[i] == 0) ears.insert(i);
    }
    size_t left = n;
    while (left > 3 && !ears.empty()) {
        const size_t b = *ears.begin(), a = prev[b], c = next[b];
        out.push_back(corners[a]);
        out.push_back(corners[b]);
        out.push_back(corners[c]);
        // Unlink b, then count it out of every triangle that held it.
        ears.erase(b);
        next[a] = c;
        prev[c] = a;
        --left;
        if (first == b) first = c;
        for (size_t j = next[c]; j != a; j = next[j])
            if (convex[j] && within(j, b) && --inside[j] == 0) ears.insert(j);
        for (size_t corner : {a, c}) {
            assess(corner);
            if (convex[corner] && inside[corner] == 0)
                ears.insert(corner);
            else
                ears.erase(corner);
        }
    }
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
