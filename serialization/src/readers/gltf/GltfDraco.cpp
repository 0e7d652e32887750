#include <algorithm>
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

template <typename Dst>
std::vector<Dst> ExtractDracoData(const draco::PointAttribute& attribute, const draco::PointCloud& cloud) {
    switch (attribute.data_type()) {
        case draco::DT_INT8: return ExtractDracoData<Dst, int8_t>(attribute, cloud);
        case draco::DT_UINT8: return ExtractDracoData<Dst, uint8_t>(attribute, cloud);
        case draco::DT_INT16: return ExtractDracoData<Dst, int16_t>(attribute, cloud);
        case draco::DT_UINT16: return ExtractDracoData<Dst, uint16_t>(attribute, cloud);
        case draco::DT_INT32: return ExtractDracoData<Dst, int32_t>(attribute, cloud);
        case draco::DT_UINT32: return ExtractDracoData<Dst, uint32_t>(attribute, cloud);
        case draco::DT_INT64: return ExtractDracoData<Dst, int64_t>(attribute, cloud);
        case draco::DT_UINT64: return ExtractDracoData<Dst, uint64_t>(attribute, cloud);
        case draco::DT_FLOAT32: return ExtractDracoData<Dst, float>(attribute, cloud);
        case draco::DT_FLOAT64: return ExtractDracoData<Dst, double>(attribute, cloud);
        default: return {};
    }
}

// An attribute by glTF name through the extension's map of Draco unique IDs,
// counted against the input's limit. `components` receives the attribute's
// component count (0 when absent).
template <typename Dst>
std::vector<Dst> ExtractDracoData(const std::string& name, const gltf::AttributeMap& attributes,
                                  const draco::PointCloud& cloud, const GltfLoadState& state,
                                  int* components = nullptr) {
    if (components) *components = 0;
    auto it = attributes.find(name);
    if (it == attributes.end() || it->second < 0) return {};
    const draco::PointAttribute* attribute = cloud.GetAttributeByUniqueId(uint32_t(it->second));
    if (!attribute) return {};
    if (components) *components = attribute->num_components();
    const int64_t bytes =
        int64_t(cloud.num_points()) * std::max(0, int(attribute->num_components())) * int64_t(sizeof(Dst));
    if (!ChargeExtraction(bytes, state)) return {};
    std::vector<Dst> values = ExtractDracoData<Dst>(*attribute, cloud);
    if (values.empty()) ReleaseExtraction(bytes, state);
    return values;
}

// Bytes that a decoded mesh holds: its faces, and the values and the
// point-to-value map of each attribute.
int64_t DecodedBytes(const draco::Mesh& mesh) {
    int64_t bytes = int64_t(mesh.num_faces()) * int64_t(sizeof(draco::Mesh::Face));
    for (int i = 0; i < mesh.num_attributes(); ++i) {
        const draco::PointAttribute* attribute = mesh.attribute(i);
        if (!attribute) continue;
        if (attribute->buffer()) bytes += int64_t(attribute->buffer()->data_size());
        if (!attribute->is_mapping_identity())
            bytes += int64_t(attribute->indices_map_size()) * int64_t(sizeof(draco::AttributeValueIndex));
    }
    return bytes;
}

// True for the attribute names that vertex arrays are made from.
bool IsReadAttribute(const std::string& name) {
    static const char* const kNames[] = {"POSITION",   "NORMAL",     "COLOR_0",    "TEXCOORD_0",
                                         "TEXCOORD_1", "TEXCOORD_2", "TEXCOORD_3", "TEXCOORD_4",
                                         "TEXCOORD_5", "TEXCOORD_6", "TEXCOORD_7"};
    for (const char* known : kNames)
        if (name == known) return true;
    return name.compare(0, 7, "JOINTS_") == 0 || name.compare(0, 8, "WEIGHTS_") == 0;
}

// Bytes of the arrays made from a decoded mesh: its index list and, for each
// attribute read from it, 4 bytes per component and point (colours are
// widened to four components while the three are still held).
int64_t KeptBytes(const draco::Mesh& mesh, const gltf::AttributeMap& attributes) {
    int64_t bytes = int64_t(mesh.num_faces()) * 3 * int64_t(sizeof(uint32_t));
    for (const auto& entry : attributes) {
        if (entry.second < 0 || !IsReadAttribute(entry.first)) continue;
        const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(uint32_t(entry.second));
        if (!attribute) continue;
        int64_t components = std::max(0, int(attribute->num_components()));
        if (entry.first == "COLOR_0") components += 4;
        bytes += int64_t(mesh.num_points()) * components * 4;
    }
    return bytes;
}

