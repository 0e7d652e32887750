#include "graph/GraphNode.h"

#include <algorithm>

GraphNode::~GraphNode() {
    // Iterative, so that a deep tree cannot exhaust the stack: each node is
    // detached from its children before it is deleted.
    std::vector<GraphNode*> pending(children.begin(), children.end());
    children.clear();
    while (!pending.empty()) {
        GraphNode* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        pending.insert(pending.end(), node->children.begin(), node->children.end());
        node->children.clear();
        delete node;
    }
}

void GraphNode::AddChild(GraphNode* child) {
    children.push_back(child);
    child->parent = this;
}

void GraphNode::RemoveChild(GraphNode* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) {
        return;
    }
    children.erase(it);
    delete child;
}

namespace {

void syncSubtree(GraphNode* node, const Matrix& parentToWorld) {
    node->objectToWorld = node->objectToParent * parentToWorld;
    for (GraphNode* child : node->children) {
        if (child) {
            syncSubtree(child, node->objectToWorld);
        }
    }
}

}  // namespace

void GraphNode::SyncHierarchy() { syncSubtree(this, Matrix::_identity); }
