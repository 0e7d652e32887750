// Default morph weights of a node's own, and target names, from glTF input to
// GLB output.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glb_builder.h"
#include "readers/gltf/GltfData.h"
#include "test_support.h"
#include "writers/gltf/SceneWriteServerGLB.h"

namespace {

// Follows default morph weights from a GLB built in memory into the scene graph, out through
// SceneWriteServerGLB, and back in. The written file is checked twice: as raw JSON, where a
// missing member can be told from an empty one, and as a scene loaded again. A second test covers
// instanced meshes, on loading only. This helper turns a JSON array into a vector so that weights
// compare in one step.
std::vector<float> Floats(const rapidjson::Value& array) {
    std::vector<float> values;
    for (const rapidjson::Value& v : array.GetArray()) values.push_back(v.GetFloat());
    return values;
}

}  // namespace

TEST(GltfMorphDefaults, NodeWeightsAndTargetNamesReachGlbOutput) {
    glbtest::Builder b;
    // The base triangle and two sets of offsets, nine floats for three vertices: the first target
    // moves vertex 0 by 1 along z, the second moves vertex 1 by 1 along x.
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int up = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC3");
    const int right = b.floats({0, 0, 0, 1, 0, 0, 0, 0, 0}, "VEC3");
    const std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"targets\":[{" +
                                  "\"POSITION\":" + std::to_string(up) + "},{\"POSITION\":" + std::to_string(right) +
                                  "}]}";
    // Mesh 0 names no targets, mesh 1 names both.
    const std::string meshes = "\"meshes\":[{\"primitives\":[" + primitive + "],\"weights\":[0,0]},{\"primitives\":[" +
                               primitive +
                               "],\"weights\":[0.25,0.5],\"extras\":{\"targetNames\":[\"smile\",\"frown\"]}}]";
    // Node 0 is the parent, so GetChild(i) below is node i + 1. The children cover a full set of
    // own weights, no weights, one weight for two targets, and a full set that differs from the
    // mesh's defaults.
    const std::string nodes =
        "\"nodes\":[{\"children\":[1,2,3,4]},{\"mesh\":0,\"weights\":[0.7,0.1]},{\"mesh\":0},"
        "{\"mesh\":1,\"weights\":[0.5]},{\"mesh\":1,\"weights\":[1,0]}]";
    glbtest::Loaded r = glbtest::load(b.glb(meshes + "," + nodes), "morph_defaults.glb");
    ASSERT_TRUE(r.scene) << r.err;
    const GraphNode& root = *r.scene->root;
    ASSERT_EQ(root.GetChildCount(), 4);
    EXPECT_EQ(root.GetChild(0)->GetMorphWeights(), (std::vector<float>{0.7f, 0.1f}));
    // The mesh's [0,0] is not copied to the node. The empty list records that the node has no
    // weights of its own, and the output check for node_2 relies on it.
    EXPECT_TRUE(root.GetChild(1)->GetMorphWeights().empty());
    EXPECT_TRUE(root.GetChild(2)->GetMorphWeights().empty());  // one value for two targets
    EXPECT_EQ(root.GetChild(3)->GetMorphWeights(), (std::vector<float>{1.0f, 0.0f}));
    // The nodes have no names in the input; the loader makes 'node_3' from the index, and the
    // lookups by name further down depend on that form.
    EXPECT_NE(r.err.find("node 3 ('node_3'): its \"weights\" hold 1 values for 2 morph targets; they are ignored"),
              std::string::npos)
        << r.err;

    const std::string path = testsupport::freshOutputDir("gltfin_morph_defaults") + "/morph_defaults.glb";
    WriteOptions model;
    model.model = true;
    ASSERT_TRUE(SceneWriteServerGLB(path, r.scene.get(), model));
    // Reads the JSON without building a scene, so the test sees what the writer itself put there.
    GltfData out;
    ASSERT_TRUE(ReadSourceData(path, out));
    const rapidjson::Value& outNodes = out.document["nodes"];
    const rapidjson::Value& outMeshes = out.document["meshes"];
    // Nodes are found by name because their order in the output is not assumed. The pointers refer
    // into out.document, which must stay alive and unchanged while the map is used.
    std::map<std::string, const rapidjson::Value*> byName;
    for (const rapidjson::Value& node : outNodes.GetArray()) byName[node["name"].GetString()] = &node;
    // The node's own weights are written on it; the mesh keeps its defaults.
    const rapidjson::Value& first = *byName.at("node_1");
    // This has to stop the test on failure, since indexing a missing member is an error in
    // rapidjson.
    ASSERT_TRUE(first.HasMember("weights"));
    EXPECT_EQ(Floats(first["weights"]), (std::vector<float>{0.7f, 0.1f}));
    // The mesh is reached through its node's index, so the test does not depend on the order in
    // which meshes are written.
    const rapidjson::Value& unnamed = outMeshes[first["mesh"].GetUint()];
    EXPECT_EQ(Floats(unnamed["weights"]), (std::vector<float>{0, 0}));
    // Targets without names get no list of names.
    EXPECT_FALSE(unnamed.HasMember("extras"));
    // Neither a node without weights nor the one whose single value was rejected gets a "weights"
    // member.
    EXPECT_FALSE(byName.at("node_2")->HasMember("weights"));
    EXPECT_FALSE(byName.at("node_3")->HasMember("weights"));
    const rapidjson::Value& last = *byName.at("node_4");
    EXPECT_EQ(Floats(last["weights"]), (std::vector<float>{1, 0}));
    const rapidjson::Value& named = outMeshes[last["mesh"].GetUint()];
    // The mesh keeps 0.25 and 0.5 although node_4 sets 1 and 0, so a node's weights do not leak
    // into the mesh's defaults.
    EXPECT_EQ(Floats(named["weights"]), (std::vector<float>{0.25f, 0.5f}));
    ASSERT_TRUE(named.HasMember("extras"));
    const rapidjson::Value& names = named["extras"]["targetNames"];
    ASSERT_EQ(names.Size(), 2u);
    EXPECT_EQ(std::string(names[0].GetString()), "smile");
    EXPECT_EQ(std::string(names[1].GetString()), "frown");

    // Read back, the output gives the same defaults.
    glbtest::Loaded back = glbtest::load(testsupport::readFile(path), "morph_defaults_back.glb");
    ASSERT_TRUE(back.scene) << back.err;
    EXPECT_EQ(back.scene->root->GetChild(0)->GetMorphWeights(), (std::vector<float>{0.7f, 0.1f}));
    const Mesh& mesh = *back.scene->root->GetChild(0)->geometry->meshes[0];
    ASSERT_TRUE(mesh.morph);
    ASSERT_EQ(mesh.morph->targets.size(), 2u);
    // An unnamed target is still unnamed after the round trip; no name is made up for it.
    EXPECT_EQ(mesh.morph->targets[0]->name, "");
}

