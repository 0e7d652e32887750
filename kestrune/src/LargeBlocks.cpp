// The executable's allocation functions on Linux: plain malloc and free,
// except that large blocks are laid on large pages.
//
// A conversion fills a few large arrays (vertex data, the input file's bytes,
// big JSON containers) once from end to end. Taking their memory one 4 KiB
// page at a time costs a page fault per page, which on virtual machines costs
// more than filling the page. Where the system leaves large pages to the
// program (transparent huge pages in "madvise" mode), a block of half a large
// page or more is aligned to a large page and marked for large pages before
// it is first touched. The libraries and the tests keep the standard
// allocation functions.
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kLargeBlock = kLargePage / 2;

void* allocate(std::size_t size) {
    if (size < kLargeBlock) return std::malloc(size == 0 ? 1 : size);
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
    // The last large page may reach past the block's end, into memory that no
    // other block is given: an aligned block this large is carved out of a
    // mapping of its own.
    madvise(block, (size + kLargePage - 1) / kLargePage * kLargePage, MADV_HUGEPAGE);
    return block;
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
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
