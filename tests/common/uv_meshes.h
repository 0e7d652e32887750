// Generated triangle meshes and a checker for UV atlases, shared by the
// unwrapping tests and the unwrapping benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace uvtest {

struct TriMesh {
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex, or empty
    std::vector<uint32_t> indices;
    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
    uint32_t add(float x, float y, float z) {
        positions.insert(positions.end(), {x, y, z});
        return vertexCount() - 1;
    }
    uint32_t add(float x, float y, float z, float nx, float ny, float nz) {
        normals.insert(normals.end(), {nx, ny, nz});
        return add(x, y, z);
    }
    void tri(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        tri(a, b, c);
        tri(a, c, d);
    }
    // Appends another mesh as a separate part.
    void append(const TriMesh& o) {
        uint32_t base = vertexCount();
        positions.insert(positions.end(), o.positions.begin(), o.positions.end());
        normals.insert(normals.end(), o.normals.begin(), o.normals.end());
        for (uint32_t i : o.indices) indices.push_back(base + i);
    }
    void translate(float x, float y, float z) {
        for (size_t i = 0; i < positions.size(); i += 3) {
            positions[i] += x;
            positions[i + 1] += y;
            positions[i + 2] += z;
        }
    }
};

const double kPi = 3.14159265358979323846;

// Unit cube with a normal per face (24 vertices), counter-clockwise from outside.
inline TriMesh cube(float size = 1) {
    TriMesh m;
    const float h = size / 2;
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        float sign = f % 2 ? -1.0f : 1.0f;
        uint32_t base = m.vertexCount();
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto& c : corners) {
            float p[3], n[3] = {0, 0, 0};
            p[axes[f][0]] = c[0] * h * sign;
            p[axes[f][1]] = c[1] * h;
            p[axes[f][2]] = h * sign;
            n[axes[f][2]] = sign;
            m.add(p[0], p[1], p[2], n[0], n[1], n[2]);
        }
        m.quad(base, base + 1, base + 2, base + 3);
    }
    return m;
}

// Latitude-longitude sphere with a duplicated seam column and smooth normals.
inline TriMesh uvSphere(float radius, int rings, int segments) {
    TriMesh m;
    uint32_t top = m.add(0, radius, 0, 0, 1, 0);
    for (int r = 1; r < rings; ++r) {
        double phi = kPi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            double theta = 2 * kPi * (s % segments) / segments;
            float nx = float(std::sin(phi) * std::cos(theta)), ny = float(std::cos(phi)),
                  nz = float(-std::sin(phi) * std::sin(theta));
            m.add(radius * nx, radius * ny, radius * nz, nx, ny, nz);
        }
    }
    uint32_t bottom = m.add(0, -radius, 0, 0, -1, 0);
    auto at = [&](int r, int s) { return uint32_t(1 + (r - 1) * (segments + 1) + s); };
    for (int s = 0; s < segments; ++s) {
        m.tri(top, at(1, s), at(1, s + 1));
        m.tri(bottom, at(rings - 1, s + 1), at(rings - 1, s));
    }
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) m.quad(at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s + 1));
    return m;
}

// Closed cylinder along y: smooth side, flat caps with their own vertices.
inline TriMesh cylinder(float radius, float height, int segments) {
    TriMesh m;
    for (int s = 0; s <= segments; ++s) {
        double t = 2 * kPi * (s % segments) / segments;
        float x = float(std::cos(t)), z = float(-std::sin(t));
        m.add(radius * x, 0, radius * z, x, 0, z);
        m.add(radius * x, height, radius * z, x, 0, z);
    }
    for (int s = 0; s < segments; ++s) m.quad(2 * s, 2 * s + 2, 2 * s + 3, 2 * s + 1);
    for (int cap = 0; cap < 2; ++cap) {
        float y = cap ? height : 0, ny = cap ? 1.0f : -1.0f;
        uint32_t centre = m.add(0, y, 0, 0, ny, 0);
        uint32_t first = m.vertexCount();
        for (int s = 0; s < segments; ++s) {
            double t = 2 * kPi * s / segments;
            m.add(radius * float(std::cos(t)), y, -radius * float(std::sin(t)), 0, ny, 0);
        }
        for (int s = 0; s < segments; ++s) {
            uint32_t a = first + s, b = first + (s + 1) % segments;
            if (cap)
                m.tri(centre, a, b);
            else
                m.tri(centre, b, a);
        }
    }
    return m;
}

