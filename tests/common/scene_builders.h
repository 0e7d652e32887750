// Small scenes built in memory: nodes, geometries, meshes and vertex data,
// shared by the writer tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/Scene.h"

namespace scenetest {

inline GraphNode* addNode(GraphNode* parent, const std::string& name, uint64_t id) {
    GraphNode* node = new GraphNode();
    node->SetName(name);
    node->SetUniqueID(id);
    if (parent) parent->AddChild(node);
    return node;
}

inline GraphNode* addRoot(Scene& scene, const std::string& name = "root", uint64_t id = 100) {
    scene.root = addNode(nullptr, name, id);
    return scene.root;
}

// A geometry owning the given meshes, added to the scene's dictionary.
inline Geometry* addGeometry(Scene& scene, const std::string& name, uint64_t id, std::vector<Mesh*> meshes) {
    Geometry* geometry = new Geometry();
    geometry->SetName(name);
    geometry->SetUniqueID(id);
    geometry->meshes = std::move(meshes);
    scene.geometries.Add(geometry);
    return geometry;
}

inline Mesh* newMesh(VertexBufferData* vertices, std::vector<uint32_t> indices = {}, int type = Triangles) {
    Mesh* mesh = new Mesh();
    mesh->type = type;
    mesh->vertices = vertices;
    if (!indices.empty()) mesh->indices = new std::vector<uint32_t>(std::move(indices));
    return mesh;
}

// n vertices with positions only: (i, 0, 0).
inline VertexBufferData* rowVertices(int n) {
    VertexBufferData* vertices = new VertexBufferData();
    for (int i = 0; i < n; ++i) vertices->positions.insert(vertices->positions.end(), {float(i), 0.0f, 0.0f});
    return vertices;
}

// A grid of vertices in the XY plane, 256 to a row 0.1 apart, with unit
// normals along Z; allAttributes adds colors, blend data and eight UV sets.
inline VertexBufferData* gridVertices(int count, bool allAttributes = false) {
    VertexBufferData* v = new VertexBufferData();
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 256) * 0.1f, y = float(i / 256) * 0.1f;
        v->positions.insert(v->positions.end(), {x, y, 0.0f});
        v->normals.insert(v->normals.end(), {0.0f, 0.0f, 1.0f});
        if (!allAttributes) continue;
        v->colors.insert(v->colors.end(), {1.0f, 0.5f, -0.2f, 1.5f});  // clamped when packed
        v->blendIndices.insert(v->blendIndices.end(), {0, 1, 2, 3});
        v->blendWeights.insert(v->blendWeights.end(), {0.5f, 0.25f, 0.125f, 0.125f});
        for (int set = 0; set < 8; ++set) v->texCoords[set].insert(v->texCoords[set].end(), {x, y});
    }
    return v;
}

// Indices 0, 1, 2, 1, 3, 2, ... over a strip of quads of the grid's first row.
inline std::vector<uint32_t> quadIndices(int quads) {
    std::vector<uint32_t> indices;
    for (int q = 0; q < quads; ++q) {
        const uint32_t a = 2 * q;
        indices.insert(indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    }
    return indices;
}

// A terrain of n x n vertices one unit apart, with rolling heights, their
// normals and one UV set over [0, 1]; two triangles per cell.
inline Mesh* terrainMesh(int n) {
    auto height = [](int i, int j) { return 4.0f * std::sin(float(i) * 0.21f) * std::cos(float(j) * 0.17f); };
    VertexBufferData* v = new VertexBufferData();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            v->positions.insert(v->positions.end(), {float(i), height(i, j), float(j)});
            const float dx = height(i + 1, j) - height(i - 1, j), dz = height(i, j + 1) - height(i, j - 1);
            const float length = std::sqrt(dx * dx + 4.0f + dz * dz);
            v->normals.insert(v->normals.end(), {-dx / length, 2.0f / length, -dz / length});
            v->texCoords[0].insert(v->texCoords[0].end(), {float(i) / float(n - 1), float(j) / float(n - 1)});
        }
    std::vector<uint32_t> indices;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const uint32_t a = uint32_t(j * n + i), b = a + 1, c = a + uint32_t(n), d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    return newMesh(v, std::move(indices));
}

}  // namespace scenetest
