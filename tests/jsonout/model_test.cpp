// The model document, compared byte for byte.
#include <cmath>

#include <gtest/gtest.h>

#include "json_scenes.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

using namespace jsontest;
using namespace scenetest;

namespace {

// The name is pasted in as it is, so it must not hold characters that JSON escapes. The text fits
// only nodes with a default transform and neither camera nor light, since those add members after
// scaleCompensation.
std::string PlainNode(const std::string& name) {
    return "{\"name\":\"" + name +
           "\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1],\"scaleCompensation\":false}";
}

std::string WriteModel(const std::string& test, const Scene& scene, bool pretty = false) {
    return WriteDocument(test, [&](const std::string& path) { return ModelWriteJSON(path, &scene, pretty); });
}

}  // namespace

TEST(ModelDocument, HierarchyWithCamerasLightsAndEscapedNames) {
    Scene scene;
    // The slash here, the tab in the next name and the quote in "ortho\"cam" each take a different
    // escape in the output: \/, \t and \".
    GraphNode* root = addRoot(scene, "scene/root");
    GraphNode* cam = addNode(root, "tab\there", 1);
    cam->position = Vector3(1, 2, 3);
    cam->rotation = Vector3(0, 90, 0);
    // The projection is left at its default, which is written as "perspective". Both fov and
    // orthoHeight are written for either projection, so the unset one shows up as 0.
    cam->camera = new Camera();
    cam->camera->nearClip = 0.1f;
    cam->camera->farClip = 100;
    cam->camera->fov = 45;
    cam->camera->clearColor = Vector4(0, 0, 0, 1);

    // A camera and a spot light on one node: both groups, camera first.
    GraphNode* ortho = addNode(root, "ortho\"cam", 2);
    ortho->scale = Vector3(2, 2, 2);
    ortho->camera = new Camera();
    ortho->camera->projection = 1;
    ortho->camera->nearClip = 0.01f;
    ortho->camera->farClip = 1000;
    ortho->camera->orthoHeight = 5;
    ortho->camera->clearColor = Vector4(0.5f, 0.25f, 0, 1);
    ortho->light = new Light();
    // Type 2 is written as "spot", the one type here whose cone angles appear in the document.
    ortho->light->type = 2;
    ortho->light->enabled = true;
    ortho->light->color = Vector3(1, 0.5f, 0);
    ortho->light->intensity = 2;
    ortho->light->innerConeAngle = 0.2f;
    // Floats are written in a short form: this value comes out as 0.7853982.
    ortho->light->outerConeAngle = 0.785398163f;
    ortho->light->range = 7.5f;

    GraphNode* sun = addNode(root, "sun", 3);
    // The type keeps its default, which is written as "directional". Range is left out along with
    // the falloff mode.
    sun->light = new Light();
    sun->light->enabled = true;
    sun->light->color = Vector3(1, 1, 1);
    sun->light->intensity = 0.5f;
    sun->light->castShadows = true;
    sun->light->falloffMode = 1;  // not written for a directional light
    sun->light->range = 10;

    // The lamp hangs under "sun", so its parent entry is 3 and not 0. In pre-order it also comes
    // before "odd", which is why the parents read -1,0,0,0,3,0.
    GraphNode* lamp = addNode(sun, "lamp", 4);
    lamp->light = new Light();
    lamp->light->type = 1;
    lamp->light->color = Vector3(0, 0, 1);
    lamp->light->intensity = 1;
    // A falloff mode of 7 is written as 1, while the spot light's unset mode is written as 0. The
    // lamp also leaves enabled unset, and this is written as false.
    lamp->light->falloffMode = 7;
    lamp->light->range = 20;

    GraphNode* odd = addNode(root, "odd", 5);
    odd->scaleCompensation = true;
    odd->light = new Light();
    // Type 3 has no name in the document: lightType is left out, and so are the cone angle and
    // range set below, but the members common to all lights are still written.
    odd->light->type = 3;
    odd->light->enabled = true;
    odd->light->innerConeAngle = 1;
    odd->light->range = 3;

    const std::string expected =
        "{\"model\":{\"version\":3,\"nodes\":["
        "{\"name\":\"scene\\/root\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1],"
        "\"scaleCompensation\":false},"
        "{\"name\":\"tab\\there\",\"position\":[1,2,3],\"rotation\":[0,90,0],\"scale\":[1,1,1],"
        "\"scaleCompensation\":false,\"projection\":\"perspective\",\"nearClip\":0.1,\"farClip\":100,\"fov\":45,"
        "\"orthoHeight\":0,\"clearColor\":[0,0,0,1]},"
        "{\"name\":\"ortho\\\"cam\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[2,2,2],"
        "\"scaleCompensation\":false,\"projection\":\"orthographic\",\"nearClip\":0.01,\"farClip\":1000,\"fov\":0,"
        "\"orthoHeight\":5,\"clearColor\":[0.5,0.25,0,1],\"lightType\":\"spot\",\"enabled\":true,"
        "\"color\":[1,0.5,0],\"intensity\":2,\"castShadows\":false,\"innerConeAngle\":0.2,"
        "\"outerConeAngle\":0.7853982,\"falloffMode\":0,\"range\":7.5},"
        "{\"name\":\"sun\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1],\"scaleCompensation\":false,"
        "\"lightType\":\"directional\",\"enabled\":true,\"color\":[1,1,1],\"intensity\":0.5,\"castShadows\":true},"
        "{\"name\":\"lamp\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1],\"scaleCompensation\":false,"
        "\"lightType\":\"point\",\"enabled\":false,\"color\":[0,0,1],\"intensity\":1,\"castShadows\":false,"
        "\"falloffMode\":1,\"range\":20},"
        "{\"name\":\"odd\",\"position\":[0,0,0],\"rotation\":[0,0,0],\"scale\":[1,1,1],\"scaleCompensation\":true,"
        "\"enabled\":true,\"color\":[0,0,0],\"intensity\":0,\"castShadows\":false}"
        "],\"parents\":[-1,0,0,0,3,0],\"skins\":[],\"morphs\":[],\"vertices\":[],\"meshes\":[],"
        "\"meshInstances\":[]}}";
    EXPECT_EQ(WriteModel("model_hierarchy", scene), expected);
}

