// Flat glTF records that the GLB writer builds from a scene before it
// serializes them. Indices are positions in the writer's lists; -1 is none.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graph/GraphNode.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

struct NodeData {
    int32_t index = 0;
    uint64_t uniqueID = 0;
    std::string name;
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale;
    std::vector<int32_t> children;
    int32_t mesh = -1;
    int32_t skin = -1;
    std::vector<float> weights;             // the node's own default morph weights, or none
    const GraphNode* sourceNode = nullptr;  // not owned

    void AddChildNode(int child) { children.push_back(child); }
};

struct PrimitiveData {
    int32_t indices = -1;
    int32_t mode = 4;
    int32_t dracoBufferView = -1;
    std::map<std::string, int32_t> dracoAttributes;    // name -> Draco attribute id
    std::map<std::string, int32_t> attributes;         // name -> accessor
    std::vector<std::pair<int32_t, int32_t>> targets;  // (position, normal) accessors
};

struct MeshData {
    std::vector<PrimitiveData> primitives;
    std::vector<float> weights;
    std::vector<std::string> targetNames;
};

struct SkinData {
    std::vector<int32_t> joints;
    int32_t inverseBindMatrices = -1;
    int32_t skeleton = -1;
};

struct AnimationData {
    struct Channel {
        int32_t sampler = 0;
        int32_t node = 0;
        std::string path;
    };
    struct Sampler {
        int32_t index = 0;
        int32_t input = -1;
        int32_t output = -1;
        std::string interpolation;
    };

    int32_t index = 0;
    std::string name;
    std::vector<Channel> channels;
    std::vector<Sampler> samplers;

    // Appends a channel on the node and the sampler it uses (channel k uses sampler k).
    void AddNodeChannel(const NodeData& node, int input, int output, const std::string& path,
                        const std::string& interpolation);
};
