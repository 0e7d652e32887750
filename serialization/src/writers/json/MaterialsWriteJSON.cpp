// The materials document: textures, materials as typed parameter records, and
// the material of each mesh instance.
#include <unordered_map>

#include "graph/Scene.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

namespace {

// The CreateParam overloads choose the type word, so the word and the shape of data have to be
// kept in step there.
Jzon::Node ParamJSON(const std::string& name, const char* type, const Jzon::Node& data) {
    Jzon::Node param = Jzon::object();
    param.add("name", name);
    param.add("type", type);
    param.add("data", data);
    return param;
}

// Overloads are picked by the C++ type of value. A string literal passed as value would convert to
// bool before std::string, so text has to arrive as a std::string.
Jzon::Node CreateParam(const std::string& name, bool value) { return ParamJSON(name, "boolean", Jzon::Node(value)); }

Jzon::Node CreateParam(const std::string& name, const std::string& value) {
    return ParamJSON(name, "string", Jzon::Node(value));
}

// type is "enum" or "texture".
Jzon::Node CreateParam(const std::string& name, int value, const char* type) {
    return ParamJSON(name, type, Jzon::Node(value));
}

Jzon::Node CreateParam(const std::string& name, float value) { return ParamJSON(name, "float", Jzon::Node(value)); }

Jzon::Node CreateParam(const std::string& name, const Vector2& value) {
    return ParamJSON(name, "vec2", FloatArray(value, 2));
}

Jzon::Node CreateParam(const std::string& name, const Vector3& value) {
    return ParamJSON(name, "vec3", FloatArray(value, 3));
}

// The two clamp modes share one word, so the difference between them is not kept. A mode without a
// case of its own is written as repeat.
const char* AddressModeString(AddressMode mode) {
    switch (mode) {
        case AddressMode::Clamp:
        case AddressMode::ClampToEdge: return "clamp";
        case AddressMode::MirroredRepeat: return "mirror_repeat";
        default: return "repeat";
    }
}

const char* FilterModeString(FilterMode mode) {
    switch (mode) {
        case FilterMode::Linear: return "linear";
        case FilterMode::NearestMipNearest: return "nearest_mip_nearest";
        case FilterMode::NearestMipLinear: return "nearest_mip_linear";
        case FilterMode::LinearMipNearest: return "linear_mip_nearest";
        case FilterMode::LinearMipLinear: return "linear_mip_linear";
        default: return "nearest";
    }
}

// The file name without its folders ("/" only); kept whole when it has no
// "/" or ends with one.
std::string removePath(const std::string& fileName) {
    // For tex/wood.png the last slash is at 3, so the result starts at 4: wood.png. For tex/ the
    // slash is the last character, 3 + 1 equals the size 4, and cutting would leave an empty name.
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || slash + 1 == fileName.size()) {
        return fileName;
    }
    return fileName.substr(slash + 1);
}

Jzon::Node TextureWriteJSON(const Texture& texture) {
    Jzon::Node object = Jzon::object();
    object.add("name", texture.GetName());
    object.add("uri", removePath(texture.fileName));
    object.add("addressu", AddressModeString(texture.addressU));
    object.add("addressv", AddressModeString(texture.addressV));
    object.add("minfilter", FilterModeString(texture.minFilter));
    object.add("magfilter", FilterModeString(texture.magFilter));
    object.add("anisotropy", 1);
    return object;
}

// Records of one map slot; nothing for a slot without a texture. Offset,
// tiling and rotation only with withTransform and when not the identity.
void MaterialWriteMapJSON(Jzon::Node& parameters, const std::string& name, const MaterialMap& map, bool withTransform,
                          const Scene* scene) {
    if (!map.texture) {
        return;
    }
    // Textures are looked up by unique id, not by pointer or name. The number found is written as
    // the reference, so ids has to agree with the order of items that MaterialsWriteJSON uses for
    // the textures array.
    const auto& ids = scene->textures.ids;
    auto found = ids.find(map.texture->GetUniqueID());
    // A texture that ids does not know still gets its record, with -1 as data; the records below
    // follow in either case.
    parameters.add(CreateParam(name, found != ids.end() ? static_cast<int>(found->second) : -1, "texture"));
    if (!map.channel.empty()) {
        parameters.add(CreateParam(name + "Channel", map.channel));
    }
    // Set 0 is left out, so a missing Uv record stands for 0.
    if (map.uv != 0) {
        parameters.add(CreateParam(name + "Uv", static_cast<int>(map.uv), "enum"));
    }
    if (withTransform) {
        // Each part is tested alone and compared exactly. A diffuseMap with offset (0, 0), tiling
        // (2, 1) and rotation 0 adds only diffuseMapTiling with 2 and 1.
        if (map.offset != Vector2(0.0f, 0.0f)) {
            parameters.add(CreateParam(name + "Offset", map.offset));
        }
        if (map.tiling != Vector2(1.0f, 1.0f)) {
            parameters.add(CreateParam(name + "Tiling", map.tiling));
        }
        if (map.rotation != 0.0f) {
            parameters.add(CreateParam(name + "Rotation", map.rotation));
        }
    }
}

