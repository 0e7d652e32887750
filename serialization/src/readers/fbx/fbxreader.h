// The FBX-family scene reader and the scale fix-ups applied to its result.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "readers/fbx/SceneReadFBX.h"

class Scene;
namespace fbxsdk {
class FbxScene;
}

// Smallest keyframe interval accepted, in seconds (a rate of 10000 keys per
// second).
constexpr float kMinKeyframeInterval = 0.0001f;

// False, after an "ERROR: " line on standard error (also stored, without
// its line break, in refusal when given), when the keyframe interval is not
// finite or lies between 0 and kMinKeyframeInterval.
bool CheckKeyframeInterval(float keyframeInterval, std::string* refusal = nullptr);

// Whether the file gives its unit through the scale of its root objects,
// as exporters do that write a scene made in metres in centimetres by
// scaling every object at the root by 100 and nothing below: some child of
// the root is scaled by the inverse of the unit's size in metres (unitScale
// is in centimetres). Read before the unit conversion.
bool UnitInRootScale(fbxsdk::FbxScene* scene, double unitScale);

// Undoes the unit conversion's effect on the root: the root's scale is
// multiplied by unitScale * 0.01, its direct children's scale and position
// (and their translation and scale curves) divided by it. Compensation nodes
// (compensationIds) that hold the reciprocal of such a scale are multiplied
// by it, with their scale curves, unless the root objects carry the unit
// (unitInRootScale): then the conversion has taken the unit out of their
// scale and the compensation holds the reciprocal of their own.
void ApplyUnitScale(Scene* scene, float unitScale, const std::unordered_set<uint64_t>& compensationIds,
                    bool unitInRootScale);

// When the root is scaled by exactly 0.01 in any axis: resets the root's
// scale and divides every node's position and translation curve by 100.
void ApplyCentimetreScale(Scene* scene);
