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
// time or its peak memory exceeds four times the input size, or when the
// many-primitives case (a multi-material mesh) misses its targets.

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
#include "bench_support.h"
#include "graph/Scene.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "test_support.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using benchsupport::PeakKiB;
using benchsupport::Seconds;
using benchsupport::TimeRun;

namespace {

constexpr int kColumns = 500;
constexpr int kRows = 250;

template <typename T>
void append(std::string& bin, const std::vector<T>& values) {
    bin.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A grid of columns x rows quads, two triangles each, with normals and (when
// asked) UVs. With `primitives` above 1 the mesh is a multi-material one: its
// primitives share one set of vertex accessors, each with its own slice of
// the triangles (a remainder of fewer triangles than primitives is left out)
// and its own material.
std::string BuildGridGlb(int columns = kColumns, int rows = kRows, int primitives = 1, bool uv = true) {
    std::vector<float> positions, normals, uvs;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x) {
            const float u = float(x) / float(columns), v = float(y) / float(rows);
            positions.insert(positions.end(), {u * 10.0f, 0.25f * u * v, v * 5.0f});
            normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
            uvs.insert(uvs.end(), {u, v});
        }
    }
    std::vector<uint32_t> indices;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const uint32_t a = uint32_t(y * (columns + 1) + x), b = a + 1, c = a + uint32_t(columns) + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    const size_t perPrimitive = indices.size() / 3 / size_t(primitives) * 3;
    indices.resize(perPrimitive * size_t(primitives));
    if (!uv) uvs.clear();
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
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offsets[size_t(i)]) +
               ",\"byteLength\":" + std::to_string(offsets[size_t(i) + 1] - offsets[size_t(i)]) +
               ",\"target\":" + std::to_string(target) + "}";
    };
    // Accessors: positions, normals, one index list per primitive, then UVs.
    const std::string attributes = "\"attributes\":{\"POSITION\":0,\"NORMAL\":1" +
                                   (uv ? ",\"TEXCOORD_0\":" + std::to_string(2 + primitives) : std::string()) + "}";
    std::string primitiveList, indexAccessors, materials;
    for (int p = 0; p < primitives; ++p) {
        const std::string sep = p ? "," : "";
        primitiveList += sep + "{" + attributes + ",\"indices\":" + std::to_string(2 + p) +
                         (primitives > 1 ? ",\"material\":" + std::to_string(p) : "") + "}";
        indexAccessors += ",{\"bufferView\":2,\"byteOffset\":" + std::to_string(size_t(p) * perPrimitive * 4) +
                          ",\"componentType\":5125,\"type\":\"SCALAR\",\"count\":" + std::to_string(perPrimitive) + "}";
        materials += sep + "{\"name\":\"m" + std::to_string(p) + "\"}";
    }
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"grid\",\"mesh\":0}],"
        "\"meshes\":[{\"name\":\"grid\",\"primitives\":[" +
        primitiveList + "]}]," + (primitives > 1 ? "\"materials\":[" + materials + "]," : std::string()) +
        "\"accessors\":["
        "{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" +
        std::to_string(vertices) +
        ",\"min\":[0,0,0],\"max\":[10,0.25,5]},"
        "{\"bufferView\":1,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" +
        std::to_string(vertices) + "}" + indexAccessors +
        (uv ? ",{\"bufferView\":3,\"componentType\":5126,\"type\":\"VEC2\",\"count\":" + std::to_string(vertices) + "}"
            : std::string()) +
        "],"
        "\"bufferViews\":[" +
        view(0, 34962) + "," + view(1, 34962) + "," + view(3, 34963) + (uv ? "," + view(2, 34962) : std::string()) +
        "],"
        "\"buffers\":[{\"byteLength\":" +
        std::to_string(bin.size()) + "}]}";
    return benchsupport::GlbContainer(json, bin);
}

// Reads the input and writes it as GLB in this process, a few times; prints
// the fastest read and the fastest write.
int Stages(const std::string& input, const std::string& output) {
    double read = 1e9, write = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Scene> scene(SceneReadGLTF(input, ReadOptions()));
        if (!scene) return 1;
        read = std::min(read, Seconds(start));
        WriteOptions options;
        options.model = true;
        std::filesystem::remove(output);
        start = std::chrono::steady_clock::now();
        if (!SceneWriteServerGLB(output, scene.get(), options)) return 1;
        write = std::min(write, Seconds(start));
    }
    std::printf("in one process:  read %.4f s, write GLB %.4f s (fastest of 5)\n", read, write);
    return 0;
}

// Primitives and triangles of a scene's meshes, each mesh once.
void CountTriangles(const Scene& scene, size_t& primitives, size_t& triangles) {
    primitives = triangles = 0;
    for (const Geometry* geometry : scene.geometries.items) {
        for (const Mesh* mesh : geometry->meshes) {
            ++primitives;
            triangles += mesh->indices ? mesh->indices->size() / 3 : 0;
        }
    }
}

