// Damaged and hostile files fail cleanly: truncations at every length,
// flipped bytes, huge counts and lengths, deep nesting, and a short run of
// random mutations. Run under the sanitizers as part of the test command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "fbx_load_helpers.h"
#include "fbx_test_writer.h"
#include "test_support.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

SceneBuilder Small() {
    SceneBuilder b;
    b.AddTemplate("Model", "FbxNode", {PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling")});
    int64_t a = b.AddModel("A");
    b.AddProperties(a, {PDouble3("Lcl Translation", 1, 2, 3, "Lcl Translation"), PDouble3("RotationPivot", 1, 0, 0)});
    int64_t c = b.AddModel("B", a, "Camera");
    b.AddAttribute(c, "Camera", {PDouble("NearPlane", 1)});
    int64_t m = b.AddModel("M", a, "Mesh");
    int64_t mesh = b.AddMesh(m, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, ~3});
    b.AddBlendShapeChannel(b.AddBlendShape(mesh, "bs"), "bs.x");
    int64_t layer = b.AddLayer(b.AddStack("S"));
    int64_t cn = b.AddCurveNode(layer, a, "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
    Key k0, k1;
    k1.seconds = 1;
    k1.value = 90;
    k0.flags = k1.flags = 8 | 0x100;
    b.AddCurve(cn, "Y", {k0, k1});
    return b;
}

// Loads and, when that works, runs the preparation the reader does (the
// pivot reset only when asked: resampling is the slow part).
void LoadAndPrepare(const std::string& bytes, const std::string& name, bool resetPivots = true) {
    auto r = LoadBytes(bytes, name);
    if (!r->ok()) {
        EXPECT_FALSE(r->error.empty());
        return;
    }
    FbxAxisSystem(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded).ConvertScene(r->scene);
    FbxSystemUnit::m.ConvertScene(r->scene);
    FbxGeometryConverter g(r->manager);
    g.RemoveBadPolygonsFromMeshes(r->scene);
    g.Triangulate(r->scene, true);
    if (resetPivots) r->scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0);
    for (int i = 0; i < r->scene->GetRootNode()->GetChildCount(); ++i)
        r->scene->GetRootNode()->GetChild(i)->EvaluateGlobalTransform(FbxTime(46186158000LL));
}

TEST(Robustness, TruncationAtEveryLength) {
    for (bool binary : {true, false}) {
        std::string full = binary ? Small().Binary(7500) : Small().Ascii();
        size_t nullRecordEnd = full.size() - 16;  // the binary writer's footer stand-in follows the last record
        for (size_t n = 0; n < full.size(); ++n) {
            auto r = LoadBytes(full.substr(0, n), "truncated.fbx");
            if (binary && n < nullRecordEnd) {
                EXPECT_FALSE(r->ok()) << "binary cut at " << n;
            }
            if (!r->ok()) {
                EXPECT_FALSE(r->error.empty()) << n;
            }
        }
    }
}

TEST(Robustness, FlippedBytes) {
    std::string full = Small().Binary(7400, true);
    for (size_t i = 0; i < full.size(); ++i)
        for (unsigned char v : {0x00, 0xff, 0x80}) {
            std::string bytes = full;
            bytes[i] = static_cast<char>(v == 0x80 ? (bytes[i] ^ 0x80) : v);
            LoadAndPrepare(bytes, "flipped.fbx", false);
        }
}

void PutLE(std::string& s, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(Robustness, HugeCountsAndLengthsAreRejected) {
    // One top-level element "E" at offset 27 with the given property bytes.
    auto element = [](const std::string& props, int numProps) {
        std::string rec;
        rec.append(12, '\0');
        rec += '\x01';
        rec += 'E';
        rec += props;
        PutLE(rec, 0, 27 + rec.size(), 4);
        PutLE(rec, 4, static_cast<uint64_t>(numProps), 4);
        PutLE(rec, 8, props.size(), 4);
        std::string file("Kaydara FBX Binary  \0\x1a\0", 23);
        file.append(4, '\0');
        PutLE(file, 23, 7400, 4);
        return file + rec + std::string(13, '\0');
    };
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    std::string hugeArray = "d";
    hugeArray.append(12, '\0');
    PutLE(hugeArray, 1, 0x7fffffff, 4);  // elements
    PutLE(hugeArray, 5, 1, 4);           // deflated
    PutLE(hugeArray, 9, 0, 4);           // zero bytes stored
    std::string plainMismatch = "i";
    plainMismatch.append(12, '\0');
    PutLE(plainMismatch, 1, 1000000, 4);
    PutLE(plainMismatch, 9, 4, 4);
    plainMismatch.append(4, '\0');
    std::string longString = "S";
    longString.append(4, '\0');
    PutLE(longString, 1, 0xfffffff0u, 4);
    std::vector<Case> cases = {
        {"array", element(hugeArray, 1), "implausible"}, {"plain", element(plainMismatch, 1), "does not match"},
        {"string", element(longString, 1), "exceeds"},   {"props", element("C\x01", 100000), "property count"},
        {"type", element("?", 1), "type code"},
    };
    std::string badEnd = element("C\x01", 1);
    PutLE(badEnd, 27, 0xffffffffu, 4);
    cases.push_back({"end", badEnd, "out of range"});
    for (const Case& c : cases) {
        auto r = LoadBytes(c.bytes, std::string("hostile_") + c.label + ".fbx");
        EXPECT_FALSE(r->ok()) << c.label;
        EXPECT_EQ(r->code, FbxStatus::eInvalidFile) << c.label;
        EXPECT_NE(r->error.find(c.message), std::string::npos) << c.label << ": " << r->error;
    }
}

// Deflated arrays are inflated only when the import reads them, and all
// the arrays of a file together may inflate to a bounded multiple of its
// size; past that the file is refused before anything is inflated.
TEST(Robustness, CompressionBombsAreRefused) {
    // A curve whose KeyTime array is a damaged deflate stream (complete
    // header, no data), and an element nothing reads with the same damage.
    auto damaged = [](bool read) {
        SceneBuilder b = Small();
        std::vector<Element> top = b.Elements(7400);
        Element& objects = top[3];
        Value bad = Value::Longs(std::vector<int64_t>(64, 7));
        bool done = false;
        for (Element& o : objects.children)
            for (Element& c : o.children)
                if (read && !done && c.name == "KeyTime") {
                    c.values = {bad};
                    done = true;
                }
        if (!read) objects.children.back().Add(Element("Unread", {bad}));
        std::string bytes = WriteBinary(top, 7400, true);
        // Cut the 64-element stream after its zlib header: inflating it fails.
        std::string stream;
        {
            std::string one = WriteBinary({Element("X", {bad})}, 7400, true);
            size_t at = 27 + 13 + 1 + 1 + 12;  // record header, name, type code, array header
            stream = one.substr(at, 8);
        }
        size_t at = bytes.find(stream);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
            for (size_t k = at + 2; k < at + 8; ++k) bytes[k] = '\0';
        }
        return bytes;
    };
    auto unread = LoadBytes(damaged(false), "damaged_unread.fbx");
    EXPECT_TRUE(unread->ok()) << unread->error;
    auto read = LoadBytes(damaged(true), "damaged_read.fbx");
    EXPECT_FALSE(read->ok());
    EXPECT_NE(read->error.find("invalid KeyTime array"), std::string::npos) << read->error;

    // Many arrays of zeros, each within what deflate can do, together far
    // beyond the bound (about 40 MB from a file of about 45 KB).
    Element zeros("Zeros");
    for (int i = 0; i < 100; ++i) zeros.Add(Element("Z", {Value::Doubles(std::vector<double>(50000, 0.0))}));
    std::string bombBytes = WriteBinary({zeros}, 7400, true);
    ASSERT_LT(bombBytes.size(), 100000u);
    auto start = std::chrono::steady_clock::now();
    auto bomb = LoadBytes(bombBytes, "bomb.fbx");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_FALSE(bomb->initialized);
    EXPECT_EQ(bomb->code, FbxStatus::eInvalidFile);
    EXPECT_NE(bomb->error.find("Compressed arrays inflate to more than 32 times the file's size"), std::string::npos)
        << bomb->error;

    // The kept fuzz find: 262 KB that would inflate to 1.3 GB.
    auto kept = LoadFile(testsupport::sourceDir() + "/tests/fuzz/regressions/fbx/compression-bomb-many-arrays.fbx");
    EXPECT_FALSE(kept->initialized);
    EXPECT_NE(kept->error.find("Compressed arrays inflate to more than"), std::string::npos) << kept->error;

    // Byte arrays count one byte per element: 12 MB of bytes stays within
    // the allowance, which the same count of 32-bit integers would exceed.
    Element bytesElement("Bytes", {Value::Bytes(std::vector<uint8_t>(12u << 20, 1))});
    auto ok = LoadBytes(WriteBinary({bytesElement}, 7400, true), "byte_array.fbx");
    EXPECT_TRUE(ok->initialized) << ok->error;
}

// A file of many tiny objects is refused before they are built: 80 000 bare
// nodes fit in 2.2 MB but would take about 160 MB. The same nodes with their
// share of a larger file load, and so do files of as many nodes as they are
// written: 50 000 nodes of one property each in 8 MB of ASCII, and 40 000
// empties with the properties and node attributes an exporter writes.
TEST(Robustness, ObjectsBeyondTheMemoryBoundAreRefused) {
    auto bare = [](size_t padding) {
        Element objects("Objects");
        for (int i = 0; i < 80000; ++i) objects.Add(Element("Model", {Value::L(1000 + i)}));
        std::vector<Element> top = {Element("FBXHeaderExtension"), objects};
        if (padding) top.push_back(Element("Padding", {Value::S(std::string(padding, 'x'))}));
        return WriteBinary(top, 7400, true);
    };
    const std::string denseBytes = bare(0);
    auto start = std::chrono::steady_clock::now();
    auto dense = LoadBytes(denseBytes, "dense_nodes.fbx");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_FALSE(dense->initialized);
    EXPECT_EQ(dense->code, FbxStatus::eInvalidFile);
    EXPECT_NE(dense->error.find("declares 80000 nodes and 0 other objects"), std::string::npos) << dense->error;
    EXPECT_NE(dense->error.find("more than 8 times the file's size plus 128 MiB"), std::string::npos) << dense->error;

    // ASCII files of nodes below the root, each with the given lines; written
    // as text, as quick to make as to read.
    auto nodes = [](int count, const std::string& properties, bool attribute) {
        std::string objects, connections;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(1000000 + 2 * i), name = "node" + std::to_string(i);
            objects += "\tModel: " + id + ", \"Model::" + name + "\", \"Null\" {\n\t\tVersion: 232\n" +
                       "\t\tProperties70:  {\n" + properties + "\t\t}\n\t}\n";
            connections += "\tC: \"OO\"," + id + ",0\n";
            if (!attribute) continue;
            const std::string attributeId = std::to_string(1000001 + 2 * i);
            objects += "\tNodeAttribute: " + attributeId + ", \"NodeAttribute::" + name +
                       "\", \"Null\" {\n\t\tTypeFlags: \"Null\"\n\t}\n";
            connections += "\tC: \"OO\"," + attributeId + "," + id + "\n";
        }
        return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n" + objects +
               "}\nConnections:  {\n" + connections + "}\n";
    };
    const std::string translation = "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,1,2.5\n";
    const std::string exported = translation +
                                 "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",-90,0,0\n"
                                 "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",100,100,100\n"
                                 "\t\t\tP: \"DefaultAttributeIndex\", \"int\", \"Integer\", \"\",0\n"
                                 "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",1\n";
    const struct {
        const char* name;
        std::string bytes;
        int nodes;
    } loading[] = {
        {"padded_nodes.fbx", bare(8u << 20), 80000},
        {"minimal_nodes.fbx", nodes(50000, translation, false), 50000},
        {"empties.fbx", nodes(40000, exported, true), 40000},
    };
    for (const auto& c : loading) {
        auto r = LoadBytes(c.bytes, c.name);
        EXPECT_TRUE(r->ok()) << c.name << ": " << r->error;
        if (c.nodes != 80000 && r->ok()) {
            EXPECT_EQ(r->scene->GetRootNode()->GetChildCount(), c.nodes) << c.name;
        }
    }
}

