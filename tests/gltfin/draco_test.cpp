// Draco-compressed primitives, encoded here with the Draco library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "DracoCompress.h"
#include "draco_fixture.h"
#include "glb_builder.h"
#include "readers/gltf/GltfConvert.h"
#include "scene_builders.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using glbtest::load;

using glbtest::encodeDraco;

using glbtest::dracoPrimitive;

TEST(GltfDraco, DecodesMeshAttributesAndFaces) {
    glbtest::Encoded e = encodeDraco(false);
    glbtest::Builder b;
    int view = b.view(e.bytes.data(), e.bytes.size());
    int pos = b.floats({5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8}, "VEC3");
    int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int delta = b.floats({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3");
    std::string accessors = "\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm);
    std::string targets = ",\"targets\":[{\"POSITION\":" + std::to_string(delta) + "}],\"material\":0";
    glbtest::declaredAccessors(b, targets);  // the indices; the attributes have accessors with data
    glbtest::Loaded r = load(b.glb("\"materials\":[{\"name\":\"m\"}],\"meshes\":[{\"primitives\":[" +
                                   dracoPrimitive(view, e.ids, accessors, targets) + "]}],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const Mesh& m = *r.scene->root->geometry->meshes[0];
    ASSERT_TRUE(m.vertices && m.indices);
    const VertexBufferData& v = *m.vertices;
    ASSERT_EQ(v.positions.size(), 12u);
    ASSERT_EQ(m.indices->size(), 6u);
    // NORMAL is not in the extension's map: empty although an accessor has it.
    EXPECT_TRUE(v.normals.empty());
    ASSERT_EQ(v.colors.size(), 16u);
    ASSERT_EQ(v.blendIndices.size(), 16u);
    ASSERT_EQ(v.texCoords[0].size(), 8u);
    // Whatever order the decoder gives the points in, each decoded point
    // carries the attributes of its source point, and the faces name the
    // source triangles in order.
    auto source = [&](uint32_t p) {
        for (int s = 0; s < 4; ++s)
            if (v.positions[p * 3] == glbtest::kPositions[s][0] && v.positions[p * 3 + 1] == glbtest::kPositions[s][1])
                return s;
        return -1;
    };
    const int faces[6] = {0, 1, 2, 2, 1, 3};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(source((*m.indices)[k]), faces[k]) << k;
    for (uint32_t p = 0; p < 4; ++p) {
        int s = source(p);
        ASSERT_GE(s, 0);
        for (int c = 0; c < 3; ++c)  // colours normalized although not marked, widened to RGBA
            EXPECT_FLOAT_EQ(v.colors[p * 4 + c], glbtest::kColors[s][c] / 255.0f);
        EXPECT_EQ(v.colors[p * 4 + 3], 1.0f);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(v.blendIndices[p * 4 + c], glbtest::kJoints[s][c]);
        EXPECT_EQ(v.texCoords[0][p * 2], glbtest::kUVs[s][0]);
    }
    // Material and accessor-based morph targets apply to Draco primitives too.
    EXPECT_EQ(m.material->GetName(), "m");
    ASSERT_TRUE(m.morph);
    ASSERT_EQ(m.morph->targets.size(), 1u);
    EXPECT_EQ(m.morph->targets[0]->count, 1u);
}

TEST(GltfDraco, StreamsThatAreNotTakenOrDoNotDecode) {
    glbtest::Encoded mesh = encodeDraco(false);
    glbtest::Encoded cloud = encodeDraco(true);
    glbtest::Builder b;
    int view = b.view(mesh.bytes.data(), mesh.bytes.size());
    int cloudView = b.view(cloud.bytes.data(), cloud.bytes.size());
    std::string garbage(64, '\x5A');
    int garbageView = b.view(garbage.data(), garbage.size());
    int truncated = b.view(mesh.bytes.data(), mesh.bytes.size() / 2);
    b.views.push_back("{\"buffer\":1,\"byteOffset\":0,\"byteLength\":" + std::to_string(mesh.bytes.size()) + "}");
    b.views.push_back("{\"buffer\":0,\"byteOffset\":0,\"byteLength\":1000000}");
    int otherBuffer = int(b.views.size()) - 2;
    int outside = int(b.views.size()) - 1;
    int pos = b.floats({5, 5, 5, 6, 6, 6, 7, 7, 7}, "VEC3");
    std::string accessors = "\"POSITION\":" + std::to_string(pos);
    // As compressed primitives have them: accessors without data.
    const std::string placeholders =
        "\"POSITION\":" + std::to_string(b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":4"));
    std::string prims;
    for (int v : {cloudView, garbageView, truncated, outside, otherBuffer, -1, 99})
        prims += std::string(prims.empty() ? "" : ",") + dracoPrimitive(v, mesh.ids, accessors);
    std::string unusable;
    for (int v : {otherBuffer, -1, 99}) unusable += "," + dracoPrimitive(v, mesh.ids, placeholders);
    glbtest::Loaded r =
        load(b.glb("\"meshes\":[{\"primitives\":[" + prims + unusable + "]}],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const auto& meshes = r.scene->root->geometry->meshes;
    ASSERT_EQ(meshes.size(), 10u);
    // Point cloud, undecodable, truncated and out-of-chunk streams: taken,
    // empty; so are those whose view cannot be used and whose accessors hold
    // no data (rather than zeros).
    for (int i : {0, 1, 2, 3, 7, 8, 9}) {
        EXPECT_EQ(meshes[size_t(i)]->vertices, nullptr) << i;
        EXPECT_EQ(meshes[size_t(i)]->indices, nullptr) << i;
    }
    // Buffer 1, no buffer view, or a view past the list, over accessors with
    // data: read from the accessors.
    for (int i = 4; i < 7; ++i) {
        ASSERT_TRUE(meshes[size_t(i)]->vertices) << i;
        EXPECT_EQ(meshes[size_t(i)]->vertices->positions.size(), 9u) << i;
    }
    // One warning for each primitive left empty, with its reason.
    const char* const said[] = {"point cloud", "not a Draco stream", "mesh does not decode",
                                "stream outside the binary chunk"};
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(r.err.find("warning: glTF mesh 'mesh_0' primitive " + std::to_string(i) +
                             ": Draco stream not decoded: " + said[i] + "; the primitive is left empty\n"),
                  std::string::npos)
            << i << r.err;
    for (int i = 7; i < 10; ++i)
        EXPECT_NE(r.err.find("primitive " + std::to_string(i) +
                             ": Draco stream not decoded: no usable buffer view, and the accessors hold no data"),
                  std::string::npos)
            << i << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 7) << r.err;

    // Each says why.
    std::string declaredIndices;
    const std::string declared = glbtest::declaredAccessors(b, declaredIndices);
    glbtest::Doc doc(b, "\"meshes\":[{\"primitives\":[" + prims + "," +
                            dracoPrimitive(view, mesh.ids, declared, declaredIndices) + "]}]");
    const std::pair<ExtractStatus, std::string> expected[] = {
        {ExtractStatus::Refused, "point cloud"},
        {ExtractStatus::Refused, "not a Draco stream"},
        {ExtractStatus::Refused, "mesh does not decode"},
        {ExtractStatus::Refused, "stream outside the binary chunk"},
        {ExtractStatus::Absent, ""},
        {ExtractStatus::Absent, ""},
        {ExtractStatus::Absent, ""},
        {ExtractStatus::Read, ""},
    };
    const auto& primitives = doc.data.gltf.meshes.at(0).primitives;
    ASSERT_EQ(primitives.size(), 8u);
    for (size_t i = 0; i < primitives.size(); ++i) {
        Mesh decoded;
        DracoResult result = DecodeDracoMesh(&decoded, primitives[i], doc.state);
        EXPECT_EQ(result.status, expected[i].first) << i;
        EXPECT_EQ(result.reason, expected[i].second) << i;
        delete decoded.vertices;
        delete decoded.indices;
    }
}

TEST(GltfDraco, AStreamIsDecodedOncePerAttributeMap) {
    // Primitives of two meshes name one stream: those with the same attribute
    // map share what it gave; another map is decoded on its own.
    glbtest::Encoded e = encodeDraco(false);
    glbtest::Builder b;
    int view = b.view(e.bytes.data(), e.bytes.size());
    std::map<std::string, int> withoutColors = e.ids;
    withoutColors.erase("COLOR_0");
    std::string indices;
    const std::string declared = glbtest::declaredAccessors(b, indices);
    const std::string same = dracoPrimitive(view, e.ids, declared, indices);
    const std::string other = dracoPrimitive(view, withoutColors, declared, indices);
    glbtest::Loaded r = load(b.glb("\"meshes\":[{\"primitives\":[" + same + "," + same + "," + other +
                                   "]},{\"primitives\":[" + same + "]}],\"nodes\":[{\"mesh\":0},{\"mesh\":1}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const auto& geometries = r.scene->geometries.items;
    ASSERT_EQ(geometries.size(), 2u);
    const auto& meshes = geometries[0]->meshes;
    ASSERT_TRUE(meshes[0]->vertices && meshes[0]->indices);
    EXPECT_EQ(meshes[0]->vertices->colors.size(), 16u);
    EXPECT_EQ(meshes[1]->vertices, meshes[0]->vertices);
    EXPECT_EQ(meshes[1]->indices, meshes[0]->indices);
    EXPECT_EQ(geometries[1]->meshes[0]->vertices, meshes[0]->vertices);
    ASSERT_TRUE(meshes[2]->vertices);
    EXPECT_NE(meshes[2]->vertices, meshes[0]->vertices);
    EXPECT_TRUE(meshes[2]->vertices->colors.empty());
    EXPECT_EQ(meshes[2]->vertices->positions, meshes[0]->vertices->positions);
}

TEST(GltfDraco, AStreamGivingMoreThanItsAccessorsDeclareIsRefused) {
    // The fixture stream holds 4 vertices and 6 indices. Refused, it says why
    // and nothing more (no line about faces naming missing vertices).
    glbtest::Encoded e = encodeDraco(false);
    glbtest::Builder b;
    int view = b.view(e.bytes.data(), e.bytes.size());
    std::string prims;
    for (const auto& [vertices, indices] : {std::make_pair(3, 6), std::make_pair(4, 3), std::make_pair(4, 6)}) {
        std::string extra;
        const std::string declared = glbtest::declaredAccessors(b, extra, vertices, indices);
        prims += std::string(prims.empty() ? "" : ",") + dracoPrimitive(view, e.ids, declared, extra);
    }
    // Without an "indices" accessor nothing declares the indices.
    prims +=
        "," + dracoPrimitive(
                  view, e.ids,
                  "\"POSITION\":" + std::to_string(b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":4")));
    glbtest::Loaded r = load(b.glb("\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const auto& meshes = r.scene->root->geometry->meshes;
    ASSERT_EQ(meshes.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) EXPECT_FALSE(meshes[i]->vertices || meshes[i]->indices) << i;
    ASSERT_TRUE(meshes[2]->vertices && meshes[2]->indices);
    EXPECT_EQ(meshes[2]->indices->size(), 6u);
    const std::string refused =
        ": Draco stream not decoded: it holds 4 vertices and 6 indices, more than its accessors "
        "declare (";
    EXPECT_EQ(r.err, "warning: glTF mesh 'mesh_0' primitive 0" + refused +
                         "3 and 6); the primitive is left empty\n"
                         "warning: glTF mesh 'mesh_0' primitive 1" +
                         refused +
                         "4 and 3); the primitive is left empty\n"
                         "warning: glTF mesh 'mesh_0' primitive 3" +
                         refused + "4 and 0); the primitive is left empty\n");
}

// Draco compresses ten to thirty times, so a stream is priced by what it
// decodes to: a terrain written by our own encoder and writer reads back
// whole with the input's own limit spent to its last 64 KiB, far less than
// the terrain decodes to. The same stream decoded under thousands of
// attribute maps is priced once, and the file is refused.
TEST(GltfDraco, StreamsArePricedByWhatTheyDecodeTo) {
    const int n = 120;
    Scene scene;
    Mesh* terrain = scenetest::terrainMesh(n);
    scenetest::addGeometry(scene, "terrain", 0, {terrain});
    scenetest::addRoot(scene)->geometry = scene.geometries.items[0];
    DracoCompress(&scene, DracoCompressOptions());
    ASSERT_TRUE(terrain->dracoData);
    const std::string path = testsupport::freshOutputDir("gltfin_draco_terrain") + "/terrain.glb";
    WriteOptions model;
    model.model = true;
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, model));

    GltfData data;
    data.path = path;
    ASSERT_TRUE(ReadSourceData(path, data));
    gltf::Get(data.gltf, data.document);
    CheckDocument(data.gltf);
    const ReadOptions options;
    GltfLoadState state;
    state.data = &data;
    state.options = &options;
    state.extractedBytes = ExtractionLimit(data) - 65536;
    testing::internal::CaptureStderr();
    std::unique_ptr<Scene> back(ConvertScene(state));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(back && back->root && back->root->geometry);
    const Mesh& read = *back->root->geometry->meshes.at(0);
    ASSERT_TRUE(read.vertices && read.indices);
    EXPECT_EQ(read.indices->size(), terrain->indices->size());
    EXPECT_EQ(read.vertices->positions.size(), size_t(n * n * 3));
    EXPECT_EQ(read.vertices->normals.size(), size_t(n * n * 3));
    EXPECT_EQ(read.vertices->texCoords[0].size(), size_t(n * n * 2));
    // The stream widened the limit by what it holds: more than its index list
    // and vertex arrays.
    EXPECT_GT(state.dracoAllowance, int64_t(n * n * 32 + terrain->indices->size() * 4));

    // One stream named by 3 000 primitives, each with another attribute map
    // or through another view of the same bytes.
    const DracoData& draco = *terrain->dracoData;
    for (bool views : {false, true}) {
        glbtest::Builder b;
        int view = b.view(draco.bytes.data(), draco.bytes.size());
        std::map<std::string, int> ids = {{"POSITION", 0}};
        for (const DracoAttribute& attribute : draco.attributes)
            if (attribute.semantic == Semantic::Position) ids["POSITION"] = attribute.dracoId;
        std::string extra;
        const std::string declared = glbtest::declaredAccessors(b, extra, n * n, int(terrain->indices->size()));
        std::string prims;
        for (int k = 0; k < 3000; ++k) {
            const std::string other = "_MAP" + std::to_string(k);  // a name that is not read makes another map
            if (!views) ids[other] = 0;
            if (views) b.views.push_back(b.views[size_t(view)]);
            prims += std::string(k ? "," : "") +
                     dracoPrimitive(views ? int(b.views.size()) - 1 : view, ids, declared, extra);
            ids.erase(other);
        }
        glbtest::Loaded r = load(b.glb("\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]"));
        EXPECT_FALSE(r.scene);
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("error: the data of this glTF input expands past "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" whose Draco streams decode to "), std::string::npos) << r.err;
    }
}
