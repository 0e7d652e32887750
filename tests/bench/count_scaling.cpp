// How the conversion time grows with one count of the input: for each shape,
// an input written here at two sizes, the larger holding ten times the count
// of the smaller, converted by the kestrune executable. Prints each time and
// the ratio of the two; a conversion whose time grows with the count keeps
// the ratio near 10, one whose time grows with its square comes near 100.
//
//   bench_count_scaling [kestrune executable] [--large]
//
// Each run is a child process, timed by the processor time it takes (user
// and system, so that the load of other processes on the machine does not
// count; the fastest of three runs for the small input, one for the large). With --large only the
// larger inputs are converted, once each: for timing another build of the
// program on them. Exits with 1 when a conversion fails or a ratio reaches 30.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "fbx_test_writer.h"
#include "test_support.h"

using benchsupport::CpuRun;
using namespace fbxtest;

namespace {

// One skinned triangle's accessors: positions, joints (all 0) and weights.
const char kTriangleAccessors[] =
    "\"accessors\":["
    "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},"
    "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"VEC4\"},"
    "{\"bufferView\":2,\"componentType\":5126,\"count\":3,\"type\":\"VEC4\"}],"
    "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
    "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":24},{\"buffer\":0,\"byteOffset\":60,\"byteLength\":48}],"
    "\"buffers\":[{\"byteLength\":108}]";

std::string TriangleBytes() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t joints[12] = {};
    const float weights[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::string bin(reinterpret_cast<const char*>(positions), sizeof positions);
    bin.append(reinterpret_cast<const char*>(joints), sizeof joints);
    bin.append(reinterpret_cast<const char*>(weights), sizeof weights);
    return bin;
}

const char kPrimitive[] = "{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2}}";

// A chain of `depth` nodes below the first, and a skinned triangle beside it
// whose joints are the deepest `joints` nodes of the chain.
std::string ChainGlb(int depth, int joints) {
    std::string nodes;
    for (int i = 0; i < depth; ++i) {
        nodes += "{\"name\":\"j" + std::to_string(i) + "\"";
        if (i == 0) nodes += ",\"children\":[1," + std::to_string(depth) + "]";
        if (i > 0 && i + 1 < depth) nodes += ",\"children\":[" + std::to_string(i + 1) + "]";
        nodes += "},";
    }
    nodes += "{\"name\":\"body\",\"mesh\":0,\"skin\":0}";
    std::string list;
    for (int i = depth - joints; i < depth; ++i) list += (list.empty() ? "" : ",") + std::to_string(i);
    const std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
                             nodes + "],\"meshes\":[{\"primitives\":[" + kPrimitive + "]}],\"skins\":[{\"joints\":[" +
                             list + "]}]," + kTriangleAccessors + "}";
    return benchsupport::GlbContainer(json, TriangleBytes());
}

// `count` skinned nodes below a root, all with one mesh of `count` primitives.
std::string SharedMeshGlb(int count) {
    std::string nodes = "{\"name\":\"root\",\"children\":[";
    for (int i = 1; i <= count; ++i) nodes += (i > 1 ? "," : "") + std::to_string(i);
    nodes += "]}";
    for (int i = 1; i <= count; ++i) nodes += ",{\"name\":\"n" + std::to_string(i) + "\",\"mesh\":0,\"skin\":0}";
    std::string primitives;
    for (int i = 0; i < count; ++i) primitives += (i ? "," : "") + std::string(kPrimitive);
    const std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
                             nodes + "],\"meshes\":[{\"primitives\":[" + primitives +
                             "]}],\"skins\":[{\"joints\":[0]}]," + kTriangleAccessors + "}";
    return benchsupport::GlbContainer(json, TriangleBytes());
}

// FBX scenes hold the node every conversion needs.
SceneBuilder FbxWithGeoGroup(int64_t* group = nullptr) {
    SceneBuilder b;
    int64_t id = b.AddModel("geo_GRP");
    if (group) *group = id;
    return b;
}

std::string ModelProperties(int count) {
    SceneBuilder b = FbxWithGeoGroup();
    std::vector<Element> properties;
    for (int i = 0; i < count; ++i) properties.push_back(PDouble("p" + std::to_string(i), i));
    b.AddProperties(b.AddModel("crowded"), std::move(properties));
    return b.Ascii();
}

std::string CurveNodeChannels(int count) {
    SceneBuilder b = FbxWithGeoGroup();
    std::vector<std::pair<std::string, double>> channels;
    for (int i = 0; i < count; ++i) channels.emplace_back("c" + std::to_string(i), i);
    int64_t layer = b.AddLayer(b.AddStack("Take"));
    b.AddCurveNode(layer, b.AddModel("animated"), "Lcl Translation", "T", channels);
    return b.Ascii();
}

std::string CurveNodeCurves(int count) {
    SceneBuilder b = FbxWithGeoGroup();
    int64_t layer = b.AddLayer(b.AddStack("Take"));
    int64_t curveNode = b.AddCurveNode(layer, b.AddModel("animated"), "Lcl Translation", "T", {{"X", 0}});
    for (int i = 0; i < count; ++i) b.AddCurve(curveNode, "c" + std::to_string(i), {{0.0, float(i)}});
    return b.Ascii();
}

std::string TakesOfOneNode(int count) {
    SceneBuilder b = FbxWithGeoGroup();
    int64_t model = b.AddModel("animated");
    for (int i = 0; i < count; ++i) {
        int64_t layer = b.AddLayer(b.AddStack("Take" + std::to_string(i)));
        int64_t curveNode = b.AddCurveNode(layer, model, "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        b.AddCurve(curveNode, "X", {{0.0, 0.0f}, {1.0, float(i)}});
    }
    return b.Ascii();
}

std::string BlendShapeChannels(int count) {
    SceneBuilder b = FbxWithGeoGroup();
    b.AddLayer(b.AddStack("Take"));
    int64_t mesh = b.AddMesh(b.AddModel("C_head_GEO"), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3});
    int64_t shape = b.AddBlendShape(mesh, "shapes");
    for (int i = 0; i < count; ++i) b.AddBlendShapeChannel(shape, "shape" + std::to_string(i));
    return b.Ascii();
}

// Meshes that all name one node (which takes the first).
std::string Meshes(int count) {
    int64_t group = 0;
    SceneBuilder b = FbxWithGeoGroup(&group);
    for (int i = 0; i < count; ++i) b.AddMesh(group, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, -4});
    return b.Ascii();
}

