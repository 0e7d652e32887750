/*
 * Turns glTF textures and materials into the graph's Texture and Material objects. Each conversion
 * first asks a shared dictionary for an object with the same id and registers what it makes, so
 * repeated references yield one object. ConvertMaterial fills the core values, then lets the
 * extensions of a lit material override them; map slots are filled through FillMap, which calls
 * ConvertTexture. The load state carries the input, the image file names once they are made, and
 * the tally of materials whose texture transforms disagree.
 */
#include <cmath>
#include <string>
#include <vector>

#include "graph/ObjectDictionary.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "readers/gltf/GltfConvert.h"
#include "readers/gltf/GltfImages.h"

// Clamping is also the answer for a value outside the enumeration.
AddressMode Convert(gltf::WrapMode mode) {
    switch (mode) {
        case gltf::WrapMode::REPEAT: return AddressMode::Repeat;
        case gltf::WrapMode::MIRRORED_REPEAT: return AddressMode::MirroredRepeat;
        default: return AddressMode::ClampToEdge;
    }
}

FilterMode Convert(gltf::MinFilter filter) {
    switch (filter) {
        case gltf::MinFilter::NEAREST: return FilterMode::Nearest;
        case gltf::MinFilter::LINEAR: return FilterMode::Linear;
        case gltf::MinFilter::NEAREST_MIPMAP_NEAREST: return FilterMode::NearestMipNearest;
        case gltf::MinFilter::LINEAR_MIPMAP_NEAREST: return FilterMode::LinearMipNearest;
        case gltf::MinFilter::NEAREST_MIPMAP_LINEAR: return FilterMode::NearestMipLinear;
        case gltf::MinFilter::LINEAR_MIPMAP_LINEAR: return FilterMode::LinearMipLinear;
    }
    // Reached only by a value that is none of the enumerators.
    return FilterMode::Nearest;
}

FilterMode Convert(gltf::MagFilter filter) {
    return filter == gltf::MagFilter::NEAREST ? FilterMode::Nearest : FilterMode::Linear;
}

// Each of the three components raised to 1/2.2 in single precision.
Vector3 linearTosRGB(const float* rgb) {
    // A plain power curve stands in for the piecewise sRGB one: 0 and 1 stay as they are and 0.5
    // becomes about 0.73. Three floats are read, so callers check the size of the factor first.
    const float gamma = 0.45454544f;
    return Vector3(std::pow(rgb[0], gamma), std::pow(rgb[1], gamma), std::pow(rgb[2], gamma));
}

namespace {

// The image of a texture: its "source", or where that is absent the image that
// an extension gives in another format (WebP, KTX2, AVIF).
int ImageOf(const gltf::Texture& t) {
    // A core source wins over the extensions even when they are present.
    if (t.source >= 0 || !t.extensions) return t.source;
    const gltf::TextureExtensions& x = *t.extensions;
    for (const std::optional<gltf::TextureSource>* other :
         {&x.EXT_texture_webp, &x.KHR_texture_basisu, &x.EXT_texture_avif}) {
        // The order of the list decides when several extensions name an image: WebP, then KTX2,
        // then AVIF.
        if (*other && (*other)->source >= 0) return (*other)->source;
    }
    return t.source;
}

}  // namespace

