// Atlas objects, input checking and the steps of Generate.
#include "xatlas/xatlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "atlas_internal.h"
#include "pack.h"

namespace xatlas {
namespace {

using namespace internal;

// Largest atlas side in texels.
const uint32_t kMaxAtlasSide = 8192;
// From this many charts, an atlas too large for its limit is packed into the
// limit's width a batch of charts at a time, to bound the memory they take.
const size_t kBatchedCharts = 20000;
// Atlases larger than this many texels a side are packed on coarser cells.
const double kPackingSide = 2048;

struct AtlasImpl : Atlas {
    std::vector<InputMesh> inputs;
    std::vector<Mesh> outputs;
    std::vector<std::vector<Vertex>> vertexStore;
    std::vector<std::vector<uint32_t>> indexStore;
    bool generated = false;
};

float readFloat(const uint8_t* base, size_t offset) {
    float f;
    std::memcpy(&f, base + offset, sizeof f);
    return f;
}

// Three floats per vertex, `stride` bytes apart.
std::vector<V3> readVertexVectors(const void* data, uint32_t stride, uint32_t count) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    std::vector<V3> result(count);
    for (uint32_t v = 0; v < count; ++v) {
        size_t o = size_t(v) * stride;
        result[v] = {readFloat(b, o), readFloat(b, o + 4), readFloat(b, o + 8)};
    }
    return result;
}

// Turns the chart so that the smallest box around its convex hull is axis
// aligned, with the longer side horizontal.
void rotateToHullAxis(Chart& chart) {
    std::vector<V2> hull = convexHull(chart.uv);
    if (hull.size() < 3) return;
    double bestArea = 1e300, bestC = 1, bestS = 0, bestW = 0, bestH = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        V2 e = hull[(i + 1) % hull.size()] - hull[i];
        double len = std::sqrt(dot(e, e));
        if (!(len > 0)) continue;
        double c = e.x / len, s = e.y / len;
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (V2 p : hull) {
            double x = c * p.x + s * p.y, y = -s * p.x + c * p.y;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        double area = (x1 - x0) * (y1 - y0);
        if (area < bestArea) {
            bestArea = area;
            bestC = c;
            bestS = s;
            bestW = x1 - x0;
            bestH = y1 - y0;
        }
    }
    if (bestH > bestW) {  // a further quarter turn puts the long side along x
        double c = -bestS, s = bestC;
        bestC = c;
        bestS = s;
    }
    for (V2& p : chart.uv) p = {bestC * p.x + bestS * p.y, -bestS * p.x + bestC * p.y};
}

// Twice the signed area of a triangle of stored coordinates, in double.
double uvTriangleArea(const float* a, const float* b, const float* c) {
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

void chartBounds(const Chart& chart, V2& lo, V2& hi) {
    lo = {1e300, 1e300};
    hi = {-1e300, -1e300};
    for (V2 p : chart.uv) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
}

double chartUvArea(const Chart& chart) {
    double area = 0;
    for (size_t i = 0; i + 2 < chart.corner.size(); i += 3) {
        V2 a = chart.uv[chart.corner[i]], b = chart.uv[chart.corner[i + 1]], c = chart.uv[chart.corner[i + 2]];
        area += 0.5 * std::fabs(cross(b - a, c - a));
    }
    return area;
}

// Share of its bounding box that a chart covers (1 for an empty box).
double boxFill(const Chart& chart) {
    V2 lo, hi;
    chartBounds(chart, lo, hi);
    double box = (hi.x - lo.x) * (hi.y - lo.y);
    return box > 0 ? chartUvArea(chart) / box : 1.0;
}

// The connected pieces of the faces of a chart whose centroid lies on one
// side of x = cut, each with its own vertices.
void piecesOfSide(const Chart& chart, double cut, bool left, std::vector<Chart>& out) {
    const size_t faceCount = chart.faces.size();
    std::vector<uint8_t> chosen(faceCount, 0);
    for (size_t f = 0; f < faceCount; ++f) {
        double x = (chart.uv[chart.corner[3 * f]].x + chart.uv[chart.corner[3 * f + 1]].x +
                    chart.uv[chart.corner[3 * f + 2]].x) /
                   3;
        chosen[f] = (x < cut) == left;
    }
    // Faces sharing a chart vertex stay together.
    DisjointSets sets(chart.uv.size());
    for (size_t f = 0; f < faceCount; ++f)
        if (chosen[f]) {
            sets.join(chart.corner[3 * f], chart.corner[3 * f + 1]);
            sets.join(chart.corner[3 * f], chart.corner[3 * f + 2]);
        }
    std::vector<int32_t> pieceOf(chart.uv.size(), -1);
    std::vector<std::vector<int32_t>> local;
    const size_t first = out.size();
    for (size_t f = 0; f < faceCount; ++f) {
        if (!chosen[f]) continue;
        uint32_t root = sets.find(chart.corner[3 * f]);
        if (pieceOf[root] < 0) {
            pieceOf[root] = int32_t(out.size() - first);
            out.emplace_back();
            out.back().mesh = chart.mesh;
            local.emplace_back(chart.uv.size(), -1);
        }
        Chart& piece = out[first + size_t(pieceOf[root])];
        std::vector<int32_t>& map = local[size_t(pieceOf[root])];
        piece.faces.push_back(chart.faces[f]);
        for (int k = 0; k < 3; ++k) {
            uint32_t v = chart.corner[3 * f + size_t(k)];
            if (map[v] < 0) {
                map[v] = int32_t(piece.uv.size());
                piece.uv.push_back(chart.uv[v]);
            }
            piece.corner.push_back(uint32_t(map[v]));
        }
    }
}

// Large charts that fill little of their box (curved strips, crescents) pack
// poorly: cut them across their long side, where the pieces fill their boxes
// best, until they fill enough or become small. The pieces keep their
// coordinates, so they stay free of flips and overlaps.
void splitLooseCharts(Chart chart, double minSide, int depth, std::vector<Chart>& out) {
    const double kFill = 0.7;
    V2 lo, hi;
    chartBounds(chart, lo, hi);
    const double w = hi.x - lo.x;  // the long side, after rotateToHullAxis
    if (depth <= 0 || chart.faces.size() < 8 || w < 2 * minSide || boxFill(chart) >= kFill) {
        out.push_back(std::move(chart));
        return;
    }
    double bestFill = 0;
    std::vector<Chart> best;
    for (double t : {0.5, 0.35, 0.65}) {
        std::vector<Chart> pieces;
        piecesOfSide(chart, lo.x + t * w, true, pieces);
        piecesOfSide(chart, lo.x + t * w, false, pieces);
        if (pieces.size() < 2) continue;
        double area = 0, box = 0;
        for (Chart& p : pieces) {
            rotateToHullAxis(p);
            V2 a, b;
            chartBounds(p, a, b);
            area += chartUvArea(p);
            box += (b.x - a.x) * (b.y - a.y);
        }
        double fill = box > 0 ? area / box : 1.0;
        if (fill > bestFill) {
            bestFill = fill;
            best = std::move(pieces);
        }
    }
    // Keep the chart whole unless cutting it gains clearly.
    if (best.empty() || bestFill < boxFill(chart) + 0.05) {
        out.push_back(std::move(chart));
        return;
    }
    for (Chart& p : best) splitLooseCharts(std::move(p), minSide, depth - 1, out);
}

// Topologies and chart face groups of every mesh; charts never span two meshes.
struct MeshCharts {
    std::vector<Topology> topologies;
    std::vector<std::vector<std::vector<uint32_t>>> groups;  // per mesh: face lists of its charts
};

MeshCharts buildMeshTopologies(const std::vector<InputMesh>& inputs) {
    MeshCharts result;
    result.topologies.resize(inputs.size());
    result.groups.resize(inputs.size());
    parallelFor(inputs.size(), [&](size_t m) { result.topologies[m] = buildTopology(inputs[m]); });
    return result;
}

// Surface area of the faces that can be charted.
double meshSurface(const std::vector<Topology>& topologies) {
    double surface = 0;
    for (const Topology& t : topologies)
        for (double area : t.faceArea) surface += area;
    return surface;
}

void growMeshCharts(MeshCharts& meshCharts, const ChartOptions& chartOptions, double texelsPerUnit) {
    GrowOptions grow;
    grow.normalDeviationWeight = chartOptions.normalDeviationWeight;
    grow.roundnessWeight = chartOptions.roundnessWeight;
    grow.straightnessWeight = chartOptions.straightnessWeight;
    grow.normalSeamWeight = chartOptions.normalSeamWeight;
    grow.textureSeamWeight = chartOptions.textureSeamWeight;
    grow.maxCost = chartOptions.maxCost;
    grow.maxArea = chartOptions.maxChartArea;
    grow.maxBoundary = chartOptions.maxBoundaryLength;
    grow.iterations = chartOptions.maxIterations;
    grow.thinChartWidth = texelsPerUnit > 0 ? kThinChartTexels / texelsPerUnit : 0.0;
    parallelFor(meshCharts.topologies.size(),
                [&](size_t m) { meshCharts.groups[m] = growCharts(meshCharts.topologies[m], grow); });
}

// Frees what only growing and flattening the charts use, before the atlas is
// packed and the output meshes are made.
void releaseChartingData(Topology& t) {
    std::vector<V3>().swap(t.faceNormal);
    std::vector<double>().swap(t.faceArea);
    std::vector<int32_t>().swap(t.opposite);
    std::vector<double>().swap(t.edgeLength);
    std::vector<float>().swap(t.normalSeam);
    std::vector<uint8_t>().swap(t.textureSeam);
}

// Joins the lists of charts into one, numbered by their meshes and their
// first faces rather than by the order in which the work was done.
std::vector<Chart> joinInChartOrder(std::vector<std::vector<Chart>>& lists) {
    std::vector<Chart> charts;
    for (auto& list : lists)
        for (Chart& c : list) charts.push_back(std::move(c));
    std::sort(charts.begin(), charts.end(), [](const Chart& a, const Chart& b) {
        return a.mesh != b.mesh ? a.mesh < b.mesh : a.faces.front() < b.faces.front();
    });
    return charts;
}

// Flattens every face group into charts free of flips and overlaps, and
// turns them to the axis of their hull when asked to.
std::vector<Chart> flattenCharts(MeshCharts& meshCharts, bool rotateToAxis) {
    // Large curved groups are cut first, each piece a task of its own.
    std::vector<std::vector<std::vector<uint32_t>>> groups(meshCharts.groups.size());
    {
        struct Group {
            uint32_t mesh, group;
        };
        std::vector<Group> all;
        for (uint32_t m = 0; m < meshCharts.groups.size(); ++m)
            for (uint32_t g = 0; g < meshCharts.groups[m].size(); ++g) all.push_back({m, g});
        std::vector<std::vector<std::vector<uint32_t>>> pieces(all.size());
        parallelFor(all.size(), [&](size_t i) {
            pieces[i] = cutForFlattening(meshCharts.topologies[all[i].mesh],
                                         std::move(meshCharts.groups[all[i].mesh][all[i].group]));
        });
        meshCharts.groups.clear();
        for (size_t i = 0; i < all.size(); ++i)
            for (auto& piece : pieces[i]) groups[all[i].mesh].push_back(std::move(piece));
    }
    struct Task {
        uint32_t mesh, group;
    };
    std::vector<Task> tasks;
    for (uint32_t m = 0; m < groups.size(); ++m)
        for (uint32_t g = 0; g < groups[m].size(); ++g) tasks.push_back({m, g});
    // Largest groups first so that the workers finish together.
    std::stable_sort(tasks.begin(), tasks.end(), [&](const Task& a, const Task& b) {
        return groups[a.mesh][a.group].size() > groups[b.mesh][b.group].size();
    });
    std::vector<std::vector<Chart>> flattened(tasks.size());
    parallelFor(tasks.size(), [&](size_t i) {
        parameterizeCharts(meshCharts.topologies[tasks[i].mesh], tasks[i].mesh,
                           std::move(groups[tasks[i].mesh][tasks[i].group]), flattened[i]);
    });
    std::vector<Chart> charts = joinInChartOrder(flattened);
    if (rotateToAxis) parallelFor(charts.size(), [&](size_t i) { rotateToHullAxis(charts[i]); });
    return charts;
}

// The scale asked for; with none given, one that aims at a square atlas of
// the resolution, or of 1024 texels.
double requestedTexelsPerUnit(const PackOptions& packOptions, double surface) {
    double texelsPerUnit = packOptions.texelsPerUnit;
    if (!(texelsPerUnit > 0) || !std::isfinite(texelsPerUnit)) {
        double side = packOptions.resolution > 0 ? packOptions.resolution : 1024.0;
        texelsPerUnit = surface > 0 ? side * std::sqrt(0.5 / surface) : 1.0;
    }
    return texelsPerUnit;
}

// Cuts the charts that fill little of their box (see splitLooseCharts).
void cutLooseCharts(std::vector<Chart>& charts, double minSide) {
    std::vector<std::vector<Chart>> pieces(charts.size());
    parallelFor(charts.size(), [&](size_t i) { splitLooseCharts(std::move(charts[i]), minSide, 4, pieces[i]); });
    charts = joinInChartOrder(pieces);
}

struct AtlasScale {
    double texelsPerUnit = 0;  // first guess; packing may lower it
    int limit = 0;             // largest atlas side in texels
    int cell = 1;              // texels a side of one packing cell
    bool smallCharts = false;  // charts tens of texels across
};

// The atlas stays within the resolution, and within kMaxAtlasSide when none
// is given, so that a huge scale cannot ask for unbounded memory: the scale
// is estimated from the surface and the largest chart, and checked after
// packing.
AtlasScale chooseScale(const std::vector<Chart>& charts, double surface, double texelsPerUnit,
                       const PackOptions& packOptions) {
    AtlasScale scale;
    scale.limit = packOptions.resolution > 0 ? int(std::min<uint32_t>(packOptions.resolution, kMaxAtlasSide))
                                             : int(kMaxAtlasSide);
    double largest = 0;
    for (const Chart& c : charts) {
        V2 lo, hi;
        chartBounds(c, lo, hi);
        largest = std::max(largest, std::max(hi.x - lo.x, hi.y - lo.y));
    }
    const double estimate = std::max(std::sqrt(surface), largest) * texelsPerUnit;
    if (estimate > 0.9 * scale.limit) texelsPerUnit *= 0.9 * scale.limit / estimate;
    scale.texelsPerUnit = texelsPerUnit;
    // Large atlases are packed on cells of several texels: footprints of
    // charts thousands of texels wide would otherwise cost time and memory
    // out of all proportion, for a gain of a few texels per chart. Where the
    // charts are small (tens of texels), margins and padding rounded up to
    // whole cells would take most of their room: they keep whole texels.
    double boxes = 0;
    for (const Chart& c : charts) {
        V2 lo, hi;
        chartBounds(c, lo, hi);
        boxes += (hi.x - lo.x) * (hi.y - lo.y);
    }
    const double meanSide = charts.empty() ? 0.0 : std::sqrt(boxes / double(charts.size())) * texelsPerUnit;
    const int atlasCell = int(std::ceil(std::min(estimate, 0.9 * scale.limit) / kPackingSide));
    scale.smallCharts = meanSide < 64;
    scale.cell = scale.smallCharts ? 1 : std::max(1, atlasCell);
    return scale;
}

// Texels per unit along x and y for a chart of the given extent (in units)
// at `texelsPerUnit`. A chart narrower than a texel and longer than
// kThinChartTexels is widened to kThinChartTexels across. Stretching along
// one axis keeps every triangle's orientation, so the chart stays free of
// flips and overlaps.
V2 thinChartScale(V2 extent, double texelsPerUnit) {
    V2 scale{texelsPerUnit, texelsPerUnit};
    const double w = extent.x * texelsPerUnit, h = extent.y * texelsPerUnit;
    if (h < 1 && w > kThinChartTexels && extent.y > 0) scale.y = kThinChartTexels / extent.y;
    if (w < 1 && h > kThinChartTexels && extent.x > 0) scale.x = kThinChartTexels / extent.x;
    return scale;
}

// Where the charts went: per chart its footprint's grid, placement, scale
// along x and y (texels per unit over the cell size) and origin, in cells.
struct Packing {
    struct Grid {
        int width = 0, height = 0;
    };
    std::vector<Grid> grids;
    std::vector<Placement> placements;
    std::vector<V2> chartScale;
    std::vector<V2> chartOrigin;
    int width = 0, height = 0;  // in texels
    double texelsPerUnit = 0;   // the scale that was used
    bool fits = false;          // false when a chart is wider than the width asked for
};

// Packs the charts at one scale, into `fixedWidth` texels when above 0. The
// margin and the padding are rounded up to whole cells, so they never shrink.
Packing packAtScale(const std::vector<Chart>& charts, double texelsPerUnit, int cell, int fixedWidth,
                    const PackOptions& packOptions) {
    const int bilinear = packOptions.bilinear ? 1 : 0;
    const int padding = (int(packOptions.padding) + cell - 1) / cell;
    const int border = bilinear + padding + 1;
    Packing packing;
    packing.texelsPerUnit = texelsPerUnit;
    packing.grids.resize(charts.size());
    packing.chartScale.assign(charts.size(), V2{1.0, 1.0});
    packing.chartOrigin.resize(charts.size());
    // Each chart's scale and origin, then its footprint's bands: only the
    // bands are kept, not the texels.
    parallelFor(charts.size(), [&](size_t i) {
        V2 lo, hi;
        chartBounds(charts[i], lo, hi);
        double s = texelsPerUnit;
        double extent = std::max(hi.x - lo.x, hi.y - lo.y) * s;
        if (packOptions.maxChartSize > 0 && extent > packOptions.maxChartSize) s *= packOptions.maxChartSize / extent;
        const V2 stretched = thinChartScale(hi - lo, s);
        packing.chartScale[i] = {stretched.x / cell, stretched.y / cell};  // in cells from here on
        packing.chartOrigin[i] = {lo.x * packing.chartScale[i].x - border, lo.y * packing.chartScale[i].y - border};
    });
    auto shapeOf = [&](size_t i) {
        Chart scaled;
        scaled.corner = charts[i].corner;
        scaled.uv = charts[i].uv;
        for (V2& p : scaled.uv)
            p = V2{p.x * packing.chartScale[i].x, p.y * packing.chartScale[i].y} - packing.chartOrigin[i];
        const Footprint footprint = rasterize(scaled, border, bilinear, padding);
        packing.grids[i] = {footprint.width, footprint.height};
        return shapesOf(footprint, packOptions.rotateCharts);
    };
    if (fixedWidth > 0) {
        // Largest first by the charts' covers, as boxes; the shapes are made a batch at a time.
        std::vector<double> sizes(charts.size());
        for (size_t i = 0; i < charts.size(); ++i) {
            V2 lo, hi;
            chartBounds(charts[i], lo, hi);
            sizes[i] = ((hi.x - lo.x) * packing.chartScale[i].x + 2 * bilinear + 1) *
                       ((hi.y - lo.y) * packing.chartScale[i].y + 2 * bilinear + 1);
        }
        packing.fits = packInWidth(sizes, shapeOf, fixedWidth / cell, packOptions.blockAlign, packing.placements,
                                   packing.width, packing.height);
    } else {
        std::vector<ChartShapes> shapes(charts.size());
        parallelFor(charts.size(), [&](size_t i) { shapes[i] = shapeOf(i); });
        packShapes(shapes, packOptions.blockAlign, packing.placements, packing.width, packing.height);
        packing.fits = true;
    }
    packing.width *= cell;
    packing.height *= cell;
    return packing;
}

// Packs the charts at the scale chosen, or, when the atlas comes out larger
// than the limit, at the largest scale found at which the charts fit an
// atlas of the limit's width and height. The scale is searched with a model
// of the packed area, each chart its box grown by its margins, calibrated on
// every packing made: a few packings find it whatever the number of charts.
Packing packCharts(const std::vector<Chart>& charts, const AtlasScale& scale, const PackOptions& packOptions) {
    const int cell = scale.cell, limit = scale.limit;
    const int width = limit / cell * cell;
    // Model: the charts' boxes at scale s, in texels, each grown by its
    // margins and its share of the padding.
    const double margin = double(cell) * (2 * (packOptions.bilinear ? 1 : 0) + 1) + double(packOptions.padding);
    double boxes = 0, sides = 0;
    for (const Chart& c : charts) {
        V2 lo, hi;
        chartBounds(c, lo, hi);
        boxes += (hi.x - lo.x) * (hi.y - lo.y);
        sides += (hi.x - lo.x) + (hi.y - lo.y);
    }
    const double fixedArea = double(charts.size()) * margin * margin;
    auto modelArea = [&](double s) { return boxes * s * s + margin * sides * s + fixedArea; };
    // The scale whose model area is `area`.
    auto scaleFor = [&](double area) {
        if (!(area > fixedArea)) return 0.0;
        if (!(boxes > 0)) return sides > 0 ? (area - fixedArea) / (margin * sides) : 0.0;
        const double b = margin * sides;
        return (-b + std::sqrt(b * b + 4 * boxes * (area - fixedArea))) / (2 * boxes);
    };
    // Many or small charts are packed into the limit's width, their shapes
    // made a batch at a time; fewer larger ones at widths of the packer's
    // choice, which suits large irregular charts better.
    const bool batched = charts.size() > kBatchedCharts || scale.smallCharts;
    const double room = batched ? double(width) * double(limit) : double(limit) * double(limit);
    Packing packing;
    // Packed as asked, unless the model shows the atlas would be far too large.
    if (modelArea(scale.texelsPerUnit) <= 1.2 * room) {
        packing = packAtScale(charts, scale.texelsPerUnit, cell, 0, packOptions);
        if (packing.fits && packing.width <= limit && packing.height <= limit) return packing;
    }
    // Packed area over model area, as last measured: the atlas's area in the
    // fixed width, else the square of its longer side.
    auto measure = [&](const Packing& p, double& ratio) {
        if (!p.fits || p.width <= 0 || p.height <= 0) return;
        const double side = std::max(p.width, p.height);
        const double area = batched ? double(p.width) * p.height : side * side;
        ratio = area / modelArea(p.texelsPerUnit);
    };
    double ratio = 1;
    measure(packing, ratio);
    bool wide = !packing.grids.empty() && !packing.fits;  // a chart was wider than the atlas
    double fitting = 0, failing = scale.texelsPerUnit;
    Packing best;
    for (int attempt = 0; attempt < 32; ++attempt) {
        double next = wide ? 0.8 * failing : scaleFor(0.98 * room / ratio);
        // Keep within what is known: below a scale that did not fit, above one that did.
        if (!(next < failing)) next = fitting > 0 ? 0.5 * (fitting + failing) : 0.9 * failing;
        if (!(next > fitting)) next = fitting > 0 ? 0.5 * (fitting + failing) : 0.5 * failing;
        if (fitting > 0 && failing / fitting < 1.01) break;
        // Charts whose margins alone overfill the atlas fit at no scale.
        if (fitting == 0 && boxes * next * next + margin * sides * next < 0.01 * fixedArea && fixedArea > room) break;
        packing = packAtScale(charts, next, cell, batched ? width : 0, packOptions);
        wide = !packing.fits;
        measure(packing, ratio);
        if (packing.fits && packing.width <= limit && packing.height <= limit) {
            fitting = next;
            if (std::max(packing.width, packing.height) >= 0.96 * limit) return packing;
            best = std::move(packing);
        } else {
            failing = next;
        }
    }
    if (fitting > 0) return best;
    // Nothing fits: the smallest scale tried, as large as it comes out.
    if (packing.grids.empty() || packing.texelsPerUnit != failing)
        packing = packAtScale(charts, failing, cell, batched ? width : 0, packOptions);
    return packing;
}

// A point of a chart: one of its vertices, or the centre of its first face.
struct ChartPoint {
    static constexpr uint32_t kChartCentre = UINT32_MAX;
    int32_t chart = -1;
    uint32_t local = kChartCentre;
};

// True when the triangle keeps some area in its float coordinates, both as
// texels and, as callers store them, divided by the atlas size: each of the
// two roundings can empty or flip a sliver.
bool keepsArea(const float uv[3][2], float width, float height) {
    if (!(uvTriangleArea(uv[0], uv[1], uv[2]) > 0)) return false;
    float stored[3][2];
    for (int k = 0; k < 3; ++k) {
        stored[k][0] = uv[k][0] / width;
        stored[k][1] = uv[k][1] / height;
    }
    return uvTriangleArea(stored[0], stored[1], stored[2]) > 0;
}

// Output meshes: every input triangle, in input order, with one vertex per
// chart point and input vertex. A triangle that has no area of its own
// (welded corners, zero area, positions that are not finite), or whose
// coordinates would round to nothing or flip at the atlas's scale, gets all
// three corners on one point of a chart: empty, never flipped, and inside a
// chart, so it covers nothing another triangle covers. Its vertices still
// name its own input vertices.
void writeOutputMeshes(AtlasImpl& atlas, const std::vector<Topology>& topologies, const std::vector<Chart>& charts,
                       const Packing& packing, int cell) {
    const size_t meshCount = topologies.size();
    atlas.outputs.assign(meshCount, Mesh());
    atlas.vertexStore.assign(meshCount, {});
    atlas.indexStore.assign(meshCount, {});
    std::vector<std::vector<int32_t>> faceChart(meshCount), facePos(meshCount);
    for (size_t m = 0; m < meshCount; ++m) {
        faceChart[m].assign(topologies[m].faceCount(), -1);
        facePos[m].assign(topologies[m].faceCount(), -1);
    }
    for (size_t c = 0; c < charts.size(); ++c)
        for (size_t i = 0; i < charts[c].faces.size(); ++i) {
            faceChart[charts[c].mesh][charts[c].faces[i]] = int32_t(c);
            facePos[charts[c].mesh][charts[c].faces[i]] = int32_t(i);
        }
    // Chart-local vertices numbered across all charts, then each chart's
    // centre, for the keys below.
    std::vector<uint32_t> chartVertexBase(charts.size() + 1, 0);
    for (size_t c = 0; c < charts.size(); ++c)
        chartVertexBase[c + 1] = chartVertexBase[c] + uint32_t(charts[c].uv.size());
    auto pointNumber = [&](ChartPoint p) {
        return p.local == ChartPoint::kChartCentre ? chartVertexBase.back() + uint32_t(p.chart)
                                                   : chartVertexBase[size_t(p.chart)] + p.local;
    };
    auto texelsOfVertex = [&](size_t c, uint32_t local, float uv[2]) {
        const Packing::Grid& grid = packing.grids[c];
        const Placement& pl = packing.placements[c];
        const V2 q = charts[c].uv[local];
        V2 p = V2{q.x * packing.chartScale[c].x, q.y * packing.chartScale[c].y} - packing.chartOrigin[c];
        p = rotatePoint(p, grid.width, grid.height, pl.rotation);
        uv[0] = float((p.x + pl.x) * cell);
        uv[1] = float((p.y + pl.y) * cell);
    };
    auto texelsOf = [&](ChartPoint p, float uv[2]) {
        if (p.local != ChartPoint::kChartCentre) return texelsOfVertex(size_t(p.chart), p.local, uv);
        double sum[2] = {0, 0};
        for (uint32_t k = 0; k < 3; ++k) {
            float corner[2];
            texelsOfVertex(size_t(p.chart), charts[size_t(p.chart)].corner[k], corner);
            sum[0] += corner[0];
            sum[1] += corner[1];
        }
        uv[0] = float(sum[0] / 3);
        uv[1] = float(sum[1] / 3);
    };
    const float width = float(packing.width), height = float(packing.height);
    for (size_t m = 0; m < meshCount && !charts.empty(); ++m) {
        const Topology& t = topologies[m];
        const std::vector<uint32_t>& input = t.input->indices;
        const size_t vertexCount = t.input->positions.size();
        std::vector<int32_t> faceOf(input.size() / 3, -1);
        for (uint32_t f = 0; f < t.faceCount(); ++f) faceOf[t.faceSource[f]] = int32_t(f);
        // The first chart point made of each input vertex, and of each welded
        // position: where a triangle without area of its own is put.
        std::vector<ChartPoint> atVertex(vertexCount), atPosition(vertexCount);
        for (uint32_t f = 0; f < t.faceCount(); ++f) {
            const int32_t c = faceChart[m][f];
            if (c < 0) continue;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t source = t.corners[3 * f + k];
                const ChartPoint p{c, charts[size_t(c)].corner[3 * size_t(facePos[m][f]) + k]};
                if (atVertex[source].chart < 0) atVertex[source] = p;
                if (atPosition[t.canonical[source]].chart < 0) atPosition[t.canonical[source]] = p;
            }
        }
        // Far from any chart: the centre of the mesh's first chart, or of the atlas's.
        ChartPoint fallback{0, ChartPoint::kChartCentre};
        for (size_t c = 0; c < charts.size(); ++c)
            if (charts[c].mesh == m) {
                fallback.chart = int32_t(c);
                break;
            }

        std::vector<Vertex>& vertices = atlas.vertexStore[m];
        std::vector<uint32_t>& indices = atlas.indexStore[m];
        indices.reserve(input.size());
        // The vertices made of each input vertex, as lists (the last made,
        // then the one made before it), with the chart point of each: most
        // input vertices lie at a few chart points. One that lies at more
        // (the hub of many charts) is looked up in a table instead.
        const uint8_t kLongList = 8;
        std::vector<uint32_t> lastMade(vertexCount, UINT32_MAX), madeBefore, pointOf;
        std::vector<uint8_t> listLength(vertexCount, 0);
        std::unordered_map<uint64_t, uint32_t> hubs;
        Mesh& out = atlas.outputs[m];
        for (size_t tri = 0; tri < faceOf.size(); ++tri) {
            const uint32_t* sources = &input[3 * tri];
            ChartPoint point[3];
            float uv[3][2];
            const int32_t f = faceOf[tri];
            const int32_t c = f < 0 ? -1 : faceChart[m][size_t(f)];
            if (c >= 0) {
                for (uint32_t k = 0; k < 3; ++k) {
                    point[k] = {c, charts[size_t(c)].corner[3 * size_t(facePos[m][size_t(f)]) + k]};
                    texelsOf(point[k], uv[k]);
                }
                if (!keepsArea(uv, width, height)) {
                    ++out.tooSmallCount;
                    point[1] = point[2] = point[0];
                }
            } else {
                ++out.degenerateCount;
                ChartPoint anchor = fallback;
                for (int k = 2; k >= 0; --k)
                    if (atPosition[t.canonical[sources[k]]].chart >= 0) anchor = atPosition[t.canonical[sources[k]]];
                for (int k = 2; k >= 0; --k)
                    if (atVertex[sources[k]].chart >= 0) anchor = atVertex[sources[k]];
                point[0] = point[1] = point[2] = anchor;
            }
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t source = sources[k], at = pointNumber(point[k]);
                const uint64_t key = (uint64_t(at) << 32) | source;
                uint32_t made = UINT32_MAX;
                if (listLength[source] < kLongList) {
                    for (made = lastMade[source]; made != UINT32_MAX && pointOf[made] != at;) made = madeBefore[made];
                } else {
                    auto it = hubs.find(key);
                    if (it != hubs.end()) made = it->second;
                }
                if (made == UINT32_MAX) {
                    Vertex v;
                    v.chartIndex = point[k].chart;
                    texelsOf(point[k], v.uv);
                    v.xref = source;
                    made = uint32_t(vertices.size());
                    vertices.push_back(v);
                    madeBefore.push_back(lastMade[source]);
                    pointOf.push_back(at);
                    lastMade[source] = made;
                    if (listLength[source] < kLongList && ++listLength[source] == kLongList)
                        for (uint32_t e = made; e != UINT32_MAX; e = madeBefore[e])
                            hubs.emplace((uint64_t(pointOf[e]) << 32) | source, e);
                    else if (listLength[source] == kLongList)
                        hubs.emplace(key, made);
                }
                indices.push_back(made);
            }
        }
        out.vertexArray = vertices.data();
        out.vertexCount = uint32_t(vertices.size());
        out.indexArray = indices.data();
        out.indexCount = uint32_t(indices.size());
    }
    atlas.meshes = atlas.outputs.data();
    atlas.meshCount = uint32_t(meshCount);
}

}  // namespace

