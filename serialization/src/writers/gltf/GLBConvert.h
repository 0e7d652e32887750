// Conversion of a scene into the flat glTF records and the binary buffer of
// one GLB file.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "anim/AnimCurve.h"
#include "graph/Geometry.h"
#include "graph/GraphNode.h"
#include "graph/Scene.h"
#include "graph/TreeAncestry.h"
#include "graphics/Material.h"
#include "writers/gltf/GLBBuffer.h"
#include "writers/gltf/GLBRecords.h"

using AttributeMap = std::map<std::string, int32_t>;
using PrimitiveCache = std::map<const Mesh*, PrimitiveData>;
using MorphTargetCache = std::map<const MorphTarget*, std::pair<int, int>>;
// Vertex data is converted once for each number of joints of the skin that
// its joint indices refer to, and for each way its material's textures
// transform its texture coordinates (the transforms' bytes; empty when no
// set is transformed).
using VertexBufferCache = std::map<std::tuple<const VertexBufferData*, size_t, std::string>, AttributeMap>;
using IndexBufferCache = std::map<const std::vector<uint32_t>*, int>;
// Compressed data is written once, with one set of accessors, for all meshes
// that share it.
using DracoCache = std::map<const DracoData*, PrimitiveData>;
using TimeCache = std::map<std::vector<float>, int>;

// Appends the node and its subtree in pre-order; returns the node's index.
int ConvertNodes(std::vector<NodeData>& nodes, const GraphNode* node);

// Converts the geometries and skins of the listed nodes; with `only`, of the
// nodes whose flag (by record index) is set.
void ConvertModels(BufferData& buffer, std::vector<NodeData>& nodes, std::vector<MeshData>& meshes,
                   std::vector<SkinData>& skins, const std::vector<bool>* only = nullptr);

// One primitive per mesh that can be written. A mesh record without
// primitives means the geometry has nothing to draw.
MeshData ConvertGeometry(const Geometry& geometry, BufferData& buffer, PrimitiveCache& primitiveCache,
                         MorphTargetCache& morphTargetCache, VertexBufferCache& vertexBufferCache,
                         IndexBufferCache& indexBufferCache, DracoCache& dracoCache);

// Gives every primitive of the mesh as many morph targets as the one with the
// most (the added targets move nothing), and one weight and name per target.
void EqualizeMorphTargets(BufferData& buffer, MeshData& mesh);

// Interleaves the vertex arrays into one view; the vertex data must hold at
// least one position. The arrays are read again, and must stay unchanged,
// until the buffer is written. jointCount is the number of joints of the
// skin the vertices are bound to: joint indices from there on name no joint.
AttributeMap ConvertVertexBuffer(BufferData& buffer, const VertexBufferData& vertices,
                                 size_t jointCount = std::numeric_limits<size_t>::max(),
                                 const std::vector<TexCoordTransform>& texCoordTransforms = {});

// The transforms with which a mesh's material samples its eight
// texture-coordinate sets, as GLB output applies them (a set made by
// unwrapping keeps its coordinates); empty when every one is the identity.
std::vector<TexCoordTransform> SampledTexCoordTransforms(const Mesh& mesh);

// 16-bit indices while the largest index stays below 65535 (the primitive
// restart value), 32-bit otherwise. The list must not be empty; it is read
// again, and must stay unchanged, until the buffer is written.
int ConvertIndexBuffer(BufferData& buffer, const std::vector<uint32_t>& indices);

// What skins look their joints up in, made once for the node list: the
// record of each unique ID (of records with one ID the later wins) and the
// ancestry of the records.
struct NodeLookup {
    explicit NodeLookup(const std::vector<NodeData>& nodes);
    std::map<uint64_t, int> byId;
    TreeAncestry tree;
};

// Converts a skin whose joints are looked up among the nodes. Returns false,
// and adds nothing, when the skin cannot be written.
bool ConvertSkin(const std::vector<NodeData>& nodes, BufferData& buffer, const Skin& skin, SkinData& result);
bool ConvertSkin(const std::vector<NodeData>& nodes, const NodeLookup& lookup, BufferData& buffer, const Skin& skin,
                 SkinData& result);

// The position and normal delta accessors of a morph target over a mesh of
// vertexCount vertices; the normal accessor is -1 when withNormals is false.
std::pair<int, int> ConvertMorphTarget(BufferData& buffer, const MorphTarget& target, uint32_t vertexCount,
                                       bool withNormals);

// A target that moves nothing, over a mesh of at least one vertex.
std::pair<int, int> ZeroMorphTarget(BufferData& buffer, uint32_t vertexCount, bool withNormals);

PrimitiveData ConvertDracoMesh(const Mesh& mesh, BufferData& buffer);

// Flags, by record index, the nodes whose morph weights a selected take animates.
std::vector<bool> WeightAnimatedNodes(const std::set<std::string>& selected, const std::vector<NodeData>& nodes,
                                      const Scene* scene);

// An upper bound of the bytes that ConvertAnimations adds to the buffer.
size_t AnimationBytesBound(const std::set<std::string>& selected, const Scene* scene);

// Converts the selected takes of the scene; channels refer to the node records.
void ConvertAnimations(const std::set<std::string>& selected, BufferData& buffer,
                       std::vector<AnimationData>& animations, const std::vector<NodeData>& nodes,
                       const std::vector<MeshData>& meshes, const Scene* scene);

// Per-component bounds of count groups of components floats each. Values that
// are not finite are left out, so the bounds are always valid JSON numbers; a
// component without a finite value gets 0 for both.
void FiniteBounds(const float* values, size_t count, size_t components, std::vector<float>& min,
                  std::vector<float>& max);

int AddUniqueBuffer(BufferData& buffer, TimeCache& timeCache, const std::vector<float>& times);
int SkipCacheBuffer(BufferData& buffer, const std::vector<float>& values);

// In-tangent, value and out-tangent of each key, key by key.
template <typename T>
std::vector<T> interleaveCubicData(const AnimCurve<T>& curve) {
    std::vector<T> result;
    const size_t keys = curve.times.size();
    result.reserve(keys * 3);
    for (size_t k = 0; k < keys; ++k) {
        result.push_back(curve.inTangents[k]);
        result.push_back(curve.values[k]);
        result.push_back(curve.outTangents[k]);
    }
    return result;
}
