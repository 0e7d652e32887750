#include "graph/GraphNode.h"

#include <algorithm>
#include <utility>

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

void GraphNode::SetObjectToWorld(const Matrix& matrix) {
    if (!rare) {
        if (matrix.isIdentity()) return;
        rare.reset(new Rare());
    }
    rare->objectToWorld = matrix;
}

void GraphNode::SetObjectToParent(const Matrix& matrix) {
    if (!rare) {
        if (matrix.isIdentity()) return;
        rare.reset(new Rare());
    }
    rare->objectToParent = matrix;
}

void GraphNode::SyncHierarchy() {
    // Iterative, so that a deep tree cannot exhaust the stack: each node is
    // taken with the node whose children list holds it, whose world matrix
    // is set by then.
    SetObjectToWorld(GetObjectToParent() * Matrix::_identity);
    std::vector<std::pair<GraphNode*, const GraphNode*>> pending;
    auto addChildren = [&pending](const GraphNode* node) {
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if (*child) pending.emplace_back(*child, node);
        }
    };
    addChildren(this);
    while (!pending.empty()) {
        auto [node, from] = pending.back();
        pending.pop_back();
        node->SetObjectToWorld(node->GetObjectToParent() * from->GetObjectToWorld());
        addChildren(node);
    }
}

const std::vector<float>& GraphNode::GetMorphWeights() const {
    static const std::vector<float> none;
    return rare ? rare->morphWeights : none;
}

void GraphNode::SetMorphWeights(const std::vector<float>& weights) {
    if (!rare) {
        if (weights.empty()) return;
        rare.reset(new Rare());
    }
    rare->morphWeights = weights;
}
