// Material and texture conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "glb_builder.h"
#include "readers/gltf/GltfConvert.h"

using glbtest::Doc;

namespace {

// A scene to receive the converted objects, and the document to read.
struct Materials {
    Scene scene;
    glbtest::Builder builder;
    Doc doc;

    explicit Materials(const std::string& rest) : doc(builder, rest) {}

    Material& get(int index) { return *ConvertMaterial(index, doc.state); }
};

const std::string kTextures =
    "\"images\":[{\"name\":\"base\",\"mimeType\":\"image/png\"},{\"name\":\"orm\",\"mimeType\":\"image/jpeg\"}],"
    "\"samplers\":[{\"wrapS\":33071,\"wrapT\":33648,\"minFilter\":9985,\"magFilter\":9728},{}],"
    "\"textures\":[{\"source\":0,\"sampler\":0,\"name\":\"t0\"},{\"source\":0,\"sampler\":1},{\"source\":1},"
    "{\"sampler\":0},{\"source\":7,\"sampler\":9},{}]";

}  // namespace

TEST(GltfMaterials, TexturesAreCachedPerImage) {
    Materials m(kTextures);
    Texture* t0 = ConvertTexture(0, m.doc.state);
    EXPECT_EQ(ConvertTexture(1, m.doc.state), t0);  // same image: the first sampler stays
    EXPECT_EQ(t0->GetName(), "t0");
    EXPECT_EQ(t0->GetUniqueID(), 0u);
    EXPECT_EQ(t0->fileName, "base.png");
    EXPECT_EQ(t0->addressU, AddressMode::ClampToEdge);
    EXPECT_EQ(t0->addressV, AddressMode::MirroredRepeat);
    EXPECT_EQ(t0->minFilter, FilterMode::LinearMipNearest);
    EXPECT_EQ(t0->magFilter, FilterMode::Nearest);

    Texture* t2 = ConvertTexture(2, m.doc.state);
    EXPECT_EQ(t2->fileName, "orm.jpg");
    EXPECT_EQ(t2->addressU, AddressMode::Repeat);
    EXPECT_EQ(t2->minFilter, FilterMode::LinearMipLinear);
    EXPECT_EQ(t2->magFilter, FilterMode::Linear);

    // No source, or one outside the image list: "unknown", all one texture.
    Texture* unknown = ConvertTexture(3, m.doc.state);
    EXPECT_EQ(unknown->fileName, "unknown");
    EXPECT_EQ(unknown->GetUniqueID(), ~uint64_t(0));
    EXPECT_EQ(ConvertTexture(4, m.doc.state), unknown);
    EXPECT_EQ(ConvertTexture(5, m.doc.state), unknown);
    EXPECT_EQ(m.scene.textures.items.size(), 3u);

    EXPECT_EQ(Convert(gltf::MinFilter::NEAREST_MIPMAP_LINEAR), FilterMode::NearestMipLinear);
    EXPECT_EQ(Convert(gltf::MinFilter::NEAREST_MIPMAP_NEAREST), FilterMode::NearestMipNearest);
    EXPECT_EQ(Convert(static_cast<gltf::MinFilter>(9)), FilterMode::Nearest);
}

