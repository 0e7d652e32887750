#include "ContainedRun.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "OutputFile.h"
#include "TemporaryFiles.h"
#include "fbxsdk/fbxmemorybudget.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

// AddressSanitizer reserves terabytes of address space for its shadow, so an
// address-space limit cannot hold a sanitized child: there the memory budget
// of the read holds the library, and on Linux a watch on the memory the child
// really takes holds the rest.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_ADDRESS_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

// The slowest legitimate inputs read at about 2 seconds a MiB (DAE files
// near the limits of their counts); the limit leaves five times that, and a
// minute for the smallest files.
const uint64_t kCpuFloorSeconds = 60;
const uint64_t kCpuSecondsPerMiB = 10;
#if defined(KESTRUNE_ADDRESS_SANITIZER)
const uint64_t kSlowdown = 4;  // sanitized code runs several times slower
#else
const uint64_t kSlowdown = 1;
#endif
// The import thread's stack (up to 136 MiB for the deepest 3DS hierarchy)
// and the other threads' stacks.
const uint64_t kStackRoom = uint64_t(256) << 20;

// What the child tells the parent, each message ended by a NUL byte: "T" and
// the name of a temporary file the output writer is about to make, or "M"
// when an allocation outside the read's budget failed.
struct ChildReport {
    std::vector<std::string> temporaries;
    bool outOfMemory = false;

    void Read(const std::string& bytes) {
        size_t start = 0;
        for (size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start = end + 1)) {
            if (bytes[start] == 'T') temporaries.push_back(bytes.substr(start + 1, end - start - 1));
            if (bytes[start] == 'M') outOfMemory = true;
        }
    }
};

std::string MessageOf(char kind, const std::string& text = std::string()) {
    std::string message(1, kind);
    message += text;
    message.push_back('\0');
    return message;
}

// An output the child was writing when it was stopped may leave its
// temporary file beside the target: the child named each one before making
// it, and those still there are removed (a finished output's took its final
// name). Only names of the writer's own pattern are taken from the report.
void RemoveLeftovers(const ChildReport& report) {
    for (const std::string& name : report.temporaries) {
        const fs::path file = fs::u8path(name);
        if (!OutputFile::IsTemporaryName(file.filename().u8string())) continue;
        std::error_code ec;
        fs::remove(file, ec);
    }
}

void Stopped(const std::string& input, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: the conversion of '%s' was stopped: %s\n", input.c_str(), why.c_str());
    std::fflush(stderr);
}

std::string TimeLimitText(const RunLimits& limits) {
    return "it took more than " + std::to_string(limits.cpuSeconds) + " seconds of processor time";
}

std::string MemoryLimitText(const RunLimits& limits) {
    return "it needed more than " + std::to_string(limits.memoryBytes >> 20) + " MiB of memory";
}

// The child's end of the report channel.
#if defined(_WIN32)
HANDLE gReport = nullptr;
void Report(const std::string& message) {
    DWORD written = 0;
    if (gReport) WriteFile(gReport, message.data(), DWORD(message.size()), &written, nullptr);
}
#else
int gReport = -1;
void Report(const std::string& message) {
    const char* bytes = message.data();
    size_t left = message.size();
    while (gReport >= 0 && left > 0) {
        const ssize_t written = write(gReport, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        left -= size_t(written);
    }
}
#endif

// An allocation the limit refused. Inside the read the budget refuses blocks
// first and the read says so itself; elsewhere the parent is told.
void OutOfMemory() {
    if (!fbxsdk::FbxMemoryBudgetArmed()) Report(MessageOf('M'));
    throw std::bad_alloc();
}

int RunInChild(const std::function<int()>& convert) {
    std::set_new_handler(OutOfMemory);
    TemporaryFiles::SetObserver([](const std::string& path) { Report(MessageOf('T', path)); });
    return convert();
}

}  // namespace

bool ReadThroughSceneLibrary(const std::string& inputPath) {
    const size_t dot = inputPath.find_last_of('.');
    if (dot == std::string::npos || inputPath.size() - dot != 4) return false;
    std::string extension = inputPath.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "dae" || extension == "3ds" || extension == "obj" || extension == "dxf";
}

