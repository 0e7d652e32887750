// Malformed inputs fail cleanly: truncations, flipped bytes, wrong types,
// indices out of range, huge counts, and a time-bounded mutation run.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>

#include "draco_fixture.h"
#include "glb_builder.h"
#include "readers/gltf/GltfData.h"
#include "scene_stats.h"

using glbtest::load;

namespace {

// A GLB that uses every part of the reader: attributes of several component
// types, sparse data, morph targets, a skin, Draco, an embedded image, a
// material with textures and extensions, a camera, lights and animations.
struct Rich {
    // Each call on this builder adds bytes or a declaration and returns the index that the JSON
    // names, so the constructor adds its data first and composes rest from the returned numbers
    // afterwards. The tests below also take b.bin on its own, to pair the unchanged binary part
    // with altered JSON.
    glbtest::Builder b;
    std::string rest;

    Rich() {
        auto s = [](int i) { return std::to_string(i); };
        int pos = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
        int col = b.accessor(std::vector<uint16_t>{65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 9, 9, 9}, 5123, "VEC3", 4,
                             ",\"normalized\":true");
        int joints = b.accessor(std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}, 5121, "VEC4", 4);
        int weights = b.accessor(std::vector<uint8_t>{255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}, 5121,
                                 "VEC4", 4, ",\"normalized\":true");
        int uv = b.accessor(std::vector<int16_t>{0, 0, 32767, 0, 32767, 32767, 0, 32767}, 5122, "VEC2", 4,
                            ",\"normalized\":true");
        int idx = b.accessor(std::vector<uint8_t>{0, 1, 2, 3}, 5121, "SCALAR", 4);
        int sidx = b.view(std::vector<uint32_t>{2});
        int sval = b.view(std::vector<float>{0, 0, 1});
        // This accessor has no buffer view of its own, so its base is four zero vectors. The
        // sparse part replaces one element: index 2 from sidx gets (0,0,1) from sval, and the
        // other three vertices do not move.
        int delta = b.accessor(
            "\"componentType\":5126,\"type\":\"VEC3\",\"count\":4,\"sparse\":{\"count\":1,"
            "\"indices\":{\"bufferView\":" +
            s(sidx) +
            ",\"componentType\":5125},"
            "\"values\":{\"bufferView\":" +
            s(sval) + "}}");
        std::vector<float> ibm(32, 0.0f);
        // Steps of 5 walk the diagonal of a 4x4 matrix: k = 0..3 sets elements 0, 5, 10, 15 and,
        // 16 floats on, 16, 21, 26, 31. That makes two identity matrices, one for each of the
        // skin's joints 1 and 2.
        for (int k = 0; k < 4; ++k) ibm[size_t(k * 5)] = ibm[size_t(16 + k * 5)] = 1.0f;
        int ibmAcc = b.floats(ibm, "MAT4");
        int times = b.floats({0, 1}, "SCALAR");
        int trans = b.floats({0, 0, 0, 1, 2, 3}, "VEC3");
        // Six quaternions for two key times, because a CUBICSPLINE output holds an in-tangent, a
        // value and an out-tangent per key.
        int rot = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
        int w = b.floats({0, 1}, "SCALAR");
        std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "img";
        int img = b.view(png.data(), png.size());
        glbtest::Encoded e = glbtest::encodeDraco(false);
        int draco = b.view(e.bytes.data(), e.bytes.size());
        std::string dracoIndices = ",\"mode\":4,\"material\":0";
        const std::string dracoDeclared = glbtest::declaredAccessors(b, dracoIndices);
        std::string attrs = "\"POSITION\":" + s(pos) + ",\"COLOR_0\":" + s(col) + ",\"JOINTS_0\":" + s(joints) +
                            ",\"WEIGHTS_0\":" + s(weights) + ",\"TEXCOORD_0\":" + s(uv);
        rest =
            "\"meshes\":[{\"name\":\"m\",\"primitives\":[{\"attributes\":{" + attrs + "},\"indices\":" + s(idx) +
            ",\"mode\":6,\"material\":0,\"targets\":[{\"POSITION\":" + s(delta) + "}]}," +
            glbtest::dracoPrimitive(draco, e.ids, dracoDeclared, dracoIndices) +
            "],\"extras\":{\"targetNames\":[\"t\"]}}],"
            "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":"
            "{\"KHR_texture_transform\":{\"offset\":[1,2],\"scale\":[2,2]}}},\"metallicRoughnessTexture\":{\"index\":0}},"
            "\"extensions\":{\"KHR_materials_clearcoat\":{\"clearcoatTexture\":{\"index\":0}},"
            "\"KHR_materials_sheen\":{\"sheenColorTexture\":{\"index\":0}}}}],"
            "\"textures\":[{\"source\":0,\"sampler\":0}],\"samplers\":[{\"wrapS\":33071}],"
            "\"images\":[{\"name\":\"img\",\"bufferView\":" +
            s(img) +
            "}],"
            "\"skins\":[{\"inverseBindMatrices\":" +
            s(ibmAcc) +
            ",\"joints\":[1,2]}],"
            "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":1,\"znear\":0.1}}],"
            "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"spot\",\"spot\":{}}]}},"
            "\"nodes\":[{\"mesh\":0,\"skin\":0,\"children\":[1,3],\"camera\":0},{\"children\":[2],"
            "\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},{\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1]},"
            "{\"rotation\":[0,0,0,1]}],"
            "\"animations\":[{\"name\":\"a\",\"samplers\":[{\"input\":" +
            s(times) + ",\"output\":" + s(trans) + "},{\"input\":" + s(times) + ",\"output\":" + s(rot) +
            ",\"interpolation\":\"CUBICSPLINE\"},"
            "{\"input\":" +
            s(times) + ",\"output\":" + s(w) +
            ",\"interpolation\":\"STEP\"}],"
            "\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}},"
            "{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
            "{\"sampler\":2,\"target\":{\"node\":0,\"path\":\"weights\"}}]}]";
    }

