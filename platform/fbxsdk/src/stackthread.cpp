/*
 * Runs a caller's work to its end on a new thread with a requested stack size, using the Windows
 * or the pthread API. RunWithStack keeps a Job on its own stack and passes its address through
 * ThreadMain to RunJob, which records any exception there. Since the caller waits for the thread
 * to end, the Job outlives its use and needs no lock.
 */
#include "stackthread.h"

#include <climits>
#include <cstdint>
#include <exception>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace fbxsdk {
namespace internal {

namespace {

struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;
};

void RunJob(Job* job) {
    try {
        (*job->work)();
    } catch (...) {
        // An exception leaving the thread function would end the process, so it is carried back in
        // the Job.
        job->failure = std::current_exception();
    }
}

#ifdef _WIN32
unsigned __stdcall ThreadMain(void* arg) {
    RunJob(static_cast<Job*>(arg));
    return 0;
}
#else
void* ThreadMain(void* arg) {
    RunJob(static_cast<Job*>(arg));
    return nullptr;
}
#endif

}  // namespace

bool RunWithStack(size_t bytes, const std::function<void()>& work) {
    Job job{&work, nullptr};
#ifdef _WIN32
    // The size is reserved address space; pages are committed as used.
    uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(bytes), ThreadMain, &job,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return false;
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
    const long page = sysconf(_SC_PAGESIZE);
    const size_t unit = page > 0 ? static_cast<size_t>(page) : 4096;
    // Rounds up to whole pages, which some systems demand: 10000 bytes with 4096-byte pages give
    // 14095 / 4096 = 3 pages, or 12288 bytes.
    size_t size = (bytes + unit - 1) / unit * unit;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    const bool started =
        pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, ThreadMain, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
#endif
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

}  // namespace internal
}  // namespace fbxsdk
