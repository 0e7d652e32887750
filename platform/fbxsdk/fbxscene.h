// Objects of our FBX layer: scenes, nodes, node attributes, geometry with
// blend shapes, animation stacks, layers, curve nodes and curves, and the
// scene's global settings with its axis system and length unit.
#pragma once

#include <memory>
#include <vector>

#include "fbxsdk/fbxproperty.h"
#include "fbxsdk/fbxtypes.h"

namespace fbxsdk {

class FbxManager;
class FbxScene;
class FbxNode;

namespace internal {
struct ObjectCore;
}

// Declares the class identity and the creation functions of an object class.
#define FBXSDK_OBJECT_DECLARE(Class, Parent)                      \
public:                                                           \
    static const FbxClassInfo ClassInfo;                          \
    static const FbxClassId ClassId;                              \
    FbxClassId GetClassId() const override { return ClassId; }    \
    static Class* Create(FbxManager* manager, const char* name);  \
    static Class* Create(FbxObject* container, const char* name); \
                                                                  \
protected:                                                        \
    Class(FbxManager* manager, const char* name);                 \
                                                                  \
private:                                                          \
    friend class FbxManager;

// Base of every object. Objects are created through the manager (or in a
// container object such as a scene) and are destroyed with the manager.
class FbxObject {
public:
    static const FbxClassInfo ClassInfo;
    static const FbxClassId ClassId;
    virtual FbxClassId GetClassId() const { return ClassId; }
    static FbxObject* Create(FbxManager* manager, const char* name);
    static FbxObject* Create(FbxObject* container, const char* name);

    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;

    const char* GetName() const;
    void SetName(const char* name);
    // Unique among the objects of the layer.
    FbxUInt64 GetUniqueID() const;
    FbxManager* GetFbxManager() const { return mManager; }
    // The scene the object was created in, or null.
    FbxScene* GetScene() const;

    // Disconnects the object and deletes it.
    virtual void Destroy(bool recursive = false);

    template <class T>
    bool Is() const {
        return GetClassId().Is(T::ClassId);
    }

    // Finds a property by name; an invalid handle when the object has none.
    FbxProperty FindProperty(const char* name, bool caseSensitive = true) const;

    int GetSrcObjectCount(const FbxCriteria& criteria = FbxCriteria()) const {
        return RootProperty.GetSrcObjectCount(criteria);
    }
    FbxObject* GetSrcObject(const FbxCriteria& criteria, int index = 0) const {
        return RootProperty.GetSrcObject(criteria, index);
    }
    FbxObject* GetSrcObject(int index = 0) const { return RootProperty.GetSrcObject(index); }
    template <class T>
    int GetSrcObjectCount() const {
        return RootProperty.GetSrcObjectCount<T>();
    }
    template <class T>
    T* GetSrcObject(int index = 0) const {
        return RootProperty.GetSrcObject<T>(index);
    }

    // Connects `source` into this object (to its RootProperty).
    bool ConnectSrcObject(FbxObject* source);

    // The object itself as a property: its source objects are the objects
    // connected to it.
    FbxProperty RootProperty;

    // Layer-internal state.
    internal::ObjectCore* GetCore() const { return mCore; }

protected:
    FbxObject(FbxManager* manager, const char* name);
    virtual ~FbxObject();
    // Adds a property of the object's class with its default value.
    FbxProperty AddProperty(const char* name, EFbxType type);

private:
    friend class FbxManager;
    FbxManager* mManager;
    internal::ObjectCore* mCore;
};

// Checked downcast: null when the object is not of class T.
template <class T>
T* FbxCast(FbxObject* object) {
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* FbxCast(const FbxObject* object) {
    return object && object->Is<T>() ? static_cast<const T*>(object) : nullptr;
}

// Node attributes ---------------------------------------------------------

class FbxNodeAttribute : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxNodeAttribute, FbxObject)
public:
    enum EType {
        eUnknown,
        eNull,
        eMarker,
        eSkeleton,
        eMesh,
        eNurbs,
        ePatch,
        eCamera,
        eCameraStereo,
        eCameraSwitcher,
        eLight,
        eOpticalReference,
        eOpticalMarker,
        eNurbsCurve,
        eTrimNurbsSurface,
        eBoundary,
        eNurbsSurface,
        eShape,
        eLODGroup,
        eSubDiv,
        eCachedEffect,
        eLine
    };
    virtual EType GetAttributeType() const { return eUnknown; }
    // The nodes using this attribute.
    int GetNodeCount() const;
    FbxNode* GetNode(int index = 0) const;
};