TEST(Robustness, DeepNestingIsBounded) {
    std::string ascii = "; FBX 7.4.0 project file\n";
    for (int i = 0; i < 100000; ++i) ascii += "A: {\n";
    auto r = LoadBytes(ascii, "deep.fbx");
    EXPECT_FALSE(r->ok());
    EXPECT_NE(r->error.find("nested too deeply"), std::string::npos) << r->error;

    Element e("E");
    Element* cur = &e;
    for (int i = 0; i < 200; ++i) cur = &cur->Add(Element("E", {Value::I(i)}));
    auto b = LoadBytes(WriteBinary({e}, 7400), "deep_binary.fbx");
    EXPECT_FALSE(b->ok());
    EXPECT_NE(b->error.find("nested too deeply"), std::string::npos) << b->error;
}

TEST(Robustness, DeepNodeChainsNeitherRecurseNorSlowDown) {
    const int kDepth = 20000;
    SceneBuilder b;
    int64_t parent = 0;
    for (int i = 0; i < kDepth; ++i) {
        parent = b.AddModel("n" + std::to_string(i), parent);
        if (i % 1000 == 0) b.AddProperties(parent, {PDouble3("Lcl Translation", 0, 1, 0, "Lcl Translation")});
    }
    auto r = LoadBytes(b.Binary(), "deep_chain.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    auto start = std::chrono::steady_clock::now();
    FbxNode* root = r->scene->GetRootNode();
    EXPECT_EQ(root->GetChildCount(true), kDepth);
    EXPECT_EQ(root->FindChild("nope", true), nullptr);
    root->ResetPivotSetAndConvertAnimation(30.0);
    FbxNode* n = root->GetChild(0);
    FbxNode* last = n;
    while (n) {
        n->EvaluateGlobalTransform();
        last = n;
        n = n->GetChildCount() ? n->GetChild(0) : nullptr;
    }
    EXPECT_NEAR(last->EvaluateGlobalTransform().GetT()[1], 20.0, 1e-9);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// 200 000 layers on one stack, then a broken curve: linking them and
// clearing the scene after the failed import stay linear in the links.
TEST(Robustness, ManyLinksToOneObjectStayLinear) {
    SceneBuilder b;
    int64_t stack = b.AddStack("S");
    int64_t layer = 0;
    for (int i = 0; i < 200000; ++i) layer = b.AddLayer(stack, "L");
    int64_t cn = b.AddCurveNode(layer, b.AddModel("A"), "Lcl Translation", "T", {{"X", 0}});
    b.AddCurve(cn, "X", {{0.0, 1.0f}, {1.0, 2.0f}});
    std::string ascii = AsciiWithOneKeyValueDropped(b);
    ASSERT_FALSE(ascii.empty());
    ascii += "Padding: \"" + std::string(16u << 20, 'x') + "\"\n";  // room for the objects in the memory bound
    auto start = std::chrono::steady_clock::now();
    auto r = LoadBytes(ascii, "many_layers.fbx");
    // About 1.5 s in the release build, where quadratic linking took 14 s;
    // the bound leaves room for the sanitizer build.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    EXPECT_TRUE(r->initialized) << r->error;
    EXPECT_FALSE(r->imported);
    EXPECT_NE(r->error.find("key values"), std::string::npos) << r->error;
}

TEST(Robustness, ConnectionLoopsAreDropped) {
    SceneBuilder b;
    int64_t x = b.AddModel("X", 0);
    int64_t y = b.AddModel("Y", x);
    int64_t z = b.AddModel("Z", y);
    b.Connect(x, z);  // X already has a parent: ignored
    int64_t p = b.AddModel("P", 0);
    int64_t q = b.AddModel("Q", p);
    (void)q;
    std::vector<Element> top = b.Elements(7400);
    // Make P's first link point at Q: P -> Q -> P.
    for (Element& c : top[4].children)
        if (c.values.size() == 3 && c.values[1].i == p) c.values[2].i = q;
    auto r = LoadBytes(WriteBinary(top, 7400), "loop.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    EXPECT_EQ(FindNode(r->scene, "Z")->GetParent(), FindNode(r->scene, "Y"));
    EXPECT_EQ(FindNode(r->scene, "X")->GetParent(), r->scene->GetRootNode());
    FbxNode* pn = r->scene->GetRootNode()->FindChild("P", true);
    EXPECT_EQ(pn, nullptr);  // P hangs under Q only, and Q's link to P closes the loop
}

// The pivot reset resamples a take frame by frame, an hour-long one too; keys
// too far apart for that keep their own times as samples.
TEST(Robustness, FarApartKeysKeepThePivotResetBounded) {
    const struct {
        double lastKey;
        int keys;
    } cases[] = {
        {3600, 108001},  // an hour at 30 frames per second
        {1e8, 2},        // three years of frames
    };
    for (const auto& c : cases) {
        SceneBuilder b;
        int64_t a = b.AddModel("A");
        b.AddProperties(a, {PDouble3("RotationPivot", 1, 0, 0)});
        int64_t cn =
            b.AddCurveNode(b.AddLayer(b.AddStack("S")), a, "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        Key k0, k1;
        k1.seconds = c.lastKey;
        k1.value = 90;
        b.AddCurve(cn, "Z", {k0, k1});
        auto r = LoadBytes(b.Binary(), "far_keys.fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        auto start = std::chrono::steady_clock::now();
        r->scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
        FbxAnimLayer* layer = r->scene->GetCurrentAnimationStack()->GetMember(0);
        FbxAnimCurve* z = FindNode(r->scene, "A")->LclRotation.GetCurve(layer, "Lcl Rotation", "Z", false);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->KeyGetCount(), c.keys) << c.lastKey;
    }
}

TEST(Robustness, RandomMutationsForTwoSeconds) {
    std::mt19937 rng(12345);
    std::vector<std::string> seeds = {Small().Binary(7400, true), Small().Binary(7500, false), Small().Ascii()};
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < 2.0 && runs < 20000) {
        std::string bytes = seeds[static_cast<size_t>(runs) % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = static_cast<char>(rng()); break;
                case 1: bytes.erase(at, 1 + rng() % 16); break;
                case 2: bytes.insert(at, std::string(1 + rng() % 8, static_cast<char>(rng()))); break;
                default: {
                    // A 32-bit field set to an extreme value.
                    uint32_t v = (rng() % 2) ? 0xffffffffu : static_cast<uint32_t>(rng());
                    for (int i = 0; i < 4 && at + static_cast<size_t>(i) < bytes.size(); ++i)
                        bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
                }
            }
        }
        LoadAndPrepare(bytes, "mutated.fbx");
        ++runs;
    }
    EXPECT_GT(runs, 10);
}

}  // namespace
