/*
 * Reads the JSON of a glTF document into plain records, through one overload of Get per type. A
 * record's overload binds its members by name; those calls lead to the overloads for the member
 * types, down to scalars and enumerations. The overloads here return true even for a value of the
 * wrong type, which leaves the target at its default, so bad input shows up as missing data and
 * not as a failed parse. Lists of extension names drive both the binding and IsExtensionRead,
 * which keeps the two in step.
 */
#include "readers/gltf/GltfModel.h"

#include <cstring>
#include <limits>
#include <ostream>

namespace gltf {

// Size in bytes of one component; 0 for a value that is no enumerator.
int ComponentSize(ComponentType type) {
    switch (type) {
        case BYTE:
        case UBYTE: return 1;
        case SHORT:
        case USHORT: return 2;
        case INT:
        case UINT:
        case FLOAT: return 4;
    }
    return 0;
}

// Number of components, not bytes. Multiplied by ComponentSize it gives the size of the data
// alone: a VEC3 of FLOAT takes 3 * 4 = 12 bytes.
int ElementSize(ElementType type) {
    switch (type) {
        case SCALAR: return 1;
        case VEC2: return 2;
        case VEC3: return 3;
        case VEC4: return 4;
        case MAT2: return 4;
        case MAT3: return 9;
        case MAT4: return 16;
    }
    return 0;
}

// ---- scalars ------------------------------------------------------------------

bool Get(int& dst, const Value& value) {
    // A value that is no int, a number too wide for one included, leaves dst as it was.
    if (value.IsInt()) dst = value.GetInt();
    return true;
}

bool Get(int64_t& dst, const Value& value) {
    // A number above the signed range is held at the maximum: 9223372036854775808 becomes
    // 9223372036854775807. It stays huge and positive, so a later range check sees it as too large
    // and not as negative.
    if (value.IsInt64())
        dst = value.GetInt64();
    else if (value.IsUint64())
        dst = std::numeric_limits<int64_t>::max();
    return true;
}

bool Get(float& dst, const Value& value) {
    // Whole numbers are taken as well, since JSON may write 1 for 1.0.
    if (value.IsNumber()) dst = static_cast<float>(value.GetDouble());
    return true;
}

bool Get(bool& dst, const Value& value) {
    // Only true and false count; 0 and 1 leave the default.
    if (value.IsBool()) dst = value.IsTrue();
    return true;
}

bool Get(std::string& dst, const Value& value) {
    if (value.IsString()) dst = value.GetString();  // up to the first zero byte
    return true;
}

namespace {

// Strings that are compared with names the reader knows keep every byte, so
// that a zero byte cannot make a different name equal to a known one.
bool GetWhole(std::string& dst, const Value& object, const char* key) {
    // Takes the enclosing object and the key, unlike the scalar forms, and must test for an object
    // itself because looking up a member needs one.
    if (!object.IsObject()) return true;
    auto it = object.FindMember(key);
    if (it != object.MemberEnd() && it->value.IsString())
        dst.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

}  // namespace

bool Get(AttributeMap& dst, const Value& value) {
    if (!value.IsObject()) return true;
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        // An entry whose value is not an integer is dropped and the others are kept. Names keep
        // their full length, for the same reason as in GetWhole.
        if (it->value.IsInt())
            dst.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), it->value.GetInt());
    }
    return true;
}

// ---- enumerations -------------------------------------------------------------

namespace {

// Integer code c maps to enumerator (c - base) when that lies below count.
template <typename E>
void GetCode(E& dst, const Value& value, int base, unsigned count) {
    if (!value.IsInt()) return;
    // Unsigned subtraction lets one comparison check both ends. With base 5120 and count 7, code
    // 5126 gives 6 and is taken, while 5119 wraps round to 4294967295 and is refused.
    unsigned index = static_cast<unsigned>(value.GetInt()) - static_cast<unsigned>(base);
    if (index < count) dst = static_cast<E>(index);
}

// The position of a name in the list becomes the enumerator, so each list must follow the order of
// its enumeration. An unknown name leaves dst unchanged.
template <typename E, size_t N>
void GetName(E& dst, const Value& value, const char* const (&names)[N]) {
    if (!value.IsString()) return;
    for (size_t i = 0; i < N; ++i) {
        // Lengths are compared first, which bounds memcmp and keeps a name with an embedded zero
        // byte from matching.
        if (value.GetStringLength() == std::strlen(names[i]) &&
            std::memcmp(value.GetString(), names[i], value.GetStringLength()) == 0) {
            dst = static_cast<E>(i);
            return;
        }
    }
}

// For codes with gaps between them: the position in the list, not the distance from a base, gives
// the enumerator.
template <typename E, size_t N>
void GetListedCode(E& dst, const Value& value, const int (&codes)[N]) {
    if (!value.IsInt()) return;
    for (size_t i = 0; i < N; ++i) {
        if (value.GetInt() == codes[i]) {
            dst = static_cast<E>(i);
            return;
        }
    }
}

}  // namespace

