// Meshes for the benchmarks, generated here rather than kept as files.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"
#include "graph/Scene.h"
#include "writers/gltf/SceneWriteServerGLB.h"

namespace benchmeshes {

struct FlatShadedMesh {
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex
    std::vector<float> uvs;        // 2 per vertex
    std::vector<uint32_t> indices;
};

// A closed, bumpy, head-like surface of columns x rows quads, flat-shaded as
// a subdivided monkey head is: each quad has four vertices of its own, all
// with the quad's normal, and two triangles. The default size matches such a
// head: 251 904 triangles over 503 808 vertices, a GLB of about 19 MB.
inline FlatShadedMesh FlatShadedHead(int columns = 492, int rows = 256) {
    const float pi = 3.14159265f;
    // A point of the surface: a sphere with ridges and an elongated back.
    auto point = [&](int column, int row, float out[3]) {
        const float longitude = 2.0f * pi * float(column) / float(columns);
        const float latitude = pi * (float(row) / float(rows) - 0.5f);
        const float radius = 1.0f + 0.08f * std::sin(7.0f * longitude) * std::cos(5.0f * latitude) +
                             0.15f * std::cos(latitude) * std::cos(longitude);
        out[0] = radius * std::cos(latitude) * std::cos(longitude) * 1.2f;
        out[1] = radius * std::sin(latitude);
        out[2] = radius * std::cos(latitude) * std::sin(longitude);
    };
    FlatShadedMesh mesh;
    const size_t quads = size_t(columns) * size_t(rows);
    mesh.positions.reserve(quads * 12);
    mesh.normals.reserve(quads * 12);
    mesh.uvs.reserve(quads * 8);
    mesh.indices.reserve(quads * 6);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            float corners[4][3];
            point(column, row, corners[0]);
            point(column + 1, row, corners[1]);
            point(column + 1, row + 1, corners[2]);
            point(column, row + 1, corners[3]);
            // The normal of the quad from its diagonals (the poles' quads are
            // triangles, whose diagonals still span them).
            float d1[3], d2[3], n[3];
            for (int c = 0; c < 3; ++c) {
                d1[c] = corners[2][c] - corners[0][c];
                d2[c] = corners[3][c] - corners[1][c];
            }
            n[0] = d1[1] * d2[2] - d1[2] * d2[1];
            n[1] = d1[2] * d2[0] - d1[0] * d2[2];
            n[2] = d1[0] * d2[1] - d1[1] * d2[0];
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float& c : n) c = length > 0.0f ? c / length : 0.0f;
            if (length == 0.0f) n[1] = 1.0f;
            const uint32_t first = uint32_t(mesh.positions.size() / 3);
            for (int k = 0; k < 4; ++k) {
                mesh.positions.insert(mesh.positions.end(), corners[k], corners[k] + 3);
                mesh.normals.insert(mesh.normals.end(), n, n + 3);
                const int u = column + (k == 1 || k == 2), v = row + (k >= 2);
                mesh.uvs.insert(mesh.uvs.end(), {float(u) / float(columns), float(v) / float(rows)});
            }
            mesh.indices.insert(mesh.indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
        }
    }
    return mesh;
}

// Writes the mesh as the only geometry of a one-node scene to a GLB file with
// the program's own writer.
inline bool WriteFlatShadedGlb(const FlatShadedMesh& source, const std::string& path) {
    Scene scene;
    scene.root = new GraphNode();
    scene.root->SetName("head");
    scene.root->SetUniqueID(1);
    VertexBufferData* vertices = new VertexBufferData();
    vertices->positions = source.positions;
    vertices->normals = source.normals;
    vertices->texCoords[0] = source.uvs;
    Mesh* mesh = new Mesh();
    mesh->type = Triangles;
    mesh->vertices = vertices;
    mesh->indices = new std::vector<uint32_t>(source.indices);
    Geometry* geometry = new Geometry();
    geometry->SetName("head");
    geometry->SetUniqueID(1);
    geometry->meshes = {mesh};
    scene.geometries.Add(geometry);
    scene.root->geometry = geometry;
    WriteOptions options;
    options.model = true;
    return SceneWriteServerGLB(path, &scene, options);
}

}  // namespace benchmeshes
