// Draco streams over quantized attributes: the accessors of a compressed
// primitive say what its values are (component type and normalization), as
// they would for data in a buffer view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include "draco_fixture.h"
#include "glb_builder.h"

namespace {

// Four points, two triangles sharing the edge 1-2.
const uint32_t kFaces[6] = {0, 1, 2, 2, 1, 3};

struct AttributeValues {
    std::string name;                     // glTF attribute name
    draco::GeometryAttribute::Type type;  // Draco attribute type
    int components;
    int componentType;           // glTF code
    bool normalized;             // as the accessor declares
    std::vector<uint8_t> bytes;  // 4 points, tightly packed, little-endian
};

int ComponentBytes(int componentType) {
    return componentType == 5120 || componentType == 5121 ? 1 : componentType == 5126 ? 4 : 2;
}

draco::DataType DracoType(int componentType) {
    switch (componentType) {
        case 5120: return draco::DT_INT8;
        case 5121: return draco::DT_UINT8;
        case 5122: return draco::DT_INT16;
        case 5123: return draco::DT_UINT16;
        default: return draco::DT_FLOAT32;
    }
}

const char* ElementType(int components) { return components == 2 ? "VEC2" : components == 3 ? "VEC3" : "VEC4"; }

// Values of the type that reach its ends and its middle, spread over the
// components of 4 points.
template <typename T>
std::vector<uint8_t> Spread(int components) {
    const int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const int64_t picks[] = {lo, hi, 0, 1, lo + 1, hi - 1, (lo + hi) / 2, hi / 3, lo / 3, 7, hi / 2, lo / 2};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4 * components; ++i) {
        const T v = T(picks[(i * 5) % 12]);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    return bytes;
}

std::vector<uint8_t> Spread(int componentType, int components) {
    switch (componentType) {
        case 5120: return Spread<int8_t>(components);
        case 5121: return Spread<uint8_t>(components);
        case 5122: return Spread<int16_t>(components);
        default: return Spread<uint16_t>(components);
    }
}

// A Draco stream of the attributes, each of the Draco type of its bytes,
// marked normalized where its accessor is not (the accessor's word counts).
glbtest::Encoded EncodeDraco(const std::vector<AttributeValues>& attributes) {
    std::unique_ptr<draco::Mesh> mesh(new draco::Mesh());
    mesh->set_num_points(4);
    std::map<std::string, int> local;
    for (const AttributeValues& a : attributes) {
        const draco::DataType type = DracoType(a.componentType);
        const int size = ComponentBytes(a.componentType);
        draco::GeometryAttribute ga;
        ga.Init(a.type, nullptr, uint8_t(a.components), type, !a.normalized, int64_t(size * a.components), 0);
        const int id = mesh->AddAttribute(ga, true, 4);
        for (int p = 0; p < 4; ++p)
            mesh->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(p),
                                                   a.bytes.data() + size_t(p) * size_t(size * a.components));
        local[a.name] = id;
    }
    for (int f = 0; f < 2; ++f)
        mesh->AddFace({{draco::PointIndex(kFaces[f * 3]), draco::PointIndex(kFaces[f * 3 + 1]),
                        draco::PointIndex(kFaces[f * 3 + 2])}});
    draco::EncoderBuffer buffer;
    draco::Encoder encoder;
    encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &buffer).ok());
    glbtest::Encoded e;
    e.bytes.assign(buffer.data(), buffer.size());
    for (const auto& entry : local) e.ids[entry.first] = int(mesh->attribute(entry.second)->unique_id());
    return e;
}

std::string Accessor(const AttributeValues& a, int view) {
    return (view >= 0 ? "\"bufferView\":" + std::to_string(view) + "," : std::string()) +
           "\"componentType\":" + std::to_string(a.componentType) +
           ",\"normalized\":" + (a.normalized ? "true" : "false") + ",\"type\":\"" + ElementType(a.components) +
           "\",\"count\":4";
}

// The same mesh with its attributes in buffer views, or in a Draco stream.
std::string Plain(const std::vector<AttributeValues>& attributes) {
    glbtest::Builder b;
    std::string map;
    for (const AttributeValues& a : attributes) {
        const int accessor = b.accessor(Accessor(a, b.view(a.bytes.data(), a.bytes.size())));
        map += (map.empty() ? "\"" : ",\"") + a.name + "\":" + std::to_string(accessor);
    }
    const int indices = b.accessor(std::vector<uint32_t>(kFaces, kFaces + 6), 5125, "SCALAR", 6);
    return b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{" + map + "},\"indices\":" + std::to_string(indices) +
                 "}]}],\"nodes\":[{\"mesh\":0}]");
}

// `declared` gives the accessors, by default those of the encoded attributes.
std::string Compressed(const std::vector<AttributeValues>& attributes,
                       const std::vector<AttributeValues>* declared = nullptr) {
    const glbtest::Encoded e = EncodeDraco(attributes);
    glbtest::Builder b;
    const int view = b.view(e.bytes.data(), e.bytes.size());
    std::string map;
    for (const AttributeValues& a : declared ? *declared : attributes)
        map += (map.empty() ? "\"" : ",\"") + a.name + "\":" + std::to_string(b.accessor(Accessor(a, -1)));
    const std::string indices =
        ",\"indices\":" + std::to_string(b.accessor("\"componentType\":5125,\"type\":\"SCALAR\",\"count\":6"));
    return b.glb("\"meshes\":[{\"primitives\":[" + glbtest::dracoPrimitive(view, e.ids, map, indices) +
                 "]}],\"nodes\":[{\"mesh\":0}]");
}

