// Value types: vectors, matrices, times, status, class identities and the
// application directory.
#include <cmath>
#include <cstring>

#include "fbxsdk/fbxsdk.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

namespace fbxsdk {

namespace {
const double kDegToRad = 3.14159265358979323846 / 180.0;
const double kRadToDeg = 180.0 / 3.14159265358979323846;
}  // namespace

// The arithmetic operators and == work on all four components, so w is carried along: adding two
// GetT() results, each with w = 1, gives w = 2. DotProduct, CrossProduct and Length use only the
// first three.
FbxVector4 FbxVector4::operator+(const FbxVector4& o) const {
    return FbxVector4(mData[0] + o[0], mData[1] + o[1], mData[2] + o[2], mData[3] + o[3]);
}
FbxVector4 FbxVector4::operator-(const FbxVector4& o) const {
    return FbxVector4(mData[0] - o[0], mData[1] - o[1], mData[2] - o[2], mData[3] - o[3]);
}
FbxVector4 FbxVector4::operator*(double s) const {
    return FbxVector4(mData[0] * s, mData[1] * s, mData[2] * s, mData[3] * s);
}
FbxVector4 FbxVector4::operator-() const { return FbxVector4(-mData[0], -mData[1], -mData[2], -mData[3]); }
// Exact comparison without tolerance; a NaN component makes a vector unequal even to itself.
bool FbxVector4::operator==(const FbxVector4& o) const {
    return mData[0] == o[0] && mData[1] == o[1] && mData[2] == o[2] && mData[3] == o[3];
}
double FbxVector4::DotProduct(const FbxVector4& o) const { return mData[0] * o[0] + mData[1] * o[1] + mData[2] * o[2]; }
FbxVector4 FbxVector4::CrossProduct(const FbxVector4& o) const {
    return FbxVector4(mData[1] * o[2] - mData[2] * o[1], mData[2] * o[0] - mData[0] * o[2],
                      mData[0] * o[1] - mData[1] * o[0], 0.0);
}
double FbxVector4::Length() const { return std::sqrt(DotProduct(*this)); }

// The stored element [r * 4 + c] is the mathematical element (c, r) of the
// column-vector matrix: M(row, col) = mData[col * 4 + row].
#define MAT(m, row, col) (m)[(col)*4 + (row)]

FbxAMatrix::FbxAMatrix() { SetIdentity(); }

// Indices 0, 5, 10 and 15 are the diagonal of the 4x4 array, hence the test on multiples of 5.
void FbxAMatrix::SetIdentity() {
    for (int i = 0; i < 16; ++i) mData[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Elements 12 to 14 are M(0..2, 3), the last column in the column-vector view. The rotation and
// scale are left alone.
void FbxAMatrix::SetT(const FbxVector4& t) {
    mData[12] = t[0];
    mData[13] = t[1];
    mData[14] = t[2];
}

namespace {
// Rotation Rz * Ry * Rx (X applied first) as a 3x3 column-vector matrix r[row][col].
void EulerXYZToMatrix(const FbxVector4& deg, double r[3][3]) {
    // The product is written out in closed form. GetR reads angles back from these same entries,
    // so a change of convention here must be made there too.
    double cx = std::cos(deg[0] * kDegToRad), sx = std::sin(deg[0] * kDegToRad);
    double cy = std::cos(deg[1] * kDegToRad), sy = std::sin(deg[1] * kDegToRad);
    double cz = std::cos(deg[2] * kDegToRad), sz = std::sin(deg[2] * kDegToRad);
    r[0][0] = cy * cz;
    r[0][1] = sx * sy * cz - cx * sz;
    r[0][2] = cx * sy * cz + sx * sz;
    r[1][0] = cy * sz;
    r[1][1] = sx * sy * sz + cx * cz;
    r[1][2] = cx * sy * sz - sx * cz;
    r[2][0] = -sy;
    r[2][1] = sx * cy;
    r[2][2] = cx * cy;
}
}  // namespace

void FbxAMatrix::SetR(const FbxVector4& rDeg) {
    // Keeps the scale of the columns.
    FbxVector4 s = GetS();
    // The scale had to be read before this point, since the loop overwrites the columns it is
    // measured from. The sign GetS puts on X goes back in with it, so a mirrored matrix stays
    // mirrored.
    double r[3][3];
    EulerXYZToMatrix(rDeg, r);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) MAT(mData, row, col) = r[row][col] * s[col];
}

// Dividing by the squared length n makes a quaternion of any length usable, and a zero one gives
// no rotation. For (0, 0, 1, 1), n = 2 and k = 1, so r[0][0] = 1 - 1 = 0 and r[0][1] = -1: a
// quarter turn about Z. As in SetR, the scale is kept.
void FbxAMatrix::SetQ(const FbxQuaternion& q) {
    FbxVector4 s = GetS();
    double x = q[0], y = q[1], z = q[2], w = q[3];
    double n = x * x + y * y + z * z + w * w;
    double k = n > 0.0 ? 2.0 / n : 0.0;
    double r[3][3] = {{1 - k * (y * y + z * z), k * (x * y - z * w), k * (x * z + y * w)},
                      {k * (x * y + z * w), 1 - k * (x * x + z * z), k * (y * z - x * w)},
                      {k * (x * z - y * w), k * (y * z + x * w), 1 - k * (x * x + y * y)}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) MAT(mData, row, col) = r[row][col] * s[col];
}

// Each column is multiplied by the ratio of new to current scale: from 2 to 6 is a factor of 3. On
// a mirrored matrix the current X scale is negative, so a positive new one flips that column and
// removes the mirroring.
void FbxAMatrix::SetS(const FbxVector4& s) {
    FbxVector4 cur = GetS();
    for (int col = 0; col < 3; ++col) {
        double f = cur[col] != 0.0 ? s[col] / cur[col] : 0.0;
        if (cur[col] == 0.0) {
            // No direction left to scale: rebuild from the rotation.
            FbxVector4 r = GetR();
            double m[3][3];
            EulerXYZToMatrix(r, m);
            for (int row = 0; row < 3; ++row) MAT(mData, row, col) = m[row][col] * s[col];
            continue;
        }
        for (int row = 0; row < 3; ++row) MAT(mData, row, col) *= f;
    }
}

// w is 1, marking a point; MultT sets the same.
FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(mData[12], mData[13], mData[14], 1.0); }

FbxVector4 FbxAMatrix::GetS() const {
    FbxVector4 s(0, 0, 0, 1);
    // The scale on each axis is the length of its column, because the scale is applied before the
    // rotation. Lengths carry no sign, so the determinant is needed to detect mirroring.
    for (int col = 0; col < 3; ++col) {
        double l = 0.0;
        for (int row = 0; row < 3; ++row) l += MAT(mData, row, col) * MAT(mData, row, col);
        s[col] = std::sqrt(l);
    }
    // A mirrored matrix reports its reflection on the X axis.
    double det = MAT(mData, 0, 0) * (MAT(mData, 1, 1) * MAT(mData, 2, 2) - MAT(mData, 1, 2) * MAT(mData, 2, 1)) -
                 MAT(mData, 0, 1) * (MAT(mData, 1, 0) * MAT(mData, 2, 2) - MAT(mData, 1, 2) * MAT(mData, 2, 0)) +
                 MAT(mData, 0, 2) * (MAT(mData, 1, 0) * MAT(mData, 2, 1) - MAT(mData, 1, 1) * MAT(mData, 2, 0));
    // Which axis was mirrored cannot be told from the matrix. A scale of (1, -1, 1) therefore
    // reads back as (-1, 1, 1), and GetR, which divides by this signed scale, reports 180 degrees
    // about Z to match.
    if (det < 0.0) s[0] = -s[0];
    return s;
}

FbxVector4 FbxAMatrix::GetR() const {
    FbxVector4 s = GetS();
    double r[3][3];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[row][col] = s[col] != 0.0 ? MAT(mData, row, col) / s[col] : 0.0;
    // r = Rz * Ry * Rx. The pitch is taken from its sine and cosine, which
    // keeps it exact up to the poles (an arc sine loses half the digits
    // there); the roll from the last row, and the yaw from the first two
    // columns with that roll taken out, so that near a pole, where roll and
    // yaw turn about nearly one axis and either alone is poorly told, the
    // two together still give the matrix's rotation.
    const double cosPitch = std::hypot(r[0][0], r[1][0]);
    double x, y, z;
    // The second test keeps a first column of zero scale out of this branch: it also has cosPitch
    // 0 but says nothing about the pitch.
    if (cosPitch == 0.0 && r[2][0] != 0.0) {
        // Exactly at a pole: the whole remaining rotation goes into X.
        const double sy = r[2][0] < 0.0 ? 1.0 : -1.0;
        y = std::asin(sy);
        z = 0.0;
        // At pitch +90 the entries r[0][1] and r[1][1] are the sine and cosine of x - z; at -90
        // they are -sin(x + z) and cos(x + z). Only that difference or sum can be known, so (30,
        // 90, 10) comes back as (20, 90, 0).
        x = std::atan2(sy > 0 ? r[0][1] : -r[0][1], r[1][1]);
    } else {
        // r[2][1] and r[2][2] are sin x and cos x, both times the cosine of the pitch. That cosine
        // is not negative here, so it drops out of atan2, and the pitch below lies between -90 and
        // 90 degrees.
        x = std::atan2(r[2][1], r[2][2]);
        y = std::atan2(-r[2][0], cosPitch);
        const double sx = std::sin(x), cx = std::cos(x);
        // With the roll taken out, the two arguments reduce to sin z and cos z, with no factor of
        // the pitch's cosine that would shrink near a pole.
        z = std::atan2(sx * r[0][2] - cx * r[0][1], cx * r[1][1] - sx * r[1][2]);
    }
    return FbxVector4(x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0);
}

// The right factor acts first on a point, so a world matrix is parent * local. The product is
// built in a separate matrix because every element needs the operands intact.
FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& o) const {
    FbxAMatrix r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += MAT(mData, row, k) * MAT(o.mData, k, col);
            MAT(r.mData, row, col) = s;
        }
    return r;
}

