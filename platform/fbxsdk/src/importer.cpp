// The importer: opens a file, checks and parses it, and builds the scene.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "assimpbridge.h"
#include "assimpscan.h"
#include "fbxbuild.h"
#include "fbxdocument.h"
#include "internal.h"
#include "memorybudget.h"

namespace fbxsdk {

namespace internal {

// Versions are packed as major * 1000 + minor * 100 + revision, so 7100 is 7.1.0. Both limits are
// inclusive: 7099 and 7701 are refused.
const int kOldestVersion = 7100;
const int kNewestVersion = 7700;

// What Initialize() leaves for Import(). The fbx flag tells which half is in use: version and doc
// for an FBX file, the assimp members for the other formats.
struct ImportState {
    std::string path;
    bool fbx = false;
    int version = 0;
    FbxDocumentTree doc;
    AssimpFile assimp;
    // The size of a file read through Assimp, and the memory its read keeps.
    uint64_t assimpFileBytes = 0;
    int64_t assimpHeld = 0;
    // Assimp brings Collada scenes into metres; other formats carry no unit
    // and are taken as centimetres, the FBX default.
    double assimpUnit = 1.0;
};

namespace {

// Returns false for anything but a regular file, such as a directory, and on a read error. The
// caller's bytes are assigned only on success; an empty file succeeds with no bytes.
bool ReadBytes(const std::string& path, FileBytes& bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec)) return false;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return false;
    // Read straight into storage of the reported size, then on in blocks
    // should the file be longer than reported.
    std::uintmax_t reported = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    // A failed size query, or a size of 1 TiB or more, counts as 0. Nothing is then allocated up
    // front, and the block loop below reads the whole file.
    const size_t size = !ec && reported < (static_cast<std::uintmax_t>(1) << 40) ? static_cast<size_t>(reported) : 0;
    FileBytes block(size);
    in.read(block.room(), static_cast<std::streamsize>(size));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) return false;
    block.Shorten(got);
    // A short read has already met the end of the file: with 100 bytes reported and 80 read, the
    // 80 are kept. After a full read, peek() tells whether more follows.
    if (got < size || in.peek() == std::char_traits<char>::eof()) {
        if (in.bad()) return false;
        bytes = std::move(block);
        return true;
    }
    std::string whole(block.data(), got);
    // The last, partial block makes read() fail although it delivered bytes, hence the test of
    // gcount(). With 70000 bytes left, the rounds append 65536 and then 4464, and the next one
    // gets 0 and stops.
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) whole.append(chunk, static_cast<size_t>(in.gcount()));
    if (in.bad()) return false;
    bytes = FileBytes(whole);
    return true;
}

// Gives the lower-case extension without its dot: "Model.DAE" gives "dae". A dot in a directory
// name doesn't count, so "a.b/model" gives an empty string.
std::string Extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    // tolower() is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes, hence the cast to unsigned char.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// The last two digits are the revision: 7400 gives "7.4.0" and 7512 gives "7.5.12".
std::string VersionText(int v) {
    return std::to_string(v / 1000) + "." + std::to_string((v % 1000) / 100) + "." + std::to_string(v % 100);
}

// Files protected with the kit's password encryption carry an encryption
// marker in their header section; they cannot be read without the kit.
bool IsEncrypted(const FbxDocumentTree& doc) {
    const FbxElement* header = doc.Child(doc.Root(), "FBXHeaderExtension");
    if (!header) return false;
    for (const FbxElement* e = doc.FirstChild(*header); e; e = doc.Next(*e)) {
        if (e->name == "EncryptionType" || e->name == "Encryption") {
            const FbxValue* v = doc.Value(*e, 0);
            // Only a numeric 0 means unencrypted, and the search then goes on to the next marker.
            // A marker with a missing or non-numeric value counts as encrypted.
            if (!v || !v->IsNumber() || v->AsInt() != 0) return true;
        }
    }
    return false;
}

// The objects an FBX file declares are costed before any is built (a node
// with its properties and what the conversion makes of it, any other
// object), so that a file of many tiny objects is refused instead of
// outgrowing the memory it may take (kMemoryMultiple times its size with its
// arrays inflated, plus kMemoryAllowance).
const uint64_t kNodeBytes = 2048;
const uint64_t kObjectBytes = 1024;

