#include "daexml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>

namespace fbxsdk {
namespace internal {

namespace {

// The parser takes its memory through these, each block with its size in
// front, so that a document can be kept within a bound while it is built.
// The bound belongs to the thread that loads.
struct Bound {
    uint64_t held = 0, limit = 0;
};
thread_local Bound* tBound = nullptr;
const size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
    Bound* b = tBound;
    if (b && (size > b->limit || b->held > b->limit - size)) return nullptr;
    if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    if (b) b->held += size;
    return block + kHeader;
}

void Deallocate(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (Bound* b = tBound) b->held -= std::min<uint64_t>(b->held, size);
    std::free(block);
}

// Assimp's reader parses with pugixml's full set of options (pugi::parse_full).
const unsigned kReaderParse = pugi::parse_full;

}  // namespace

bool DaeXml::Load(std::string_view bytes, uint64_t memoryBound, std::string& error) {
    static std::once_flag installed;
    std::call_once(installed, [] { pugi::set_memory_management_functions(Allocate, Deallocate); });
    mDocument.reset();
    // The reader hands the parser a NUL-terminated copy of the file: the
    // document ends at the first NUL byte.
    const size_t length = std::min(bytes.size(), bytes.find('\0'));
    if (length + 1 > memoryBound) {
        error = "its XML document needs more memory than the file may take";
        return false;
    }
    mText.assign(bytes.data(), bytes.data() + length);
    mText.push_back('\0');
    Bound bound;
    bound.limit = memoryBound - mText.size();
    tBound = &bound;
    const pugi::xml_parse_result result =
        mDocument.load_buffer_inplace(mText.data(), length, kReaderParse, pugi::encoding_utf8);
    tBound = nullptr;
    if (result.status == pugi::status_out_of_memory) {
        mDocument.reset();
        error = "its XML document needs more memory than the file may take";
        return false;
    }
    if (!result) {
        mDocument.reset();
        error = std::string("it is not well-formed XML (") + result.description() + " at byte " +
                std::to_string(result.offset) + ")";
        return false;
    }
    return true;
}

size_t DaeXml::Offset(const char* text) const {
    if (!text || mText.empty()) return std::string_view::npos;
    const std::less<const char*> before;
    if (before(text, mText.data()) || !before(text, mText.data() + mText.size() - 1)) return std::string_view::npos;
    return size_t(text - mText.data());
}

}  // namespace internal
}  // namespace fbxsdk
