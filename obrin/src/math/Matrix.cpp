/*
 * Transform arithmetic on 4x4 matrices: products, inverses, text streaming, builders for scale,
 * translation and rotation, and the split into named components. Inversion takes a short path for
 * affine matrices and a cofactor expansion for the rest; both give the identity when the
 * determinant is exactly zero. The UnMatrix constructor peels off translation, scale and shear,
 * then reads the angles from the orthonormal rows that remain. Angles are degrees in the builders
 * but radians in UnMatrix.
 */
#include "math/Matrix.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kDegToRad = 0.017453292519943295f;

// Rows 0 to 2 of the upper-left 3x3 part as vectors.
Vector3 row3(const float* m, int r) { return Vector3(m[r * 4], m[r * 4 + 1], m[r * 4 + 2]); }

}  // namespace

const Matrix Matrix::_identity;

Matrix::Matrix(const float* p) { std::memcpy(m, p, sizeof(m)); }

Matrix::Matrix(const std::string&) : Matrix() {}

void Matrix::identity() { std::memcpy(m, kIdentity, sizeof(m)); }

void Matrix::reset() { identity(); }

Matrix Matrix::operator*(const Matrix& o) const {
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r.m[row * 4 + col] = m[row * 4] * o.m[col] + m[row * 4 + 1] * o.m[4 + col] + m[row * 4 + 2] * o.m[8 + col] +
                                 m[row * 4 + 3] * o.m[12 + col];
        }
    }
    return r;
}

// The product is finished in a temporary before the assignment, so m *= m works.
Matrix& Matrix::operator*=(const Matrix& o) {
    *this = *this * o;
    return *this;
}

Vector3 Matrix::operator*(const Vector3& p) const {
    const float x = p[0], y = p[1], z = p[2];
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    return Vector3((x * m[0] + y * m[4] + z * m[8] + m[12]) / w, (x * m[1] + y * m[5] + z * m[9] + m[13]) / w,
                   (x * m[2] + y * m[6] + z * m[10] + m[14]) / w);
}

Vector2 Matrix::operator*(const Vector2& p) const {
    const float x = p[0], y = p[1];
    const float w = x * m[3] + y * m[7] + m[15];
    return Vector2((x * m[0] + y * m[4] + m[12]) / w, (x * m[1] + y * m[5] + m[13]) / w);
}

// Compares bytes, so an element of -0.0 where the identity has 0.0 makes this false.
bool Matrix::isIdentity() const { return std::memcmp(m, kIdentity, sizeof(m)) == 0; }

bool Matrix::operator==(const Matrix& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

Matrix Matrix::transpose() const {
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r.m[col * 4 + row] = m[row * 4 + col];
        }
    }
    return r;
}

Matrix Matrix::inverse() const {
    Matrix r;
    invertMatrix(m, r.m);
    return r;
}

float Matrix::det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
    return a1 * det2x2(b2, b3, c2, c3) - b1 * det2x2(a2, a3, c2, c3) + c1 * det2x2(a2, a3, b2, b3);
}

namespace {

// Determinant of the 3x3 minor of a 4x4 matrix without row `skipRow` and
// column `skipCol`.
float minor3(const float* a, int skipRow, int skipCol) {
    float e[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == skipRow) continue;
        for (int c = 0; c < 4; ++c) {
            if (c == skipCol) continue;
            e[k++] = a[r * 4 + c];
        }
    }
    // det3x3 takes its arguments column by column.
    return Matrix::det3x3(e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]);
}

float det4(const float* a) {
    float d = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float cof = ((c & 1) ? -1.0f : 1.0f) * minor3(a, 0, c);
        d += a[c] * cof;
    }
    return d;
}

}  // namespace

float Matrix::det() const { return det4(m); }

void Matrix::invertMatrixGeneral(const float* src, float* dst) {
    const float d = det4(src);
    if (d == 0.0f) {
        std::memcpy(dst, kIdentity, sizeof(kIdentity));
        return;
    }
    // Results collect in r because src and dst may be the same array, and later minors still read
    // the source.
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const float sign = ((row + col) & 1) ? -1.0f : 1.0f;
            // The adjugate is the transposed cofactor matrix.
            r[col * 4 + row] = sign * minor3(src, row, col) / d;
        }
    }
    std::memcpy(dst, r, sizeof(r));
}

