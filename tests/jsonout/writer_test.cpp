// The writer entry (roles sharing one path), the manifest, scenes without a
// root, and files that cannot be written.
#include <gtest/gtest.h>

#include "Driver.h"
#include "Options.h"
#include "SceneSerializer.h"
#include "json_scenes.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"
#include "writers/json/ManifestWriteJSON.h"
#include "writers/json/SceneWriteServerJSON.h"

using namespace jsontest;
using namespace scenetest;

namespace {

// The take gets one track with only its position keyed: (0,0,0) at time 0 and (1,0,0) at time 1.
// Rotation and scale stay without keys, so they show up in the document as defaults, and no
// duration is set, which is why TakeDocument expects 0. The nodeId need not name a node of the
// scene; the tests below also use one that matches nothing.
void AddTake(Scene& scene, const std::string& name, uint64_t nodeId) {
    Animation* take = new Animation();
    take->name = name;
    NodeAnimation track;
    track.nodeId = nodeId;
    track.position.interpolation = Linear;
    track.position.times = {0, 1};
    track.position.values = {Vector3(0, 0, 0), Vector3(1, 0, 0)};
    take->nodeAnimations.push_back(track);
    scene.animations.AddAnimation(take);
}

// Unkeyed channels hold the node's own rotation and scale, or the curves'
// defaults for a node that is missing.
std::string TakeDocument(const std::string& name, const std::string& node, const std::string& scale) {
    // The keys written here are the two that AddTake makes, so the two functions must change
    // together. The name and node are pasted in unescaped and must not need escaping, while scale
    // is passed as ready JSON text such as "[1,1,1]".
    return "{\"animation\":{\"version\":4,\"name\":\"" + name + "\",\"duration\":0,\"nodes\":[{\"name\":\"" + node +
           "\",\"defaults\":{\"r\":[0,0,0],\"s\":" + scale +
           "},\"keys\":[{\"t\":0,\"p\":[0,0,0]},{\"t\":1,\"p\":[1,0,0]}]}]}}";
}

// This is the compact form for a scene without a root. As soon as a root exists the node count is
// 1, so the tests with a root spell out their own text.
const char kEmptyMetadata[] =
    "{\"meshes\":0,\"meshInstances\":0,\"nodes\":0,\"skins\":0,\"morphs\":0,\"vertices\":0,\"triangles\":0,"
    "\"attributes\":{}}";

}  // namespace

// Each role replaces the file: the last document written is the one left.
TEST(SceneWriteServerJSON, RolesShareOnePathAndTheLastDocumentRemains) {
    // The order c, a, b is what gives the test its force. If the writer followed alphabetical
    // order, "c" would be left in the file, and if it also wrote the take nobody asked for, "b"
    // would be.
    Scene scene;
    addRoot(scene, "root", 1);
    AddTake(scene, "c", 1);
    AddTake(scene, "a", 1);
    AddTake(scene, "b", 1);

    WriteOptions options;
    // The model document goes to the same path as the takes, so expecting only the take's text
    // also shows that the model is written before them and then replaced.
    options.model = true;
    options.animations = {"a", "c", "unknown"};
    EXPECT_EQ(WriteDocument("entry_takes",
                            [&](const std::string& path) { return SceneWriteServerJSON(path, &scene, options); }),
              TakeDocument("a", "root", "[1,1,1]"));  // "a" comes after "c" in the dictionary

    // Starting from fresh options drops the animation names above; otherwise a take could again be
    // the last document in the file.
    options = WriteOptions();
    options.model = true;
    options.materials = true;
    options.metadata = true;
    EXPECT_EQ(WriteDocument("entry_metadata",
                            [&](const std::string& path) { return SceneWriteServerJSON(path, &scene, options); }),
              "{\"meshes\":0,\"meshInstances\":0,\"nodes\":1,\"skins\":0,\"morphs\":0,\"vertices\":0,"
              "\"triangles\":0,\"attributes\":{}}");
}