// True means the file must be refused, with error filled in. A file without an "Objects" section
// declares nothing to build and passes.
bool TooManyObjects(const FbxDocumentTree& doc, std::string& error) {
    const FbxElement* objects = doc.Child(doc.Root(), "Objects");
    if (!objects) return false;
    uint64_t nodes = 0, others = 0;
    for (const FbxElement* e = doc.FirstChild(*objects); e; e = doc.Next(*e)) ++(e->name == "Model" ? nodes : others);
    // Inflated array bytes raise the limit but are not added to the need, so a file gets more room
    // for the array data it really carries.
    uint64_t input = doc.buffer.size() + doc.inflatedBytes;
    uint64_t tree = doc.elements.size() * sizeof(FbxElement) + doc.values.size() * sizeof(FbxValue) +
                    doc.arrays.size() * sizeof(FbxArrayRef) + doc.asciiArrays.size();
    // A million nodes alone add 2048000000 bytes here, about 1953 MiB, however few bytes each
    // takes in the file.
    uint64_t need = doc.buffer.size() + tree + nodes * kNodeBytes + others * kObjectBytes;
    if (need <= input * kMemoryMultiple + kMemoryAllowance) return false;
    error = "The file declares " + std::to_string(nodes) + " nodes and " + std::to_string(others) +
            " other objects, which would take about " + std::to_string(need >> 20) + " MiB to convert: more than " +
            std::to_string(kMemoryMultiple) + " times the file's size plus " + std::to_string(kMemoryAllowance >> 20) +
            " MiB; the file is refused";
    return true;
}

}  // namespace
}  // namespace internal

