// Small scenes built in memory for the JSON document tests, and helpers to
// write a document and read it back.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "test_support.h"

namespace jsontest {

inline GraphNode* AddNode(GraphNode* parent, const std::string& name, uint64_t id) {
    GraphNode* node = new GraphNode();
    node->SetName(name);
    node->SetUniqueID(id);
    if (parent) {
        parent->AddChild(node);
    }
    return node;
}

inline GraphNode* AddRoot(Scene& scene, const std::string& name = "root", uint64_t id = 100) {
    scene.root = AddNode(nullptr, name, id);
    return scene.root;
}

inline Geometry* AddGeometry(Scene& scene, const std::string& name, uint64_t id, std::initializer_list<Mesh*> meshes) {
    Geometry* geometry = new Geometry();
    geometry->SetName(name);
    geometry->SetUniqueID(id);
    geometry->meshes = meshes;
    scene.geometries.Add(geometry);
    return geometry;
}

inline Mesh* NewMesh(VertexBufferData* vertices, std::vector<uint32_t> indices = {}, int type = Triangles) {
    Mesh* mesh = new Mesh();
    mesh->type = type;
    mesh->vertices = vertices;
    if (!indices.empty()) {
        mesh->indices = new std::vector<uint32_t>(std::move(indices));
    }
    return mesh;
}

// n vertices with positions only: (i, 0, 0).
inline VertexBufferData* Positions(int n) {
    VertexBufferData* vertices = new VertexBufferData();
    for (int i = 0; i < n; ++i) {
        vertices->positions.insert(vertices->positions.end(), {float(i), 0.0f, 0.0f});
    }
    return vertices;
}

// Writes one document with write(path) into a fresh folder and returns the
// file's bytes; the writer must report success.
inline std::string WriteDocument(const std::string& test, const std::function<bool(const std::string&)>& write) {
    const std::string path = testsupport::freshOutputDir("jsonout/" + test) + "/out.json";
    const bool written = write(path);
    EXPECT_TRUE(written) << test;
    return testsupport::readFile(path);
}

// An expected document kept under tests/jsonout/expected.
inline std::string Expected(const std::string& name) {
    return testsupport::readFile(testsupport::sourceDir() + "/tests/jsonout/expected/" + name);
}

}  // namespace jsontest