// The multi-material case: one mesh of 240 primitives over 160 801 shared
// vertices, converted to GLB and to the model document. Every primitive and
// triangle must reach the GLB output, which stays within twice the input's
// size; the GLB conversion's peak stays within four times the input, the
// model document within 1 GiB. True when all targets are met.
bool ManyPrimitives(const std::string& dir, const std::string& kestrune, long idleKiB) {
    const int kPrimitives = 240;
    const std::string input = dir + "/multi_input.glb";
    const std::string output = dir + "/multi_output.glb";
    const std::string model = dir + "/multi_model.json";
    const std::string glb = BuildGridGlb(400, 400, kPrimitives, false);
    testsupport::writeFile(input, glb);
    const double inputMiB = double(glb.size()) / (1024.0 * 1024.0);
    const std::vector<std::string> glbArgs = {kestrune, "-i", input, "-o", output};
    const std::vector<std::string> jsonArgs = {kestrune, "-i", input, "-m", model};
    const std::vector<std::string> referenceArgs = {"/usr/bin/assimp", "export", input, dir + "/multi_reference.glb",
                                                    "-fglb2"};
    // The reference takes half a minute on this file: it runs once, between
    // our rounds, and its peak is measured in the same run.
    double glbSeconds = 1e9, jsonSeconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        glbSeconds = std::min(glbSeconds, TimeRun(glbArgs, output));
        jsonSeconds = std::min(jsonSeconds, TimeRun(jsonArgs, model));
    }
    const long glbKiB = PeakKiB(glbArgs), jsonKiB = PeakKiB(jsonArgs);
    const auto start = std::chrono::steady_clock::now();
    const long referenceKiB = PeakKiB(referenceArgs);
    const double referenceSeconds = Seconds(start);
    if (glbSeconds < 0 || jsonSeconds < 0 || glbKiB <= 0 || jsonKiB <= 0) {
        std::printf("the many-primitives conversion failed\n");
        return false;
    }
    const double outputMiB = double(std::filesystem::file_size(output)) / (1024.0 * 1024.0);
    const double modelMiB = double(std::filesystem::file_size(model)) / (1024.0 * 1024.0);
    std::unique_ptr<Scene> back(SceneReadGLTF(output, ReadOptions()));
    size_t primitives = 0, triangles = 0;
    if (back) CountTriangles(*back, primitives, triangles);
    const double glbConvertMiB = double(glbKiB - idleKiB) / 1024.0;
    std::printf("\nmany primitives: input %.2f MiB, %d primitives over 160801 vertices, %zu triangles\n", inputMiB,
                kPrimitives, size_t(kPrimitives) * (320000 / kPrimitives));
    std::printf(
        "  -o out.glb: %.4f s, peak %.2f MiB (%.2f converting), output %.2f MiB (%.2fx the input), "
        "%zu primitives, %zu triangles\n",
        glbSeconds, double(glbKiB) / 1024.0, glbConvertMiB, outputMiB, outputMiB / inputMiB, primitives, triangles);
    std::printf("  -m model.json: %.4f s, peak %.2f MiB, output %.2f MiB\n", jsonSeconds, double(jsonKiB) / 1024.0,
                modelMiB);
    if (referenceSeconds > 0 && referenceKiB > 0)
        std::printf("  reference export -fglb2: %.4f s, peak %.2f MiB (time ratio %.3f)\n", referenceSeconds,
                    double(referenceKiB) / 1024.0, glbSeconds / referenceSeconds);
    const bool ok = primitives == size_t(kPrimitives) && triangles == size_t(kPrimitives) * (320000 / kPrimitives) &&
                    outputMiB <= 2.0 * inputMiB && glbConvertMiB <= 4.0 * inputMiB && jsonKiB <= 1024L * 1024L;
    std::printf("  targets (all primitives and triangles, output <= 2x input, peak <= 4x input, model <= 1 GiB): %s\n",
                ok ? "met" : "missed");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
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
            const double t = TimeRun(convertArgs, output);
            if (t < 0) {
                std::printf("the conversion failed\n");
                return 1;
            }
            convertSeconds = std::min(convertSeconds, t);
        }
        const double t = TimeRun(referenceArgs, referenceOutput);
        if (t < 0) {
            std::printf("reference export failed\n");
            return 1;
        }
        referenceSeconds = std::min(referenceSeconds, t);
    }
    const long idleKiB = PeakKiB({kestrune, "--version"});
    const long convertKiB = PeakKiB(convertArgs);
    const long referenceKiB = PeakKiB(referenceArgs);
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
    const bool many = ManyPrimitives(dir, kestrune, idleKiB);
    const bool ok = timeRatio <= 0.1 && memoryRatio <= 4.0 && many;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