// Vertex formats, a vertex buffer shared by two meshes, a mesh shared by two
// geometries, a geometry under two nodes, and a mesh without vertex data.
TEST(ModelDocument, VertexFormatsAndSharedBuffersAndMeshes) {
    Scene scene;
    GraphNode* root = addRoot(scene);

    // Two vertices with every attribute filled: 3 floats each for position and normal, 4 for
    // color, blend indices and weights, 2 per texture coordinate set. The lengths have to agree on
    // that vertex count.
    VertexBufferData* full = new VertexBufferData();
    full->positions = {0, 1, 2, 3, 4, 5};
    full->normals = {0, 0, 1, 0, 1, 0};
    // Colors are scaled to 0..255, rounded and clamped: 1.5 gives 255, -0.2 gives 0, 0.5 gives
    // 127.5 and so 128, and 0.25 gives 63.75 and so 64. NaN is expected as 255.
    full->colors = {1.5f, -0.2f, 0.5f, std::nanf(""), 0, 1, 0.25f, 0.999f};
    full->blendIndices = {0, 1, 2, 300, 3, 0, 0, 0};
    full->blendWeights = {0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
    // The second coordinate is flipped to 1 - v on writing: (0.25, 0.25) becomes (0.25, 0.75) and
    // (1, 0) becomes (1, 1).
    full->texCoords[0] = {0.25f, 0.25f, 1, 0};
    full->texCoords[1] = {0, 1, 0.5f, 0.1f};
    full->texCoords[2] = {9, 9, 9, 9};  // sets above 1 are not written

    Mesh* indexed = newMesh(full, {0, 1, 1});
    indexed->aabb = BoundingBox(Vector3(0, 1, 2), Vector3(3, 4, 5));
    // Without indices the count is the number of vertices, 2 here, and no indices member is
    // written. A line strip gets no type member either, unlike the triangle kinds.
    Mesh* lineStrip = newMesh(full, {}, LineStrip);
    Mesh* strip = newMesh(rowVertices(3), {}, TriangleStrip);
    // A mesh without vertex data gets neither a mesh entry nor an instance, so it must not use up
    // an index: the strip, met after it, is still mesh 2.
    Mesh* empty = newMesh(nullptr);
    Geometry* g1 = addGeometry(scene, "g1", 1, {indexed, lineStrip, empty});
    // Meshes are numbered when first met, so "indexed" keeps index 0 although it comes second in
    // this geometry. Node 2 therefore lists mesh 2 and then mesh 0.
    Geometry* g2 = addGeometry(scene, "g2", 2, {strip, indexed});
    addNode(root, "a", 1)->geometry = g1;
    addNode(root, "b", 2)->geometry = g2;
    // Using g1 again adds two instances for node 3 but no new meshes or vertex buffers: three
    // nodes with two written meshes each give six instances.
    addNode(root, "c", 3)->geometry = g1;

    const std::string expected =
        "{\"model\":{\"version\":3,\"nodes\":[" + PlainNode("root") + "," + PlainNode("a") + "," + PlainNode("b") +
        "," + PlainNode("c") +
        "],\"parents\":[-1,0,0,0],\"skins\":[],\"morphs\":[],\"vertices\":["
        "{\"position\":{\"type\":\"float32\",\"components\":3,\"data\":[0,1,2,3,4,5]},"
        "\"normal\":{\"type\":\"float32\",\"components\":3,\"data\":[0,0,1,0,1,0]},"
        "\"color\":{\"type\":\"uint8\",\"components\":4,\"data\":[255,0,128,255,0,255,64,255]},"
        "\"blendIndices\":{\"type\":\"uint8\",\"components\":4,\"data\":[0,1,2,300,3,0,0,0]},"
        "\"blendWeight\":{\"type\":\"float32\",\"components\":4,\"data\":[0.5,0.5,0,0,1,0,0,0]},"
        "\"texCoord0\":{\"type\":\"float32\",\"components\":2,\"data\":[0.25,0.75,1,1]},"
        "\"texCoord1\":{\"type\":\"float32\",\"components\":2,\"data\":[0,0,0.5,0.9]}},"
        "{\"position\":{\"type\":\"float32\",\"components\":3,\"data\":[0,0,0,1,0,0,2,0,0]}}"
        "],\"meshes\":["
        "{\"aabb\":{\"min\":[0,1,2],\"max\":[3,4,5]},\"vertices\":0,\"indices\":[0,1,1],\"type\":\"triangles\","
        "\"base\":0,\"count\":3},"
        "{\"aabb\":{\"min\":[0,0,0],\"max\":[0,0,0]},\"vertices\":0,\"base\":0,\"count\":2},"
        "{\"aabb\":{\"min\":[0,0,0],\"max\":[0,0,0]},\"vertices\":1,\"type\":\"trianglestrip\",\"base\":0,"
        "\"count\":3}"
        "],\"meshInstances\":["
        "{\"node\":1,\"mesh\":0},{\"node\":1,\"mesh\":1},{\"node\":2,\"mesh\":2},{\"node\":2,\"mesh\":0},"
        "{\"node\":3,\"mesh\":0},{\"node\":3,\"mesh\":1}]}}";
    EXPECT_EQ(WriteModel("model_vertices", scene), expected);
}

// Bone names come from the last node in pre-order with the joint's ID; a
// joint without a node keeps its slot with an empty name.
TEST(ModelDocument, SkinsAndMorphTargets) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    GraphNode* hip = addNode(root, "hip", 10);
    addNode(hip, "leg", 11);
    addNode(root, "leg2", 11);

    Skin* skin = new Skin();
    // Joint 99 matches no node and sits in the middle on purpose: were its slot dropped, "leg2"
    // would move up and be paired with the wrong matrix.
    skin->joints = {10, 99, 11};
    Matrix moved;
    // Elements 12 to 14 hold the translation. The matrix is written in storage order, so 1,2,3
    // appear just before the final 1.
    moved[12] = 1;
    moved[13] = 2;
    moved[14] = 3;
    skin->inverseBindMatrices = {Matrix(), moved, Matrix()};
    Skin* lost = new Skin();
    // A skin whose only joint has no node is still written, with one empty name.
    lost->joints = {98};
    lost->inverseBindMatrices = {Matrix()};

    MorphTarget* smile = new MorphTarget();
    smile->name = "smile";
    // The count is in vertices, so the two indices go with six floats in each delta array. The
    // indices 1 and 3 lie within the body mesh's four vertices.
    smile->count = 2;
    smile->indices = new uint32_t[2]{1, 3};
    smile->deltaPositions = new float[6]{1, 0, 0, 0, 2, 0};
    smile->deltaNormals = new float[6]{0, 0, 0, 0, 0, 1};
    smile->aabb = BoundingBox(Vector3(0, 0, 0), Vector3(1, 2, 0));
    MorphTarget* dense = new MorphTarget();  // never made sparse: no index list
    dense->name = "dense";
    // With no index list, the document still gets one: for a count of 1 it is [0], which says that
    // the delta belongs to the first vertex.
    dense->count = 1;
    dense->deltaPositions = new float[3]{0.5f, 0, 0};
    dense->deltaNormals = new float[3]{0, 0, 0};
    Morph* morph = new Morph();
    morph->targets = {smile, dense};

    Mesh* body = newMesh(rowVertices(4), {0, 1, 2});
    body->skin = skin;
    body->morph = morph;
    // Points are written like line strips: no type member, and the vertex count of 1 as the count.
    Mesh* other = newMesh(rowVertices(1), {}, Points);
    other->skin = lost;
    addNode(root, "body", 20)->geometry = addGeometry(scene, "body", 1, {body, other});

    const std::string identity = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]";
    const std::string expected =
        "{\"model\":{\"version\":3,\"nodes\":[" + PlainNode("root") + "," + PlainNode("hip") + "," + PlainNode("leg") +
        "," + PlainNode("leg2") + "," + PlainNode("body") +
        "],\"parents\":[-1,0,1,0,0],\"skins\":["
        "{\"inverseBindMatrices\":[" +
        identity + ",[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1]," + identity +
        "],\"boneNames\":[\"hip\",\"\",\"leg2\"]},"
        "{\"inverseBindMatrices\":[" +
        identity +
        "],\"boneNames\":[\"\"]}"
        "],\"morphs\":[{\"targets\":["
        "{\"name\":\"smile\",\"deltaPositions\":[1,0,0,0,2,0],\"deltaNormals\":[0,0,0,0,0,1],\"indices\":[1,3],"
        "\"aabb\":{\"min\":[0,0,0],\"max\":[1,2,0]}},"
        "{\"name\":\"dense\",\"deltaPositions\":[0.5,0,0],\"deltaNormals\":[0,0,0],\"indices\":[0],"
        "\"aabb\":{\"min\":[0,0,0],\"max\":[0,0,0]}}"
        "]}],\"vertices\":["
        "{\"position\":{\"type\":\"float32\",\"components\":3,\"data\":[0,0,0,1,0,0,2,0,0,3,0,0]}},"
        "{\"position\":{\"type\":\"float32\",\"components\":3,\"data\":[0,0,0]}}"
        "],\"meshes\":["
        "{\"aabb\":{\"min\":[0,0,0],\"max\":[0,0,0]},\"vertices\":0,\"skin\":0,\"morph\":0,\"indices\":[0,1,2],"
        "\"type\":\"triangles\",\"base\":0,\"count\":3},"
        "{\"aabb\":{\"min\":[0,0,0],\"max\":[0,0,0]},\"vertices\":1,\"skin\":1,\"base\":0,\"count\":1}"
        "],\"meshInstances\":[{\"node\":4,\"mesh\":0},{\"node\":4,\"mesh\":1}]}}";

    // The capture has to start before the write, because the writer prints a message for each
    // joint that has no node.
    testing::internal::CaptureStdout();
    const std::string written = WriteModel("model_skins", scene);
    // Joint 99 of the first skin and joint 98 of the second give one message each, joined without
    // a line break. Reading the text also ends the capture, so it comes before the document is
    // compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "JSON skin conversion errorJSON skin conversion error");
    EXPECT_EQ(written, expected);
}

