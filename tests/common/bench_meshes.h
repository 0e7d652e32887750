// Meshes for the benchmarks, generated here rather than kept as files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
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

// Writes a GLB of `meshes` nodes, each with a mesh of its own: a zigzag strip
// of `vertices` vertices (position, normal, one UV set; 12, 12 and 8 bytes a
// vertex) and vertices - 2 triangles of 32-bit indices, so that every mesh
// brings four arrays of their own. With 100 002 vertices each array is about
// 1.2 MB. The file is put together piece by piece, one mesh's arrays at a
// time, so that a large one takes little memory to write.
inline bool WriteStripMeshesGlb(const std::string& path, int meshes, uint32_t vertices) {
    if (meshes < 1 || vertices < 3) return false;
    const uint32_t triangles = vertices - 2;
    const size_t positionBytes = size_t(vertices) * 12, uvBytes = size_t(vertices) * 8;
    const size_t indexBytes = size_t(triangles) * 12;
    const size_t meshBytes = 2 * positionBytes + uvBytes + indexBytes;
    // Vertex i lies at (i / 2 * 0.001, i % 2, mesh): x grows with i, so the
    // last vertex holds the largest x.
    auto x = [](uint32_t i) { return float(i / 2) * 0.001f; };

    std::string nodes, sceneNodes, meshList, views, accessors;
    char text[512];
    for (int m = 0; m < meshes; ++m) {
        const char* comma = m ? "," : "";
        const size_t base = size_t(m) * meshBytes;
        const int a = 4 * m;
        std::snprintf(text, sizeof text, "%s{\"name\":\"strip%d\",\"mesh\":%d}", comma, m, m);
        nodes += text;
        sceneNodes += comma + std::to_string(m);
        std::snprintf(text, sizeof text,
                      "%s{\"primitives\":[{\"attributes\":{\"POSITION\":%d,\"NORMAL\":%d,\"TEXCOORD_0\":%d},"
                      "\"indices\":%d}]}",
                      comma, a, a + 1, a + 2, a + 3);
        meshList += text;
        std::snprintf(text, sizeof text,
                      "%s{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34962},"
                      "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34962},"
                      "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34962},"
                      "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34963}",
                      comma, base, positionBytes, base + positionBytes, positionBytes, base + 2 * positionBytes,
                      uvBytes, base + 2 * positionBytes + uvBytes, indexBytes);
        views += text;
        std::snprintf(text, sizeof text,
                      "%s{\"bufferView\":%d,\"componentType\":5126,\"count\":%u,\"type\":\"VEC3\","
                      "\"min\":[0,0,%d],\"max\":[%.9g,1,%d]},"
                      "{\"bufferView\":%d,\"componentType\":5126,\"count\":%u,\"type\":\"VEC3\"},"
                      "{\"bufferView\":%d,\"componentType\":5126,\"count\":%u,\"type\":\"VEC2\"},"
                      "{\"bufferView\":%d,\"componentType\":5125,\"count\":%u,\"type\":\"SCALAR\"}",
                      comma, a, vertices, m, double(x(vertices - 1)), m, a + 1, vertices, a + 2, vertices, a + 3,
                      triangles * 3);
        accessors += text;
    }
    const size_t binBytes = meshBytes * size_t(meshes);
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + sceneNodes +
                       "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshList +
                       "],\"buffers\":[{\"byteLength\":" + std::to_string(binBytes) + "}],\"bufferViews\":[" + views +
                       "],\"accessors\":[" + accessors + "]}";
    while (json.size() % 4) json += ' ';

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&out](uint64_t value) {
        const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                               char((value >> 24) & 0xFF)};
        out.write(bytes, 4);
    };
    auto put = [&out](const auto& values) {
        out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(values[0])));
    };
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(12 + 8 + json.size() + 8 + binBytes);
    u32(json.size());
    u32(0x4E4F534A);  // "JSON"
    out.write(json.data(), std::streamsize(json.size()));
    u32(binBytes);
    u32(0x004E4942);  // "BIN"
    std::vector<float> positions(size_t(vertices) * 3), normals(size_t(vertices) * 3), uvs(size_t(vertices) * 2);
    std::vector<uint32_t> indices(size_t(triangles) * 3);
    for (uint32_t t = 0; t < triangles; ++t) {
        // Every other triangle turns the other way round, so that all face +z.
        const bool even = t % 2 == 0;
        indices[3 * t] = even ? t + 1 : t;
        indices[3 * t + 1] = even ? t : t + 1;
        indices[3 * t + 2] = t + 2;
    }
    for (int m = 0; m < meshes; ++m) {
        for (uint32_t i = 0; i < vertices; ++i) {
            const float y = float(i % 2);
            positions[3 * i] = x(i);
            positions[3 * i + 1] = y;
            positions[3 * i + 2] = float(m);
            normals[3 * i + 2] = 1.0f;
            uvs[2 * i] = x(i);
            uvs[2 * i + 1] = y;
        }
        put(positions);
        put(normals);
        put(uvs);
        put(indices);
    }
    return bool(out);
}

}  // namespace benchmeshes
