// Counts over a loaded scene, for the import tests.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/Scene.h"

namespace glbtest {

// Filled by statsOf and compared by the tests as one line of text from str(). The order and
// spelling of the fields in that line are repeated in the tests' expected strings, so a change
// here has to be made there too.
struct SceneStats {
    int nodes = 0;
    int meshes = 0;  // meshes reachable from the tree, each once
    size_t vertices = 0;
    size_t indices = 0;
    int skins = 0;
    int morphTargets = 0;
    int animations = 0;
    size_t keys = 0;  // key times over every curve of every take

    std::string str() const {
        std::ostringstream os;
        os << "nodes=" << nodes << " meshes=" << meshes << " vertices=" << vertices << " indices=" << indices
           << " skins=" << skins << " targets=" << morphTargets << " animations=" << animations << " keys=" << keys;
        return os.str();
    }
};

// Walks the tree with its own stack instead of recursion, because a test passes a chain of 200 000
// nodes. A scene without a root gives zero nodes and meshes.
inline SceneStats statsOf(const Scene& scene) {
    SceneStats s;
    std::set<const Mesh*> meshes;
    std::set<const Skin*> skins;
    std::vector<const GraphNode*> pending;
    if (scene.root) pending.push_back(scene.root);
    while (!pending.empty()) {
        const GraphNode* node = pending.back();
        pending.pop_back();
        ++s.nodes;
        if (node->geometry) {
            for (const Mesh* mesh : node->geometry->meshes) {
                // A mesh met again through another node adds nothing. Arrays shared by two
                // different meshes do count for both: two primitives over the same four vertices
                // give vertices=8.
                if (!meshes.insert(mesh).second) continue;
                if (mesh->vertices) s.vertices += mesh->vertices->positions.size() / 3;
                if (mesh->indices) s.indices += mesh->indices->size();
                if (mesh->skin) skins.insert(mesh->skin);
                if (mesh->morph) s.morphTargets += int(mesh->morph->targets.size());
            }
        }
        for (const GraphNode* child : node->children) pending.push_back(child);
    }
    s.meshes = int(meshes.size());
    s.skins = int(skins.size());
    s.animations = scene.animations.GetNumAnimations();
    for (int i = 0; i < s.animations; ++i) {
        for (const NodeAnimation& a : scene.animations.GetAnimation(i)->nodeAnimations)
            s.keys += a.position.times.size() + a.quaternion.times.size() + a.scale.times.size() +
                      a.weights->times.size() + a.rotation.times.size();
    }
    return s;
}

}  // namespace glbtest
