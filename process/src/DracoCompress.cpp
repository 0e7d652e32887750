// Draco compression of the scene's triangle meshes.
#include "DracoCompress.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include <draco/compression/encode.h>
#include <draco/compression/expert_encode.h>
#include <draco/mesh/mesh.h>

#include <cstdio>
#include <memory>

#include "Options.h"
#include "graph/Scene.h"
#include "graphics/Material.h"

namespace {

draco::GeometryAttribute::Type GetDracoAttributeType(Semantic semantic) {
    switch (semantic) {
        case Semantic::Position: return draco::GeometryAttribute::POSITION;
        case Semantic::Normal: return draco::GeometryAttribute::NORMAL;
        case Semantic::Tangent:
        case Semantic::Binormal:
        case Semantic::BlendIndices:
        case Semantic::BlendWeights: return draco::GeometryAttribute::GENERIC;
        case Semantic::Color: return draco::GeometryAttribute::COLOR;
        case Semantic::TexCoord0:
        case Semantic::TexCoord1:
        case Semantic::TexCoord2:
        case Semantic::TexCoord3:
        case Semantic::TexCoord4:
        case Semantic::TexCoord5:
        case Semantic::TexCoord6:
        case Semantic::TexCoord7: return draco::GeometryAttribute::TEX_COORD;
    }
    return draco::GeometryAttribute::POSITION;
}

draco::DataType GetDracoDataType(const std::vector<float>&) { return draco::DT_FLOAT32; }
draco::DataType GetDracoDataType(const std::vector<uint16_t>&) { return draco::DT_UINT16; }
DataType GetDataType(const std::vector<float>&) { return DataType::Float32; }
DataType GetDataType(const std::vector<uint16_t>&) { return DataType::UInt16; }

template <typename T>
void calcMinMax(std::vector<float>& min, std::vector<float>& max, const std::vector<T>& values, int32_t numComponents) {
    if (numComponents <= 0 || values.size() < size_t(numComponents)) return;
    const size_t n = size_t(numComponents);
    // Values that are not finite are passed over (glTF bounds must be
    // numbers); a component without a finite value gets 0.
    min.assign(n, 0.0f);
    max.assign(n, 0.0f);
    std::vector<bool> seen(n, false);
    const size_t tuples = values.size() / n;
    for (size_t t = 0; t < tuples; ++t)
        for (size_t c = 0; c < n; ++c) {
            const float v = float(values[t * n + c]);
            if (!std::isfinite(v)) continue;
            if (!seen[c]) {
                min[c] = max[c] = v;
                seen[c] = true;
            }
            if (v < min[c]) min[c] = v;
            if (v > max[c]) max[c] = v;
        }
}

template <typename T>
DracoAttribute AddDracoAttribute(draco::Mesh& mesh, Semantic semantic, int32_t numComponents, bool normalized,
                                 const std::vector<T>& values, int32_t& offset) {
    const size_t valueCount = numComponents > 0 ? values.size() / size_t(numComponents) : 0;
    std::unique_ptr<draco::PointAttribute> attribute(new draco::PointAttribute());
    attribute->Init(GetDracoAttributeType(semantic), int8_t(numComponents), GetDracoDataType(values), normalized,
                    valueCount);
    draco::PointAttribute* raw = attribute.get();
    DracoAttribute result;
    result.dracoId = mesh.AddAttribute(std::move(attribute));
    raw->buffer()->Update(values.data(), int64_t(valueCount * size_t(numComponents) * sizeof(T)));
    result.semantic = semantic;
    result.type = GetDataType(values);
    result.numComponents = numComponents;
    result.normalized = normalized;
    result.offset = offset;
    CalcMinMax(result.min, result.max, values, numComponents);
    offset += numComponents * int32_t(sizeof(T));
    return result;
}

// A mesh the encoder can read safely: every index names a vertex, and every
// array holds one whole group per vertex.
bool consistent(const VertexBufferData& data, const std::vector<uint32_t>& indices) {
    const size_t vertexCount = data.positions.size() / 3;
    for (uint32_t index : indices)
        if (index >= vertexCount) return false;
    auto fits = [vertexCount](size_t size, size_t components) { return size == 0 || size == vertexCount * components; };
    if (!fits(data.normals.size(), 3) || !fits(data.colors.size(), 4) || !fits(data.blendIndices.size(), 4) ||
        !fits(data.blendWeights.size(), 4))
        return false;
    for (const std::vector<float>& set : data.texCoords)
        if (!fits(set.size(), 2)) return false;
    return true;
}

// The most quantization bits the encoder is given for one attribute. Its
// entropy coder sizes a table by the largest symbol it sees, up to about
// 2^(bits + 3) bytes: 128 MiB at 24 bits (a float's whole precision), many GiB
// near the encoder's own limit of 30 bits.
constexpr int32_t kMaxQuantizationBits = 24;

// Why float values cannot be handed to the encoder, which quantizes them with
// `bits` bits when that is positive and stores them unchanged otherwise; null
// when they can. Values that are not finite, a range that overflows a float,
// or a range so small that its 2^bits - 1 steps overflow one, become
// undefined integers in the encoder, which then allocates by the largest.
const char* quantizationProblem(const std::vector<float>& values, int32_t numComponents, int32_t bits) {
    for (float v : values)
        if (!std::isfinite(v)) return "values are not finite";
    if (bits <= 0 || values.empty()) return nullptr;
    if (bits > kMaxQuantizationBits) return "quantization bits above 24 are not supported";
    // The encoder's range: the largest difference between a component's
    // maximum and minimum, computed in float; 1 when every value is the same.
    std::vector<float> min, max;
    calcMinMax(min, max, values, numComponents);
    float range = 0.0f;
    for (size_t c = 0; c < min.size(); ++c) range = std::max(range, max[c] - min[c]);
    if (range == 0.0f) range = 1.0f;
    const float inverseStep = float((uint32_t(1) << bits) - 1) / range;
    if (!std::isfinite(range) || !std::isfinite(inverseStep)) return "values span a range that cannot be quantized";
    return nullptr;
}

// Why the float arrays of a mesh cannot be handed to the encoder (naming the
// array), or empty. Blend indices are integers, which are never quantized.
std::string meshQuantizationProblem(const VertexBufferData& data, const DracoCompressOptions& options,
                                    int32_t unwrappedBits) {
    struct Source {
        const char* name;
        const std::vector<float>* values;
        int32_t components;
        int32_t bits;
    };
    std::vector<Source> sources = {{"position", &data.positions, 3, options.positionBits},
                                   {"normal", &data.normals, 3, options.normalBits},
                                   {"color", &data.colors, 4, options.colorBits},
                                   {"blend weight", &data.blendWeights, 4, options.genericBits}};
    for (int set = 0; set < 8; ++set)
        sources.push_back({"texture coordinate", &data.texCoords[set], 2,
                           set == data.unwrapped.set ? unwrappedBits : options.texcoordBits});
    for (const Source& source : sources) {
        if (const char* problem = quantizationProblem(*source.values, source.components, source.bits))
            return std::string(source.name) + " " + problem;
    }
    return std::string();
}

// Texture coordinates made by UV unwrapping are quantized finely enough for
// their atlas: a step of at most a sixteenth of a texel (which also keeps the
// charts, a few texels apart, apart), and finer where triangles smaller than
// that would otherwise lose their area or flip.
constexpr int32_t kSubTexelBits = 4;

// Twice the signed area of a triangle of coordinates, in double.
double uvArea(const float* a, const float* b, const float* c) {
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

// Whether every triangle whose coordinates have area keeps it, turned the
// same way, once they are quantized with `bits` bits and read back, as the
// encoder and decoder do it: per component from its minimum, in steps of the
// largest component range over 2^bits - 1, in float.
bool keepsEveryTriangle(const std::vector<float>& uv, const std::vector<uint32_t>& indices, int32_t bits) {
    std::vector<float> min, max;
    calcMinMax(min, max, uv, 2);
    if (min.size() != 2) return true;
    float range = std::max(max[0] - min[0], max[1] - min[1]);
    if (range == 0.0f) range = 1.0f;
    const float steps = float((uint32_t(1) << bits) - 1);
    const float inverseDelta = steps / range, delta = range / steps;
    auto readBack = [&](uint32_t vertex, float out[2]) {
        for (int c = 0; c < 2; ++c) {
            const float q = std::floor((uv[2 * size_t(vertex) + size_t(c)] - min[size_t(c)]) * inverseDelta + 0.5f);
            out[c] = float(int32_t(q)) * delta + min[size_t(c)];
        }
    };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t* v = &indices[t];
        if (!(uvArea(&uv[2 * size_t(v[0])], &uv[2 * size_t(v[1])], &uv[2 * size_t(v[2])]) > 0)) continue;
        float p[3][2];
        for (int k = 0; k < 3; ++k) readBack(v[k], p[k]);
        if (!(uvArea(p[0], p[1], p[2]) > 0)) return false;
    }
    return true;
}

}  // namespace

