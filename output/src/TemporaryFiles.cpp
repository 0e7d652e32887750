#include "TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// A run writes one output at a time: the other slots are to spare.
constexpr int kSlots = 16;
constexpr size_t kLongestName = 4096;

static_assert(ATOMIC_INT_LOCK_FREE == 2 && ATOMIC_LONG_LOCK_FREE == 2, "the handler reads the table without locks");

enum SlotState : int { Free, Filling, Held };

// A slot is taken by moving its state from Free to Filling, filled, and then
// marked Held; the handler reads only Held slots of its own process.
struct Slot {
    std::atomic<int> state{Free};
    std::atomic<long> owner{0};  // the process that made the file
    char path[kLongestName];
};

Slot slots[kSlots];

long currentProcess() {
#if defined(_WIN32)
    return long(_getpid());
#else
    return long(getpid());
#endif
}

void removeOwnFiles() {
    const long self = currentProcess();
    for (Slot& slot : slots) {
        if (slot.state.load() != Held || slot.owner.load() != self) continue;
#if defined(_WIN32)
        std::remove(slot.path);  // fails while the file is open
#else
        unlink(slot.path);
#endif
    }
}

#if defined(_WIN32)
const int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};

void onSignal(int signal) {
    removeOwnFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void install() {
    for (int signal : kSignals) {
        if (std::signal(signal, onSignal) == SIG_IGN) std::signal(signal, SIG_IGN);
    }
}
#else
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    const int savedErrno = errno;
    removeOwnFiles();
    // The default action (ending the process) once the handler is gone and
    // the signal no longer blocked.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    errno = savedErrno;  // not reached but for a signal that was caught again
}

void install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    // While one of them is handled the others wait: the files are removed once.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals) {
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        // A signal the caller made the process ignore (nohup, a background
        // job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}
#endif

}  // namespace

void TemporaryFiles::RemoveOnSignals() { install(); }

namespace {
TemporaryFiles::Observer observer = nullptr;
}

void TemporaryFiles::SetObserver(Observer newObserver) { observer = newObserver; }

int TemporaryFiles::Add(const std::string& path) {
    if (observer) observer(path);
    if (path.size() >= kLongestName) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].owner.store(currentProcess());
        slots[i].state.store(Held);
        return i;
    }
    return -1;
}

void TemporaryFiles::Drop(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].state.store(Free);
}
