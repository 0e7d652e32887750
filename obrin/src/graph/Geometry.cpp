/*
 * Thins out dense morph targets into sparse ones and measures boxes around vertex positions.
 * Compress applies one test in two passes, first to count the surviving entries and size the new
 * arrays, then to fill them, and it frees the old arrays only after the last read from them. The
 * box code reads a flat float list; the mesh form hands over the mesh's own positions.
 */
#include "graph/Geometry.h"

#include <cmath>

MorphTarget::~MorphTarget() {
    delete[] indices;
    delete[] deltaPositions;
    delete[] deltaNormals;
}

void MorphTarget::Compress(float threshold) {
    // A missing delta array reads as zeros.
    auto delta = [threshold](const float* values, uint32_t entry) {
        if (!values) return false;
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(values[3 * static_cast<size_t>(entry) + i]) > threshold) return true;
        }
        return false;
    };
    // Either delta is enough, so an entry that changes just the normal is kept together with its
    // small or zero position delta.
    auto kept = [&](uint32_t entry) { return delta(deltaPositions, entry) || delta(deltaNormals, entry); };

    uint32_t keptCount = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (kept(k)) ++keptCount;
    }

    uint32_t* newIndices = new uint32_t[keptCount];
    float* newPositions = new float[3 * static_cast<size_t>(keptCount)];
    float* newNormals = new float[3 * static_cast<size_t>(keptCount)];

    aabb.reset();
    aabb += Vector3(0.0f, 0.0f, 0.0f);

    uint32_t j = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!kept(k)) continue;
        // k is a vertex number only while the arrays are dense. With entries 2 and 5 of 8 kept,
        // indices becomes {2, 5}, count 2 and vertexCount 8.
        newIndices[j] = k;
        for (int i = 0; i < 3; ++i) {
            const size_t src = 3 * static_cast<size_t>(k) + i;
            const size_t dst = 3 * static_cast<size_t>(j) + i;
            newPositions[dst] = deltaPositions ? deltaPositions[src] : 0.0f;
            newNormals[dst] = deltaNormals ? deltaNormals[src] : 0.0f;
        }
        aabb += Vector3(&newPositions[3 * static_cast<size_t>(j)]);
        ++j;
    }

    delete[] indices;
    delete[] deltaPositions;
    delete[] deltaNormals;
    indices = newIndices;
    deltaPositions = newPositions;
    deltaNormals = newNormals;
    vertexCount = count;
    count = keptCount;
}

bool CalcBoundingBox(BoundingBox& box, const std::vector<float>& positions) {
    // Integer division ignores an incomplete last triple: 7 floats give 2 points.
    const size_t triples = positions.size() / 3;
    if (triples == 0) {
        return false;
    }
    Vector3 lo(&positions[0]);
    Vector3 hi(lo);
    for (size_t i = 1; i < triples; ++i) {
        const Vector3 p(&positions[3 * i]);
        lo.vmin(p);
        hi.vmax(p);
    }
    box.min() = lo;
    box.max() = hi;
    return true;
}

void CalcBoundingBox(Mesh& mesh) {
    if (mesh.vertices) {
        CalcBoundingBox(mesh.aabb, mesh.vertices->positions);
    }
}
