#pragma once

// The converters of glTF import, from the bound document to the scene model.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Texture.h"
#include "math/Vector.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfData.h"

class Scene;
class Mesh;
class Material;
class Animation;

// Builds the Scene from the document (nodes, meshes, materials, skins,
// cameras, lights and animations). The caller owns the result.
Scene* ConvertScene(const GltfData& data, const ReadOptions& options);
Scene* ConvertScene(GltfLoadState& state);

// What decoding a primitive's Draco stream gave: Absent when the primitive has
// no Draco extension, or one without a usable buffer view, Read when the
// mesh got vertices and faces, Empty for a stream without faces, Refused (with
// the reason) when the stream cannot be used; a taken primitive that is not
// Read stays without vertices and indices.
struct DracoResult {
    ExtractStatus status = ExtractStatus::Absent;
    std::string reason;
    int64_t vertices = 0;  // the points of a stream that decoded
    // The first attribute left out because its accessor cannot hold its
    // values, and why (the others are read).
    std::string attributeRefusal;
};
DracoResult DecodeDracoMesh(Mesh* mesh, const gltf::MeshPrimitive& primitive, GltfLoadState& state);

// A Draco stream may give no more than its primitive's accessors declare:
// every attribute read from the stream that the primitive also names bounds
// the vertices, its "indices" accessor the indices (nothing is declared where
// they are absent). Empty when the stream's `vertices` and `indices` are
// within that, else the reason the primitive does not take them.
std::string DracoDeclarationRefusal(const gltf::MeshPrimitive& primitive, int64_t vertices, int64_t indices,
                                    const GltfLoadState& state);

// Cached in the scene's dictionaries; the index must name a material or texture.
Material* ConvertMaterial(int index, GltfLoadState& state);
Texture* ConvertTexture(int index, GltfLoadState& state);

AddressMode Convert(gltf::WrapMode mode);
FilterMode Convert(gltf::MinFilter filter);
FilterMode Convert(gltf::MagFilter filter);
// The first three floats raised to 1/2.2 each.
Vector3 linearTosRGB(const float* rgb);

// One take from a glTF animation; the caller owns the result.
Animation* ConvertAnimation(Scene& scene, const gltf::Animation& animation, const GltfLoadState& state);

// Every glTF animation, in order, added to the scene's takes; a take whose
// name is already there is refused by the dictionary and freed.
void ConvertAnimations(Scene& scene, const GltfLoadState& state);

// Colours of `components` floats per vertex widened to four, alpha 1.
// Colours of any count other than 3 or 4 are dropped. The values are the
// result of an extraction: what they gain or lose is counted against the
// input's limit.
void WidenColorsToRGBA(std::vector<float>& colors, int components, const GltfLoadState& state);

// The joint and weight sets past the first that an attribute map names:
// "JOINTS_1" with "WEIGHTS_1", and so on while both names are there.
std::vector<std::pair<std::string, std::string>> FurtherInfluenceSets(const gltf::AttributeMap& attributes);

// The joints and weights of those sets, in order.
struct InfluenceSets {
    std::vector<std::vector<uint16_t>> joints;
    std::vector<std::vector<float>> weights;
};

// Gives every vertex the four largest of its influences over the first set
// (blendIndices and blendWeights) and the further sets, largest first, their
// weights scaled to sum to 1 (negative and NaN weights count as 0). Nothing
// changes without a further set that holds four joints and four weights per
// vertex; other further sets are ignored.
void KeepFourLargestInfluences(VertexBufferData& vertices, const InfluenceSets& further);
// Frees the sets, which were read as extractions, and uncounts them.
void ReleaseInfluenceSets(InfluenceSets& sets, const GltfLoadState& state);
