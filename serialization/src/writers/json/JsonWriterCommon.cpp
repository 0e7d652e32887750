/*
 * Turns the node tree into flat, index-based lists and supplies the value forms and the file
 * output that the JSON documents share. BuildNodeArrayJSON comes first, since CollectMeshLists
 * takes its NodeList and stores positions in it as the node of each mesh instance. The lists hold
 * plain pointers into the scene and delete nothing, so the scene has to outlive them. The
 * WriteDocumentJSON overloads all end in the last one, which opens, writes and commits the file.
 */
#include "writers/json/JsonWriterCommon.h"

#include <iostream>
#include <utility>

#include "OutputFile.h"
#include "graph/Geometry.h"
#include "graph/GraphNode.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "math/Vector.h"

namespace {

// Appends the object to the list unless it is there already.
template <typename T>
void AddOnce(std::vector<T*>& list, std::unordered_map<const T*, int>& index, T* object) {
    // The size is read before the append, so it equals the slot the object is about to take. For
    // an object already known, emplace changes nothing and the first index stays valid.
    if (index.emplace(object, static_cast<int>(list.size())).second) {
        list.push_back(object);
    }
}

}  // namespace

NodeList BuildNodeArrayJSON(GraphNode* root) {
    NodeList list;
    if (!root) {
        return list;
    }
    std::vector<std::pair<GraphNode*, int>> pending{{root, -1}};
    while (!pending.empty()) {
        // The entry is copied out, not referenced, because pop_back and the emplace_back calls
        // below would invalidate a reference into the stack.
        auto [node, parent] = pending.back();
        pending.pop_back();
        const int index = static_cast<int>(list.nodes.size());
        list.nodes.push_back(node);
        list.parents.push_back(parent);
        list.indexById[node->GetUniqueID()] = index;
        // Children go on the stack in reverse so that the first is popped first. For a root with
        // children A and B, B is pushed, then A; A and its whole subtree are listed before B.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if (*child) {
                pending.emplace_back(*child, index);
            }
        }
    }
    return list;
}

const GraphNode* NodeList::FindById(uint64_t id) const {
    auto found = indexById.find(id);
    return found != indexById.end() ? nodes[found->second] : nullptr;
}

bool HasVertexData(const Mesh* mesh) { return mesh && mesh->vertices; }

size_t VertexCount(const VertexBufferData& vertices) { return vertices.positions.size() / 3; }

size_t TriangleCount(const Mesh& mesh) {
    if (mesh.indices) {
        return mesh.indices->size() / 3;
    }
    // Nine floats make one unindexed triangle: three corners of x, y and z. 36 floats give 12
    // vertices and 4 triangles; an incomplete last triangle is dropped by the division.
    return mesh.vertices ? mesh.vertices->positions.size() / 9 : 0;
}

MeshLists CollectMeshLists(const NodeList& list) {
    const std::vector<GraphNode*>& nodes = list.nodes;
    MeshLists lists;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const Geometry* geometry = nodes[n]->geometry;
        if (!geometry) {
            continue;
        }
        for (Mesh* mesh : geometry->meshes) {
            if (!HasVertexData(mesh)) {
                continue;
            }
            AddOnce(lists.vertexBuffers, lists.vertexBufferIndex, mesh->vertices);
            if (mesh->skin) {
                AddOnce(lists.skins, lists.skinIndex, mesh->skin);
            }
            if (mesh->morph) {
                AddOnce(lists.morphs, lists.morphIndex, mesh->morph);
            }
            AddOnce(lists.meshes, lists.meshIndex, mesh);
            // Added for each use, outside AddOnce: a mesh shared by two nodes has one entry in
            // meshes but two instances.
            lists.instances.push_back({static_cast<int>(n), mesh});
        }
    }
    return lists;
}

Jzon::Node FloatArray(const float* values, size_t count) {
    Jzon::Node array = Jzon::array();
    if (!values) {
        return array;
    }
    array.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        array.add(Jzon::Node(values[i]));
    }
    return array;
}

void add(Jzon::Node& object, const std::string& key, const Vector3& v) { object.add(key, FloatArray(v, 3)); }

void AddCameraJSON(Jzon::Node& target, const Camera& camera, bool projectionAsText) {
    if (projectionAsText) {
        target.add("projection", camera.projection != 0 ? "orthographic" : "perspective");
    } else {
        target.add("projection", camera.projection != 0 ? 1 : 0);
    }
    target.add("nearClip", camera.nearClip);
    target.add("farClip", camera.farClip);
    target.add("fov", camera.fov);
    target.add("orthoHeight", camera.orthoHeight);
    target.add("clearColor", FloatArray(camera.clearColor, 4));
}

void AddLightJSON(Jzon::Node& target, const Light& light, const std::string& typeKey) {
    static const char* const kTypeNames[] = {"directional", "point", "spot"};
    // The check also keeps the index inside kTypeNames; for another type the key is left out and
    // the common members still follow.
    if (light.type >= 0 && light.type <= 2) {
        target.add(typeKey, kTypeNames[light.type]);
    }
    target.add("enabled", light.enabled);
    add(target, "color", light.color);
    target.add("intensity", light.intensity);
    target.add("castShadows", light.castShadows);
    if (light.type == 2) {
        target.add("innerConeAngle", light.innerConeAngle);
        target.add("outerConeAngle", light.outerConeAngle);
    }
    if (light.type == 1 || light.type == 2) {
        target.add("falloffMode", light.falloffMode != 0 ? 1 : 0);
        target.add("range", light.range);
    }
}

bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented) {
    return WriteDocumentJSON(path, document, indented, {});
}

bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented, const Jzon::Node& streamed,
                       const Jzon::Writer::ElementSource& source, std::string* lastFailure) {
    return WriteDocumentJSON(path, document, indented, {Jzon::Writer::StreamedArray{streamed, source, nullptr}},
                             lastFailure);
}

bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented,
                       const std::vector<Jzon::Writer::StreamedArray>& streamed, std::string* lastFailure) {
    // Text mode: indented documents get the platform's line ends.
    OutputFile file(path, OutputFile::Mode::Text);
    // If opening left an error, nothing is written, yet commit() still runs: its result alone
    // decides between success and the report below.
    if (file.error().empty()) {
        Jzon::Writer writer(indented ? Jzon::StandardFormat : Jzon::NoFormat);
        writer.writeStream(document, file.stream(), streamed);
    }
    if (!file.commit()) {
        // Without lastFailure each failure is printed. With it, two takes failing for the same
        // reason print one message, though both calls return false. A success in between does not
        // clear the stored reason.
        if (!lastFailure || *lastFailure != file.error()) {
            std::cerr << "error: failed to write JSON file '" << path << "': " << file.error() << std::endl;
        }
        if (lastFailure) *lastFailure = file.error();
        return false;
    }
    return true;
}
