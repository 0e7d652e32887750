// Pieces shared by the JSON documents: the pre-order node list, the lists of
// meshes and what they reference, common value forms, and writing a document
// to its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Jzon.h"

class Camera;
class GraphNode;
class Light;
class Mesh;
class Morph;
class Skin;
class Vector3;
class VertexBufferData;

// The node tree as a list: every node reachable from the root, a node before
// its children, children in order. A node's position in it is its node index.
struct NodeList {
    std::vector<GraphNode*> nodes;
    std::vector<int> parents;  // index of each node's parent, -1 for the root
    // Unique ID to node index; of several nodes with one ID the last one wins.
    std::unordered_map<uint64_t, int> indexById;

    // The node with that unique ID, or null.
    const GraphNode* FindById(uint64_t id) const;
};

// Lists the tree under root (nothing when root is null). Walks with its own
// stack, so a deep hierarchy cannot exhaust the call stack, and keeps parent
// indices exact for any number of nodes.
NodeList BuildNodeArrayJSON(GraphNode* root);

// A mesh without vertex arrays cannot be written; every document passes over
// such meshes alike, so that lists that run parallel stay aligned.
bool HasVertexData(const Mesh* mesh);

// The vertex count of a buffer: one per position triple.
size_t VertexCount(const VertexBufferData& vertices);

// Triangles of a mesh as if it were a triangle list: a third of its indices
// when indexed, else a third of its vertex count.
size_t TriangleCount(const Mesh& mesh);

struct MeshInstance {
    int node;  // index in the node list
    Mesh* mesh;
};

// What the meshes of the node tree reach, each object once, in the order in
// which it is first met: for each node with a geometry, each of its meshes
// with vertex data: its vertex buffer, its skin, its morph, then the mesh.
struct MeshLists {
    std::vector<MeshInstance> instances;  // one per node and mesh
    std::vector<VertexBufferData*> vertexBuffers;
    std::vector<Skin*> skins;
    std::vector<Morph*> morphs;
    std::vector<Mesh*> meshes;
    std::unordered_map<const VertexBufferData*, int> vertexBufferIndex;
    std::unordered_map<const Skin*, int> skinIndex;
    std::unordered_map<const Morph*, int> morphIndex;
    std::unordered_map<const Mesh*, int> meshIndex;
};
MeshLists CollectMeshLists(const NodeList& list);

// [v0, v1, ...] of float numbers; [] for a null pointer.
Jzon::Node FloatArray(const float* values, size_t count);
// Appends the member key holding [x, y, z].
void add(Jzon::Node& object, const std::string& key, const Vector3& v);

// Camera members: "projection" (as text or as 0/1), the clip distances, the
// field of view, the orthographic height and the clear colour.
void AddCameraJSON(Jzon::Node& target, const Camera& camera, bool projectionAsText);
// Light members; the light's type goes under typeKey ("directional", "point"
// or "spot"; left out for other types).
void AddLightJSON(Jzon::Node& target, const Light& light, const std::string& typeKey);

// Writes the document to path, indented (Jzon::StandardFormat) or compact
// (Jzon::NoFormat), replacing the file once the document is complete. When
// it cannot be written, prints an error naming it and the system's reason on
// standard error, leaves an earlier file as it was and returns false.
bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented);
// The same, with the elements of the array `streamed` (a node of the
// document) made by `source` one at a time while the file is written. When
// lastFailure is given, it holds the reason of the failure last printed for
// this path (documents written to one path one after the other): the same
// reason is not printed again, and a new one is kept there.
bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented, const Jzon::Node& streamed,
                       const Jzon::Writer::ElementSource& source, std::string* lastFailure = nullptr);
// The same with several streamed arrays.
bool WriteDocumentJSON(const std::string& path, const Jzon::Node& document, bool indented,
                       const std::vector<Jzon::Writer::StreamedArray>& streamed, std::string* lastFailure = nullptr);
