/*
 * Drives the FBX SDK from a path to a finished Scene, then corrects the scales that the unit
 * conversion left in it. The order of the steps matters: axes, units and triangles are settled
 * inside the FBX scene, the Scene is built from the result, and the fix-ups then edit its nodes
 * and animation curves together. The unit and the root objects' scale are read before the
 * conversion changes them. Once SDK set-up has been tried, each return destroys the SDK objects
 * first.
 */
#include "readers/fbx/fbxreader.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Options.h"
#include "anim/Animation.h"
#include "graph/Scene.h"
#include "readers/fbx/fbxreadercommon.h"
#include "readers/fbx/fbxreaderscene.h"

using namespace fbxsdk;

namespace {

// Tangents are value per second, so they take the same factor as the values while the key times
// stay. Curves without keys or tangents have empty lists, and only their default changes.
void ScaleCurve(AnimCurve<Vector3>& curve, float factor) {
    curve.defaultValue = curve.defaultValue * factor;
    for (std::vector<Vector3>* list : {&curve.inTangents, &curve.values, &curve.outTangents}) {
        for (Vector3& element : *list) element = element * factor;
    }
}

}  // namespace

bool CheckKeyframeInterval(float keyframeInterval, std::string* refusal) {
    // 0.0001 passes and 0.00005 is refused, as are NaN and infinity. Zero and negative numbers
    // pass too; the animation reader samples only for intervals above 0 and otherwise uses the
    // source keys.
    if (std::isfinite(keyframeInterval) && !(keyframeInterval > 0.0f && keyframeInterval < kMinKeyframeInterval)) {
        return true;
    }
    char message[128];
    std::snprintf(message, sizeof message,
                  "ERROR: keyframe-interval must be 0 (source keys) or a finite number of seconds not below %g.",
                  static_cast<double>(kMinKeyframeInterval));
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    if (refusal) *refusal = message;
    return false;
}

// For a file in centimetres unitScale is 1 and unitFactor 0.01, so a child scaled by 100 on all
// three axes gives 1 and counts. The sign is ignored, so a mirrored -100 counts as well. One such
// child is enough, and a missing root gives false.
bool UnitInRootScale(FbxScene* scene, double unitScale) {
    FbxNode* root = scene->GetRootNode();
    const double unitFactor = unitScale * 0.01;
    for (int i = 0; root && i < root->GetChildCount(false); ++i) {
        const FbxDouble3 scale = root->GetChild(i)->LclScaling.Get();
        bool carries = true;
        for (int c = 0; c < 3; ++c) carries = carries && std::fabs(std::fabs(scale[c]) * unitFactor - 1.0) <= 1e-5;
        if (carries) return true;
    }
    return false;
}

void ApplyUnitScale(Scene* scene, float unitScale, const std::unordered_set<uint64_t>& compensationIds,
                    bool unitInRootScale) {
    const float f = unitScale * 0.01f;
    // In centimetres f is 0.01 and g is 100: a root child converted to position 1.7 becomes 170
    // below a root scaled by 0.01, which is 1.7 again. unitScale must not be 0, since g divides by
    // it.
    const float g = 1.0f / f;
    std::printf("Unit scale applied: %f\n", static_cast<double>(f));

    GraphNode* root = scene->root;
    root->scale = root->scale * f;
    std::unordered_set<uint64_t> children;
    // Compensation nodes below a node whose scale the unit conversion
    // changed (a child of the FBX root: here a child of the root, or the
    // node below a compensation node that is one). They hold the reciprocal
    // of that scale, which has to follow it back: the part of it that the
    // conversion took away is the unit of the numbers below, which they must
    // not cancel. When the root objects carry the unit in their scale, the
    // conversion took exactly that away and what is left is their own scale.
    std::unordered_set<uint64_t> compensations;
    // When the root objects carry the unit this does nothing, so compensations stays empty and the
    // curve branch for them below is never taken.
    auto followScale = [&](const GraphNode* parent) {
        if (unitInRootScale) return;
        for (GraphNode* child : parent->children) {
            if (!compensationIds.count(child->GetUniqueID())) continue;
            child->scale = child->scale * f;
            compensations.insert(child->GetUniqueID());
        }
    };
    for (GraphNode* child : root->children) {
        child->scale = child->scale * g;
        child->position = child->position * g;
        children.insert(child->GetUniqueID());
        // A compensation node stands between the root and the node it serves, so in that case the
        // search for further compensation nodes starts one level deeper.
        if (!compensationIds.count(child->GetUniqueID())) {
            followScale(child);
        } else {
            for (const GraphNode* compensated : child->children) followScale(compensated);
        }
    }
    for (int i = 0; i < scene->animations.GetNumAnimations(); ++i) {
        for (NodeAnimation& nodeAnimation : scene->animations.GetAnimation(i)->nodeAnimations) {
            if (children.count(nodeAnimation.nodeId)) {
                ScaleCurve(nodeAnimation.position, g);
                ScaleCurve(nodeAnimation.scale, g);
            } else if (compensations.count(nodeAnimation.nodeId)) {
                // The reciprocal of the parent's curve; its default value is
                // the parent's own.
                AnimCurve<Vector3>& scale = nodeAnimation.scale;
                // Taken before ScaleCurve, which would multiply the default by f like the keys.
                // With f = 0.01, a key of 100 becomes 1, and a default of 0.01, copied from the
                // parent, becomes 1 through g.
                const Vector3 parentDefault = scale.defaultValue * g;
                ScaleCurve(scale, f);
                scale.defaultValue = parentDefault;
            }
        }
    }
}

