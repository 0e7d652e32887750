// Transform helpers shared by evaluation and the scene conversions.
#pragma once

#include "fbxsdk/fbxsdk.h"

namespace fbxsdk {
namespace internal {

// The values that make up a node's local transform at one time.
struct LocalValues {
    FbxVector4 translation{0, 0, 0, 0}, rotation{0, 0, 0, 0}, scaling{1, 1, 1, 0};
    FbxVector4 rotationOffset{0, 0, 0, 0}, rotationPivot{0, 0, 0, 0};
    FbxVector4 scalingOffset{0, 0, 0, 0}, scalingPivot{0, 0, 0, 0};
    FbxVector4 preRotation{0, 0, 0, 0}, postRotation{0, 0, 0, 0};
    EFbxRotationOrder order = eEulerXYZ;
    FbxTransform::EInheritType inherit = FbxTransform::eInheritRSrs;
};

FbxAMatrix RotationMatrix(const FbxVector4& degrees, EFbxRotationOrder order);
// T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
FbxAMatrix LocalMatrix(const LocalValues& v);
// Rpre * R * Rpost^-1
FbxAMatrix RotationPart(const LocalValues& v);
LocalValues EvaluateLocalValues(FbxNode* node, const FbxTime& time);
// The Euler triple (X, Y, Z order, degrees) equal to `r` that lies closest
// to `previous`, so that sampled rotation curves do not jump.
FbxVector4 ContinuousEuler(const FbxVector4& r, const FbxVector4& previous);
FbxAMatrix GlobalMatrix(FbxNode* node, const FbxTime& time);

}  // namespace internal
}  // namespace fbxsdk
