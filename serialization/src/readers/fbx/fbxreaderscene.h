// Conversion of an imported FBX scene into the program's Scene: unique node
// names, the node tree with transforms, cameras and lights, the avatar
// scaffold below "geo_GRP", and the takes.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fbxsdk/fbxsdk.h"
#include "math/Matrix.h"

class Scene;
class GraphNode;
class Geometry;
struct ReadOptions;
struct ReadStatus;

namespace corvane {
class CorvaneNodesReader;
}

using NodesByName = std::unordered_map<std::string, GraphNode*>;
using CompensationNodes = std::unordered_map<fbxsdk::FbxNode*, GraphNode*>;
using MorphTargetNodes = std::unordered_map<std::string, std::vector<GraphNode*>>;

// Builds the Scene from the imported FBX scene. When compensationIds is
// given, it receives the unique IDs of the scale compensation nodes ("_SSC")
// that the Scene holds. Returns null, after the message, when the node-filter
// file is unusable or there is no "geo_GRP" node, and records that in status
// (when given) as Stopped.
Scene* ReadSceneFromFBX(fbxsdk::FbxScene* scene, const ReadOptions& options,
                        std::unordered_set<uint64_t>* compensationIds = nullptr, ReadStatus* status = nullptr);

// Renames FBX nodes so that every name occurs once: breadth first from the
// root, a repeated name gets the first free form name.001, name.002, ...
void UniqueifyNodeNames(fbxsdk::FbxNode* root);

// Converts the FBX node and all nodes below it and attaches them below parent.
void ConvertNode(fbxsdk::FbxNode* node, GraphNode* parent, const ReadOptions& options, fbxsdk::FbxScene* scene,
                 CompensationNodes& compensationNodes, NodesByName& nodesByName,
                 const corvane::CorvaneNodesReader& nodeFilter);

Matrix ConvertTransform(const fbxsdk::FbxAMatrix& matrix);
// The node's local matrix.
Matrix ConvertTransform(fbxsdk::FbxNode* node);

// Builds the scaffold below "geo_GRP" into morphTargetNodes, then removes the
// input's "head_GRP" group (and the compensationNodes entries that pointed
// into it). False, after the message, when there is no "geo_GRP".
bool BuildAvatarScaffold(fbxsdk::FbxScene* scene, NodesByName& nodesByName, CompensationNodes& compensationNodes,
                         MorphTargetNodes& morphTargetNodes);

// The target node for one morph-target site, with its group node, created
// below "geo_GRP" when missing; null when there is no "geo_GRP".
GraphNode* AddMorphTargetNode(fbxsdk::FbxScene* scene, NodesByName& nodesByName, const std::string& groupName,
                              const std::string& targetName);

// The child of that name, or a new child with a placeholder geometry.
GraphNode* AddNode(fbxsdk::FbxScene* scene, NodesByName& nodesByName, GraphNode* parent, const std::string& name);

// A new placeholder geometry: one tiny triangle.
Geometry* GetDummyMesh();
