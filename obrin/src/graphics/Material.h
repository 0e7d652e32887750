// Surface material with its texture slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graph/BaseObject.h"
#include "math/Vector.h"

class Texture;

// One texture slot of a material; an empty slot has no texture.
class MaterialMap {
public:
    Texture* texture = nullptr;  // not owned (the texture dictionary owns it)
    std::string channel;         // colour channels used, such as "rgb" or "g"
    int32_t uv = 0;              // texture-coordinate set
    Vector2 tiling{1.0f, 1.0f};
    Vector2 offset;
    float rotation = 0.0f;
};

class Material : public BaseObject {
public:
    int32_t shader = 0;     // 0 phong, other values blinn
    int32_t blendType = 0;  // 0 no blending
    int32_t cull = 1;       // 1 culls back faces, 0 double-sided
    bool useLighting = true;
    bool twoSidedLighting = false;
    bool useMetalness = false;
    bool useMetalnessSpecularColor = false;
    bool depthWrite = true;
    bool emissiveTint = false;
    bool glossInvert = false;
    bool clearCoatGlossInvert = false;
    bool sheenGlossInvert = false;
    bool useDynamicRefraction = false;
    bool useSheen = false;
    bool diffuseTint = false;
    bool specularTint = false;
    bool sheenTint = false;
    bool useIridescence = false;
    float metalness = 1.0f;
    float shininess = 0.0f;  // 0 to 1
    float opacity = 1.0f;
    float bumpMapFactor = 1.0f;
    float reflectivity = 1.0f;
    float alphaTest = 0.0f;
    float clearCoat = 0.0f;
    float clearCoatGloss = 1.0f;
    float clearCoatBumpiness = 1.0f;
    float specularityFactor = 1.0f;
    float refractionIndex = 1.0f / 1.5f;
    float refraction = 0.0f;
    float sheenGloss = 0.0f;
    float thickness = 0.0f;
    float attenuationDistance = 0.0f;
    float emissiveIntensity = 1.0f;
    float iridescence = 0.0f;
    float iridescenceRefractionIndex = 1.0f / 1.5f;
    float iridescenceThicknessMin = 0.0f;
    float iridescenceThicknessMax = 0.0f;
    Vector3 ambient{0.5f, 0.5f, 0.5f};
    Vector3 diffuse{0.5f, 0.5f, 0.5f};
    Vector3 emissive;
    Vector3 specular;
    Vector3 sheen{1.0f, 1.0f, 1.0f};
    Vector3 attenuation{1.0f, 1.0f, 1.0f};
    MaterialMap diffuseMap;
    MaterialMap specularMap;
    MaterialMap glossMap;
    MaterialMap emissiveMap;
    MaterialMap lightMap;
    MaterialMap heightMap;
    MaterialMap normalMap;
    MaterialMap opacityMap;
    MaterialMap cubeMap;
    MaterialMap sphereMap;
    MaterialMap metalnessMap;
    MaterialMap aoMap;
    MaterialMap clearCoatMap;
    MaterialMap clearCoatGlossMap;
    MaterialMap clearCoatNormalMap;
    MaterialMap specularityFactorMap;
    MaterialMap refractionMap;
    MaterialMap sheenMap;
    MaterialMap sheenGlossMap;
    MaterialMap thicknessMap;
    MaterialMap iridescenceMap;
    MaterialMap iridescenceThicknessMap;
};

// How a viewer transforms the texture coordinates a map samples: scaled by
// the tiling, turned by the rotation (radians; u' = u cos + v sin,
// v' = v cos - u sin), then moved by the offset.
struct TexCoordTransform {
    Vector2 tiling{1.0f, 1.0f};
    Vector2 offset;
    float rotation = 0.0f;

    bool IsIdentity() const;
    bool operator==(const TexCoordTransform& o) const {
        return tiling == o.tiling && offset == o.offset && rotation == o.rotation;
    }
    // Transforms `count` (u, v) pairs in place.
    void Apply(float* uv, size_t count) const;
};

// The transform of texture-coordinate set `set` as the material's textured
// maps sample it: where they differ, the base colour texture's (the opacity
// map's, which only the base colour fills) or else the first in slot order.
// `agree`, when given, says whether they all sample it alike. The identity
// for no material, or no textured map on the set.
TexCoordTransform SampledTexCoordTransform(const Material* material, int set, bool* agree = nullptr);
