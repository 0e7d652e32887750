// Which bytes the reader takes: only a GLB's binary chunk. Data elsewhere is
// named in one warning, files that require what is not read are refused, and
// sizes past 2^31 are read as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>

#include "glb_builder.h"
#include "scene_stats.h"

using glbtest::load;

namespace {

// The four corners of a unit square at z = 0. As VEC3 floats they take 12 * 4 = 48 bytes, which is
// the number the hand-written views, offsets and buffer lengths below are built on.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// The eight bytes of the PNG signature and three more, 11 bytes in all. No image in these tests
// states a mimeType, so nothing in the JSON says that the data is PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "img";

// The whole line expected on stderr, line break included. Tests compare it with all of `r.err`, so
// a second warning, or the same one printed twice, fails them too.
std::string warning(const glbtest::Loaded& r, const std::string& text) {
    return "warning: glTF input '" + r.path + "': " + text + "\n";
}

}  // namespace

TEST(GltfBuffers, OnlyTheBinaryChunkIsRead) {
    // Views 2 and 3 repeat views 0 and 1 but say they lie in buffer 1 (a file
    // beside the input): a mesh and an image over them get nothing.
    glbtest::Builder b;
    // The order of these four additions fixes the view numbers: the builder makes views 0 and 1,
    // the two pushed by hand become 2 and 3, and the JSON below refers to 2 and 3 by number.
    int pos = b.floats(kQuad, "VEC3");
    int img = b.view(kPng.data(), kPng.size());
    b.views.push_back("{\"buffer\":1,\"byteOffset\":0,\"byteLength\":48}");
    // Bytes 48 to 59, within the 64 that buffer 1 declares. The ranges are in order, so the data
    // is missing only because buffer 1 is not read.
    b.views.push_back("{\"buffer\":1,\"byteOffset\":48,\"byteLength\":" + std::to_string(kPng.size()) + "}");
    int elsewhere = b.accessor("\"bufferView\":2,\"componentType\":5126,\"type\":\"VEC3\",\"count\":4");
    // Starts with a comma because it follows the entry of buffer 0 in the list. The warning shows
    // the URI decoded, with %20 as a space.
    b.moreBuffers = ",{\"uri\":\"scene%20sep.bin\",\"byteLength\":64}";
    auto s = [](int i) { return std::to_string(i); };
    // One glTF mesh with two primitives, which become two meshes in the scene. The warning counts
    // glTF meshes, so it says "1 mesh" although the first primitive keeps its data.
    glbtest::Loaded r =
        load(b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + s(pos) +
                   "}},{\"attributes\":{\"POSITION\":" + s(elsewhere) +
                   "}}]}],\"nodes\":[{\"mesh\":0}],"
                   "\"images\":[{\"name\":\"here\",\"bufferView\":" +
                   s(img) + "},{\"name\":\"there\",\"bufferView\":3}],\"textures\":[{\"source\":0},{\"source\":1}]"),
             "chunk.glb");
    ASSERT_TRUE(r.scene) << r.err;
    const auto& meshes = r.scene->root->geometry->meshes;
    EXPECT_EQ(meshes[0]->vertices->positions, kQuad);
    EXPECT_TRUE(meshes[1]->vertices->positions.empty());
    // The full listing is compared, so an additional file fails the test as well. If the directory
    // was never made, the iterator throws.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(r.path + ".fbm"))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"here.png"});
    EXPECT_EQ(r.out.find("there"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, warning(r,
                             "buffer 'scene sep.bin' is not read (only a GLB's binary chunk is); lost with it: the "
                             "data of 1 mesh (left empty) and 1 image (not written)"));
}