    std::string json() const { return b.json(rest); }
    // Builds the container afresh from the JSON and the binary part. Tests that alter either one
    // go through glbtest::container as well, so that the damage lies in the content and not in the
    // framing around it.
    std::string glb() const { return glbtest::container(json(), b.bin); }
};

// Writes v in little-endian order, the byte order of GLB fields: 300 becomes 2C 01 00 00. The four
// bytes from at must already exist, since nothing is appended.
void setU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(GltfRobustness, RichFixtureLoadsCompletely) {
    glbtest::Loaded r = load(Rich().glb());
    ASSERT_TRUE(r.scene) << r.err;
    // Only its base colour texture is transformed.
    EXPECT_EQ(r.err, "warning: glTF input '" + r.path +
                         "': the textures of 1 material (first '') transform one texture-coordinate set in different "
                         "ways; GLB output applies the base colour texture's transform, or else the first texture's\n");
    // The fan over four vertices becomes two triangles, which is six of the twelve indices and
    // four of the eight vertices; the Draco primitive gives the rest. Translation and weights have
    // two keys each, which leaves four for the quaternion and rotation curves that statsOf adds
    // separately.
    EXPECT_EQ(glbtest::statsOf(*r.scene).str(),
              "nodes=4 meshes=2 vertices=8 indices=12 skins=1 targets=1 animations=1 keys=8");
}

TEST(GltfRobustness, TruncatedAtEveryLength) {
    const std::string full = Rich().glb();
    const std::string path = glbtest::inputDir("truncated") + "/cut.glb";
    std::vector<size_t> accepted;
    {
        glbtest::Silence quiet;
        // Stops one byte short of the full size, because the whole file would load and end up in
        // accepted.
        for (size_t n = 0; n < full.size(); ++n) {
            std::string cut = full.substr(0, n);
            if (glbtest::loadsQuietly(cut, path)) accepted.push_back(n);
            // The length field occupies bytes 8 to 11, so it exists from a length of 12 on. The
            // result of the patched file is not checked: it may load or be refused, as long as the
            // call returns.
            if (n >= 12) {
                setU32(cut, 8, uint32_t(n));  // the header fits again; the chunks run past the end
                glbtest::loadsQuietly(cut, path);
            }
        }
    }
    // Cut inside the header length is wrong; shorter files are read as
    // (unparsable) JSON. Nothing is accepted.
    EXPECT_TRUE(accepted.empty()) << accepted.size();
}

