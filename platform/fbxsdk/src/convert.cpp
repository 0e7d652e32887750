// Scene conversions: axis system, length unit, pivot reset, and mesh
// clean-up. The axis and unit conversions act on the root's children, so
// the whole tree below them moves with them and every node keeps its place.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "internal.h"
#include "transform.h"

namespace fbxsdk {

namespace internal {
namespace {

// Curve nodes that animate a property, in all layers.
std::vector<FbxAnimCurveNode*> CurveNodesOf(const FbxProperty& p) {
    // Reads the objects connected as sources of the property's record and keeps the curve nodes
    // among them; an invalid property gives an empty list, so callers can loop without a check.
    std::vector<FbxAnimCurveNode*> r;
    if (!p.IsValid()) return r;
    for (FbxObject* o : p.GetRecord()->srcs)
        if (FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o)) r.push_back(cn);
    return r;
}

// A curve this caller may change on its own: shared curves are copied first.
FbxAnimCurve* OwnCurve(FbxAnimCurveNode* cn, unsigned channel, FbxAnimCurve* c) {
    // One destination means this channel is the curve's only user, so it can be edited in place. A
    // curve that drives X and Y of one node is copied for X; Y then finds itself the last user and
    // keeps the original.
    if (c->GetCore()->dsts.size() <= 1) return c;
    FbxAnimCurve* copy = FbxAnimCurve::Create(cn, c->GetName());
    int n = c->KeyGetCount();
    std::vector<FbxLongLong> t(static_cast<size_t>(n));
    std::vector<float> v(static_cast<size_t>(n)), d(static_cast<size_t>(n) * 4);
    std::vector<int> f(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        t[static_cast<size_t>(k)] = c->KeyGetTime(k).Get();
        v[static_cast<size_t>(k)] = c->KeyGetValue(k);
        f[static_cast<size_t>(k)] = c->KeyGetFlags(k);
        c->KeyGetData(k, &d[static_cast<size_t>(k) * 4]);
    }
    copy->KeySetAll(t, v, f, d);
    // Only this channel's link moves to the copy; the curve's other destinations keep the original
    // and its unscaled keys.
    Disconnect(c, cn, cn->GetChannel(channel).GetRecord());
    cn->ConnectToChannel(copy, channel);
    return copy;
}

// Multiplies a curve's values and stored slopes by `a`.
void ScaleCurve(FbxAnimCurve* c, double a) {
    int n = c->KeyGetCount();
    std::vector<FbxLongLong> t(static_cast<size_t>(n));
    std::vector<float> v(static_cast<size_t>(n)), d(static_cast<size_t>(n) * 4);
    std::vector<int> f(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        size_t i = static_cast<size_t>(k);
        t[i] = c->KeyGetTime(k).Get();
        v[i] = static_cast<float>(c->KeyGetValue(k) * a);
        f[i] = c->KeyGetFlags(k);
        c->KeyGetData(k, &d[i * 4]);
        // Each key carries four floats. The first two are slopes, which scale with the values,
        // unless the key is TCB: its parameters there are shape settings without a unit and must
        // stay as they are. The last two are copied unchanged.
        if (!(f[i] & FbxAnimCurveDef::eTangentTCB)) {
            d[i * 4] = static_cast<float>(d[i * 4] * a);
            d[i * 4 + 1] = static_cast<float>(d[i * 4 + 1] * a);
        }
    }
    c->KeySetAll(t, v, f, d);
}

// New channel i of a vector property = sign[i] * old channel from[i]
// (static value and curves of every layer).
void RemapVector(FbxProperty p, const int from[3], const double sign[3]) {
    // `from` must name each old channel once, since a curve named twice would be scaled twice and
    // drive two channels. With from {0, 2, 1} and sign {1, -1, 1}, the value (1, 2, 3) becomes (1,
    // -3, 2).
    FbxDouble3 v = GetDouble3(p);
    FbxDouble3 r;
    for (int i = 0; i < 3; ++i) r[i] = sign[i] * v[from[i]];
    SetDouble3(p, r);
    static const char* const kNames[3] = {"X", "Y", "Z"};
    for (FbxAnimCurveNode* cn : CurveNodesOf(p)) {
        // All three old values and curves are gathered before any channel is written; a swap of Y
        // and Z would otherwise read back what it had just stored.
        double value[3] = {0, 0, 0};
        FbxAnimCurve* curve[3] = {nullptr, nullptr, nullptr};
        for (int j = 0; j < 3; ++j) {
            int idx = cn->GetChannelIndex(kNames[j]);
            if (idx < 0) {
                // A channel the curve node lacks starts from the old static component, read into
                // `v` before the property was overwritten.
                cn->AddChannel(kNames[j], v[j]);
                idx = cn->GetChannelIndex(kNames[j]);
            }
            cn->GetChannel(static_cast<unsigned>(idx)).Get(&value[j], eFbxDouble);
            curve[j] = cn->GetCurve(static_cast<unsigned>(idx));
            if (curve[j]) curve[j] = OwnCurve(cn, static_cast<unsigned>(idx), curve[j]);
        }
        // Every curve is detached before the first is reattached, so that no channel holds its old
        // curve and its new one at the same time.
        for (int j = 0; j < 3; ++j) {
            unsigned idx = static_cast<unsigned>(cn->GetChannelIndex(kNames[j]));
            if (curve[j]) Disconnect(curve[j], cn, cn->GetChannel(idx).GetRecord());
        }
        for (int i = 0; i < 3; ++i) {
            unsigned idx = static_cast<unsigned>(cn->GetChannelIndex(kNames[i]));
            double nv = sign[i] * value[from[i]];
            cn->GetChannel(idx).Set(&nv, eFbxDouble);
            if (FbxAnimCurve* c = curve[from[i]]) {
                if (sign[i] != 1.0) ScaleCurve(c, sign[i]);
                cn->ConnectToChannel(c, idx);
            }
        }
    }
}

void ScaleVector(FbxProperty p, double a) {
    const int same[3] = {0, 1, 2};
    const double s[3] = {a, a, a};
    RemapVector(p, same, s);
}

FbxVector4 Vec(const FbxPropertyT<FbxDouble3>& p) {
    FbxDouble3 v = p.Get();
    return FbxVector4(v[0], v[1], v[2], 0.0);
}
void SetVec(FbxPropertyT<FbxDouble3>& p, const FbxVector4& v) { p.Set(FbxDouble3(v[0], v[1], v[2])); }

// Signed permutation as a 3x3 integer matrix m[row][col].
struct AxisMap {
    int m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // For a signed permutation this is 1 for a rotation and -1 when the map mirrors, that is,
    // changes handedness.
    int Det() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    FbxVector4 Apply(const FbxVector4& v) const {
        FbxVector4 r(0, 0, 0, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i] += m[i][j] * v[j];
        return r;
    }
    FbxAMatrix Matrix() const {
        FbxAMatrix a;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a.Set(j, i, m[i][j]);  // stored transposed
        return a;
    }
};

// Reflects a node's local transform across axis k on the parent side:
// L -> F * L * F, then folds the trailing F into the scaling.
void ReflectNode(FbxNode* node, int k) {
    int same[3] = {0, 1, 2};
    double flipK[3] = {1, 1, 1};
    flipK[k] = -1;
    // Mirroring across axis k keeps the angle of a turn about k and reverses turns about the other
    // two axes, so rotations take the opposite signs to translations. The same rule gives the -f
    // on the pre- and post-rotation below.
    double flipOthers[3] = {-1, -1, -1};
    flipOthers[k] = 1;
    FbxVector4 sp = Vec(node->ScalingPivot);
    RemapVector(node->LclTranslation, same, flipK);
    RemapVector(node->LclRotation, same, flipOthers);
    RemapVector(node->LclScaling, same, flipK);
    FbxVector4 ro = Vec(node->RotationOffset), rp = Vec(node->RotationPivot), so = Vec(node->ScalingOffset);
    FbxVector4 pre = Vec(node->PreRotation), post = Vec(node->PostRotation);
    for (int i = 0; i < 3; ++i) {
        double f = i == k ? -1.0 : 1.0;
        ro[i] *= f;
        rp[i] *= f;
        // The scaling pivot itself is kept, so the offset takes up the difference: new offset +
        // pivot must equal the mirrored old offset + pivot. On axis k with offset 1 and pivot 3,
        // the sum 4 must become -4, so the offset becomes -1 - 3 - 3 = -7.
        so[i] = f * so[i] + f * sp[i] - sp[i];
        pre[i] *= -f;
        post[i] *= -f;
    }
    SetVec(node->RotationOffset, ro);
    SetVec(node->RotationPivot, rp);
    SetVec(node->ScalingOffset, so);
    SetVec(node->PreRotation, pre);
    SetVec(node->PostRotation, post);
}

// L -> Q * L for a proper axis rotation Q, put into T, the rotation offset
// and the pre-rotation.
void RotateNode(FbxNode* node, const AxisMap& q) {
    // Each row of a signed permutation has exactly one non-zero entry, so every element of `from`
    // and `sign` gets set; any other matrix would leave some uninitialised.
    int from[3];
    double sign[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (q.m[i][j] != 0) {
                from[i] = j;
                sign[i] = q.m[i][j];
            }
    RemapVector(node->LclTranslation, from, sign);
    FbxVector4 ro = Vec(node->RotationOffset), rp = Vec(node->RotationPivot);
    // The rotation pivot stays, because it is undone again further along the transform, after the
    // rotation that absorbs Q. Offset + pivot must land on Q times the old sum: with offset 0,
    // pivot (0, 2, 0) and Q taking Y to Z, the offset becomes (0, -2, 2).
    SetVec(node->RotationOffset, q.Apply(ro + rp) - rp);
    // Q goes in front of the pre-rotation, so the local rotation and its curves need no change.
    FbxAMatrix pre = q.Matrix() * RotationMatrix(Vec(node->PreRotation), eEulerXYZ);
    SetVec(node->PreRotation, pre.GetR());
}

// Leaves the node with C * L. A mirroring C cannot be held by rotations, so it is split as C * L =
// (C * F) * (F * L): ReflectNode makes F * L, and C * F is a proper rotation for RotateNode.
void ApplyAxisMap(FbxNode* node, const AxisMap& c) {
    AxisMap q = c;
    if (c.Det() < 0) {
        // Reflect across the axis with the smallest scaling pivot component.
        FbxVector4 sp = Vec(node->ScalingPivot);
        // ReflectNode shifts the scaling offset by twice the pivot component on axis k, so the
        // smallest one disturbs it least; at zero the offset only changes sign. Ties go to the
        // lower axis.
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(sp[i]) < std::fabs(sp[k])) k = i;
        ReflectNode(node, k);
        for (int i = 0; i < 3; ++i) q.m[i][k] = -q.m[i][k];  // Q = C * F
    }
    RotateNode(node, q);
}

}  // namespace
}  // namespace internal

