#include <gtest/gtest.h>

#include "anim/CurveReduction.h"

// Keys that compress keeps in place keep their weight lists.
TEST(CurveReduction, CompressKeepsWeightListsInPlace) {
    AnimCurve<std::vector<float>> w;
    w.interpolation = Linear;
    w.times = {0, 1, 2, 3};
    w.values = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}};
    w.compress(1e-5f);
    EXPECT_EQ(w.times, (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(w.values, (std::vector<std::vector<float>>{{0, 1}, {1, 1}, {1, 1}, {2, 1}}));
}
