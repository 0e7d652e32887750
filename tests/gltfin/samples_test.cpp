// The glTF files of the system's assimp test-model package load with plausible counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "Options.h"
#include "glb_builder.h"
#include "package_models.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "scene_stats.h"
#include "test_support.h"

TEST(GltfSamples, EveryPackageFileLoadsOrFailsCleanly) {
    std::map<std::string, std::string> samples = glbtest::copyPackageModels("gltfin_samples");
    if (samples.empty()) GTEST_SKIP() << "assimp test models not installed";

    // Expected counts for files whose content is loaded (GLB files carry their
    // data; .gltf files give their structure only, and say which of their
    // data they do not read).
    struct Expect {
        const char* file;
        const char* stats;        // empty: the load fails
        const char* unread = "";  // the warning on data not read, after the input's path; empty: none
    };
    const std::string kDataUri = "'data:application/gltf-buffer;base64,...'";
    const std::string kSkinBuffers =
        "buffers " + kDataUri + ", " + kDataUri + ", " + kDataUri + ", " + kDataUri +
        " are not read (only a GLB's binary chunk is); lost with them: the data of 1 mesh (left empty), "
        "1 animation (left without keys) and 1 skin (identity inverse bind matrices)";
    const Expect expected[] = {
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
         "nodes=2 meshes=1 vertices=24 indices=36 skins=0 targets=0 animations=0 keys=0"},
        {"glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",
         "nodes=2 meshes=1 vertices=24 indices=36 skins=0 targets=0 animations=0 keys=0"},
        {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
         "nodes=83 meshes=34 vertices=55843 indices=227190 skins=0 targets=0 animations=0 keys=0"},
        // A node cycle: the edge that closes it is skipped.
        {"glTF2/RecursiveNodes/RecursiveNodes.gltf",
         "nodes=2 meshes=0 vertices=0 indices=0 skins=0 targets=0 animations=0 keys=0"},
        // Structure only: the buffers of .gltf files are not loaded.
        {"glTF2/simple_skin/simple_skin.gltf",
         "nodes=3 meshes=1 vertices=0 indices=0 skins=1 targets=0 animations=1 keys=0", kSkinBuffers.c_str()},
        {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
         "nodes=1 meshes=1 vertices=0 indices=0 skins=0 targets=2 animations=1 keys=0",
         "buffer 'AnimatedMorphCube.bin' is not read (only a GLB's binary chunk is); lost with it: the data of 1 mesh "
         "(left empty) and 1 animation (left without keys)"},
        {"glTF2/cameras/Cameras.gltf", "nodes=4 meshes=1 vertices=0 indices=0 skins=0 targets=0 animations=0 keys=0",
         "buffer 'simpleSquare.bin' is not read (only a GLB's binary chunk is); lost with it: the data of 1 mesh (left "
         "empty)"},
        {"glTF2/TestNoRootNode/NoScene.gltf",
         "nodes=0 meshes=0 vertices=0 indices=0 skins=0 targets=0 animations=0 keys=0"},
        // glTF 1.0 container.
        {"glTF/BoxTextured-glTF-Binary/BoxTextured.glb", ""},
        // Requires an extension that is not read.
        {"glTF2/BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf", ""},
    };
    std::map<std::string, std::string> results, errors;
    for (const auto& [rel, path] : samples) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        results[rel] = scene ? glbtest::statsOf(*scene).str() : "";
        errors[rel] = err;
        // Only the glTF 1.0 GLB and the file that needs a WebGL technique are
        // refused, each with its message.
        if (!scene) {
            EXPECT_TRUE(err == "invalid glb version encountered (1)\n" ||
                        err ==
                            "error: this glTF input requires the extension 'KHR_technique_webgl', which is not "
                            "supported; the file is refused\n")
                << rel << ": " << err;
        }
    }
    EXPECT_GE(results.size(), 50u);
    for (const Expect& e : expected) {
        EXPECT_EQ(results.at(e.file), e.stats) << e.file;
        if (!*e.stats) continue;
        const std::string unread =
            *e.unread ? "warning: glTF input '" + samples.at(e.file) + "': " + e.unread + "\n" : "";
        EXPECT_EQ(errors.at(e.file), unread) << e.file;
    }
}
