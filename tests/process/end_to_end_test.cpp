// A run of the executable with UV unwrapping and Draco compression, from a GLB
// cube without texture coordinates to a GLB that the validator checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "../gltfin/glb_builder.h"
#include "test_support.h"
#include "uv_meshes.h"

// These tests build GLB files in memory, write them to disk, run the executable on them as a
// separate process, and judge it by its exit status, its printed text and the file it writes.
// Builder calls append data and return accessor numbers, which are then spliced into the JSON, so
// every accessor must exist before the document is put together. The exit status is checked before
// the output is read, since a failed run may leave none. The later tests load the written file
// again and compare meshes instead of searching its bytes.
TEST(ProcessRun, UnwrapsAndCompressesIntoValidGlb) {
    uvtest::TriMesh cube = uvtest::cube();
    glbtest::Builder b;
    // In glTF, 5126 is the component type for floats and 5125 the one for unsigned 32-bit
    // integers. The format requires bounds on position accessors, so they are passed here for a
    // cube reaching half a unit each way.
    const int positions = b.accessor(cube.positions, 5126, "VEC3", int(cube.vertexCount()),
                                     ",\"min\":[-0.5,-0.5,-0.5],\"max\":[0.5,0.5,0.5]");
    const int normals = b.floats(cube.normals, "VEC3");
    const int indices = b.accessor(cube.indices, 5125, "SCALAR", int(cube.indices.size()));
    auto s = [](int i) { return std::to_string(i); };
    const std::string glb = b.glb(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"box\",\"mesh\":0,\"scale\":[2,2,2]}],"
        "\"meshes\":[{\"name\":\"boxMesh\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
        s(positions) + ",\"NORMAL\":" + s(normals) + "},\"indices\":" + s(indices) + "}]}]");
    const std::string out = testsupport::freshOutputDir("process_run");
    const std::string input = out + "/cube-input.glb";
    ASSERT_TRUE(testsupport::writeFile(input, glb));
    const std::string model = out + "/cube.glb";
    const testsupport::RunResult run =
        testsupport::runKestrune({"-i", input, "-m", model, "-u", "true", "-C", "draco"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Unwrapping UVs..."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Compressing to draco..."), std::string::npos) << run.out;
    const std::string written = testsupport::readFile(model);
    // The JSON part of a GLB is plain text, so extension and attribute names can be found by
    // searching the raw bytes.
    EXPECT_NE(written.find("KHR_draco_mesh_compression"), std::string::npos);
    EXPECT_NE(written.find("TEXCOORD_0"), std::string::npos);
}

