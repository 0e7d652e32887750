// The names of the temporary files a run has open, so that a run ended by
// SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a closed terminal) removes them
// before it ends. The table has a fixed size and the handler only reads it
// and calls unlink(), so that it is safe to run at any moment of the run.
//
// OutputFile adds each named temporary file it makes and drops it once the
// file has its final name or is removed; on Linux most writes go to an
// unnamed file that only gets a name when it is complete, so that a run
// killed in any way (SIGKILL, a power cut) leaves nothing behind.
#pragma once

#include <string>

class TemporaryFiles {
public:
    // Installs the handlers of SIGINT, SIGTERM and SIGHUP (those that the
    // process ignores stay ignored): each removes the temporary files of
    // the process it runs in, then ends the process as the signal would have
    // without the handler (exit status 128 + the signal's number in a shell).
    // The driver calls it once, at start-up. A child process made by fork()
    // keeps the handlers and removes only the files it made itself.
    static void RemoveOnSignals();

    // Adds a file that the handlers remove; returns its slot for Drop(), or
    // -1 when the table is full or the name too long (the file is then not
    // removed on a signal).
    static int Add(const std::string& path);
    // Takes the file out of the table (a slot of -1 is ignored).
    static void Drop(int slot);

    // Tells `observer` the name of each file added from now on, before the
    // file is made, whether or not the table holds it: a contained run's
    // child process passes the names to its parent, which removes the files
    // when the child is killed. Null stops the telling.
    typedef void (*Observer)(const std::string& path);
    static void SetObserver(Observer observer);
};
