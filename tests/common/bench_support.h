// Running programs for the benchmarks: wall time of one run and its peak
// resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace benchsupport {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program (no shell, output discarded) and waits for it; false when it
// cannot be started or does not exit with status 0. With `usage`, the
// resources the program used are put there.
inline bool Spawn(std::vector<std::string> args, struct rusage* usage = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && wait4(pid, &status, 0, usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds of one run of a program writing `output`, which is removed first
// (so that no run pays for truncating the previous run's file); -1 when the
// run fails.
inline double TimeRun(const std::vector<std::string>& args, const std::string& output) {
    if (!output.empty()) std::filesystem::remove(output);
    const auto start = std::chrono::steady_clock::now();
    return Spawn(args) ? Seconds(start) : -1.0;
}

// Processor seconds (user and system) of one run of a program writing
// `output`, as TimeRun; unlike the wall clock, they do not grow with the load
// of other processes on the machine. -1 when the run fails.
inline double CpuRun(const std::vector<std::string>& args, const std::string& output) {
    if (!output.empty()) std::filesystem::remove(output);
    struct rusage usage = {};
    if (!Spawn(args, &usage)) return -1.0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident set of one run, in KiB (0 when the run fails), measured by
// /usr/bin/time: the peak that the kernel reports for a child also covers the
// memory of the process it was started from, and the small time program keeps
// that out of the figure. A run that takes longer than the timeout fails.
inline long PeakKiB(const std::vector<std::string>& args, int timeoutSeconds = 120) {
    std::vector<std::string> timed = {"-f", "%M"};
    timed.insert(timed.end(), args.begin(), args.end());
    const testsupport::RunResult r = testsupport::run("/usr/bin/time", timed, std::string(), timeoutSeconds);
    const size_t line = r.err.find_last_of('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    return r.status == 0 ? std::atol(r.err.c_str() + (line == std::string::npos ? 0 : line + 1)) : 0;
}

// A GLB file of a JSON text and binary chunk bytes, each padded to four bytes.
inline std::string GlbContainer(std::string json, std::string bin) {
    auto putU32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back('\0');
    std::string glb = "glTF";
    putU32(glb, 2);
    putU32(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    putU32(glb, uint32_t(json.size()));
    glb += "JSON" + json;
    putU32(glb, uint32_t(bin.size()));
    glb += std::string("BIN\0", 4) + bin;
    return glb;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace benchsupport
