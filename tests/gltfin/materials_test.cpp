// Material and texture conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "DracoCompress.h"
#include "glb_builder.h"
#include "readers/gltf/GltfConvert.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using glbtest::Doc;
using glbtest::load;

namespace {

// A scene to receive the converted objects, and the document to read.
struct Materials {
    Scene scene;
    glbtest::Builder builder;
    // Declared after the builder because members are initialized in this order and the document is
    // built from the builder's data. Its state points at its own data member, so a copied
    // Materials would still refer to the document of the first.
    Doc doc;

    explicit Materials(const std::string& rest) : doc(builder, rest) {}

    // The index must be one for which the conversion returns a material, as the pointer is
    // followed unchecked. Asking again for an index gives the same object.
    Material& get(int index) { return *ConvertMaterial(index, doc.state); }
};

// Textures 0 and 1 share image 0 but differ in sampler, 2 has no sampler, 3 has no source, 4 names
// a source and a sampler outside their lists, and 5 is empty. The tests below refer to them by
// these indices.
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
    // The ID is the index of the image, not of the texture; the image is also what the cache goes
    // by.
    EXPECT_EQ(t0->GetUniqueID(), 0u);
    EXPECT_EQ(t0->fileName, "base.png");
    EXPECT_EQ(t0->addressU, AddressMode::ClampToEdge);
    EXPECT_EQ(t0->addressV, AddressMode::MirroredRepeat);
    EXPECT_EQ(t0->minFilter, FilterMode::LinearMipNearest);
    EXPECT_EQ(t0->magFilter, FilterMode::Nearest);

    Texture* t2 = ConvertTexture(2, m.doc.state);
    EXPECT_EQ(t2->fileName, "orm.jpg");
    // Texture 2 names no sampler, so these are the defaults: repeat in both directions, linear
    // filtering and blending between mip levels.
    EXPECT_EQ(t2->addressU, AddressMode::Repeat);
    EXPECT_EQ(t2->minFilter, FilterMode::LinearMipLinear);
    EXPECT_EQ(t2->magFilter, FilterMode::Linear);

    // No source, or one outside the image list: "unknown", all one texture.
    Texture* unknown = ConvertTexture(3, m.doc.state);
    EXPECT_EQ(unknown->fileName, "unknown");
    // All bits set can't be mistaken for the index of an image, so the placeholder never collides
    // with a real texture in the cache.
    EXPECT_EQ(unknown->GetUniqueID(), ~uint64_t(0));
    EXPECT_EQ(ConvertTexture(4, m.doc.state), unknown);
    EXPECT_EQ(ConvertTexture(5, m.doc.state), unknown);
    EXPECT_EQ(m.scene.textures.items.size(), 3u);

