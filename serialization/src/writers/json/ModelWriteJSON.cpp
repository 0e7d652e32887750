// The model document: hierarchy, vertex data, skins, morph targets, meshes.
#include <cmath>
#include <cstdio>

#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

namespace {

// Holds only the node itself; its parent stands at the same index of the parents list, so the two
// arrays must keep one order. A node with both a camera and a light gets the keys of both.
Jzon::Node NodeWriteJSON(const GraphNode& node) {
    Jzon::Node object = Jzon::object();
    object.reserve(5);  // cameras and lights add more
    object.add("name", node.GetName());
    add(object, "position", node.position);
    add(object, "rotation", node.rotation);
    add(object, "scale", node.scale);
    object.add("scaleCompensation", node.scaleCompensation);
    if (node.camera) {
        AddCameraJSON(object, *node.camera, true);
    }
    if (node.light) {
        // The light shares the node's own object here, under the key lightType; EntityJSON gives
        // the light a separate component and uses type.
        AddLightJSON(object, *node.light, "lightType");
    }
    return object;
}

// data is flat: components values per vertex, one vertex after the other, so its length is
// components times the vertex count.
Jzon::Node AttributeJSON(const char* type, int components, const Jzon::Node& data) {
    Jzon::Node attribute = Jzon::object();
    attribute.reserve(3);
    attribute.add("type", type);
    attribute.add("components", components);
    attribute.add("data", data);
    return attribute;
}

// With flipV every second value (the V of a coordinate pair) is written as 1 - V.
void VertexAttributeWriteJSON(Jzon::Node& target, const std::string& name, const std::vector<float>& values,
                              int components, bool flipV) {
    Jzon::Node data = Jzon::array();
    data.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Odd positions are V only when components is 2. The pairs (0.25, 0.75) and (0.5, 0) go
        // out as (0.25, 0.25) and (0.5, 1).
        data.add(Jzon::Node(flipV && (i & 1) ? 1.0f - values[i] : values[i]));
    }
    target.add(name, AttributeJSON("float32", components, data));
}

// An empty stream adds no key, so a reader can tell from the keys alone which attributes exist.
// Only texture coordinates are flipped.
Jzon::Node VertexBufferWriteJSON(const VertexBufferData& vertices) {
    Jzon::Node object = Jzon::object();
    if (!vertices.positions.empty()) {
        VertexAttributeWriteJSON(object, "position", vertices.positions, 3, false);
    }
    if (!vertices.normals.empty()) {
        VertexAttributeWriteJSON(object, "normal", vertices.normals, 3, false);
    }
    if (!vertices.colors.empty()) {
        Jzon::Node data = Jzon::array();
        data.reserve(vertices.colors.size());
        for (float value : vertices.colors) {
            // Colours are floats in the vertex data but labelled uint8 in the document, so each is
            // turned into a byte first; the int cast has it written as a number.
            data.add(Jzon::Node(int(NormalizedToByte(value))));
        }
        object.add("color", AttributeJSON("uint8", 4, data));
    }
    if (!vertices.blendIndices.empty()) {
        // Joint indices above 255 are written as they are.
        Jzon::Node data = Jzon::array();
        data.reserve(vertices.blendIndices.size());
        for (uint16_t value : vertices.blendIndices) {
            data.add(Jzon::Node(static_cast<int>(value)));
        }
        object.add("blendIndices", AttributeJSON("uint8", 4, data));
    }
    if (!vertices.blendWeights.empty()) {
        VertexAttributeWriteJSON(object, "blendWeight", vertices.blendWeights, 4, false);
    }
    if (!vertices.texCoords[0].empty()) {
        VertexAttributeWriteJSON(object, "texCoord0", vertices.texCoords[0], 2, true);
    }
    if (!vertices.texCoords[1].empty()) {
        VertexAttributeWriteJSON(object, "texCoord1", vertices.texCoords[1], 2, true);
    }
    return object;
}

// A joint without a node keeps its place with an empty name, so that the
// joint indices of the vertex data still name the right bones.
Jzon::Node SkinWriteJSON(const Skin& skin, const NodeList& list) {
    // Matrix k and name k describe the same joint, the one that the blend indices call k, so
    // neither list may be filtered or sorted alone.
    Jzon::Node matrices = Jzon::array();
    matrices.reserve(skin.inverseBindMatrices.size());
    for (const Matrix& matrix : skin.inverseBindMatrices) {
        matrices.add(FloatArray(matrix, 16));
    }
    Jzon::Node boneNames = Jzon::array();
    boneNames.reserve(skin.joints.size());
    for (uint64_t joint : skin.joints) {
        if (const GraphNode* node = list.FindById(joint)) {
            boneNames.add(Jzon::Node(node->GetName()));
        } else {
            std::fputs("JSON skin conversion error", stdout);
            boneNames.add(Jzon::Node(std::string()));
        }
    }
    Jzon::Node object = Jzon::object();
    object.add("inverseBindMatrices", matrices);
    object.add("boneNames", boneNames);
    return object;
}

Jzon::Node BoxJSON(const BoundingBox& box) {
    Jzon::Node object = Jzon::object();
    add(object, "min", box.min());
    add(object, "max", box.max());
    return object;
}

