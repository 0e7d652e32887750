// Unwraps large meshes through the unwrapping step (16 texels per unit) and
// reports, for each, the time, the number of charts, the coverage (the UV
// triangles' area over the atlas area), the triangles kept, and the
// overlapping texels, the flipped triangles and the empty ones (those
// without area of their own, and those too small for the atlas's scale) of
// the layout, and the stretch of the layout's triangles.
//
//   bench_unwrap [sample folder [word [executable]]]
//
// The sample folder defaults to /usr/share/assimp/models; with a word, only
// the meshes whose name holds it run. The scaling runs ("scaling terrain",
// "scaling sphere", "scaling pieces") time the built executable, or the one
// given.
// The meshes: a cartoon head of about 250 000 triangles, flat shaded and
// smooth shaded; 2CylinderEngine.glb from the sample folder (skipped when
// absent); a scene's worth of assorted parts; a wavy torus. The reference
// atlas library cannot run here, so the figures it reached on a subdivided
// monkey head of 251 904 triangles (with the same options, on 8 cores) are
// printed beside ours. Exits with 1 when a mesh misses its targets.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>

#include "Options.h"
#include "bench_meshes.h"
#include "bench_support.h"
#include "graph/Scene.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "unwrapUV.h"
#include "uv_meshes.h"

