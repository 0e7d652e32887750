// Loads a written GLB with Assimp, an independent reader, and counts what it sees.
#pragma once

#include <map>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace glbtest {

// Reads a written GLB back through Assimp and copies the totals and key counts out of its scene
// into a plain struct. When the read fails, loaded stays false, error holds Assimp's message and
// the counts stay zero, so loaded has to be checked before a zero means anything. Animations that
// share a name share one entry in keys, although animations counts them separately.
struct AssimpCounts {
    bool loaded = false;
    std::string error;
    unsigned nodes = 0;
    unsigned meshes = 0;
    unsigned vertices = 0;
    unsigned animations = 0;
    // Per animation name and node name: translation, rotation, scale and
    // morph-weight key counts.
    struct Keys {
        unsigned position = 0, rotation = 0, scale = 0, morph = 0;
    };
    std::map<std::string, std::map<std::string, Keys>> keys;
};

// Counts the node itself plus its whole subtree by recursion, so node must not be null; the caller
// checks the root.
inline unsigned countNodes(const aiNode* node) {
    unsigned n = 1;
    for (unsigned i = 0; i < node->mNumChildren; ++i) n += countNodes(node->mChildren[i]);
    return n;
}

inline AssimpCounts loadWithAssimp(const std::string& path) {
    AssimpCounts counts;
    Assimp::Importer importer;
    // The importer owns the scene and frees it on return, which is why only numbers and strings
    // are copied out.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        counts.error = importer.GetErrorString();
        return counts;
    }
    counts.loaded = true;
    counts.nodes = scene->mRootNode ? countNodes(scene->mRootNode) : 0;
    counts.meshes = scene->mNumMeshes;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) counts.vertices += scene->mMeshes[i]->mNumVertices;
    counts.animations = scene->mNumAnimations;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation* animation = scene->mAnimations[a];
        auto& perNode = counts.keys[animation->mName.C_Str()];
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim* channel = animation->mChannels[c];
            auto& keys = perNode[channel->mNodeName.C_Str()];
            keys.position = channel->mNumPositionKeys;
            keys.rotation = channel->mNumRotationKeys;
            keys.scale = channel->mNumScalingKeys;
        }
        // Morph channels are listed apart from node channels; using the same map adds their count
        // to the node's entry without touching its other counts.
        for (unsigned c = 0; c < animation->mNumMorphMeshChannels; ++c) {
            const aiMeshMorphAnim* channel = animation->mMorphMeshChannels[c];
            perNode[channel->mName.C_Str()].morph = channel->mNumKeys;
        }
    }
    return counts;
}

}  // namespace glbtest
