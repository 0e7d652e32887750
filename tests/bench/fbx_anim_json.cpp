// Converting a binary FBX file of 2 000 animated nodes with 240 keys on each
// of their nine translation, rotation and scaling curves (about 50 MB,
// written here) to an animation JSON document (-a), against the GLB output
// of the same file (-o) as the reference in the same run.
//
//   bench_fbx_anim_json [output folder]
//
// Both conversions run as child processes, taking turns; the time of each is
// its fastest run (wall clock, start to exit). The memory of a conversion is
// the executable's peak resident set while converting, less its peak when it
// converts nothing (--version).
//
// Exits with 1 when the animation conversion's memory exceeds four times the
// file's size, or its time exceeds 1.2 s: a third of the 3.6 s (the middle
// of 3.1 to 4.4 s) that it took on an 8-core machine before the FBX reading
// and the JSON documents were made lean.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fbx_test_writer.h"
#include "test_support.h"

using namespace fbxtest;

namespace {

constexpr int kNodes = 2000;
constexpr int kKeys = 240;
constexpr double kTimeBudget = 1.2;
constexpr double kMemoryMultiple = 4.0;

// Joints below "geo_GRP" (which the avatar import requires), each with
// nine curves of smooth values and a little noise, in metres.
std::string BuildFile() {
    SceneBuilder b;
    b.SetUnitScale(100.0);
    b.AddTemplate("Model", "FbxNode", {PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling")});
    int64_t layer = b.AddLayer(b.AddStack("Take 001"));
    b.AddModel("geo_GRP", 0);
    int64_t root = b.AddModel("root", 0);
    uint32_t noise = 12345;
    for (int i = 0; i < kNodes; ++i) {
        int64_t joint = b.AddModel("joint_" + std::to_string(i), root, "LimbNode");
        b.AddAttribute(joint, "LimbNode");
        b.AddProperties(joint, {PDouble3("Lcl Translation", 0, 1, 0, "Lcl Translation")});
        for (const char* property : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) {
            int64_t node =
                b.AddCurveNode(layer, joint, property, std::string(1, property[4]), {{"X", 0}, {"Y", 0}, {"Z", 0}});
            for (const char* channel : {"X", "Y", "Z"}) {
                std::vector<Key> keys(kKeys);
                for (int k = 0; k < kKeys; ++k) {
                    noise = noise * 1664525u + 1013904223u;
                    keys[size_t(k)].seconds = k / 30.0;
                    keys[size_t(k)].value = float(std::sin(k * 0.05 + i) * 40.0 + (noise >> 8) * 1e-9);
                    keys[size_t(k)].flags = 4;  // linear
                }
                b.AddCurve(node, channel, keys);
            }
        }
    }
    return b.Binary(7400, true);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc >= 2 ? argv[1] : testsupport::outputDir() + "/bench_fbx_anim_json";
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/animated.fbx";
    const std::string json = dir + "/animated.json";
    const std::string glb = dir + "/animated.glb";
    const std::string bytes = BuildFile();
    testsupport::writeFile(input, bytes);
    const double inputMiB = double(bytes.size()) / (1024.0 * 1024.0);
    const std::string kestrune = testsupport::executablePath();
    const std::vector<std::string> jsonArgs = {kestrune, "-i", input, "-a", json};
    const std::vector<std::string> glbArgs = {kestrune, "-i", input, "-o", glb};

    double jsonSeconds = 1e9, glbSeconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double a = benchsupport::TimeRun(jsonArgs, json);
        const double o = benchsupport::TimeRun(glbArgs, glb);
        if (a < 0 || o < 0) {
            std::printf("a conversion failed\n");
            return 1;
        }
        jsonSeconds = std::min(jsonSeconds, a);
        glbSeconds = std::min(glbSeconds, o);
    }
    const long idleKiB = benchsupport::PeakKiB({kestrune, "--version"});
    const long jsonKiB = benchsupport::PeakKiB(jsonArgs);
    const long glbKiB = benchsupport::PeakKiB(glbArgs);
    if (idleKiB <= 0 || jsonKiB <= 0 || glbKiB <= 0) {
        std::printf("measuring the peak memory failed\n");
        return 1;
    }
    const double jsonMiB = double(jsonKiB - idleKiB) / 1024.0;
    const double glbMiB = double(glbKiB - idleKiB) / 1024.0;

    std::printf("input: %.2f MiB binary FBX, %d animated nodes x 9 curves x %d keys\n", inputMiB, kNodes, kKeys);
    std::printf("kestrune -a out.json: %.3f s, %.1f MiB converting (%.1f MiB peak, %.1f MiB idle)\n", jsonSeconds,
                jsonMiB, double(jsonKiB) / 1024.0, double(idleKiB) / 1024.0);
    std::printf("kestrune -o out.glb:  %.3f s, %.1f MiB converting (%.1f MiB peak)\n", glbSeconds, glbMiB,
                double(glbKiB) / 1024.0);
    std::printf("animation JSON against GLB output: time %.2f, memory %.2f\n", jsonSeconds / glbSeconds,
                jsonMiB / glbMiB);
    const double memoryRatio = jsonMiB / inputMiB;
    std::printf("animation JSON memory / file size: %.2f (target <= %.0f)\n", memoryRatio, kMemoryMultiple);
    std::printf("animation JSON time: %.3f s (budget %.1f s)\n", jsonSeconds, kTimeBudget);
    const bool ok = memoryRatio <= kMemoryMultiple && jsonSeconds <= kTimeBudget;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
