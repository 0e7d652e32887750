// A run of the executable with UV unwrapping and Draco compression, from a GLB
// cube without texture coordinates to a GLB that the validator checks.
#include <gtest/gtest.h>

#include "../gltfin/glb_builder.h"
#include "test_support.h"
#include "uv_meshes.h"

TEST(ProcessRun, UnwrapsAndCompressesIntoValidGlb) {
    uvtest::TriMesh cube = uvtest::cube();
    glbtest::Builder b;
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
    EXPECT_NE(written.find("KHR_draco_mesh_compression"), std::string::npos);
    EXPECT_NE(written.find("TEXCOORD_0"), std::string::npos);
}
