// Common ancestors in a node list whose parents are given by index, as the
// writers list a scene's nodes (pre-order: a parent comes before its
// children).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TreeAncestry {
public:
    // parents[i] is the index of node i's parent, lower than i, or -1 for a
    // root. A parent index that does not come before its child is taken as -1.
    explicit TreeAncestry(std::vector<int> parents);

    const std::vector<int>& parents() const { return mParents; }

    // The deepest node that is an ancestor of both nodes or one of them; -1
    // when they lie in different trees or one index names no node.
    int Common(int a, int b) const;

    // The same for every node of the list; -1 for an empty list.
    template <typename Index>
    int Common(const std::vector<Index>& nodes) const {
        if (nodes.empty()) return -1;
        int common = int(nodes.front());
        for (size_t i = 1; i < nodes.size() && common >= 0; ++i) common = Common(common, int(nodes[i]));
        return nodes.size() == 1 && !Valid(common) ? -1 : common;
    }

private:
    bool Valid(int node) const { return node >= 0 && size_t(node) < mParents.size(); }
    // The ancestor of node at the given depth (at most the node's own).
    int AtDepth(int node, uint32_t depth) const;

    std::vector<int> mParents;
    std::vector<uint32_t> mDepth;
    // A further ancestor of each node, chosen from depths alone so that nodes
    // of one depth jump to one depth, and so that any ancestor is reached in
    // a number of jumps that grows with the logarithm of the depth.
    std::vector<int> mJump;
};