// The order of roles in the output is model, scene, materials, metadata, animation, whatever was
// set first. Files keep the order of the list and are not sorted: "all.json" stays behind
// "walk.json".
TEST(ManifestDocument, RolesInFixedOrderAndEscapedNames) {
    WriteOptions modelAndMaterials;
    modelAndMaterials.model = true;
    modelAndMaterials.materials = true;
    WriteOptions walk;
    walk.animations = {"walk"};
    WriteOptions all;
    all.model = all.materials = all.metadata = all.sceneMetadata = true;
    // Two takes still give a single "animation" entry, because the manifest lists roles and not
    // the takes themselves.
    all.animations = {"a", "b"};
    const std::vector<std::pair<std::string, WriteOptions>> files = {
        {"model.json", modelAndMaterials}, {"walk.json", walk}, {"all.json", all},
        {"C:\\out\\\"q\".json", walk},  // a Windows path with a quote
        {"none.txt", WriteOptions()},
    };
    // In the Windows path each backslash is doubled and the quote gets a backslash of its own, so
    // \" in the name becomes \\\" in the file. An entry without roles keeps its brackets, with an
    // empty line between them, and no line break follows the last brace.
    const std::string expected =
        "{\n"
        "\t\"model.json\": [\n\t\t\"model\",\n\t\t\"materials\"\n\t],\n"
        "\t\"walk.json\": [\n\t\t\"animation\"\n\t],\n"
        "\t\"all.json\": [\n\t\t\"model\",\n\t\t\"scene\",\n\t\t\"materials\",\n\t\t\"metadata\",\n"
        "\t\t\"animation\"\n\t],\n"
        "\t\"C:\\\\out\\\\\\\"q\\\".json\": [\n\t\t\"animation\"\n\t],\n"
        "\t\"none.txt\": [\n\n\t]\n"
        "}";
    EXPECT_EQ(WriteDocument("manifest", [&](const std::string& path) { return ManifestWriteJSON(path, files); }),
              expected);
    // Without files the braces remain, again with an empty line between them, so the result is
    // still a valid JSON object.
    EXPECT_EQ(WriteDocument("manifest_empty", [&](const std::string& path) { return ManifestWriteJSON(path, {}); }),
              "{\n\n}");
}

// A scene without a root gives valid documents without nodes; takes keep
// their tracks, named "missing".
TEST(EmptyScenes, NullRootWritesEmptyDocuments) {
    // No root is added, so node ID 1 of the take's track matches nothing in this scene.
    Scene scene;
    AddTake(scene, "t", 1);

    // The writers take different arguments, so each row wraps its call in a lambda that needs only
    // the path. The lambdas hold the scene by reference, so it has to outlive the table.
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
        std::string expected;
    } cases[] = {
        {"empty_model", [&](const std::string& p) { return ModelWriteJSON(p, &scene, false); },
         "{\"model\":{\"version\":3,\"nodes\":[],\"parents\":[],\"skins\":[],\"morphs\":[],\"vertices\":[],"
         "\"meshes\":[],\"meshInstances\":[]}}"},
        {"empty_materials", [&](const std::string& p) { return MaterialsWriteJSON(p, &scene, false); },
         "{\"materialInfo\":{\"version\":1,\"textures\":[],\"materials\":[],\"mappings\":[]}}"},
        {"empty_metadata", [&](const std::string& p) { return MetadataWriteJSON(p, &scene, false); }, kEmptyMetadata},
        {"empty_metadata_pretty", [&](const std::string& p) { return MetadataWriteJSON(p, &scene, true); },
         "{\n\t\"meshes\": 0,\n\t\"meshInstances\": 0,\n\t\"nodes\": 0,\n\t\"skins\": 0,\n\t\"morphs\": 0,\n"
         "\t\"vertices\": 0,\n\t\"triangles\": 0,\n\t\"attributes\": {\n\n\t}\n}"},
        {"empty_scene", [&](const std::string& p) { return SceneWriteJSON(p, &scene); },
         "{\n\t\"scene\": {\n\t\t\"version\": 1,\n\t\t\"assets\": {\n\t\t\t\"renders\": [\n\n\t\t\t],\n"
         "\t\t\t\"materials\": [\n\n\t\t\t]\n\t\t},\n\t\t\"entities\": {\n\n\t\t}\n\t}\n}"},
        {"empty_take",
         [&](const std::string& p) {
             // The take is written through the writer entry by selecting it by name. With no node
             // to ask, its scale default is [0,0,0], where a take on an existing root gives
             // [1,1,1].
             WriteOptions options;
             options.animations = {"t"};
             return SceneWriteServerJSON(p, &scene, options);
         },
         TakeDocument("t", "missing", "[0,0,0]")},
    };
    // The row's name serves both as the document name given to WriteDocument and as the label that
    // tells which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(WriteDocument(c.name, c.write), c.expected) << c.name;
    }
}