// Axis system -----------------------------------------------------------------

namespace {
// Gives the two axes other than `up` in ascending order: up 1 (Y) leaves 0 and 2.
void Remaining(int up, int& first, int& second) {
    first = up == 0 ? 1 : 0;
    second = up == 2 ? 1 : 2;
}
// The axes must differ. The sign is positive when b follows a in the cycle X, Y, Z: for 1 and 2
// the result is +X, for 2 and 1 it is -X.
int Cross(int a, int sa, int b, int sb, int& axis) {
    // Cross product of two signed unit axes.
    axis = 3 - a - b;
    int s = ((b - a + 3) % 3 == 1) ? 1 : -1;
    return s * sa * sb;
}
}  // namespace

// Y up, Z front and X as the third axis, which is right-handed because Y x Z = X.
FbxAxisSystem::FbxAxisSystem() : mAxis{1, 2, 0}, mSign{1, 1, 1} {}

FbxAxisSystem::FbxAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coordSystem) {
    int u = static_cast<int>(up), f = static_cast<int>(front);
    int ua = std::abs(u) - 1;
    // The size of `up` is the axis number plus one and its sign the direction; a value outside 1
    // to 3 falls back to Y.
    if (ua < 0 || ua > 2) ua = 1;
    int first, second;
    Remaining(ua, first, second);
    mAxis[0] = ua;
    mSign[0] = u < 0 ? -1 : 1;
    mAxis[1] = std::abs(f) == eParityEven ? first : second;
    mSign[1] = f < 0 ? -1 : 1;
    // The third axis follows from the other two: up x front when right-handed, its opposite
    // otherwise. Up 3 (Z) with a negative odd front gives front -Y, and Z x -Y = +X.
    int s = Cross(mAxis[0], mSign[0], mAxis[1], mSign[1], mAxis[2]);
    mSign[2] = coordSystem == eRightHanded ? s : -s;
}