// The instances of a mesh (EXT_mesh_gpu_instancing) carry their node's weights.
TEST(GltfMorphDefaults, InstancesKeepTheirNodesWeights) {
    glbtest::Builder b;
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int up = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC3");
    // Six floats make two translations, (0,0,0) and (5,0,0), hence two instances.
    const int places = b.floats({0, 0, 0, 5, 0, 0}, "VEC3");
    glbtest::Loaded r = glbtest::load(
        b.glb("\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\"],\"meshes\":[{\"primitives\":[{\"attributes\":{"
              "\"POSITION\":" +
              std::to_string(pos) + "},\"targets\":[{\"POSITION\":" + std::to_string(up) +
              "}]}]}],\"nodes\":[{\"mesh\":0,\"weights\":[0.5],\"extensions\":{\"EXT_mesh_gpu_instancing\":{"
              "\"attributes\":{\"TRANSLATION\":" +
              std::to_string(places) + "}}}}]"),
        "instances.glb");
    ASSERT_TRUE(r.scene) << r.err;
    const GraphNode& node = *r.scene->root;
    // The only node becomes the root, and its two instances become its children, each with
    // geometry.
    ASSERT_EQ(node.GetChildCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(node.GetChild(i)->geometry);
        // One weight matches the mesh's one target, so it is accepted, and both instances must
        // carry it.
        EXPECT_EQ(node.GetChild(i)->GetMorphWeights(), (std::vector<float>{0.5f})) << i;
    }
}