class FbxNull : public FbxNodeAttribute {
    FBXSDK_OBJECT_DECLARE(FbxNull, FbxNodeAttribute)
public:
    EType GetAttributeType() const override { return eNull; }
};

class FbxSkeleton : public FbxNodeAttribute {
    FBXSDK_OBJECT_DECLARE(FbxSkeleton, FbxNodeAttribute)
public:
    enum EType { eRoot, eLimb, eLimbNode, eEffector };
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
    void SetSkeletonType(EType type) { mSkeletonType = type; }
    // True for a root skeleton, and for a limb node whose node's parent
    // carries no skeleton.
    bool IsSkeletonRoot() const;

private:
    EType mSkeletonType = eRoot;
};

class FbxCamera : public FbxNodeAttribute {
    FBXSDK_OBJECT_DECLARE(FbxCamera, FbxNodeAttribute)
public:
    enum EProjectionType : int { ePerspective, eOrthogonal };
    enum EApertureMode : int { eHorizAndVert, eHorizontal, eVertical, eFocalLength };
    EType GetAttributeType() const override { return eCamera; }

    double GetNearPlane() const;
    double GetFarPlane() const;
    void SetNearPlane(double distance);
    void SetFarPlane(double distance);
    EApertureMode GetApertureMode() const;
    void SetApertureMode(EApertureMode mode);

    FbxPropertyT<EProjectionType> ProjectionType;  // "CameraProjectionType"
    FbxPropertyT<FbxDouble> FieldOfView;           // degrees
    FbxPropertyT<FbxDouble> FieldOfViewX;          // degrees
    FbxPropertyT<FbxDouble> FieldOfViewY;          // degrees
    FbxPropertyT<FbxDouble> FocalLength;
    FbxPropertyT<FbxDouble3> BackgroundColor;
    FbxPropertyT<FbxDouble> NearPlane;
    FbxPropertyT<FbxDouble> FarPlane;
    FbxPropertyT<EApertureMode> ApertureMode;
};

class FbxLight : public FbxNodeAttribute {
    FBXSDK_OBJECT_DECLARE(FbxLight, FbxNodeAttribute)
public:
    enum EType : int { ePoint, eDirectional, eSpot, eArea, eVolume };
    enum EDecayType : int { eNone, eLinear, eQuadratic, eCubic };
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eLight; }

    FbxPropertyT<EType> LightType;
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<FbxDouble> Intensity;
    FbxPropertyT<FbxDouble> InnerAngle;  // degrees
    FbxPropertyT<FbxDouble> OuterAngle;  // degrees
    FbxPropertyT<FbxBool> CastShadows;
    FbxPropertyT<FbxBool> CastLightOnObject;
    FbxPropertyT<EDecayType> DecayType;
    FbxPropertyT<FbxDouble> DecayStart;
    FbxPropertyT<FbxBool> EnableFarAttenuation;
    FbxPropertyT<FbxDouble> FarAttenuationStart;
    FbxPropertyT<FbxDouble> FarAttenuationEnd;
};

// Geometry and deformers --------------------------------------------------

class FbxGeometry;
class FbxBlendShape;

class FbxDeformer : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxDeformer, FbxObject)
public:
    enum EDeformerType { eUnknown, eSkin, eBlendShape, eVertexCache };
    virtual EDeformerType GetDeformerType() const { return eUnknown; }
};

// One weighted channel of a blend shape; DeformPercent (0 to 100) is the
// value its animation curve drives.
class FbxBlendShapeChannel : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxBlendShapeChannel, FbxObject)
public:
    FbxPropertyT<FbxDouble> DeformPercent;
};

