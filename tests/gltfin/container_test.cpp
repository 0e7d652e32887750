// Opening GLB and glTF inputs: header and chunk checks, JSON parsing, binary chunk.
#include <gtest/gtest.h>

#include "glb_builder.h"
#include "readers/gltf/GltfData.h"
#include "test_support.h"

using glbtest::container;
using glbtest::putU32;

namespace {

// Writes hand-built GLB and glTF bytes to a file, reads it with ReadSourceData, and checks the
// outcome, the exact error text, the binary chunk size and the node count. header() and chunk()
// assemble containers piece by piece, so a test can state lengths and types that contradict the
// bytes. readBytes() runs the read and returns its results in this struct, whose zero defaults
// stand for whatever a failed read did not reach. The cases go from container checks to JSON
// parsing and its limits.
struct ReadResult {
    bool ok = false;
    std::string err;
    size_t binSize = 0;
    size_t nodes = 0;
};

// Inputs share one directory, so a repeated name replaces the earlier file. Only ReadSourceData
// runs under the capture: err holds what the read prints, not what the later conversion of the
// document might.
ReadResult readBytes(const std::string& bytes, const std::string& name = "input.glb") {
    std::string path = glbtest::inputDir("gltfin_container") + "/" + name;
    testsupport::writeFile(path, bytes);
    GltfData data;
    testing::internal::CaptureStderr();
    ReadResult r;
    r.ok = ReadSourceData(path, data);
    r.err = testing::internal::GetCapturedStderr();
    if (r.ok) {
        // The document is turned into typed glTF data only after a successful read; otherwise
        // nodes stays 0.
        gltf::Get(data.gltf, data.document);
        r.nodes = data.gltf.nodes.size();
    }
    r.binSize = size_t(BinSize(data));
    return r;
}

// Twelve bytes: the magic, the version and the total length, which GLB counts from the start of
// the file, this header included.
std::string header(uint32_t version, uint32_t length) {
    std::string s = "glTF";
    putU32(s, version);
    putU32(s, length);
    return s;
}

// The length is data.size() exactly, with no padding added, so callers pass data already padded to
// 4 bytes, as json4 is.
std::string chunk(const std::string& type, const std::string& data) {
    std::string s;
    putU32(s, uint32_t(data.size()));
    s += type;
    return s + data;
}

// Two nodes, so a count of 2 shows the text was really parsed. It is 17 characters long, hence the
// three spaces that make json4 20.
const std::string kJson = R"({"nodes":[{},{}]})";

}  // namespace

TEST(GltfContainer, RejectsBadHeadersAndChunks) {
    std::string good = container(kJson, "abcd");
    std::string json4 = kJson + "   ";                                               // padded to a multiple of 4
    const std::string input = glbtest::inputDir("gltfin_container") + "/input.glb";  // where readBytes puts them
    // The lengths are summed by hand: "second chunk not BIN" states 12 + 8 + 20 + 8 + 4 = 52, its
    // true size, so only the chunk type can fail. Strings holding zero bytes are built with an
    // explicit count, since a plain literal would end at the first zero.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"version 1", header(1, 12), "invalid glb version encountered (1)\n"},
        {"cut in version", std::string("glTF\x02", 5), "invalid glb version encountered (2)\n"},
        {"length one more", header(2, uint32_t(good.size() + 1)) + good.substr(12),
         "error: GLB file '" + input + "' is shorter than its header says: " + std::to_string(good.size()) +
             " bytes, the header says " + std::to_string(good.size() + 1) + "\n"},
        {"cut in length", std::string("glTF\x02\0\0\0\x01", 9),
         "error: GLB file '" + input + "' is shorter than its header says: 9 bytes, the header says at least 12\n"},
        {"length one less", header(2, uint32_t(good.size() - 1)) + good.substr(12),
         "invalid glb length encountered (" + std::to_string(good.size() - 1) + ")\n"},
        {"no chunk", header(2, 12), "invalid glb chunks encountered\n"},
        {"partial chunk header", header(2, 16) + std::string("\x04\0\0\0", 4), "invalid glb chunks encountered\n"},
        {"first chunk BIN", header(2, 12 + 8 + 4) + chunk(std::string("BIN\0", 4), "abcd"),
         "invalid glb first chunk type encountered\n"},
        {"second chunk not BIN",
         header(2, uint32_t(12 + 8 + json4.size() + 8 + 4)) + chunk("JSON", json4) + chunk("XYZW", "abcd"),
         "invalid glb second chunk type encountered\n"},
    };
    for (const Case& c : cases) {
        ReadResult r = readBytes(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
    }
}

