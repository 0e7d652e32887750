// Axis and unit conversion, pivot reset and mesh clean-up keep what they
// must keep: every node's world transform over time, and the mesh surface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "fbx_load_helpers.h"
#include "fbx_test_writer.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

const std::vector<double> kTimes = {0.0, 0.2, 0.5, 1.0, 1.3, 2.0, 3.0};

std::vector<FbxNode*> AllNodes(FbxScene* scene) {
    std::vector<FbxNode*> out;
    std::function<void(FbxNode*)> walk = [&](FbxNode* n) {
        out.push_back(n);
        for (int i = 0; i < n->GetChildCount(); ++i) walk(n->GetChild(i));
    };
    walk(scene->GetRootNode());
    return out;
}

using WorldTable = std::map<std::string, std::vector<FbxAMatrix>>;

// World transforms of every node below the root (the root itself is not converted).
WorldTable Worlds(FbxScene* scene) {
    WorldTable t;
    for (FbxNode* n : AllNodes(scene)) {
        if (n == scene->GetRootNode()) continue;
        for (double s : kTimes) t[n->GetName()].push_back(n->EvaluateGlobalTransform(Seconds(s)));
        t[std::string(n->GetName()) + "@static"].push_back(n->EvaluateGlobalTransform());
    }
    return t;
}

void ExpectSameWorlds(const WorldTable& expected, const WorldTable& actual, double tolerance, const char* what) {
    for (const auto& e : expected) {
        auto a = actual.find(e.first);
        ASSERT_NE(a, actual.end()) << e.first;
        ASSERT_EQ(a->second.size(), e.second.size());
        for (size_t k = 0; k < e.second.size(); ++k)
            for (int i = 0; i < 16; ++i)
                ASSERT_NEAR(a->second[k].Buffer()[i], e.second[k].Buffer()[i], tolerance)
                    << what << ": node " << e.first << " sample " << k << " element " << i;
    }
}

WorldTable Transformed(const WorldTable& t, const FbxAMatrix& c) {
    WorldTable r = t;
    for (auto& e : r)
        for (auto& m : e.second) m = c * m;
    return r;
}

Key Lin(double s, float v) {
    Key k;
    k.seconds = s;
    k.value = v;
    k.flags = 4;
    return k;
}

Key Cub(double s, float v, float slope) {
    Key k;
    k.seconds = s;
    k.value = v;
    k.flags = 8 | 0x400;
    k.data[0] = slope;
    k.data[1] = slope;
    k.data[2] = PackWeights(1.0f / 3, 1.0f / 3);
    return k;
}

// A two-level tree with pivots, pre-rotation, a rotation order, and
// translation, rotation and scale curves on the root's child.
SceneBuilder PivotScene() {
    SceneBuilder b;
    int64_t a = b.AddModel("A");
    b.AddProperties(
        a, {PDouble3("Lcl Translation", 1, 2, 3, "Lcl Translation"),
            PDouble3("Lcl Rotation", 10, 20, 30, "Lcl Rotation"), PDouble3("Lcl Scaling", 1, 2, 0.5, "Lcl Scaling"),
            PDouble3("RotationPivot", 0.5, -1, 2), PDouble3("RotationOffset", 0.25, 0, 1),
            PDouble3("ScalingPivot", 1, 0.5, -0.5), PDouble3("ScalingOffset", 0, 0.5, 0),
            PDouble3("PreRotation", -90, 0, 15), PDouble3("PostRotation", 0, 30, 0), PEnum("RotationOrder", 4)});
    int64_t bnode = b.AddModel("B", a);
    b.AddProperties(bnode, {PDouble3("Lcl Translation", 0, 0, 5, "Lcl Translation"), PDouble3("RotationPivot", 1, 1, 1),
                            PDouble3("Lcl Rotation", 0, 45, 0, "Lcl Rotation"), PEnum("RotationOrder", 2)});
    int64_t c = b.AddModel("C", bnode);
    b.AddProperties(c, {PDouble3("Lcl Translation", 2, 0, 0, "Lcl Translation")});
    int64_t layer = b.AddLayer(b.AddStack("Take"));
    int64_t t = b.AddCurveNode(layer, a, "Lcl Translation", "T", {{"X", 1}, {"Y", 2}, {"Z", 3}});
    b.AddCurve(t, "Z", {Lin(0, 3), Lin(2, -1)});
    int64_t r = b.AddCurveNode(layer, a, "Lcl Rotation", "R", {{"X", 10}, {"Y", 20}, {"Z", 30}});
    b.AddCurve(r, "Y", {Cub(0, 20, 0), Cub(1, 80, 30), Cub(2, 20, 0)});
    int64_t s = b.AddCurveNode(layer, a, "Lcl Scaling", "S", {{"X", 1}, {"Y", 2}, {"Z", 0.5}});
    b.AddCurve(s, "X", {Lin(0, 1), Lin(2, 3)});
    int64_t br = b.AddCurveNode(layer, bnode, "Lcl Rotation", "R", {{"X", 0}, {"Y", 45}, {"Z", 0}});
    b.AddCurve(br, "X", {Lin(0.5, 0), Lin(1.5, 90)});
    return b;
}

