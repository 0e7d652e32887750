// One node of the scene tree.
#pragma once

#include <memory>
#include <vector>

#include "graph/BaseObject.h"
#include "math/Matrix.h"
#include "math/Vector.h"

class Camera;
class Light;
class Geometry;

// A node owns its children; camera, light and geometry are shared and not
// owned (one Geometry may hang under several nodes).
class GraphNode : public BaseObject {
public:
    GraphNode() = default;
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;
    // Deletes the subtree; never the camera, light or geometry.
    virtual ~GraphNode();

    // Appends the child and makes this node its parent. No check for repeats,
    // and the child is not detached from an earlier parent.
    void AddChild(GraphNode* child);
    // Removes the child, keeping the order of the others, and deletes it with
    // its subtree. A pointer that is not a child changes nothing.
    void RemoveChild(GraphNode* child);
    int GetChildCount() const { return static_cast<int>(children.size()); }
    GraphNode* GetChild(int index) { return children[index]; }
    const GraphNode* GetChild(int index) const { return children[index]; }
    GraphNode* GetParent() { return parent; }
    const GraphNode* GetParent() const { return parent; }
    // The local matrix (objectToParent) and the world matrix
    // (objectToWorld); both are the identity until they are set.
    const Matrix& GetObjectToWorld() const { return rare ? rare->objectToWorld : Matrix::_identity; }
    const Matrix& GetObjectToParent() const { return rare ? rare->objectToParent : Matrix::_identity; }
    void SetObjectToWorld(const Matrix& matrix);
    void SetObjectToParent(const Matrix& matrix);
    // Recomputes objectToWorld of this subtree from the local matrices, with
    // this node's parent taken as the identity.
    void SyncHierarchy();
    // The default morph weights of this instance of the geometry, one per
    // morph target, in place of the targets' own; empty when the node gives
    // none.
    const std::vector<float>& GetMorphWeights() const;
    void SetMorphWeights(const std::vector<float>& weights);

    Vector3 position;
    Vector3 rotation;  // Euler degrees
    Vector3 scale{1.0f, 1.0f, 1.0f};
    bool isSkeletonRoot = false;
    bool scaleCompensation = false;
    GraphNode* parent = nullptr;
    std::vector<GraphNode*> children;
    Camera* camera = nullptr;
    Light* light = nullptr;
    Geometry* geometry = nullptr;

private:
    // What few nodes have takes room only once it is set: the two matrices
    // once one of them is set to something else than the identity (many
    // nodes, all of a glTF input's, never are, and a tree of a million nodes
    // then saves more than 100 MB), and the node's own morph weights.
    struct Rare {
        Matrix objectToParent;
        Matrix objectToWorld;
        std::vector<float> morphWeights;
    };
    std::unique_ptr<Rare> rare;
};
