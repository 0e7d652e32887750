/*
 * Pins the content of the morph target tables and the lookup by node name, so that an edit to a
 * list shows up as a failed count, order or name. The first two tests read the tables mostly
 * directly, for their totals and the place of single entries. The last goes through
 * GetMorphTargets alone, with names that match a group exactly, by their beginning or not at all.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "readers/fbx/MorphTargetTables.h"

using corvane::GetMorphTargets;

TEST(MorphTargetTables, GroupSizesAndSources) {
    // Group name, then the source name stored with its list and the length of that list.
    const std::map<std::string, std::pair<std::string, size_t>> expected = {
        {"head", {"head", 100}},          {"headMouth", {"headMouth", 9}}, {"brow", {"brow", 16}},
        {"eyelash", {"eyelash", 76}},     {"facial_hair", {"head", 43}},   {"earring", {"head", 1}},
        {"nosering", {"head", 31}},       {"mouthring", {"head", 40}},     {"browring", {"head", 17}},
        {"tonguering", {"headMouth", 7}},
    };
    // With ten names expected and each looked up below, a size of ten also rules out an extra
    // group.
    ASSERT_EQ(corvane::kZiMorphTargetGroups.size(), 10u);
    ASSERT_EQ(corvane::kZiAnimationMorphTargets.size(), 10u);
    size_t total = 0;
    std::set<std::string> distinct;
    for (const auto& [group, entry] : expected) {
        EXPECT_EQ(corvane::kZiMorphTargetGroups.count(group), 1u) << group;
        const auto& table = corvane::kZiAnimationMorphTargets.at(group);
        EXPECT_EQ(table.first, entry.first) << group;
        EXPECT_EQ(table.second.size(), entry.second) << group;
        total += table.second.size();
        distinct.insert(table.second.begin(), table.second.end());
    }
    // The sum of the lengths above; names shared between groups count once per group here, but
    // once in all among the 109 distinct ones.
    EXPECT_EQ(total, 340u);
    EXPECT_EQ(distinct.size(), 109u);
    EXPECT_EQ(kMorphTargetPrefix, "face_shapes.");
}

TEST(MorphTargetTables, ListsKeepTheirOrderAndGaps) {
    const auto& eyelash = GetMorphTargets("eyelash");
    ASSERT_EQ(eyelash.size(), 76u);
    EXPECT_EQ(std::vector<std::string>(eyelash.begin(), eyelash.begin() + 5),
              (std::vector<std::string>{"ai_browInnerIn_L", "ai_browInnerIn_R", "ai_browMidDown_L", "ai_browMidDown_R",
                                        "ai_eyeInUpperClose_L"}));
    EXPECT_EQ(eyelash.back(), "ai_noseSneer_R");

    int jawOpen = 0;
    for (const auto& [group, entry] : corvane::kZiAnimationMorphTargets) {
        for (size_t i = 0; i < entry.second.size(); ++i) {
            if (entry.second[i] == "ai_jawOpen") {
                ++jawOpen;
                // Where ai_jawOpen occurs it closes the list: in the one-entry earring list i is
                // 0, and 0 + 1 equals the size.
                EXPECT_EQ(i + 1, entry.second.size()) << group;
            }
        }
    }
    EXPECT_EQ(jawOpen, 5);

    const auto& nose = GetMorphTargets("nosering");
    const std::set<std::string> noseSet(nose.begin(), nose.end());
    for (const char* absent : {"ai_lipLowerUp_C", "ai_lipLower_R", "ai_mouthDimple_L", "ai_mouthDimple_R",
                               "ai_mouthRollLower", "ai_mouthShrugLower"})
        EXPECT_EQ(noseSet.count(absent), 0u) << absent;
    EXPECT_EQ(GetMorphTargets("browring").back(), "ai_neutral");
    EXPECT_EQ(GetMorphTargets("tonguering").back(), "ca_jawOpen");
}

TEST(MorphTargetTables, NameLookup) {
    struct Case {
        const char* name;
        size_t count;
    } cases[] = {
        {"browringLA", 17}, {"browring", 17}, {"earrings", 1}, {"tongueringX", 7}, {"mouthring_02", 40},
        {"noseringA", 31},  {"nose", 0},      {"", 0},         {"Head", 0},        {"head", 100},
    };
    // A suffix after the group name is accepted, as in browringLA, while a shortened name such as
    // nose or another case such as Head finds nothing.
    for (const Case& c : cases) EXPECT_EQ(GetMorphTargets(c.name).size(), c.count) << c.name;
    EXPECT_EQ(GetMorphTargets("earrings").front(), "ai_jawOpen");
    // Compares addresses: a miss returns a reference to the one shared empty list.
    EXPECT_EQ(&GetMorphTargets("nose"), &corvane::emptyAnimationTargets);
}