// One polygon of `count` corners around the centre: round, or a star whose
// every other corner lies halfway in.
std::string PolygonCorners(int count, bool star) {
    int64_t group = 0;
    SceneBuilder b = FbxWithGeoGroup(&group);
    std::vector<double> vertices;
    std::vector<int32_t> polygon;
    for (int i = 0; i < count; ++i) {
        const double angle = 6.283185307179586 * i / count;
        const double r = star && i % 2 == 1 ? 0.5 : 1.0;
        vertices.insert(vertices.end(), {r * std::cos(angle), r * std::sin(angle), 0.0});
        polygon.push_back(i + 1 < count ? i : ~i);
    }
    b.AddMesh(group, vertices, polygon);
    return b.Ascii();
}

struct Shape {
    const char* name;
    int small;  // the larger input holds ten times as many
    std::function<std::string(int)> input;
    const char* extension;
    std::vector<std::string> outputs;  // option and file name, pairs
};

}  // namespace

int main(int argc, char** argv) {
    std::string kestrune = testsupport::executablePath();
    bool largeOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            largeOnly = true;
        else
            kestrune = argv[i];
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrune-count-scaling-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const std::vector<Shape> shapes = {
        {"skin joints along a chain (GLB)", 10000, [](int n) { return ChainGlb(n, n); }, "glb", {"-o", "out.glb"}},
        {"root bone, chain with a joint per 20 levels",
         2000,
         [](int n) { return ChainGlb(n, n / 20); },
         "glb",
         {"-g", "scene.json"}},
        {"nodes sharing a mesh of as many primitives",
         2000,
         SharedMeshGlb,
         "glb",
         {"-o", "out.glb", "-g", "scene.json"}},
        {"properties of one model (FBX)", 20000, ModelProperties, "fbx", {"-m", "model.json"}},
        {"channels of one curve node", 20000, CurveNodeChannels, "fbx", {"-m", "model.json"}},
        {"curves of one curve node", 10000, CurveNodeCurves, "fbx", {"-m", "model.json"}},
        {"takes animating one node", 1000, TakesOfOneNode, "fbx", {"-m", "model.json"}},
        {"blend-shape channels of one mesh", 10000, BlendShapeChannels, "fbx", {"-m", "model.json"}},
        {"meshes", 10000, Meshes, "fbx", {"-m", "model.json"}},
        {"corners of one round polygon",
         20000,
         [](int n) { return PolygonCorners(n, false); },
         "fbx",
         {"-m", "model.json"}},
        {"corners of one star polygon",
         20000,
         [](int n) { return PolygonCorners(n, true); },
         "fbx",
         {"-m", "model.json"}},
    };

    std::printf("%-46s %8s %9s %8s %9s %7s\n", "shape", "count", "cpu s", "count", "cpu s", "ratio");
    bool ok = true;
    for (const Shape& shape : shapes) {
        double seconds[2] = {0.0, 0.0};
        for (int size = largeOnly ? 1 : 0; size < 2; ++size) {
            const int count = size == 0 ? shape.small : shape.small * 10;
            const std::string input = (dir / ("input." + std::string(shape.extension))).string();
            testsupport::writeFile(input, shape.input(count));
            std::vector<std::string> args = {kestrune, "-i", input};
            for (size_t k = 0; k < shape.outputs.size(); k += 2) {
                args.push_back(shape.outputs[k]);
                args.push_back((dir / shape.outputs[k + 1]).string());
            }
            double best = 1e30;
            for (int run = 0; run < (size == 0 ? 3 : 1); ++run) {
                const double t = CpuRun(args, (dir / shape.outputs[1]).string());
                if (t < 0) {
                    std::printf("%s: the conversion of %d failed\n", shape.name, count);
                    ok = false;
                }
                best = std::min(best, t);
            }
            seconds[size] = best;
        }
        if (largeOnly) {
            std::printf("%-46s %8s %9s %8d %9.3f\n", shape.name, "", "", shape.small * 10, seconds[1]);
            std::fflush(stdout);
            continue;
        }
        const double ratio = seconds[1] / seconds[0];
        std::printf("%-46s %8d %9.3f %8d %9.3f %7.1f\n", shape.name, shape.small, seconds[0], shape.small * 10,
                    seconds[1], ratio);
        std::fflush(stdout);
        if (!(ratio < 30.0)) ok = false;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ok ? 0 : 1;
}
