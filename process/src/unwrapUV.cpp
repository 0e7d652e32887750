// UV unwrapping: one atlas per geometry (or per set of geometries drawn from
// the same data), meshes rebuilt around its charts.
#include "unwrapUV.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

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
    fresh->unwrapped.set = hasSet0 ? 1 : 0;
    fresh->unwrapped.atlasWidth = uint32_t(width);
    fresh->unwrapped.atlasHeight = uint32_t(height);
    mesh.vertices = fresh;
    mesh.indices = new std::vector<uint32_t>(output.indexArray, output.indexArray + output.indexCount);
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

// The meshes that use each morph, where one mesh's vertices may change
// without another's.
using MorphUsers = std::unordered_map<Morph*, std::unordered_set<Mesh*>>;

MorphUsers morphUsers(const std::vector<Mesh*>& meshes) {
    MorphUsers users;
    for (Mesh* mesh : meshes)
        if (mesh && mesh->morph) users[mesh->morph].insert(mesh);
    return users;
}

// Morph targets are numbered by vertex: the morphs of the meshes rebuilt
// around one output mesh are carried over to its vertices, each once. A
// morph that a mesh outside them uses too stays with that mesh; the rebuilt
// ones get a copy.
void remapMorphs(const std::vector<Mesh*>& rebuilt, const xatlas::Mesh& output, size_t oldVertexCount,
                 MorphUsers& users) {
    const std::unordered_set<Mesh*> group(rebuilt.begin(), rebuilt.end());
    std::unordered_map<Morph*, Morph*> done;  // each morph met here to what its meshes now use
    for (Mesh* mesh : rebuilt) {
        if (!mesh->morph) continue;
        auto found = done.find(mesh->morph);
        if (found != done.end()) {
            mesh->morph = found->second;
            continue;
        }
        Morph* morph = mesh->morph;
        std::unordered_set<Mesh*>& sharers = users[morph];
        bool sharedOutside = false;
        for (Mesh* user : sharers) sharedOutside = sharedOutside || group.count(user) == 0;
        Morph* kept = morph;
        if (sharedOutside) {
            kept = new Morph();
            for (MorphTarget* t : morph->targets) kept->targets.push_back(t ? copyMorphTarget(*t) : nullptr);
            std::unordered_set<Mesh*>& copyUsers = users[kept];
            for (Mesh* m : rebuilt)
                if (m->morph == morph) {
                    sharers.erase(m);
                    copyUsers.insert(m);
                }
        }
        for (MorphTarget* t : kept->targets)
            if (t) remapMorphTarget(*t, output, oldVertexCount);
        done.emplace(morph, kept);
        mesh->morph = kept;
    }
}

// A mesh that unwrapping can rebuild.
bool canTakePart(const Mesh* mesh) {
    return mesh && mesh->type == Triangles && mesh->vertices && mesh->vertices->texCoords[1].empty() && mesh->indices &&
           wellFormed(*mesh);
}

// Meshes over one vertex buffer and index list, laid out once.
struct SharedGeometry {
    VertexBufferData* vertices;
    std::vector<uint32_t>* indices;
    std::vector<Mesh*> meshes;
};

// The meshes grouped by their vertex buffer and index list, in order of first
// use; a mesh listed twice counts once.
std::vector<SharedGeometry> groupByGeometry(const std::vector<Mesh*>& meshes) {
    std::vector<SharedGeometry> groups;
    std::map<std::pair<VertexBufferData*, std::vector<uint32_t>*>, size_t> index;
    std::unordered_set<const Mesh*> listed;
    for (Mesh* mesh : meshes) {
        if (!listed.insert(mesh).second) continue;
        auto found = index.emplace(std::make_pair(mesh->vertices, mesh->indices), groups.size());
        if (found.second) groups.push_back({mesh->vertices, mesh->indices, {}});
        groups[found.first->second].meshes.push_back(mesh);
    }
    return groups;
}

// Rebuilds a group of meshes around one atlas output mesh: they all take the
// same new vertex buffer and index list.
void applyToGroup(const SharedGeometry& group, const xatlas::Mesh& output, float width, float height,
                  MorphUsers& users) {
    const size_t oldVertexCount = group.vertices->positions.size() / 3;
    Mesh rebuilt;
    rebuilt.vertices = group.vertices;
    applyUnwrapping(rebuilt, output, width, height);
    remapMorphs(group.meshes, output, oldVertexCount, users);
    for (Mesh* mesh : group.meshes) {
        mesh->vertices = rebuilt.vertices;
        mesh->indices = rebuilt.indices;
    }
}

// Unwraps the meshes into one atlas (see the public unwrapUV).
std::string unwrapMeshes(const std::vector<Mesh*>& meshes, float scale, const UnwrapOptions& options,
                         MorphUsers& users) {
    for (const Mesh* mesh : meshes)
        if (!canTakePart(mesh)) return std::string();
    const std::vector<SharedGeometry> groups = groupByGeometry(meshes);
    xatlas::Atlas* atlas = xatlas::Create();
    for (const SharedGeometry& group : groups) {
        const VertexBufferData& v = *group.vertices;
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
        decl.indexData = group.indices->data();
        decl.indexCount = uint32_t(group.indices->size());
        decl.indexFormat = xatlas::IndexFormat::UInt32;
        decl.indexOffset = 0;
        decl.epsilon = 1.192092896e-07F;
        xatlas::AddMeshError err = xatlas::AddMesh(atlas, decl, uint32_t(groups.size()));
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
    if (atlas->width > 0 && atlas->height > 0 && atlas->meshCount == groups.size()) {
        problem = unusableLayout(*atlas, packOptions.texelsPerUnit);
        if (problem.empty())
            for (size_t i = 0; i < groups.size(); ++i)
                applyToGroup(groups[i], atlas->meshes[i], float(atlas->width), float(atlas->height), users);
    }
    xatlas::Destroy(atlas);
    return problem;
}

}  // namespace

