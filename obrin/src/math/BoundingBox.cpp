/*
 * Grows, intersects and compares axis-aligned boxes. The defined flag governs how boxes combine:
 * union adopts the other operand's corners while it is false, and intersection clears it once
 * nothing is left. The free functions sum and intersection work on a copy, leaving their arguments
 * alone.
 */
#include "math/BoundingBox.h"

#include <ostream>

void BoundingBox::points(std::vector<Vector3>& out) const {
    out.clear();
    for (int i = 0; i < 8; ++i) {
        // Bits 4, 2 and 1 of i pick the maximum for x, y and z; i = 5 gives (max, min, max).
        out.emplace_back((i & 4) ? m_max[0] : m_min[0], (i & 2) ? m_max[1] : m_min[1], (i & 1) ? m_max[2] : m_min[2]);
    }
}

BoundingBox& BoundingBox::operator+=(const Vector3& p) {
    if (!m_defined) {
        m_min = p;
        m_max = p;
        m_defined = true;
    } else {
        m_min.vmin(p);
        m_max.vmax(p);
    }
    return *this;
}

BoundingBox& BoundingBox::operator+=(const std::vector<Vector3>& points) {
    for (const Vector3& p : points) {
        *this += p;
    }
    return *this;
}

BoundingBox& BoundingBox::operator+=(const BoundingBox& o) {
    if (!o.m_defined) {
        return *this;
    }
    if (!m_defined) {
        m_min = o.m_min;
        m_max = o.m_max;
        m_defined = true;
    } else {
        m_min.vmin(o.m_min);
        m_max.vmax(o.m_max);
    }
    return *this;
}

BoundingBox& BoundingBox::operator*=(const BoundingBox& o) {
    if (!m_defined || !o.m_defined) {
        m_defined = false;
        return *this;
    }
    m_min.vmax(o.m_min);
    m_max.vmin(o.m_max);
    for (int i = 0; i < 3; ++i) {
        // Strict, so boxes that only touch leave a flat but defined box. Along one axis, 0..1 and
        // 2..3 give a minimum of 2 above a maximum of 1, hence empty.
        if (m_min[i] > m_max[i]) {
            m_defined = false;
        }
    }
    return *this;
}

bool BoundingBox::operator==(const BoundingBox& o) const {
    // Two empty boxes are equal whatever corners they still hold.
    if (!m_defined || !o.m_defined) {
        return m_defined == o.m_defined;
    }
    return m_min == o.m_min && m_max == o.m_max;
}

bool BoundingBox::inside(const Vector3& p) const {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < m_min[i] || p[i] > m_max[i]) return false;
    }
    return true;
}

bool BoundingBox::intersects(const BoundingBox& o) const {
    if (!m_defined || !o.m_defined) return false;
    // One separating axis is enough to rule out contact; shared faces count as intersecting.
    for (int i = 0; i < 3; ++i) {
        if (m_max[i] < o.m_min[i] || o.m_max[i] < m_min[i]) return false;
    }
    return true;
}

BoundingBox sum(const BoundingBox& a, const BoundingBox& b) {
    BoundingBox r(a);
    r += b;
    return r;
}

BoundingBox intersection(const BoundingBox& a, const BoundingBox& b) {
    BoundingBox r(a);
    r *= b;
    return r;
}

std::ostream& operator<<(std::ostream& os, const BoundingBox& b) { return os << b.min() << " - " << b.max(); }
