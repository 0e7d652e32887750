// Scene assembly from GLB fixtures: nodes, meshes, vertex data, morph targets, skins, cameras, lights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "glb_builder.h"
#include "readers/gltf/GltfData.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "math/Quaternion.h"
#include "scene_stats.h"

using glbtest::findNode;
using glbtest::load;

namespace {

// The corners of a unit square in the XY plane, three floats per vertex. Other attributes made to
// go with it need four elements to match.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// Takes one primitive or several joined by commas. The text in extra goes right behind the closing
// bracket of the list, so it has to start with its own comma.
std::string mesh(const std::string& primitives, const std::string& extra = "") {
    return "{\"primitives\":[" + primitives + "]" + extra + "}";
}

}  // namespace

TEST(GltfScene, NodesTransformsAndRoots) {
    glbtest::Builder b;
    int pos = b.floats(kQuad, "VEC3");
    std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
    // Nodes 1 and 2 share mesh 2, node 3 has mesh 0, and mesh 1 is named by no node. Camera 7,
    // skin 3, light 0 and mesh 9 do not exist in this file.
    glbtest::Loaded r = load(
        b.glb("\"meshes\":[" + mesh(p) + "," + mesh(p, ",\"name\":\"unused\"") + "," + mesh(p, ",\"name\":\"shared\"") +
              "],"
              "\"nodes\":["
              "{\"name\":\"top\",\"children\":[1,2,3]},"
              "{\"matrix\":[2,0,0,0, 0,2,0,0, 0,0,2,0, 5,6,7,1],\"translation\":[9,9,9],\"mesh\":2},"
              "{\"translation\":[1,2],\"rotation\":[0,0.7071068,0,0.7071068],\"scale\":[1,2,3],\"mesh\":2},"
              "{\"mesh\":0,\"camera\":7,\"skin\":3,\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
              "{\"name\":\"second root\",\"mesh\":9}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const Scene& s = *r.scene;
    // Nodes 0 and 4 have no parent, so a root is added above them. Its id is 0, which is also the
    // id of glTF node 0 (the next test checks that one), so an id of 0 alone does not tell the two
    // apart.
    ASSERT_EQ(s.root->GetName(), "SceneRoot");
    EXPECT_EQ(s.root->GetUniqueID(), 0u);
    ASSERT_EQ(s.root->children.size(), 2u);
    EXPECT_EQ(s.root->children[0]->GetName(), "top");
    EXPECT_EQ(s.root->children[1]->GetName(), "second root");

    // findNode takes the glTF node index. The node has no name and gets one from that index. Its
    // matrix wins over the translation [9,9,9]: elements 12 to 14 give the position (5,6,7) and
    // the diagonal gives the scale 2.
    GraphNode* m = findNode(s, 1);
    EXPECT_EQ(m->GetName(), "node_1");
    EXPECT_EQ(m->position, Vector3(5, 6, 7));
    EXPECT_EQ(m->scale, Vector3(2, 2, 2));
    EXPECT_EQ(m->rotation, Vector3(0, 0, 0));

    GraphNode* t = findNode(s, 2);
    // A translation of two numbers is dropped as a whole, not padded: the result is the origin and
    // not (1,2,0).
    EXPECT_EQ(t->position, Vector3(0, 0, 0));
    EXPECT_EQ(t->scale, Vector3(1, 2, 3));
    Vector3 expected;
    // Going through the same conversion as the reader allows an exact comparison. The check on the
    // Y angle below is independent of it: 0.7071068 is the cosine of half of 90 degrees.
    QuaternionToEuler(expected, Quaternion(0, 0.7071068f, 0, 0.7071068f));
    EXPECT_EQ(t->rotation, expected);
    EXPECT_NEAR(t->rotation[1], 90.0f, 0.01f);

    // Shared mesh: one geometry; unreferenced mesh: no geometry; bad indices: nothing.
    EXPECT_EQ(m->geometry, t->geometry);
    EXPECT_EQ(m->geometry->GetName(), "shared");
    // Geometries are kept per glTF mesh that a node uses, here 0 and 2, and are found by mesh
    // index. Mesh 1 has none.
    EXPECT_EQ(s.geometries.items.size(), 2u);
    EXPECT_EQ(s.geometries.Find(1), nullptr);
    // The camera, skin and light indices that lead nowhere leave null pointers, while the node's
    // valid mesh is still loaded.
    GraphNode* n3 = findNode(s, 3);
    EXPECT_EQ(n3->geometry->GetName(), "mesh_0");
    EXPECT_EQ(n3->camera, nullptr);
    EXPECT_EQ(n3->light, nullptr);
    EXPECT_EQ(n3->geometry->meshes[0]->skin, nullptr);
    EXPECT_EQ(findNode(s, 4)->geometry, nullptr);

    // A single top-level node is the root itself; no nodes, no root.
    glbtest::Loaded one = load(b.glb("\"nodes\":[{\"children\":[1]},{}]"));
    // Node 0 is the one node without a parent here, so no extra root is put above it.
    EXPECT_EQ(one.scene->root->GetName(), "node_0");
    glbtest::Loaded none = load(b.glb(""));
    ASSERT_TRUE(none.scene);
    EXPECT_EQ(none.scene->root, nullptr);
}

TEST(GltfScene, HierarchyIsAForestAndDeepChainsAreSafe) {
    glbtest::Builder b;
    // 0 -> 1 -> 2 -> 0 closes a cycle; 3 lists 1 as a second parent, itself
    // and an index past the end.
    glbtest::Loaded r =
        load(b.glb("\"nodes\":[{\"children\":[1]},{\"children\":[2]},{\"children\":[0]},"
                   "{\"children\":[1,3,99,-1]}]"));
    ASSERT_TRUE(r.scene);
    const Scene& s = *r.scene;
    ASSERT_EQ(s.root->GetName(), "SceneRoot");
    // The edge from 2 back to 0 is skipped, which leaves 0 at the top. Node 1 already belongs to
    // 0, so node 3 does not get it, and its links to itself, 99 and -1 are dropped as well.
    ASSERT_EQ(s.root->children.size(), 2u);
    EXPECT_EQ(s.root->children[0]->GetUniqueID(), 0u);
    EXPECT_EQ(s.root->children[1]->GetUniqueID(), 3u);
    EXPECT_TRUE(s.root->children[1]->children.empty());
    // The four glTF nodes and the added root.
    EXPECT_EQ(glbtest::statsOf(s).nodes, 5);

    // A chain of 200 000 nodes, each the child of the next.
    const int depth = 200000;
    std::string nodes = "\"nodes\":[";
    for (int i = 0; i < depth; ++i)
        nodes +=
            (i ? "," : "") + (i + 1 < depth ? "{\"children\":[" + std::to_string(i + 1) + "]}" : std::string("{}"));
    nodes += "]";
    glbtest::Loaded deep = load(b.glb(nodes));
    ASSERT_TRUE(deep.scene);
    // Exactly the chain's length, since node 0 is the sole top node and serves as the root.
    // Loading and counting must not use a stack frame per level, or a chain this deep could
    // exhaust the stack.
    EXPECT_EQ(glbtest::statsOf(*deep.scene).nodes, depth);
}

TEST(GltfScene, PrimitiveModes) {
    glbtest::Builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 2, 0}, "VEC3");
    // The indices run backwards so that an indexed result cannot be mistaken for one in plain
    // vertex order.
    int idx = b.accessor(std::vector<uint16_t>{4, 3, 2, 1, 0}, 5123, "SCALAR", 5);
    std::string meshes;
    // Mode -1 stands for leaving the member out, and 7 is one past the last mode glTF defines.
    // Each mode gives a primitive without indices and then one with them, so row i of the table
    // below belongs to meshes 2i and 2i+1.
    for (int mode = -1; mode <= 7; ++mode) {
        for (int indexed = 0; indexed < 2; ++indexed) {
            std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}";
            if (mode >= 0) p += ",\"mode\":" + std::to_string(mode);
            if (indexed) p += ",\"indices\":" + std::to_string(idx);
            meshes += std::string(meshes.empty() ? "" : ",") + p + "}";
        }
    }
    glbtest::Loaded r = load(b.glb("\"meshes\":[" + mesh(meshes) + "],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene);
    const auto& meshList = r.scene->root->geometry->meshes;
    using Idx = std::vector<uint32_t>;
    // Loops and fans have no counterpart in the scene's types and are rewritten, with indices made
    // up where the file has none. A loop repeats its first index at the end. A fan turns 4 3 2 1 0
    // into 4 3 2, 4 2 1 and 4 1 0, with the first index in front of each pair of neighbours.
    struct Expect {
        int32_t type;
        Idx plain;  // index list without glTF indices (empty: none)
        Idx indexed;
    } expected[] = {
        {Triangles, {}, {4, 3, 2, 1, 0}},                                       // no mode
        {Points, {}, {4, 3, 2, 1, 0}},                                          // POINTS
        {Lines, {}, {4, 3, 2, 1, 0}},                                           // LINES
        {LineStrip, {0, 1, 2, 3, 4, 0}, {4, 3, 2, 1, 0, 4}},                    // LINE_LOOP, closed
        {LineStrip, {}, {4, 3, 2, 1, 0}},                                       // LINE_STRIP
        {Triangles, {}, {4, 3, 2, 1, 0}},                                       // TRIANGLES
        {TriangleStrip, {}, {4, 3, 2, 1, 0}},                                   // TRIANGLE_STRIP
        {Triangles, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {4, 3, 2, 4, 2, 1, 4, 1, 0}},  // TRIANGLE_FAN
        {Triangles, {}, {4, 3, 2, 1, 0}},                                       // 7: unknown
    };
    ASSERT_EQ(meshList.size(), 18u);
    for (int i = 0; i < 9; ++i) {
        const Mesh* plain = meshList[size_t(i * 2)];
        const Mesh* indexed = meshList[size_t(i * 2 + 1)];
        EXPECT_EQ(plain->type, expected[i].type) << i;
        EXPECT_EQ(indexed->type, expected[i].type) << i;
        // A null index pointer means that the vertices are drawn in their own order. It is not the
        // same as an empty list, which draws nothing and which the next test expects when no face
        // is left.
        if (expected[i].plain.empty())
            EXPECT_EQ(plain->indices, nullptr) << i;
        else
            EXPECT_EQ(*plain->indices, expected[i].plain) << i;
        ASSERT_TRUE(indexed->indices) << i;
        EXPECT_EQ(*indexed->indices, expected[i].indexed) << i;
    }
}

TEST(GltfScene, FacesNamingAMissingVertexAreLeftOut) {
    // Five vertices; index 7 names none. Only the faces that name it go, and
    // a strip that loses some becomes a list of the others, winding kept.
    glbtest::Builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 2, 0}, "VEC3");
    using Idx = std::vector<uint32_t>;
    // One primitive over the five vertices: what goes in, the type and index list that must come
    // out, and the count in the warning. In the first strip, 0 1 2 3 4 7, the faces are 0 1 2,
    // then 2 1 3 with two corners swapped to keep the winding, then 2 3 4; the last one names 7
    // and goes.
    struct Case {
        int mode;
        Idx indices;
        int32_t type;
        Idx kept;
        const char* said;  // what the warning says after the primitive
    } cases[] = {
        {4, {0, 1, 2, 1, 7, 3, 2, 3, 4}, Triangles, {0, 1, 2, 2, 3, 4}, "1 of 3 triangles names"},
        {0, {0, 7, 4}, Points, {0, 4}, "1 of 3 points names"},
        {1, {0, 1, 7, 2, 3, 4}, Lines, {0, 1, 3, 4}, "1 of 3 lines names"},
        {3, {0, 1, 7, 2, 3}, Lines, {0, 1, 2, 3}, "2 of 4 lines name"},
        {2, {0, 1, 2, 7}, Lines, {0, 1, 1, 2}, "2 of 4 lines name"},  // loop, closed first
        {5, {0, 1, 2, 3, 4, 7}, Triangles, {0, 1, 2, 2, 1, 3, 2, 3, 4}, "1 of 4 triangles names"},
        {5, {0, 1, 2, 7, 2, 3, 4}, Triangles, {0, 1, 2, 2, 3, 4}, "2 of 4 triangles name"},  // 2 7 2 draws nothing
        {6, {0, 1, 2, 7, 3}, Triangles, {0, 1, 2}, "2 of 3 triangles name"},
        {6, {7, 1, 2, 3}, Triangles, {}, "2 of 2 triangles name"},
    };
    std::string primitives;
    // Takes the index of an index accessor, not the list itself, so that two primitives can name
    // the same accessor.
    auto add = [&](int mode, int idx) {
        primitives += std::string(primitives.empty() ? "" : ",") +
                      "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"mode\":" + std::to_string(mode) +
                      ",\"indices\":" + std::to_string(idx) + "}";
    };
    // Holds the accessor index of each case, so that case 6 can be named a second time below.
    std::vector<int> lists;
    for (const Case& c : cases) {
        lists.push_back(b.accessor(c.indices, 5125, "SCALAR", int(c.indices.size())));
        add(c.mode, lists.back());
    }
    // A primitive that shares the strip of case 6 gets the same list, type and warning.
    add(cases[6].mode, lists[6]);
    // Indices that name no accessor: the primitive is left out, not drawn in vertex order.
    primitives += ",{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":99}";
    glbtest::Loaded r = load(b.glb("\"meshes\":[" + mesh(primitives) + "],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const auto& meshes = r.scene->root->geometry->meshes;
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    // The cases and the repeated strip. The primitive whose index accessor is 99 makes no mesh,
    // though it still uses up its number, n + 1, in the warnings.
    ASSERT_EQ(meshes.size(), n + 1);
    EXPECT_EQ(meshes[n]->indices, meshes[6]->indices);  // shared
    std::string expected;
    for (size_t i = 0; i <= n; ++i) {
        // The extra mesh at position n repeats case 6. It gets its own warning with its own
        // primitive number although the index list is shared.
        const Case& c = cases[i < n ? i : 6];
        EXPECT_EQ(meshes[i]->type, c.type) << i;
        ASSERT_TRUE(meshes[i]->indices) << i;
        EXPECT_EQ(*meshes[i]->indices, c.kept) << i;
        // The wording of the case decides between singular and plural: "1 of 3 lines names" ends
        // in "it is left out", "2 of 4 lines name" in "they are left out".
        const bool one = std::string(c.said).find(" names") != std::string::npos;
        expected += "warning: glTF mesh 'mesh_0' primitive " + std::to_string(i) + ": " + c.said +
                    " a missing vertex (there are 5); " + (one ? "it is" : "they are") + " left out\n";
    }
    expected += "warning: glTF mesh 'mesh_0' primitive " + std::to_string(n + 1) +
                ": its indices name no accessor (99); the primitive is left out\n";
    // Compares the whole error output, so an additional, missing or reordered warning fails the
    // test too.
    EXPECT_EQ(r.err, expected);
}

TEST(GltfScene, VertexAttributes) {
    glbtest::Builder b;
    int pos = b.floats(kQuad, "VEC3");
    int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int rgb = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f}, "VEC3");
    int rgba8 = b.accessor(std::vector<uint8_t>{255, 0, 0, 51, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}, 5121,
                           "VEC4", 4, ",\"normalized\":true");
    int joints = b.accessor(std::vector<uint8_t>{0, 1, 2, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 5121, "VEC4", 4);
    int weights = b.floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    int uv = b.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    // Two elements where the mesh has four vertices, for the set that has to be dropped.
    int uvShort = b.floats({0, 0, 1, 0}, "VEC2");
    int tangents = b.floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, "VEC4");
    int idx = b.accessor(std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, 5125, "SCALAR", 6);
    int badIdx = b.accessor(std::vector<uint32_t>{0, 1, 4}, 5125, "SCALAR", 3);
    auto s = [](int i) { return std::to_string(i); };
    // Besides the usual attributes this primitive has a second colour set, tangents, and texture
    // coordinates in sets 0, 1 and 7. The colours checked below are those of COLOR_0, so COLOR_1
    // must not overwrite them.
    std::string full = "{\"attributes\":{\"POSITION\":" + s(pos) + ",\"NORMAL\":" + s(nrm) + ",\"COLOR_0\":" + s(rgb) +
                       ",\"JOINTS_0\":" + s(joints) + ",\"WEIGHTS_0\":" + s(weights) + ",\"TEXCOORD_0\":" + s(uv) +
                       ",\"TEXCOORD_7\":" + s(uv) + ",\"TEXCOORD_1\":" + s(uvShort) + ",\"TANGENT\":" + s(tangents) +
                       ",\"COLOR_1\":" + s(rgba8) + "},\"indices\":" + s(idx) + "}";
    std::string bytes =
        "{\"attributes\":{\"POSITION\":" + s(pos) + ",\"COLOR_0\":" + s(rgba8) + "},\"indices\":" + s(badIdx) + "}";
    glbtest::Loaded r = load(b.glb("\"meshes\":[" + mesh(full + "," + bytes) + "],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene);
    const Mesh* m = r.scene->root->geometry->meshes[0];
    const VertexBufferData& v = *m->vertices;
    EXPECT_EQ(v.positions, kQuad);
    EXPECT_EQ(v.normals.size(), 12u);
    // A three-component colour is widened to RGBA with alpha 1.
    EXPECT_EQ(v.colors, (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(v.blendIndices, (std::vector<uint16_t>{0, 1, 2, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(v.blendWeights.size(), 16u);
    EXPECT_EQ(v.texCoords[0], (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
    // Texture coordinates are stored under their set number, so set 7 stays at 7 even though the
    // sets between 1 and 7 are not in the file.
    EXPECT_EQ(v.texCoords[7], v.texCoords[0]);
    EXPECT_TRUE(v.texCoords[1].empty());  // two values for four vertices: dropped
    EXPECT_EQ(*m->indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    const Mesh* m2 = r.scene->root->geometry->meshes[1];
    // Normalized bytes are divided by 255: the alpha of 51 in the first vertex becomes 0.2.
    EXPECT_EQ(m2->vertices->colors, (std::vector<float>{1, 0, 0, 0.2f, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}));
    ASSERT_TRUE(m2->indices);
    EXPECT_TRUE(m2->indices->empty());  // index 4 names no vertex: its triangle is left out
}

TEST(GltfScene, InfluencesPastFourKeepTheFourLargestSummingToOne) {
    // Two joint and weight sets; each vertex keeps its four largest
    // influences over both, largest first (ties in set order), scaled to sum
    // to 1. Negative and NaN weights count as 0.
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    // JSON has no way to write NaN, but the weights are stored as binary floats, where it can
    // occur.
    const float nan = std::nanf("");
    int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    int j0 = b.accessor(std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 0, 0, 1, 2, 3}, 5121, "VEC4", 4);
    // Four vertices, four cases together with w1: eight equal weights; the largest weights in the
    // second set; a second set of zeros; and a second set with a negative weight and a NaN.
    int w0 = b.floats({.125f, .125f, .125f, .125f, .1f, .1f, .1f, .1f, .6f, .4f, 0, 0, .5f, .25f, 0, 0}, "VEC4");
    int j1 = b.accessor(std::vector<uint8_t>{4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 4, 5}, 5121, "VEC4", 4);
    int w1 = b.floats({.125f, .125f, .125f, .125f, .3f, .2f, .1f, .1f, 0, 0, 0, 0, -1, nan, 0, 0}, "VEC4");
    const std::string set0 = "\"POSITION\":" + s(pos) + ",\"JOINTS_0\":" + s(j0) + ",\"WEIGHTS_0\":" + s(w0);
    glbtest::Loaded r = load(b.glb("\"meshes\":[" +
                                   mesh("{\"attributes\":{" + set0 + ",\"JOINTS_1\":" + s(j1) +
                                        ",\"WEIGHTS_1\":" + s(w1) + "}},{\"attributes\":{" + set0 + "}}") +
                                   "],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const VertexBufferData& merged = *r.scene->root->geometry->meshes[0]->vertices;
    // Vertex 1 keeps .3 and .2 from joints 4 and 5 and, of its six weights of .1, the first two,
    // from joints 0 and 1. They add up to .7, so scaling gives 3/7, 2/7, 1/7 and 1/7.
    const float seventh = .1f / (.3f + .2f + .1f + .1f);
    const std::vector<uint16_t> joints = {0, 1, 2, 3, 4, 5, 0, 1, 0, 1, 0, 0, 0, 1, 2, 3};
    // Vertex 0 keeps the first four of its equal weights, and .125 over a sum of .5 is .25. Vertex
    // 2 already sums to 1. In vertex 3 the -1 and the NaN drop out, which leaves .5 and .25 over
    // .75, or 2/3 and 1/3.
    const std::vector<float> weights = {.25f, .25f, .25f, .25f, 3 * seventh, 2 * seventh, seventh, seventh,
                                        .6f,  .4f,  0,    0,    2 / 3.f,     1 / 3.f,     0,       0};
    EXPECT_EQ(merged.blendIndices, joints);
    ASSERT_EQ(merged.blendWeights.size(), weights.size());
    for (size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(merged.blendWeights[i], weights[i], 1e-6f) << i;
    // The set without further influences is read apart, unchanged.
    const VertexBufferData& first = *r.scene->root->geometry->meshes[1]->vertices;
    // Both primitives name the same first set, but they must not share one vertex array, because
    // the merged weights would then show up in the mesh that has no second set. There the weights
    // stay at .125 and are not scaled to a sum of 1.
    EXPECT_NE(&first, &merged);
    EXPECT_EQ(first.blendWeights[0], .125f);
    EXPECT_EQ(first.blendIndices, (std::vector<uint16_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 0, 0, 1, 2, 3}));
}

TEST(GltfScene, MorphTargetsKeepTheirPlaces) {
    glbtest::Builder b;
    int pos = b.floats(kQuad, "VEC3");
    // Moves vertex 1 by (0,0,1), while n1 below changes the normal of vertex 3. d3 moves vertices
    // 0 and 3, and dShort has one element where four are needed.
    int d1 = b.floats({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC3");
    int n1 = b.floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0}, "VEC3");
    int d3 = b.floats({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2}, "VEC3");
    int dShort = b.floats({1, 1, 1}, "VEC3");
    auto s = [](int i) { return std::to_string(i); };
    std::string targets = "[{\"POSITION\":" + s(d1) + ",\"NORMAL\":" + s(n1) + "},{\"NORMAL\":" + s(n1) +
                          "},{\"POSITION\":" + s(d3) + ",\"NORMAL\":" + s(dShort) + "},{\"POSITION\":" + s(dShort) +
                          "}]";
    glbtest::Loaded r = load(b.glb("\"meshes\":[" +
                                   mesh("{\"attributes\":{\"POSITION\":" + s(pos) + "},\"targets\":" + targets + "}",
                                        ",\"extras\":{\"targetNames\":[\"smile\",\"blink\",\"frown\"]}") +
                                   "],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene);
    const Morph* morph = r.scene->root->geometry->meshes[0]->morph;
    ASSERT_TRUE(morph);
    // Unusable targets keep their slots. Leaving one out would shift those behind it against the
    // mesh's list of names, which goes by position.
    ASSERT_EQ(morph->targets.size(), 4u);
    const MorphTarget& smile = *morph->targets[0];
    EXPECT_EQ(smile.name, "smile");
    EXPECT_EQ(smile.vertexCount, 4u);
    // A target stores just the vertices it changes, in position or in normal. Here that is vertex
    // 1 for its position and vertex 3 for its normal, and the delta arrays run parallel to this
    // list: deltaPositions[2] is z of the first entry, deltaNormals[3] is x of the second.
    ASSERT_EQ(smile.count, 2u);
    EXPECT_EQ(smile.indices[0], 1u);
    EXPECT_EQ(smile.indices[1], 3u);
    EXPECT_EQ(smile.deltaPositions[2], 1.0f);
    EXPECT_EQ(smile.deltaNormals[3], 0.5f);
    // No positions: an empty target in its place, its name from its own index.
    EXPECT_EQ(morph->targets[1]->name, "blink");
    EXPECT_EQ(morph->targets[1]->count, 0u);
    EXPECT_EQ(morph->targets[1]->vertexCount, 4u);
    // Normals of the wrong length count as zeros.
    const MorphTarget& frown = *morph->targets[2];
    EXPECT_EQ(frown.name, "frown");
    ASSERT_EQ(frown.count, 2u);
    EXPECT_EQ(frown.deltaNormals[0], 0.0f);
    // Entry 1 of this target is vertex 3, whose z lies at 1 * 3 + 2 = 5.
    EXPECT_EQ(frown.deltaPositions[5], -2.0f);
    // Deltas for another vertex count are not used; no name left for it.
    EXPECT_EQ(morph->targets[3]->count, 0u);
    EXPECT_EQ(morph->targets[3]->name, "");
}

TEST(GltfScene, SkinsCamerasAndLights) {
    glbtest::Builder b;
    int pos = b.floats(kQuad, "VEC3");
    std::vector<float> ibm(32, 0.0f);
    // The first matrix is an identity and the second has 2 along its diagonal, so a test can tell
    // which of them landed in which slot.
    for (int k = 0; k < 4; ++k) {
        ibm[size_t(k * 5)] = 1.0f;
        ibm[size_t(16 + k * 5)] = 2.0f;
    }
    ibm[12] = 3.0f;  // translation of the first matrix
    int ibmAcc = b.floats(ibm, "MAT4");
    auto s = [](int i) { return std::to_string(i); };
    std::string p = "{\"attributes\":{\"POSITION\":" + s(pos) + "}}";
    // Skin 0 has three joints for two matrices, skin 1 has none, and skin 2 names a node 40 that
    // does not exist. Node 4 asks for light 3 where there are three lights, 0 to 2. Camera 2 has a
    // type and nothing else, to bring out the defaults.
    glbtest::Loaded r = load(b.glb(
        "\"meshes\":[" + mesh(p + "," + p) + "," + mesh(p) +
        "],"
        "\"skins\":[{\"inverseBindMatrices\":" +
        s(ibmAcc) +
        ",\"joints\":[1,2,3]},{\"joints\":[2,1]},{\"joints\":[0,40]}],"
        "\"cameras\":[{\"type\":\"perspective\",\"name\":\"eye\",\"perspective\":{\"yfov\":0.7853982,\"znear\":0.5,\"zfar\":50}},"
        "{\"type\":\"orthographic\",\"orthographic\":{\"ymag\":2,\"xmag\":3,\"znear\":1,\"zfar\":9}},"
        "{\"type\":\"perspective\"}],"
        "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":["
        "{\"type\":\"directional\",\"intensity\":5,\"color\":[1,0.5,0.25]},"
        "{\"type\":\"point\",\"intensity\":-1,\"range\":7,\"color\":[1,1]},"
        "{\"type\":\"spot\",\"spot\":{\"innerConeAngle\":0.25,\"outerConeAngle\":0.5}}]}},"
        "\"nodes\":[{\"children\":[1,2,3,4,5,6]},"
        "{\"mesh\":0,\"skin\":0,\"camera\":0,\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
        "{\"mesh\":1,\"skin\":1,\"camera\":1,\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}},"
        "{\"camera\":2,\"extensions\":{\"KHR_lights_punctual\":{\"light\":2}}},"
        "{\"skin\":0,\"extensions\":{\"KHR_lights_punctual\":{\"light\":3}}},"
        "{\"mesh\":1,\"skin\":2},{\"camera\":0}]"));
    ASSERT_TRUE(r.scene);
    const Scene& sc = *r.scene;
    GraphNode* n1 = findNode(sc, 1);
    GraphNode* n2 = findNode(sc, 2);
    GraphNode* n3 = findNode(sc, 3);
    const Skin* skin0 = n1->geometry->meshes[0]->skin;
    ASSERT_TRUE(skin0);
    // The primitives of one mesh point to one Skin object.
    EXPECT_EQ(n1->geometry->meshes[1]->skin, skin0);
    // Joints are stored as glTF node indices, not as pointers to nodes. This is what lets slot 1
    // of skin 2 keep the number 40 below.
    EXPECT_EQ(skin0->joints, (std::vector<uint64_t>{1, 2, 3}));
    ASSERT_EQ(skin0->inverseBindMatrices.size(), 3u);
    EXPECT_EQ(skin0->inverseBindMatrices[0][12], 3.0f);
    EXPECT_EQ(skin0->inverseBindMatrices[1][0], 2.0f);
    EXPECT_TRUE(skin0->inverseBindMatrices[2].isIdentity());  // only two matrices given
    // Mesh 1 is shared by nodes 2 and 5 and keeps the skin of node 5, the
    // last: its joint 40 is not a node, yet the skin and that slot stay.
    const Skin* skin2 = n2->geometry->meshes[0]->skin;
    ASSERT_TRUE(skin2);
    EXPECT_EQ(skin2->joints, (std::vector<uint64_t>{0, 40}));
    EXPECT_TRUE(skin2->inverseBindMatrices[0].isIdentity());
    EXPECT_TRUE(skin2->inverseBindMatrices[1].isIdentity());
    EXPECT_EQ(r.err, "warning: glTF input '" + r.path +
                         "': skin 2: 1 of its 2 joints names no node (first in slot 1: 40); its slot is kept without a "
                         "node\n");

    const Camera& eye = *n1->camera;
    EXPECT_EQ(eye.GetName(), "eye");
    EXPECT_EQ(eye.GetUniqueID(), 0u);
    EXPECT_EQ(eye.projection, 0);
    // The file gives the angle in radians and the scene holds degrees: 0.7853982 is a quarter of
    // pi.
    EXPECT_FLOAT_EQ(eye.fov, 45.0f);
    EXPECT_EQ(eye.nearClip, 0.5f);
    EXPECT_EQ(eye.farClip, 50.0f);
    // Nodes 1 and 6 name camera 0 and get the same object, not a copy each.
    EXPECT_EQ(findNode(sc, 6)->camera, n1->camera);
    const Camera& ortho = *n2->camera;
    EXPECT_EQ(ortho.projection, 1);
    // A ymag of 2 is expected as an orthoHeight of 1.
    EXPECT_EQ(ortho.orthoHeight, 1.0f);
    EXPECT_EQ(ortho.nearClip, 1.0f);
    const Camera& bare = *n3->camera;
    // Without a perspective object the camera still exists and takes these defaults.
    EXPECT_EQ(bare.nearClip, 0.1f);
    EXPECT_EQ(bare.farClip, 1000.0f);
    EXPECT_EQ(bare.fov, 45.0f);
    EXPECT_EQ(bare.orthoHeight, 4.0f);
    EXPECT_EQ(bare.clearColor, Vector4(0, 0, 0, 1));

    const Light& sun = *n1->light;
    EXPECT_EQ(sun.type, 0);
    // Intensity is held between 0 and 1: the 5 of this light becomes 1 and the -1 of the point
    // light becomes 0.
    EXPECT_EQ(sun.intensity, 1.0f);
    EXPECT_EQ(sun.color, Vector3(1, 0.5f, 0.25f));
    EXPECT_TRUE(sun.enabled);
    EXPECT_EQ(sun.falloffMode, 1);
    // A light that is not a spot still has a cone angle, by default a quarter of pi.
    EXPECT_EQ(sun.outerConeAngle, 0.7853982f);
    const Light& point = *n2->light;
    EXPECT_EQ(point.type, 1);
    EXPECT_EQ(point.intensity, 0.0f);
    EXPECT_EQ(point.range, 7.0f);
    // A colour of two components is not used in part; the light falls back to a grey of 0.8.
    EXPECT_EQ(point.color, Vector3(0.8f, 0.8f, 0.8f));
    const Light& spot = *n3->light;
    EXPECT_EQ(spot.type, 2);
    EXPECT_EQ(spot.innerConeAngle, 0.25f);
    EXPECT_EQ(spot.outerConeAngle, 0.5f);
    // The file gives no range for this light, which is stored as -1.
    EXPECT_EQ(spot.range, -1.0f);
    EXPECT_EQ(findNode(sc, 4)->light, nullptr);
}

TEST(GltfScene, PrimitivesOverTheSameAccessorsShareTheirVertexArrays) {
    // A multi-material mesh: one set of vertex accessors, one index list per
    // material; a second mesh names the same set, a third another one. The
    // first two primitives also share their morph target.
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats(kQuad, "VEC3");
    int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    // The two index lists use different corners of the quad, so that sharing the vertices cannot
    // hide a mix-up of the lists.
    int lower = b.accessor(std::vector<uint16_t>{0, 1, 2}, 5123, "SCALAR", 3);
    int upper = b.accessor(std::vector<uint16_t>{0, 2, 3}, 5123, "SCALAR", 3);
    int delta = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3");
    const std::string set = "\"attributes\":{\"NORMAL\":" + s(nrm) + ",\"POSITION\":" + s(pos) + "}";
    const std::string target = ",\"targets\":[{\"POSITION\":" + s(delta) + "}]";
    glbtest::Loaded r =
        load(b.glb("\"meshes\":[" +
                   mesh("{" + set + ",\"indices\":" + s(lower) + ",\"material\":0" + target + "},{" + set +
                        ",\"indices\":" + s(upper) + ",\"material\":1" + target + "}") +
                   "," + mesh("{" + set + "}") + "," + mesh("{\"attributes\":{\"POSITION\":" + s(pos) + "}}") +
                   "],"
                   "\"materials\":[{\"name\":\"a\"},{\"name\":\"b\"}],"
                   "\"nodes\":[{\"mesh\":0},{\"mesh\":1},{\"mesh\":2}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const auto& geometries = r.scene->geometries.items;
    ASSERT_EQ(geometries.size(), 3u);
    const Mesh* a = geometries[0]->meshes[0];
    const Mesh* c = geometries[0]->meshes[1];
    // Compares pointers, not contents. The same accessors under the same attributes give one
    // vertex array, within a mesh and across meshes. The third mesh names the same positions
    // without the normals and has to get its own, or it would gain normals that its file does not
    // give it.
    EXPECT_EQ(a->vertices, c->vertices);
    EXPECT_EQ(a->vertices, geometries[1]->meshes[0]->vertices);
    EXPECT_NE(a->vertices, geometries[2]->meshes[0]->vertices);
    EXPECT_EQ(a->vertices->positions, kQuad);
    EXPECT_EQ(a->vertices->normals.size(), 12u);
    EXPECT_TRUE(geometries[2]->meshes[0]->vertices->normals.empty());
    // Index lists and materials stay separate per primitive, although the vertices are shared.
    EXPECT_NE(a->indices, c->indices);
    EXPECT_EQ(*a->indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(*c->indices, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_NE(a->material, c->material);
    ASSERT_TRUE(a->morph);
    EXPECT_EQ(a->morph, c->morph);
    // The delta accessor moves vertex 0 and leaves the other three at zero, so one entry is
    // stored.
    EXPECT_EQ(a->morph->targets[0]->count, 1u);
}

TEST(GltfScene, NamesAreComparedWholeAndUndefinedDataIsZeros) {
    // A decoy attribute whose name runs on past a zero byte comes first in
    // the map; a channel path and an image type likewise. A translation
    // channel whose output has no data reads as zeros.
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats(kQuad, "VEC3");
    // Has a single element, so reading it as POSITION would show at once: three floats instead of
    // the quad's twelve.
    int decoy = b.floats({9, 9, 9}, "VEC3");
    int times = b.floats({0, 1}, "SCALAR");
    // No buffer view and no sparse part: glTF defines such an accessor as zeros.
    int zeros = b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":2");
    // The length of 9 is given explicitly: the eight bytes of the PNG signature and one more. The
    // temporary string lives until the end of the statement, so the pointer is valid during the
    // call.
    int img = b.view(std::string("\x89PNG\r\n\x1a\nx", 9).data(), 9);
    glbtest::Loaded r = load(b.glb(
        "\"meshes\":[" + mesh("{\"attributes\":{\"POSITION\\u0000x\":" + s(decoy) + ",\"POSITION\":" + s(pos) + "}}") +
        "],\"images\":[{\"name\":\"i\",\"mimeType\":\"image/jpeg\\u0000\",\"bufferView\":" + s(img) +
        "}],"
        "\"nodes\":[{\"mesh\":0,\"translation\":[1,2,3]}],"
        "\"animations\":[{\"samplers\":[{\"input\":" +
        s(times) + ",\"output\":" + s(zeros) +
        "}],\"channels\":["
        "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"scale\\u0000\"}},"
        "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]"));
    ASSERT_TRUE(r.scene) << r.err;
    EXPECT_EQ(r.scene->geometries.items[0]->meshes[0]->vertices->positions, kQuad);
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    // The translation channel has keys of zeros, which are kept as real keys and not replaced by
    // the node's own translation (1,2,3). The other channel's path is "scale" plus a zero byte,
    // which names no property, so the scale curve stays empty.
    const NodeAnimation& n = r.scene->animations.GetAnimation(0)->nodeAnimations.at(0);
    EXPECT_EQ(n.position.times, (std::vector<float>{0, 1}));
    ASSERT_EQ(n.position.values.size(), 2u);
    EXPECT_EQ(n.position.values[1], Vector3(0, 0, 0));
    EXPECT_TRUE(n.scale.times.empty());
    EXPECT_NE(r.out.find("i.png"), std::string::npos) << r.out;  // the type is not "image/jpeg": detected
}

TEST(GltfScene, DataPastTheLimitRefusesTheFileWithAMessage) {
    // Small files that expand far past their size: 300 primitives, each with
    // its own index accessor over one 256 KiB view; and 400 morph targets
    // over one 256 KiB position accessor, whose sparse forms count as well.
    std::vector<std::string> inputs;
    {
        glbtest::Builder b;
        int pos = b.floats(kQuad, "VEC3");
        int view = b.view(std::vector<uint32_t>(65536, 1));
        std::string primitives;
        for (int i = 0; i < 300; ++i) {
            // A new accessor each time, over the same view, so that the lists cannot be shared.
            // 65536 indices of 4 bytes are 256 KiB, and 300 of those come to 75 MiB from a file
            // that stores them once.
            int idx = b.accessor("\"bufferView\":" + std::to_string(view) +
                                 ",\"componentType\":5125,\"type\":\"SCALAR\",\"count\":65536");
            primitives += std::string(i ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                          "},\"indices\":" + std::to_string(idx) + "}";
        }
        inputs.push_back(b.glb("\"meshes\":[" + mesh(primitives) + "],\"nodes\":[{\"mesh\":0}]"));
    }
    {
        glbtest::Builder b;
        std::vector<float> positions(3 * 21845);
        // The values run from 1 to 7 and are never zero, so each of the 21845 vertices counts as
        // moved and the sparse form of a target saves nothing. Read dense, 400 targets of about
        // 256 KiB take close to 100 MiB.
        for (size_t i = 0; i < positions.size(); ++i) positions[i] = float(i % 7) + 1.0f;
        int pos = b.floats(positions, "VEC3");
        std::string targets;
        for (int i = 0; i < 400; ++i)
            targets += std::string(i ? "," : "") + "{\"POSITION\":" + std::to_string(pos) + "}";
        inputs.push_back(
            b.glb("\"meshes\":[" +
                  mesh("{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"targets\":[" + targets + "]}") +
                  "],\"nodes\":[{\"mesh\":0}]"));
    }
    for (const std::string& bytes : inputs) {
        glbtest::Loaded r = load(bytes);
        EXPECT_FALSE(r.scene);
        // The message is checked in two parts because the limit stands between them.
        EXPECT_NE(r.err.find("error: the data of this glTF input expands past "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; the file is refused"), std::string::npos) << r.err;
    }
}

TEST(GltfScene, DataNotReadIsSaidOncePerPrimitive) {
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    int pos = b.floats(kQuad, "VEC3");
    int view = b.view(kQuad);
    // The view holds 12 floats, or 48 bytes. Five vectors of three floats need 60, and the 13
    // indices of the next accessor need 52, so both run past its end.
    int past = b.accessor("\"bufferView\":" + s(view) + ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":5");
    int idx = b.accessor("\"bufferView\":" + s(view) + ",\"componentType\":5125,\"type\":\"SCALAR\",\"count\":13");
    int delta = b.floats(kQuad, "VEC3");
    // In order: positions past the view, indices past the view, a target whose normals name no
    // accessor, two faults in one primitive, and one primitive with nothing wrong, which must add
    // no line.
    const std::string primitives[] = {
        "{\"attributes\":{\"POSITION\":" + s(past) + "}}",
        "{\"attributes\":{\"POSITION\":" + s(pos) + "},\"indices\":" + s(idx) + "}",
        "{\"attributes\":{\"POSITION\":" + s(pos) + "},\"targets\":[{\"POSITION\":" + s(delta) + ",\"NORMAL\":99}]}",
        "{\"attributes\":{\"POSITION\":" + s(past) + ",\"NORMAL\":99}}",  // said once, for the first
        "{\"attributes\":{\"POSITION\":" + s(pos) + "}}",
    };
    std::string list;
    for (const std::string& p : primitives) list += (list.empty() ? "" : ",") + p;
    const std::string rest = "\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\"],\"meshes\":[" +
                             mesh(list, ",\"name\":\"m\"") + "],\"nodes\":[{\"mesh\":0}]";
    glbtest::Loaded r = load(b.glb(rest));
    ASSERT_TRUE(r.scene) << r.err;
    const std::string past_view = "not read: elements past the end of the buffer view\n";
    // The line about the whole file comes first, then those of the primitives in ascending order.
    // Primitive 3 also names accessor 99 for its normals, but the fault in POSITION is the one
    // reported.
    EXPECT_EQ(r.err, "warning: glTF input '" + r.path +
                         "': the extension 'EXT_mesh_gpu_instancing' is not read; each mesh it instances appears "
                         "once, at its node\n"
                         "warning: glTF mesh 'm' primitive 0: POSITION " +
                         past_view + "warning: glTF mesh 'm' primitive 1: indices " + past_view +
                         "warning: glTF mesh 'm' primitive 2: target 0 NORMAL not read: accessor index outside the "
                         "document\n"
                         "warning: glTF mesh 'm' primitive 3: POSITION " +
                         past_view);
    // A .gltf input has no binary chunk to read from: one line says its
    // buffer is not read, and only the references outside the document are
    // said per primitive.
    glbtest::Loaded text = load(b.json(rest), "text.gltf");
    ASSERT_TRUE(text.scene) << text.err;
    const std::string outside = "not read: accessor index outside the document\n";
    // The first line, on the extension, is cut off here since it was checked above. Without a
    // binary chunk the faults of the views are not listed, so primitive 3 now reports its NORMAL
    // where the GLB reported POSITION.
    EXPECT_EQ(text.err.substr(text.err.find('\n') + 1),
              "warning: glTF input '" + text.path +
                  "': buffer 0 is not read (only a GLB's binary chunk is); meshes that use it are empty\n"
                  "warning: glTF mesh 'm' primitive 2: target 0 NORMAL " +
                  outside + "warning: glTF mesh 'm' primitive 3: NORMAL " + outside);
}

// The limit counts what the reader holds, not what it reads in all: files
// past the sum of their reads load when they hold little at a time. A face
// rig of sparse morph targets (each read dense for a moment), one indexed
// geometry under 400 meshes (one per material), and one morphing geometry
// under 40 meshes: each reads several times the limit in all.
TEST(GltfScene, FilesThatHoldLittleAtOnceLoad) {
    auto s = [](int i) { return std::to_string(i); };
    // Builds count meshes of one primitive and a node for each. The primitive is passed without
    // its closing brace, because the material number and the brace are added here. Materials
    // alternate between 0 and 1, so neighbouring meshes differ in that alone.
    auto meshes = [](int count, const std::string& primitive, const std::string& extra) {
        std::string list, nodes;
        for (int m = 0; m < count; ++m) {
            list += std::string(m ? "," : "") + mesh(primitive + ",\"material\":" + std::to_string(m % 2) + "}", extra);
            nodes += std::string(m ? "," : "") + "{\"mesh\":" + std::to_string(m) + "}";
        }
        return "\"meshes\":[" + list + "],\"materials\":[{},{}],\"nodes\":[" + nodes + "]";
    };
    // Serves as the positions of the first part; the third part uses its first 20000 vertices.
    std::vector<float> grid(3 * 120000);
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = float(i % 101);
    {
        glbtest::Builder b;
        int pos = b.floats(grid, "VEC3");
        std::vector<uint32_t> moved(100);
        // The indices 0, 1000, up to 99000 rise strictly, as glTF asks of sparse indices, and stay
        // below the 120000 vertices.
        for (size_t k = 0; k < moved.size(); ++k) moved[k] = uint32_t(k * 1000);
        int idx = b.view(moved);
        int val = b.view(std::vector<float>(300, 0.5f));
        std::string targets;
        for (int t = 0; t < 50; ++t) {
            const std::string sparse =
                "\"componentType\":5126,\"type\":\"VEC3\",\"count\":120000,\"sparse\":{"
                "\"count\":100,\"indices\":{\"bufferView\":" +
                s(idx) + ",\"componentType\":5125},\"values\":{\"bufferView\":" + s(val) + "}}";
            // Two new accessors per target, so that no read can stand in for another. Read dense,
            // each is 1.44 MB, and the 100 of them make 144 MB, while what remains of each target
            // is 100 entries.
            targets += std::string(t ? "," : "") + "{\"POSITION\":" + s(b.accessor(sparse)) +
                       ",\"NORMAL\":" + s(b.accessor(sparse)) + "}";
        }
        glbtest::Loaded r = load(b.glb(
            "\"meshes\":[" + mesh("{\"attributes\":{\"POSITION\":" + s(pos) + "},\"targets\":[" + targets + "]}") +
            "],\"nodes\":[{\"mesh\":0}]"));
        ASSERT_TRUE(r.scene) << r.err;
        EXPECT_EQ(r.err, "");
        const Morph* morph = r.scene->root->geometry->meshes[0]->morph;
        ASSERT_EQ(morph->targets.size(), 50u);
        for (const MorphTarget* target : morph->targets) EXPECT_EQ(target->count, 100u);
    }
    {
        glbtest::Builder b;
        int pos = b.floats(kQuad, "VEC3");
        const uint32_t quad[] = {0, 1, 2, 0, 2, 3};
        // A multiple of six, so the pattern of two triangles ends on a whole one. One list takes
        // about 400 KB; held separately by 400 meshes it would be 160 MB.
        std::vector<uint32_t> corners(100002);
        for (size_t i = 0; i < corners.size(); ++i) corners[i] = quad[i % 6];
        int idx = b.accessor(corners, 5125, "SCALAR", int(corners.size()));
        glbtest::Loaded r =
            load(b.glb(meshes(400, "{\"attributes\":{\"POSITION\":" + s(pos) + "},\"indices\":" + s(idx), "")));
        ASSERT_TRUE(r.scene) << r.err;
        const auto& geometries = r.scene->geometries.items;
        ASSERT_EQ(geometries.size(), 400u);
        const Mesh* first = geometries[0]->meshes[0];
        ASSERT_TRUE(first->indices);
        EXPECT_EQ(*first->indices, corners);
        // The same pointer in all 400 geometries shows that the list is held once. Equal contents
        // would not prove it.
        for (const Geometry* g : geometries) EXPECT_EQ(g->meshes[0]->indices, first->indices);
        EXPECT_NE(first->material, geometries[1]->meshes[0]->material);
    }
    {
        glbtest::Builder b;
        std::vector<float> positions(grid.begin(), grid.begin() + 3 * 20000);
        int pos = b.floats(positions, "VEC3");
        std::string targets, names;
        for (int t = 0; t < 10; ++t) {
            targets += std::string(t ? "," : "") + "{\"POSITION\":" + s(b.floats(positions, "VEC3")) + "}";
            names += std::string(t ? "," : "") + "\"t" + s(t) + "\"";
        }
        glbtest::Loaded r =
            load(b.glb(meshes(40, "{\"attributes\":{\"POSITION\":" + s(pos) + "},\"targets\":[" + targets + "]",
                              ",\"extras\":{\"targetNames\":[" + names + "]}")));
        ASSERT_TRUE(r.scene) << r.err;
        const auto& geometries = r.scene->geometries.items;
        ASSERT_EQ(geometries.size(), 40u);
        const Morph* morph = geometries[0]->meshes[0]->morph;
        ASSERT_EQ(morph->targets.size(), 10u);
        EXPECT_EQ(morph->targets[9]->name, "t9");
        // The grid counts 0 to 100 and starts again, so no three neighbouring values are all zero.
        // Each of the 20000 vertices therefore has a delta and is stored.
        EXPECT_EQ(morph->targets[9]->count, 20000u);
        // The morph can be shared because the meshes agree in their target accessors and their
        // target names, and none sets weights.
        for (const Geometry* g : geometries) EXPECT_EQ(g->meshes[0]->morph, morph);
    }
}

// Records are priced per element from the parsed document, before any is
// made: a small file of many near-empty records is refused, and the price
// counts the nested lists (primitives, channels, samplers, joints) too.
TEST(GltfScene, RecordsPastTheMemoryLimitRefuseTheFile) {
    std::string nodes;
    nodes.reserve(3000000);
    // Three characters per node, so the file is about 3 MB. The 416000000 bytes in the message
    // below are 416 for each of the million nodes, and a change to the price of a node has to be
    // followed here.
    for (int i = 0; i < 1000000; ++i) nodes += i ? ",{}" : "{}";
    glbtest::Loaded r = load("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[" + nodes + "]}", "empty_nodes.gltf");
    EXPECT_FALSE(r.scene);
    EXPECT_NE(r.err.find("error: the records of this glTF input take about 416000000 bytes, past "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; the file is refused"), std::string::npos) << r.err;

    // Small files that made gigabytes: a million empty morph targets on a
    // one-vertex mesh; a skin naming one node of a long name 2 000 times.
    std::string targets;
    targets.reserve(3000000);
    for (int i = 0; i < 1000000; ++i) targets += i ? ",{}" : "{}";
    std::string joints;
    for (int i = 0; i < 2000; ++i) joints += i ? ",1" : "1";
    // The first file has a million targets in a primitive without attributes. The second is small
    // as text, but 2000 joints times a name of 100000 characters is 200 MB if the name is held per
    // joint.
    const std::string refused[] = {
        "{\"meshes\":[{\"primitives\":[{\"targets\":[" + targets + "]}]}],\"nodes\":[{\"mesh\":0}]}",
        "{\"skins\":[{\"joints\":[" + joints + "]}],\"nodes\":[{\"skin\":0,\"children\":[1]},{\"name\":\"" +
            std::string(100000, 'j') + "\"}]}",
    };
    for (const std::string& json : refused) {
        glbtest::Loaded big = load(json, "priced.gltf");
        EXPECT_FALSE(big.scene);
        EXPECT_NE(big.err.find("error: the records of this glTF input take about "), std::string::npos) << big.err;
    }

    // One more element of each priced list, nested ones too, costs more;
    // lists of another type count as empty.
    const char* const grown[][2] = {
        {"{\"nodes\":[{}]}", "{\"nodes\":[{},{}]}"},
        {"{\"accessors\":[{}]}", "{\"accessors\":[{},{}]}"},
        {"{\"materials\":[{}]}", "{\"materials\":[{},{}]}"},
        {"{\"meshes\":[{\"primitives\":[{}]}]}", "{\"meshes\":[{\"primitives\":[{},{}]},{\"primitives\":7}]}"},
        {"{\"animations\":[{\"channels\":[{}]}]}", "{\"animations\":[{\"channels\":[{},{}]},3]}"},
        {"{\"animations\":[{\"samplers\":[{}]}]}", "{\"animations\":[{\"samplers\":[{},{}]}]}"},
        {"{\"skins\":[{\"joints\":[0]}]}", "{\"skins\":[{\"joints\":[0,0]}]}"},
        {"{\"skins\":[{\"joints\":[0]}],\"nodes\":[{\"name\":\"a\"}]}",
         "{\"skins\":[{\"joints\":[0]}],\"nodes\":[{\"name\":\"ab\"}]}"},
        {"{\"meshes\":[{\"primitives\":[{\"targets\":[{}]}]}]}",
         "{\"meshes\":[{\"primitives\":[{\"targets\":[{},{}]}]}]}"},
        {"{\"meshes\":[{\"primitives\":[{\"targets\":[{}]}],\"extras\":{\"targetNames\":[\"a\"]}}]}",
         "{\"meshes\":[{\"primitives\":[{\"targets\":[{}]}],\"extras\":{\"targetNames\":[\"ab\"]}}]}"},
        {"{\"images\":[{}]}", "{\"images\":[{},{}]}"},
        {"{\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{}]}}}",
         "{\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{},{}]}}}"},
    };
    rapidjson::Document document;
    // The left document of each pair is the cheaper one. The comparison is strict, so an element
    // or a longer name that went unpriced would fail here, with the right-hand document as the
    // message.
    for (const auto& pair : grown) {
        document.Parse(pair[0]);
        const int64_t before = RecordBytes(document);
        document.Parse(pair[1]);
        EXPECT_GT(RecordBytes(document), before) << pair[1];
    }
    document.Parse("[{\"nodes\":[{}]}]");
    // The root here is an array. Its nodes list is not looked for inside it, so nothing is priced.
    EXPECT_EQ(RecordBytes(document), 0);
    // For 1000 bytes of input the limit is eight times that size on top of a fixed 128 MiB.
    EXPECT_EQ(MemoryLimit(1000), 8000 + (int64_t(128) << 20));
}

// A mesh's "weights" are its targets' rest weights, read back exactly from the
// GLB output; a list of the wrong length is left out with a warning. Both
// meshes share their vertices and targets, but not their rest weights.
TEST(GltfScene, MeshWeightsAreTheTargetsDefaults) {
    glbtest::Builder b;
    int pos = b.floats(kQuad, "VEC3");
    int d1 = b.floats({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC3");
    int d2 = b.floats({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "VEC3");
    auto s = [](int i) { return std::to_string(i); };
    const std::string primitive = "{\"attributes\":{\"POSITION\":" + s(pos) + "},\"targets\":[{\"POSITION\":" + s(d1) +
                                  "},{\"POSITION\":" + s(d2) + "}]}";
    const std::string names = ",\"extras\":{\"targetNames\":[\"Fat\",\"Thin\"]}";
    // The first mesh has a weight for each of its two targets. The second gives one weight for two
    // targets, which cannot be matched up, so both of its targets stay at 0.
    glbtest::Loaded r = load(b.glb("\"meshes\":[" + mesh(primitive, ",\"weights\":[0.7,0.1]" + names) + "," +
                                   mesh(primitive, ",\"weights\":[0.5]" + names) +
                                   "],\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"mesh\":1}]"),
                             "mesh_weights.glb");
    ASSERT_TRUE(r.scene);
    const Morph* rest = r.scene->root->geometry->meshes[0]->morph;
    const Morph* unset = r.scene->root->children[0]->geometry->meshes[0]->morph;
    ASSERT_TRUE(rest && unset);
    // The default weight is stored in the target itself, so meshes with different weights cannot
    // share a Morph even when their accessors are the same.
    EXPECT_NE(rest, unset);
    EXPECT_EQ(rest->targets[0]->defaultWeight, 0.7f);
    EXPECT_EQ(rest->targets[1]->defaultWeight, 0.1f);
    EXPECT_EQ(unset->targets[0]->defaultWeight, 0.0f);
    EXPECT_EQ(unset->targets[1]->defaultWeight, 0.0f);
    EXPECT_NE(r.err.find("warning: glTF mesh 'mesh_1' primitive 0: the mesh's \"weights\" hold 1 values for 2 morph "
                         "targets; they are ignored"),
              std::string::npos)
        << r.err;

    const std::string out = testsupport::freshOutputDir("gltfin_mesh_weights") + "/mesh_weights.glb";
    // Feeds the file that load has written to the program, to check the whole way from input to
    // output.
    const testsupport::RunResult run = testsupport::runKestrune({"-i", r.path, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string glb = testsupport::readFile(out);
    // The JSON in a GLB is plain text, so it can be searched for in the raw bytes. The weight has
    // to be written as 0.7 and not with the digits of the nearest float; the second mesh gets
    // zeros in place of its ignored list.
    EXPECT_NE(glb.find("\"weights\":[0.7,0.1],\"extras\":{\"targetNames\":[\"Fat\",\"Thin\"]}"), std::string::npos);
    EXPECT_NE(glb.find("\"weights\":[0,0],\"extras\":{\"targetNames\":[\"Fat\",\"Thin\"]}"), std::string::npos);
}

// Node rotations across the poles (Y near +-90 degrees) reach the GLB nodes
// and the model document's Euler angles within 0.001 degree.
TEST(GltfScene, RotationsNearThePolesReadBackInBothOutputs) {
    std::vector<Quaternion> rotations;
    std::string nodes = "{\"name\":\"root\",\"children\":[";
    std::string children;
    for (float pole : {90.0f, -90.0f}) {
        // 41 steps of 0.0055 degrees reach 0.11 degrees to either side of the pole, with step 0 on
        // the pole itself. With both poles that makes 82 rotations, and the one added after the
        // loop makes 83.
        for (int step = -20; step <= 20; ++step) {
            Quaternion q;
            EulerToQuaternion(q, Vector3(30.0f, pole + 0.0055f * static_cast<float>(step), -70.0f));
            rotations.push_back(q);
            // Taken after the push, so the number is the glTF node index: rotations[0] belongs to
            // node 1, since node 0 is the root.
            const std::string i = std::to_string(rotations.size());
            nodes += (rotations.size() > 1 ? "," : "") + i;
            char rotation[160];
            // Nine significant digits are enough to get the same float back from its text.
            std::snprintf(rotation, sizeof rotation, "[%.9g,%.9g,%.9g,%.9g]", q.x, q.y, q.z, q.w);
            children += ",{\"name\":\"n" + i + "\",\"rotation\":" + rotation + "}";
        }
    }
    // 89.89 degrees about Y alone.
    Quaternion alone;
    EulerToQuaternion(alone, Vector3(0, 89.89f, 0));
    rotations.push_back(alone);
    nodes += "," + std::to_string(rotations.size());
    char rotation[160];
    std::snprintf(rotation, sizeof rotation, "[%.9g,%.9g,%.9g,%.9g]", alone.x, alone.y, alone.z, alone.w);
    children += ",{\"name\":\"n" + std::to_string(rotations.size()) + "\",\"rotation\":" + rotation + "}";
    glbtest::Builder b;
    // The root's list of children is closed here, and the text in children starts with a comma and
    // carries on the node array.
    glbtest::Loaded r = load(b.glb("\"nodes\":[" + nodes + "]}" + children + "]"), "poles.glb");
    ASSERT_TRUE(r.scene) << r.err;

    const std::string dir = testsupport::freshOutputDir("gltfin_poles");
    for (const char* output : {"-o", "-m"}) {
        // The letter of the option picks the file: -o writes the GLB and -m the model document.
        const std::string path = dir + (output[1] == 'o' ? "/poles.glb" : "/poles.json");
        const testsupport::RunResult run = testsupport::runKestrune({"-i", r.path, output, path});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    rapidjson::Document model;
    // RapidJSON's default number parsing may be off in the last digits. Full precision keeps such
    // errors out of the comparison.
    model.Parse<rapidjson::kParseFullPrecisionFlag>(testsupport::readFile(dir + "/poles.json").c_str());
    ASSERT_FALSE(model.HasParseError());
    const std::string glb = testsupport::readFile(dir + "/poles.glb");
    ASSERT_GT(glb.size(), 20u);
    uint32_t jsonLength = 0;
    // A GLB starts with a 12-byte header, followed by the length and the type of the first chunk
    // at 12 and 16. The JSON text therefore begins at 20. Copying the length avoids reading an
    // integer from an address that may not be aligned.
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    rapidjson::Document gltf;
    gltf.Parse<rapidjson::kParseFullPrecisionFlag>(glb.substr(20, jsonLength).c_str());
    ASSERT_FALSE(gltf.HasParseError());
    const rapidjson::Value& written = model["model"]["nodes"];
    // The rotations plus the root. No further root is added, as the file has a single top node, so
    // index i + 1 fits both documents.
    ASSERT_EQ(written.Size(), rotations.size() + 1);
    ASSERT_EQ(gltf["nodes"].Size(), rotations.size() + 1);
    for (size_t i = 0; i < rotations.size(); ++i) {
        SCOPED_TRACE(i);
        const rapidjson::Value& angles = written[rapidjson::SizeType(i + 1)]["rotation"];
        Quaternion fromJson;
        EulerToQuaternion(fromJson, Vector3(angles[0].GetFloat(), angles[1].GetFloat(), angles[2].GetFloat()));
        // Compares the rotations and not the three angles, because near a pole quite different
        // angles describe nearly the same rotation.
        EXPECT_LT(AngleBetween(fromJson, rotations[i]), 1e-3);
        const rapidjson::Value& q = gltf["nodes"][rapidjson::SizeType(i + 1)]["rotation"];
        const Quaternion fromGlb(q[0].GetFloat(), q[1].GetFloat(), q[2].GetFloat(), q[3].GetFloat());
        EXPECT_LT(AngleBetween(fromGlb, rotations[i]), 1e-3);
    }
    // With a turn about Y alone the angle can be checked directly, and more tightly than above. It
    // is the last node, so its index equals the number of rotations.
    EXPECT_NEAR(written[rapidjson::SizeType(rotations.size())]["rotation"][1].GetFloat(), 89.89f, 1e-4f);
}