namespace {

// A scene's worth of objects in one mesh, about 250 000 triangles: bumpy
// rocks, pipes, rings and a creased sheet, tens of metres in size.
uvtest::TriMesh assortedParts() {
    uvtest::TriMesh m;
    for (int k = 0; k < 6; ++k) {
        uvtest::TriMesh rock = uvtest::uvSphere(3.0f + k, 90, 120);
        for (size_t i = 0; i < rock.positions.size(); i += 3) {
            double x = rock.positions[i], y = rock.positions[i + 1], z = rock.positions[i + 2];
            float f = float(1 + 0.12 * std::sin(1.7 * x + k) * std::sin(2.3 * y) * std::cos(1.9 * z));
            for (int c = 0; c < 3; ++c) rock.positions[i + size_t(c)] *= f;
        }
        rock.translate(20.0f * k, 0, 0);
        m.append(rock);
    }
    for (int k = 0; k < 4; ++k) {
        uvtest::TriMesh pipe = uvtest::cylinder(2.0f + k, 12, 160);
        pipe.translate(15.0f * k, 0, 30);
        m.append(pipe);
    }
    for (int k = 0; k < 3; ++k) {
        uvtest::TriMesh ring = uvtest::torus(6.0f + 2 * k, 2, 120, 60);
        ring.translate(25.0f * k, 0, 60);
        m.append(ring);
    }
    uvtest::TriMesh sheet = uvtest::creasedSheet(195, 40);
    sheet.translate(0, 0, 90);
    m.append(sheet);
    m.normals.clear();  // the sheet has none; charts follow the geometry alone
    for (float& v : m.positions) v *= 3;
    return m;
}

// Torus with a wavy surface, 500 x 250 quads: few, large, irregular charts.
uvtest::TriMesh wavyTorus() {
    const int rings = 500, sides = 250;
    const double major = 40, minor = 12;
    uvtest::TriMesh m;
    for (int i = 0; i < rings; ++i) {
        double u = 2 * uvtest::kPi * i / rings;
        for (int j = 0; j < sides; ++j) {
            double v = 2 * uvtest::kPi * j / sides;
            double r = minor * (1 + 0.08 * std::sin(9 * u) * std::sin(5 * v));
            double x = (major + r * std::cos(v)) * std::cos(u), y = r * std::sin(v),
                   z = (major + r * std::cos(v)) * std::sin(u);
            m.add(float(x), float(y), float(z));
        }
    }
    auto at = [&](int i, int j) { return uint32_t((i % rings) * sides + (j % sides)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) m.quad(at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
    return m;
}

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

struct Figures {
    size_t triangles = 0, trianglesOut = 0, charts = 0, atlases = 0, flips = 0, overlaps = 0;
    size_t empties = 0, collapsed = 0;  // empty UV triangles; triangles without area of their own
    double coverage = 0;                // mean over the atlases
    // 95th percentile, over the triangles with area, of each one's share of
    // the UV area over its share of the surface (1 everywhere for an even layout).
    double areaRatioP95 = 0;
    // 95th percentile of the stretch of each triangle (see uvtest::stretchP95).
    double stretchP95 = 0;
    // Triangles laid out more than 3 times as long one way as the other,
    // against their shape (slivers widened to a texel), and the worst ratio.
    size_t anisotropic = 0;
    double worstAnisotropy = 0;
    double seconds = 0;
    bool unchanged = false;
    std::string error;
};

// Adds the figures of one atlas: the meshes of one geometry after unwrapping,
// with their generated coordinates in set `set`.
void measureAtlas(const std::vector<Mesh*>& meshes, Figures& out) {
    // Checked on a grid as fine as the largest atlas.
    const uint32_t grid = 8192;
    std::vector<double> texels, atAtlasSize;  // at the checking grid's scale; in the atlas's own texels
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (const Mesh* mesh : meshes) {
        positions.insert(positions.end(), mesh->vertices->positions.begin(), mesh->vertices->positions.end());
        for (uint8_t c : uvtest::collapsedTriangles(mesh->vertices->positions, *mesh->indices)) out.collapsed += c;
        out.trianglesOut += mesh->indices->size() / 3;
        const int set = mesh->vertices->texCoords[1].empty() ? 0 : 1;
        const std::vector<float>& uv = mesh->vertices->texCoords[set];
        const uint32_t base = uint32_t(texels.size() / 2);
        for (float c : uv) texels.push_back(double(c) * grid);
        for (size_t i = 0; i < uv.size(); ++i)
            atAtlasSize.push_back(
                double(uv[i]) * (i % 2 ? mesh->vertices->unwrapped.atlasHeight : mesh->vertices->unwrapped.atlasWidth));
        for (uint32_t i : *mesh->indices) indices.push_back(base + i);
    }
    // Charts are the connected pieces of the rebuilt meshes, where vertices at
    // one UV point meet too (flat-shaded triangles of one chart share no
    // vertex); charts lie apart, so no vertex joins two.
    std::vector<uint32_t> parent(texels.size() / 2);
    std::iota(parent.begin(), parent.end(), 0u);
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int k = 1; k < 3; ++k) parent[findRoot(parent, indices[t + size_t(k)])] = findRoot(parent, indices[t]);
    std::map<std::pair<double, double>, uint32_t> atPoint;
    for (uint32_t v = 0; v < parent.size(); ++v) {
        auto it = atPoint.emplace(std::make_pair(texels[2 * v], texels[2 * v + 1]), v).first;
        parent[findRoot(parent, v)] = findRoot(parent, it->second);
    }
    for (uint32_t i = 0; i < parent.size(); ++i) out.charts += findRoot(parent, i) == i;
    double area = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double* a = &texels[2 * indices[t]];
        const double* b = &texels[2 * indices[t + 1]];
        const double* c = &texels[2 * indices[t + 2]];
        area += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    }
    out.areaRatioP95 = std::max(out.areaRatioP95, uvtest::areaRatioP95(texels, positions, indices));
    out.stretchP95 = std::max(out.stretchP95, uvtest::stretchP95(atAtlasSize, positions, indices));
    for (const uvtest::SingularValues& s : uvtest::layoutSingularValues(atAtlasSize, positions, indices))
        if (s.smaller > 0) {
            out.anisotropic += s.larger > 3 * s.smaller;
            out.worstAnisotropy = std::max(out.worstAnisotropy, s.larger / s.smaller);
        }
    // Empty triangles are allowed and counted: every triangle stays, and those
    // that cannot be given area lie on one point.
    uvtest::AtlasCheck check =
        uvtest::checkAtlas(texels, indices, grid, grid, std::vector<uint8_t>(indices.size() / 3, 1));
    out.flips += check.flips;
    out.empties += check.empties;
    out.overlaps += check.overlaps;
    if (out.error.empty()) out.error = check.error;
    out.coverage = (out.coverage * double(out.atlases) + area / (double(grid) * grid)) / double(out.atlases + 1);
    ++out.atlases;
}

Figures unwrapMesh(const uvtest::TriMesh& source, float texelsPerMeter = 16) {
    Figures f;
    f.triangles = source.indices.size() / 3;
    Mesh mesh;
    mesh.vertices = new VertexBufferData;
    mesh.vertices->positions = source.positions;
    mesh.vertices->normals = source.normals;
    mesh.indices = new std::vector<uint32_t>(source.indices);
    VertexBufferData* oldVertices = mesh.vertices;
    std::vector<uint32_t>* oldIndices = mesh.indices;
    UnwrapOptions options;
    options.texelsPerMeter = texelsPerMeter;
    auto start = std::chrono::steady_clock::now();
    unwrapUV(std::vector<Mesh*>{&mesh}, 1.0f, options);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mesh.vertices == oldVertices) {
        f.unchanged = true;
        delete oldVertices;
        delete oldIndices;
        return f;
    }
    measureAtlas({&mesh}, f);
    delete oldVertices;
    delete oldIndices;
    delete mesh.vertices;
    delete mesh.indices;
    return f;
}

