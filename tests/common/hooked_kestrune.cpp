// The program with a fault on demand: the tests of the contained run use it
// to make the converting process crash, abort, overflow its stack, loop or
// allocate without end, at a known step, as a fault inside the scene library
// would. The fault is named on the input's first line ("# fault NAME");
// inputs without such a line convert as with the program itself.
//
//   crash, abort, stack, loop, allocate   before the input is read
//   crash-writing                         while the second output is written,
//                                         after part of it
//
// A run whose input holds "loop" may take 2 seconds of processor time.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "OutputFile.h"

namespace {

std::string gFault;
int gWrites = 0;

// A store to an address no page holds (not null, which the undefined
// behaviour checks would stop before the store).
void Crash() {
    volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t(64));
    *nowhere = 1;
}

volatile bool gNever = false;

// Each call keeps a frame of its own, so that the recursion cannot become a
// loop.
int Recurse(volatile char* previous) {
    if (gNever) return 0;
    volatile char frame[4096];
    frame[0] = previous ? previous[0] : 1;
    return Recurse(frame) + frame[1];
}

void Fault(const std::string& name) {
    if (name == "crash") Crash();
    if (name == "abort") std::abort();
    if (name == "stack") Recurse(nullptr);
    if (name == "loop") {
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
    }
    if (name == "allocate") {
        std::vector<std::unique_ptr<char[]>> held;
        for (;;) {
            const size_t block = size_t(64) << 20;
            held.emplace_back(new char[block]);
            std::memset(held.back().get(), 1, block);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    RunHooks hooks;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-i") != 0 && std::strcmp(argv[i], "--input") != 0) continue;
        std::ifstream input(argv[i + 1], std::ios::binary);
        std::string first;
        std::getline(input, first);
        if (first.compare(0, 8, "# fault ") == 0) gFault = first.substr(8);
        while (!gFault.empty() && (gFault.back() == '\r' || gFault.back() == ' ')) gFault.pop_back();
        break;
    }
    if (gFault == "loop") hooks.cpuSeconds = 2;
    hooks.reading = [](const std::string&) { Fault(gFault); };
    hooks.writing = [](const std::string& file) {
        if (gFault != "crash-writing" || ++gWrites < 2) return;
        OutputFile partial(file, OutputFile::Mode::Binary);
        partial.write("{\"partial\": ", 12);
        Crash();
    };
    return KestruneMain(argc, argv, hooks);
}
