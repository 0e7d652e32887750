// glTF animations: channels of every path with LINEAR, STEP and CUBICSPLINE samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "glb_builder.h"

using glbtest::load;

namespace {

std::vector<float> iota(size_t n, float start = 0) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

std::string sampler(int input, int output, const char* interpolation) {
    return "{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) + ",\"interpolation\":\"" +
           interpolation + "\"}";
}

std::string channel(int sampler, int node, const char* path) {
    return "{\"sampler\":" + std::to_string(sampler) + ",\"target\":{\"node\":" + std::to_string(node) +
           ",\"path\":\"" + path + "\"}}";
}

}  // namespace

TEST(GltfAnimation, ChannelsOfEveryPathAndInterpolation) {
    glbtest::Builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    int d = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int t2 = b.floats({0, 1}, "SCALAR");
    int t3 = b.floats({0, 0.5f, 1}, "SCALAR");
    int t4 = b.floats({0, 1, 2, 3}, "SCALAR");
    int v9 = b.floats(iota(9), "SCALAR");
    int v8 = b.floats(iota(8, 100), "SCALAR");
    int v12 = b.floats(iota(12, 200), "SCALAR");
    int v24 = b.floats(iota(24, 300), "SCALAR");
    int v18 = b.floats(iota(18, 400), "SCALAR");
    std::string samplers =
        "[" + sampler(t3, v9, "LINEAR") + "," + sampler(t3, v9, "STEP") + "," + sampler(t2, v24, "CUBICSPLINE") + "," +
        sampler(t2, v18, "CUBICSPLINE") + "," + sampler(t4, v8, "LINEAR") + "," + sampler(t2, v12, "CUBICSPLINE") +
        "," + sampler(t3, v8, "LINEAR") + "," + sampler(t3, 99, "LINEAR") + "," + sampler(t4, v8, "STEP") + "]";
    std::string channels = "[" + channel(0, 5, "translation") + "," + channel(1, 2, "scale") + "," +
                           channel(2, 2, "rotation") + "," + channel(3, 5, "scale") + "," + channel(4, 6, "weights") +
                           "," + channel(5, 7, "weights") + "," + channel(6, 3, "translation") + "," +
                           channel(7, 4, "translation") + "," + channel(8, 1, "weights") + "," +
                           channel(0, 1, "pointer") + "," + channel(0, 8, "translation") + "," +
                           channel(-1, 1, "scale") + "," + channel(42, 1, "scale") + "]";
    std::string morphMesh = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                            "},\"targets\":[{\"POSITION\":" + std::to_string(d) +
                            "},{\"POSITION\":" + std::to_string(d) + "}]}]}";
    glbtest::Loaded r =
        load(b.glb("\"meshes\":[" + morphMesh +
                   "],"
                   "\"nodes\":[{\"children\":[1,2,3,4,5,6,7]},{},{},{},{},{},{\"mesh\":0},{\"mesh\":0}],"
                   "\"animations\":[{\"name\":\"walk\",\"samplers\":" +
                   samplers + ",\"channels\":" + channels + "}]"));
    ASSERT_TRUE(r.scene) << r.err;
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    const Animation& a = *r.scene->animations.GetAnimation(0);
    EXPECT_EQ(a.name, "walk");
    EXPECT_EQ(a.duration, 3.0f);  // the latest key time of any curve: node 6's weights
    // Node order, not channel order; nodes 1, 3 and 4 keep no keys.
    ASSERT_EQ(a.nodeAnimations.size(), 4u);
    const NodeAnimation& n2 = a.nodeAnimations[0];
    const NodeAnimation& n5 = a.nodeAnimations[1];
    const NodeAnimation& n6 = a.nodeAnimations[2];
    const NodeAnimation& n7 = a.nodeAnimations[3];
    EXPECT_EQ(n2.nodeId, 2u);
    EXPECT_EQ(n5.nodeId, 5u);
    EXPECT_EQ(n6.nodeId, 6u);
    EXPECT_EQ(n7.nodeId, 7u);
    // Only node 2 has rotation keys; its Euler curve has a key at each time
    // of its rotation and scale keys.
    EXPECT_EQ(n2.rotation.times, (std::vector<float>{0, 0.5f, 1}));
    for (const NodeAnimation* n : {&n5, &n6, &n7}) EXPECT_TRUE(n->rotation.times.empty());

    // LINEAR translation: 3 keys of 3 floats.
    EXPECT_EQ(n5.position.interpolation, Linear);
    EXPECT_EQ(n5.position.times, (std::vector<float>{0, 0.5f, 1}));
    ASSERT_EQ(n5.position.values.size(), 3u);
    EXPECT_EQ(n5.position.values[1], Vector3(3, 4, 5));
    EXPECT_TRUE(n5.position.inTangents.empty());
    // STEP scale.
    EXPECT_EQ(n2.scale.interpolation, Step);
    EXPECT_EQ(n2.scale.values[2], Vector3(6, 7, 8));
    // CUBICSPLINE rotation: in-tangent, value, out-tangent per key.
    EXPECT_EQ(n2.quaternion.interpolation, Cubic);
    ASSERT_EQ(n2.quaternion.values.size(), 2u);
    EXPECT_EQ(n2.quaternion.inTangents[0], Vector4(300, 301, 302, 303));
    EXPECT_EQ(n2.quaternion.values[0], Vector4(304, 305, 306, 307));
    EXPECT_EQ(n2.quaternion.outTangents[0], Vector4(308, 309, 310, 311));
    EXPECT_EQ(n2.quaternion.inTangents[1], Vector4(312, 313, 314, 315));
    EXPECT_EQ(n2.quaternion.outTangents[1], Vector4(320, 321, 322, 323));
    // CUBICSPLINE scale.
    EXPECT_EQ(n5.scale.interpolation, Cubic);
    EXPECT_EQ(n5.scale.values[1], Vector3(412, 413, 414));
    EXPECT_EQ(n5.scale.outTangents[1], Vector3(415, 416, 417));
    // Weights, two targets: LINEAR with 4 keys, CUBICSPLINE with 2.
    EXPECT_EQ(n6.weights->interpolation, Linear);
    ASSERT_EQ(n6.weights->values.size(), 4u);
    EXPECT_EQ(n6.weights->values[3], (std::vector<float>{106, 107}));
    EXPECT_EQ(n7.weights->interpolation, Cubic);
    ASSERT_EQ(n7.weights->values.size(), 2u);
    EXPECT_EQ(n7.weights->inTangents[1], (std::vector<float>{206, 207}));
    EXPECT_EQ(n7.weights->values[1], (std::vector<float>{208, 209}));
    EXPECT_EQ(n7.weights->outTangents[1], (std::vector<float>{210, 211}));
}