// Torus around y with smooth normals and shared vertices (closed, genus one).
inline TriMesh torus(float major, float minor, int rings, int sides) {
    TriMesh m;
    for (int i = 0; i < rings; ++i) {
        double u = 2 * kPi * i / rings;
        for (int j = 0; j < sides; ++j) {
            double v = 2 * kPi * j / sides;
            float nx = float(std::cos(v) * std::cos(u)), ny = float(std::sin(v)), nz = float(std::cos(v) * std::sin(u));
            float cx = float(major * std::cos(u)), cz = float(major * std::sin(u));
            m.add(cx + minor * nx, minor * ny, cz + minor * nz, nx, ny, nz);
        }
    }
    auto at = [&](int i, int j) { return uint32_t((i % rings) * sides + (j % sides)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) m.quad(at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
    return m;
}

// Height field of n x n quads with sharp folds (creases) in both directions; no normals.
inline TriMesh creasedSheet(int n, float size) {
    TriMesh m;
    auto fold = [](double t) {  // triangle wave with period 1
        double f = t - std::floor(t);
        return f < 0.5 ? f : 1 - f;
    };
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            double u = double(x) / n, v = double(y) / n;
            double h = 0.15 * size * (fold(u * 6) + 0.6 * fold(v * 4 + 0.25));
            m.add(float(u * size), float(h), float(v * size));
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t a = uint32_t(y * (n + 1) + x);
            m.quad(a, a + uint32_t(n + 1), a + uint32_t(n + 2), a + 1);
        }
    return m;
}

// A plane with square holes, plus a cube and a sphere as separate parts.
inline TriMesh holesAndParts() {
    TriMesh m;
    const int n = 24;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) m.add(float(x) * 0.25f, 0, float(y) * 0.25f, 0, 1, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            bool hole = (x % 6 >= 2 && x % 6 <= 3) && (y % 6 >= 2 && y % 6 <= 3);
            if (hole) continue;
            uint32_t a = uint32_t(y * (n + 1) + x);
            m.quad(a, a + uint32_t(n + 1), a + uint32_t(n + 2), a + 1);
        }
    TriMesh c = cube(1.5f);
    c.translate(8, 1, 2);
    m.append(c);
    TriMesh s = uvSphere(1, 12, 16);
    s.translate(8, 1, 5);
    m.append(s);
    return m;
}

// Normals from the geometry: each vertex gets the area-weighted normal of the
// triangles around its position (vertices at one position share it).
inline void smoothNormals(TriMesh& m) {
    struct Key {
        float x, y, z;
        bool operator<(const Key& o) const { return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z); }
    };
    std::vector<uint32_t> group(m.vertexCount());
    std::vector<Key> keys(m.vertexCount());
    for (uint32_t v = 0; v < m.vertexCount(); ++v)
        keys[v] = {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
    std::vector<uint32_t> order(m.vertexCount());
    for (uint32_t v = 0; v < m.vertexCount(); ++v) order[v] = v;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (size_t i = 0; i < order.size(); ++i)
        group[order[i]] = i > 0 && !(keys[order[i - 1]] < keys[order[i]]) ? group[order[i - 1]] : order[i];
    std::vector<double> sum(size_t(m.vertexCount()) * 3, 0.0);
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const float* a = &m.positions[3 * size_t(m.indices[t])];
        const float* b = &m.positions[3 * size_t(m.indices[t + 1])];
        const float* c = &m.positions[3 * size_t(m.indices[t + 2])];
        double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k)
            for (int c2 = 0; c2 < 3; ++c2) sum[3 * size_t(group[m.indices[t + size_t(k)]]) + size_t(c2)] += n[c2];
    }
    m.normals.assign(m.positions.size(), 0.0f);
    for (uint32_t v = 0; v < m.vertexCount(); ++v) {
        const double* n = &sum[3 * size_t(group[v])];
        double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c) m.normals[3 * size_t(v) + size_t(c)] = l > 0 ? float(n[c] / l) : 0.0f;
    }
}

