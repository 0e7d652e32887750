#include "graph/GraphNode.h"

#include <algorithm>

GraphNode::~GraphNode() {
    for (GraphNode* child : children) {
        delete child;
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