FbxAMatrix AxisMatrix(const double m[3][3]) {
    FbxAMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.Set(j, i, m[i][j]);
    return r;
}

struct AxisCase {
    const char* label;
    int axes[6];     // up, sign, front, sign, coord, sign of the file
    double c[3][3];  // old world -> new (Y up, Z front, X coord, right-handed) world
};

class AxisConversion : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisConversion, RewritesRootChildrenAndKeepsEveryWorldTransform) {
    const AxisCase& ac = GetParam();
    SceneBuilder b = PivotScene();
    b.SetAxes(ac.axes[0], ac.axes[1], ac.axes[2], ac.axes[3], ac.axes[4], ac.axes[5]);
    auto r = LoadBytes(b.Binary(), std::string("axis_") + ac.label + ".fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxAxisSystem target(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded);
    ASSERT_NE(r->scene->GetGlobalSettings().GetAxisSystem(), target);
    WorldTable before = Worlds(r->scene);
    target.ConvertScene(r->scene);
    EXPECT_EQ(r->scene->GetGlobalSettings().GetAxisSystem(), target);
    ExpectSameWorlds(Transformed(before, AxisMatrix(ac.c)), Worlds(r->scene), 1e-4, ac.label);
}

INSTANTIATE_TEST_SUITE_P(Systems, AxisConversion,
                         ::testing::Values(AxisCase{"z_up_rh", {2, 1, 1, -1, 0, 1}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
                                           AxisCase{"y_up_lh", {1, 1, 2, 1, 0, -1}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                                           AxisCase{"x_up_rh", {0, 1, 2, 1, 1, -1}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
                                           AxisCase{"x_up_lh", {0, 1, 2, 1, 1, 1}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
                                           AxisCase{"z_up_lh", {2, 1, 1, 1, 0, 1}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}),
                         [](const ::testing::TestParamInfo<AxisCase>& i) { return std::string(i.param.label); });

TEST(AxisSystem, EnumerationsDescribeTheAxes) {
    FbxAxisSystem yUp(FbxAxisSystem::eYAxis, FbxAxisSystem::eParityOdd, FbxAxisSystem::eRightHanded);
    FbxAxisSystem yUpFromFile;
    ASSERT_TRUE(yUpFromFile.SetFromFileAxes(1, 1, 2, 1, 0, 1));  // up Y, front Z, X
    EXPECT_EQ(yUp, yUpFromFile);
    EXPECT_EQ(yUp, FbxAxisSystem());
    FbxAxisSystem zUp(FbxAxisSystem::eZAxis, static_cast<FbxAxisSystem::EFrontVector>(-FbxAxisSystem::eParityOdd),
                      FbxAxisSystem::eRightHanded);
    FbxAxisSystem fromFile;
    ASSERT_TRUE(fromFile.SetFromFileAxes(2, 1, 1, -1, 0, 1));
    EXPECT_EQ(zUp, fromFile);
    EXPECT_FALSE(fromFile.SetFromFileAxes(1, 1, 1, 1, 0, 1));
}

TEST(UnitConversion, ScalesTheWholeSceneThroughTheRootChildren) {
    SceneBuilder b = PivotScene();
    int64_t cam = b.AddModel("Cam", 0, "Camera");
    b.AddAttribute(cam, "Camera", {PDouble("NearPlane", 10), PDouble("FarPlane", 5000)});
    auto r = LoadBytes(b.Ascii(), "unit.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    EXPECT_TRUE(r->scene->GetGlobalSettings().GetSystemUnit() == FbxSystemUnit::cm);
    WorldTable before = Worlds(r->scene);
    FbxSystemUnit::ConversionOptions options = FbxSystemUnit::DefaultConversionOptions;
    options.mConvertRrsNodes = false;
    FbxSystemUnit::m.ConvertScene(r->scene, options);
    EXPECT_TRUE(r->scene->GetGlobalSettings().GetSystemUnit() == FbxSystemUnit::m);
    FbxAMatrix k;
    k.SetS(FbxVector4(0.01, 0.01, 0.01));
    ExpectSameWorlds(Transformed(before, k), Worlds(r->scene), 1e-6, "cm to m");
    // What the reader's two scale fix-ups rely on: the factor sits in the
    // translation and scale of the root's children only.
    FbxNode* a = FindNode(r->scene, "A");
    FbxDouble3 t = a->LclTranslation.Get(), s = a->LclScaling.Get();
    EXPECT_NEAR(t[0], 0.01, 1e-12);
    EXPECT_NEAR(s[1], 0.02, 1e-12);
    EXPECT_EQ(FindNode(r->scene, "B")->LclTranslation.Get(), FbxDouble3(0, 0, 5));
    EXPECT_EQ(FindNode(r->scene, "C")->LclTranslation.Get(), FbxDouble3(2, 0, 0));
    FbxCamera* camera = FbxCast<FbxCamera>(FindNode(r->scene, "Cam")->GetNodeAttribute());
    EXPECT_NEAR(camera->GetNearPlane(), 0.1, 1e-12);
    EXPECT_NEAR(camera->GetFarPlane(), 50, 1e-9);
}

TEST(PivotReset, FoldsThePivotSetAndKeepsWorldTransformsAtEverySample) {
    auto r = LoadBytes(PivotScene().Binary(7500), "pivot_reset.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    // Sample at the frames of the resampling rate, where the keys are exact.
    std::vector<double> frames;
    for (int f = 0; f <= 60; ++f) frames.push_back(f / 30.0);
    auto worlds = [&]() {
        std::vector<FbxAMatrix> out;
        for (FbxNode* n : AllNodes(r->scene)) {
            out.push_back(n->EvaluateGlobalTransform());
            for (double s : frames) out.push_back(n->EvaluateGlobalTransform(Seconds(s)));
        }
        return out;
    };
    std::vector<FbxAMatrix> before = worlds();
    r->scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    std::vector<FbxAMatrix> after = worlds();
    ASSERT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size(); ++k)
        for (int i = 0; i < 16; ++i) ASSERT_NEAR(after[k].Buffer()[i], before[k].Buffer()[i], 2e-4) << "sample " << k;
    for (FbxNode* n : AllNodes(r->scene)) {
        EXPECT_EQ(n->PreRotation.Get(), FbxDouble3(0, 0, 0)) << n->GetName();
        EXPECT_EQ(n->RotationPivot.Get(), FbxDouble3(0, 0, 0)) << n->GetName();
        EFbxRotationOrder order;
        n->GetRotationOrder(FbxNode::eSourcePivot, order);
        EXPECT_EQ(order, eEulerXYZ);
        // The static transform is also what the curve node channels hold.
        if (FbxAnimCurveNode* cn = n->LclRotation.GetCurveNode(false)) {
            double x = 0;
            cn->GetChannel("X").Get(&x, eFbxDouble);
            EXPECT_DOUBLE_EQ(x, n->LclRotation.Get()[0]);
        }
    }
    // Animated nodes got curves sampled at 30 frames per second.
    FbxAnimLayer* layer = r->scene->GetCurrentAnimationStack()->GetMember(0);
    FbxNode* a = FindNode(r->scene, "A");
    FbxAnimCurve* rx = a->LclRotation.GetCurve(layer, "Lcl Rotation", "X", false);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->KeyGetCount(), 61);
}

// Keys of another frame rate than the resampling one stay samples: the node
// is exact at every source key and at every frame between them. A key a tick
// away from a frame (times written in seconds) stands for that frame.
TEST(PivotReset, SourceKeysBetweenFramesStaySamples) {
    SceneBuilder b;
    int64_t a = b.AddModel("A");
    b.AddProperties(a, {PDouble3("PreRotation", -90, 0, 0), PDouble3("RotationPivot", 0, 0.5, 0)});
    std::vector<Key> keys;  // 24 keys a second, a turn that speeds up
    for (int k = 0; k < 40; ++k) {
        const double tick = k % 8 == 4 ? 1.0 / static_cast<double>(kTicksPerSecond) : 0.0;
        keys.push_back(Lin(k / 24.0 - tick, static_cast<float>(0.1 * k * k)));
    }
    int64_t r = b.AddCurveNode(b.AddLayer(b.AddStack("Take")), a, "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
    b.AddCurve(r, "Z", keys);
    auto loaded = LoadBytes(b.Binary(), "pivot_reset_24.fbx");
    ASSERT_TRUE(loaded->ok()) << loaded->error;
    FbxNode* node = FindNode(loaded->scene, "A");
    std::vector<FbxTime> times;
    for (const Key& k : keys) times.push_back(Seconds(k.seconds));
    for (int f = 0; f <= 48; ++f) times.push_back(Seconds(f / 30.0));
    std::vector<FbxAMatrix> before;
    for (const FbxTime& t : times) before.push_back(node->EvaluateGlobalTransform(t));

    loaded->scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    for (size_t k = 0; k < times.size(); ++k) {
        const FbxAMatrix after = node->EvaluateGlobalTransform(times[k]);
        for (int i = 0; i < 16; ++i) ASSERT_NEAR(after.Buffer()[i], before[k].Buffer()[i], 1e-6) << "sample " << k;
    }
    // 40 keys and 49 frames, 10 of them on a key (every sixth of a second).
    FbxAnimLayer* layer = loaded->scene->GetCurrentAnimationStack()->GetMember(0);
    FbxAnimCurve* z = node->LclRotation.GetCurve(layer, "Lcl Rotation", "Z", false);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->KeyGetCount(), 40 + 49 - 10);
}

TEST(MeshCleanUp, RemovesBadPolygonsAndTriangulatesKeepingTheArea) {
    SceneBuilder b;
    int64_t m = b.AddModel("M", 0, "Mesh");
    // 0-3 a unit square, 4-8 a concave "arrow" pentagon in the plane z = 1.
    std::vector<double> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1, 2, 2, 1, 1, 1, 1, 0, 2, 1};
    b.AddMesh(m, v, {0, 1, 2, ~3, 4, 5, 6, 7, ~8, 0, 0, 1, ~1, 0, 1, ~42, 2, 3, ~0});
    auto r = LoadBytes(b.Binary(), "mesh.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxMesh* mesh = FbxCast<FbxMesh>(FindNode(r->scene, "M")->GetNodeAttribute());
    ASSERT_EQ(mesh->GetPolygonCount(), 5);
    FbxGeometryConverter converter(r->manager);
    FbxArray<FbxNode*> affected;
    EXPECT_EQ(converter.RemoveBadPolygonsFromMeshes(r->scene, &affected), 1);
    EXPECT_EQ(affected.GetCount(), 1);
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_TRUE(converter.Triangulate(r->scene, true, false));
    EXPECT_TRUE(mesh->IsTriangleMesh());
    EXPECT_EQ(mesh->GetPolygonCount(), 2 + 3 + 1);
    double area = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const FbxVector4* points = mesh->GetControlPoints();
        FbxVector4 a = points[mesh->GetPolygonVertex(p, 0)];
        FbxVector4 e1 = points[mesh->GetPolygonVertex(p, 1)] - a;
        FbxVector4 e2 = points[mesh->GetPolygonVertex(p, 2)] - a;
        FbxVector4 n = e1.CrossProduct(e2);
        EXPECT_GT(n[2], 0) << "triangle " << p << " keeps the polygon's winding";
        area += n.Length() / 2;
    }
    EXPECT_NEAR(area, 1.0 + 3.0 + 0.5, 1e-12);
}

// Ear clipping as written out plainly: the first remaining corner that is a
// convex ear, searched again after every cut; a fan for what is left.
std::vector<int> PlainEarClipping(const std::vector<double>& x, const std::vector<double>& y, double orient) {
    const size_t n = x.size();
    auto cross = [&](size_t a, size_t b, size_t c) {
        return ((x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a])) * orient;
    };
    std::vector<size_t> idx(n);
    for (size_t i = 0; i < n; ++i) idx[i] = i;
    std::vector<int> out;
    bool clipped = true;
    while (idx.size() > 3 && clipped) {
        clipped = false;
        for (size_t i = 0; i < idx.size() && !clipped; ++i) {
            size_t a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i], c = idx[(i + 1) % idx.size()];
            if (cross(a, b, c) <= 0) continue;
            bool inside = false;
            for (size_t j : idx)
                inside = inside || (j != a && j != b && j != c && cross(a, b, j) >= 0 && cross(b, c, j) >= 0 &&
                                    cross(c, a, j) >= 0);
            if (inside) continue;
            out.insert(out.end(), {int(a), int(b), int(c)});
            idx.erase(idx.begin() + std::ptrdiff_t(i));
            clipped = true;
        }
    }
    for (size_t i = 1; i + 1 < idx.size(); ++i) out.insert(out.end(), {int(idx[0]), int(idx[i]), int(idx[i + 1])});
    return out;
}

// Triangulates the polygon of the corners (x, y) in the plane z = 0 and
// expects the triangles of plain ear clipping, corner for corner.
void ExpectPlainEarClipping(const std::vector<double>& x, const std::vector<double>& y, const std::string& what) {
    const size_t n = x.size();
    std::vector<double> v;
    std::vector<int32_t> polygon;
    double area = 0;  // twice the signed area, as the triangulation finds the winding
    for (size_t i = 0; i < n; ++i) {
        v.insert(v.end(), {x[i], y[i], 0.0});
        polygon.push_back(i + 1 < n ? int32_t(i) : ~int32_t(i));
        area += (x[i] - x[(i + 1) % n]) * (y[i] + y[(i + 1) % n]);
    }
    SceneBuilder b;
    b.AddMesh(b.AddModel("M", 0, "Mesh"), v, polygon);
    auto r = LoadBytes(b.Binary(), "polygon.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxMesh* mesh = FbxCast<FbxMesh>(FindNode(r->scene, "M")->GetNodeAttribute());
    FbxGeometryConverter(r->manager).Triangulate(r->scene, true, false);
    std::vector<int> triangles;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p)
        for (int k = 0; k < 3; ++k) triangles.push_back(mesh->GetPolygonVertex(p, k));
    EXPECT_EQ(triangles, PlainEarClipping(x, y, area >= 0 ? 1.0 : -1.0)) << what << ", " << n << " corners";
}

// Polygons in the plane z = 0 around the centre: convex ones, star shapes
// with random radii, spirals, crosses of the line y = 0 that turn back on
// themselves, all snapped to a grid so that corners are collinear or
// repeated, wound either way, from four corners to a thousand and more.
TEST(MeshCleanUp, TriangulationCutsTheFirstEarEachTime) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int shape = 0; shape < 64; ++shape) {
        const size_t n = shape < 56 ? 4 + size_t(shape) * 5 : 1200 + 100 * size_t(shape - 56);
        const int kind = shape % 4;
        const double grid = shape % 8 < 4 ? 8.0 : 1024.0;
        const double winding = shape % 16 < 8 ? 1.0 : -1.0;
        std::vector<double> x(n), y(n);
        for (size_t i = 0; i < n; ++i) {
            const double angle = 6.283185307179586 * double(i) / double(n);
            const double r = kind == 0 ? 1.0 : kind == 1 ? 0.2 + unit(rng) : kind == 2 ? 1.0 + 0.1 * double(i) : 1.0;
            const double fold = kind == 3 && i % 7 == 3 ? -0.5 : 1.0;  // a corner pulled across the centre
            x[i] = std::round(r * fold * std::cos(angle) * grid) / grid;
            y[i] = winding * std::round(r * std::sin(angle) * grid) / grid;
        }
        ExpectPlainEarClipping(x, y, "shape " + std::to_string(shape));
    }
}

