// UV atlas generator: splits triangle meshes into charts, flattens each chart
// without flips or overlaps and packs the charts into one texture atlas.
#pragma once

#include <cstdint>

namespace xatlas {

// One vertex of an output mesh.
struct Vertex {
    int32_t chartIndex = -1;  // chart of the atlas the vertex belongs to
    float uv[2] = {0, 0};     // coordinates in texels of the atlas (not normalized)
    uint32_t xref = 0;        // index of the input vertex it was made from
};

// One output mesh; corresponds to the AddMesh call of the same number. It
// holds every input triangle, in input order. A triangle without area of its
// own, or too small to keep any at the atlas's scale, has its three corners
// on one point of a chart.
struct Mesh {
    uint32_t* indexArray = nullptr;  // three per triangle
    uint32_t indexCount = 0;
    Vertex* vertexArray = nullptr;
    uint32_t vertexCount = 0;
    uint32_t degenerateCount = 0;  // triangles with welded corners, no area or positions that are not finite
    // Charted triangles whose float coordinates, as texels or divided by the
    // atlas's width and height, come out empty or flipped.
    uint32_t tooSmallCount = 0;
};

struct Atlas {
    Mesh* meshes = nullptr;  // meshCount entries, filled by Generate
    uint32_t meshCount = 0;
    uint32_t width = 0;  // atlas size in texels; 0 when nothing could be charted (the meshes are then empty)
    uint32_t height = 0;
    uint32_t chartCount = 0;
    float texelsPerUnit = 0;  // the scale that was used
};

enum class IndexFormat { UInt16, UInt32 };

// Input triangle mesh. Pointers are read during AddMesh only.
struct MeshDecl {
    const void* vertexPositionData = nullptr;  // 3 floats per vertex
    const void* vertexNormalData = nullptr;    // optional, 3 floats per vertex
    const void* vertexUvData = nullptr;        // optional, 2 floats per vertex (a hint for chart seams)
    const void* indexData = nullptr;           // three indices per triangle
    uint32_t vertexCount = 0;
    uint32_t vertexPositionStride = 0;  // bytes
    uint32_t vertexNormalStride = 0;
    uint32_t vertexUvStride = 0;
    uint32_t indexCount = 0;  // 0: the mesh has no triangles
    int32_t indexOffset = 0;  // added to every index
    IndexFormat indexFormat = IndexFormat::UInt16;
    float epsilon = 1.192092896e-07F;  // positions closer than this are welded
};

enum class AddMeshError {
    Success,            // 0
    Error,              // missing data or called after Generate
    IndexOutOfRange,    // an index (plus the offset) is not below the vertex count
    InvalidIndexCount,  // not a multiple of 3
};

struct ChartOptions {
    float maxChartArea = 0.0f;       // 0: no limit (in squared units)
    float maxBoundaryLength = 0.0f;  // 0: no limit
    // Weights of the chart growing cost.
    float normalDeviationWeight = 2.0f;  // angle between a face and the chart's normal
    float roundnessWeight = 0.01f;       // how far the chart is from a disk
    float straightnessWeight = 6.0f;     // reward for faces that straighten the boundary
    float normalSeamWeight = 4.0f;       // crossing an edge where vertex normals differ
    float textureSeamWeight = 0.5f;      // crossing an edge where input UVs differ
    float maxCost = 2.0f;                // a face whose cost exceeds this starts a new chart
    uint32_t maxIterations = 1;          // passes that re-seed and regrow the charts
};

struct PackOptions {
    uint32_t maxChartSize = 0;   // charts larger than this (texels) are scaled down; 0: no limit
    uint32_t padding = 0;        // empty texels between charts
    float texelsPerUnit = 0.0f;  // 0: chosen from resolution, or to give about a 1024 atlas
    // 0: the size follows from texelsPerUnit; else the atlas is at most this
    // (texelsPerUnit is lowered to fit). Atlases never exceed 8192 texels a side.
    uint32_t resolution = 0;
    bool bilinear = true;            // keep a texel of margin for bilinear filtering
    bool blockAlign = false;         // place charts on 4x4 texel blocks
    bool rotateChartsToAxis = true;  // align charts with the axis of their convex hull
    bool rotateCharts = true;        // try 90 degree turns when packing
};

Atlas* Create();
void Destroy(Atlas* atlas);
AddMeshError AddMesh(Atlas* atlas, const MeshDecl& decl, uint32_t meshCountHint = 1);
void Generate(Atlas* atlas, ChartOptions chartOptions = ChartOptions(), PackOptions packOptions = PackOptions());

}  // namespace xatlas
