// Geometry of the scene model: meshes, vertex arrays, skins, morph targets and
// the compressed form of a mesh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/BaseObject.h"
#include "graphics/VertexAttribute.h"
#include "math/BoundingBox.h"
#include "math/Matrix.h"

class Material;

// Mesh::type codes.
enum PrimitiveType : int32_t { Points = 0, Lines = 1, LineStrip = 2, Triangles = 3, TriangleStrip = 4 };

// A texture-coordinate set that UV unwrapping laid out: its number (-1: none)
// and the size of its atlas in texels, which the coordinates are divided by.
struct UnwrappedTexCoords {
    int32_t set = -1;
    uint32_t atlasWidth = 0;
    uint32_t atlasHeight = 0;
};

// Per-vertex arrays of a mesh; the vertex count is the number of positions and
// every non-empty array holds one group per vertex.
class VertexBufferData {
public:
    std::vector<float> positions;        // 3 per vertex
    std::vector<float> normals;          // 3 per vertex
    std::vector<float> colors;           // 4 per vertex (r, g, b, a)
    std::vector<uint16_t> blendIndices;  // 4 joint indices per vertex
    std::vector<float> blendWeights;     // 4 per vertex
    std::vector<float> texCoords[8];     // sets 0 to 7, 2 per vertex
    UnwrappedTexCoords unwrapped;
};

class DracoAttribute {
public:
    Semantic semantic = Semantic::Position;
    DataType type = DataType::Float32;  // of the source values: Float32 or UInt16
    int32_t numComponents = 0;
    bool normalized = false;
    int32_t offset = 0;      // running byte offset over the attributes before this one
    int32_t dracoId = 0;     // id the Draco mesh gave the attribute
    std::vector<float> min;  // per component; empty when the source is too short
    std::vector<float> max;
};

// A mesh compressed by the Draco encoder.
class DracoData {
public:
    int32_t vertexCount = 0;  // points written (after de-duplication)
    int32_t indexCount = 0;   // three times the faces written
    std::vector<uint8_t> bytes;
    std::vector<DracoAttribute> attributes;
};

class Skin {
public:
    std::vector<Matrix> inverseBindMatrices;  // one per joint
    std::vector<uint64_t> joints;             // unique IDs of the joint nodes
};

// Sparse per-vertex deltas. A reader fills a dense target (count = vertex
// count, indices null, both delta arrays set) and calls Compress once. The
// arrays are allocated with new[] and freed by the destructor.
class MorphTarget {
public:
    MorphTarget() = default;
    MorphTarget(const MorphTarget&) = delete;
    MorphTarget& operator=(const MorphTarget&) = delete;
    ~MorphTarget();

    // Keeps the entries of which a position or normal delta exceeds the
    // threshold in absolute value, records their vertex indices and the box
    // of the origin and the kept position deltas.
    void Compress(float threshold);

    uint32_t* indices = nullptr;
    uint32_t count = 0;
    uint32_t vertexCount = 0;
    float* deltaPositions = nullptr;  // 3 per entry
    float* deltaNormals = nullptr;    // 3 per entry
    std::string name;
    BoundingBox aabb;
    float defaultWeight = 0.0f;
};

// Deleting a Morph frees the list, not the targets.
class Morph {
public:
    Morph() = default;
    Morph(const Morph&) = delete;
    // Leaves the targets unchanged.
    Morph& operator=(const Morph&) { return *this; }
    virtual ~Morph() = default;

    std::vector<MorphTarget*> targets;
};

// One drawable primitive. Nothing here is owned by the mesh itself; the Scene
// frees what its meshes reach when it is deleted.
class Mesh {
public:
    int32_t type = Triangles;  // PrimitiveType
    Material* material = nullptr;
    std::vector<uint32_t>* indices = nullptr;  // null: not indexed
    VertexBufferData* vertices = nullptr;
    Skin* skin = nullptr;
    Morph* morph = nullptr;
    std::shared_ptr<const DracoData> dracoData;  // shared by meshes over the same geometry
    BoundingBox aabb;
};

// A named list of meshes; deleting it frees the list, not the meshes.
class Geometry : public BaseObject {
public:
    std::vector<Mesh*> meshes;
};

// Sets the corners of the mesh's box from its positions.
void CalcBoundingBox(Mesh& mesh);
// With at least one (x, y, z) triple, sets the corners to the per-axis
// minimum and maximum over the complete triples and returns true; otherwise
// leaves the box and returns false. The defined flag is not changed.
bool CalcBoundingBox(BoundingBox& box, const std::vector<float>& positions);