// A unit sphere of `rings` rings and twice as many segments (about
// 4 * rings^2 triangles) with gentle bumps on it: a smooth closed surface
// that curves everywhere. Smooth normals.
inline TriMesh bumpySphere(int rings) {
    TriMesh m = uvSphere(1, rings, 2 * rings);
    for (size_t i = 0; i < m.positions.size(); i += 3) {
        const double x = m.positions[i], y = m.positions[i + 1], z = m.positions[i + 2];
        const double f = 1 + 0.05 * std::sin(9 * x + 1) * std::sin(8 * y) * std::cos(7 * z + 0.5);
        for (int c = 0; c < 3; ++c) m.positions[i + size_t(c)] = float(m.positions[i + size_t(c)] * f);
    }
    smoothNormals(m);
    return m;
}

// The same surface flat shaded: every triangle gets its own three vertices,
// all with the triangle's normal (what most exporters write for flat shading).
inline TriMesh flatShaded(const TriMesh& m) {
    TriMesh f;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &m.positions[3 * size_t(m.indices[t + size_t(k)])];
        double e1[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
        double e2[3] = {double(p[2][0]) - p[0][0], double(p[2][1]) - p[0][1], double(p[2][2]) - p[0][2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (l > 0)
            for (double& c : n) c /= l;
        uint32_t v[3];
        for (int k = 0; k < 3; ++k) v[k] = f.add(p[k][0], p[k][1], p[k][2], float(n[0]), float(n[1]), float(n[2]));
        f.tri(v[0], v[1], v[2]);
    }
    return f;
}

// A head about 2.7 units wide, built like a subdivided cartoon monkey: a
// bumpy skull with a muzzle and brows, two flat ears and two eyes, each a
// closed part (the eyes sink into the skull). Smooth normals; about
// 26 * detail^2 triangles (detail 98 gives 247 744).
inline TriMesh monkeyHead(int detail) {
    auto part = [](float radius, int rings, int segments, void (*shape)(double&, double&, double&)) {
        TriMesh s = uvSphere(radius, rings, segments);
        for (size_t i = 0; i < s.positions.size(); i += 3) {
            double x = s.positions[i], y = s.positions[i + 1], z = s.positions[i + 2];
            shape(x, y, z);
            s.positions[i] = float(x);
            s.positions[i + 1] = float(y);
            s.positions[i + 2] = float(z);
        }
        return s;
    };
    TriMesh m;
    const int r = std::max(4, detail), seg = std::max(6, 2 * detail);
    m.append(part(1.0f, 2 * r, 2 * seg, [](double& x, double& y, double& z) {
        double front = std::max(0.0, z);  // +z is the face
        double muzzle = 0.45 * std::exp(-(x * x * 4 + (y + 0.35) * (y + 0.35) * 6)) * front;
        double brows = 0.18 *
                       std::exp(-((std::fabs(x) - 0.35) * (std::fabs(x) - 0.35) * 20 + (y - 0.25) * (y - 0.25) * 30)) *
                       front;
        double bumps = 0.03 * std::sin(7 * x) * std::sin(5 * y) * std::cos(6 * z);
        double k = 1 + muzzle + brows + bumps;
        x *= 1.1 * k;
        y *= 1.0 * k;
        z *= 0.95 * k;
    }));
    for (int side = -1; side <= 1; side += 2) {
        TriMesh ear = part(1.0f, r, 2 * r, [](double& x, double& y, double& z) {
            double bend = 0.15 * (x * x + y * y);
            x = 0.55 * x;
            y = 0.45 * y;
            z = 0.1 * z + bend;
        });
        // Turn the ear to face sideways and move it out from the skull.
        for (size_t i = 0; i < ear.positions.size(); i += 3) {
            float x = ear.positions[i], z = ear.positions[i + 2];
            ear.positions[i] = float(side) * (1.35f + 0.3f * z + 0.2f * std::fabs(x));
            ear.positions[i + 2] = -0.1f + x;
        }
        ear.translate(0, 0.15f, 0);
        m.append(ear);
        TriMesh eye = part(0.22f, r / 2, r, [](double&, double&, double& z) { z *= 0.8; });
        eye.translate(0.4f * float(side), 0.2f, 0.95f);
        m.append(eye);
    }
    if (m.indices.size() % 3 != 0) m.indices.clear();
    m.normals.clear();
    smoothNormals(m);
    return m;
}

// A square sheet of n x n quads (n even), bent into a shallow bowl by `bend`,
// with a crack along the middle row from a quarter to three quarters of the
// way across: above the crack the faces have their own vertices, `shift`
// apart from those below in the sheet's plane. A negative shift moves them
// across the crack, so that the two sides overlap by a sliver and the faces
// around each tip turn by more than a full circle, as in meshes whose
// patches were never welded and do not quite meet.
inline TriMesh crackedSheet(int n, float shift, float bend) {
    TriMesh m;
    auto at = [&](double x, double y) { return m.add(float(x), float(bend * (x * x + y * y)), float(-y)); };
    std::vector<uint32_t> grid(size_t(n + 1) * size_t(n + 1)), upper(size_t(n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) grid[size_t(j) * size_t(n + 1) + size_t(i)] = at(2.0 * i / n - 1, 2.0 * j / n - 1);
    const int mid = n / 2, first = n / 4, last = 3 * n / 4;
    for (int i = first + 1; i < last; ++i) upper[size_t(i)] = at(2.0 * i / n - 1, shift);
    auto vertex = [&](int i, int j, bool above) {
        if (above && j == mid && i > first && i < last) return upper[size_t(i)];
        return grid[size_t(j) * size_t(n + 1) + size_t(i)];
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            bool above = j >= mid;  // the row of quads just above the crack uses the upper vertices
            m.quad(vertex(i, j, above), vertex(i + 1, j, above), vertex(i + 1, j + 1, above), vertex(i, j + 1, above));
        }
    return m;
}

// A flat sheet of n x n quads of side `size`, bent by `bend`, where each quad
// holds a sliver: one corner triangle gets an extra vertex a tiny distance
// off its long edge, cutting a triangle of almost no area (about 1e-10 to
// 2e-9 for quads of 0.05) from it. Returns the number of slivers in `slivers`.
inline TriMesh sliverSheet(int n, float size, float bend, size_t& slivers) {
    TriMesh m;
    auto at = [&](double x, double y) { return m.add(float(x), float(bend * (x * x + y * y)), float(-y)); };
    std::vector<uint32_t> grid(size_t(n + 1) * size_t(n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) grid[size_t(j) * size_t(n + 1) + size_t(i)] = at(i * size, j * size);
    slivers = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            uint32_t a = grid[size_t(j) * size_t(n + 1) + size_t(i)], b = a + 1;
            uint32_t d = grid[size_t(j + 1) * size_t(n + 1) + size_t(i)], c = d + 1;
            // e lies off the diagonal a-c towards b by 1e-9 to 6e-8 of a unit.
            const double off = 1e-9 * std::pow(60.0, double((i + j) % 7) / 6.0);
            const uint32_t e = at((i + 0.5) * size + off / std::sqrt(2.0), (j + 0.5) * size - off / std::sqrt(2.0));
            m.tri(a, b, e);
            m.tri(e, b, c);
            m.tri(a, e, c);  // the sliver
            m.tri(a, c, d);
            ++slivers;
        }
    return m;
}

// A floor and a wall, one unit square each, meeting along z through a
// chamfer `width` across at 45 degrees: the chamfer is one row of n quads,
// slivers when it is narrow. Each of the three panels has its own vertices
// and normals, so shading breaks along both of the chamfer's edges.
inline TriMesh chamferedCorner(int n, float width) {
    TriMesh m;
    const float d = width / std::sqrt(2.0f), h = float(1 / std::sqrt(2.0));
    // Per panel: the line across it in the xy plane, from (x0, y0) to (x1, y1), and its normal.
    const float panels[3][6] = {{0, 0, 1, 0, 0, 1}, {1, 0, 1 + d, d, -h, h}, {1 + d, d, 1 + d, 1 + d, -1, 0}};
    for (int k = 0; k < 3; ++k) {
        const float* p = panels[k];
        const int across = k == 1 ? 1 : n;
        const uint32_t base = m.vertexCount();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= across; ++i) {
                const float t = float(i) / float(across), z = -float(j) / float(n);
                m.add(p[0] + t * (p[2] - p[0]), p[1] + t * (p[3] - p[1]), z, p[4], p[5], 0);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < across; ++i) {
                const uint32_t a = base + uint32_t(j * (across + 1) + i);
                m.quad(a, a + 1, a + uint32_t(across + 2), a + uint32_t(across + 1));
            }
    }
    return m;
}

// A flat strip of n x n quads, `length` along x and `width` along y, normals
// along z.
inline TriMesh flatStrip(int n, float length, float width) {
    TriMesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) m.add(length * float(x) / float(n), width * float(y) / float(n), 0, 0, 0, 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t a = uint32_t(y * (n + 1) + x);
            m.quad(a, a + 1, a + uint32_t(n + 2), a + uint32_t(n + 1));
        }
    return m;
}

// A flat square sheet of n x n quads of side `size` in the xy plane, normals
// along z; with `spike`, its middle vertex is pulled out to z = spike.
inline TriMesh flatSheet(int n, float size, float spike = 0) {
    TriMesh m = flatStrip(n, size, size);
    if (spike != 0) m.positions[3 * size_t((n / 2) * (n + 1) + n / 2) + 2] = spike;
    return m;
}

// A terrain `size` units across (a rolling height field of n x n quads,
// y up) with `details` small pyramids, `detail` units across and of varied,
// partly thin shapes, standing on it: 6 triangles each, after the terrain's.
inline TriMesh terrainWithDetails(float size, int n, int details, float detail) {
    auto height = [size](double x, double z) {
        return 0.01 * size * (std::sin(x * 7 / size) + std::cos(z * 5 / size));
    };
    TriMesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double x = size * i / n, z = -size * j / n;
            m.add(float(x), float(height(x, z)), float(z));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            uint32_t a = uint32_t(j * (n + 1) + i);
            m.quad(a, a + 1, a + uint32_t(n + 2), a + uint32_t(n + 1));
        }
    uint32_t state = 12345;
    auto next = [&state]() {  // 0 to 1, the same on every platform
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 16777216.0;
    };
    for (int d = 0; d < details; ++d) {
        const double x = size * (0.05 + 0.9 * next()), z = -size * (0.05 + 0.9 * next());
        const double y = height(x, z), w = detail * (0.05 + next()), h = detail * (0.2 + next());
        const double skew = detail * (next() - 0.5);
        uint32_t base[4];
        for (int k = 0; k < 4; ++k) {
            const double cx = (k == 1 || k == 2 ? 0.5 : -0.5) * detail + (k >= 2 ? skew : 0);
            const double cz = (k >= 2 ? -0.5 : 0.5) * w;
            base[k] = m.add(float(x + cx), float(y), float(z + cz));
        }
        const uint32_t apex = m.add(float(x + detail * (next() - 0.5)), float(y + h), float(z));
        for (int k = 0; k < 4; ++k) m.tri(base[k], base[(k + 1) % 4], apex);
        m.tri(base[0], base[3], base[2]);
        m.tri(base[0], base[2], base[1]);
    }
    return m;
}

