// Small scenes built in memory for the GLB writer tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "Options.h"
#include "graph/Scene.h"

namespace glbtest {

inline GraphNode* addNode(GraphNode* parent, const std::string& name, uint64_t id) {
    GraphNode* node = new GraphNode();
    node->SetName(name);
    node->SetUniqueID(id);
    if (parent) parent->AddChild(node);
    return node;
}

// A grid of vertices in the XY plane, with unit normals along Z.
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

inline Mesh* makeMesh(int type, VertexBufferData* vertices, std::vector<uint32_t> indices) {
    Mesh* mesh = new Mesh();
    mesh->type = type;
    mesh->vertices = vertices;
    if (!indices.empty()) mesh->indices = new std::vector<uint32_t>(std::move(indices));
    return mesh;
}

inline Geometry* addGeometry(Scene& scene, const std::string& name, uint64_t id, std::vector<Mesh*> meshes) {
    Geometry* geometry = new Geometry();
    geometry->SetName(name);
    geometry->SetUniqueID(id);
    geometry->meshes = std::move(meshes);
    scene.geometries.Add(geometry);
    return geometry;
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

// A dense morph target over vertexCount vertices that moves the given
// vertices by delta; compressed like the readers do.
inline MorphTarget* makeTarget(const std::string& name, uint32_t vertexCount, const std::vector<uint32_t>& moved,
                               float delta, bool withNormalDelta) {
    MorphTarget* target = new MorphTarget();
    target->name = name;
    target->count = vertexCount;
    target->deltaPositions = new float[vertexCount * 3]();
    target->deltaNormals = new float[vertexCount * 3]();
    for (uint32_t v : moved) {
        target->deltaPositions[v * 3 + 1] = delta;
        if (withNormalDelta) target->deltaNormals[v * 3 + 0] = 0.25f;
    }
    target->Compress(1e-6f);
    return target;
}

template <typename T>
AnimCurve<T> makeCurve(int interpolation, std::vector<float> times, std::vector<T> values) {
    AnimCurve<T> curve;
    curve.interpolation = interpolation;
    curve.times = std::move(times);
    curve.values = std::move(values);
    if (interpolation == Cubic) {
        curve.inTangents = curve.values;
        curve.outTangents = curve.values;
        for (size_t i = 0; i < curve.values.size(); ++i) {
            curve.inTangents[i] = T();
            curve.outTangents[i] = T();
        }
    }
    return curve;
}

inline Vector4 axisAngleZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Vector4(0.0f, 0.0f, std::sin(half), std::cos(half));
}

inline WriteOptions modelOptions(std::set<std::string> takes = {}) {
    WriteOptions options;
    options.model = true;
    options.animations = std::move(takes);
    return options;
}

}  // namespace glbtest