std::string unwrapUV(const std::vector<Mesh*>& meshes, float scale, const UnwrapOptions& options) {
    MorphUsers users = morphUsers(meshes);
    return unwrapMeshes(meshes, scale, options, users);
}

namespace {

// Every mesh of the scene, each once: those of the geometry dictionary and of
// the geometries its nodes draw.
std::vector<Mesh*> sceneMeshes(const Scene& scene) {
    std::vector<Mesh*> meshes;
    std::unordered_set<const Mesh*> seen;
    auto add = [&](const Geometry* geometry) {
        for (Mesh* mesh : geometry->meshes)
            if (mesh && seen.insert(mesh).second) meshes.push_back(mesh);
    };
    for (Geometry* geometry : scene.geometries.items)
        if (geometry) add(geometry);
    std::vector<GraphNode*> stack{scene.root};
    std::unordered_set<GraphNode*> visited;
    std::unordered_set<const Geometry*> geometries;  // a geometry of many nodes counts once
    while (!stack.empty()) {
        GraphNode* node = stack.back();
        stack.pop_back();
        if (!node || !visited.insert(node).second) continue;
        if (node->geometry && geometries.insert(node->geometry).second) add(node->geometry);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return meshes;
}

// Geometries laid out together: those whose meshes are drawn from the same
// vertex buffers and index lists, in the same order, share one layout, at
// the largest scale among them.
struct Unit {
    std::vector<Geometry*> geometries;
    std::vector<Mesh*> meshes;
    float scale = 0;
};

std::vector<Unit> unitsOf(const Scene& scene, const GeometryScaleTable& table) {
    std::vector<Unit> units;
    std::map<std::vector<std::pair<VertexBufferData*, std::vector<uint32_t>*>>, size_t> byGeometry;
    for (Geometry* geometry : scene.geometries.items) {
        if (!geometry) continue;
        auto scaled = table.find(geometry);
        const float scale = scaled == table.end() ? 1.0f : scaled->second;
        std::vector<std::pair<VertexBufferData*, std::vector<uint32_t>*>> key;
        bool eligible = true;
        for (const Mesh* mesh : geometry->meshes) eligible = eligible && canTakePart(mesh);
        if (eligible)  // others are refused as they are and share nothing
            for (const SharedGeometry& group : groupByGeometry(geometry->meshes))
                key.emplace_back(group.vertices, group.indices);
        auto found = eligible ? byGeometry.find(key) : byGeometry.end();
        if (found == byGeometry.end()) {
            if (eligible) byGeometry.emplace(std::move(key), units.size());
            units.push_back({{geometry}, geometry->meshes, scale});
            continue;
        }
        Unit& unit = units[found->second];
        unit.geometries.push_back(geometry);
        unit.meshes.insert(unit.meshes.end(), geometry->meshes.begin(), geometry->meshes.end());
        unit.scale = std::max(unit.scale, scale);
    }
    return units;
}

}  // namespace

void unwrapUV(Scene* scene, const UnwrapOptions& options) {
    if (!scene) return;
    GeometryScaleTable table;
    if (scene->root) getGeometryScale(table, scene->root);
    MorphUsers users = morphUsers(sceneMeshes(*scene));

    // Buffers and index lists taken off meshes; freed below unless another mesh still uses them.
    std::unordered_set<VertexBufferData*> oldBuffers;
    std::unordered_set<std::vector<uint32_t>*> oldIndexLists;
    for (const Unit& unit : unitsOf(*scene, table)) {
        std::vector<std::pair<VertexBufferData*, std::vector<uint32_t>*>> before;
        for (Mesh* mesh : unit.meshes)
            before.emplace_back(mesh ? mesh->vertices : nullptr, mesh ? mesh->indices : nullptr);
        const std::string problem = unwrapMeshes(unit.meshes, unit.scale, options, users);
        if (!problem.empty())
            for (const Geometry* geometry : unit.geometries) {
                const std::string name = geometry->GetName().empty()
                                             ? "with ID " + std::to_string(geometry->GetUniqueID())
                                             : "'" + geometry->GetName() + "'";
                std::fprintf(stderr, "warning: UV unwrapping left geometry %s unchanged: %s\n", name.c_str(),
                             problem.c_str());
            }
        for (size_t i = 0; i < before.size(); ++i) {
            const Mesh* mesh = unit.meshes[i];
            if (!mesh) continue;
            if (before[i].first != mesh->vertices && before[i].first) oldBuffers.insert(before[i].first);
            if (before[i].second != mesh->indices && before[i].second) oldIndexLists.insert(before[i].second);
        }
    }

    // Free what no mesh of the scene uses any more.
    for (const Mesh* mesh : sceneMeshes(*scene)) {
        oldBuffers.erase(mesh->vertices);
        oldIndexLists.erase(mesh->indices);
    }
    for (VertexBufferData* buffer : oldBuffers) delete buffer;
    for (std::vector<uint32_t>* list : oldIndexLists) delete list;
}