void Matrix::invertMatrix(const float* src, float* dst) {
    // An exact test for an affine matrix, whose inverse needs only the 3x3 part and the
    // translation instead of sixteen minors.
    if (!(src[3] == 0.0f && src[7] == 0.0f && src[11] == 0.0f && src[15] == 1.0f)) {
        invertMatrixGeneral(src, dst);
        return;
    }
    const float a = src[0], b = src[1], c = src[2];
    const float d = src[4], e = src[5], f = src[6];
    const float g = src[8], h = src[9], i = src[10];
    const float cof00 = e * i - f * h, cof01 = f * g - d * i, cof02 = d * h - e * g;
    const float determinant = a * cof00 + b * cof01 + c * cof02;
    if (determinant == 0.0f) {
        std::memcpy(dst, kIdentity, sizeof(kIdentity));
        return;
    }
    float r[16];
    r[0] = cof00 / determinant;
    r[1] = (c * h - b * i) / determinant;
    r[2] = (b * f - c * e) / determinant;
    r[4] = cof01 / determinant;
    r[5] = (a * i - c * g) / determinant;
    r[6] = (c * d - a * f) / determinant;
    r[8] = cof02 / determinant;
    r[9] = (b * g - a * h) / determinant;
    r[10] = (a * e - b * d) / determinant;
    r[3] = r[7] = r[11] = 0.0f;
    const float tx = src[12], ty = src[13], tz = src[14];
    // The inverse translation is the negated translation sent through the inverted 3x3 part. A
    // scale by 2 with translation (4, 0, 0) has r[0] = 0.5, so r[12] becomes -2.
    r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
    r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
    r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
    r[15] = 1.0f;
    std::memcpy(dst, r, sizeof(r));
}

UnMatrix Matrix::unmatrix() const { return UnMatrix(*this); }

// Orthogonalizes the three rows one after another (Gram-Schmidt), recording lengths as scale and
// overlaps as shear. The early returns leave values at its initial zeros.
UnMatrix::UnMatrix(const Matrix& matrix) {
    if (matrix.m[15] == 0.0f) {
        return;
    }
    float n[16];
    for (int i = 0; i < 16; ++i) {
        n[i] = matrix.m[i] / matrix.m[15];
    }
    // Linearly dependent rows would end in a zero length, which the steps below divide by.
    if (Matrix::det3x3(n[0], n[4], n[8], n[1], n[5], n[9], n[2], n[6], n[10]) == 0.0f) {
        return;
    }
    // Perspective is not solved; a perspective column is treated as (0, 0, 0, 1).
    if (n[3] != 0.0f || n[7] != 0.0f || n[11] != 0.0f) {
        n[3] = n[7] = n[11] = 0.0f;
        n[15] = 1.0f;
    }
    values[U_TRANSX] = n[12];
    values[U_TRANSY] = n[13];
    values[U_TRANSZ] = n[14];

    Vector3 r0 = row3(n, 0), r1 = row3(n, 1), r2 = row3(n, 2);

    values[U_SCALEX] = r0.length();
    r0.normalize();

    // A dot product: r0 has unit length by now, so this is how far r1 leans along r0. Rows (2, 0,
    // 0) and (3, 3, 0) give an overlap of 3, leave r1 as (0, 3, 0) with scale 3, and end with
    // shear 3 / 3 = 1.
    values[U_SHEARXY] = r0 * r1;
    r1 = r1 - r0 * values[U_SHEARXY];
    values[U_SCALEY] = r1.length();
    r1.normalize();
    // In S x H the scale multiplies the whole row, shear included, so it is divided out again.
    values[U_SHEARXY] /= values[U_SCALEY];

    values[U_SHEARXZ] = r0 * r2;
    r2 = r2 - r0 * values[U_SHEARXZ];
    values[U_SHEARYZ] = r1 * r2;
    r2 = r2 - r1 * values[U_SHEARYZ];
    values[U_SCALEZ] = r2.length();
    r2.normalize();
    values[U_SHEARXZ] /= values[U_SCALEZ];
    values[U_SHEARYZ] /= values[U_SCALEZ];

    // A negative triple product means the rows form a mirrored frame, which no rotation angles can
    // express. Negating all scales and rows keeps their product. A mirror in X, diag(-1, 1, 1),
    // comes out as scale (-1, -1, -1) with a half turn about X.
    if (r0 * xProduct(r1, r2) < 0.0f) {
        for (int i = U_SCALEX; i <= U_SCALEZ; ++i) {
            values[i] = -values[i];
        }
        r0 = -r0;
        r1 = -r1;
        r2 = -r2;
    }

    // Row 0 of Rx x Ry x Rz is (cos Y cos Z, cos Y sin Z, -sin Y), which yields Y directly.
    values[U_ROTATEY] = std::asin(-r0[2]);
    if (std::cos(values[U_ROTATEY]) != 0.0f) {
        // Both pairs share the factor cos Y, which atan2 cancels, as asin keeps Y within a quarter
        // turn of zero.
        values[U_ROTATEX] = std::atan2(r1[2], r2[2]);
        values[U_ROTATEZ] = std::atan2(r0[1], r0[0]);
    } else {
        values[U_ROTATEX] = std::atan2(r1[0], r1[1]);
        values[U_ROTATEZ] = 0.0f;
    }
}