// How a buffer is named, by the cases below: a URI is decoded, but one with a broken escape stays
// as it is ('a%2x.bin'); a data URI is cut after its comma; a line break becomes '?', which keeps
// the warning on one line; a buffer without a URI goes by its index.
TEST(GltfBuffers, DataThatIsNotReadIsNamedInOneLine) {
    struct Case {
        // Written without the outer braces, which the loop adds. In the long case accessor 1
        // reaches the buffer only through its sparse parts and accessor 2 not at all. So meshes 0
        // to 3 count and mesh 4 does not, and animation "b", having no samplers, is left out: 4
        // meshes, 1 animation, 1 skin, 2 images.
        std::string json;     // members of a .gltf document
        const char* warning;  // empty: none
    } cases[] = {
        {R"("buffers":[{"uri":"scene%20sep.bin"}],"images":[{"uri":"a.png"},{"uri":"b.png"}])",
         "buffer 'scene sep.bin' and 2 images are not read (only a GLB's binary chunk is)"},
        {R"("buffers":[{"uri":"a%2x.bin"},{"uri":"data:application/octet-stream;base64,AAAA"},{"byteLength":4}])",
         "buffers 'a%2x.bin', 'data:application/octet-stream;base64,...', 2 are not read (only a GLB's binary chunk "
         "is)"},
        {R"("buffers":[{"uri":"line\nbreak.bin"}])",
         "buffer 'line?break.bin' is not read (only a GLB's binary chunk is)"},
        // An image in a buffer counts with its buffer.
        {R"("buffers":[{"uri":"x.bin"}],"bufferViews":[{"buffer":0}],"images":[{"uri":"y.png"},{"bufferView":0}])",
         "buffer 'x.bin' and 1 image are not read (only a GLB's binary chunk is); lost with them: the data of 1 image "
         "(not written)"},
        // Everything whose data lies in the buffer is named: meshes (by their
        // attributes, indices, morph targets or Draco stream), animations,
        // skins and images.
        {R"("buffers":[{"uri":"s.bin"}],"bufferViews":[{"buffer":0,"byteLength":48}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)"
         R"({"componentType":5126,"count":2,"type":"SCALAR","sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":0}}},)"
         R"({"componentType":5126,"count":4,"type":"VEC3"}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]},{"primitives":[{"attributes":{"POSITION":2},"indices":1}]},)"
         R"({"primitives":[{"attributes":{"POSITION":2},"targets":[{"POSITION":0}]}]},)"
         R"({"primitives":[{"attributes":{"POSITION":2},"extensions":{"KHR_draco_mesh_compression":{"bufferView":0}}}]},)"
         R"({"primitives":[{"attributes":{"POSITION":2}}]}],)"
         R"("animations":[{"name":"a","samplers":[{"input":1,"output":2}],"channels":[]},{"name":"b"}],)"
         R"("skins":[{"inverseBindMatrices":1,"joints":[]}],"images":[{"bufferView":0},{"bufferView":0}])",
         "buffer 's.bin' is not read (only a GLB's binary chunk is); lost with it: the data of 4 meshes (left "
         "empty), 1 animation (left without keys), 1 skin (identity inverse bind matrices) and 2 images (not "
         "written)"},
        {R"("images":[{"uri":"y.png"}])", "1 image is not read (only a GLB's binary chunk is)"},
        {R"("nodes":[{}])", ""},
    };
    for (const Case& c : cases) {
        // Plain JSON has no binary chunk, so here even buffer 0 is among those not read.
        glbtest::Loaded r = load("{" + c.json + "}", "data.gltf");
        ASSERT_TRUE(r.scene) << c.json;
        EXPECT_EQ(r.err, *c.warning ? warning(r, c.warning) : "") << c.json;
        EXPECT_EQ(r.out, "") << c.json;
    }
    // In a GLB, buffer 0 is the binary chunk; other buffers and image URIs are named.
    glbtest::Builder b;
    // Puts bytes into the binary chunk, so buffer 0 is read and must not be named. Buffer 1 is
    // named even though no view refers to it.
    b.floats(kQuad, "VEC3");
    b.moreBuffers = R"(,{"byteLength":48})";
    glbtest::Loaded r = load(b.glb(R"("images":[{"uri":"y.png"}],"nodes":[{}])"), "data.glb");
    ASSERT_TRUE(r.scene);
    EXPECT_EQ(r.err, warning(r, "buffer 1 and 1 image are not read (only a GLB's binary chunk is)"));
}

