// Camera component of a node. Every field starts at zero; each reader sets
// its own initial values.
#pragma once

#include <cstdint>

#include "graph/BaseObject.h"
#include "math/Vector.h"

class Camera : public BaseObject {
public:
    int32_t projection = 0;  // 0 perspective, 1 orthographic
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fov = 0.0f;  // vertical, degrees
    float orthoHeight = 0.0f;
    Vector4 clearColor;  // r, g, b, a
};
