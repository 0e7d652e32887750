// Property handles of our FBX layer. A handle refers to one named, typed
// value of an object; a default handle is invalid.
#pragma once

#include <type_traits>

#include "fbxsdk/fbxtypes.h"

namespace fbxsdk {

class FbxObject;
class FbxAnimCurveNode;
class FbxAnimCurve;
class FbxAnimLayer;

namespace internal {
struct PropertyRecord;
}

template <class T>
struct FbxTypeTraits;
template <>
struct FbxTypeTraits<bool> {
    static const EFbxType kType = eFbxBool;
};
template <>
struct FbxTypeTraits<int> {
    static const EFbxType kType = eFbxInt;
};
template <>
struct FbxTypeTraits<float> {
    static const EFbxType kType = eFbxFloat;
};
template <>
struct FbxTypeTraits<double> {
    static const EFbxType kType = eFbxDouble;
};
template <>
struct FbxTypeTraits<FbxLongLong> {
    static const EFbxType kType = eFbxLongLong;
};
template <>
struct FbxTypeTraits<FbxDouble2> {
    static const EFbxType kType = eFbxDouble2;
};
template <>
struct FbxTypeTraits<FbxDouble3> {
    static const EFbxType kType = eFbxDouble3;
};
template <>
struct FbxTypeTraits<FbxDouble4> {
    static const EFbxType kType = eFbxDouble4;
};
template <>
struct FbxTypeTraits<FbxVector4> {
    static const EFbxType kType = eFbxDouble4;
};
template <>
struct FbxTypeTraits<FbxString> {
    static const EFbxType kType = eFbxString;
};
template <>
struct FbxTypeTraits<FbxTime> {
    static const EFbxType kType = eFbxTime;
};

class FbxProperty {
public:
    FbxProperty() = default;

    bool IsValid() const { return mRecord != nullptr; }
    FbxString GetName() const;
    EFbxType GetPropertyDataType() const;

    // Copies the static value into `value`, converted to `type` (a bool, int
    // for eFbxEnum and eFbxInt, float, double, 2 to 4 doubles, FbxLongLong,
    // FbxString or FbxTime). False when the handle is invalid or the value
    // cannot be converted.
    bool Get(void* value, EFbxType type) const;
    bool Set(const void* value, EFbxType type);

    template <class T>
    T Get() const;
    template <class T>
    bool Set(const T& value);

    // The value at a time: the animation of the scene's current stack (its
    // first layer) where the property is animated there, else the static value.
    bool EvaluateValue(void* value, EFbxType type, const FbxTime& time) const;
    template <class T>
    T EvaluateValue(const FbxTime& time) const;

    // The curve node of this property in the first layer of the scene's
    // current animation stack, or null. With create, a missing one is made.
    FbxAnimCurveNode* GetCurveNode(bool create = false);
    // The curve node of this property in the given layer, or null.
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
    // The curve of one channel ("X", "Y", "Z", or the property's only
    // channel) in the given layer, or null. `curveNodeName` may be the
    // property's name or its curve node's name; null accepts any.
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* curveNodeName, const char* channel, bool create = false);
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, bool create = false);

    // Objects connected into this property (for an object's RootProperty:
    // the objects connected to the object), in connection order.
    int GetSrcObjectCount(const FbxCriteria& criteria = FbxCriteria()) const;
    FbxObject* GetSrcObject(const FbxCriteria& criteria, int index = 0) const;
    FbxObject* GetSrcObject(int index = 0) const { return GetSrcObject(FbxCriteria(), index); }
    template <class T>
    int GetSrcObjectCount() const {
        return GetSrcObjectCount(FbxCriteria::ObjectType(T::ClassId));
    }
    template <class T>
    T* GetSrcObject(int index = 0) const {
        return static_cast<T*>(GetSrcObject(FbxCriteria::ObjectType(T::ClassId), index));
    }

    bool operator==(const FbxProperty& o) const { return mRecord == o.mRecord; }
    bool operator!=(const FbxProperty& o) const { return mRecord != o.mRecord; }

    // Layer-internal: a handle on a record of an object.
    FbxProperty(FbxObject* object, internal::PropertyRecord* record) : mObject(object), mRecord(record) {}
    internal::PropertyRecord* GetRecord() const { return mRecord; }

protected:
    FbxObject* mObject = nullptr;
    internal::PropertyRecord* mRecord = nullptr;
};

namespace internal {
template <class T, class Enable = void>
struct ValueAccess {
    static T Get(const FbxProperty& p) {
        T v{};
        p.Get(&v, FbxTypeTraits<T>::kType);
        return v;
    }
    static bool Set(FbxProperty& p, const T& v) { return p.Set(&v, FbxTypeTraits<T>::kType); }
    static T Evaluate(const FbxProperty& p, const FbxTime& t) {
        T v{};
        p.EvaluateValue(&v, FbxTypeTraits<T>::kType, t);
        return v;
    }
};
// The property enumerations have int as their underlying type, so every
// number a file stores is a value of T; the getters check the range.
template <class T>
struct ValueAccess<T, typename std::enable_if<std::is_enum<T>::value>::type> {
    static T Get(const FbxProperty& p) {
        int v = 0;
        p.Get(&v, eFbxEnum);
        return static_cast<T>(v);
    }
    static bool Set(FbxProperty& p, const T& v) {
        int i = static_cast<int>(v);
        return p.Set(&i, eFbxEnum);
    }
    static T Evaluate(const FbxProperty& p, const FbxTime& t) {
        int v = 0;
        p.EvaluateValue(&v, eFbxEnum, t);
        return static_cast<T>(v);
    }
};
}  // namespace internal

template <class T>
T FbxProperty::Get() const {
    return internal::ValueAccess<T>::Get(*this);
}
template <class T>
bool FbxProperty::Set(const T& value) {
    return internal::ValueAccess<T>::Set(*this, value);
}
template <class T>
T FbxProperty::EvaluateValue(const FbxTime& time) const {
    return internal::ValueAccess<T>::Evaluate(*this, time);
}

// Property handle with a fixed value type.
template <class T>
class FbxPropertyT : public FbxProperty {
public:
    FbxPropertyT() = default;
    FbxPropertyT(const FbxProperty& p) : FbxProperty(p) {}
    using FbxProperty::EvaluateValue;
    using FbxProperty::Get;
    using FbxProperty::Set;
    T Get() const { return FbxProperty::Get<T>(); }
    bool Set(const T& value) { return FbxProperty::Set<T>(value); }
    T EvaluateValue(const FbxTime& time = FBXSDK_TIME_INFINITE) const { return FbxProperty::EvaluateValue<T>(time); }
    FbxPropertyT& operator=(const T& value) {
        Set(value);
        return *this;
    }
};

}  // namespace fbxsdk