bool Get(ComponentType& dst, const Value& value) {
    // Seven codes in a row, from 5120 to 5126.
    GetCode(dst, value, 5120, 7);
    return true;
}
bool Get(MeshPrimitiveMode& dst, const Value& value) {
    // With base 0 the code is the enumerator itself.
    GetCode(dst, value, 0, 7);
    return true;
}

bool Get(ElementType& dst, const Value& value) {
    // Must stay in the enumerator order that ElementSize and the output operator rely on too.
    static const char* const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    GetName(dst, value, names);
    return true;
}

bool Get(Interpolation& dst, const Value& value) {
    static const char* const names[] = {"LINEAR", "STEP", "CUBICSPLINE"};
    GetName(dst, value, names);
    return true;
}

bool Get(CameraType& dst, const Value& value) {
    static const char* const names[] = {"perspective", "orthographic"};
    GetName(dst, value, names);
    return true;
}

bool Get(LightType& dst, const Value& value) {
    static const char* const names[] = {"directional", "point", "spot"};
    GetName(dst, value, names);
    return true;
}

bool Get(AlphaMode& dst, const Value& value) {
    static const char* const names[] = {"OPAQUE", "MASK", "BLEND"};
    GetName(dst, value, names);
    return true;
}

bool Get(MagFilter& dst, const Value& value) {
    static const int codes[] = {9728, 9729};
    GetListedCode(dst, value, codes);
    return true;
}

bool Get(MinFilter& dst, const Value& value) {
    // Code 9984 stands third and so gives enumerator 2; sorting or extending the list has to go
    // together with the enumeration.
    static const int codes[] = {9728, 9729, 9984, 9985, 9986, 9987};
    GetListedCode(dst, value, codes);
    return true;
}

bool Get(WrapMode& dst, const Value& value) {
    // The order is that of the enumeration and not numeric: 10497 gives enumerator 2.
    static const int codes[] = {33071, 33648, 10497};
    GetListedCode(dst, value, codes);
    return true;
}

// ---- records ------------------------------------------------------------------
// Each record binds its members in declaration order. The keyed form ignores a
// value that is not an object, so a record of the wrong JSON type keeps its
// defaults.

#define BIND(field) Get(dst.field, value, #field)
// Adds the semicolon, so that an extension list can apply it to one name after another. BIND uses
// the field's name as the JSON key, so renaming a field changes what is read.
#define BIND_EACH(field) BIND(field);

// The extensions that each record binds. Every one of them is converted;
// with KHR_mesh_quantization (its integer attributes are read by accessor
// extraction like any other) they are the extensions the reader reads.
#define DOCUMENT_EXTENSIONS(X) X(KHR_lights_punctual)
// KHR_lights_punctual stands in both this list and the document's: the document holds the lights
// and a node refers to one of them.
#define NODE_EXTENSIONS(X) X(KHR_lights_punctual) X(EXT_mesh_gpu_instancing)
#define PRIMITIVE_EXTENSIONS(X) X(KHR_draco_mesh_compression)
#define TEXTURE_INFO_EXTENSIONS(X) X(KHR_texture_transform)
#define TEXTURE_EXTENSIONS(X) X(EXT_texture_webp) X(KHR_texture_basisu) X(EXT_texture_avif)
// A name added here is bound and also reported as read. It needs a field of the same name in
// MaterialExtensions and a Get overload for that field's type, and should not be added before its
// conversion exists.
#define MATERIAL_EXTENSIONS(X)         \
    X(KHR_materials_unlit)             \
    X(KHR_materials_clearcoat)         \
    X(KHR_materials_specular)          \
    X(KHR_materials_ior)               \
    X(KHR_materials_transmission)      \
    X(KHR_materials_sheen)             \
    X(KHR_materials_volume)            \
    X(KHR_materials_emissive_strength) \
    X(KHR_materials_iridescence)

bool Get(LightSpot& dst, const Value& value) {
    BIND(innerConeAngle);
    BIND(outerConeAngle);
    return true;
}

