/*
 * Fixed tables say which morph targets a facial group receives and which source mesh drives them.
 * Two ordered name arrays serve as master lists, and the group table is built from 1-based ranges
 * into them during static initialisation. GetMorphTargets then reduces a given name to a table key
 * and hands out the stored list by reference. A name's position in such a list is also its
 * position in the weight values the animation reader makes, so the order of the arrays and ranges
 * is part of the data.
 */
#include "readers/fbx/MorphTargetTables.h"

#include <initializer_list>

namespace corvane {

namespace {

// Every facial target name, in the order of the "head" group (1-based below).
const char* const kMasterTargets[] = {
    "ai_browDown_L",
    "ai_browDown_R",
    "ai_browInnerDn_L",
    "ai_browInnerDn_R",
    "ai_browInnerIn_L",
    "ai_browInnerIn_R",
    "ai_browInnerUp_L",
    "ai_browInnerUp_R",
    "ai_browMidDown_L",
    "ai_browMidDown_R",
    "ai_browMidUp_L",
    "ai_browMidUp_R",
    "ai_browOuterUp_L",
    "ai_browOuterUp_R",
    "ai_browUp_L",
    "ai_browUp_R",
    "ai_cheekPuff_L",
    "ai_cheekPuff_R",
    "ai_cheekSquint_L",
    "ai_cheekSquint_R",
    "ai_lipLowerUp_C",
    "ai_lipLowerUp_L",
    "ai_lipLowerUp_R",
    "ai_lipLowerWide_L",
    "ai_lipLowerWide_R",
    "ai_lipLower_C",
    "ai_lipLower_L",
    "ai_lipLower_R",
    "ai_lipUpperDown_C",
    "ai_lipUpperDown_L",
    "ai_lipUpperDown_R",
    "ai_lipUpperWide_L",
    "ai_lipUpperWide_R",
    "ai_lipUpper_C",
    "ai_lipUpper_L",
    "ai_lipUpper_R",
    "ai_mouthDimple_L",
    "ai_mouthDimple_R",
    "ai_mouthDn",
    "ai_mouthFrown_L",
    "ai_mouthFrown_R",
    "ai_mouthIn_L",
    "ai_mouthIn_R",
    "ai_mouthLeft",
    "ai_mouthOut",
    "ai_mouthRight",
    "ai_mouthRollLower",
    "ai_mouthRollUpper",
    "ai_mouthShrugLower",
    "ai_mouthShrugUpper",
    "ai_mouthSmile_L",
    "ai_mouthSmile_R",
    "ai_mouthStretch_L",
    "ai_mouthStretch_R",
    "ai_mouthUp",
    "ai_mouthUpperDown",
    "ai_neutral",
    "ai_noseSneer_L",
    "ai_noseSneer_R",
    "ca_lipCornerPinch_L",
    "ca_lipCornerPinch_R",
    "ca_lipCornerRound_L",
    "ca_lipCornerRound_R",
    "ca_lipCornerSmile_L",
    "ca_lipCornerSmile_R",
    "ai_eyeInUpperClose_L",
    "ai_eyeInUpperClose_R",
    "ai_eyeIrisDown_L",
    "ai_eyeIrisDown_R",
    "ai_eyeIrisIn_L",
    "ai_eyeIrisIn_R",
    "ai_eyeIrisOut_L",
    "ai_eyeIrisOut_R",
    "ai_eyeIrisUp_L",
    "ai_eyeIrisUp_R",
    "ai_eyeLowerClose_25_L",
    "ai_eyeLowerClose_25_R",
    "ai_eyeLowerClose_50_L",
    "ai_eyeLowerClose_50_R",
    "ai_eyeLowerClose_75_L",
    "ai_eyeLowerClose_75_R",
    "ai_eyeLowerClose_L",
    "ai_eyeLowerClose_R",
    "ai_eyeLowerSmile_L",
    "ai_eyeLowerSmile_R",
    "ai_eyeLowerWide_L",
    "ai_eyeLowerWide_R",
    "ai_eyeOutUpperClose_L",
    "ai_eyeOutUpperClose_R",
    "ai_eyeUpperClose_25_L",
    "ai_eyeUpperClose_25_R",
    "ai_eyeUpperClose_50_L",
    "ai_eyeUpperClose_50_R",
    "ai_eyeUpperClose_75_L",
    "ai_eyeUpperClose_75_R",
    "ai_eyeUpperClose_L",
    "ai_eyeUpperClose_R",
    "ai_eyeUpperWide_L",
    "ai_eyeUpperWide_R",
    "ai_jawOpen",
};
// The check counts entries but cannot see their order: adding one name and dropping another keeps
// 100 and still shifts the ranges between the two places.
static_assert(sizeof(kMasterTargets) / sizeof(kMasterTargets[0]) == 100, "the head group has 100 targets");

// Mouth-interior target names, in the order of the "headMouth" group.
const char* const kMouthTargets[] = {
    "ai_tongueDn", "ai_tongueLeft", "ai_tongueOut",      "ai_tongueRaise",    "ai_tongueRight",
    "ai_tongueUp", "ca_jawOpen",    "ca_teethLowerFlat", "ca_teethUpperFlat",
};

// Both ends count, so {5, 6} stands for two names and {100, 100} for one.
struct Range {
    int first;  // 1-based, inclusive
    int last;
};

// Joins the ranges in the order they are written, without sorting or removing duplicates; {5, 6}
// reads table[4] and table[5]. Bounds must lie within the table, which arrives as a bare pointer
// without its length.
std::vector<std::string> Pick(const char* const* table, std::initializer_list<Range> ranges) {
    std::vector<std::string> names;
    for (const Range& r : ranges)
        for (int i = r.first; i <= r.last; ++i) names.emplace_back(table[i - 1]);
    return names;
}

std::vector<std::string> Master(std::initializer_list<Range> ranges) { return Pick(kMasterTargets, ranges); }
std::vector<std::string> Mouth(std::initializer_list<Range> ranges) { return Pick(kMouthTargets, ranges); }

}  // namespace

// Holds the same ten names as the keys of the table below; a new group belongs in both.
const std::unordered_set<std::string> kZiMorphTargetGroups = {
    "head", "facial_hair", "headMouth", "brow", "browring", "tonguering", "eyelash", "earring", "nosering", "mouthring",
};

// Ranges need not ascend: eyelash takes 5-6 and 9-10, then 66-99 before 21-56, so its fifth name
// is ai_eyeInUpperClose_L. Groups that name head as their source share its channels but keep their
// own list. The animation reader looks its groups up with at(), which throws when a key is
// missing.
const std::unordered_map<std::string, std::pair<std::string, std::vector<std::string>>> kZiAnimationMorphTargets = {
    {"head", {"head", Master({{1, 100}})}},
    {"headMouth", {"headMouth", Mouth({{1, 9}})}},
    {"brow", {"brow", Master({{1, 16}})}},
    {"eyelash", {"eyelash", Master({{5, 6}, {9, 10}, {66, 99}, {21, 56}, {58, 59}})}},
    {"facial_hair", {"head", Master({{17, 56}, {58, 59}, {100, 100}})}},
    {"earring", {"head", Master({{100, 100}})}},
    {"nosering", {"head", Master({{17, 20}, {29, 36}, {39, 46}, {48, 48}, {50, 56}, {58, 59}, {100, 100}})}},
    {"mouthring", {"head", Master({{17, 18}, {20, 36}, {38, 46}, {48, 56}, {58, 59}, {100, 100}})}},
    {"browring", {"head", Master({{1, 16}, {57, 57}})}},
    {"tonguering", {"headMouth", Mouth({{1, 7}})}},
};

// Gives failed lookups something to refer to, so GetMorphTargets can return a reference instead of
// a copy.
const std::vector<std::string> emptyAnimationTargets;

// The name is taken by value because a ring name is overwritten with its bare prefix. The result
// refers to a constant of this namespace, so callers may keep the reference while the program
// runs.
const std::vector<std::string>& GetMorphTargets(std::string name) {
    static const char* const kRingPrefixes[] = {"browring", "tonguering", "mouthring", "nosering", "earring"};
    for (const char* prefix : kRingPrefixes) {
        // A name shorter than the prefix does not match, so "brow" is not taken for "browring". No
        // prefix begins another, which makes their order irrelevant.
        if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
            name = prefix;
            break;
        }
    }
    auto it = kZiAnimationMorphTargets.find(name);
    return it == kZiAnimationMorphTargets.end() ? emptyAnimationTargets : it->second.second;
}

}  // namespace corvane

const std::string kMorphTargetPrefix = "face_shapes.";