void ApplyCentimetreScale(Scene* scene) {
    GraphNode* root = scene->root;
    const float centi = 0.01f;
    // The comparison is exact, and one matching axis is enough to go on. A centimetre file gets
    // here with 1 * 0.01f when its root scale was 1, which matches.
    if (root->scale[0] != centi && root->scale[1] != centi && root->scale[2] != centi) return;

    root->scale = Vector3(1.0f, 1.0f, 1.0f);
    // The list grows while it is walked, so it is read by index: push_back may move the elements
    // and would invalidate an iterator.
    std::vector<GraphNode*> queue{root};
    for (size_t i = 0; i < queue.size(); ++i) {
        GraphNode* node = queue[i];
        std::printf("Node: %s\n", node->GetName().c_str());
        std::fflush(stdout);
        // Dividing each local position replaces the lost root scale: nested offsets of 100 and 50
        // gave 0.01 * 150 = 1.5 and now give 1 + 0.5.
        node->position = node->position / 100.0f;
        for (GraphNode* child : node->children) queue.push_back(child);
    }
    for (int i = 0; i < scene->animations.GetNumAnimations(); ++i) {
        for (NodeAnimation& nodeAnimation : scene->animations.GetAnimation(i)->nodeAnimations) {
            ScaleCurve(nodeAnimation.position, centi);
        }
    }
}

Scene* SceneReadFBX(const std::string& path, const ReadOptions& options, ReadStatus* status) {
    std::string reason;
    // Checked before any SDK object exists, so a refusal has nothing to release.
    if (!CheckKeyframeInterval(options.keyframeInterval, &reason)) {
        return ReadFailed(status, ReadOutcome::NotLoaded, reason);
    }

    FbxManager* manager = nullptr;
    FbxScene* fbxScene = nullptr;
    if (!InitializeSdkObjects(manager, fbxScene, &reason)) {
        DestroySdkObjects(manager, false);
        return ReadFailed(status, ReadOutcome::Stopped, reason);
    }

    const bool loaded = LoadScene(manager, fbxScene, path.c_str());
    if (!loaded) {
        const char* const message = "An error occured while loading the scene...";
        std::printf("%s\n", message);
        DestroySdkObjects(manager, loaded);
        return ReadFailed(status, ReadOutcome::NotLoaded, message);
    }

    const FbxAxisSystem sceneAxes = fbxScene->GetGlobalSettings().GetAxisSystem();
    const FbxAxisSystem targetAxes(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded);
    if (sceneAxes != targetAxes) targetAxes.ConvertScene(fbxScene);

    const FbxSystemUnit sceneUnit = fbxScene->GetGlobalSettings().GetSystemUnit();
    // The factor is the unit's size in centimetres: 1 for centimetres, 100 for metres. At 100 both
    // the conversion and ApplyUnitScale are skipped.
    const float unitScale = static_cast<float>(sceneUnit.GetScaleFactor());
    std::printf("Scene unit scale factor: %f. is cm: %d\n", static_cast<double>(unitScale),
                sceneUnit == FbxSystemUnit::cm ? 1 : 0);
    // Read before the conversion changes the root objects' scale.
    const bool unitInRootScale = unitScale != 100.0f && UnitInRootScale(fbxScene, unitScale);
    if (unitScale != 100.0f) {
        FbxSystemUnit::ConversionOptions conversion = FbxSystemUnit::DefaultConversionOptions;
        conversion.mConvertRrsNodes = false;
        FbxSystemUnit::m.ConvertScene(fbxScene, conversion);
    }

    {
        // The block ends the converter's life before the manager it was built on is destroyed. Bad
        // polygons go before triangulation, which replaces the meshes in place, so the reader
        // below meets the triangulated ones.
        FbxGeometryConverter converter(manager);
        converter.RemoveBadPolygonsFromMeshes(fbxScene, nullptr);
        converter.Triangulate(fbxScene, true, false);
    }

    std::unordered_set<uint64_t> compensationIds;
    Scene* scene = ReadSceneFromFBX(fbxScene, options, &compensationIds, status);
    if (scene) {
        // Has to come before ApplyCentimetreScale, which tests the root scale that this call may
        // just have set to 0.01.
        if (unitScale != 100.0f) ApplyUnitScale(scene, unitScale, compensationIds, unitInRootScale);
        ApplyCentimetreScale(scene);
    }
    // Also reached when the reader returned null; the Scene is a separate object and passes to the
    // caller.
    DestroySdkObjects(manager, loaded);
    return scene;
}