TEST(GltfMaterials, ImagesInOtherFormatsNameTheirTextures) {
    // A texture whose image comes from a format extension has no "source" of
    // its own (or a fallback one, which wins).
    Materials m(
        "\"images\":[{\"mimeType\":\"image/png\"},{\"mimeType\":\"image/webp\"},{\"mimeType\":\"image/ktx2\"},"
        "{\"mimeType\":\"image/avif\"}],"
        "\"textures\":[{\"extensions\":{\"EXT_texture_webp\":{\"source\":1}}},"
        "{\"extensions\":{\"KHR_texture_basisu\":{\"source\":2}}},"
        "{\"extensions\":{\"EXT_texture_avif\":{\"source\":3}}},"
        "{\"source\":0,\"extensions\":{\"EXT_texture_webp\":{\"source\":1}}},"
        "{\"extensions\":{\"EXT_texture_webp\":{\"source\":9},\"EXT_texture_avif\":{\"source\":3}}},"
        "{\"extensions\":{\"EXT_texture_webp\":{}}}]");
    const struct {
        const char* fileName;
        uint64_t image;
    } expected[] = {{"1.webp", 1}, {"2.ktx2", 2}, {"3.avif", 3},
                    {"0.png", 0},  {"3.avif", 3}, {"unknown", ~uint64_t(0)}};
    for (int i = 0; i < 6; ++i) {
        const Texture* t = ConvertTexture(i, m.doc.state);
        EXPECT_EQ(t->fileName, expected[i].fileName) << i;
        EXPECT_EQ(t->GetUniqueID(), expected[i].image) << i;
    }
}

TEST(GltfMaterials, LitMaterials) {
    Materials m(
        kTextures +
        ",\"materials\":["
        "{\"name\":\"blend\",\"alphaMode\":\"BLEND\",\"alphaCutoff\":0.9,\"doubleSided\":true,"
        " \"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0.5,0.5,0.8],\"metallicFactor\":0.25,\"roughnessFactor\":0.75,"
        "  \"baseColorTexture\":{\"index\":0,\"texCoord\":1,\"extensions\":{\"KHR_texture_transform\":"
        "   {\"offset\":[0.5,0.25],\"scale\":[2,3],\"rotation\":0.5,\"texCoord\":2}}},"
        "  \"metallicRoughnessTexture\":{\"index\":2}},"
        " \"normalTexture\":{\"index\":2,\"scale\":0.5,\"extensions\":{\"KHR_texture_transform\":{\"offset\":[0.5]}}},"
        " \"occlusionTexture\":{\"index\":2,\"strength\":0.1},\"emissiveTexture\":{\"index\":0},\"emissiveFactor\":[1,0.5,0]},"
        "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3,\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0.5,0.5]}},"
        "{\"pbrMetallicRoughness\":{}},"
        "{\"normalTexture\":{\"index\":99,\"texCoord\":3}}]");
    const Material& a = m.get(0);
    EXPECT_EQ(&m.get(0), &a);
    EXPECT_EQ(a.GetName(), "blend");
    EXPECT_EQ(a.blendType, 1);
    EXPECT_EQ(a.alphaTest, 1.0f / 255.0f);
    EXPECT_TRUE(a.twoSidedLighting);
    EXPECT_EQ(a.cull, 0);
    EXPECT_EQ(a.shader, 1);
    EXPECT_TRUE(a.useMetalness && a.glossInvert && a.diffuseTint && a.emissiveTint);
    EXPECT_NEAR(a.diffuse[0], 0.7297f, 1e-4f);
    EXPECT_EQ(a.opacity, 0.8f);
    EXPECT_EQ(a.metalness, 0.25f);
    EXPECT_EQ(a.shininess, 0.75f);
    EXPECT_EQ(a.specular, Vector3(1, 1, 1));
    EXPECT_EQ(a.diffuseMap.texture->fileName, "base.png");
    EXPECT_EQ(a.diffuseMap.uv, 2);
    EXPECT_EQ(a.diffuseMap.offset, Vector2(0.5f, 0.25f));
    EXPECT_EQ(a.diffuseMap.tiling, Vector2(2, 3));
    EXPECT_EQ(a.diffuseMap.rotation, 0.5f);
    EXPECT_EQ(a.diffuseMap.channel, "");
    EXPECT_EQ(a.opacityMap.texture, a.diffuseMap.texture);
    EXPECT_EQ(a.opacityMap.channel, "a");
    EXPECT_EQ(a.metalnessMap.channel, "b");
    EXPECT_EQ(a.glossMap.channel, "g");
    EXPECT_EQ(a.glossMap.texture->fileName, "orm.jpg");
    EXPECT_EQ(a.normalMap.offset, Vector2(0, 0));
    EXPECT_EQ(a.bumpMapFactor, 0.5f);
    EXPECT_EQ(a.aoMap.channel, "r");
    EXPECT_EQ(a.emissiveMap.texture->fileName, "base.png");
    EXPECT_EQ(a.emissive[0], 1.0f);
    EXPECT_NEAR(a.emissive[1], std::pow(0.5f, 0.45454544f), 1e-7f);

    const Material& mask = m.get(1);
    EXPECT_EQ(mask.blendType, 0);
    EXPECT_EQ(mask.alphaTest, 0.3f);
    EXPECT_EQ(mask.cull, 1);
    EXPECT_EQ(mask.diffuse, Vector3(1, 1, 1));  // three values: ignored
    EXPECT_FALSE(mask.diffuseTint);
    EXPECT_EQ(mask.opacity, 1.0f);

    // An empty block and no block give the same values.
    const Material& empty = m.get(2);
    const Material& bare = m.get(3);
    for (const Material* x : {&empty, &bare}) {
        EXPECT_EQ(x->diffuse, Vector3(1, 1, 1));
        EXPECT_EQ(x->opacity, 1.0f);
        EXPECT_EQ(x->metalness, 1.0f);
        EXPECT_EQ(x->shininess, 1.0f);
        EXPECT_EQ(x->alphaTest, 0.0f);
        EXPECT_EQ(x->refractionIndex, 1.0f / 1.5f);
    }
    // A reference to a texture that does not exist fills no texture but its set.
    EXPECT_EQ(bare.normalMap.texture, nullptr);
    EXPECT_EQ(bare.normalMap.uv, 3);
    EXPECT_EQ(m.scene.materials.items.size(), 4u);
}