// Outlines whose corners cluster: half of them on a tiny arc at the centre
// of a wide one, a round outline with one corner far out, and a star with
// random radii whose last tenth of corners is squeezed into a sliver of the
// turn (the cluster itself at a random scale, down to a millionth).
TEST(MeshCleanUp, TriangulationOfClusteredOutlinesCutsTheFirstEarEachTime) {
    const double turn = 6.283185307179586;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (size_t n : {9, 40, 301, 1500}) {
        for (double winding : {1.0, -1.0}) {
            std::vector<double> x, y;
            const size_t half = n / 2;
            for (size_t i = 0; i < n; ++i) {
                const double a = i < half ? 0.1 + (turn - 0.2) * double(i) / double(half - 1)
                                          : turn - 0.1 - (turn - 0.2) * double(i - half) / double(n - half - 1);
                const double r = i < half ? 1.0 : 1e-4;
                x.push_back(r * std::cos(a));
                y.push_back(winding * r * std::sin(a));
            }
            ExpectPlainEarClipping(x, y, "tiny arc");
            x.clear();
            y.clear();
            for (size_t i = 0; i + 1 < n; ++i) {
                x.push_back(std::cos(turn * double(i) / double(n - 1)));
                y.push_back(winding * std::sin(turn * double(i) / double(n - 1)));
                if (i == 0) {
                    x.push_back(1e6 * std::cos(turn / 2 / double(n - 1)));
                    y.push_back(winding * 1e6 * std::sin(turn / 2 / double(n - 1)));
                }
            }
            ExpectPlainEarClipping(x, y, "far corner");
            x.clear();
            y.clear();
            const double sliver = std::pow(10.0, -6.0 * unit(rng));
            const size_t spread = n - n / 10;
            for (size_t i = 0; i < n; ++i) {
                const double a = i < spread
                                     ? (1 - sliver) * turn * double(i) / double(spread)
                                     : (1 - sliver) * turn + sliver * turn * double(i - spread) / double(n - spread);
                const double r = 0.2 + unit(rng);
                x.push_back(r * std::cos(a));
                y.push_back(winding * r * std::sin(a));
            }
            ExpectPlainEarClipping(x, y, "clustered star");
        }
    }
}

}  // namespace
