/*
 * Rewrites a bound glTF document in place, so that a dangling index becomes -1 or leaves the list
 * that holds it. CheckDocument drives the pass and hands skins, hierarchy, primitives, materials
 * and animations to the helpers, most of which end in Settle. Only children, channels and scene
 * root lists shrink; nodes, meshes, accessors and the other lists that indices point into keep
 * their length and order, so an index settled early stays valid and the steps do not depend on
 * each other's order. CheckRequiredExtensions is separate and changes nothing.
 */
#include "readers/gltf/GltfCheck.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "readers/gltf/GltfData.h"

namespace {

// -1 unless `index` names an element of a list of `size` elements.
void Settle(int& index, size_t size) {
    // With three elements, 2 stays while 3 and -7 become -1; an empty list turns every index into
    // -1.
    if (index < 0 || size_t(index) >= size) index = -1;
}

// The optional itself stays set and only its index changes, so a reader has to test the index, not
// just the presence of the info.
template <typename Info>
void SettleTexture(std::optional<Info>& info, size_t textures) {
    if (info) Settle(info->index, textures);
}

// Each texture reference is named by hand, so one added to the material model must be added here
// too, or its index goes on unchecked.
void CheckMaterial(gltf::Material& m, size_t textures) {
    if (m.pbrMetallicRoughness) {
        SettleTexture(m.pbrMetallicRoughness->baseColorTexture, textures);
        SettleTexture(m.pbrMetallicRoughness->metallicRoughnessTexture, textures);
    }
    SettleTexture(m.normalTexture, textures);
    SettleTexture(m.occlusionTexture, textures);
    SettleTexture(m.emissiveTexture, textures);
    if (!m.extensions) return;
    gltf::MaterialExtensions& x = *m.extensions;
    if (x.KHR_materials_clearcoat) {
        SettleTexture(x.KHR_materials_clearcoat->clearcoatTexture, textures);
        SettleTexture(x.KHR_materials_clearcoat->clearcoatRoughnessTexture, textures);
        SettleTexture(x.KHR_materials_clearcoat->clearcoatNormalTexture, textures);
    }
    if (x.KHR_materials_specular) {
        SettleTexture(x.KHR_materials_specular->specularTexture, textures);
        SettleTexture(x.KHR_materials_specular->specularColorTexture, textures);
    }
    if (x.KHR_materials_transmission) SettleTexture(x.KHR_materials_transmission->transmissionTexture, textures);
    if (x.KHR_materials_sheen) {
        SettleTexture(x.KHR_materials_sheen->sheenColorTexture, textures);
        SettleTexture(x.KHR_materials_sheen->sheenRoughnessTexture, textures);
    }
    if (x.KHR_materials_volume) SettleTexture(x.KHR_materials_volume->thicknessTexture, textures);
    if (x.KHR_materials_iridescence) {
        SettleTexture(x.KHR_materials_iridescence->iridescenceTexture, textures);
        SettleTexture(x.KHR_materials_iridescence->iridescenceThicknessTexture, textures);
    }
}

void CheckPrimitive(gltf::MeshPrimitive& p, const gltf::Gltf& g) {
    Settle(p.material, g.materials.size());
    if (p.extensions && p.extensions->KHR_draco_mesh_compression) {
        const int view = p.extensions->KHR_draco_mesh_compression->bufferView;
        // The range test comes first because the second operand indexes the list with the same
        // value.
        if (!InRange(view, g.bufferViews) || g.bufferViews[size_t(view)].buffer != 0)
            p.extensions->KHR_draco_mesh_compression->bufferView = -1;
    }
}

// Joints keep their indices, also those that name no node.
void CheckSkins(gltf::Gltf& g) {
    for (gltf::Skin& skin : g.skins) Settle(skin.inverseBindMatrices, g.accessors.size());
    for (gltf::Node& node : g.nodes) Settle(node.skin, g.skins.size());
}

// Root of the tree holding `node`, with path halving; iterative so that deep
// chains cannot exhaust the stack.
size_t FindRoot(std::vector<size_t>& tree, size_t node) {
    while (tree[node] != node) {
        // Points the node at its grandparent: from 3 in the chain 3, 2, 1, 0, entry 3 becomes 1
        // and the walk goes on at 1, then ends at 0. Entries thus lead to the root but need not
        // name the direct parent.
        tree[node] = tree[tree[node]];
        node = tree[node];
    }
    return node;
}

// Keeps the "children" entries that leave the hierarchy a forest.
void CheckHierarchy(std::vector<gltf::Node>& nodes) {
    const size_t count = nodes.size();
    std::vector<size_t> tree(count);
    std::vector<bool> hasParent(count, false);
    for (size_t i = 0; i < count; ++i) tree[i] = i;
    for (size_t j = 0; j < count; ++j) {
        std::vector<int>& children = nodes[j].children;
        size_t kept = 0;
        for (int c : children) {
            if (!InRange(c, nodes)) continue;
            const size_t child = size_t(c);
            // A child without a parent is the root of its own tree, so linking it closes a cycle
            // exactly when it is also the root above j. If 0 lists 1 and 1 lists 0, the first link
            // is kept and the second dropped, as the root of 1 is already 0. A node listing itself
            // fails likewise, and a repeated entry fails on hasParent.
            if (hasParent[child] || FindRoot(tree, j) == child) continue;
            hasParent[child] = true;
            tree[child] = FindRoot(tree, j);
            // Compacts in place: kept never passes the entry being read, and the list is resized
            // only after the loop.
            children[kept++] = c;
        }
        children.resize(kept);
    }
}

void CheckAnimation(gltf::Animation& a, const gltf::Gltf& g) {
    for (gltf::AnimationSampler& s : a.samplers) {
        Settle(s.input, g.accessors.size());
        Settle(s.output, g.accessors.size());
    }
    size_t kept = 0;
    for (const gltf::AnimationChannel& c : a.channels) {
        // Samplers were settled but not removed, so channel indices still match them; a channel
        // stays even if its sampler's input or output is now -1.
        if (InRange(c.target.node, g.nodes) && InRange(c.sampler, a.samplers)) a.channels[kept++] = c;
    }
    a.channels.resize(kept);
}

}  // namespace

