#include <cstring>
#include <memory>
#include <string>

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include "graph/Geometry.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfConvert.h"

namespace {

template <typename Dst, typename Src>
std::vector<Dst> ExtractDracoData(const draco::PointAttribute& attribute, const draco::PointCloud& cloud) {
    const int n = attribute.num_components();
    const uint32_t points = cloud.num_points();
    if (n <= 0 || points == 0) return {};
    const draco::DataBuffer* buffer = attribute.buffer();
    if (!buffer) return {};
    if (!attribute.is_mapping_identity() && attribute.indices_map_size() < points) return {};
    const bool normalized = attribute.normalized() || attribute.attribute_type() == draco::GeometryAttribute::COLOR;
    const size_t valueSize = size_t(n) * sizeof(Src);

    std::vector<Dst> result;
    result.reserve(size_t(points) * size_t(n));
    Src value[256];
    for (uint32_t i = 0; i < points; ++i) {
        const draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(i));
        const int64_t pos = attribute.byte_offset() + attribute.byte_stride() * int64_t(index.value());
        if (pos < 0 || uint64_t(pos) + valueSize > buffer->data_size()) return {};
        std::memcpy(value, buffer->data() + pos, valueSize);
        for (int j = 0; j < n; ++j) result.push_back(ConvertComponent<Dst, Src>(value[j], normalized));
    }
    return result;
}

// An attribute by glTF name through the extension's map of Draco unique IDs.
// `components` receives the attribute's component count (0 when absent).
template <typename Dst>
std::vector<Dst> ExtractDracoData(const std::string& name, const gltf::AttributeMap& attributes,
                                  const draco::PointCloud& cloud, int* components = nullptr) {
    if (components) *components = 0;
    auto it = attributes.find(name);
    if (it == attributes.end() || it->second < 0) return {};
    const draco::PointAttribute* attribute = cloud.GetAttributeByUniqueId(uint32_t(it->second));
    if (!attribute) return {};
    if (components) *components = attribute->num_components();
    switch (attribute->data_type()) {
        case draco::DT_INT8: return ExtractDracoData<Dst, int8_t>(*attribute, cloud);
        case draco::DT_UINT8: return ExtractDracoData<Dst, uint8_t>(*attribute, cloud);
        case draco::DT_INT16: return ExtractDracoData<Dst, int16_t>(*attribute, cloud);
        case draco::DT_UINT16: return ExtractDracoData<Dst, uint16_t>(*attribute, cloud);
        case draco::DT_INT32: return ExtractDracoData<Dst, int32_t>(*attribute, cloud);
        case draco::DT_UINT32: return ExtractDracoData<Dst, uint32_t>(*attribute, cloud);
        case draco::DT_INT64: return ExtractDracoData<Dst, int64_t>(*attribute, cloud);
        case draco::DT_UINT64: return ExtractDracoData<Dst, uint64_t>(*attribute, cloud);
        case draco::DT_FLOAT32: return ExtractDracoData<Dst, float>(*attribute, cloud);
        case draco::DT_FLOAT64: return ExtractDracoData<Dst, double>(*attribute, cloud);
        default: return {};
    }
}

}  // namespace

DracoResult DecodeDracoMesh(Mesh* mesh, const gltf::MeshPrimitive& primitive, GltfLoadState& state) {
    DracoResult result;
    auto refuse = [&result](const char* reason) {
        result.status = ExtractStatus::Refused;
        result.reason = reason;
        return result;
    };
    if (!primitive.extensions || !primitive.extensions->KHR_draco_mesh_compression) return result;
    const gltf::KHR_draco_mesh_compression& draco = *primitive.extensions->KHR_draco_mesh_compression;
    const GltfData& data = *state.data;
    const gltf::BufferView& view = data.gltf.bufferViews[size_t(draco.bufferView)];
    // A stream outside the binary chunk is taken, and gives an empty mesh.
    if (!ViewInChunk(view, data)) return refuse("stream outside the binary chunk");
    BinScratch scratch;
    const uint8_t* stream = BinBytes(data, view.byteOffset, view.byteLength, scratch);
    if (!stream) return refuse("stream unreadable");

    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(stream), size_t(view.byteLength));
    auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    if (!type.ok()) return refuse("not a Draco stream");
    if (type.value() == draco::POINT_CLOUD) {
        draco::Decoder decoder;
        decoder.DecodePointCloudFromBuffer(&buffer);
        return refuse("point cloud");
    }
    if (type.value() != draco::TRIANGULAR_MESH) return refuse("unknown geometry type");

    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok() || !decoded.value()) return refuse("mesh does not decode");
    std::unique_ptr<draco::Mesh> dm = std::move(decoded).value();

    auto* indices = new std::vector<uint32_t>();
    indices->reserve(size_t(dm->num_faces()) * 3);
    for (draco::FaceIndex f(0); f < dm->num_faces(); ++f) {
        const draco::Mesh::Face& face = dm->face(f);
        for (int k = 0; k < 3; ++k) {
            if (face[k].value() >= dm->num_points()) {
                delete indices;
                return refuse("face names a missing point");
            }
            indices->push_back(face[k].value());
        }
    }

    const gltf::AttributeMap& attributes = draco.attributes;
    auto* vertices = new VertexBufferData();
    vertices->positions = ExtractDracoData<float>("POSITION", attributes, *dm);
    vertices->normals = ExtractDracoData<float>("NORMAL", attributes, *dm);
    int colorComponents = 0;
    vertices->colors = ExtractDracoData<float>("COLOR_0", attributes, *dm, &colorComponents);
    WidenColorsToRGBA(vertices->colors, colorComponents);
    vertices->blendWeights = ExtractDracoData<float>("WEIGHTS_0", attributes, *dm);
    for (int k = 0; k < 8; ++k)
        vertices->texCoords[k] = ExtractDracoData<float>("TEXCOORD_" + std::to_string(k), attributes, *dm);
    vertices->blendIndices = ExtractDracoData<uint16_t>("JOINTS_0", attributes, *dm);

    mesh->indices = indices;
    mesh->vertices = vertices;
    result.status = indices->empty() ? ExtractStatus::Empty : ExtractStatus::Read;
    return result;
}

bool GetDracoMesh(Mesh* mesh, const gltf::MeshPrimitive& primitive, GltfLoadState& state) {
    return DecodeDracoMesh(mesh, primitive, state).status != ExtractStatus::Absent;
}
