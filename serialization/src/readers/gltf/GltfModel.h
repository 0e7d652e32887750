#pragma once

// Typed mirror of a glTF 2.0 JSON document. gltf::Get fills the records from a
// parsed RapidJSON document; the converters read only these records.
//
// The binding is lenient: a member whose JSON type does not fit its field is
// treated as absent, unknown enumeration values leave the default, and nothing
// is reported. Index fields are not range-checked here; CheckDocument
// (GltfCheck.h) settles them before the converters read the records.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace gltf {

using AttributeMap = std::map<std::string, int>;

enum ComponentType : int { BYTE = 0, UBYTE = 1, SHORT = 2, USHORT = 3, INT = 4, UINT = 5, FLOAT = 6 };
enum ElementType : int { SCALAR = 0, VEC2 = 1, VEC3 = 2, VEC4 = 3, MAT2 = 4, MAT3 = 5, MAT4 = 6 };
enum MeshPrimitiveMode : int {
    POINTS = 0,
    LINES = 1,
    LINE_LOOP = 2,
    LINE_STRIP = 3,
    TRIANGLES = 4,
    TRIANGLE_STRIP = 5,
    TRIANGLE_FAN = 6
};
enum Interpolation : int { LINEAR = 0, STEP = 1, CUBICSPLINE = 2 };
enum CameraType : int { PERSPECTIVE = 0, ORTHOGRAPHIC = 1 };
enum LightType : int { DIRECTIONAL = 0, POINT = 1, SPOT = 2 };
enum AlphaMode : int { OPAQUE = 0, MASK = 1, BLEND = 2 };
enum class MagFilter : int { NEAREST = 0, LINEAR = 1 };
enum class MinFilter : int {
    NEAREST = 0,
    LINEAR = 1,
    NEAREST_MIPMAP_NEAREST = 2,
    LINEAR_MIPMAP_NEAREST = 3,
    NEAREST_MIPMAP_LINEAR = 4,
    LINEAR_MIPMAP_LINEAR = 5
};
enum class WrapMode : int { CLAMP_TO_EDGE = 0, MIRRORED_REPEAT = 1, REPEAT = 2 };

// Bytes per component (0 for an unknown type) and components per element.
int ComponentSize(ComponentType type);
int ElementSize(ElementType type);

// ---- lights, buffers, accessors -------------------------------------------

struct LightSpot {
    float innerConeAngle = 0.0f;
    float outerConeAngle = 0.785398163397448f;
};

struct Light {
    std::string name;
    std::vector<float> color;
    float intensity = 1.0f;
    LightType type = DIRECTIONAL;
    float range = -1.0f;
    std::optional<LightSpot> spot;
};

struct KHR_lights_punctual {
    std::vector<Light> lights;
};

struct GltfExtensions {
    std::optional<gltf::KHR_lights_punctual> KHR_lights_punctual;
};

struct Buffer {
    std::string uri;
    int64_t byteLength = 0;
    std::string name;
};

struct BufferView {
    int buffer = -1;
    int64_t byteOffset = 0;
    int64_t byteLength = 0;
    int64_t byteStride = 0;
    int target = 0;
    std::string name;
};

struct SparseAccessorIndices {
    int bufferView = -1;
    int64_t byteOffset = 0;
    ComponentType componentType = BYTE;
};

struct SparseAccessorValues {
    int bufferView = -1;
    int64_t byteOffset = 0;
};

struct SparseAccessor {
    int64_t count = 0;
    SparseAccessorIndices indices;
    SparseAccessorValues values;
};

struct Accessor {
    int bufferView = -1;
    int64_t byteOffset = 0;
    ComponentType componentType = BYTE;
    bool normalized = false;
    int64_t count = 0;
    ElementType type = SCALAR;
    std::vector<float> min;
    std::vector<float> max;
    std::optional<SparseAccessor> sparse;
    std::string name;
};

// ---- nodes, meshes, skins, cameras, images, scenes ------------------------

struct KHR_lights_punctual_reference {
    int light = -1;
};

// Instances of the node's mesh: accessors of their "TRANSLATION", "ROTATION"
// and "SCALE", one element per instance.
struct EXT_mesh_gpu_instancing {
    AttributeMap attributes;
};

struct NodeExtensions {
    std::optional<KHR_lights_punctual_reference> KHR_lights_punctual;
    std::optional<gltf::EXT_mesh_gpu_instancing> EXT_mesh_gpu_instancing;
};

struct Node {
    int camera = -1;
    std::vector<int> children;
    int skin = -1;
    std::vector<float> matrix;
    int mesh = -1;
    std::vector<float> rotation;
    std::vector<float> scale;
    std::vector<float> translation;
    std::vector<float> weights;
    std::string name;
    std::optional<NodeExtensions> extensions;
};