TEST(GltfMaterials, Extensions) {
    Materials m(
        kTextures +
        ",\"materials\":[{\"extensions\":{"
        "\"KHR_materials_clearcoat\":{\"clearcoatFactor\":1,\"clearcoatRoughnessFactor\":0.5,\"clearcoatTexture\":{\"index\":0},"
        " \"clearcoatRoughnessTexture\":{\"index\":2},\"clearcoatNormalTexture\":{\"index\":0,\"scale\":0.7}},"
        "\"KHR_materials_specular\":{\"specularFactor\":0.4,\"specularColorFactor\":[0.5,0.5,0.5],"
        " \"specularTexture\":{\"index\":0},\"specularColorTexture\":{\"index\":2}},"
        "\"KHR_materials_ior\":{\"ior\":2},"
        "\"KHR_materials_transmission\":{\"transmissionFactor\":0.6,\"transmissionTexture\":{\"index\":0}},"
        "\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,1,1],\"sheenRoughnessFactor\":0.3,"
        " \"sheenColorTexture\":{\"index\":0},\"sheenRoughnessTexture\":{\"index\":2}},"
        "\"KHR_materials_volume\":{\"thicknessFactor\":0.2,\"attenuationDistance\":5,\"attenuationColor\":[1,1,1],"
        " \"thicknessTexture\":{\"index\":2}},"
        "\"KHR_materials_emissive_strength\":{\"emissiveStrength\":4},"
        "\"KHR_materials_iridescence\":{\"iridescenceFactor\":0.9,\"iridescenceTexture\":{\"index\":0},"
        " \"iridescenceThicknessTexture\":{\"index\":2}}}},"
        "{\"extensions\":{\"KHR_materials_specular\":{},\"KHR_materials_sheen\":{},\"KHR_materials_iridescence\":{}}},"
        "{\"normalTexture\":{\"index\":0},\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0,0.5],"
        " \"baseColorTexture\":{\"index\":2}},\"extensions\":{\"KHR_materials_unlit\":{},\"KHR_materials_ior\":{\"ior\":2}}},"
        "{\"extensions\":{\"KHR_materials_unlit\":{}}}]");
    const Material& x = m.get(0);
    EXPECT_EQ(x.clearCoat, 0.25f);
    EXPECT_EQ(x.clearCoatGloss, 0.5f);
    EXPECT_TRUE(x.clearCoatGlossInvert);
    EXPECT_EQ(x.clearCoatMap.channel, "r");
    EXPECT_EQ(x.clearCoatGlossMap.channel, "g");
    EXPECT_EQ(x.clearCoatNormalMap.texture->fileName, "base.png");
    EXPECT_EQ(x.clearCoatBumpiness, 0.7f);
    EXPECT_TRUE(x.useMetalnessSpecularColor && x.specularTint);
    EXPECT_EQ(x.specularityFactor, 0.4f);
    EXPECT_EQ(x.specularityFactorMap.channel, "a");
    EXPECT_EQ(x.specularMap.channel, "rgb");
    EXPECT_NEAR(x.specular[0], 0.7297f, 1e-4f);
    EXPECT_EQ(x.refractionIndex, 0.5f);
    EXPECT_EQ(x.blendType, 1);
    EXPECT_TRUE(x.useDynamicRefraction);
    EXPECT_EQ(x.refraction, 0.6f);
    EXPECT_EQ(x.refractionMap.channel, "r");
    EXPECT_TRUE(x.useSheen && x.sheenGlossInvert && x.sheenTint);
    EXPECT_EQ(x.sheenGloss, 0.3f);
    EXPECT_EQ(x.sheenMap.channel, "");
    EXPECT_EQ(x.sheenGlossMap.channel, "a");
    EXPECT_EQ(x.thickness, 0.2f);
    EXPECT_EQ(x.thicknessMap.channel, "g");
    EXPECT_EQ(x.attenuationDistance, 5.0f);
    EXPECT_EQ(x.attenuation, Vector3(1, 1, 1));
    EXPECT_EQ(x.emissiveIntensity, 4.0f);
    EXPECT_TRUE(x.useIridescence);
    EXPECT_EQ(x.iridescence, 0.9f);
    EXPECT_EQ(x.iridescenceRefractionIndex, 1.3f);
    EXPECT_EQ(x.iridescenceThicknessMin, 100.0f);
    EXPECT_EQ(x.iridescenceThicknessMax, 400.0f);
    EXPECT_EQ(x.iridescenceMap.channel, "r");
    EXPECT_EQ(x.iridescenceThicknessMap.channel, "g");

    // Extension slots get their channel even without a texture.
    const Material& d = m.get(1);
    EXPECT_EQ(d.specularityFactorMap.channel, "a");
    EXPECT_EQ(d.specularityFactorMap.texture, nullptr);
    EXPECT_EQ(d.specular, Vector3(1, 1, 1));
    EXPECT_FALSE(d.specularTint);
    EXPECT_EQ(d.sheen, Vector3(1, 1, 1));
    EXPECT_FALSE(d.sheenTint);
    EXPECT_EQ(d.iridescenceThicknessMap.channel, "g");

    // Unlit: emissive from the base colour, nothing else read.
    const Material& u = m.get(2);
    EXPECT_FALSE(u.useLighting);
    EXPECT_EQ(u.shader, 0);
    EXPECT_EQ(u.diffuse, Vector3(0, 0, 0));
    EXPECT_TRUE(u.emissiveTint);
    EXPECT_EQ(u.emissive[0], 1.0f);
    EXPECT_EQ(u.opacity, 0.5f);
    EXPECT_EQ(u.emissiveMap.texture->fileName, "orm.jpg");
    EXPECT_EQ(u.opacityMap.channel, "a");
    EXPECT_EQ(u.normalMap.texture, nullptr);
    EXPECT_EQ(u.refractionIndex, 1.0f / 1.5f);
    const Material& u2 = m.get(3);
    EXPECT_EQ(u2.emissive, Vector3(0, 0, 0));
    EXPECT_EQ(u2.opacity, 1.0f);
}
