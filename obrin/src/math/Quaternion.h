// Rotation quaternion and the Euler-angle conversions.
#pragma once

#include "math/Vector.h"

class Matrix;

// x, y, z, w with w the scalar part. A default quaternion is (0, 0, 0, 0),
// not the identity rotation.
class Quaternion {
public:
    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void ConvertToMatrix(Matrix& out) const;
    void ConvertFromMatrix(const Matrix& m);

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Spherical interpolation from a to b, along the shorter arc.
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);

// The angle in degrees of the turn from the rotation of a to that of b (of any
// length, a quaternion and its negative being one rotation); exact also for
// small angles. 0 when either is zero.
double AngleBetween(const Quaternion& a, const Quaternion& b);

// Euler angles in degrees (X applied first, then fixed Y, then fixed Z) to a
// quaternion, computed in double precision.
void EulerToQuaternion(Quaternion& result, const Vector3& degrees);
// The inverse, in degrees, for quaternions of any non-zero length, exact over
// the whole range; only where Y is exactly at a pole (+-90) is the Z rotation
// folded into X. The zero quaternion gives (0, 0, 0).
void QuaternionToEuler(Vector3& result, const Quaternion& q);
