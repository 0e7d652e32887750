// Reading a 250 000-triangle GLB (written here) against the reference tool
// exporting the same file to GLB, and reading plus writing it back as GLB.
// Each measured side runs in a child process so that its peak memory is its own.
//
//   bench_gltf_convert [output folder]
//
// Prints times, the reader's peak memory over the process's own baseline and
// the ratios; exits with 1 when reading takes more than a quarter of the
// reference's time or its peak memory exceeds four times the input size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Options.h"
#include "graph/Scene.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "test_support.h"
#include "writers/gltf/SceneWriteServerGLB.h"

namespace {

constexpr int kColumns = 500;
constexpr int kRows = 250;

void putU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

template <typename T>
void append(std::string& bin, const std::vector<T>& values)
{
    bin.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A grid of kColumns x kRows quads, two triangles each, with normals and UVs.
std::string BuildGridGlb()
{
    std::vector<float> positions, normals, uvs;
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            const float u = float(x) / kColumns, v = float(y) / kRows;
            positions.insert(positions.end(), {u * 10.0f, 0.25f * u * v, v * 5.0f});
            normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
            uvs.insert(uvs.end(), {u, v});
        }
    }
    std::vector<uint32_t> indices;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const uint32_t a = uint32_t(y * (kColumns + 1) + x), b = a + 1, c = a + kColumns + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    std::string bin;
    std::vector<size_t> offsets;
    offsets.push_back(bin.size());
    append(bin, positions);
    offsets.push_back(bin.size());
    append(bin, normals);
    offsets.push_back(bin.size());
    append(bin, uvs);
    offsets.push_back(bin.size());
    append(bin, indices);
    offsets.push_back(bin.size());
    const size_t vertices = positions.size() / 3;
    auto view = [&](int i, int target) {
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offsets[size_t(i)]) + ",\"byteLength\":" +
               std::to_string(offsets[size_t(i) + 1] - offsets[size_t(i)]) + ",\"target\":" + std::to_string(target) + "}";
    };
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"grid\",\"mesh\":0}],"
        "\"meshes\":[{\"name\":\"grid\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},"
        "\"indices\":3}]}],"
        "\"accessors\":["
        "{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" + std::to_string(vertices) +
        ",\"min\":[0,0,0],\"max\":[10,0.25,5]},"
        "{\"bufferView\":1,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" + std::to_string(vertices) + "},"
        "{\"bufferView\":2,\"componentType\":5126,\"type\":\"VEC2\",\"count\":" + std::to_string(vertices) + "},"
        "{\"bufferView\":3,\"componentType\":5125,\"type\":\"SCALAR\",\"count\":" + std::to_string(indices.size()) + "}],"
        "\"bufferViews\":[" + view(0, 34962) + "," + view(1, 34962) + "," + view(2, 34962) + "," + view(3, 34963) + "],"
        "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
    while (json.size() % 4)
        json.push_back(' ');
    std::string glb = "glTF";
    putU32(glb, 2);
    putU32(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    putU32(glb, uint32_t(json.size()));
    glb += "JSON" + json;
    putU32(glb, uint32_t(bin.size()));
    glb += std::string("BIN\0", 4) + bin;
    return glb;
}

// Resident and peak resident set of this process, in KiB.
long StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(key), key) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Child: reads the input (and writes it as GLB when an output is given);
// prints "seconds baselineKiB peakKiB".
int Child(const std::string& input, const std::string& output)
{
    const long baseline = StatusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<Scene> scene(SceneReadGLTF(input, ReadOptions()));
    if (!scene)
        return 1;
    if (!output.empty()) {
        WriteOptions options;
        options.model = true;
        if (!SceneWriteServerGLB(output, scene.get(), options))
            return 1;
    }
    const double seconds = Seconds(start);
    std::printf("%f %ld %ld\n", seconds, baseline, StatusKiB("VmHWM:"));
    return 0;
}

bool RunChild(const std::vector<std::string>& args, double& seconds, long& baseline, long& peak)
{
    testsupport::RunResult r = testsupport::run("/proc/self/exe", args);
    return r.status == 0 && std::sscanf(r.out.c_str(), "%lf %ld %ld", &seconds, &baseline, &peak) == 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argc >= 4 ? argv[3] : "");

    const std::string dir = argc >= 2 ? argv[1] : testsupport::freshOutputDir("bench_gltf_convert");
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/grid_input.glb";
    const std::string glb = BuildGridGlb();
    testsupport::writeFile(input, glb);
    const double inputMiB = double(glb.size()) / (1024.0 * 1024.0);

    double readSeconds = 0, convertSeconds = 0;
    long readBase = 0, readPeak = 0, convertBase = 0, convertPeak = 0;
    if (!RunChild({"--child", input}, readSeconds, readBase, readPeak) ||
        !RunChild({"--child", input, dir + "/grid_output.glb"}, convertSeconds, convertBase, convertPeak)) {
        std::printf("the reader failed\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    testsupport::RunResult ref = testsupport::run("/usr/bin/assimp", {"export", input, dir + "/reference.glb", "-fglb2"});
    const double refSeconds = Seconds(start);
    if (ref.status != 0) {
        std::printf("reference export failed: %s\n", ref.err.c_str());
        return 1;
    }

    const double readPeakMiB = double(readPeak - readBase) / 1024.0;
    const double convertPeakMiB = double(convertPeak - convertBase) / 1024.0;
    std::printf("input: %.2f MiB, 250000 triangles\n", inputMiB);
    std::printf("read:            %.3f s, peak over baseline %.2f MiB\n", readSeconds, readPeakMiB);
    std::printf("read+write GLB:  %.3f s, peak over baseline %.2f MiB\n", convertSeconds, convertPeakMiB);
    std::printf("reference:       %.3f s\n", refSeconds);
    std::printf("time ratio read/reference: %.3f\n", readSeconds / refSeconds);
    std::printf("time ratio read+write/reference: %.3f\n", convertSeconds / refSeconds);
    std::printf("memory ratio read peak/input: %.2f\n", readPeakMiB / inputMiB);
    std::printf("memory ratio read+write peak/input: %.2f\n", convertPeakMiB / inputMiB);
    const bool ok = readSeconds <= 0.25 * refSeconds && readPeakMiB <= 4.0 * inputMiB;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
