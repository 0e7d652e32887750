#include "graph/TreeAncestry.h"

#include <utility>

TreeAncestry::TreeAncestry(std::vector<int> parents)
    : mParents(std::move(parents)), mDepth(mParents.size(), 0), mJump(mParents.size()) {
    for (size_t i = 0; i < mParents.size(); ++i) {
        int& parent = mParents[i];
        if (parent < 0 || size_t(parent) >= i) parent = -1;
        if (parent < 0) {
            mJump[i] = int(i);
            continue;
        }
        mDepth[i] = mDepth[parent] + 1;
        // The jump of a parent whose own jump spans as many levels as the
        // jump after it is doubled; otherwise the jump is the parent.
        const int up = mJump[parent];
        const int upUp = mJump[up];
        mJump[i] = mDepth[parent] - mDepth[up] == mDepth[up] - mDepth[upUp] ? upUp : parent;
    }
}

int TreeAncestry::AtDepth(int node, uint32_t depth) const {
    while (mDepth[node] > depth) node = mDepth[mJump[node]] >= depth ? mJump[node] : mParents[node];
    return node;
}

int TreeAncestry::Common(int a, int b) const {
    if (!Valid(a) || !Valid(b)) return -1;
    if (mDepth[a] > mDepth[b]) a = AtDepth(a, mDepth[b]);
    if (mDepth[b] > mDepth[a]) b = AtDepth(b, mDepth[a]);
    // Both at one depth: their jumps land at one depth too.
    while (a != b) {
        if (mParents[a] < 0) return -1;  // two roots
        if (mJump[a] != mJump[b]) {
            a = mJump[a];
            b = mJump[b];
        } else {
            a = mParents[a];
            b = mParents[b];
        }
    }
    return a;
}
