#pragma once

// The avatar's facial groups and, for each, the FBX mesh that feeds it and the
// ordered names of the morph targets it receives.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

// Names of the facial groups of the avatar scaffold.
extern const std::unordered_set<std::string> kZiMorphTargetGroups;

// Group name -> {source key, target names}. The source key names the FBX mesh
// "C_" + key + "_GEO" whose blend-shape channels drive the group.
extern const std::unordered_map<std::string, std::pair<std::string, std::vector<std::string>>> kZiAnimationMorphTargets;

// The answer for a name that is no group.
extern const std::vector<std::string> emptyAnimationTargets;

// Target-name list of a group. Ring names are normalised by prefix first
// ("browringLA" -> "browring"); the lookup is case-sensitive.
const std::vector<std::string>& GetMorphTargets(std::string name);

}  // namespace corvane

// Prefix of every placeholder morph-target name.
extern const std::string kMorphTargetPrefix;
