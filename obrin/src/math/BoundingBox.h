// Axis-aligned bounding box.
#pragma once

#include <iosfwd>
#include <vector>

#include "math/Vector.h"

// An empty box (defined() false) has meaningless corners; the first point or
// box added to it replaces them.
class BoundingBox {
public:
    BoundingBox() = default;
    BoundingBox(const Vector3& min, const Vector3& max) : m_defined(true), m_min(min), m_max(max) {}

    Vector3& min() { return m_min; }
    Vector3& max() { return m_max; }
    const Vector3& min() const { return m_min; }
    const Vector3& max() const { return m_max; }
    bool& defined() { return m_defined; }
    bool defined() const { return m_defined; }

    // Marks the box empty; the corners keep their values.
    void reset() { m_defined = false; }

    Vector3 center() const { return (m_min + m_max) * 0.5f; }
    float width() const { return m_max[0] - m_min[0]; }
    float height() const { return m_max[1] - m_min[1]; }
    float depth() const { return m_max[2] - m_min[2]; }
    // The eight corners, x slowest and z fastest.
    void points(std::vector<Vector3>& out) const;

    BoundingBox& operator+=(const Vector3& p);
    BoundingBox& operator+=(const std::vector<Vector3>& points);
    // Union.
    BoundingBox& operator+=(const BoundingBox& o);
    // Intersection.
    BoundingBox& operator*=(const BoundingBox& o);
    bool operator==(const BoundingBox& o) const;

    bool inside(const Vector3& p) const;
    bool intersects(const BoundingBox& o) const;

    bool m_defined = false;
    Vector3 m_min;
    Vector3 m_max;
};

BoundingBox sum(const BoundingBox& a, const BoundingBox& b);
BoundingBox intersection(const BoundingBox& a, const BoundingBox& b);
std::ostream& operator<<(std::ostream& os, const BoundingBox& b);
