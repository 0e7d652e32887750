// Surface material with its texture slots.
#pragma once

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