TEST(GltfAnimation, DisagreeingSamplersAreSkipped) {
    glbtest::Builder b;
    int t3 = b.floats({0, 1, 2}, "SCALAR");
    int t0 = b.accessor("\"bufferView\":" + std::to_string(b.view(std::vector<float>{0})) +
                        ",\"componentType\":5126,\"type\":\"SCALAR\",\"count\":0");
    int v9 = b.floats(iota(9), "SCALAR");
    int v8 = b.floats(iota(8), "SCALAR");
    int v6 = b.floats(iota(6, 50), "SCALAR");
    int v9b = b.floats(iota(9, 500), "SCALAR");
    std::string samplers = "[" + sampler(t3, v9, "LINEAR") + "," + sampler(t3, v8, "LINEAR") + "," +
                           sampler(t3, v9, "CUBICSPLINE") + "," + sampler(t0, v9, "LINEAR") + "," +
                           sampler(t3, v6, "LINEAR") + "," + sampler(t3, v9b, "STEP") + "]";
    // Node 1: a good channel, then one whose counts disagree (the first stays).
    // Node 2: counts disagree; node 3: no key times; node 4: weights without
    // morph targets. Node 5: a second channel for one path replaces the first.
    std::string channels = "[" + channel(0, 1, "translation") + "," + channel(1, 1, "translation") + "," +
                           channel(2, 2, "translation") + "," + channel(3, 3, "scale") + "," +
                           channel(4, 4, "weights") + "," + channel(0, 5, "translation") + "," +
                           channel(5, 5, "translation") + "]";
    glbtest::Loaded r =
        load(b.glb("\"nodes\":[{\"children\":[1,2,3,4,5]},{},{},{},{},{}],"
                   "\"animations\":[{\"samplers\":" +
                   samplers + ",\"channels\":" + channels +
                   "},"
                   "{\"samplers\":" +
                   samplers + ",\"channels\":[" + channel(0, 1, "scale") + "]}]"));
    ASSERT_TRUE(r.scene) << r.err;
    // Both animations are kept, each named after its place.
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 2);
    EXPECT_EQ(r.scene->animations.GetAnimation(1)->name, "animation_1");
    const Animation& a = *r.scene->animations.GetAnimation(0);
    ASSERT_EQ(a.nodeAnimations.size(), 2u);
    EXPECT_EQ(a.nodeAnimations[0].nodeId, 1u);
    EXPECT_EQ(a.nodeAnimations[0].position.values.size(), 3u);
    EXPECT_EQ(a.nodeAnimations[0].position.values[2], Vector3(6, 7, 8));
    EXPECT_EQ(a.nodeAnimations[1].nodeId, 5u);
    EXPECT_EQ(a.nodeAnimations[1].position.values.size(), 3u);
    EXPECT_EQ(a.nodeAnimations[1].position.values[0], Vector3(500, 501, 502));
    EXPECT_EQ(a.nodeAnimations[1].position.interpolation, Step);
}

