#include <csignal>

#include "Driver.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit (ulimit -f) would end the process without a word,
    // leaving a partial file: ignored, a write past it fails with "File too
    // large" like any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return KestruneMain(argc, argv);
}
