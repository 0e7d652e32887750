// Names of glTF animations: every animation becomes a take, under a name of
// its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glb_builder.h"
#include "test_support.h"

namespace {

// A document of one node and one translation animation per entry of `names`
// (an absent name where the entry is null).
std::string animations(const std::vector<const char*>& names) {
    glbtest::Builder b;
    const int times = b.floats({0, 1}, "SCALAR");
    const int values = b.floats({0, 0, 0, 1, 2, 3}, "VEC3");
    std::string list;
    for (const char* name : names) {
        list += list.empty() ? "" : ",";
        list += "{";
        if (name) list += "\"name\":\"" + std::string(name) + "\",";
        list += "\"samplers\":[{\"input\":" + std::to_string(times) + ",\"output\":" + std::to_string(values) +
                "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}";
    }
    return b.glb("\"nodes\":[{\"name\":\"n\"}],\"animations\":[" + list + "]");
}

}  // namespace

TEST(GltfAnimationNames, EveryAnimationIsKeptUnderAUniqueName) {
    const struct {
        std::vector<const char*> given;
        std::vector<std::string> names;
        std::string warning;  // part of the warning for a repeated name, if any
    } cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, {"animation_0", "animation_1", "animation_2", "animation_3"}, ""},
        {{"walk", "run"}, {"walk", "run"}, ""},
        {{"", "walk"}, {"animation_0", "walk"}, ""},
        {{"walk", "walk", nullptr}, {"walk", "animation_1", "animation_2"}, "animation 1 has the name 'walk'"},
        // A name the file gives is not taken by a made-up one.
        {{nullptr, "animation_0", "animation_0_2"}, {"animation_0_3", "animation_0", "animation_0_2"}, ""},
        {{"animation_1", nullptr, "animation_1"},
         {"animation_1", "animation_1_2", "animation_2"},
         "animation 2 has the name 'animation_1'"},
    };
    for (const auto& c : cases) {
        glbtest::Loaded r = glbtest::load(animations(c.given));
        ASSERT_TRUE(r.scene) << r.err;
        EXPECT_EQ(r.out, "");
        std::vector<std::string> names;
        for (int i = 0; i < r.scene->animations.GetNumAnimations(); ++i)
            names.push_back(r.scene->animations.GetAnimation(i)->name);
        EXPECT_EQ(names, c.names);
        for (int i = 0; i < r.scene->animations.GetNumAnimations(); ++i)
            EXPECT_EQ(r.scene->animations.GetAnimation(i)->nodeAnimations.size(), 1u) << i;
        if (c.warning.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
}

// The names given to unnamed animations name the take files, and every take
// reaches GLB output.
TEST(GltfAnimationNames, FourUnnamedAnimationsMakeFourTakes) {
    const std::string in = glbtest::inputDir("animation_names");
    const std::string out = testsupport::freshOutputDir("gltf_animation_names");
    ASSERT_TRUE(testsupport::writeFile(in + "/four.glb", animations({nullptr, nullptr, nullptr, nullptr})));
    testsupport::RunResult r =
        testsupport::runKestrune({"-i", in + "/four.glb", "-a", out + "/take_.json", "-f", "take"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("occurs more than once"), std::string::npos) << r.out;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(testsupport::fileExists(out + "/take_animation_" + std::to_string(i) + ".json")) << i;
    r = testsupport::runKestrune({"-i", in + "/four.glb", "-o", out + "/four.glb"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Read back, the output holds the four takes under their names.
    glbtest::Loaded back = glbtest::load(testsupport::readFile(out + "/four.glb"), "four_back.glb");
    ASSERT_TRUE(back.scene) << back.err;
    ASSERT_EQ(back.scene->animations.GetNumAnimations(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.scene->animations.GetAnimation(i)->name, "animation_" + std::to_string(i));
}
