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
// stack its import needs.
bool ScanAssimpInput(const std::string& ext, std::string_view bytes, size_t& stackBytes, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
