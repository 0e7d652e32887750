// One take: the curves of every animated node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/AnimCurve.h"
#include "math/Vector.h"

class NodeAnimation {
public:
    uint64_t nodeId = 0;  // unique ID of the animated node
    AnimCurve<Vector3> position;
    AnimCurve<Vector3> rotation;    // Euler degrees
    AnimCurve<Vector4> quaternion;  // x, y, z, w
    AnimCurve<Vector3> scale;
    SharedCurve<std::vector<float>> weights;  // one float per morph target
};

class Animation {
public:
    std::string name;
    float duration = 0.0f;  // seconds
    std::vector<NodeAnimation> nodeAnimations;
};