struct KHR_draco_mesh_compression {
    int bufferView = -1;
    AttributeMap attributes;
};

struct MeshPrimitiveExtensions {
    std::optional<gltf::KHR_draco_mesh_compression> KHR_draco_mesh_compression;
};

struct MeshPrimitive {
    AttributeMap attributes;
    int indices = -1;
    int material = -1;
    MeshPrimitiveMode mode = TRIANGLES;
    std::vector<AttributeMap> targets;
    std::optional<MeshPrimitiveExtensions> extensions;
};

struct MeshExtras {
    std::vector<std::string> targetNames;
};

struct Mesh {
    std::vector<MeshPrimitive> primitives;
    std::vector<float> weights;
    std::string name;
    std::optional<MeshExtras> extras;
};

struct Skin {
    int inverseBindMatrices = -1;
    int skeleton = -1;
    std::vector<int> joints;
    std::string name;
};

struct CameraOrthographic {
    float xmag = 0.0f, ymag = 0.0f, zfar = 0.0f, znear = 0.0f;
};

struct CameraPerspective {
    float aspectRatio = 0.0f, yfov = 0.0f, zfar = 0.0f, znear = 0.0f;
};

struct Camera {
    std::optional<CameraOrthographic> orthographic;
    std::optional<CameraPerspective> perspective;
    CameraType type = PERSPECTIVE;
    std::string name;
};

struct Image {
    std::string uri;
    std::string mimeType;
    int bufferView = -1;
    std::string name;
};

struct Scene {
    std::vector<int> nodes;
    std::string name;
};

// ---- animations -------------------------------------------------------------

struct AnimationChannelTarget {
    int node = -1;
    std::string path;
};

struct AnimationChannel {
    int sampler = -1;
    AnimationChannelTarget target;
};

struct AnimationSampler {
    int input = -1;
    Interpolation interpolation = LINEAR;
    int output = -1;
};

struct Animation {
    std::vector<AnimationChannel> channels;
    std::vector<AnimationSampler> samplers;
    std::string name;
};

// ---- materials, textures, samplers ---------------------------------------

struct KHR_texture_transform {
    std::vector<float> offset;
    float rotation = 0.0f;
    std::vector<float> scale;
    int texCoord = -1;  // -1: the reference's own texCoord applies
};

struct TextureInfoExtensions {
    std::optional<gltf::KHR_texture_transform> KHR_texture_transform;
};

struct TextureInfo {
    int index = -1;
    int texCoord = 0;
    std::optional<TextureInfoExtensions> extensions;
};

struct NormalTextureInfo {
    int index = -1;
    int texCoord = 0;
    float scale = 1.0f;
    std::optional<TextureInfoExtensions> extensions;
};

struct OcclusionTextureInfo {
    int index = -1;
    int texCoord = 0;
    float strength = 1.0f;
    std::optional<TextureInfoExtensions> extensions;
};

struct PbrMetallicRoughness {
    std::vector<float> baseColorFactor;
    std::optional<TextureInfo> baseColorTexture;
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    std::optional<TextureInfo> metallicRoughnessTexture;
};

struct KHR_materials_unlit {};

struct KHR_materials_clearcoat {
    float clearcoatFactor = 0.0f;
    std::optional<TextureInfo> clearcoatTexture;
    float clearcoatRoughnessFactor = 0.0f;
    std::optional<TextureInfo> clearcoatRoughnessTexture;
    std::optional<NormalTextureInfo> clearcoatNormalTexture;
};

struct KHR_materials_specular {
    float specularFactor = 1.0f;
    std::optional<TextureInfo> specularTexture;
    std::vector<float> specularColorFactor;
    std::optional<TextureInfo> specularColorTexture;
};

struct KHR_materials_ior {
    float ior = 1.5f;
};

struct KHR_materials_transmission {
    float transmissionFactor = 0.0f;
    std::optional<TextureInfo> transmissionTexture;
};

struct KHR_materials_sheen {
    std::vector<float> sheenColorFactor;
    std::optional<TextureInfo> sheenColorTexture;
    float sheenRoughnessFactor = 0.0f;
    std::optional<TextureInfo> sheenRoughnessTexture;
};

struct KHR_materials_volume {
    float thicknessFactor = 0.0f;
    std::optional<TextureInfo> thicknessTexture;
    float attenuationDistance = 0.0f;
    std::vector<float> attenuationColor;
};

struct KHR_materials_emissive_strength {
    float emissiveStrength = 1.0f;
};

struct KHR_materials_iridescence {
    float iridescenceFactor = 0.0f;
    std::optional<TextureInfo> iridescenceTexture;
    float iridescenceIor = 1.3f;
    float iridescenceThicknessMinimum = 100.0f;
    float iridescenceThicknessMaximum = 400.0f;
    std::optional<TextureInfo> iridescenceThicknessTexture;
};

