// Binding a glTF JSON document to the gltf:: records.
#include <gtest/gtest.h>

#include <sstream>

#include "glb_builder.h"
#include "readers/gltf/GltfModel.h"

namespace {

// Binds small JSON documents to gltf::Gltf through one helper and compares the resulting records
// field by field. The tests start from empty input, move on to enumeration codes, nested optional
// records and members of the wrong JSON type, and end with the text a record prints. The common
// rule is that input which cannot be used does not stop the binding: the field keeps its default,
// so many expectations here are really about defaults. The tests share no state, since each builds
// its own records.
gltf::Gltf bind(const std::string& json) { return glbtest::bindJson(json, false); }

}  // namespace

TEST(GltfModel, DefaultsForEmptyAndNonObjectRoots) {
    // A root that is an array, a number or null binds like an empty object, and an unknown member
    // is passed over. A scene of -1 means that none was chosen, since 0 is a valid index.
    for (const char* json : {"{}", "[]", "5", "null", "{\"unknown\":1}"}) {
        gltf::Gltf g = bind(json);
        EXPECT_EQ(g.scene, -1);
        EXPECT_TRUE(g.nodes.empty());
        EXPECT_FALSE(g.extensions.has_value());
    }
    // An empty object in a list still makes a record, so element 0 exists in these lists and shows
    // the defaults of its type.
    gltf::Gltf g = bind(R"({"materials":[{}],"samplers":[{}],"accessors":[{}],"meshes":[{"primitives":[{}]}]})");
    const gltf::Material& m = g.materials[0];
    EXPECT_EQ(m.name, "");
    EXPECT_FALSE(m.extensions || m.pbrMetallicRoughness || m.normalTexture || m.occlusionTexture || m.emissiveTexture);
    EXPECT_EQ(m.alphaMode, gltf::OPAQUE);
    EXPECT_EQ(m.alphaCutoff, 0.5f);
    EXPECT_FALSE(m.doubleSided);
    // An omitted filter reads as LINEAR, the same value that code 9729 gives below, so the field
    // alone cannot tell the two apart.
    EXPECT_EQ(g.samplers[0].magFilter, gltf::MagFilter::LINEAR);
    EXPECT_EQ(g.samplers[0].minFilter, gltf::MinFilter::LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(g.samplers[0].wrapS, gltf::WrapMode::REPEAT);
    EXPECT_EQ(g.accessors[0].componentType, gltf::BYTE);
    EXPECT_EQ(g.accessors[0].type, gltf::SCALAR);
    EXPECT_EQ(g.meshes[0].primitives[0].mode, gltf::TRIANGLES);
}

TEST(GltfModel, EnumerationsKeepDefaultsForUnknownValues) {
    // Valid codes are mixed with near misses: numbers just outside a range, and strings that
    // differ only in case.
    gltf::Gltf g = bind(R"({
      "accessors":[{"componentType":5127,"type":"vec3"},{"componentType":5124,"type":"MAT3"},
                   {"componentType":5119},{"componentType":5126,"type":"VEC4"}],
      "meshes":[{"primitives":[{"mode":7},{"mode":0},{"mode":6},{"mode":-1}]}],
      "materials":[{"alphaMode":"Mask"},{"alphaMode":"BLEND"}],
      "samplers":[{"magFilter":9728,"minFilter":9985,"wrapS":33648,"wrapT":12345},
                  {"magFilter":9729,"minFilter":9986,"wrapS":33071}],
      "cameras":[{"type":"orthographic"},{"type":"Orthographic"}],
      "animations":[{"samplers":[{"interpolation":"STEP"},{"interpolation":"CUBICSPLINE"},{"interpolation":"step"}]}]
    })");
    // 5127 is one past FLOAT (5126) and 5119 further down is one below the lowest code, 5120; both
    // leave BYTE in place.
    EXPECT_EQ(g.accessors[0].componentType, gltf::BYTE);
    // Type strings are matched by case, so "vec3" is unknown and the type stays SCALAR.
    EXPECT_EQ(g.accessors[0].type, gltf::SCALAR);
    EXPECT_EQ(g.accessors[1].componentType, gltf::INT);
    EXPECT_EQ(g.accessors[1].type, gltf::MAT3);
    EXPECT_EQ(g.accessors[2].componentType, gltf::BYTE);
    EXPECT_EQ(g.accessors[3].componentType, gltf::FLOAT);
    const auto& p = g.meshes[0].primitives;
    // Modes run from 0 to 6. Both 7 and -1 fall just outside and keep TRIANGLES, while 0 must be
    // read as POINTS and not as a missing value.
    EXPECT_EQ(p[0].mode, gltf::TRIANGLES);
    EXPECT_EQ(p[1].mode, gltf::POINTS);
    EXPECT_EQ(p[2].mode, gltf::TRIANGLE_FAN);
    EXPECT_EQ(p[3].mode, gltf::TRIANGLES);
    EXPECT_EQ(g.materials[0].alphaMode, gltf::OPAQUE);
    EXPECT_EQ(g.materials[1].alphaMode, gltf::BLEND);
    EXPECT_EQ(g.samplers[0].magFilter, gltf::MagFilter::NEAREST);
    EXPECT_EQ(g.samplers[0].minFilter, gltf::MinFilter::LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(g.samplers[0].wrapS, gltf::WrapMode::MIRRORED_REPEAT);
    // The fallback works per field: the unknown wrapT code does not disturb the filters and wrapS
    // read from the same sampler.
    EXPECT_EQ(g.samplers[0].wrapT, gltf::WrapMode::REPEAT);
    EXPECT_EQ(g.samplers[1].magFilter, gltf::MagFilter::LINEAR);
    EXPECT_EQ(g.samplers[1].minFilter, gltf::MinFilter::NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(g.samplers[1].wrapS, gltf::WrapMode::CLAMP_TO_EDGE);
    EXPECT_EQ(g.cameras[0].type, gltf::ORTHOGRAPHIC);
    EXPECT_EQ(g.cameras[1].type, gltf::PERSPECTIVE);
    EXPECT_EQ(g.animations[0].samplers[0].interpolation, gltf::STEP);
    EXPECT_EQ(g.animations[0].samplers[1].interpolation, gltf::CUBICSPLINE);
    EXPECT_EQ(g.animations[0].samplers[2].interpolation, gltf::LINEAR);
}

TEST(GltfModel, ListsMapsAndOptionalRecords) {
    gltf::Gltf g = bind(R"({
      "nodes":[{"translation":[1,2],"children":[1,"x",2],"extensions":{"KHR_lights_punctual":{"light":3}}}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":1,"NORMAL":"2","POSITION":5},"targets":[{"POSITION":4}],
                 "extensions":{"KHR_draco_mesh_compression":{"bufferView":2,"attributes":{"POSITION":0}}}}],
                 "extras":{"targetNames":["a","b"]}}],
      "accessors":[{"normalized":1},{"normalized":true,"sparse":{"count":2,"indices":{"bufferView":1,"componentType":5123},
                    "values":{"bufferView":2,"byteOffset":8}}}],
      "extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot"},{"type":"spot","spot":{}}]}},
      "cameras":[{"type":"perspective","orthographic":{"ymag":2},"perspective":{"yfov":0.5}}],
      "materials":[{"pbrMetallicRoughness":{},"extensions":{"KHR_materials_ior":{},"KHR_materials_unlit":{},
                    "KHR_materials_iridescence":{}},
                    "normalTexture":{"index":2,"extensions":{"KHR_texture_transform":{}}}}]
    })");
    const gltf::Node& n = g.nodes[0];
    // Two numbers stay two numbers. The list is not padded to three, so code that uses a
    // translation has to check its length.
    EXPECT_EQ(n.translation, (std::vector<float>{1, 2}));
    // The string becomes -1 instead of being dropped, which keeps the later elements at their
    // positions. A map behaves differently: a bad value there leaves the whole entry out.
    EXPECT_EQ(n.children, (std::vector<int>{1, -1, 2}));
    ASSERT_TRUE(n.extensions && n.extensions->KHR_lights_punctual);
    EXPECT_EQ(n.extensions->KHR_lights_punctual->light, 3);

    const gltf::MeshPrimitive& p = g.meshes[0].primitives[0];
    EXPECT_EQ(p.attributes, (gltf::AttributeMap{{"POSITION", 1}}));  // first wins; string value ignored
    EXPECT_EQ(p.targets.size(), 1u);
    ASSERT_TRUE(p.extensions && p.extensions->KHR_draco_mesh_compression);
    EXPECT_EQ(p.extensions->KHR_draco_mesh_compression->bufferView, 2);
    EXPECT_EQ(g.meshes[0].extras->targetNames, (std::vector<std::string>{"a", "b"}));

    // Only a JSON boolean sets the flag; the number 1 is not converted.
    EXPECT_FALSE(g.accessors[0].normalized);
    EXPECT_TRUE(g.accessors[1].normalized);
    ASSERT_TRUE(g.accessors[1].sparse);
    EXPECT_EQ(g.accessors[1].sparse->count, 2);
    EXPECT_EQ(g.accessors[1].sparse->indices.componentType, gltf::USHORT);
    EXPECT_EQ(g.accessors[1].sparse->values.byteOffset, 8);

    const auto& lights = g.extensions->KHR_lights_punctual->lights;
    // Whether spot is present follows the member, not the type string: both lights say "spot", but
    // only the second has the object. An empty object is enough to get the default angles, 0 and a
    // quarter of pi.
    EXPECT_FALSE(lights[0].spot.has_value());
    ASSERT_TRUE(lights[1].spot.has_value());
    EXPECT_EQ(lights[1].spot->innerConeAngle, 0.0f);
    EXPECT_EQ(lights[1].spot->outerConeAngle, 0.7853982f);
    EXPECT_EQ(lights[1].range, -1.0f);

    // Both projections are bound although the type is perspective, so a reader must choose by type
    // and not by which record is present.
    EXPECT_EQ(g.cameras[0].orthographic->ymag, 2.0f);
    EXPECT_EQ(g.cameras[0].perspective->yfov, 0.5f);

    const gltf::Material& m = g.materials[0];
    EXPECT_EQ(m.pbrMetallicRoughness->metallicFactor, 1.0f);
    // An absent colour factor stays an empty list and is not filled with ones, unlike the scalar
    // metallicFactor, which holds its default of 1.
    EXPECT_TRUE(m.pbrMetallicRoughness->baseColorFactor.empty());
    EXPECT_EQ(m.extensions->KHR_materials_ior->ior, 1.5f);
    // For this extension presence is the information, so an empty object must give an engaged
    // optional.
    EXPECT_TRUE(m.extensions->KHR_materials_unlit.has_value());
    EXPECT_EQ(m.extensions->KHR_materials_iridescence->iridescenceIor, 1.3f);
    EXPECT_EQ(m.extensions->KHR_materials_iridescence->iridescenceThicknessMinimum, 100.0f);
    EXPECT_EQ(m.extensions->KHR_materials_iridescence->iridescenceThicknessMaximum, 400.0f);
    EXPECT_FALSE(m.extensions->KHR_materials_clearcoat.has_value());
    const auto& tt = m.normalTexture->extensions->KHR_texture_transform;
    ASSERT_TRUE(tt);
    EXPECT_TRUE(tt->offset.empty() && tt->scale.empty());
    // -1 says that the transform does not replace the texture coordinate set; 0 could not say so,
    // because it is a valid set.
    EXPECT_EQ(tt->texCoord, -1);
    EXPECT_EQ(m.normalTexture->scale, 1.0f);
}