class FbxBlendShape : public FbxDeformer {
    FBXSDK_OBJECT_DECLARE(FbxBlendShape, FbxDeformer)
public:
    EDeformerType GetDeformerType() const override { return eBlendShape; }
    int GetBlendShapeChannelCount() const;
    FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
};

class FbxAnimLayer;
class FbxAnimCurve;

class FbxGeometry : public FbxNodeAttribute {
    FBXSDK_OBJECT_DECLARE(FbxGeometry, FbxNodeAttribute)
public:
    int GetDeformerCount(FbxDeformer::EDeformerType type) const;
    FbxDeformer* GetDeformer(int index, FbxDeformer::EDeformerType type, FbxStatus* status = nullptr) const;
    // The weight curve of channel `channelIndex` of blend shape
    // `blendShapeIndex` in the layer; with create, an empty curve is made
    // when the channel has none.
    FbxAnimCurve* GetShapeChannel(int blendShapeIndex, int channelIndex, FbxAnimLayer* layer, bool create = false,
                                  FbxStatus* status = nullptr);
};

// Polygon mesh: control points and polygons of control-point indices.
class FbxMesh : public FbxGeometry {
    FBXSDK_OBJECT_DECLARE(FbxMesh, FbxGeometry)
public:
    EType GetAttributeType() const override { return eMesh; }

    int GetControlPointsCount() const { return static_cast<int>(mControlPoints.size()); }
    const FbxVector4* GetControlPoints() const { return mControlPoints.data(); }
    void SetControlPoints(std::vector<FbxVector4> points) { mControlPoints = std::move(points); }

    int GetPolygonCount() const { return static_cast<int>(mPolygonStarts.size()); }
    int GetPolygonSize(int polygon) const;
    // Control-point index of a polygon corner, or -1 when out of range.
    int GetPolygonVertex(int polygon, int position) const;
    bool IsTriangleMesh() const;
    // Replaces the polygons: corner lists and the start of each polygon in it.
    void SetPolygons(std::vector<int> vertices, std::vector<int> starts);

private:
    std::vector<FbxVector4> mControlPoints;
    std::vector<int> mPolygonVertices;
    std::vector<int> mPolygonStarts;
};

// Nodes ---------------------------------------------------------------------

enum EFbxRotationOrder : int { eEulerXYZ, eEulerXZY, eEulerYZX, eEulerYXZ, eEulerZXY, eEulerZYX, eSphericXYZ };

struct FbxTransform {
    // How a node inherits its parent's rotation and scale.
    enum EInheritType : int { eInheritRrSs, eInheritRSrs, eInheritRrs };
};

