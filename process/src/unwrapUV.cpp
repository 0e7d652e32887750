// UV unwrapping: one atlas per geometry, meshes rebuilt around its charts.
#include "unwrapUV.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "Options.h"
#include "graph/Scene.h"
#include "math/Matrix.h"

namespace {

// Every non-empty array holds one group per vertex, and every index names a vertex.
bool wellFormed(const Mesh& mesh) {
    const VertexBufferData& v = *mesh.vertices;
    const size_t n = v.positions.size() / 3;
    auto fits = [n](size_t size, size_t components) { return size == 0 || size == n * components; };
    if (v.positions.size() != n * 3 || !fits(v.normals.size(), 3) || !fits(v.colors.size(), 4) ||
        !fits(v.blendIndices.size(), 4) || !fits(v.blendWeights.size(), 4) || !fits(v.texCoords[0].size(), 2))
        return false;
    return n <= UINT32_MAX;
}

// Moves the morph target's entries onto the new vertices: each new vertex takes
// the deltas of the vertex it was made from.
void remapMorphTarget(MorphTarget& target, const xatlas::Mesh& output, size_t oldVertexCount) {
    // Entry of each old vertex, or -1.
    std::vector<int64_t> entryOf(oldVertexCount, -1);
    for (uint32_t k = 0; k < target.count; ++k) {
        uint32_t vertex = target.indices ? target.indices[k] : k;
        if (vertex < oldVertexCount) entryOf[vertex] = k;
    }
    const bool dense = target.indices == nullptr;
    std::vector<uint32_t> indices;
    std::vector<float> positions, normals;
    for (uint32_t j = 0; j < output.vertexCount; ++j) {
        int64_t e = entryOf[output.vertexArray[j].xref];
        if (e < 0 && !dense) continue;
        indices.push_back(j);
        for (int c = 0; c < 3; ++c) {
            positions.push_back(e >= 0 && target.deltaPositions ? target.deltaPositions[3 * e + c] : 0.0f);
            normals.push_back(e >= 0 && target.deltaNormals ? target.deltaNormals[3 * e + c] : 0.0f);
        }
    }
    delete[] target.indices;
    delete[] target.deltaPositions;
    delete[] target.deltaNormals;
    const size_t count = indices.size();
    target.indices = dense ? nullptr : new uint32_t[count];
    target.deltaPositions = new float[3 * count];
    target.deltaNormals = new float[3 * count];
    if (!dense) std::copy(indices.begin(), indices.end(), target.indices);
    std::copy(positions.begin(), positions.end(), target.deltaPositions);
    std::copy(normals.begin(), normals.end(), target.deltaNormals);
    target.count = uint32_t(count);
    if (!dense) target.vertexCount = output.vertexCount;
    target.aabb.reset();
    target.aabb += Vector3(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < count; ++i)
        target.aabb += Vector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
}

// A layout in which most of the triangles that have area get none is of no
// use: a few huge triangles (a stray vertex far off) make the atlas scale
// down until it fits its size limit, and the rest of the surface rounds to
// nothing. Says why, or nothing when the layout serves.
std::string unusableLayout(const xatlas::Atlas& atlas, float requestedTexelsPerUnit) {
    uint64_t withArea = 0, tooSmall = 0;
    for (uint32_t i = 0; i < atlas.meshCount; ++i) {
        withArea += atlas.meshes[i].indexCount / 3 - atlas.meshes[i].degenerateCount;
        tooSmall += atlas.meshes[i].tooSmallCount;
    }
    if (2 * tooSmall <= withArea) return std::string();
    char lowered[96] = "";
    if (atlas.texelsPerUnit < requestedTexelsPerUnit)
        std::snprintf(lowered, sizeof lowered, " (lowered from %g to fit the largest atlas)",
                      double(requestedTexelsPerUnit));
    char text[256];
    std::snprintf(text, sizeof text, "at %g texels per unit%s, %llu of its %llu triangles would get no UV area",
                  double(atlas.texelsPerUnit), lowered, (unsigned long long)tooSmall, (unsigned long long)withArea);
    return text;
}

}  // namespace

