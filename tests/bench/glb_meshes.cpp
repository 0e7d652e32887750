// Converting a GLB of many meshes, each of four arrays of about 1.2 MB, to
// GLB with the kestrune executable: peak memory against the input's size, and
// time.
//
//   bench_glb_meshes [output folder] [meshes] [rounds]
//
// The input (100 meshes by default, about 420 MiB) is written here. Each mesh
// is a strip of 100 002 vertices with position, normal and one UV set, and
// 100 000 triangles of 32-bit indices. The time is the median of `rounds` runs
// (3 by default; wall clock from start to exit), the memory the peak resident
// set of one run, measured by /usr/bin/time.
//
// Exits with 1 when the peak exceeds the input's size by more than a tenth
// and 32 MiB: the conversion holds the input's bytes once and adds little.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_meshes.h"
#include "bench_support.h"
#include "test_support.h"

int main(int argc, char** argv) {
    using namespace benchsupport;
    const std::string dir = argc >= 2 ? argv[1] : testsupport::freshOutputDir("bench_glb_meshes");
    const int meshes = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 100;
    const int rounds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3;
    std::filesystem::create_directories(dir);
    const std::string input = dir + "/strips.glb";
    const std::string output = dir + "/strips_converted.glb";
    if (!benchmeshes::WriteStripMeshesGlb(input, meshes, 100002)) {
        std::printf("writing the input failed\n");
        return 1;
    }
    const double inputMiB = double(std::filesystem::file_size(input)) / (1024.0 * 1024.0);

    const std::vector<std::string> convertArgs = {testsupport::executablePath(), "-i", input, "-o", output};
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = TimeRun(convertArgs, output);
        if (seconds < 0) {
            std::printf("a run failed\n");
            return 1;
        }
        times.push_back(seconds);
    }
    const long peakKiB = PeakKiB(convertArgs);
    if (peakKiB <= 0) {
        std::printf("measuring the peak memory failed\n");
        return 1;
    }
    const double peakMiB = double(peakKiB) / 1024.0;
    std::printf("input: %d meshes, %.1f MiB\n", meshes, inputMiB);
    std::printf("kestrune -i in.glb -o out.glb: %.3f s (median of %d), peak %.1f MiB, peak/input %.3f\n", Median(times),
                rounds, peakMiB, peakMiB / inputMiB);
    const bool ok = peakMiB <= inputMiB * 1.1 + 32.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
