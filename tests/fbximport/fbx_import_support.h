// Shared pieces of the FBX import tests: an avatar scene written as an FBX
// file, an in-process read with the console output captured, and lookups in
// the resulting scene.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Options.h"
#include "anim/Animation.h"
#include "fbx_test_writer.h"
#include "graph/Scene.h"
#include "readers/fbx/SceneReadFBX.h"
#include "test_support.h"

namespace fbximport {

using fbxtest::Key;
using fbxtest::PDouble3;
using fbxtest::SceneBuilder;

// The node filter of in-process reads, written beside this test executable
// (where the reader looks for it). Every test executable of this folder
// writes the same text, atomically.
inline const char* kNodeFilterText =
    "{\"ignore_node_keys\": [\"IgnoredBone\", \"BothBone\"],\n"
    " \"inherit_rrs_nodes\": [\"CompBone\", \"BothBone\", \"HeadComp\", \"NeckComp\"]}\n";

inline void EnsureNodeFilter() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "resources";
    fs::create_directories(dir);
    const fs::path temp = dir / ("rrs_nodes.json." + std::to_string(::getpid()));
    {
        std::ofstream out(temp, std::ios::binary);
        out << kNodeFilterText;
    }
    fs::rename(temp, dir / "rrs_nodes.json");
}

struct ReadResult {
    std::unique_ptr<Scene> scene;
    ReadStatus status;
    std::string out;
    std::string err;
};

