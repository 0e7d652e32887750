// A run whose input is read through the scene library (DAE, 3DS, OBJ, DXF)
// goes on in a child process once its options are checked. The library is
// not ours and the checks before it cannot foresee every file; whatever it
// does in the child (a crash, an abort, a stack overflow, an endless loop, an
// allocation without end) is held there by limits of memory and processor
// time, and the program still ends with status 1 and a line that says why.
// The parent only waits: it reports how the child ended, removes the
// temporary file of an output that the child was writing when it was
// stopped, and otherwise ends with the child's own status. Outputs the child
// completed are kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// True for inputs read through the scene library, told by the end of the
// name, letter case aside.
bool ReadThroughSceneLibrary(const std::string& inputPath);

// What the child may take.
struct RunLimits {
    // Memory beyond what the program holds when the child starts: twice the
    // memory a read of the file may take (see fbxsdk/fbxmemorybudget.h),
    // which the conversion's memory budget holds the library to, plus room
    // for the deepest stack of an import thread.
    uint64_t memoryBytes = 0;
    // Processor time: a floor, and more in proportion to the file's size.
    uint64_t cpuSeconds = 0;
};

// The limits of a run over an input of `fileBytes`.
RunLimits LimitsOfInput(uint64_t fileBytes);

// Runs `convert` in a child process within `limits` and returns the status
// the run ends with: the child's own when it ended by itself; 1 after an
// "error: " line naming the input when it was stopped by a limit or ended
// abnormally. When it was ended by an interrupt or a termination request
// (which the parent passes on to it), the parent ends the same way. Where no
// child process can be made, `convert` runs in this process.
int RunContained(const std::string& inputPath, const RunLimits& limits, const std::function<int()>& convert);
