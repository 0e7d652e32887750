// The memory budget of a read through Assimp: a few counters that the
// program's allocation functions consult, whichever thread allocates.
#include "memorybudget.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <new>

#include <assimp/scene.h>

#include <algorithm>
#include <set>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "assimpbridge.h"
#include "fbxsdk/fbxmemorybudget.h"
#include "fbxsdk/fbxsdk.h"

namespace fbxsdk {

namespace {

std::atomic<bool> gArmed{false};
std::atomic<bool> gExceeded{false};
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gLimit{0};

// Once a block has been refused, the read still has to unwind and say why:
// that may take a little more (messages, a log line), but no more than this.
const int64_t kUnwindRoom = int64_t(8) << 20;

}  // namespace

bool FbxMemoryBudgetArmed() noexcept { return gArmed.load(std::memory_order_relaxed); }

bool FbxMemoryBudgetAllows(std::size_t bytes) noexcept {
    if (!gArmed.load(std::memory_order_relaxed)) return true;
    int64_t limit = gLimit.load(std::memory_order_relaxed);
    if (gExceeded.load(std::memory_order_relaxed)) limit += kUnwindRoom;
    const int64_t held = gHeld.load(std::memory_order_relaxed);
    if (bytes <= uint64_t(limit) && held <= limit - int64_t(bytes)) return true;
    gExceeded.store(true, std::memory_order_relaxed);
    return false;
}

void FbxMemoryBudgetCharge(std::size_t bytes) noexcept {
    if (gArmed.load(std::memory_order_relaxed)) gHeld.fetch_add(int64_t(bytes), std::memory_order_relaxed);
}

void FbxMemoryBudgetRefund(std::size_t bytes) noexcept {
    if (gArmed.load(std::memory_order_relaxed)) gHeld.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
}

uint64_t FbxMemoryBoundOfFile(uint64_t fileBytes) noexcept { return internal::MemoryBoundOfFile(fileBytes); }

namespace internal {

namespace {

// Refuses the file: `error` says why, and so does a line on standard error.
void RefuseForMemory(const char* what, uint64_t fileBytes, std::string& error) {
    error = std::string(what) + " needs more memory than a file of " + std::to_string(fileBytes) +
            " bytes may take; the file is refused";
    std::fprintf(stderr, "error: %s\n", error.c_str());
    std::fflush(stderr);
}

// What the conversion makes of a mesh of the scene: its control points, its
// corners and polygon starts (and a copy of them made when bad polygons are
// taken out); when it holds a polygon of more than three corners, the
// triangles and starts that replace its polygons, and the corners of its
// largest such polygon, whose triangulation takes memory of its own.
struct MeshCost {
    uint64_t bytes = 0;
    uint64_t triangleBytes = 0;
    uint64_t largest = 0;  // corners of its largest polygon past three corners; 0 if none
};

MeshCost CostOfMesh(const aiMesh* mesh) {
    MeshCost cost;
    cost.bytes = uint64_t(mesh->mNumVertices) * sizeof(FbxVector4);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const uint64_t corners = mesh->mFaces ? mesh->mFaces[f].mNumIndices : 0;
        cost.bytes += 2 * (corners + 1) * sizeof(int);
        if (corners > 2) cost.triangleBytes += (corners - 2) * 4 * sizeof(int);
        if (corners > 3) cost.largest = std::max(cost.largest, corners);
    }
    return cost;
}

// The working memory of triangulating a polygon, per corner: the corners in
// its plane, their ring, the search tree over them and the ears found.
const uint64_t kTriangulationBytesPerCorner = 320;

// A node with its properties and its entry in the table of names.
const uint64_t kNodeBytes = 3072;

// A key of a translation, rotation or scale channel: its time and value on
// three curves, and what the curves are built from.
const uint64_t kKeyBytes = 100;

}  // namespace

uint64_t MemoryBoundOfFile(uint64_t fileBytes) {
    const uint64_t most = uint64_t(std::numeric_limits<int64_t>::max() / 2);
    return fileBytes >= (most - kMemoryAllowance) / kMemoryMultiple ? most
                                                                    : fileBytes * kMemoryMultiple + kMemoryAllowance;
}

bool RunWithinMemoryBudget(uint64_t fileBytes, int64_t& held, const char* what,
                           const std::function<bool(std::string&)>& step, std::string& error) {
#if defined(__GLIBC__)
    // The C library takes blocks from the system from a threshold on and
    // gives them back when they are freed, but raises that threshold each
    // time such a block is freed; blocks below it stay in its heap after they
    // are freed, taken though the budget no longer counts them. A threshold
    // that stays put keeps the memory taken near the memory held. So does
    // one heap for all threads: the read runs on a thread of its own, and a
    // heap of its own would keep what it freed apart from the one the
    // conversion takes from.
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 2 << 20) != 0 && mallopt(M_ARENA_MAX, 1) != 0;
    (void)fixed;
#endif
    gExceeded.store(false);
    gLimit.store(int64_t(MemoryBoundOfFile(fileBytes)));
    gHeld.store(held);
    gArmed.store(true);
    bool ok = false;
    try {
        ok = step(error);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    gArmed.store(false);
    held = gHeld.load();
    if (!gExceeded.load()) {
        if (!ok && error.empty()) error = "not enough memory";
        return ok;
    }
    RefuseForMemory(what, fileBytes, error);
    return false;
}

bool AssimpSceneFits(const aiScene* scene, uint64_t fileBytes, int64_t held, std::string& error) {
    if (!scene) return true;
    std::vector<MeshCost> meshCosts(scene->mNumMeshes);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if (scene->mMeshes && scene->mMeshes[m]) meshCosts[m] = CostOfMesh(scene->mMeshes[m]);
    uint64_t need = held > 0 ? uint64_t(held) : 0;
    uint64_t largest = 0;  // corners of the largest polygon triangulated
    // The nodes that hold the same meshes share one mesh: it is costed once.
    std::set<std::vector<unsigned>> built;
    std::vector<const aiNode*> stack;
    if (scene->mRootNode) stack.push_back(scene->mRootNode);
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        need += kNodeBytes;
        if (node->mNumMeshes > 0) {
            std::vector<unsigned> meshes = MeshesOfNode(scene, node);
            MeshCost cost;
            for (unsigned m : meshes) {
                cost.bytes += meshCosts[m].bytes;
                cost.triangleBytes += meshCosts[m].triangleBytes;
                cost.largest = std::max(cost.largest, meshCosts[m].largest);
            }
            if (built.insert(std::move(meshes)).second) {
                need += cost.bytes;
                if (cost.largest > 0) need += cost.triangleBytes;  // not all triangles: made anew
                largest = std::max(largest, cost.largest);
            }
        }
        for (unsigned i = 0; i < node->mNumChildren && node->mChildren; ++i)
            if (node->mChildren[i]) stack.push_back(node->mChildren[i]);
    }
    need += largest * kTriangulationBytesPerCorner;
    for (unsigned a = 0; a < scene->mNumAnimations && scene->mAnimations; ++a) {
        const aiAnimation* animation = scene->mAnimations[a];
        for (unsigned c = 0; animation && c < animation->mNumChannels && animation->mChannels; ++c) {
            const aiNodeAnim* channel = animation->mChannels[c];
            if (channel)
                need += kKeyBytes *
                        (uint64_t(channel->mNumPositionKeys) + channel->mNumRotationKeys + channel->mNumScalingKeys);
        }
    }
    if (need <= MemoryBoundOfFile(fileBytes)) return true;
    RefuseForMemory("converting the file", fileBytes, error);
    return false;
}

}  // namespace internal
}  // namespace fbxsdk