// Smooth rolling hills over a square `size` units across: a height field of
// n x n quads (y up) whose slopes reach about `steepness` (rise over run),
// with smooth normals.
inline TriMesh rollingTerrain(int n, float size, double steepness = 0.8) {
    const double k1 = 2 * kPi * 1.5 / size, k2 = 2 * kPi * 2.5 / size;
    const double a1 = steepness / (2 * k1), a2 = steepness / (4 * k2);
    TriMesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = double(size) * i / n, z = -double(size) * j / n;
            const double y = a1 * std::sin(k1 * x) * std::cos(k1 * 0.8 * z) + a2 * std::sin(k2 * (x + 0.6 * z));
            const double dx =
                a1 * k1 * std::cos(k1 * x) * std::cos(k1 * 0.8 * z) + a2 * k2 * std::cos(k2 * (x + 0.6 * z));
            const double dz = -a1 * k1 * 0.8 * std::sin(k1 * x) * std::sin(k1 * 0.8 * z) +
                              a2 * k2 * 0.6 * std::cos(k2 * (x + 0.6 * z));
            const double l = std::sqrt(dx * dx + 1 + dz * dz);
            m.add(float(x), float(y), float(z), float(-dx / l), float(1 / l), float(-dz / l));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t a = uint32_t(j * (n + 1) + i);
            m.quad(a, a + 1, a + uint32_t(n + 2), a + uint32_t(n + 1));
        }
    return m;
}

