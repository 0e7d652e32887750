// Placement of flattened charts in one atlas.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "atlas_internal.h"

namespace xatlas {
namespace internal {

// A chart's cover in texels: which texels it touches (with the bilinear margin)
// and the same grown by the padding. Both on one grid of width x height.
struct Footprint {
    int width = 0, height = 0;
    std::vector<uint8_t> cover;
    std::vector<uint8_t> padded;
};

struct Placement {
    int rotation = 0;  // quarter turns, counter-clockwise
    int x = 0, y = 0;  // grid origin in the atlas
};

// Consecutive rows of a footprint that are taken from column `first` to
// `last` alike.
struct Band {
    int row = 0, rows = 1, first = 0, last = 0;
};

// One quarter turn of a footprint: its bands, as ranges of its chart's band
// list, and the extent of its cover.
struct Shape {
    int width = 0, height = 0;
    uint32_t paddedBegin = 0, paddedEnd = 0;  // the padded footprint, widest first
    uint32_t coverBegin = 0, coverEnd = 0;
    uint32_t blocksBegin = 0, blocksEnd = 0;  // the padded footprint on the search grid, widest first
    int coverLeft = 0, coverRight = -1, coverLow = 0, coverPeak = -1;
};

// What the packer keeps of a chart's footprint: the bands of every quarter
// turn it may take, a few hundred bytes for most charts where the footprint's
// texels would take thousands.
struct ChartShapes {
    int width = 0, height = 0;  // the footprint's grid, unturned
    double coverTexels = 0, paddedTexels = 0;
    std::vector<Band> bands;
    std::array<Shape, 4> turns;
    int turnCount = 0;
    uint32_t texelBands = 0;  // bands before those of the search grid
};

// Texels touched by the triangles of a chart whose coordinates are already in texels.
Footprint rasterize(const Chart& chart, int border, int bilinear, int padding);

// The bands of a footprint in each quarter turn (only the first without `rotate`).
ChartShapes shapesOf(const Footprint& footprint, bool rotate);

// Places the charts without overlap, trying a range of widths, and returns
// the smallest atlas's size.
void packShapes(std::vector<ChartShapes>& charts, bool blockAlign, std::vector<Placement>& placements, int& width,
                int& height);

// Packs charts into a fixed width, largest first by `sizes` (one per chart),
// holding the shapes of only a batch of charts at a time: `shapeOf` makes
// those of one chart, and is called on several threads at once. False when a
// chart is wider than the width.
bool packInWidth(const std::vector<double>& sizes, const std::function<ChartShapes(size_t)>& shapeOf, int fixedWidth,
                 bool blockAlign, std::vector<Placement>& placements, int& width, int& height);

// The same for footprints.
void packFootprints(const std::vector<Footprint>& footprints, bool rotate, bool blockAlign,
                    std::vector<Placement>& placements, int& width, int& height);

// Maps a point of the unrotated grid (width x height) through the quarter turns.
V2 rotatePoint(V2 p, int width, int height, int rotation);

}  // namespace internal
}  // namespace xatlas
