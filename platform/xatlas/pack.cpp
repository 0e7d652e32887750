// Chart footprints and first-fit packing on an occupancy bitmap.
#include "pack.h"

#include <algorithm>
#include <climits>
#include <functional>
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

// Placement is searched on blocks of texels first, then refined per texel.
// Blocks are 4 texels, or larger in large atlases so that the block grid
// stays about kBlockGrid blocks wide and a search never walks every texel row.
const int kBlock = 4;
const int kBlockGrid = 384;

int blockSize(double atlasSide) {
    int blocks = int(std::ceil(atlasSide / (kBlock * kBlockGrid)));
    return kBlock * std::max(1, blocks);  // a multiple of 4 keeps block alignment
}

// Appends the bands of a bitmap: its runs of set cells, row by row, where a
// run equal to one in the row below extends that one's band.
void bandsOf(const std::vector<uint8_t>& bits, int w, int h, std::vector<Band>& out) {
    std::vector<uint32_t> open, next;  // bands reaching the previous row, left to right
    for (int y = 0; y < h; ++y) {
        next.clear();
        size_t k = 0;
        for (int x = 0; x < w;) {
            if (!bits[size_t(y) * size_t(w) + size_t(x)]) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < w && bits[size_t(y) * size_t(w) + size_t(x)]) ++x;
            const int last = x - 1;
            while (k < open.size() && out[open[k]].first < first) ++k;
            if (k < open.size() && out[open[k]].first == first && out[open[k]].last == last) {
                ++out[open[k]].rows;
                next.push_back(open[k++]);
            } else {
                out.push_back({y, 1, first, last});
                next.push_back(uint32_t(out.size() - 1));
            }
        }
        open.swap(next);
    }
}

void widestFirst(std::vector<Band>& bands, uint32_t begin, uint32_t end) {
    // Testing the widest bands first rejects most positions at once.
    std::stable_sort(bands.begin() + begin, bands.begin() + end,
                     [](const Band& a, const Band& b) { return a.last - a.first > b.last - b.first; });
}