// Collects the parameters as an array of records, so their order is the order of the calls: enums,
// switches, numbers, colours, then map slots. The array is put into object only when complete, so
// nothing hangs on whether add copies it.
Jzon::Node MaterialWriteJSON(const Material& m, const Scene* scene) {
    Jzon::Node p = Jzon::array();
    // blendType 0 becomes 3 and any other value 2; the stored number itself is not passed on.
    p.add(CreateParam("blendType", m.blendType == 0 ? 3 : 2, "enum"));
    // Only a cull of exactly 1 stays 1; 0, 2 or any other value becomes 0.
    p.add(CreateParam("cull", m.cull == 1 ? 1 : 0, "enum"));

    p.add(CreateParam("useLighting", m.useLighting));
    p.add(CreateParam("twoSidedLighting", m.twoSidedLighting));
    p.add(CreateParam("useMetalness", m.useMetalness));
    p.add(CreateParam("useMetalnessSpecularColor", m.useMetalnessSpecularColor));
    p.add(CreateParam("depthWrite", m.depthWrite));
    p.add(CreateParam("emissiveTint", m.emissiveTint));
    p.add(CreateParam("glossInvert", m.glossInvert));
    p.add(CreateParam("clearCoatGlossInvert", m.clearCoatGlossInvert));
    p.add(CreateParam("sheenGlossInvert", m.sheenGlossInvert));
    p.add(CreateParam("useDynamicRefraction", m.useDynamicRefraction));
    p.add(CreateParam("useSheen", m.useSheen));
    p.add(CreateParam("diffuseTint", m.diffuseTint));
    p.add(CreateParam("specularTint", m.specularTint));
    p.add(CreateParam("sheenTint", m.sheenTint));
    p.add(CreateParam("useIridescence", m.useIridescence));

    p.add(CreateParam("metalness", m.metalness));
    // A shininess of 0.25 goes out as 25. The f on the factor keeps the product a float and so
    // selects the float overload; a double would be ambiguous between bool and float.
    p.add(CreateParam("shininess", m.shininess * 100.0f));  // stored as 0 to 1
    p.add(CreateParam("opacity", m.opacity));
    p.add(CreateParam("bumpMapFactor", m.bumpMapFactor));
    p.add(CreateParam("reflectivity", m.reflectivity));
    p.add(CreateParam("alphaTest", m.alphaTest));
    p.add(CreateParam("clearCoat", m.clearCoat));
    p.add(CreateParam("clearCoatGloss", m.clearCoatGloss));
    p.add(CreateParam("clearCoatBumpiness", m.clearCoatBumpiness));
    p.add(CreateParam("specularityFactor", m.specularityFactor));
    p.add(CreateParam("refractionIndex", m.refractionIndex));
    p.add(CreateParam("refraction", m.refraction));
    p.add(CreateParam("sheenGloss", m.sheenGloss));
    p.add(CreateParam("thickness", m.thickness));
    p.add(CreateParam("attenuationDistance", m.attenuationDistance));
    p.add(CreateParam("emissiveIntensity", m.emissiveIntensity));
    p.add(CreateParam("iridescence", m.iridescence));
    p.add(CreateParam("iridescenceRefractionIndex", m.iridescenceRefractionIndex));
    p.add(CreateParam("iridescenceThicknessMin", m.iridescenceThicknessMin));
    p.add(CreateParam("iridescenceThicknessMax", m.iridescenceThicknessMax));

    p.add(CreateParam("ambient", m.ambient));
    p.add(CreateParam("diffuse", m.diffuse));
    p.add(CreateParam("emissive", m.emissive));
    p.add(CreateParam("specular", m.specular));
    p.add(CreateParam("sheen", m.sheen));
    p.add(CreateParam("attenuation", m.attenuation));

    // Light, cube and sphere maps carry no texture-coordinate transform.
    MaterialWriteMapJSON(p, "diffuseMap", m.diffuseMap, true, scene);
    MaterialWriteMapJSON(p, "specularMap", m.specularMap, true, scene);
    MaterialWriteMapJSON(p, "glossMap", m.glossMap, true, scene);
    MaterialWriteMapJSON(p, "emissiveMap", m.emissiveMap, true, scene);
    MaterialWriteMapJSON(p, "lightMap", m.lightMap, false, scene);
    MaterialWriteMapJSON(p, "heightMap", m.heightMap, true, scene);
    MaterialWriteMapJSON(p, "normalMap", m.normalMap, true, scene);
    MaterialWriteMapJSON(p, "opacityMap", m.opacityMap, true, scene);
    MaterialWriteMapJSON(p, "cubeMap", m.cubeMap, false, scene);
    MaterialWriteMapJSON(p, "sphereMap", m.sphereMap, false, scene);
    MaterialWriteMapJSON(p, "metalnessMap", m.metalnessMap, true, scene);
    MaterialWriteMapJSON(p, "aoMap", m.aoMap, true, scene);
    MaterialWriteMapJSON(p, "clearCoatMap", m.clearCoatMap, true, scene);
    MaterialWriteMapJSON(p, "clearCoatGlossMap", m.clearCoatGlossMap, true, scene);
    MaterialWriteMapJSON(p, "clearCoatNormalMap", m.clearCoatNormalMap, true, scene);
    MaterialWriteMapJSON(p, "specularityFactorMap", m.specularityFactorMap, true, scene);
    MaterialWriteMapJSON(p, "refractionMap", m.refractionMap, true, scene);
    MaterialWriteMapJSON(p, "sheenMap", m.sheenMap, true, scene);
    MaterialWriteMapJSON(p, "sheenGlossMap", m.sheenGlossMap, true, scene);
    MaterialWriteMapJSON(p, "thicknessMap", m.thicknessMap, true, scene);
    MaterialWriteMapJSON(p, "iridescenceMap", m.iridescenceMap, true, scene);
    MaterialWriteMapJSON(p, "iridescenceThicknessMap", m.iridescenceThicknessMap, true, scene);

    Jzon::Node object = Jzon::object();
    object.add("name", m.GetName());
    object.add("shader", m.shader != 0 ? "blinn" : "phong");
    object.add("parameters", p);
    return object;
}

}  // namespace

