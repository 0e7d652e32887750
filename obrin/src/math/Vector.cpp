/*
 * Carries out the arithmetic, ordering, matrix application and text input and output of vectors of
 * two, three and four floats, and builds normals and axis systems from cross products. Members
 * that change a vector do so in place and return it, so calls can be chained, while the free
 * operators return new values. Length and normalization both rest on the squared sum from norm(),
 * and the compound operators for a factor and a matrix hand over to scale() and to the matrix
 * product.
 */
#include "math/Vector.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "math/Matrix.h"

// The constexpr constructor lets these be set up before any code runs, so initializers of globals
// elsewhere can use them. They have external linkage only because the header declares them extern;
// a const at namespace scope is otherwise private to its file.
const Vector3 VectorX(1.0f, 0.0f, 0.0f);
const Vector3 VectorY(0.0f, 1.0f, 0.0f);
const Vector3 VectorZ(0.0f, 0.0f, 1.0f);
const Vector3 Vector0(0.0f, 0.0f, 0.0f);
const Vector3 Vector1(1.0f, 1.0f, 1.0f);

// ---- Vector2 ----

Vector2::Vector2(const Vector3& o) : v{o[0], o[1]} {}
Vector2::Vector2(const Vector4& o) : v{o[0], o[1]} {}

Vector2& Vector2::operator=(const float* p) {
    v[0] = p[0];
    v[1] = p[1];
    return *this;
}

// Orders by x and looks at y only when the x values are equal, so (1, 9) comes before (2, 0). That
// suits sorted containers, but is no test that both components are smaller. NaN components break
// the ordering.
bool Vector2::operator<(const Vector2& o) const {
    if (v[0] != o.v[0]) return v[0] < o.v[0];
    return v[1] < o.v[1];
}

bool Vector2::operator>(const Vector2& o) const {
    if (v[0] != o.v[0]) return v[0] > o.v[0];
    return v[1] > o.v[1];
}

// f is a reference and is read again for each component, so it must not refer to a component of
// this vector: with (2, 3), scale(v[0]) would give (4, 12). Pass a copy instead.
Vector2& Vector2::scale(const float& f) {
    v[0] *= f;
    v[1] *= f;
    return *this;
}

Vector2& Vector2::scale(const Vector2& o) {
    v[0] *= o.v[0];
    v[1] *= o.v[1];
    return *this;
}

Vector2& Vector2::normalize() {
    const float len = length();
    // A zero vector has no direction and stays zero, which also avoids dividing by zero. Callers
    // that need unit length must handle that case themselves.
    if (len != 0.0f) {
        scale(1.0f / len);
    }
    return *this;
}

float Vector2::length() const { return std::sqrt(norm()); }

// Gives the squared distance, as norm() takes no root: from (0, 0) to (3, 4) it is 25. Compare it
// with a squared radius.
float Vector2::dist(const Vector2& o) const { return (*this - o).norm(); }

Vector2& Vector2::abs() {
    v[0] = std::fabs(v[0]);
    v[1] = std::fabs(v[1]);
    return *this;
}

// Signs are ignored, and a tie goes to y.
int Vector2::dominant() const { return std::fabs(v[0]) > std::fabs(v[1]) ? 0 : 1; }

Vector2& Vector2::operator+=(const Vector2& o) {
    v[0] += o.v[0];
    v[1] += o.v[1];
    return *this;
}

Vector2& Vector2::operator-=(const Vector2& o) {
    v[0] -= o.v[0];
    v[1] -= o.v[1];
    return *this;
}

Vector2& Vector2::operator*=(const float& f) { return scale(f); }

// The matrix stands on the left, so v *= a followed by v *= b gives b * (a * v): the matrix
// applied first acts first.
Vector2& Vector2::operator*=(const Matrix& m) {
    *this = m * *this;
    return *this;
}