// The whole unwrapping step on a file, as the executable runs it; with
// `unwrap` false, the figures of a file that was unwrapped already.
Figures unwrapFile(const std::string& path, bool unwrap = true) {
    Figures f;
    std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
    if (!scene) {
        f.error = "cannot read " + path;
        return f;
    }
    for (Geometry* g : scene->geometries.items)
        if (g)
            for (Mesh* m : g->meshes)
                if (m && m->indices) f.triangles += m->indices->size() / 3;
    UnwrapOptions options;
    options.texelsPerMeter = 16;
    auto start = std::chrono::steady_clock::now();
    if (unwrap) unwrapUV(scene.get(), options);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (Geometry* g : scene->geometries.items)
        if (g && !g->meshes.empty()) measureAtlas(g->meshes, f);
    return f;
}

struct Targets {
    double maxSeconds;
    double minCoverage;          // in [0, 1]
    size_t maxCharts;            // 0: no limit
    double maxAreaRatioP95 = 0;  // 0: no limit
};

bool report(const char* name, const Figures& f, const Targets& t, const char* reference) {
    std::printf("%s\n", name);
    if (f.unchanged) {
        std::printf("  unwrapping left the mesh unchanged\n");
        return false;
    }
    std::printf("  triangles   %zu in, %zu out\n", f.triangles, f.trianglesOut);
    std::printf("  time        %.2f s (target at most %.0f s)\n", f.seconds, t.maxSeconds);
    std::printf("  charts      %zu", f.charts);
    if (t.maxCharts) std::printf(" (target at most %zu)", t.maxCharts);
    std::printf("\n  coverage    %.2f%% (target at least %.1f%%)%s\n", 100.0 * f.coverage, 100.0 * t.minCoverage,
                f.atlases > 1 ? ", mean of the atlases" : "");
    if (f.atlases > 1) std::printf("  atlases     %zu\n", f.atlases);
    std::printf("  area ratio  %.3f at the 95th percentile", f.areaRatioP95);
    if (t.maxAreaRatioP95 > 0) std::printf(" (target at most %.2f)", t.maxAreaRatioP95);
    std::printf("\n  stretch     %.3f at the 95th percentile\n", f.stretchP95);
    std::printf("  anisotropy  %zu triangles over 3:1, worst %.0f:1\n", f.anisotropic, f.worstAnisotropy);
    std::printf("  overlaps    %zu texels\n", f.overlaps);
    std::printf("  flips       %zu flipped triangles\n", f.flips);
    std::printf("  empty       %zu triangles (%zu without area of their own)\n", f.empties, f.collapsed);
    if (!f.error.empty()) std::printf("  first fault %s\n", f.error.c_str());
    if (reference) std::printf("  reference   %s\n", reference);
    bool ok = f.overlaps == 0 && f.flips == 0 && f.error.empty() && f.trianglesOut == f.triangles &&
              f.seconds <= t.maxSeconds && f.coverage >= t.minCoverage &&
              (t.maxCharts == 0 || f.charts <= t.maxCharts) &&
              (t.maxAreaRatioP95 <= 0 || f.areaRatioP95 <= t.maxAreaRatioP95);
    if (!ok) std::printf("  BELOW TARGET\n");
    return ok;
}

// Runs of the executable (-u true) on GLB files of a smooth terrain and a
// smooth sphere of about 10 000, 100 000 and 1 000 000 triangles (and the
// sphere at 2 000 000, for the memory bound): time and peak memory against
// the bound of eight times the input plus 128 MiB, and how they grow from one
// size to the next; the time must stay within 13 times for ten times the
// triangles.
struct ScalingRun {
    size_t triangles = 0;
    double inputMiB = 0, seconds = 0, peakMiB = 0;
};

