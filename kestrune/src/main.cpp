#include <csignal>

#include "Driver.h"
#include "TemporaryFiles.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit (ulimit -f) would end the process without a word,
    // leaving a partial file: ignored, a write past it fails with "File too
    // large" like any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Ctrl-C, kill or a closed terminal: the temporary files of the outputs
    // being written are removed before the run ends.
    TemporaryFiles::RemoveOnSignals();
    return KestruneMain(argc, argv);
}
