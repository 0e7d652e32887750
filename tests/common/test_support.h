// Helpers shared by the test executables.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Folder that tests write their outputs into. Every ".glb" file below it is
// checked by the glTF validator after the test run.
std::string outputDir();

// A fresh folder below outputDir()/name for the running test (created, emptied
// first); tests running at the same time never share one.
std::string freshOutputDir(const std::string& name);

// Path of the built kestrune executable and of the source tree.
std::string executablePath();
// The program with a fault on demand (hooked_kestrune.cpp).
std::string hookedExecutablePath();
std::string sourceDir();

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    int signal = 0;   // the signal that ended the process, 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with the given arguments (no shell), feeding `input` on
// standard input, and collects its output. Gives up after timeoutSeconds.
// A fileSizeLimit of 0 or more is the largest file, in bytes, the program may
// write (RLIMIT_FSIZE, as "ulimit -f" sets it). whileRunning, when given, is
// called with the process id every few milliseconds until the program ends
// (to send it a signal at some point of its run, for example).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = std::string(), int timeoutSeconds = 120, long long fileSizeLimit = -1,
              const std::function<void(int)>& whileRunning = nullptr);

// Runs the kestrune executable.
// Processor time, in seconds, of this process (all its threads) and of the
// child processes it has waited for. Time limits of tests are set on this
// rather than on the clock: the tests share the machine with each other.
double processorSeconds();

RunResult runKestrune(const std::vector<std::string>& args, const std::string& input = std::string());

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace testsupport