TEST(GltfContainer, AcceptsGlbVariantsAndDecidesByContent) {
    std::string json4 = kJson + "   ";
    // Only a JSON chunk.
    ReadResult r = readBytes(container(kJson, "", false));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binSize, 0u);
    EXPECT_EQ(r.nodes, 2u);

    // A third chunk of any type is ignored.
    std::string three = chunk("JSON", json4) + chunk(std::string("BIN\0", 4), "abcdefgh") + chunk("ZZZZ", "1234");
    // The stated length must cover the ignored chunk too: 12 + 28 + 16 + 12 = 68 bytes.
    r = readBytes(header(2, uint32_t(12 + three.size())) + three);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binSize, 8u);
    EXPECT_EQ(r.err, "");

    // A GLB named .gltf is read as GLB, a JSON file named .glb as JSON.
    r = readBytes(container(kJson, "abcd"), "x.gltf");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binSize, 4u);
    r = readBytes(kJson, "x.glb");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.nodes, 2u);
    EXPECT_EQ(r.binSize, 0u);
}

// The size is written by hand because chunk() would store the true one. Only the chunk's length is
// wrong, the header's matches the file, so the read succeeds with the 8 bytes present.
TEST(GltfContainer, BinaryChunkLongerThanFileIsCutToTheFile) {
    std::string json4 = kJson + "   ";
    std::string body = chunk("JSON", json4);
    putU32(body, 0xFFFFFFF0u);  // claims almost 4 GiB
    body += std::string("BIN\0", 4) + "abcdefgh";
    ReadResult r = readBytes(header(2, uint32_t(12 + body.size())) + body);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binSize, 8u);
}

// The same for the JSON chunk, here claiming almost 2 GiB: the parser has to stop after the 17
// characters that exist.
TEST(GltfContainer, JsonChunkLongerThanFileEndsAtTheFile) {
    std::string body;
    putU32(body, 0x7FFFFFF0u);
    body += "JSON" + kJson;
    ReadResult r = readBytes(header(2, uint32_t(12 + body.size())) + body);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.nodes, 2u);
}

// The texts cover an empty file, an unclosed object, a trailing comma, content after the document,
// a number JSON does not have, and a file shorter than the four-byte GLB magic.
TEST(GltfContainer, JsonThatDoesNotParseFailsTheRead) {
    const char* bad[] = {"", "{", "{\"nodes\":[{},]}", "{} x", "{\"a\":NaN}", "ab"};
    for (const char* text : bad) {
        ReadResult r = readBytes(text, "bad.gltf");
        EXPECT_FALSE(r.ok) << text;
        // rfind with position 0 tests for a prefix, leaving the parser's own wording after it
        // free.
        EXPECT_EQ(r.err.rfind("error: unable to parse JSON: ", 0), 0u) << r.err;
    }
    // A GLB whose JSON chunk ends in zero bytes ends the input there.
    ReadResult r = readBytes(container(std::string("{\"nodes\":[{}]") + std::string(3, '\0'), ""));
    // The object lacks its closing brace: 13 characters and three zeros fill 16 bytes, and the
    // zeros must not make it complete.
    EXPECT_FALSE(r.ok);
}

TEST(GltfContainer, LongJsonIsParsedAcrossBufferRefills) {
    std::string json = "{\"nodes\":[";
    for (int i = 0; i < 5000; ++i)
        json += std::string(i ? "," : "") + "{\"name\":\"a fairly long node name " + std::to_string(i) + "\"}";
    json += "]}";
    // Guards the premise: the text comes to 198901 characters against 196608, so shortening the
    // names would soon leave too little to test.
    ASSERT_GT(json.size(), 3u * 65536);
    EXPECT_EQ(readBytes(container(json, "")).nodes, 5000u);
    EXPECT_EQ(readBytes(json, "long.gltf").nodes, 5000u);
}

// A parser recursing once per bracket would need 200000 nested calls. The nodes come after the
// nesting, so finding one shows that parsing went on past it.
TEST(GltfContainer, DeepNestingDoesNotExhaustTheStack) {
    std::string json = "{\"extras\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"nodes\":[{}]}";
    ReadResult r = readBytes(json, "deep.gltf");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.nodes, 1u);
}

TEST(GltfContainer, JsonThatTakesPastTheLimitToParseIsRefused) {
    // Each "0," becomes a 16-byte value, held on the parser's stack and then
    // in the array: eight million of them take past eight times the text plus
    // 128 MiB; a million parse.
    auto extras = [](size_t count) {
        std::string json = "{\"nodes\":[{}],\"extras\":[0";
        // The first 0 is already in the text, so the loop adds count - 1 pairs; reserving keeps
        // millions of appends from reallocating.
        json.reserve(json.size() + 2 * count + 2);
        for (size_t i = 1; i < count; ++i) json += ",0";
        return json + "]}";
    };
    ReadResult r = readBytes(extras(8000000), "extras.gltf");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err.rfind("error: parsing the JSON of this glTF input takes more than ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; the file is refused"), std::string::npos) << r.err;
    r = readBytes(extras(1000000), "extras.gltf");
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.nodes, 1u);
}

TEST(GltfContainer, MissingFileReportsWithoutLineBreak) {
    GltfData data;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadSourceData("/nonexistent/dir/x.glb", data));
    // Comparing the whole text pins the missing line break.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: unable to open file '/nonexistent/dir/x.glb' for reading");
}