void CheckDocument(gltf::Gltf& g) {
    // Without the document-level extension the count is 0, which turns every node's light into -1.
    const size_t lights =
        g.extensions && g.extensions->KHR_lights_punctual ? g.extensions->KHR_lights_punctual->lights.size() : 0;
    for (gltf::Node& node : g.nodes) {
        Settle(node.mesh, g.meshes.size());
        Settle(node.camera, g.cameras.size());
        if (node.extensions && node.extensions->KHR_lights_punctual)
            Settle(node.extensions->KHR_lights_punctual->light, lights);
    }
    CheckSkins(g);
    CheckHierarchy(g.nodes);
    for (gltf::Mesh& mesh : g.meshes) {
        for (gltf::MeshPrimitive& p : mesh.primitives) CheckPrimitive(p, g);
    }
    for (gltf::Material& m : g.materials) CheckMaterial(m, g.textures.size());
    for (gltf::Texture& t : g.textures) {
        Settle(t.source, g.images.size());
        Settle(t.sampler, g.samplers.size());
        if (t.extensions) {
            // Pointers to the optionals let the loop change the document itself rather than
            // copies. Each image source is settled on its own, so one may survive when the plain
            // source is -1.
            for (auto* other : {&t.extensions->EXT_texture_webp, &t.extensions->KHR_texture_basisu,
                                &t.extensions->EXT_texture_avif}) {
                if (*other) Settle((*other)->source, g.images.size());
            }
        }
    }
    for (gltf::Animation& a : g.animations) CheckAnimation(a, g);
    for (gltf::Scene& scene : g.scenes) {
        size_t kept = 0;
        for (int n : scene.nodes) {
            // Only the range is tested: repeated roots, and roots that are also children of
            // another node, stay.
            if (InRange(n, g.nodes)) scene.nodes[kept++] = n;
        }
        scene.nodes.resize(kept);
    }
    Settle(g.scene, g.scenes.size());
}

bool CheckRequiredExtensions(const gltf::Gltf& g) {
    for (const std::string& name : g.extensionsRequired) {
        // Stops at the first name that is not read, so the message names one extension even if
        // several are missing; an empty list passes.
        if (gltf::IsExtensionRead(name)) continue;
        std::cerr << "error: this glTF input requires the extension '" << name
                  << "', which is not supported; the file is refused" << std::endl;
        return false;
    }
    return true;
}
