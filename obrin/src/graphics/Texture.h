// Image texture with its sampling modes.
#pragma once

#include <cstdint>
#include <string>

#include "graph/BaseObject.h"

enum class AddressMode : int32_t { Repeat = 0, Clamp = 1, ClampToEdge = 2, MirroredRepeat = 3 };

// Values 2 to 5 name the filter within a mip level first and the one between levels second. They
// suit minFilter only, as magnification has no smaller levels to choose from.
enum class FilterMode : int32_t {
    Nearest = 0,
    Linear = 1,
    NearestMipNearest = 2,
    NearestMipLinear = 3,
    LinearMipNearest = 4,
    LinearMipLinear = 5
};

class Texture : public BaseObject {
public:
    std::string fileName;
    AddressMode addressU = AddressMode::Repeat;
    AddressMode addressV = AddressMode::Repeat;
    FilterMode minFilter = FilterMode::Linear;
    FilterMode magFilter = FilterMode::Linear;
};
