#include <gtest/gtest.h>

#include <cmath>

#include "anim/CurveReduction.h"

namespace {

AnimCurve<Vector3> Curve(int interpolation, const std::vector<float>& times, const std::vector<float>& values) {
    AnimCurve<Vector3> c;
    c.interpolation = interpolation;
    c.times = times;
    for (float v : values) c.values.emplace_back(v, v, v);
    return c;
}

}  // namespace

TEST(CurveReduction, CompressRemovesFlatRuns) {
    struct Case {
        std::vector<float> values;
        std::vector<float> keptTimes;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 3}},
        {{0, 0.000006f, 0.000012f, 0.000018f}, {0, 2, 3}},
        {{0, 1, 1, 1, 2}, {0, 1, 3, 4}},
        {{0, 1, 0, 1}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<float> times;
        for (size_t i = 0; i < c.values.size(); ++i) times.push_back(static_cast<float>(i));
        AnimCurve<Vector3> curve = Curve(Linear, times, c.values);
        curve.compress(1e-5f);
        EXPECT_EQ(curve.times, c.keptTimes);
        EXPECT_EQ(curve.values.size(), c.keptTimes.size());
    }
    AnimCurve<Vector3> two = Curve(Linear, {0, 1}, {0, 0});
    two.compress(1e-5f);
    two.optimize(1.0f);
    EXPECT_EQ(two.times.size(), 2u);
}

TEST(CurveReduction, CompressCubicOnlyWhenTangentsAreFlat) {
    AnimCurve<Vector3> steep = Curve(Cubic, {0, 1, 2}, {0, 0, 0});
    steep.inTangents = {Vector3(0, 0, 2e-5f), Vector3(0, 0, 2e-5f), Vector3(0, 0, 2e-5f)};
    steep.outTangents = std::vector<Vector3>(3, Vector3(0, 0, 0));
    steep.compress(1e-5f);
    EXPECT_EQ(steep.interpolation, Cubic);
    EXPECT_EQ(steep.times.size(), 3u);
    steep.optimize(100.0f);
    EXPECT_EQ(steep.times.size(), 3u);

    AnimCurve<Vector3> flat = Curve(Cubic, {0, 1, 2}, {0, 0, 0});
    flat.inTangents = flat.outTangents = std::vector<Vector3>(3, Vector3(0, 0, 0));
    flat.compress(1e-5f);
    EXPECT_EQ(flat.interpolation, Linear);
    EXPECT_TRUE(flat.inTangents.empty());
    EXPECT_TRUE(flat.outTangents.empty());
    EXPECT_EQ(flat.times, (std::vector<float>{0, 2}));

    // Flat tangents between different values ease in and out.
    AnimCurve<Vector3> ease = Curve(Cubic, {0, 1, 2}, {0, 90, 0});
    ease.inTangents = ease.outTangents = std::vector<Vector3>(3, Vector3(0, 0, 0));
    ease.compress(1e-5f);
    EXPECT_EQ(ease.interpolation, Cubic);
    EXPECT_EQ(ease.times.size(), 3u);
    EXPECT_EQ(ease.outTangents.size(), 3u);
}

TEST(CurveReduction, CompressWeights) {
    AnimCurve<std::vector<float>> w;
    w.interpolation = Linear;
    w.times = {0, 1, 2};
    w.values = {{0.5f, 0.0f}, {0.5f}, {0.5f, 1.0f}};  // lists of unequal length compare over the shorter
    w.compress(1e-5f);
    EXPECT_EQ(w.times, (std::vector<float>{0, 2}));
}