TEST(ModelDocument, PrettyPrinted) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    // The one index makes the mesh write an indices array too, so the expected file also covers
    // the layout of a short list.
    addNode(root, "child", 1)->geometry = addGeometry(scene, "g", 1, {newMesh(rowVertices(1), {0})});
    EXPECT_EQ(WriteModel("model_pretty", scene, true), Expected("model_pretty.json"));
}

// Parent indices stay exact past 65535 nodes.
TEST(ModelDocument, ParentIndicesOfLargeHierarchies) {
    Scene scene;
    GraphNode* root = addRoot(scene);
    GraphNode* last = nullptr;
    // The loop's nodes take list positions 1 to 70000, after the root, and the leaf comes last at
    // 70001. Its parent is 70000, which a 16-bit index would wrap to 4464.
    for (int i = 0; i < 70000; ++i) {
        last = addNode(root, "n", i);
    }
    addNode(last, "leaf", 1);
    const NodeList list = BuildNodeArrayJSON(scene.root);
    // The size must hold before the fixed positions below are read.
    ASSERT_EQ(list.parents.size(), 70002u);
    EXPECT_EQ(list.parents[0], -1);
    EXPECT_EQ(list.parents[70000], 0);
    EXPECT_EQ(list.parents[70001], 70000);
}

