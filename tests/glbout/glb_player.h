// Playing back the animation samplers of the GLB files that the tests write,
// as the glTF format defines them.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "glb_file.h"
#include "math/Vector.h"

namespace glbtest {

// The angle between the rotations of two quaternions.
inline double AngleDegrees(const Vector4& a, const Vector4& b) {
    double dot = 0, aa = 0, bb = 0;
    for (int i = 0; i < 4; ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return 2.0 * std::acos(std::min(1.0, std::fabs(dot) / std::sqrt(aa * bb))) * 180.0 / M_PI;
}

// One glTF sampler as the glTF format plays it: STEP holds the
// earlier key, LINEAR blends (rotations spherically along the shorter arc),
// CUBICSPLINE follows the Hermite spline of its (in-tangent, value,
// out-tangent) triples, whose tangents are per second; rotations come out
// normalised.
struct Sampler {
    std::string interpolation;
    std::vector<float> times, output;
    size_t width = 4;

    std::vector<double> Element(size_t key, int part) const {  // part 0 in, 1 value, 2 out
        const size_t index = interpolation == "CUBICSPLINE" ? 3 * key + size_t(part) : key;
        return std::vector<double>(output.begin() + long(index * width), output.begin() + long((index + 1) * width));
    }

    std::vector<double> At(float t, bool rotation) const {
        const size_t n = times.size();
        std::vector<double> v;
        if (t <= times.front()) {
            v = Element(0, 1);
        } else if (t >= times.back()) {
            v = Element(n - 1, 1);
        } else {
            const size_t k = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
            const double dt = double(times[k + 1]) - times[k], u = (double(t) - times[k]) / dt;
            const std::vector<double> a = Element(k, 1), b = Element(k + 1, 1);
            v = a;
            if (interpolation == "LINEAR" && rotation) {
                double dot = 0;
                for (size_t i = 0; i < width; ++i) dot += a[i] * b[i];
                const double sign = dot < 0 ? -1 : 1, theta = std::acos(std::min(1.0, std::fabs(dot)));
                const double ka = theta > 1e-9 ? std::sin((1 - u) * theta) / std::sin(theta) : 1 - u;
                const double kb = theta > 1e-9 ? std::sin(u * theta) / std::sin(theta) : u;
                for (size_t i = 0; i < width; ++i) v[i] = ka * a[i] + sign * kb * b[i];
            } else if (interpolation == "LINEAR") {
                for (size_t i = 0; i < width; ++i) v[i] = a[i] * (1 - u) + b[i] * u;
            } else if (interpolation == "CUBICSPLINE") {
                const std::vector<double> m0 = Element(k, 2), m1 = Element(k + 1, 0);
                const double u2 = u * u, u3 = u2 * u;
                for (size_t i = 0; i < width; ++i) {
                    v[i] = (2 * u3 - 3 * u2 + 1) * a[i] + (u3 - 2 * u2 + u) * dt * m0[i] + (-2 * u3 + 3 * u2) * b[i] +
                           (u3 - u2) * dt * m1[i];
                }
            }
        }
        if (rotation) {
            double length = 0;
            for (double c : v) length += c * c;
            for (double& c : v) c /= std::sqrt(length);
        }
        return v;
    }
};

// The sampler of the channel of the first animation on the named node and
// path; without times when there is none.
inline Sampler FindSampler(const glbtest::GlbFile& glb, const std::string& node, const std::string& path) {
    Sampler result;
    const rapidjson::Value& take = glb.at("animations", 0);
    for (const auto& channel : take["channels"].GetArray()) {
        const rapidjson::Value& target = channel["target"];
        if (glb.at("nodes", target["node"].GetUint())["name"].GetString() != node ||
            target["path"].GetString() != path) {
            continue;
        }
        const rapidjson::Value& sampler = take["samplers"][channel["sampler"].GetUint()];
        result.interpolation = sampler["interpolation"].GetString();
        result.times = glb.floats(sampler["input"].GetUint());
        result.output = glb.floats(sampler["output"].GetUint());
        result.width = path == "rotation" ? 4 : 3;
    }
    return result;
}

}  // namespace glbtest