// With unwrapping, every primitive keeps all its triangles: one made only of
// triangles without area stays beside the box it belongs to, and a mesh with a
// vertex far off stays as it was, with one warning naming it.
TEST(ProcessRun, UnwrappingKeepsEveryTriangleOfEveryPrimitive) {
    glbtest::Builder b;
    auto s = [](int i) { return std::to_string(i); };
    // Adds the mesh's arrays to the shared builder as a side effect and returns the JSON of one
    // primitive that refers to them. It must run before the document is built.
    auto primitive = [&](const uvtest::TriMesh& m) {
        // The start values lie beyond any coordinate used here, the largest being about 1e12, so
        // the first vertex replaces them. i % 3 picks the axis of each float.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < m.positions.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], m.positions[i]);
            hi[i % 3] = std::max(hi[i % 3], m.positions[i]);
        }
        char bounds[160];
        // Nine significant digits are enough to read a float back exactly, so the written bounds
        // agree with the stored positions.
        std::snprintf(bounds, sizeof bounds, ",\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]", lo[0], lo[1], lo[2],
                      hi[0], hi[1], hi[2]);
        const int positions = b.accessor(m.positions, 5126, "VEC3", int(m.vertexCount()), bounds);
        const int normals = b.floats(m.normals, "VEC3");
        const int indices = b.accessor(m.indices, 5125, "SCALAR", int(m.indices.size()));
        return "{\"attributes\":{\"POSITION\":" + s(positions) + ",\"NORMAL\":" + s(normals) +
               "},\"indices\":" + s(indices) + "}";
    };
    uvtest::TriMesh collapsed;  // corners that weld, and corners on one line
    // Four vertices on the x axis at 3, 3, 4 and 5. The first triangle has two corners at the same
    // point, the second has all three on a line, and the third uses one index twice, so each lacks
    // area for a different reason.
    for (float x : {3.0f, 3.0f, 4.0f, 5.0f}) collapsed.add(x, 0, 0, 0, 1, 0);
    collapsed.tri(0, 1, 2);
    collapsed.tri(0, 2, 3);
    collapsed.tri(2, 2, 3);
    const std::string box = primitive(uvtest::cube()) + "," + primitive(collapsed);
    const std::string sheet = primitive(uvtest::flatSheet(32, 8, 1e12f));
    const std::string glb = b.glb(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],"
        "\"nodes\":[{\"name\":\"box\",\"mesh\":0},{\"name\":\"sheet\",\"mesh\":1}],"
        "\"meshes\":[{\"name\":\"boxMesh\",\"primitives\":[" +
        box + "]},{\"name\":\"sheetMesh\",\"primitives\":[" + sheet + "]}]");
    const std::string out = testsupport::freshOutputDir("process_keeps_triangles");
    const std::string input = glbtest::inputDir("process_keeps_triangles") + "/parts.glb";
    ASSERT_TRUE(testsupport::writeFile(input, glb));
    const std::string output = out + "/parts.glb";
    const testsupport::RunResult run = testsupport::runKestrune({"-i", input, "-o", output, "-u", "true"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests that stderr
    // begins with the warning. The reason after the colon is left open, and the newline count
    // below makes sure that nothing else was printed.
    EXPECT_EQ(run.err.rfind("warning: UV unwrapping left geometry 'sheetMesh' unchanged: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    glbtest::Loaded written = glbtest::load(testsupport::readFile(output), "parts.glb");
    ASSERT_TRUE(written.scene && written.scene->root);
    // Per node: the triangles of each primitive, and whether it has coordinates.
    std::map<std::string, std::vector<size_t>> triangles;
    std::map<std::string, std::vector<bool>> generated;
    for (const GraphNode* node : written.scene->root->children)
        if (node->geometry)
            for (const Mesh* m : node->geometry->meshes) {
                // Primitives are recorded in mesh order under the node's name, so the box entry
                // lists the cube first and the collapsed part second. A mesh without indices
                // counts as 0 triangles.
                triangles[node->GetName()].push_back(m->indices ? m->indices->size() / 3 : 0);
                generated[node->GetName()].push_back(!m->vertices->texCoords[0].empty());
            }
    EXPECT_EQ(triangles["box"], (std::vector<size_t>{12, 3}));
    // The collapsed primitive gets coordinates too, although none of its triangles has area, while
    // the sheet below gets none because its geometry was left unchanged.
    EXPECT_EQ(generated["box"], (std::vector<bool>{true, true}));
    EXPECT_EQ(triangles["sheet"], (std::vector<size_t>{2048}));
    EXPECT_EQ(generated["sheet"], (std::vector<bool>{false}));
}

// Primitives over the same accessors, in one glTF mesh and in another, are
// unwrapped once and written once: read back, they all draw from one set of
// accessors, and the file is about as large as with one primitive.
TEST(ProcessRun, SharedGeometryIsWrittenOnce) {
    const uvtest::TriMesh sphere = uvtest::uvSphere(1, 16, 24);
    // Each call starts a fresh builder and stores the sphere's arrays once. Repeating the same
    // primitive text repeats the same accessor numbers, which is what makes the primitives share
    // their data.
    auto input = [&sphere](int primitives) {
        glbtest::Builder b;
        const int positions = b.accessor(sphere.positions, 5126, "VEC3", int(sphere.vertexCount()),
                                         ",\"min\":[-1,-1,-1],\"max\":[1,1,1]");
        const int normals = b.floats(sphere.normals, "VEC3");
        const int indices = b.accessor(sphere.indices, 5125, "SCALAR", int(sphere.indices.size()));
        const std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(positions) +
                                      ",\"NORMAL\":" + std::to_string(normals) +
                                      "},\"indices\":" + std::to_string(indices) + "}";
        std::string list = primitive;
        for (int p = 1; p < primitives; ++p) list += "," + primitive;
        return b.glb(
            "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],"
            "\"nodes\":[{\"name\":\"a\",\"mesh\":0},{\"name\":\"b\",\"mesh\":1,\"translation\":[3,0,0]}],"
            "\"meshes\":[{\"name\":\"many\",\"primitives\":[" +
            list + "]},{\"name\":\"one\",\"primitives\":[" + primitive + "]}]");
    };
    const std::string out = testsupport::freshOutputDir("process_shared_geometry");
    const std::string in = glbtest::inputDir("process_shared_geometry");
    std::map<int, size_t> sizes;
    for (int primitives : {1, 40}) {
        SCOPED_TRACE(primitives);
        const std::string source = in + "/shared" + std::to_string(primitives) + ".glb";
        const std::string output = out + "/shared" + std::to_string(primitives) + ".glb";
        ASSERT_TRUE(testsupport::writeFile(source, input(primitives)));
        const testsupport::RunResult run = testsupport::runKestrune({"-i", source, "-o", output, "-u", "true"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string written = testsupport::readFile(output);
        sizes[primitives] = written.size();
        glbtest::Loaded back = glbtest::load(written, "shared.glb");
        ASSERT_TRUE(back.scene);
        std::vector<const Mesh*> meshes;
        for (const Geometry* g : back.scene->geometries.items)
            if (g) meshes.insert(meshes.end(), g->meshes.begin(), g->meshes.end());
        // The first glTF mesh holds the given number of primitives and the second holds one more,
        // so 40 gives 41 meshes when read back.
        ASSERT_EQ(meshes.size(), size_t(primitives) + 1);
        for (const Mesh* m : meshes) {
            // Compares addresses, not contents: equal copies of the arrays would fail, because the
            // point is that the primitives still refer to the same accessors.
            EXPECT_EQ(m->vertices, meshes[0]->vertices);
            EXPECT_EQ(m->indices, meshes[0]->indices);
        }
        EXPECT_FALSE(meshes[0]->vertices->texCoords[0].empty());
    }
    // Only the primitives' records in the document grow.
    EXPECT_LT(sizes[40], sizes[1] + 40 * 200);
}
