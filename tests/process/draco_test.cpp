// Draco compression: attribute layout, eligibility, failures and a decode round trip.
#include <gtest/gtest.h>

#include <draco/compression/decode.h>

#include <cmath>

#include "DracoCompress.h"
#include "Options.h"
#include "graph/Scene.h"
#include "unwrapUV.h"
#include "uv_meshes.h"

namespace {

// These tests build small scenes in memory, run DracoCompress over them and look at the dracoData
// it leaves on each mesh, with the options as the only other input. A null dracoData means the
// mesh stayed uncompressed, and the reason, where one is given, is read from captured stderr. Each
// test keeps the raw mesh pointers it put in the scene, so results must be read before the scene
// is deleted. Two tests go further and decode the bytes with the Draco library, comparing
// triangles with the source arrays. The shared fixture has four vertices, which sets the length of
// the other arrays in the tables.
Mesh* triangleMesh() {
    Mesh* mesh = new Mesh;
    mesh->indices = new std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    mesh->vertices = new VertexBufferData;
    mesh->vertices->positions = {0, 0, 0, 1, 2, 3, -1, 5, 0, 0, 1, 1};
    return mesh;
}

// A scene whose only geometry holds the given meshes.
Scene* sceneWith(std::vector<Mesh*> meshes) {
    Scene* scene = new Scene;
    Geometry* geometry = new Geometry;
    geometry->SetUniqueID(1);
    geometry->meshes = std::move(meshes);
    scene->geometries.Add(geometry);
    return scene;
}

// Offsets are bytes within one interleaved vertex, each being the sum of the sizes before it. In
// the skinning case the position takes 3 floats, so colour starts at 12; its 4 floats put the
// blend indices at 28; their four 16-bit values take 8 bytes, so the weights start at 36.
TEST(Draco, AttributesFollowTheTableWithRunningOffsets) {
    struct Expected {
        Semantic semantic;
        DataType type;
        int32_t components;
        bool normalized;
        int32_t offset;
    };
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer. A
        // case that needs outside state must receive it as a parameter.
        void (*fill)(VertexBufferData&);
        std::vector<Expected> expected;
    } cases[] = {
        {"normals and texture set 0",
         [](VertexBufferData& v) {
             // Lengths follow the four vertices of the fixture: 12 floats make four normals, and 8
             // floats make four texture coordinate pairs.
             v.normals.assign(12, 0.5f);
             v.texCoords[0].assign(8, 0.25f);
         },
         {{Semantic::Position, DataType::Float32, 3, false, 0},
          {Semantic::Normal, DataType::Float32, 3, false, 12},
          {Semantic::TexCoord0, DataType::Float32, 2, false, 24}}},
        {"colours and skinning",
         [](VertexBufferData& v) {
             v.colors.assign(16, 1.0f);
             v.blendIndices = {0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
             v.blendWeights.assign(16, 0.25f);
         },
         {{Semantic::Position, DataType::Float32, 3, false, 0},
          {Semantic::Color, DataType::Float32, 4, true, 12},
          {Semantic::BlendIndices, DataType::UInt16, 4, false, 28},
          {Semantic::BlendWeights, DataType::Float32, 4, false, 36}}},
        {"texture sets 0 and 2",
         [](VertexBufferData& v) {
             v.texCoords[0].assign(8, 0.25f);
             // Set 1 stays empty and must take neither an attribute nor space. Set 2 therefore
             // follows set 0 directly, at 12 + 8 = 20, while keeping its own semantic.
             v.texCoords[2].assign(8, 0.75f);
         },
         {{Semantic::Position, DataType::Float32, 3, false, 0},
          {Semantic::TexCoord0, DataType::Float32, 2, false, 12},
          {Semantic::TexCoord2, DataType::Float32, 2, false, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh* mesh = triangleMesh();
        c.fill(*mesh->vertices);
        Scene* scene = sceneWith({mesh});
        DracoCompress(scene, DracoCompressOptions());
        // A fatal assertion leaves the test at once, so the dereference on the next line is
        // reached only with data present. The size check further down guards the indexed loop in
        // the same way.
        ASSERT_TRUE(mesh->dracoData != nullptr);
        const DracoData& d = *mesh->dracoData;
        EXPECT_FALSE(d.bytes.empty());
        EXPECT_EQ(d.indexCount, 6);
        ASSERT_EQ(d.attributes.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(d.attributes[i].semantic, c.expected[i].semantic) << i;
            EXPECT_EQ(d.attributes[i].type, c.expected[i].type) << i;
            EXPECT_EQ(d.attributes[i].numComponents, c.expected[i].components) << i;
            EXPECT_EQ(d.attributes[i].normalized, c.expected[i].normalized) << i;
            EXPECT_EQ(d.attributes[i].offset, c.expected[i].offset) << i;
            // The id in the stream equals the place in the list, and the decoding tests rely on
            // this field to find an attribute again.
            EXPECT_EQ(d.attributes[i].dracoId, int32_t(i)) << i;
        }
        // Bounds are kept per component: the x values 0, 1, -1, 0 give -1 and 1, the y values 0,
        // 2, 5, 1 give 0 and 5, and the z values 0, 3, 0, 1 give 0 and 3.
        EXPECT_EQ(d.attributes[0].min, (std::vector<float>{-1, 0, 0}));
        EXPECT_EQ(d.attributes[0].max, (std::vector<float>{1, 5, 3}));
        delete scene;
    }
}

TEST(Draco, MinMaxOverWholeTuples) {
    std::vector<float> min, max;
    // NaN changes nothing; a trailing partial tuple is ignored.
    CalcMinMax(min, max, std::vector<float>{1, 2, NAN, 4, -3, 9, -100}, 2);
    // The whole tuples are (1, 2), (NaN, 4) and (-3, 9). The first component sees 1 and -3, the
    // second 2, 4 and 9. The left-over -100 would have become the minimum had it been read.
    EXPECT_EQ(min, (std::vector<float>{-3, 2}));
    EXPECT_EQ(max, (std::vector<float>{1, 9}));
    min.clear();
    max.clear();
    // The tuples are (7, 65535) and (3, 4), with 1 left over. Integer input also gives float
    // bounds, and 65535 is held exactly by a float.
    CalcMinMax(min, max, std::vector<uint16_t>{7, 65535, 3, 4, 1}, 2);
    EXPECT_EQ(min, (std::vector<float>{3, 4}));
    EXPECT_EQ(max, (std::vector<float>{7, 65535}));
    min.clear();
    max.clear();
    // Values that are not finite, in the first tuple too, are passed over; a
    // component with none gets 0.
    CalcMinMax(min, max, std::vector<float>{NAN, INFINITY, 5, -INFINITY, -2, NAN}, 2);
    // The first component sees NaN, 5, -2 and so spans -2 to 5. The second sees only infinities
    // and NaN, so both its bounds fall back to 0.
    EXPECT_EQ(min, (std::vector<float>{-2, 0}));
    EXPECT_EQ(max, (std::vector<float>{5, 0}));
    // Clearing matters here: the call below is expected to leave both vectors empty, which bounds
    // from the previous call would hide.
    min.clear();
    max.clear();
    CalcMinMax(min, max, std::vector<float>{1, 2}, 3);  // less than one tuple
    EXPECT_TRUE(min.empty());
    EXPECT_TRUE(max.empty());
}

// Each case breaks one condition on an otherwise compressible mesh. The fixture has vertices 0 to
// 3, so index 4 is the first one out of range, and 9 normal floats cover only three of the four
// vertices.
TEST(Draco, OnlyEligibleMeshesAreCompressed) {
    struct Case {
        const char* name;
        void (*change)(Mesh&);
    } cases[] = {
        {"triangle strip", [](Mesh& m) { m.type = TriangleStrip; }},
        {"not indexed",
         [](Mesh& m) {
             // The array is freed before the pointer is cleared, because nothing else would hold
             // it afterwards.
             delete m.indices;
             m.indices = nullptr;
         }},
        {"morph targets", [](Mesh& m) { m.morph = new Morph; }},
        {"index past the vertices", [](Mesh& m) { m.indices->back() = 4; }},
        {"normals short of the vertices", [](Mesh& m) { m.vertices->normals.assign(9, 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh* mesh = triangleMesh();
        c.change(*mesh);
        Scene* scene = sceneWith({mesh});
        DracoCompress(scene, DracoCompressOptions());
        EXPECT_EQ(mesh->dracoData, nullptr);
        delete scene;
    }
}

TEST(Draco, SecondRunKeepsTheFirstEncoding) {
    Mesh* mesh = triangleMesh();
    Scene* scene = sceneWith({mesh});
    DracoCompress(scene, DracoCompressOptions());
    ASSERT_TRUE(mesh->dracoData != nullptr);
    std::vector<uint8_t> first = mesh->dracoData->bytes;
    // Moving a vertex between the runs makes the check meaningful. Encoding again would take in
    // the new position and its wider range, whereas equal bytes show that existing data is left
    // alone even when the source arrays have changed.
    mesh->vertices->positions[0] = 42;
    DracoCompress(scene, DracoCompressOptions());
    EXPECT_EQ(mesh->dracoData->bytes, first);
    delete scene;
}

TEST(Draco, FailedEncodingLeavesNoDataAndSaysSo) {
    Mesh* mesh = triangleMesh();
    Scene* scene = sceneWith({mesh});
    DracoCompressOptions options;
    options.positionBits = 40;  // beyond what the encoder accepts
    // Capture starts just before the call and ends just after it, so err holds only what the
    // compression printed.
    testing::internal::CaptureStderr();
    DracoCompress(scene, options);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh->dracoData, nullptr);
    EXPECT_NE(err.find("warning: Draco compression failed"), std::string::npos) << err;
    delete scene;
}

// Each case alters the mesh, the options or both, and names the exact reason expected in the
// warning. Cases with a null message sit close to a limit but must still compress, so that the
// checks don't refuse too much. In the case of the encoder's own refusal, both triangles repeat an
// index, and the text comes through from the encoder.
TEST(Draco, ValuesTheEncoderCannotQuantizeLeaveTheMeshUncompressed) {
    struct Case {
        const char* name;
        void (*change)(Mesh&, DracoCompressOptions&);
        const char* message;  // null: compressed
    } cases[] = {
        {"NaN position", [](Mesh& m, DracoCompressOptions&) { m.vertices->positions[4] = NAN; },
         "position values are not finite"},
        {"infinite normal",
         [](Mesh& m, DracoCompressOptions&) {
             m.vertices->normals.assign(12, 0.0f);
             // The bad value is the last of the twelve, so a scan that stopped early would miss
             // it.
             m.vertices->normals[11] = -INFINITY;
         },
         "normal values are not finite"},
        {"infinite texture coordinate, stored unquantized",
         [](Mesh& m, DracoCompressOptions& o) {
             // Zero bits turns quantization off, yet the values must still be finite. The bad
             // value is in set 3, and the message names the kind of attribute without the set.
             o.texcoordBits = 0;
             m.vertices->texCoords[3].assign(8, 0.5f);
             m.vertices->texCoords[3][0] = INFINITY;
         },
         "texture coordinate values are not finite"},
        {"range past the largest float",
         [](Mesh& m, DracoCompressOptions&) {
             // Both values are finite, but their distance, 6e38, is past the largest float, about
             // 3.4e38. A check of single values would not catch this.
             m.vertices->positions[0] = -3e38f;
             m.vertices->positions[3] = 3e38f;
         },
         "position values span a range that cannot be quantized"},
        {"range too small for its steps",
         [](Mesh& m, DracoCompressOptions&) {
             // Quantizing needs the number of steps per unit. Even one step over a range of 1e-40
             // is 1e40 per unit, which overflows a float although the range itself is not zero.
             m.vertices->texCoords[0] = {0, 0, 1e-40f, 0, 0, 1e-40f, 1e-40f, 1e-40f};
         },
         "texture coordinate values span a range that cannot be quantized"},
        {"range too small for 24 bits",
         [](Mesh& m, DracoCompressOptions& o) {
             // Blend weights take their bits from the generic setting. With 24 bits there are
             // 16777215 steps, and over 1e-38 that is about 1.7e45 per unit, far past the largest
             // float.
             o.genericBits = 24;
             m.vertices->blendWeights.assign(16, 0.0f);
             m.vertices->blendWeights[5] = 1e-38f;
         },
         "blend weight values span a range that cannot be quantized"},
        {"more bits than the encoder's tables allow",
         [](Mesh& m, DracoCompressOptions& o) {
             // One above the limit of 24. The accepted case with 24 position bits below covers the
             // other side of that limit.
             o.colorBits = 25;
             m.vertices->colors.assign(16, 1.0f);
         },
         "color quantization bits above 24 are not supported"},
        {"the encoder's own refusal", [](Mesh& m, DracoCompressOptions&) { *m.indices = {0, 0, 1, 2, 2, 3}; },
         "All triangles are degenerate"},
        {"the widest range a float holds",
         [](Mesh& m, DracoCompressOptions&) {
             // The distance is 3.4e38, just under the largest float of about 3.403e38, so this is
             // the accepted neighbour of the overflowing range above.
             m.vertices->positions[0] = -1.7e38f;
             m.vertices->positions[3] = 1.7e38f;
         },
         nullptr},
        {"24 bits", [](Mesh&, DracoCompressOptions& o) { o.positionBits = 24; }, nullptr},
        {"many bits for integer blend indices only",
         [](Mesh& m, DracoCompressOptions& o) {
             // Above 24, but blend indices are integers and are not quantized, and the mesh has no
             // weights, so the limit must not apply.
             o.genericBits = 30;
             m.vertices->blendIndices = {0, 1, 2, 3, 65535, 0, 0, 0, 7, 7, 7, 7, 1, 0, 0, 0};
         },
         nullptr},
        {"every value the same, unquantized",
         [](Mesh& m, DracoCompressOptions& o) {
             // Negative bits also mean unquantized. All normals are equal, so their range is zero,
             // which must not count as too small when there are no steps to compute.
             o.normalBits = -1;
             m.vertices->normals.assign(12, 0.0f);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh* mesh = triangleMesh();
        DracoCompressOptions options;
        c.change(*mesh, options);
        // The run goes on with the next mesh.
        Mesh* next = triangleMesh();
        Scene* scene = sceneWith({mesh, next});
        testing::internal::CaptureStderr();
        DracoCompress(scene, options);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_EQ(mesh->dracoData, nullptr);
            // The whole output is compared, so a second warning or a different wording fails the
            // case.
            EXPECT_EQ(err, "warning: Draco compression failed: " + std::string(c.message) + ".\n");
        } else {
            EXPECT_TRUE(mesh->dracoData != nullptr);
            EXPECT_EQ(err, "");
        }
        // Both meshes share the options, but this one holds only positions. Settings such as 25
        // colour bits therefore don't touch it, and one refused mesh must not stop the next.
        EXPECT_TRUE(next->dracoData != nullptr);
        delete scene;
    }
}

TEST(Draco, DuplicateVerticesMergeButArraysStay) {
    Mesh* mesh = new Mesh;
    mesh->vertices = new VertexBufferData;
    // Two triangles with their own copies of the two shared corners.
    mesh->vertices->positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Vertices 1 and 3 are the same point, as are 2 and 4, so six input vertices become four in
    // the stream. The 18 position floats of the mesh itself must stay, since merging happens only
    // in the encoded copy.
    mesh->indices = new std::vector<uint32_t>{0, 1, 2, 3, 5, 4};
    Scene* scene = sceneWith({mesh});
    DracoCompress(scene, DracoCompressOptions());
    ASSERT_TRUE(mesh->dracoData != nullptr);
    EXPECT_EQ(mesh->dracoData->vertexCount, 4);
    EXPECT_EQ(mesh->vertices->positions.size(), 18u);
    delete scene;
}

// Triangles of the set made by unwrapping that have UV area as stored, and
// those that have none or are flipped once the mesh's Draco stream is decoded.
struct UvAreas {
    size_t withArea = 0, emptyDecoded = 0, flippedDecoded = 0;
};
// Counts the triangles with area from the mesh's own arrays, then decodes the stream and counts
// the lost and flipped ones there. No decoded triangle is matched to its source, so the decoded
// counts mean lost triangles only if withArea covers the whole mesh, which the caller checks. If
// decoding fails or the attribute is absent, the failure is recorded and the decoded counts stay
// 0. The mesh must have dracoData and an unwrapped set.
UvAreas uvAreas(const Mesh& mesh) {
    UvAreas r;
    const int set = mesh.vertices->unwrapped.set;
    const std::vector<float>& uv = mesh.vertices->texCoords[set];
    // Twice the signed area, worked out in double so that tiny triangles don't vanish in rounding.
    // The corners (0,0), (1,0), (0,1) give 1; swapping the last two gives -1, which is how a flip
    // shows.
    auto area = [](const float* a, const float* b, const float* c) {
        return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
    };
    const std::vector<uint32_t>& in = *mesh.indices;
    for (size_t t = 0; t + 2 < in.size(); t += 3)
        r.withArea += area(&uv[2 * in[t]], &uv[2 * in[t + 1]], &uv[2 * in[t + 2]]) > 0;
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(mesh.dracoData->bytes.data()), mesh.dracoData->bytes.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    EXPECT_TRUE(decoded.ok());
    if (!decoded.ok()) return r;
    const draco::Mesh& out = *decoded.value();
    const draco::PointAttribute* attribute = nullptr;
    // The semantic is found by counting up from TexCoord0, so the set semantics must be
    // consecutive. The attribute's dracoId then serves as its unique id in the decoded mesh.
    for (const DracoAttribute& a : mesh.dracoData->attributes)
        if (a.semantic == Semantic(int32_t(Semantic::TexCoord0) + set))
            attribute = out.GetAttributeByUniqueId(uint32_t(a.dracoId));
    EXPECT_NE(attribute, nullptr);
    if (!attribute) return r;
    for (draco::FaceIndex f(0); f < out.num_faces(); ++f) {
        float t[3][2];
        // Points can share attribute values, so the lookup goes from the face's point through the
        // attribute's own mapping, not straight into its values.
        for (int k = 0; k < 3; ++k) attribute->GetMappedValue(out.face(f)[k], t[k]);
        const double a = area(t[0], t[1], t[2]);
        r.emptyDecoded += a == 0;
        r.flippedDecoded += a < 0;
    }
    return r;
}

// Coordinates made by unwrapping come back from the Draco stream with every
// triangle that had UV area keeping it, unflipped: they are quantized as
// finely as their atlas and triangles need. Bits the user gives are used as
// given; when too few for the atlas, one warning names the figure.
TEST(Draco, UnwrappedCoordinatesKeepTheirTriangles) {
    const struct Case {
        const char* name;
        bool given;
        int32_t bits;
        bool keep;
    } cases[] = {
        {"bits chosen for the atlas", false, 10, true},
        {"too few bits given", true, 10, false},
        {"enough bits given", true, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two geometries of a small head each, about 3 500 triangles, most
        // of them smaller than a texel of their atlas.
        const uvtest::TriMesh head = uvtest::monkeyHead(12);
        std::vector<Mesh*> meshes;
        for (int i = 0; i < 2; ++i) {
            Mesh* mesh = new Mesh;
            mesh->vertices = new VertexBufferData;
            mesh->vertices->positions = head.positions;
            mesh->vertices->normals = head.normals;
            mesh->indices = new std::vector<uint32_t>(head.indices);
            meshes.push_back(mesh);
        }
        Scene* scene = sceneWith({meshes[0]});
        Geometry* second = new Geometry;
        second->SetUniqueID(2);
        second->meshes = {meshes[1]};
        scene->geometries.Add(second);
        unwrapUV(scene, UnwrapOptions());
        ASSERT_EQ(meshes[0]->vertices->unwrapped.set, 0);
        // A copy of the atlas record, used after compression to build the expected warning with
        // its width and height.
        const UnwrappedTexCoords atlas = meshes[0]->vertices->unwrapped;
        EXPECT_GT(atlas.atlasWidth, 0u);
        const int32_t needed = UnwrappedTexcoordBits(*meshes[0]->vertices, *meshes[0]->indices);
        // Guards the premise of the table: were 10 bits enough for this atlas, the second case
        // would lose nothing.
        EXPECT_GT(needed, 10);

        DracoCompressOptions options;
        options.texcoordBits = c.bits;
        options.texcoordBitsGiven = c.given;
        testing::internal::CaptureStderr();
        DracoCompress(scene, options);
        const std::string err = testing::internal::GetCapturedStderr();
        for (const Mesh* mesh : meshes) {
            ASSERT_TRUE(mesh->dracoData != nullptr);
            const UvAreas areas = uvAreas(*mesh);
            // Every source triangle must have positive UV area, or the zero counts below could
            // hide triangles that were empty before encoding.
            EXPECT_EQ(areas.withArea, head.indices.size() / 3);
            if (c.keep) {
                EXPECT_EQ(areas.emptyDecoded, 0u);
                EXPECT_EQ(areas.flippedDecoded, 0u);
            } else {
                EXPECT_GT(areas.emptyDecoded + areas.flippedDecoded, 0u);
            }
        }
        if (c.given && c.bits < needed) {
            const std::string expected =
                "warning: --draco-texcoord-bits 10 is too few for the texture coordinates made by "
                "UV unwrapping: their atlas of " +
                std::to_string(atlas.atlasWidth) + " x " + std::to_string(atlas.atlasHeight) + " texels needs " +
                std::to_string(needed) + " bits, or some triangles lose their UV area or flip\n";
            // Two meshes are compressed but the text must appear once, since equality leaves no
            // room for a repeat. The 10 in the text is tied to the second case.
            EXPECT_EQ(err, expected);
        } else {
            EXPECT_EQ(err, "");
        }
        delete scene;
    }
}

TEST(Draco, DecodesBackWithinQuantization) {
    uvtest::TriMesh sphere = uvtest::uvSphere(2, 12, 16);
    Mesh* mesh = new Mesh;
    mesh->vertices = new VertexBufferData;
    mesh->vertices->positions = sphere.positions;
    mesh->vertices->normals = sphere.normals;
    for (size_t i = 0; i < sphere.positions.size(); i += 3) {
        // Maps x and y from the sphere's -2 to 2 onto 0 to 1, so the texture coordinates span
        // exactly the range that their tolerance assumes.
        mesh->vertices->texCoords[0].push_back(sphere.positions[i] * 0.25f + 0.5f);
        mesh->vertices->texCoords[0].push_back(sphere.positions[i + 1] * 0.25f + 0.5f);
    }
    mesh->indices = new std::vector<uint32_t>(sphere.indices);
    Scene* scene = sceneWith({mesh});
    DracoCompressOptions options;
    DracoCompress(scene, options);
    ASSERT_TRUE(mesh->dracoData != nullptr);

    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(mesh->dracoData->bytes.data()), mesh->dracoData->bytes.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    ASSERT_TRUE(decoded.ok()) << decoded.status().error_msg();
    const draco::Mesh& out = *decoded.value();
    EXPECT_EQ(int32_t(out.num_faces()) * 3, mesh->dracoData->indexCount);
    EXPECT_EQ(out.num_faces(), sphere.indices.size() / 3);
    EXPECT_EQ(int32_t(out.num_points()), mesh->dracoData->vertexCount);

    const draco::PointAttribute* pos = out.GetAttributeByUniqueId(uint32_t(mesh->dracoData->attributes[0].dracoId));
    // The mesh has positions, normals and one texture set, listed in that order, so index 2 is the
    // texture coordinates.
    const draco::PointAttribute* uv = out.GetAttributeByUniqueId(uint32_t(mesh->dracoData->attributes[2].dracoId));
    ASSERT_NE(pos, nullptr);
    ASSERT_NE(uv, nullptr);
    // Quantization error: half a step of the range over 2^bits - 1 steps.
    const double posTolerance = 4.0 / ((1 << options.positionBits) - 1);
    const double uvTolerance = 1.0 / ((1 << options.texcoordBits) - 1);
    const std::vector<float>& srcUv = mesh->vertices->texCoords[0];
    // Every decoded corner matches an input corner of a triangle of the same
    // three positions, in position and texture coordinates.
    auto near = [](const float* a, const float* b, int n, double tol) {
        for (int i = 0; i < n; ++i)
            if (std::fabs(double(a[i]) - double(b[i])) > tol) return false;
        return true;
    };
    size_t unmatched = 0;
    // Each decoded triangle is searched for among all source triangles, because the encoder may
    // reorder both faces and points. The cost is the product of the two counts, which is fine for
    // a small sphere.
    for (draco::FaceIndex f(0); f < out.num_faces(); ++f) {
        float p[3][3], t[3][2];
        for (int k = 0; k < 3; ++k) {
            pos->GetMappedValue(out.face(f)[k], p[k]);
            uv->GetMappedValue(out.face(f)[k], t[k]);
        }
        bool found = false;
        for (size_t g = 0; g < sphere.indices.size() && !found; g += 3)
            for (int rot = 0; rot < 3 && !found; ++rot) {
                bool all = true;
                for (int k = 0; k < 3 && all; ++k) {
                    // Tries the three starting corners: with rot 1 the source corners are taken as
                    // 1, 2, 0. Mirrored orders are not tried, so a triangle whose winding was
                    // reversed stays unmatched.
                    uint32_t v = sphere.indices[g + size_t((k + rot) % 3)];
                    all = near(p[k], &sphere.positions[3 * v], 3, posTolerance) &&
                          near(t[k], &srcUv[2 * v], 2, uvTolerance);
                }
                found = all;
            }
        if (!found) ++unmatched;
    }
    EXPECT_EQ(unmatched, 0u);
    delete scene;
}

}  // namespace
