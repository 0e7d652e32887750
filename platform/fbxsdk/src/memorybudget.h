// Reading a file through Assimp within the memory a file of its size may take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct aiScene;

namespace fbxsdk {
namespace internal {

// Memory a conversion may take for a file: a multiple of its size plus a
// fixed allowance (for FBX files, their size with the arrays inflated).
const uint64_t kMemoryMultiple = 8;
const uint64_t kMemoryAllowance = uint64_t(128) << 20;

// Memory a read of a file of `fileBytes` may take.
uint64_t MemoryBoundOfFile(uint64_t fileBytes);

// Runs `step` with the budget of a file of `fileBytes` armed (see
// fbxsdk/fbxmemorybudget.h). `held` is the memory the file's earlier steps
// keep, charged to this one as well; it becomes what is held afterwards. A
// block refused inside `step` ends it with std::bad_alloc, caught here, or
// makes it fail; either way the result is false with `error` saying that
// `what` needs more memory than the file may take, also said on standard
// error. Otherwise the result and `error` are the step's own.
bool RunWithinMemoryBudget(uint64_t fileBytes, int64_t& held, const char* what,
                           const std::function<bool(std::string&)>& step, std::string& error);

// False, with `error` set, when building the FBX scene of a scene read
// through Assimp would take the memory held past what a file of `fileBytes`
// may take (said on standard error too): the nodes, the polygons of each
// mesh, built once however many nodes hold it (and their triangles, with the
// working memory of triangulating the largest polygon), and the curves of
// the animations are costed before any is built.
bool AssimpSceneFits(const aiScene* scene, uint64_t fileBytes, int64_t held, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
