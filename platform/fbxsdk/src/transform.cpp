// Property values over time and node transforms.
#include <cmath>

#include "internal.h"
#include "transform.h"

namespace fbxsdk {

using internal::PropertyRecord;

bool FbxProperty::EvaluateValue(void* value, EFbxType type, const FbxTime& time) const {
    if (!mRecord) return false;
    if (time.Get() == FBXSDK_TC_INFINITY) return Get(value, type);
    FbxAnimCurveNode* cn = const_cast<FbxProperty*>(this)->GetCurveNode(false);
    if (!cn) return Get(value, type);
    PropertyRecord r = *mRecord;
    r.srcs.clear();
    unsigned n = cn->GetChannelsCount();
    for (unsigned i = 0; i < n && i < 4; ++i) {
        FbxAnimCurve* c = cn->GetCurve(i);
        double v = 0.0;
        if (c && c->KeyGetCount() > 0) {
            v = c->Evaluate(time);
        } else {
            cn->GetChannel(i).Get(&v, eFbxDouble);
        }
        r.num[i] = v;
    }
    if (r.type == eFbxLongLong || r.type == eFbxULongLong || r.type == eFbxTime) r.ll = static_cast<FbxLongLong>(r.num[0]);
    return internal::ReadValue(r, value, type);
}

namespace internal {

namespace {
const double kDegToRad = 3.14159265358979323846 / 180.0;

FbxAMatrix Axis(int axis, double deg) {
    FbxVector4 r(0, 0, 0, 0);
    r[axis] = deg;
    FbxAMatrix m;
    m.SetR(r);
    return m;
}

FbxAMatrix Translation(const FbxVector4& t) {
    FbxAMatrix m;
    m.SetT(t);
    return m;
}

FbxAMatrix Scaling(const FbxVector4& s) {
    FbxAMatrix m;
    m.Set(0, 0, s[0]);
    m.Set(1, 1, s[1]);
    m.Set(2, 2, s[2]);
    return m;
}
}  // namespace

FbxAMatrix RotationMatrix(const FbxVector4& deg, EFbxRotationOrder order) {
    FbxAMatrix x = Axis(0, deg[0]), y = Axis(1, deg[1]), z = Axis(2, deg[2]);
    switch (order) {
        case eEulerXZY: return y * z * x;
        case eEulerYZX: return x * z * y;
        case eEulerYXZ: return z * x * y;
        case eEulerZXY: return y * x * z;
        case eEulerZYX: return x * y * z;
        default: return z * y * x;
    }
}

FbxAMatrix LocalMatrix(const LocalValues& v) {
    FbxAMatrix rpre = RotationMatrix(v.preRotation, eEulerXYZ);
    FbxAMatrix rpost = RotationMatrix(v.postRotation, eEulerXYZ);
    FbxAMatrix r = RotationMatrix(v.rotation, v.order);
    FbxAMatrix rp = Translation(v.rotationPivot), sp = Translation(v.scalingPivot);
    return Translation(v.translation) * Translation(v.rotationOffset) * rp * rpre * r * rpost.Inverse() *
           rp.Inverse() * Translation(v.scalingOffset) * sp * Scaling(v.scaling) * sp.Inverse();
}

FbxAMatrix RotationPart(const LocalValues& v) {
    return RotationMatrix(v.preRotation, eEulerXYZ) * RotationMatrix(v.rotation, v.order) *
           RotationMatrix(v.postRotation, eEulerXYZ).Inverse();
}

FbxAMatrix ScalingMatrix(const FbxVector4& s) { return Scaling(s); }

LocalValues EvaluateLocalValues(FbxNode* node, const FbxTime& time) {
    LocalValues v;
    auto get = [&time](const FbxPropertyT<FbxDouble3>& p) {
        FbxDouble3 d;
        p.EvaluateValue(&d, eFbxDouble3, time);
        return FbxVector4(d[0], d[1], d[2], 0.0);
    };
    v.translation = get(node->LclTranslation);
    v.rotation = get(node->LclRotation);
    v.scaling = get(node->LclScaling);
    v.rotationOffset = get(node->RotationOffset);
    v.rotationPivot = get(node->RotationPivot);
    v.scalingOffset = get(node->ScalingOffset);
    v.scalingPivot = get(node->ScalingPivot);
    v.preRotation = get(node->PreRotation);
    v.postRotation = get(node->PostRotation);
    node->GetRotationOrder(FbxNode::eSourcePivot, v.order);
    node->GetTransformationInheritType(v.inherit);
    return v;
}

FbxAMatrix GlobalMatrix(FbxNode* node, const FbxTime& time) {
    LocalValues v = EvaluateLocalValues(node, time);
    FbxAMatrix local = LocalMatrix(v);
    FbxNode* parent = node->GetParent();
    if (!parent) return local;
    FbxAMatrix pw = GlobalMatrix(parent, time);
    if (v.inherit == FbxTransform::eInheritRSrs) return pw * local;
    // Translation through the full parent transform; rotation and scale
    // without (part of) the parent's scale.
    FbxVector4 t = pw.MultT(local.GetT());
    FbxAMatrix linear;
    if (v.inherit == FbxTransform::eInheritRrs) {
        FbxDouble3 ps;
        parent->LclScaling.EvaluateValue(&ps, eFbxDouble3, time);
        FbxVector4 inv(ps[0] != 0.0 ? 1.0 / ps[0] : 0.0, ps[1] != 0.0 ? 1.0 / ps[1] : 0.0,
                       ps[2] != 0.0 ? 1.0 / ps[2] : 0.0, 0.0);
        FbxAMatrix pl = pw;
        pl.SetT(FbxVector4(0, 0, 0));
        FbxAMatrix ll = local;
        ll.SetT(FbxVector4(0, 0, 0));
        linear = pl * Scaling(inv) * ll;
    } else {
        FbxAMatrix pr;
        pr.SetR(pw.GetR());
        linear = pr * RotationPart(v) * Scaling(pw.GetS()) * Scaling(v.scaling);
    }
    linear.SetT(t);
    return linear;
}

}  // namespace internal

FbxAMatrix& FbxNode::EvaluateLocalTransform(FbxTime time, int pivotSet, bool, bool) {
    if (pivotSet != eSourcePivot) {
        mLocalCache.SetIdentity();
        return mLocalCache;
    }
    mLocalCache = internal::LocalMatrix(internal::EvaluateLocalValues(this, time));
    return mLocalCache;
}

FbxAMatrix& FbxNode::EvaluateGlobalTransform(FbxTime time, int pivotSet, bool, bool) {
    if (pivotSet != eSourcePivot) {
        mGlobalCache.SetIdentity();
        return mGlobalCache;
    }
    mGlobalCache = internal::GlobalMatrix(this, time);
    return mGlobalCache;
}

FbxVector4 FbxNode::EvaluateLocalTranslation(FbxTime time, int pivotSet) {
    return EvaluateLocalTransform(time, pivotSet).GetT();
}

FbxVector4 FbxNode::EvaluateLocalRotation(FbxTime time, int pivotSet) {
    return EvaluateLocalTransform(time, pivotSet).GetR();
}

FbxVector4 FbxNode::EvaluateLocalScaling(FbxTime time, int pivotSet) {
    return EvaluateLocalTransform(time, pivotSet).GetS();
}

}  // namespace fbxsdk