// The values of one vertex array at each corner of the faces, in face order.
std::vector<float> AtCorners(const Mesh& mesh, const std::vector<float>& values, int components) {
    std::vector<float> corners;
    if (!mesh.indices) return corners;
    for (uint32_t index : *mesh.indices)
        for (int c = 0; c < components; ++c) corners.push_back(values.at(size_t(index) * components + c));
    return corners;
}

}  // namespace

// A primitive whose quantized attributes were compressed with Draco gives the
// scene that the same primitive gives uncompressed.
TEST(GltfQuantizedDraco, CompressedQuantizedAttributesReadAsTheirAccessorsSay) {
    for (int componentType : {5120, 5121, 5122, 5123}) {
        for (bool normalized : {true, false}) {
            SCOPED_TRACE("componentType " + std::to_string(componentType) + (normalized ? " normalized" : ""));
            const std::vector<AttributeValues> attributes = {
                {"POSITION", draco::GeometryAttribute::POSITION, 3, componentType, normalized,
                 Spread(componentType, 3)},
                {"NORMAL", draco::GeometryAttribute::NORMAL, 3, componentType, normalized, Spread(componentType, 3)},
                {"TEXCOORD_0", draco::GeometryAttribute::TEX_COORD, 2, componentType, normalized,
                 Spread(componentType, 2)},
            };
            glbtest::Loaded plain = glbtest::load(Plain(attributes), "plain.glb");
            glbtest::Loaded draco = glbtest::load(Compressed(attributes), "draco.glb");
            ASSERT_TRUE(plain.scene && draco.scene) << plain.err << draco.err;
            const Mesh& p = *plain.scene->root->geometry->meshes[0];
            const Mesh& d = *draco.scene->root->geometry->meshes[0];
            ASSERT_TRUE(p.vertices && d.vertices && p.indices && d.indices);
            EXPECT_EQ(d.indices->size(), 6u);
            // Whatever order the decoder gives the points in, every corner of
            // every face carries the same values.
            EXPECT_EQ(AtCorners(d, d.vertices->positions, 3), AtCorners(p, p.vertices->positions, 3));
            EXPECT_EQ(AtCorners(d, d.vertices->normals, 3), AtCorners(p, p.vertices->normals, 3));
            EXPECT_EQ(AtCorners(d, d.vertices->texCoords[0], 2), AtCorners(p, p.vertices->texCoords[0], 2));
            EXPECT_EQ(AtCorners(p, p.vertices->positions, 3).size(), 18u);
            // Normalized values lie in -1 to 1; others keep the integers.
            float largest = 0.0f;
            for (float v : d.vertices->positions) largest = std::max(largest, std::fabs(v));
            if (normalized)
                EXPECT_EQ(largest, 1.0f);
            else
                EXPECT_GE(largest, 127.0f);
            EXPECT_EQ(draco.err.find("not read"), std::string::npos) << draco.err;
        }
    }
}

// An accessor that cannot hold the values of its Draco attribute leaves that
// attribute out of the primitive, with a warning; the others are read.
TEST(GltfQuantizedDraco, AnAccessorThatCannotHoldItsAttributeIsRefused) {
    const std::vector<uint8_t> wide = Spread(5122, 2);  // int16 values past the int8 range
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const std::vector<uint8_t> floats(reinterpret_cast<const uint8_t*>(uv), reinterpret_cast<const uint8_t*>(uv) + 32);
    const struct {
        const char* why;
        AttributeValues stream;  // as encoded
        int componentType;       // as declared
        int components;          // as declared
    } cases[] = {
        {"TEXCOORD_0 not read from the Draco stream: its accessor's component type (BYTE) cannot hold the stream's "
         "values",
         {"TEXCOORD_0", draco::GeometryAttribute::TEX_COORD, 2, 5122, true, wide},
         5120,
         2},
        {"TEXCOORD_0 not read from the Draco stream: its accessor's component type (UBYTE) cannot hold the stream's "
         "values",
         {"TEXCOORD_0", draco::GeometryAttribute::TEX_COORD, 2, 5120, true, Spread(5120, 2)},  // negative values
         5121,
         2},
        {"TEXCOORD_0 not read from the Draco stream: its accessor's component type (USHORT) cannot hold the "
         "stream's floating-point values",
         {"TEXCOORD_0", draco::GeometryAttribute::TEX_COORD, 2, 5126, true, floats},
         5123,
         2},
        {"TEXCOORD_0 not read from the Draco stream: its accessor is a VEC3, the stream's attribute has 2 components",
         {"TEXCOORD_0", draco::GeometryAttribute::TEX_COORD, 2, 5126, false, floats},
         5126,
         3},
    };
    for (const auto& c : cases) {
        const std::vector<AttributeValues> stream = {
            {"POSITION", draco::GeometryAttribute::POSITION, 3, 5122, true, Spread(5122, 3)}, c.stream};
        std::vector<AttributeValues> declared = stream;
        declared[1].componentType = c.componentType;
        declared[1].components = c.components;
        glbtest::Loaded r = glbtest::load(Compressed(stream, &declared));
        ASSERT_TRUE(r.scene) << r.err;
        EXPECT_NE(r.err.find(std::string("primitive 0: ") + c.why), std::string::npos) << r.err;
        const Mesh& m = *r.scene->root->geometry->meshes[0];
        ASSERT_TRUE(m.vertices);
        EXPECT_EQ(m.vertices->positions.size(), 12u);
        EXPECT_TRUE(m.vertices->texCoords[0].empty());
    }
}
