// Builds and writes a JSON document shaped like the model document of a
// 250 000-triangle mesh (positions, normals, texture coordinates, indices)
// and reports the time of each step.
#include <chrono>
#include <cstdio>
#include <string>

#include "Jzon.h"
#include "test_support.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Jzon::Node floatAttribute(int vertices, int components, float scale) {
    Jzon::Node data = Jzon::array();
    for (int i = 0; i < vertices * components; ++i) data.add(static_cast<float>(i % 1000) * scale + 0.123456f);
    Jzon::Node attribute = Jzon::object();
    attribute.add("type", "float32");
    attribute.add("components", components);
    attribute.add("data", data);
    return attribute;
}

}  // namespace

int main() {
    const int triangles = 250000;
    const int vertices = triangles / 2 + 2;
    std::string path = testsupport::outputDir() + "/bench_jzon_document.json";

    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        Jzon::Node doc = Jzon::object();
        {
            Jzon::Node vertexData = Jzon::object();
            vertexData.add("position", floatAttribute(vertices, 3, 0.01f));
            vertexData.add("normal", floatAttribute(vertices, 3, -0.001f));
            vertexData.add("uv0", floatAttribute(vertices, 2, 0.0001f));
            Jzon::Node indices = Jzon::array();
            for (int i = 0; i < triangles * 3; ++i) indices.add((i * 7) % vertices);
            Jzon::Node mesh = Jzon::object();
            mesh.add("vertices", vertexData);
            mesh.add("indices", indices);
            Jzon::Node meshes = Jzon::array();
            meshes.add(mesh);
            doc.add("version", 3);
            doc.add("meshes", meshes);
        }
        double built = seconds(start);
        auto writeStart = std::chrono::steady_clock::now();
        Jzon::Writer writer(Jzon::NoFormat);
        writer.writeFile(doc, path);
        double written = seconds(writeStart);
        writer.setFormat(Jzon::StandardFormat);
        auto prettyStart = std::chrono::steady_clock::now();
        writer.writeFile(doc, path);
        double pretty = seconds(prettyStart);
        auto freeStart = std::chrono::steady_clock::now();
        doc = Jzon::Node();
        double freed = seconds(freeStart);
        std::printf("build %.3f s, write compact %.3f s, write indented %.3f s, free %.3f s\n", built, written,
                    pretty, freed);
    }
    return 0;
}
