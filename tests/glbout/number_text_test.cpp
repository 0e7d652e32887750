// Every number the writers print reads back to the value the scene holds: node
// translations and accessor bounds in GLB, node positions, vertex data and key
// times in the JSON documents; and key times stay strictly increasing.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/Animation.h"
#include "glb_file.h"
#include "glb_scenes.h"
#include "number_cases.h"
#include "writers/gltf/SceneWriteServerGLB.h"
#include "writers/json/SceneWriteServerJSON.h"

using namespace scenetest;

namespace {

// A document whose numbers stay the texts they were written as.
rapidjson::Document ParseKeepingNumberText(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseNumbersAsStringsFlag>(json.c_str());
    EXPECT_FALSE(doc.HasParseError());
    return doc;
}

unsigned IndexOf(const rapidjson::Value& number) { return static_cast<unsigned>(std::stoul(number.GetString())); }

float FloatOf(const rapidjson::Value& number) {
    float value = 0.0f;
    EXPECT_TRUE(number.IsString() && ReadFloatText(number.GetString(), value));
    return value;
}

// One node per case, at (v, v, v), holding one triangle whose three corners
// are there too; and a take with keys at 120 frames a second from 2000 s.
std::unique_ptr<Scene> NumbersScene(std::vector<float>& times) {
    auto scene = std::make_unique<Scene>();
    GraphNode* root = addRoot(*scene, "root", 1);
    uint64_t id = 10;
    for (const FloatTextCase& c : FloatTextCases()) {
        GraphNode* node = addNode(root, "n" + std::to_string(id), id);
        node->position = Vector3(c.value, c.value, c.value);
        VertexBufferData* vertices = new VertexBufferData();
        for (int k = 0; k < 9; ++k) vertices->positions.push_back(c.value);
        node->geometry = addGeometry(*scene, "g" + std::to_string(id), id, {newMesh(vertices)});
        ++id;
    }
    auto* take = new Animation();
    take->name = "Late";
    NodeAnimation track;
    track.nodeId = 1;
    for (int frame = 0; frame <= 120; ++frame) {
        const float t = 2000.0f + static_cast<float>(frame) / 120.0f;
        times.push_back(t);
        track.position.times.push_back(t);
        track.position.values.push_back(Vector3(t, 0, 0));
    }
    take->duration = times.back();
    take->nodeAnimations.push_back(track);
    scene->animations.AddAnimation(take);
    return scene;
}

}  // namespace

TEST(NumberText, ValuesReadBackExactlyThroughBothWriters) {
    std::vector<float> times;
    std::unique_ptr<Scene> scene = NumbersScene(times);
    const std::vector<FloatTextCase>& cases = FloatTextCases();

    const std::string glbPath = glbtest::outputPath("numbers.glb");
    WriteOptions glbOptions;
    glbOptions.model = true;
    glbOptions.animations = {"Late"};
    ASSERT_TRUE(SceneWriteServerGLB(glbPath, scene.get(), glbOptions));
    const glbtest::GlbFile glb(glbPath);
    const rapidjson::Document gltf = ParseKeepingNumberText(glb.json);
    ASSERT_EQ(gltf["nodes"].Size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const float v = cases[i].value;
        SCOPED_TRACE(cases[i].text);
        const rapidjson::Value& node = gltf["nodes"][rapidjson::SizeType(i + 1)];
        if (node.HasMember("translation")) {
            for (const auto& component : node["translation"].GetArray()) {
                EXPECT_TRUE(SameFloat(FloatOf(component), v));
                EXPECT_EQ(std::string(component.GetString()), cases[i].text);
            }
        } else {
            EXPECT_EQ(v, 0.0f);  // the default translation is left out
        }
        const rapidjson::Value& primitive = gltf["meshes"][IndexOf(node["mesh"])]["primitives"][0];
        const rapidjson::Value& accessor = gltf["accessors"][IndexOf(primitive["attributes"]["POSITION"])];
        for (const char* bound : {"min", "max"})
            for (const auto& component : accessor[bound].GetArray()) EXPECT_TRUE(SameFloat(FloatOf(component), v));
    }
    // The key times are the take's floats, in the binary chunk.
    const rapidjson::Value& sampler = gltf["animations"][0]["samplers"][0];
    EXPECT_EQ(glb.floats(IndexOf(sampler["input"])), times);

    WriteOptions modelOptions;
    modelOptions.model = true;
    const std::string modelPath = glbtest::outputPath("numbers_model.json");
    ASSERT_TRUE(SceneWriteServerJSON(modelPath, scene.get(), modelOptions));
    const rapidjson::Document model = ParseKeepingNumberText(testsupport::readFile(modelPath));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        const rapidjson::Value& position = model["model"]["nodes"][rapidjson::SizeType(i + 1)]["position"];
        for (const auto& component : position.GetArray()) {
            EXPECT_TRUE(SameFloat(FloatOf(component), cases[i].value));
            EXPECT_EQ(std::string(component.GetString()), cases[i].text);
        }
        const rapidjson::Value& data = model["model"]["vertices"][rapidjson::SizeType(i)]["position"]["data"];
        for (const auto& component : data.GetArray()) EXPECT_TRUE(SameFloat(FloatOf(component), cases[i].value));
    }

    // Key times 1/120 s apart after 2000 s each read back as their float, so
    // they stay strictly increasing.
    WriteOptions animationOptions;
    animationOptions.animations = {"Late"};
    const std::string animationPath = glbtest::outputPath("numbers_anim.json");
    ASSERT_TRUE(SceneWriteServerJSON(animationPath, scene.get(), animationOptions));
    const rapidjson::Document animation = ParseKeepingNumberText(testsupport::readFile(animationPath));
    std::vector<float> written;
    for (const auto& key : animation["animation"]["nodes"][0]["keys"].GetArray()) {
        written.push_back(FloatOf(key["t"]));
        EXPECT_TRUE(SameFloat(FloatOf(key["p"][0]), written.back()));
    }
    EXPECT_EQ(written, times);
    for (size_t k = 1; k < written.size(); ++k) EXPECT_LT(written[k - 1], written[k]);
}