Atlas* Create() { return new AtlasImpl(); }

void Destroy(Atlas* atlas) { delete static_cast<AtlasImpl*>(atlas); }

AddMeshError AddMesh(Atlas* atlas, const MeshDecl& decl, uint32_t /*meshCountHint*/) {
    if (!atlas) return AddMeshError::Error;
    AtlasImpl* impl = static_cast<AtlasImpl*>(atlas);
    if (impl->generated) return AddMeshError::Error;
    if (decl.vertexCount > 0 && (!decl.vertexPositionData || decl.vertexPositionStride < 12))
        return AddMeshError::Error;
    if (decl.vertexNormalData && decl.vertexNormalStride < 12) return AddMeshError::Error;
    if (decl.vertexUvData && decl.vertexUvStride < 8) return AddMeshError::Error;
    if (decl.indexCount > 0 && !decl.indexData) return AddMeshError::Error;
    if (decl.indexCount % 3 != 0) return AddMeshError::InvalidIndexCount;

    InputMesh mesh;
    mesh.epsilon = decl.epsilon;
    mesh.indices.resize(decl.indexCount);
    for (uint32_t i = 0; i < decl.indexCount; ++i) {
        int64_t index;
        if (decl.indexFormat == IndexFormat::UInt16)
            index = static_cast<const uint16_t*>(decl.indexData)[i];
        else
            index = static_cast<const uint32_t*>(decl.indexData)[i];
        index += decl.indexOffset;
        if (index < 0 || index >= int64_t(decl.vertexCount)) return AddMeshError::IndexOutOfRange;
        mesh.indices[i] = uint32_t(index);
    }
    mesh.positions = readVertexVectors(decl.vertexPositionData, decl.vertexPositionStride, decl.vertexCount);
    if (decl.vertexNormalData)
        mesh.normals = readVertexVectors(decl.vertexNormalData, decl.vertexNormalStride, decl.vertexCount);
    if (decl.vertexUvData) {
        const uint8_t* b = static_cast<const uint8_t*>(decl.vertexUvData);
        mesh.uvs.resize(decl.vertexCount);
        for (uint32_t v = 0; v < decl.vertexCount; ++v) {
            size_t o = size_t(v) * decl.vertexUvStride;
            mesh.uvs[v] = {readFloat(b, o), readFloat(b, o + 4)};
        }
    }
    impl->inputs.push_back(std::move(mesh));
    return AddMeshError::Success;
}

