#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include "graph/Geometry.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfConvert.h"

namespace {

// Calls `take` with the bytes of each point's value (`valueSize` bytes), point
// 0 first. False, having stopped, when a value lies outside the attribute's
// buffer or `take` returns false.
template <typename Take>
bool ForEachPointValue(const draco::PointAttribute& attribute, const draco::PointCloud& cloud, size_t valueSize,
                       Take&& take) {
    const draco::DataBuffer* buffer = attribute.buffer();
    const uint32_t points = cloud.num_points();
    if (!buffer) return false;
    if (!attribute.is_mapping_identity() && attribute.indices_map_size() < points) return false;
    for (uint32_t i = 0; i < points; ++i) {
        const draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(i));
        const int64_t pos = attribute.byte_offset() + attribute.byte_stride() * int64_t(index.value());
        if (pos < 0 || uint64_t(pos) + valueSize > buffer->data_size()) return false;
        if (!take(buffer->data() + pos)) return false;
    }
    return true;
}

// The values as the stream's own type and flags say (colours are always
// normalized).
template <typename Dst, typename Src>
std::vector<Dst> ExtractDracoData(const draco::PointAttribute& attribute, const draco::PointCloud& cloud) {
    const int n = attribute.num_components();
    const uint32_t points = cloud.num_points();
    if (n <= 0 || points == 0) return {};
    const bool normalized = attribute.normalized() || attribute.attribute_type() == draco::GeometryAttribute::COLOR;
    std::vector<Dst> result;
    result.reserve(size_t(points) * size_t(n));
    Src value[256];
    const bool read = ForEachPointValue(attribute, cloud, size_t(n) * sizeof(Src), [&](const uint8_t* bytes) {
        std::memcpy(value, bytes, size_t(n) * sizeof(Src));
        for (int j = 0; j < n; ++j) result.push_back(ConvertComponent<Dst, Src>(value[j], normalized));
        return true;
    });
    return read ? result : std::vector<Dst>();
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

// One integer component of a Draco data type at `bytes`; false for a type
// that is not an integer, or an unsigned 64-bit value past the signed range
// (which no glTF component type holds).
bool ReadInteger(const uint8_t* bytes, draco::DataType type, int64_t& value) {
    auto read = [bytes](auto v) {
        std::memcpy(&v, bytes, sizeof v);
        return v;
    };
    switch (type) {
        case draco::DT_INT8: value = read(int8_t()); return true;
        case draco::DT_UINT8: value = read(uint8_t()); return true;
        case draco::DT_INT16: value = read(int16_t()); return true;
        case draco::DT_UINT16: value = read(uint16_t()); return true;
        case draco::DT_INT32: value = read(int32_t()); return true;
        case draco::DT_UINT32: value = read(uint32_t()); return true;
        case draco::DT_INT64: value = read(int64_t()); return true;
        case draco::DT_UINT64: {
            const uint64_t v = read(uint64_t());
            value = int64_t(v);
            return v <= uint64_t(std::numeric_limits<int64_t>::max());
        }
        default: return false;
    }
}

// The integer values of the stream stored as `Stored`, the component type its
// glTF accessor declares, then read as that accessor reads them. `fits` is
// false, and the result empty, when a value lies outside that type.
template <typename Dst, typename Stored>
std::vector<Dst> ExtractDeclaredData(const draco::PointAttribute& attribute, const draco::PointCloud& cloud,
                                     bool normalized, bool& fits) {
    const int n = attribute.num_components();
    const uint32_t points = cloud.num_points();
    if (n <= 0 || points == 0) return {};
    const draco::DataType type = attribute.data_type();
    const int32_t length = draco::DataTypeLength(type);
    if (length <= 0) {  // not a type that values are read in
        fits = false;
        return {};
    }
    const size_t size = size_t(length);
    std::vector<Dst> result;
    result.reserve(size_t(points) * size_t(n));
    const bool read = ForEachPointValue(attribute, cloud, size_t(n) * size, [&](const uint8_t* bytes) {
        for (int j = 0; j < n; ++j) {
            int64_t v = 0;
            if (!ReadInteger(bytes + size_t(j) * size, type, v) || v < int64_t(std::numeric_limits<Stored>::min()) ||
                v > int64_t(std::numeric_limits<Stored>::max())) {
                fits = false;
                return false;
            }
            result.push_back(ConvertComponent<Dst, Stored>(Stored(v), normalized));
        }
        return true;
    });
    return read ? result : std::vector<Dst>();
}

template <typename Dst>
std::vector<Dst> ExtractDeclaredData(const draco::PointAttribute& attribute, const draco::PointCloud& cloud,
                                     gltf::ComponentType stored, bool normalized, bool& fits) {
    switch (stored) {
        case gltf::BYTE: return ExtractDeclaredData<Dst, int8_t>(attribute, cloud, normalized, fits);
        case gltf::UBYTE: return ExtractDeclaredData<Dst, uint8_t>(attribute, cloud, normalized, fits);
        case gltf::SHORT: return ExtractDeclaredData<Dst, int16_t>(attribute, cloud, normalized, fits);
        case gltf::USHORT: return ExtractDeclaredData<Dst, uint16_t>(attribute, cloud, normalized, fits);
        case gltf::INT: return ExtractDeclaredData<Dst, int32_t>(attribute, cloud, normalized, fits);
        case gltf::UINT: return ExtractDeclaredData<Dst, uint32_t>(attribute, cloud, normalized, fits);
        default: return {};
    }
}

// A decoded stream with the attribute maps that name its attributes: the
// extension's (glTF name to Draco unique ID) and the primitive's (glTF name
// to the accessor that declares the values' type). The first attribute whose
// accessor cannot hold its values is named in `refusal`.
struct DracoSource {
    const gltf::AttributeMap& stream;
    const gltf::AttributeMap& declared;
    const draco::PointCloud& cloud;
    const GltfLoadState& state;
    std::string refusal;
};

// Why the accessor cannot hold the attribute's values, or nothing when it can
// (or there is no accessor: then the stream's own type and flags are taken).
std::string DeclarationMismatch(const gltf::Accessor* accessor, const draco::PointAttribute& attribute) {
    if (!accessor) return {};
    std::ostringstream why;
    if (gltf::ElementSize(accessor->type) != attribute.num_components())
        why << "its accessor is a " << accessor->type << ", the stream's attribute has "
            << int(attribute.num_components()) << " components";
    else if (accessor->componentType != gltf::FLOAT &&
             (attribute.data_type() == draco::DT_FLOAT32 || attribute.data_type() == draco::DT_FLOAT64))
        why << "its accessor's component type (" << accessor->componentType
            << ") cannot hold the stream's floating-point values";
    return why.str();
}

// An attribute by glTF name, decoded into the type its accessor declares (as
// that accessor would read from a buffer view) and counted against the
// input's limit. `components` receives the attribute's component count (0
// when absent or refused).
template <typename Dst>
std::vector<Dst> ExtractDracoData(const std::string& name, DracoSource& source, int* components = nullptr) {
    if (components) *components = 0;
    auto it = source.stream.find(name);
    if (it == source.stream.end() || it->second < 0) return {};
    const draco::PointAttribute* attribute = source.cloud.GetAttributeByUniqueId(uint32_t(it->second));
    if (!attribute) return {};
    const gltf::Accessor* accessor = FindAccessor(AttributeIndex(name, source.declared), source.state);
    auto refuse = [&](const std::string& why) {
        if (source.refusal.empty()) source.refusal = name + " not read from the Draco stream: " + why;
        return std::vector<Dst>();
    };
    std::string mismatch = DeclarationMismatch(accessor, *attribute);
    if (!mismatch.empty()) return refuse(mismatch);
    const int64_t bytes =
        int64_t(source.cloud.num_points()) * std::max(0, int(attribute->num_components())) * int64_t(sizeof(Dst));
    if (!ChargeExtraction(bytes, source.state)) return {};
    std::vector<Dst> values;
    bool fits = true;
    if (accessor && accessor->componentType != gltf::FLOAT)
        values = ExtractDeclaredData<Dst>(*attribute, source.cloud, accessor->componentType,
                                          accessor->normalized || name == "COLOR_0", fits);
    else
        values = ExtractDracoData<Dst>(*attribute, source.cloud);
    if (values.empty()) ReleaseExtraction(bytes, source.state);
    if (!fits) {
        std::ostringstream why;
        why << "its accessor's component type (" << accessor->componentType << ") cannot hold the stream's values";
        return refuse(why.str());
    }
    if (components) *components = attribute->num_components();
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
    DracoSource source{attributes, primitive.attributes, *dm, state, {}};
    auto* vertices = new VertexBufferData();
    vertices->positions = ExtractDracoData<float>("POSITION", source);
    vertices->normals = ExtractDracoData<float>("NORMAL", source);
    int colorComponents = 0;
    vertices->colors = ExtractDracoData<float>("COLOR_0", source, &colorComponents);
    WidenColorsToRGBA(vertices->colors, colorComponents, state);
    vertices->blendWeights = ExtractDracoData<float>("WEIGHTS_0", source);
    for (int k = 0; k < 8; ++k)
        vertices->texCoords[k] = ExtractDracoData<float>("TEXCOORD_" + std::to_string(k), source);
    vertices->blendIndices = ExtractDracoData<uint16_t>("JOINTS_0", source);
    InfluenceSets further;
    for (const auto& set : FurtherInfluenceSets(attributes)) {
        further.joints.push_back(ExtractDracoData<uint16_t>(set.first, source));
        further.weights.push_back(ExtractDracoData<float>(set.second, source));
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
    result.attributeRefusal = source.refusal;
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