int32_t UnwrappedTexcoordBits(const VertexBufferData& data, const std::vector<uint32_t>& indices) {
    const UnwrappedTexCoords& atlas = data.unwrapped;
    if (atlas.set < 0 || atlas.set >= 8 || data.texCoords[atlas.set].empty()) return 0;
    const std::vector<float>& uv = data.texCoords[atlas.set];
    const size_t vertexCount = uv.size() / 2;
    for (uint32_t index : indices)
        if (index >= vertexCount) return 0;
    int32_t bits = kSubTexelBits;
    while (bits < kMaxQuantizationBits &&
           (uint64_t(1) << (bits - kSubTexelBits)) < std::max<uint64_t>(atlas.atlasWidth, atlas.atlasHeight))
        ++bits;
    while (bits < kMaxQuantizationBits && !keepsEveryTriangle(uv, indices, bits)) ++bits;
    return bits;
}

void CalcMinMax(std::vector<float>& min, std::vector<float>& max, const std::vector<float>& values,
                int32_t numComponents) {
    calcMinMax(min, max, values, numComponents);
}

void CalcMinMax(std::vector<float>& min, std::vector<float>& max, const std::vector<uint16_t>& values,
                int32_t numComponents) {
    calcMinMax(min, max, values, numComponents);
}