void Generate(Atlas* atlas, ChartOptions chartOptions, PackOptions packOptions) {
    if (!atlas) return;
    AtlasImpl* impl = static_cast<AtlasImpl*>(atlas);
    impl->generated = true;
    MeshCharts meshCharts = buildMeshTopologies(impl->inputs);
    const double surface = meshSurface(meshCharts.topologies);
    const double requested = requestedTexelsPerUnit(packOptions, surface);
    growMeshCharts(meshCharts, chartOptions, requested);
    for (InputMesh& input : impl->inputs) {  // the charts are made: their hints are done with
        std::vector<V3>().swap(input.normals);
        std::vector<V2>().swap(input.uvs);
    }
    std::vector<Chart> charts = flattenCharts(meshCharts, packOptions.rotateChartsToAxis);
    joinSlivers(meshCharts.topologies, charts, requested);
    for (Topology& t : meshCharts.topologies) releaseChartingData(t);
    // Only charts much larger than the padding around them are worth cutting.
    if (packOptions.rotateChartsToAxis) cutLooseCharts(charts, 64.0 / requested);
    const AtlasScale scale = chooseScale(charts, surface, requested, packOptions);
    const Packing packing = packCharts(charts, scale, packOptions);

    impl->texelsPerUnit = float(packing.texelsPerUnit);
    impl->width = charts.empty() ? 0 : uint32_t(packing.width);
    impl->height = charts.empty() ? 0 : uint32_t(packing.height);
    impl->chartCount = uint32_t(charts.size());
    writeOutputMeshes(*impl, meshCharts.topologies, charts, packing, scale.cell);
    std::vector<InputMesh>().swap(impl->inputs);  // the output meshes hold all that is needed now
}

}  // namespace xatlas
