// Vertex attribute vocabulary and the interleaved vertex buffer.
#pragma once

#include <cstdint>
#include <vector>

enum class VertexAttribute : int32_t {
    Position = 0,
    Normal = 1,
    Tangent = 2,
    Binormal = 3,
    Color = 4,
    BlendIndices = 5,
    BlendWeights = 6,
    TexCoord0 = 7,
    TexCoord1 = 8,
    TexCoord2 = 9,
    TexCoord3 = 10,
    TexCoord4 = 11,
    TexCoord5 = 12,
    TexCoord6 = 13,
    TexCoord7 = 14
};

// The same numbering under the name the writers and the compressor use.
using Semantic = VertexAttribute;

enum class DataType : int32_t { Float32 = 0, Int8 = 1, Int16 = 2, Int32 = 3, UInt8 = 4, UInt16 = 5, UInt32 = 6 };

// Bytes of one component, indexed by DataType.
extern const int32_t DataTypeSizeInBytes[7];

class Attribute {
public:
    Semantic semantic = Semantic::Position;
    DataType type = DataType::Float32;
    int32_t numComponents = 0;
    bool normalized = false;
};

// An attribute with its values for every vertex, tightly packed.
class AttributeData : public Attribute {
public:
    std::vector<uint8_t> data;
};

// An attribute with its byte offset inside one interleaved vertex.
class InterleavedAttribute : public Attribute {
public:
    int32_t offset = 0;
};

// Several attributes packed into one buffer. Each attribute starts on a
// multiple of 4 bytes inside a vertex (padding is zero); the vertex count is
// taken from the first attribute.
class InterleavedVertexBuffer {
public:
    InterleavedVertexBuffer() = default;
    explicit InterleavedVertexBuffer(const std::vector<AttributeData>& attributes);

    int32_t vertexCount = 0;
    int32_t stride = 0;
    std::vector<InterleavedAttribute> attributes;
    std::vector<uint8_t> data;
};

// Appends the attribute to an interleaved vertex layout at byte `offset` of
// the vertex and returns where the next attribute starts: the offset plus the
// attribute's size rounded up to a multiple of 4.
int32_t AddInterleavedAttribute(std::vector<InterleavedAttribute>& layout, const Attribute& attribute, int32_t offset);

// Texture-coordinate set 1 to 7 maps to TexCoord1 to TexCoord7; any other
// value to TexCoord0.
Semantic TexCoordSemantic(int set);
VertexAttribute TexCoordAttribute(int set);
// 1 shifted left by the attribute's value.
uint32_t Bit(VertexAttribute attribute);
int32_t Index(VertexAttribute attribute);
int32_t NumComponents(VertexAttribute attribute);
// Bytes of one element: components times component size.
int32_t SizeInBytes(const Attribute& attribute);

// A normalized value (0 to 1, such as a colour component) as the nearest of
// the 256 steps of a byte; values outside the range are clamped, and NaN
// counts as full intensity (255).
uint8_t NormalizedToByte(double value);