TEST(GltfModel, MembersOfTheWrongTypeCountAsAbsent) {
    gltf::Gltf g = bind(R"({
      "nodes":{"0":{}},
      "scene":"0",
      "meshes":[{"primitives":{"a":1},"name":5},"mesh"],
      "accessors":[{"bufferView":1.5,"count":"7","byteOffset":-3,"componentType":"5126","min":[1,"a",3]}],
      "materials":[{"pbrMetallicRoughness":[],"doubleSided":"true","alphaCutoff":"0.2","emissiveFactor":5}],
      "cameras":[{"perspective":5}],
      "skins":[{"joints":[0,1e10,2]}]
    })");
    // An object is not taken for a list, even with a key that looks like an index.
    EXPECT_TRUE(g.nodes.empty());
    EXPECT_EQ(g.scene, -1);
    // The string still takes up a slot, so the meshes after such an element would keep the indices
    // that nodes use for them.
    ASSERT_EQ(g.meshes.size(), 2u);
    EXPECT_TRUE(g.meshes[0].primitives.empty());
    EXPECT_EQ(g.meshes[0].name, "");
    const gltf::Accessor& a = g.accessors[0];
    // 1.5 is not truncated to 1; a number that is not an integer counts as absent.
    EXPECT_EQ(a.bufferView, -1);
    EXPECT_EQ(a.count, 0);
    // Binding checks the type and not the range: -3 is an integer, so it is kept, and range checks
    // fall to the code that uses the offset.
    EXPECT_EQ(a.byteOffset, -3);
    EXPECT_EQ(a.componentType, gltf::BYTE);
    // In a list of floats the bad element becomes 0, where a list of indices gets -1. Either way
    // the length is unchanged.
    EXPECT_EQ(a.min, (std::vector<float>{1, 0, 3}));
    // An array gives no record at all, whereas the empty object in the test above gives one full
    // of defaults.
    EXPECT_FALSE(g.materials[0].pbrMetallicRoughness.has_value());
    EXPECT_FALSE(g.materials[0].doubleSided);
    EXPECT_EQ(g.materials[0].alphaCutoff, 0.5f);
    EXPECT_TRUE(g.materials[0].emissiveFactor.empty());
    EXPECT_FALSE(g.cameras[0].perspective.has_value());
    // 1e10 does not fit in an int, so it turns into -1 in its place instead of wrapping to some
    // other joint index.
    EXPECT_EQ(g.skins[0].joints, (std::vector<int>{0, -1, 2}));
}

TEST(GltfModel, DiagnosticOutput) {
    gltf::Accessor a;
    a.bufferView = 2;
    a.componentType = gltf::FLOAT;
    a.normalized = true;
    a.count = 4;
    a.type = gltf::VEC3;
    a.name = "pos";
    std::ostringstream os;
    // The values 9 and -1 lie outside their enumerations and print as the default names, BYTE and
    // SCALAR.
    os << a << " " << static_cast<gltf::ComponentType>(9) << " " << static_cast<gltf::ElementType>(-1);
    // The match is exact, so field order and the two spaces before each field count. byteOffset is
    // printed though it was not set, while the empty min and the absent sparse record do not
    // appear.
    EXPECT_EQ(os.str(),
              "{  bufferView=2  byteOffset=0  componentType=FLOAT  normalized=1  count=4  type=VEC3  name=pos}"
              " BYTE SCALAR");
}