// `count` boxes of 12 triangles with a normal per face, as one mesh of
// separate parts (a merged kit, a city block): each side 0.2 to 2 units, the
// boxes spread over a cube `spread` units across. The same on every platform.
inline TriMesh scatteredBoxes(int count, float spread = 200) {
    uint32_t state = 2024;
    auto next = [&state]() {  // 0 to 1
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    TriMesh m;
    m.positions.reserve(size_t(count) * 72);
    m.normals.reserve(size_t(count) * 72);
    m.indices.reserve(size_t(count) * 36);
    const TriMesh unit = cube(1);
    for (int b = 0; b < count; ++b) {
        const float size[3] = {0.2f + 1.8f * next(), 0.2f + 1.8f * next(), 0.2f + 1.8f * next()};
        const float at[3] = {spread * next(), spread * next(), spread * next()};
        const uint32_t base = m.vertexCount();
        for (uint32_t v = 0; v < unit.vertexCount(); ++v) {
            const float* p = &unit.positions[3 * size_t(v)];
            const float* n = &unit.normals[3 * size_t(v)];
            m.add(at[0] + p[0] * size[0], at[1] + p[1] * size[1], at[2] + p[2] * size[2], n[0], n[1], n[2]);
        }
        for (uint32_t i : unit.indices) m.indices.push_back(base + i);
    }
    return m;
}

// Area of a triangle in space.
inline double triangleArea(const float* a, const float* b, const float* c) {
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = double(b[k]) - a[k];
        e2[k] = double(c[k]) - a[k];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// How evenly a layout spreads a surface: the 95th percentile, over the
// triangles with area, of each one's share of the layout's area over its
// share of the surface's. `uv` holds 2 and `positions` 3 numbers per vertex.
inline double areaRatioP95(const std::vector<double>& uv, const std::vector<float>& positions,
                           const std::vector<uint32_t>& indices) {
    std::vector<double> layout, surface;
    double layoutTotal = 0, surfaceTotal = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double* a = &uv[2 * size_t(indices[t])];
        const double* b = &uv[2 * size_t(indices[t + 1])];
        const double* c = &uv[2 * size_t(indices[t + 2])];
        layout.push_back(0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])));
        surface.push_back(triangleArea(&positions[3 * size_t(indices[t])], &positions[3 * size_t(indices[t + 1])],
                                       &positions[3 * size_t(indices[t + 2])]));
        layoutTotal += layout.back();
        surfaceTotal += surface.back();
    }
    std::vector<double> ratios;
    for (size_t t = 0; t < layout.size(); ++t)
        if (surface[t] > 0 && layoutTotal > 0)
            ratios.push_back((layout[t] / layoutTotal) / (surface[t] / surfaceTotal));
    if (ratios.empty()) return 0;
    const size_t at = std::min(ratios.size() - 1, ratios.size() * 95 / 100);
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(at), ratios.end());
    return ratios[at];
}

