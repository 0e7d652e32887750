// Takes of an FBX scene: one Animation per animation stack with keys, holding
// the transform curves of the nodes and the blend-shape weight curves of the
// avatar scaffold.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/AnimCurve.h"
#include "fbxsdk/fbxsdk.h"
#include "math/Vector.h"

class Scene;
class GraphNode;
struct ReadOptions;

// A time window in seconds; start > end means empty.
struct Interval {
    float start;
    float end;
};

// Most curve values the takes of one read may hold: every component of
// every key (tangents included) of the transform and quaternion curves and
// of each weight curve (once, however many nodes and takes hold it), and the
// node animations themselves. A take that would go past what is left is
// skipped with a message; the other takes are read.
// An hour at 120 keys a second of the translation and rotation of 100 nodes
// needs 432 million.
constexpr double kMaxTakeValues = 536870912.0;

// Adds one Animation per stack with keys to the scene.
void ReadAnimationsFromFBX(fbxsdk::FbxScene* scene, Scene* out, const ReadOptions& options,
                           std::unordered_map<fbxsdk::FbxNode*, GraphNode*>& compensationNodes,
                           std::unordered_map<std::string, std::vector<GraphNode*>>& morphTargetNodes);

// Visits the node and everything below it, parents before children, children
// in order.
void traverse(fbxsdk::FbxNode* node, const std::function<void(fbxsdk::FbxNode*)>& visit);

// First and last key time over the property's X, Y and Z curves in the layer.
Interval calcInterval(fbxsdk::FbxPropertyT<fbxsdk::FbxDouble3>& property, fbxsdk::FbxAnimLayer* layer);

std::vector<fbxsdk::FbxTime> extractKeyTimes(const fbxsdk::FbxAnimCurve* curve);

// The property's curve in the layer, key times relative to window.start,
// compressed.
AnimCurve<Vector3> readCurves(fbxsdk::FbxPropertyT<fbxsdk::FbxDouble3>& property, fbxsdk::FbxAnimLayer* layer,
                              const ReadOptions& options, const Interval& window);

// Rotation about X, then Y, then Z (degrees) as a quaternion (x, y, z, w).
Vector4 eulerToQuat(const Vector3& degrees);
// The rate of change of eulerToQuat(degrees) when the angles change by
// slope degrees per second.
Vector4 eulerToQuatSlope(const Vector3& degrees, const Vector3& slope);
// The quaternion curve of an Euler curve; a cubic curve's tangents are the
// quaternion's slopes per second. Keys inside the segments of a linear curve
// keep the slerp of its keys on the Euler curve; with spareValues, each such
// key takes five values from it, and a segment whose keys would take more
// than is left gets none.
AnimCurve<Vector4> eulerToQuat(const AnimCurve<Vector3>& euler, double* spareValues = nullptr);
