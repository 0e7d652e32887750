// Small vector value types of the math library.
#pragma once

#include <iosfwd>
#include <string>

// Declarations are enough, as these types serve only as reference parameters until they are
// defined. Function bodies that read their components, such as the narrowing constructors of
// Vector2, have to stay in the source file.
class Matrix;
class Vector3;
class Vector4;

// Two-component vector. Components are reached through x()/y() (or s()/t()),
// by index, or as a pointer to the two consecutive floats.
class Vector2 {
public:
    constexpr Vector2() = default;
    constexpr Vector2(float x, float y) : v{x, y} {}
    // p must point to at least two readable floats; nothing is checked.
    explicit Vector2(const float* p) : v{p[0], p[1]} {}
    Vector2(const Vector2&) = default;
    // Explicit, so that a call which drops the later components has to say so.
    explicit Vector2(const Vector3& o);
    explicit Vector2(const Vector4& o);

    float& x() { return v[0]; }
    float& y() { return v[1]; }
    const float& x() const { return v[0]; }
    const float& y() const { return v[1]; }
    float& s() { return v[0]; }
    float& t() { return v[1]; }
    const float& s() const { return v[0]; }
    const float& t() const { return v[1]; }

    // The index is not checked: i must be 0 or 1.
    float& operator[](int i) { return v[i]; }
    const float& operator[](int i) const { return v[i]; }
    // Lets the vector be passed where a float array is expected. The pointer leads into this
    // object and is valid only as long as the object lives.
    operator float*() { return v; }
    operator const float*() const { return v; }

    Vector2& operator=(const Vector2&) = default;
    // Also accepts a Vector3 or Vector4 on the right, through their conversion to a pointer, and
    // then takes the first two components.
    Vector2& operator=(const float* p);
    // Compares exactly, without a tolerance. 0 and -0 are equal, and a vector holding NaN differs
    // even from itself.
    bool operator==(const Vector2& o) const { return v[0] == o.v[0] && v[1] == o.v[1]; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }
    // True when both components equal f, so v == 0.0f asks whether the vector is zero.
    bool operator==(const float& f) const { return v[0] == f && v[1] == f; }
    bool operator<(const Vector2& o) const;
    bool operator>(const Vector2& o) const;
    Vector2 operator-() const { return Vector2(-v[0], -v[1]); }

    Vector2& scale(const float& f);
    Vector2& scale(const Vector2& o);
    Vector2& normalize();
    // The squared length, 25 for (3, 4). It spares the square root where lengths are only
    // compared.
    float norm() const { return v[0] * v[0] + v[1] * v[1]; }
    float length() const;
    float dist(const Vector2& o) const;
    Vector2& abs();
    int dominant() const;
    // The dot product, not a product by components, which is scale(): (1, 2) * (3, 4) is 11.
    float operator*(const Vector2& o) const { return v[0] * o.v[0] + v[1] * o.v[1]; }

    Vector2& operator+=(const Vector2& o);
    Vector2& operator-=(const Vector2& o);
    Vector2& operator*=(const float& f);
    Vector2& operator*=(const Matrix& m);
    Vector2& vmin(const Vector2& o);
    Vector2& vmax(const Vector2& o);
    void writePov(std::ostream& os) const;

    // Has to stay an array of consecutive floats, since the accessors and the pointer conversions
    // all work on it. The initializer makes a default vector zero.
    float v[2] = {0.0f, 0.0f};
};

Vector2 operator-(const Vector2& a, const Vector2& b);
Vector2 operator+(const Vector2& a, const Vector2& b);
Vector2 operator*(const Vector2& a, float f);
Vector2 operator*(float f, const Vector2& a);
Vector2 operator/(const Vector2& a, float f);
std::ostream& operator<<(std::ostream& os, const Vector2& a);
std::istream& operator>>(std::istream& is, Vector2& a);

// Three-component vector: positions, Euler rotations in degrees, scales.
class Vector3 {
public:
    constexpr Vector3() = default;
    constexpr Vector3(float x, float y, float z) : v{x, y, z} {}
    explicit Vector3(const float* p) : v{p[0], p[1], p[2]} {}
    Vector3(const Vector3&) = default;
    // Places the point in the plane z = 0.
    explicit Vector3(const Vector2& o) : v{o[0], o[1], 0.0f} {}
    explicit Vector3(const Vector4& o);

    float& x() { return v[0]; }
    float& y() { return v[1]; }
    float& z() { return v[2]; }
    const float& x() const { return v[0]; }
    const float& y() const { return v[1]; }
    const float& z() const { return v[2]; }

    float& operator[](int i) { return v[i]; }
    const float& operator[](int i) const { return v[i]; }
    operator float*() { return v; }
    operator const float*() const { return v; }

