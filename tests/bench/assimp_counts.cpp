// DAE, 3DS and OBJ inputs that Assimp reads, each at two sizes, the larger
// with ten times the count or depth of the smaller: the exit status, peak
// memory and processor time of converting each, and the ratio of the times.
// Below the limits of the pre-scan Assimp's time grows with the square of
// these counts; past them the file is refused (status 1) before it is read,
// but for the keys of DAE channels, which are then read in windows.
//
//   bench_assimp_counts [kestrune executable]
//
// Each conversion runs once under /usr/bin/time (at most 10 minutes).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "assimp_inputs.h"
#include "test_support.h"

using namespace assimpinputs;

namespace {

struct Figures {
    int status = -1;
    double cpu = 0.0;
    long peakKiB = 0;
};

Figures Convert(const std::string& kestrune, const std::string& input, const std::string& output) {
    const testsupport::RunResult r =
        testsupport::run("/usr/bin/time", {"-f", "%U %S %M", kestrune, "-i", input, "-m", output}, "", 600);
    Figures f;
    const size_t line = r.err.find_last_of('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    double user = 0, system = 0;
    if (std::sscanf(r.err.c_str() + (line == std::string::npos ? 0 : line + 1), "%lf %lf %ld", &user, &system,
                    &f.peakKiB) == 3)
        f.cpu = user + system;
    // /usr/bin/time passes the status on; a crash shows as 128 + the signal.
    f.status = r.status;
    return f;
}

struct Shape {
    const char* name;
    int small;
    std::function<std::string(int)> input;
    const char* extension;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string kestrune = argc > 1 ? argv[1] : testsupport::executablePath();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrune-assimp-counts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<Shape> shapes = {
        {"DAE nodes nested", 700, DaeNodeChain, "dae"},
        {"OBJ objects", 20000, ObjObjects, "obj"},
        {"DAE keys of one channel", 30000, DaeChannelKeys, "dae"},
        {"DAE animated nodes", 3000, DaeAnimatedNodes, "dae"},
        {"3DS node tracks in a chain", 6000, [](int n) { return TdsTracks(n, true); }, "3ds"},
    };
    std::printf("%-28s %8s %6s %9s %8s %8s %6s %9s %8s %7s\n", "shape", "count", "status", "peak KiB", "cpu s", "count",
                "status", "peak KiB", "cpu s", "ratio");
    for (const Shape& shape : shapes) {
        Figures f[2];
        for (int size = 0; size < 2; ++size) {
            const std::string input = (dir / ("input." + std::string(shape.extension))).string();
            testsupport::writeFile(input, shape.input(size == 0 ? shape.small : shape.small * 10));
            f[size] = Convert(kestrune, input, (dir / "model.json").string());
        }
        std::printf("%-28s %8d %6d %9ld %8.2f %8d %6d %9ld %8.2f %7.1f\n", shape.name, shape.small, f[0].status,
                    f[0].peakKiB, f[0].cpu, shape.small * 10, f[1].status, f[1].peakKiB, f[1].cpu,
                    f[0].cpu > 0 ? f[1].cpu / f[0].cpu : 0.0);
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
