// The kestrune executable on FBX-family inputs: inputs without geo_GRP, the
// example avatar to JSON and GLB, and a refused keyframe interval.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

using testsupport::RunResult;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Inputs that load but hold no avatar end after the load with the message
// as the run's last words (no "Failed to load scene.") and status 1. The
// models are Debian's assimp-testmodels.
TEST(FbxExecutable, InputsWithoutGeoGroup) {
    const char* const models[] = {"FBX/box.fbx",      "FBX/animation_with_skeleton.fbx",
                                  "Collada/duck.dae", "3DS/fels.3ds",
                                  "OBJ/box.obj",      "DXF/wuson.dxf"};
    const std::string root = "/usr/share/assimp/models/";
    const std::string out = testsupport::freshOutputDir("fbximport_no_geo") + "/model.json";
    int checked = 0;
    for (const char* model : models) {
        const std::string input = root + model;
        if (!testsupport::fileExists(input)) continue;
        ++checked;
        RunResult r = testsupport::runKestrune({"-i", input, "-m", out});
        EXPECT_EQ(r.status, 1) << model;
        EXPECT_TRUE(Contains(r.out, "Import Complete!\n")) << model << r.out;
        EXPECT_TRUE(Contains(r.out, "Scene unit scale factor: ")) << model;
        EXPECT_EQ(r.err, "ERROR: Couldn't find 'geo_GRP' node?\n") << model;
        const std::string last = "/resources/rrs_nodes.json\n";  // the node filter's path line
        EXPECT_TRUE(r.out.size() >= last.size() && r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
            << model << r.out;
        EXPECT_FALSE(testsupport::fileExists(out)) << model;
    }
    if (checked == 0) GTEST_SKIP() << "assimp-testmodels is not installed";
}

TEST(FbxExecutable, ExampleAvatarToJsonAndGlb) {
    const std::string input = testsupport::sourceDir() + "/examples/avatar.fbx";
    const std::string dir = testsupport::freshOutputDir("fbximport_example");

    RunResult json = testsupport::runKestrune({"-i", input, "-m", dir + "/avatar.json", "-a", dir + "/avatar_anim.json",
                                               "-g", dir + "/avatar_scene.json", "--manifest", dir + "/manifest.json"});
    ASSERT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_TRUE(Contains(json.out, "Export Complete!"));
    const std::string anim = testsupport::readFile(dir + "/avatar_anim.json");
    EXPECT_TRUE(Contains(anim, "\"name\":\"Idle\"")) << anim;
    EXPECT_TRUE(Contains(anim, "\"name\":\"Spine\""));
    // Centimetres in the file, metres out: the hips dip from 1 m to 0.98 m
    // (the float that 98 cm times 0.01 gives, written exactly).
    EXPECT_TRUE(Contains(anim, "\"p\":[0,0.97999996,0]")) << anim;
    const std::string model = testsupport::readFile(dir + "/avatar.json");
    EXPECT_TRUE(Contains(model, "C_head_GEO"));
    EXPECT_TRUE(Contains(model, "tonguering_GRP"));
    EXPECT_FALSE(Contains(model, "\"head_GRP\""));
    EXPECT_TRUE(testsupport::fileExists(dir + "/avatar_scene.json"));
    EXPECT_TRUE(testsupport::fileExists(dir + "/manifest.json"));

    // GLB: hierarchy, placeholder meshes with morph targets and the take with
    // its weight channels. The glTF validator checks the file after the run.
    RunResult glb = testsupport::runKestrune({"-i", input, "-o", dir + "/avatar.glb", "-b", "true"});
    ASSERT_EQ(glb.status, 0) << glb.out << glb.err;
    const std::string bytes = testsupport::readFile(dir + "/avatar.glb");
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_TRUE(Contains(bytes, "face_shapes.ai_jawOpen"));
    EXPECT_TRUE(Contains(bytes, "\"weights\""));
}

TEST(FbxExecutable, RefusedKeyframeInterval) {
    const std::string input = testsupport::sourceDir() + "/examples/avatar.fbx";
    const std::string out = testsupport::freshOutputDir("fbximport_interval") + "/model.json";
    for (const char* interval : {"1e-9", "0.00001"}) {
        RunResult r = testsupport::runKestrune({"-i", input, "-m", out, "-k", interval});
        EXPECT_EQ(r.status, 1) << interval;
        EXPECT_TRUE(Contains(r.err, "ERROR: keyframe-interval")) << interval << r.err;
        EXPECT_TRUE(Contains(r.out, "Failed to load scene.")) << interval;
    }
}

}  // namespace