    Vector3& operator=(const Vector3&) = default;
    // p must point to three readable floats. A Vector2 would convert to such a pointer but holds
    // only two, so widen it with the constructor above first.
    Vector3& operator=(const float* p);
    bool operator==(const Vector3& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }
    bool operator==(const float& f) const { return v[0] == f && v[1] == f && v[2] == f; }
    // Compares x, then y, then z, each only when those before are equal.
    bool operator<(const Vector3& o) const;
    bool operator>(const Vector3& o) const;
    Vector3 operator-() const { return Vector3(-v[0], -v[1], -v[2]); }

    Vector3& scale(const float& f);
    Vector3& scale(const Vector3& o);
    Vector3& normalize();
    // The squared length: (1, 2, 2) gives 9, while length() gives 3.
    float norm() const { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
    float length() const;
    float dist(const Vector3& o) const;
    Vector3& abs();
    int dominant() const;
    // The dot product, so in a * b * c the number a * b scales c. Grouping matters: VectorX *
    // VectorX * VectorY is VectorY, but VectorX * (VectorX * VectorY) is zero.
    float operator*(const Vector3& o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2]; }

    Vector3& operator+=(const Vector3& o);
    Vector3& operator-=(const Vector3& o);
    Vector3& operator*=(const float& f);
    // Replaces the vector by m times the vector, with the matrix on the left.
    Vector3& operator*=(const Matrix& m);
    Vector3& vmin(const Vector3& o);
    Vector3& vmax(const Vector3& o);
    void writePov(std::ostream& os) const;

    float v[3] = {0.0f, 0.0f, 0.0f};
};

Vector3 operator-(const Vector3& a, const Vector3& b);
Vector3 operator+(const Vector3& a, const Vector3& b);
Vector3 operator*(const Vector3& a, float f);
Vector3 operator*(float f, const Vector3& a);
Vector3 operator/(const Vector3& a, float f);
std::ostream& operator<<(std::ostream& os, const Vector3& a);
std::istream& operator>>(std::istream& is, Vector3& a);

Vector3 xProduct(const Vector3& a, const Vector3& b);
Vector3 planeNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2);
// Unit vector for the two angles in degrees: (cos a cos b, sin a, cos a sin b).
Vector3 polar(float a, float b);
// Completes the direction a (normalized in place) to an orthogonal system a, b, c.
void orthogonalSystem(Vector3& a, Vector3& b, Vector3& c);

extern const Vector3 VectorX;
extern const Vector3 VectorY;
extern const Vector3 VectorZ;
extern const Vector3 Vector0;
extern const Vector3 Vector1;

// Four-component vector: quaternion keys (x, y, z, w) and colours.
class Vector4 {
public:
    constexpr Vector4() = default;
    constexpr Vector4(float x, float y, float z, float w) : v{x, y, z, w} {}
    explicit Vector4(const float* p) : v{p[0], p[1], p[2], p[3]} {}
    // The casts are required, because brace initialization refuses to narrow a double to float
    // implicitly. Each value is rounded to single precision.
    explicit Vector4(const double* p)
        : v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])} {}
    Vector4(const Vector4&) = default;
    explicit Vector4(const Vector2& o) : v{o[0], o[1], 0.0f, 0.0f} {}
    // w becomes 0, not 1; a caller that needs a homogeneous point must set it afterwards.
    explicit Vector4(const Vector3& o) : v{o[0], o[1], o[2], 0.0f} {}
    // Parses nothing: the text form is not defined, the vector stays zero.
    explicit Vector4(const std::string& text);

    float& x() { return v[0]; }
    float& y() { return v[1]; }
    float& z() { return v[2]; }
    float& w() { return v[3]; }
    const float& x() const { return v[0]; }
    const float& y() const { return v[1]; }
    const float& z() const { return v[2]; }
    const float& w() const { return v[3]; }

    float& operator[](int i) { return v[i]; }
    const float& operator[](int i) const { return v[i]; }
    operator float*() { return v; }
    operator const float*() const { return v; }

    Vector4& operator=(const Vector4&) = default;
    // Compares the numbers, not what they stand for: as quaternions, (0, 0, 0, 1) and (0, 0, 0,
    // -1) are the same rotation, yet they are unequal here.
    bool operator==(const Vector4& o) const {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
    bool operator!=(const Vector4& o) const { return !(*this == o); }

    // Four consecutive floats in the order x, y, z, w, which the index and the pointer conversions
    // expose directly.
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

Vector4 operator-(const Vector4& a, const Vector4& b);
Vector4 operator+(const Vector4& a, const Vector4& b);
// Declared only with the factor on the right, unlike the smaller vectors, which take it on either
// side.
Vector4 operator*(const Vector4& a, float f);
std::ostream& operator<<(std::ostream& os, const Vector4& a);
std::istream& operator>>(std::istream& is, Vector4& a);
