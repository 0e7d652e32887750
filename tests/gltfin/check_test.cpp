// The pass that settles a bound document's references before conversion.
#include <gtest/gtest.h>

#include <functional>

#include "glb_builder.h"
#include "readers/gltf/GltfCheck.h"

namespace {

// The document comes back with its references already settled, so the tests read the results
// straight from its fields.
gltf::Gltf checked(const std::string& json) { return glbtest::bindJson(json, true); }

// Two of each kind of object, so that index 1 is valid and 2 is not.
const std::string kLists =
    R"("accessors":[{},{}],"bufferViews":[{"buffer":0},{"buffer":1}],"cameras":[{},{}],"images":[{},{}],)"
    R"("materials":[{},{}],"samplers":[{},{}],"textures":[{},{}],"scenes":[{},{}],)"
    R"("extensions":{"KHR_lights_punctual":{"lights":[{},{}]}})";

}  // namespace

// The general rule is that an index below 0 or past the end of its list becomes -1, the value of
// an absent reference. Primitive indices, attribute maps and skin joints are exceptions and keep
// what the file says; bad channels and scene roots are dropped from their lists.
TEST(GltfCheck, ReferencesOutsideTheirListsBecomeAbsent) {
    using Field = std::function<int(const gltf::Gltf&)>;
    const Field nodeMesh = [](const gltf::Gltf& g) { return g.nodes[0].mesh; };
    const Field nodeCamera = [](const gltf::Gltf& g) { return g.nodes[0].camera; };
    const Field nodeSkin = [](const gltf::Gltf& g) { return g.nodes[0].skin; };
    const Field nodeLight = [](const gltf::Gltf& g) { return g.nodes[0].extensions->KHR_lights_punctual->light; };
    const Field material = [](const gltf::Gltf& g) { return g.meshes[0].primitives[0].material; };
    const Field indices = [](const gltf::Gltf& g) { return g.meshes[0].primitives[0].indices; };
    // `at` throws if the entry is gone, so this also shows that the attribute stays in the map.
    const Field position = [](const gltf::Gltf& g) { return g.meshes[0].primitives[0].attributes.at("POSITION"); };
    // The two views in kLists differ only in their buffer. View 0 is kept, while view 1, which
    // exists but lies in buffer 1, is cleared just like the nonexistent view 2.
    const Field draco = [](const gltf::Gltf& g) {
        return g.meshes[0].primitives[0].extensions->KHR_draco_mesh_compression->bufferView;
    };
    const Field source = [](const gltf::Gltf& g) { return g.textures[0].source; };
    const Field sampler = [](const gltf::Gltf& g) { return g.textures[0].sampler; };
    const Field webp = [](const gltf::Gltf& g) { return g.textures[0].extensions->EXT_texture_webp->source; };
    const Field sheen = [](const gltf::Gltf& g) {
        return g.materials[0].extensions->KHR_materials_sheen->sheenRoughnessTexture->index;
    };
    const Field normal = [](const gltf::Gltf& g) { return g.materials[0].normalTexture->index; };
    // A bad input clears the field but leaves the sampler in its place, so the sampler numbers in
    // the channels still fit.
    const Field input = [](const gltf::Gltf& g) { return g.animations[0].samplers[0].input; };
    // Lists that lose entries are checked by their length. A channel goes when either its sampler
    // or its target node does not exist.
    const Field channels = [](const gltf::Gltf& g) { return int(g.animations[0].channels.size()); };
    // The accessors in kLists are empty objects, yet index 1 is kept for one joint and for two:
    // their content is not held against the joints here.
    const Field ibm = [](const gltf::Gltf& g) { return g.skins[0].inverseBindMatrices; };
    const Field joints = [](const gltf::Gltf& g) { return int(g.skins[0].joints.size()); };
    // With a single node, the roots [0,1,-1,0] keep both zeros and lose 1 and -1. The length is 2,
    // so a repeated root is not removed by this pass.
    const Field sceneRoots = [](const gltf::Gltf& g) { return int(g.scenes[0].nodes.size()); };
    const Field scene = [](const gltf::Gltf& g) { return g.scene; };

    // Opens a mesh up to the inside of its first primitive; the cases that use it supply the
    // closing brackets.
    const std::string prim = R"("meshes":[{"primitives":[{)";
    struct Case {
        std::string json;  // members after kLists
        Field field;
        // The number the getter returns after the pass: an index, -1 for absent, or a length for
        // the getters that count.
        int expected;
    };
    const Case cases[] = {
        {R"("meshes":[{}],"nodes":[{"mesh":0}])", nodeMesh, 0},
        {R"("meshes":[{}],"nodes":[{"mesh":1}])", nodeMesh, -1},
        {R"("meshes":[{}],"nodes":[{"mesh":-5}])", nodeMesh, -1},
        {R"("nodes":[{"camera":1}])", nodeCamera, 1},
        {R"("nodes":[{"camera":2}])", nodeCamera, -1},
        {R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":1}}}])", nodeLight, 1},
        {R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":2}}}])", nodeLight, -1},
        {R"("skins":[{"joints":[0]}],"nodes":[{"skin":0}])", nodeSkin, 0},
        {R"("skins":[{"joints":[0]}],"nodes":[{"skin":1}])", nodeSkin, -1},
        // A joint that is not a node keeps its slot; the conversion reports it.
        {R"("skins":[{"joints":[0,1],"inverseBindMatrices":1}],"nodes":[{"skin":0}])", nodeSkin, 0},
        {R"("skins":[{"joints":[0,1],"inverseBindMatrices":1}],"nodes":[{}])", joints, 2},
        {R"("skins":[{"joints":[0,1],"inverseBindMatrices":1}],"nodes":[{}])", ibm, 1},
        {R"("skins":[{"joints":[0],"inverseBindMatrices":1}],"nodes":[{}])", ibm, 1},
        {R"("skins":[{"joints":[0],"inverseBindMatrices":2}],"nodes":[{}])", ibm, -1},
        {prim + R"("material":1}]}])", material, 1},
        {prim + R"("material":2}]}])", material, -1},
        // Indices naming no accessor stay, for the conversion to leave the primitive out.
        {prim + R"("indices":1}]}])", indices, 1},
        {prim + R"("indices":2}]}])", indices, 2},
        // Attribute maps keep their indices; extraction refuses them.
        {prim + R"("attributes":{"POSITION":9}}]}])", position, 9},
        {prim + R"("extensions":{"KHR_draco_mesh_compression":{"bufferView":0}}}]}])", draco, 0},
        {prim + R"("extensions":{"KHR_draco_mesh_compression":{"bufferView":1}}}]}])", draco, -1},
        {prim + R"("extensions":{"KHR_draco_mesh_compression":{"bufferView":2}}}]}])", draco, -1},
        {prim + R"("extensions":{"KHR_draco_mesh_compression":{}}}]}])", draco, -1},
        {R"("textures":[{"source":1,"sampler":1}])", source, 1},
        {R"("textures":[{"source":2,"sampler":1}])", source, -1},
        {R"("textures":[{"source":1,"sampler":2}])", sampler, -1},
        {R"("textures":[{"extensions":{"EXT_texture_webp":{"source":1}}}])", webp, 1},
        {R"("textures":[{"extensions":{"EXT_texture_webp":{"source":2}}}])", webp, -1},
        {R"("materials":[{"normalTexture":{"index":1}}])", normal, 1},
        {R"("materials":[{"normalTexture":{"index":2}}])", normal, -1},
        {R"("materials":[{"extensions":{"KHR_materials_sheen":{"sheenRoughnessTexture":{"index":7}}}}])", sheen, -1},
        {R"("nodes":[{}],"animations":[{"samplers":[{"input":1}]}])", input, 1},
        {R"("nodes":[{}],"animations":[{"samplers":[{"input":2}]}])", input, -1},
        {R"("nodes":[{}],"animations":[{"samplers":[{}],"channels":[{"sampler":0,"target":{"node":0}}]}])", channels,
         1},
        {R"("nodes":[{}],"animations":[{"samplers":[{}],"channels":[{"sampler":0,"target":{"node":1}}]}])", channels,
         0},
        {R"("nodes":[{}],"animations":[{"samplers":[{}],"channels":[{"sampler":1,"target":{"node":0}}]}])", channels,
         0},
        {R"("nodes":[{}],"scenes":[{"nodes":[0,1,-1,0]}])", sceneRoots, 2},
        {R"("scenes":[{},{}],"scene":1)", scene, 1},
        {R"("scenes":[{},{}],"scene":2)", scene, -1},
    };
    for (const Case& c : cases) {
        // The binding takes the first member of a name: the case's own lists
        // come before the defaults.
        const gltf::Gltf g = checked("{" + c.json + "," + kLists + "}");
        // Prints the case's JSON on failure, as many cases share a getter and an expected value.
        EXPECT_EQ(c.field(g), c.expected) << c.json;
    }
}