FbxAMatrix FbxAMatrix::Inverse() const {
    // Affine inverse: invert the 3x3 part, then the translation.
    double a[3][3];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) a[row][col] = MAT(mData, row, col);
    double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    FbxAMatrix r;
    // A matrix that cannot be inverted gives all zeros, the last element included, which a caller
    // can tell from any real inverse. Only a determinant of exactly 0 counts; a tiny one is still
    // divided by.
    if (det == 0.0) {
        for (int i = 0; i < 16; ++i) r.mData[i] = 0.0;
        return r;
    }
    double inv[3][3];
    // The transposed cofactors over the determinant, so scale and shear are inverted as well as
    // rotation.
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    // The new translation is minus the inverse 3x3 part times the old one. For scale 2 and
    // translation 6 the inverse has 0.5 and -3: the point 2 maps to 10, and 0.5 * 10 - 3 is 2
    // again. The bottom row stays as the constructor set it.
    for (int row = 0; row < 3; ++row) {
        double t = 0.0;
        for (int col = 0; col < 3; ++col) {
            MAT(r.mData, row, col) = inv[row][col];
            t -= inv[row][col] * MAT(mData, col, 3);
        }
        MAT(r.mData, row, 3) = t;
    }
    return r;
}

// Transforms `p` as a point: its w is ignored and the translation is always added in full.
FbxVector4 FbxAMatrix::MultT(const FbxVector4& p) const {
    FbxVector4 r(0, 0, 0, 1);
    for (int row = 0; row < 3; ++row)
        r[row] = MAT(mData, row, 0) * p[0] + MAT(mData, row, 1) * p[1] + MAT(mData, row, 2) * p[2] + MAT(mData, row, 3);
    return r;
}

