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
void unwrapUV(Scene* scene, const UnwrapOptions& options);

// Records, for the geometries of the node and its descendants, the largest scale
// component of the node's world matrix.
void getGeometryScale(GeometryScaleTable& table, GraphNode* node);

// Unwraps the meshes of one geometry into one shared atlas at `scale` times the
// texels per metre. Leaves every mesh unchanged when one of them cannot take
// part, and when the layout gives most triangles no area; for the latter it
// returns why (otherwise nothing).
std::string unwrapUV(const std::vector<Mesh*>& meshes, float scale, const UnwrapOptions& options);

// Replaces the mesh's vertex arrays and index list with those of the atlas
// output mesh; width and height normalize the generated coordinates.
void applyUnwrapping(Mesh& mesh, const xatlas::Mesh& output, float width, float height);