class FbxNode : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxNode, FbxObject)
public:
    enum EPivotSet { eSourcePivot, eDestinationPivot };

    // Children in a stable order.
    int GetChildCount(bool recursive = false) const;
    FbxNode* GetChild(int index) const;
    FbxNode* GetParent() const { return mParent; }
    bool AddChild(FbxNode* child);  // moves it from a former parent
    FbxNode* RemoveChild(FbxNode* child);
    FbxNode* FindChild(const char* name, bool recursive = true) const;
    // Layer-internal: appends a parentless child the caller knows is not an
    // ancestor of this node (no cycle check).
    void AppendChild(FbxNode* child);

    FbxNodeAttribute* GetNodeAttribute() const { return mAttribute; }
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);  // returns the former one
    FbxSkeleton* GetSkeleton() const { return FbxCast<FbxSkeleton>(mAttribute); }

    // Pivot-set values (Euler degrees for the rotations). Set 0, the source
    // set, holds the node's properties; set 1 is all zeros.
    FbxVector4 GetRotationOffset(int pivotSet) const;
    FbxVector4 GetRotationPivot(int pivotSet) const;
    FbxVector4 GetPreRotation(int pivotSet) const;
    FbxVector4 GetPostRotation(int pivotSet) const;
    void GetRotationOrder(int pivotSet, EFbxRotationOrder& order) const;
    void SetRotationOrder(int pivotSet, EFbxRotationOrder order);
    void GetTransformationInheritType(FbxTransform::EInheritType& type) const;

    // The node's transform relative to its parent, and to the scene, at a
    // time of the scene's current animation stack. The infinite time gives
    // the static (unanimated) transform. The matrix is one of the last
    // sixteen results the manager keeps: copy it to keep it longer.
    FbxAMatrix& EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE, int pivotSet = eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false);
    FbxAMatrix& EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE, int pivotSet = eSourcePivot,
                                        bool applyTarget = false, bool forceEval = false);

    // Folds offsets, pivots, pre- and post-rotation and the rotation order of
    // this node and its descendants into their Lcl values; the Lcl curves of
    // animated nodes are resampled at `frameRate` frames per second. World
    // transforms are kept. Key reduction and limits are not applied.
    void ResetPivotSetAndConvertAnimation(double frameRate = 30.0, bool keyReduce = false, bool toNodeCenter = true,
                                          bool forceResetLimits = false);

    FbxPropertyT<FbxDouble3> LclTranslation;
    FbxPropertyT<FbxDouble3> LclRotation;  // Euler degrees in RotationOrder
    FbxPropertyT<FbxDouble3> LclScaling;
    FbxPropertyT<FbxDouble3> RotationOffset;
    FbxPropertyT<FbxDouble3> RotationPivot;
    FbxPropertyT<FbxDouble3> ScalingOffset;
    FbxPropertyT<FbxDouble3> ScalingPivot;
    FbxPropertyT<FbxDouble3> PreRotation;
    FbxPropertyT<FbxDouble3> PostRotation;
    FbxPropertyT<EFbxRotationOrder> RotationOrder;
    FbxPropertyT<FbxTransform::EInheritType> InheritType;
    FbxPropertyT<FbxBool> RotationActive;
    FbxPropertyT<FbxDouble3> GeometricTranslation;
    FbxPropertyT<FbxDouble3> GeometricRotation;
    FbxPropertyT<FbxDouble3> GeometricScaling;

    // Layer-internal: the static world transform as last computed, valid
    // while no property value or parent link has changed since.
    struct StaticWorld {
        uint64_t generation = 0;
        FbxAMatrix world;
    };
    StaticWorld& GetStaticWorldCache() const { return mStaticWorld; }

private:
    mutable StaticWorld mStaticWorld;
    FbxNode* mParent = nullptr;
    std::vector<FbxNode*> mChildren;
    FbxNodeAttribute* mAttribute = nullptr;
};

// Animation -------------------------------------------------------------------

struct FbxAnimCurveDef {
    enum EInterpolationType {
        eInterpolationConstant = 0x00000002,
        eInterpolationLinear = 0x00000004,
        eInterpolationCubic = 0x00000008
    };
    enum ETangentMode {
        eTangentAuto = 0x00000100,
        eTangentTCB = 0x00000200,
        eTangentUser = 0x00000400,
        eTangentGenericBreak = 0x00000800,
        eTangentBreak = eTangentGenericBreak | eTangentUser,
        eTangentAutoBreak = eTangentGenericBreak | eTangentAuto,
        eTangentGenericClamp = 0x00001000,
        eTangentGenericTimeIndependent = 0x00002000,
        eTangentGenericClampProgressive = 0x00004000 | eTangentGenericTimeIndependent
    };
    enum EConstantMode { eConstantStandard = 0x00000000, eConstantNext = 0x00000100 };
    enum EWeightedMode {
        eWeightedNone = 0x00000000,
        eWeightedRight = 0x01000000,
        eWeightedNextLeft = 0x02000000,
        eWeightedAll = eWeightedRight | eWeightedNextLeft
    };
    enum EVelocityMode {
        eVelocityNone = 0x00000000,
        eVelocityRight = 0x10000000,
        eVelocityNextLeft = 0x20000000,
        eVelocityAll = eVelocityRight | eVelocityNextLeft
    };
    static constexpr float kDefaultWeight = 1.0f / 3.0f;
};