void getGeometryScale(GeometryScaleTable& table, GraphNode* root) {
    // Depth first in child order, without recursion so that deep trees are safe;
    // a node reached twice is visited once.
    std::vector<GraphNode*> stack{root};
    std::unordered_set<GraphNode*> seen;
    while (!stack.empty()) {
        GraphNode* node = stack.back();
        stack.pop_back();
        if (!node || !seen.insert(node).second) continue;
        if (node->geometry) {
            UnMatrix parts(node->GetObjectToWorld());
            float scale = std::max({parts[U_SCALEX], parts[U_SCALEY], parts[U_SCALEZ]});
            auto it = table.find(node->geometry);
            if (it == table.end())
                table[node->geometry] = scale;
            else if (scale > it->second)
                it->second = scale;
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
}

void applyUnwrapping(Mesh& mesh, const xatlas::Mesh& output, float width, float height) {
    const VertexBufferData& old = *mesh.vertices;
    const size_t oldVertexCount = old.positions.size() / 3;
    VertexBufferData* fresh = new VertexBufferData;
    const bool hasSet0 = !old.texCoords[0].empty();
    std::vector<float>& generated = fresh->texCoords[hasSet0 ? 1 : 0];
    auto copy = [](std::vector<float>& to, const std::vector<float>& from, uint32_t vertex, size_t n) {
        if (!from.empty())
            to.insert(to.end(), from.begin() + std::ptrdiff_t(vertex * n),
                      from.begin() + std::ptrdiff_t(vertex * n + n));
    };
    for (uint32_t j = 0; j < output.vertexCount; ++j) {
        const xatlas::Vertex& v = output.vertexArray[j];
        const uint32_t s = v.xref;
        copy(fresh->positions, old.positions, s, 3);
        copy(fresh->normals, old.normals, s, 3);
        copy(fresh->colors, old.colors, s, 4);
        if (!old.blendIndices.empty())
            fresh->blendIndices.insert(fresh->blendIndices.end(), old.blendIndices.begin() + std::ptrdiff_t(s * 4),
                                       old.blendIndices.begin() + std::ptrdiff_t(s * 4 + 4));
        copy(fresh->blendWeights, old.blendWeights, s, 4);
        copy(fresh->texCoords[0], old.texCoords[0], s, 2);
        generated.push_back(v.uv[0] / width);
        generated.push_back(v.uv[1] / height);
    }
    // Morph targets are numbered by vertex: carry them over to the new vertices.
    if (mesh.morph)
        for (MorphTarget* target : mesh.morph->targets)
            if (target) remapMorphTarget(*target, output, oldVertexCount);

    mesh.vertices = fresh;
    mesh.indices = new std::vector<uint32_t>(output.indexArray, output.indexArray + output.indexCount);
}

std::string unwrapUV(const std::vector<Mesh*>& meshes, float scale, const UnwrapOptions& options) {
    // A mesh listed twice is laid out once.
    std::vector<Mesh*> distinct;
    std::unordered_set<const Mesh*> listed;
    for (Mesh* mesh : meshes)
        if (listed.insert(mesh).second) distinct.push_back(mesh);
    xatlas::Atlas* atlas = xatlas::Create();
    for (Mesh* mesh : distinct) {
        if (!mesh || mesh->type != Triangles || !mesh->vertices || !mesh->vertices->texCoords[1].empty() ||
            !mesh->indices || !wellFormed(*mesh)) {
            xatlas::Destroy(atlas);
            return std::string();
        }
        const VertexBufferData& v = *mesh->vertices;
        xatlas::MeshDecl decl;
        decl.vertexPositionData = v.positions.data();
        decl.vertexPositionStride = 12;
        decl.vertexCount = uint32_t(v.positions.size() / 3);
        if (!v.normals.empty()) {
            decl.vertexNormalData = v.normals.data();
            decl.vertexNormalStride = 12;
        }
        if (!v.texCoords[0].empty()) {
            decl.vertexUvData = v.texCoords[0].data();
            decl.vertexUvStride = 8;
        }
        decl.indexData = mesh->indices->data();
        decl.indexCount = uint32_t(mesh->indices->size());
        decl.indexFormat = xatlas::IndexFormat::UInt32;
        decl.indexOffset = 0;
        decl.epsilon = 1.192092896e-07F;
        xatlas::AddMeshError err = xatlas::AddMesh(atlas, decl, uint32_t(distinct.size()));
        if (err != xatlas::AddMeshError::Success) {
            std::fprintf(stderr, "failed to add the xatlas mesh err=%d\n", int(err));
            xatlas::Destroy(atlas);
            return std::string();
        }
    }

    xatlas::ChartOptions chartOptions;
    chartOptions.maxChartArea = 0;
    chartOptions.maxBoundaryLength = 0;
    chartOptions.normalDeviationWeight = 2.0f;
    chartOptions.roundnessWeight = 0.01f;
    chartOptions.straightnessWeight = 6.0f;
    chartOptions.normalSeamWeight = 4.0f;
    chartOptions.textureSeamWeight = 0.5f;
    chartOptions.maxCost = 2.0f;
    chartOptions.maxIterations = 1;

    xatlas::PackOptions packOptions;
    packOptions.maxChartSize = 0;
    packOptions.padding = 2;
    packOptions.texelsPerUnit = options.texelsPerMeter * scale;
    packOptions.resolution = 0;
    packOptions.bilinear = true;
    packOptions.blockAlign = false;
    packOptions.rotateChartsToAxis = true;
    packOptions.rotateCharts = true;

    xatlas::Generate(atlas, chartOptions, packOptions);
    // An empty atlas (nothing could be charted) has no size to normalize by.
    std::string problem;
    if (atlas->width > 0 && atlas->height > 0 && atlas->meshCount == distinct.size()) {
        problem = unusableLayout(*atlas, packOptions.texelsPerUnit);
        if (problem.empty())
            for (size_t i = 0; i < distinct.size(); ++i)
                applyUnwrapping(*distinct[i], atlas->meshes[i], float(atlas->width), float(atlas->height));
    }
    xatlas::Destroy(atlas);
    return problem;
}

namespace {

MorphTarget* copyMorphTarget(const MorphTarget& from) {
    auto* to = new MorphTarget();
    const size_t entries = from.count;
    if (from.indices) to->indices = new uint32_t[entries];
    to->deltaPositions = new float[3 * entries];
    to->deltaNormals = new float[3 * entries];
    if (from.indices) std::copy(from.indices, from.indices + entries, to->indices);
    if (from.deltaPositions)
        std::copy(from.deltaPositions, from.deltaPositions + 3 * entries, to->deltaPositions);
    else
        std::fill(to->deltaPositions, to->deltaPositions + 3 * entries, 0.0f);
    if (from.deltaNormals)
        std::copy(from.deltaNormals, from.deltaNormals + 3 * entries, to->deltaNormals);
    else
        std::fill(to->deltaNormals, to->deltaNormals + 3 * entries, 0.0f);
    to->count = from.count;
    to->vertexCount = from.vertexCount;
    to->name = from.name;
    to->aabb = from.aabb;
    to->defaultWeight = from.defaultWeight;
    return to;
}

// Morph targets follow the vertices of the one mesh they are remapped with:
// every mesh after the first that shares a morph gets a copy of its own.
void unshareMorphs(Scene& scene) {
    std::unordered_set<Morph*> seen;
    std::unordered_set<Mesh*> meshes;
    for (Geometry* geometry : scene.geometries.items) {
        if (!geometry) continue;
        for (Mesh* mesh : geometry->meshes) {
            if (!mesh || !meshes.insert(mesh).second || !mesh->morph || seen.insert(mesh->morph).second) continue;
            auto* copy = new Morph();
            for (MorphTarget* target : mesh->morph->targets)
                copy->targets.push_back(target ? copyMorphTarget(*target) : nullptr);
            mesh->morph = copy;
            seen.insert(copy);
        }
    }
}

}  // namespace

void unwrapUV(Scene* scene, const UnwrapOptions& options) {
    if (!scene) return;
    unshareMorphs(*scene);
    GeometryScaleTable table;
    if (scene->root) getGeometryScale(table, scene->root);

    // Buffers and index lists taken off meshes; freed below unless another mesh still uses them.
    std::unordered_set<VertexBufferData*> oldBuffers;
    std::unordered_set<std::vector<uint32_t>*> oldIndexLists;
    for (Geometry* geometry : scene->geometries.items) {
        if (!geometry) continue;
        std::vector<std::pair<VertexBufferData*, std::vector<uint32_t>*>> before;
        for (Mesh* mesh : geometry->meshes)
            before.emplace_back(mesh ? mesh->vertices : nullptr, mesh ? mesh->indices : nullptr);
        auto it = table.find(geometry);
        const std::string problem = unwrapUV(geometry->meshes, it == table.end() ? 1.0f : it->second, options);
        if (!problem.empty()) {
            const std::string name = geometry->GetName().empty() ? "with ID " + std::to_string(geometry->GetUniqueID())
                                                                 : "'" + geometry->GetName() + "'";
            std::fprintf(stderr, "warning: UV unwrapping left geometry %s unchanged: %s\n", name.c_str(),
                         problem.c_str());
        }
        for (size_t i = 0; i < before.size(); ++i) {
            const Mesh* mesh = geometry->meshes[i];
            if (!mesh) continue;
            if (before[i].first != mesh->vertices && before[i].first) oldBuffers.insert(before[i].first);
            if (before[i].second != mesh->indices && before[i].second) oldIndexLists.insert(before[i].second);
        }
    }

    // Free what no mesh of the scene uses any more.
    std::unordered_set<const Mesh*> meshes;
    for (Geometry* geometry : scene->geometries.items)
        if (geometry) meshes.insert(geometry->meshes.begin(), geometry->meshes.end());
    std::vector<GraphNode*> stack{scene->root};
    std::unordered_set<GraphNode*> seen;
    std::unordered_set<const Geometry*> geometries;  // a geometry of many nodes counts once
    while (!stack.empty()) {
        GraphNode* node = stack.back();
        stack.pop_back();
        if (!node || !seen.insert(node).second) continue;
        if (node->geometry && geometries.insert(node->geometry).second)
            meshes.insert(node->geometry->meshes.begin(), node->geometry->meshes.end());
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    for (const Mesh* mesh : meshes) {
        if (!mesh) continue;
        oldBuffers.erase(mesh->vertices);
        oldIndexLists.erase(mesh->indices);
    }
    for (VertexBufferData* buffer : oldBuffers) delete buffer;
    for (std::vector<uint32_t>* list : oldIndexLists) delete list;
}