// The first claim to a child wins, with nodes taken in order: node 0 takes 1 and 2, so node 2 can
// no longer have 1. Node 0 has no parent, so the claims of nodes 1 and 3 to it fail only because
// it is their ancestor. In a forest, a walk down the children ends and meets no node twice.
TEST(GltfCheck, ChildrenFormAForestInNodeAndListOrder) {
    // 0 -> 1, 2 kept (1 again: a second parent; 0: itself; 9: no node);
    // 1 -> 0 closes a cycle, 1 -> 3 kept; 2 -> 1: a second parent;
    // 3 -> 0 closes a cycle through 1; 4 -> -1: no node, 4 -> 4: itself.
    const gltf::Gltf g = checked(R"({"nodes":[{"children":[1,1,0,9,2]},{"children":[0,3]},{"children":[1]},)"
                                 R"({"children":[0]},{"children":[-1,4]}]})");
    // Listed by node index. The kept children stay in file order: node 0 has 1 before 2, although
    // refused entries stood between them.
    const std::vector<std::vector<int>> expected = {{1, 2}, {3}, {}, {}, {}};
    // No node is removed, not even node 4, which ends up without parent or children. The loop
    // below needs equal sizes for its indexing.
    ASSERT_EQ(g.nodes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g.nodes[i].children, expected[i]) << i;
}
