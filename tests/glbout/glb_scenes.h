// Morph targets, curves and options for the GLB writer tests; the scenes
// themselves come from scene_builders.h.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "Options.h"
#include "graph/Scene.h"
#include "scene_builders.h"

namespace glbtest {

// A dense morph target over vertexCount vertices that moves the given
// vertices by delta; compressed like the readers do.
inline MorphTarget* makeTarget(const std::string& name, uint32_t vertexCount, const std::vector<uint32_t>& moved,
                               float delta, bool withNormalDelta) {
    MorphTarget* target = new MorphTarget();
    target->name = name;
    target->count = vertexCount;
    target->deltaPositions = new float[vertexCount * 3]();
    target->deltaNormals = new float[vertexCount * 3]();
    for (uint32_t v : moved) {
        target->deltaPositions[v * 3 + 1] = delta;
        if (withNormalDelta) target->deltaNormals[v * 3 + 0] = 0.25f;
    }
    target->Compress(1e-6f);
    return target;
}

template <typename T>
AnimCurve<T> makeCurve(int interpolation, std::vector<float> times, std::vector<T> values) {
    AnimCurve<T> curve;
    curve.interpolation = interpolation;
    curve.times = std::move(times);
    curve.values = std::move(values);
    if (interpolation == Cubic) {
        curve.inTangents = curve.values;
        curve.outTangents = curve.values;
        for (size_t i = 0; i < curve.values.size(); ++i) {
            curve.inTangents[i] = T();
            curve.outTangents[i] = T();
        }
    }
    return curve;
}

inline Vector4 axisAngleZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Vector4(0.0f, 0.0f, std::sin(half), std::cos(half));
}

inline WriteOptions modelOptions(std::set<std::string> takes = {}) {
    WriteOptions options;
    options.model = true;
    options.animations = std::move(takes);
    return options;
}

}  // namespace glbtest
