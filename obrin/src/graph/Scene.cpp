/*
 * Frees a whole scene, deleting each object once however many others point at it. The destructor
 * first gathers what it can reach from the shared-object dictionaries and the node tree into lists
 * that drop repeats, and starts deleting only when that is done, because gathering follows the
 * very pointers that deletion invalidates. Nodes, cameras, lights and mesh parts are then deleted
 * outright, while geometries, materials and textures are deleted here only when their dictionary
 * does not hold them.
 */
#include "graph/Scene.h"

#include <unordered_set>
#include <vector>

#include "graphics/Camera.h"
#include "graphics/Light.h"

namespace {

// Pointers in order of first sight, each once.
template <typename T>
class UniqueList {
public:
    void add(T* p) {
        // insert reports whether the pointer was new, so a repeat or a null never enters the list.
        if (p && seen.insert(p).second) list.push_back(p);
    }
    bool contains(T* p) const { return seen.count(p) != 0; }

    std::vector<T*> list;

private:
    std::unordered_set<T*> seen;
};

// Everything a scene reaches, each object once.
struct Reachable {
    UniqueList<GraphNode> nodes;
    UniqueList<Camera> cameras;
    UniqueList<Light> lights;
    UniqueList<Geometry> geometries;
    UniqueList<Mesh> meshes;
    UniqueList<std::vector<uint32_t>> indexLists;
    UniqueList<VertexBufferData> vertexData;
    UniqueList<Skin> skins;
    UniqueList<Morph> morphs;
    UniqueList<MorphTarget> targets;
    UniqueList<Material> materials;
    UniqueList<Texture> textures;

    void addMaterial(Material* material) {
        if (!material || materials.contains(material)) return;
        materials.add(material);
        // The list has to name each map of the material: a texture referenced solely by a map left
        // out, and held by no dictionary, would not be freed.
        const MaterialMap* maps[] = {&material->diffuseMap,
                                     &material->specularMap,
                                     &material->glossMap,
                                     &material->emissiveMap,
                                     &material->lightMap,
                                     &material->heightMap,
                                     &material->normalMap,
                                     &material->opacityMap,
                                     &material->cubeMap,
                                     &material->sphereMap,
                                     &material->metalnessMap,
                                     &material->aoMap,
                                     &material->clearCoatMap,
                                     &material->clearCoatGlossMap,
                                     &material->clearCoatNormalMap,
                                     &material->specularityFactorMap,
                                     &material->refractionMap,
                                     &material->sheenMap,
                                     &material->sheenGlossMap,
                                     &material->thicknessMap,
                                     &material->iridescenceMap,
                                     &material->iridescenceThicknessMap};
        for (const MaterialMap* map : maps) {
            textures.add(map->texture);
        }
    }

    void addGeometry(Geometry* geometry) {
        if (!geometry || geometries.contains(geometry)) return;
        geometries.add(geometry);
        for (Mesh* mesh : geometry->meshes) {
            // Skipping a known mesh does not cover its parts: two different meshes may share an
            // index list, vertex data or skin, so those pass through lists of their own.
            if (!mesh || meshes.contains(mesh)) continue;
            meshes.add(mesh);
            indexLists.add(mesh->indices);
            vertexData.add(mesh->vertices);
            skins.add(mesh->skin);
            addMaterial(mesh->material);
            if (mesh->morph && !morphs.contains(mesh->morph)) {
                morphs.add(mesh->morph);
                for (MorphTarget* target : mesh->morph->targets) {
                    targets.add(target);
                }
            }
        }
    }

    // Walks the tree without recursion; a node reached twice is taken once.
    void addTree(GraphNode* root) {
        std::vector<GraphNode*> pending;
        if (root) pending.push_back(root);
        while (!pending.empty()) {
            GraphNode* node = pending.back();
            pending.pop_back();
            // The test belongs here, not at the push, since a node can be waiting twice. If A has
            // children B and C and both list D, the order is A, C, D, B, and the D pushed by B is
            // dropped. It also ends the walk if the links form a loop.
            if (nodes.contains(node)) continue;
            nodes.add(node);
            cameras.add(node->camera);
            lights.add(node->light);
            addGeometry(node->geometry);
            for (GraphNode* child : node->children) {
                if (child) pending.push_back(child);
            }
        }
    }
};

template <typename T>
void deleteAll(const UniqueList<T>& objects) {
    for (T* p : objects.list) {
        delete p;
    }
}

// Objects of `found` that the dictionary does not hold (the dictionary
// deletes its own).
template <typename T>
void deleteOutside(const UniqueList<T>& found, const ObjectDictionary<T*>& dictionary) {
    // Compares pointers, not unique IDs: an object refused for a repeated ID shares that ID with a
    // held one but still has to be deleted here.
    std::unordered_set<T*> held(dictionary.items.begin(), dictionary.items.end());
    for (T* p : found.list) {
        if (!held.count(p)) delete p;
    }
}

}  // namespace

Scene::~Scene() {
    Reachable r;
    // Starting from the dictionaries as well as the tree finds the meshes of a geometry that hangs
    // under no node.
    for (Geometry* geometry : geometries.items) r.addGeometry(geometry);
    for (Material* material : materials.items) r.addMaterial(material);
    for (Texture* texture : textures.items) r.textures.add(texture);
    r.addTree(root);

    // Detach every node from its children first, so that each node is deleted
    // exactly once even when one node was added under several parents.
    for (GraphNode* node : r.nodes.list) node->children.clear();
    deleteAll(r.nodes);
    root = nullptr;

    deleteAll(r.cameras);
    deleteAll(r.lights);
    // Morph and Mesh hold plain pointers to their parts and free none of them, so each kind needs
    // its own pass.
    deleteAll(r.targets);
    deleteAll(r.morphs);
    deleteAll(r.skins);
    deleteAll(r.vertexData);
    deleteAll(r.indexLists);
    deleteAll(r.meshes);

    // Objects reached from the tree or from meshes that no dictionary holds.
    deleteOutside(r.geometries, geometries);
    deleteOutside(r.materials, materials);
    deleteOutside(r.textures, textures);

    // The members now delete the dictionaries' objects: geometries,
    // materials, textures, then the takes.
}
