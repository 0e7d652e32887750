// Reading accessor data: component types, normalization, strides, sparse data and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glb_builder.h"
#include "readers/gltf/GltfAccessor.h"

using glbtest::Doc;

// Checks ConvertComponent<To, From>(value, normalized) on single values, with no document
// involved. The first block covers normalized values and integer wrap-around, the second covers
// plain floats. The extra parentheses around each call are needed because the macro would
// otherwise split its arguments at the comma between the template arguments.
TEST(GltfAccessor, ComponentConversions) {
    // A signed byte is divided by 127, so -128 gives about -1.008 and has to be clamped to -1; 127
    // gives exactly 1.
    EXPECT_EQ((ConvertComponent<float, int8_t>(-128, true)), -1.0f);
    EXPECT_EQ((ConvertComponent<float, int8_t>(127, true)), 1.0f);
    EXPECT_EQ((ConvertComponent<float, uint8_t>(128, true)), 0.5019608f);
    // A normalized negative has no counterpart in an unsigned target and becomes 0. The positive
    // case scales and truncates: 1 / 127 * 65535 is 516.02, giving 516.
    EXPECT_EQ((ConvertComponent<uint16_t, int8_t>(-1, true)), 0);
    EXPECT_EQ((ConvertComponent<uint16_t, int8_t>(1, true)), 516);
    // 65535 / 255 is exactly 257, so each of the 256 byte values has an exact result. A conversion
    // that lost a little precision and then truncated would come out one too low for some of them.
    for (int c = 0; c < 256; ++c) EXPECT_EQ((ConvertComponent<uint16_t, uint8_t>(uint8_t(c), true)), c * 257);
    // 0.5 * 65535 is 32767.5 and is truncated, not rounded.
    EXPECT_EQ((ConvertComponent<uint16_t, float>(0.5f, true)), 32767);
    EXPECT_EQ((ConvertComponent<uint16_t, float>(1.0f, true)), 65535);
    // NaN ends at the top of the range when normalized, but at 0 when converted plainly, as the
    // checks further down show.
    EXPECT_EQ((ConvertComponent<uint16_t, float>(std::nanf(""), true)), 65535);
    // Without normalization a negative integer wraps modulo the target's size: -1 becomes 2^16 - 1
    // here and 2^32 - 1 for the 32-bit target.
    EXPECT_EQ((ConvertComponent<uint16_t, int8_t>(-1, false)), 65535);
    EXPECT_EQ((ConvertComponent<uint32_t, int8_t>(-1, false)), 4294967295u);
    // The normalized flag changes nothing for float to float: 7.5 is neither scaled nor clamped to
    // 1.
    EXPECT_EQ((ConvertComponent<float, float>(7.5f, true)), 7.5f);
    EXPECT_EQ((ConvertComponent<uint16_t, uint16_t>(40000, true)), 40000);
    // Plain float to integer: truncated and saturated; NaN gives 0.
    EXPECT_EQ((ConvertComponent<uint16_t, float>(3.9f, false)), 3);
    EXPECT_EQ((ConvertComponent<uint16_t, float>(-5.0f, false)), 0);
    EXPECT_EQ((ConvertComponent<uint16_t, float>(1e9f, false)), 65535);
    // Casting a float that is out of range for the integer type is undefined behaviour in C++, so
    // the conversion has to limit the value before it casts. The same holds for NaN and infinity
    // below.
    EXPECT_EQ((ConvertComponent<uint32_t, float>(1e30f, false)), 4294967295u);
    EXPECT_EQ((ConvertComponent<uint32_t, float>(std::nanf(""), false)), 0u);
    EXPECT_EQ((ConvertComponent<uint32_t, double>(std::numeric_limits<double>::infinity(), false)), 4294967295u);
}

