// Mesh clean-up: removing degenerate polygons and triangulating.
#include <cmath>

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

// Ear clipping in the polygon's plane; falls back to a fan.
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
    std::vector<size_t> idx(n);
    for (size_t i = 0; i < n; ++i) idx[i] = i;
    size_t guard = 0;
    while (idx.size() > 3 && guard < n * n) {
        ++guard;
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            size_t a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i], c = idx[(i + 1) % idx.size()];
            if (cross(a, b, c) <= 0) continue;
            bool inside = false;
            for (size_t j : idx) {
                if (j == a || j == b || j == c) continue;
                if (cross(a, b, j) >= 0 && cross(b, c, j) >= 0 && cross(c, a, j) >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside) continue;
            out.push_back(corners[a]);
            out.push_back(corners[b]);
            out.push_back(corners[c]);
            idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;
    }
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
