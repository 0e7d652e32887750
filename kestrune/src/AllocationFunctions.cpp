// The executable's allocation functions: plain malloc and free, with the
// memory budget of a file read through Assimp and, on Linux, large blocks
// laid on large pages.
//
// While the FBX layer reads a DAE, 3DS, OBJ or DXF file, it arms a budget
// (fbxsdk/fbxmemorybudget.h): each block is asked for there first, and one
// that would take the memory held past it is refused, so that operator new
// throws std::bad_alloc and the read ends instead of taking all the memory
// there is. Blocks are counted by the size the C library gives them, with its
// record of each.
//
// A conversion fills a few large arrays (vertex data, the input file's bytes,
// big JSON containers) once from end to end. Taking their memory one 4 KiB
// page at a time costs a page fault per page, which on virtual machines costs
// more than filling the page. Where the system leaves large pages to the
// program (transparent huge pages in "madvise" mode), a block of a large page
// or more is aligned to a large page, and the large pages that it fills are
// marked for large pages before it is first touched.
//
// A large page is taken whole at its first touch, so only memory of the block
// is marked, never memory past its end (which may be another block's: malloc
// carves large blocks out of its heap once blocks of their size have been
// freed). The block's last, partly filled large page is taken too when the
// rest of that page costs at most an eighth of the block's size: the block is
// then enlarged to the end of that page. Otherwise the block's tail stays on
// small pages, as do smaller blocks.
//
// These definitions replace the standard ones for the whole process: the
// libraries that the executable loads (Assimp, Draco) allocate through them
// too. Of the test programs, the fuzz targets and their regression replay
// are linked with them.
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

#include "fbxsdk/fbxmemorybudget.h"

namespace {

// What a block takes: the size the C library gave it (at least the size
// asked for) and the C library's own record of it.
std::size_t BlockSize(void* block) {
    const std::size_t record = 16;
#if defined(__linux__)
    return malloc_usable_size(block) + record;
#elif defined(__APPLE__)
    return malloc_size(block) + record;
#elif defined(_WIN32)
    return _msize(block) + record;
#else
    (void)block;
    return record;
#endif
}

void* allocateBlock(std::size_t size) {
#if defined(__linux__)
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    if (size < kLargePage) return std::malloc(size == 0 ? 1 : size);
    std::size_t advised = size / kLargePage * kLargePage;
    const std::size_t rest = size - advised;
    if (rest != 0 && kLargePage - rest <= size / 8 && advised <= std::numeric_limits<std::size_t>::max() - kLargePage) {
        advised += kLargePage;
        size = advised;
    }
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
    madvise(block, advised, MADV_HUGEPAGE);
    return block;
#else
    return std::malloc(size == 0 ? 1 : size);
#endif
}

void* allocate(std::size_t size) {
    const bool counted = fbxsdk::FbxMemoryBudgetArmed();
    if (counted && !fbxsdk::FbxMemoryBudgetAllows(size)) return nullptr;
    void* block = allocateBlock(size);
    if (block && counted) fbxsdk::FbxMemoryBudgetCharge(BlockSize(block));
    return block;
}

void release(void* block) {
    if (block && fbxsdk::FbxMemoryBudgetArmed()) fbxsdk::FbxMemoryBudgetRefund(BlockSize(block));
    std::free(block);
}

// As the standard operator new: asks the new-handler for memory until it
// gives up.
void* allocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = allocate(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t size) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
