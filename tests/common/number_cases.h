// Number cases that every writer must print so that they read back exactly:
// large and small values, values next to 1, denormals, zeros of both signs,
// and neighbours that six significant digits would print alike.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

struct FloatTextCase {
    float value;
    const char* text;  // the shortest text that reads back to value
};

inline const std::vector<FloatTextCase>& FloatTextCases() {
    static const std::vector<FloatTextCase> cases = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.5f, "0.5"},
        {1.0f, "1"},
        {3.0f, "3"},
        {-2.5f, "-2.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {123456.789f, "123456.79"},
        {-4321987.5f, "-4321987.5"},
        {16777216.0f, "16777216"},
        {1e10f, "1e+10"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {1.0000123f, "1.0000123"},
        {1.00001f, "1.00001"},
        {0.99999994f, "0.99999994"},  // below 1 by one step
        {1.0000001f, "1.0000001"},    // above 1 by one step
        {0.0453753509f, "0.04537535"},
        {1e-5f, "1e-05"},
        {0.0001f, "1e-04"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {-1.1754942e-38f, "-1.1754942e-38"},  // the largest denormal
        {2000.0083f, "2000.0083"},            // 120 fps keys after 2000 s, alike in six digits
        {2000.0166f, "2000.0166"},
        {999999.5f, "999999.5"},
    };
    return cases;
}

// Reads a number text back as a float; false when it is not one whole number.
inline bool ReadFloatText(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// Same value and sign, bit for bit.
inline bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