bool FbxAxisSystem::SetFromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis,
                                    int coordSign) {
    // Everything is checked before the first member is written, so a refused set of axes leaves
    // the object as it was. The axes must be distinct because ConvertScene builds a signed
    // permutation from them; any non-zero sign is reduced to 1 or -1.
    if (upAxis < 0 || upAxis > 2 || frontAxis < 0 || frontAxis > 2 || coordAxis < 0 || coordAxis > 2) return false;
    if (upAxis == frontAxis || upAxis == coordAxis || frontAxis == coordAxis) return false;
    if (upSign == 0 || frontSign == 0 || coordSign == 0) return false;
    mAxis[0] = upAxis;
    mAxis[1] = frontAxis;
    mAxis[2] = coordAxis;
    mSign[0] = upSign < 0 ? -1 : 1;
    mSign[1] = frontSign < 0 ? -1 : 1;
    mSign[2] = coordSign < 0 ? -1 : 1;
    return true;
}

bool FbxAxisSystem::operator==(const FbxAxisSystem& o) const {
    for (int i = 0; i < 3; ++i)
        if (mAxis[i] != o.mAxis[i] || mSign[i] != o.mSign[i]) return false;
    return true;
}

void FbxAxisSystem::ConvertScene(FbxScene* scene) const {
    if (!scene) return;
    FbxAxisSystem from = scene->GetGlobalSettings().GetAxisSystem();
    if (from == *this) return;
    // C maps the old directions onto the new ones: C * old_i = new_i.
    internal::AxisMap c;
    // From Y up, Z front, X to Z up, -Y front, X this sets m[2][1] = 1, m[1][2] = -1 and m[0][0] =
    // 1, so (x, y, z) goes to (x, -z, y).
    for (int i = 0; i < 3; ++i) c.m[mAxis[i]][from.mAxis[i]] = mSign[i] * from.mSign[i];
    FbxNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) internal::ApplyAxisMap(root->GetChild(i), c);
    // Recording the new system makes a second call with the same target return at the comparison
    // above instead of turning the scene again.
    scene->GetGlobalSettings().SetAxisSystem(*this);
}

