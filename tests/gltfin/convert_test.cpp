// glTF inputs converted by the program from end to end, to JSON documents and GLB files.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "glb_builder.h"
#include "package_models.h"
#include "scene_stats.h"

namespace fs = std::filesystem;

namespace {

// A GLB with a skinned, morphing, animated, textured mesh.
std::string skinnedGlb() {
    glbtest::Builder b;
    // Accessor and view numbers are spliced into the JSON text below through this shorthand.
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    // Adds the bounds glTF requires of POSITION accessors, just before the closing brace of the
    // accessor's JSON. It edits the last accessor, so it must directly follow the call that made
    // it.
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0,0,0],\"max\":[1,1,0]");
    int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int rgb = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, "VEC3");
    int uv = b.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    // Four joint numbers per vertex, counted in the skin's joints list rather than in the nodes: 0
    // is node 1 (hip), 1 is node 2 (knee). With the weights below, vertex 0 is split evenly
    // between both, vertex 1 follows the hip, and vertices 2 and 3 follow the knee.
    int joints = b.accessor(std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4", 4);
    int weights = b.floats({0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    // Drawn with mode 6, a triangle fan: the four indices give the triangles 0-1-2 and 0-2-3, so
    // the reader has to turn the fan into triangles.
    int idx = b.accessor(std::vector<uint16_t>{0, 1, 2, 3}, 5123, "SCALAR", 4);
    // The morph target moves vertex 0 by 1 along z and leaves the other three in place.
    int delta = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3");
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0,0,0],\"max\":[0,0,1]");
    std::vector<float> ibm(32, 0.0f);
    // Sets the diagonals of two 4x4 matrices, elements 0, 5, 10, 15 and 16, 21, 26, 31: one
    // identity matrix for each joint of the skin.
    for (int k = 0; k < 4; ++k) ibm[size_t(k * 5)] = ibm[size_t(16 + k * 5)] = 1.0f;
    int ibmAcc = b.floats(ibm, "MAT4");
    // Both animation samplers use these two key times, so the rotation and weight outputs below
    // need two keys each.
    int times = b.floats({0, 1}, "SCALAR");
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0],\"max\":[1]");
    // Quaternions in x, y, z, w order: no rotation, then 90 degrees about y, as 0.7071068 is the
    // sine and cosine of 45 degrees.
    int rot = b.floats({0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f}, "VEC4");
    // One weight per key, because the mesh has a single morph target; a second target would need
    // two values per key.
    int w = b.floats({0, 1}, "SCALAR");
    // Only the signature is that of a PNG; no picture follows. The image entry states no MIME
    // type, so these bytes are what identifies the format behind the name skin.png expected later.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "img";
    int img = b.view(png.data(), png.size());
    // The numbers inside this text refer to list positions: node 0 is the body, 1 the hip and 2
    // the knee, which the skin and both animation channels rely on. Inserting a node or reordering
    // them means changing those too.
    return b.glb(
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + s(pos) + ",\"NORMAL\":" + s(nrm) +
        ",\"COLOR_0\":" + s(rgb) + ",\"TEXCOORD_0\":" + s(uv) + ",\"JOINTS_0\":" + s(joints) + ",\"WEIGHTS_0\":" +
        s(weights) + "},\"indices\":" + s(idx) + ",\"mode\":6,\"material\":0,\"targets\":[{\"POSITION\":" + s(delta) +
        "}]}],\"extras\":{\"targetNames\":[\"bulge\"]}}],"
        "\"materials\":[{\"name\":\"mat\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
        "\"textures\":[{\"source\":0}],\"images\":[{\"name\":\"skin\",\"bufferView\":" +
        s(img) +
        "}],"
        "\"skins\":[{\"inverseBindMatrices\":" +
        s(ibmAcc) +
        ",\"joints\":[1,2]}],"
        "\"nodes\":[{\"name\":\"body\",\"mesh\":0,\"skin\":0},{\"name\":\"hip\",\"children\":[2]},{\"name\":\"knee\"}],"
        "\"animations\":[{\"name\":\"bend\",\"samplers\":[{\"input\":" +
        s(times) + ",\"output\":" + s(rot) + "},{\"input\":" + s(times) + ",\"output\":" + s(w) +
        "}],\"channels\":["
        "{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
        "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"weights\"}}]}]");
}