Vector2& Vector2::vmin(const Vector2& o) {
    for (int i = 0; i < 2; ++i) {
        // The negated test also holds when either side is NaN, so a NaN here is replaced by the
        // other value, while a NaN in o is taken over.
        if (!(v[i] < o.v[i])) v[i] = o.v[i];
    }
    return *this;
}

Vector2& Vector2::vmax(const Vector2& o) {
    for (int i = 0; i < 2; ++i) {
        if (!(v[i] > o.v[i])) v[i] = o.v[i];
    }
    return *this;
}

void Vector2::writePov(std::ostream& os) const { os << "< " << v[0] << "," << v[1] << ",0 >"; }

Vector2 operator-(const Vector2& a, const Vector2& b) { return Vector2(a[0] - b[0], a[1] - b[1]); }
Vector2 operator+(const Vector2& a, const Vector2& b) { return Vector2(a[0] + b[0], a[1] + b[1]); }
Vector2 operator*(const Vector2& a, float f) { return Vector2(a[0] * f, a[1] * f); }
Vector2 operator*(float f, const Vector2& a) { return a * f; }
// Multiplies by the reciprocal, so results can differ from a true division in the last bit. With f
// zero, non-zero components become infinite and zero ones NaN.
Vector2 operator/(const Vector2& a, float f) { return a * (1.0f / f); }

std::ostream& operator<<(std::ostream& os, const Vector2& a) { return os << a[0] << '\t' << a[1]; }
// Skips any whitespace, so it reads back the tab-separated form written above. When one number
// cannot be read, the components after it keep their old values; check the stream before using the
// vector.
std::istream& operator>>(std::istream& is, Vector2& a) { return is >> a[0] >> a[1]; }

// ---- Vector3 ----

Vector3::Vector3(const Vector4& o) : v{o[0], o[1], o[2]} {}

Vector3& Vector3::operator=(const float* p) {
    v[0] = p[0];
    v[1] = p[1];
    v[2] = p[2];
    return *this;
}

bool Vector3::operator<(const Vector3& o) const {
    if (v[0] != o.v[0]) return v[0] < o.v[0];
    if (v[1] != o.v[1]) return v[1] < o.v[1];
    return v[2] < o.v[2];
}

bool Vector3::operator>(const Vector3& o) const {
    if (v[0] != o.v[0]) return v[0] > o.v[0];
    if (v[1] != o.v[1]) return v[1] > o.v[1];
    return v[2] > o.v[2];
}

Vector3& Vector3::scale(const float& f) {
    v[0] *= f;
    v[1] *= f;
    v[2] *= f;
    return *this;
}

Vector3& Vector3::scale(const Vector3& o) {
    v[0] *= o.v[0];
    v[1] *= o.v[1];
    v[2] *= o.v[2];
    return *this;
}

Vector3& Vector3::normalize() {
    const float len = length();
    if (len != 0.0f) {
        scale(1.0f / len);
    }
    return *this;
}

float Vector3::length() const { return std::sqrt(norm()); }

float Vector3::dist(const Vector3& o) const { return (*this - o).norm(); }

Vector3& Vector3::abs() {
    v[0] = std::fabs(v[0]);
    v[1] = std::fabs(v[1]);
    v[2] = std::fabs(v[2]);
    return *this;
}

// On a tie the later axis wins: (2, 2, 1) gives 1, and (1, 1, 1) gives 2.
int Vector3::dominant() const {
    const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    if (ax > ay && ax > az) return 0;
    if (ay > az) return 1;
    return 2;
}

Vector3& Vector3::operator+=(const Vector3& o) {
    v[0] += o.v[0];
    v[1] += o.v[1];
    v[2] += o.v[2];
    return *this;
}

Vector3& Vector3::operator-=(const Vector3& o) {
    v[0] -= o.v[0];
    v[1] -= o.v[1];
    v[2] -= o.v[2];
    return *this;
}

Vector3& Vector3::operator*=(const float& f) { return scale(f); }

Vector3& Vector3::operator*=(const Matrix& m) {
    *this = m * *this;
    return *this;
}

