// A look at a DAE, 3DS, OBJ or DXF input before Assimp reads it: how deep its
// structure nests, which sets the stack the import needs, and the counts
// Assimp's readers spend time on with their square.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fbxsdk {
namespace internal {

struct AssimpPlan {
    size_t stackBytes = 0;  // the stack the import needs
    // For a DAE file: the keys of its longest animation channel to read at a
    // time (0: all at once), and whether to read them all at once when the
    // windows cannot be made.
    size_t windowKeys = 0;
    bool wholeIfNoWindows = true;
};

// `ext` is the input's extension in lower case, `bytes` the whole file.
// False with `error` set when the file is refused.
bool ScanAssimpInput(const std::string& ext, std::string_view bytes, AssimpPlan& plan, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