    // The mipmap filters that the samplers above do not use, then a number that is no glTF filter,
    // which falls back to Nearest.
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
    // One row for each texture, in order. The images have no names, so the file name is the image
    // index plus the extension for its type. In the fifth row the webp source 9 is outside the
    // list and the avif source 3 is taken instead; in the last the extension block has no source
    // at all.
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
    // Blending replaces the cutoff: the 0.9 in the document is ignored, and the threshold of one
    // step in 255 drops just the fully transparent pixels.
    EXPECT_EQ(a.alphaTest, 1.0f / 255.0f);
    EXPECT_TRUE(a.twoSidedLighting);
    // A double-sided material turns culling off; the single-sided one further down has 1 here.
    EXPECT_EQ(a.cull, 0);
    EXPECT_EQ(a.shader, 1);
    EXPECT_TRUE(a.useMetalness && a.glossInvert && a.diffuseTint && a.emissiveTint);
    // Colour factors are linear in glTF and are stored gamma encoded: 0.5 to the power 1/2.2 is
    // 0.7297. The alpha value is no colour and stays 0.8.
    EXPECT_NEAR(a.diffuse[0], 0.7297f, 1e-4f);
    EXPECT_EQ(a.opacity, 0.8f);
    EXPECT_EQ(a.metalness, 0.25f);
    // The roughness goes in as it is, and glossInvert above tells users of the material to read it
    // the other way round. Setting one without the other would swap rough and smooth.
    EXPECT_EQ(a.shininess, 0.75f);
    EXPECT_EQ(a.specular, Vector3(1, 1, 1));
    EXPECT_EQ(a.diffuseMap.texture->fileName, "base.png");
    // The texture asks for set 1, but the set given inside its transform, 2, takes precedence.
    EXPECT_EQ(a.diffuseMap.uv, 2);
    EXPECT_EQ(a.diffuseMap.offset, Vector2(0.5f, 0.25f));
    EXPECT_EQ(a.diffuseMap.tiling, Vector2(2, 3));
    EXPECT_EQ(a.diffuseMap.rotation, 0.5f);
    EXPECT_EQ(a.diffuseMap.channel, "");
    // glTF keeps opacity in the alpha of the base colour texture, so one texture fills two slots
    // that differ in channel.
    EXPECT_EQ(a.opacityMap.texture, a.diffuseMap.texture);
    EXPECT_EQ(a.opacityMap.channel, "a");
    // glTF packs metalness into blue and roughness into green, and occlusion is read from red.
    // That is why one image can serve all three slots.
    EXPECT_EQ(a.metalnessMap.channel, "b");
    EXPECT_EQ(a.glossMap.channel, "g");
    EXPECT_EQ(a.glossMap.texture->fileName, "orm.jpg");
    // The transform gives an offset of one number where two are needed, so it is ignored as a
    // whole and the default stays.
    EXPECT_EQ(a.normalMap.offset, Vector2(0, 0));
    EXPECT_EQ(a.bumpMapFactor, 0.5f);
    EXPECT_EQ(a.aoMap.channel, "r");
    EXPECT_EQ(a.emissiveMap.texture->fileName, "base.png");
    EXPECT_EQ(a.emissive[0], 1.0f);
    EXPECT_NEAR(a.emissive[1], std::pow(0.5f, 0.45454544f), 1e-7f);

    const Material& mask = m.get(1);
    EXPECT_EQ(mask.blendType, 0);
    // In MASK mode the cutoff of the document is used, unlike in BLEND mode above.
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
        // The index of refraction is stored as its reciprocal; 1.5 is the glTF default when no
        // extension gives one.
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
    // The full clearcoat factor of 1 arrives as 0.25, so this value is not carried over unchanged
    // as most others are.
    EXPECT_EQ(x.clearCoat, 0.25f);
    EXPECT_EQ(x.clearCoatGloss, 0.5f);
    // A roughness of 0.5 looks the same inverted or not, so the flag is what shows that roughness
    // was stored and not gloss.
    EXPECT_TRUE(x.clearCoatGlossInvert);
    EXPECT_EQ(x.clearCoatMap.channel, "r");
    EXPECT_EQ(x.clearCoatGlossMap.channel, "g");
    EXPECT_EQ(x.clearCoatNormalMap.texture->fileName, "base.png");
    EXPECT_EQ(x.clearCoatBumpiness, 0.7f);
    // The tint flags follow from the factor being present, not from its value: the sheen colour
    // below is white and still sets its flag, while the empty blocks of the next material leave
    // theirs off.
    EXPECT_TRUE(x.useMetalnessSpecularColor && x.specularTint);
    EXPECT_EQ(x.specularityFactor, 0.4f);
    EXPECT_EQ(x.specularityFactorMap.channel, "a");
    EXPECT_EQ(x.specularMap.channel, "rgb");
    EXPECT_NEAR(x.specular[0], 0.7297f, 1e-4f);
    EXPECT_EQ(x.refractionIndex, 0.5f);
    // The material names no alphaMode, which means opaque in glTF, so the blending here comes from
    // its extensions.
    EXPECT_EQ(x.blendType, 1);
    EXPECT_TRUE(x.useDynamicRefraction);
    EXPECT_EQ(x.refraction, 0.6f);
    EXPECT_EQ(x.refractionMap.channel, "r");
    EXPECT_TRUE(x.useSheen && x.sheenGlossInvert && x.sheenTint);
    // Stored as roughness, 0.3 and not 0.7, together with the invert flag above.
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
    // The document leaves these three out, so they are the defaults of the extension: an index of
    // 1.3, here not as a reciprocal, and a film between 100 and 400 nanometres thick.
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
    // Black diffuse keeps the base colour from counting twice, as it now sits in the emissive slot
    // along with its texture.
    EXPECT_EQ(u.diffuse, Vector3(0, 0, 0));
    EXPECT_TRUE(u.emissiveTint);
    EXPECT_EQ(u.emissive[0], 1.0f);
    EXPECT_EQ(u.opacity, 0.5f);
    EXPECT_EQ(u.emissiveMap.texture->fileName, "orm.jpg");
    EXPECT_EQ(u.opacityMap.channel, "a");
    EXPECT_EQ(u.normalMap.texture, nullptr);
    // The material also carries an index of 2, which would give 0.5. The default shows that the
    // unlit path does not read the other extensions.
    EXPECT_EQ(u.refractionIndex, 1.0f / 1.5f);
    const Material& u2 = m.get(3);
    EXPECT_EQ(u2.emissive, Vector3(0, 0, 0));
    EXPECT_EQ(u2.opacity, 1.0f);
}