// The spot angles are bound whatever the light's type says.
bool Get(Light& dst, const Value& value) {
    BIND(name);
    BIND(color);
    BIND(intensity);
    BIND(type);
    BIND(range);
    BIND(spot);
    return true;
}

bool Get(KHR_lights_punctual& dst, const Value& value) {
    BIND(lights);
    return true;
}

// The list expands to one BIND per extension, each with its own semicolon, which is why none
// follows the macro.
bool Get(GltfExtensions& dst, const Value& value) {
    DOCUMENT_EXTENSIONS(BIND_EACH)
    return true;
}

bool Get(Buffer& dst, const Value& value) {
    BIND(uri);
    BIND(byteLength);
    BIND(name);
    return true;
}

// Offsets and lengths are stored as given; whether the range lies inside the data is tested where
// the view is used.
bool Get(BufferView& dst, const Value& value) {
    BIND(buffer);
    BIND(byteOffset);
    BIND(byteLength);
    BIND(byteStride);
    BIND(target);
    BIND(name);
    return true;
}

bool Get(SparseAccessorIndices& dst, const Value& value) {
    BIND(bufferView);
    BIND(byteOffset);
    BIND(componentType);
    return true;
}

bool Get(SparseAccessorValues& dst, const Value& value) {
    BIND(bufferView);
    BIND(byteOffset);
    return true;
}

// Indices and values are records of their own, each with a buffer view and offset, and count
// applies to both.
bool Get(SparseAccessor& dst, const Value& value) {
    BIND(count);
    BIND(indices);
    BIND(values);
    return true;
}

bool Get(Accessor& dst, const Value& value) {
    BIND(bufferView);
    BIND(byteOffset);
    BIND(componentType);
    BIND(normalized);
    BIND(count);
    BIND(type);
    BIND(min);
    BIND(max);
    BIND(sparse);
    BIND(name);
    return true;
}

// The node's side of the lights extension: an index into the document's list of lights.
bool Get(KHR_lights_punctual_reference& dst, const Value& value) {
    BIND(light);
    return true;
}

bool Get(EXT_mesh_gpu_instancing& dst, const Value& value) {
    BIND(attributes);
    return true;
}

bool Get(NodeExtensions& dst, const Value& value) {
    NODE_EXTENSIONS(BIND_EACH)
    return true;
}

// A matrix and separate translation, rotation and scale are all stored when given; no choice
// between them is made here.
bool Get(Node& dst, const Value& value) {
    BIND(camera);
    BIND(children);
    BIND(skin);
    BIND(matrix);
    BIND(mesh);
    BIND(rotation);
    BIND(scale);
    BIND(translation);
    BIND(weights);
    BIND(name);
    BIND(extensions);
    return true;
}

// The numbers in this attribute map identify attributes inside the compressed data and are not
// accessor indices, although the map has the same type as a primitive's.
bool Get(KHR_draco_mesh_compression& dst, const Value& value) {
    BIND(bufferView);
    BIND(attributes);
    return true;
}

bool Get(MeshPrimitiveExtensions& dst, const Value& value) {
    PRIMITIVE_EXTENSIONS(BIND_EACH)
    return true;
}

// Each morph target is an attribute map like the primitive's own.
bool Get(MeshPrimitive& dst, const Value& value) {
    BIND(attributes);
    BIND(indices);
    BIND(material);
    BIND(mode);
    BIND(targets);
    BIND(extensions);
    return true;
}

// Names for morph targets have no place in core glTF, so they are taken from the mesh's extras,
// where exporters commonly put them.
bool Get(MeshExtras& dst, const Value& value) {
    BIND(targetNames);
    return true;
}

bool Get(Mesh& dst, const Value& value) {
    BIND(primitives);
    BIND(weights);
    BIND(name);
    BIND(extras);
    return true;
}

bool Get(Skin& dst, const Value& value) {
    BIND(inverseBindMatrices);
    BIND(skeleton);
    BIND(joints);
    BIND(name);
    return true;
}

bool Get(CameraOrthographic& dst, const Value& value) {
    BIND(xmag);
    BIND(ymag);
    BIND(zfar);
    BIND(znear);
    return true;
}

bool Get(CameraPerspective& dst, const Value& value) {
    BIND(aspectRatio);
    BIND(yfov);
    BIND(zfar);
    BIND(znear);
    return true;
}

