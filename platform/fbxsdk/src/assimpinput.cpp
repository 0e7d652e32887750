#include "assimpinput.h"

#include <assimp/MemoryIOWrapper.h>

#include <cstring>
#include <iostream>

namespace fbxsdk {
namespace internal {

namespace {

// How many refused names the warning spells out; the rest are counted.
const size_t kNamesShown = 3;
// Longer names are cut in the warning (and in what is kept of them).
const size_t kNameShown = 200;

// A name as the warning shows it: one line, no control characters.
std::string Printable(const std::string& name) {
    std::string out;
    for (char c : name.substr(0, kNameShown)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (name.size() > kNameShown) out += "...";
    return out;
}

}  // namespace

bool InputOnlyIOSystem::Exists(const char* name) const {
    // Assimp probes many spellings of a name it looks for; only what it
    // then tries to open is worth a word.
    return IsInput(name) && (mDocument || DefaultIOSystem::Exists(name));
}

Assimp::IOStream* InputOnlyIOSystem::Open(const char* name, const char* mode) {
    // The input is only read.
    if (IsInput(name) && mode && std::strchr(mode, 'w') == nullptr && std::strchr(mode, 'a') == nullptr &&
        std::strchr(mode, '+') == nullptr)
        return mDocument
                   ? new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(mDocument->data()), mDocument->size())
                   : DefaultIOSystem::Open(name, mode);
    Refuse(name);
    return nullptr;
}

void InputOnlyIOSystem::Refuse(const char* name) const {
    if (!name || IsInput(name)) return;
    std::string shown = Printable(name);
    if (mRefused.insert(shown).second) mOrder.push_back(shown);
}

void InputOnlyIOSystem::WarnRefused() const {
    if (mRefused.empty()) return;
    std::string names;
    size_t shown = 0;
    for (const std::string& name : mOrder) {
        if (shown == kNamesShown) break;
        names += (shown++ ? ", '" : "'") + name + "'";
    }
    std::cerr << "warning: files other than the input are not read: " << names;
    if (mRefused.size() > shown) std::cerr << " and " << mRefused.size() - shown << " more";
    std::cerr << std::endl;
}

}  // namespace internal
}  // namespace fbxsdk
