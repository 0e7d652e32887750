// Converting a flat-shaded 250 000-triangle GLB to GLB with the kestrune
// executable, against copying the same file with cp.
//
//   bench_glb_copy [output folder]
//
// The input is written here by the program's own GLB writer. Both programs
// run as child processes, taking turns; each time is the median of its runs
// (wall clock from start to exit, so process start-up, reading and writing
// count on both sides). Peak memory is the resident-set peak of one run of
// each, measured by /usr/bin/time.
//
// Exits with 1 when the conversion takes more than five times the copy.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include "bench_meshes.h"
#include "bench_support.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "test_support.h"

namespace {

// The read and the write timed on their own inside this process (fastest of
// five), to tell where the conversion's time goes.
bool PrintStages(const std::string& input, const std::string& output) {
    double read = 1e9, write = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Scene> scene(SceneReadGLTF(input, ReadOptions()));
        if (!scene) return false;
        read = std::min(read, benchsupport::Seconds(start));
        WriteOptions options;
        options.model = true;
        std::filesystem::remove(output);
        start = std::chrono::steady_clock::now();
        if (!SceneWriteServerGLB(output, scene.get(), options)) return false;
        write = std::min(write, benchsupport::Seconds(start));
    }
    std::printf("in one process: read GLB %.4f s, write GLB %.4f s (fastest of 5)\n", read, write);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace benchsupport;
    const std::string dir = argc >= 2 ? argv[1] : testsupport::freshOutputDir("bench_glb_copy");
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/head.glb";
    const std::string output = dir + "/head_converted.glb";
    const std::string copy = dir + "/head_copied.glb";

    const benchmeshes::FlatShadedMesh mesh = benchmeshes::FlatShadedHead();
    if (!benchmeshes::WriteFlatShadedGlb(mesh, input)) {
        std::printf("writing the input failed\n");
        return 1;
    }
    const double inputMiB = double(std::filesystem::file_size(input)) / (1024.0 * 1024.0);
    std::printf("input: %.2f MiB, %zu triangles, %zu vertices (position, normal, one UV set); %u cores\n", inputMiB,
                mesh.indices.size() / 3, mesh.positions.size() / 3, std::thread::hardware_concurrency());

    const std::vector<std::string> convertArgs = {testsupport::executablePath(), "-i", input, "-o", output};
    const std::vector<std::string> copyArgs = {"/bin/cp", input, copy};

    // One run of each to warm the caches, then rounds of one run each.
    if (TimeRun(convertArgs, output) < 0 || TimeRun(copyArgs, copy) < 0) {
        std::printf("a first run failed\n");
        return 1;
    }
    std::vector<double> convertTimes, copyTimes;
    for (int round = 0; round < 11; ++round) {
        const double converted = TimeRun(convertArgs, output);
        const double copied = TimeRun(copyArgs, copy);
        if (converted < 0 || copied < 0) {
            std::printf("a run failed\n");
            return 1;
        }
        convertTimes.push_back(converted);
        copyTimes.push_back(copied);
    }
    const long convertKiB = PeakKiB(convertArgs);
    const long copyKiB = PeakKiB(copyArgs);
    if (convertKiB <= 0 || copyKiB <= 0) {
        std::printf("measuring the peak memory failed\n");
        return 1;
    }

    const double convertSeconds = Median(convertTimes), copySeconds = Median(copyTimes);
    std::printf("kestrune -i in.glb -o out.glb: %.4f s (median of %zu), peak %.2f MiB\n", convertSeconds,
                convertTimes.size(), double(convertKiB) / 1024.0);
    std::printf("cp in.glb copy.glb:            %.4f s (median of %zu), peak %.2f MiB\n", copySeconds, copyTimes.size(),
                double(copyKiB) / 1024.0);
    if (!PrintStages(input, dir + "/head_stages.glb")) {
        std::printf("the in-process conversion failed\n");
        return 1;
    }
    const double timeRatio = convertSeconds / copySeconds;
    std::printf("time ratio conversion/copy: %.2f (target <= 5)\n", timeRatio);
    std::printf("peak memory ratio conversion/copy: %.2f; conversion peak/input size: %.2f\n",
                double(convertKiB) / double(copyKiB), double(convertKiB) / 1024.0 / inputMiB);
    const bool ok = timeRatio <= 5.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