// The index must be that of an existing texture, and the sampler and image it names must exist
// too; only negative ones, meaning absent, are handled here.
Texture* ConvertTexture(int index, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    const gltf::Texture& t = g.textures[size_t(index)];
    const int source = ImageOf(t);
    // The image, not the glTF texture, is the identity. Textures over one image therefore share
    // the object made for the first of them, with its name and sampler. A source of -1 widens to
    // the largest 64-bit value, so it cannot meet the id of a real image.
    const uint64_t id = uint64_t(int64_t(source));

    auto* dictionary = ObjectDictionary<Texture*>::m_instance;
    if (Texture* found = dictionary->Find(id)) return found;

    // Without a sampler reference the defaults of gltf::Sampler apply.
    gltf::Sampler sampler;
    if (t.sampler >= 0) sampler = g.samplers[size_t(t.sampler)];

    auto* texture = new Texture();
    texture->SetName(t.name);
    texture->SetUniqueID(id);
    // Naming has to see all images at once to keep names unique, so it is done on first need and
    // the list is kept for later textures.
    if (!state.imageFileNamesReady) {
        state.imageFileNames = GenerateTextureFilenames(*state.data);
        state.imageFileNamesReady = true;
    }
    texture->fileName = source >= 0 ? state.imageFileNames[size_t(source)] : "unknown";
    texture->addressU = Convert(sampler.wrapS);
    texture->addressV = Convert(sampler.wrapT);
    texture->minFilter = Convert(sampler.minFilter);
    texture->magFilter = Convert(sampler.magFilter);
    // Registered only once filled in, so a later lookup finds a complete object.
    dictionary->Add(texture);
    return texture;
}

namespace {

// Fills a map slot from a texture reference: texture, texture-coordinate set
// and transform. A reference to no valid texture leaves the slot's texture.
template <typename Info>
void FillMap(MaterialMap& map, const Info& info, GltfLoadState& state) {
    if (info.index >= 0) map.texture = ConvertTexture(info.index, state);
    // The reference's own coordinate set goes in first, because the transform below may replace
    // it: texCoord 0 with a transform texCoord of 1 ends as 1.
    map.uv = info.texCoord;
    if (info.extensions && info.extensions->KHR_texture_transform) {
        const gltf::KHR_texture_transform& x = *info.extensions->KHR_texture_transform;
        // An offset or scale without exactly two numbers leaves the slot's value as it was.
        if (x.offset.size() == 2) map.offset = Vector2(x.offset[0], x.offset[1]);
        map.rotation = x.rotation;
        if (x.scale.size() == 2) map.tiling = Vector2(x.scale[0], x.scale[1]);
        if (x.texCoord >= 0) map.uv = x.texCoord;
    }
}

// Chosen over the form above when the reference is optional; an absent one leaves the slot
// untouched.
template <typename Info>
void FillMap(MaterialMap& map, const std::optional<Info>& info, GltfLoadState& state) {
    if (info) FillMap(map, *info, state);
}

// Runs after the core values are set, since several of these extensions replace them. Channels are
// set whether or not a texture is present.
void ApplyExtensions(Material& m, const gltf::MaterialExtensions& x, GltfLoadState& state) {
    if (const auto& c = x.KHR_materials_clearcoat) {
        // The factor is scaled to a quarter, so a full coat of 1 becomes 0.25.
        m.clearCoat = c->clearcoatFactor * 0.25f;
        FillMap(m.clearCoatMap, c->clearcoatTexture, state);
        m.clearCoatMap.channel = "r";
        m.clearCoatGloss = c->clearcoatRoughnessFactor;
        FillMap(m.clearCoatGlossMap, c->clearcoatRoughnessTexture, state);
        m.clearCoatGlossMap.channel = "g";
        // The gloss fields above hold roughness as glTF gives it; this flag marks them as
        // inverted, so no value has to be converted.
        m.clearCoatGlossInvert = true;
        if (c->clearcoatNormalTexture) {
            FillMap(m.clearCoatNormalMap, *c->clearcoatNormalTexture, state);
            m.clearCoatBumpiness = c->clearcoatNormalTexture->scale;
        }
    }
    if (const auto& s = x.KHR_materials_specular) {
        m.useMetalnessSpecularColor = true;
        m.specularityFactor = s->specularFactor;
        FillMap(m.specularityFactorMap, s->specularTexture, state);
        m.specularityFactorMap.channel = "a";
        if (s->specularColorFactor.size() == 3) {
            // The tint is switched on only for a colour that was really given; otherwise white
            // leaves the specular result uncoloured.
            m.specularTint = true;
            m.specular = linearTosRGB(s->specularColorFactor.data());
        } else {
            m.specular = Vector3(1.0f, 1.0f, 1.0f);
        }
        FillMap(m.specularMap, s->specularColorTexture, state);
        m.specularMap.channel = "rgb";
    }
    // The material holds the inverse ratio: an index of 1.5 becomes about 0.667.
    if (const auto& i = x.KHR_materials_ior) m.refractionIndex = 1.0f / i->ior;
    if (const auto& t = x.KHR_materials_transmission) {
        // Replaces the blend type that the alpha mode chose, so even an opaque material blends
        // once it transmits light.
        m.blendType = 1;
        m.useDynamicRefraction = true;
        m.refraction = t->transmissionFactor;
        FillMap(m.refractionMap, t->transmissionTexture, state);
        m.refractionMap.channel = "r";
    }
    if (const auto& h = x.KHR_materials_sheen) {
        m.useSheen = true;
        m.sheenGlossInvert = true;
        if (h->sheenColorFactor.size() == 3) {
            m.sheenTint = true;
            m.sheen = linearTosRGB(h->sheenColorFactor.data());
        }
        FillMap(m.sheenMap, h->sheenColorTexture, state);
        m.sheenGloss = h->sheenRoughnessFactor;
        FillMap(m.sheenGlossMap, h->sheenRoughnessTexture, state);
        m.sheenGlossMap.channel = "a";
    }
    if (const auto& v = x.KHR_materials_volume) {
        // Set here as well, so a volume without the transmission extension is also drawn with
        // refraction.
        m.blendType = 1;
        m.useDynamicRefraction = true;
        m.thickness = v->thicknessFactor;
        FillMap(m.thicknessMap, v->thicknessTexture, state);
        m.thicknessMap.channel = "g";
        m.attenuationDistance = v->attenuationDistance;
        if (v->attenuationColor.size() == 3) m.attenuation = linearTosRGB(v->attenuationColor.data());
    }
    if (const auto& e = x.KHR_materials_emissive_strength) m.emissiveIntensity = e->emissiveStrength;
    if (const auto& r = x.KHR_materials_iridescence) {
        m.useIridescence = true;
        m.iridescence = r->iridescenceFactor;
        FillMap(m.iridescenceMap, r->iridescenceTexture, state);
        m.iridescenceMap.channel = "r";
        // Copied as it stands, unlike refractionIndex, which is inverted.
        m.iridescenceRefractionIndex = r->iridescenceIor;
        m.iridescenceThicknessMin = r->iridescenceThicknessMinimum;
        m.iridescenceThicknessMax = r->iridescenceThicknessMaximum;
        FillMap(m.iridescenceThicknessMap, r->iridescenceThicknessTexture, state);
        m.iridescenceThicknessMap.channel = "g";
    }
}

}  // namespace