// The Euler curve of a rotation: degrees, X then Y then Z, each key the
// angles nearest the previous key's, so that the curve turns the short way:
// past 180 degrees about z by a whole turn, and through 90 degrees about y
// (where the angles of the next key are those of a half turn about x and z
// plus 180 - y) without flipping. A STEP rotation gives a stepped curve.
TEST(GltfAnimation, EulerCurveTurnsTheShortWay) {
    const float pi = 3.14159265f;
    auto turn = [pi](std::vector<float> axis, std::initializer_list<float> degrees) {
        std::vector<float> values;
        for (float d : degrees) {
            const float h = d * pi / 360.0f;
            values.insert(values.end(),
                          {axis[0] * std::sin(h), axis[1] * std::sin(h), axis[2] * std::sin(h), std::cos(h)});
        }
        return values;
    };
    glbtest::Builder b;
    const int t3 = b.floats({0, 1, 2}, "SCALAR");
    const int t3late = b.floats({0, 1, 3}, "SCALAR");
    const int aboutZ = b.floats(turn({0, 0, 1}, {0, 170, -170}), "VEC4");
    const int aboutY = b.floats(turn({0, 1, 0}, {0, 80, 100}), "VEC4");
    glbtest::Loaded r =
        load(b.glb("\"nodes\":[{\"children\":[1,2]},{},{}],\"animations\":[{\"samplers\":[" +
                   sampler(t3, aboutZ, "LINEAR") + "," + sampler(t3late, aboutY, "STEP") + "],\"channels\":[" +
                   channel(0, 1, "rotation") + "," + channel(1, 2, "rotation") + "]}]"));
    ASSERT_TRUE(r.scene) << r.err;
    const Animation& a = *r.scene->animations.GetAnimation(0);
    EXPECT_EQ(a.duration, 3.0f);
    ASSERT_EQ(a.nodeAnimations.size(), 2u);
    const struct {
        int interpolation;
        std::vector<float> times;
        std::vector<Vector3> degrees;
    } expected[] = {
        {Linear, {0, 1, 2}, {Vector3(0, 0, 0), Vector3(0, 0, 170), Vector3(0, 0, 190)}},
        {Step, {0, 1, 3}, {Vector3(0, 0, 0), Vector3(0, 80, 0), Vector3(0, 100, 0)}},
    };
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const AnimCurve<Vector3>& euler = a.nodeAnimations[n].rotation;
        EXPECT_EQ(euler.interpolation, expected[n].interpolation);
        EXPECT_EQ(euler.times, expected[n].times);
        ASSERT_EQ(euler.values.size(), expected[n].degrees.size());
        for (size_t k = 0; k < euler.values.size(); ++k)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(euler.values[k][c], expected[n].degrees[k][c], 1e-3f) << k;
    }
}

// Two keys at one time (a jump) stay one float step apart, in the scene and
// in the GLB output, whose times stay strictly increasing.
TEST(GltfAnimation, KeysAtOneTimeStayOneFloatStepApart) {
    glbtest::Builder b;
    int times = b.floats({0, 1, 1, 2}, "SCALAR");
    int values = b.floats({0, 0, 0, 0, 0, 0, 5, 0, 0, 5, 0, 0}, "VEC3");
    glbtest::Loaded r =
        load(b.glb("\"nodes\":[{\"name\":\"jumper\"}],\"animations\":[{\"name\":\"jump\",\"samplers\":[" +
                   sampler(times, values, "LINEAR") + "],\"channels\":[" + channel(0, 0, "translation") + "]}]"),
             "jump.glb");
    ASSERT_TRUE(r.scene) << r.err;
    const AnimCurve<Vector3>& position = r.scene->animations.GetAnimation(0)->nodeAnimations.at(0).position;
    EXPECT_EQ(position.times, (std::vector<float>{0, 1, std::nextafter(1.0f, 2.0f), 2}));

    const std::string out = testsupport::freshOutputDir("gltfin_jump") + "/jump.glb";
    const testsupport::RunResult run = testsupport::runKestrune({"-i", r.path, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const glbtest::Loaded back = load(testsupport::readFile(out), "jump_back.glb");
    ASSERT_TRUE(back.scene) << back.err;
    EXPECT_EQ(back.scene->animations.GetAnimation(0)->nodeAnimations.at(0).position.times, position.times);
}