// The two singular values of each triangle's map from its surface to the
// layout (larger first), once the layout's total area is scaled to the
// surface's: 1 and 1 for a triangle laid out at its own shape and size.
// `uv` holds 2 numbers per vertex in units of equal length along both axes
// (texels, not coordinates divided by the atlas's width and height), and
// `positions` 3. Triangles without area, in space or in the layout, get 0 and 0.
struct SingularValues {
    double larger = 0, smaller = 0;
};
inline std::vector<SingularValues> layoutSingularValues(const std::vector<double>& uv,
                                                        const std::vector<float>& positions,
                                                        const std::vector<uint32_t>& indices) {
    double layoutTotal = 0, surfaceTotal = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double* a = &uv[2 * size_t(indices[t])];
        const double* b = &uv[2 * size_t(indices[t + 1])];
        const double* c = &uv[2 * size_t(indices[t + 2])];
        layoutTotal += std::fabs(0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])));
        surfaceTotal += triangleArea(&positions[3 * size_t(indices[t])], &positions[3 * size_t(indices[t + 1])],
                                     &positions[3 * size_t(indices[t + 2])]);
    }
    std::vector<SingularValues> out(indices.size() / 3);
    if (!(layoutTotal > 0) || !(surfaceTotal > 0)) return out;
    const double scale = std::sqrt(surfaceTotal / layoutTotal);
    for (size_t t = 0; t < out.size(); ++t) {
        const float* p[3];
        const double* q[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = &positions[3 * size_t(indices[3 * t + size_t(k)])];
            q[k] = &uv[2 * size_t(indices[3 * t + size_t(k)])];
        }
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = double(p[1][k]) - p[0][k];
            e2[k] = double(p[2][k]) - p[0][k];
        }
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double area2 = 2 * triangleArea(p[0], p[1], p[2]);
        // The triangle in its own plane: corner 1 at (l1, 0), corner 2 at (x2, y2).
        if (!(l1 > 0) || !(area2 > 0)) continue;
        const double x2 = (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / l1, y2 = area2 / l1;
        const double u1 = scale * (q[1][0] - q[0][0]), v1 = scale * (q[1][1] - q[0][1]);
        const double u2 = scale * (q[2][0] - q[0][0]), v2 = scale * (q[2][1] - q[0][1]);
        // The map's matrix [a b; c d] takes (l1, 0) to (u1, v1) and (x2, y2) to (u2, v2).
        const double a = u1 / l1, c = v1 / l1;
        const double b = (u2 - a * x2) / y2, d = (v2 - c * x2) / y2;
        const double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, h = (c - b) / 2;
        const double m = std::sqrt(e * e + h * h), n = std::sqrt(f * f + g * g);
        out[t] = {m + n, std::fabs(m - n)};
    }
    return out;
}