// Both projections are bound if present; type tells which one is meant.
bool Get(Camera& dst, const Value& value) {
    BIND(orthographic);
    BIND(perspective);
    BIND(type);
    BIND(name);
    return true;
}

bool Get(Image& dst, const Value& value) {
    BIND(uri);
    // Compared with exact type names when a file extension is chosen, so it must keep every byte.
    // The other strings here take the plain form.
    GetWhole(dst.mimeType, value, "mimeType");
    BIND(bufferView);
    BIND(name);
    return true;
}

bool Get(Scene& dst, const Value& value) {
    BIND(nodes);
    BIND(name);
    return true;
}

bool Get(AnimationChannelTarget& dst, const Value& value) {
    BIND(node);
    // Also a name from a fixed vocabulary, hence the whole string.
    GetWhole(dst.path, value, "path");
    return true;
}

bool Get(AnimationChannel& dst, const Value& value) {
    BIND(sampler);
    BIND(target);
    return true;
}

bool Get(AnimationSampler& dst, const Value& value) {
    BIND(input);
    BIND(interpolation);
    BIND(output);
    return true;
}

bool Get(Animation& dst, const Value& value) {
    BIND(channels);
    BIND(samplers);
    BIND(name);
    return true;
}

// texCoord here overrides the one in the texture reference when it is zero or more.
bool Get(KHR_texture_transform& dst, const Value& value) {
    BIND(offset);
    BIND(rotation);
    BIND(scale);
    BIND(texCoord);
    return true;
}

bool Get(TextureInfoExtensions& dst, const Value& value) {
    TEXTURE_INFO_EXTENSIONS(BIND_EACH)
    return true;
}

// The three kinds of texture reference all carry index, texCoord and extensions under these same
// names, because FillMap is a template that reads them from any of the three.
bool Get(TextureInfo& dst, const Value& value) {
    BIND(index);
    BIND(texCoord);
    BIND(extensions);
    return true;
}

// scale becomes the bump strength of the normal map and of the clear coat's normal map.
bool Get(NormalTextureInfo& dst, const Value& value) {
    BIND(index);
    BIND(texCoord);
    BIND(scale);
    BIND(extensions);
    return true;
}

bool Get(OcclusionTextureInfo& dst, const Value& value) {
    BIND(index);
    BIND(texCoord);
    BIND(strength);
    BIND(extensions);
    return true;
}

bool Get(PbrMetallicRoughness& dst, const Value& value) {
    BIND(baseColorFactor);
    BIND(baseColorTexture);
    BIND(metallicFactor);
    BIND(roughnessFactor);
    BIND(metallicRoughnessTexture);
    return true;
}

// The extension has no members to read. Its presence alone makes ConvertMaterial take the unlit
// path.
bool Get(KHR_materials_unlit&, const Value&) { return true; }

bool Get(KHR_materials_clearcoat& dst, const Value& value) {
    BIND(clearcoatFactor);
    BIND(clearcoatTexture);
    BIND(clearcoatRoughnessFactor);
    BIND(clearcoatRoughnessTexture);
    BIND(clearcoatNormalTexture);
    return true;
}

bool Get(KHR_materials_specular& dst, const Value& value) {
    BIND(specularFactor);
    BIND(specularTexture);
    BIND(specularColorFactor);
    BIND(specularColorTexture);
    return true;
}

bool Get(KHR_materials_ior& dst, const Value& value) {
    BIND(ior);
    return true;
}

bool Get(KHR_materials_transmission& dst, const Value& value) {
    BIND(transmissionFactor);
    BIND(transmissionTexture);
    return true;
}

bool Get(KHR_materials_sheen& dst, const Value& value) {
    BIND(sheenColorFactor);
    BIND(sheenColorTexture);
    BIND(sheenRoughnessFactor);
    BIND(sheenRoughnessTexture);
    return true;
}

bool Get(KHR_materials_volume& dst, const Value& value) {
    BIND(thicknessFactor);
    BIND(thicknessTexture);
    BIND(attenuationDistance);
    BIND(attenuationColor);
    return true;
}

bool Get(KHR_materials_emissive_strength& dst, const Value& value) {
    BIND(emissiveStrength);
    return true;
}

bool Get(KHR_materials_iridescence& dst, const Value& value) {
    BIND(iridescenceFactor);
    BIND(iridescenceTexture);
    BIND(iridescenceIor);
    BIND(iridescenceThicknessMinimum);
    BIND(iridescenceThicknessMaximum);
    BIND(iridescenceThicknessTexture);
    return true;
}

