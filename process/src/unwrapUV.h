#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "xatlas/xatlas.h"

class Scene;
class Geometry;
class GraphNode;
class Mesh;
struct UnwrapOptions;

// Largest world scale at which each geometry is used.
using GeometryScaleTable = std::unordered_map<const Geometry*, float>;

// Rebuilds the meshes of the geometry dictionary around a generated UV atlas.
// Geometries whose meshes are drawn from the same vertex buffers and index
// lists share one layout (at the largest of their scales), and all meshes
// over one buffer and list keep sharing the new ones.
void unwrapUV(Scene* scene, const UnwrapOptions& options);

// Records, for the geometries of the node and its descendants, the largest scale
// component of the node's world matrix.
void getGeometryScale(GeometryScaleTable& table, GraphNode* node);

// Unwraps the meshes of one geometry into one shared atlas at `scale` times the
// texels per metre; meshes over the same vertex buffer and index list are laid
// out once and share the result. Leaves every mesh unchanged when one of them
// cannot take part, and when the layout gives most triangles no area; for the
// latter it returns why (otherwise nothing).
std::string unwrapUV(const std::vector<Mesh*>& meshes, float scale, const UnwrapOptions& options);

// Replaces the mesh's vertex arrays and index list with those of the atlas
// output mesh; width and height normalize the generated coordinates, and the
// new buffer records them with the set it put them in. Its morph targets are
// left to the caller.
void applyUnwrapping(Mesh& mesh, const xatlas::Mesh& output, float width, float height);
