/*
 * Pins down how vertex attributes are numbered and sized, and how separate attribute arrays are
 * merged into one interleaved buffer. The buffer tests fill each input array with a single byte
 * value, so a byte in the result shows which attribute it came from. Offsets, stride, vertex count
 * and data are then compared with layouts worked out by hand, including padding, unequal lengths
 * and empty input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/VertexAttribute.h"

namespace {

AttributeData attribute(Semantic semantic, DataType type, int components, size_t vertices, uint8_t fill) {
    AttributeData a;
    a.semantic = semantic;
    a.type = type;
    a.numComponents = components;
    a.normalized = type != DataType::Float32;
    // SizeInBytes depends on type and numComponents, so both are set first. Two vertices of one
    // UInt16 give 2 * 2 = 4 bytes.
    a.data.assign(vertices * static_cast<size_t>(SizeInBytes(a)), fill);
    return a;
}

}  // namespace

TEST(VertexAttribute, SemanticsBitsAndSizes) {
    // Sets 0 to 7 have a semantic of their own; the cases 8 and -1, just outside that range, fall
    // back to TexCoord0.
    const struct {
        int set;
        Semantic expected;
    } texCoords[] = {{0, Semantic::TexCoord0}, {1, Semantic::TexCoord1}, {3, Semantic::TexCoord3},
                     {7, Semantic::TexCoord7}, {8, Semantic::TexCoord0}, {-1, Semantic::TexCoord0}};
    for (const auto& c : texCoords) {
        EXPECT_EQ(TexCoordSemantic(c.set), c.expected) << c.set;
    }
    EXPECT_EQ(Bit(VertexAttribute::Position), 0x1u);
    EXPECT_EQ(Bit(VertexAttribute::TexCoord1), 0x100u);
    EXPECT_EQ(NumComponents(VertexAttribute::Color), 4);
    EXPECT_EQ(NumComponents(VertexAttribute::TexCoord7), 2);
    EXPECT_EQ(NumComponents(VertexAttribute::Tangent), 3);

    Attribute a;
    a.type = DataType::UInt16;
    a.numComponents = 4;
    EXPECT_EQ(SizeInBytes(a), 8);
    a.type = DataType::Int8;
    a.numComponents = 3;
    // Three Int8 components count as 3 bytes: the size of an attribute has no padding, which is
    // added only when a buffer is laid out.
    EXPECT_EQ(SizeInBytes(a), 3);
}

TEST(InterleavedVertexBuffer, OffsetsOnMultiplesOfFourWithZeroPadding) {
    const std::vector<AttributeData> input = {
        attribute(Semantic::Position, DataType::Float32, 3, 2, 0x11),
        attribute(Semantic::Color, DataType::UInt8, 4, 2, 0x22),
        attribute(Semantic::TexCoord0, DataType::UInt8, 3, 2, 0x33),
        attribute(Semantic::BlendIndices, DataType::UInt16, 1, 2, 0x44),
    };
    InterleavedVertexBuffer buffer(input);
    ASSERT_EQ(buffer.attributes.size(), 4u);
    // The sizes are 12, 4, 3 and 2 bytes. The third attribute ends at 19, so the fourth starts at
    // 20; that one ends at 22, which rounds up to a stride of 24.
    const int offsets[] = {0, 12, 16, 20};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer.attributes[i].offset, offsets[i]);
        EXPECT_EQ(buffer.attributes[i].semantic, input[i].semantic);
        EXPECT_EQ(buffer.attributes[i].type, input[i].type);
        EXPECT_EQ(buffer.attributes[i].numComponents, input[i].numComponents);
        EXPECT_EQ(buffer.attributes[i].normalized, input[i].normalized);
    }
    EXPECT_EQ(buffer.stride, 24);
    EXPECT_EQ(buffer.vertexCount, 2);
    const std::vector<uint8_t> vertex = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0,    0x44, 0x44, 0,    0};
    std::vector<uint8_t> expected = vertex;
    expected.insert(expected.end(), vertex.begin(), vertex.end());
    EXPECT_EQ(buffer.data, expected);
}

TEST(InterleavedVertexBuffer, VertexCountComesFromFirstAttribute) {
    {
        InterleavedVertexBuffer buffer({attribute(Semantic::Position, DataType::Int8, 3, 5, 0x7f)});
        EXPECT_EQ(buffer.stride, 4);
        EXPECT_EQ(buffer.vertexCount, 5);
        ASSERT_EQ(buffer.data.size(), 20u);
        for (size_t i = 0; i < buffer.data.size(); ++i) {
            // Each vertex has 3 data bytes and one of padding, so indices 3, 7, 11 and so on must
            // be zero.
            EXPECT_EQ(buffer.data[i], i % 4 == 3 ? 0 : 0x7f) << i;
        }
    }
    {
        // A longer later attribute is cut; a shorter one is read only as far
        // as it goes and the rest stays zero.
        InterleavedVertexBuffer buffer({attribute(Semantic::Position, DataType::Float32, 1, 3, 1),
                                        attribute(Semantic::Normal, DataType::UInt8, 4, 9, 2),
                                        attribute(Semantic::Color, DataType::UInt8, 4, 1, 3)});
        EXPECT_EQ(buffer.vertexCount, 3);
        EXPECT_EQ(buffer.data.size(), 36u);
        // The stride is 12, with the color at offset 8. Its single vertex fills bytes 8 to 11; the
        // colors of vertices 1 and 2, at 20 and 32, stay zero.
        EXPECT_EQ(buffer.data[8], 3);
        EXPECT_EQ(buffer.data[12 + 4], 2);
        EXPECT_EQ(buffer.data[12 + 8], 0);
        EXPECT_EQ(buffer.data[24 + 8], 0);
    }
    {
        // With no components a vertex takes 0 bytes, so the count cannot come from dividing the
        // data size by it; the result must be an empty buffer.
        InterleavedVertexBuffer buffer({attribute(Semantic::Position, DataType::Float32, 0, 3, 1)});
        EXPECT_EQ(buffer.vertexCount, 0);
        EXPECT_TRUE(buffer.data.empty());
    }
    // Braces are needed: with parentheses this line would declare a function instead of a buffer.
    InterleavedVertexBuffer empty{std::vector<AttributeData>()};
    EXPECT_EQ(empty.vertexCount, 0);
    EXPECT_EQ(empty.stride, 0);
}