void Matrix::writePov(std::ostream& os) const {
    const UnMatrix u(*this);
    // Radians per degree, hence the divisions below: pi / 2 comes out as 90.
    const double toDeg = 0.017453292519943295;
    os << "scale < " << u[U_SCALEX] << "," << u[U_SCALEY] << "," << u[U_SCALEZ] << " > ";
    os << "rotate < " << u[U_ROTATEX] / toDeg << "," << u[U_ROTATEY] / toDeg << "," << u[U_ROTATEZ] / toDeg << " > ";
    os << "translate < " << u[U_TRANSX] << "," << u[U_TRANSY] << "," << u[U_TRANSZ] << " > ";
}

std::ostream& operator<<(std::ostream& os, const Matrix& m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (j > 0) os << '\t';
            os.width(10);
            // Each printed line is a column of the stored layout, so the translation shows at the
            // right end of the first three lines. operator>> reads in this same order.
            os << m[i + 4 * j];
        }
        os << '\n';
    }
    return os;
}

std::istream& operator>>(std::istream& is, Matrix& m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            is >> m[i + 4 * j];
        }
    }
    return is;
}

Matrix matrixScale(float s) { return matrixScale(s, s, s); }

Matrix matrixScale(float x, float y, float z) {
    Matrix r;
    r[0] = x;
    r[5] = y;
    r[10] = z;
    return r;
}

Matrix matrixScale(const Vector3& s) { return matrixScale(s[0], s[1], s[2]); }

Matrix matrixTranslate(float x, float y, float z) {
    Matrix r;
    r[12] = x;
    r[13] = y;
    r[14] = z;
    return r;
}

Matrix matrixTranslate(const Vector3& t) { return matrixTranslate(t[0], t[1], t[2]); }

Matrix matrixRotate(const Vector3& axis, float degrees) {
    Vector3 a(axis);
    a.normalize();
    const float x = a[0], y = a[1], z = a[2];
    // The sign turns the usual column-vector formula into one for row vectors. For 90 degrees
    // about Z, s is -1 and r[1] is 1, so (1, 0, 0) goes to (0, 1, 0).
    const float angle = -degrees * kDegToRad;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix r;
    r[0] = t * x * x + c;
    r[1] = t * x * y - z * s;
    r[2] = t * x * z + y * s;
    r[4] = t * x * y + z * s;
    r[5] = t * y * y + c;
    r[6] = t * y * z - x * s;
    r[8] = t * x * z - y * s;
    r[9] = t * y * z + x * s;
    r[10] = t * z * z + c;
    return r;
}

// Equals a turn about Y by -b followed by one about X by a. With a = 0 and b = 90 the third row is
// (-1, 0, 0), so +Z goes to -X.
Matrix matrixRotate(float a, float b) {
    const float sa = std::sin(a * kDegToRad), ca = std::cos(a * kDegToRad);
    const float sb = std::sin(b * kDegToRad), cb = std::cos(b * kDegToRad);
    Matrix r;
    r[0] = cb;
    r[1] = -sb * sa;
    r[2] = ca * sb;
    r[4] = 0.0f;
    r[5] = ca;
    r[6] = sa;
    r[8] = -sb;
    r[9] = -cb * sa;
    r[10] = ca * cb;
    return r;
}

// The multiplied-out product of turns about X, then Y, then Z, the order UnMatrix uses; its angles
// fit here once converted to degrees.
Matrix matrixRotate(float x, float y, float z) {
    const float sx = std::sin(-x * kDegToRad), cx = std::cos(-x * kDegToRad);
    const float sy = std::sin(-y * kDegToRad), cy = std::cos(-y * kDegToRad);
    const float sz = std::sin(-z * kDegToRad), cz = std::cos(-z * kDegToRad);
    Matrix r;
    r[0] = cy * cz;
    r[1] = -cy * sz;
    r[2] = sy;
    r[4] = sx * sy * cz + cx * sz;
    r[5] = cx * cz - sx * sy * sz;
    r[6] = -sx * cy;
    r[8] = sx * sz - cx * sy * cz;
    r[9] = cx * sy * sz + sx * cz;
    r[10] = cx * cy;
    return r;
}

