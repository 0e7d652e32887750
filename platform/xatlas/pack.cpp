// Chart footprints and first-fit packing on an occupancy bitmap.
#include "pack.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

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
    std::vector<Span> blocks;  // the padded footprint in blocks of `block` texels, widest first
    int block = 4;
    int coverLeft = INT_MAX, coverRight = INT_MIN, coverLow = INT_MAX, coverPeak = INT_MIN;
};

// Placement is searched on blocks of texels first, then refined per texel.
// Blocks are 4 texels, or larger in large atlases so that the block grid
// stays about kBlockGrid blocks wide and a search never walks every texel row.
const int kBlock = 4;
const int kBlockGrid = 384;

int blockSize(double atlasSide) {
    int blocks = int(std::ceil(atlasSide / (kBlock * kBlockGrid)));
    return kBlock * std::max(1, blocks);  // a multiple of 4 keeps block alignment
}

void widestFirst(std::vector<Shape::Span>& spans) {
    // Testing the widest spans first rejects most positions at once.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Shape::Span& a, const Shape::Span& b) { return a.last - a.first > b.last - b.first; });
}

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

Shape makeShape(const Footprint& f, int rotation, int block) {
    Shape s;
    s.block = block;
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
    const int bw = (s.width + block - 1) / block, bh = (s.height + block - 1) / block;
    std::vector<uint8_t> blocks(size_t(bw) * size_t(bh), 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (padded[size_t(y) * s.width + x]) blocks[size_t(y / block) * bw + size_t(x / block)] = 1;
    spansOf(blocks, bw, bh, s.blocks);
    widestFirst(s.padded);
    widestFirst(s.blocks);
    return s;
}

int highestBit(uint64_t v) {  // v != 0
#if defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(v);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long n;
    _BitScanReverse64(&n, v);
    return int(n);
#else
    int n = 0;
    for (int shift = 32; shift > 0; shift >>= 1)
        if (v >> shift) {
            v >>= shift;
            n += shift;
        }
    return n;
#endif
}

int lowestBit(uint64_t v) {  // v != 0
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(v);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long n;
    _BitScanForward64(&n, v);
    return int(n);
#else
    int n = 0;
    for (int shift = 32; shift > 0; shift >>= 1)
        if ((v & ((1ull << shift) - 1)) == 0) {
            v >>= shift;
            n += shift;
        }
    return n;
#endif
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

    // First free column at or after x in the row (the width when none is).
    int firstClear(int row, int x) const {
        if (row < 0 || row >= rows_) return x;
        const uint64_t* r = &bits_[size_t(row) * words_];
        while (x < width_) {
            uint64_t word = ~r[x >> 6] & ((~0ull) << (x & 63));
            if (word) return std::min(width_, (x & ~63) + lowestBit(word));
            x = (x & ~63) + 64;
        }
        return width_;
    }

    void set(int row, int a, int b) {
        grow(row + 1);
        uint64_t* r = &bits_[size_t(row) * words_];
        for (int w = a >> 6; w <= b >> 6; ++w) {
            uint64_t word = ~0ull;
            if (w == a >> 6) word &= (~0ull) << (a & 63);
            if (w == b >> 6) word &= (~0ull) >> (63 - (b & 63));
            r[w] |= word;
        }
        dirty_[size_t(row)] = 1;
    }

    // Longest run of free texels in the row.
    int freeRun(int row) const {
        if (row < 0 || row >= rows_) return width_;
        if (dirty_[size_t(row)]) {
            freeRun_[size_t(row)] = longestClearRun(row);
            dirty_[size_t(row)] = 0;
        }
        return freeRun_[size_t(row)];
    }

    // Every row below this one is full. Rows only fill up, so the cursor only moves up.
    int lowestOpenRow() const {
        while (full_ < rows_ && freeRun(full_) == 0) ++full_;
        return full_;
    }

private:
    int longestClearRun(int row) const {
        const uint64_t* r = &bits_[size_t(row) * words_];
        int best = 0, run = 0;
        for (int w = 0; w < words_; ++w) {
            const int valid = std::min(64, width_ - w * 64);
            uint64_t word = r[w];
            if (valid < 64) word |= (~0ull) << valid;  // columns past the width count as taken
            if (word == 0) {
                run += 64;
                continue;
            }
            if (word == ~0ull) {
                best = std::max(best, run);
                run = 0;
                continue;
            }
            // Gaps between the set bits of the word, from the lowest up.
            int previous = -1;
            for (uint64_t rest = word; rest; rest &= rest - 1) {
                int bit = lowestBit(rest);
                run += bit - previous - 1;
                best = std::max(best, run);
                run = 0;
                previous = bit;
            }
            run = 63 - previous;
        }
        return std::max(best, run);
    }

    void grow(int rows) {
        if (rows <= rows_) return;
        bits_.resize(size_t(rows) * words_, 0);
        freeRun_.resize(size_t(rows), width_);
        dirty_.resize(size_t(rows), 0);
        rows_ = rows;
    }
    int width_, words_, rows_ = 0;
    mutable int full_ = 0;
    std::vector<uint64_t> bits_;
    mutable std::vector<int> freeRun_;
    mutable std::vector<uint8_t> dirty_;
};

struct PackResult {
    std::vector<Placement> placements;
    int width = 0, height = 0;
    int minX = 0, minY = 0;
};

int floorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int ceilDiv(int v, int d) { return -floorDiv(-v, d); }

// Whether the padded shape at (x, y) meets no occupied texel, with its cover inside the atlas.
bool fitsAt(const Occupancy& atlas, const Shape& s, int atlasWidth, int x, int y) {
    if (x + s.coverLeft < 0 || x + s.coverRight >= atlasWidth || y + s.coverLow < 0) return false;
    for (const Shape::Span& span : s.padded) {
        int a = std::max(0, x + span.first), b = std::min(atlasWidth - 1, x + span.last);
        if (a <= b && atlas.lastSet(y + span.row, a, b) >= 0) return false;
    }
    return true;
}

// First position of the spans, in rows from yFirst up and then in columns from
// xFirst to xLast, where they meet no occupied cell. Holes left by earlier
// charts are filled too.
bool firstFit(const Occupancy& atlas, const std::vector<Shape::Span>& spans, int atlasWidth, int xFirst, int xLast,
              int yFirst, int& outX, int& outY) {
    if (xLast < xFirst || spans.empty()) return false;
    // A row whose longest free run is shorter than the widest span (less what
    // may hang outside the atlas) cannot take the shape.
    const Shape::Span& widest = spans.front();
    const int need = std::min(widest.last - widest.first + 1,
                              std::min(widest.last + xLast, atlasWidth - 1) - std::max(widest.first + xFirst, 0) + 1);
    size_t lastBlocking = 0;
    int lowestSpanRow = INT_MAX;
    for (const Shape::Span& span : spans) lowestSpanRow = std::min(lowestSpanRow, span.row);
    // Every span meets the atlas, so none may lie in a full row.
    for (int y = std::max(yFirst, atlas.lowestOpenRow() - lowestSpanRow);; ++y) {
        if (atlas.freeRun(y + widest.row) < need) continue;
        int x = xFirst;
        while (x <= xLast) {
            bool blocked = false;
            int next = x + 1;  // first position past the blocking cell
            // The span that blocked last time is the likeliest to block again.
            for (size_t k = 0; k < spans.size(); ++k) {
                const size_t i = k == 0 ? lastBlocking : (k <= lastBlocking ? k - 1 : k);
                const Shape::Span& span = spans[i];
                int a = std::max(0, x + span.first), b = std::min(atlasWidth - 1, x + span.last);
                if (a > b) continue;
                int hit = atlas.lastSet(y + span.row, a, b);
                if (hit >= 0) {
                    blocked = true;
                    // Past the blocking cell and the occupied run that follows it.
                    next = std::max(next, atlas.firstClear(y + span.row, hit + 1) - span.first);
                    lastBlocking = i;
                    break;
                }
            }
            if (!blocked) {
                outX = x;
                outY = y;
                return true;
            }
            x = next;
        }
    }
}

// Where searches start. Charts come largest first, so the holes that one
// shape found no room in are mostly too small for the shapes after it as
// well: a shape starts its search at the row where an earlier shape no larger
// in either direction (by powers of two of its size in blocks) was placed.
// Without this, every chart would search every hole of the atlas again.
class SearchFloors {
public:
    SearchFloors() : rows_(kClasses * kClasses, INT_MIN) {}
    int start(const Shape& s) const {
        return rows_[size_t(sizeClass(s.width, s.block) * kClasses + sizeClass(s.height, s.block))];
    }
    void found(const Shape& s, int row) {
        const int cw = sizeClass(s.width, s.block), ch = sizeClass(s.height, s.block);
        for (int w = cw; w < kClasses; ++w)
            for (int h = ch; h < kClasses; ++h)
                rows_[size_t(w * kClasses + h)] = std::max(rows_[size_t(w * kClasses + h)], row);
    }
    static int sizeClass(int texels, int block) {
        const int blocks = std::max(1, (texels + block - 1) / block);
        return std::min(kClasses - 1, highestBit(uint64_t(blocks)));
    }

private:
    static constexpr int kClasses = 32;
    std::vector<int> rows_;
};

// Finds a place on the block grid, then slides the shape down and left while
// it still fits.
bool place(const Occupancy& texels, const Occupancy& blocks, const Shape& s, int atlasWidth, bool blockAlign,
           SearchFloors& floors, int& outX, int& outY) {
    const int block = s.block;
    const int blockWidth = (atlasWidth + block - 1) / block;
    const int xFirst = ceilDiv(-s.coverLeft, block), xLast = floorDiv(atlasWidth - 1 - s.coverRight, block);
    const int yFirst = std::max(ceilDiv(-s.coverLow, block), floors.start(s));
    int bx, by;
    if (!firstFit(blocks, s.blocks, blockWidth, xFirst, xLast, yFirst, bx, by)) return false;
    floors.found(s, by);
    int x = bx * block, y = by * block;
    if (!blockAlign) {
        // Steps of half a block, then halved down to one texel: each fit test
        // walks the whole shape, so large shapes must not move texel by texel.
        for (bool moved = true; moved;) {
            moved = false;
            for (int step = std::max(1, block / 2); step >= 1; step /= 2) {
                while (fitsAt(texels, s, atlasWidth, x, y - step)) {
                    y -= step;
                    moved = true;
                }
                while (fitsAt(texels, s, atlasWidth, x - step, y)) {
                    x -= step;
                    moved = true;
                }
            }
        }
    }
    outX = x;
    outY = y;
    return true;
}

PackResult packWithWidth(const std::vector<std::vector<Shape>>& shapes, const std::vector<uint32_t>& order,
                         int atlasWidth, int block, bool blockAlign) {
    PackResult res;
    res.placements.resize(shapes.size());
    Occupancy atlas(atlasWidth);
    Occupancy blocks((atlasWidth + block - 1) / block);
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    SearchFloors floors;
    for (uint32_t ci : order) {
        long long bestTop = LLONG_MAX;
        Placement best;
        bool found = false;
        for (size_t r = 0; r < shapes[ci].size(); ++r) {
            const Shape& s = shapes[ci][r];
            if (s.cover.empty()) continue;
            int x, y;
            if (!place(atlas, blocks, s, atlasWidth, blockAlign, floors, x, y)) continue;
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
        for (const Shape::Span& span : s.cover) {
            atlas.set(best.y + span.row, best.x + span.first, best.x + span.last);
            blocks.set((best.y + span.row) / block, (best.x + span.first) / block, (best.x + span.last) / block);
        }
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
        narrowest = std::max(narrowest, rotate ? std::min(f.width, f.height) : f.width);
    }
    const double base = std::sqrt(std::max(1.0, area));
    const int block = blockSize(std::max(base, double(narrowest)));
    std::vector<std::vector<Shape>> shapes(n);
    parallelFor(n, [&](size_t i) {
        for (int r = 0; r < (rotate ? 4 : 1); ++r) shapes[i].push_back(makeShape(footprints[i], r, block));
    });
    // Packing orders, largest first: by covered area and, when there are few
    // charts, also by the area of the footprint's box, which puts long
    // irregular charts down earlier.
    std::vector<double> boxArea(n);
    for (size_t i = 0; i < n; ++i) boxArea[i] = double(shapes[i][0].width) * double(shapes[i][0].height);
    std::vector<std::vector<uint32_t>> orders;
    std::vector<const std::vector<double>*> keys = {&coverArea};
    if (n <= 200) keys.push_back(&boxArea);
    for (const std::vector<double>* key : keys) {
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return (*key)[a] > (*key)[b]; });
        orders.push_back(std::move(order));
    }
    // Irregular charts pack differently at every width: try a range and keep
    // the smallest atlas. Few charts pack fast, so try finer steps for them.
    const size_t tries = n > 2000 ? 4 : n > 200 ? 10 : 28;
    const double step = tries > 10 ? 0.9 / double(tries - 1) : 0.1;
    std::vector<PackResult> results(tries * orders.size());
    parallelFor(results.size(), [&](size_t i) {
        int w = std::max(narrowest, int(std::ceil(base * (0.7 + step * double(i % tries)))));
        results[i] = packWithWidth(shapes, orders[i / tries], w, block, blockAlign);
    });
    // The smallest atlas, where one more than twice as long as wide counts as
    // larger by a quarter for each further multiple of its width.
    auto score = [](const PackResult& r) {
        double aspect = double(std::max(r.width, r.height)) / double(std::min(r.width, r.height));
        return double(r.width) * double(r.height) * (1.0 + 0.25 * std::max(0.0, aspect - 2.0));
    };
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < results.size(); ++i) {
        const PackResult& r = results[i];
        if (r.width <= 0 || r.height <= 0) continue;
        if (best == SIZE_MAX || score(r) < score(results[best])) best = i;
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
