// Property values over time and node transforms.
#include <cmath>
#include <cstring>
#include <vector>

#include "internal.h"
#include "transform.h"

namespace fbxsdk {

using internal::PropertyRecord;

// A result is built by laying curve values over a private copy of the record, so sampling at a
// time leaves the stored property unchanged. Infinite time stands for the static value and skips
// the curves, as does a property with no curve node. False comes back at once when there is no
// record behind the property.
bool FbxProperty::EvaluateValue(void* value, EFbxType type, const FbxTime& time) const {
    if (!mRecord) return false;
    if (time.Get() == FBXSDK_TC_INFINITY) return Get(value, type);
    FbxAnimCurveNode* cn = const_cast<FbxProperty*>(this)->GetCurveNode(false);
    if (!cn) return Get(value, type);
    PropertyRecord r;  // the value alone
    r.type = mRecord->type;
    std::memcpy(r.num, mRecord->num, sizeof r.num);
    r.str = mRecord->str;
    unsigned n = cn->GetChannelsCount();
    // Channels past the fourth are ignored. Components that have no channel keep the number copied
    // from the record.
    for (unsigned i = 0; i < n && i < 4; ++i) {
        FbxAnimCurve* c = cn->GetCurve(i);
        double v = 0.0;
        if (c && c->KeyGetCount() > 0) {
            v = c->Evaluate(time);
        } else {
            // A channel without keys still overrides the record with its own value.
            cn->GetChannel(i).Get(&v, eFbxDouble);
        }
        r.num[i] = v;
    }
    // For these types a number in num[0] is not enough: the animated value is converted and stored
    // again through SetLongLong before it is read.
    if (r.type == eFbxLongLong || r.type == eFbxULongLong || r.type == eFbxTime)
        r.SetLongLong(internal::ToLongLong(r.num[0]));
    return internal::ReadValue(r, value, type);
}

namespace internal {

namespace {
const double kDegToRad = 3.14159265358979323846 / 180.0;

// Indexed m[row][col] and applied to column vectors, so in a * b the right factor b acts first.
struct M3 {
    double m[3][3];
    M3 operator*(const M3& o) const {
        M3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    // For a pure rotation the transpose is also the inverse, which is how RotationPart3 undoes the
    // post-rotation.
    M3 Transposed() const {
        M3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
        return r;
    }
    void Apply(const double v[3], double out[3]) const {
        for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
};

// a and b are the two axes that follow `axis` cyclically, which keeps the turn right-handed for
// all three. For axis 1, a = 2 and b = 0, so -s lands in m[2][0] and s in m[0][2].
M3 Axis3(int axis, double deg) {
    double c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    M3 r = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r.m[a][a] = c;
    r.m[a][b] = -s;
    r.m[b][a] = s;
    r.m[b][b] = c;
    return r;
}

// The order names the axes as they are applied, so the product is written in reverse: XZY turns
// about X first and gives y * z * x. XYZ, and any value not listed, takes the default.
M3 Rotation3(const FbxVector4& deg, EFbxRotationOrder order) {
    M3 x = Axis3(0, deg[0]), y = Axis3(1, deg[1]), z = Axis3(2, deg[2]);
    switch (order) {
        case eEulerXZY: return y * z * x;
        case eEulerYZX: return x * z * y;
        case eEulerYXZ: return z * x * y;
        case eEulerZXY: return y * x * z;
        case eEulerZYX: return x * y * z;
        default: return z * y * x;
    }
}

// Fills only the 3x3 part and the translation. The last column, 0 0 0 1, comes from the identity
// the FbxAMatrix constructor sets.
FbxAMatrix ToAMatrix(const M3& r, const double t[3]) {
    FbxAMatrix a;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a.Set(j, i, r.m[i][j]);  // stored transposed
        a.Set(3, i, t[i]);
    }
    return a;
}

// Only the middle rotation follows the node's own order; pre- and post-rotation are always read as
// XYZ.
M3 RotationPart3(const LocalValues& v) {
    return Rotation3(v.preRotation, eEulerXYZ) * Rotation3(v.rotation, v.order) *
           Rotation3(v.postRotation, eEulerXYZ).Transposed();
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
    const double zero[3] = {0, 0, 0};
    return ToAMatrix(Rotation3(deg, order), zero);
}

// x -> M (S (x - sp) + sp + soff - rp) + rp + roff + t with M = Rpre R Rpost^-1.
FbxAMatrix LocalMatrix(const LocalValues& v) {
    M3 m = RotationPart3(v);
    double inner[3], turned[3], t[3];
    // This is where the origin goes before M is applied. With scaling 2 and scaling pivot 1 on an
    // axis and the rest 0, it is -2 + 1 = -1, so the point 1 goes to 2 - 1 = 1 and the pivot stays
    // in place.
    for (int i = 0; i < 3; ++i)
        inner[i] = -v.scaling[i] * v.scalingPivot[i] + v.scalingPivot[i] + v.scalingOffset[i] - v.rotationPivot[i];
    m.Apply(inner, turned);
    for (int i = 0; i < 3; ++i) t[i] = turned[i] + v.rotationPivot[i] + v.rotationOffset[i] + v.translation[i];
    M3 ms = m;
    // Scaling the columns forms M * S, so the scale acts along the node's axes before the
    // rotation. It must come after `turned` is computed, or be done on a copy as here, since the
    // scale is already in `inner`.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ms.m[i][j] *= v.scaling[j];
    return ToAMatrix(ms, t);
}

FbxAMatrix RotationPart(const LocalValues& v) {
    const double zero[3] = {0, 0, 0};
    return ToAMatrix(RotationPart3(v), zero);
}

// Each property is sampled on its own at `time`; rotation order and inherit type are read from the
// source pivot set and do not depend on the time.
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

namespace {
// Adds whole turns to bring `a` within 180 degrees of `near`: -170 near 190 gives round(360 / 360)
// = 1 turn, so 190.
double WrapNear(double a, double near) { return a + 360.0 * std::round((near - a) / 360.0); }
}  // namespace

// In XYZ order (x + 180, 180 - y, z + 180) is the same rotation as (x, y, z). Both are wrapped
// near `previous` and the one with the smaller sum of differences wins, `a` on a tie. For (180,
// 80, 180) after (0, 100, 0), `a` is (-180, 80, -180), 380 away, while `b` is (0, 100, 0), 0 away.
FbxVector4 ContinuousEuler(const FbxVector4& r, const FbxVector4& previous) {
    FbxVector4 a(WrapNear(r[0], previous[0]), WrapNear(r[1], previous[1]), WrapNear(r[2], previous[2]), 0);
    FbxVector4 b(WrapNear(r[0] + 180.0, previous[0]), WrapNear(180.0 - r[1], previous[1]),
                 WrapNear(r[2] + 180.0, previous[2]), 0);
    double da = std::fabs(a[0] - previous[0]) + std::fabs(a[1] - previous[1]) + std::fabs(a[2] - previous[2]);
    double db = std::fabs(b[0] - previous[0]) + std::fabs(b[1] - previous[1]) + std::fabs(b[2] - previous[2]);
    return db < da ? b : a;
}

namespace {
// A child's world transform from its parent's.
FbxAMatrix ChildWorld(FbxNode* node, FbxNode* parent, const FbxAMatrix& pw, const FbxTime& time) {
    LocalValues v = EvaluateLocalValues(node, time);
    FbxAMatrix local = LocalMatrix(v);
    if (!parent) return local;
    if (v.inherit == FbxTransform::eInheritRSrs) return pw * local;
    // Translation through the full parent transform; rotation and scale
    // without (part of) the parent's scale.
    FbxVector4 t = pw.MultT(local.GetT());
    FbxAMatrix linear;
    // Takes the parent's own local scale out and leaves that of the ancestors above. Without
    // rotations, a parent scaled by 2 under a grandparent scaled by 3 has world scale 6, and 6 *
    // 1/2 leaves 3. A zero scale gets 0 as its inverse, which avoids a division by zero.
    if (v.inherit == FbxTransform::eInheritRrs) {
        FbxDouble3 ps;
        parent->LclScaling.EvaluateValue(&ps, eFbxDouble3, time);
        FbxVector4 inv(ps[0] != 0.0 ? 1.0 / ps[0] : 0.0, ps[1] != 0.0 ? 1.0 / ps[1] : 0.0,
                       ps[2] != 0.0 ? 1.0 / ps[2] : 0.0, 0.0);
        // Translations are cleared so that only the linear parts are multiplied; the position was
        // already worked out in `t`.
        FbxAMatrix pl = pw;
        pl.SetT(FbxVector4(0, 0, 0));
        FbxAMatrix ll = local;
        ll.SetT(FbxVector4(0, 0, 0));
        linear = pl * Scaling(inv) * ll;
    } else {
        // Here the rotations are joined first and both scales follow on the right, so the parent's
        // scale acts along the child's axes and cannot shear it. SetR keeps the scale already
        // there, which is 1 in a new matrix.
        FbxAMatrix pr;
        pr.SetR(pw.GetR());
        linear = pr * RotationPart(v) * Scaling(pw.GetS()) * Scaling(v.scaling);
    }
    linear.SetT(t);
    return linear;
}
}  // namespace

FbxAMatrix GlobalMatrix(FbxNode* node, const FbxTime& time) {
    // Walk up without recursion (trees from files can be deep), then down.
    // Static transforms are cached until something changes.
    bool isStatic = time.Get() == FBXSDK_TC_INFINITY;
    // A cached world matrix counts only while its generation equals this number, so any change to
    // the count makes all older entries stale at once.
    uint64_t now = ChangeCount();
    std::vector<FbxNode*> chain;
    FbxAMatrix world;
    bool haveWorld = false;
    // Stops at the nearest ancestor with a current cache entry, or past the root. If `node` itself
    // has one, the chain stays empty and the cached matrix is returned.
    for (FbxNode* n = node; n; n = n->GetParent()) {
        if (isStatic && n->GetStaticWorldCache().generation == now) {
            world = n->GetStaticWorldCache().world;
            haveWorld = true;
            break;
        }
        chain.push_back(n);
    }
    // The chain was gathered from the node upward, so it is run backward: each parent's world must
    // be ready before its child's.
    for (size_t i = chain.size(); i-- > 0;) {
        FbxNode* n = chain[i];
        FbxNode* parent = n->GetParent();
        world = ChildWorld(n, haveWorld ? parent : nullptr, world, time);
        haveWorld = true;
        if (isStatic) {
            n->GetStaticWorldCache().world = world;
            n->GetStaticWorldCache().generation = now;
        }
    }
    return world;
}

}  // namespace internal

// Only the source pivot set is evaluated; any other gives identity. The two unnamed flags have no
// effect. The returned reference is to a matrix from the manager's store, not to one held by the
// node.
FbxAMatrix& FbxNode::EvaluateLocalTransform(FbxTime time, int pivotSet, bool, bool) {
    FbxAMatrix& result = GetFbxManager()->Store().NextResult();
    if (pivotSet != eSourcePivot) {
        result.SetIdentity();
        return result;
    }
    result = internal::LocalMatrix(internal::EvaluateLocalValues(this, time));
    return result;
}

// Follows the same pivot set rule as EvaluateLocalTransform. At infinite time GlobalMatrix can
// answer from the nodes' caches; at any other time it recomputes the whole chain up to the root.
FbxAMatrix& FbxNode::EvaluateGlobalTransform(FbxTime time, int pivotSet, bool, bool) {
    FbxAMatrix& result = GetFbxManager()->Store().NextResult();
    if (pivotSet != eSourcePivot) {
        result.SetIdentity();
        return result;
    }
    result = internal::GlobalMatrix(this, time);
    return result;
}

}  // namespace fbxsdk
