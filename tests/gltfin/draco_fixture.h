// Draco streams encoded for the import tests.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <draco/compression/config/compression_shared.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include "glb_builder.h"

namespace glbtest {

// Four points, two triangles sharing the edge 1-2.
const float kPositions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const uint8_t kColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 51, 51}};
const uint8_t kJoints[4][4] = {{0, 1, 2, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 0, 0, 0}};
const float kUVs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

template <typename T, size_t N>
inline int addAttribute(draco::PointCloud& pc, draco::GeometryAttribute::Type type, draco::DataType dataType,
                        const T (&values)[4][N], bool normalized = false) {
    draco::GeometryAttribute ga;
    ga.Init(type, nullptr, uint8_t(N), dataType, normalized, int64_t(sizeof(T) * N), 0);
    int id = pc.AddAttribute(ga, true, 4);
    for (int i = 0; i < 4; ++i) pc.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), values[i]);
    return id;
}

// Draco ids of the attributes by glTF name, and the encoded bytes.
struct Encoded {
    std::map<std::string, int> ids;
    std::string bytes;
};

inline Encoded encodeDraco(bool pointCloud) {
    std::unique_ptr<draco::PointCloud> pc(pointCloud ? new draco::PointCloud() : new draco::Mesh());
    pc->set_num_points(4);
    Encoded e;
    e.ids["POSITION"] = addAttribute(*pc, draco::GeometryAttribute::POSITION, draco::DT_FLOAT32, kPositions);
    e.ids["COLOR_0"] = addAttribute(*pc, draco::GeometryAttribute::COLOR, draco::DT_UINT8, kColors);
    e.ids["JOINTS_0"] = addAttribute(*pc, draco::GeometryAttribute::GENERIC, draco::DT_UINT8, kJoints);
    e.ids["TEXCOORD_0"] = addAttribute(*pc, draco::GeometryAttribute::TEX_COORD, draco::DT_FLOAT32, kUVs);
    draco::EncoderBuffer buffer;
    draco::Encoder encoder;
    encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);  // keeps the face order
    if (pointCloud) {
        EXPECT_TRUE(encoder.EncodePointCloudToBuffer(*pc, &buffer).ok());
    } else {
        auto& mesh = static_cast<draco::Mesh&>(*pc);
        mesh.AddFace({{draco::PointIndex(0), draco::PointIndex(1), draco::PointIndex(2)}});
        mesh.AddFace({{draco::PointIndex(2), draco::PointIndex(1), draco::PointIndex(3)}});
        EXPECT_TRUE(encoder.EncodeMeshToBuffer(mesh, &buffer).ok());
    }
    e.bytes.assign(buffer.data(), buffer.size());
    for (auto& id : e.ids) id.second = pc->attribute(id.second)->unique_id();
    return e;
}

// A primitive whose Draco stream lies in buffer view `view` (none when negative).
inline std::string dracoPrimitive(int view, const std::map<std::string, int>& ids, const std::string& attributes,
                                  const std::string& extra = "") {
    std::string map;
    for (const auto& [name, id] : ids) map += (map.empty() ? "\"" : ",\"") + name + "\":" + std::to_string(id);
    return "{\"attributes\":{" + attributes + "},\"extensions\":{\"KHR_draco_mesh_compression\":{" +
           (view >= 0 ? "\"bufferView\":" + std::to_string(view) + "," : std::string()) + "\"attributes\":{" + map +
           "}}}" + extra + "}";
}

// What a compressed primitive's accessors declare, as writers give them:
// accessors without data for POSITION (`vertices` elements) and for the
// indices (`indices` elements). Returns the attribute member and adds the
// "indices" member to `extra`.
inline std::string declaredAccessors(Builder& b, std::string& extra, int vertices = 4, int indices = 6) {
    extra =
        ",\"indices\":" +
        std::to_string(b.accessor("\"componentType\":5125,\"type\":\"SCALAR\",\"count\":" + std::to_string(indices))) +
        extra;
    return "\"POSITION\":" +
           std::to_string(b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":" + std::to_string(vertices)));
}

}  // namespace glbtest
