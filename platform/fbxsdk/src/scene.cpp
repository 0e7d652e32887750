// Scene objects: nodes, node attributes, geometry, blend shapes, animation
// stacks, layers, curve nodes, global settings and the scene.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fbxsdk {

using internal::PropertyRecord;

namespace {
// Sets the default on a freshly added property and hands the handle back, so a constructor can
// add, fill and store a property in one expression. The type given to Set has to describe what the
// pointer points at, here a double.
FbxProperty AddDouble(FbxObject* o, FbxProperty p, double v) {
    p.Set(&v, eFbxDouble);
    return p;
}
FbxProperty AddDouble3(FbxProperty p, double x, double y, double z) {
    FbxDouble3 v(x, y, z);
    p.Set(&v, eFbxDouble3);
    return p;
}
// Takes the type from the property itself instead of fixing one, because the callers use this
// helper for enum properties whose defaults are plain ints.
FbxProperty AddInt(FbxProperty p, int v) {
    p.Set(&v, p.GetPropertyDataType());
    return p;
}
FbxProperty AddBool(FbxProperty p, bool v) {
    p.Set(&v, eFbxBool);
    return p;
}
}  // namespace

// Node attributes ------------------------------------------------------------

FbxNodeAttribute::FbxNodeAttribute(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

// One attribute can be connected to several nodes. They are found by walking the destination
// connections and keeping those that cast to a node, so a destination of another class is not
// counted.
int FbxNodeAttribute::GetNodeCount() const {
    int n = 0;
    for (auto& d : GetCore()->dsts)
        if (FbxCast<FbxNode>(d.first)) ++n;
    return n;
}

// The index numbers nodes only, in connection order. With destinations scene, A, B and index 1,
// the scene is passed over, A lowers the index to 0 and B is returned. A negative index only moves
// further from 0, so it ends in null, as does one past the last node.
FbxNode* FbxNodeAttribute::GetNode(int index) const {
    for (auto& d : GetCore()->dsts)
        if (FbxNode* node = FbxCast<FbxNode>(d.first))
            if (index-- == 0) return node;
    return nullptr;
}

FbxNull::FbxNull(FbxManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

FbxSkeleton::FbxSkeleton(FbxManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

// An explicit root answers at once, and of the other types only a limb node can still qualify: it
// is a root when the parent of its node carries no skeleton. Only the first node using the
// attribute is looked at. A limb on no node, or on a node without a parent, also counts as a root,
// since the parent is then null.
bool FbxSkeleton::IsSkeletonRoot() const {
    if (mSkeletonType == eRoot) return true;
    if (mSkeletonType != eLimbNode) return false;
    FbxNode* node = GetNode(0);
    FbxNode* parent = node ? node->GetParent() : nullptr;
    return !parent || !parent->GetSkeleton();
}

FbxCamera::FbxCamera(FbxManager* manager, const char* name) : FbxNodeAttribute(manager, name) {
    // Reserving keeps the property list from growing step by step while the properties below are
    // added. The number is a hint, not a limit, but should follow the list when properties are
    // added.
    GetCore()->props.reserve(10);
    ProjectionType = AddInt(AddProperty("CameraProjectionType", eFbxEnum), 0);
    FieldOfView = AddDouble(this, AddProperty("FieldOfView", eFbxDouble), 25.114999771118164);
    FieldOfViewX = AddDouble(this, AddProperty("FieldOfViewX", eFbxDouble), 40.0);
    FieldOfViewY = AddDouble(this, AddProperty("FieldOfViewY", eFbxDouble), 40.0);
    FocalLength = AddDouble(this, AddProperty("FocalLength", eFbxDouble), 34.89327621672628);
    BackgroundColor = AddDouble3(AddProperty("BackgroundColor", eFbxDouble3), 0.63, 0.63, 0.63);
    NearPlane = AddDouble(this, AddProperty("NearPlane", eFbxDouble), 10.0);
    FarPlane = AddDouble(this, AddProperty("FarPlane", eFbxDouble), 4000.0);
    ApertureMode = AddInt(AddProperty("ApertureMode", eFbxEnum), eVertical);
}

double FbxCamera::GetNearPlane() const { return NearPlane.Get(); }
double FbxCamera::GetFarPlane() const { return FarPlane.Get(); }
void FbxCamera::SetNearPlane(double d) { NearPlane.Set(d); }
void FbxCamera::SetFarPlane(double d) { FarPlane.Set(d); }
FbxCamera::EApertureMode FbxCamera::GetApertureMode() const { return ApertureMode.Get(); }
void FbxCamera::SetApertureMode(EApertureMode mode) { ApertureMode.Set(mode); }

FbxLight::FbxLight(FbxManager* manager, const char* name) : FbxNodeAttribute(manager, name) {
    GetCore()->props.reserve(12);
    LightType = AddInt(AddProperty("LightType", eFbxEnum), ePoint);
    Color = AddDouble3(AddProperty("Color", eFbxDouble3), 1.0, 1.0, 1.0);
    Intensity = AddDouble(this, AddProperty("Intensity", eFbxDouble), 100.0);
    InnerAngle = AddDouble(this, AddProperty("InnerAngle", eFbxDouble), 0.0);
    OuterAngle = AddDouble(this, AddProperty("OuterAngle", eFbxDouble), 45.0);
    CastShadows = AddBool(AddProperty("CastShadows", eFbxBool), true);
    CastLightOnObject = AddBool(AddProperty("CastLightOnObject", eFbxBool), true);
    DecayType = AddInt(AddProperty("DecayType", eFbxEnum), eNone);
    DecayStart = AddDouble(this, AddProperty("DecayStart", eFbxDouble), 0.0);
    EnableFarAttenuation = AddBool(AddProperty("EnableFarAttenuation", eFbxBool), false);
    FarAttenuationStart = AddDouble(this, AddProperty("FarAttenuationStart", eFbxDouble), 0.0);
    FarAttenuationEnd = AddDouble(this, AddProperty("FarAttenuationEnd", eFbxDouble), 0.0);
}

// Geometry and deformers ------------------------------------------------------

FbxDeformer::FbxDeformer(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

FbxBlendShapeChannel::FbxBlendShapeChannel(FbxManager* manager, const char* name) : FbxObject(manager, name) {
    DeformPercent = AddDouble(this, AddProperty("DeformPercent", eFbxDouble), 0.0);
}

FbxBlendShape::FbxBlendShape(FbxManager* manager, const char* name) : FbxDeformer(manager, name) {}

int FbxBlendShape::GetBlendShapeChannelCount() const { return GetSrcObjectCount<FbxBlendShapeChannel>(); }

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const {
    return GetSrcObject<FbxBlendShapeChannel>(index);
}

FbxGeometry::FbxGeometry(FbxManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const {
    // Blend shapes are the deformers of that type: counted from the kept list.
    if (type == FbxDeformer::eBlendShape) return GetSrcObjectCount<FbxBlendShape>();
    // The type is only known at run time here, so each source is cast to the base class and asked
    // for its type. Sources that are not deformers are passed over.
    int n = 0;
    for (FbxObject* o : GetCore()->root.srcs)
        if (FbxDeformer* d = FbxCast<FbxDeformer>(o))
            if (d->GetDeformerType() == type) ++n;
    return n;
}

// The index counts only deformers of the given type, in connection order, so the valid range is 0
// up to GetDeformerCount(type) - 1. The status is optional: cleared when a deformer is found, set
// to eIndexOutOfRange when the index is negative or too large.
FbxDeformer* FbxGeometry::GetDeformer(int index, FbxDeformer::EDeformerType type, FbxStatus* status) const {
    if (type == FbxDeformer::eBlendShape) {
        if (FbxDeformer* d = index >= 0 ? GetSrcObject<FbxBlendShape>(index) : nullptr) {
            if (status) status->Clear();
            return d;
        }
    } else if (index >= 0) {
        // The index is lowered only after the type test has passed. Swapping the two conditions
        // would let deformers of other types use up the index and shift the numbering.
        for (FbxObject* o : GetCore()->root.srcs)
            if (FbxDeformer* d = FbxCast<FbxDeformer>(o))
                if (d->GetDeformerType() == type && index-- == 0) {
                    if (status) status->Clear();
                    return d;
                }
    }
    if (status) status->SetCode(FbxStatus::eIndexOutOfRange, "Deformer index out of range");
    return nullptr;
}

FbxAnimCurve* FbxGeometry::GetShapeChannel(int blendShapeIndex, int channelIndex, FbxAnimLayer* layer, bool create,
                                           FbxStatus* status) {
    // The static cast holds because GetDeformer takes its eBlendShape results from
    // GetSrcObject<FbxBlendShape>. A null result passes through the cast and is caught below.
    FbxBlendShape* bs = static_cast<FbxBlendShape*>(GetDeformer(blendShapeIndex, FbxDeformer::eBlendShape, status));
    FbxBlendShapeChannel* ch = bs ? bs->GetBlendShapeChannel(channelIndex) : nullptr;
    // A missing blend shape, a missing channel and a null layer all end here with the same code,
    // which replaces the message GetDeformer may have set.
    if (!ch || !layer) {
        if (status) status->SetCode(FbxStatus::eIndexOutOfRange, "Blend shape channel not found");
        return nullptr;
    }
    // The status reports only whether the channel was found. It is cleared before GetCurve runs,
    // so callers must check the returned curve as well.
    if (status) status->Clear();
    return ch->DeformPercent.GetCurve(layer, create);
}

FbxMesh::FbxMesh(FbxManager* manager, const char* name) : FbxGeometry(manager, name) {}

// Gives -1 for a polygon that does not exist; GetPolygonVertex relies on that to reject bad
// indices.
int FbxMesh::GetPolygonSize(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    size_t p = static_cast<size_t>(polygon);
    // Only the start of each polygon is stored, so its end is the next start, or the end of the
    // vertex list for the last one. With starts {0, 4} and 7 vertices, polygon 0 has 4 - 0 = 4
    // corners and polygon 1 has 7 - 4 = 3.
    int end = p + 1 < mPolygonStarts.size() ? mPolygonStarts[p + 1] : static_cast<int>(mPolygonVertices.size());
    return end - mPolygonStarts[p];
}

// The position is relative to the polygon's start: with starts {0, 4}, position 2 of polygon 1
// reads entry 4 + 2 = 6 of the vertex list. A bad polygon or position gives -1.
int FbxMesh::GetPolygonVertex(int polygon, int position) const {
    int size = GetPolygonSize(polygon);
    if (size < 0 || position < 0 || position >= size) return -1;
    return mPolygonVertices[static_cast<size_t>(mPolygonStarts[static_cast<size_t>(polygon)] + position)];
}

// A mesh without polygons counts as a triangle mesh, since no polygon contradicts it.
bool FbxMesh::IsTriangleMesh() const {
    for (int i = 0; i < GetPolygonCount(); ++i)
        if (GetPolygonSize(i) != 3) return false;
    return true;
}

// Both lists are replaced together because they only make sense as a pair. The caller must pass
// starts in ascending order, each an offset into vertices, as GetPolygonSize subtracts
// neighbouring starts and GetPolygonVertex indexes with them.
void FbxMesh::SetPolygons(std::vector<int> vertices, std::vector<int> starts) {
    mPolygonVertices = std::move(vertices);
    mPolygonStarts = std::move(starts);
}

// Nodes ------------------------------------------------------------------------

FbxNode::FbxNode(FbxManager* manager, const char* name) : FbxObject(manager, name) {
    GetCore()->props.reserve(16);
    LclTranslation = AddDouble3(AddProperty("Lcl Translation", eFbxDouble3), 0, 0, 0);
    LclRotation = AddDouble3(AddProperty("Lcl Rotation", eFbxDouble3), 0, 0, 0);
    // Scaling starts at 1, not 0 like the other vectors: a scale of 0 would collapse everything
    // below the node to a point.
    LclScaling = AddDouble3(AddProperty("Lcl Scaling", eFbxDouble3), 1, 1, 1);
    RotationOffset = AddDouble3(AddProperty("RotationOffset", eFbxDouble3), 0, 0, 0);
    RotationPivot = AddDouble3(AddProperty("RotationPivot", eFbxDouble3), 0, 0, 0);
    ScalingOffset = AddDouble3(AddProperty("ScalingOffset", eFbxDouble3), 0, 0, 0);
    ScalingPivot = AddDouble3(AddProperty("ScalingPivot", eFbxDouble3), 0, 0, 0);
    PreRotation = AddDouble3(AddProperty("PreRotation", eFbxDouble3), 0, 0, 0);
    PostRotation = AddDouble3(AddProperty("PostRotation", eFbxDouble3), 0, 0, 0);
    RotationOrder = AddInt(AddProperty("RotationOrder", eFbxEnum), eEulerXYZ);
    InheritType = AddInt(AddProperty("InheritType", eFbxEnum), FbxTransform::eInheritRSrs);
    RotationActive = AddBool(AddProperty("RotationActive", eFbxBool), false);
    GeometricTranslation = AddDouble3(AddProperty("GeometricTranslation", eFbxDouble3), 0, 0, 0);
    GeometricRotation = AddDouble3(AddProperty("GeometricRotation", eFbxDouble3), 0, 0, 0);
    GeometricScaling = AddDouble3(AddProperty("GeometricScaling", eFbxDouble3), 1, 1, 1);
}

// The recursive count covers all descendants but not the node itself. Each node taken from the
// stack adds its direct children: for children A and B, with C under A, the sum is 2 + 0 + 1 + 0 =
// 3.
int FbxNode::GetChildCount(bool recursive) const {
    if (!recursive) return static_cast<int>(mChildren.size());
    int n = 0;
    std::vector<const FbxNode*> pending{this};  // no recursion: trees from files can be deep
    while (!pending.empty()) {
        const FbxNode* p = pending.back();
        pending.pop_back();
        n += static_cast<int>(p->mChildren.size());
        pending.insert(pending.end(), p->mChildren.begin(), p->mChildren.end());
    }
    return n;
}

FbxNode* FbxNode::GetChild(int index) const {
    if (index < 0 || index >= static_cast<int>(mChildren.size())) return nullptr;
    return mChildren[static_cast<size_t>(index)];
}

// A node has at most one parent, so the child is first taken from its old one. Adding an existing
// child again therefore moves it to the end instead of listing it twice. Null, the node itself and
// any of its ancestors are refused, with nothing changed.
bool FbxNode::AddChild(FbxNode* child) {
    if (!child || child == this) return false;
    // Only a node with children can be an ancestor of this one, so adding a leaf skips the walk up
    // to the root.
    if (!child->mChildren.empty())
        for (FbxNode* p = this; p; p = p->mParent)
            if (p == child) return false;  // would make a cycle
    if (child->mParent) child->mParent->RemoveChild(child);
    AppendChild(child);
    return true;
}

// Sets both directions of the link without the checks in AddChild. The child must have no parent
// and must not be an ancestor of this node; otherwise the old parent would go on listing it, or
// the tree would gain a cycle.
void FbxNode::AppendChild(FbxNode* child) {
    child->mParent = this;
    mChildren.push_back(child);
    internal::NoteChange();
}

// Searches from the back, so taking off the last child, as Clear does over and over, finds it at
// the first step. The child is only unlinked, not destroyed; null means it was not a child of this
// node.
FbxNode* FbxNode::RemoveChild(FbxNode* child) {
    auto it = std::find(mChildren.rbegin(), mChildren.rend(), child);
    if (it == mChildren.rend()) return nullptr;
    // A reverse iterator's base lies one element after the one it refers to, so it is advanced
    // once before converting. For C in {A, B, C}, base() would be the end of the list, while
    // next(it).base() points at C.
    mChildren.erase(std::next(it).base());
    child->mParent = nullptr;
    internal::NoteChange();
    return child;
}

// All direct children are compared before anything deeper, so a direct child wins over a node of
// the same name further down under an earlier sibling.
FbxNode* FbxNode::FindChild(const char* name, bool recursive) const {
    if (!name) return nullptr;
    for (FbxNode* c : mChildren)
        if (std::strcmp(c->GetName(), name) == 0) return c;
    if (!recursive) return nullptr;
    // Depth first, children in order, without recursion.
    std::vector<const FbxNode*> pending(mChildren.rbegin(), mChildren.rend());
    while (!pending.empty()) {
        const FbxNode* p = pending.back();
        pending.pop_back();
        // A node on the stack has already been compared as somebody's child, so only its own
        // children are tested here.
        for (FbxNode* c : p->mChildren)
            if (std::strcmp(c->GetName(), name) == 0) return c;
        // Pushed in reverse so that the first child ends on top and its subtree is searched before
        // those of its siblings.
        pending.insert(pending.end(), p->mChildren.rbegin(), p->mChildren.rend());
    }
    return nullptr;
}

// Returns the previous attribute, which is disconnected but not destroyed; null as argument just
// detaches it.
FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute) {
    FbxNodeAttribute* old = mAttribute;
    // Disconnecting comes first so that the old attribute no longer finds this node through
    // GetNode, and so that setting the same attribute again does not leave it connected twice.
    if (old) internal::Disconnect(old, this, &GetCore()->root);
    mAttribute = attribute;
    if (attribute) ConnectSrcObject(attribute);
    return old;
}

namespace {
// Only the source pivot set is backed by properties; any other set reads as zero. The fourth
// component is 0 in both cases.
FbxVector4 PivotValue(const FbxPropertyT<FbxDouble3>& p, int pivotSet) {
    if (pivotSet != FbxNode::eSourcePivot) return FbxVector4(0, 0, 0, 0);
    FbxDouble3 v = p.Get();
    return FbxVector4(v[0], v[1], v[2], 0.0);
}
}  // namespace

FbxVector4 FbxNode::GetRotationOffset(int s) const { return PivotValue(RotationOffset, s); }
FbxVector4 FbxNode::GetRotationPivot(int s) const { return PivotValue(RotationPivot, s); }
FbxVector4 FbxNode::GetPreRotation(int s) const { return PivotValue(PreRotation, s); }
FbxVector4 FbxNode::GetPostRotation(int s) const { return PivotValue(PostRotation, s); }

// A stored number outside the enum's range falls back to eEulerXYZ, as does any pivot set but the
// source one, so callers get a value between eEulerXYZ and eSphericXYZ.
void FbxNode::GetRotationOrder(int pivotSet, EFbxRotationOrder& order) const {
    order = pivotSet == eSourcePivot ? RotationOrder.Get() : eEulerXYZ;
    if (order < eEulerXYZ || order > eSphericXYZ) order = eEulerXYZ;
}

// Setting another pivot set is silently ignored, in step with GetRotationOrder, which does not
// read the property for those.
void FbxNode::SetRotationOrder(int pivotSet, EFbxRotationOrder order) {
    if (pivotSet == eSourcePivot) RotationOrder.Set(order);
}

// Out-of-range numbers fall back to eInheritRSrs, the same value the constructor sets.
void FbxNode::GetTransformationInheritType(FbxTransform::EInheritType& type) const {
    type = InheritType.Get();
    if (type < FbxTransform::eInheritRrSs || type > FbxTransform::eInheritRrs) type = FbxTransform::eInheritRSrs;
}

// Animation objects ---------------------------------------------------------------

FbxAnimStack::FbxAnimStack(FbxManager* manager, const char* name) : FbxObject(manager, name) {
    FbxTime zero(0);
    LocalStart = AddProperty("LocalStart", eFbxTime);
    LocalStop = AddProperty("LocalStop", eFbxTime);
    ReferenceStart = AddProperty("ReferenceStart", eFbxTime);
    ReferenceStop = AddProperty("ReferenceStop", eFbxTime);
    LocalStart.Set(zero);
    LocalStop.Set(zero);
    ReferenceStart.Set(zero);
    ReferenceStop.Set(zero);
}

FbxAnimLayer* FbxAnimStack::GetMember(int index) const { return GetSrcObject<FbxAnimLayer>(index); }

FbxAnimLayer::FbxAnimLayer(FbxManager* manager, const char* name) : FbxObject(manager, name) {
    Weight = AddDouble(this, AddProperty("Weight", eFbxDouble), 100.0);
}

FbxAnimCurveNode::FbxAnimCurveNode(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

// Each property of a curve node is a channel, so channel and property indices are the same
// numbers. Any property added to this object for another purpose would show up as a channel.
unsigned int FbxAnimCurveNode::GetChannelsCount() const { return static_cast<unsigned>(GetCore()->props.size()); }

int FbxAnimCurveNode::GetChannelIndex(const char* channelName) const {
    return channelName ? GetCore()->FindOwnIndex(channelName, true) : -1;
}

FbxProperty FbxAnimCurveNode::GetChannel(const char* channelName) const {
    int i = GetChannelIndex(channelName);
    // The negative index of an unknown name must be caught before the cast, which would turn it
    // into a huge unsigned number.
    return i < 0 ? FbxProperty() : GetChannel(static_cast<unsigned>(i));
}

FbxProperty FbxAnimCurveNode::GetChannel(unsigned int channelIndex) const {
    if (channelIndex >= GetChannelsCount()) return FbxProperty();
    return FbxProperty(const_cast<FbxAnimCurveNode*>(this), GetCore()->props[channelIndex]);
}

// A name already in use is refused and its value left alone, so looking a channel up by name stays
// unambiguous.
bool FbxAnimCurveNode::AddChannel(const char* channelName, double value) {
    if (!channelName || GetChannelIndex(channelName) >= 0) return false;
    FbxProperty p = AddProperty(channelName, eFbxDouble);
    p.Set(&value, eFbxDouble);
    return true;
}

int FbxAnimCurveNode::GetCurveCount(unsigned int channelIndex) const {
    if (channelIndex >= GetChannelsCount()) return 0;
    int n = 0;
    for (FbxObject* o : GetCore()->props[channelIndex]->srcs)
        if (FbxCast<FbxAnimCurve>(o)) ++n;
    return n;
}

// Curves are sources of the channel's own property, not of the node as a whole. The index counts
// only sources that are curves, and one past the last gives null.
FbxAnimCurve* FbxAnimCurveNode::GetCurve(unsigned int channelIndex, unsigned int curveIndex) const {
    if (channelIndex >= GetChannelsCount()) return nullptr;
    for (FbxObject* o : GetCore()->props[channelIndex]->srcs)
        if (FbxAnimCurve* c = FbxCast<FbxAnimCurve>(o))
            if (curveIndex-- == 0) return c;
    return nullptr;
}

// Connects to the channel's property record instead of the object's root, which is where
// GetCurveCount and GetCurve look.
bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, unsigned int channelIndex) {
    if (!curve || channelIndex >= GetChannelsCount()) return false;
    internal::Connect(curve, this, GetCore()->props[channelIndex]);
    return true;
}

FbxAnimCurve::FbxAnimCurve(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

// Settings and scene -------------------------------------------------------------

FbxGlobalSettings::FbxGlobalSettings(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

FbxDocument::FbxDocument(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

FbxScene::FbxScene(FbxManager* manager, const char* name) : FbxDocument(manager, name) {
    // The scene is recorded as its own scene before the root node and the settings are created
    // inside it.
    GetCore()->scene = this;
    mRootNode = FbxNode::Create(this, "RootNode");
    mGlobalSettings = FbxGlobalSettings::Create(this, "GlobalSettings");
}

// A stack chosen by SetCurrentAnimationStack wins; otherwise the first connected one is used and
// remembered. The separate flag lets "there is none" be remembered too, since a null pointer alone
// could not tell that from "not looked up yet". Until the flag is reset, the remembered answer is
// returned unchanged.
FbxAnimStack* FbxScene::GetCurrentAnimationStack() const {
    if (mCurrentStack) return mCurrentStack;
    if (!mFirstStackKnown) {
        mFirstStack = GetSrcObject<FbxAnimStack>(0);
        mFirstStackKnown = true;
    }
    return mFirstStack;
}

// Null drops the explicit choice and goes back to the first stack. A stack from another scene is
// refused and the current choice kept.
bool FbxScene::SetCurrentAnimationStack(FbxAnimStack* stack) {
    if (!stack) {
        mCurrentStack = nullptr;
        return true;
    }
    if (stack->GetScene() != this) return false;
    mCurrentStack = stack;
    return true;
}

// Empties the scene for reuse. The root node and the global settings survive, so pointers to those
// two stay valid, while pointers to the other members do not.
void FbxScene::Clear() {
    // Newest first: each object then comes off the ends of the lists it is in.
    std::vector<FbxObject*> members = GetCore()->root.srcs;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (*it != mRootNode && *it != mGlobalSettings) (*it)->Destroy();
    while (mRootNode->GetChildCount() > 0) mRootNode->RemoveChild(mRootNode->GetChild(mRootNode->GetChildCount() - 1));
    mRootNode->SetNodeAttribute(nullptr);
    mGlobalSettings->SetAxisSystem(FbxAxisSystem());
    mGlobalSettings->SetSystemUnit(FbxSystemUnit::cm);
    // Both the chosen and the remembered stack may have been destroyed above. Resetting the flag
    // is enough for the latter, as mFirstStack is not read until it has been looked up again.
    mCurrentStack = nullptr;
    mFirstStackKnown = false;
}

}  // namespace fbxsdk