namespace {

// Encodes one mesh; the set that unwrapping made, if any, is quantized with
// `unwrappedBits` bits.
std::optional<DracoData> compressMesh(const VertexBufferData& data, const std::vector<uint32_t>& indices,
                                      const DracoCompressOptions& options, int32_t unwrappedBits) {
    const std::string problem = meshQuantizationProblem(data, options, unwrappedBits);
    if (!problem.empty()) {
        std::fprintf(stderr, "warning: Draco compression failed: %s.\n", problem.c_str());
        return std::nullopt;
    }
    DracoData result;
    draco::Mesh mesh;
    const size_t faceCount = indices.size() / 3;
    mesh.SetNumFaces(faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
        draco::Mesh::Face face;
        for (int k = 0; k < 3; ++k) face[k] = draco::PointIndex(indices[3 * f + size_t(k)]);
        mesh.SetFace(draco::FaceIndex(uint32_t(f)), face);
    }
    mesh.set_num_points(uint32_t(data.positions.size() / 3));

    int32_t offset = 0;
    int32_t unwrappedId = -1;
    if (!data.positions.empty())
        result.attributes.push_back(AddDracoAttribute(mesh, Semantic::Position, 3, false, data.positions, offset));
    if (!data.normals.empty())
        result.attributes.push_back(AddDracoAttribute(mesh, Semantic::Normal, 3, false, data.normals, offset));
    if (!data.colors.empty())
        result.attributes.push_back(AddDracoAttribute(mesh, Semantic::Color, 4, true, data.colors, offset));
    if (!data.blendIndices.empty())
        result.attributes.push_back(
            AddDracoAttribute(mesh, Semantic::BlendIndices, 4, false, data.blendIndices, offset));
    if (!data.blendWeights.empty())
        result.attributes.push_back(
            AddDracoAttribute(mesh, Semantic::BlendWeights, 4, false, data.blendWeights, offset));
    for (int set = 0; set < 8; ++set)
        if (!data.texCoords[set].empty()) {
            result.attributes.push_back(AddDracoAttribute(mesh, Semantic(int32_t(Semantic::TexCoord0) + set), 2, false,
                                                          data.texCoords[set], offset));
            if (set == data.unwrapped.set) unwrappedId = result.attributes.back().dracoId;
        }

    mesh.DeduplicateAttributeValues();
    mesh.DeduplicatePointIds();

    draco::Encoder encoder;
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, options.positionBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, options.normalBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::COLOR, options.colorBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, options.texcoordBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::GENERIC, options.genericBits);
    encoder.SetSpeedOptions(options.encodeSpeed, options.decodeSpeed);

    draco::ExpertEncoder expert(mesh);
    expert.Reset(encoder.CreateExpertEncoderOptions(mesh));
    if (unwrappedId >= 0 && unwrappedBits != options.texcoordBits)
        expert.SetAttributeQuantization(unwrappedId, unwrappedBits);
    expert.SetTrackEncodedProperties(true);
    draco::EncoderBuffer buffer;
    const draco::Status status = expert.EncodeToBuffer(&buffer);
    if (!status.ok()) {
        std::fprintf(stderr, "warning: Draco compression failed: %s\n", status.error_msg());
        return std::nullopt;
    }
    result.bytes.assign(buffer.data(), buffer.data() + buffer.size());
    result.vertexCount = int32_t(expert.num_encoded_points());
    result.indexCount = int32_t(3 * expert.num_encoded_faces());
    return result;
}

