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

// Row spans of one orientation of a footprint.
struct Shape {
    struct Span {
        int row, first, last;
    };
    int width = 0, height = 0;
    std::vector<Span> padded;  // rows of the padded footprint, widest first
    std::vector<Span> cover;
    int coverLeft = INT_MAX, coverRight = INT_MIN, coverLow = INT_MAX, coverPeak = INT_MIN;
};

void spansOf(const std::vector<uint8_t>& bits, int w, int h, std::vector<Shape::Span>& out) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            if (!bits[size_t(y) * w + x]) {
                ++x;
                continue;
            }
            int start = x;
            while (x < w && bits[size_t(y) * w + x]) ++x;
            out.push_back({y, start, x - 1});
        }
}

Shape makeShape(const Footprint& f, int rotation) {
    Shape s;
    std::vector<uint8_t> cover = rotateBits(f.cover, f.width, f.height, rotation);
    std::vector<uint8_t> padded = rotateBits(f.padded, f.width, f.height, rotation);
    s.width = rotation % 2 ? f.height : f.width;
    s.height = rotation % 2 ? f.width : f.height;
    spansOf(cover, s.width, s.height, s.cover);
    spansOf(padded, s.width, s.height, s.padded);
    for (const Shape::Span& span : s.cover) {
        s.coverLeft = std::min(s.coverLeft, span.first);
        s.coverRight = std::max(s.coverRight, span.last);
        s.coverLow = std::min(s.coverLow, span.row);
        s.coverPeak = std::max(s.coverPeak, span.row + 1);
    }
    // Testing the widest spans first rejects most positions at once.
    std::stable_sort(s.padded.begin(), s.padded.end(), [](const Shape::Span& a, const Shape::Span& b) {
        return a.last - a.first > b.last - b.first;
    });
    return s;
}

int highestBit(uint64_t v) {
    int n = 0;
    for (int shift = 32; shift > 0; shift >>= 1)
        if (v >> shift) {
            v >>= shift;
            n += shift;
        }
    return n;
}

// Occupied texels of the atlas, one bit each, rows of 64-bit words.
class Occupancy {
public:
    explicit Occupancy(int width) : width_(width), words_((width + 63) / 64) {}

    // Highest occupied column in [a, b] of the row, or -1.
    int lastSet(int row, int a, int b) const {
        if (row < 0 || row >= rows_) return -1;
        const uint64_t* r = &bits_[size_t(row) * words_];
        for (int w = b >> 6; w >= (a >> 6); --w) {
            uint64_t word = r[w];
            int lo = w * 64, hi = lo + 63;
            if (hi > b) word &= (~0ull) >> (hi - b);
            if (lo < a) word &= (~0ull) << (a - lo);
            if (word) return lo + highestBit(word);
        }
        return -1;
    }

    void set(int row, int a, int b) {
        grow(row + 1);
        uint64_t* r = &bits_[size_t(row) * words_];
        for (int x = a; x <= b; ++x) r[x >> 6] |= 1ull << (x & 63);
        free_[size_t(row)] -= b - a + 1;
    }

    int freeIn(int row) const { return row < 0 || row >= rows_ ? width_ : free_[size_t(row)]; }

private:
    void grow(int rows) {
        if (rows <= rows_) return;
        bits_.resize(size_t(rows) * words_, 0);
        free_.resize(size_t(rows), width_);
        rows_ = rows;
    }
    int width_, words_, rows_ = 0;
    std::vector<uint64_t> bits_;
    std::vector<int> free_;
};

struct PackResult {
    std::vector<Placement> placements;
    int width = 0, height = 0;
    int minX = 0, minY = 0;
};

int alignUp(int v, int a) { return v >= 0 ? (v + a - 1) / a * a : -((-v) / a * a); }

// First position, in rows from the bottom and then columns, where the padded
// shape meets no occupied texel. Holes left by earlier charts are filled too.
bool firstFit(const Occupancy& atlas, const Shape& s, int atlasWidth, int step, int& outX, int& outY) {
    const int xFirst = alignUp(-s.coverLeft, step), xLast = atlasWidth - 1 - s.coverRight;
    if (xLast < xFirst) return false;
    // A row with fewer free texels than the widest span (less what may hang
    // outside the atlas) cannot take the shape.
    const Shape::Span& widest = s.padded.front();
    const int need = (widest.last - widest.first + 1) - std::max(0, s.coverLeft - widest.first) -
                     std::max(0, widest.last - s.coverRight);
    for (int y = alignUp(-s.coverLow, step);; y += step) {
        if (atlas.freeIn(y + widest.row) < need) continue;
        int x = xFirst;
        while (x <= xLast) {
            bool blocked = false;
            int next = x + 1;  // first position past the blocking texel
            for (const Shape::Span& span : s.padded) {
                int a = std::max(0, x + span.first), b = std::min(atlasWidth - 1, x + span.last);
                if (a > b) continue;
                int hit = atlas.lastSet(y + span.row, a, b);
                if (hit >= 0) {
                    blocked = true;
                    next = std::max(next, hit - span.first + 1);
                    break;
                }
            }
            if (!blocked) {
                outX = x;
                outY = y;
                return true;
            }
            x = alignUp(next, step);
        }
    }
}

PackResult packWithWidth(const std::vector<std::vector<Shape>>& shapes, const std::vector<uint32_t>& order,
                         int atlasWidth, bool blockAlign) {
    PackResult res;
    res.placements.resize(shapes.size());
    Occupancy atlas(atlasWidth);
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    const int step = blockAlign ? 4 : 1;
    for (uint32_t ci : order) {
        long long bestTop = LLONG_MAX;
        Placement best;
        bool found = false;
        for (size_t r = 0; r < shapes[ci].size(); ++r) {
            const Shape& s = shapes[ci][r];
            if (s.cover.empty()) continue;
            int x, y;
            if (!firstFit(atlas, s, atlasWidth, step, x, y)) continue;
            long long top = (long long)y + s.coverPeak;
            if (top < bestTop || (top == bestTop && (y < best.y || (y == best.y && x < best.x)))) {
                bestTop = top;
                best = {int(r), x, y};
                found = true;
            }
        }
        if (!found) {
            res.width = -1;  // does not fit this width
            return res;
        }
        const Shape& s = shapes[ci][size_t(best.rotation)];
        for (const Shape::Span& span : s.cover) atlas.set(best.y + span.row, best.x + span.first, best.x + span.last);
        minX = std::min(minX, best.x + s.coverLeft);
        maxX = std::max(maxX, best.x + s.coverRight + 1);
        minY = std::min(minY, best.y + s.coverLow);
        maxY = std::max(maxY, best.y + s.coverPeak);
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
    std::vector<std::vector<Shape>> shapes(n);
    parallelFor(n, [&](size_t i) {
        for (int r = 0; r < (rotate ? 4 : 1); ++r) shapes[i].push_back(makeShape(footprints[i], r));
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
        const Shape& s = shapes[i][0];
        narrowest = std::max(narrowest, rotate ? std::min(s.width, s.height) : s.width);
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return coverArea[a] > coverArea[b];
    });
    const double base = std::sqrt(std::max(1.0, area));
    const double factors[] = {0.9, 1.0, 1.1, 1.25};
    std::vector<PackResult> results(4);
    parallelFor(4, [&](size_t i) {
        int w = std::max(narrowest, int(std::ceil(base * factors[i])));
        results[i] = packWithWidth(shapes, order, w, blockAlign);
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