// Length unit --------------------------------------------------------------------

const FbxSystemUnit::ConversionOptions FbxSystemUnit::DefaultConversionOptions = {true, true, true, true, true, true};

FbxSystemUnit::FbxSystemUnit(double scaleFactor, double multiplier)
    : mScaleFactor(scaleFactor), mMultiplier(multiplier) {}

double FbxSystemUnit::GetConversionFactorTo(const FbxSystemUnit& target) const {
    // Metres to centimetres with multipliers of 1 give 100 / 1 = 100. A target of size zero yields
    // 1, which ConvertScene takes as nothing to scale.
    double to = target.mScaleFactor * target.mMultiplier;
    return to != 0.0 ? (mScaleFactor * mMultiplier) / to : 1.0;
}

bool FbxSystemUnit::operator==(const FbxSystemUnit& o) const {
    // Compares the two parts, not their product: 10 x 1 and 1 x 10 are unequal although the factor
    // between them is 1.
    return mScaleFactor == o.mScaleFactor && mMultiplier == o.mMultiplier;
}

void FbxSystemUnit::ConvertScene(FbxScene* scene, const ConversionOptions& options) const {
    using namespace internal;
    if (!scene) return;
    FbxSystemUnit from = scene->GetGlobalSettings().GetSystemUnit();
    double k = from.GetConversionFactorTo(*this);
    scene->GetGlobalSettings().SetSystemUnit(*this);
    // The unit is already recorded here, so a factor of 1 still changes the scene's setting. The
    // negated comparison also catches NaN.
    if (k == 1.0 || !(k > 0.0) || !std::isfinite(k)) return;
    FbxNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        FbxNode* n = root->GetChild(i);
        FbxVector4 sp = Vec(n->ScalingPivot);
        ScaleVector(n->LclTranslation, k);
        // A uniform factor passes through rotations unchanged, so it can be carried down to the
        // scaling, and from there it reaches the geometry and the children.
        ScaleVector(n->LclScaling, k);
        SetVec(n->RotationOffset, Vec(n->RotationOffset) * k);
        SetVec(n->RotationPivot, Vec(n->RotationPivot) * k);
        // The scaling pivot is not scaled, so the offset makes up for it: with k = 2.54, offset 0
        // and pivot 10 it becomes 15.4, and 15.4 + 10 = 2.54 x 10.
        SetVec(n->ScalingOffset, Vec(n->ScalingOffset) * k + sp * (k - 1.0));
        if (options.mConvertRrsNodes) {
            // Children that drop their parent's scale would not shrink with it.
            for (int j = 0; j < n->GetChildCount(); ++j) {
                FbxTransform::EInheritType t;
                n->GetChild(j)->GetTransformationInheritType(t);
                if (t == FbxTransform::eInheritRrs) ScaleVector(n->GetChild(j)->LclScaling, k);
            }
        }
    }
    // Clip distances are lengths stored on the camera, which the scaling of its node does not
    // change.
    if (options.mConvertCameraClipPlanes) {
        for (int i = 0; i < scene->GetSrcObjectCount<FbxCamera>(); ++i) {
            FbxCamera* cam = scene->GetSrcObject<FbxCamera>(i);
            cam->SetNearPlane(cam->GetNearPlane() * k);
            cam->SetFarPlane(cam->GetFarPlane() * k);
        }
    }
}

// Each scale factor is the unit's length in centimetres, so Foot to Inch gives 30.48 / 2.54 = 12.
const FbxSystemUnit FbxSystemUnit::mm(0.1);
const FbxSystemUnit FbxSystemUnit::dm(10.0);
const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);
const FbxSystemUnit FbxSystemUnit::km(100000.0);
const FbxSystemUnit FbxSystemUnit::Inch(2.54);
const FbxSystemUnit FbxSystemUnit::Foot(30.48);

}  // namespace fbxsdk