// Writes the FBX text to a file under the test output folder and reads it
// in this process.
inline ReadResult ReadFbx(const std::string& bytes, const std::string& name, const ReadOptions& options = {}) {
    EnsureNodeFilter();
    const std::string path = testsupport::freshOutputDir("fbximport_" + name) + "/" + name + ".fbx";
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    ReadResult result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.scene.reset(SceneReadFBX(path, options, &result.status));
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

inline std::vector<std::string> ChildNames(const GraphNode* node) {
    std::vector<std::string> names;
    for (const GraphNode* child : node->children) names.push_back(child->GetName());
    return names;
}

// The first node of that name in pre-order, or null.
inline GraphNode* FindNode(GraphNode* node, const std::string& name) {
    if (!node) return nullptr;
    if (node->GetName() == name) return node;
    for (GraphNode* child : node->children) {
        if (GraphNode* found = FindNode(child, name)) return found;
    }
    return nullptr;
}

inline int CountNodes(const GraphNode* node) {
    int count = 1;
    for (const GraphNode* child : node->children) count += CountNodes(child);
    return count;
}

inline const NodeAnimation* FindAnimation(const Animation& take, uint64_t nodeId) {
    for (const NodeAnimation& entry : take.nodeAnimations) {
        if (entry.nodeId == nodeId) return &entry;
    }
    return nullptr;
}

// Key flags: cubic interpolation with the slopes stored in the key.
const int kCubicUser = 0x08 | 0x400;

inline std::vector<Key> Keys(std::initializer_list<std::pair<double, float>> keys, int flags = 4) {
    std::vector<Key> list;
    for (const auto& k : keys) {
        Key key;
        key.seconds = k.first;
        key.value = k.second;
        key.flags = flags;
        list.push_back(key);
    }
    return list;
}

// An avatar: geo_GRP holding the input's head_GRP (with the source mesh
// C_head_GEO and a compensated node) and a mouth mesh, a skeleton whose
// names collide, nodes of both node-filter lists, a camera and a light.
struct Avatar {
    SceneBuilder b;
    int64_t geo, headGroup, head, headMesh, headShapes, headComp, mouth, mouthMesh, mouthShapes;
    int64_t hips, boneA, boneB, boneC, compBone, ignoredBone, bothBone, camera, lamp;

    explicit Avatar(double unitScale = 100.0) {
        b.SetUnitScale(unitScale);
        geo = b.AddModel("geo_GRP");
        headGroup = b.AddModel("head_GRP", geo);
        head = b.AddModel("C_head_GEO", headGroup, "Mesh");
        headMesh = Triangle(head);
        headShapes = b.AddBlendShape(headMesh, "blendShape1");
        headComp = b.AddModel("HeadComp", headGroup);
        b.AddProperties(headComp, {PDouble3("Lcl Translation", 0, 7, 0, "Lcl Translation")});
        mouth = b.AddModel("C_headMouth_GEO", geo, "Mesh");
        mouthMesh = Triangle(mouth);
        mouthShapes = b.AddBlendShape(mouthMesh, "mouthShapes");

        hips = Limb("Hips", 0);
        b.AddProperties(hips, {PDouble3("Lcl Translation", 0, 100, 0, "Lcl Translation"),
                               PDouble3("Lcl Scaling", 2, 4, 0.5, "Lcl Scaling")});
        boneA = Limb("Bone", hips);
        b.AddProperties(boneA, {PDouble3("Lcl Translation", 10, 0, 0, "Lcl Translation")});
        boneB = Limb("Bone", boneA);
        b.AddProperties(boneB, {PDouble3("Lcl Translation", 20, 0, 0, "Lcl Translation"),
                                PDouble3("Lcl Rotation", 0, 0, 30, "Lcl Rotation")});
        boneC = Limb("Bone", hips);
        compBone = Limb("CompBone", hips);
        b.AddProperties(compBone, {PDouble3("Lcl Translation", 1, 2, 3, "Lcl Translation"),
                                   PDouble3("Lcl Rotation", 10, 0, 0, "Lcl Rotation")});
        ignoredBone = b.AddModel("IgnoredBone", hips);
        b.AddProperties(ignoredBone, {PDouble3("Lcl Translation", 5, 6, 7, "Lcl Translation"),
                                      PDouble3("Lcl Scaling", 3, 3, 3, "Lcl Scaling")});
        bothBone = b.AddModel("BothBone", hips);
        b.AddProperties(bothBone, {PDouble3("Lcl Translation", 8, 8, 8, "Lcl Translation")});

        camera = b.AddModel("Cam", 0, "Camera");
        b.AddAttribute(camera, "Camera",
                       {fbxtest::PEnum("ApertureMode", 1), fbxtest::PDouble("FieldOfView", 80.0, "FieldOfView"),
                        fbxtest::PDouble("NearPlane", 0.5), fbxtest::PDouble("FarPlane", 500.0)});
        lamp = b.AddModel("Lamp", 0, "Light");
        b.AddAttribute(
            lamp, "Light",
            {fbxtest::PEnum("LightType", 2), fbxtest::PDouble("InnerAngle", 20.0), fbxtest::PDouble("OuterAngle", 40.0),
             fbxtest::PDouble("Intensity", 250.0), fbxtest::PEnum("DecayType", 2),
             fbxtest::PDouble("FarAttenuationEnd", 12.0), PDouble3("Color", 1.0, 0.5, 0.25, "Color")});
    }

    int64_t Limb(const std::string& name, int64_t parent) {
        int64_t model = b.AddModel(name, parent, "LimbNode");
        b.AddAttribute(model, "LimbNode");
        return model;
    }

    int64_t Triangle(int64_t model) { return b.AddMesh(model, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2}); }

    // A blend-shape channel with its weight curve in the layer.
    // A blend-shape channel with its weight keys in the layer; returns it.
    int64_t Channel(int64_t blendShape, int64_t layer, const std::string& name, const std::vector<Key>& keys) {
        int64_t channel = b.AddBlendShapeChannel(blendShape, name);
        ChannelKeys(channel, layer, keys);
        return channel;
    }

    // The channel's weight keys in a further layer (another take).
    void ChannelKeys(int64_t channel, int64_t layer, const std::vector<Key>& keys) {
        if (keys.empty()) return;
        int64_t node = b.AddCurveNode(layer, channel, "DeformPercent", "DeformPercent", {{"DeformPercent", 0.0}});
        b.AddCurve(node, "DeformPercent", keys);
    }

    // Curves of one transform property ("T", "R" or "S") of a model; the
    // curve node's channel values are what the node's static value becomes.
    void Animate(int64_t layer, int64_t model, const std::string& property, std::array<double, 3> channels,
                 const std::vector<Key>& x, const std::vector<Key>& y = {}, const std::vector<Key>& z = {}) {
        const std::string full = property == "T" ? "Lcl Translation" : property == "R" ? "Lcl Rotation" : "Lcl Scaling";
        int64_t node =
            b.AddCurveNode(layer, model, full, property, {{"X", channels[0]}, {"Y", channels[1]}, {"Z", channels[2]}});
        if (!x.empty()) b.AddCurve(node, "X", x);
        if (!y.empty()) b.AddCurve(node, "Y", y);
        if (!z.empty()) b.AddCurve(node, "Z", z);
    }

    std::string Ascii() const { return b.Ascii(7400); }
    std::string Binary() const { return b.Binary(7400); }
};

}  // namespace fbximport