// Reads seven accessors of four values, one per component type, as float, uint16_t and uint32_t,
// first plain and then normalized. The accessor index picks the row in each expectation table, so
// a component type added or moved here needs the same change in all five tables.
TEST(GltfAccessor, EveryComponentTypeWithAndWithoutNormalization) {
    glbtest::Builder b;
    b.accessor(std::vector<int8_t>{-128, -1, 0, 127}, 5120, "SCALAR", 4);
    b.accessor(std::vector<uint8_t>{0, 1, 128, 255}, 5121, "SCALAR", 4);
    b.accessor(std::vector<int16_t>{-32768, -1, 0, 32767}, 5122, "SCALAR", 4);
    b.accessor(std::vector<uint16_t>{0, 1, 32768, 65535}, 5123, "SCALAR", 4);
    b.accessor(std::vector<int32_t>{-7, -1, 0, 2147483647}, 5124, "SCALAR", 4);
    b.accessor(std::vector<uint32_t>{0, 1, 70000, 4294967295u}, 5125, "SCALAR", 4);
    b.accessor(std::vector<float>{-1.5f, 0.25f, 0.5f, 2.0f}, 5126, "SCALAR", 4);
    Doc doc(b);
    // The largest 32-bit values have no exact float. 2147483647 and 4294967295 round up to 2^31
    // and 2^32, and the literals here round the same way, so exact comparison still works.
    const std::vector<float> plainF[] = {{-128, -1, 0, 127},         {0, 1, 128, 255},
                                         {-32768, -1, 0, 32767},     {0, 1, 32768, 65535},
                                         {-7, -1, 0, 2147483647.0f}, {0, 1, 70000, 4294967295.0f},
                                         {-1.5f, 0.25f, 0.5f, 2.0f}};
    // Integers wrap modulo 65536: -128 becomes 65408, -7 becomes 65529 and 70000 becomes 4464. The
    // float row at the end is truncated and limited instead, so -1.5 gives 0 rather than a wrapped
    // value.
    const std::vector<uint16_t> plainU16[] = {{65408, 65535, 0, 127},
                                              {0, 1, 128, 255},
                                              {32768, 65535, 0, 32767},
                                              {0, 1, 32768, 65535},
                                              {65529, 65535, 0, 65535},
                                              {0, 1, 4464, 65535},
                                              {0, 0, 0, 2}};
    // Signed sources are sign-extended before they wrap, so -128 becomes 2^32 - 128 and -32768
    // becomes 2^32 - 32768.
    const std::vector<uint32_t> plainU32[] = {{4294967168u, 4294967295u, 0, 127},
                                              {0, 1, 128, 255},
                                              {4294934528u, 4294967295u, 0, 32767},
                                              {0, 1, 32768, 65535},
                                              {4294967289u, 4294967295u, 0, 2147483647u},
                                              {0, 1, 70000, 4294967295u},
                                              {0, 0, 0, 2}};
    // Signed types divide by their positive maximum and clamp the lowest value to -1. The
    // quotients for the 32-bit rows are formed in double and narrowed once. The float row is the
    // same as in the plain table, values outside -1 to 1 included.
    const std::vector<float> normF[] = {{-1, -1.0f / 127, 0, 1},
                                        {0, 1.0f / 255, 128.0f / 255, 1},
                                        {-1, -1.0f / 32767, 0, 1},
                                        {0, 1.0f / 65535, 32768.0f / 65535, 1},
                                        {float(-7.0 / 2147483647), float(-1.0 / 2147483647), 0, 1},
                                        {0, float(1.0 / 4294967295.0), float(70000 / 4294967295.0), 1},
                                        {-1.5f, 0.25f, 0.5f, 2.0f}};
    // Negatives give 0 and fractions are cut off: 70000 / 4294967295 * 65535 is about 1.07 and
    // gives 1, while 0.25 * 65535 is 16383.75 and gives 16383. Unlike the float target, this one
    // clamps float sources, so 2.0 ends at 65535.
    const std::vector<uint16_t> normU16[] = {{0, 0, 0, 65535},        {0, 257, 32896, 65535}, {0, 0, 0, 65535},
                                             {0, 1, 32768, 65535},    {0, 0, 0, 65535},       {0, 0, 1, 65535},
                                             {0, 16383, 32767, 65535}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc.get<float>(i), plainF[i]) << "float " << i;
        EXPECT_EQ(doc.get<uint16_t>(i), plainU16[i]) << "u16 " << i;
        EXPECT_EQ(doc.get<uint32_t>(i), plainU32[i]) << "u32 " << i;
        // The flag is set on a copy, so the document's own accessor stays unnormalized. Passing
        // the accessor itself rather than its index is what lets the changed copy be read.
        gltf::Accessor a = doc.data.gltf.accessors[size_t(i)];
        a.normalized = true;
        std::vector<float> f = ExtractAccessorData<float>(a, doc.state);
        // This must stop the test on failure, since the loop below indexes four elements.
        ASSERT_EQ(f.size(), 4u);
        // The quotients may differ from the expected ones in the last bits, so this comparison
        // allows a few units in the last place; the integer results are compared exactly.
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(f[size_t(k)], normF[i][size_t(k)]) << "normalized float " << i << "," << k;
        EXPECT_EQ(ExtractAccessorData<uint16_t>(a, doc.state), normU16[i]) << "normalized u16 " << i;
    }
}