// A multi-material mesh over one set of vertex accessors, with a morph target
// whose normal deltas have no data (zeros), and a second mesh naming the
// same vertices.
std::string sharedGlb() {
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0,0,0],\"max\":[1,1,0]");
    int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    // The quad is split along the edge 0-2 into one triangle per material, both indexing the same
    // four vertices.
    int lower = b.accessor(std::vector<uint16_t>{0, 1, 2}, 5123, "SCALAR", 3);
    int upper = b.accessor(std::vector<uint16_t>{0, 2, 3}, 5123, "SCALAR", 3);
    int delta = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3");
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0,0,0],\"max\":[0,0,1]");
    // Made from JSON members alone, with no buffer view, which glTF defines as all zeros.
    int zeros = b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":4");
    // Repeating this exact text in all three primitives makes them name the same accessors, which
    // is what lets the vertices be shared.
    const std::string set = "\"attributes\":{\"POSITION\":" + s(pos) + ",\"NORMAL\":" + s(nrm) + "}";
    const std::string target = ",\"targets\":[{\"POSITION\":" + s(delta) + ",\"NORMAL\":" + s(zeros) + "}]";
    return b.glb("\"meshes\":[{\"primitives\":[{" + set + ",\"indices\":" + s(lower) + ",\"material\":0" + target +
                 "},{" + set + ",\"indices\":" + s(upper) + ",\"material\":1" + target + "}]},{\"primitives\":[{" +
                 set +
                 "}]}],\"materials\":[{\"name\":\"a\"},{\"name\":\"b\"}],"
                 "\"nodes\":[{\"name\":\"both\",\"mesh\":0},{\"name\":\"again\",\"mesh\":1}]");
}

// A quad skinned to eight joints, four in each of two joint and weight sets,
// each weighing 1/8: the GLB output must keep four, summing to 1.
std::string eightInfluencesGlb() {
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    b.accessors.back().insert(b.accessors.back().size() - 1, ",\"min\":[0,0,0],\"max\":[1,1,0]");
    // Each vertex gets joints 0 to 3 in the first set and 4 to 7 in the second.
    std::vector<uint8_t> low, high;
    for (int v = 0; v < 4; ++v) {
        for (uint8_t j = 0; j < 4; ++j) {
            low.push_back(j);
            high.push_back(uint8_t(j + 4));
        }
    }
    int j0 = b.accessor(low, 5121, "VEC4", 4);
    int j1 = b.accessor(high, 5121, "VEC4", 4);
    // Both weight sets name this one accessor, so a vertex totals 8 x 0.125 = 1. Any four of them
    // add up to only 0.5 and have to be scaled, to 0.25 each when done evenly.
    int w = b.floats(std::vector<float>(16, 0.125f), "VEC4");
    int idx = b.accessor(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}, 5123, "SCALAR", 6);
    std::string joints, nodes = "{\"name\":\"body\",\"mesh\":0,\"skin\":0}";
    // Starts at 1 because node 0 is the body: joint number 0 of the skin is node 1, and joint
    // number 7 is node 8.
    for (int j = 1; j <= 8; ++j) {
        joints += (j > 1 ? "," : "") + s(j);
        nodes += ",{\"name\":\"bone" + s(j) + "\"}";
    }
    return b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + s(pos) + ",\"JOINTS_0\":" + s(j0) +
                 ",\"WEIGHTS_0\":" + s(w) + ",\"JOINTS_1\":" + s(j1) + ",\"WEIGHTS_1\":" + s(w) + "},\"indices\":" +
                 s(idx) + "}]}],\"skins\":[{\"joints\":[" + joints + "]}],\"nodes\":[" + nodes + "]");
}

// Two runs: every role into one GLB file, then the JSON documents.
testsupport::RunResult convert(const std::string& input, const std::string& out, const std::string& stem,
                               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> glb = {"-i", input, "-o", out + "/" + stem + ".glb"};
    glb.insert(glb.end(), extra.begin(), extra.end());
    testsupport::RunResult r = testsupport::runKestrune(glb);
    // A failed GLB run is returned at once, so the caller sees its status and output. When it
    // succeeds, only the second run's result comes back, and anything the GLB run printed is lost
    // to the caller.
    if (r.status != 0) return r;
    std::vector<std::string> json = {"-i", input,
                                     "-m", out + "/" + stem + ".json",
                                     "-r", out + "/" + stem + "_materials.json",
                                     "-a", out + "/" + stem + "_anim.json"};
    // The extra options go to both runs, so a flag such as the Draco one must be accepted for JSON
    // output as well.
    json.insert(json.end(), extra.begin(), extra.end());
    return testsupport::runKestrune(json);
}

}  // namespace

