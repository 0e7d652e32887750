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
    const float radToDeg = 57.29578f;
    const float pole = 0.99999f;
    const float t = 2.0f * (q.w * q.y - q.z * q.x);
    if (t <= -pole) {
        result[0] = 2.0f * std::atan2(q.x, q.w) * radToDeg;
        result[1] = -90.0f;
        result[2] = 0.0f;
    } else if (t >= pole) {
        result[0] = 2.0f * std::atan2(q.x, q.w) * radToDeg;
        result[1] = 90.0f;
        result[2] = 0.0f;
    } else {
        result[0] = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * radToDeg;
        result[1] = std::asin(t) * radToDeg;
        result[2] = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * radToDeg;
    }
}