// The bits the set that unwrapping made is quantized with: as many as its
// atlas needs (never fewer than the other sets get), unless the user gave them.
int32_t unwrappedBitsFor(const VertexBufferData& data, const std::vector<uint32_t>& indices,
                         const DracoCompressOptions& options, int32_t& needed) {
    needed = UnwrappedTexcoordBits(data, indices);
    return options.texcoordBitsGiven || needed == 0 ? options.texcoordBits : std::max(needed, options.texcoordBits);
}

}  // namespace

std::optional<DracoData> CompressMesh(const VertexBufferData& data, const std::vector<uint32_t>& indices,
                                      const DracoCompressOptions& options) {
    int32_t needed = 0;
    return compressMesh(data, indices, options, unwrappedBitsFor(data, indices, options, needed));
}

void DracoCompress(Scene* scene, const DracoCompressOptions& options) {
    if (!scene) return;
    struct {
        int32_t needed = 0;
        const UnwrappedTexCoords* atlas = nullptr;
    } worst;
    // Meshes over the same vertex data and index list, whose materials
    // sample its texture coordinates alike, are compressed once: the key
    // holds the transforms' bytes (empty when no set is transformed), the
    // value the mesh that holds the result.
    std::map<std::tuple<const VertexBufferData*, const std::vector<uint32_t>*, std::string>, const Mesh*> done;
    for (Geometry* geometry : scene->geometries.items) {
        if (!geometry) continue;
        for (Mesh* mesh : geometry->meshes) {
            if (!mesh || mesh->dracoData || !mesh->vertices || !mesh->indices || mesh->type != Triangles || mesh->morph)
                continue;
            // The compressed form goes to GLB output only, which holds the
            // texture coordinates as the mesh's material samples them (those
            // made by unwrapping as they are).
            std::vector<TexCoordTransform> transforms(8);
            bool transformed = false;
            for (int set = 0; set < 8; ++set) {
                if (set == mesh->vertices->unwrapped.set || mesh->vertices->texCoords[set].empty()) continue;
                transforms[size_t(set)] = SampledTexCoordTransform(mesh->material, set);
                transformed = transformed || !transforms[size_t(set)].IsIdentity();
            }
            std::string transformBytes;
            if (transformed)
                transformBytes.assign(reinterpret_cast<const char*>(transforms.data()),
                                      transforms.size() * sizeof(TexCoordTransform));
            auto key =
                std::make_tuple(static_cast<const VertexBufferData*>(mesh->vertices),
                                static_cast<const std::vector<uint32_t>*>(mesh->indices), std::move(transformBytes));
            auto same = done.find(key);
            if (same != done.end()) {
                mesh->dracoData = same->second->dracoData;
                continue;
            }
            done.emplace(std::move(key), mesh);
            if (!consistent(*mesh->vertices, *mesh->indices)) continue;
            std::unique_ptr<VertexBufferData> sampled;
            for (int set = 0; set < 8; ++set) {
                if (transforms[size_t(set)].IsIdentity()) continue;
                if (!sampled) sampled.reset(new VertexBufferData(*mesh->vertices));
                std::vector<float>& uv = sampled->texCoords[set];
                transforms[size_t(set)].Apply(uv.data(), uv.size() / 2);
            }
            int32_t needed = 0;
            const int32_t bits = unwrappedBitsFor(*mesh->vertices, *mesh->indices, options, needed);
            if (bits > 0 && bits < needed && needed > worst.needed) worst = {needed, &mesh->vertices->unwrapped};
            if (std::optional<DracoData> data =
                    compressMesh(sampled ? *sampled : *mesh->vertices, *mesh->indices, options, bits))
                mesh->dracoData = std::make_shared<const DracoData>(std::move(*data));
        }
    }
    // Too few bits given for unwrapped coordinates: said once, for the atlas that needs the most.
    if (worst.atlas)
        std::fprintf(stderr,
                     "warning: --draco-texcoord-bits %d is too few for the texture coordinates made by UV unwrapping: "
                     "their atlas of %u x %u texels needs %d bits, or some triangles lose their UV area or flip\n",
                     int(options.texcoordBits), unsigned(worst.atlas->atlasWidth), unsigned(worst.atlas->atlasHeight),
                     int(worst.needed));
}
