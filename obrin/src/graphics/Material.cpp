/*
 * Finds the texture-coordinate transform a material's maps use and applies it to vertex data.
 * SampledTexCoordTransform copies tiling, offset and rotation out of the textured maps on one set;
 * Apply can then rewrite an array of (u, v) pairs with such a transform. Neither keeps state, so a
 * second Apply on the same array transforms it again.
 */
#include "graphics/Material.h"

#include <cmath>

// An exact comparison with the defaults, so a rotation of a full turn is not the identity.
bool TexCoordTransform::IsIdentity() const { return *this == TexCoordTransform(); }

void TexCoordTransform::Apply(float* uv, size_t count) const {
    if (IsIdentity()) return;
    const double su = tiling.x(), sv = tiling.y(), ou = offset.x(), ov = offset.y();
    const double c = std::cos(double(rotation)), s = std::sin(double(rotation));
    for (size_t i = 0; i < count; ++i) {
        const double u = double(uv[2 * i]) * su, v = double(uv[2 * i + 1]) * sv;
        if (rotation == 0.0f) {
            // Tiling (2, 1) and offset (0.5, 0) turn (0.25, 1) into (1, 1).
            uv[2 * i] = float(u + ou);
            uv[2 * i + 1] = float(v + ov);
        } else {
            uv[2 * i] = float(u * c + v * s + ou);
            uv[2 * i + 1] = float(v * c - u * s + ov);
        }
    }
}

TexCoordTransform SampledTexCoordTransform(const Material* material, int set, bool* agree) {
    // Set before the null check, so the caller gets an answer on each path.
    if (agree) *agree = true;
    TexCoordTransform chosen;
    if (!material) return chosen;
    const Material& m = *material;
    // The opacity map comes first: it holds the base colour texture.
    const MaterialMap* const maps[] = {&m.opacityMap,
                                       &m.diffuseMap,
                                       &m.specularMap,
                                       &m.glossMap,
                                       &m.emissiveMap,
                                       &m.lightMap,
                                       &m.heightMap,
                                       &m.normalMap,
                                       &m.cubeMap,
                                       &m.sphereMap,
                                       &m.metalnessMap,
                                       &m.aoMap,
                                       &m.clearCoatMap,
                                       &m.clearCoatGlossMap,
                                       &m.clearCoatNormalMap,
                                       &m.specularityFactorMap,
                                       &m.refractionMap,
                                       &m.sheenMap,
                                       &m.sheenGlossMap,
                                       &m.thicknessMap,
                                       &m.iridescenceMap,
                                       &m.iridescenceThicknessMap};
    bool found = false;
    for (const MaterialMap* map : maps) {
        if (!map->texture || map->uv != set) continue;
        TexCoordTransform t;
        t.tiling = map->tiling;
        t.offset = map->offset;
        t.rotation = map->rotation;
        // The first match decides the result and later ones can only clear agree. With no opacity
        // texture, a diffuse map tiled by 2 and a normal map tiled by 1 return the diffuse
        // transform with agree false.
        if (!found) {
            chosen = t;
            found = true;
        } else if (!(t == chosen) && agree) {
            *agree = false;
        }
    }
    return chosen;
}
