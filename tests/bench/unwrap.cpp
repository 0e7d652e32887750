// Unwraps a large generated mesh (250 000 triangles, 16 texels per unit) and
// reports the time, the number of charts and how much of the atlas they cover.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "Options.h"
#include "graph/Geometry.h"
#include "unwrapUV.h"
#include "uv_meshes.h"

namespace {

// A scene's worth of objects in one mesh, about 250 000 triangles: bumpy
// rocks, pipes, rings and a creased sheet, tens of metres in size.
uvtest::TriMesh assortedParts() {
    uvtest::TriMesh m;
    for (int k = 0; k < 6; ++k) {
        uvtest::TriMesh rock = uvtest::uvSphere(3.0f + k, 90, 120);
        for (size_t i = 0; i < rock.positions.size(); i += 3) {
            double x = rock.positions[i], y = rock.positions[i + 1], z = rock.positions[i + 2];
            float f = float(1 + 0.12 * std::sin(1.7 * x + k) * std::sin(2.3 * y) * std::cos(1.9 * z));
            for (int c = 0; c < 3; ++c) rock.positions[i + size_t(c)] *= f;
        }
        rock.translate(20.0f * k, 0, 0);
        m.append(rock);
    }
    for (int k = 0; k < 4; ++k) {
        uvtest::TriMesh pipe = uvtest::cylinder(2.0f + k, 12, 160);
        pipe.translate(15.0f * k, 0, 30);
        m.append(pipe);
    }
    for (int k = 0; k < 3; ++k) {
        uvtest::TriMesh ring = uvtest::torus(6.0f + 2 * k, 2, 120, 60);
        ring.translate(25.0f * k, 0, 60);
        m.append(ring);
    }
    uvtest::TriMesh sheet = uvtest::creasedSheet(195, 40);
    sheet.translate(0, 0, 90);
    m.append(sheet);
    m.normals.clear();  // the sheet has none; charts follow the geometry alone
    for (float& v : m.positions) v *= 3;
    return m;
}

// Torus with a wavy surface, 500 x 250 quads: few, large, irregular charts.
uvtest::TriMesh wavyTorus() {
    const int rings = 500, sides = 250;
    const double major = 40, minor = 12;
    uvtest::TriMesh m;
    for (int i = 0; i < rings; ++i) {
        double u = 2 * uvtest::kPi * i / rings;
        for (int j = 0; j < sides; ++j) {
            double v = 2 * uvtest::kPi * j / sides;
            double r = minor * (1 + 0.08 * std::sin(9 * u) * std::sin(5 * v));
            double x = (major + r * std::cos(v)) * std::cos(u), y = r * std::sin(v), z = (major + r * std::cos(v)) * std::sin(u);
            m.add(float(x), float(y), float(z));
        }
    }
    auto at = [&](int i, int j) { return uint32_t((i % rings) * sides + (j % sides)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) m.quad(at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
    return m;
}

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

// Unwraps one mesh through the unwrapping step and reports on the result.
bool report(const char* name, const uvtest::TriMesh& source) {
    Mesh mesh;
    mesh.vertices = new VertexBufferData;
    mesh.vertices->positions = source.positions;
    mesh.vertices->normals = source.normals;
    mesh.indices = new std::vector<uint32_t>(source.indices);
    VertexBufferData* oldVertices = mesh.vertices;
    std::vector<uint32_t>* oldIndices = mesh.indices;

    UnwrapOptions options;
    options.texelsPerMeter = 16;
    auto start = std::chrono::steady_clock::now();
    unwrapUV(std::vector<Mesh*>{&mesh}, 1.0f, options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mesh.vertices == oldVertices) {
        std::printf("%s: unwrapping left the mesh unchanged\n", name);
        delete oldVertices;
        delete oldIndices;
        return false;
    }

    // Charts are the connected pieces of the rebuilt mesh: no vertex is shared between charts.
    const std::vector<float>& uv = mesh.vertices->texCoords[0];
    const std::vector<uint32_t>& indices = *mesh.indices;
    std::vector<uint32_t> parent(uv.size() / 2);
    std::iota(parent.begin(), parent.end(), 0u);
    for (size_t t = 0; t < indices.size(); t += 3)
        for (int k = 1; k < 3; ++k) parent[findRoot(parent, indices[t + size_t(k)])] = findRoot(parent, indices[t]);
    size_t charts = 0;
    for (uint32_t i = 0; i < parent.size(); ++i) charts += findRoot(parent, i) == i;
    // Utilization: the charts' share of the atlas area (the triangles do not overlap).
    double area = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const float* a = &uv[2 * indices[t]];
        const float* b = &uv[2 * indices[t + 1]];
        const float* c = &uv[2 * indices[t + 2]];
        area += 0.5 * ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]));
    }
    // Overlaps and flips, sampled on a grid finer than the atlas.
    std::vector<double> texels(uv.begin(), uv.end());
    for (double& t : texels) t *= 8192;
    uvtest::AtlasCheck check = uvtest::checkAtlas(texels, indices, 8192, 8192);

    std::printf("%s\n", name);
    std::printf("  triangles   %zu\n", source.indices.size() / 3);
    std::printf("  time        %.2f s\n", seconds);
    std::printf("  charts      %zu\n", charts);
    std::printf("  vertices    %zu (from %u)\n", parent.size(), source.vertexCount());
    std::printf("  utilization %.1f%%\n", 100.0 * area);
    std::printf("  layout      %s\n", check.error.empty() ? "no overlaps, no flipped triangles" : check.error.c_str());

    delete oldVertices;
    delete oldIndices;
    delete mesh.vertices;
    delete mesh.indices;
    // What a 250 000-triangle mesh must reach: 70% of the atlas within 30 seconds.
    return check.error.empty() && area >= 0.70 && seconds <= 30;
}

int main() {
    bool ok = report("assorted parts", assortedParts());
    ok = report("wavy torus", wavyTorus()) && ok;
    return ok ? 0 : 1;
}