Jzon::Node MorphWriteJSON(const Morph& morph) {
    Jzon::Node targets = Jzon::array();
    targets.reserve(morph.targets.size());
    for (const MorphTarget* target : morph.targets) {
        // Null targets are dropped and the rest close up: from A, null, B the document gets A at 0
        // and B at 1.
        if (!target) {
            continue;
        }
        Jzon::Node indices = Jzon::array();
        indices.reserve(target->count);
        for (uint32_t k = 0; k < target->count; ++k) {
            // A target that was never made sparse holds every vertex in order.
            indices.add(Jzon::Node(target->indices ? target->indices[k] : k));
        }
        Jzon::Node object = Jzon::object();
        object.add("name", target->name);
        // The cast comes before the product, so it is worked out in size_t: in 32 bits, 1431655766
        // * 3 would wrap round to 2. Entry k of both delta arrays belongs to the vertex named by
        // entry k of indices.
        object.add("deltaPositions", FloatArray(target->deltaPositions, size_t(target->count) * 3));
        object.add("deltaNormals", FloatArray(target->deltaNormals, size_t(target->count) * 3));
        object.add("indices", indices);
        object.add("aabb", BoxJSON(target->aabb));
        targets.add(object);
    }
    Jzon::Node object = Jzon::object();
    object.add("targets", targets);
    return object;
}

// The shared parts are written as numbers into the document's own lists. at throws for a pointer
// that the lists lack, so lists must come from the same tree as the mesh.
Jzon::Node MeshWriteJSON(const Mesh& mesh, const MeshLists& lists) {
    Jzon::Node object = Jzon::object();
    object.add("aabb", BoxJSON(mesh.aabb));
    object.add("vertices", lists.vertexBufferIndex.at(mesh.vertices));
    if (mesh.skin) {
        object.add("skin", lists.skinIndex.at(mesh.skin));
    }
    if (mesh.morph) {
        object.add("morph", lists.morphIndex.at(mesh.morph));
    }
    if (mesh.indices) {
        Jzon::Node indices = Jzon::array();
        indices.reserve(mesh.indices->size());
        for (uint32_t index : *mesh.indices) {
            indices.add(Jzon::Node(index));
        }
        object.add("indices", indices);
    }
    // Any other primitive type leaves the type key out.
    if (mesh.type == Triangles) {
        object.add("type", "triangles");
    } else if (mesh.type == TriangleStrip) {
        object.add("type", "trianglestrip");
    }
    object.add("base", 0);
    // The draw covers the whole mesh from base 0: a quad of 4 vertices and 6 indices has count 6,
    // and without indices the count is the 4 vertices.
    const size_t count = mesh.indices ? mesh.indices->size() : VertexCount(*mesh.vertices);
    object.add("count", static_cast<int>(count));
    return object;
}

}  // namespace

bool ModelWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint) {
    // The callbacks below hold list and lists by reference and run when elements are asked for, so
    // both have to live until WriteDocumentJSON returns.
    const NodeList list = BuildNodeArrayJSON(scene->root);
    const MeshLists lists = CollectMeshLists(list);

    // Every list of the document may be as long as the node tree is large.
    const std::vector<Jzon::Writer::StreamedArray> arrays = {
        Jzon::streamedArray(list.nodes.size(), [&](size_t i) { return NodeWriteJSON(*list.nodes[i]); }),
        Jzon::streamedArray(list.parents.size(), [&](size_t i) { return Jzon::Node(list.parents[i]); }),
        Jzon::streamedArray(lists.skins.size(), [&](size_t i) { return SkinWriteJSON(*lists.skins[i], list); }),
        Jzon::streamedArray(lists.morphs.size(), [&](size_t i) { return MorphWriteJSON(*lists.morphs[i]); }),
        Jzon::streamedArray(lists.vertexBuffers.size(),
                            [&](size_t i) { return VertexBufferWriteJSON(*lists.vertexBuffers[i]); }),
        Jzon::streamedArray(lists.meshes.size(), [&](size_t i) { return MeshWriteJSON(*lists.meshes[i], lists); }),
        Jzon::streamedArray(lists.instances.size(),
                            [&](size_t i) {
                                // Instance i must stay in place i: MaterialsWriteJSON writes one
                                // mapping per instance in this order, and the two are matched by
                                // position alone.
                                const MeshInstance& instance = lists.instances[i];
                                Jzon::Node object = Jzon::object();
                                object.reserve(2);
                                object.add("node", instance.node);
                                object.add("mesh", lists.meshIndex.at(instance.mesh));
                                return object;
                            }),
    };
    // Entry k names arrays[k]. The loop below runs to arrays.size() and does not check this table,
    // so a new array needs its key at the same place.
    static const char* const kKeys[] = {"nodes", "parents", "skins", "morphs", "vertices", "meshes", "meshInstances"};

    Jzon::Node model = Jzon::object();
    model.add("version", 3);
    for (size_t k = 0; k < arrays.size(); ++k) {
        model.add(kKeys[k], arrays[k].array);
    }
    Jzon::Node document = Jzon::object();
    document.add("model", model);
    // The document holds only the array nodes; arrays is passed as well because it carries the
    // callbacks that make the elements during writing.
    return WriteDocumentJSON(path, document, prettyPrint, arrays);
}
