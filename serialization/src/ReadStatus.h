// How a scene read ended. Readers print their diagnostics as they go and
// never end the process: a failure comes back to the caller in this record,
// and the caller (the driver) decides what the run says last and how it ends.
#pragma once

#include <string>

class Scene;

enum class ReadOutcome {
    Read,       // a Scene was returned
    NotLoaded,  // no Scene; the caller reports the failed load
    Stopped,    // no Scene, and the reader's own message closes the run: the
                // caller adds nothing to it
};

struct ReadStatus {
    ReadOutcome outcome = ReadOutcome::Read;
    // The reason, as the reader printed it (without the line break); empty
    // when it printed none.
    std::string message;
    // A Scene was read, but a file the reader writes beside its input (an
    // embedded image) could not be written, as the reader has said: the run
    // fails once its outputs are written.
    bool writeFailed = false;
};

// Records a failed read in status, when the caller asked for one, and
// returns the null Scene for the reader to hand back.
inline Scene* ReadFailed(ReadStatus* status, ReadOutcome outcome, const std::string& message = std::string()) {
    if (status) {
        status->outcome = outcome;
        status->message = message;
    }
    return nullptr;
}
