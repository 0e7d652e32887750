// The in-memory scene: takes, shared-object dictionaries and the node tree.
#pragma once

#include "anim/AnimationDictionary.h"
#include "graph/Geometry.h"
#include "graph/GraphNode.h"
#include "graph/ObjectDictionary.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"

// Constructing a Scene points the m_instance of its dictionaries at them.
// Deleting it frees everything it reaches exactly once: the node tree, the
// cameras and lights of the nodes, the geometries, meshes with their index
// lists, vertex arrays, skins, morphs and morph targets, and the materials
// and textures (shared objects are found once). An object that a dictionary
// refused but that is referenced from the tree or from a mesh is freed here
// too, so its creator must not delete it; a refused object that is linked
// nowhere stays with its creator. Whoever replaces a mesh's vertex arrays or
// index list deletes the old ones. The dictionaries are then destroyed in
// reverse order of declaration: geometries, materials, textures, animations.
class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    AnimationDictionary animations;
    ObjectDictionary<Texture*> textures;
    ObjectDictionary<Material*> materials;
    ObjectDictionary<Geometry*> geometries;
    GraphNode* root = nullptr;
};
