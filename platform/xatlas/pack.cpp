// Chart footprints and skyline packing with interlocking profiles.
#include "pack.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace xatlas {
namespace internal {
namespace {

void setRowSpan(std::vector<uint8_t>& bits, int width, int row, double x0, double x1) {
    // Texels the span enters; touching a texel's edge does not count.
    int first = int(std::floor(x0));
    int last = std::max(first, int(std::ceil(x1)) - 1);
    int a = std::max(0, first);
    int b = std::min(width - 1, last);
    for (int x = a; x <= b; ++x) bits[size_t(row) * size_t(width) + size_t(x)] = 1;
}

// Every texel that the triangle touches, edges included.
void coverTriangle(std::vector<uint8_t>& bits, int width, int height, V2 a, V2 b, V2 c) {
    double ymin = std::min({a.y, b.y, c.y}), ymax = std::max({a.y, b.y, c.y});
    int r0 = std::max(0, int(std::floor(ymin)));
    int r1 = std::min(height - 1, std::max(int(std::floor(ymin)), int(std::ceil(ymax)) - 1));
    const V2 p[3] = {a, b, c};
    for (int r = r0; r <= r1; ++r) {
        double lo = r, hi = r + 1.0;
        double xmin = 1e300, xmax = -1e300;
        for (int i = 0; i < 3; ++i) {
            V2 s = p[i], e = p[(i + 1) % 3];
            if (s.y >= lo && s.y <= hi) {
                xmin = std::min(xmin, s.x);
                xmax = std::max(xmax, s.x);
            }
            for (double line : {lo, hi}) {
                if ((s.y - line) * (e.y - line) < 0) {
                    double x = s.x + (e.x - s.x) * (line - s.y) / (e.y - s.y);
                    xmin = std::min(xmin, x);
                    xmax = std::max(xmax, x);
                }
            }
        }
        if (xmin <= xmax) setRowSpan(bits, width, r, xmin, xmax);
    }
}

std::vector<uint8_t> dilate(const std::vector<uint8_t>& src, int w, int h, int r) {
    if (r <= 0) return src;
    std::vector<uint8_t> rows(src.size(), 0), out(src.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (src[size_t(y) * w + x])
                for (int d = std::max(0, x - r); d <= std::min(w - 1, x + r); ++d) rows[size_t(y) * w + d] = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[size_t(y) * w + x])
                for (int d = std::max(0, y - r); d <= std::min(h - 1, y + r); ++d) out[size_t(d) * w + x] = 1;
    return out;
}

std::vector<uint8_t> rotateBits(const std::vector<uint8_t>& src, int w, int h, int rotation) {
    std::vector<uint8_t> cur = src;
    for (int r = 0; r < rotation; ++r) {
        std::vector<uint8_t> next(cur.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) next[size_t(x) * h + size_t(h - 1 - y)] = cur[size_t(y) * w + x];
        cur.swap(next);
        std::swap(w, h);
    }
    return cur;
}

// Column profiles of one orientation of a footprint.
struct Profile {
    int width = 0, height = 0;
    std::vector<int> padBottom;  // lowest padded row per column, INT_MAX when empty
    std::vector<int> coverBottom;
    std::vector<int> coverTop;   // one past the highest covered row, INT_MIN when empty
    int coverLeft = INT_MAX, coverRight = INT_MIN, coverLow = INT_MAX, coverPeak = INT_MIN;
};

Profile makeProfile(const Footprint& f, int rotation) {
    Profile p;
    std::vector<uint8_t> cover = rotateBits(f.cover, f.width, f.height, rotation);
    std::vector<uint8_t> padded = rotateBits(f.padded, f.width, f.height, rotation);
    p.width = rotation % 2 ? f.height : f.width;
    p.height = rotation % 2 ? f.width : f.height;
    p.padBottom.assign(size_t(p.width), INT_MAX);
    p.coverBottom.assign(size_t(p.width), INT_MAX);
    p.coverTop.assign(size_t(p.width), INT_MIN);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            size_t i = size_t(y) * p.width + x;
            if (padded[i]) p.padBottom[x] = std::min(p.padBottom[x], y);
            if (cover[i]) {
                p.coverBottom[x] = std::min(p.coverBottom[x], y);
                p.coverTop[x] = std::max(p.coverTop[x], y + 1);
                p.coverLeft = std::min(p.coverLeft, x);
                p.coverRight = std::max(p.coverRight, x);
                p.coverLow = std::min(p.coverLow, y);
                p.coverPeak = std::max(p.coverPeak, y + 1);
            }
        }
    return p;
}

struct PackResult {
    std::vector<Placement> placements;
    int width = 0, height = 0;
    int minX = 0, minY = 0;
};

int alignUp(int v, int a) { return v >= 0 ? (v + a - 1) / a * a : -((-v) / a * a); }

PackResult packWithWidth(const std::vector<std::vector<Profile>>& profiles, const std::vector<uint32_t>& order,
                         int atlasWidth, bool blockAlign) {
    PackResult res;
    res.placements.resize(profiles.size());
    std::vector<int> sky(size_t(atlasWidth), 0);
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    const int step = blockAlign ? 4 : 1;
    for (uint32_t ci : order) {
        long long bestPeak = LLONG_MAX, bestWaste = LLONG_MAX;
        Placement best;
        bool found = false;
        for (size_t r = 0; r < profiles[ci].size(); ++r) {
            const Profile& p = profiles[ci][r];
            if (p.coverRight < p.coverLeft) continue;
            int xFirst = -p.coverLeft, xLast = atlasWidth - 1 - p.coverRight;
            if (xLast < xFirst) continue;
            if (blockAlign) xFirst = alignUp(xFirst, 4);
            for (int x = xFirst; x <= xLast; x += step) {
                int y = -p.coverLow;
                int c0 = std::max(0, -x), c1 = std::min(p.width, atlasWidth - x);
                for (int c = c0; c < c1; ++c)
                    if (p.padBottom[c] != INT_MAX) y = std::max(y, sky[size_t(x + c)] - p.padBottom[c]);
                if (blockAlign) y = alignUp(y, 4);
                long long peak = (long long)y + p.coverPeak;
                if (peak > bestPeak) continue;
                long long waste = 0;
                for (int c = p.coverLeft; c <= p.coverRight; ++c)
                    if (p.coverTop[c] != INT_MIN) waste += y + p.coverBottom[c] - sky[size_t(x + c)];
                if (peak < bestPeak || waste < bestWaste) {
                    bestPeak = peak;
                    bestWaste = waste;
                    best = {int(r), x, y};
                    found = true;
                }
            }
        }
        if (!found) {
            res.width = -1;  // does not fit this width
            return res;
        }
        const Profile& p = profiles[ci][size_t(best.rotation)];
        for (int c = p.coverLeft; c <= p.coverRight; ++c)
            if (p.coverTop[c] != INT_MIN) sky[size_t(best.x + c)] = std::max(sky[size_t(best.x + c)], best.y + p.coverTop[c]);
        minX = std::min(minX, best.x + p.coverLeft);
        maxX = std::max(maxX, best.x + p.coverRight + 1);
        minY = std::min(minY, best.y + p.coverLow);
        maxY = std::max(maxY, best.y + p.coverPeak);
        res.placements[ci] = best;
    }
    if (order.empty()) return res;
    if (blockAlign) {
        minX = minX / 4 * 4;
        minY = minY / 4 * 4;
    }
    res.minX = minX;
    res.minY = minY;
    res.width = maxX - minX;
    res.height = maxY - minY;
    return res;
}

}  // namespace