// Works in three passes: textures, materials with their index map, then mappings, which need that
// map finished. scene and the pointers in its item lists are used without a null test, so they
// must be set.
bool MaterialsWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint) {
    Jzon::Node textures = Jzon::array();
    for (const Texture* texture : scene->textures.items) {
        textures.add(TextureWriteJSON(*texture));
    }
    Jzon::Node materials = Jzon::array();
    // Keyed by address, so two materials with equal names keep their own numbers.
    std::unordered_map<const Material*, int> materialIndex;
    const auto& materialItems = scene->materials.items;
    for (size_t i = 0; i < materialItems.size(); ++i) {
        // The number must be the position in the materials array, so each item adds exactly one
        // record in this same pass. emplace keeps the first number should a pointer occur twice.
        materialIndex.emplace(materialItems[i], static_cast<int>(i));
        materials.add(MaterialWriteJSON(*materialItems[i], scene));
    }

    // One mapping per mesh instance of the model document; a mesh without a
    // material of the dictionary gets the number of materials.
    const int noMaterial = static_cast<int>(scene->materials.items.size());
    Jzon::Node mappings = Jzon::array();
    // A mapping names neither node nor mesh: entry i belongs to entry i of meshInstances in the
    // model document. ModelWriteJSON gets its instances from the same two calls, which keeps the
    // orders equal; a filter or sort on one side only would give meshes the wrong materials.
    for (const MeshInstance& instance : CollectMeshLists(BuildNodeArrayJSON(scene->root)).instances) {
        // A null material skips the lookup and ends up like one that the dictionary lacks. With
        // three materials the valid numbers are 0 to 2 and both cases are written as 3.
        auto found = instance.mesh->material ? materialIndex.find(instance.mesh->material) : materialIndex.end();
        Jzon::Node mapping = Jzon::object();
        mapping.add("material", found != materialIndex.end() ? found->second : noMaterial);
        mappings.add(mapping);
    }

    Jzon::Node info = Jzon::object();
    info.add("version", 1);
    info.add("textures", textures);
    info.add("materials", materials);
    info.add("mappings", mappings);
    Jzon::Node document = Jzon::object();
    document.add("materialInfo", info);
    // No streamed arrays are passed, so this document is built whole in memory before it is
    // written, and the result of the write is the only failure reported.
    return WriteDocumentJSON(path, document, prettyPrint);
}