struct MaterialExtensions {
    std::optional<gltf::KHR_materials_unlit> KHR_materials_unlit;
    std::optional<gltf::KHR_materials_clearcoat> KHR_materials_clearcoat;
    std::optional<gltf::KHR_materials_specular> KHR_materials_specular;
    std::optional<gltf::KHR_materials_ior> KHR_materials_ior;
    std::optional<gltf::KHR_materials_transmission> KHR_materials_transmission;
    std::optional<gltf::KHR_materials_sheen> KHR_materials_sheen;
    std::optional<gltf::KHR_materials_volume> KHR_materials_volume;
    std::optional<gltf::KHR_materials_emissive_strength> KHR_materials_emissive_strength;
    std::optional<gltf::KHR_materials_iridescence> KHR_materials_iridescence;
};

struct Material {
    std::string name;
    std::optional<MaterialExtensions> extensions;
    std::optional<gltf::PbrMetallicRoughness> pbrMetallicRoughness;
    std::optional<NormalTextureInfo> normalTexture;
    std::optional<OcclusionTextureInfo> occlusionTexture;
    std::optional<TextureInfo> emissiveTexture;
    std::vector<float> emissiveFactor;
    AlphaMode alphaMode = OPAQUE;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
};

// The image of a texture in another format (EXT_texture_webp,
// KHR_texture_basisu, EXT_texture_avif).
struct TextureSource {
    int source = -1;
};

struct TextureExtensions {
    std::optional<TextureSource> EXT_texture_webp;
    std::optional<TextureSource> KHR_texture_basisu;
    std::optional<TextureSource> EXT_texture_avif;
};

struct Texture {
    int sampler = -1;
    int source = -1;
    std::string name;
    std::optional<TextureExtensions> extensions;
};

struct Sampler {
    MagFilter magFilter = MagFilter::LINEAR;
    MinFilter minFilter = MinFilter::LINEAR_MIPMAP_LINEAR;
    WrapMode wrapS = WrapMode::REPEAT;
    WrapMode wrapT = WrapMode::REPEAT;
    std::string name;
};

// ---- the whole document -------------------------------------------------------

struct Gltf {
    std::vector<std::string> extensionsUsed;
    std::vector<std::string> extensionsRequired;
    std::vector<Accessor> accessors;
    std::vector<Animation> animations;
    std::vector<Buffer> buffers;
    std::vector<BufferView> bufferViews;
    std::vector<Camera> cameras;
    std::vector<Image> images;
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    std::vector<Sampler> samplers;
    int scene = -1;
    std::vector<Scene> scenes;
    std::vector<Skin> skins;
    std::vector<Texture> textures;
    std::optional<GltfExtensions> extensions;
};

using Value = rapidjson::Value;

// Binds a whole document. Always returns true.
bool Get(Gltf& gltf, const Value& root);

// True for an extension that the reader reads: one the records bind, or
// KHR_mesh_quantization.
bool IsExtensionRead(const std::string& name);

// Unkeyed forms: bind one JSON value into the destination. A value of the
// wrong JSON type leaves the destination unchanged.
bool Get(int& dst, const Value& value);
// Sizes, offsets and counts: any integer, also of 2^31 and more; one past the
// 64-bit range gives the largest value, which no file holds.
bool Get(int64_t& dst, const Value& value);
bool Get(float& dst, const Value& value);
bool Get(bool& dst, const Value& value);
bool Get(std::string& dst, const Value& value);
bool Get(AttributeMap& dst, const Value& value);
bool Get(ComponentType& dst, const Value& value);
bool Get(ElementType& dst, const Value& value);
bool Get(MeshPrimitiveMode& dst, const Value& value);
bool Get(Interpolation& dst, const Value& value);
bool Get(CameraType& dst, const Value& value);
bool Get(LightType& dst, const Value& value);
bool Get(AlphaMode& dst, const Value& value);
bool Get(MagFilter& dst, const Value& value);
bool Get(MinFilter& dst, const Value& value);
bool Get(WrapMode& dst, const Value& value);

