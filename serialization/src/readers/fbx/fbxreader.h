// The FBX-family scene reader and the scale fix-ups applied to its result.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "readers/fbx/SceneReadFBX.h"

class Scene;

// Smallest keyframe interval accepted, in seconds (a rate of 10000 keys per
// second).
constexpr float kMinKeyframeInterval = 0.0001f;

// False, after an "ERROR: " line on standard error (also stored, without
// its line break, in refusal when given), when the keyframe interval is not
// finite or lies between 0 and kMinKeyframeInterval.
bool CheckKeyframeInterval(float keyframeInterval, std::string* refusal = nullptr);

// Undoes the unit conversion's effect on the root: the root's scale is
// multiplied by unitScale * 0.01, its direct children's scale and position
// (and their translation and scale curves) divided by it. Compensation nodes
// (compensationIds) that hold the reciprocal of such a scale are multiplied
// by it, with their scale curves.
void ApplyUnitScale(Scene* scene, float unitScale, const std::unordered_set<uint64_t>& compensationIds);

// When the root is scaled by exactly 0.01 in any axis: resets the root's
// scale and divides every node's position and translation curve by 100.
void ApplyCentimetreScale(Scene* scene);