Footprint rasterize(const Chart& chart, int border, int bilinear, int padding) {
    Footprint f;
    double maxX = 0, maxY = 0;
    for (const V2& p : chart.uv) {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    f.width = int(std::ceil(maxX)) + border + 1;
    f.height = int(std::ceil(maxY)) + border + 1;
    f.cover.assign(size_t(f.width) * size_t(f.height), 0);
    for (size_t i = 0; i + 2 < chart.corner.size(); i += 3)
        coverTriangle(f.cover, f.width, f.height, chart.uv[chart.corner[i]], chart.uv[chart.corner[i + 1]],
                      chart.uv[chart.corner[i + 2]]);
    f.cover = dilate(f.cover, f.width, f.height, bilinear);
    f.padded = dilate(f.cover, f.width, f.height, padding);
    return f;
}

V2 rotatePoint(V2 p, int width, int height, int rotation) {
    for (int r = 0; r < rotation; ++r) {
        p = {double(height) - p.y, p.x};
        std::swap(width, height);
    }
    return p;
}

void packFootprints(const std::vector<Footprint>& footprints, bool rotate, bool blockAlign,
                    std::vector<Placement>& placements, int& width, int& height) {
    const size_t n = footprints.size();
    std::vector<std::vector<Profile>> profiles(n);
    parallelFor(n, [&](size_t i) {
        for (int r = 0; r < (rotate ? 4 : 1); ++r) profiles[i].push_back(makeProfile(footprints[i], r));
    });
    double area = 0;
    int narrowest = 1;
    std::vector<double> coverArea(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Footprint& f = footprints[i];
        double padded = 0;
        for (size_t t = 0; t < f.cover.size(); ++t) {
            coverArea[i] += f.cover[t];
            padded += f.padded[t];
        }
        // Neighbours share the gap between them, so count half of the padding ring.
        area += coverArea[i] + 0.5 * (padded - coverArea[i]);
        const Profile& p = profiles[i][0];
        narrowest = std::max(narrowest, rotate ? std::min(p.width, p.height) : p.width);
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int ha = std::min(profiles[a][0].width, profiles[a][0].height);
        int hb = std::min(profiles[b][0].width, profiles[b][0].height);
        if (ha != hb) return ha > hb;
        return coverArea[a] > coverArea[b];
    });
    const double base = std::sqrt(std::max(1.0, area));
    const double factors[] = {0.9, 1.0, 1.1, 1.25};
    std::vector<PackResult> results(4);
    parallelFor(4, [&](size_t i) {
        int w = std::max(narrowest, int(std::ceil(base * factors[i])));
        results[i] = packWithWidth(profiles, order, w, blockAlign);
    });
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].width < 0) continue;
        if (best == SIZE_MAX) {
            best = i;
            continue;
        }
        long long a = (long long)results[i].width * results[i].height;
        long long b = (long long)results[best].width * results[best].height;
        if (a < b) best = i;
    }
    if (best == SIZE_MAX) {  // cannot happen: the widest candidate fits every chart
        placements.assign(n, Placement());
        width = height = 0;
        return;
    }
    placements = results[best].placements;
    for (Placement& p : placements) {
        p.x -= results[best].minX;
        p.y -= results[best].minY;
    }
    width = results[best].width;
    height = results[best].height;
}

}  // namespace internal
}  // namespace xatlas