class FbxAnimStack : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxAnimStack, FbxObject)
public:
    // Its layers (FbxAnimLayer) in order.
    FbxAnimLayer* GetMember(int index) const;
    FbxPropertyT<FbxTime> LocalStart;
    FbxPropertyT<FbxTime> LocalStop;
    FbxPropertyT<FbxTime> ReferenceStart;
    FbxPropertyT<FbxTime> ReferenceStop;
};

class FbxAnimLayer : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxAnimLayer, FbxObject)
public:
    FbxPropertyT<FbxDouble> Weight;
};

// Groups the curves animating one property: one channel per component
// ("X", "Y", "Z" for a vector), each with a value and connected curves.
class FbxAnimCurveNode : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxAnimCurveNode, FbxObject)
public:
    unsigned int GetChannelsCount() const;
    int GetChannelIndex(const char* channelName) const;  // -1 when absent
    // The channel as a property holding its value; invalid when absent.
    FbxProperty GetChannel(const char* channelName) const;
    FbxProperty GetChannel(unsigned int channelIndex) const;
    bool AddChannel(const char* channelName, double value);
    int GetCurveCount(unsigned int channelIndex) const;
    FbxAnimCurve* GetCurve(unsigned int channelIndex, unsigned int curveIndex = 0) const;
    bool ConnectToChannel(FbxAnimCurve* curve, unsigned int channelIndex);
};

// One animation curve: keys with times, float values and per-key
// interpolation, tangent and weight settings.
class FbxAnimCurve : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxAnimCurve, FbxObject)
public:
    int KeyGetCount() const { return static_cast<int>(Times().size()); }
    FbxTime KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const;
    int KeyGetFlags(int index) const;
    // The four stored key data words (right slope, next left slope, packed
    // weights, packed velocities; tension, continuity and bias for TCB keys).
    void KeyGetData(int index, float data[4]) const;

    // Replaces all keys at once: times, values, flags and four data words per key.
    void KeySetAll(std::vector<FbxLongLong> times, std::vector<float> values, const std::vector<int>& flags,
                   const std::vector<float>& data);
    // The same with key times that other curves may share (curves keyed
    // together most often have the same times); they are never changed
    // through this curve.
    void KeySetAll(std::shared_ptr<const std::vector<FbxLongLong>> times, std::vector<float> values,
                   const std::vector<int>& flags, const std::vector<float>& data);

    // The value at a time; before the first key the first value, after the
    // last key the last value; NaN for a curve without keys.
    float Evaluate(FbxTime time, int* lastIndex = nullptr) const;
    // Slopes (value units per second) just before and just after a time.
    float EvaluateLeftDerivative(FbxTime time, int* lastIndex = nullptr) const;
    float EvaluateRightDerivative(FbxTime time, int* lastIndex = nullptr) const;

    // Flags and the four data words of a key.
    struct KeyAttr {
        int flags = 0;
        float data[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        bool operator==(const KeyAttr& o) const;
    };
    const KeyAttr& KeyGetAttr(int index) const {
        return mAttrs[mAttrIndex.empty() ? 0 : mAttrIndex[static_cast<size_t>(index)]];
    }

private:
    const std::vector<FbxLongLong>& Times() const {
        static const std::vector<FbxLongLong> none;
        return mTimes ? *mTimes : none;
    }
    // Null for a curve without keys.
    std::shared_ptr<const std::vector<FbxLongLong>> mTimes;
    std::vector<float> mValues;
    // Keys share attribute sets: mAttrs holds the distinct ones (in the
    // order they were met) and mAttrIndex the set of each key; an empty
    // index means that every key has mAttrs[0].
    std::vector<KeyAttr> mAttrs;
    std::vector<uint32_t> mAttrIndex;
};

// Scene and its settings --------------------------------------------------

class FbxAxisSystem {
public:
    enum EUpVector { eXAxis = 1, eYAxis = 2, eZAxis = 3 };
    enum EFrontVector { eParityEven = 1, eParityOdd = 2 };
    enum ECoordSystem { eRightHanded = 0, eLeftHanded = 1 };