bool Get(MaterialExtensions& dst, const Value& value) {
    MATERIAL_EXTENSIONS(BIND_EACH)
    return true;
}

// An absent pbrMetallicRoughness stays distinguishable from an empty one, and ConvertMaterial
// treats the two separately.
bool Get(Material& dst, const Value& value) {
    BIND(name);
    BIND(extensions);
    BIND(pbrMetallicRoughness);
    BIND(normalTexture);
    BIND(occlusionTexture);
    BIND(emissiveTexture);
    BIND(emissiveFactor);
    BIND(alphaMode);
    BIND(alphaCutoff);
    BIND(doubleSided);
    return true;
}

// Shared by the three image format extensions, each of which only names another image.
bool Get(TextureSource& dst, const Value& value) {
    BIND(source);
    return true;
}

bool Get(TextureExtensions& dst, const Value& value) {
    TEXTURE_EXTENSIONS(BIND_EACH)
    return true;
}

bool Get(Texture& dst, const Value& value) {
    BIND(sampler);
    BIND(source);
    BIND(name);
    BIND(extensions);
    return true;
}

// A filter or wrap code that is not listed leaves the default, just as an absent one does.
bool Get(Sampler& dst, const Value& value) {
    BIND(magFilter);
    BIND(minFilter);
    BIND(wrapS);
    BIND(wrapT);
    BIND(name);
    return true;
}

// Records refer to one another by index, so the order of these lines does not affect the result.
// Whether an index lies within its list is not decided here.
bool Get(Gltf& dst, const Value& value) {
    BIND(extensionsUsed);
    BIND(extensionsRequired);
    BIND(accessors);
    BIND(animations);
    BIND(buffers);
    BIND(bufferViews);
    BIND(cameras);
    BIND(images);
    BIND(materials);
    BIND(meshes);
    BIND(nodes);
    BIND(samplers);
    BIND(scene);
    BIND(scenes);
    BIND(skins);
    BIND(textures);
    BIND(extensions);
    return true;
}

// The comparison is exact, letter case included.
bool IsExtensionRead(const std::string& name) {
// The comma belongs to the macro, so the lists can stand side by side and the last literal can
// follow them directly.
#define NAME_OF(field) #field,
    // KHR_lights_punctual comes up twice, from the document and node lists, which does not matter
    // to a search. KHR_mesh_quantization is written out because it has no record to bind.
    static const char* const read[] = {DOCUMENT_EXTENSIONS(NAME_OF) NODE_EXTENSIONS(NAME_OF)
                                           PRIMITIVE_EXTENSIONS(NAME_OF) TEXTURE_INFO_EXTENSIONS(NAME_OF)
                                               TEXTURE_EXTENSIONS(NAME_OF)
                                                   MATERIAL_EXTENSIONS(NAME_OF) "KHR_mesh_quantization"};
#undef NAME_OF
    for (const char* known : read) {
        if (name == known) return true;
    }
    return false;
}

#undef MATERIAL_EXTENSIONS
#undef TEXTURE_EXTENSIONS
#undef TEXTURE_INFO_EXTENSIONS
#undef PRIMITIVE_EXTENSIONS
#undef NODE_EXTENSIONS
#undef DOCUMENT_EXTENSIONS
#undef BIND_EACH
#undef BIND

// ---- diagnostic output ----------------------------------------------------------

std::ostream& operator<<(std::ostream& os, ComponentType type) {
    static const char* const names[] = {"BYTE", "UBYTE", "SHORT", "USHORT", "INT", "UINT", "FLOAT"};
    int i = static_cast<int>(type);
    // A value outside the table prints as the first name, which keeps the index in range; the
    // output cannot tell it from a real BYTE.
    return os << names[(i >= 1 && i <= 6) ? i : 0];
}

std::ostream& operator<<(std::ostream& os, ElementType type) {
    static const char* const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    int i = static_cast<int>(type);
    // The same rule as above, with SCALAR as the fallback.
    return os << names[(i >= 1 && i <= 6) ? i : 0];
}

// Gives a one-line summary for messages; min, max and sparse are left out. The two enumerations
// print through the operators above.
std::ostream& operator<<(std::ostream& os, const Accessor& a) {
    return os << "{"
              << "  bufferView=" << a.bufferView << "  byteOffset=" << a.byteOffset
              << "  componentType=" << a.componentType << "  normalized=" << (a.normalized ? 1 : 0)
              << "  count=" << a.count << "  type=" << a.type << "  name=" << a.name << "}";
}

}  // namespace gltf