// A chain far deeper than recursion allows is written whole: every node,
// its parent and its mesh instance.
TEST(ModelDocument, DeepChain) {
    Scene scene;
    GraphNode* node = addRoot(scene);
    Geometry* geometry = addGeometry(scene, "g", 1, {newMesh(rowVertices(1), {0})});
    // The depth counts the root, so the loop adds 99999 nodes. Creation, writing and cleanup all
    // meet this chain.
    const int depth = 100000;
    // The expected arrays grow along with the chain and stay without their closing bracket, which
    // the checks below add. Node i has parent i - 1, and every node but the root carries the one
    // shared mesh 0.
    std::string parents = "[-1";
    std::string instances = "[";
    for (int i = 1; i < depth; ++i) {
        node = addNode(node, "n", i);
        node->geometry = geometry;
        parents += "," + std::to_string(i - 1);
        // The std::string around the literal is needed: the conditional gives a plain C string,
        // and two of those cannot be added.
        instances += (i > 1 ? "," : "") + std::string("{\"node\":") + std::to_string(i) + ",\"mesh\":0}";
    }
    const std::string text = WriteModel("model_deep_chain", scene);
    const size_t at = text.find("\"parents\":");
    ASSERT_NE(at, std::string::npos);
    // The 10 skips the text "parents": with its quotes and colon. The added 2 covers the closing
    // bracket and comma, so a longer array would fail as well.
    EXPECT_EQ(text.compare(at + 10, parents.size() + 2, parents + "],"), 0);
    // The instances are the last member, so they are compared from the end of the text; the 3 is
    // the length of the closing "]}}".
    EXPECT_EQ(text.substr(text.size() - instances.size() - 3), instances + "]}}");
    // The first "n" node must follow the root directly: 9 characters for the opening of the nodes
    // array, then the root's text, then one comma.
    EXPECT_EQ(text.find(PlainNode("n")), text.find("\"nodes\":[") + 9 + PlainNode("root").size() + 1);
}
