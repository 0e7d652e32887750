/*
 * Launches programs as child processes for the tests, captures what they print and how they end,
 * and looks after the files and folders that tests use. The central routine forks, wires three
 * pipes to the child's standard streams, then polls them in one loop until both outputs close or
 * the deadline passes, and finally reaps the child. That reaping is also what lets the processor
 * time of finished children be counted. The folder and file helpers mostly report failure through
 * their results rather than by throwing.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A variable that is set but empty counts as unset. A failure to create the folder is dropped with
// ec, so the path comes back either way.
std::string outputDir() {
    const char* env = std::getenv("KESTRUNE_TEST_OUTPUT");
    std::string dir = (env && *env) ? env : KESTRUNE_DEFAULT_TEST_OUTPUT;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string freshOutputDir(const std::string& name) {
    // ctest runs every test in a process of its own, several at once: give each
    // test its own folder below the name so that they never empty each other's.
    std::filesystem::path p = std::filesystem::path(outputDir()) / name;
    // In test Writer.Empty, the name "glb" gives outputDir()/glb/Writer.Empty. Outside a running
    // test there is no test info, and the folder is the plain name.
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        p /= std::string(info->test_suite_name()) + "." + info->name();
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    std::filesystem::create_directories(p, ec);
    return p.string();
}

std::string executablePath() { return KESTRUNE_EXE; }

double processorSeconds() {
    double total = 0;
    // User and system time are added for both, so 2 s and 500000 us count as 2.5. A failed query
    // adds nothing.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        if (getrusage(who, &usage) != 0) continue;
        total += double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
        total += double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    }
    return total;
}
std::string hookedExecutablePath() { return KESTRUNE_HOOKED_EXE; }
std::string sourceDir() { return KESTRUNE_SOURCE_DIR; }

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
              int timeoutSeconds, long long fileSizeLimit, const std::function<void(int)>& whileRunning) {
    RunResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // The default result has status -1 and signal 0, which tells this case apart from a normal
    // exit.
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The originals must go after dup2: while the child held inPipe[1] itself, its standard
        // input would never reach end of file.
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (fileSizeLimit >= 0) {
            // Soft and hard limit are both set, so an unprivileged program cannot raise it again.
            const rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (whileRunning) {
            // Signals the test sends reach the program as they would from a
            // terminal, whatever the test runner ignores or blocks.
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // that the child copied from the test process.
        _exit(127);
    }
    // The parent drops the child's ends; with its own copy of a write end open, read would never
    // return 0 and the loop would not see the output end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Writing to a program that has already closed its input then returns an error instead of
    // killing the test process.
    signal(SIGPIPE, SIG_IGN);

    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buf[65536];
    while (outOpen || errOpen) {
        // A run killed here reports status -1 and signal SIGKILL, with the output collected so
        // far.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (whileRunning) whileRunning(int(pid));
        // The wait is short so that the deadline is checked even when the program is silent, and
        // whileRunning gets its frequent calls.
        if (poll(fds, n, whileRunning ? 2 : 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].fd == inFd && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing after the last byte gives the program its end of file; an error means it
                // takes no more input.
                if (w < 0 || written >= input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t r = read(fds[i].fd, buf, sizeof buf);
                std::string& target = (fds[i].fd == outPipe[0]) ? result.out : result.err;
                bool& open = (fds[i].fd == outPipe[0]) ? outOpen : errOpen;
                if (r > 0)
                    target.append(buf, static_cast<size_t>(r));
                else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                    open = false;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 3 gives status 3 and signal 0; death by SIGABRT gives status -1 and that signal's
    // number.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

RunResult runKestrune(const std::vector<std::string>& args, const std::string& input) {
    return run(executablePath(), args, input);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    std::error_code ec;
    // A bare file name has no parent path, so there is nothing to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace testsupport