TEST(CurveReduction, OptimizeDecimatesWithinTolerance) {
    struct Case {
        float tolerance;
        std::vector<float> keptTimes;
    } cases[] = {{0.1f, {0, 3}}, {0.01f, {0, 2, 3}}, {0.0f, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        AnimCurve<Vector3> curve = Curve(Linear, {0, 1, 2, 3}, {0, 1, 2, 3.05f});
        curve.optimize(c.tolerance);
        EXPECT_EQ(curve.times, c.keptTimes) << c.tolerance;
    }

    // Equal largest errors (keys 1 and 2): the earlier key splits the
    // segment, so key 2 goes (0.5 from the line through keys 1 and 3) and key
    // 1 stays; the later key would keep key 2 instead.
    AnimCurve<Vector3> tie = Curve(Linear, {0, 1, 2, 3}, {0, 1, 1, 0});
    tie.optimize(0.6f);
    EXPECT_EQ(tie.times, (std::vector<float>{0, 1, 3}));
    ASSERT_EQ(tie.values.size(), 3u);
    EXPECT_EQ(tie.values[1], Vector3(1, 1, 1));

    // Steps and splines are not what a straight line between keys plays.
    for (int interpolation : {Step, Cubic}) {
        AnimCurve<Vector3> kept = Curve(interpolation, {0, 1, 2, 3}, {0, 1, 2, 3});
        kept.inTangents = kept.outTangents = interpolation == Cubic ? kept.values : std::vector<Vector3>();
        kept.optimize(10.0f);
        EXPECT_EQ(kept.times.size(), 4u) << interpolation;
    }
}

// Rotation keys (quaternions) are blended spherically, as glTF players do,
// and the tolerance is the angle in degrees between a key and that blend.
TEST(CurveReduction, OptimizeRotationsByAngle) {
    // Turns about Z; the key at 1 s is 0.5 degrees off the even turn from 0
    // to 90 degrees, the key at 2 s on it.
    const float degrees[] = {0, 30.5f, 60, 90};
    AnimCurve<Vector4> turn;
    turn.interpolation = Linear;
    turn.times = {0, 1, 2, 3};
    for (float d : degrees) {
        const float half = d * 3.14159265f / 360;
        turn.values.push_back(Vector4(0, 0, std::sin(half), std::cos(half)));
    }
    struct Case {
        float tolerance;
        std::vector<float> kept;
    } cases[] = {{0.6f, {0, 3}}, {0.4f, {0, 1, 3}}};
    for (const Case& c : cases) {
        AnimCurve<Vector4> curve = turn;
        curve.optimize(c.tolerance);
        EXPECT_EQ(curve.times, c.kept) << c.tolerance;
    }
    // A key given as the negative quaternion is the same rotation.
    AnimCurve<Vector4> flipped = turn;
    flipped.values[2] =
        Vector4(-flipped.values[2][0], -flipped.values[2][1], -flipped.values[2][2], -flipped.values[2][3]);
    flipped.optimize(0.6f);
    EXPECT_EQ(flipped.times, (std::vector<float>{0, 3}));
}

TEST(CurveReduction, OptimizeLongCurveAndRepeatedTimes) {
    // A long zig-zag must not exhaust the stack, and equal key times must not
    // divide by zero.
    AnimCurve<Vector3> curve;
    for (int i = 0; i < 3000; ++i) {
        curve.times.push_back(static_cast<float>(i / 2));
        curve.values.emplace_back(static_cast<float>(i % 2), 0.0f, 0.0f);
    }
    curve.optimize(0.5f);
    EXPECT_EQ(curve.times.size(), 3000u);
}

TEST(CurveReduction, RangeHelpers) {
    EXPECT_EQ(AnimHelpers::max(std::vector<Vector3>{}, Vector3(1, 5, 2)), 5.0f);
    EXPECT_EQ(AnimHelpers::min(std::vector<Vector3>{}, Vector3(1, 5, 2)), 1.0f);
    const std::vector<Vector3> list = {Vector3(1, -2, 3), Vector3(0, 7, -4)};
    EXPECT_EQ(AnimHelpers::max(list, Vector3(100, 100, 100)), 7.0f);
    EXPECT_EQ(AnimHelpers::min(list, Vector3(-100, -100, -100)), -4.0f);
    EXPECT_TRUE(AnimHelpers::isConstant(std::vector<Vector3>{}, 1e-5f));
    EXPECT_FALSE(AnimHelpers::isConstant(std::vector<Vector3>{Vector3(0, 0, 0), Vector3(0, 1e-5f, 0)}, 1e-5f));
}