#define KESTRUNE_GLTF_RECORD(T) bool Get(T& dst, const Value& value);
KESTRUNE_GLTF_RECORD(LightSpot)
// Sizes, offsets and counts: any integer, also of 2^31 and more; one past the
// 64-bit range gives the largest value, which no file holds.
bool Get(int64_t& dst, const Value& value);
KESTRUNE_GLTF_RECORD(Light)
KESTRUNE_GLTF_RECORD(KHR_lights_punctual)
KESTRUNE_GLTF_RECORD(GltfExtensions)
KESTRUNE_GLTF_RECORD(Buffer)
KESTRUNE_GLTF_RECORD(BufferView)
KESTRUNE_GLTF_RECORD(SparseAccessorIndices)
KESTRUNE_GLTF_RECORD(SparseAccessorValues)
KESTRUNE_GLTF_RECORD(SparseAccessor)
KESTRUNE_GLTF_RECORD(Accessor)
KESTRUNE_GLTF_RECORD(KHR_lights_punctual_reference)
KESTRUNE_GLTF_RECORD(EXT_mesh_gpu_instancing)
KESTRUNE_GLTF_RECORD(NodeExtensions)
KESTRUNE_GLTF_RECORD(Node)
KESTRUNE_GLTF_RECORD(KHR_draco_mesh_compression)
KESTRUNE_GLTF_RECORD(MeshPrimitiveExtensions)
KESTRUNE_GLTF_RECORD(MeshPrimitive)
KESTRUNE_GLTF_RECORD(MeshExtras)
KESTRUNE_GLTF_RECORD(Mesh)
KESTRUNE_GLTF_RECORD(Skin)
KESTRUNE_GLTF_RECORD(CameraOrthographic)
KESTRUNE_GLTF_RECORD(CameraPerspective)
KESTRUNE_GLTF_RECORD(Camera)
KESTRUNE_GLTF_RECORD(Image)
KESTRUNE_GLTF_RECORD(Scene)
KESTRUNE_GLTF_RECORD(AnimationChannelTarget)
KESTRUNE_GLTF_RECORD(AnimationChannel)
KESTRUNE_GLTF_RECORD(AnimationSampler)
KESTRUNE_GLTF_RECORD(Animation)
KESTRUNE_GLTF_RECORD(KHR_texture_transform)
KESTRUNE_GLTF_RECORD(TextureInfoExtensions)
KESTRUNE_GLTF_RECORD(TextureInfo)
KESTRUNE_GLTF_RECORD(NormalTextureInfo)
KESTRUNE_GLTF_RECORD(OcclusionTextureInfo)
KESTRUNE_GLTF_RECORD(PbrMetallicRoughness)
KESTRUNE_GLTF_RECORD(KHR_materials_unlit)
KESTRUNE_GLTF_RECORD(KHR_materials_clearcoat)
KESTRUNE_GLTF_RECORD(KHR_materials_specular)
KESTRUNE_GLTF_RECORD(KHR_materials_ior)
KESTRUNE_GLTF_RECORD(KHR_materials_transmission)
KESTRUNE_GLTF_RECORD(KHR_materials_sheen)
KESTRUNE_GLTF_RECORD(KHR_materials_volume)
KESTRUNE_GLTF_RECORD(KHR_materials_emissive_strength)
KESTRUNE_GLTF_RECORD(KHR_materials_iridescence)
KESTRUNE_GLTF_RECORD(MaterialExtensions)
KESTRUNE_GLTF_RECORD(Material)
KESTRUNE_GLTF_RECORD(TextureSource)
KESTRUNE_GLTF_RECORD(TextureExtensions)
KESTRUNE_GLTF_RECORD(Texture)
KESTRUNE_GLTF_RECORD(Sampler)
#undef KESTRUNE_GLTF_RECORD

// Lists: the list takes the array's length; each element is bound with the
// unkeyed form. A value that is not an array leaves the list unchanged.
template <typename T>
bool Get(std::vector<T>& dst, const Value& value);

// Optional sub-records: a present object replaces the optional with a fresh,
// bound record; anything else leaves it unchanged.
template <typename T>
bool Get(std::optional<T>& dst, const Value& value) {
    if (!value.IsObject()) return true;
    dst.emplace();
    return Get(*dst, value);
}

// Index lists start each element at -1 so that an element of the wrong type
// names nothing.
template <typename T>
inline T ListElementDefault() {
    return T();
}
template <>
inline int ListElementDefault<int>() {
    return -1;
}

template <typename T>
bool Get(std::vector<T>& dst, const Value& value) {
    if (!value.IsArray()) return true;
    dst.assign(value.Size(), ListElementDefault<T>());
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) Get(dst[i], value[i]);
    return true;
}

// Keyed form: binds the first member named `key` of `object`, if any.
template <typename T>
bool Get(T& dst, const Value& object, const char* key) {
    if (!object.IsObject()) return true;
    auto it = object.FindMember(key);
    if (it != object.MemberEnd()) Get(dst, it->value);
    return true;
}

std::ostream& operator<<(std::ostream& os, ComponentType type);
std::ostream& operator<<(std::ostream& os, ElementType type);
std::ostream& operator<<(std::ostream& os, const Accessor& accessor);

}  // namespace gltf
