// Basic value types of our FBX layer: strings, vectors, matrices, times,
// status codes, class identifiers and a small array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fbxsdk {

typedef bool FbxBool;
typedef int FbxInt;
typedef float FbxFloat;
typedef double FbxDouble;
typedef int64_t FbxLongLong;
typedef uint64_t FbxULongLong;
typedef uint64_t FbxUInt64;

// Text value; Buffer() gives the NUL-terminated text.
class FbxString {
public:
    FbxString() = default;
    FbxString(const char* text) : mText(text ? text : "") {}
    FbxString(const std::string& text) : mText(text) {}
    const char* Buffer() const { return mText.c_str(); }
    operator const char*() const { return mText.c_str(); }
    const std::string& Str() const { return mText; }
    bool operator==(const FbxString& o) const { return mText == o.mText; }
    bool operator!=(const FbxString& o) const { return mText != o.mText; }
    bool operator==(const char* o) const { return mText == (o ? o : ""); }
    bool operator!=(const char* o) const { return !(*this == o); }
    FbxString operator+(const FbxString& o) const { return FbxString(mText + o.mText); }
    FbxString& operator+=(const FbxString& o) {
        mText += o.mText;
        return *this;
    }

private:
    std::string mText;
};

template <class T>
class FbxVectorTemplate2 {
public:
    FbxVectorTemplate2() : mData{T(), T()} {}
    FbxVectorTemplate2(T x, T y) : mData{x, y} {}
    T& operator[](int i) { return mData[i]; }
    const T& operator[](int i) const { return mData[i]; }
    T mData[2];
};

template <class T>
class FbxVectorTemplate3 {
public:
    FbxVectorTemplate3() : mData{T(), T(), T()} {}
    FbxVectorTemplate3(T x, T y, T z) : mData{x, y, z} {}
    T& operator[](int i) { return mData[i]; }
    const T& operator[](int i) const { return mData[i]; }
    bool operator==(const FbxVectorTemplate3& o) const {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2];
    }
    bool operator!=(const FbxVectorTemplate3& o) const { return !(*this == o); }
    T* Buffer() { return mData; }
    const T* Buffer() const { return mData; }
    T mData[3];
};

template <class T>
class FbxVectorTemplate4 {
public:
    FbxVectorTemplate4() : mData{T(), T(), T(), T()} {}
    FbxVectorTemplate4(T x, T y, T z, T w) : mData{x, y, z, w} {}
    T& operator[](int i) { return mData[i]; }
    const T& operator[](int i) const { return mData[i]; }
    T* Buffer() { return mData; }
    const T* Buffer() const { return mData; }
    T mData[4];
};

typedef FbxVectorTemplate2<double> FbxDouble2;
typedef FbxVectorTemplate3<double> FbxDouble3;
typedef FbxVectorTemplate4<double> FbxDouble4;

// Four doubles; points and directions use the first three.
class FbxVector4 : public FbxDouble4 {
public:
    FbxVector4() : FbxDouble4(0.0, 0.0, 0.0, 1.0) {}
    FbxVector4(double x, double y, double z, double w = 1.0) : FbxDouble4(x, y, z, w) {}
    FbxVector4(const FbxDouble3& v) : FbxDouble4(v[0], v[1], v[2], 1.0) {}
    void Set(double x, double y, double z, double w = 1.0) {
        mData[0] = x;
        mData[1] = y;
        mData[2] = z;
        mData[3] = w;
    }
    FbxVector4 operator+(const FbxVector4& o) const;  // all four components
    FbxVector4 operator-(const FbxVector4& o) const;
    FbxVector4 operator*(double s) const;
    FbxVector4 operator-() const;
    bool operator==(const FbxVector4& o) const;
    bool operator!=(const FbxVector4& o) const { return !(*this == o); }
    double DotProduct(const FbxVector4& o) const;        // over x, y, z
    FbxVector4 CrossProduct(const FbxVector4& o) const;  // over x, y, z; w = 0
    double Length() const;                               // over x, y, z
};

// Rotation as a quaternion (x, y, z, w).
class FbxQuaternion : public FbxDouble4 {
public:
    FbxQuaternion() : FbxDouble4(0.0, 0.0, 0.0, 1.0) {}
    FbxQuaternion(double x, double y, double z, double w) : FbxDouble4(x, y, z, w) {}
};

// Affine transform. Elements are stored row by row with row vectors, so the
// translation sits in elements 12 to 14; as a product A * B applies B first
// and then A (the usual T * R * S composition).
class FbxAMatrix {
public:
    FbxAMatrix();  // identity

    void SetIdentity();
    void SetT(const FbxVector4& t);
    void SetR(const FbxVector4& rDegreesXYZ);  // Euler degrees, X then Y then Z
    void SetQ(const FbxQuaternion& q);
    void SetS(const FbxVector4& s);
    FbxVector4 GetT() const;
    FbxVector4 GetR() const;  // Euler degrees, X then Y then Z
    FbxVector4 GetS() const;

    double Get(int row, int column) const { return mData[row * 4 + column]; }
    void Set(int row, int column, double value) { mData[row * 4 + column] = value; }

    FbxAMatrix operator*(const FbxAMatrix& o) const;
    FbxAMatrix Inverse() const;
    FbxVector4 MultT(const FbxVector4& point) const;  // transforms a point
    bool operator==(const FbxAMatrix& o) const;
    bool operator!=(const FbxAMatrix& o) const { return !(*this == o); }

    // The 16 stored doubles.
    operator double*() { return mData; }
    operator const double*() const { return mData; }
    double* Buffer() { return mData; }
    const double* Buffer() const { return mData; }

private:
    double mData[16];
};