// In GLB output the texture coordinates are those a viewer samples: the
// transform of the textures that use a set is applied to it (quantized
// coordinates, as optimizers write them, come out dequantized), also in the
// Draco-compressed form. The scene keeps the coordinates as stored, for the
// JSON documents. Where textures using one set differ, the base colour's
// applies, and that is said once.
TEST(GltfMaterials, TextureTransformsGiveGlbTheSampledCoordinates) {
    auto s = [](int i) { return std::to_string(i); };
    glbtest::Builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    // Normalized 16-bit values, divided by 65535 on reading. The last corner has 32767, just under
    // a half, so that a coordinate other than 0 and 1 goes through the conversion too.
    const std::vector<uint16_t> quantized = {0, 0, 65535, 0, 65535, 65535, 0, 32767};
    int uv0 = b.accessor(quantized, 5123, "VEC2", 4, ",\"normalized\":true");
    const std::vector<float> second = {0.5f, 0.5f, 1, 0, 1, 1, 0, 1};
    int uv1 = b.floats(second, "VEC2");
    int idx = b.accessor(std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, 5125, "SCALAR", 6);
    const std::string baseColor =
        "{\"index\":0,\"extensions\":{\"KHR_texture_transform\":{\"offset\":[0.25,-1],"
        "\"rotation\":0.5,\"scale\":[2,3]}}}";
    // The texture itself names no set; the one inside the transform moves it to set 1. It is alone
    // there, so its transform applies without a conflict.
    const std::string occlusion =
        "{\"index\":0,\"extensions\":{\"KHR_texture_transform\":{\"scale\":[0.5,0.5],"
        "\"texCoord\":1}}}";
    // The normal texture uses set 0 without a transform while the base colour transforms the same
    // set. This is the disagreement that the warning reports. The texture and image are left empty
    // because the test looks at coordinates, not at pixels.
    const std::string json =
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + s(pos) + ",\"TEXCOORD_0\":" + s(uv0) +
        ",\"TEXCOORD_1\":" + s(uv1) + "},\"indices\":" + s(idx) +
        ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}],\"extensionsRequired\":[\"KHR_mesh_quantization\"],"
        "\"materials\":[{\"name\":\"m\",\"pbrMetallicRoughness\":{\"baseColorTexture\":" +
        baseColor + "},\"normalTexture\":{\"index\":0},\"occlusionTexture\":" + occlusion +
        "}],\"textures\":[{}],\"images\":[{}]";
    glbtest::Loaded r = load(b.glb(json));
    ASSERT_TRUE(r.scene) << r.err;
    // Comparing the whole text also proves that the warning comes once and that nothing else is
    // reported.
    EXPECT_EQ(r.err, "warning: glTF input '" + r.path +
                         "': the textures of 1 material (first 'm') transform one texture-coordinate set in different "
                         "ways; GLB output applies the base colour texture's transform, or else the first texture's\n");
    const VertexBufferData& stored = *r.scene->root->geometry->meshes[0]->vertices;
    std::vector<float> expected0, expected1;
    const double c = std::cos(0.5), sn = std::sin(0.5);
    // The transform scales first, then rotates, then shifts, and another order gives other
    // numbers. Corner 1 is stored as (1, 0): scaled it is (2, 0), turned by 0.5 radians about
    // (1.755, -0.959), and shifted by (0.25, -1) it ends at (2.005, -1.959). Set 1 is just halved,
    // so (0.5, 0.5) becomes (0.25, 0.25).
    for (int k = 0; k < 4; ++k) {
        const double u = stored.texCoords[0][size_t(2 * k)] * 2.0, v = stored.texCoords[0][size_t(2 * k + 1)] * 3.0;
        expected0.push_back(float(u * c + v * sn + 0.25));
        expected0.push_back(float(v * c - u * sn - 1.0));
        expected1.push_back(second[size_t(2 * k)] * 0.5f);
        expected1.push_back(second[size_t(2 * k + 1)] * 0.5f);
    }
    EXPECT_FLOAT_EQ(stored.texCoords[0][7], 32767.0f / 65535.0f);  // as stored
    EXPECT_EQ(stored.texCoords[1], second);

    const std::string out = testsupport::freshOutputDir("gltfin_texture_transform");
    WriteOptions model;
    model.model = true;
    // The plain file has to be written before the compression, which changes the scene in place.
    // Both files come from the same scene, so if this call stored the transformed coordinates
    // there, the second file would have them transformed twice.
    ASSERT_TRUE(SceneWriteServerGLB(out + "/plain.glb", r.scene.get(), model));
    DracoCompress(r.scene.get(), DracoCompressOptions());
    // Without this check the second file could be written uncompressed and the Draco path would
    // pass untested.
    ASSERT_TRUE(r.scene->root->geometry->meshes[0]->dracoData);
    ASSERT_TRUE(SceneWriteServerGLB(out + "/draco.glb", r.scene.get(), model));
    for (const char* name : {"plain.glb", "draco.glb"}) {
        // The reader keeps coordinates as stored, so what comes back is what the file holds and
        // can be compared directly.
        std::unique_ptr<Scene> back(SceneReadGLTF(out + "/" + name, ReadOptions()));
        ASSERT_TRUE(back && back->root && back->root->geometry) << name;
        const Mesh& mesh = *back->root->geometry->meshes[0];
        ASSERT_TRUE(mesh.vertices) << name;
        const VertexBufferData& v = *mesh.vertices;
        // Twelve floats are four corners of three; the loop below indexes on that basis.
        ASSERT_EQ(v.positions.size(), 12u) << name;
        // Draco may order the vertices anew: each is found by its position.
        const float tolerance = std::string(name) == "plain.glb" ? 1e-6f : 0.01f;
        for (size_t w = 0; w < 4; ++w) {
            // Adding 0.5 before cutting off the fraction rounds to the nearest corner, since a
            // compressed position may come back as 0.9999.
            const size_t source = size_t(v.positions[w * 3] + 0.5f) + 2 * size_t(v.positions[w * 3 + 1] + 0.5f);
            // The quad runs around its edge, so the last two differ: position (0, 1) gives 2 and
            // is corner 3, and (1, 1) gives 3 and is corner 2.
            const size_t corner = std::vector<size_t>{0, 1, 3, 2}[source];  // (x + 2y) to the quad's order
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_NEAR(v.texCoords[0][w * 2 + k], expected0[corner * 2 + k], tolerance) << name;
                EXPECT_NEAR(v.texCoords[1][w * 2 + k], expected1[corner * 2 + k], tolerance) << name;
            }
        }
    }
}
