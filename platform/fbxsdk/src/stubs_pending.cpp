// Operations still to be filled in.
#include "internal.h"

namespace fbxsdk {

void FbxNode::ResetPivotSetAndConvertAnimation(double, bool, bool, bool) {}

FbxAxisSystem::FbxAxisSystem() : mAxis{1, 2, 0}, mSign{1, 1, 1} {}
FbxAxisSystem::FbxAxisSystem(EUpVector, EFrontVector, ECoordSystem) : mAxis{1, 2, 0}, mSign{1, 1, 1} {}
// Equal only if all three axes and their signs agree position by position; the same axes in
// another order compare as different.
bool FbxAxisSystem::operator==(const FbxAxisSystem& o) const {
    for (int i = 0; i < 3; ++i)
        if (mAxis[i] != o.mAxis[i] || mSign[i] != o.mSign[i]) return false;
    return true;
}
// The axis is stored counting from 0 while the enum value is one higher: a stored 1 is returned as
// 2. The direction comes back separately through sign.
FbxAxisSystem::EUpVector FbxAxisSystem::GetUpVector(int& sign) const { sign = mSign[0]; return static_cast<EUpVector>(mAxis[0] + 1); }
FbxAxisSystem::EFrontVector FbxAxisSystem::GetFrontVector(int& sign) const { sign = mSign[1]; return eParityOdd; }
FbxAxisSystem::ECoordSystem FbxAxisSystem::GetCoorSystem() const { return eRightHanded; }
void FbxAxisSystem::GetAxes(int axis[3], int sign[3]) const {
    for (int i = 0; i < 3; ++i) { axis[i] = mAxis[i]; sign[i] = mSign[i]; }
}
bool FbxAxisSystem::SetFromFileAxes(int, int, int, int, int, int) { return true; }
void FbxAxisSystem::GetMatrix(FbxAMatrix& m) const { m.SetIdentity(); }
void FbxAxisSystem::ConvertScene(FbxScene*) const {}

const FbxSystemUnit::ConversionOptions FbxSystemUnit::DefaultConversionOptions = {false, true, true, true, true, true};
FbxSystemUnit::FbxSystemUnit(double s, double m) : mScaleFactor(s), mMultiplier(m) {}
// Multiplying a length in this unit by the result gives it in the target unit. From Foot to m the
// equal default multipliers cancel, leaving 30.48 / 100 = 0.3048. The target's scale and
// multiplier must not be 0.
double FbxSystemUnit::GetConversionFactorTo(const FbxSystemUnit& t) const {
    return (mScaleFactor * mMultiplier) / (t.mScaleFactor * t.mMultiplier);
}
// Compares the two parts exactly, not their product: scale 10 with multiplier 1 differs from scale
// 1 with multiplier 10, although the conversion factor between them is 1.
bool FbxSystemUnit::operator==(const FbxSystemUnit& o) const {
    return mScaleFactor == o.mScaleFactor && mMultiplier == o.mMultiplier;
}
void FbxSystemUnit::ConvertScene(FbxScene*, const ConversionOptions&) const {}
// Scale factors are centimetres per unit, hence 1.0 for cm and 2.54 for Inch. A new unit must
// follow the same base for GetConversionFactorTo to work.
const FbxSystemUnit FbxSystemUnit::mm(0.1);
const FbxSystemUnit FbxSystemUnit::dm(10.0);
const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);
const FbxSystemUnit FbxSystemUnit::km(100000.0);
const FbxSystemUnit FbxSystemUnit::Inch(2.54);
const FbxSystemUnit FbxSystemUnit::Foot(30.48);

FbxImporter::FbxImporter(FbxManager* manager, const char* name) : FbxObject(manager, name) {}
FbxImporter::~FbxImporter() {}
bool FbxImporter::Initialize(const char*, int, FbxIOSettings*) {
    mStatus.SetCode(FbxStatus::eFailure, "Not implemented yet");
    return false;
}
void FbxImporter::GetFileVersion(int& a, int& b, int& c) const { a = b = c = 0; }
bool FbxImporter::IsFBX() const { return false; }
void FbxImporter::SetProgressCallback(FbxProgressCallback cb, void* args) { mCallback = cb; mCallbackArgs = args; }
bool FbxImporter::Import(FbxDocument*, bool) { return false; }

int FbxGeometryConverter::RemoveBadPolygonsFromMeshes(FbxScene*, FbxArray<FbxNode*>*) { return 0; }
bool FbxGeometryConverter::Triangulate(FbxScene*, bool, bool) { return true; }

}  // namespace fbxsdk