TEST(GltfBuffers, RequiredExtensionsThatAreNotReadRefuseTheFile) {
    glbtest::Builder b;
    int img = b.view(kPng.data(), kPng.size());
    // The image lies in the binary chunk, so a file that is accepted has something to write. That
    // gives the check for a missing .fbm directory below its meaning.
    const std::string images = ",\"images\":[{\"name\":\"i\",\"bufferView\":" + std::to_string(img) + "}]";
    // Each name is required alone and must load without a warning. The document uses none of them,
    // so only the acceptance of the name is tested here.
    const char* const read[] = {
        "KHR_mesh_quantization",     "KHR_draco_mesh_compression", "KHR_texture_transform",
        "KHR_lights_punctual",       "EXT_texture_webp",           "KHR_texture_basisu",
        "EXT_texture_avif",          "KHR_materials_unlit",        "KHR_materials_clearcoat",
        "KHR_materials_specular",    "KHR_materials_ior",          "KHR_materials_transmission",
        "KHR_materials_sheen",       "KHR_materials_volume",       "KHR_materials_emissive_strength",
        "KHR_materials_iridescence", "EXT_mesh_gpu_instancing"};
    for (const char* name : read) {
        glbtest::Loaded r = load(b.glb("\"extensionsRequired\":[\"" + std::string(name) + "\"]" + images), "req.glb");
        EXPECT_TRUE(r.scene) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
    // The last name ends in a space: names are compared exactly, so it is refused although the
    // same name without the space is in the list above.
    const char* const unread[] = {"EXT_meshopt_compression", "KHR_materials_pbrSpecularGlossiness",
                                  "KHR_technique_webgl", "KHR_texture_transform "};
    for (const char* name : unread) {
        const std::string path = glbtest::inputDir("gltfin_required") + "/req.glb";
        // A supported extension comes first, so the error has to pick out the unsupported one.
        // EXT_unknown is merely used, not required, and must not appear in the message.
        testsupport::writeFile(path, b.glb("\"extensionsRequired\":[\"KHR_mesh_quantization\",\"" + std::string(name) +
                                           "\"],\"extensionsUsed\":[\"EXT_unknown\"]" + images));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
        // Both captures end before the first check, so that failure messages reach the real output
        // and the next round can start new captures.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(scene) << name;
        EXPECT_EQ(err, "error: this glTF input requires the extension '" + std::string(name) +
                           "', which is not supported; the file is refused\n");
        // Refused before anything is written.
        EXPECT_EQ(out, "") << name;
        EXPECT_FALSE(std::filesystem::exists(path + ".fbm")) << name;
    }
}

TEST(GltfBuffers, DataPastTwoGibibytesIsReadWhereItLies) {
    // A binary chunk of 2 GiB + 64 bytes whose quad lies at its end. The file
    // is written with a hole before the quad, so it takes no room.
    glbtest::Builder b;
    // 2147483664, just past the largest signed 32-bit value. The cast comes before the shift
    // because shifting an int that far would not fit.
    const int64_t offset = (int64_t(1) << 31) + 16;
    // 48 bytes of positions and 6 * 2 = 12 of indices: the 60 bytes of the one view. The second
    // accessor starts at byte 48 of it.
    std::vector<uint8_t> data(sizeof(float) * kQuad.size() + 6 * 2);
    std::memcpy(data.data(), kQuad.data(), sizeof(float) * kQuad.size());
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data.data() + 48, indices, sizeof(indices));
    // 2147483664 + 60 + 4 = 2147483728. The last 4 are the zero bytes written after the data.
    const int64_t binLength = offset + int64_t(data.size()) + 4;  // a multiple of 4
    const std::string o = std::to_string(offset);
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(binLength) +
        "}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":" + o +
        ",\"byteLength\":60}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":4},"
        "{\"bufferView\":0,\"byteOffset\":48,\"componentType\":5123,\"type\":\"SCALAR\",\"count\":6}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],\"nodes\":[{\"mesh\":0}]}";
    while (json.size() % 4) json.push_back(' ');
    std::string head = "glTF";
    glbtest::putU32(head, 2);
    // File header, JSON chunk header, JSON, binary chunk header, binary data. The sum is made in
    // 64 bits and still fits the unsigned 32-bit field, but not a signed one.
    glbtest::putU32(head, uint32_t(12 + 8 + json.size() + 8 + uint64_t(binLength)));
    glbtest::putU32(head, uint32_t(json.size()));
    head += "JSON" + json;
    glbtest::putU32(head, uint32_t(binLength));
    // The explicit length keeps the zero byte that ends the chunk type; without it the string
    // would stop after three characters.
    head += std::string("BIN\0", 4);
    const std::string path = glbtest::inputDir("gltfin_large") + "/large.glb";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(head.data(), std::streamsize(head.size()));
        // The offset counts from the start of the chunk's data, which is where `head` ends. The
        // skipped range reads back as zeros.
        file.seekp(std::streamoff(head.size() + uint64_t(offset)));
        file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        file.write("\0\0\0\0", 4);
        ASSERT_TRUE(file.good());
    }
    testing::internal::CaptureStderr();
    std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
    const std::string err = testing::internal::GetCapturedStderr();
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the file
    // would stay behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(scene) << err;
    const Mesh& mesh = *scene->root->geometry->meshes[0];
    EXPECT_EQ(mesh.vertices->positions, kQuad);
    ASSERT_TRUE(mesh.indices);
    // The 16-bit indices of the file arrive widened to 32 bits.
    EXPECT_EQ(*mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}
