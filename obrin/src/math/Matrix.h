// 4x4 single-precision transform matrix and its decomposition.
//
// Storage is row-major, element (r, c) at m[r*4 + c]. Points are row vectors
// multiplied on the left, p' = (p, 1) x M, so the translation sits in elements
// 12, 13, 14 and A x B applies A first, then B. The memory image equals that of
// a column-major matrix for column vectors.
#pragma once

#include <iosfwd>
#include <string>

#include "math/Vector.h"

class UnMatrix;

class Matrix {
public:
    constexpr Matrix() = default;  // the identity
    Matrix(const Matrix& o) = default;
    // The 16 floats at p in memory order.
    explicit Matrix(const float* p);
    // Parses nothing: the text form is not defined, the matrix is the identity.
    explicit Matrix(const std::string& text);

    Matrix& operator=(const Matrix& o) = default;

    void identity();
    void reset();

    Matrix operator*(const Matrix& o) const;
    Matrix& operator*=(const Matrix& o);
    // Point (x, y, z, 1) x M divided by its w (no test for w = 0).
    Vector3 operator*(const Vector3& p) const;
    // Point (x, y, 0, 1) x M divided by its w.
    Vector2 operator*(const Vector2& p) const;

    float& operator[](int i) { return m[i]; }
    const float& operator[](int i) const { return m[i]; }
    operator float*() { return m; }
    operator const float*() const { return m; }

    // Bitwise comparison of the 16 floats.
    bool isIdentity() const;
    bool operator==(const Matrix& o) const;
    bool operator!=(const Matrix& o) const { return !(*this == o); }

    Matrix transpose() const;
    // The identity when the matrix is singular.
    Matrix inverse() const;
    float det() const;
    UnMatrix unmatrix() const;
    void writePov(std::ostream& os) const;

    static void invertMatrix(const float* src, float* dst);
    static void invertMatrixGeneral(const float* src, float* dst);
    static float det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3);
    static float det2x2(float a, float b, float c, float d) { return a * d - b * c; }

    static const Matrix _identity;

    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

std::ostream& operator<<(std::ostream& os, const Matrix& m);
std::istream& operator>>(std::istream& is, Matrix& m);

Matrix matrixScale(float s);
Matrix matrixScale(float x, float y, float z);
Matrix matrixScale(const Vector3& s);
Matrix matrixTranslate(float x, float y, float z);
Matrix matrixTranslate(const Vector3& t);
// Rotation by `degrees` about the (normalized) axis.
Matrix matrixRotate(const Vector3& axis, float degrees);
Matrix matrixRotate(float a, float b);
Matrix matrixRotate(float x, float y, float z);
Matrix matrixOrient(const Vector3& x, const Vector3& y, const Vector3& z);
Matrix matrixOrient(const Vector3& direction, const Vector3& up);

// Indices into UnMatrix::values.
enum UnMatrixField {
    U_SCALEX = 0,
    U_SCALEY,
    U_SCALEZ,
    U_SHEARXY,
    U_SHEARXZ,
    U_SHEARYZ,
    U_ROTATEX,
    U_ROTATEY,
    U_ROTATEZ,
    U_TRANSX,
    U_TRANSY,
    U_TRANSZ,
    U_PERSPX,
    U_PERSPY,
    U_PERSPZ,
    U_PERSPW
};

std::ostream& operator<<(std::ostream& os, UnMatrixField f);
std::istream& operator>>(std::istream& is, UnMatrixField& f);

// Decomposition of a matrix into scale, shear, rotation (radians, X then Y
// then Z about fixed axes) and translation: N = S x H x Rx x Ry x Rz x T.
// Perspective is not solved and always 0. A matrix with element 15 equal to 0
// or a singular upper 3x3 decomposes to all zeros.
class UnMatrix {
public:
    UnMatrix() = default;
    explicit UnMatrix(const Matrix& m);
    UnMatrix(const UnMatrix&) = default;
    UnMatrix& operator=(const UnMatrix&) = default;
    ~UnMatrix() = default;

    float& operator[](int i) { return values[i]; }
    const float& operator[](int i) const { return values[i]; }

    UnMatrix operator+(const UnMatrix& o) const;
    UnMatrix operator-(const UnMatrix& o) const;
    UnMatrix operator*(float f) const;

    bool uniformScale(float eps) const;
    bool noRotation(float eps) const;
    bool noShear(float eps) const;
    bool noPerspective(float eps) const;

    float values[16] = {};
};

std::ostream& operator<<(std::ostream& os, const UnMatrix& u);
std::istream& operator>>(std::istream& is, UnMatrix& u);