// How far a layout stretches its surface: the 95th percentile, over the
// triangles with area in space and in the layout, of the larger of a
// triangle's larger singular value and the inverse of its smaller one (see
// layoutSingularValues).
inline double stretchP95(const std::vector<double>& uv, const std::vector<float>& positions,
                         const std::vector<uint32_t>& indices) {
    std::vector<double> stretch;
    for (const SingularValues& s : layoutSingularValues(uv, positions, indices))
        if (s.smaller > 0) stretch.push_back(std::max(s.larger, 1.0 / s.smaller));
    if (stretch.empty()) return 0;
    const size_t at = std::min(stretch.size() - 1, stretch.size() * 95 / 100);
    std::nth_element(stretch.begin(), stretch.begin() + std::ptrdiff_t(at), stretch.end());
    return stretch[at];
}

// Per triangle, 1 when it has no area of its own: two corners within the
// welding distance (1.1920929e-7 per axis) of each other, zero area, or a
// corner that is not finite.
inline std::vector<uint8_t> collapsedTriangles(const std::vector<float>& positions,
                                               const std::vector<uint32_t>& indices) {
    const double epsilon = 1.1920929e-7;
    std::vector<uint8_t> collapsed(indices.size() / 3, 0);
    for (size_t t = 0; t < collapsed.size(); ++t) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &positions[3 * size_t(indices[3 * t + size_t(k)])];
        auto near = [epsilon](const float* a, const float* b) {
            return std::fabs(double(a[0]) - b[0]) <= epsilon && std::fabs(double(a[1]) - b[1]) <= epsilon &&
                   std::fabs(double(a[2]) - b[2]) <= epsilon;
        };
        const double area = triangleArea(p[0], p[1], p[2]);
        collapsed[t] = !(area > 0) || !std::isfinite(area) || near(p[0], p[1]) || near(p[1], p[2]) || near(p[0], p[2]);
    }
    return collapsed;
}