RunLimits LimitsOfInput(uint64_t fileBytes) {
    RunLimits limits;
    const uint64_t bound = fbxsdk::FbxMemoryBoundOfFile(fileBytes);
    limits.memoryBytes = bound <= (UINT64_MAX - kStackRoom) / 2 ? 2 * bound + kStackRoom : UINT64_MAX;
    limits.cpuSeconds = (kCpuFloorSeconds + kCpuSecondsPerMiB * (fileBytes >> 20)) * kSlowdown;
    return limits;
}

#if defined(_WIN32)

namespace {

// The child learns that it is the child, and where to report, from this
// variable: the handle of the report pipe's write end, which it inherits.
const wchar_t kReportVariable[] = L"KESTRUNE_RUN_REPORT";

}  // namespace

int RunContained(const std::string& inputPath, const RunLimits& limits, const std::function<int()>& convert) {
    wchar_t value[32];
    const DWORD length = GetEnvironmentVariableW(kReportVariable, value, 32);
    if (length > 0 && length < 32) {
        SetEnvironmentVariableW(kReportVariable, nullptr);
        gReport = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wcstoui64(value, nullptr, 10)));
        return RunInChild(convert);
    }

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job || !CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        if (job) CloseHandle(job);
        return convert();
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The job ends the child when it takes more memory or processor time than
    // allowed, and ends it without an error dialog when it crashes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                                            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = LONGLONG(limits.cpuSeconds) * 10000000;
    info.ProcessMemoryLimit = SIZE_T(limits.memoryBytes);
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);

    std::vector<wchar_t> exe(32768);
    GetModuleFileNameW(nullptr, exe.data(), DWORD(exe.size()));
    std::wstring commandLine = GetCommandLineW();
    SetEnvironmentVariableW(kReportVariable, std::to_wstring(reinterpret_cast<uintptr_t>(writeEnd)).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::fflush(stdout);
    std::fflush(stderr);
    const BOOL started = CreateProcessW(exe.data(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableW(kReportVariable, nullptr);
    CloseHandle(writeEnd);
    if (!started || !AssignProcessToJobObject(job, child.hProcess)) {
        if (started) {
            TerminateProcess(child.hProcess, 1);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
        CloseHandle(readEnd);
        CloseHandle(job);
        return convert();
    }
    // Ctrl+C reaches the child as well; the parent waits for it to end.
    SetConsoleCtrlHandler(nullptr, TRUE);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    FILETIME created, exited, kernel, user;
    ULARGE_INTEGER userTime{};
    if (GetProcessTimes(child.hProcess, &created, &exited, &kernel, &user)) {
        userTime.LowPart = user.dwLowDateTime;
        userTime.HighPart = user.dwHighDateTime;
    }
    CloseHandle(child.hProcess);
    CloseHandle(job);
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (code == 0 || code == 1) return int(code);
    ChildReport report;
    report.Read(bytes);
    RemoveLeftovers(report);
    if (code == STATUS_CONTROL_C_EXIT) return int(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    if (userTime.QuadPart >= ULONGLONG(limits.cpuSeconds) * 10000000) {
        Stopped(inputPath, TimeLimitText(limits));
    } else if (report.outOfMemory) {
        Stopped(inputPath, MemoryLimitText(limits));
    } else {
        Stopped(inputPath, std::string("it ended abnormally (exception ") + hex + ")");
    }
    return 1;
}

#else

namespace {

// Signals that ask the run to end: passed on to the child, and the parent
// then ends as the child did.
const int kEndRequests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t gChild = 0;
// A request that came before the child existed.
volatile sig_atomic_t gPending = 0;

void PassOn(int signal) {
    if (gChild > 0) {
        kill(pid_t(gChild), signal);
    } else {
        gPending = signal;
    }
}

bool IsEndRequest(int signal) {
    for (int s : kEndRequests)
        if (s == signal) return true;
    return false;
}

// Pages of the process's address space (first) or of its resident memory
// (second) times the page size, from /proc; 0 where there is no such file.
uint64_t MemoryOfProcess(int field) {
    std::ifstream statm("/proc/self/statm");
    uint64_t values[2] = {0, 0};
    if (!(statm >> values[0] >> values[1])) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return values[field] * uint64_t(page > 0 ? page : 4096);
}

void SetLimit(int resource, uint64_t soft, uint64_t hard) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY) {
        soft = std::min<uint64_t>(soft, limit.rlim_max);
        hard = std::min<uint64_t>(hard, limit.rlim_max);
    }
    limit.rlim_cur = rlim_t(soft);
    limit.rlim_max = rlim_t(hard);
    setrlimit(resource, &limit);
}

void LimitChild(const RunLimits& limits) {
    // The parent reports a crash; a core image would be a file left behind.
    SetLimit(RLIMIT_CORE, 0, 0);
    // SIGXCPU at the limit ends the child; SIGKILL a little later in case it
    // does not.
    SetLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 5);
#if defined(KESTRUNE_ADDRESS_SANITIZER)
    const uint64_t resident = MemoryOfProcess(1);
    if (resident == 0) return;
    const uint64_t most = resident + limits.memoryBytes;
    std::thread([most] {
        while (MemoryOfProcess(1) <= most) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Report(MessageOf('M'));
        kill(getpid(), SIGKILL);
    }).detach();
#else
    const uint64_t mapped = MemoryOfProcess(0);
    if (mapped != 0) SetLimit(RLIMIT_AS, mapped + limits.memoryBytes, RLIM_INFINITY);
#endif
}

}  // namespace

int RunContained(const std::string& inputPath, const RunLimits& limits, const std::function<int()>& convert) {
    int channel[2];
    if (pipe(channel) != 0) return convert();
    fcntl(channel[0], F_SETFD, FD_CLOEXEC);
    fcntl(channel[1], F_SETFD, FD_CLOEXEC);

    // Passed on from before the child exists, so that none is lost; the
    // child restores the actions it inherits. A parent that ignores
    // SIGCHLD would not see its child end.
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    sigemptyset(&passOn.sa_mask);
    struct sigaction previous[sizeof kEndRequests / sizeof kEndRequests[0]];
    for (size_t i = 0; i < sizeof kEndRequests / sizeof kEndRequests[0]; ++i)
        sigaction(kEndRequests[i], &passOn, &previous[i]);
    struct sigaction childDefault {
    }, previousChild;
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, &previousChild);
    auto restore = [&] {
        for (size_t i = 0; i < sizeof kEndRequests / sizeof kEndRequests[0]; ++i)
            sigaction(kEndRequests[i], &previous[i], nullptr);
        sigaction(SIGCHLD, &previousChild, nullptr);
    };

    const pid_t parent = getpid();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        restore();
        close(channel[0]);
        close(channel[1]);
        return convert();
    }
    if (child == 0) {
        restore();
        // A request made before the fork ends the child at once.
        if (gPending != 0) std::raise(gPending);
        close(channel[0]);
        gReport = channel[1];
#if defined(__linux__)
        // The child ends with its parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
#endif
        LimitChild(limits);
        return RunInChild(convert);
    }
    (void)parent;
    gChild = child;
    if (gPending != 0) kill(child, gPending);
    close(channel[1]);

    // The child's reports until it ends (which closes the channel), then its end.
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(channel[0], chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(channel[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    gChild = 0;
    restore();

    if (status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) {
        return WEXITSTATUS(status);
    }
    ChildReport report;
    report.Read(bytes);
    RemoveLeftovers(report);
    if (status != -1 && WIFSIGNALED(status) && IsEndRequest(WTERMSIG(status))) {
        const int signal = WTERMSIG(status);
        std::fflush(nullptr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (status == -1) {
        Stopped(inputPath, "its end could not be awaited");
    } else if (WIFEXITED(status)) {
        Stopped(inputPath, "it ended with status " + std::to_string(WEXITSTATUS(status)));
    } else if (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpu >= double(limits.cpuSeconds))) {
        Stopped(inputPath, TimeLimitText(limits));
    } else if (report.outOfMemory) {
        Stopped(inputPath, MemoryLimitText(limits));
    } else {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        Stopped(inputPath, std::string("it ended abnormally (") + (name ? name : "signal") + ", signal " +
                               std::to_string(signal) + ")");
    }
    return 1;
}

#endif