// Exact comparison of all 16 elements, so matrices that differ only by rounding are unequal.
bool FbxAMatrix::operator==(const FbxAMatrix& o) const {
    for (int i = 0; i < 16; ++i)
        if (mData[i] != o.mData[i]) return false;
    return true;
}

#undef MAT

void FbxTime::SetSecondDouble(double seconds) {
    double t = seconds * static_cast<double>(kTicksPerSecond);
    // NaN is the one value not equal to itself. It becomes 0 here because it would pass both range
    // tests below and reach llround, whose result for it is unspecified.
    if (!(t == t)) t = 0.0;
    // The bounds sit just inside the 64-bit range, which ends near 9.223e18, so llround cannot
    // overflow. Larger values, infinities included, are clamped to the ends.
    if (t >= 9.2e18) {
        mTime = INT64_MAX;
    } else if (t <= -9.2e18) {
        mTime = INT64_MIN;
    } else {
        mTime = static_cast<FbxLongLong>(std::llround(t));
    }
}

// A double holds 53 bits exactly, so very large tick counts lose their lowest digits here and may
// not survive a trip through SetSecondDouble.
double FbxTime::GetSecondDouble() const { return static_cast<double>(mTime) / static_cast<double>(kTicksPerSecond); }

void FbxStatus::SetCode(EStatusCode code, const char* message) {
    mCode = code;
    // A null message is stored as an empty string, since a string must not be assigned from a null
    // pointer.
    mMessage = message ? message : "";
}

// Climbs the parent links, starting with the class itself, so a class counts as its own base.
// Classes are matched by the address of their info, not by name. An identity without info is never
// a match, not even for another without one.
bool FbxClassId::Is(const FbxClassId& base) const {
    for (const FbxClassInfo* i = mInfo; i; i = i->parent)
        if (i == base.mInfo) return true;
    return false;
}

// `path` stays empty when the platform call fails or the platform is none of the three, and the
// result is then an empty string.
FbxString FbxGetApplicationDirectory() {
    std::string path;
#if defined(_WIN32)
    char buffer[MAX_PATH + 1] = {0};
    DWORD n = GetModuleFileNameA(NULL, buffer, MAX_PATH);
    if (n > 0 && n <= MAX_PATH) path.assign(buffer, n);
#elif defined(__APPLE__)
    char buffer[4096] = {0};
    uint32_t size = sizeof(buffer);
    // A nonzero result means the buffer was too small, and the path is left empty.
    if (_NSGetExecutablePath(buffer, &size) == 0) path = buffer;
#elif defined(__linux__)
    char buffer[4096] = {0};
    // readlink does not add a terminating NUL, so the path is taken by the returned length; -1 on
    // failure leaves it empty.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0) path.assign(buffer, static_cast<size_t>(n));
#endif
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return FbxString("");
    // The separator is kept, so a file name can be appended directly: /opt/app/tool gives
    // /opt/app/.
    return FbxString(path.substr(0, slash + 1));
}

}  // namespace fbxsdk