bool runScaling(const char* name, uvtest::TriMesh (*build)(double triangles), const std::vector<double>& sizes,
                const std::string& executable) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrune_bench_unwrap";
    std::filesystem::create_directories(dir);
    const std::string input = (dir / "in.glb").string(), output = (dir / "out.glb").string();
    std::printf("%s, %s -u true\n", name, executable.c_str());
    std::vector<ScalingRun> runs;
    bool ok = true;
    for (double size : sizes) {
        ScalingRun r;
        {
            const uvtest::TriMesh mesh = build(size);
            r.triangles = mesh.indices.size() / 3;
            benchmeshes::FlatShadedMesh arrays;  // the writer's input: positions, normals, indices
            arrays.positions = mesh.positions;
            arrays.normals = mesh.normals;
            arrays.indices = mesh.indices;
            if (!benchmeshes::WriteFlatShadedGlb(arrays, input)) {
                std::printf("  writing %s failed\n", input.c_str());
                return false;
            }
        }
        r.inputMiB = double(std::filesystem::file_size(input)) / (1024.0 * 1024.0);
        std::filesystem::remove(output);
        const auto start = std::chrono::steady_clock::now();
        const long peakKiB = benchsupport::PeakKiB({executable, "-i", input, "-o", output, "-u", "true"}, 1800);
        r.seconds = benchsupport::Seconds(start);
        r.peakMiB = double(peakKiB) / 1024.0;
        const double limit = 8 * r.inputMiB + 128;
        const bool fits = peakKiB > 0 && r.peakMiB <= limit;
        std::printf(
            "  %8zu triangles  input %7.1f MiB  time %7.2f s  peak %7.1f MiB (limit %6.1f, %.0f bytes a "
            "triangle)%s\n",
            r.triangles, r.inputMiB, r.seconds, r.peakMiB, limit, r.peakMiB * 1048576.0 / double(r.triangles),
            peakKiB <= 0 ? "  RUN FAILED"
            : fits       ? ""
                         : "  ABOVE LIMIT");
        ok = ok && fits;
        if (peakKiB > 0) {
            const Figures layout = unwrapFile(output, false);
            std::printf(
                "  %8s %zu charts, coverage %.2f%%, area ratio %.3f at the 95th percentile, %zu overlapping "
                "texels, %zu flipped triangles, %zu of %zu triangles kept%s\n",
                "", layout.charts, 100.0 * layout.coverage, layout.areaRatioP95, layout.overlaps, layout.flips,
                layout.trianglesOut, r.triangles, layout.error.empty() ? "" : "  FAULTY");
            ok = ok && layout.error.empty() && layout.trianglesOut == r.triangles;
        }
        if (!runs.empty()) {
            const ScalingRun& p = runs.back();
            const double growth = double(r.triangles) / double(p.triangles);
            const double timeRatio = r.seconds / p.seconds;
            std::printf("  %8s x%.1f triangles: time x%.2f, peak x%.2f", "", growth, timeRatio, r.peakMiB / p.peakMiB);
            // Steps of about ten times the triangles: at most 13 times the time
            // (scaled to the step's exact size). Smaller steps are shown only.
            if (growth >= 5) {
                const double bound = std::pow(13.0, std::log10(growth));
                std::printf(" (time at most x%.1f)%s", bound, timeRatio <= bound ? "" : "  TOO SLOW");
                ok = ok && timeRatio <= bound;
            }
            std::printf("\n");
        }
        runs.push_back(r);
    }
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    if (!ok) std::printf("  BELOW TARGET\n");
    return ok;
}

// A smooth terrain of about `triangles` triangles, 0.5 m quads.
uvtest::TriMesh scalingTerrain(double triangles) {
    const int n = std::max(2, int(std::lround(std::sqrt(triangles / 2))));
    return uvtest::rollingTerrain(n, 0.5f * float(n));
}

// A smooth sphere of about `triangles` triangles, about 1 m between rings.
uvtest::TriMesh scalingSphere(double triangles) {
    const int rings = std::max(3, int(std::lround(std::sqrt(triangles / 4))));
    return uvtest::uvSphere(float(rings) / 3.0f, rings, 2 * rings);
}

// Stretch on smooth closed surfaces ("stretch ..." runs): the 95th
// percentile of each triangle's stretch (uvtest::stretchP95, in the atlas's
// own texels) against the figure the reference atlas library reached on a
// mesh of the same kind, with at most 10% more. Coverage is shown; the
// reference's is known for the monkey head only (10.7%).
bool runStretch(const std::function<bool(const char*)>& runs) {
    struct Case {
        const char* name;
        uvtest::TriMesh (*build)();
        double reference;  // the reference's 95th percentile
    };
    const Case cases[] = {
        {"stretch bumpy sphere 10k", [] { return uvtest::bumpySphere(50); }, 1.13},
        {"stretch bumpy sphere 100k", [] { return uvtest::bumpySphere(158); }, 1.135},
        {"stretch uv sphere", [] { return uvtest::uvSphere(1, 16, 32); }, 1.10},
        {"stretch monkey head", [] { return uvtest::monkeyHead(98); }, 1.22},
    };
    bool ok = true;
    for (const Case& c : cases) {
        if (!runs(c.name)) continue;
        const uvtest::TriMesh mesh = c.build();
        const Figures f = unwrapMesh(mesh);
        const double bound = 1.1 * c.reference;
        const bool fits = !f.unchanged && f.error.empty() && f.flips == 0 && f.overlaps == 0 &&
                          f.trianglesOut == f.triangles && f.stretchP95 <= bound;
        std::printf(
            "%s\n  %zu triangles, %zu charts, coverage %.2f%%, %.2f s\n  stretch %.3f at the 95th percentile "
            "(reference %.3f, target at most %.3f)%s\n",
            c.name, f.triangles, f.charts, 100.0 * f.coverage, f.seconds, f.stretchP95, c.reference, bound,
            fits ? "" : "  BELOW TARGET");
        ok = ok && fits;
    }
    return ok;
}