    FbxAxisSystem();  // Y up, odd front parity (Z), right-handed
    // A negative up or front value points that axis the other way.
    FbxAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coordSystem);

    bool operator==(const FbxAxisSystem& o) const;
    bool operator!=(const FbxAxisSystem& o) const { return !(*this == o); }

    // From the axis indices (0 X, 1 Y, 2 Z) and signs of a file's global
    // settings; false when they do not form a basis.
    bool SetFromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis, int coordSign);

    // Rewrites the scene into this axis system: the transforms and animation
    // of the root's children change so that every node keeps its place.
    void ConvertScene(FbxScene* scene) const;

private:
    int mAxis[3];  // up, front, coordinate
    int mSign[3];
};

class FbxSystemUnit {
public:
    // Switches of ConvertScene.
    struct ConversionOptions {
        bool mConvertRrsNodes;                // compensate nodes that do not inherit their parent's scale
        bool mConvertLimits;                  // no effect: limits are not read
        bool mConvertClusters;                // no effect: clusters are not read
        bool mConvertLightIntensity;          // no effect
        bool mConvertPhotometricLProperties;  // no effect
        bool mConvertCameraClipPlanes;        // rescale camera near and far planes
    };
    static const ConversionOptions DefaultConversionOptions;

    // A unit of `scaleFactor` centimetres.
    explicit FbxSystemUnit(double scaleFactor = 1.0, double multiplier = 1.0);
    double GetScaleFactor() const { return mScaleFactor; }
    // Factor that turns lengths in this unit into lengths in `target`.
    double GetConversionFactorTo(const FbxSystemUnit& target) const;
    bool operator==(const FbxSystemUnit& o) const;
    bool operator!=(const FbxSystemUnit& o) const { return !(*this == o); }

    // Rescales the scene into this unit: the root's children get the factor
    // in their translation, offsets, pivots and scaling (static and
    // animated), so the whole tree below them grows or shrinks with them.
    void ConvertScene(FbxScene* scene, const ConversionOptions& options = DefaultConversionOptions) const;

    static const FbxSystemUnit mm;
    static const FbxSystemUnit dm;
    static const FbxSystemUnit cm;
    static const FbxSystemUnit m;
    static const FbxSystemUnit km;
    static const FbxSystemUnit Inch;
    static const FbxSystemUnit Foot;

private:
    double mScaleFactor;
    double mMultiplier;
};

class FbxGlobalSettings : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxGlobalSettings, FbxObject)
public:
    FbxAxisSystem GetAxisSystem() const { return mAxisSystem; }
    void SetAxisSystem(const FbxAxisSystem& axisSystem) { mAxisSystem = axisSystem; }
    FbxSystemUnit GetSystemUnit() const { return mSystemUnit; }
    void SetSystemUnit(const FbxSystemUnit& unit) { mSystemUnit = unit; }

private:
    FbxAxisSystem mAxisSystem;
    FbxSystemUnit mSystemUnit;
};

class FbxDocument : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxDocument, FbxObject)
};

class FbxScene : public FbxDocument {
    FBXSDK_OBJECT_DECLARE(FbxScene, FbxDocument)
public:
    FbxNode* GetRootNode() const { return mRootNode; }
    FbxGlobalSettings& GetGlobalSettings() { return *mGlobalSettings; }
    const FbxGlobalSettings& GetGlobalSettings() const { return *mGlobalSettings; }
    // The stack that evaluation uses: the one set, else the first.
    FbxAnimStack* GetCurrentAnimationStack() const;
    bool SetCurrentAnimationStack(FbxAnimStack* stack);
    // Empties the scene: removes every object created in it except the root
    // node and the global settings, which are reset.
    void Clear();
    // Layer-internal: the set of stacks connected to the scene changed.
    void StacksChanged() { mFirstStackKnown = false; }

private:
    FbxNode* mRootNode = nullptr;
    FbxGlobalSettings* mGlobalSettings = nullptr;
    FbxAnimStack* mCurrentStack = nullptr;
    mutable FbxAnimStack* mFirstStack = nullptr;
    mutable bool mFirstStackKnown = false;
};

}  // namespace fbxsdk
