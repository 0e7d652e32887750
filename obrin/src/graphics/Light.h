// Light component of a node. Every field starts at zero; each reader sets its
// own initial values and units (cone angles, intensity scale).
#pragma once

#include <cstdint>

#include "graph/BaseObject.h"
#include "math/Vector.h"

class Light : public BaseObject {
public:
    int32_t type = 0;  // 0 directional, 1 point, 2 spot
    bool enabled = false;
    Vector3 color;
    float intensity = 0.0f;
    bool castShadows = false;
    int32_t falloffMode = 0;  // 0 linear, 1 any other falloff
    float range = 0.0f;
    float innerConeAngle = 0.0f;
    float outerConeAngle = 0.0f;
};
