// The file system Assimp sees while it reads an input: the input file and
// nothing else. Names a file refers to (an OBJ material library, a DAE
// reference) are refused and remembered, so that the import can say in one
// line what was not read.
#pragma once

#include <assimp/DefaultIOSystem.h>

#include <set>
#include <string>
#include <vector>

namespace fbxsdk {
namespace internal {

class InputOnlyIOSystem : public Assimp::DefaultIOSystem {
public:
    // With `document`, it is read in place of the input's contents.
    explicit InputOnlyIOSystem(std::string input, const std::string* document = nullptr)
        : mInput(std::move(input)), mDocument(document) {}

    bool Exists(const char* name) const override;
    Assimp::IOStream* Open(const char* name, const char* mode = "rb") override;

    // One warning line on standard error naming the refused files; nothing
    // when none was.
    void WarnRefused() const;

private:
    bool IsInput(const char* name) const { return name && mInput == name; }
    void Refuse(const char* name) const;

    std::string mInput;
    const std::string* mDocument;
    // Distinct names as the warning shows them (cut to a bounded length), so
    // that a file naming one library on every line keeps it once.
    mutable std::set<std::string> mRefused;
    mutable std::vector<std::string> mOrder;  // the same, in the order asked for
};

}  // namespace internal
}  // namespace fbxsdk
