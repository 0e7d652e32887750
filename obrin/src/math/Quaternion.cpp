#include "math/Quaternion.h"

#include <cmath>

#include "math/Matrix.h"

void Quaternion::ConvertToMatrix(Matrix& out) const {
    const float n = x * x + y * y + z * z + w * w;
    const float s = n == 0.0f ? 0.0f : 2.0f / n;
    out.identity();
    out[0] = 1.0f - s * (y * y + z * z);
    out[1] = s * (x * y - w * z);
    out[2] = s * (x * z + w * y);
    out[4] = s * (x * y + w * z);
    out[5] = 1.0f - s * (x * x + z * z);
    out[6] = s * (y * z - w * x);
    out[8] = s * (x * z - w * y);
    out[9] = s * (y * z + w * x);
    out[10] = 1.0f - s * (x * x + y * y);
}

void Quaternion::ConvertFromMatrix(const Matrix& m) {
    const float trace = m[0] + m[5] + m[10];
    if (trace > 0.0f) {
        const float t = std::sqrt(trace + m[15]);
        w = t / 2.0f;
        x = (m[9] - m[6]) / (2.0f * t);
        y = (m[2] - m[8]) / (2.0f * t);
        z = (m[4] - m[1]) / (2.0f * t);
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float t = std::sqrt(m[0] - m[5] - m[10] + 1.0f);
        x = t / 2.0f;
        y = (m[1] + m[4]) / (2.0f * t);
        z = (m[2] + m[8]) / (2.0f * t);
        w = (m[9] - m[6]) / (2.0f * t);
    } else if (m[5] > m[10]) {
        const float t = std::sqrt(m[5] - m[0] - m[10] + 1.0f);
        y = t / 2.0f;
        x = (m[1] + m[4]) / (2.0f * t);
        z = (m[6] + m[9]) / (2.0f * t);
        w = (m[2] - m[8]) / (2.0f * t);
    } else {
        const float t = std::sqrt(m[10] - m[0] - m[5] + 1.0f);
        z = t / 2.0f;
        x = (m[2] + m[8]) / (2.0f * t);
        y = (m[6] + m[9]) / (2.0f * t);
        w = (m[4] - m[1]) / (2.0f * t);
    }
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    const float ad = std::fabs(d);
    if (ad >= 1.0f) {
        return a;
    }
    const float theta = std::acos(ad);
    const float st = std::sin(theta);
    const float ka = std::sin((1.0f - t) * theta) / st;
    const float kb = sign * std::sin(t * theta) / st;
    return Quaternion(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb);
}

double AngleBetween(const Quaternion& a, const Quaternion& b) {
    const double p[4] = {a.x, a.y, a.z, a.w}, q[4] = {b.x, b.y, b.z, b.w};
    double dot = 0.0, pp = 0.0, qq = 0.0;
    for (int i = 0; i < 4; ++i) {
        dot += p[i] * q[i];
        pp += p[i] * p[i];
        qq += q[i] * q[i];
    }
    if (!(pp > 0.0 && qq > 0.0)) return 0.0;
    // Half the chord between the unit quaternions is the sine of a quarter of
    // the angle: no rounding near 1 as with an arc cosine of the dot product.
    const double sign = dot < 0.0 ? -1.0 : 1.0, lp = std::sqrt(pp), lq = std::sqrt(qq);
    double chord = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double d = p[i] / lp - sign * q[i] / lq;
        chord += d * d;
    }
    return 4.0 * std::asin(std::fmin(1.0, std::sqrt(chord) / 2.0)) * 57.29577951308232;
}

void EulerToQuaternion(Quaternion& result, const Vector3& degrees) {
    // Half angles: degrees times the single-precision value of pi / 360.
    const double halfDegToRad = 0.008726646192371845;
    const double hx = static_cast<double>(degrees[0]) * halfDegToRad;
    const double hy = static_cast<double>(degrees[1]) * halfDegToRad;
    const double hz = static_cast<double>(degrees[2]) * halfDegToRad;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    result.x = static_cast<float>(sx * cy * cz - cx * sy * sz);
    result.y = static_cast<float>(cx * sy * cz + sx * cy * sz);
    result.z = static_cast<float>(cx * cy * sz - sx * sy * cz);
    result.w = static_cast<float>(cx * cy * cz + sx * sy * sz);
}

void QuaternionToEuler(Vector3& result, const Quaternion& q) {
    // Entries of the rotation matrix, each times the squared length (which
    // atan2 cancels), in double precision: with x = q.x and so on,
    // sinPitch = -r20, cosPitch = hypot(r00, r10), roll = atan2(r21, r22),
    // yaw = atan2(r10, r00).
    const double radToDeg = 57.29577951308232;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r00 = w * w + x * x - y * y - z * z, r10 = 2.0 * (x * y + w * z);
    const double r20 = 2.0 * (x * z - w * y), r21 = 2.0 * (y * z + w * x), r22 = w * w - x * x - y * y + z * z;
    const double cosPitch = std::hypot(r00, r10);
    if (cosPitch == 0.0 && r20 != 0.0) {
        // Pitch exactly at a pole: roll and yaw turn about one axis, and the
        // whole turn goes to the roll.
        const double r11 = w * w - x * x + y * y - z * z, r12 = 2.0 * (y * z - w * x);
        result[0] = static_cast<float>(std::atan2(-r12, r11) * radToDeg);
        result[1] = r20 < 0.0 ? 90.0f : -90.0f;
        result[2] = 0.0f;
        return;
    }
    result[0] = static_cast<float>(std::atan2(r21, r22) * radToDeg);
    result[1] = static_cast<float>(std::atan2(-r20, cosPitch) * radToDeg);
    result[2] = static_cast<float>(std::atan2(r10, r00) * radToDeg);
}