// The material's index is its id, so it must be zero or more and below the number of materials.
Material* ConvertMaterial(int index, GltfLoadState& state) {
    auto* dictionary = ObjectDictionary<Material*>::m_instance;
    if (Material* found = dictionary->Find(uint64_t(index))) return found;

    const gltf::Material& src = state.data->gltf.materials[size_t(index)];
    auto* m = new Material();
    m->SetName(src.name);
    m->SetUniqueID(uint64_t(index));

    if (src.alphaMode == gltf::BLEND) {
        m->blendType = 1;
        // One step of 8-bit alpha, about 0.0039.
        m->alphaTest = 1.0f / 255.0f;
    } else if (src.alphaMode == gltf::MASK) {
        m->blendType = 0;
        m->alphaTest = src.alphaCutoff;
    } else {
        // alphaTest keeps the default of a new Material.
        m->blendType = 0;
    }
    m->twoSidedLighting = src.doubleSided;
    m->cull = src.doubleSided ? 0 : 1;

    const auto& pbr = src.pbrMetallicRoughness;
    if (src.extensions && src.extensions->KHR_materials_unlit) {
        m->useLighting = false;
        // An unlit material shows its base colour through the emissive slots, so diffuse is black
        // and adds nothing.
        m->diffuse = Vector3(0.0f, 0.0f, 0.0f);
        if (pbr) {
            if (pbr->baseColorFactor.size() == 4) {
                m->emissiveTint = true;
                m->emissive = linearTosRGB(pbr->baseColorFactor.data());
                // Alpha is copied unchanged; only the three colour components go through the gamma
                // curve.
                m->opacity = pbr->baseColorFactor[3];
            }
            if (pbr->baseColorTexture) {
                FillMap(m->emissiveMap, *pbr->baseColorTexture, state);
                // The second slot reuses the same texture: the dictionary returns the object that
                // the first call registered.
                FillMap(m->opacityMap, *pbr->baseColorTexture, state);
                m->opacityMap.channel = "a";
            }
        } else {
            m->emissive = Vector3(0.0f, 0.0f, 0.0f);
            m->opacity = 1.0f;
        }
    } else {
        m->shader = 1;
        m->useMetalness = true;
        m->specular = Vector3(1.0f, 1.0f, 1.0f);
        // shininess receives glTF roughness below, and this flag tells that it runs the other way.
        m->glossInvert = true;
        if (pbr) {
            if (pbr->baseColorFactor.size() == 4) {
                m->diffuseTint = true;
                m->diffuse = linearTosRGB(pbr->baseColorFactor.data());
                m->opacity = pbr->baseColorFactor[3];
            } else {
                m->diffuse = Vector3(1.0f, 1.0f, 1.0f);
                m->opacity = 1.0f;
            }
            if (pbr->baseColorTexture) {
                FillMap(m->diffuseMap, *pbr->baseColorTexture, state);
                FillMap(m->opacityMap, *pbr->baseColorTexture, state);
                m->opacityMap.channel = "a";
            }
            m->metalness = pbr->metallicFactor;
            m->shininess = pbr->roughnessFactor;
            if (pbr->metallicRoughnessTexture) {
                // One glTF image feeds two slots that differ in channel: blue for metalness, green
                // for roughness.
                FillMap(m->metalnessMap, *pbr->metallicRoughnessTexture, state);
                m->metalnessMap.channel = "b";
                FillMap(m->glossMap, *pbr->metallicRoughnessTexture, state);
                m->glossMap.channel = "g";
            }
        } else {
            // These are the values glTF gives an absent block: white, opaque, fully metallic and
            // fully rough.
            m->diffuse = Vector3(1.0f, 1.0f, 1.0f);
            m->opacity = 1.0f;
            m->metalness = 1.0f;
            m->shininess = 1.0f;
        }
        if (src.normalTexture) {
            FillMap(m->normalMap, *src.normalTexture, state);
            m->bumpMapFactor = src.normalTexture->scale;
        }
        if (src.occlusionTexture) {
            FillMap(m->aoMap, *src.occlusionTexture, state);
            m->aoMap.channel = "r";
        }
        FillMap(m->emissiveMap, src.emissiveTexture, state);
        if (src.emissiveFactor.size() == 3) {
            m->emissiveTint = true;
            m->emissive = linearTosRGB(src.emissiveFactor.data());
        } else {
            m->emissiveTint = false;
            m->emissive = Vector3(0.0f, 0.0f, 0.0f);
        }
        // Last of the lit steps, so that the specular extension can replace the white set above.
        if (src.extensions) ApplyExtensions(*m, *src.extensions, state);
    }

    // GLB output gives each texture-coordinate set one transform: where the
    // material's textures sample a set differently, that is said once.
    for (int set = 0; set < 8; ++set) {
        bool agree = true;
        // Needs every map slot filled, so it follows all the conversions above.
        SampledTexCoordTransform(m, set, &agree);
        if (agree) continue;
        // The counter goes up once per material, because the loop stops at the first set that
        // disagrees. The name is kept only when the counter was still 0.
        if (state.transformsDiffer++ == 0) state.firstTransformsDiffer = m->GetName();
        break;
    }
    dictionary->Add(m);
    return m;
}