TEST(GltfConvert, FixturesAndPackageFilesConvertToJsonAndGlb) {
    const std::string out = testsupport::freshOutputDir("gltfin_convert");
    const std::string in = glbtest::inputDir("convert");
    std::vector<std::pair<std::string, std::string>> inputs;  // path, output stem
    testsupport::writeFile(in + "/skinned.glb", skinnedGlb());
    inputs.emplace_back(in + "/skinned.glb", "skinned");
    testsupport::writeFile(in + "/shared.glb", sharedGlb());
    inputs.emplace_back(in + "/shared.glb", "shared");
    testsupport::writeFile(in + "/influences.glb", eightInfluencesGlb());
    inputs.emplace_back(in + "/influences.glb", "influences");
    // Every file of the package except the glTF 1.0 container and the file
    // that requires an extension the reader does not read, which are refused.
    for (const auto& [rel, path] : glbtest::copyPackageModels("convert_package")) {
        if (rel == "glTF/BoxTextured-glTF-Binary/BoxTextured.glb" ||
            rel == "glTF2/BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf")
            continue;
        // The relative path without its extension, slashes turned into underscores, becomes the
        // output name: "glTF2/Box/Box.gltf" would give "glTF2_Box_Box". All outputs then lie side
        // by side in one directory, while equal file names from different folders stay apart.
        std::string stem = rel.substr(0, rel.rfind('.'));
        std::replace(stem.begin(), stem.end(), '/', '_');
        // These hold normals that are not unit length and infinite
        // positions, and so do their outputs: the validator must skip them.
        if (stem.find("BoxBadNormals") != std::string::npos || stem.find("BoxWithInfinites") != std::string::npos)
            stem = "invalid-" + stem;
        inputs.emplace_back(path, stem);
    }
    for (const auto& [path, stem] : inputs) {
        testsupport::RunResult r = convert(path, out, stem);
        // The status is that of the JSON run, or of the GLB run if that one failed; the
        // expectations do not stop the loop, so one bad model does not hide the others.
        EXPECT_EQ(r.status, 0) << path << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Export Complete!"), std::string::npos) << path;
        EXPECT_TRUE(testsupport::fileExists(out + "/" + stem + ".glb")) << path;
        EXPECT_TRUE(testsupport::fileExists(out + "/" + stem + ".json")) << path;
    }
    // The reader keeps four influences summing to 1: the GLB writer has no weights to mend.
    testsupport::RunResult influences =
        testsupport::runKestrune({"-i", in + "/influences.glb", "-o", out + "/influences.glb"});
    // The GLB run is repeated above because convert() returns only the JSON run's output; an empty
    // stderr means no warning was printed.
    EXPECT_EQ(influences.err, "");
    // The shared vertices are written once, for all three meshes.
    const std::string model = testsupport::readFile(out + "/shared.json");
    EXPECT_NE(model.find("\"vertices\":[{"), std::string::npos);
    // A mesh naming entry 1 would mean a second vertex set had been written.
    EXPECT_EQ(model.find("\"vertices\":1"), std::string::npos) << model;
    // Input and output pass through the same loader and are compared as text, so a mismatch prints
    // both sets of figures.
    EXPECT_EQ(
        glbtest::statsOf(*glbtest::load(testsupport::readFile(out + "/shared.glb"), "shared_back.glb").scene).str(),
        glbtest::statsOf(*glbtest::load(sharedGlb(), "shared_in.glb").scene).str());

    // The embedded image is written beside the input and named in the materials.
    EXPECT_TRUE(testsupport::fileExists(in + "/skinned.glb.fbm/skin.png"));
    // This and the check before it rely on the loop having already converted skinned.glb.
    EXPECT_NE(testsupport::readFile(out + "/skinned_materials.json").find("skin.png"), std::string::npos);

    // With Draco compression the meshes read back from the GLB output decode again.
    testsupport::RunResult r = convert(in + "/skinned.glb", out, "skinned_draco", {"-C", "draco"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string again = in + "/skinned_draco.glb";
    // Without the overwrite option copy_file throws when the target already exists, for instance
    // from an earlier run.
    fs::copy_file(out + "/skinned_draco.glb", again, fs::copy_options::overwrite_existing);
    glbtest::Loaded back = glbtest::load(testsupport::readFile(again), "skinned_draco.glb");
    // Has to stop the test on failure, since the next line dereferences the scene.
    ASSERT_TRUE(back.scene) << back.err;
    // The quad must come back with its four vertices, neither split nor merged by the compression.
    EXPECT_EQ(glbtest::statsOf(*back.scene).vertices, 4u);
}

TEST(GltfConvert, UnreadableInputsEndTheRunWithStatusOne) {
    const std::string in = glbtest::inputDir("convert_bad");
    const std::string out = testsupport::freshOutputDir("gltfin_convert_bad");
    // The message is a fragment to be found in stderr. The v1.glb bytes are a complete header,
    // version 1 and length 12, so the version is the only thing wrong; the empty file has no GLB
    // magic and is therefore reported as JSON that does not parse.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"broken.gltf", "{\"nodes\":[", "error: unable to parse JSON: "},
        {"empty.glb", "", "error: unable to parse JSON: "},
        {"v1.glb", std::string("glTF\x01\0\0\0\x0c\0\0\0", 12), "invalid glb version encountered (1)"},
        {"meshopt.glb", glbtest::container(R"({"extensionsRequired":["EXT_meshopt_compression"],"nodes":[{}]})", ""),
         "error: this glTF input requires the extension 'EXT_meshopt_compression', which is not supported; the file "
         "is refused\n"},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(in + "/" + c.name, c.bytes);
        testsupport::RunResult r = testsupport::runKestrune({"-i", in + "/" + c.name, "-m", out + "/x.json"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The two streams are checked apart: the reader's reason goes to stderr, the program's own
        // closing line to stdout.
        EXPECT_NE(r.out.find("Failed to load scene."), std::string::npos) << c.name << ": " << r.out;
    }
}
