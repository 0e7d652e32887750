// Runs of the executable that write every JSON document through the driver,
// from a small GLB input.
#include <gtest/gtest.h>

#include "../gltfin/glb_builder.h"
#include "Jzon.h"
#include "test_support.h"

namespace {

// Root "root" with a skinned mesh "body", a joint chain "hips"/"leg" and a
// camera; takes "walk" and "run" move the hips.
std::string SkinnedInput() {
    // Each call on b returns the accessor number that the JSON text below splices in, so every
    // accessor has to be made before the text is built.
    glbtest::Builder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int normals = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int uvs = b.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    // Component type 5123 is unsigned short, so the element type of the vector has to be uint16_t.
    // The 12 values make three VEC4, one per vertex; they index the skin's joints array, where 0
    // is "hips" and 1 is "leg", not the node list.
    const int joints = b.accessor(std::vector<uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 5123, "VEC4", 3);
    // The four weights of each vertex add up to 1: the first vertex is split evenly between both
    // joints, the other two follow one joint each.
    const int weights = b.floats({0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = b.accessor(std::vector<uint32_t>{0, 1, 2}, 5125, "SCALAR", 3);
    // Two matrices, one per entry of the skin's joints array and in the same order. They are
    // column-major, so the translation sits in elements 12 to 14 of each.
    const int bind = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,  //
                               1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                              "MAT4");
    // Both takes read these two accessors, so "walk" and "run" differ in name only: the hips go
    // from y = 0 at 0 s to y = 2 at 1 s.
    const int times = b.floats({0, 1}, "SCALAR");
    const int moves = b.floats({0, 0, 0, 0, 2, 0}, "VEC3");
    auto s = [](int i) { return std::to_string(i); };
    // Nodes are referred to by position: 0 root, 1 body, 2 hips, 3 leg, 4 cam. The skin's joints
    // [2,3] and the channels' target 2 depend on that order, so a node inserted earlier means
    // renumbering them and the children lists.
    return b.glb(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"root\",\"children\":[1,2,4]},{\"name\":\"body\",\"mesh\":0,\"skin\":0},"
        "{\"name\":\"hips\",\"children\":[3]},{\"name\":\"leg\",\"translation\":[0,-1,0]},"
        "{\"name\":\"cam\",\"camera\":0}],"
        "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1,\"zfar\":100}}],"
        "\"materials\":[{\"name\":\"skin\"}],"
        "\"meshes\":[{\"name\":\"bodyMesh\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
        s(positions) + ",\"NORMAL\":" + s(normals) + ",\"TEXCOORD_0\":" + s(uvs) + ",\"JOINTS_0\":" + s(joints) +
        ",\"WEIGHTS_0\":" + s(weights) + "},\"indices\":" + s(indices) +
        ",\"material\":0}]}],"
        "\"skins\":[{\"joints\":[2,3],\"inverseBindMatrices\":" +
        s(bind) +
        "}],"
        "\"animations\":["
        "{\"name\":\"walk\",\"samplers\":[{\"input\":" +
        s(times) + ",\"output\":" + s(moves) +
        "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"translation\"}}]},"
        "{\"name\":\"run\",\"samplers\":[{\"input\":" +
        s(times) + ",\"output\":" + s(moves) +
        "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"translation\"}}]}]");
}

// A file that is absent or malformed fails the type check and puts the parser's message in the
// log. The check does not stop the test, so the caller still gets a node and its own checks run on
// it.
Jzon::Node Parse(const std::string& path) {
    Jzon::Parser parser;
    Jzon::Node node = parser.parseFile(path);
    EXPECT_EQ(node.type(), Jzon::Node::Object) << path << ": " << parser.getError();
    return node;
}

// Iterating a Jzon node gives name and value pairs; for an array only the value, element.second,
// matters. The order of the array is kept, so callers compare order as well as content.
std::vector<std::string> Strings(const Jzon::Node& array) {
    std::vector<std::string> values;
    for (const auto& element : array) {
        values.push_back(element.second.toString());
    }
    return values;
}

// Member names are written escaped, so a slash appears as "\/".
std::string Escaped(const std::string& path) {
    // Only the slash is handled, so the result matches the writer only for paths without quotes,
    // backslashes or control characters. For example, "a/b" becomes "a\/b".
    std::string text;
    for (char c : path) {
        text += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    return text;
}

}  // namespace

// The pieces of the input are traced into the document where each should appear, so one run covers
// all the output options given below. The checks pick out a few members, and only the manifest is
// compared whole.
TEST(EndToEnd, EveryDocumentThroughTheDriver) {
    const std::string input = glbtest::inputDir("jsonout_e2e") + "/skinned.glb";
    // Without the input file, every later check would fail for the wrong reason, so the test stops
    // here.
    ASSERT_TRUE(testsupport::writeFile(input, SkinnedInput()));
    const std::string out = testsupport::freshOutputDir("jsonout/e2e");
    // The input holds two takes but -a names one file. The checks below expect the take's name
    // ahead of the extension, so anim.json turns into animwalk.json and animrun.json.
    const testsupport::RunResult run = testsupport::runKestrune(
        {"-i", input, "-m", out + "/model.json", "-r", out + "/materials.json", "-a", out + "/anim.json", "-f", "take",
         "-d", out + "/meta.json", "-g", out + "/scene.json", "-n", out + "/manifest.json", "-p", "true"});
    // A failed run stops the test with both output streams in the message, since the files read
    // below might not exist.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const Jzon::Node model = Parse(out + "/model.json").get("model");
    EXPECT_EQ(model.get("version").toInt(), 3);
    // The cast selects the overload of get that takes an index; a bare 0 is also a null pointer
    // constant and could match a string parameter. The names must follow the skin's joints array,
    // nodes 2 and 3.
    EXPECT_EQ(Strings(model.get("skins").get(size_t(0)).get("boneNames")), (std::vector<std::string>{"hips", "leg"}));
    EXPECT_EQ(model.get("meshes").getCount(), 1u);
    EXPECT_EQ(model.get("meshInstances").getCount(), 1u);
    const Jzon::Node vertices = model.get("vertices").get(size_t(0));
    // The glTF attributes JOINTS_0, WEIGHTS_0 and TEXCOORD_0 come out under the names
    // blendIndices, blendWeight and texCoord0.
    for (const char* attribute : {"position", "normal", "blendIndices", "blendWeight", "texCoord0"}) {
        EXPECT_TRUE(vertices.has(attribute)) << attribute;
    }

    const Jzon::Node walk = Parse(out + "/animwalk.json").get("animation");
    EXPECT_EQ(walk.get("name").toString(), "walk");
    // The hips are the only node that the take's single channel targets, so they are the first
    // entry even though root and body come earlier in the tree.
    EXPECT_EQ(walk.get("nodes").get(size_t(0)).get("name").toString(), "hips");
    EXPECT_EQ(Parse(out + "/animrun.json").get("animation").get("name").toString(), "run");

    // One mesh instance gives one mapping.
    EXPECT_EQ(Parse(out + "/materials.json").get("materialInfo").get("mappings").getCount(), 1u);
    // Three indices drawn as a triangle list make one triangle.
    EXPECT_EQ(Parse(out + "/meta.json").get("triangles").toInt(), 1);
    const Jzon::Node scene = Parse(out + "/scene.json").get("scene");
    EXPECT_EQ(Strings(scene.get("assets").get("materials")), (std::vector<std::string>{"skin"}));

    // Outputs in byte order of their names, each with its roles.
    const std::string expectedManifest =
        "{\n"
        "\t\"" +
        Escaped(out) +
        "\\/animrun.json\": [\n\t\t\"animation\"\n\t],\n"
        "\t\"" +
        Escaped(out) +
        "\\/animwalk.json\": [\n\t\t\"animation\"\n\t],\n"
        "\t\"" +
        Escaped(out) +
        "\\/materials.json\": [\n\t\t\"materials\"\n\t],\n"
        "\t\"" +
        Escaped(out) +
        "\\/meta.json\": [\n\t\t\"metadata\"\n\t],\n"
        "\t\"" +
        Escaped(out) +
        "\\/model.json\": [\n\t\t\"model\"\n\t],\n"
        "\t\"" +
        Escaped(out) +
        "\\/scene.json\": [\n\t\t\"scene\"\n\t]\n"
        "}";
    // In byte order "animrun" precedes "animwalk", and "materials", "meta" and "model" are settled
    // by their second letters. The manifest does not list itself.
    EXPECT_EQ(testsupport::readFile(out + "/manifest.json"), expectedManifest);
}

// An input without nodes gives a scene without a root: every document is
// still written, without nodes.
TEST(EndToEnd, InputWithoutNodes) {
    const std::string input = glbtest::inputDir("jsonout_e2e_empty") + "/empty.gltf";
    // The asset member with its version is all that glTF requires, so there are no scenes, nodes
    // or meshes to read.
    ASSERT_TRUE(testsupport::writeFile(input, "{\"asset\":{\"version\":\"2.0\"}}"));
    const std::string out = testsupport::freshOutputDir("jsonout/e2e_empty");
    const testsupport::RunResult run =
        testsupport::runKestrune({"-i", input, "-m", out + "/model.json", "-r", out + "/materials.json", "-d",
                                  out + "/meta.json", "-g", out + "/scene.json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The empty arrays have to be present, not left out.
    EXPECT_EQ(testsupport::readFile(out + "/model.json"),
              "{\"model\":{\"version\":3,\"nodes\":[],\"parents\":[],\"skins\":[],\"morphs\":[],\"vertices\":[],"
              "\"meshes\":[],\"meshInstances\":[]}}");
    EXPECT_EQ(testsupport::readFile(out + "/materials.json"),
              "{\"materialInfo\":{\"version\":1,\"textures\":[],\"materials\":[],\"mappings\":[]}}");
    // The fallback of -1 tells an absent member from a real count of 0, which the default fallback
    // would hide.
    EXPECT_EQ(Parse(out + "/meta.json").get("nodes").toInt(-1), 0);
    EXPECT_EQ(Parse(out + "/scene.json").get("scene").get("entities").getCount(), 0u);
}

// One role file and one that cannot be written: the error names the file,
// the other files are still written, and the run ends with status 1 without
// "Export Complete!".
TEST(EndToEnd, AnUnwritableOutputFailsTheRunAfterTheOthers) {
    const std::string input = glbtest::inputDir("jsonout_e2e_fail") + "/skinned.glb";
    ASSERT_TRUE(testsupport::writeFile(input, SkinnedInput()));
    const std::string out = testsupport::freshOutputDir("jsonout/e2e_fail");
    // Nothing here creates the "missing" folder, so the file cannot be opened for writing. Were
    // the program to create parent folders itself, this test would need another way to make the
    // write fail.
    const std::string missing = out + "/missing/model.json";
    const testsupport::RunResult run =
        testsupport::runKestrune({"-i", input, "-m", missing, "-d", out + "/meta.json", "-n", out + "/manifest.json"});
    // This check and the next ones do not stop the test, so one run shows everything that differs.
    EXPECT_EQ(run.status, 1);
    // Only the quoted path is looked for, which leaves the rest of the message free to change.
    EXPECT_NE(run.err.find("'" + missing + "'"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Export Complete!"), std::string::npos) << run.out;
    EXPECT_TRUE(testsupport::fileExists(out + "/meta.json"));
    EXPECT_TRUE(testsupport::fileExists(out + "/manifest.json"));
}

// A manifest that cannot be written fails the run too, after the documents.
TEST(EndToEnd, AnUnwritableManifestFailsTheRun) {
    const std::string input = glbtest::inputDir("jsonout_e2e_manifest") + "/skinned.glb";
    ASSERT_TRUE(testsupport::writeFile(input, SkinnedInput()));
    const std::string out = testsupport::freshOutputDir("jsonout/e2e_manifest");
    // As in the test above, the absent folder is what makes the write fail; here it is hit by the
    // manifest alone, and the model's path is writable.
    const std::string manifest = out + "/missing/manifest.json";
    const testsupport::RunResult run =
        testsupport::runKestrune({"-i", input, "-m", out + "/model.json", "-n", manifest});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'" + manifest + "'"), std::string::npos) << run.err;
    // The model must survive the failure: the run reports status 1 without taking back what it
    // wrote.
    EXPECT_TRUE(testsupport::fileExists(out + "/model.json"));
}
