// Converting a 250 000-triangle GLB (written here) to GLB with the kestrune
// executable, against the reference tool exporting the same file to GLB.
//
//   bench_gltf_convert [output folder]
//
// Both programs run as child processes, several times each, taking turns; the
// time of each is its fastest run (wall clock, from start to exit, so process
// start-up, reading the input and writing the output file count), which keeps
// the load of other processes on the machine out of the comparison as far as
// possible. The memory of the conversion is the executable's peak resident
// set while converting, less its peak when it converts nothing (--version). For finding hot spots, the read
// and the write are also timed on their own inside one process.
//
// Exits with 1 when the conversion takes more than a tenth of the reference's
// time or its peak memory exceeds four times the input size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads the input and writes it as GLB in this process, a few times; prints
// the fastest read and the fastest write.
int Stages(const std::string& input, const std::string& output)
{
    double read = 1e9, write = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Scene> scene(SceneReadGLTF(input, ReadOptions()));
        if (!scene)
            return 1;
        read = std::min(read, Seconds(start));
        WriteOptions options;
        options.model = true;
        std::filesystem::remove(output);
        start = std::chrono::steady_clock::now();
        if (!SceneWriteServerGLB(output, scene.get(), options))
            return 1;
        write = std::min(write, Seconds(start));
    }
    std::printf("in one process:  read %.4f s, write GLB %.4f s (fastest of 5)\n", read, write);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc >= 2 ? argv[1] : testsupport::freshOutputDir("bench_gltf_convert");
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/grid_input.glb";
    const std::string output = dir + "/grid_output.glb";
    const std::string glb = BuildGridGlb();
    testsupport::writeFile(input, glb);
    const double inputMiB = double(glb.size()) / (1024.0 * 1024.0);
    const std::string kestrune = testsupport::executablePath();

    const std::vector<std::string> convertArgs = {kestrune, "-i", input, "-o", output};
    const std::string referenceOutput = dir + "/reference.glb";
    const std::vector<std::string> referenceArgs = {"/usr/bin/assimp", "export", input, referenceOutput, "-fglb2"};

    // Rounds of five conversions and one reference export, so that both meet
    // the same load; the fastest run of each counts.
    double convertSeconds = 1e9, referenceSeconds = 1e9;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 5; ++i) {
            const double t = testsupport::timedRun(convertArgs, output);
            if (t < 0) {
                std::printf("the conversion failed\n");
                return 1;
            }
            convertSeconds = std::min(convertSeconds, t);
        }
        const double t = testsupport::timedRun(referenceArgs, referenceOutput);
        if (t < 0) {
            std::printf("reference export failed\n");
            return 1;
        }
        referenceSeconds = std::min(referenceSeconds, t);
    }
    const long idleKiB = testsupport::peakKiB({kestrune, "--version"});
    const long convertKiB = testsupport::peakKiB(convertArgs);
    const long referenceKiB = testsupport::peakKiB(referenceArgs);
    if (idleKiB <= 0 || convertKiB <= 0 || referenceKiB <= 0) {
        std::printf("measuring the peak memory failed\n");
        return 1;
    }

    const double peakMiB = double(convertKiB) / 1024.0;
    const double conversionMiB = double(convertKiB - idleKiB) / 1024.0;
    std::printf("input: %.2f MiB, 250000 triangles\n", inputMiB);
    std::printf("kestrune -i in.glb -o out.glb: %.4f s, peak %.2f MiB (%.2f MiB idle, %.2f MiB converting)\n",
                convertSeconds, peakMiB, double(idleKiB) / 1024.0, conversionMiB);
    std::printf("reference export -fglb2:       %.4f s, peak %.2f MiB\n", referenceSeconds,
                double(referenceKiB) / 1024.0);
    if (Stages(input, dir + "/grid_stages.glb") != 0) {
        std::printf("the in-process conversion failed\n");
        return 1;
    }
    const double timeRatio = convertSeconds / referenceSeconds;
    const double memoryRatio = conversionMiB / inputMiB;
    std::printf("time ratio conversion/reference: %.3f (target <= 0.1)\n", timeRatio);
    std::printf("memory ratio conversion peak/input: %.2f (target <= 4; whole process %.2f)\n", memoryRatio,
                peakMiB / inputMiB);
    const bool ok = timeRatio <= 0.1 && memoryRatio <= 4.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