// Gives `bytes` back to the input's limit when it goes out of scope.
struct ReleasedAtExit {
    int64_t bytes;
    const GltfLoadState& state;
    ~ReleasedAtExit() { ReleaseExtraction(bytes, state); }
};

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
    if (draco.bufferView < 0) return result;
    if (state.overBudget) return refuse(RefusalText(Refusal::OverBudget));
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
    result.vertices = int64_t(dm->num_points());
    // The first decoding of a stream widens the input's limit by what it
    // holds at most: the decoded mesh and the arrays made from it.
    const ReleasedAtExit decodedMesh{DecodedBytes(*dm), state};
    if (state.dracoStreamsPriced.insert(view.byteOffset).second)
        state.dracoAllowance += decodedMesh.bytes + KeptBytes(*dm, draco.attributes);
    // The decoded mesh counts against the limit while it lives, and so do the
    // index list and vertex arrays made from it.
    if (!ChargeExtraction(decodedMesh.bytes, state)) return refuse(RefusalText(Refusal::OverBudget));
    const int64_t indexBytes = int64_t(dm->num_faces()) * 3 * int64_t(sizeof(uint32_t));
    if (!ChargeExtraction(indexBytes, state)) return refuse(RefusalText(Refusal::OverBudget));

    auto* indices = new std::vector<uint32_t>();
    indices->reserve(size_t(dm->num_faces()) * 3);
    for (draco::FaceIndex f(0); f < dm->num_faces(); ++f) {
        const draco::Mesh::Face& face = dm->face(f);
        for (int k = 0; k < 3; ++k) {
            if (face[k].value() >= dm->num_points()) {
                delete indices;
                ReleaseExtraction(indexBytes, state);
                return refuse("face names a missing point");
            }
            indices->push_back(face[k].value());
        }
    }

    const gltf::AttributeMap& attributes = draco.attributes;
    auto* vertices = new VertexBufferData();
    vertices->positions = ExtractDracoData<float>("POSITION", attributes, *dm, state);
    vertices->normals = ExtractDracoData<float>("NORMAL", attributes, *dm, state);
    int colorComponents = 0;
    vertices->colors = ExtractDracoData<float>("COLOR_0", attributes, *dm, state, &colorComponents);
    WidenColorsToRGBA(vertices->colors, colorComponents, state);
    vertices->blendWeights = ExtractDracoData<float>("WEIGHTS_0", attributes, *dm, state);
    for (int k = 0; k < 8; ++k)
        vertices->texCoords[k] = ExtractDracoData<float>("TEXCOORD_" + std::to_string(k), attributes, *dm, state);
    vertices->blendIndices = ExtractDracoData<uint16_t>("JOINTS_0", attributes, *dm, state);
    InfluenceSets further;
    for (const auto& set : FurtherInfluenceSets(attributes)) {
        further.joints.push_back(ExtractDracoData<uint16_t>(set.first, attributes, *dm, state));
        further.weights.push_back(ExtractDracoData<float>(set.second, attributes, *dm, state));
    }
    KeepFourLargestInfluences(*vertices, further);
    ReleaseInfluenceSets(further, state);
    if (state.overBudget) {  // some arrays were not made: the file is refused
        delete indices;
        delete vertices;
        return refuse(RefusalText(Refusal::OverBudget));
    }

    mesh->indices = indices;
    mesh->vertices = vertices;
    result.status = indices->empty() ? ExtractStatus::Empty : ExtractStatus::Read;
    return result;
}

std::string DracoDeclarationRefusal(const gltf::MeshPrimitive& primitive, int64_t vertices, int64_t indices,
                                    const GltfLoadState& state) {
    const gltf::AttributeMap& stream = primitive.extensions->KHR_draco_mesh_compression->attributes;
    int64_t declaredVertices = -1, declaredIndices = 0;
    for (const auto& entry : stream) {
        const gltf::Accessor* accessor = FindAccessor(AttributeIndex(entry.first, primitive.attributes), state);
        if (!accessor) continue;
        const int64_t count = std::max<int64_t>(0, accessor->count);
        declaredVertices = declaredVertices < 0 ? count : std::min(declaredVertices, count);
    }
    declaredVertices = std::max<int64_t>(0, declaredVertices);
    if (const gltf::Accessor* accessor = FindAccessor(primitive.indices, state))
        declaredIndices = std::max<int64_t>(0, accessor->count);
    if (vertices <= declaredVertices && indices <= declaredIndices) return {};
    return "it holds " + std::to_string(vertices) + " vertices and " + std::to_string(indices) +
           " indices, more than its accessors declare (" + std::to_string(declaredVertices) + " and " +
           std::to_string(declaredIndices) + ")";
}