// Meshes without vertex data are passed over alike in every document: no
// vertex buffer, mesh, instance, mapping or count, and an asset of no meshes.
TEST(EmptyScenes, MeshesWithoutVertexDataAreSkippedEverywhere) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    // The mesh has everything but vertices. Its three indices would make one triangle and its skin
    // and morph would each add an entry, so every zero below shows that the mesh is passed over
    // before any of its parts are looked at.
    Mesh* mesh = newMesh(nullptr, {0, 1, 2});
    mesh->skin = new Skin();
    mesh->skin->joints = {100};
    mesh->morph = new Morph();
    // Hanging the geometry on the root makes it reachable, so an instance or mapping would appear
    // if the writers did not skip the mesh.
    root->geometry = addGeometry(scene, "g", 1, {mesh});

    // Only the mesh is dropped; the node that holds it is still listed, with parent -1 for the
    // root.
    EXPECT_EQ(WriteDocument("novertices_model", [&](const std::string& p) { return ModelWriteJSON(p, &scene, false); }),
              "{\"model\":{\"version\":3,\"nodes\":[{\"name\":\"root\",\"position\":[0,0,0],\"rotation\":[0,0,0],"
              "\"scale\":[1,1,1],\"scaleCompensation\":false}],\"parents\":[-1],\"skins\":[],\"morphs\":[],"
              "\"vertices\":[],\"meshes\":[],\"meshInstances\":[]}}");
    EXPECT_EQ(WriteDocument("novertices_materials",
                            [&](const std::string& p) { return MaterialsWriteJSON(p, &scene, false); }),
              "{\"materialInfo\":{\"version\":1,\"textures\":[],\"materials\":[],\"mappings\":[]}}");
    EXPECT_EQ(
        WriteDocument("novertices_metadata", [&](const std::string& p) { return MetadataWriteJSON(p, &scene, false); }),
        "{\"meshes\":0,\"meshInstances\":0,\"nodes\":1,\"skins\":0,\"morphs\":0,\"vertices\":0,\"triangles\":0,"
        "\"attributes\":{}}");
    // The geometry keeps its place among the renders with a mesh count of 0, and the root's render
    // component still points to it as id 0. Its list of materials is empty because no mesh is left
    // to supply one.
    EXPECT_EQ(WriteDocument("novertices_scene", [&](const std::string& p) { return SceneWriteJSON(p, &scene); }),
              "{\n\t\"scene\": {\n\t\t\"version\": 1,\n\t\t\"assets\": {\n\t\t\t\"renders\": [\n\t\t\t\t{\n"
              "\t\t\t\t\t\"name\": \"g\",\n\t\t\t\t\t\"index\": 0,\n\t\t\t\t\t\"meshes\": 0,\n"
              "\t\t\t\t\t\"skinned\": false,\n\t\t\t\t\t\"vertices\": 0,\n\t\t\t\t\t\"triangles\": 0,\n"
              "\t\t\t\t\t\"attributes\": {\n\n\t\t\t\t\t},\n\t\t\t\t\t\"meshCompression\": \"\"\n\t\t\t\t}\n"
              "\t\t\t],\n\t\t\t\"materials\": [\n\n\t\t\t]\n\t\t},\n\t\t\"entities\": {\n\t\t\t\"0\": {\n"
              "\t\t\t\t\"name\": \"root\",\n\t\t\t\t\"parent\": -1,\n"
              "\t\t\t\t\"position\": [\n\t\t\t\t\t0,\n\t\t\t\t\t0,\n\t\t\t\t\t0\n\t\t\t\t],\n"
              "\t\t\t\t\"rotation\": [\n\t\t\t\t\t0,\n\t\t\t\t\t0,\n\t\t\t\t\t0\n\t\t\t\t],\n"
              "\t\t\t\t\"scale\": [\n\t\t\t\t\t1,\n\t\t\t\t\t1,\n\t\t\t\t\t1\n\t\t\t\t],\n"
              "\t\t\t\t\"scaleCompensation\": false,\n\t\t\t\t\"children\": [\n\n\t\t\t\t],\n"
              "\t\t\t\t\"components\": {\n\t\t\t\t\t\"render\": {\n\t\t\t\t\t\t\"id\": 0,\n"
              "\t\t\t\t\t\t\"materials\": [\n\n\t\t\t\t\t\t]\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}");
}

