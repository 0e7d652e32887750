/*
 * Checks the values that freshly built cameras, lights, materials, textures and animation objects
 * hold, and what moving a curve leaves behind. Cameras and lights are built by a helper over
 * memory filled with a nonzero byte, so a zero found there was written during construction. The
 * others are plain locals compared field by field or, for the material's maps, slot by slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "anim/Animation.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"

namespace {

// Constructs T over memory filled with garbage, so that a field without an
// initial value would show.
template <typename T, typename Check>
void onDirtyMemory(Check check) {
    // A plain unsigned char array may start at any address; alignas gives the alignment that
    // placement new needs for T.
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xAB, sizeof(storage));
    // Without parentheses this is default-initialization. T() could zero the memory first for a
    // class with no constructor of its own and so hide a missing initial value.
    T* object = new (storage) T;
    check(*object);
    // Placement new has no matching delete here: the array ends with the scope, so only the
    // destructor has to be called.
    object->~T();
}

}  // namespace

TEST(Model, CameraAndLightStartZeroed) {
    onDirtyMemory<Camera>([](const Camera& c) {
        EXPECT_EQ(c.projection, 0);
        EXPECT_EQ(c.nearClip, 0.0f);
        EXPECT_EQ(c.farClip, 0.0f);
        EXPECT_EQ(c.fov, 0.0f);
        EXPECT_EQ(c.orthoHeight, 0.0f);
        EXPECT_EQ(c.clearColor, Vector4());
        EXPECT_EQ(c.GetUniqueID(), 0u);
    });
    onDirtyMemory<Light>([](const Light& l) {
        EXPECT_EQ(l.type, 0);
        EXPECT_FALSE(l.enabled);
        EXPECT_EQ(l.color, Vector3());
        EXPECT_EQ(l.intensity, 0.0f);
        EXPECT_FALSE(l.castShadows);
        EXPECT_EQ(l.falloffMode, 0);
        EXPECT_EQ(l.range, 0.0f);
        EXPECT_EQ(l.innerConeAngle, 0.0f);
        EXPECT_EQ(l.outerConeAngle, 0.0f);
    });
}

TEST(Model, MaterialAndTextureDefaults) {
    Material m;
    EXPECT_EQ(m.shader, 0);
    EXPECT_EQ(m.cull, 1);
    EXPECT_TRUE(m.useLighting);
    EXPECT_TRUE(m.depthWrite);
    const bool otherFlags[] = {m.twoSidedLighting, m.useMetalness,         m.useMetalnessSpecularColor,
                               m.emissiveTint,     m.glossInvert,          m.clearCoatGlossInvert,
                               m.sheenGlossInvert, m.useDynamicRefraction, m.useSheen,
                               m.diffuseTint,      m.specularTint,         m.sheenTint,
                               m.useIridescence};
    for (bool flag : otherFlags) EXPECT_FALSE(flag);
    EXPECT_EQ(m.shininess, 0.0f);
    EXPECT_FLOAT_EQ(m.refractionIndex, 0.6666667f);
    EXPECT_FLOAT_EQ(m.iridescenceRefractionIndex, 0.6666667f);
    EXPECT_EQ(m.ambient, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m.diffuse, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m.sheen, Vector3(1, 1, 1));
    EXPECT_EQ(m.attenuation, Vector3(1, 1, 1));
    // The maps are walked by address, which relies on Material declaring them in one unbroken run
    // from diffuseMap to iridescenceThicknessMap. Adding or removing a map between these two
    // changes the distance checked below.
    const MaterialMap* first = &m.diffuseMap;
    const MaterialMap* last = &m.iridescenceThicknessMap;
    EXPECT_EQ(last - first, 21);  // 22 consecutive slots
    for (const MaterialMap* map = first; map <= last; ++map) {
        EXPECT_EQ(map->texture, nullptr);
        EXPECT_EQ(map->uv, 0);
        EXPECT_EQ(map->tiling, Vector2(1, 1));
        EXPECT_EQ(map->offset, Vector2(0, 0));
        EXPECT_EQ(map->rotation, 0.0f);
    }

    Texture t;
    EXPECT_EQ(t.addressU, AddressMode::Repeat);
    EXPECT_EQ(t.addressV, AddressMode::Repeat);
    EXPECT_EQ(t.minFilter, FilterMode::Linear);
    EXPECT_EQ(t.magFilter, FilterMode::Linear);
}

TEST(Model, CurvesAndNodeAnimationDefaults) {
    NodeAnimation n;
    EXPECT_EQ(n.position.defaultValue, Vector3(0, 0, 0));
    // All four components are zero, so this default is not the identity rotation, which has one
    // component of 1.
    EXPECT_EQ(n.quaternion.defaultValue, Vector4(0, 0, 0, 0));
    EXPECT_TRUE(n.weights->defaultValue.empty());
    EXPECT_TRUE(n.scale.times.empty());
    Animation a;
    EXPECT_EQ(a.duration, 0.0f);
    EXPECT_TRUE(a.nodeAnimations.empty());

    AnimCurve<std::vector<float>> source;
    source.defaultValue = {1, 2};
    source.interpolation = Cubic;
    source.times = {0, 1};
    source.values = {{0, 0}, {1, 1}};
    source.inTangents = source.values;
    source.outTangents = source.values;
    // Taken before the move, because source can no longer serve as the reference afterwards.
    const AnimCurve<std::vector<float>> copy(source);
    AnimCurve<std::vector<float>> target;
    // Assigning to an existing object runs move assignment; initializing target from source would
    // run the move constructor instead.
    target = std::move(source);
    EXPECT_TRUE(source.times.empty());
    EXPECT_TRUE(source.inTangents.empty());
    EXPECT_TRUE(source.values.empty());
    EXPECT_TRUE(source.outTangents.empty());
    EXPECT_EQ(target.interpolation, Cubic);
    EXPECT_EQ(target.defaultValue, copy.defaultValue);
    EXPECT_EQ(target.times, copy.times);
    EXPECT_EQ(target.values, copy.values);
    EXPECT_EQ(target.outTangents, copy.outTangents);
}
