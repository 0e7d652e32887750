// A look at a DAE, 3DS, OBJ or DXF input before Assimp reads it: how deep its
// structure nests, which sets the stack the import needs, and the counts
// Assimp's readers spend time on with their square.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fbxsdk {
namespace internal {

// `ext` is the input's extension in lower case, `bytes` the whole file.
// False with `error` set when the file is refused; else `stackBytes` is the
// stack its import needs, and `windowKeys` the keys of a DAE file's longest
// animation channel to read at a time (0: all at once).
bool ScanAssimpInput(const std::string& ext, std::string_view bytes, size_t& stackBytes, size_t& windowKeys,
                     std::string& error);

}  // namespace internal
}  // namespace fbxsdk