TEST(GltfRobustness, OutOfRangeIndicesAndHugeCounts) {
    const std::string json = Rich().json();
    // Every integer value in turn replaced by each of a few hostile values.
    const char* hostile[] = {"-1",    "-7",    "99", "2147483647", "-2147483648", "4294967295",
                             "1e300", "\"7\"", "[]", "{}",         "null"};
    // Finds an integer that directly follows a colon and ends at a comma, brace or bracket. In
    // "mode":6, the span covers just the 6. Numbers inside arrays and fractions such as 0.1 do not
    // match and stay as they are.
    std::regex number(R"(:(-?\d+)([,}\]]))");
    std::vector<std::pair<size_t, size_t>> spans;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), number); it != std::sregex_iterator(); ++it)
        spans.emplace_back(size_t(it->position(1)), size_t(it->length(1)));
    // Guards the loops below: if the expression stopped matching the fixture's JSON, there would
    // be few or no mutations to run.
    ASSERT_GT(spans.size(), 100u);
    const Rich rich;
    const std::string path = glbtest::inputDir("hostile") + "/hostile.glb";
    int loaded = 0;
    glbtest::Silence quiet;
    for (size_t k = 0; k < spans.size(); ++k) {
        const size_t count = sizeof(hostile) / sizeof(hostile[0]);
        // Spreads the eleven values over neighbouring spans to keep the run short. Span 0 gets
        // entries 0, 3, 6 and 9 (-1, 2147483647, 1e300 and {}), span 1 gets 1, 4, 7 and 10, and
        // span 2 gets 2, 5 and 8; then the pattern repeats.
        for (size_t h = k % 3; h < count; h += 3) {
            std::string mutated =
                json.substr(0, spans[k].first) + hostile[h] + json.substr(spans[k].first + spans[k].second);
            loaded += glbtest::loadsQuietly(glbtest::container(mutated, rich.b.bin), path) ? 1 : 0;
        }
    }
    EXPECT_GT(loaded, int(spans.size()));  // valid JSON always loads
}

TEST(GltfRobustness, MutationRunBoundedInTime) {
    const Rich rich;
    const std::string json = rich.json();
    const std::string glb = rich.glb();
    // A fixed seed gives the same sequence of mutations on every run; how far into it a run gets
    // depends on the speed of the machine.
    std::mt19937 rng(12345);
    const std::string path = glbtest::inputDir("mutated") + "/fuzz.glb";
    glbtest::Silence quiet;
    // A steady clock is not moved by changes of the system time. The deadline is looked at between
    // inputs, so the last one is finished even if it runs past it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string bytes;
        switch (rng() % 3) {
            case 0: {  // flipped bits anywhere after the header
                bytes = glb;
                int flips = 1 + int(rng() % 8);
                // Skips the 12-byte header so that its magic, version and length stay valid and
                // the reader gets as far as the chunks.
                for (int f = 0; f < flips; ++f) bytes[12 + rng() % (bytes.size() - 12)] ^= char(1u << (rng() % 8));
                break;
            }
            case 1: {  // JSON text with bytes replaced by structural characters and digits
                std::string j = json;
                static const char pool[] = "{}[]:,\"0123456789-.e ";
                int edits = 1 + int(rng() % 4);
                // The size of pool includes its terminating zero, hence the minus one. Replacing
                // bytes keeps the text's length, and the container is rebuilt around it.
                for (int e = 0; e < edits; ++e) j[rng() % j.size()] = pool[rng() % (sizeof(pool) - 1)];
                bytes = glbtest::container(j, rich.b.bin);
                break;
            }
            default: {  // binary chunk bytes changed (indices, Draco stream, sizes)
                // The JSON stays intact here, so offsets and counts still fit the binary part and
                // the damage reaches the code that interprets the data.
                std::string bin = rich.b.bin;
                int edits = 1 + int(rng() % 16);
                for (int e = 0; e < edits; ++e) bin[rng() % bin.size()] = char(rng());
                bytes = glbtest::container(json, bin);
                break;
            }
        }
        glbtest::loadsQuietly(bytes, path);
        ++runs;
    }
    EXPECT_GT(runs, 10);
}