FbxImporter::FbxImporter(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

FbxImporter::~FbxImporter() { delete mState; }

bool FbxImporter::Initialize(const char* fileName, int, FbxIOSettings*) {
    using namespace internal;
    mStatus.Clear();
    // Starting from a fresh state keeps anything read by an earlier Initialize() from mixing with
    // this file.
    delete mState;
    mState = new ImportState;
    std::string path = fileName ? fileName : "";
    mState->path = path;
    FileBytes bytes;
    if (path.empty() || !ReadBytes(path, bytes)) {
        mStatus.SetCode(FbxStatus::eFailure, ("Cannot open file '" + path + "'").c_str());
        return false;
    }
    bool isFbx = false, isBinary = false;
    // The content is looked at before the extension, so an FBX file named "x.obj" is still parsed
    // as FBX.
    int version = PeekFbxVersion(bytes.view(), isFbx, isBinary);
    std::string ext = Extension(path);
    if (!isFbx && (ext == "dae" || ext == "3ds" || ext == "obj" || ext == "dxf")) {
        std::string error;
        AssimpPlan plan;
        if (!ScanAssimpInput(ext, bytes.view(), plan, error)) {
            error += "; the file is refused";
            std::cerr << "error: " << error << std::endl;
            mStatus.SetCode(FbxStatus::eInvalidFile, ("Cannot read file '" + path + "': " + error).c_str());
            return false;
        }
        // Converts Collada's metres to centimetres: 1.5 becomes 150. The other formats keep their
        // numbers.
        mState->assimpUnit = ext == "dae" ? 100.0 : 1.0;
        mState->assimp.stackBytes = plan.stackBytes;
        // Must be recorded before the read below, which may empty bytes; both budget runs need the
        // size.
        mState->assimpFileBytes = bytes.size();
        auto read = [&](std::string& e) {
            if (plan.windowKeys)
                return ReadDaeInWindows(path, bytes.view(), plan.windowKeys, plan.wholeIfNoWindows, mState->assimp, e);
            // This reader is given only the path, so the buffer is released first instead of
            // taking up memory during the read.
            bytes = FileBytes();
            return ReadWithAssimp(path, mState->assimp, e);
        };
        if (!RunWithinMemoryBudget(mState->assimpFileBytes, mState->assimpHeld, "reading the file", read, error) ||
            !AssimpSceneFits(mState->assimp.scene, mState->assimpFileBytes, mState->assimpHeld, error)) {
            mStatus.SetCode(FbxStatus::eInvalidFile, ("Cannot read file '" + path + "': " + error).c_str());
            return false;
        }
        return true;
    }
    if (!isFbx) {
        mStatus.SetCode(FbxStatus::eInvalidFile, ("Unsupported or unrecognised file format: '" + path +
                                                  "' is not an FBX, DAE, 3DS, OBJ or DXF file")
                                                     .c_str());
        return false;
    }
    // Set before the version check, so that IsFBX() and GetFileVersion() still answer for a file
    // refused because of its version.
    mState->fbx = true;
    mState->version = version;
    if (version < kOldestVersion || version > kNewestVersion) {
        std::string what = version == 0 ? std::string("The FBX file version could not be determined")
                                        : "FBX file version " + VersionText(version) + " is not supported";
        what += "; this reader supports FBX 7.1 to 7.7";
        mStatus.SetCode(FbxStatus::eInvalidFileVersion, what.c_str());
        return false;
    }
    std::string error;
    // The buffer is moved into the parser, so bytes must not be used after this call.
    if (!ParseFbx(std::move(bytes), mState->doc, error)) {
        mStatus.SetCode(FbxStatus::eInvalidFile, ("Invalid FBX file: " + error).c_str());
        return false;
    }
    if (TooManyObjects(mState->doc, error)) {
        mStatus.SetCode(FbxStatus::eInvalidFile, ("Invalid FBX file: " + error).c_str());
        return false;
    }
    // The marker is an element of the tree, so this check can only follow a successful parse.
    if (IsEncrypted(mState->doc)) {
        mStatus.SetCode(FbxStatus::eInvalidFile,
                        "The FBX file is password-protected (encrypted); protected files cannot be read");
        return false;
    }
    return true;
}

// Gives 0, 0, 0 before Initialize() and for files that aren't FBX; 7500 gives 7, 5, 0.
void FbxImporter::GetFileVersion(int& major, int& minor, int& revision) const {
    int v = mState && mState->fbx ? mState->version : 0;
    major = v / 1000;
    minor = (v % 1000) / 100;
    revision = v % 100;
}

bool FbxImporter::IsFBX() const { return mState && mState->fbx; }

// A null callback turns reporting off. The args pointer is kept as it is and handed back with each
// report, so it must stay valid through Import().
void FbxImporter::SetProgressCallback(FbxProgressCallback callback, void* args) {
    mCallback = callback;
    mCallbackArgs = args;
}

bool FbxImporter::Import(FbxDocument* document, bool) {
    using namespace internal;
    FbxScene* scene = FbxCast<FbxScene>(document);
    if (!mState || (!mState->fbx && !mState->assimp.scene) || (mState->fbx && mState->doc.elements.empty())) {
        mStatus.SetCode(FbxStatus::eFailure, "Import() needs a successful Initialize() first");
        return false;
    }
    if (!scene) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "Import() needs a scene");
        return false;
    }
    mStatus.Clear();
    auto progress = [this](float percent) {
        if (mCallback) mCallback(mCallbackArgs, percent, "Importing");
    };
    progress(0.0f);
    std::string error;
    auto build = [&](std::string& e) { return BuildSceneFromAssimp(mState->assimp, scene, mState->assimpUnit, e); };
    // Only the Assimp conversion runs under the memory budget here; an FBX file had its cost
    // estimated by TooManyObjects() in Initialize().
    bool ok = mState->fbx ? BuildSceneFromFbx(mState->doc, scene, error, progress)
                          : RunWithinMemoryBudget(mState->assimpFileBytes, mState->assimpHeld, "converting the file",
                                                  build, error);
    if (!ok) {
        // A build can fail halfway, so the scene is cleared rather than handed back partly filled.
        scene->Clear();
        mStatus.SetCode(FbxStatus::eInvalidFile, ("Invalid file contents: " + error).c_str());
        return false;
    }
    // The Assimp build isn't given the progress callback, so its completion is reported here.
    if (!mState->fbx) progress(100.0f);
    return true;
}

}  // namespace fbxsdk