struct AtlasCheck {
    std::string error;     // the first problem found; empty when every check passed
    double coverage = 0;   // share of atlas texels whose centre lies inside a triangle
    double areaShare = 0;  // the triangles' area over the atlas area
    size_t flips = 0;      // flipped triangles
    size_t empties = 0;    // zero-area triangles
    size_t overlaps = 0;   // texel centres inside more than one triangle
};

// Checks triangles given in texel coordinates: indices in range, coordinates in
// the atlas, no flipped triangle, no zero-area triangle unless `mayBeEmpty`
// (one flag per triangle, or none) allows it, and no texel centre inside two
// triangles (which catches overlaps between charts and inside a chart).
// Flips, empties and overlaps are counted; the first problem is the error.
inline AtlasCheck checkAtlas(const std::vector<double>& uv, const std::vector<uint32_t>& indices, uint32_t width,
                             uint32_t height, const std::vector<uint8_t>& mayBeEmpty = {}) {
    AtlasCheck result;
    const size_t vertexCount = uv.size() / 2;
    if (width == 0 || height == 0) {
        result.error = "empty atlas";
        return result;
    }
    for (size_t i = 0; i < vertexCount; ++i) {
        double u = uv[2 * i] / width, v = uv[2 * i + 1] / height;
        if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) {
            result.error = "vertex " + std::to_string(i) + " outside the atlas";
            return result;
        }
    }
    for (uint32_t i : indices)
        if (i >= vertexCount) {
            result.error = "index out of range";
            return result;
        }
    std::vector<uint8_t> hits(size_t(width) * height, 0);
    auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
        // The same value (negated) whichever way round the edge is given.
        bool swap = ax > bx || (ax == bx && ay > by);
        if (swap) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        double e = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        return swap ? -e : e;
    };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double* p[3] = {&uv[2 * indices[t]], &uv[2 * indices[t + 1]], &uv[2 * indices[t + 2]]};
        double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
        result.areaShare += 0.5 * area / (double(width) * height);
        if (area == 0) {
            const bool allowed = t / 3 < mayBeEmpty.size() && mayBeEmpty[t / 3];
            if (!allowed && result.error.empty()) result.error = "zero-area triangle " + std::to_string(t / 3);
            ++result.empties;
            continue;
        }
        if (!(area > 0)) {
            if (result.error.empty()) result.error = "flipped triangle " + std::to_string(t / 3);
            ++result.flips;
            continue;
        }
        double x0 = std::min({p[0][0], p[1][0], p[2][0]}), x1 = std::max({p[0][0], p[1][0], p[2][0]});
        double y0 = std::min({p[0][1], p[1][1], p[2][1]}), y1 = std::max({p[0][1], p[1][1], p[2][1]});
        for (long y = std::max(0L, long(std::floor(y0 - 0.5))); y <= std::min(long(height) - 1, long(y1)); ++y)
            for (long x = std::max(0L, long(std::floor(x0 - 0.5))); x <= std::min(long(width) - 1, long(x1)); ++x) {
                double cx = x + 0.5, cy = y + 0.5;
                if (edge(p[0][0], p[0][1], p[1][0], p[1][1], cx, cy) > 0 &&
                    edge(p[1][0], p[1][1], p[2][0], p[2][1], cx, cy) > 0 &&
                    edge(p[2][0], p[2][1], p[0][0], p[0][1], cx, cy) > 0) {
                    uint8_t& h = hits[size_t(y) * width + size_t(x)];
                    if (h == 1) {
                        if (result.error.empty())
                            result.error = "overlap at texel " + std::to_string(x) + "," + std::to_string(y);
                        ++result.overlaps;
                    }
                    if (h < 2) ++h;
                }
            }
    }
    size_t covered = 0;
    for (uint8_t h : hits) covered += h > 0;
    result.coverage = double(covered) / (double(width) * height);
    return result;
}

}  // namespace uvtest