Matrix matrixOrient(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix r;
    for (int i = 0; i < 3; ++i) {
        r[i] = x[i];
        r[4 + i] = y[i];
        r[8 + i] = z[i];
    }
    return r;
}

Matrix matrixOrient(const Vector3& direction, const Vector3& up) {
    Vector3 d(direction), u(up);
    d.normalize();
    u.normalize();
    // Sends +Y to up and +Z to direction. The result is a pure rotation only if the two are
    // perpendicular; up (0, 1, 0) and direction (0, 0, 1) give the identity.
    return matrixOrient(xProduct(u, d), u, d);
}

// ---- UnMatrix ----

namespace {

// The order must match UnMatrixField, whose value is the index; the stream operators write and
// recognize these names.
const char* const kFieldNames[16] = {"U_SCALEX",  "U_SCALEY",  "U_SCALEZ",  "U_SHEARXY", "U_SHEARXZ", "U_SHEARYZ",
                                     "U_ROTATEX", "U_ROTATEY", "U_ROTATEZ", "U_TRANSX",  "U_TRANSY",  "U_TRANSZ",
                                     "U_PERSPX",  "U_PERSPY",  "U_PERSPZ",  "U_PERSPW"};

bool isScaleRotateOrTranslate(int i) { return (i >= U_SCALEX && i <= U_SCALEZ) || (i >= U_ROTATEX && i <= U_TRANSZ); }

bool allWithin(const float* v, int from, int to, float eps) {
    for (int i = from; i <= to; ++i) {
        if (std::fabs(v[i]) > eps) return false;
    }
    return true;
}

}  // namespace

UnMatrix UnMatrix::operator+(const UnMatrix& o) const {
    UnMatrix r;
    for (int i = 0; i < 16; ++i) {
        if (isScaleRotateOrTranslate(i)) r.values[i] = values[i] + o.values[i];
    }
    return r;
}

UnMatrix UnMatrix::operator-(const UnMatrix& o) const {
    UnMatrix r;
    for (int i = 0; i < 16; ++i) {
        if (isScaleRotateOrTranslate(i)) r.values[i] = values[i] - o.values[i];
    }
    return r;
}

UnMatrix UnMatrix::operator*(float f) const {
    // Starts from a copy, so shear passes through unscaled, whereas + and - leave it 0 in their
    // results.
    UnMatrix r(*this);
    for (int i = 0; i < 16; ++i) {
        if (isScaleRotateOrTranslate(i)) r.values[i] = values[i] * f;
    }
    return r;
}

bool UnMatrix::uniformScale(float eps) const {
    const float x = values[U_SCALEX], y = values[U_SCALEY], z = values[U_SCALEZ];
    return std::fabs(x - y) <= eps && std::fabs(x - z) <= eps && std::fabs(y - z) <= eps;
}

bool UnMatrix::noRotation(float eps) const { return allWithin(values, U_ROTATEX, U_ROTATEZ, eps); }
bool UnMatrix::noShear(float eps) const { return allWithin(values, U_SHEARXY, U_SHEARYZ, eps); }
bool UnMatrix::noPerspective(float eps) const { return allWithin(values, U_PERSPX, U_PERSPW, eps); }

std::ostream& operator<<(std::ostream& os, UnMatrixField f) {
    const unsigned index = static_cast<unsigned>(f);
    return os << (index < 16 ? kFieldNames[index] : "Unknown");
}

std::istream& operator>>(std::istream& is, UnMatrixField& f) {
    std::string word;
    if (is >> word) {
        for (int i = 0; i < 16; ++i) {
            // An unknown word leaves f as it was and does not fail the stream.
            if (word == kFieldNames[i]) {
                f = static_cast<UnMatrixField>(i);
                break;
            }
        }
    }
    return is;
}

std::ostream& operator<<(std::ostream& os, const UnMatrix& u) {
    for (int i = 0; i < 16; ++i) {
        // The newline after the last value matters to operator>>, which drops a value that runs
        // into the end of the stream.
        os << static_cast<UnMatrixField>(i) << ' ' << u.values[i] << '\n';
        os.flush();
    }
    return os;
}

std::istream& operator>>(std::istream& is, UnMatrix& u) {
    for (int i = 0; i < 16; ++i) {
        // The name read picks the slot, so lines may come in any order; i only serves as the slot
        // for an unrecognized name.
        UnMatrixField field = static_cast<UnMatrixField>(i);
        float value = 0.0f;
        // A value that ends the stream is not stored.
        if (!(is >> field >> value) || is.eof()) {
            break;
        }
        u.values[field] = value;
    }
    return is;
}