// Time in ticks; one second has 46186158000 ticks.
class FbxTime {
public:
    static const FbxLongLong kTicksPerSecond = 46186158000LL;

    FbxTime(FbxLongLong ticks = 0) : mTime(ticks) {}
    void Set(FbxLongLong ticks) { mTime = ticks; }
    FbxLongLong Get() const { return mTime; }
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;

    // Tick arithmetic wraps around instead of overflowing (times come from files).
    FbxTime operator+(const FbxTime& o) const {
        return FbxTime(Wrap(static_cast<uint64_t>(mTime) + static_cast<uint64_t>(o.mTime)));
    }
    FbxTime operator-(const FbxTime& o) const {
        return FbxTime(Wrap(static_cast<uint64_t>(mTime) - static_cast<uint64_t>(o.mTime)));
    }
    FbxTime& operator+=(const FbxTime& o) { return *this = *this + o; }
    FbxTime& operator-=(const FbxTime& o) { return *this = *this - o; }
    bool operator==(const FbxTime& o) const { return mTime == o.mTime; }
    bool operator!=(const FbxTime& o) const { return mTime != o.mTime; }
    bool operator<(const FbxTime& o) const { return mTime < o.mTime; }
    bool operator<=(const FbxTime& o) const { return mTime <= o.mTime; }
    bool operator>(const FbxTime& o) const { return mTime > o.mTime; }
    bool operator>=(const FbxTime& o) const { return mTime >= o.mTime; }

private:
    static FbxLongLong Wrap(uint64_t v) {
        return v <= static_cast<uint64_t>(INT64_MAX) ? static_cast<FbxLongLong>(v) : -static_cast<FbxLongLong>(~v) - 1;
    }
    FbxLongLong mTime;
};

}  // namespace fbxsdk

// Largest representable time; evaluating at it gives the static (unanimated) values.
#define FBXSDK_TC_INFINITY (static_cast<fbxsdk::FbxLongLong>(0x7fffffffffffffffLL))
#define FBXSDK_TIME_INFINITE (fbxsdk::FbxTime(FBXSDK_TC_INFINITY))
#define FBXSDK_TIME_ZERO (fbxsdk::FbxTime(0))

namespace fbxsdk {

// Result of an operation: a code and a message.
class FbxStatus {
public:
    enum EStatusCode {
        eSuccess = 0,
        eFailure = 1,
        eInsufficientMemory = 2,
        eInvalidParameter = 3,
        eIndexOutOfRange = 4,
        ePasswordError = 5,
        eInvalidFileVersion = 6,
        eInvalidFile = 7,
        eSceneCheckFail = 8
    };

    FbxStatus() = default;
    FbxStatus(EStatusCode code, const char* message = nullptr) { SetCode(code, message); }
    EStatusCode GetCode() const { return mCode; }
    void SetCode(EStatusCode code, const char* message = nullptr);
    const char* GetErrorString() const { return mMessage.c_str(); }
    void Clear() {
        mCode = eSuccess;
        mMessage.clear();
    }
    operator bool() const { return mCode == eSuccess; }
    bool operator==(EStatusCode code) const { return mCode == code; }
    bool operator!=(EStatusCode code) const { return mCode != code; }

private:
    EStatusCode mCode = eSuccess;
    std::string mMessage;
};

// Identifies an object class; Is() also accepts base classes.
struct FbxClassInfo {
    const char* name;
    const FbxClassInfo* parent;
};

class FbxClassId {
public:
    constexpr FbxClassId() = default;
    constexpr explicit FbxClassId(const FbxClassInfo* info) : mInfo(info) {}
    const char* GetName() const { return mInfo ? mInfo->name : ""; }
    bool Is(const FbxClassId& base) const;
    bool IsValid() const { return mInfo != nullptr; }
    bool operator==(const FbxClassId& o) const { return mInfo == o.mInfo; }
    bool operator!=(const FbxClassId& o) const { return mInfo != o.mInfo; }

private:
    const FbxClassInfo* mInfo = nullptr;
};

// Selects connected objects by class (a class and the classes derived from it).
class FbxCriteria {
public:
    FbxCriteria() = default;
    static FbxCriteria ObjectType(const FbxClassId& classId) { return FbxCriteria(classId); }
    bool HasClass() const { return mClassId.IsValid(); }
    const FbxClassId& GetClassId() const { return mClassId; }

private:
    explicit FbxCriteria(const FbxClassId& classId) : mClassId(classId) {}
    FbxClassId mClassId;
};

// Growable array.
template <class T>
class FbxArray {
public:
    int GetCount() const { return static_cast<int>(mItems.size()); }
    int Add(const T& item) {
        mItems.push_back(item);
        return GetCount() - 1;
    }
    T& operator[](int i) { return mItems[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return mItems[static_cast<size_t>(i)]; }

private:
    std::vector<T> mItems;
};

// Value kinds of properties.
enum EFbxType {
    eFbxUndefined,
    eFbxChar,
    eFbxUChar,
    eFbxShort,
    eFbxUShort,
    eFbxUInt,
    eFbxLongLong,
    eFbxULongLong,
    eFbxHalfFloat,
    eFbxBool,
    eFbxInt,
    eFbxFloat,
    eFbxDouble,
    eFbxDouble2,
    eFbxDouble3,
    eFbxDouble4,
    eFbxDouble4x4,
    eFbxEnum,
    eFbxString,
    eFbxTime,
    eFbxReference,
    eFbxBlob,
    eFbxDistance,
    eFbxDateTime,
    eFbxTypeCount
};

// Directory of the running executable.
FbxString FbxGetApplicationDirectory();

}  // namespace fbxsdk
