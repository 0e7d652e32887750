// Placement of flattened charts in one atlas.
#pragma once

#include <cstdint>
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

// Texels touched by the triangles of a chart whose coordinates are already in texels.
Footprint rasterize(const Chart& chart, int border, int bilinear, int padding);

// Places the footprints without overlap; returns the atlas size.
void packFootprints(const std::vector<Footprint>& footprints, bool rotate, bool blockAlign,
                    std::vector<Placement>& placements, int& width, int& height);

// Maps a point of the unrotated grid (width x height) through the quarter turns.
V2 rotatePoint(V2 p, int width, int height, int rotation);

}  // namespace internal
}  // namespace xatlas
