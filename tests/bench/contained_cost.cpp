// What running the Assimp road in a child process costs on large legitimate
// files: an OBJ mesh of 2 million triangles on shared vertices, a DAE file of
// 500 000 triangles with 200 nodes animated with 2 000 keys each, and a DXF
// file of 200 000 faces. Each executable given converts each file `runs`
// times; the median wall time, processor time and peak memory are printed.
//
//   bench_contained_cost [runs] [kestrune executable...]
//
// With no executable the built one is measured.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assimp_inputs.h"
#include "test_support.h"

namespace {

// A grid of `side` x `side` vertices and its 2 (side - 1)^2 triangles;
// coordinates are written with six decimals, as modelling tools write them.
struct Grid {
    int side;
    std::string Vertex(int i, const char* separator) const {
        return std::to_string(double(i % side)) + separator + std::to_string(double(i / side)) + separator +
               std::to_string(0.0);
    }
};

std::string Obj(int side) {
    const Grid grid{side};
    std::string obj = "o geo_GRP\n";
    obj.reserve(size_t(side) * side * 60);
    for (int i = 0; i < side * side; ++i) obj += "v " + grid.Vertex(i, " ") + "\n";
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
            obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\n";
            obj += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
        }
    }
    return obj;
}

std::string Dae(int side, int animatedNodes, int keys) {
    const Grid grid{side};
    std::string positions, indices;
    for (int i = 0; i < side * side; ++i) positions += grid.Vertex(i, " ") + " ";
    int triangles = 0;
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (int v : {a, b, d, a, d, c}) indices += std::to_string(v) + " ";
            triangles += 2;
        }
    }
    const std::string count = std::to_string(side * side);
    const std::string geometry =
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
        std::to_string(3 * side * side) + "\">" + positions +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"" + count +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"" +
        std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + indices +
        "</p></triangles></mesh></geometry></library_geometries>\n";
    std::string animations, nodes = "<node id=\"mesh\" name=\"mesh\"><instance_geometry url=\"#g\"/></node>";
    for (int i = 0; i < animatedNodes; ++i) {
        animations += assimpinputs::DaeTranslation(i, keys);
        nodes += assimpinputs::DaeAnimatedNode(i);
    }
    std::string doc = assimpinputs::DaeDocument(animations, nodes);
    return doc.insert(doc.find("<library_visual_scenes>"), geometry);
}

// `faces` 3DFACE entities, in rows of 1 000, on the layer "geo_GRP" but the
// first (a file of two layers gives a node to each).
std::string Dxf(int faces) {
    std::string dxf = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < faces; ++i) {
        const char* layer = i == 0 ? "0" : "geo_GRP";
        const std::string x = std::to_string(i % 1000), y = std::to_string(i / 1000);
        const std::string x1 = std::to_string(i % 1000 + 1), y1 = std::to_string(i / 1000 + 1);
        dxf += std::string("0\n3DFACE\n8\n") + layer + "\n10\n" + x + "\n20\n" + y + "\n30\n0\n11\n" + x1 + "\n21\n" +
               y + "\n31\n0\n12\n" + x1 + "\n22\n" + y1 + "\n32\n0\n13\n" + x1 + "\n23\n" + y1 + "\n33\n0\n";
    }
    return dxf + "0\nENDSEC\n0\nEOF\n";
}

struct Figures {
    int status = -1;
    double wall = 0.0, cpu = 0.0;
    long peakKiB = 0;
};

Figures Convert(const std::string& kestrune, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"-f", "%e %U %S %M", kestrune};
    command.insert(command.end(), args.begin(), args.end());
    const testsupport::RunResult r = testsupport::run("/usr/bin/time", command, "", 900);
    Figures f;
    const size_t line = r.err.find_last_of('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    double user = 0, system = 0;
    if (std::sscanf(r.err.c_str() + (line == std::string::npos ? 0 : line + 1), "%lf %lf %lf %ld", &f.wall, &user,
                    &system, &f.peakKiB) == 4)
        f.cpu = user + system;
    f.status = r.status;
    return f;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty()) programs.push_back(testsupport::executablePath());
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrune-contained-cost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    struct Input {
        const char* name;
        std::string bytes;
        bool animation;
    };
    // 1 001 x 1 001 vertices make 2 000 000 triangles; 501 x 501 make 500 000.
    const Input inputs[] = {
        {"mesh2m.obj", Obj(1001), false},
        {"anim500k.dae", Dae(501, 200, 2000), true},
        {"faces200k.dxf", Dxf(200000), false},
    };
    std::printf("%-14s %9s  %-40s %6s %8s %8s %9s\n", "input", "MB", "program", "status", "wall s", "cpu s",
                "peak MiB");
    for (const Input& input : inputs) {
        const std::string path = (dir / input.name).string();
        std::ofstream(path, std::ios::binary) << input.bytes;
        // The programs take turns, so that a machine busy for a while weighs
        // on each alike.
        std::vector<std::vector<Figures>> figures(programs.size());
        for (int i = 0; i < runs; ++i) {
            for (size_t p = 0; p < programs.size(); ++p) {
                std::vector<std::string> args = {"-i", path, "-m", (dir / "model.json").string()};
                if (input.animation) args.insert(args.end(), {"-a", (dir / "anim.json").string()});
                figures[p].push_back(Convert(programs[p], args));
            }
        }
        for (size_t p = 0; p < programs.size(); ++p) {
            std::vector<double> wall, cpu, peak;
            for (const Figures& f : figures[p]) {
                wall.push_back(f.wall);
                cpu.push_back(f.cpu);
                peak.push_back(double(f.peakKiB) / 1024.0);
            }
            std::printf("%-14s %9.1f  %-40s %6d %8.2f %8.2f %9.0f\n", input.name, double(input.bytes.size()) / 1e6,
                        programs[p].c_str(), figures[p].back().status, Median(wall), Median(cpu), Median(peak));
            std::fflush(stdout);
        }
    }
    if (!std::getenv("KEEP_INPUTS"))
        std::filesystem::remove_all(dir);
    else
        std::printf("inputs kept in %s\n", dir.c_str());
    return 0;
}
