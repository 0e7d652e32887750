/*
 * Builds one interleaved vertex buffer from separately packed attributes and supplies the size and
 * index helpers for that. The constructor makes two passes: AddInterleavedAttribute first gives
 * each attribute its offset and yields the stride, then the values are copied in, one attribute at
 * a time. Input data must be tightly packed, as element counts come from byte sizes.
 */
#include "graphics/VertexAttribute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const int32_t DataTypeSizeInBytes[7] = {4, 1, 2, 4, 1, 2, 4};

Semantic TexCoordSemantic(int set) {
    if (set >= 1 && set <= 7) {
        return static_cast<Semantic>(static_cast<int32_t>(Semantic::TexCoord0) + set);
    }
    return Semantic::TexCoord0;
}

VertexAttribute TexCoordAttribute(int set) { return TexCoordSemantic(set); }

// The highest attribute value is 14, so the bits fit in the mask; TexCoord0 (7) gives 128.
uint32_t Bit(VertexAttribute attribute) { return 1u << static_cast<uint32_t>(attribute); }

int32_t Index(VertexAttribute attribute) { return static_cast<int32_t>(attribute); }

int32_t NumComponents(VertexAttribute attribute) {
    switch (attribute) {
        case VertexAttribute::Color:
        case VertexAttribute::BlendIndices:
        case VertexAttribute::BlendWeights: return 4;
        default:
            if (attribute >= VertexAttribute::TexCoord0 && attribute <= VertexAttribute::TexCoord7) {
                return 2;
            }
            return 3;
    }
}

int32_t SizeInBytes(const Attribute& attribute) {
    return attribute.numComponents * DataTypeSizeInBytes[static_cast<int32_t>(attribute.type)];
}

int32_t AddInterleavedAttribute(std::vector<InterleavedAttribute>& layout, const Attribute& attribute, int32_t offset) {
    InterleavedAttribute ia;
    static_cast<Attribute&>(ia) = attribute;
    ia.offset = offset;
    layout.push_back(ia);
    // Three UInt8 components occupy 3 bytes, and (3 + 3) / 4 * 4 advances by 4.
    return offset + (SizeInBytes(attribute) + 3) / 4 * 4;
}

InterleavedVertexBuffer::InterleavedVertexBuffer(const std::vector<AttributeData>& input) {
    int32_t running = 0;
    for (const AttributeData& a : input) {
        running = AddInterleavedAttribute(attributes, a, running);
    }
    stride = running;
    if (input.empty()) {
        return;
    }
    const int32_t firstSize = SizeInBytes(input[0]);
    // The guard avoids a division by zero when the first attribute has no components.
    vertexCount = firstSize > 0 ? static_cast<int32_t>(input[0].data.size() / static_cast<size_t>(firstSize)) : 0;
    data.assign(static_cast<size_t>(stride) * static_cast<size_t>(vertexCount), 0);
    for (size_t a = 0; a < input.size(); ++a) {
        const size_t size = static_cast<size_t>(SizeInBytes(input[a]));
        const size_t offset = static_cast<size_t>(attributes[a].offset);
        // Elements beyond a shorter attribute's end are left zero.
        const size_t available = size > 0 ? input[a].data.size() / size : 0;
        // A longer attribute is cut off at vertexCount, which keeps the copy inside data.
        const size_t n = std::min(available, static_cast<size_t>(vertexCount));
        for (size_t j = 0; j < n; ++j) {
            std::memcpy(&data[j * static_cast<size_t>(stride) + offset], &input[a].data[j * size], size);
        }
    }
}

uint8_t NormalizedToByte(double value) {
    const double scaled = value * 255.0;
    if (!(scaled < 255.0)) return 255;  // also NaN
    if (!(scaled > 0.0)) return 0;
    // Adding 0.5 before the floor rounds to nearest: 0.5 scales to 127.5 and gives 128.
    return static_cast<uint8_t>(std::floor(scaled + 0.5));
}
