// GLB to model document with the kestrune executable, against the reference
// tool's JSON exporter on the same file.
//
//   bench_json_model [output folder] [rounds]
//
// The input is a flat-shaded closed surface of 251 904 triangles written here
// as a GLB (503 808 vertices with position, normal and one UV set, 32-bit
// indices; about 19 MB). Both programs run as child processes, taking turns,
// `rounds` times each (3 by default); the time of each is its median run
// (wall clock from start to exit) and its memory the largest peak resident
// set of its runs. Exits with 1 when the model document takes more than 0.3
// times the reference's time or more peak memory than the reference.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

// Generates one mesh, has two programs convert it and compares what that cost them.
// BuildFlatMeshGlb makes the input in memory, main writes it to the output folder, and both
// command lines name that file. RunProgram turns one child process into a Run, and Summarize folds
// a program's runs into a Summary. The success flags have to be checked before the ratios are
// formed, because times and peaks of a failed run say nothing about a conversion. The exit code
// carries the verdict.
extern char** environ;

namespace {

// Quads around and along the surface; each quad has four vertices of its own
// (one face normal) and two triangles.
constexpr int kAround = 492;
// The mesh counts follow from these two: 492 * 256 = 125 952 quads, times 4 is 503 808 vertices,
// times 2 is 251 904 triangles.
constexpr int kAlong = 256;

// Appends v low byte first, the order GLB headers require, whatever the host's own order is: 2
// becomes the bytes 02 00 00 00.
void putU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Appends the values just as they lie in memory, so the result matches glTF's little-endian
// buffers only on a little-endian host.
template <typename T>
void append(std::string& bin, const std::vector<T>& values) {
    bin.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A bumpy closed surface of revolution, flat-shaded, as a GLB file.
std::string BuildFlatMeshGlb() {
    // Maps grid corner (i, j) to a point: theta runs around the y axis, phi from the pole at y = 1
    // (j = 0) to the one at y = -1 (j = 256). The surface closes because the bumps repeat a whole
    // 7 times around, so i = 492 meets i = 0 up to rounding, and because they fade out at both
    // poles, where a whole row of corners shrinks to one point.
    auto point = [](int i, int j) {
        const double pi = 3.14159265358979323846;
        const double theta = 2.0 * pi * i / kAround;
        const double phi = pi * j / kAlong;
        const double r = 1.0 + 0.05 * std::sin(7.0 * theta) * std::sin(5.0 * phi);
        return std::vector<double>{r * std::sin(phi) * std::cos(theta), r * std::cos(phi),
                                   r * std::sin(phi) * std::sin(theta)};
    };
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    positions.reserve(size_t(kAround) * kAlong * 12);
    normals.reserve(size_t(kAround) * kAlong * 12);
    uvs.reserve(size_t(kAround) * kAlong * 8);
    indices.reserve(size_t(kAround) * kAlong * 6);
    // The start values lie far outside the surface, whose radius stays within 0.95 to 1.05, so the
    // first vertex replaces them.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int j = 0; j < kAlong; ++j) {
        for (int i = 0; i < kAround; ++i) {
            const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            std::vector<double> p[4];
            for (int c = 0; c < 4; ++c) p[c] = point(corners[c][0], corners[c][1]);
            // Face normal from the diagonals (also right at the poles).
            const double a[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const double b[3] = {p[3][0] - p[1][0], p[3][1] - p[1][1], p[3][2] - p[1][2]};
            // This is b x a, which agrees with the winding of the two triangles added below;
            // swapping the operands would turn the normals against the faces.
            double n[3] = {a[2] * b[1] - a[1] * b[2], a[0] * b[2] - a[2] * b[0], a[1] * b[0] - a[0] * b[1]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double& v : n) v = length > 0 ? v / length : 0.0;
            // Has to be taken before the corners are added: it is the index of this quad's first
            // vertex, 0 for the first quad, 4 for the second.
            const uint32_t base = uint32_t(positions.size() / 3);
            for (int c = 0; c < 4; ++c) {
                for (int k = 0; k < 3; ++k) {
                    const float v = float(p[c][k]);
                    positions.push_back(v);
                    // The bounds are taken from the rounded floats that go into the buffer, not
                    // from the doubles, so that the accessor's min and max match the stored data
                    // exactly.
                    lo[k] = std::min(lo[k], v);
                    hi[k] = std::max(hi[k], v);
                    normals.push_back(float(n[k]));
                }
                // Uses the corner's own index rather than wrapping it, so the last quad around
                // spans u = 491/492 to 1 and does not jump back to 0.
                uvs.push_back(float(corners[c][0]) / kAround);
                uvs.push_back(float(corners[c][1]) / kAlong);
            }
            // Both triangles share the diagonal from corner 0 to corner 2. The second quad, with
            // base 4, gives 4, 6, 5 and 4, 7, 6.
            indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    std::string bin;
    append(bin, positions);
    append(bin, normals);
    append(bin, uvs);
    append(bin, indices);
    const size_t vertexCount = positions.size() / 3;
    // Byte sizes of the four arrays, in the order they were appended; the views' offsets are their
    // running sums 0, p, p + n and p + n + t. Elements are 4 bytes wide, so each array starts
    // aligned and the binary chunk needs no padding.
    const size_t p = positions.size() * 4, n = normals.size() * 4, t = uvs.size() * 4, x = indices.size() * 4;
    char json[2048];
    // The arguments must follow the placeholders one by one. Nine significant digits bring a float
    // back unchanged, which keeps the bounds exact. Text beyond the buffer would be cut off, so a
    // longer template needs a larger one.
    std::snprintf(json, sizeof json,
                  "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                  "\"nodes\":[{\"name\":\"surface\",\"mesh\":0}],"
                  "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},"
                  "\"indices\":3}]}],"
                  "\"buffers\":[{\"byteLength\":%zu}],"
                  "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu,\"target\":34962},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34962},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34962},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34963}],"
                  "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\","
                  "\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]},"
                  "{\"bufferView\":1,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\"},"
                  "{\"bufferView\":2,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC2\"},"
                  "{\"bufferView\":3,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
                  bin.size(), p, p, n, p + n, t, p + n + t, x, vertexCount, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2],
                  vertexCount, vertexCount, indices.size());
    // GLB chunks must end on a multiple of 4 bytes, and a JSON chunk is filled up with spaces.
    // This comes before the lengths are written, since they count the padding.
    std::string text = json;
    while (text.size() % 4) text += ' ';
    std::string glb;
    putU32(glb, 0x46546C67);
    putU32(glb, 2);
    // Total file length: the 12-byte header, then an 8-byte chunk header in front of each of the
    // two chunks.
    putU32(glb, uint32_t(12 + 8 + text.size() + 8 + bin.size()));
    putU32(glb, uint32_t(text.size()));
    putU32(glb, 0x4E4F534A);
    glb += text;
    putU32(glb, uint32_t(bin.size()));
    putU32(glb, 0x004E4942);
    glb += bin;
    return glb;
}

// The defaults describe a run that never started, which is what RunProgram returns when spawning
// fails.
struct Run {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs the program with standard output and error discarded.
Run RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call; the array has to end with
    // a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash, as with the reference tool.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child, where getrusage would give a maximum
    // over the children waited for so far. Linux counts ru_maxrss in KiB.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// ok starts as true because Summarize combines it with the runs' flags by "and"; one failed run
// clears it for good.
struct Summary {
    double medianSeconds = 0;
    long peakKiB = 0;
    bool ok = true;
};

Summary Summarize(const std::vector<Run>& runs) {
    Summary s;
    std::vector<double> times;
    for (const Run& r : runs) {
        s.ok = s.ok && r.ok;
        s.peakKiB = std::max(s.peakKiB, r.peakKiB);
        times.push_back(r.seconds);
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this takes the upper of the two middle times: index 1 of 3,
    // index 2 of 4.
    s.medianSeconds = times.empty() ? 0 : times[times.size() / 2];
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : testsupport::freshOutputDir("bench_json_model");
    // Text that is not a number becomes 0 and is raised to 1, so there is at least one run to
    // summarize.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string glb = dir + "/surface.glb";
    const std::string glbBytes = BuildFlatMeshGlb();
    if (!testsupport::writeFile(glb, glbBytes)) {
        std::printf("cannot write %s\n", glb.c_str());
        return 1;
    }
    const std::vector<std::string> ours = {testsupport::executablePath(), "-i", glb, "-m", dir + "/model.json"};
    const std::vector<std::string> reference = {"assimp", "export", glb, dir + "/reference.json", "-fassjson"};
    std::vector<Run> ourRuns, referenceRuns;
    for (int round = 0; round < rounds; ++round) {
        ourRuns.push_back(RunProgram(ours));
        referenceRuns.push_back(RunProgram(reference));
    }
    const Summary o = Summarize(ourRuns), r = Summarize(referenceRuns);
    if (!o.ok || !r.ok) {
        std::printf("a run failed (kestrune %s, reference %s)\n", o.ok ? "ok" : "failed", r.ok ? "ok" : "failed");
        return 1;
    }
    // Both ratios compare whole processes, start-up time and idle memory included. A value exactly
    // at its limit still passes.
    const double timeRatio = o.medianSeconds / r.medianSeconds;
    const double memoryRatio = double(o.peakKiB) / double(r.peakKiB);
    std::printf("input              %zu bytes, %d triangles, %d vertices\n", glbBytes.size(), 2 * kAround * kAlong,
                4 * kAround * kAlong);
    std::printf("model document     %.3f s, peak %ld KiB (median of %d)\n", o.medianSeconds, o.peakKiB, rounds);
    std::printf("reference export   %.3f s, peak %ld KiB\n", r.medianSeconds, r.peakKiB);
    std::printf("time ratio         %.3f (at most 0.3)\n", timeRatio);
    std::printf("memory ratio       %.3f (at most 1)\n", memoryRatio);
    return timeRatio <= 0.3 && memoryRatio <= 1.0 ? 0 : 1;
}