// Adds the bands of each turn's padded footprint on the grid of `block`
// texels: a block is taken when any of its texels is.
void addBlockBands(ChartShapes& c, int block) {
    c.bands.resize(c.texelBands);
    for (int r = 0; r < c.turnCount; ++r) {
        Shape& s = c.turns[size_t(r)];
        const int bw = (s.width + block - 1) / block, bh = (s.height + block - 1) / block;
        std::vector<uint8_t> blocks(size_t(bw) * size_t(bh), 0);
        for (uint32_t i = s.paddedBegin; i < s.paddedEnd; ++i) {
            const Band band = c.bands[i];
            for (int by = band.row / block; by <= (band.row + band.rows - 1) / block; ++by)
                for (int bx = band.first / block; bx <= band.last / block; ++bx)
                    blocks[size_t(by) * bw + size_t(bx)] = 1;
        }
        s.blocksBegin = uint32_t(c.bands.size());
        bandsOf(blocks, bw, bh, c.bands);
        s.blocksEnd = uint32_t(c.bands.size());
        widestFirst(c.bands, s.blocksBegin, s.blocksEnd);
    }
    c.bands.shrink_to_fit();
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
bool fitsAt(const Occupancy& atlas, const ChartShapes& c, const Shape& s, int atlasWidth, int x, int y) {
    if (x + s.coverLeft < 0 || x + s.coverRight >= atlasWidth || y + s.coverLow < 0) return false;
    for (uint32_t i = s.paddedBegin; i < s.paddedEnd; ++i) {
        const Band& band = c.bands[i];
        int a = std::max(0, x + band.first), b = std::min(atlasWidth - 1, x + band.last);
        if (a > b) continue;
        for (int row = y + band.row; row < y + band.row + band.rows; ++row)
            if (atlas.lastSet(row, a, b) >= 0) return false;
    }
    return true;
}

// First position of the bands, in rows from yFirst up and then in columns from
// xFirst to xLast, where they meet no occupied cell. Holes left by earlier
// charts are filled too.
bool firstFit(const Occupancy& atlas, const Band* bands, size_t count, int atlasWidth, int xFirst, int xLast,
              int yFirst, int& outX, int& outY) {
    if (xLast < xFirst || count == 0) return false;
    // A row whose longest free run is shorter than the widest band (less what
    // may hang outside the atlas) cannot take the shape.
    const Band& widest = bands[0];
    const int need = std::min(widest.last - widest.first + 1,
                              std::min(widest.last + xLast, atlasWidth - 1) - std::max(widest.first + xFirst, 0) + 1);
    size_t lastBlocking = 0;
    int lowestRow = INT_MAX;
    for (size_t i = 0; i < count; ++i) lowestRow = std::min(lowestRow, bands[i].row);
    // Every band meets the atlas, so none may lie in a full row.
    for (int y = std::max(yFirst, atlas.lowestOpenRow() - lowestRow);; ++y) {
        if (atlas.freeRun(y + widest.row) < need) continue;
        int x = xFirst;
        while (x <= xLast) {
            bool blocked = false;
            int next = x + 1;  // first position past the blocking cell
            // The band that blocked last time is the likeliest to block again.
            for (size_t k = 0; k < count && !blocked; ++k) {
                const size_t i = k == 0 ? lastBlocking : (k <= lastBlocking ? k - 1 : k);
                const Band& band = bands[i];
                int a = std::max(0, x + band.first), b = std::min(atlasWidth - 1, x + band.last);
                if (a > b) continue;
                for (int row = y + band.row; row < y + band.row + band.rows; ++row) {
                    int hit = atlas.lastSet(row, a, b);
                    if (hit >= 0) {
                        blocked = true;
                        // Past the blocking cell and the occupied run that follows it.
                        next = std::max(next, atlas.firstClear(row, hit + 1) - band.first);
                        lastBlocking = i;
                        break;
                    }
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
    explicit SearchFloors(int block) : block_(block), rows_(kClasses * kClasses, INT_MIN) {}
    int start(const Shape& s) const { return rows_[size_t(sizeClass(s.width) * kClasses + sizeClass(s.height))]; }
    void found(const Shape& s, int row) {
        const int cw = sizeClass(s.width), ch = sizeClass(s.height);
        for (int w = cw; w < kClasses; ++w)
            for (int h = ch; h < kClasses; ++h)
                rows_[size_t(w * kClasses + h)] = std::max(rows_[size_t(w * kClasses + h)], row);
    }

private:
    int sizeClass(int texels) const {
        const int blocks = std::max(1, (texels + block_ - 1) / block_);
        return std::min(kClasses - 1, highestBit(uint64_t(blocks)));
    }
    static constexpr int kClasses = 32;
    int block_;
    std::vector<int> rows_;
};

// Finds a place on the block grid, then slides the shape down and left while
// it still fits.
bool place(const Occupancy& texels, const Occupancy& blocks, const ChartShapes& c, const Shape& s, int atlasWidth,
           int block, bool blockAlign, SearchFloors& floors, int& outX, int& outY) {
    const int blockWidth = (atlasWidth + block - 1) / block;
    const int xFirst = ceilDiv(-s.coverLeft, block), xLast = floorDiv(atlasWidth - 1 - s.coverRight, block);
    const int yFirst = std::max(ceilDiv(-s.coverLow, block), floors.start(s));
    int bx, by;
    if (!firstFit(blocks, c.bands.data() + s.blocksBegin, s.blocksEnd - s.blocksBegin, blockWidth, xFirst, xLast,
                  yFirst, bx, by))
        return false;
    floors.found(s, by);
    int x = bx * block, y = by * block;
    if (!blockAlign) {
        // Steps of half a block, then halved down to one texel: each fit test
        // walks the whole shape, so large shapes must not move texel by texel.
        for (bool moved = true; moved;) {
            moved = false;
            for (int step = std::max(1, block / 2); step >= 1; step /= 2) {
                while (fitsAt(texels, c, s, atlasWidth, x, y - step)) {
                    y -= step;
                    moved = true;
                }
                while (fitsAt(texels, c, s, atlasWidth, x - step, y)) {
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

// Places charts one after another into an atlas of a fixed width.
class Packer {
public:
    Packer(int atlasWidth, int block, bool blockAlign)
        : atlasWidth_(atlasWidth),
          block_(block),
          blockAlign_(blockAlign),
          atlas_(atlasWidth),
          blocks_((atlasWidth + block - 1) / block),
          floors_(block) {}

    // False when no turn of the chart fits the width.
    bool add(const ChartShapes& c, Placement& out) {
        long long bestTop = LLONG_MAX;
        Placement best;
        bool found = false;
        for (int r = 0; r < c.turnCount; ++r) {
            const Shape& s = c.turns[size_t(r)];
            if (s.coverBegin == s.coverEnd) continue;
            int x, y;
            if (!place(atlas_, blocks_, c, s, atlasWidth_, block_, blockAlign_, floors_, x, y)) continue;
            long long top = (long long)y + s.coverPeak;
            if (top < bestTop || (top == bestTop && (y < best.y || (y == best.y && x < best.x)))) {
                bestTop = top;
                best = {r, x, y};
                found = true;
            }
        }
        if (!found) return false;
        const Shape& s = c.turns[size_t(best.rotation)];
        for (uint32_t i = s.coverBegin; i < s.coverEnd; ++i) {
            const Band& band = c.bands[i];
            for (int row = best.y + band.row; row < best.y + band.row + band.rows; ++row) {
                atlas_.set(row, best.x + band.first, best.x + band.last);
                blocks_.set(row / block_, (best.x + band.first) / block_, (best.x + band.last) / block_);
            }
        }
        minX_ = std::min(minX_, best.x + s.coverLeft);
        maxX_ = std::max(maxX_, best.x + s.coverRight + 1);
        minY_ = std::min(minY_, best.y + s.coverLow);
        maxY_ = std::max(maxY_, best.y + s.coverPeak);
        out = best;
        return true;
    }

    // The extent of what was placed (nothing when no chart was).
    void finish(PackResult& res) const {
        if (minX_ > maxX_) return;
        res.minX = blockAlign_ ? minX_ / 4 * 4 : minX_;
        res.minY = blockAlign_ ? minY_ / 4 * 4 : minY_;
        res.width = maxX_ - res.minX;
        res.height = maxY_ - res.minY;
    }

private:
    int atlasWidth_, block_;
    bool blockAlign_;
    Occupancy atlas_, blocks_;
    SearchFloors floors_;
    int minX_ = INT_MAX, minY_ = INT_MAX, maxX_ = INT_MIN, maxY_ = INT_MIN;
};

PackResult packWithWidth(const std::vector<ChartShapes>& charts, const std::vector<uint32_t>& order, int atlasWidth,
                         int block, bool blockAlign) {
    PackResult res;
    res.placements.resize(charts.size());
    Packer packer(atlasWidth, block, blockAlign);
    for (uint32_t ci : order)
        if (!packer.add(charts[ci], res.placements[ci])) {
            res.width = -1;  // does not fit this width
            return res;
        }
    packer.finish(res);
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

ChartShapes shapesOf(const Footprint& footprint, bool rotate) {
    ChartShapes c;
    c.width = footprint.width;
    c.height = footprint.height;
    for (size_t t = 0; t < footprint.cover.size(); ++t) {
        c.coverTexels += footprint.cover[t];
        c.paddedTexels += footprint.padded[t];
    }
    std::vector<uint8_t> cover = footprint.cover, padded = footprint.padded;
    int w = footprint.width, h = footprint.height;
    c.turnCount = rotate ? 4 : 1;
    for (int r = 0; r < c.turnCount; ++r) {
        if (r > 0) {
            cover = rotateBits(cover, w, h, 1);
            padded = rotateBits(padded, w, h, 1);
            std::swap(w, h);
        }
        Shape& s = c.turns[size_t(r)];
        s.width = w;
        s.height = h;
        s.paddedBegin = uint32_t(c.bands.size());
        bandsOf(padded, w, h, c.bands);
        s.paddedEnd = s.coverBegin = uint32_t(c.bands.size());
        bandsOf(cover, w, h, c.bands);
        s.coverEnd = uint32_t(c.bands.size());
        if (s.coverBegin < s.coverEnd) {
            s.coverLeft = s.coverLow = INT_MAX;
            s.coverRight = s.coverPeak = INT_MIN;
        }
        for (uint32_t i = s.coverBegin; i < s.coverEnd; ++i) {
            const Band& band = c.bands[i];
            s.coverLeft = std::min(s.coverLeft, band.first);
            s.coverRight = std::max(s.coverRight, band.last);
            s.coverLow = std::min(s.coverLow, band.row);
            s.coverPeak = std::max(s.coverPeak, band.row + band.rows);
        }
        widestFirst(c.bands, s.paddedBegin, s.paddedEnd);
    }
    c.texelBands = uint32_t(c.bands.size());
    c.bands.shrink_to_fit();
    return c;
}

void packShapes(std::vector<ChartShapes>& charts, bool blockAlign, std::vector<Placement>& placements, int& width,
                int& height) {
    const size_t n = charts.size();
    double area = 0;
    int narrowest = 1;
    for (const ChartShapes& c : charts) {
        // Neighbours share the gap between them, so count half of the padding ring.
        area += c.coverTexels + 0.5 * (c.paddedTexels - c.coverTexels);
        narrowest = std::max(narrowest, c.turnCount > 1 ? std::min(c.width, c.height) : c.width);
    }
    const double base = std::sqrt(std::max(1.0, area));
    const int block = blockSize(std::max(base, double(narrowest)));
    parallelFor(n, [&](size_t i) { addBlockBands(charts[i], block); });
    // Packing orders, largest first: by covered area and, when there are few
    // charts, also by the area of the footprint's box, which puts long
    // irregular charts down earlier.
    std::vector<double> coverArea(n), boxArea(n);
    for (size_t i = 0; i < n; ++i) {
        coverArea[i] = charts[i].coverTexels;
        boxArea[i] = double(charts[i].width) * double(charts[i].height);
    }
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
        results[i] = packWithWidth(charts, orders[i / tries], w, block, blockAlign);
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
    placements = std::move(results[best].placements);
    for (Placement& p : placements) {
        p.x -= results[best].minX;
        p.y -= results[best].minY;
    }
    width = results[best].width;
    height = results[best].height;
}

bool packInWidth(const std::vector<double>& sizes, const std::function<ChartShapes(size_t)>& shapeOf, int fixedWidth,
                 bool blockAlign, std::vector<Placement>& placements, int& width, int& height) {
    const size_t n = sizes.size();
    // Blocks as packShapes picks them, for the area the charts cover.
    double area = 0;
    for (double size : sizes) area += size;
    const int block = blockSize(std::min(double(fixedWidth), std::sqrt(area)));
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
    PackResult res;
    res.placements.resize(n);
    Packer packer(fixedWidth, block, blockAlign);
    // The shapes of a batch of charts are made together, then placed in order.
    const size_t kBatch = 4096;
    std::vector<ChartShapes> batch;
    bool fits = true;
    for (size_t first = 0; first < n && fits; first += kBatch) {
        batch.assign(std::min(kBatch, n - first), ChartShapes());
        parallelFor(batch.size(), [&](size_t i) {
            batch[i] = shapeOf(order[first + i]);
            addBlockBands(batch[i], block);
        });
        for (size_t i = 0; i < batch.size() && fits; ++i) fits = packer.add(batch[i], res.placements[order[first + i]]);
    }
    width = height = 0;
    if (!fits) {
        placements.assign(n, Placement());
        return false;
    }
    packer.finish(res);
    placements = std::move(res.placements);
    for (Placement& p : placements) {
        p.x -= res.minX;
        p.y -= res.minY;
    }
    width = res.width;
    height = res.height;
    return true;
}

void packFootprints(const std::vector<Footprint>& footprints, bool rotate, bool blockAlign,
                    std::vector<Placement>& placements, int& width, int& height) {
    std::vector<ChartShapes> charts(footprints.size());
    parallelFor(charts.size(), [&](size_t i) { charts[i] = shapesOf(footprints[i], rotate); });
    packShapes(charts, blockAlign, placements, width, height);
}

}  // namespace internal
}  // namespace xatlas
