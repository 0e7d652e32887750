// Common ancestors of nodes listed with their parents' indices.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graph/TreeAncestry.h"

namespace {

// The first node on b's way up that is also on a's; -1 when none is.
int WalkedCommon(const std::vector<int>& parents, int a, int b) {
    std::vector<bool> onPath(parents.size(), false);
    for (int n = a; n >= 0; n = parents[n]) onPath[n] = true;
    for (int n = b; n >= 0; n = parents[n])
        if (onPath[n]) return n;
    return -1;
}

}  // namespace

TEST(TreeAncestry, PairsListsAndNodesOfOtherTrees) {
    // 0 - 1 - 2 - 3, 1 - 4 - 5; a second tree 6 - 7.
    const TreeAncestry tree({-1, 0, 1, 2, 1, 4, -1, 6});
    const struct {
        int a, b, common;
    } pairs[] = {{3, 5, 1}, {3, 2, 2}, {2, 3, 2}, {5, 5, 5}, {0, 5, 0}, {3, 7, -1}, {7, 6, 6}, {3, -1, -1}, {3, 8, -1}};
    for (const auto& p : pairs) EXPECT_EQ(tree.Common(p.a, p.b), p.common) << p.a << " " << p.b;

    const struct {
        std::vector<int> nodes;
        int common;
    } lists[] = {{{}, -1}, {{5}, 5}, {{9}, -1}, {{3, 5, 2}, 1}, {{3, 2}, 2}, {{5, 3, 7}, -1}, {{3, 9}, -1}};
    for (const auto& l : lists) EXPECT_EQ(tree.Common(l.nodes), l.common) << ::testing::PrintToString(l.nodes);

    // A parent listed after its child does not count as one.
    EXPECT_EQ(TreeAncestry({1, -1}).Common(0, 1), -1);
}

// Deep chains, trees that branch near their ends and forests, against the
// walk up from both nodes.
TEST(TreeAncestry, AgreesWithTheWalkUpOnDeepAndBushyTrees) {
    std::mt19937 rng(7);
    const struct {
        const char* name;
        int nodes;
        int reach;  // a node's parent is one of the `reach` nodes before it
        int roots;  // every how many nodes a new tree starts (0: one tree)
    } shapes[] = {{"chain", 6000, 1, 0}, {"deep", 6000, 3, 0}, {"bushy", 6000, 6000, 0}, {"forest", 3000, 4, 700}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<int> parents(size_t(shape.nodes), -1);
        for (int i = 1; i < shape.nodes; ++i) {
            if (shape.roots && i % shape.roots == 0) continue;
            const int reach = std::min(i, shape.reach);
            parents[size_t(i)] = i - 1 - int(rng() % unsigned(reach));
        }
        const TreeAncestry tree(parents);
        for (int k = 0; k < 3000; ++k) {
            const int a = int(rng() % unsigned(shape.nodes)), b = int(rng() % unsigned(shape.nodes));
            ASSERT_EQ(tree.Common(a, b), WalkedCommon(parents, a, b)) << a << " " << b;
        }
    }
}