// One mesh of many separate boxes of 12 triangles (uvtest::scatteredBoxes) for
// each count of pieces given: time, peak memory against the bound and the
// layout, as runScaling reports them, beside the reference library's
// coverage.
bool runPiecesScaling(const std::vector<int>& pieces, const std::string& executable) {
    std::vector<double> triangles;
    for (int n : pieces) triangles.push_back(12.0 * n);
    const bool ok = runScaling(
        "scaling pieces", [](double t) { return uvtest::scatteredBoxes(int(std::lround(t / 12))); }, triangles,
        executable);
    std::printf("  reference   coverage 47%% at 10 000 pieces, 39%% at 30 000 (in an atlas of the same size)\n");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string samples = argc >= 2 ? argv[1] : "/usr/share/assimp/models";
    const std::string only = argc >= 3 ? argv[2] : "";
    auto runs = [&](const char* name) { return std::string(name).find(only) != std::string::npos; };
    bool ok = true;
    if (runs("flat-shaded head") || runs("smooth-shaded head")) {
        const uvtest::TriMesh head = uvtest::monkeyHead(98);
        // Reference: 1 981 charts / 4.1% / 533 s flat, 464 charts / 10.7% / 305 s smooth.
        if (runs("flat-shaded head")) {
            Figures flat = unwrapMesh(uvtest::flatShaded(head));
            ok = report("flat-shaded head", flat, {10, 0.04, 4000},
                        "1981 charts, 4.1% coverage, 533 s on the flat monkey head") &&
                 ok;
            std::printf("  time ratio  %.4f of the reference\n", flat.seconds / 533.0);
        }
        if (runs("smooth-shaded head")) {
            Figures smooth = unwrapMesh(head);
            ok = report("smooth-shaded head", smooth, {10, 0.38, 0},
                        "464 charts, 10.7% coverage, 305 s on the smooth monkey head") &&
                 ok;
            std::printf("  time ratio  %.4f of the reference\n", smooth.seconds / 305.0);
        }
    }
    const std::string engine = samples + "/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    if (!runs("2CylinderEngine.glb"))
        ;
    else if (std::filesystem::exists(engine))
        ok = report("2CylinderEngine.glb", unwrapFile(engine), {20, 0.0, 0}, nullptr) && ok;
    else
        std::printf("2CylinderEngine.glb: not found under %s, skipped\n", samples.c_str());
    if (runs("assorted parts"))
        ok = report("assorted parts", unwrapMesh(assortedParts()), {30, 0.70, 0}, nullptr) && ok;
    if (runs("wavy torus")) ok = report("wavy torus", unwrapMesh(wavyTorus()), {30, 0.70, 0}, nullptr) && ok;
    if (runs("smooth terrain"))
        ok = report("smooth terrain", unwrapMesh(uvtest::rollingTerrain(100, 100, 2.0)), {5, 0.80, 1, 1.62},
                    "1 chart, 82% coverage, area ratio 1.62 at the 95th percentile on a 100 x 100-quad terrain") &&
             ok;
    ok = runStretch(runs) && ok;
    const std::string executable = argc >= 4 ? argv[3] : testsupport::executablePath();
    if (runs("scaling terrain")) ok = runScaling("scaling terrain", scalingTerrain, {1e4, 1e5, 1e6}, executable) && ok;
    if (runs("scaling sphere"))
        ok = runScaling("scaling sphere", scalingSphere, {1e4, 1e5, 1e6, 2e6}, executable) && ok;
    if (runs("scaling pieces")) ok = runPiecesScaling({10000, 30000, 100000}, executable) && ok;
    return ok ? 0 : 1;
}
