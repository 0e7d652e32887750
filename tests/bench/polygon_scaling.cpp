// How the triangulation time of one polygon grows with its corner count: for
// each outline, one polygon of N corners and one of 10 N, triangulated in
// this process. Prints the processor time of each and their ratio; ear
// clipping whose searches stay local keeps the ratio near 10 (a little more
// for the logarithm), one that looks at every corner for every ear comes near
// 100. The clustered outlines put many corners where a grid of equal cells
// over the polygon would hold them in one cell.
//
//   bench_polygon_scaling [N]   (N = 20000 by default)
//
// Exits with 1 when a ratio reaches 30.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fbxsdk/fbxsdk.h"

using namespace fbxsdk;

namespace {

const double kTurn = 6.283185307179586;

// Half the corners on a wide arc, the other half back along a tiny arc at its
// centre: a round outline with a thin cut to the centre.
std::vector<FbxVector4> ClusteredArc(int n) {
    std::vector<FbxVector4> p;
    const int half = n / 2;
    for (int i = 0; i < half; ++i) {
        const double a = 0.1 + (kTurn - 0.2) * i / (half - 1);
        p.emplace_back(std::cos(a), std::sin(a), 0.0);
    }
    for (int i = 0; i < n - half; ++i) {
        const double a = kTurn - 0.1 - (kTurn - 0.2) * i / (n - half - 1);
        p.emplace_back(1e-4 * std::cos(a), 1e-4 * std::sin(a), 0.0);
    }
    return p;
}

// A round outline with one corner a million radii out.
std::vector<FbxVector4> FarCorner(int n) {
    std::vector<FbxVector4> p;
    for (int i = 0; i < n - 1; ++i) {
        const double a = kTurn * i / (n - 1);
        p.emplace_back(std::cos(a), std::sin(a), 0.0);
        if (i == 0) p.emplace_back(1e6 * std::cos(kTurn / 2 / (n - 1)), 1e6 * std::sin(kTurn / 2 / (n - 1)), 0.0);
    }
    return p;
}

// A star whose every other corner lies halfway in, and in a cluster: its
// last tenth of the corners squeezed into a thousandth of the turn.
std::vector<FbxVector4> ClusteredStar(int n) {
    std::vector<FbxVector4> p;
    const int spread = n - n / 10;
    for (int i = 0; i < n; ++i) {
        const double a =
            i < spread ? 0.999 * kTurn * i / spread : 0.999 * kTurn + 0.001 * kTurn * (i - spread) / (n - spread);
        const double r = i % 2 == 1 ? 0.5 : 1.0;
        p.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
    }
    return p;
}

std::vector<FbxVector4> Round(int n) {
    std::vector<FbxVector4> p;
    for (int i = 0; i < n; ++i) p.emplace_back(std::cos(kTurn * i / n), std::sin(kTurn * i / n), 0.0);
    return p;
}

// Processor seconds to triangulate the polygon; -1 when the triangles are
// not n - 2.
double Triangulate(const std::vector<FbxVector4>& points) {
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "bench");
    FbxMesh* mesh = FbxMesh::Create(scene, "polygon");
    mesh->SetControlPoints(points);
    std::vector<int> corners(points.size());
    for (size_t i = 0; i < corners.size(); ++i) corners[i] = int(i);
    mesh->SetPolygons(corners, {0});
    const std::clock_t start = std::clock();
    FbxGeometryConverter(manager).Triangulate(scene, true, false);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    const bool whole = mesh->GetPolygonCount() == int(points.size()) - 2;
    manager->Destroy();
    return whole ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (small < 100) {
        std::fprintf(stderr, "Usage: bench_polygon_scaling [N >= 100]\n");
        return 2;
    }
    struct Shape {
        const char* name;
        std::function<std::vector<FbxVector4>(int)> outline;
    };
    const std::vector<Shape> shapes = {{"round", Round},
                                       {"half the corners on a tiny arc", ClusteredArc},
                                       {"round, one corner far out", FarCorner},
                                       {"star with a clustered tenth", ClusteredStar}};
    std::printf("%-34s %8s %9s %8s %9s %7s\n", "outline", "corners", "cpu s", "corners", "cpu s", "ratio");
    bool ok = true;
    for (const Shape& shape : shapes) {
        const double t0 = Triangulate(shape.outline(small));
        const double t1 = Triangulate(shape.outline(small * 10));
        const double ratio = t1 / std::max(t0, 1e-3);
        std::printf("%-34s %8d %9.3f %8d %9.3f %7.1f\n", shape.name, small, t0, small * 10, t1, ratio);
        std::fflush(stdout);
        if (t0 < 0 || t1 < 0) {
            std::printf("%s: the triangulation did not cover the polygon\n", shape.name);
            ok = false;
        }
        if (!(ratio < 30.0)) ok = false;
    }
    return ok ? 0 : 1;
}