// Covers data that is not tightly packed, and the attribute name deciding whether integer data is
// normalized.
TEST(GltfAccessor, StridesOffsetsAndAttributeNames) {
    glbtest::Builder b;
    // VEC2 floats with 4 bytes of padding after each element.
    std::vector<float> strided = {1, 2, -1, 3, 4, -1, 5, 6, -1};
    // Each element has 8 bytes of data in a stride of 12. The -1 values sit in the padding, so a
    // reader that ignored the stride would show them in its result.
    int v = b.view(strided, 12);
    b.accessor("\"bufferView\":" + std::to_string(v) + ",\"componentType\":5126,\"type\":\"VEC2\",\"count\":3");
    b.accessor("\"bufferView\":" + std::to_string(v) +
               ",\"byteOffset\":12,\"componentType\":5126,\"type\":\"VEC2\",\"count\":2");
    // The accessor is not marked as normalized, so any scaling seen below comes from the attribute
    // name.
    int colors = b.accessor(std::vector<uint8_t>{0, 51, 255, 255}, 5121, "VEC4", 1);
    Doc doc(b);
    EXPECT_EQ(doc.get<float>(0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(doc.get<float>(1), (std::vector<float>{3, 4, 5, 6}));

    // Three names share one accessor, which leaves the name as the only difference between their
    // results. Index 99 lies past the accessors that exist.
    gltf::AttributeMap attrs{{"COLOR_0", colors}, {"COLOR_1", colors}, {"JOINTS_0", colors}, {"BAD", 99}};
    // COLOR_0 is normalized even though its accessor does not ask for it: 51 / 255 is 0.2. COLOR_1
    // and JOINTS_0 keep the raw 51.
    EXPECT_EQ(ExtractAccessorData<float>("COLOR_0", attrs, doc.state), (std::vector<float>{0, 0.2f, 1, 1}));
    EXPECT_EQ(ExtractAccessorData<float>("COLOR_1", attrs, doc.state), (std::vector<float>{0, 51, 255, 255}));
    EXPECT_EQ(ExtractAccessorData<uint16_t>("JOINTS_0", attrs, doc.state), (std::vector<uint16_t>{0, 51, 255, 255}));
    // A missing attribute and a bad accessor index look the same through this call: both give an
    // empty vector. ExtractAttribute is the call that tells them apart.
    EXPECT_TRUE(ExtractAccessorData<float>("NORMAL", attrs, doc.state).empty());
    EXPECT_TRUE(ExtractAccessorData<float>("BAD", attrs, doc.state).empty());
}

// Checks that substitutions land on the right elements, over a dense base and over zeros, and that
// a substitution out of range costs only itself.
TEST(GltfAccessor, SparseSubstitutions) {
    glbtest::Builder b;
    // Each VEC3 repeats its own index, so the results show which elements were replaced and which
    // were kept.
    int base = b.view(std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
    int idx = b.view(std::vector<uint16_t>{1, 3});
    int val = b.view(std::vector<float>{10, 11, 12, 30, 31, 32});
    int ubase = b.view(std::vector<uint8_t>{0, 51, 102, 255});
    int uidx = b.view(std::vector<uint8_t>{2});
    int uval = b.view(std::vector<uint8_t>{255});
    // The bad index comes first on purpose: the good one after it must still take the second value
    // triple, not the first.
    int bigIdx = b.view(std::vector<uint16_t>{4, 0});
    // The text starts with a comma because it follows the accessor's other properties. It fixes
    // the index type to 16 bits, so the accessor with byte indices below spells out its sparse
    // part by hand.
    auto sparse = [](int count, int indices, int values) {
        return ",\"sparse\":{\"count\":" + std::to_string(count) +
               ",\"indices\":{\"bufferView\":" + std::to_string(indices) +
               ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(values) + "}}";
    };
    // 0: dense base with substitutions; 1: no base view (zeros); 2: normalized bytes.
    b.accessor("\"bufferView\":" + std::to_string(base) + ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":4" +
               sparse(2, idx, val));
    b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":4" + sparse(2, idx, val));
    // Element 2 changes from 102 to 255, which reads as 1: substituted values are normalized like
    // the base values around them.
    b.accessor("\"bufferView\":" + std::to_string(ubase) +
               ",\"componentType\":5121,\"normalized\":true,"
               "\"type\":\"SCALAR\",\"count\":4,\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" +
               std::to_string(uidx) + ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(uval) +
               "}}");
    // 3: the first substitution names element 4 of 4: only it is left out.
    b.accessor("\"bufferView\":" + std::to_string(base) + ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":4" +
               sparse(2, bigIdx, val));
    // The name given here is the one the warning below has to quote.
    Doc doc(b, "", "sparse.glb");
    EXPECT_EQ(doc.get<float>(0), (std::vector<float>{0, 0, 0, 10, 11, 12, 2, 2, 2, 30, 31, 32}));
    EXPECT_EQ(doc.get<float>(1), (std::vector<float>{0, 0, 0, 10, 11, 12, 0, 0, 0, 30, 31, 32}));
    EXPECT_EQ(doc.get<float>(2), (std::vector<float>{0, 0.2f, 1, 1}));
    // The indices and values read for the substitutions are freed once
    // applied: only the three results stay counted against the limit.
    EXPECT_EQ(doc.state.extractedBytes, int64_t(12 + 12 + 4) * 4);
    // Capturing starts just before the two extractions of accessor 3. The whole captured text is
    // compared, so a second copy of the warning would fail the test. The byte total is checked
    // before this point because these extractions would add to it.
    testing::internal::CaptureStderr();
    Extracted<float> partly = ExtractAccessor<float>(3, doc.state);
    ExtractAccessor<float>(3, doc.state);  // said once per accessor
    const std::string err = testing::internal::GetCapturedStderr();
    // Leaving out a substitution does not refuse the accessor: the status is still Read, and
    // sparseLeftOut carries the count.
    EXPECT_EQ(partly.status, ExtractStatus::Read);
    EXPECT_EQ(partly.sparseLeftOut, 1);
    EXPECT_EQ(partly.values, (std::vector<float>{30, 31, 32, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(err,
              "warning: glTF input 'sparse.glb': accessor 3: 1 of its 2 sparse substitutions names an element past "
              "its 4; it is left out\n");
}

// Checks that an extraction without data reports the reason, and that absent, empty and refused
// stay distinct results. The views and accessors are referred to by position, so the order in
// which they are added matters throughout.
TEST(GltfAccessor, NothingSaysWhy) {
    glbtest::Builder b;
    // This is view 0 and the only data in the chunk. Four floats fill it exactly, so a count of 5,
    // or a count of 4 at offset 4, needs 20 bytes and is refused.
    int v = b.view(std::vector<float>{1, 2, 3, 4});  // 16 bytes
    const std::string view = "\"bufferView\":" + std::to_string(v);
    // A row's position is also its accessor index, and views 1 to 8 are the ones pushed below.
    // Several sizes would look valid if cut to 32 bits: a count of 4294967297 is 2^32 + 1 and
    // would turn into 1. The MAT4 without a view would need 128 GB of zeros.
    const std::pair<std::string, Refusal> refused[] = {
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":5", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":4,\"byteOffset\":4", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":1,\"byteOffset\":-4", Refusal::NegativeOffset},
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":2147483647", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"MAT4\",\"count\":1", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":-1", Refusal::NegativeCount},
        {"\"bufferView\":9,\"componentType\":5126,\"count\":1", Refusal::BufferViewIndex},
        {"\"bufferView\":-2,\"componentType\":5126,\"count\":1", Refusal::BufferViewIndex},
        {"\"bufferView\":1,\"componentType\":5126,\"count\":1", Refusal::OutsideChunk},
        {"\"bufferView\":2,\"componentType\":5126,\"count\":1", Refusal::NegativeOffset},
        {"\"bufferView\":3,\"componentType\":5126,\"count\":1", Refusal::Stride},
        {"\"bufferView\":4,\"componentType\":5126,\"count\":1", Refusal::OutsideChunk},
        {"\"componentType\":5126,\"type\":\"MAT4\",\"count\":2000000000", Refusal::TooManyZeros},
        // Sizes of 2^31 and more are read as they are, never as absent (0).
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":1,\"byteOffset\":2147483648",
         Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":4294967297", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":9223372036854775807", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"count\":2,\"byteOffset\":9223372036854775807", Refusal::OutsideView},
        {view + ",\"componentType\":5126,\"count\":1,\"byteOffset\":18446744073709551615", Refusal::OutsideView},
        {"\"bufferView\":5,\"componentType\":5126,\"count\":1", Refusal::OutsideChunk},
        {"\"bufferView\":6,\"componentType\":5126,\"count\":1", Refusal::OutsideChunk},
        {"\"bufferView\":7,\"componentType\":5126,\"type\":\"VEC2\",\"count\":2", Refusal::OutsideView},
        // Views of a buffer other than the binary chunk's are not read.
        {"\"bufferView\":8,\"componentType\":5126,\"count\":1", Refusal::UnreadBuffer},
    };
    // Views that lie outside the chunk, are negative or have a stride below the element size.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":8,\"byteLength\":16}");
    // View 2. Views 1 to 8 are pushed as raw text right after view 0, and the table names them by
    // these numbers; inserting one in between would shift the later cases.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":-8,\"byteLength\":16}");
    b.views.push_back("{\"buffer\":0,\"byteOffset\":0,\"byteLength\":16,\"byteStride\":2}");
    // Offset and length each fit in 32 bits, but their sum, 4294967294, does not fit in a signed
    // 32-bit integer.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":2147483647,\"byteLength\":2147483647}");
    // 2^32 would become offset 0 if cut to 32 bits, and the view would then match the valid one.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":4294967296,\"byteLength\":16}");
    b.views.push_back("{\"buffer\":0,\"byteOffset\":0,\"byteLength\":18446744073709551615}");
    // The stride is 2^32 + 8. Cut to 32 bits it would be 8, and the two VEC2 elements that use
    // this view would fit its 16 bytes exactly.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":0,\"byteLength\":16,\"byteStride\":4294967304}");
    // Only the buffer index differs from a valid view, so the refusal can have no other cause.
    b.views.push_back("{\"buffer\":1,\"byteOffset\":0,\"byteLength\":16}");
    // These have to be the first accessors added, because the loop below uses the table index as
    // the accessor index.
    for (const auto& c : refused) b.accessor(c.first);
    const int empty = b.accessor(view + ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":0");
    const int zeros = b.accessor("\"componentType\":5126,\"type\":\"VEC3\",\"count\":2");
    // This has to stay the last accessor: the index after it serves below as one past the end.
    const int unknown = b.accessor(view + ",\"count\":1");
    Doc doc(b);
    // The binding keeps only known codes; types outside them come from memory.
    gltf::Accessor odd = doc.data.gltf.accessors[size_t(unknown)];
    odd.componentType = gltf::ComponentType(9);
    EXPECT_EQ(ExtractAccessor<float>(odd, doc.state).refusal, Refusal::ComponentType);
    // The component type is made valid again so that the element type is the only thing left to
    // refuse.
    odd.componentType = gltf::FLOAT;
    odd.type = gltf::ElementType(9);
    EXPECT_EQ(ExtractAccessor<float>(odd, doc.state).refusal, Refusal::ElementType);
    for (size_t i = 0; i < sizeof(refused) / sizeof(refused[0]); ++i) {
        // Each case goes through both ways in, by accessor object and by index, and with two
        // target types; the reason must not depend on either.
        Extracted<float> f = ExtractAccessor<float>(doc.data.gltf.accessors[i], doc.state);
        Extracted<uint32_t> u = ExtractAccessor<uint32_t>(int(i), doc.state);
        EXPECT_EQ(f.status, ExtractStatus::Refused) << i;
        EXPECT_EQ(f.refusal, refused[i].second) << i << ": " << RefusalText(f.refusal);
        EXPECT_EQ(u.refusal, refused[i].second) << i;
        EXPECT_TRUE(f.values.empty() && u.values.empty()) << i;
    }
    // A count of 0 over a valid view is Empty, not an error. Index -1 counts as no accessor given
    // and is Absent, while an index past the end is a refusal.
    EXPECT_EQ(ExtractAccessor<float>(empty, doc.state).status, ExtractStatus::Empty);
    EXPECT_EQ(ExtractAccessor<float>(-1, doc.state).status, ExtractStatus::Absent);
    EXPECT_EQ(ExtractAccessor<float>(unknown + 1, doc.state).refusal, Refusal::AccessorIndex);
    gltf::AttributeMap attrs{{"POSITION", zeros}, {"NORMAL", 99}};
    // An attribute that is not in the map is Absent; one that is there but names accessor 99 is
    // refused.
    EXPECT_EQ(ExtractAttribute<float>("TEXCOORD_0", attrs, doc.state).status, ExtractStatus::Absent);
    EXPECT_EQ(ExtractAttribute<float>("NORMAL", attrs, doc.state).refusal, Refusal::AccessorIndex);
    // Neither a buffer view nor sparse data: zeros.
    Extracted<float> z = ExtractAttribute<float>("POSITION", attrs, doc.state);
    EXPECT_EQ(z.status, ExtractStatus::Read);
    EXPECT_EQ(z.values, std::vector<float>(6, 0.0f));
    // The size is the first index past the end, so this tests the upper bound exactly.
    EXPECT_EQ(FindAccessor(int(b.accessors.size()), doc.state), nullptr);
    EXPECT_EQ(FindAccessor(-1, doc.state), nullptr);
}

// Checks the reasons given when the sparse part itself cannot be applied. Unlike a single index
// out of range, these problems refuse the whole accessor.
TEST(GltfAccessor, SparseRefusalsSayWhy) {
    glbtest::Builder b;
    int base = b.view(std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
    int idx = b.view(std::vector<uint16_t>{1, 3});
    int val = b.view(std::vector<float>{10, 11, 12, 30, 31, 32});
    auto sparse = [](int count, int indices, int values) {
        return ",\"sparse\":{\"count\":" + std::to_string(count) +
               ",\"indices\":{\"bufferView\":" + std::to_string(indices) +
               ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(values) + "}}";
    };
    const std::string vec3 = "\"bufferView\":" + std::to_string(base) + ",\"componentType\":5126,\"type\":\"VEC3\"";
    // Two substitutions for an accessor of one element: the sparse count may not exceed the
    // accessor's.
    b.accessor(vec3 + ",\"count\":1" + sparse(2, idx, val));
    // The base fits, since three VEC4 take the view's 48 bytes. The two substitute values need 32
    // bytes and their view has 24, so the sparse part is at fault.
    b.accessor("\"bufferView\":" + std::to_string(base) + ",\"componentType\":5126,\"type\":\"VEC4\",\"count\":3" +
               sparse(2, idx, val));
    // The value view is too short for MAT4 here as well, yet the expected reason is the number of
    // zeros, so that check has to come before the sparse parts are read.
    b.accessor("\"componentType\":5126,\"type\":\"MAT4\",\"count\":2000000000" + sparse(2, idx, val));
    // View 99 does not exist. A bad view inside the sparse part is reported as SparseParts, not as
    // BufferViewIndex.
    b.accessor(vec3 + ",\"count\":4" + sparse(2, idx, 99));
    Doc doc(b);
    const Refusal expected[] = {Refusal::SparseCount, Refusal::SparseParts, Refusal::TooManyZeros,
                                Refusal::SparseParts};
    for (int i = 0; i < 4; ++i) {
        Extracted<float> f = ExtractAccessor<float>(i, doc.state);
        EXPECT_EQ(f.status, ExtractStatus::Refused) << i;
        EXPECT_EQ(f.refusal, expected[i]) << i << ": " << RefusalText(f.refusal);
    }
}

// Checks that the limit counts the bytes extracted, not the size of the file, and that passing it
// is final for the load state.
TEST(GltfAccessor, TheLimitRefusesEverythingOnceReached) {
    // A small file whose accessors all cover one large view: each reads, until
    // the total passes the limit; from then on every extraction is refused.
    glbtest::Builder b;
    std::vector<float> floats(1 << 20, 1.0f);  // 4 MiB
    // All 40 accessors share this one view, so the file holds 4 MiB while reading them all would
    // extract 160 MiB. The test needs the limit to be below that total.
    int v = b.view(floats);
    for (int i = 0; i < 40; ++i)
        b.accessor("\"bufferView\":" + std::to_string(v) +
                   ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":" + std::to_string(floats.size()));
    Doc doc(b);
    int read = 0;
    for (int i = 0; i < 40; ++i) read += ExtractAccessor<float>(i, doc.state).status == ExtractStatus::Read ? 1 : 0;
    const int64_t limit = ExtractionLimit(doc.data);
    // Each read adds 4 MiB and a total equal to the limit is still allowed, hence the rounded-down
    // quotient. A limit of 64 MiB, for example, would let 16 reads through.
    EXPECT_EQ(read, int(limit / int64_t(floats.size() * 4)));
    EXPECT_TRUE(doc.state.overBudget);
    // Accessor 0 was the first one tried and read without trouble; now it is refused because of
    // the state, not because of its own data.
    EXPECT_EQ(ExtractAccessor<float>(0, doc.state).refusal, Refusal::OverBudget);
}

// Compares extraction from a file on disk with the same document held in memory, first with the
// whole file and then with its end cut off.
TEST(GltfAccessor, ReadFromTheInputFileAsFromMemory) {
    // The reader leaves the binary chunk in the input file: packed, strided
    // and converted data must come out of the file as out of memory, and data
    // beyond what a cut-short file holds must not be read.
    glbtest::Builder b;
    b.floats({1, 2, 3, 4, 5, 6}, "VEC3");
    int v = b.view(std::vector<float>{1, 2, -1, 3, 4, -1}, 12);
    b.accessor("\"bufferView\":" + std::to_string(v) + ",\"componentType\":5126,\"type\":\"VEC2\",\"count\":2");
    b.accessor(std::vector<uint8_t>{0, 51, 255, 255}, 5121, "VEC4", 1, ",\"normalized\":true");
    b.accessor(std::vector<uint16_t>{7, 65535}, 5123, "SCALAR", 2);
    // This has to be the last data added: the cut below takes bytes from the end of the file and
    // must reach this accessor only.
    const int last = b.floats({8, 9}, "VEC2");
    Doc memory(b);
    std::string bytes = b.glb("");
    const std::string path = glbtest::inputDir("gltfin_accessor_file") + "/input.glb";
    // The whole file has to come first, since the second pass shortens the same bytes in place.
    for (bool cut : {false, true}) {
        if (cut) {  // the file ends 4 bytes into the last accessor's data
            bytes.resize(bytes.size() - 4);
            // Bytes 8 to 11 of a GLB header hold the total file length, lowest byte first. They
            // are rewritten to match the shortened file, so the header agrees with the real size;
            // a length of 300, for instance, is stored as 44, 1, 0, 0. The chunk's own length is
            // left alone and now claims more than the file has.
            for (int i = 0; i < 4; ++i) bytes[8 + size_t(i)] = char((bytes.size() >> (8 * i)) & 0xFF);
        }
        testsupport::writeFile(path, bytes);
        // Data and state are new in each pass, so nothing read from the whole file can carry over
        // to the cut one.
        GltfData data;
        // Opening the cut file must still succeed; the loss shows only when the last accessor is
        // extracted.
        ASSERT_TRUE(ReadSourceData(path, data));
        gltf::Get(data.gltf, data.document);
        GltfLoadState state;
        state.data = &data;
        for (int i = 0; i <= last; ++i) {
            const gltf::Accessor& accessor = data.gltf.accessors.at(size_t(i));
            // Half of the last accessor's 8 bytes are still in the file, but it must give nothing
            // rather than a partial result. The accessors before it are unaffected.
            const bool readable = !cut || i != last;
            EXPECT_EQ(ExtractAccessorData<float>(accessor, state),
                      readable ? memory.get<float>(i) : std::vector<float>())
                << i << cut;
            EXPECT_EQ(ExtractAccessorData<uint32_t>(accessor, state),
                      readable ? memory.get<uint32_t>(i) : std::vector<uint32_t>())
                << i << cut;
            // Without this, two empty results would compare equal and the checks above would pass
            // with nothing read.
            EXPECT_FALSE(memory.get<float>(i).empty()) << i;
        }
    }
}