Vector3& Vector3::vmin(const Vector3& o) {
    for (int i = 0; i < 3; ++i) {
        if (!(v[i] < o.v[i])) v[i] = o.v[i];
    }
    return *this;
}

Vector3& Vector3::vmax(const Vector3& o) {
    for (int i = 0; i < 3; ++i) {
        if (!(v[i] > o.v[i])) v[i] = o.v[i];
    }
    return *this;
}

void Vector3::writePov(std::ostream& os) const { os << "< " << v[0] << "," << v[1] << "," << v[2] << " >"; }

Vector3 operator-(const Vector3& a, const Vector3& b) { return Vector3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
Vector3 operator+(const Vector3& a, const Vector3& b) { return Vector3(a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
Vector3 operator*(const Vector3& a, float f) { return Vector3(a[0] * f, a[1] * f, a[2] * f); }
Vector3 operator*(float f, const Vector3& a) { return a * f; }
Vector3 operator/(const Vector3& a, float f) { return a * (1.0f / f); }

std::ostream& operator<<(std::ostream& os, const Vector3& a) { return os << a[0] << '\t' << a[1] << '\t' << a[2]; }
std::istream& operator>>(std::istream& is, Vector3& a) { return is >> a[0] >> a[1] >> a[2]; }

// Right-handed, so X cross Y is Z; swapping the arguments flips the sign.
Vector3 xProduct(const Vector3& a, const Vector3& b) {
    return Vector3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// The normal is not of unit length: it is twice the triangle's area long, and zero when the points
// lie on one line. It points to the side from which p0, p1, p2 run counterclockwise.
Vector3 planeNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2) { return xProduct(p1 - p0, p2 - p0); }

// The angle a lifts from the XZ plane towards +Y, and b turns from +X towards +Z. The sines and
// cosines are single precision, so the cosine of 90 degrees comes out tiny rather than exactly
// zero.
Vector3 polar(float a, float b) {
    const double toRad = 3.14159265358979323846 / 180.0;
    const float ra = static_cast<float>(a * toRad);
    const float rb = static_cast<float>(b * toRad);
    return Vector3(std::cos(ra) * std::cos(rb), std::sin(ra), std::cos(ra) * std::sin(rb));
}

void orthogonalSystem(Vector3& a, Vector3& b, Vector3& c) {
    a.normalize();
    // The helper axis must not be nearly parallel to a, or the cross product would shrink towards
    // zero. Up to 0.8 in z, the Z axis is at least 0.6 in sine away from a; beyond that, y is
    // below 0.6 and the Y axis serves. For a = (0, 0, 1) this gives b = (-1, 0, 0) and c = (0, -1,
    // 0). A zero a leaves all three zero.
    if (std::fabs(static_cast<double>(a[2])) > 0.8) {
        b = xProduct(a, Vector3(0.0f, 1.0f, 0.0f));
    } else {
        b = xProduct(a, Vector3(0.0f, 0.0f, 1.0f));
    }
    // c can be taken from the unscaled b, since only its direction matters until both are
    // normalized.
    c = xProduct(a, b);
    b.normalize();
    c.normalize();
}

// ---- Vector4 ----

Vector4::Vector4(const std::string&) {}

Vector4 operator-(const Vector4& a, const Vector4& b) {
    return Vector4(a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]);
}
Vector4 operator+(const Vector4& a, const Vector4& b) {
    return Vector4(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]);
}
Vector4 operator*(const Vector4& a, float f) { return Vector4(a[0] * f, a[1] * f, a[2] * f, a[3] * f); }

// Digits follow the stream's precision; the default of six does not bring every float back
// exactly.
std::ostream& operator<<(std::ostream& os, const Vector4& a) {
    return os << a[0] << '\t' << a[1] << '\t' << a[2] << '\t' << a[3];
}
std::istream& operator>>(std::istream& is, Vector4& a) { return is >> a[0] >> a[1] >> a[2] >> a[3]; }