// A file that cannot be written is reported on standard error, naming it and
// the system's reason, and the writer returns false.
TEST(WriteFailures, ReportedWithTheFileNameAndFalse) {
    Scene scene;
    addRoot(scene);
    AddTake(scene, "t", 100);
    // Only the part before "/no" is prepared. The folders after it do not exist, so opening the
    // file fails, and the expected message holds only as long as the writers do not create folders
    // themselves.
    const std::string missing = testsupport::freshOutputDir("jsonout/failures") + "/no/such/folder/out.json";
    WriteOptions every;
    // Four flags and one take make five documents, hence the five messages in the "every role"
    // row.
    every.model = every.materials = every.metadata = every.sceneMetadata = true;
    every.animations = {"t"};

    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
        // One message is expected for each document the call tries to write.
        int messages;
    } cases[] = {
        {"model", [&](const std::string& p) { return ModelWriteJSON(p, &scene, false); }, 1},
        {"materials", [&](const std::string& p) { return MaterialsWriteJSON(p, &scene, true); }, 1},
        {"metadata", [&](const std::string& p) { return MetadataWriteJSON(p, &scene, false); }, 1},
        {"scene", [&](const std::string& p) { return SceneWriteJSON(p, &scene); }, 1},
        {"every role", [&](const std::string& p) { return SceneWriteServerJSON(p, &scene, every); }, 5},
        {"manifest",
         [&](const std::string& p) {
             return ManifestWriteJSON(p, {{"a.json", every}});
         },
         1},
    };
    const std::string message = "error: failed to write JSON file '" + missing + "': No such file or directory\n";
    for (const Case& c : cases) {
        // Googletest allows one capture of standard error at a time, so each row starts its own
        // and ends it with GetCapturedStderr before the next row begins.
        testing::internal::CaptureStderr();
        const bool written = c.write(missing);
        // Comparing the whole text with the repeated message shows that a failing role does not
        // stop the later ones, and that nothing else is printed.
        std::string expected;
        for (int i = 0; i < c.messages; ++i) {
            expected += message;
        }
        EXPECT_FALSE(written) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.name;
    }
#ifdef __linux__
    // A full disk: opening succeeds, writing fails.
    testing::internal::CaptureStderr();
    // On Linux this device can be opened but refuses data with "No space left on device". The
    // failure therefore shows only when the text is written out, which a check of the opening
    // alone would miss.
    EXPECT_FALSE(SceneWriteServerJSON("/dev/full", &scene, every));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("'/dev/full': No space left on device"), std::string::npos);
#endif
}

// The driver's registry sends ".json" outputs to this writer, whatever the
// case of the extension.
TEST(SceneWriteServerJSON, ReachedThroughTheDriverRegistry) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    // One mesh of three vertices and one triangle gives counts that are easy to tell apart: the
    // position attribute is expected as 1, by mesh, and not as 3, by vertex.
    root->geometry = addGeometry(scene, "g", 1, {newMesh(rowVertices(3), {0, 1, 2})});
    SceneSerializer serializer;
    // The formats must be registered before Write is called, since the serializer picks the writer
    // from them by extension.
    RegisterSceneFormats(serializer);
    const std::string dir = testsupport::freshOutputDir("jsonout/registry");
    WriteOptions options;
    options.metadata = true;
    // An assertion that stops the test is used here because reading the file makes no sense if it
    // was not written.
    ASSERT_TRUE(serializer.Write(dir + "/Counts.JSON", &scene, options));
    EXPECT_EQ(testsupport::readFile(dir + "/Counts.JSON"),
              "{\"meshes\":1,\"meshInstances\":1,\"nodes\":1,\"skins\":0,\"morphs\":0,\"vertices\":3,"
              "\"triangles\":1,\"attributes\":{\"position\":1}}");
}
